// Files that a run writes over are replaced whole. A fit stopped by SIGTERM or SIGINT leaves
// the batch companion list and the depth profile that an earlier run wrote either as they were
// or complete, and no temporary behind, also when the signal comes twice (timeout sends it to
// the run and then to its group); the chains of a stopped Bayesian analysis keep the states
// written; a user's files that look like temporaries are left alone; a data file named as a
// file the run writes ends the run before anything is written.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "example_sample.hpp"
#include "platform/output_file.hpp"
#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// A Normal fit of the example in front-end mode: it reads demo.spx and its profile dem01.prf,
// and writes both anew.
const std::vector<std::string> frontend_fit = {"demo.spc", "3", "0", "1", "0", "0", "0", "f", "1", "0"};

// A depth profile as the writer leaves it: a layer count, that many layer lines, the comment
// lines, the last of them naming the structure, and a final newline.
bool complete_profile(const std::string& text) {
    if (text.empty() || text.back() != '\n') return false;
    std::istringstream is(text);
    std::string line;
    int n = -1;
    if (!std::getline(is, line) || !(std::istringstream(line) >> n) || n < 1) return false;
    for (int i = 0; i < n; ++i) {
        double thickness = 0;
        if (!std::getline(is, line) || !(std::istringstream(line) >> thickness)) return false;
    }
    if (!std::getline(is, line) || line.rfind(" thickness(", 0) != 0) return false;
    while (std::getline(is, line))
        if (line.rfind("str ", 0) == 0) return !std::getline(is, line);
    return false;
}

// The companion list as the writer leaves it: one line for the example's one sample with its
// spectrum, charge, geometry and structure, and a final newline.
bool complete_companion(const std::string& text) {
    if (text.empty() || text.back() != '\n') return false;
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> v;
        std::istringstream is(text);
        for (std::string l; std::getline(is, l);) v.push_back(l);
        return v;
    }();
    if (lines.size() != 1) return false;
    std::istringstream words(lines[0]);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    return w.size() == 4 && w[0] == "demo.dat";
}

// Names in the folder that start with "." (the temporaries of replaced files).
std::vector<std::string> hidden_files(const fs::path& dir) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n[0] == '.') r.push_back(n);
    }
    return r;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(dir)) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
}

TEST(FileReplacement, AFitStoppedBySignalLeavesTheCompanionListAndTheProfileWhole) {
    ScratchFolder first{false, "vyk_e2e_replace"};
    testing::copy_example(first.path());
    const testing::Outcome done = testing::run_vyk(first.path(), frontend_fit);
    ASSERT_EQ(done.status, 0) << done.output;
    const std::string spx = testing::bytes(first.path() / "demo.spx");
    const std::string prf = testing::bytes(first.path() / "dem01.prf");
    ASSERT_TRUE(complete_companion(spx)) << spx;
    ASSERT_TRUE(complete_profile(prf)) << prf;

    struct Case {
        int signal;
        int after_ms;
    };
    const Case cases[] = {{SIGTERM, 1000}, {SIGINT, 1000}, {SIGTERM, 3000}, {SIGINT, 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(::strsignal(c.signal)) + " after " + std::to_string(c.after_ms) + " ms");
        ScratchFolder run{false, "vyk_e2e_replace"};
        for (const auto& e : fs::directory_iterator(first.path())) fs::copy(e.path(), run.path() / e.path().filename());
        const auto inputs = testing::example_inputs(run.path());
        testing::RunningVyk vyk(run.path(), frontend_fit);
        ASSERT_TRUE(vyk.started());
        std::this_thread::sleep_for(std::chrono::milliseconds(c.after_ms));
        const bool stopped = !vyk.ended() && vyk.send(c.signal);
        const testing::Outcome out = vyk.wait();
        if (stopped) {
            EXPECT_EQ(vyk.ending_signal(), c.signal) << out.output;
        }
        const std::string spx_after = testing::bytes(run.path() / "demo.spx");
        const std::string prf_after = testing::bytes(run.path() / "dem01.prf");
        EXPECT_TRUE(spx_after == spx || complete_companion(spx_after)) << spx_after;
        EXPECT_TRUE(prf_after == prf || complete_profile(prf_after)) << prf_after;
        EXPECT_EQ(hidden_files(run.path()), std::vector<std::string>{});
        EXPECT_EQ(testing::example_inputs(run.path()), inputs);
    }
}

// A Bayesian analysis of the example (mcmc.bi: a long burn-in, then the main chain).
const std::vector<std::string> bayesian_run = {"demo.spc", "1", "0", "1", "0", "0", "0", "n", "1", "0"};

long line_count(const fs::path& p) {
    std::ifstream in(p);
    long n = 0;
    for (std::string l; std::getline(in, l);) ++n;
    return n;
}

// The most states any chain file of sample 1 holds (burn-in or main chain, chi-squares).
long longest_chain(const fs::path& dir) {
    long most = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.rfind("burnc01", 0) == 0 || n.rfind("mainc01", 0) == 0) most = std::max(most, line_count(e.path()));
    }
    return most;
}

