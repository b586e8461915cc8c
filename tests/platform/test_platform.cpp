#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <bit>
#include <csignal>
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>

#include "platform/platform.hpp"
#include "platform/platform_internal.hpp"
#include "support/run_stop.hpp"
#include "util/messages.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using namespace vyk::platform;

// A fresh temporary folder per test, removed afterwards; the current folder and the clock and
// console hooks are restored.
class Platform : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "vyk_platform_XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir = templ;
        saved_cwd = current_folder();
    }
    void TearDown() override {
        change_folder(saved_cwd);
        set_clock_hooks(nullptr, nullptr);
        set_console_input(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string path(const std::string& name) const { return join_path(dir, name); }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name)) << text;
    }

    std::string dir;
    std::string saved_cwd;
};

std::string read_all(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(Platform, FileExistenceAndDeletion) {
    EXPECT_FALSE(file_exists(path("a.txt")));
    write("a.txt", "x\n");
    EXPECT_TRUE(file_exists(path("a.txt")));
    EXPECT_FALSE(file_exists(dir));  // a folder is not a file
    EXPECT_FALSE(file_open_elsewhere(path("a.txt")));
    EXPECT_TRUE(delete_file(path("a.txt")));
    EXPECT_FALSE(file_exists(path("a.txt")));
    EXPECT_FALSE(delete_file(path("a.txt")));  // gone already: no error, just false
}

TEST_F(Platform, TwoNamesOfOneFile) {
    write("a.dat", "1\n");
    ASSERT_EQ(::link(path("a.dat").c_str(), path("hard.dat").c_str()), 0);
    make_folder(path("sub"));
    ASSERT_TRUE(change_folder(dir));
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"a.dat", "./a.dat", true},        {"a.dat", "sub/../a.dat", true},
        {"a.dat", "hard.dat", true},       {"new.dat", "./sub/../new.dat", true},  // neither exists yet
        {"a.dat", "b.dat", false},         {"new.dat", "sub/new.dat", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(same_file(file_identity(c.a), file_identity(c.b)), c.same) << c.a << " " << c.b;
}

// A file given the inode number of one removed or replaced since is another file: where the file
// system keeps birth times they tell them apart (a file the run was to read, replaced by the
// user while the run watches it, and a new file that got its inode). Where one of the two has
// no birth time the numbers alone decide, as before.
TEST(PlatformIdentity, ABirthTimeTellsAReusedInodeFromTheFile) {
    FileIdentity was{"/w/vyk.prf", true, 7, 42};
    was.has_birth = true;
    was.birth_seconds = 100;
    was.birth_nanoseconds = 5;
    FileIdentity now = was;
    now.path = "/w/talk.w";
    EXPECT_TRUE(same_file(was, now));  // another name of the same file
    now.birth_nanoseconds = 6;
    EXPECT_FALSE(same_file(was, now));  // a new file with the old inode number
    now.has_birth = false;
    EXPECT_TRUE(same_file(was, now));
    // The file opened under a name and a second name of it agree on the birth time.
    forget_files_read();
    const fs::path f = fs::temp_directory_path() / ("vyk_birth_" + std::to_string(::getpid()));
    const fs::path hard = f.string() + ".hard";
    std::ofstream(f) << "x\n";
    ASSERT_EQ(::link(f.c_str(), hard.c_str()), 0);
    ASSERT_TRUE(open_for_reading(f.string()));
    EXPECT_EQ(read_under_another_name(hard.string()).value_or(""), f.string());
    EXPECT_TRUE(same_file(file_identity(f.string()), file_identity(hard.string())));
    fs::remove(f);
    fs::remove(hard);
    forget_files_read();
}

TEST_F(Platform, ModificationTime) {
    EXPECT_FALSE(file_mtime(path("none")).has_value());
    write("m.txt", "1\n");
    struct timespec times[2];
    times[0].tv_sec = 1000000000;
    times[0].tv_nsec = 0;
    times[1].tv_sec = 1234567890;
    times[1].tv_nsec = 250000000;
    ASSERT_EQ(::utimensat(AT_FDCWD, path("m.txt").c_str(), times, 0), 0);
    auto t = file_mtime(path("m.txt"));
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(*t, 1234567890LL * 1000000000LL + 250000000LL);
    // Rewriting the file moves its time stamp forward.
    write("m.txt", "2\n");
    auto t2 = file_mtime(path("m.txt"));
    ASSERT_TRUE(t2.has_value());
    EXPECT_GT(*t2, *t);
}

TEST_F(Platform, FolderCreationAndCurrentFolder) {
    const std::string nested = path("a/b/c");
    EXPECT_TRUE(make_folder(nested));
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_TRUE(make_folder(nested));  // already there
    write("plain", "");
    EXPECT_FALSE(make_folder(path("plain")));  // a file of that name is in the way

    ASSERT_TRUE(change_folder(nested));
    EXPECT_EQ(fs::path(current_folder()), fs::canonical(nested));
    EXPECT_FALSE(change_folder(path("missing")));
    EXPECT_EQ(fs::path(current_folder()), fs::canonical(nested));
}

TEST_F(Platform, RunProgramExitStatuses) {
    EXPECT_EQ(run_program("/usr/bin/true", {"true"}), 0);
    EXPECT_EQ(run_program("/usr/bin/false", {"false"}), 1);
    EXPECT_EQ(run_program("/usr/bin/true", {}), 0);  // empty vector: the program name is argv[0]
    const int missing = run_program(path("no_such_program"), {"no_such_program"});
    EXPECT_TRUE(missing == -1 || missing == 127) << missing;
}

// Started again by the test below, this test ends its own process by a signal.
TEST(PlatformChild, DISABLED_EndsBySignal) { std::raise(SIGKILL); }

TEST_F(Platform, RunProgramReportsTheSignalThatEndedIt) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const int rc = run_program(self, {self, "--gtest_also_run_disabled_tests",
                                      "--gtest_filter=PlatformChild.DISABLED_EndsBySignal"});
    ASSERT_TRUE(ended_by_signal(rc)) << rc;
    EXPECT_EQ(ending_signal(rc), SIGKILL);
    EXPECT_EQ(signal_text(rc), "signal 9 (Killed)");
    // Exit statuses, programs not started and programs stopped at the limit are no signals.
    for (const int other : {0, 1, 127, program_not_started, program_timed_out}) EXPECT_FALSE(ended_by_signal(other));
}

