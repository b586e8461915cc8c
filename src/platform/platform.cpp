#include "platform/platform.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmmintrin.h>
#include <pmmintrin.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <thread>

#include <ext/stdio_filebuf.h>

#include "platform/platform_internal.hpp"

#include "util/messages.hpp"

extern char** environ;

namespace vyk::platform {
namespace {

std::vector<std::string> g_args;
DateTime (*g_now_hook)() = nullptr;
void (*g_sleep_hook)(int) = nullptr;
std::istream* g_console = nullptr;

}  // namespace

bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool file_open_elsewhere(const std::string&) { return false; }

std::optional<std::int64_t> file_mtime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

FileIdentity file_identity(const std::string& name) {
    FileIdentity id = identity_at(name);
    id.path = own_name(name);
    return id;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
    if (a.exists || b.exists) {
        if (!(a.exists && b.exists && a.device == b.device && a.inode == b.inode)) return false;
        return !(a.has_birth && b.has_birth) ||
               (a.birth_seconds == b.birth_seconds && a.birth_nanoseconds == b.birth_nanoseconds);
    }
    return a.path == b.path;
}

FileKind file_kind(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return FileKind::none;
    if (S_ISDIR(st.st_mode)) return FileKind::folder;
    return S_ISREG(st.st_mode) ? FileKind::regular : FileKind::other;
}

bool file_readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

namespace {

// A file read through a descriptor of its own, which the stream closes with itself.
class DescriptorStream : public std::istream {
public:
    explicit DescriptorStream(int fd) : std::istream(nullptr), buf_(fd, std::ios::in | std::ios::binary) {
        rdbuf(&buf_);
    }

private:
    __gnu_cxx::stdio_filebuf<char> buf_;
};

// The files read and to be read, each known by its file_identity: the device and inode of the
// file, and its name absolute with "." and ".." removed and the folder's links resolved (the
// name's own last part is kept, a link there being a name of its own).
struct KnownFile {
    std::string given;     // as the run named it
    std::string what;      // what the file is (to be read); empty for a file read
    FileIdentity id;       // id.path: own_name(given)
    std::string also;      // what else it was noted as (a data file named talk.w)
};
std::vector<KnownFile> g_files_read;
std::vector<KnownFile> g_files_to_read;
std::vector<std::string> g_files_rewritten;  // own names

}  // namespace

std::string own_name(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::absolute(name, ec);
    if (ec) return name;
    p = p.lexically_normal();
    if (p.has_filename()) {
        const fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
        if (!ec) p = folder / p.filename();
    }
    return p.string();
}

// The birth time of the file at dirfd/path (flags as statx takes them) into id, where the file
// system keeps one and it is the file id names.
static void add_birth(FileIdentity& id, int dirfd, const char* path, int flags) {
    Birth b;
    if (!birth_of(dirfd, path, flags, b) || b.device != id.device || b.inode != id.inode) return;
    id.has_birth = true;
    id.birth_seconds = b.seconds;
    id.birth_nanoseconds = b.nanoseconds;
}

// The identity of the file at name, links followed, without its path (only the numbers count).
FileIdentity identity_at(const std::string& name) {
    FileIdentity id;
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0) {
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        add_birth(id, AT_FDCWD, name.c_str(), 0);
    }
    return id;
}

void forget_identity(const FileIdentity& id) {
    if (!id.exists) return;
    std::erase_if(g_files_read, [&id](const KnownFile& f) { return same_file(f.id, id); });
    for (KnownFile& f : g_files_to_read)
        if (same_file(f.id, id)) f.id = FileIdentity{f.id.path};
}

void forget_replaced(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return;  // a link was removed: the file it named is unchanged
    if (st.st_nlink > 1) return;      // the file stays, as the run read it, under another name
    FileIdentity id;
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    forget_identity(id);
}

static void note_identity_read(const std::string& name, const FileIdentity& id) {
    for (const KnownFile& f : g_files_read)
        if (f.id.path == id.path && same_file(f.id, id)) return;
    g_files_read.push_back({name, {}, id, {}});
}

// A file that the record of a killed conversion names is not read, whatever batch list names it:
// the run ends before it reads a half-replaced set.
static void refuse_half_replaced_read(const std::string& name) {
    if (const std::string why = half_replaced_read(name); !why.empty())
        stop_run(" The file " + name + " is not read: " + why);
}

