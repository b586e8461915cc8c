// A set of renames cut off as a killed conversion leaves it, made by a child process with the
// program's own output primitive: in a folder holding a.dat and b.dat ("old a", "old b") and
// l.dat, a link to elsewhere.txt, the child stages new versions of a.dat, l.dat, c.dat (new) and
// b.dat (in that order), keeps the old ones aside, writes the record of the renames of batch
// list set.spc, does the first `renamed` of them and stops there, alive, until the test ends it
// (killed and reaped, killed and left a zombie, or kept running).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/output_file.hpp"

namespace vyk::testing {

class RenamesCutOff {
public:
    static constexpr const char* order[] = {"a.dat", "l.dat", "c.dat", "b.dat"};

    // The folder's old set: the file name and its text ("-> target" for a link).
    static std::map<std::string, std::string> old_set() {
        return {{"a.dat", "old a\n"}, {"b.dat", "old b\n"}, {"l.dat", "-> elsewhere.txt"}, {"elsewhere.txt", "linked\n"}};
    }

    // The cut-off set of renames made in this process (a child of the test's, which stops alive
    // there), ready_fd written once it is: the old files staged anew and kept aside, the record
    // written, the first `renamed` renames done; record_dropped: the record removed after the
    // renames (the renames all done).
    [[noreturn]] static void cut_off(const std::filesystem::path& dir, int renamed, bool record_dropped, int ready_fd) {
        std::vector<platform::OutputFile> out(4);
        std::vector<platform::StagedRename> renames;
        for (int i = 0; i < 4; ++i) {
            const std::string name = (dir / order[i]).string();
            const std::string letter(1, order[i][0]);
            if (!out[i].open(name, platform::OutputMode::replace) || !out[i].write("new " + letter + "\n") ||
                !out[i].close_staged())
                ::_exit(90);
            const std::string kept = i == 2 ? std::string() : platform::keep_aside(name);
            if (i != 2 && kept.empty()) ::_exit(91);
            renames.push_back({name, out[i].written_name(), kept});
        }
        const std::string record = platform::record_renames((dir / "set.spc").string(), renames);
        if (record.empty()) ::_exit(92);
        for (int i = 0; i < renamed; ++i)
            if (!out[i].commit()) ::_exit(93);
        if (record_dropped) platform::drop_renames_record(record);
        const char c = 'r';
        if (::write(ready_fd, &c, 1) != 1) ::_exit(94);
        for (;;) ::pause();
    }

    // without_links: made in a process whose link() fails (the probe under the shim), so that
    // the old versions are kept as copies, as on a folder without hard links.
    RenamesCutOff(const std::filesystem::path& dir, int renamed, bool record_dropped = false, bool without_links = false)
        : dir_(dir) {
        std::ofstream(dir / "a.dat") << "old a\n";
        std::ofstream(dir / "b.dat") << "old b\n";
        std::ofstream(dir / "elsewhere.txt") << "linked\n";
        std::filesystem::create_symlink("elsewhere.txt", dir / "l.dat");
        // The old files are older than the new ones by far, as they are after a day's work.
        const struct timespec old_time[2] = {{1700000000, 0}, {1700000000, 0}};
        for (const char* name : {"a.dat", "b.dat", "l.dat"})
            ::utimensat(AT_FDCWD, (dir / name).c_str(), old_time, AT_SYMLINK_NOFOLLOW);
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ < 0) {
            pid_ = 0;
            return;
        }
        if (pid_ == 0) {
            ::close(ready[0]);
            if (!without_links) cut_off(dir, renamed, record_dropped, ready[1]);
            // Through the probe, with the shim that fails every link().
            const std::string fd = std::to_string(ready[1]), count = std::to_string(renamed);
            ::setenv("LD_PRELOAD", VYK_FILE_SYSTEM_SHIM, 1);
            ::setenv("VYK_SHIM_NO_LINK", "1", 1);
            ::execl(VYK_PUT_BACK_PROBE, VYK_PUT_BACK_PROBE, "cut", dir.c_str(), count.c_str(),
                    record_dropped ? "dropped" : "kept", fd.c_str(), nullptr);
            ::_exit(95);
        }
        ::close(ready[1]);
        char c = 0;
        ok_ = ::read(ready[0], &c, 1) == 1;
        number_ = pid_;
        ::close(ready[0]);
    }
    ~RenamesCutOff() { kill(); }
    RenamesCutOff(const RenamesCutOff&) = delete;
    RenamesCutOff& operator=(const RenamesCutOff&) = delete;

    bool ok() const { return ok_; }
    // The child's process number (also once it has ended).
    pid_t pid() const { return number_; }
    // The record the child left.
    std::filesystem::path record() const {
        return dir_ / platform::renames_record_name("set.spc", long(number_));
    }
    // Killed (SIGKILL) and reaped.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    // Killed and left unreaped (a zombie) until the destructor reaps it.
    bool kill_to_zombie() {
        if (pid_ <= 0 || ::kill(pid_, SIGKILL) != 0) return false;
        siginfo_t info{};
        return ::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOWAIT) == 0;
    }

private:
    std::filesystem::path dir_;
    pid_t pid_ = 0;  // 0 once reaped
    pid_t number_ = 0;
    bool ok_ = false;
};

// The files of a folder and their texts, a link as "-> target".
inline std::map<std::string, std::string> folder_files(const std::filesystem::path& dir) {
    std::map<std::string, std::string> m;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (e.is_symlink()) {
            m[name] = "-> " + std::filesystem::read_symlink(e.path()).string();
        } else if (e.is_directory()) {
            m[name] = "(folder)";
        } else {
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            m[name] = s.str();
        }
    }
    return m;
}

}  // namespace vyk::testing
