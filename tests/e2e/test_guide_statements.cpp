// Statements of docs/guide.md checked against runs of the program: what a simulate run and a fit
// sum their figure of merit over, and the variance of a fit without mcmc.bi.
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

}  // namespace
}  // namespace vyk