std::unique_ptr<std::istream> open_for_reading(const std::string& name) {
    refuse_half_replaced_read(name);
    // Not blocking: a pipe at the name is refused, not waited on.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FileIdentity id{own_name(name), true, std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    add_birth(id, fd, "", AT_EMPTY_PATH);
    note_identity_read(name, id);
    return std::make_unique<DescriptorStream>(fd);
}

void note_file_read(const std::string& name, std::uint64_t device, std::uint64_t inode) {
    note_identity_read(name, FileIdentity{own_name(name), true, device, inode});
}

std::optional<std::string> read_under_another_name(const std::string& name) {
    if (g_files_read.empty()) return std::nullopt;
    const FileIdentity id = file_identity(name);
    if (!id.exists) return std::nullopt;
    for (const KnownFile& f : g_files_read)
        if (same_file(f.id, id) && f.id.path != id.path) return f.given;
    return std::nullopt;
}

void note_file_to_read(const std::string& name, const std::string& what) {
    refuse_half_replaced_read(name);
    const FileIdentity id = file_identity(name);
    for (KnownFile& f : g_files_to_read)
        if (f.id.path == id.path && same_file(f.id, id)) {
            if (f.what != what && f.also.empty()) f.also = what;
            return;
        }
    g_files_to_read.push_back({name, what, id, {}});
}

namespace {

// The file to be read, or read under another name, that an output at name would write over.
struct InputMatch {
    const KnownFile* file = nullptr;
    bool same_name = false;
};
InputMatch input_match(const std::string& name, bool for_output) {
    if (g_files_to_read.empty() && g_files_read.empty()) return {};
    const FileIdentity id = file_identity(name);
    const bool rewritten = for_output && std::find(g_files_rewritten.begin(), g_files_rewritten.end(), id.path) !=
                                             g_files_rewritten.end();
    for (const KnownFile& f : g_files_to_read) {
        // A file to be read keeps its name, whatever is at the name now; a companion file
        // rewritten under its own name is the one exception.
        const bool same_name = f.id.path == id.path;
        if (rewritten && same_name) continue;
        if (same_name) return {&f, true};
        if (same_file(f.id, id)) return {&f, false};
    }
    for (const KnownFile& f : g_files_read)
        if (same_file(f.id, id) && f.id.path != id.path) return {&f, false};
    return {};
}

}  // namespace

std::optional<InputFile> input_file_at(const std::string& name) {
    const InputMatch m = input_match(name, false);
    if (!m.file) return std::nullopt;
    return InputFile{m.file->given, m.file->what.empty() ? std::string("a file the run has read") : m.file->what};
}

std::string input_check_message(const std::string& name) {
    const InputMatch m = input_match(name, true);
    if (!m.file) return {};
    const KnownFile& f = *m.file;
    const std::string how = m.same_name ? "" : " (the same file under another name or through a link)";
    if (f.what.empty())
        return " The output file " + name + " is the file " + f.given + " that the run has read" + how +
               "; it is not written over: give the output or the input another name";
    return " The output file " + name + " is the file " + f.given + ", " + f.what + ", that the run reads" + how +
           "; it is not written over: give the output or the input another name";
}

void note_file_rewritten(const std::string& name) { g_files_rewritten.push_back(own_name(name)); }

bool write_protected(const struct stat& st) {
    const mode_t bits = st.st_mode;
    const uid_t user = ::geteuid();
    // Root may write any file: for it a file no one may write is one the user made read-only.
    if (user == 0) return (bits & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (st.st_uid == user) return (bits & S_IWUSR) == 0;
    bool in_group = st.st_gid == ::getegid();
    if (!in_group) {
        const int n = ::getgroups(0, nullptr);
        std::vector<gid_t> groups(static_cast<std::size_t>(n > 0 ? n : 0));
        if (n > 0 && ::getgroups(n, groups.data()) == n)
            in_group = std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
    }
    return (bits & (in_group ? S_IWGRP : S_IWOTH)) == 0;
}

namespace {

// The input of this run that the file at name is, other than in the role given, by the rule of
// the outputs (input_match): a file the run will read under that name or that is the same file,
// or one it has read under another name or through a link. A file read under its own name and
// not to be read again may go under that name, as it may be replaced.
std::optional<InputFile> input_other_than(const FileIdentity& id, const std::string& role) {
    for (const KnownFile& f : g_files_to_read) {
        if (f.id.path != id.path && !same_file(f.id, id)) continue;
        if (role.empty() || f.what != role) return InputFile{f.given, f.what};
        if (!f.also.empty()) return InputFile{f.given, f.also};
    }
    for (const KnownFile& f : g_files_read)
        if (same_file(f.id, id) && f.id.path != id.path) return InputFile{f.given, "a file the run has read"};
    return std::nullopt;
}

Removal unlink_at(const std::string& name, const struct stat& st) {
    if (::unlink(name.c_str()) != 0) return {Removal::failed, std::strerror(errno)};
    forget_replaced(st);
    return {Removal::removed, {}};
}

}  // namespace

Removal remove_own_file(const std::string& name) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) return {Removal::absent, {}};
    if (!S_ISREG(st.st_mode) || !made_by_run(name, st)) return {Removal::not_own, "this run did not make it"};
    return unlink_at(name, st);
}

