// A file written anew replaces the old one only when it is complete: until the writer's close
// the old file is there as it was, and a writer left by an exception, a run ended by an error
// or a signal leaves it so, with no temporary behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "support/run_stop.hpp"
#include "support/scratch_folder.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// The names in the folder other than the given ones (temporaries left behind).
std::vector<std::string> others(const ScratchFolder& dir, const std::vector<std::string>& known) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        const std::string n = e.path().filename().string();
        bool k = false;
        for (const auto& s : known) k = k || s == n;
        if (!k) r.push_back(n);
    }
    return r;
}

// This machine's host name as the temporaries carry it (the test machines' names hold only
// letters, digits, "." and "-").
std::string host() {
    char buf[256] = {};
    ::gethostname(buf, sizeof buf - 1);
    return buf;
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(FileReplacement, TheOldFileStaysUntilTheNewOneIsCompleteAndKeepsItsPermissions) {
    ScratchFolder dir;
    const std::string f = dir.write("demo.spx", "old 1\nold 2\n");
    ::chmod(f.c_str(), 0640);
    TextWriter w;
    ASSERT_TRUE(w.open(f));
    w.write_record("new");
    for (int i = 0; i < 2000; ++i) w.write_record(verbatim(std::string(100, 'x')));  // past the buffer
    EXPECT_EQ(dir.read("demo.spx"), "old 1\nold 2\n");
    // The new version is a hidden file of the same folder whose name says whose it is.
    const std::vector<std::string> temps = others(dir, {"demo.spx"});
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(temps[0].rfind(".demo.spx.vyk-" + host() + "-" + std::to_string(::getpid()) + "-", 0), 0u)
        << temps[0];
    w.close();
    EXPECT_EQ(dir.read("demo.spx").substr(0, 4), "new\n");
    EXPECT_EQ(dir.read("demo.spx").size(), 4u + 2000u * 101u);
    EXPECT_EQ(mode_of(f), 0640u);
    EXPECT_TRUE(others(dir, {"demo.spx"}).empty());
}

// How a writer ends, and what the file holds afterwards.
TEST(FileReplacement, HowTheWriterEndsDecidesWhetherTheNewVersionReplacesTheOld) {
    struct Case {
        const char* what;
        void (*end)(TextWriter& w);
        bool replaced;
    };
    const Case cases[] = {
        {"close", [](TextWriter& w) { w.close(); }, true},
        {"released in the normal course", [](TextWriter&) {}, true},
        {"released by an exception",
         [](TextWriter&) {
             try {
                 stop_run(" stopped");
             } catch (const RunStop&) {
             }
         },
         true},  // the exception was caught before the writer was released
        {"all replacements abandoned (a run ending by an error)",
         [](TextWriter&) { platform::abandon_all_replacements(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_write_failure();
        ScratchFolder dir;
        const std::string f = dir.write("dem01.prf", "old\n");
        {
            TextWriter w;
            ASSERT_TRUE(w.open(f));
            w.write_record("new");
            c.end(w);
        }
        EXPECT_EQ(dir.read("dem01.prf"), c.replaced ? "new\n" : "old\n");
        EXPECT_TRUE(others(dir, {"dem01.prf"}).empty());
        EXPECT_EQ(pending_write_failure(), "");
    }
    // A writer that an exception unwinds is dropped.
    ScratchFolder dir;
    const std::string f = dir.write("dem01.res", "old\n");
    try {
        TextWriter w;
        ASSERT_TRUE(w.open(f));
        w.write_record("half of the new");
        stop_run(" stopped while writing");
    } catch (const RunStop&) {
    }
    EXPECT_EQ(dir.read("dem01.res"), "old\n");
    EXPECT_TRUE(others(dir, {"dem01.res"}).empty());
    // A writer opened after the abandonment is not affected by it.
    TextWriter w;
    ASSERT_TRUE(w.open(f));
    w.write_record("newer");
    w.close();
    EXPECT_EQ(dir.read("dem01.res"), "newer\n");
}

// A link at an output's name is replaced by the new file, and what it named stays as it was;
// a run appends only to a file it created itself, and starts any other anew under its name (a
// second name of the old file keeps its content). Nothing is written in place: a folder, a
// device or a pipe at the name, or a folder that takes no new file, fails the open.
TEST(FileReplacement, ALinkAtTheNameIsReplacedAndOnlyAFileTheRunCreatedIsAppendedTo) {
    ScratchFolder dir;
    fs::create_directory(dir.path() / "sub");
    dir.write("sub/real.geo", "old\n");
    fs::create_symlink("sub/real.geo", dir.path() / "link.geo");
    TextWriter w;
    ASSERT_TRUE(w.open(dir.file("link.geo")));
    w.write_record("new");
    w.close();
    EXPECT_FALSE(fs::is_symlink(dir.path() / "link.geo"));
    EXPECT_EQ(dir.read("link.geo"), "new\n");
    EXPECT_EQ(dir.read("sub/real.geo"), "old\n");
    EXPECT_TRUE(others(dir, {"link.geo", "sub"}).empty());

    // link.geo is this run's own file now: appended to.
    ASSERT_TRUE(w.open(dir.file("link.geo"), true));
    w.write_record("more");
    w.close();
    EXPECT_EQ(dir.read("link.geo"), "new\nmore\n");

    // A file of the user's, with a second name: started anew, the second name keeps it.
    dir.write("user.log", "user\n");
    fs::create_hard_link(dir.path() / "user.log", dir.path() / "other.log");
    for (const bool growing : {false, true}) {
        dir.write("user.log", "user\n");
        if (growing) ASSERT_TRUE(w.open_growing(dir.file("user.log")));
        else ASSERT_TRUE(w.open(dir.file("user.log"), true));
        w.write_record("run");
        w.close();
        EXPECT_EQ(dir.read("user.log"), "run\n");
        EXPECT_EQ(dir.read("other.log"), "user\n");
        fs::remove(dir.path() / "user.log");
        fs::create_hard_link(dir.path() / "other.log", dir.path() / "user.log");
    }

    ASSERT_EQ(::mkfifo(dir.file("pipe.dat").c_str(), 0644), 0);
    for (const char* name : {"sub", "pipe.dat"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(w.open(dir.file(name)));
        EXPECT_FALSE(w.open_growing(dir.file(name)));
    }
    EXPECT_TRUE(others(dir, {"link.geo", "sub", "user.log", "other.log", "pipe.dat"}).empty());
    if (::geteuid() != 0) {
        // A folder that takes no new file: the old file stays whole, nothing is written in it.
        ::chmod(dir.file("sub").c_str(), 0555);
        EXPECT_FALSE(w.open(dir.file("sub/real.geo")));
        EXPECT_FALSE(w.open_growing(dir.file("sub/real.geo")));
        ::chmod(dir.file("sub").c_str(), 0755);
        EXPECT_EQ(dir.read("sub/real.geo"), "old\n");
    }
}

// A temporary whose process is gone (killed without its handler) is removed when a file is
// next written in its folder; one of a process that still runs is left, and so is every file
// whose whole name is not of the program's form for this machine, or that is no regular file.
TEST(FileReplacement, OnlyTheProgramsOwnTemporariesOfAProcessThatIsGoneAreRemoved) {
    ScratchFolder dir;
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string g = std::to_string(gone);
    const std::string stale = ".demo.spx.vyk-" + host() + "-" + g + "-1.tmp";
    const std::string kept[] = {
        ".demo.spx.vyk-" + host() + "-1-1.tmp",           // process 1 runs as long as the system
        ".demo.spx.vyk-other" + host() + "-" + g + "-1.tmp",  // another machine's
        ".demo.spx.vyk-" + host() + "x-" + g + "-1.tmp",
        ".demo.spx.vyk-" + g + "-1.tmp",                  // no machine in the name
        ".backup.vyk-2999999-jan.tmp",                    // a user's own file
        ".demo.spx.vyk-" + host() + "-" + g + "-jan.tmp",
        ".demo.spx.vyk-" + host() + "-" + g + "-1.tmp.old",
        ".demo.spx.vyk-" + host() + "-" + g + "x-1.tmp",
        ".demo.spx.vyk-" + host() + "--" + g + "-1.tmp",
        ".vyk-" + host() + "-" + g + "-1.tmp",            // no file name before the mark
        ".demo.spx.keep-" + g + "-1.tmp",
    };
    dir.write(stale, "half\n");
    for (const std::string& n : kept) dir.write(n, "half\n");
    const std::string link = ".dem01.res.vyk-" + host() + "-" + g + "-2.tmp";
    fs::create_symlink("dem01.res", dir.path() / link);  // a link of that form is no temporary
    TextWriter w;
    ASSERT_TRUE(w.open(dir.file("dem01.res")));
    w.write_record("new");
    w.close();
    std::vector<std::string> left = others(dir, {"dem01.res"});
    std::vector<std::string> expected(std::begin(kept), std::end(kept));
    expected.push_back(link);
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

// A file the run has read is written by no writer under another name or through a link,
// symbolic or hard: the run ends naming both, and the file stays as it was. Under the name it
// was read by, it is written anew (an earlier output that the run reads back).
TEST(FileReplacement, AFileTheRunHasReadIsWrittenUnderItsOwnNameOnly) {
    ScratchFolder dir;
    const std::string input = dir.write("demo.geo", "read\n");
    fs::create_symlink("demo.geo", dir.path() / "dem01.res");
    fs::create_hard_link(dir.path() / "demo.geo", dir.path() / "dem01.log");
    dir.write("mainc0100.dat", "unrelated\n");
    TextReader in;
    ASSERT_TRUE(in.open(input));
    struct Case {
        const char* name;
        void (*write)(const std::string& path);
    };
    const Case writers[] = {
        {"replaced", [](const std::string& p) { TextWriter w; if (w.open(p)) w.write_record("new"); }},
        {"appended", [](const std::string& p) { TextWriter w; if (w.open(p, true)) w.write_record("new"); }},
        {"growing", [](const std::string& p) { TextWriter w; if (w.open_growing(p)) w.write_record("new"); }},
        {"the log", [](const std::string& p) { open_log(p); log_line("new"); close_log(); }},
    };
    for (const Case& c : writers)
        for (const char* link : {"dem01.res", "dem01.log"}) {
            SCOPED_TRACE(std::string(c.name) + " " + link);
            const std::string out = dir.file(link);
            EXPECT_EQ(testing::expected_stop_message([&] { c.write(out); }),
                      " The output file " + out + " is the file " + input +
                          " that the run has read (the same file under another name or through a link);"
                          " it is not written over: give the output or the input another name");
            EXPECT_EQ(dir.read("demo.geo"), "read\n");
        }
    // A file the run has not read is written.
    writers[2].write(dir.file("mainc0100.dat"));
    EXPECT_EQ(dir.read("mainc0100.dat"), "new\n");
    // Under its own name, written as "./demo.geo" as well.
    writers[0].write(dir.file("./demo.geo"));
    EXPECT_EQ(dir.read("demo.geo"), "new\n");
    // The hard link still holds what the run read: still refused.
    EXPECT_EQ(testing::run_stop_of([&] { writers[0].write(dir.file("dem01.log")); }).second, 1);
    EXPECT_EQ(dir.read("dem01.log"), "read\n");
}

// A process stopped by a signal while it writes a file leaves the old file and no temporary.
TEST(FileReplacement, ASignalLeavesTheOldFileAndRemovesTheTemporary) {
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        ScratchFolder dir;
        const std::string f = dir.write("demo.spx", "old\n");
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            TextWriter w;
            if (!w.open(f)) ::_exit(3);
            for (int i = 0; i < 2000; ++i) w.write_record(verbatim(std::string(100, 'x')));
            ::kill(::getpid(), sig);
            ::_exit(4);  // not reached: the signal ends the process
        }
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(st)) << st;
        EXPECT_EQ(WTERMSIG(st), sig);
        EXPECT_EQ(dir.read("demo.spx"), "old\n");
        EXPECT_TRUE(others(dir, {"demo.spx"}).empty());
    }
}

}  // namespace
}  // namespace vyk
