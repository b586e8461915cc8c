#include "platform/platform.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmmintrin.h>
#include <pmmintrin.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <thread>

#include "util/messages.hpp"

extern char** environ;

namespace vyk::platform {
namespace {

std::vector<std::string> g_args;
DateTime (*g_now_hook)() = nullptr;
void (*g_sleep_hook)(int) = nullptr;
std::istream* g_console = nullptr;

// A file read: its identity, with the time of its last change of status, which tells the file
// from a later one that got its inode number after it was deleted elsewhere.
struct FileRead {
    std::uint64_t device = 0, inode = 0;
    std::int64_t changed = 0;
    std::string name;   // absolute, "." and ".." removed, links kept
    std::string given;  // as the run named it
};
std::int64_t change_time(const struct stat& st) {
    return std::int64_t(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
}
constexpr std::int64_t change_unknown = -1;
bool is_file_read(const FileRead& f, const struct stat& st) {
    return f.device == std::uint64_t(st.st_dev) && f.inode == std::uint64_t(st.st_ino) &&
           (f.changed == change_unknown || f.changed == change_time(st));
}
std::vector<FileRead> g_files_read;

std::string absolute_name(const std::string& name) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(name, ec);
    return ec ? name : p.lexically_normal().string();
}

// Forgets the files read with the given identity once the run has replaced or deleted the
// file's last name (while other names remain, the file stays what the run read).
void forget_file_read(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return;
    if (st.st_nlink > 1) {
        // The name's removal changes the file's status time: the file is known by its numbers.
        for (FileRead& f : g_files_read)
            if (is_file_read(f, st)) f.changed = change_unknown;
        return;
    }
    std::erase_if(g_files_read, [&st](const FileRead& f) { return is_file_read(f, st); });
}

// The same for the name path, when it is deleted (a link: the file it names stays).
void forget_file_read(const std::string& path) {
    struct stat st {};
    if (!g_files_read.empty() && ::lstat(path.c_str(), &st) == 0) forget_file_read(st);
}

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

bool delete_file(const std::string& path) {
    forget_file_read(path);
    return ::unlink(path.c_str()) == 0;
}

int delete_files_ending(const std::string& folder, const std::string& suffix) {
    namespace fs = std::filesystem;
    std::error_code ec;
    int n = 0;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    if (ec) return 0;
    for (const fs::directory_entry& d : it) {
        const std::string name = d.path().filename().string();
        if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        if (!d.is_regular_file(ec) || d.is_symlink(ec)) continue;
        forget_file_read(d.path().string());
        if (::unlink(d.path().c_str()) == 0) ++n;
    }
    return n;
}

FileIdentity file_identity(const std::string& name) {
    std::error_code ec;
    FileIdentity id;
    std::filesystem::path p = std::filesystem::absolute(name, ec);
    if (!ec) p = std::filesystem::weakly_canonical(p, ec);
    id.path = ec ? name : p.string();
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0) {
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
    }
    return id;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.path == b.path || (a.exists && b.exists && a.device == b.device && a.inode == b.inode);
}

void note_file_read(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return;
    const std::string own = absolute_name(name);
    for (const FileRead& g : g_files_read)
        if (is_file_read(g, st) && g.name == own) return;
    g_files_read.push_back({std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), change_time(st), own, name});
}

std::optional<std::string> read_under_another_name(const std::string& name) {
    if (g_files_read.empty()) return std::nullopt;
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return std::nullopt;
    const std::string own = absolute_name(name);
    for (const FileRead& f : g_files_read)
        if (is_file_read(f, st) && f.name != own) return f.given;
    return std::nullopt;
}

namespace {
struct FileToRead {
    std::string name, own, what;
    FileIdentity id;
};
std::vector<FileToRead> g_files_to_read;
}  // namespace

void note_file_to_read(const std::string& name, const std::string& what) {
    g_files_to_read.push_back({name, absolute_name(name), what, file_identity(name)});
}

std::optional<InputFile> input_file_at(const std::string& name) {
    const std::string own = absolute_name(name);
    const FileIdentity id = file_identity(name);
    for (const FileToRead& f : g_files_to_read)
        if (f.own == own || (id.exists && f.id.exists && id.device == f.id.device && id.inode == f.id.inode))
            return InputFile{f.name, f.what};
    if (const std::optional<std::string> read = read_under_another_name(name))
        return InputFile{*read, "a file the run has read"};
    return std::nullopt;
}