TEST(FileReplacement, AnInterruptedBayesianRunKeepsTheChainWritten) {
    ScratchFolder run{false, "vyk_e2e_replace"};
    testing::copy_example(run.path());
    run.write("mcmc.bi", "40000 0 0 0\n");
    testing::RunningVyk vyk(run.path(), bayesian_run);
    ASSERT_TRUE(vyk.started());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (longest_chain(run.path()) < 1000 && !vyk.ended() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(vyk.send(SIGINT)) << "the run ended before its chain held 1000 states";
    const testing::Outcome out = vyk.wait();
    EXPECT_EQ(vyk.ending_signal(), SIGINT) << out.output;
    EXPECT_GE(longest_chain(run.path()), 1000) << out.output;
    EXPECT_EQ(hidden_files(run.path()), std::vector<std::string>{});
}

// timeout sends TERM to the run and then to its process group, the run included: the second
// signal comes while the first one's handler removes the temporaries.
TEST(FileReplacement, NoTemporarySurvivesATimeoutOfABayesianRun) {
    const fs::path timeout = "/usr/bin/timeout";
    ASSERT_TRUE(fs::exists(timeout));
    ScratchFolder first{false, "vyk_e2e_replace"};
    testing::copy_example(first.path());
    first.write("mcmc.bi", "40000 0 0 0\n");
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::string after = std::to_string(0.3 + 0.3 * attempt);
        SCOPED_TRACE("TERM after " + after + " s");
        ScratchFolder run{false, "vyk_e2e_replace"};
        for (const auto& e : fs::directory_iterator(first.path())) fs::copy(e.path(), run.path() / e.path().filename());
        std::vector<std::string> args = {"-s", "TERM", after, std::string(VYK_BIN) + "/vyk"};
        args.insert(args.end(), bayesian_run.begin(), bayesian_run.end());
        const testing::Outcome out = testing::run_vyk(run.path(), args, {}, timeout.string());
        EXPECT_EQ(out.status, 124) << out.output;  // timeout's status for a run it stopped
        EXPECT_EQ(hidden_files(run.path()), std::vector<std::string>{});
        EXPECT_EQ(testing::example_inputs(run.path()), testing::example_inputs(first.path()));
    }
}

// Files whose names only look like the program's temporaries, or are those of a process on
// another machine, are no leftovers of a run here.
TEST(FileReplacement, AUsersFilesThatLookLikeTemporariesSurviveARun) {
    ScratchFolder run{false, "vyk_e2e_replace"};
    testing::copy_example(run.path());
    const std::vector<std::string> users = {".backup.vyk-2999999-jan.tmp", ".demo.spx.vyk-2999999-1.tmp",
                                            ".demo.spx.vyk-elsewhere.example-2999999-1.tmp"};
    for (const std::string& n : users) run.write(n, "mine\n");
    const testing::Outcome out = testing::run_vyk(run.path(), {"demo.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"});
    EXPECT_EQ(out.status, 0) << out.output;
    for (const std::string& n : users) EXPECT_EQ(testing::bytes(run.path() / n), "mine\n") << n;
}

