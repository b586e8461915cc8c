#include "platform/output_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <vector>

#include "platform/platform_internal.hpp"
#include "util/messages.hpp"

namespace vyk::platform {
namespace {

// Temporaries and files kept aside still to be renamed or removed, for the signal handler. A
// handler may neither allocate nor lock, so it only reads the table: every change of it (a
// name published, freed, the table grown) is made outside the handler with the cleanup signals
// blocked, and a handler that interrupts the process sees the table before or after a change,
// never half of one. A slot holds a name only once it is complete (state 1 is set last), so
// the handler never removes a name the process has not made. The table grows with the names
// (it is doubled when full), so that any number of files staged together is covered.
struct TempSlot {
    volatile std::sig_atomic_t state = 0;  // 0 free, 1 holds a temporary's name
    volatile std::sig_atomic_t folder = 0;  // the name is a folder of the run's own (rmdir)
    pid_t owner = 0;                       // the process that made it
    char* name = nullptr;                  // owned by the slot while state is 1
};
TempSlot* volatile g_temp_slots = nullptr;
volatile std::size_t g_temp_slot_count = 0;
// The line the handler writes before the process ends (see set_interrupt_message); replaced,
// like the table, only with the cleanup signals blocked.
char* volatile g_interrupt_text = nullptr;
volatile std::size_t g_interrupt_length = 0;
volatile pid_t g_interrupt_owner = 0;
long g_abandon_epoch = 0;
long g_temp_count = 0;
bool g_handlers_installed = false;
const int cleanup_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// The files this run has created (device and inode): the only ones it appends to.
std::vector<FileIdentity> g_created;

extern "C" void remove_temporaries_and_reraise(int sig) {
    const int saved = errno;
    // A forked child holds a copy of the table: it removes only what it made itself. Every
    // cleanup signal is blocked while this runs (the handler's mask), so a second one (timeout
    // sends TERM to the process and then to its group) waits until the temporaries are gone.
    const pid_t self = ::getpid();
    TempSlot* const slots = g_temp_slots;
    const std::size_t count = g_temp_slot_count;
    for (std::size_t i = 0; i < count; ++i)
        if (slots[i].state == 1 && slots[i].owner == self && slots[i].name && !slots[i].folder)
            ::unlink(slots[i].name);
    // Then the run's own folders, emptied by the removals above (a folder in a folder is
    // registered after it, so the later ones go first).
    for (std::size_t i = count; i-- > 0;)
        if (slots[i].state == 1 && slots[i].owner == self && slots[i].name && slots[i].folder)
            ::rmdir(slots[i].name);
    // What the interrupted work leaves, said once nothing of it is left to remove.
    if (g_interrupt_text && g_interrupt_owner == self) {
        const char* p = g_interrupt_text;
        std::size_t left = g_interrupt_length;
        while (left > 0) {
            const ssize_t n = ::write(STDERR_FILENO, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            p += n;
            left -= std::size_t(n);
        }
    }
    // Only now the default action comes back: the signal raised here stays blocked until the
    // handler returns and then ends the process as the signal ends it.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    errno = saved;
}

void install_cleanup_handlers() {
    if (g_handlers_installed) return;
    g_handlers_installed = true;
    ignore_write_signals();
    struct sigaction sa {};
    sa.sa_handler = remove_temporaries_and_reraise;
    sigemptyset(&sa.sa_mask);
    for (const int sig : cleanup_signals) sigaddset(&sa.sa_mask, sig);
    sa.sa_flags = 0;
    for (const int sig : cleanup_signals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        ::sigaction(sig, &sa, nullptr);
    }
}

}  // namespace

const std::string& machine_name() {
    static const std::string name = [] {
        char buf[256] = {};
        if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return std::string("localhost");
        std::string n(buf);
        for (char& c : n) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                            c == '.' || c == '-';
            if (!ok) c = '_';
        }
        return n;
    }();
    return name;
}

namespace {

// Publishes a name in the table, growing it when it is full; the caller holds the cleanup
// signals (SignalHold). -1 when no memory is left for it (the caller does not keep the file).
int register_temp(const std::string& name, bool folder = false) {
    TempSlot* slots = g_temp_slots;
    std::size_t count = g_temp_slot_count;
    std::size_t free_slot = count;
    for (std::size_t i = 0; i < count && free_slot == count; ++i)
        if (slots[i].state == 0) free_slot = i;
    char* copy = new (std::nothrow) char[name.size() + 1];
    if (!copy) return -1;
    std::memcpy(copy, name.c_str(), name.size() + 1);
    if (free_slot == count) {
        const std::size_t grown = count == 0 ? 64 : 2 * count;
        TempSlot* bigger = new (std::nothrow) TempSlot[grown];
        if (!bigger) {
            delete[] copy;
            return -1;
        }
        for (std::size_t i = 0; i < count; ++i) {
            bigger[i].folder = slots[i].folder;
            bigger[i].owner = slots[i].owner;
            bigger[i].name = slots[i].name;
            bigger[i].state = slots[i].state;
        }
        std::atomic_signal_fence(std::memory_order_release);  // the copy before the swap
        g_temp_slots = bigger;
        g_temp_slot_count = grown;
        std::atomic_signal_fence(std::memory_order_release);
        delete[] slots;
        slots = bigger;
    }
    TempSlot& t = slots[free_slot];
    t.name = copy;
    t.folder = folder ? 1 : 0;
    t.owner = ::getpid();
    std::atomic_signal_fence(std::memory_order_release);  // the name before the state
    t.state = 1;
    return static_cast<int>(free_slot);
}

void unregister_temp(int& slot) {
    if (slot >= 0 && std::size_t(slot) < g_temp_slot_count) {
        TempSlot& t = g_temp_slots[slot];
        t.state = 0;
        std::atomic_signal_fence(std::memory_order_release);  // freed only once the handler skips it
        delete[] t.name;
        t.name = nullptr;
    }
    slot = -1;
}

int slot_of(const std::string& name) {
    const pid_t self = ::getpid();
    TempSlot* const slots = g_temp_slots;
    for (std::size_t i = 0; i < g_temp_slot_count; ++i)
        if (slots[i].state == 1 && slots[i].owner == self && name == slots[i].name) return static_cast<int>(i);
    return -1;
}

// Digits only, at least one, and no more than a process number or a counter can have.
bool all_digits(std::string_view s, long& value) {
    if (s.empty() || s.size() > 18) return false;
    value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// The process number of a name ".<file><mark><pid><tail>", read from its end (the machine's
// name in the mark may itself hold "-" and "."); tail is "-<n>.tmp" for a temporary (with_count)
// or ".old" for a file kept aside.
std::optional<long> process_in(const std::string& name, const std::string& mark, std::string_view suffix,
                               bool with_count) {
    const std::string_view n(name);
    if (n.size() < 1 + 1 + mark.size() + 1 + suffix.size() || n.front() != '.' ||
        n.substr(n.size() - suffix.size()) != suffix)
        return std::nullopt;
    std::string_view body = n.substr(0, n.size() - suffix.size());
    if (with_count) {
        const std::size_t last = body.rfind('-');
        long count = 0;
        if (last == std::string_view::npos || !all_digits(body.substr(last + 1), count) || count <= 0)
            return std::nullopt;
        body = body.substr(0, last);
    }
    const std::size_t before = body.rfind('-');
    if (before == std::string_view::npos) return std::nullopt;
    long pid = 0;
    if (!all_digits(body.substr(before + 1), pid) || pid <= 0) return std::nullopt;
    // What stands before the process number is the mark, after a file name of one character
    // at least.
    const std::size_t head = before + 1;
    if (head < mark.size() + 2 || body.substr(head - mark.size(), mark.size()) != mark) return std::nullopt;
    return pid;
}

}  // namespace

bool left_by_ended_process(const std::string& path, std::optional<long> pid, bool folder, bool link_too) {
    // No process number of this machine lies beyond the kernel's limit (2^22).
    if (!pid || *pid == ::getpid() || *pid > 4194304) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid() ||
        !(folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode) || (link_too && S_ISLNK(st.st_mode))))
        return false;
    return ::kill(static_cast<pid_t>(*pid), 0) != 0 && errno == ESRCH;
}