namespace {
std::vector<std::string> g_files_rewritten;
}  // namespace

void note_file_rewritten(const std::string& name) { g_files_rewritten.push_back(absolute_name(name)); }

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

// Temporaries still to be renamed or removed, for the signal handler: a fixed table of plain
// character arrays, since a handler may neither allocate nor lock. A slot is published (state
// 1) only once its name is complete.
constexpr int temp_slots = 64;
constexpr std::size_t temp_name_max = 4096;
struct TempSlot {
    volatile std::sig_atomic_t state = 0;  // 0 free, 1 holds a temporary's name
    pid_t owner = 0;                       // the process that made it
    char name[temp_name_max];
};
TempSlot g_temp_slots[temp_slots];
long g_abandon_epoch = 0;
long g_temp_count = 0;
bool g_handlers_installed = false;
const int cleanup_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

extern "C" void remove_temporaries_and_reraise(int sig) {
    const int saved = errno;
    // A forked child holds a copy of the table: it removes only what it made itself. Every
    // cleanup signal is blocked while this runs (the handler's mask), so a second one (timeout
    // sends TERM to the process and then to its group) waits until the temporaries are gone.
    const pid_t self = ::getpid();
    for (TempSlot& t : g_temp_slots)
        if (t.state == 1 && t.owner == self) ::unlink(t.name);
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

// The machine in the temporaries' names: the host name, with any character other than a
// letter, a digit, "." or "-" made "_" so that the name stays one word of a file name.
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

int register_temp(const std::string& name) {
    if (name.size() >= temp_name_max) return -1;
    for (int i = 0; i < temp_slots; ++i) {
        TempSlot& t = g_temp_slots[i];
        if (t.state != 0) continue;
        std::memcpy(t.name, name.c_str(), name.size() + 1);
        t.owner = ::getpid();
        std::atomic_signal_fence(std::memory_order_release);  // the name before the state
        t.state = 1;
        return i;
    }
    return -1;
}

void unregister_temp(FileReplacement& r) {
    if (r.slot >= 0) g_temp_slots[r.slot].state = 0;
    r.slot = -1;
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

}  // namespace

std::string temporary_name(const std::string& file_name, long pid, long count) {
    return "." + file_name + ".vyk-" + machine_name() + "-" + std::to_string(pid) + "-" +
           std::to_string(count) + ".tmp";
}

std::optional<long> temporary_process(const std::string& name) {
    // ".<file>.vyk-<machine>-<pid>-<n>.tmp", read from its end: the machine's name may itself
    // hold "-" and ".".
    const std::string mark = ".vyk-" + machine_name() + "-";
    const std::string_view n(name);
    if (n.size() < 1 + 1 + mark.size() + 3 + 4 || n.front() != '.' || n.substr(n.size() - 4) != ".tmp")
        return std::nullopt;
    const std::string_view body = n.substr(0, n.size() - 4);
    const std::size_t last = body.rfind('-');
    if (last == std::string_view::npos || last == 0) return std::nullopt;
    const std::size_t before = body.rfind('-', last - 1);
    if (before == std::string_view::npos) return std::nullopt;
    long pid = 0, count = 0;
    if (!all_digits(body.substr(last + 1), count) || !all_digits(body.substr(before + 1, last - before - 1), pid) ||
        pid <= 0 || count <= 0)
        return std::nullopt;
    // What stands before the process number is the mark, after a file name of one character
    // at least.
    const std::size_t head = before + 1;
    if (head < mark.size() + 2 || body.substr(head - mark.size(), mark.size()) != mark) return std::nullopt;
    return pid;
}

namespace {

// Temporaries that a process killed without its handler (SIGKILL, a power cut) left in the
// folder are removed, once per folder and run: only files whose whole name has the form this
// program gives them, made on this machine by a process that no longer exists here, owned by
// the user of this run. A name of another machine (a folder shared over the network, where the
// process may still run) or of any other form is left alone.
void remove_stale_temporaries(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    static std::vector<std::string> done;
    const std::string key = folder.empty() ? std::string(".") : folder.string();
    for (const std::string& d : done)
        if (d == key) return;
    done.push_back(key);
    std::error_code ec;
    fs::directory_iterator it(key, ec);
    if (ec) return;
    const uid_t user = ::geteuid();
    for (const fs::directory_entry& e : it) {
        const std::optional<long> pid = temporary_process(e.path().filename().string());
        // No process number of this machine lies beyond the kernel's limit (2^22).
        if (!pid || *pid == ::getpid() || *pid > 4194304) continue;
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != user) continue;
        if (::kill(static_cast<pid_t>(*pid), 0) != 0 && errno == ESRCH) ::unlink(e.path().c_str());
    }
}

}  // namespace

