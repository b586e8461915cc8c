// The annealing recovers a known sample from synthetic noisy data: two layers (Au over NiSi on
// Si) simulated, given Poisson noise, and fitted from start profiles 20 % to 40 % off. Each
// layer's amount of each element must come back within three standard errors, the error of an
// amount being that of the counts of its signal (relative error 1/sqrt(N)).
#include <gtest/gtest.h>

#include <cmath>

#include "fit/anneal_sample.hpp"

namespace vyk::test {
namespace {

using testing::AnnealSample;
using testing::Layer;
using testing::Profile;
using testing::true_profile;

// One test per start point, so that they can run side by side.
class AnnealRecovery : public ::testing::TestWithParam<testing::StartPoint> {};

TEST_P(AnnealRecovery, TwoLayerSample) {
    {
        const testing::StartPoint& s = GetParam();
        SCOPED_TRACE(s.what);
        AnnealSample sample(VYK_BIN);
        reset_random_state();
        const std::array<double, 3> counts = sample.make_noisy_data();
        ASSERT_GT(counts[0], 5000.0);
        ASSERT_LT(counts[0], 20000.0);
        ASSERT_GT(counts[1], 2000.0);
        const Profile fit = sample.anneal(testing::start_profile(s));
        ASSERT_GT(fit[1].thick, 0.0) << sample.screen();
        testing::expect_recovered(fit, counts, sample.screen());
    }
}

INSTANTIATE_TEST_SUITE_P(FourStartPoints, AnnealRecovery, ::testing::ValuesIn(testing::start_points));

}  // namespace
}  // namespace vyk::test
