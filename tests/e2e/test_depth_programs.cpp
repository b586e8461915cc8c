// Simulation runs whose depth-resolution tables come from the outside depth-resolution
// programs: 2 MeV 4He on 100e15 at/cm² of gold over silicon, the geometry file naming a
// depth-program input file whose folder holds copies of the stand-ins wdepth.exe and
// mdepth.exe. A run with either program ends well and keeps the gold peak's area; a program
// that is missing or fails ends the run with its message, even beside the result files of an
// earlier run, which stays as it was and is never read, and no input file is changed. The
// interrupt tests of the depth programs are here too: an interrupt while a program runs ends the
// run, and a second one the program that ignores the first; no process of the program's group
// outlives the run (its lock would hold the next run); one signal sent twice at once (timeout)
// is one interrupt; the line that says the run waits reaches the error stream when the screen
// is a pipe.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "closed_form.hpp"
#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using namespace closed_form;
using testing::Outcome;
using testing::run_vyk;
using testing::ScratchFolder;

const fs::path fixtures = fs::path(VYK_FIXTURES) / "e2e_rbs";
const fs::path standins = fs::path(VYK_BIN) / "depthprog";

std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

enum class Program { none, wdepth, mdepth };

struct ProgramRun {
    Outcome outcome;
    Spectrum total;
    std::map<std::string, std::string> inputs_before, inputs_after;
    bool table_written = false;  // the program's first result file exists after the run
    std::map<std::string, std::string> program_folder;  // the files of progs/wdepth or progs/mdepth after it
};

const std::vector<std::string> simulate_args = {"rbs.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"};

// The sample's files in the folder; with a program, the geometry's keyword section names
// depth.inp, whose first line is the folder progs/ beside it. prepare may change progs/.
void write_sample(const ScratchFolder& dir, Program program, const std::function<void(const fs::path&)>& prepare) {
    for (const char* f : {"rbs.spc", "zero.dat"}) fs::copy_file(fixtures / f, dir.path() / f);
    fs::copy_file(fixtures / "au.str", dir.path() / "film.str");
    std::string keywords;
    const fs::path progs = dir.path() / "progs";
    if (program != Program::none) {
        const char* name = program == Program::wdepth ? "wdepth" : "mdepth";
        fs::create_directories(progs / name);
        fs::copy_file(standins / name / (std::string(name) + ".exe"), progs / name / (std::string(name) + ".exe"));
        if (program == Program::mdepth)
            for (const char* f : {"par", "lev", "spe", "res"}) fs::create_directories(progs / name / f);
        keywords = std::string(program == Program::wdepth ? "wdep" : "mdep") + " depth.inp\n";
        dir.write("depth.inp", progs.string() + "\n300\n0.0\n0.0\n0\nC\n1.0\nC\n3.0\n150\n1.0\n0.1\nB\n");
        prepare(progs);
    }
    dir.write("rbs.geo", "4\n\\ regions of interest\n1 1024\n4He 4He\n2000\n15 0\nI\n0 165\n1.0\n2 50\n" + keywords);
    dir.write("vyk.prf", "2\n100 1 0\n100000 0 1\n");
}

// The sample simulated in a fresh folder (see write_sample).
ProgramRun simulate(Program program, const std::function<void(const fs::path&)>& prepare = [](const fs::path&) {}) {
    ScratchFolder dir{false, "vyk_e2e_depthprog"};
    ProgramRun run;
    write_sample(dir, program, prepare);
    const fs::path progs = dir.path() / "progs";
    for (const char* f : {"rbs.geo", "film.str", "vyk.prf", "depth.inp"})
        if (fs::exists(dir.path() / f)) run.inputs_before[f] = text_of(dir.path() / f);
    run.outcome = run_vyk(dir.path(), simulate_args);
    run.total = read_spectrum(dir.file("rbsf0101.dat"));
    for (const auto& [f, t] : run.inputs_before) run.inputs_after[f] = text_of(dir.path() / f);
    run.table_written = fs::exists(program == Program::mdepth ? progs / "mdepth" / "res" / "vyk1.dat"
                                                              : progs / "wdepth" / "vyk_1.dat");
    if (program != Program::none)
        for (const auto& e : fs::directory_iterator(progs / (program == Program::wdepth ? "wdepth" : "mdepth")))
            if (e.is_regular_file()) run.program_folder[e.path().filename().string()] = text_of(e.path());
    return run;
}

