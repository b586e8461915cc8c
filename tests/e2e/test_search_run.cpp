// Fit runs of the built program that end with the local grid search, on the two-layer sample
// with its synthetic noisy spectrum: option x from the profile file (the progress lines, no
// rise of the figure of merit, the input files untouched), the Normal preset (annealing, then
// the search), option x with a damaged or a missing profile file, and the figure of merit the
// results report gives after option x on the example sample.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "example_sample.hpp"
#include "fit_run_sample.hpp"
#include "support/search_progress.hpp"

namespace vyk {
namespace {

using namespace fit_run;

std::vector<std::string> args_for(const char* option) {
    std::vector<std::string> a = fit_args;
    a[1] = option;
    return a;
}

TEST(SearchRun, OptionXSearchesFromTheProfileFile) {
    ScratchFolder d{false, "vyk_e2e_search"};
    write_sample(d);
    if (::testing::Test::HasFatalFailure()) return;
    d.write("vyk.prf", "3\n130 1 0 0\n300 0 0.45 0.55\n100000 0 0 1\n");
    std::vector<std::string> before;
    for (const char* f : inputs) before.push_back(text_of(d.path() / f));

    const Outcome r = run_vyk(d.path(), args_for("x"));
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string log = text_of(d.path() / "run01.log");
    for (const std::string& where : {r.output, log}) {
        EXPECT_NE(where.find(" Start local grid search"), std::string::npos) << where;
        EXPECT_EQ(where.find("x2 increased"), std::string::npos) << where;
        const std::vector<double> x2 = testing::search_progress(where);
        // The start (from a profile) and at least one sweep.
        ASSERT_GE(x2.size(), 2u) << where;
        for (std::size_t i = 1; i < x2.size(); ++i) EXPECT_LE(x2[i], x2[i - 1]) << "line " << i;
    }
    EXPECT_TRUE(fs::exists(d.path() / "run01.res"));
    for (std::size_t i = 0; i < std::size(inputs); ++i)
        EXPECT_EQ(text_of(d.path() / inputs[i]), before[i]) << inputs[i] << " was changed";
}

// The results report gives the figure of merit of the state it reports: after the search, the
// last sweep's, not the start's (the example sample from 200e15 at/cm² Au; its single
// spectrum's partial figure of merit is the whole one).
TEST(SearchRun, ReportAfterOptionXGivesTheLastSweepsFigureOfMerit) {
    ScratchFolder d{false, "vyk_e2e_search"};
    testing::copy_example(d.path());
    d.write("vyk.prf", "2\n200 1 0\n100000 0 1\n");
    const Outcome r = run_vyk(d.path(), {"demo.spc", "x", "0", "1", "0", "0", "0", "n", "1", "0"});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<double> x2 = testing::search_progress(r.output);
    ASSERT_GE(x2.size(), 2u) << r.output;
    ASSERT_LT(x2.back(), 0.5 * x2.front()) << r.output;  // the search moved far from its start
    const std::string res = text_of(d.path() / "dem01.res");
    const std::smatch m = [&] {
        std::smatch found;
        std::regex_search(res, found, std::regex(R"(Partial chisquared +([-0-9.E+]+))"));
        return found;
    }();
    ASSERT_FALSE(m.empty()) << res;
    EXPECT_DOUBLE_EQ(std::stod(m[1]), x2.back()) << res;
    // The search wrote the profile options file, and the report names it as it is named.
    EXPECT_TRUE(fs::exists(d.path() / "vykprf.ord"));
    EXPECT_NE(res.find("\nFine constraints on fit imposed with file vykprf.ord\n"), std::string::npos) << res;
}

TEST(SearchRun, NormalPresetAnnealsThenSearches) {
    ScratchFolder d{false, "vyk_e2e_search"};
    write_sample(d);
    if (::testing::Test::HasFatalFailure()) return;
    const Outcome r = run_vyk(d.path(), args_for("3"));
    ASSERT_EQ(r.status, 0) << r.output;
    const std::size_t anneal = r.output.find("Start simulated annealing");
    const std::size_t search = r.output.find(" Start local grid search");
    ASSERT_NE(anneal, std::string::npos) << r.output;
    ASSERT_NE(search, std::string::npos) << r.output;
    EXPECT_LT(anneal, search);
    EXPECT_EQ(r.output.find("x2 increased"), std::string::npos) << r.output;
    EXPECT_EQ(r.pending_step(), "");
}

TEST(SearchRun, DamagedProfileEndsOptionX) {
    ScratchFolder d{false, "vyk_e2e_search"};
    write_sample(d);
    if (::testing::Test::HasFatalFailure()) return;
    const char* const damaged = "3\n100 1 0 0\nnot a number\n";
    d.write("vyk.prf", damaged);
    std::vector<std::string> before;
    for (const char* f : inputs) before.push_back(text_of(d.path() / f));
    const Outcome r = run_vyk(d.path(), args_for("x"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(r.has(" File vyk.prf, line 3 (not a number): layer 2 thickness not cannot be used")) << r.output;
    EXPECT_FALSE(r.has(" Start local grid search")) << r.output;
    for (std::size_t i = 0; i < std::size(inputs); ++i)
        EXPECT_EQ(text_of(d.path() / inputs[i]), before[i]) << inputs[i] << " was changed";
}

TEST(SearchRun, MissingProfileIsCreatedAndSearched) {
    ScratchFolder d{false, "vyk_e2e_search"};
    write_sample(d);
    if (::testing::Test::HasFatalFailure()) return;
    fs::remove(d.path() / "vyk.prf");
    const Outcome r = run_vyk(d.path(), args_for("x"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.has(" File vyk.prf did not exist, created by VYK")) << r.output;
    EXPECT_TRUE(fs::exists(d.path() / "vyk.prf"));
    EXPECT_TRUE(r.has(" Start local grid search")) << r.output;
}

}  // namespace
}  // namespace vyk