Removal remove_named_file(const std::string& name, const std::string& role) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) return {Removal::absent, {}};
    if (S_ISREG(st.st_mode) && made_by_run(name, st)) return unlink_at(name, st);
    if (S_ISDIR(st.st_mode)) return {Removal::not_own, "it is a folder"};
    if (const std::optional<InputFile> in = input_other_than(file_identity(name), role))
        return {Removal::input, "it is " + in->what + " (" + in->name + ")"};
    return unlink_at(name, st);
}

bool delete_file(const std::string& path) { return remove_named_file(path).result == Removal::removed; }

int remove_own_files_ending(const std::string& folder, const std::string& suffix) {
    int n = 0;
    const std::string dir = folder.empty() ? std::string(".") : folder;
    for (const std::string& name : folder_entries(folder)) {
        if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        if (remove_own_file(join_path(dir, name)).result == Removal::removed) ++n;
    }
    return n;
}

void note_made_by_run(const std::string& name) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) note_made(name, st);
}

ProgramOutput::ProgramOutput(std::string name) : name_(std::move(name)) {
    remove_own_file(name_);
    before_ = stamp();
}

ProgramOutput::Stamp ProgramOutput::stamp() const {
    struct stat st {};
    Stamp s;
    if (::stat(name_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified = std::int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    s.changed = std::int64_t(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return s;
}

bool ProgramOutput::written() {
    const Stamp now = stamp();
    if (!now.exists) return false;
    if (before_.exists && now.device == before_.device && now.inode == before_.inode && now.size == before_.size &&
        now.modified == before_.modified && now.changed == before_.changed)
        return false;
    note_made_by_run(name_);
    return true;
}

std::vector<std::string> folder_entries(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> r;
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec), end; !ec && it != end;
         it.increment(ec))
        r.push_back(it->path().filename().string());
    return r;
}

void forget_files_read() {
    g_files_read.clear();
    g_files_to_read.clear();
    g_files_rewritten.clear();
}

bool make_folder(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec);
}

std::string current_folder() {
    std::error_code ec;
    auto p = std::filesystem::current_path(ec);
    return ec ? std::string() : p.string();
}

bool change_folder(const std::string& path) { return ::chdir(path.c_str()) == 0; }

std::string native_path(const std::string& name) {
    std::string r = name;
    for (char& c : r)
        if (c == '\\') c = '/';
    return r;
}

std::string join_path(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    std::string r = folder;
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    std::size_t i = 0;
    while (i < name.size() && name[i] == '/') ++i;
    if (r != "/") r += '/';
    return r + name.substr(i);
}

namespace {

// The signals by which a user or the system asks a run to stop, as the terminal, a logout or
// a kill sends them; those that this process ignores are left alone (a run started under
// nohup, say, ignores SIGHUP, and so does the program it starts).
sigset_t interrupt_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        struct sigaction now {};
        if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
        sigaddset(&set, sig);
    }
    return set;
}

// How the wait for a started program ended.
struct ProgramWait {
    int status = 0;           // from waitpid, once the program has ended
    bool lost = false;        // the program could not be waited for
    bool timed_out = false;   // stopped at the time limit
    int first_interrupt = 0;  // the first interrupt that came while it ran (0: none)
};