// Started again by the test below: says on the descriptor VYK_TEST_READY_FD that it waits,
// then waits for a signal, which ends it. A signal that never comes ends it at the alarm, so
// that a run that passes nothing on fails instead of waiting for ever.
TEST(PlatformChild, DISABLED_WaitsForAnInterrupt) {
    const char* fd = std::getenv("VYK_TEST_READY_FD");
    ASSERT_NE(fd, nullptr);
    ::alarm(120);
    ASSERT_EQ(::write(std::atoi(fd), "r", 1), 1);
    for (;;) ::pause();
}

volatile std::sig_atomic_t g_interrupt_seen = 0;
extern "C" void note_interrupt(int sig) { g_interrupt_seen = sig; }

// The terminal's interrupt goes to the run's process group, not to the program it started,
// which leads a group of its own: the run passes it on and waits for the program, and only
// once the program has ended is the run itself interrupted (here by a handler that lets it go
// on, so that it can tell what it saw).
TEST_F(Platform, AnInterruptReachesTheProgramBeforeTheRun) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t run = ::fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
        ::close(ready[0]);
        if (::setpgid(0, 0) != 0) ::_exit(10);
        struct sigaction sa {};
        sa.sa_handler = note_interrupt;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGINT, &sa, nullptr);
        ::setenv("VYK_TEST_READY_FD", std::to_string(ready[1]).c_str(), 1);
        const int rc = run_program(self, {self, "--gtest_also_run_disabled_tests",
                                          "--gtest_filter=PlatformChild.DISABLED_WaitsForAnInterrupt"});
        // 0: the program ended by the interrupt, and the run saw it after that.
        if (!ended_by_signal(rc)) ::_exit(11);
        if (ending_signal(rc) != SIGINT) ::_exit(12);
        ::_exit(g_interrupt_seen == SIGINT ? 0 : 13);
    }
    ::close(ready[1]);
    char c = 0;
    ssize_t n = 0;
    while ((n = ::read(ready[0], &c, 1)) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    EXPECT_EQ(n, 1) << "the program did not start";
    ::kill(-run, SIGINT);
    int st = 0;
    while (::waitpid(run, &st, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(st)) << st;
    // 11: not ended by a signal, 12: ended by another (the alarm), 13: the run not interrupted.
    EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST_F(Platform, RunProgramPassesArgumentsUnchangedWithoutAShell) {
    // A name with blanks, quotes and shell characters arrives as one argument.
    const std::string odd = "a b;'c'$(x)&.txt";
    EXPECT_EQ(run_program("/usr/bin/touch", {"touch", path(odd)}), 0);
    EXPECT_TRUE(file_exists(path(odd)));
    EXPECT_FALSE(file_exists(path("a")));
    // A missing folder makes touch fail with its own status.
    EXPECT_NE(run_program("/usr/bin/touch", {"touch", path("missing/x")}), 0);
}

TEST_F(Platform, RunProgramHonoursWorkdir) {
    make_folder(path("work"));
    EXPECT_EQ(run_program("/usr/bin/touch", {"touch", "made_here"}, path("work")), 0);
    EXPECT_TRUE(file_exists(path("work/made_here")));
    EXPECT_FALSE(file_exists(join_path(saved_cwd, "made_here")));
    // The caller's current folder is unchanged.
    EXPECT_EQ(current_folder(), saved_cwd);
    // A missing working folder means the program cannot be started there.
    const int rc = run_program("/usr/bin/touch", {"touch", "x"}, path("nowhere"));
    EXPECT_TRUE(rc == -1 || rc == 127) << rc;
}

DateTime fixed_time() {
    DateTime d;
    d.year = 2021;
    d.month = 1;
    d.day = 16;
    d.hour = 10;
    d.minute = 20;
    d.second = 30;
    d.hundredths = 40;
    return d;
}
int slept_total = 0;
void record_sleep(int ms) { slept_total += ms; }

TEST_F(Platform, ClockHooksReplaceNowAndSleep) {
    slept_total = 0;
    set_clock_hooks(&fixed_time, &record_sleep);
    const DateTime d = now();
    EXPECT_EQ(d.year, 2021);
    EXPECT_EQ(d.hour, 10);
    EXPECT_EQ(d.minute, 20);
    EXPECT_EQ(d.hundredths, 40);
    sleep_ms(60000);  // returns at once through the hook
    sleep_ms(500);
    EXPECT_EQ(slept_total, 60500);
    set_clock_hooks(nullptr, nullptr);
    const DateTime real = now();
    EXPECT_GE(real.year, 2020);
    EXPECT_GE(real.month, 1);
    EXPECT_LE(real.month, 12);
    EXPECT_GE(real.hundredths, 0);
    EXPECT_LE(real.hundredths, 99);
    sleep_ms(0);
    EXPECT_EQ(slept_total, 60500);
}

TEST_F(Platform, ConsoleReadsLinesAndStopsAtEndOfInput) {
    std::istringstream in("first\r\nsecond\n");
    set_console_input(&in);
    EXPECT_EQ(console_read_line("the batch name"), "first");
    EXPECT_EQ(console_read_line("the batch name"), "second");
    try {
        console_read_line("the run option");
        FAIL() << "end of input must end the run";
    } catch (const RunStop& stop) {
        EXPECT_EQ(stop.status(), 1);
        EXPECT_NE(std::string(stop.what()).find("the run option"), std::string::npos);
    }
}

TEST(PlatformPaths, JoinAndNative) {
    struct Case {
        const char* folder;
        const char* name;
        const char* joined;
    };
    const Case cases[] = {
        {"", "a.txt", "a.txt"},
        {"dir", "a.txt", "dir/a.txt"},
        {"dir/", "a.txt", "dir/a.txt"},
        {"dir//", "/a.txt", "dir/a.txt"},
        {"/", "a.txt", "/a.txt"},
        {"/x/y", "sub/a.txt", "/x/y/sub/a.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(join_path(c.folder, c.name), c.joined) << c.folder << "|" << c.name;
    EXPECT_EQ(native_path("VYK\\tarsel\\isotopes.dat"), "VYK/tarsel/isotopes.dat");
    EXPECT_EQ(native_path("plain/name"), "plain/name");
}

TEST(PlatformProcess, ExecutableFolderAndEnvironment) {
    const std::string f = exe_folder();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f.back(), '/');
    EXPECT_TRUE(file_exists(f + "test_platform"));

    ::setenv("VYK_TEST_VARIABLE", "some/folder", 1);
    EXPECT_EQ(env("VYK_TEST_VARIABLE").value_or(""), "some/folder");
    ::unsetenv("VYK_TEST_VARIABLE");
    EXPECT_FALSE(env("VYK_TEST_VARIABLE").has_value());

    char a0[] = "vyk", a1[] = "batch.spc", a2[] = "2";
    char* argv[] = {a0, a1, a2, nullptr};
    set_command_line(3, argv);
    ASSERT_EQ(command_line().size(), 2u);
    EXPECT_EQ(command_line()[0], "batch.spc");
    EXPECT_EQ(command_line()[1], "2");
    set_command_line(1, argv);
    EXPECT_TRUE(command_line().empty());
}

TEST(PlatformFloat, FlushToZero) {
    const unsigned saved = _mm_getcsr();
    set_flush_to_zero();
    volatile float tiny = 1e-30f;
    volatile float scale = 1e-10f;
    EXPECT_EQ(tiny * scale, 0.0f);  // would be a denormal
    // The smallest denormal counts as zero on input.
    volatile float denormal = std::bit_cast<float>(std::uint32_t(1));
    EXPECT_EQ(denormal * 1e20f, 0.0f);
    _mm_setcsr(saved);
    EXPECT_NE(tiny * scale, 0.0f);
}

// The output primitive never writes through a link or into a file it did not create: a link
// and a user's file placed at the names its next temporaries take (a dangling link among them)
// stay as they were, and the output is whole under its own name.
TEST_F(Platform, AnOutputTakesANewNameWhereItsTemporaryNameIsTaken) {
    write("victim.txt", "keep\n");
    for (const OutputMode mode : {OutputMode::replace, OutputMode::grow}) {
        SCOPED_TRACE(mode == OutputMode::replace ? "replaced" : "growing");
        write("out.dat", "old\n");
        const long n = next_temporary_count();
        const std::string link = path(temporary_name("out.dat", ::getpid(), n));
        const std::string taken = path(temporary_name("out.dat", ::getpid(), n + 1));
        const std::string dangling = path(temporary_name("out.dat", ::getpid(), n + 2));
        ASSERT_EQ(::symlink(path("victim.txt").c_str(), link.c_str()), 0);
        write(fs::path(taken).filename().string(), "mine\n");
        ASSERT_EQ(::symlink(path("nothing.txt").c_str(), dangling.c_str()), 0);
        OutputFile out;
        ASSERT_TRUE(out.open(path("out.dat"), mode));
        ASSERT_TRUE(out.write("new 1\n"));
        ASSERT_TRUE(out.write("new 2\n"));
        ASSERT_TRUE(out.commit());
        EXPECT_EQ(read_all(path("out.dat")), "new 1\nnew 2\n");
        EXPECT_FALSE(fs::is_symlink(path("out.dat")));
        EXPECT_EQ(read_all(path("victim.txt")), "keep\n");
        EXPECT_EQ(read_all(taken), "mine\n");
        EXPECT_FALSE(fs::exists(path("nothing.txt")));
        EXPECT_TRUE(fs::is_symlink(link));
        fs::remove(link);
        fs::remove(taken);
        fs::remove(dangling);
    }
    // A link at the output's own name is replaced; what it named is left as it was.
    ASSERT_EQ(::symlink(path("victim.txt").c_str(), path("linked.dat").c_str()), 0);
    OutputFile out;
    ASSERT_TRUE(out.open(path("linked.dat"), OutputMode::replace));
    ASSERT_TRUE(out.write("output\n"));
    ASSERT_TRUE(out.commit());
    EXPECT_FALSE(fs::is_symlink(path("linked.dat")));
    EXPECT_EQ(read_all(path("linked.dat")), "output\n");
    EXPECT_EQ(read_all(path("victim.txt")), "keep\n");
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
}

// The registry of files read knows a file by device and inode from the descriptor it was read
// through: a change of its mode, time or length, or a new name, after the read does not make
// the run forget it. A file is forgotten once the run replaces its last name.
TEST_F(Platform, AFileReadStaysKnownWhateverHappensToItAfterTheRead) {
    forget_files_read();
    write("in.dat", "read\n");
    ASSERT_TRUE(open_for_reading(path("in.dat")));
    ASSERT_EQ(::chmod(path("in.dat").c_str(), 0600), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, path("in.dat").c_str(), nullptr, 0), 0);
    std::ofstream(path("in.dat"), std::ios::app) << "more\n";
    ASSERT_EQ(::link(path("in.dat").c_str(), path("hard.dat").c_str()), 0);
    ASSERT_EQ(::symlink("in.dat", path("soft.dat").c_str()), 0);
    for (const char* other : {"hard.dat", "soft.dat"}) {
        const std::string m = input_check_message(path(other));
        EXPECT_NE(m.find(" is the file " + path("in.dat") + " that the run has read"), std::string::npos) << m;
        EXPECT_EQ(read_under_another_name(path(other)), path("in.dat"));
    }
    // Under its own name (a cache, an output the run reads back) it may be replaced; while
    // hard.dat holds the file it stays known.
    EXPECT_EQ(input_check_message(path("./in.dat")), "");
    OutputFile out;
    ASSERT_TRUE(out.open(path("in.dat"), OutputMode::replace));
    ASSERT_TRUE(out.write("new\n"));
    ASSERT_TRUE(out.commit());
    EXPECT_NE(input_check_message(path("hard.dat")), "");
    EXPECT_EQ(input_check_message(path("soft.dat")), "");  // names the new file now
    // Another name of a file read is no name the run removes, as it is none it writes; under
    // the name it was read by a file read may be removed, and when that was its last name it is
    // forgotten (its inode may be given to another file).
    const Removal kept = remove_named_file(path("hard.dat"));
    EXPECT_EQ(kept.result, Removal::input);
    EXPECT_EQ(kept.why, "it is a file the run has read (" + path("in.dat") + ")");
    write("once.dat", "read\n");
    ASSERT_TRUE(open_for_reading(path("once.dat")));
    ASSERT_TRUE(delete_file(path("once.dat")));
    write("someone.dat", "someone else's\n");
    EXPECT_EQ(input_check_message(path("someone.dat")), "");
    forget_files_read();
}

// A file the run will read (noted from the pre-scans) is refused as an output under its own
// name and under any name of the same file, naming both and what it is; only a companion file
// noted as rewritten may be written under the name it is read by.
TEST_F(Platform, NoOutputIsWrittenOverAFileTheRunWillRead) {
    forget_files_read();
    write("later.dat", "data\n");
    ASSERT_EQ(::link(path("later.dat").c_str(), path("hard.dat").c_str()), 0);
    ASSERT_EQ(::symlink("later.dat", path("soft.dat").c_str()), 0);
    write("batch.spx", "list\n");
    ASSERT_EQ(::link(path("batch.spx").c_str(), path("copy.spx").c_str()), 0);
    note_file_to_read(path("later.dat"), "the data file of sample 2");
    note_file_to_read(path("absent.r33"), "the 16O cross section of geometry ebs.geo");
    note_file_to_read(path("batch.spx"), "the batch companion list");
    note_file_rewritten(path("batch.spx"));
    ASSERT_TRUE(change_folder(dir));
    struct Case {
        const char* output;
        const char* input;   // "" when the output may be written
        const char* what;
        bool same_name;
    };
    const Case cases[] = {
        {"later.dat", "later.dat", "the data file of sample 2", true},
        {"./later.dat", "later.dat", "the data file of sample 2", true},
        {"hard.dat", "later.dat", "the data file of sample 2", false},
        {"soft.dat", "later.dat", "the data file of sample 2", false},
        {"absent.r33", "absent.r33", "the 16O cross section of geometry ebs.geo", true},
        {"batch.spx", "", "", true},
        {"copy.spx", "batch.spx", "the batch companion list", false},
        {"other.dat", "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string m = input_check_message(c.output);
        if (c.input[0] == '\0') {
            EXPECT_EQ(m, "");
            continue;
        }
        EXPECT_EQ(m, " The output file " + std::string(c.output) + " is the file " + path(c.input) + ", " + c.what +
                         ", that the run reads" +
                         (c.same_name ? "" : " (the same file under another name or through a link)") +
                         "; it is not written over: give the output or the input another name");
        const std::optional<InputFile> at = input_file_at(c.output);
        ASSERT_TRUE(at);
        EXPECT_EQ(at->name, path(c.input));
        EXPECT_EQ(at->what, c.what);
        OutputFile out;
        EXPECT_EQ(testing::expected_stop_message([&] { (void)out.open(c.output, OutputMode::replace); }), m);
    }
    EXPECT_EQ(read_all(path("later.dat")), "data\n");
    EXPECT_EQ(read_all(path("batch.spx")), "list\n");
    EXPECT_FALSE(fs::exists(path("absent.r33")));
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
    forget_files_read();
}

// Nothing is written in place: a folder, a pipe at the name, a read-only file, fail the open
// with errno set, and leave no temporary.
TEST_F(Platform, AnOutputThatCannotBeMadeNewFailsTheOpen) {
    make_folder(path("folder"));
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0);
    write("readonly", "old\n");
    ::chmod(path("readonly").c_str(), 0444);
    struct Case {
        const char* name;
        int error;
    };
    const Case cases[] = {{"folder", EISDIR}, {"pipe", ENOTSUP}};
    for (const Case& c : cases)
        for (const OutputMode mode : {OutputMode::replace, OutputMode::grow, OutputMode::append}) {
            SCOPED_TRACE(c.name);
            OutputFile out;
            errno = 0;
            EXPECT_FALSE(out.open(path(c.name), mode));
            EXPECT_EQ(errno, c.error);
        }
    EXPECT_EQ(open_failure_text(EISDIR), "a folder is at its name");
    EXPECT_EQ(open_failure_text(ENOTSUP), "a file that is no regular file is at its name");
    {
        // Refused by its mode bits, for root as well (write_protected).
        OutputFile out;
        errno = 0;
        EXPECT_FALSE(out.open(path("readonly"), OutputMode::replace));
        EXPECT_EQ(errno, EACCES);
    }
    EXPECT_EQ(read_all(path("readonly")), "old\n");
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
}

// The converter's second names of the files it replaces are removed by a later run as stale
// temporaries are: only of this machine, of a process gone, regular files.
TEST_F(Platform, FilesKeptAsideAreNamedForTheirProcessAndMachine) {
    EXPECT_EQ(kept_process(kept_name("demo.geo", 1234)), 1234);
    EXPECT_EQ(temporary_process(temporary_name("demo.geo", 1234, 7)), 1234);
    for (const std::string& other : {std::string(".demo.geo.qex2vyk-1234.old"), kept_name("demo.geo", 1234) + ".bak",
                                     temporary_name("demo.geo", 1234, 7) + ".old", std::string(".qex2vyk-1.old")})
        EXPECT_FALSE(kept_process(other)) << other;
    write("demo.geo", "geometry\n");
    const std::string kept = keep_aside(path("demo.geo"));
    ASSERT_NE(kept, "");
    EXPECT_EQ(fs::path(kept).filename().string(), kept_name("demo.geo", ::getpid()));
    EXPECT_EQ(read_all(kept), "geometry\n");
    fs::remove(path("demo.geo"));
    write("demo.geo", "replaced\n");
    ASSERT_TRUE(put_back(kept, path("demo.geo")));
    EXPECT_EQ(read_all(path("demo.geo")), "geometry\n");
    EXPECT_FALSE(fs::exists(kept));
}

// Whether a file at an output's name is protected from replacement by its mode bits: the write
// bit of the caller's class (owner, group, others); for root, which may write any file, whether
// any write bit is set at all.
TEST(PlatformModes, AFileIsWriteProtectedByTheWriteBitOfTheCallersClass) {
    const bool root = ::geteuid() == 0;
    const uid_t me = ::geteuid(), someone = ::geteuid() + 4321;
    const gid_t mine = ::getegid(), theirs = ::getegid() + 4321;
    const struct Row {
        const char* what;
        uid_t owner;
        gid_t group;
        unsigned mode;
        bool protected_for_user, protected_for_root;
    } rows[] = {
        {"own 0644", me, mine, 0644, false, false},
        {"own 0444", me, mine, 0444, true, true},
        {"own 0466: the owner's bit counts, not the others'", me, mine, 0466, true, false},
        {"another's in my group 0464", someone, mine, 0464, false, false},
        {"another's in my group 0644", someone, mine, 0644, true, false},
        {"another's of another group 0646", someone, theirs, 0646, false, false},
        {"another's of another group 0664", someone, theirs, 0664, true, false},
        {"another's 0000", someone, theirs, 0000, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        struct stat st {};
        st.st_mode = S_IFREG | r.mode;
        st.st_uid = r.owner;
        st.st_gid = r.group;
        EXPECT_EQ(write_protected(st), root ? r.protected_for_root : r.protected_for_user);
    }
}

// One notion of the same file: links followed as opening the name would, a name that does not
// exist the same as another only by its path (the folder's links resolved).
TEST_F(Platform, TheSameFileThroughLinksAndFolders) {
    write("a.dat", "1\n");
    make_folder(path("sub"));
    ASSERT_EQ(::symlink("a.dat", path("soft.dat").c_str()), 0);
    ASSERT_EQ(::symlink("absent.dat", path("dangling.dat").c_str()), 0);
    ASSERT_EQ(::symlink("sub", path("through").c_str()), 0);
    ASSERT_TRUE(change_folder(dir));
    const struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"a.dat", "soft.dat", true},             {"sub/new.dat", "through/new.dat", true},
        {"dangling.dat", "absent.dat", false},   {"new.dat", "sub/../new.dat", true},
        {"a.dat", "sub/a.dat", false},           {"soft.dat", "sub/../soft.dat", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(same_file(file_identity(c.a), file_identity(c.b)), c.same) << c.a << " " << c.b;
}

// The one rule of every removal: a file the run made, or one at a name it is given to remove
// that is no input of the run (other than in the role it reads it as); a link is removed, never
// what it names; a folder never.
TEST_F(Platform, ARunRemovesOnlyItsOwnFilesAndNamedFilesThatAreNoInput) {
    forget_files_read();
    ASSERT_TRUE(change_folder(dir));
    write("mine.lay", "the user's\n");
    write("data.dat", "data\n");
    write("talk.w", "r\n");
    write("target.dat", "keep\n");
    ASSERT_EQ(::symlink("target.dat", path("link.dat").c_str()), 0);
    make_folder(path("folder"));
    {
        OutputFile out;
        ASSERT_TRUE(out.open("made.lay", OutputMode::replace));
        ASSERT_TRUE(out.write("made\n"));
        ASSERT_TRUE(out.commit());
    }
    note_file_to_read("data.dat", "the data file of sample 1, spectrum 1");
    note_file_to_read("talk.w", "the front end's file talk.w");
    ASSERT_TRUE(open_for_reading("talk.w"));
    const struct Row {
        const char* what;
        const char* name;
        bool named;        // remove_named_file (else remove_own_file)
        const char* role;
        Removal::Result result;
        const char* why;
    } rows[] = {
        {"a user's file, own files only", "mine.lay", false, "", Removal::not_own, "this run did not make it"},
        {"a file the run made", "made.lay", false, "", Removal::removed, ""},
        {"nothing at the name", "absent.lay", false, "", Removal::absent, ""},
        {"a data file at a name to remove", "data.dat", true, "", Removal::input,
         "it is the data file of sample 1, spectrum 1 (data.dat)"},
        {"talk.w read in its role", "talk.w", true, "the front end's file talk.w", Removal::removed, ""},
        {"a link at a name to remove", "link.dat", true, "", Removal::removed, ""},
        {"a folder at a name to remove", "folder", true, "", Removal::not_own, "it is a folder"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Removal got = r.named ? remove_named_file(r.name, r.role) : remove_own_file(r.name);
        EXPECT_EQ(got.result, r.result);
        EXPECT_EQ(got.why, r.why);
        EXPECT_EQ(fs::exists(fs::symlink_status(r.name)), got.result != Removal::removed && got.result != Removal::absent);
    }
    EXPECT_EQ(read_all("target.dat"), "keep\n");
    // A data file named talk.w is kept, though talk.w is a name to remove in that role.
    write("talk.w", "data\n");
    note_file_to_read("talk.w", "the front end's file talk.w");
    note_file_to_read("talk.w", "the data file of sample 1, spectrum 1");
    const Removal both = remove_named_file("talk.w", "the front end's file talk.w");
    EXPECT_EQ(both.result, Removal::input);
    EXPECT_EQ(both.why, "it is the data file of sample 1, spectrum 1 (talk.w)");
    EXPECT_EQ(read_all("talk.w"), "data\n");
    forget_files_read();
}

// A file an outside program writes: the run's earlier version is removed before the start,
// another run's file stays and is not taken for the program's output unless the program writes it.
TEST_F(Platform, AProgramsOutputIsTheProgramsOnlyWhenItWroteIt) {
    ASSERT_TRUE(change_folder(dir));
    write("table.dat", "of an earlier run\n");
    {
        ProgramOutput out("table.dat");
        EXPECT_TRUE(out.was_there());
        EXPECT_FALSE(out.written());  // the program wrote nothing
    }
    EXPECT_EQ(read_all("table.dat"), "of an earlier run\n");
    {
        ProgramOutput out("table.dat");
        write("table.new", "this run's\n");
        ASSERT_EQ(::rename("table.new", "table.dat"), 0);  // as a program replaces a file
        EXPECT_TRUE(out.written());
    }
    {
        // Now the run's own: removed before the next start.
        ProgramOutput out("table.dat");
        EXPECT_FALSE(out.was_there());
        EXPECT_FALSE(fs::exists("table.dat"));
        EXPECT_FALSE(out.written());
    }
}

}  // namespace
}  // namespace vyk
