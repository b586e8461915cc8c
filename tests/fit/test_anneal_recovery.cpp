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

// One test per start point, so that they can run side by side.
class AnnealRecovery : public ::testing::TestWithParam<Start> {};

TEST_P(AnnealRecovery, TwoLayerSample) {
    {
        const Start& s = GetParam();
        SCOPED_TRACE(s.what);
        AnnealSample sample(VYK_BIN);
        reset_random_state();
        const std::array<double, 3> counts = sample.make_noisy_data();
        ASSERT_GT(counts[0], 5000.0);
        ASSERT_LT(counts[0], 20000.0);
        ASSERT_GT(counts[1], 2000.0);
        Profile start = true_profile;
        start[0].thick *= s.f_au;
        start[1].thick *= s.f_nisi;
        start[1].ni = s.ni;
        start[1].si = 1.0 - s.ni;
        const Profile fit = sample.anneal(start);
        ASSERT_GT(fit[1].thick, 0.0) << sample.screen();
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
            EXPECT_NEAR(a.got, a.want, 3.0 * sigma)
                << a.name << ": " << a.n << " counts, fitted " << a.got << "\n" << sample.screen();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FourStartPoints, AnnealRecovery, ::testing::ValuesIn(starts));

}  // namespace
}  // namespace vyk::test