// Kills what is left of the program's group and then reaps the program (its leader): while the
// leader is not reaped, no other group can get the group's number.
void end_group_and_reap(pid_t pid, int& status) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Stops the program and every process of its group, and waits for the program.
void kill_program_group(pid_t pid, int& status) {
    ::kill(pid, SIGKILL);
    end_group_and_reap(pid, status);
}

// Waits for the program (pid, its group's leader), with the interrupt signals held: the first
// that comes is passed on to its group, and the screen says that the run waits for it, since a
// program may ignore or take its time over an interrupt; a second stops its group at once, or,
// while the program puts its staged files in place (the converter's renames, marked by their
// record in its working folder), as soon as that is done. The same signal again within
// interrupt_burst_ms of the first is the first interrupt sent twice. Stopped with its group at
// the time limit, too. A program that ends after an interrupt takes what is left of its group
// with it.
ProgramWait wait_for_program(pid_t pid, const std::string& program, const std::string& workdir,
                             const sigset_t& interrupts, double time_limit) {
    ProgramWait w;
    const std::int64_t start = clock_ms();
    std::int64_t first_at = 0;
    bool kill_waits = false;  // a second interrupt waits for the program's renames
    std::int64_t renames_done_at = -1;
    long renamer = 0;  // a process of the group that renamed after the program had ended
    std::int64_t renamer_done_at = -1;
    // The renames done, the program (which has the first interrupt, held until then) gets a
    // moment to end by it and say what it leaves.
    constexpr std::int64_t end_after_renames_ms = 2000;
    auto wait_ms = std::chrono::milliseconds(1);
    for (;;) {
        // Ended, but not yet reaped: its group's number stays its own until the group is ended.
        siginfo_t info{};
        const int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (r == 0 && info.si_pid == pid) {
            // A program of its group (the converter under a wrapper that the interrupt ended)
            // still puts its files in place: the group is ended once that is done and the
            // program has had a moment to end by itself.
            bool wait_more = false;
            if (w.first_interrupt != 0) {
                if (const long p = renames_under_way(workdir, pid)) {
                    renamer = p;
                    wait_more = true;
                } else if (renamer != 0 && process_runs(renamer)) {
                    if (renamer_done_at < 0) renamer_done_at = clock_ms();
                    wait_more = clock_ms() - renamer_done_at < end_after_renames_ms;
                }
            }
            if (!wait_more) {
                if (w.first_interrupt != 0) end_group_and_reap(pid, w.status);
                else
                    while (::waitpid(pid, &w.status, 0) < 0 && errno == EINTR) {
                    }
                return w;
            }
        }
        if (r < 0 && errno != EINTR) {
            w.lost = true;
            return w;
        }
        if (double(clock_ms() - start) / 1000.0 >= time_limit) {
            kill_program_group(pid, w.status);
            w.timed_out = true;
            return w;
        }
        if (kill_waits && renames_done_at < 0 && !renames_under_way(workdir, pid)) renames_done_at = clock_ms();
        if (renames_done_at >= 0 && clock_ms() - renames_done_at >= end_after_renames_ms) {
            kill_program_group(pid, w.status);
            return w;
        }
        // Waits for the next look at the program, or for an interrupt.
        const long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait_ms).count();
        const timespec pause{static_cast<time_t>(ns / 1000000000L), ns % 1000000000L};
        const int sig = ::sigtimedwait(&interrupts, nullptr, &pause);
        if (wait_ms < std::chrono::milliseconds(20)) wait_ms *= 2;
        if (sig <= 0) continue;
        const std::int64_t at = clock_ms();
        if (w.first_interrupt == 0) {
            w.first_interrupt = sig;
            first_at = at;
            if (::kill(-pid, sig) != 0) ::kill(pid, sig);
            screen_without_waiting(" The run waits for " + program + " to end; a second interrupt stops it");
            continue;
        }
        if (same_interrupt(w.first_interrupt, first_at, sig, at) || kill_waits) continue;
        if (!renames_under_way(workdir, pid)) {
            kill_program_group(pid, w.status);
            return w;
        }
        kill_waits = true;
        wait_ms = std::chrono::milliseconds(1);
        screen_without_waiting(" The run waits for " + program +
                               " to put its files in place, so that none is left half replaced; then it stops it");
    }
}

}  // namespace

bool same_interrupt(int first, std::int64_t first_ms, int sig, std::int64_t at_ms) {
    return sig == first && at_ms - first_ms < interrupt_burst_ms;
}

