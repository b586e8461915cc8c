// The annealing recovers a known sample from synthetic noisy data: two layers (Au over NiSi on
// Si) simulated, given Poisson noise, and fitted from start profiles 20 % to 40 % off. Each
// layer's amount of each element must come back within three standard errors, the error of an
// amount being that of the counts of its signal (relative error 1/sqrt(N)).
#include <gtest/gtest.h>

#include <cmath>

#include "fit/anneal_sample.hpp"
#include "fit/anneal_prepare.hpp"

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

// The profile start's temperature lines come first, then the chain length's correction, then
// the schedule (start temperature, chain length, cooling); the cooling factor is the corrected
// length's.
TEST(AnnealSchedule, ProfileStartLinesInTheirOrder) {
    testing::Schedule schedule;
    schedule.a = 10000.0f;  // 3 a N² + b = 270020 trials, beyond the limit of 100000
    AnnealSample sample(VYK_BIN, schedule);
    reset_random_state();
    (void)sample.make_noisy_data();
    sample.dir().write("vyk.prf", testing::profile_text(testing::start_profile(testing::start_points[0])));
    prepare_annealing();
    const std::string screen = sample.screen();
    const std::size_t head = screen.find(" Determining T0 from .PRF:");
    const std::size_t corrected = screen.find("lmarkov =");
    const std::size_t t0 = screen.find(" t0 = ");
    ASSERT_NE(head, std::string::npos) << screen;
    ASSERT_NE(corrected, std::string::npos) << screen;
    ASSERT_NE(t0, std::string::npos) << screen;
    EXPECT_LT(head, corrected) << screen;
    EXPECT_LT(corrected, t0) << screen;
    EXPECT_NE(screen.find(" corrected to ", corrected), std::string::npos);
    EXPECT_NE(screen.find(" LMarkov = 100000\n cooling =  0.800", t0), std::string::npos) << screen;
    EXPECT_EQ(fit_settings.sa_chain_length, 100000);
}

INSTANTIATE_TEST_SUITE_P(FourStartPoints, AnnealRecovery, ::testing::ValuesIn(testing::start_points),
                         testing::start_point_name);

}  // namespace
}  // namespace vyk::test
