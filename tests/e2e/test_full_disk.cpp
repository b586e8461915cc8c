// Runs on a full disk, made by a file-size limit in the program's process (SIGXFSZ ignored, so
// a write past the limit fails as it does on a full disk): a simulation and a fit end with
// status 1 and one message naming the file they could not write, which is not put in place,
// and leave every input as it was. The program's output goes through a pipe, which the limit
// does not touch.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "example_sample.hpp"
#include "fit_run_sample.hpp"
#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

struct Limited {
    bool exited = false;  // ended by exit (not by a signal, not stopped for its time)
    int status = -1;
    std::string output;
};

// The program run in dir with files limited to `bytes`, standard input empty, stopped after
// `seconds`; SIGXFSZ ignored before the program starts, or left at its default action for the
// program to ignore itself (as a shell's `ulimit -f` leaves it).
Limited run_limited(const fs::path& dir, const std::vector<std::string>& args, rlim_t bytes,
                    double seconds, bool ignore_xfsz = true) {
    const std::string program = std::string(VYK_BIN) + "/vyk";
    std::vector<std::string> store{program};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string folder = dir.string();
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const struct rlimit limit{bytes, bytes};
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        struct sigaction dfl{};
        dfl.sa_handler = SIG_DFL;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 ||
            ::sigaction(SIGXFSZ, ignore_xfsz ? &ignore : &dfl, nullptr) != 0 || ::chdir(folder.c_str()) != 0)
            ::_exit(126);
        const int in = ::open("/dev/null", O_RDONLY);
        if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(out[1], 2) < 0) ::_exit(126);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    Limited r;
    if (pid < 0) {
        ::close(out[0]);
        return r;
    }
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              until - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        r.output.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    r.exited = WIFEXITED(st);
    r.status = r.exited ? WEXITSTATUS(st) : -1;
    return r;
}

template <class Names>
std::map<std::string, std::string> files_of(const fs::path& dir, const Names& names) {
    std::map<std::string, std::string> m;
    for (const char* f : names) m[f] = testing::bytes(dir / f);
    return m;
}

// The run ended with status 1 and exactly one line naming a file of its folder that it could
// not write, and the inputs are as they were.
void expect_write_failure(const Limited& r, const fs::path& dir,
                          const std::map<std::string, std::string>& inputs) {
    EXPECT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 1) << r.output;
    static const std::regex failure(R"(^ File (\S+) could not be written in full \(File too large\)$)");
    std::vector<std::string> named;
    std::istringstream is(r.output);
    for (std::string l; std::getline(is, l);) {
        std::smatch m;
        if (std::regex_match(l, m, failure)) named.push_back(m[1]);
        EXPECT_EQ(l.find("internal error"), std::string::npos) << l;
    }
    ASSERT_EQ(named.size(), 1u) << r.output;
    std::cout << "[ limited  ] " << named[0] << "\n";
    // The folder held only the inputs: the file is a new one, and a file is put in place only
    // when it is complete, so it is not there, and neither is the temporary it was written as.
    EXPECT_FALSE(fs::exists(dir / named[0])) << named[0];
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
    EXPECT_EQ(inputs.count(named[0]), 0u) << "an input file was written: " << named[0];
    for (const auto& [name, text] : inputs) EXPECT_EQ(testing::bytes(dir / name), text) << name;
}

const rlim_t limits[] = {20 * 1024, 0};

TEST(FullDisk, ASimulationThatCannotWriteItsFilesEndsWithStatus1NamingTheFile) {
    for (const rlim_t bytes : limits) {
        SCOPED_TRACE("file-size limit " + std::to_string(bytes) + " bytes");
        ScratchFolder run{false, "vyk_e2e_fulldisk"};
        testing::copy_example(run.path());
        const auto inputs = files_of(run.path(), testing::example_files);
        const Limited r = run_limited(run.path(), {"demo.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"},
                                      bytes, 120);
        expect_write_failure(r, run.path(), inputs);
    }
}

TEST(FullDisk, AFitThatCannotWriteItsFilesEndsWithStatus1NamingTheFile) {
    for (const rlim_t bytes : limits) {
        SCOPED_TRACE("file-size limit " + std::to_string(bytes) + " bytes");
        ScratchFolder run{false, "vyk_e2e_fulldisk"};
        fit_run::write_sample(run);
        const auto inputs = files_of(run.path(), fit_run::inputs);
        const Limited r = run_limited(run.path(), fit_run::fit_args, bytes, 300);
        expect_write_failure(r, run.path(), inputs);
    }
}

// `ulimit -f 4` (4096 bytes) with the signal at its default action, as a shell leaves it: the
// program is not killed by SIGXFSZ with a temporary left, its write fails and the run ends with
// status 1 and the message naming the file.
TEST(FullDisk, AFileSizeLimitEndsTheRunWithItsMessageNotBySignal) {
    const std::vector<std::string> runs[] = {
        {"demo.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"},
        {"demo.spc", "3", "0", "1", "0", "0", "0", "n", "1", "0"},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args[1]);
        ScratchFolder run{false, "vyk_e2e_fulldisk"};
        testing::copy_example(run.path());
        const auto inputs = files_of(run.path(), testing::example_files);
        const Limited r = run_limited(run.path(), args, 4 * 1024, 120, false);
        expect_write_failure(r, run.path(), inputs);
    }
}

// A full disk in a run over the files of an earlier one: the file that could not be written
// (one larger than the limit, not the log, which grows as the run goes) is the earlier run's,
// byte for byte.
TEST(FullDisk, TheFileThatCouldNotBeWrittenIsLeftAsTheEarlierRunWroteIt) {
    ScratchFolder run{false, "vyk_e2e_fulldisk"};
    fit_run::write_sample(run);
    const testing::Outcome first = testing::run_vyk(run.path(), fit_run::fit_args);
    ASSERT_EQ(first.status, 0) << first.output;
    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator(run.path()))
        before[e.path().filename().string()] = testing::bytes(e.path());
    const auto inputs = files_of(run.path(), fit_run::inputs);
    const Limited r = run_limited(run.path(), fit_run::fit_args, 20 * 1024, 300);
    EXPECT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 1) << r.output;
    static const std::regex failure(R"(^ File (\S+) could not be written in full \(File too large\)$)");
    std::string named;
    std::istringstream is(r.output);
    for (std::string l; std::getline(is, l);) {
        std::smatch m;
        if (std::regex_match(l, m, failure)) named = m[1];
    }
    ASSERT_NE(named, "") << r.output;
    std::cout << "[ limited  ] " << named << "\n";
    ASSERT_EQ(before.count(named), 1u) << named;
    EXPECT_EQ(named.find(".log"), std::string::npos) << "the log is the file that failed";
    EXPECT_EQ(testing::bytes(run.path() / named), before[named]) << named;
    for (const auto& e : fs::directory_iterator(run.path()))
        EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
    for (const auto& [name, text] : inputs) EXPECT_EQ(testing::bytes(run.path() / name), text) << name;
}

}  // namespace
}  // namespace vyk
