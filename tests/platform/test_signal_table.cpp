// The interrupt tests of the platform layer. The table of temporaries that a cleanup signal
// removes grows with them: a process that holds a thousand files written and closed but not yet
// renamed (the converter's staged outputs), and second names of the files it replaces, leaves
// none of them when SIGTERM or SIGINT ends it, under an open-file limit of 64; it says what it
// leaves on the error stream, and ends as the signal ends it. A process killed during its
// renames (SIGKILL) leaves their record, from which a later run puts the old files back. A run
// waiting for its outside program passes the first interrupt on and kills the program at a
// second; one signal sent twice at once is one interrupt.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/output_file.hpp"
#include "platform/platform.hpp"
#include "platform/work_folder.hpp"
#include "support/killed_renames.hpp"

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

// Started again by the test below as the run's outside program: tells the run's test its
// process number on the descriptor VYK_TEST_READY_FD, then waits; with VYK_TEST_IGNORE set it
// ignores the four interrupts first, as a program may. The alarm ends a program that nothing
// stops, so that a faulty run fails instead of waiting for ever.
TEST(SignalTableChild, DISABLED_SaysItsNumberAndWaits) {
    if (std::getenv("VYK_TEST_IGNORE"))
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(sig, SIG_IGN);
    const char* fd = std::getenv("VYK_TEST_READY_FD");
    ASSERT_NE(fd, nullptr);
    ::alarm(60);
    const pid_t self = ::getpid();
    ASSERT_EQ(::write(std::atoi(fd), &self, sizeof self), static_cast<ssize_t>(sizeof self));
    for (;;) ::pause();
}

struct InterruptRow {
    int first, second;  // second 0: the program ends by the first
    bool ignores;       // the program ignores the interrupts
};

// The outcome of a run (a child in a process group of its own, as a run started from a
// terminal) that holds a work folder with a file in it and waits for its program, sent the
// row's signals: what it said on the screen, how it ended, and whether its program and its
// folder are gone.
struct InterruptedRun {
    std::string screen;
    int status = 0;
    bool ended = false, program_gone = false, folder_gone = false;
};

// Waits for the file to hold the text or the process to end, at most 60 s.
bool wait_for_text(const fs::path& file, const std::string& text, pid_t process) {
    for (int i = 0; i < 6000; ++i) {
        if (text_of(file).find(text) != std::string::npos) return true;
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
            return false;
        ::usleep(10000);
    }
    return false;
}

