#include "platform/platform.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmmintrin.h>
#include <pmmintrin.h>

#include <cerrno>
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

bool delete_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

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
        if (::unlink(d.path().c_str()) == 0) ++n;
    }
    return n;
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