// Temporaries and files kept aside that a process killed without its handler (SIGKILL, a power
// cut) left in the folder are removed, once per folder and run: only files whose whole name has
// the form this program gives them, made on this machine by a process that no longer exists
// here, owned by the user of this run. A name of another machine (a folder shared over the
// network, where the process may still run) or of any other form is left alone. Renames such a
// process left unfinished are put back first (put_back_killed_renames); the names of a process
// whose record stays are not removed, the way back.
std::vector<UndoneRenames> put_back_and_remove_stale(const std::string& folder) {
    // Once per folder, however it is named (its path with every link resolved).
    static std::vector<std::string> done;
    const std::string key = folder.empty() ? std::string(".") : folder;
    std::string resolved = key;
    if (char* real = ::realpath(key.c_str(), nullptr)) {
        resolved = real;
        std::free(real);
    }
    for (const std::string& d : done)
        if (d == resolved) return {};
    done.push_back(resolved);
    std::vector<long> kept_back;  // processes whose names stay
    std::vector<UndoneRenames> undone = put_back_killed_renames(folder, kept_back);
    for (const std::string& entry : folder_entries(folder)) {
        std::optional<long> pid = temporary_process(entry);
        // A file kept aside may be a link (the second name of a link at a converted name); a
        // temporary never is.
        const bool kept = !pid;
        if (kept) pid = kept_process(entry);
        if (pid && std::find(kept_back.begin(), kept_back.end(), *pid) != kept_back.end()) continue;
        const std::string path = join_path(key, entry);
        if (left_by_ended_process(path, pid, false, kept)) ::unlink(path.c_str());
    }
    return undone;
}

