// The table of temporaries that a cleanup signal removes grows with them: a process that holds
// a thousand files written and closed but not yet renamed (the converter's staged outputs), and
// second names of the files it replaces, leaves none of them when SIGTERM or SIGINT ends it,
// under an open-file limit of 64; it says what it leaves on the error stream, and ends as the
// signal ends it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/output_file.hpp"
#include "platform/platform.hpp"
#include "platform/work_folder.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string numbered(const char* stem, int i) { return stem + std::to_string(i) + ".dat"; }

struct Row {
    const char* name;
    int sig;
    int staged;          // new files written to their temporaries and closed
    int replaced;        // existing files staged over, each kept aside under a second name
    const char* saying;  // the interrupt message ("" none)
};

// In a child: under an open-file limit of 64, stages the row's files in dir and ends by its
// signal; its error stream goes to dir/said.
[[noreturn]] void stage_and_signal(const fs::path& dir, const Row& row) {
    const int err = ::open((dir / "said").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(90);
    const rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(91);
    if (*row.saying) platform::set_interrupt_message(row.saying);
    std::vector<platform::OutputFile> outputs(static_cast<std::size_t>(row.staged + row.replaced));
    std::size_t k = 0;
    for (int i = 1; i <= row.staged; ++i, ++k)
        if (!outputs[k].open((dir / numbered("new", i)).string(), platform::OutputMode::replace) ||
            !outputs[k].write("new " + std::to_string(i) + "\n") || !outputs[k].close_staged())
            ::_exit(92);
    for (int i = 1; i <= row.replaced; ++i, ++k) {
        const std::string name = (dir / numbered("old", i)).string();
        if (!outputs[k].open(name, platform::OutputMode::replace) || !outputs[k].write("new\n") ||
            !outputs[k].close_staged() || platform::keep_aside(name).empty())
            ::_exit(93);
    }
    std::raise(row.sig);
    ::_exit(94);
}

TEST(SignalTable, ASignalRemovesEveryTemporaryAndSaysWhatItLeaves) {
    const Row rows[] = {
        {"SIGTERM with 1000 files staged", SIGTERM, 1000, 0, "interrupted: old files kept\n"},
        {"SIGINT with 600 new and 400 replaced files staged", SIGINT, 600, 400, "interrupted: old files kept\n"},
        {"SIGTERM before any file", SIGTERM, 0, 0, "interrupted: nothing written\n"},
        {"SIGTERM with 100 files staged and nothing to say", SIGTERM, 100, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string templ = (fs::temp_directory_path() / "vyk_signal_table_XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        const fs::path dir = templ;
        for (int i = 1; i <= row.replaced; ++i) std::ofstream(dir / numbered("old", i)) << "old\n";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) stage_and_signal(dir, row);
        int st = 0;
        ASSERT_EQ(::waitpid(child, &st, 0), child);
        ASSERT_TRUE(WIFSIGNALED(st)) << "exit status " << (WIFEXITED(st) ? WEXITSTATUS(st) : -1);
        EXPECT_EQ(WTERMSIG(st), row.sig);
        EXPECT_EQ(text_of(dir / "said"), row.saying);
        // Only the old files are left, each as it was.
        std::set<std::string> left;
        for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename().string());
        std::set<std::string> expected{"said"};
        for (int i = 1; i <= row.replaced; ++i) expected.insert(numbered("old", i));
        EXPECT_EQ(left.size(), expected.size());
        for (const std::string& name : left) EXPECT_TRUE(expected.contains(name)) << "left behind: " << name;
        for (int i = 1; i <= row.replaced; ++i) EXPECT_EQ(text_of(dir / numbered("old", i)), "old\n") << i;
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}

// A folder of the run's own for an outside program's exchange goes with a cleanup signal as the
// temporaries go: the files named through it (written, or not yet written by the program),
// then the folder; two folders at once and a temporary written in one of them too. A folder
// removed before the signal stays removed, and what was beside it stays.
TEST(SignalTable, ASignalRemovesTheWorkFoldersAndTheirFiles) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(::strsignal(sig));
        std::string templ = (fs::temp_directory_path() / "vyk_signal_folder_XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        const fs::path dir = templ;
        std::ofstream(dir / "beside.txt") << "the parent's own\n";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::WorkFolder a, b, gone;
            if (!a.create(dir.string(), "srim") || !b.create(dir.string(), "srim") ||
                !gone.create(dir.string(), "srim"))
                ::_exit(90);
            std::ofstream(a.file("sr.in")) << "in\n";
            (void)a.file("sr.out");  // the program has not written it yet
            std::ofstream(b.file("vyk.inp")) << "inp\n";
            std::ofstream(b.file("vyk_1.dat")) << "table\n";
            platform::OutputFile staged;
            if (!staged.open(b.path() + "vyk.par", platform::OutputMode::replace) || !staged.write("par\n") ||
                !staged.close_staged())
                ::_exit(91);
            (void)gone.file("x");
            if (!gone.remove()) ::_exit(92);
            std::raise(sig);
            ::_exit(93);
        }
        int st = 0;
        ASSERT_EQ(::waitpid(child, &st, 0), child);
        ASSERT_TRUE(WIFSIGNALED(st)) << "exit status " << (WIFEXITED(st) ? WEXITSTATUS(st) : -1);
        EXPECT_EQ(WTERMSIG(st), sig);
        std::set<std::string> left;
        for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename().string());
        EXPECT_EQ(left, std::set<std::string>{"beside.txt"});
        EXPECT_EQ(text_of(dir / "beside.txt"), "the parent's own\n");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}

}  // namespace
}  // namespace vyk