double gold_area(const Spectrum& s) {
    const double k = kinematic_factor(m_au, 165.0 * pi / 180.0) * 2000.0;
    return s.sum_fit(int((k - 150.0 - 50.0) / 2.0), int((k + 80.0 - 50.0) / 2.0));
}

TEST(DepthPrograms, RunsWithEitherProgram) {
    const ProgramRun plain = simulate(Program::none);
    ASSERT_EQ(plain.outcome.status, 0) << plain.outcome.output;
    for (Program p : {Program::wdepth, Program::mdepth}) {
        const char* what = p == Program::wdepth ? "wdepth" : "mdepth";
        const ProgramRun r = simulate(p);
        ASSERT_EQ(r.outcome.status, 0) << what << "\n" << r.outcome.output;
        EXPECT_FALSE(r.outcome.has("Problem with")) << what;
        EXPECT_TRUE(r.table_written) << what;
        // The tables only spread the yield: the gold peak keeps its area.
        EXPECT_NEAR(gold_area(r.total) / gold_area(plain.total), 1.0, 0.01) << what;
        EXPECT_EQ(r.inputs_after, r.inputs_before) << what;
    }
}

TEST(DepthPrograms, FailingProgramsEndTheRun) {
    const struct Case {
        const char* what;
        const char* script;  // nullptr: no program at all
        const char* cause;
    } cases[] = {
        {"missing", nullptr, "could not be started"},
        {"exit status 1", "#!/bin/sh\nexit 1\n", "ended with exit status 1"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = simulate(Program::wdepth, [&](const fs::path& progs) {
            const fs::path exe = progs / "wdepth" / "wdepth.exe";
            fs::remove(exe);
            if (c.script) {
                std::ofstream(exe) << c.script;
                fs::permissions(exe, fs::perms::owner_all);
            }
            // Result files of an earlier run.
            std::ofstream(progs / "wdepth" / "vyk_1.dat") << "old\n";
            std::ofstream(progs / "wdepth" / "vyk_2.dat") << "old\n";
        });
        EXPECT_EQ(r.outcome.status, 1) << c.what << "\n" << r.outcome.output;
        EXPECT_TRUE(r.outcome.has(" Problem with WDEPTH option given in input file rbs.geo")) << c.what
                                                                                               << r.outcome.output;
        EXPECT_TRUE(r.outcome.has(c.cause)) << c.what << r.outcome.output;
        EXPECT_TRUE(r.outcome.has("Please correct this")) << c.what;
        // The results of the earlier run are not this run's: kept as they were, never read.
        std::map<std::string, std::string> folder = r.program_folder;
        EXPECT_EQ(folder["vyk_1.dat"], "old\n") << c.what;
        EXPECT_EQ(folder["vyk_2.dat"], "old\n") << c.what;
        EXPECT_EQ(r.inputs_after, r.inputs_before) << c.what;
    }
}

// The run removes from the program's folder only what it or its program wrote: a user's layer
// file there and the results of an earlier run stay; the run's own layer and result files are
// written anew. A program that ends well but leaves the results of an earlier run as they were
// ends the run: they are never read as this run's.
TEST(DepthPrograms, OnlyTheRunsOwnFilesOfTheProgramFolderAreRemoved) {
    const struct Row {
        const char* what;
        const char* script;  // nullptr: the stand-in
        bool ends_well;
    } rows[] = {
        {"the stand-in writes its results", nullptr, true},
        {"a program that writes nothing and ends well", "#!/bin/sh\nexit 0\n", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ProgramRun r = simulate(Program::wdepth, [&](const fs::path& progs) {
            std::ofstream(progs / "wdepth" / "mine.lay") << "the user's layers\n";
            std::ofstream(progs / "wdepth" / "vyk_1.dat") << "old\n";
            std::ofstream(progs / "wdepth" / "vyk_2.dat") << "old\n";
            if (row.script) {
                const fs::path exe = progs / "wdepth" / "wdepth.exe";
                fs::remove(exe);
                std::ofstream(exe) << row.script;
                fs::permissions(exe, fs::perms::owner_all);
            }
        });
        std::map<std::string, std::string> folder = r.program_folder;
        EXPECT_EQ(folder["mine.lay"], "the user's layers\n");
        EXPECT_NE(folder["vyk_layer.lay"], "");
        if (row.ends_well) {
            ASSERT_EQ(r.outcome.status, 0) << r.outcome.output;
            EXPECT_NE(folder["vyk_1.dat"], "old\n");
        } else {
            EXPECT_EQ(r.outcome.status, 1) << r.outcome.output;
            EXPECT_TRUE(r.outcome.has("wrote no file ")) << r.outcome.output;
            EXPECT_TRUE(r.outcome.has("of an earlier run, is not read")) << r.outcome.output;
            EXPECT_EQ(folder["vyk_1.dat"], "old\n");
        }
        EXPECT_EQ(r.inputs_after, r.inputs_before);
    }
}

// An interrupt while the depth program runs: one that the program ignores (and the program it
// starts, which inherits that) makes the screen say that the run waits for it, and a second
// interrupt kills the program's group (the stand-in sleeps past the test's 60 s, so only that
// kill ends it in time); one that ends the program ends the run as before. Either
// way the run ends by the first interrupt, and no program and no temporary is left.
TEST(DepthPrograms, AnInterruptEndsTheRunAndTheProgramThatIgnoresIt) {
    using testing::RunningVyk;
    const struct Row {
        const char* what;
        bool ignores;
        int first, second;  // second 0: none is sent
    } rows[] = {
        {"ignored, then SIGTERM", true, SIGINT, SIGTERM},
        {"ignored, then SIGINT", true, SIGTERM, SIGINT},
        {"ending the program", false, SIGINT, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchFolder dir{false, "vyk_e2e_depthprog_interrupt"};
        const fs::path pid_file = dir.path() / "program.pid";
        write_sample(dir, Program::wdepth, [&](const fs::path& progs) {
            const fs::path exe = progs / "wdepth" / "wdepth.exe";
            fs::remove(exe);
            std::ofstream(exe) << "#!/bin/sh\n" << (row.ignores ? "trap \"\" INT TERM HUP QUIT\n" : "") << "echo $$ > "
                               << pid_file.string() << ".new\nmv " << pid_file.string() << ".new " << pid_file.string()
                               << "\nsleep 600\n";
            fs::permissions(exe, fs::perms::owner_all);
        });
        const std::string exe = (dir.path() / "progs" / "wdepth" / "wdepth.exe").string();
        const std::string waits = " The run waits for " + exe + " to end; a second interrupt stops it\n";
        RunningVyk run(dir.path(), simulate_args);
        for (int wait = 0; wait < 3000 && !fs::exists(pid_file) && !run.ended(); ++wait) ::usleep(20000);
        ASSERT_TRUE(fs::exists(pid_file)) << run.wait().output;
        pid_t group = 0;
        std::ifstream(pid_file) >> group;
        ASSERT_GT(group, 0);
        ASSERT_TRUE(run.send(row.first));
        if (row.second != 0) {
            ASSERT_TRUE(testing::output_shows(run, dir.path() / ".stdout", waits)) << run.wait_or_stop().output;
            // Apart by more than the time within which one signal sent twice is one interrupt.
            ::usleep(300000);
            ASSERT_TRUE(run.send(row.second));
        }
        const bool ended = testing::ends_in_time(run);
        if (!ended) ::kill(-group, SIGKILL);
        const Outcome out = run.wait_or_stop();
        ASSERT_TRUE(ended) << "the run did not end\n" << out.output;
        EXPECT_EQ(run.ending_signal(), row.first) << out.output;
        EXPECT_TRUE(out.has(waits)) << out.output;
        EXPECT_TRUE(testing::group_ends(group)) << "the program's group is left";
        for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            EXPECT_FALSE(name.find(".vyk-") != std::string::npos && name.ends_with(".tmp")) << "left: " << e.path();
        }
    }
}

// The depth program as a shell script that writes its process number (the number of its group)
// to pid_file once it runs and then does what body says.
void script_program(const fs::path& progs, const fs::path& pid_file, const std::string& body) {
    const fs::path exe = progs / "wdepth" / "wdepth.exe";
    fs::remove(exe);
    std::ofstream(exe) << "#!/bin/sh\n" << body << "echo $$ > " << pid_file.string() << ".new\nmv "
                       << pid_file.string() << ".new " << pid_file.string() << "\nwait\n";
    fs::permissions(exe, fs::perms::owner_all);
}

// Waits, at most 60 s, for the file the program writes once it runs; its number, 0 when none came.
pid_t program_number(testing::RunningVyk& run, const fs::path& pid_file) {
    for (int wait = 0; wait < 3000 && !fs::exists(pid_file) && !run.ended(); ++wait) ::usleep(20000);
    pid_t group = 0;
    std::ifstream(pid_file) >> group;
    return group;
}

// A depth program that ends at the interrupt while a child of its own ignores it (a wrapper
// whose background job is the real program; a background job of a shell ignores SIGINT and
// SIGQUIT, and this one SIGTERM and SIGHUP too): the run ends by the interrupt with no process of
// the program's group left, and the next run, which takes the program folder's lock that the
// child inherited, does not wait for it.
TEST(DepthPrograms, AnInterruptLeavesNoProcessOfTheProgramsGroup) {
    using testing::RunningVyk;
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(::strsignal(sig));
        ScratchFolder dir{false, "vyk_e2e_depthprog_child"};
        const fs::path pid_file = dir.path() / "program.pid";
        write_sample(dir, Program::wdepth, [&](const fs::path& progs) {
            script_program(progs, pid_file, "(trap \"\" INT TERM HUP QUIT; exec sleep 600) &\n");
        });
        RunningVyk run(dir.path(), simulate_args);
        const pid_t group = program_number(run, pid_file);
        ASSERT_GT(group, 0) << run.wait().output;
        ASSERT_TRUE(run.send(sig));
        const bool ended = testing::ends_in_time(run);
        const Outcome out = run.wait_or_stop();
        ASSERT_TRUE(ended) << out.output;
        EXPECT_EQ(run.ending_signal(), sig) << out.output;
        // Killed before the run ended: gone within moments, not after the child's 600 s.
        bool left = testing::group_has_processes(group);
        for (int i = 0; i < 200 && left; ++i) {
            ::usleep(10000);
            left = testing::group_has_processes(group);
        }
        EXPECT_FALSE(left) << "a process of the program's group is left";
        if (left) ::kill(-group, SIGKILL);
        // The next run with the stand-in takes the lock at once.
        fs::copy_file(standins / "wdepth" / "wdepth.exe", dir.path() / "progs" / "wdepth" / "wdepth.exe",
                      fs::copy_options::overwrite_existing);
        const Outcome next = run_vyk(dir.path(), simulate_args);
        EXPECT_EQ(next.status, 0) << next.output;
        EXPECT_FALSE(next.has("this run waits for it")) << next.output;
    }
}

// One signal sent twice at once is one interrupt: timeout(1) sends SIGTERM to the run and then
// to its group (the run among it), and a sender may repeat a signal within moments. The depth
// program takes half a second to clean up after SIGTERM; it is not killed before it is done,
// and the run ends by SIGTERM.
TEST(DepthPrograms, OneSignalSentTwiceAtOnceIsOneInterrupt) {
    using testing::RunningVyk;
    const char* const timeout = "/usr/bin/timeout";
    for (const bool by_timeout : {true, false}) {
        SCOPED_TRACE(by_timeout ? "timeout(1) at its limit" : "SIGTERM twice, 5 ms apart");
        if (by_timeout && !fs::exists(timeout)) continue;
        ScratchFolder dir{false, "vyk_e2e_depthprog_twice"};
        const fs::path pid_file = dir.path() / "program.pid";
        const fs::path cleaned = dir.path() / "cleaned";
        write_sample(dir, Program::wdepth, [&](const fs::path& progs) {
            script_program(progs, pid_file,
                           "trap 'sleep 0.5; echo done > " + cleaned.string() + "; exit 3' TERM\nsleep 600 &\n");
        });
        std::vector<std::string> args = simulate_args;
        if (by_timeout) args.insert(args.begin(), {"-s", "TERM", "600", std::string(VYK_BIN) + "/vyk"});
        RunningVyk run(dir.path(), args, {}, by_timeout ? timeout : std::string(VYK_BIN) + "/vyk");
        const pid_t group = program_number(run, pid_file);
        ASSERT_GT(group, 0) << run.wait().output;
        if (by_timeout) {
            // timeout takes SIGALRM for its limit: SIGTERM to its child, then to its group.
            ASSERT_TRUE(run.send(SIGALRM));
        } else {
            // Far enough apart for the run to take the first before the second comes (two
            // pending are one), well within the time within which they are one interrupt.
            ASSERT_TRUE(run.send(SIGTERM));
            ::usleep(5000);
            ASSERT_TRUE(run.send(SIGTERM));
        }
        const bool ended = testing::ends_in_time(run);
        if (!ended) ::kill(-group, SIGKILL);
        const Outcome out = run.wait_or_stop();
        ASSERT_TRUE(ended) << out.output;
        if (!by_timeout) {
            EXPECT_EQ(run.ending_signal(), SIGTERM) << out.output;
        }
        EXPECT_TRUE(fs::exists(cleaned)) << "the program was killed before its clean-up\n" << out.output;
        EXPECT_FALSE(testing::group_has_processes(group));
    }
}

// The line that says the run waits for its program goes to the error stream as well when the
// screen is a pipe: under "vyk ... | tee log" the reader may be ended by the same Ctrl-C with
// the line in the pipe, unread. Here the reader stops reading at the interrupt and ends
// without reading what came after; the error stream, a file, has the line.
TEST(DepthPrograms, TheWaitingLineReachesTheErrorStreamWhenTheScreenIsAPipe) {
    ScratchFolder dir{false, "vyk_e2e_depthprog_pipe"};
    const fs::path pid_file = dir.path() / "program.pid";
    write_sample(dir, Program::wdepth, [&](const fs::path& progs) { script_program(progs, pid_file, "sleep 600 &\n"); });
    int screen[2];
    ASSERT_EQ(::pipe(screen), 0);
    const std::string err = (dir.path() / ".stderr").string();
    const std::string vyk = std::string(VYK_BIN) + "/vyk";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.path().c_str());
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, screen[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addclose(&fa, screen[0]);
    posix_spawn_file_actions_addclose(&fa, screen[1]);
    std::vector<std::string> store{vyk};
    store.insert(store.end(), simulate_args.begin(), simulate_args.end());
    std::vector<char*> argv;
    for (std::string& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, vyk.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(screen[1]);
    // The reader drains the screen until the program runs (the run never waits on a full pipe).
    ::fcntl(screen[0], F_SETFL, O_NONBLOCK);
    char buf[4096];
    int st = 0;
    bool ended = false;
    for (int wait = 0; wait < 3000 && !fs::exists(pid_file) && !ended; ++wait) {
        while (::read(screen[0], buf, sizeof buf) > 0) {
        }
        ended = ::waitpid(pid, &st, WNOHANG) == pid;
        ::usleep(20000);
    }
    ASSERT_TRUE(fs::exists(pid_file)) << testing::bytes(err);
    ::kill(pid, SIGINT);
    for (int wait = 0; wait < 3000 && !ended; ++wait) {
        ended = ::waitpid(pid, &st, WNOHANG) == pid;
        if (!ended) ::usleep(20000);
    }
    ::close(screen[0]);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &st, 0);
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGINT);
    const std::string exe = (dir.path() / "progs" / "wdepth" / "wdepth.exe").string();
    EXPECT_NE(testing::bytes(err).find(" The run waits for " + exe + " to end; a second interrupt stops it\n"),
              std::string::npos)
        << testing::bytes(err);
}

