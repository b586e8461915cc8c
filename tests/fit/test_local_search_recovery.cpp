// The local grid search recovers the two-layer sample (Au over NiSi on Si) from synthetic
// noisy data: from start profiles 20 % to 40 % off as option x runs it, and after the Normal
// annealing. The figure of merit never rises from one sweep to the next, the search converges
// before its bound, and each layer's amount of each element comes back within three standard
// errors of the truth, the error of an amount being that of the counts of its signal (relative
// error 1/sqrt(N)).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fit/anneal_sample.hpp"
#include "support/search_progress.hpp"

namespace vyk::test {
namespace {

using testing::AnnealSample;
using testing::search_progress;
using testing::Profile;
using testing::true_profile;

void no_geometry_parameter_fitted() {
    for (int g = 1; g <= dimension_counts.ngeom(1); ++g)
        for (int k = ExpPar::first; k <= ExpPar::last; ++k) model.rough.fit_par(k, g) = false;
}

// The progress lines of a search: each goes to the screen, then to the log, here one stream,
// so the values come in pairs. least: the fewest lines (sweeps, and the start line of a
// search from a profile). No line lies above the one before, and the search converged.
void expect_sweeps_settle(const std::string& screen, std::size_t least) {
    EXPECT_EQ(screen.find("x2 increased"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Local grid search ended after"), std::string::npos) << screen;
    const std::vector<double> both = search_progress(screen);
    ASSERT_EQ(both.size() % 2, 0u) << screen;
    std::vector<double> x2;
    for (std::size_t i = 0; i < both.size(); i += 2) {
        EXPECT_EQ(both[i], both[i + 1]) << "screen and log of line " << i / 2;
        x2.push_back(both[i]);
    }
    ASSERT_GE(x2.size(), least) << screen;
    for (std::size_t i = 1; i < x2.size(); ++i) EXPECT_LE(x2[i], x2[i - 1]) << "progress line " << i;
}

class SearchRecovery : public ::testing::TestWithParam<testing::StartPoint> {};

TEST_P(SearchRecovery, OptionXFromTheProfileFile) {
    const testing::StartPoint& s = GetParam();
    SCOPED_TRACE(s.what);
    AnnealSample sample(VYK_BIN, testing::Schedule{}, 2, 'x');
    reset_random_state();
    const std::array<double, 3> counts = sample.make_noisy_data();
    no_geometry_parameter_fitted();
    const Profile fit = sample.search(testing::start_profile(s));
    const std::string screen = sample.screen();
    EXPECT_NE(screen.find(" Start local grid search"), std::string::npos);
    expect_sweeps_settle(screen, 3);  // the start and at least two sweeps (the first one moves)
    testing::expect_recovered(fit, counts, AnnealSample::layers() + screen);
}

INSTANTIATE_TEST_SUITE_P(FourStartPoints, SearchRecovery, ::testing::ValuesIn(testing::start_points),
                         testing::start_point_name);

TEST(SearchAfterAnnealing, NormalPresetEndsNoHigherAndRecovers) {
    // The annealing from equal layers may drop the substrate's depth when the structure does
    // not say which layer is the substrate; this sample says it, as the demo's does.
    AnnealSample sample(VYK_BIN, testing::Schedule{}, 3, '3', 1, testing::two_layer_structure_on_substrate);
    reset_random_state();
    const std::array<double, 3> counts = sample.make_noisy_data();
    no_geometry_parameter_fitted();
    float annealed = 0.0f;
    sample.anneal_then_search(annealed);
    const std::string screen = sample.screen();
    EXPECT_LE(run_state.best_chi2, annealed) << screen;
    expect_sweeps_settle(screen, 1);
    // The annealing from 20 equal layers may end with the gold or the nickel spread over more
    // layers than two: the summed amounts of Au and Ni over the layers above the substrate.
    const LayerArrays& lay = model.lay;
    double au = 0.0, ni = 0.0;
    for (int l = 1; l < lay.nlayers(1); ++l) {
        au += lay.thick(l, 1) * lay.layer_comp(1, l, 1);
        ni += lay.thick(l, 1) * lay.layer_comp(2, l, 1);
    }
    const double au_want = true_profile[0].thick, ni_want = true_profile[1].thick * true_profile[1].ni;
    EXPECT_NEAR(au, au_want, 3.0 * au_want / std::sqrt(counts[0])) << AnnealSample::layers() << screen;
    EXPECT_NEAR(ni, ni_want, 3.0 * ni_want / std::sqrt(counts[1])) << AnnealSample::layers() << screen;
}

}  // namespace
}  // namespace vyk::test