int run_program(const std::string& program, const std::vector<std::string>& args,
                const std::string& workdir, double time_limit) {
    std::vector<char*> argv;
    std::string argv0 = args.empty() ? program : args[0];
    argv.push_back(argv0.data());
    std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    for (auto& a : rest) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The program leads a process group of its own, so that a program stopped at the time
    // limit takes what it started with it. Out of the terminal's foreground group it does not
    // get the terminal's interrupt itself: while it runs, the interrupt signals that reach this
    // process are held and the first is passed on to its group, and it is waited for, so that it
    // ends as an interrupt ends it (the converter says whether the old or the new files are
    // there) before this process does; a program that ignores it is killed by a second one. The
    // program starts with the signal mask of this process as it was.
    const sigset_t interrupts = interrupt_signals();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &interrupts, &before);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &before);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
    if (!workdir.empty()) posix_spawn_file_actions_addchdir_np(&fa, workdir.c_str());
#else
    std::string saved = current_folder();
    if (!workdir.empty() && !change_folder(workdir)) {
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        return program_not_started;
    }
#endif
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
#if !(defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29)))
    if (!workdir.empty()) change_folder(saved);
#endif
    if (rc != 0) {
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        return program_not_started;
    }
    const ProgramWait w = wait_for_program(pid, program, workdir, interrupts, time_limit);
    // Interrupts that came after the first (the second, which stopped the program, and any
    // later one) are dropped: the run ends by the first, as it would have without a program.
    if (w.first_interrupt != 0) {
        const timespec none{0, 0};
        while (::sigtimedwait(&interrupts, nullptr, &none) > 0) {
        }
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    // The interrupt ends this process now as it would have ended it during the wait (its
    // handlers remove its temporaries); a handler that lets it go on gets the result.
    if (w.first_interrupt != 0) ::raise(w.first_interrupt);
    if (w.lost) return program_not_started;
    if (w.timed_out) return program_timed_out;
    // posix_spawn reports an exec failure in the child as exit status 127.
    if (WIFEXITED(w.status)) return WEXITSTATUS(w.status);
    if (WIFSIGNALED(w.status)) return program_signalled - WTERMSIG(w.status);
    return program_not_started;
}

std::string signal_text(int status) {
    const int n = ending_signal(status);
    const char* name = ::strsignal(n);
    return "signal " + std::to_string(n) + (name ? " (" + std::string(name) + ")" : std::string());
}

namespace {
std::string g_exe_folder_override;
}  // namespace

void set_exe_folder_override(const std::string& folder) { g_exe_folder_override = folder; }

std::string exe_folder() {
    if (!g_exe_folder_override.empty()) return g_exe_folder_override;
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    std::string f = p.parent_path().string();
    if (f.empty() || f.back() != '/') f += '/';
    return f;
}

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

void set_command_line(int argc, char** argv) {
    g_args.clear();
    for (int i = 1; i < argc; ++i) g_args.emplace_back(argv[i]);
}

const std::vector<std::string>& command_line() { return g_args; }

DateTime now() {
    if (g_now_hook) return g_now_hook();
    auto tp = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(tp);
    std::tm tm {};
    ::localtime_r(&t, &tm);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count();
    DateTime d;
    d.year = tm.tm_year + 1900;
    d.month = tm.tm_mon + 1;
    d.day = tm.tm_mday;
    d.hour = tm.tm_hour;
    d.minute = tm.tm_min;
    d.second = tm.tm_sec;
    d.hundredths = int((ms % 1000) / 10);
    return d;
}

void sleep_ms(int ms) {
    if (g_sleep_hook) {
        g_sleep_hook(ms);
        return;
    }
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::int64_t clock_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void set_clock_hooks(DateTime (*now_hook)(), void (*sleep_hook)(int)) {
    g_now_hook = now_hook;
    g_sleep_hook = sleep_hook;
}

std::string console_read_line(const std::string& what) {
    std::istream& is = g_console ? *g_console : std::cin;
    std::string line;
    if (!std::getline(is, line)) stop_run(" End of input while waiting for " + what);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
}

void console_wait_enter() {
    std::istream& is = g_console ? *g_console : std::cin;
    std::string line;
    std::getline(is, line);
}

void set_console_input(std::istream* is) { g_console = is; }

void set_flush_to_zero() {
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
}

}  // namespace vyk::platform
