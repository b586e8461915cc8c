// Statements of docs/guide.md checked against runs of the program: what a simulate run and a fit
// sum their figure of merit over, xdminx in either kind of run, the variance of a fit without
// mcmc.bi, that lld acts through the pile-up only, which output tables have a header, the c
// tables of ERDA, that NRA needs its cross-section file, and the Bayesian analysis's screen
// and log lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "example_sample.hpp"
#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::bytes;
using testing::Outcome;
using testing::run_vyk;
using testing::ScratchFolder;

const fs::path examples = testing::examples_folder;

// The example's command line with the run option; no normalisation of the figure of merit.
std::vector<std::string> demo_args(const std::string& option, const std::string& profile = "0") {
    return {"demo.spc", option, "0", "1", "0", "0", profile, "n", "0", "0"};
}

// The example in a fresh folder with channel `spoiled` (0: none) of demo.dat set to 1e6 counts.
std::unique_ptr<ScratchFolder> demo_folder(int spoiled = 0) {
    auto dir = std::make_unique<ScratchFolder>(false, "vyk_e2e_guide_statements");
    testing::copy_example(dir->path());
    if (spoiled > 0) {
        std::istringstream in(bytes(examples / "demo.dat"));
        std::string text;
        int ch = 0;
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string out;
            for (std::string w; words >> w;) out += (++ch == spoiled ? std::string("1000000") : w) + " ";
            text += out + "\n";
        }
        dir->write("demo.dat", text);
    }
    return dir;
}

// The report of the run in the folder, and its "Partial chisquared" value.
std::string report(const ScratchFolder& dir) { return dir.read("dem01.res"); }
double partial_chi2(const std::string& res) {
    std::smatch m;
    if (!std::regex_search(res, m, std::regex(R"(Partial chisquared +([-0-9.E+]+))"))) return -1.0;
    return std::stod(m[1]);
}

struct DemoRun {
    Outcome outcome;
    std::string report;
};

DemoRun run_demo(const std::string& option, int spoiled = 0) {
    const auto dir = demo_folder(spoiled);
    DemoRun r;
    r.outcome = run_vyk(dir->path(), demo_args(option));
    r.report = report(*dir);
    return r;
}