TEST(FileReplacement, ADataFileNamedAsAFileTheRunWritesEndsTheRunBeforeAnyWrite) {
    struct Case {
        const char* data;     // the data file's name in the batch list
        const char* written;  // what the run would have written over it
    };
    const Case cases[] = {
        {"demf0101.dat", "the fitted spectrum of sample 1, spectrum 1 (demf0101.dat)"},
        {"./dem01.res", "the results report of sample 1 (dem01.res)"},
        {"demo.spx", "the batch companion list (demo.spx)"},
        {"demx0101.dat", "the element spectra of sample 1, spectrum 1 (demx0101.dat)"},
        {"dempeak01.pe", "the peaks and edges of sample 1 (dempeak01.pe)"},
        {"demc01010101.dat", "the cross sections used of sample 1, spectrum 1 (demc01010101.dat)"},
        {"de010102.dat", "the profile of element 2 of sample 1, spectrum 1 (de010102.dat)"},
        {"vykprf.ord", "the profile options (vykprf.ord)"},
        {"burnc01.dat", "a file of the burn-in of sample 1 (burnc01.dat)"},
        {"./maine0103.dat", "a file of the main chain of sample 1 (maine0103.dat)"},
        {"mcmc0102.dat", "a result of the Bayesian analysis of sample 1 (mcmc0102.dat)"},
        // Outputs of every kind, whatever the technique and the switches of this run.
        {"deme01010101.dat", "the spectrum of element 1 in layer 1 of sample 1, spectrum 1 (deme01010101.dat)"},
        {"demu0101.dat", "the pile-up cache of sample 1, spectrum 1 (demu0101.dat)"},
        {"demds0101.dat", "the double-scattering cache of sample 1, spectrum 1 (demds0101.dat)"},
        {"x010101.dat", "the converted cross-section table of element 1 of sample 1, spectrum 1 (x010101.dat)"},
        {"b00001.dat", "a cross-section state of the burn-in (b00001.dat)"},
        {"fortspc.01", "the scratch copy of the batch companion list (fortspc.01)"},
        {"demroughdist010201.dat", "the roughness distribution of layer 1 of sample 1 (demroughdist010201.dat)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        ScratchFolder run{false, "vyk_e2e_replace"};
        testing::copy_example(run.path());
        fs::rename(run.path() / "demo.dat", run.path() / c.data);
        run.write("demo.spc", std::string(c.data) + " 10.0 demo demo\n");
        const std::vector<std::string> before = names_in(run.path());
        const auto data = testing::bytes(run.path() / c.data);
        const testing::Outcome out =
            testing::run_vyk(run.path(), {"demo.spc", "3", "0", "1", "0", "0", "0", "n", "1", "0"});
        EXPECT_EQ(out.status, 1) << out.output;
        EXPECT_TRUE(out.has_line(" Batch file demo.spc: the data file of sample 1, spectrum 1 (" +
                                 std::string(c.data) + ") would be overwritten by " + c.written +
                                 " that the run writes; give the input another name"))
            << out.output;
        EXPECT_EQ(testing::bytes(run.path() / c.data), data);
        EXPECT_EQ(names_in(run.path()), before);  // nothing written, not even the companion list
    }
}

// A data file with the name of the profile of an element the sample does not have (demo.str
// holds Au and Si: element 3) or of one no sample can have (element 161) is no output of the
// run: it is read and the run goes on.
TEST(FileReplacement, ADataFileNamedAsTheFileOfAnElementTheSampleLacksIsRead) {
    for (const char* name : {"de010103.dat", "de0101g1.dat"}) {
        SCOPED_TRACE(name);
        ScratchFolder run{false, "vyk_e2e_replace"};
        testing::copy_example(run.path());
        fs::rename(run.path() / "demo.dat", run.path() / name);
        run.write("demo.spc", std::string(name) + " 10.0 demo demo\n");
        const auto data = testing::bytes(run.path() / name);
        const testing::Outcome out =
            testing::run_vyk(run.path(), {"demo.spc", "3", "0", "1", "0", "0", "0", "n", "1", "0"});
        EXPECT_EQ(out.status, 0) << out.output;
        EXPECT_EQ(testing::bytes(run.path() / name), data);
    }
}

// An output of the run that is a link to an input (symbolic or hard) ends the run before
// anything is written, naming both; every input stays as it was.
TEST(FileReplacement, AnOutputThatIsALinkToAnInputEndsTheRunBeforeAnyWrite) {
    struct Input {
        const char* name;
        const char* what;
    };
    const Input inputs[] = {{"demo.geo", "the geometry file of sample 1, spectrum 1"},
                            {"demo.str", "the structure file of sample 1"},
                            {"vyk.prf", "the depth profile"}};
    struct Output {
        const char* name;
        const char* what;
    };
    const Output outputs[] = {
        {"dem01.res", "the results report of sample 1"},   {"dem01.log", "the log of sample 1"},
        {"dem01.prf", "the depth profile of sample 1"},    {"demp01.dat", "the depth-profile table of sample 1"},
        {"dems01.str", "the fitted structure of sample 1"}, {"demf0101.dat", "the fitted spectrum of sample 1, spectrum 1"},
        {"demg0101.geo", "the fitted geometry of sample 1, spectrum 1"},
        {"demx0101.dat", "the element spectra of sample 1, spectrum 1"},
        {"dempeak01.pe", "the peaks and edges of sample 1"},
    };
    for (const bool hard : {false, true})
        for (const Input& in : inputs)
            for (const Output& out : outputs) {
                if (hard && std::string(out.name) != "dem01.log" && std::string(out.name) != "dem01.res") continue;
                SCOPED_TRACE(std::string(hard ? "ln " : "ln -s ") + in.name + " " + out.name);
                ScratchFolder run{false, "vyk_e2e_replace"};
                testing::copy_example(run.path());
                if (hard) fs::create_hard_link(run.path() / in.name, run.path() / out.name);
                else fs::create_symlink(in.name, run.path() / out.name);
                const auto before = testing::example_inputs(run.path());
                const std::vector<std::string> names = names_in(run.path());
                const testing::Outcome o =
                    testing::run_vyk(run.path(), {"demo.spc", "3", "0", "1", "0", "0", "0", "n", "1", "0"});
                EXPECT_EQ(o.status, 1) << o.output;
                EXPECT_TRUE(o.has_line(" Batch file demo.spc: " + std::string(in.what) + " (" + in.name +
                                       ") would be overwritten by " + out.what + " (" + out.name +
                                       ") that the run writes; give the input another name"))
                    << o.output;
                EXPECT_EQ(testing::example_inputs(run.path()), before);
                EXPECT_EQ(names_in(run.path()), names);
            }
}

// ---- Every file the run will read is known before its first write -------------------------

// The bytes of every file in a folder, links read through (a link's target compared as well).
std::map<std::string, std::string> contents_of(const fs::path& dir) {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(dir))
        if (fs::is_regular_file(e.path())) m[e.path().filename().string()] = testing::bytes(e.path());
    return m;
}

// A run that must end before anything is written: status 1 with the line, every file as it was,
// no file added (no temporary, no companion list).
void expect_refused_before_any_write(const fs::path& dir, const std::vector<std::string>& args,
                                     const std::string& line) {
    const auto before = contents_of(dir);
    const std::vector<std::string> names = names_in(dir);
    const testing::Outcome out = testing::run_vyk(dir, args);
    EXPECT_EQ(out.status, 1) << out.output;
    EXPECT_TRUE(out.has_line(line)) << line << "\n" << out.output;
    EXPECT_EQ(contents_of(dir), before);
    EXPECT_EQ(names_in(dir), names);
}

void copy_folder(const fs::path& from, const fs::path& to) {
    for (const auto& e : fs::directory_iterator(from))
        if (e.is_regular_file() && e.path().filename() != "README.md")
            fs::copy_file(e.path(), to / e.path().filename());
}