namespace {

void note_birth(int dirfd, const char* path, int flags);

void note_created(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    FileIdentity id;
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    forget_identity(id);
    g_created.push_back(id);
    note_birth(fd, "", AT_EMPTY_PATH);
}

bool created_by_run(const struct stat& st) {
    for (const FileIdentity& id : g_created)
        if (id.device == std::uint64_t(st.st_dev) && id.inode == std::uint64_t(st.st_ino)) return true;
    return false;
}

// The folder of a name and its last part.
void split_name(const std::string& name, std::string& folder, std::string& file) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) {
        folder.clear();
        file = name;
    } else {
        folder = name.substr(0, slash + 1);
        file = name.substr(slash + 1);
    }
}

// Renames the temporary onto the name (the caller holds the signals): the file the name had is
// no longer the run's input, and the temporary is no longer one. False with errno set.
bool rename_onto(const std::string& temp, const std::string& name, int& slot) {
    struct stat old {};
    const bool had_old = ::lstat(name.c_str(), &old) == 0;
    if (::rename(temp.c_str(), name.c_str()) != 0) return false;
    if (had_old) forget_replaced(old);
    unregister_temp(slot);
    return true;
}

bool fail_with(int error) {
    errno = error;
    return false;
}

}  // namespace

std::string open_failure_text(int error) {
    if (error == EISDIR) return "a folder is at its name";
    if (error == ENOTSUP) return "a file that is no regular file is at its name";
    return std::strerror(error);
}

bool birth_of(int dirfd, const char* path, int flags, Birth& b) {
    struct statx sx {};
    if (::statx(dirfd, path, flags, STATX_BTIME | STATX_INO, &sx) != 0 || !(sx.stx_mask & STATX_BTIME)) return false;
    b.device = std::uint64_t(::makedev(sx.stx_dev_major, sx.stx_dev_minor));
    b.inode = sx.stx_ino;
    b.seconds = sx.stx_btime.tv_sec;
    b.nanoseconds = sx.stx_btime.tv_nsec;
    return true;
}

namespace {

// The files the run made, with their birth times: a later file given the same inode number (the
// run's own removed by someone else) has another, and is not taken for the run's.
std::vector<Birth> g_births;

void note_birth(int dirfd, const char* path, int flags) {
    Birth b;
    if (!birth_of(dirfd, path, flags, b)) return;
    std::erase_if(g_births, [&b](const Birth& o) { return o.device == b.device && o.inode == b.inode; });
    g_births.push_back(b);
}

}  // namespace

bool made_by_run(const std::string& name, const struct stat& st) {
    if (!created_by_run(st)) return false;
    Birth now;
    if (!birth_of(AT_FDCWD, name.c_str(), AT_SYMLINK_NOFOLLOW, now)) return true;
    for (const Birth& b : g_births)
        if (b.device == now.device && b.inode == now.inode)
            return b.seconds == now.seconds && b.nanoseconds == now.nanoseconds;
    return true;
}

void note_made(const std::string& name, const struct stat& st) {
    if (!created_by_run(st)) g_created.push_back(FileIdentity{{}, true, std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)});
    note_birth(AT_FDCWD, name.c_str(), AT_SYMLINK_NOFOLLOW);
}

void ignore_write_signals() {
    for (const int sig : {SIGXFSZ, SIGPIPE}) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        ::sigaction(sig, &ign, nullptr);
    }
}

SignalHold::SignalHold() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : cleanup_signals) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, &saved_);
}

SignalHold::~SignalHold() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

