// The built program run as a user runs it: in a given folder, with arguments and standard
// input, standard output and error collected in one text.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

inline Outcome run_vyk(const std::filesystem::path& dir, const std::vector<std::string>& args,
                       const std::string& input = {},
                       const std::string& program = std::string(VYK_BIN) + "/vyk") {
    const std::string in = (dir / ".stdin").string();
    const std::string out = (dir / ".stdout").string();
    std::ofstream(in, std::ios::binary) << input;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<std::string> store{program};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Outcome r;
    const int rc = ::posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return r;
    int st = 0;
    ::waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::ifstream o(out);
    r.output.assign(std::istreambuf_iterator<char>(o), std::istreambuf_iterator<char>());
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return r;
}

}  // namespace vyk::testing