// Runs that share the programs' folder: three samples of the film, at beam energies of 1.5, 2
// and 2.5 MeV in folders of their own, name one depth-program folder. Started together, ten
// times, with either program, each run ends well with the spectrum it gives alone; the program's
// files have fixed names in its folder, so runs that did not take turns there would read each
// other's tables.
TEST(DepthPrograms, RunsAtOnceSharingTheProgramFolderGiveTheirLoneSpectra) {
    using testing::RunningVyk;
    for (Program program : {Program::wdepth, Program::mdepth}) {
        const char* name = program == Program::wdepth ? "wdepth" : "mdepth";
        SCOPED_TRACE(name);
        ScratchFolder shared{false, "vyk_e2e_depthprog_shared"};
        const fs::path progs = shared.path() / "progs";
        fs::create_directories(progs / name);
        fs::copy_file(standins / name / (std::string(name) + ".exe"), progs / name / (std::string(name) + ".exe"));
        if (program == Program::mdepth)
            for (const char* f : {"par", "lev", "spe", "res"}) fs::create_directories(progs / name / f);
        std::vector<std::unique_ptr<ScratchFolder>> samples;
        for (const char* energy : {"1500", "2000", "2500"}) {
            auto dir = std::make_unique<ScratchFolder>(false, "vyk_e2e_depthprog_sample");
            for (const char* f : {"rbs.spc", "zero.dat"}) fs::copy_file(fixtures / f, dir->path() / f);
            fs::copy_file(fixtures / "au.str", dir->path() / "film.str");
            dir->write("depth.inp", progs.string() + "\n300\n0.0\n0.0\n0\nC\n1.0\nC\n3.0\n150\n1.0\n0.1\nB\n");
            dir->write("rbs.geo", std::string("4\n\\ regions of interest\n1 1024\n4He 4He\n") + energy +
                                      "\n15 0\nI\n0 165\n1.0\n2 50\n" +
                                      (program == Program::wdepth ? "wdep" : "mdep") + " depth.inp\n");
            dir->write("vyk.prf", "2\n100 1 0\n100000 0 1\n");
            samples.push_back(std::move(dir));
        }
        std::vector<std::string> lone;
        for (const auto& dir : samples) {
            const Outcome out = run_vyk(dir->path(), simulate_args);
            ASSERT_EQ(out.status, 0) << out.output;
            lone.push_back(text_of(dir->path() / "rbsf0101.dat"));
            ASSERT_FALSE(lone.back().empty());
        }
        // The first line of the spectrum file holds the time of the run.
        const auto body = [](const std::string& t) { return t.substr(std::min(t.size(), t.find('\n'))); };
        ASSERT_NE(body(lone[0]), body(lone[1]));
        ASSERT_NE(body(lone[1]), body(lone[2]));
        for (int rep = 1; rep <= 10; ++rep) {
            for (const auto& dir : samples) fs::remove(dir->path() / "rbsf0101.dat");
            std::vector<std::unique_ptr<RunningVyk>> runs;
            for (const auto& dir : samples) runs.push_back(std::make_unique<RunningVyk>(dir->path(), simulate_args));
            for (std::size_t i = 0; i < runs.size(); ++i) {
                const Outcome out = runs[i]->wait();
                ASSERT_EQ(out.status, 0) << "repetition " << rep << ", sample " << i + 1 << "\n" << out.output;
                EXPECT_EQ(body(text_of(samples[i]->path() / "rbsf0101.dat")), body(lone[i]))
                    << "repetition " << rep << ", sample " << i + 1;
            }
        }
    }
}

}  // namespace
}  // namespace vyk