int remove_at_signal(const std::string& name, bool folder) {
    install_cleanup_handlers();
    SignalHold hold;
    return register_temp(name, folder);
}

void keep_at_signal(int& slot) {
    SignalHold hold;
    unregister_temp(slot);
}

std::string temporary_name(const std::string& file_name, long pid, long count) {
    return "." + file_name + ".vyk-" + machine_name() + "-" + std::to_string(pid) + "-" +
           std::to_string(count) + ".tmp";
}

std::optional<long> temporary_process(const std::string& name) {
    return process_in(name, ".vyk-" + machine_name() + "-", ".tmp", true);
}

long next_temporary_count() { return g_temp_count + 1; }

std::string kept_name(const std::string& file_name, long pid) {
    return "." + file_name + ".qex2vyk-" + machine_name() + "-" + std::to_string(pid) + ".old";
}

std::optional<long> kept_process(const std::string& name) {
    return process_in(name, ".qex2vyk-" + machine_name() + "-", ".old", false);
}

OutputFile::OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        abandon();
        name_ = std::move(other.name_);
        temp_ = std::move(other.temp_);
        buffer_ = std::move(other.buffer_);
        fd_ = other.fd_;
        slot_ = other.slot_;
        epoch_ = other.epoch_;
        mode_ = other.mode_;
        other.fd_ = -1;
        other.slot_ = -1;
        other.reset();
    }
    return *this;
}

OutputFile::~OutputFile() { abandon(); }

void OutputFile::reset() noexcept {
    name_.clear();
    temp_.clear();
    buffer_.clear();
    fd_ = -1;
    slot_ = -1;
    epoch_ = -1;
}

bool OutputFile::open(const std::string& name, OutputMode mode) {
    abandon();
    // Nothing is made before the check: a refused output leaves no trace.
    if (const std::string refused = input_check_message(name); !refused.empty()) stop_run(refused);
    if (name.empty()) return fail_with(ENOENT);
    struct stat old {};
    const bool exists = ::lstat(name.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) return fail_with(EISDIR);
    // A device, a pipe or a socket at the name is not written in place either.
    if (exists && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) return fail_with(ENOTSUP);
    // A file the user made read-only is not replaced, by root either: the mode bits decide.
    if (exists && S_ISREG(old.st_mode) && write_protected(old)) return fail_with(EACCES);
    install_cleanup_handlers();
    if (mode == OutputMode::append && exists && S_ISREG(old.st_mode) && created_by_run(old)) {
        const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        struct stat now {};
        if (fd >= 0 && ::fstat(fd, &now) == 0 && now.st_dev == old.st_dev && now.st_ino == old.st_ino) {
            name_ = name;
            fd_ = fd;
            mode_ = mode;
            return true;
        }
        if (fd >= 0) ::close(fd);
    }
    std::string folder, file;
    split_name(name, folder, file);
    put_back_and_remove_stale(folder);
    std::string temp;
    int fd = -1;
    int slot = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + temporary_name(file, ::getpid(), ++g_temp_count);
        const SignalHold hold;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // the name is taken: another one
            return false;
        }
        slot = register_temp(temp);
        if (slot < 0) {
            // A temporary that a signal could not remove is not kept.
            ::close(fd);
            ::unlink(temp.c_str());
            return fail_with(ENOMEM);
        }
    }
    if (fd < 0) return fail_with(EEXIST);
    if (exists && S_ISREG(old.st_mode)) (void)::fchmod(fd, old.st_mode & 07777);
    note_created(fd);
    name_ = name;
    fd_ = fd;
    slot_ = slot;
    mode_ = mode;
    temp_ = temp;
    epoch_ = g_abandon_epoch;
    if (mode == OutputMode::replace) return true;
    // A growing file takes its name at once.
    const SignalHold hold;
    if (!rename_onto(temp_, name_, slot_)) {
        const int err = errno;
        abandon();
        return fail_with(err);
    }
    temp_.clear();
    return true;
}

bool OutputFile::write(std::string_view text) {
    if (fd_ < 0) return fail_with(EBADF);
    buffer_.append(text);
    if (buffer_.size() >= 65536) return flush();
    return true;
}

bool OutputFile::flush() {
    if (fd_ < 0) return fail_with(EBADF);
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            buffer_.erase(0, done);
            return fail_with(err);
        }
        if (n == 0) {
            buffer_.erase(0, done);
            return fail_with(EIO);
        }
        done += std::size_t(n);
    }
    buffer_.clear();
    return true;
}