// A later sample's data file that has the name of an earlier sample's output is refused before
// the earlier sample writes over it.
TEST(FileReplacement, ALaterSamplesDataNamedAsAnEarlierSamplesOutputEndsTheRunBeforeAnyWrite) {
    ScratchFolder run{false, "vyk_e2e_replace"};
    testing::copy_example(run.path());
    fs::copy_file(run.path() / "demo.dat", run.path() / "deme01010101.dat");
    run.write("demo.spc", "demo.dat 10.0 demo demo 2\ndeme01010101.dat 10.0 demo demo\n");
    expect_refused_before_any_write(
        run.path(), {"demo.spc", "3", "0", "1", "0", "0", "0", "n", "1", "0"},
        " Batch file demo.spc: the data file of sample 2, spectrum 1 (deme01010101.dat) would be overwritten by "
        "the spectrum of element 1 in layer 1 of sample 1, spectrum 1 (deme01010101.dat) that the run writes; "
        "give the input another name");
}

// Files that the inputs name (cross sections, override, efficiency and option files) are known
// before the first write: an output at a link to one of them, or one of them under an
// output's name, ends the run naming both.
TEST(FileReplacement, AFileAnInputNamesIsNeverAnOutput) {
    struct Case {
        const char* example;  // folder under examples/
        const char* link;     // "ln -s TARGET NAME", "ln TARGET NAME" or "mv FROM TO" (with the
                              // geometry's word FROM made TO)
        const char* input;    // what the input is, with its name
        const char* output;   // what the output is, with its name
    };
    const Case cases[] = {
        {"ebs", "ln -s o16aa.r33 ebs.spx", "the 16O cross section of geometry ebs.geo, sample 1 (o16aa.r33)",
         "the batch companion list (ebs.spx)"},
        {"ebs", "ln -s o16aa.r33 fortspc.01", "the 16O cross section of geometry ebs.geo, sample 1 (o16aa.r33)",
         "the scratch copy of the batch companion list (fortspc.01)"},
        {"ebs", "ln o16aa.r33 ebs01.log", "the 16O cross section of geometry ebs.geo, sample 1 (o16aa.r33)",
         "the log of sample 1 (ebs01.log)"},
        {"ebs", "mv o16aa.r33 ebsc01010101.dat",
         "the 16O cross section of geometry ebs.geo, sample 1 (ebsc01010101.dat)",
         "the cross sections used of sample 1, spectrum 1 (ebsc01010101.dat)"},
        {"erda", "ln -s erda.ovr erd01.log", "the override file of geometry erda.geo, sample 1 (erda.ovr)",
         "the log of sample 1 (erd01.log)"},
        {"erda", "ln erda.ovr erd01.log", "the override file of geometry erda.geo, sample 1 (erda.ovr)",
         "the log of sample 1 (erd01.log)"},
        {"erda", "mv erda.ovr erd01.res", "the override file of geometry erda.geo, sample 1 (erd01.res)",
         "the results report of sample 1 (erd01.res)"},
        {"bayes", "ln -s mcmc.bi bay01.log", "the settings of the Bayesian analysis (mcmc.bi)",
         "the log of sample 1 (bay01.log)"},
        {"bayes", "ln -s vyk.tcn bayf0101.dat", "the fit-control file (vyk.tcn)",
         "the fitted spectrum of sample 1, spectrum 1 (bayf0101.dat)"},
    };
    const std::map<std::string, std::vector<std::string>> args = {
        {"ebs", {"ebs.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"}},
        {"erda", {"erda.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"}},
        {"bayes", {"bay.spc", "6", "0", "1", "0", "0", "0", "o", "0", "0"}},
    };
    const std::map<std::string, std::string> batch = {{"ebs", "ebs.spc"}, {"erda", "erda.spc"}, {"bayes", "bay.spc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.example) + ": " + c.link);
        ScratchFolder run{false, "vyk_e2e_inputs"};
        copy_folder(testing::examples_folder / c.example, run.path());
        std::istringstream words(c.link);
        std::string how, from, to;
        words >> how;
        if (how == "ln") words >> from;
        if (from == "-s") words >> from;
        else if (how == "mv") words >> from;
        words >> to;
        if (how == "mv") {
            fs::rename(run.path() / from, run.path() / to);
            for (const auto& e : fs::directory_iterator(run.path())) {
                if (e.path().extension() != ".geo") continue;
                std::string text = testing::bytes(e.path());
                for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
                    text.replace(at, from.size(), to);
                run.write(e.path().filename().string(), text);
            }
        } else if (std::string(c.link).find("-s") != std::string::npos) {
            fs::create_symlink(from, run.path() / to);
        } else {
            fs::create_hard_link(run.path() / from, run.path() / to);
        }
        expect_refused_before_any_write(run.path(), args.at(c.example),
                                        " Batch file " + batch.at(c.example) + ": " + c.input +
                                            " would be overwritten by " + c.output +
                                            " that the run writes; give the input another name");
    }
}

// The check still finds what it did in a folder of many files: a link among them at an
// output's name that points to an input.
TEST(FileReplacement, ALinkAmongManyFilesAtAnOutputsNameIsFound) {
    ScratchFolder run{false, "vyk_e2e_inputs"};
    testing::copy_example(run.path());
    for (int i = 0; i < 2000; ++i) run.write("other" + std::to_string(i) + ".dat", "1\n");
    fs::create_symlink("demo.str", run.path() / "mainc0242.dat");
    run.write("demo.spc", "demo.dat 10.0 demo demo\ndemo.dat 10.0 demo demo\n");
    expect_refused_before_any_write(
        run.path(), {"demo.spc", "3", "0", "1", "0", "0", "0", "n", "1", "0"},
        " Batch file demo.spc: the structure file of sample 1 (demo.str) would be overwritten by a file of the "
        "main chain of sample 2 (mainc0242.dat) that the run writes; give the input another name");
}

// ---- Links, names and folders around the outputs ----------------------------------------

// Copies the example folder examples/<name> into dir.
void copy_example_folder(const std::string& name, const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(testing::examples_folder / name))
        fs::copy_file(e.path(), dir / e.path().filename());
}

