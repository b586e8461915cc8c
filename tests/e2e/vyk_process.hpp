// The built program run as a user runs it: in a given folder, with arguments and standard
// input, standard output and error collected in one text.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace vyk::testing {

struct Outcome {
    int status = -1;
    std::string output;
    bool has_line(const std::string& line) const {
        std::istringstream is(output);
        std::string l;
        while (std::getline(is, l))
            if (l == line) return true;
        return false;
    }
    bool has(const std::string& text) const { return output.find(text) != std::string::npos; }
    // The line that names a step of the program that is not built yet (empty when none).
    std::string pending_step() const {
        std::istringstream is(output);
        std::string l, found;
        while (std::getline(is, l))
            if (l.find("is not built yet") != std::string::npos) found = l;
        return found;
    }
};

// The program started in a folder and not yet waited for: its standard input is the given
// text, its standard output and error go to one file that wait() reads.
class RunningVyk {
public:
    RunningVyk(const std::filesystem::path& dir, const std::vector<std::string>& args,
               const std::string& input = {},
               const std::string& program = std::string(VYK_BIN) + "/vyk")
        : in_((dir / ".stdin").string()), out_((dir / ".stdout").string()) {
        std::ofstream(in_, std::ios::binary) << input;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
        posix_spawn_file_actions_addopen(&fa, 0, in_.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        std::vector<std::string> store{program};
        store.insert(store.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : store) argv.push_back(s.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&fa);
    }
    RunningVyk(const RunningVyk&) = delete;
    RunningVyk& operator=(const RunningVyk&) = delete;
    // A program still running when the test ends is stopped.
    ~RunningVyk() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    // Sends a signal to the program still running; false when it has ended.
    bool send(int sig) { return pid_ > 0 && ::kill(pid_, sig) == 0; }
    // The signal that ended the program (0 when it exited).
    int ending_signal() const { return signal_; }
    // True once the program has ended (it is then reaped; wait() gives its outcome).
    bool ended() {
        if (pid_ <= 0) return true;
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) != pid_) return false;
        note(st);
        pid_ = 0;
        return true;
    }
    // The outcome of a program that has ended, or of one stopped now (status -1).
    Outcome wait_or_stop() {
        if (!ended()) ::kill(pid_, SIGKILL);
        return wait();
    }
    Outcome wait() {
        if (pid_ > 0) {
            int st = 0;
            ::waitpid(pid_, &st, 0);
            note(st);
            pid_ = 0;
        }
        Outcome r;
        r.status = status_;
        std::ifstream o(out_);
        r.output.assign(std::istreambuf_iterator<char>(o), std::istreambuf_iterator<char>());
        o.close();
        std::filesystem::remove(in_);
        std::filesystem::remove(out_);
        return r;
    }

private:
    void note(int st) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        signal_ = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    }
    std::string in_, out_;
    pid_t pid_ = 0;
    int status_ = -1;
    int signal_ = 0;
};

// Whether a process other than a zombie is in the process group (the group of an outside
// program that the program leads), from /proc.
inline bool group_has_processes(pid_t group) {
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // pid (name) state ppid pgrp ...: the name may hold blanks and parentheses.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        long ppid = 0, pgrp = 0;
        if (rest >> state >> ppid >> pgrp && pgrp == group && state != 'Z' && state != 'X') return true;
    }
    return false;
}

// Waits, at most 30 s, until no process but zombies is left in the group.
inline bool group_ends(pid_t group) {
    for (int i = 0; i < 3000; ++i) {
        if (!group_has_processes(group)) return true;
        ::usleep(10000);
    }
    return false;
}

// Waits, at most 60 s, until the file holds the text or the program has ended.
inline bool output_shows(RunningVyk& run, const std::filesystem::path& file, const std::string& text) {
    for (int i = 0; i < 6000 && !run.ended(); ++i) {
        std::ifstream in(file, std::ios::binary);
        const std::string t((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (t.find(text) != std::string::npos) return true;
        ::usleep(10000);
    }
    return false;
}

// Waits, at most 60 s, for the program to end; false when it is still running.
inline bool ends_in_time(RunningVyk& run) {
    for (int i = 0; i < 6000; ++i) {
        if (run.ended()) return true;
        ::usleep(10000);
    }
    return false;
}

inline Outcome run_vyk(const std::filesystem::path& dir, const std::vector<std::string>& args,
                       const std::string& input = {},
                       const std::string& program = std::string(VYK_BIN) + "/vyk") {
    return RunningVyk(dir, args, input, program).wait();
}

// The files the program wrote: a file's bytes, and its lines (line ends other than the final
// newline, such as a carriage return, are kept in the line).
inline std::string bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> lines_of(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<std::string> v;
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

}  // namespace vyk::testing