std::optional<FileReplacement> begin_replacement(const std::string& path) {
    namespace fs = std::filesystem;
    FileReplacement r;
    r.target = path;
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return std::nullopt;
    if (exists && ::access(path.c_str(), W_OK) != 0) return std::nullopt;
    r.temp = path;
    r.epoch = g_abandon_epoch;
    if (exists && !S_ISREG(st.st_mode)) return r;
    std::error_code ec;
    if (fs::is_symlink(path, ec)) {
        const fs::path resolved = fs::canonical(path, ec);
        if (ec) return r;
        r.target = resolved.string();
    }
    const fs::path target(r.target);
    const std::string name = target.filename().string();
    const std::string temp =
        (target.parent_path() / temporary_name(name, ::getpid(), ++g_temp_count)).string();
    install_cleanup_handlers();
    remove_stale_temporaries(target.parent_path());
    const int slot = register_temp(temp);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (slot >= 0) g_temp_slots[slot].state = 0;
        r.target = path;
        return r;
    }
    if (exists) (void)::fchmod(fd, st.st_mode & 07777);
    ::close(fd);
    r.temp = temp;
    r.slot = slot;
    return r;
}

bool commit_replacement(FileReplacement& r) {
    if (!r.pending()) return true;
    const bool abandoned = r.epoch != g_abandon_epoch;
    r.epoch = -1;
    if (r.temp == r.target) return true;
    if (abandoned) {
        ::unlink(r.temp.c_str());
        unregister_temp(r);
        errno = 0;
        return false;
    }
    struct stat old {};
    const bool had_old = ::lstat(r.target.c_str(), &old) == 0;
    if (::rename(r.temp.c_str(), r.target.c_str()) != 0) {
        const int err = errno;
        ::unlink(r.temp.c_str());
        unregister_temp(r);
        errno = err;
        return false;
    }
    if (had_old) forget_file_read(old);
    unregister_temp(r);
    return true;
}

void abandon_replacement(FileReplacement& r) {
    if (!r.pending()) return;
    r.epoch = -1;
    if (r.temp != r.target) ::unlink(r.temp.c_str());
    unregister_temp(r);
}

void abandon_all_replacements() {
    ++g_abandon_epoch;
    const pid_t self = ::getpid();
    for (TempSlot& t : g_temp_slots)
        if (t.state == 1 && t.owner == self) ::unlink(t.name);
}

int run_program(const std::string& program, const std::vector<std::string>& args,
                const std::string& workdir, double time_limit) {
    std::vector<char*> argv;
    std::string argv0 = args.empty() ? program : args[0];
    argv.push_back(argv0.data());
    std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    for (auto& a : rest) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The program leads a process group of its own, so that a program stopped at the time
    // limit takes what it started with it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
    if (!workdir.empty()) posix_spawn_file_actions_addchdir_np(&fa, workdir.c_str());
#else
    std::string saved = current_folder();
    if (!workdir.empty() && !change_folder(workdir)) {
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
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
    if (rc != 0) return program_not_started;
    const auto start = std::chrono::steady_clock::now();
    auto wait_ms = std::chrono::milliseconds(1);
    int status = 0;
    for (;;) {
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) return program_not_started;
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        if (spent.count() >= time_limit) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return program_timed_out;
        }
        std::this_thread::sleep_for(wait_ms);
        if (wait_ms < std::chrono::milliseconds(20)) wait_ms *= 2;
    }
    // posix_spawn reports an exec failure in the child as exit status 127.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return program_signalled - WTERMSIG(status);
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