// A simulate run scores the whole spectrum, a fit its region of interest (channels 100 to 1000
// of the example): 1e6 counts in channel 50 change the simulate run's figure of merit and not
// the fit's; in channel 500 they change both. The report says which after the ROI.
TEST(UserGuide, ASimulateRunScoresTheWholeSpectrumAndAFitItsRegion) {
    struct Case {
        const char* option;
        const char* said;
        bool channel_50_counts;
    } cases[] = {{"0", "  X2 over the whole spectrum", true}, {"x", "  X2 over the ROI", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const DemoRun plain = run_demo(c.option);
        const DemoRun outside = run_demo(c.option, 50);
        const DemoRun inside = run_demo(c.option, 500);
        for (const DemoRun* r : {&plain, &outside, &inside}) {
            ASSERT_EQ(r->outcome.status, 0) << r->outcome.output;
            EXPECT_NE(r->report.find(c.said), std::string::npos) << r->report;
        }
        const double x2 = partial_chi2(plain.report);
        ASSERT_GT(x2, 0.0);
        // (1e6 - about 1000)^2 / 1e6: about 1e6 more.
        EXPECT_GT(partial_chi2(inside.report), x2 + 9e5);
        if (c.channel_50_counts)
            EXPECT_GT(partial_chi2(outside.report), x2 + 9e5);
        else
            EXPECT_EQ(partial_chi2(outside.report), x2);
    }
}

// xdminx is 50 in a simulate run and 100 in a fit without vyk.tcn (the report's head says it).
TEST(UserGuide, XdminxIsFiftyInSimulateRunsAndAHundredInFits) {
    const struct Case {
        const char* option;
        const char* line;
    } cases[] = {{"0", " xdminx=    50.0"}, {"p", " xdminx=    50.0"}, {"x", " xdminx=   100.0"}};
    for (const Case& c : cases) {
        const DemoRun r = run_demo(c.option);
        ASSERT_EQ(r.outcome.status, 0) << c.option << "\n" << r.outcome.output;
        EXPECT_NE(r.report.find(std::string("\n") + c.line + "\n"), std::string::npos) << c.option;
    }
}

// The variance of a channel: from the counts in a fit without mcmc.bi, and as mcmc.bi's fourth
// value asks (a first value of 0 runs no analysis but sets the variance).
TEST(UserGuide, AFitWithoutMcmcBiTakesItsVarianceFromTheCounts) {
    const struct Case {
        const char* mcmc_bi;  // nullptr: none
        const char* said;
    } cases[] = {{nullptr, "Error from data."}, {"0 0 0 1\n", "Error from data."},
                 {"0 0 0 0\n", "Error from misfit."}, {"0 0 0 2\n", "No error."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mcmc_bi ? c.mcmc_bi : "no mcmc.bi");
        const auto dir = demo_folder();
        if (c.mcmc_bi) dir->write("mcmc.bi", c.mcmc_bi);
        const Outcome out = run_vyk(dir->path(), demo_args("x"));
        ASSERT_EQ(out.status, 0) << out.output;
        EXPECT_NE(report(*dir).find(std::string("\n") + c.said), std::string::npos);
    }
}

// lld is a setting of the pile-up calculation only: with pile-up it changes the simulated
// spectrum; with pile-up switched off (a pileoff file) the spectrum and the figure of merit are
// those without it.
TEST(UserGuide, LldActsThroughThePileUpOnly) {
    const auto simulate = [](bool lld, bool pileoff) {
        const auto dir = demo_folder();
        dir->write("demo.geo", bytes(examples / "demo.geo") + "pile dn 1e-6\n" + (lld ? "lld 300\n" : ""));
        if (pileoff) dir->write("pileoff", "pileoff\n");
        const Outcome out = run_vyk(dir->path(), demo_args("p"));
        EXPECT_EQ(out.status, 0) << out.output;
        std::vector<std::string> spectrum = testing::lines_of(dir->path() / "demf0101.dat");
        if (!spectrum.empty()) spectrum.erase(spectrum.begin());  // the time of the run
        return std::make_pair(spectrum, partial_chi2(report(*dir)));
    };
    const auto with_pileup = simulate(false, false);
    const auto with_pileup_lld = simulate(true, false);
    ASSERT_GT(with_pileup.first.size(), 1000u);
    EXPECT_NE(with_pileup.first, with_pileup_lld.first);
    const auto off = simulate(false, true);
    const auto off_lld = simulate(true, true);
    EXPECT_EQ(off.first, off_lld.first);
    EXPECT_EQ(off.second, off_lld.second);
}

// Which tables start with a header, and with which of its lines: a simulate run of the example
// with batch word 5 = 3 (partial, layer and sub-layer tables) and argument 7 = 1 (point profiles).
TEST(UserGuide, TheTablesWithAHeaderAreTheOnesTheGuideNames) {
    const auto dir = demo_folder();
    dir->write("demo.spc", "demo.dat 10.0 demo demo 3\n");
    const Outcome out = run_vyk(dir->path(), demo_args("0", "1"));
    ASSERT_EQ(out.status, 0) << out.output;
    const std::vector<std::string> all = {"batch demo.spc", "str demo.str", "file demo.dat", "geo demo.geo"};
    const struct Case {
        const char* file;
        int lines;  // header lines after the first: 4 all, 2 batch and str, 0 the first line alone,
                    // -1 no header at all
    } cases[] = {
        {"demf0101.dat", 4},     {"demx0101.dat", 4}, {"de010101.dat", 4}, {"demp01.dat", 2},
        {"dem01.res", 0},        {"demc01010101.dat", 0}, {"deme01010101.dat", -1},
        {"dem01.prf", -1},       {"dems01.str", -1},   {"demg0101.geo", -1}, {"dempeak01.pe", -1},
        {"dem01.log", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(fs::exists(dir->path() / c.file));
        const std::vector<std::string> lines = testing::lines_of(dir->path() / c.file);
        ASSERT_GT(lines.size(), 5u);
        const bool head = lines[0].rfind("VYK v", 0) == 0 &&
                          lines[0].find(std::string(" Filename: ") + c.file) != std::string::npos;
        EXPECT_EQ(head, c.lines >= 0) << lines[0];
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(lines[static_cast<std::size_t>(i + 1)] == all[static_cast<std::size_t>(i)], i < c.lines)
                << lines[static_cast<std::size_t>(i + 1)];
    }
}

// ERDA with batch word 5 = 3 writes the sub-layer table of its recoil (element 2, 1H, of
// examples/erda/) and the built-in cross-section table.
TEST(UserGuide, ErdaWritesTheCTableOfItsRecoil) {
    ScratchFolder dir{false, "vyk_e2e_guide_statements"};
    for (const auto& e : fs::directory_iterator(examples / "erda"))
        if (e.is_regular_file()) fs::copy_file(e.path(), dir.path() / e.path().filename());
    dir.write("erda.spc", "erda.dat 5.0 erda pol 3\n");
    const Outcome out = run_vyk(dir.path(), {"erda.spc", "0", "0", "1", "0", "0", "0", "n", "0", "0"});
    ASSERT_EQ(out.status, 0) << out.output;
    const std::vector<std::string> c = testing::lines_of(dir.path() / "erdc01010201.dat");
    ASSERT_GT(c.size(), 4u);
    EXPECT_EQ(c[1].rfind("Element: 1H ", 0), 0u) << c[1];
    EXPECT_TRUE(fs::exists(dir.path() / "xh0101.dat"));
}

// An NRA geometry without the cross-section file of its reaction's target ends the run.
TEST(UserGuide, NraNeedsItsCrossSectionFile) {
    ScratchFolder dir{false, "vyk_e2e_guide_statements"};
    const fs::path fixtures = fs::path(VYK_FIXTURES) / "e2e_techniques";
    for (const char* f : {"zero.dat", "li.str"}) fs::copy_file(fixtures / f, dir.path() / f);
    dir.write("nra.geo", "4\n\\ regions of interest\n1 1024\n7Li 1H 4He 4He 17346.82 4He\n2750\n20 0\nI\n0 160\n"
                         "10.0\n10.0 0.0\n");
    dir.write("vyk.prf", "2\n50 1 0\n100000 0 1\n");
    dir.write("nra.spc", "zero.dat 10.0 nra li\n");
    const Outcome out = run_vyk(dir.path(), {"nra.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"});
    EXPECT_EQ(out.status, 1) << out.output;
    EXPECT_TRUE(out.has("the NRA reaction's target 7Li (element 1 of STR file li.str) has no cross section"))
        << out.output;
    EXPECT_FALSE(fs::exists(dir.path() / "nraf0101.dat"));
}

// The Bayesian analysis of examples/bayes/: its lines on the screen and in the log, and the
// line per proposed state on the screen alone.
TEST(UserGuide, TheBayesianAnalysisSaysWhatTheGuideSays) {
    ScratchFolder dir{false, "vyk_e2e_guide_statements"};
    for (const auto& e : fs::directory_iterator(examples / "bayes"))
        if (e.is_regular_file()) fs::copy_file(e.path(), dir.path() / e.path().filename());
    const Outcome out = run_vyk(dir.path(), {"bay.spc", "6", "0", "1", "0", "0", "0", "o", "0", "0"});
    ASSERT_EQ(out.status, 0) << out.output;
    const std::string log = dir.read("bay01.log");
    const auto count = [](const std::string& text, const std::regex& line) {
        std::istringstream in(text);
        int n = 0;
        for (std::string l; std::getline(in, l);) n += std::regex_match(l, line);
        return n;
    };
    const struct Case {
        const char* what;
        const char* line;  // a whole line
        bool in_log;
    } cases[] = {
        {"what it runs", R"( Markov Chain raw data, error from data, read from MCMC\.BI: +4000)", true},
        {"the search", R"( layer thickness and composition search)", true},
        {"the start", R"( Start MCMC error calculation)", true},
        {"the chain lengths", R"( Minimum number of burn-in LM = .*)", true},
        {"the first figure of merit", R"( initial X2 .*)", true},
        {"a kind of move", R"( +perturbl_thickness X2 .*)", true},
        {"a burn-in cycle", R"( Burn-in +[0-9.E+-]+ +[0-9]+ +[0-9]+ +[0-9.E+-]+ +[0-9]+)", true},
        {"a main-chain cycle", R"( Done +[0-9]+ +transitions out of +4000)", true},
        {"the cycle's moves", R"( change nprop etc .*)", true},
        {"a proposed state", R"( (accept lt|accept gt|reject gt) +[0-9.]+ +[0-9.]+)", false},
    };
    for (const Case& c : cases) {
        const std::regex line(c.line);
        EXPECT_GT(count(out.output, line), 0) << c.what;
        if (c.in_log)
            EXPECT_GT(count(log, line), 0) << c.what;
        else
            EXPECT_EQ(count(log, line), 0) << c.what;
    }
}

}  // namespace
}  // namespace vyk