InterruptedRun interrupt_run(const fs::path& dir, const InterruptRow& row, const std::string& self) {
    int ready[2];
    if (::pipe(ready) != 0) return {};
    const pid_t run = ::fork();
    if (run < 0) return {};
    if (run == 0) {
        ::close(ready[0]);
        const int out = ::open((dir / "screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const rlimit no_core{0, 0};
        if (::setpgid(0, 0) != 0 || out < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::setrlimit(RLIMIT_CORE, &no_core) != 0)
            ::_exit(90);
        ::setenv("VYK_TEST_READY_FD", std::to_string(ready[1]).c_str(), 1);
        if (row.ignores) ::setenv("VYK_TEST_IGNORE", "1", 1);
        platform::WorkFolder work;
        if (!work.create(dir.string(), "exchange")) ::_exit(91);
        std::ofstream(work.file("in.txt")) << "in\n";
        platform::run_program(self, {self, "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=SignalTableChild.DISABLED_SaysItsNumberAndWaits"});
        ::_exit(92);  // the run goes on after its interrupt
    }
    ::close(ready[1]);
    pid_t program = 0;
    ssize_t n = 0;
    while ((n = ::read(ready[0], &program, sizeof program)) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    InterruptedRun r;
    const std::string waits = " The run waits for " + self + " to end; a second interrupt stops it\n";
    if (n == static_cast<ssize_t>(sizeof program)) {
        ::kill(-run, row.first);
        if (row.second != 0 && wait_for_text(dir / "screen", waits, run)) {
            // Apart by more than the time within which one signal sent twice is one interrupt.
            ::usleep(useconds_t(3 * platform::interrupt_burst_ms * 1000 / 2));
            ::kill(-run, row.second);
        }
    }
    for (int i = 0; i < 3000 && !r.ended; ++i) {
        r.ended = ::waitpid(run, &r.status, WNOHANG) == run;
        if (!r.ended) ::usleep(10000);
    }
    if (!r.ended) {
        ::kill(-run, SIGKILL);
        if (program > 0) ::kill(program, SIGKILL);
        ::waitpid(run, &r.status, 0);
    }
    r.screen = text_of(dir / "screen");
    r.program_gone = program > 0 && ::kill(program, 0) != 0 && errno == ESRCH;
    r.folder_gone = true;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != "screen") r.folder_gone = false;
    return r;
}

// A run whose outside program ignores an interrupt says that it waits for the program; a second
// interrupt of any of the four kinds kills the program, and the run then ends by the first, its
// work folder removed. A program that ends by the first interrupt ends the run so as before.
TEST(SignalTable, ASecondInterruptStopsAProgramThatIgnoresTheFirst) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<InterruptRow> rows;
    for (const int first : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        for (const int second : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) rows.push_back({first, second, true});
    for (const int first : {SIGINT, SIGTERM}) rows.push_back({first, 0, false});
    for (const InterruptRow& row : rows) {
        SCOPED_TRACE(std::string(::sigabbrev_np(row.first)) + " then " +
                     (row.second ? ::sigabbrev_np(row.second) : "nothing"));
        std::string templ = (fs::temp_directory_path() / "vyk_signal_wait_XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        const fs::path dir = templ;
        const InterruptedRun r = interrupt_run(dir, row, self);
        ASSERT_TRUE(r.ended) << "the run did not end within 30 s\n" << r.screen;
        ASSERT_TRUE(WIFSIGNALED(r.status)) << "exit status " << (WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1);
        EXPECT_EQ(WTERMSIG(r.status), row.first);
        EXPECT_NE(r.screen.find(" The run waits for " + self + " to end; a second interrupt stops it\n"),
                  std::string::npos)
            << r.screen;
        EXPECT_TRUE(r.program_gone);
        EXPECT_TRUE(r.folder_gone);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}

// Signals that arrive together are one interrupt: the same signal within interrupt_burst_ms of
// the first (timeout(1) sends SIGTERM to its child and then to the child's group, a closed
// terminal sends SIGHUP twice); another signal, or the same one later, is a second interrupt.
TEST(SignalTable, OneSignalSentTwiceAtOnceIsOneInterrupt) {
    const struct {
        int first;
        std::int64_t first_ms;
        int sig;
        std::int64_t at_ms;
        bool same;
    } rows[] = {
        {SIGTERM, 1000, SIGTERM, 1000, true},  // sent to the child and to its group
        {SIGHUP, 1000, SIGHUP, 1003, true},    // the shell's and the kernel's
        {SIGINT, 1000, SIGINT, 1099, true},
        {SIGINT, 1000, SIGINT, 1100, false},   // a second Ctrl-C
        {SIGINT, 1000, SIGINT, 5000, false},
        {SIGTERM, 1000, SIGINT, 1001, false},  // another signal is another interrupt
        {SIGHUP, 1000, SIGTERM, 1000, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(::sigabbrev_np(r.first)) + " then " + ::sigabbrev_np(r.sig) + " after " +
                     std::to_string(r.at_ms - r.first_ms) + " ms");
        EXPECT_EQ(platform::same_interrupt(r.first, r.first_ms, r.sig, r.at_ms), r.same);
    }
}

// A child that has staged its set of files (see killed_renames.hpp), done the first `renamed`
// renames, dropped the record when asked, and is then killed (SIGKILL). True once it is reaped.
bool kill_during_renames(const fs::path& dir, int renamed, bool record_dropped) {
    testing::RenamesCutOff set(dir, renamed, record_dropped);
    if (!set.ok()) return false;
    set.kill();
    return true;
}

std::map<std::string, std::string> files_in(const fs::path& dir) { return testing::folder_files(dir); }

// A process killed while it renames a set of staged files into place (the converter's group
// SIGKILLed by a second interrupt) leaves new files beside old ones, staged temporaries and
// second names. A later run that cleans the folder puts the whole old set back from the record of
// the renames, removes the new file that had no old version, and leaves no hidden name; once the
// record has gone (every rename done), the new set stays and only the second names are removed.
TEST(SignalTable, RenamesCutOffByAKillArePutBackWhole) {
    const std::map<std::string, std::string> old_set = testing::RenamesCutOff::old_set();
    const struct {
        const char* what;
        int renamed;          // renames done before the kill (of a.dat, l.dat, c.dat, b.dat)
        bool record_dropped;  // the record removed before the kill
        int put_back, removed;
        std::map<std::string, std::string> left;
    } rows[] = {
        {"killed after the first rename", 1, false, 1, 0, old_set},
        {"killed after the new file's rename", 3, false, 2, 1, old_set},
        {"killed before the first rename", 0, false, 0, 0, old_set},
        {"killed after the last rename, the record gone", 4, true, 0, 0,
         {{"a.dat", "new a\n"}, {"b.dat", "new b\n"}, {"c.dat", "new c\n"}, {"l.dat", "new l\n"},
          {"elsewhere.txt", "linked\n"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string templ = (fs::temp_directory_path() / "vyk_signal_renames_XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        const fs::path dir = templ;
        ASSERT_TRUE(kill_during_renames(dir, row.renamed, row.record_dropped));
        const std::vector<platform::UndoneRenames> undone = platform::put_back_and_remove_stale(dir.string());
        if (row.record_dropped) {
            EXPECT_TRUE(undone.empty());
        } else {
            ASSERT_EQ(undone.size(), 1u);
            EXPECT_EQ(undone[0].batch, "set.spc");
            EXPECT_EQ(undone[0].failed, "");
            EXPECT_EQ(undone[0].removed, row.removed);
            EXPECT_EQ(undone[0].put_back, row.put_back);
        }
        EXPECT_EQ(files_in(dir), row.left);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}

// An old file that cannot be put back (a folder now stands at its name) is said, and the record
// and its second name stay, the way back for a later try; the rest is undone.
TEST(SignalTable, RenamesThatCannotBeUndoneKeepTheirRecord) {
    std::string templ = (fs::temp_directory_path() / "vyk_signal_undo_XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    const fs::path dir = templ;
    ASSERT_TRUE(kill_during_renames(dir, 1, false));
    fs::remove(dir / "a.dat");
    fs::create_directories(dir / "a.dat" / "in");
    const std::vector<platform::UndoneRenames> undone = platform::put_back_and_remove_stale(dir.string());
    ASSERT_EQ(undone.size(), 1u);
    EXPECT_NE(undone[0].failed.find("a.dat stays"), std::string::npos) << undone[0].failed;
    int hidden = 0, records = 0;
    for (const auto& [name, text] : files_in(dir)) {
        if (name[0] == '.') ++hidden;
        if (name.ends_with(".renames")) ++records;
    }
    EXPECT_EQ(records, 1);
    EXPECT_EQ(hidden, 2);  // the record and the second name of the old a.dat
    EXPECT_EQ(text_of(dir / "b.dat"), "old b\n");
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace vyk