// The bytes of every regular file of the folder (links not followed), by name.
std::map<std::string, std::string> regular_files(const fs::path& dir) {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && !e.is_symlink()) m[e.path().filename().string()] = testing::bytes(e.path());
    return m;
}

// The program run in dir as a child that waits, before its exec, until prepare(pid) has run
// here (a test places files at names that hold the run's process number); run as the user
// `user` when it is not 0 (the test runs as root). Standard input is empty.
testing::Outcome run_prepared(const fs::path& dir, const std::vector<std::string>& args,
                              const std::function<void(pid_t)>& prepare, uid_t user = 0,
                              const std::string& program = std::string(VYK_BIN) + "/vyk") {
    std::vector<std::string> store{program};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string folder = dir.string();
    int out[2], go[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        char c = 0;
        if (::read(go[0], &c, 1) != 1) ::_exit(126);
        if (user != 0 && (::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(126);
        const int in = ::open("/dev/null", O_RDONLY);
        if (::chdir(folder.c_str()) != 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out[1], 1) < 0 ||
            ::dup2(out[1], 2) < 0)
            ::_exit(126);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(go[0]);
    testing::Outcome r;
    if (pid < 0) {
        ::close(out[0]);
        ::close(go[1]);
        return r;
    }
    prepare(pid);
    (void)!::write(go[1], "g", 1);
    ::close(go[1]);
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) r.output.append(buf, std::size_t(n));
    ::close(out[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// The run ended with status 0, or with status 1 and a line naming both files.
void expect_done_or_refused(const testing::Outcome& o, const std::string& output, const std::string& input) {
    if (o.status == 0) return;
    EXPECT_EQ(o.status, 1) << o.output;
    bool named = false;
    std::istringstream is(o.output);
    for (std::string l; std::getline(is, l);)
        named = named || (l.find(output) != std::string::npos && l.find(input) != std::string::npos);
    EXPECT_TRUE(named) << "no line names " << output << " and " << input << ":\n" << o.output;
}

const std::vector<std::string> ebs_run = {"ebs.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"};
const std::vector<std::string> erda_run = {"erda.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"};
const std::vector<std::string> bayes_run = {"bay.spc", "6", "0", "1", "0", "0", "0", "o", "0", "0"};

// An output written before a file is read, or an output of a name the early check does not
// rebuild, at a link (symbolic or hard) to an input that the run reads later: the output
// replaces the link, the input stays byte for byte, or the run ends naming both.
TEST(FileReplacement, AnOutputAtALinkToAFileReadLaterLeavesThatFileWhole) {
    struct Case {
        const char* example;
        const std::vector<std::string>* args;
        bool hard;
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        {"ebs", &ebs_run, false, "o16aa.r33", "ebs.spx"},     {"ebs", &ebs_run, false, "o16aa.r33", "fortspc.01"},
        {"erda", &erda_run, false, "erda.ovr", "erda.spx"},   {"bayes", &bayes_run, false, "mcmc.bi", "bay.spx"},
        {"ebs", &ebs_run, false, "ebs.geo", "ebs01.log"},     {"erda", &erda_run, true, "erda.ovr", "erd01.log"},
        {"ebs", &ebs_run, true, "o16aa.r33", "ebs01.log"},    {"bayes", &bayes_run, true, "mcmc.bi", "bay01.log"},
        {"ebs", &ebs_run, true, "o16aa.r33", "ebs.spx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.example) + ": " + (c.hard ? "ln " : "ln -s ") + c.input + " " + c.output);
        ScratchFolder run{false, "vyk_e2e_replace"};
        copy_example_folder(c.example, run.path());
        const auto inputs = regular_files(run.path());
        if (c.hard) fs::create_hard_link(run.path() / c.input, run.path() / c.output);
        else fs::create_symlink(c.input, run.path() / c.output);
        const testing::Outcome o = testing::run_vyk(run.path(), *c.args);
        expect_done_or_refused(o, c.output, c.input);
        for (const auto& [name, text] : inputs) EXPECT_EQ(testing::bytes(run.path() / name), text) << name;
        EXPECT_EQ(hidden_files(run.path()), std::vector<std::string>{});
    }
}

// Links and a user's file at the names the run's temporaries take (they carry its process
// number, known here before the run starts): each output is written under another name and
// renamed onto its own, the files those names point to stay as they were.
TEST(FileReplacement, LinksAtTheNamesOfTheRunsTemporariesAreNeverWrittenThrough) {
    ScratchFolder run{false, "vyk_e2e_replace"};
    testing::copy_example(run.path());
    const fs::path elsewhere = run.path() / "elsewhere";
    fs::create_directory(elsewhere);
    const std::string victim = (elsewhere / "victim.txt").string();
    std::ofstream(victim) << "keep\n";
    const auto inputs = testing::example_inputs(run.path());
    const char* outputs[] = {"demo.spx", "dem01.log", "dem01.res", "demf0101.dat", "dem01.prf"};
    std::vector<std::string> placed;
    const testing::Outcome o =
        run_prepared(run.path(), {"demo.spc", "3", "0", "1", "0", "0", "0", "n", "1", "0"}, [&](pid_t pid) {
            for (const char* out : outputs)
                for (long n = 1; n <= 40; ++n) {
                    const std::string name = platform::temporary_name(out, pid, n);
                    if (n == 1) std::ofstream(run.path() / name) << "mine\n";
                    else if (n == 2) fs::create_symlink(elsewhere / "absent.txt", run.path() / name);
                    else fs::create_symlink(victim, run.path() / name);
                    placed.push_back(name);
                }
        });
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_EQ(testing::bytes(victim), "keep\n");
    EXPECT_FALSE(fs::exists(elsewhere / "absent.txt"));
    for (const char* out : outputs) EXPECT_FALSE(fs::is_symlink(run.path() / out)) << out;
    for (const std::string& name : placed) {
        if (fs::is_regular_file(fs::symlink_status(run.path() / name))) {
            EXPECT_EQ(testing::bytes(run.path() / name), "mine\n") << name;
        }
    }
    EXPECT_EQ(testing::example_inputs(run.path()), inputs);
}

// A folder at the name of an output, that of the profile options among them, ends the run
// naming it; nothing is skipped without a word.
TEST(FileReplacement, AFolderAtAnOutputsNameEndsTheRunNamingIt) {
    const std::vector<std::string> simulation = {"demo.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"};
    const std::vector<std::string> fit = {"demo.spc", "3", "0", "1", "0", "0", "0", "n", "1", "0"};
    const struct {
        const char* name;
        const std::vector<std::string>* args;
    } cases[] = {{"vykprf.ord", &simulation}, {"demf0101.dat", &simulation}, {"dem01.res", &fit}, {"dem01.log", &fit}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder run{false, "vyk_e2e_replace"};
        testing::copy_example(run.path());
        fs::create_directory(run.path() / c.name);
        const auto inputs = testing::example_inputs(run.path());
        const testing::Outcome o = testing::run_vyk(run.path(), *c.args);
        EXPECT_EQ(o.status, 1) << o.output;
        EXPECT_TRUE(o.has(c.name)) << o.output;
        EXPECT_TRUE(fs::is_directory(run.path() / c.name));
        EXPECT_EQ(testing::example_inputs(run.path()), inputs);
        EXPECT_EQ(hidden_files(run.path()), std::vector<std::string>{});
    }
}

// Whether every folder on the way to dir lets any user pass (its "x" bit for others).
bool reachable_by_anyone(const fs::path& dir) {
    std::error_code ec;
    for (fs::path p = fs::canonical(dir, ec); !ec; p = p.parent_path()) {
        if ((fs::status(p, ec).permissions() & fs::perms::others_exec) == fs::perms::none) return false;
        if (p == p.root_path()) return true;
    }
    return false;
}

// A place that another user can reach: a fresh folder under /tmp (mode 0755, on a path every
// user may pass) holding what the program needs to run, the executable and its data folder
// VYK/ (second names of the built files where the file system allows, copies otherwise), and a
// folder "run" for the run. The build may lie in a folder no other user can enter (a clone in
// a private folder). ready() is false, with why(), when no such place can be made.
class PlaceForAnotherUser {
public:
    PlaceForAnotherUser() {
        std::string templ = "/tmp/vyk_other_user_XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr) {
            why_ = std::string("no folder can be made under /tmp: ") + std::strerror(errno);
            return;
        }
        root_ = templ;
        std::error_code ec;
        fs::permissions(root_, fs::perms(0755), ec);
        if (ec || !reachable_by_anyone(root_)) {
            why_ = root_.string() + " cannot be made reachable by other users";
            return;
        }
        const fs::path bin(VYK_BIN);
        if (!place(bin / "vyk", root_ / "vyk", false) || !place(bin / "VYK", root_ / "VYK", true)) return;
        fs::create_directory(root_ / "run", ec);
        if (ec) why_ = "cannot make " + (root_ / "run").string() + ": " + ec.message();
    }
    ~PlaceForAnotherUser() {
        std::error_code ec;
        if (!root_.empty()) {
            fs::permissions(root_ / "run", fs::perms(0755), ec);
            fs::remove_all(root_, ec);
        }
    }
    PlaceForAnotherUser(const PlaceForAnotherUser&) = delete;
    PlaceForAnotherUser& operator=(const PlaceForAnotherUser&) = delete;

    bool ready() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    std::string program() const { return (root_ / "vyk").string(); }
    fs::path run_folder() const { return root_ / "run"; }

private:
    bool place(const fs::path& from, const fs::path& to, bool folder) {
        std::error_code ec;
        const fs::copy_options how = folder ? fs::copy_options::recursive : fs::copy_options::none;
        fs::copy(from, to, how | fs::copy_options::create_hard_links, ec);
        if (ec) {
            fs::remove_all(to, ec);
            fs::copy(from, to, how, ec);
        }
        if (ec) why_ = "cannot place " + from.string() + " at " + to.string() + ": " + ec.message();
        return !ec;
    }
    fs::path root_;
    std::string why_;
};

// In a folder that takes no new file the outputs of an earlier run, though writable, are not
// written in place: the run ends with status 1 naming the file, every file as it was. Root writes
// in any folder: the run is then made as the user nobody, from a place that user can reach.
TEST(FileReplacement, InAReadOnlyFolderNoOutputIsWrittenInPlace) {
    const bool root = ::geteuid() == 0;
    std::optional<PlaceForAnotherUser> other;
    std::optional<ScratchFolder> scratch;
    if (root) {
        other.emplace();
        if (!other->ready()) GTEST_SKIP() << "no place the user nobody can reach: " << other->why();
    } else {
        scratch.emplace(false, "vyk_e2e_replace");
    }
    const fs::path dir = root ? other->run_folder() : scratch->path();
    const std::string program = root ? other->program() : std::string(VYK_BIN) + "/vyk";
    testing::copy_example(dir);
    const std::vector<std::string> args = {"demo.spc", "3", "0", "1", "0", "0", "0", "n", "1", "0"};
    const testing::Outcome first = testing::run_vyk(dir, args, {}, program);
    ASSERT_EQ(first.status, 0) << first.output;
    for (const auto& e : fs::directory_iterator(dir)) fs::permissions(e.path(), fs::perms(0666));
    const auto before = regular_files(dir);
    fs::permissions(dir, fs::perms(0555));
    const testing::Outcome o = run_prepared(dir, args, [](pid_t) {}, root ? 65534 : 0, program);
    fs::permissions(dir, fs::perms(0755));
    EXPECT_EQ(o.status, 1) << o.output;
    bool named = false;
    std::istringstream is(o.output);
    for (std::string l; std::getline(is, l);)
        for (const auto& [name, text] : before) named = named || l.find(" " + name) != std::string::npos;
    EXPECT_TRUE(named) << o.output;
    EXPECT_EQ(regular_files(dir), before);
    EXPECT_EQ(hidden_files(dir), std::vector<std::string>{});
}

}  // namespace
}  // namespace vyk

namespace vyk {
namespace {

// A file at an output's name that its mode bits protect ends the run naming it, for root as for
// any user; a file the caller's class may write is replaced. Root may write any file: for it a
// file is protected when no one may write it. The converter goes through the same output
// primitive. Rows for root need the test to run as root; rows for a plain user are run as the
// user nobody when the test runs as root (from a place that user can reach), else as the user
// the test runs as (rows with a file of another owner need root to make that file).
TEST(FileReplacement, AReadOnlyFileAtAnOutputsNameEndsTheRunNamingIt) {
    constexpr uid_t nobody = 65534;
    const bool root = ::geteuid() == 0;
    enum Who { as_root, as_user };
    const struct Row {
        const char* what;
        Who who;
        bool others_file;  // the file belongs to another user (nobody for root, root for the user)
        unsigned mode;
        bool refused;
        bool converter;
    } rows[] = {
        {"root, a file no one may write (0444)", as_root, false, 0444, true, false},
        {"root, another user's file no one may write (0444)", as_root, true, 0444, true, false},
        {"root, another user's file its owner may write (0644)", as_root, true, 0644, false, false},
        {"root, a file only its group may write (0464)", as_root, false, 0464, false, false},
        {"root, the converter at a file no one may write (0444)", as_root, false, 0444, true, true},
        {"a user, an own file no one may write (0444)", as_user, false, 0444, true, false},
        {"a user, an own file its owner may write (0644)", as_user, false, 0644, false, false},
        {"a user, root's file only its owner may write (0644)", as_user, true, 0644, true, false},
        {"a user, root's file anyone may write (0666)", as_user, true, 0666, false, false},
    };
    const std::vector<std::string> simulation = {"demo.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"};
    int done = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.who == as_root && !root) continue;
        if (r.who == as_user && r.others_file && !root) continue;
        const bool other_user = r.who == as_user && root;
        std::optional<PlaceForAnotherUser> place;
        std::optional<ScratchFolder> scratch;
        if (other_user) {
            place.emplace();
            if (!place->ready()) {
                ADD_FAILURE() << "no place the user nobody can reach: " << place->why();
                continue;
            }
        } else {
            scratch.emplace(false, "vyk_e2e_readonly");
        }
        const fs::path dir = other_user ? place->run_folder() : scratch->path();
        const std::string output = r.converter ? "films1.str" : "demf0101.dat";
        std::vector<std::string> args = simulation;
        std::string program = other_user ? place->program() : std::string(VYK_BIN) + "/vyk";
        if (r.converter) {
            fs::copy_file(fs::path(VYK_FIXTURES) / "qex" / "film" / "film.xml", dir / "film.xml");
            args = {"film.xml"};
            program = std::string(VYK_BIN) + "/QEX2VYK.exe";
        } else {
            testing::copy_example(dir);
        }
        std::ofstream(dir / output) << "old\n";
        if (other_user) {
            // The folder and the run's inputs are the user's, the file at the output's name is
            // the user's or root's as the row says.
            for (const auto& e : fs::directory_iterator(dir)) ASSERT_EQ(::chown(e.path().c_str(), nobody, nobody), 0);
            ASSERT_EQ(::chown(dir.c_str(), nobody, nobody), 0);
            if (r.others_file) {
                ASSERT_EQ(::chown((dir / output).c_str(), 0, 0), 0);
            }
        } else if (r.others_file) {
            ASSERT_EQ(::chown((dir / output).c_str(), nobody, nobody), 0);
        }
        fs::permissions(dir / output, fs::perms(r.mode));
        const auto inputs = regular_files(dir);
        const testing::Outcome o = run_prepared(dir, args, [](pid_t) {}, other_user ? nobody : 0, program);
        ++done;
        if (r.refused) {
            EXPECT_EQ(o.status, 1) << o.output;
            EXPECT_TRUE(o.has(output)) << o.output;
            EXPECT_EQ(testing::bytes(dir / output), "old\n");
            for (const auto& [name, text] : inputs) EXPECT_EQ(testing::bytes(dir / name), text) << name;
        } else {
            EXPECT_EQ(o.status, 0) << o.output;
            EXPECT_NE(testing::bytes(dir / output), "old\n");
        }
        EXPECT_EQ(hidden_files(dir), std::vector<std::string>{});
    }
    if (done == 0) GTEST_SKIP() << "no row can be run by this user";
}

// The converter replaces a link at a converted file's name as the program does: the link
// becomes the file, what it named stays as it was.
TEST(FileReplacement, TheConverterReplacesALinkAtAnOutputsName) {
    ScratchFolder dir{false, "vyk_e2e_link"};
    fs::copy_file(fs::path(VYK_FIXTURES) / "qex" / "film" / "film.xml", dir.path() / "film.xml");
    std::ofstream(dir.path() / "elsewhere.txt") << "keep\n";
    fs::create_symlink("elsewhere.txt", dir.path() / "films1.str");
    const testing::Outcome o = testing::run_vyk(dir.path(), {"film.xml"}, {}, std::string(VYK_BIN) + "/QEX2VYK.exe");
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_FALSE(fs::is_symlink(dir.path() / "films1.str"));
    EXPECT_NE(testing::bytes(dir.path() / "films1.str"), "keep\n");
    EXPECT_EQ(testing::bytes(dir.path() / "elsewhere.txt"), "keep\n");
}

}  // namespace
}  // namespace vyk

