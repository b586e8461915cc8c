// The local grid search recovers the two-layer sample (Au over NiSi on Si) from synthetic
// noisy data: from start profiles 20 % to 40 % off as option x runs it, and after the Normal
// annealing. The figure of merit never rises from one sweep to the next, the search converges
// before its bound, and each layer's amount of each element comes back within three standard
// errors of the truth, the error of an amount being that of the counts of its signal (relative
// error 1/sqrt(N)).
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "fit/anneal_sample.hpp"

namespace vyk::test {
namespace {

using testing::AnnealSample;
using testing::Profile;
using testing::true_profile;

// The values of the " X2 = " lines of the screen (each line goes to the screen stream once and
// to the log stream once: the same stream here, so every value comes twice).
std::vector<double> progress(const std::string& screen) {
    static const std::regex line(R"((^|\n)X2 = ([ -]\d\.\d{4}E[+-]\d\d)\n)");
    std::vector<double> out;
    for (auto it = std::sregex_iterator(screen.begin(), screen.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back(std::stod((*it)[2]));
    return out;
}

void no_geometry_parameter_fitted() {
    for (int g = 1; g <= dimension_counts.ngeom(1); ++g)
        for (int k = ExpPar::first; k <= ExpPar::last; ++k) model.rough.fit_par(k, g) = false;
}

void expect_recovered(const Profile& fit, const std::array<double, 3>& counts, const std::string& screen) {
    const struct Amount {
        const char* name;
        double want, got, n;
    } amounts[] = {
        {"Au in layer 1", true_profile[0].thick * true_profile[0].au, fit[0].thick * fit[0].au, counts[0]},
        {"Ni in layer 2", true_profile[1].thick * true_profile[1].ni, fit[1].thick * fit[1].ni, counts[1]},
        {"Si in layer 2", true_profile[1].thick * true_profile[1].si, fit[1].thick * fit[1].si, counts[2]},
    };
    for (const Amount& a : amounts) {
        const double sigma = a.want / std::sqrt(a.n);
        EXPECT_NEAR(a.got, a.want, 3.0 * sigma) << a.name << ": " << a.n << " counts, fitted " << a.got << "\n"
                                                << screen;
    }
}

void expect_sweeps_settle(const std::string& screen) {
    EXPECT_EQ(screen.find("x2 increased"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Local grid search ended after"), std::string::npos) << screen;
    const std::vector<double> x2 = progress(screen);
    ASSERT_GE(x2.size(), 2u) << screen;
    for (std::size_t i = 1; i < x2.size(); ++i) EXPECT_LE(x2[i], x2[i - 1]) << "progress line " << i;
}

struct Start {
    const char* what;
    double f_au, f_nisi, ni;  // layer 1 and layer 2 thickness factors, Ni fraction of layer 2
};

const Start starts[] = {
    {"both layers 30 % thick, Ni 20 % low", 1.3, 1.3, 0.48},
    {"both layers 25 % thin, Ni a third high", 0.75, 0.75, 0.8},
    {"gold 40 % thin, NiSi 20 % thick, Ni 0.45", 0.6, 1.2, 0.45},
    {"gold 20 % thick, NiSi 35 % thin, Ni 0.75", 1.2, 0.65, 0.75},
};

class SearchRecovery : public ::testing::TestWithParam<Start> {};

TEST_P(SearchRecovery, OptionXFromTheProfileFile) {
    const Start& s = GetParam();
    SCOPED_TRACE(s.what);
    AnnealSample sample(VYK_BIN, testing::Schedule{}, 2, 'x');
    reset_random_state();
    const std::array<double, 3> counts = sample.make_noisy_data();
    no_geometry_parameter_fitted();
    Profile start = true_profile;
    start[0].thick *= s.f_au;
    start[1].thick *= s.f_nisi;
    start[1].ni = s.ni;
    start[1].si = 1.0 - s.ni;
    const Profile fit = sample.search(start);
    const std::string screen = sample.screen();
    EXPECT_NE(screen.find(" Start local grid search"), std::string::npos);
    expect_sweeps_settle(screen);
    expect_recovered(fit, counts, screen);
}

INSTANTIATE_TEST_SUITE_P(FourStartPoints, SearchRecovery, ::testing::ValuesIn(starts));

TEST(SearchAfterAnnealing, NormalPresetEndsNoHigherAndRecovers) {
    AnnealSample sample(VYK_BIN, testing::Schedule{}, 3, '3');
    reset_random_state();
    const std::array<double, 3> counts = sample.make_noisy_data();
    no_geometry_parameter_fitted();
    float annealed = 0.0f;
    sample.anneal_then_search(annealed);
    const std::string screen = sample.screen();
    EXPECT_LE(run_state.best_chi2, annealed) << screen;
    expect_sweeps_settle(screen);
    // The annealing from 20 equal layers may end with the gold or the nickel spread over more
    // layers than two: the summed amounts of Au and Ni over the layers above the substrate.
    const LayerArrays& lay = model.lay;
    double au = 0.0, ni = 0.0;
    for (int l = 1; l < lay.nlayers(1); ++l) {
        au += lay.thick(l, 1) * lay.layer_comp(1, l, 1);
        ni += lay.thick(l, 1) * lay.layer_comp(2, l, 1);
    }
    const double au_want = true_profile[0].thick, ni_want = true_profile[1].thick * true_profile[1].ni;
    EXPECT_NEAR(au, au_want, 3.0 * au_want / std::sqrt(counts[0])) << screen;
    EXPECT_NEAR(ni, ni_want, 3.0 * ni_want / std::sqrt(counts[1])) << screen;
}

}  // namespace
}  // namespace vyk::test