bool OutputFile::sync() {
    if (!flush()) return false;
    while (::fsync(fd_) != 0)
        if (errno != EINTR) return false;
    return true;
}

bool OutputFile::close_staged() {
    if (fd_ < 0) return !temp_.empty() || fail_with(EBADF);
    if (!flush()) {
        const int err = errno;
        abandon();
        return fail_with(err);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        const int err = errno;
        abandon();
        return fail_with(err);
    }
    return true;
}

bool OutputFile::commit() {
    if (fd_ < 0 && temp_.empty()) return true;
    if (fd_ >= 0 && !close_staged()) return false;
    if (temp_.empty()) {
        reset();
        return true;
    }
    const SignalHold hold;
    if (epoch_ != g_abandon_epoch) {
        abandon();
        return fail_with(0);
    }
    if (!rename_onto(temp_, name_, slot_)) {
        const int err = errno;
        abandon();
        return fail_with(err);
    }
    reset();
    return true;
}

void OutputFile::abandon() noexcept {
    const int saved = errno;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        const SignalHold hold;
        ::unlink(temp_.c_str());
        unregister_temp(slot_);
    }
    reset();
    errno = saved;
}

void abandon_all_replacements() {
    const SignalHold hold;
    ++g_abandon_epoch;
    const pid_t self = ::getpid();
    TempSlot* const slots = g_temp_slots;
    for (std::size_t i = 0; i < g_temp_slot_count; ++i)
        if (slots[i].state == 1 && slots[i].owner == self) ::unlink(slots[i].name);  // freed by the output's own end
}

void set_interrupt_message(const std::string& text) {
    install_cleanup_handlers();
    char* copy = nullptr;
    if (!text.empty()) {
        copy = new char[text.size()];
        std::memcpy(copy, text.data(), text.size());
    }
    char* old = nullptr;
    {
        const SignalHold hold;
        old = g_interrupt_text;
        g_interrupt_text = copy;
        g_interrupt_length = text.size();
        g_interrupt_owner = ::getpid();
    }
    delete[] old;
}

std::string keep_aside(const std::string& name) {
    std::string folder, file;
    split_name(name, folder, file);
    install_cleanup_handlers();
    put_back_and_remove_stale(folder);
    const std::string kept = folder + kept_name(file, ::getpid());
    const SignalHold hold;
    if (::link(name.c_str(), kept.c_str()) == 0) {
        if (register_temp(kept) >= 0) return kept;
        ::unlink(kept.c_str());
        errno = ENOMEM;
        return {};
    }
    if (errno == EEXIST || errno == ENOENT || errno == EACCES || errno == EROFS) return {};
    // A folder that takes no second name of a file: a copy, created new (of a link, a link to
    // the same place).
    struct stat at {};
    if (::lstat(name.c_str(), &at) == 0 && S_ISLNK(at.st_mode)) {
        std::string target(std::size_t(at.st_size) + 1, '\0');
        const ssize_t n = ::readlink(name.c_str(), target.data(), target.size());
        if (n < 0 || std::size_t(n) >= target.size()) return {};
        target.resize(std::size_t(n));
        if (::symlink(target.c_str(), kept.c_str()) != 0) return {};
        if (register_temp(kept) >= 0) return kept;
        ::unlink(kept.c_str());
        errno = ENOMEM;
        return {};
    }
    const int in = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return {};
    const int out = ::open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        errno = err;
        return {};
    }
    int slot = register_temp(kept);
    if (slot < 0) {
        ::close(in);
        ::close(out);
        ::unlink(kept.c_str());
        errno = ENOMEM;
        return {};
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buf + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) ok = false;
            else done += w;
        }
        if (!ok) break;
    }
    const int err = errno;
    ::close(in);
    if (::close(out) != 0) ok = false;
    if (!ok) {
        ::unlink(kept.c_str());
        unregister_temp(slot);
        errno = err;
        return {};
    }
    return kept;
}

bool put_back(const std::string& kept, const std::string& name) {
    const SignalHold hold;
    if (::rename(kept.c_str(), name.c_str()) != 0) return false;
    // Two names of one file: the rename leaves both.
    ::unlink(kept.c_str());
    int slot = slot_of(kept);
    unregister_temp(slot);
    return true;
}

void drop_kept(const std::string& kept) {
    const SignalHold hold;
    ::unlink(kept.c_str());
    int slot = slot_of(kept);
    unregister_temp(slot);
}

void drop_renames_record(const std::string& record) { drop_kept(record); }

}  // namespace vyk::platform