namespace vyk {
namespace {

// The front end's files talk.n and talk.w are deleted by a simulation run, talk.n once the
// files the run reads are known and talk.w at the run's end, unless the batch reads a file of
// that name: such a file is kept as it was and the screen says why.
TEST(FileReplacement, TheFrontEndsFilesAreDeletedUnlessTheRunReadsThem) {
    const struct Row {
        const char* what;
        const char* data;       // the data file's name in the batch list
        const char* talk_file;  // the front end's file placed before the run
        bool kept;
    } rows[] = {
        {"talk.n of the front end", "demo.dat", "talk.n", false},
        {"a data file named talk.n", "talk.n", "talk.n", true},
        {"talk.w of the front end", "demo.dat", "talk.w", false},
        {"a data file named talk.w", "talk.w", "talk.w", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScratchFolder run{false, "vyk_e2e_talk"};
        testing::copy_example(run.path());
        const std::string data = testing::bytes(run.path() / "demo.dat");
        const std::string text = std::string(r.data) == "demo.dat" ? "x\n" : data;
        std::ofstream(run.path() / r.talk_file) << text;
        std::ofstream(run.path() / "demo.spc") << r.data << " 10.0 demo demo\n";
        const testing::Outcome o =
            testing::run_vyk(run.path(), {"demo.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"});
        EXPECT_EQ(o.status, 0) << o.output;
        EXPECT_EQ(fs::exists(run.path() / r.talk_file), r.kept);
        if (r.kept) {
            EXPECT_EQ(testing::bytes(run.path() / r.talk_file), data);
            EXPECT_TRUE(o.has(std::string(" ") + r.talk_file + " is not deleted: it is the data file of sample 1"))
                << o.output;
        }
    }
}

// A file name longer than the program's 132 characters is refused where it is read, naming the
// whole name and the limit, instead of being cut to another name.
TEST(FileReplacement, ANameLongerThanAFileNameCanBeIsRefusedWhole) {
    const std::string n129(129, 'n'), n133(133, 'd'), n128(128, 'g');
    const struct Row {
        const char* what;
        std::string batch;
        std::string named;  // the whole name the message must give
    } rows[] = {
        {"a structure name of 129 characters (133 with .str)", "demo.dat 10.0 demo " + n129 + "\n",
         n129 + ".str"},
        {"a geometry name of 129 characters (133 with .geo)", "demo.dat 10.0 " + n129 + " demo\n", n129 + ".geo"},
        {"a data file name of 133 characters", n133 + " 10.0 demo demo\n", n133},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScratchFolder run{false, "vyk_e2e_long"};
        testing::copy_example(run.path());
        std::ofstream(run.path() / "demo.spc") << r.batch;
        const testing::Outcome o =
            testing::run_vyk(run.path(), {"demo.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"});
        EXPECT_EQ(o.status, 1) << o.output;
        EXPECT_TRUE(o.has(" " + r.named + ", has " + std::to_string(r.named.size()) +
                          " characters; a file name has at most 132"))
            << o.output;
        EXPECT_FALSE(o.has("does not exist")) << o.output;
    }
    // 128 characters and the extension make 132: the name is kept whole and the file found.
    ScratchFolder run{false, "vyk_e2e_long"};
    testing::copy_example(run.path());
    fs::copy_file(run.path() / "demo.geo", run.path() / (n128 + ".geo"));
    std::ofstream(run.path() / "demo.spc") << "demo.dat 10.0 " << n128 << " demo\n";
    const testing::Outcome o = testing::run_vyk(run.path(), {"demo.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"});
    EXPECT_EQ(o.status, 0) << o.output;
}

}  // namespace
}  // namespace vyk
