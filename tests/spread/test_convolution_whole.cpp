// Whole-spectrum convolution: the constant-width kernel against the normal distribution's
// channel integrals, the source and target ranges of modes 0, 1 and -1, the energy-dependent
// width, and the handling of empty, negative and out-of-range channels.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "convolution_fixture.hpp"
#include "spread/whole_convolution.hpp"

namespace vyk::testing {
namespace {

constexpr float fwhm_of_sigma = 2.35482f;

class SpectrumConvolutionTest : public ConvolutionTest {
protected:
    // Constant detector FWHM of sigma channels.
    void detector_sigma(float sigma) {
        model.geo.exp_par(ExpPar::fwhm, 1) = sigma * fwhm_of_sigma * gain;
        model.geo.exp_par(ExpPar::fwhm_slope, 1) = 0.0f;
    }
    float& tot(int c) { return secondary_arrays.totspc(c, 1); }
    float& cnt(int c) { return secondary_arrays.counts(c); }
    // Fraction of a unit source at s that a channel-integrated Gaussian of width sigma puts
    // into channels a..b.
    static double kept(int s, int a, int b, double sigma) {
        return normal_cdf((b + 0.5 - s) / sigma) - normal_cdf((a - 0.5 - s) / sigma);
    }
};

TEST_F(SpectrumConvolutionTest, ConstantWidthMode0SpreadsInsideTheFittedRangeOnly) {
    detector_sigma(4.0f);
    roi(50, 400);
    secondary_arrays.dsigmad.fill(7.0f);  // a stale kernel is rebuilt, not used
    tot(200) = 1.0f;
    tot(10) = 5.0f;   // outside the range: untouched
    tot(450) = -3.0f;
    convolute_spectrum(0);
    EXPECT_EQ(tot(10), 5.0f);
    EXPECT_EQ(tot(450), -3.0f);
    tot(10) = 0.0f;
    tot(450) = 0.0f;
    const Moments m = totspc_moments();
    EXPECT_NEAR(m.area, 1.0, 1e-4);
    EXPECT_NEAR(m.mean, 200.0, 1e-4);
    EXPECT_NEAR(std::sqrt(m.var - 1.0 / 12.0), 4.0, 1e-3);
    EXPECT_NEAR(model.strag.sigfwhm(1), 4.0f, 1e-5);
    for (int j = 0; j <= 10; ++j) EXPECT_NEAR(tot(200 + j), kept(200, 200 + j, 200 + j, 4.0), 2e-5);
}

TEST_F(SpectrumConvolutionTest, ConstantWidthMode0LosesWhatFallsPastTheRange) {
    detector_sigma(4.0f);
    roi(50, 400);
    tot(398) = 1.0f;
    tot(52) = 2.0f;
    convolute_spectrum(0);
    double upper = 0, lower = 0;
    for (int c = 50; c <= 225; ++c) lower += tot(c);
    for (int c = 226; c <= 400; ++c) upper += tot(c);
    EXPECT_NEAR(upper, kept(398, 50, 400, 4.0), 1e-4);
    EXPECT_NEAR(lower, 2.0 * kept(52, 50, 400, 4.0), 2e-4);
    EXPECT_EQ(tot(401), 0.0f);
    EXPECT_EQ(tot(49), 0.0f);
}

TEST_F(SpectrumConvolutionTest, RangeNarrowerThanTheKernelSpreadsEachSourceOnce) {
    detector_sigma(4.0f);  // half-width 20 channels
    roi(100, 105);
    double expected = 0;
    for (int c = 100; c <= 105; ++c) {
        tot(c) = 1.0f;
        expected += kept(c, 100, 105, 4.0);
    }
    convolute_spectrum(0);
    double total = 0;
    for (int c = 1; c <= nch; ++c) total += tot(c);
    EXPECT_NEAR(total, expected, 1e-4);
    EXPECT_NEAR(tot(100), tot(105), 1e-6);
}

TEST_F(SpectrumConvolutionTest, ConstantWidthMode1SpreadsTheMarginsToo) {
    detector_sigma(4.0f);  // half-width 20: sources 80 .. 320 for the range 100 .. 300
    roi(100, 300);
    cnt(85) = 1.0f;   // in the lower margin: spread
    cnt(315) = 2.0f;  // in the upper margin: spread, also above the range
    cnt(50) = 4.0f;   // beyond the margin: kept as it is
    cnt(200) = -1.0f; // negative: emptied
    convolute_spectrum(1);
    EXPECT_EQ(cnt(50), 4.0f);
    cnt(50) = 0.0f;
    double low = 0, high = 0;
    for (int c = 1; c <= 200; ++c) low += cnt(c);
    for (int c = 201; c <= nch; ++c) high += cnt(c);
    EXPECT_NEAR(low, 1.0, 1e-4);
    EXPECT_NEAR(high, 2.0, 2e-4);
    EXPECT_EQ(cnt(200), 0.0f);
    // The margin channels themselves were spread: they keep only their centre weight.
    EXPECT_NEAR(cnt(85), kept(85, 85, 85, 4.0), 1e-6);
    EXPECT_NEAR(cnt(315), 2.0 * kept(315, 315, 315, 4.0), 1e-6);
    EXPECT_NEAR(cnt(335), 2.0 * kept(315, 335, 335, 4.0), 1e-6);
}

TEST_F(SpectrumConvolutionTest, Mode1NothingFallsBelowChannelOneOrAboveTheLast) {
    make(64);
    detector_sigma(3.0f);
    roi(1, 64);
    cnt(2) = 1.0f;
    cnt(63) = 1.0f;
    convolute_spectrum(1);
    double total = 0;
    for (int c = 1; c <= 64; ++c) total += cnt(c);
    EXPECT_NEAR(total, kept(2, 1, 64, 3.0) + kept(63, 1, 64, 3.0), 2e-4);
}

TEST_F(SpectrumConvolutionTest, EnergyDependentWidthFollowsTheChannelEnergy) {
    // FWHM(E) = 5 keV + 0.01 E; gain 2 keV per channel.
    model.geo.exp_par(ExpPar::fwhm, 1) = 5.0f;
    model.geo.exp_par(ExpPar::fwhm_slope, 1) = 0.01f;
    roi(50, 450);
    for (int mode : {0, 1}) {
        for (int ch : {100, 400}) {
            SCOPED_TRACE(mode * 1000 + ch);
            secondary_arrays.totspc.fill(0.0f);
            secondary_arrays.counts.fill(0.0f);
            (mode == 0 ? tot(ch) : cnt(ch)) = 1.0f;
            convolute_spectrum(mode);
            const double sigma = (5.0 + 0.01 * 2.0 * ch) / 2.35482 / 2.0;
            const Moments m = mode == 0 ? totspc_moments() : counts_moments();
            // Point-sampled Gaussian scaled to unit sum: variance sigma^2 without the 1/12 of a
            // channel-integrated one.
            EXPECT_NEAR(m.area, 1.0, 1e-5);
            EXPECT_NEAR(m.mean, ch, 1e-4);
            EXPECT_NEAR(std::sqrt(m.var), sigma, 1e-4 * sigma);
            EXPECT_NEAR(model.strag.sigfwhm(1), sigma, 1e-5 * sigma);
        }
    }
}

TEST_F(SpectrumConvolutionTest, ConstantAndEnergyDependentKernelsDifferByTheChannelIntegral) {
    // The same width of 3 channels: the stored kernel integrates the Gaussian over each channel
    // (variance + 1/12), the per-channel kernel samples it at the channel centres.
    roi(50, 450);
    detector_sigma(3.0f);
    tot(250) = 1.0f;
    convolute_spectrum(0);
    const double var_constant = totspc_moments().var;
    secondary_arrays.totspc.fill(0.0f);
    // A slope so small that the width stays 3 channels to 1e-6.
    model.geo.exp_par(ExpPar::fwhm_slope, 1) = 1e-9f;
    tot(250) = 1.0f;
    convolute_spectrum(0);
    const double var_sampled = totspc_moments().var;
    EXPECT_NEAR(var_constant, 9.0 + 1.0 / 12.0, 2e-3);
    EXPECT_NEAR(var_sampled, 9.0, 2e-3);
}

TEST_F(SpectrumConvolutionTest, WidthIsAtLeastOneChannel) {
    model.geo.exp_par(ExpPar::fwhm, 1) = 0.1f;
    model.geo.exp_par(ExpPar::fwhm_slope, 1) = 1e-6f;
    roi(50, 450);
    cnt(200) = 1.0f;
    convolute_spectrum(1);
    EXPECT_EQ(model.strag.sigfwhm(1), 1.0f);
    EXPECT_EQ(model.strag.kernel_halfwidth(1), 5);
    const Moments m = counts_moments();
    EXPECT_NEAR(m.area, 1.0, 1e-6);
    EXPECT_NEAR(m.var, 1.0, 1e-4);
}

TEST_F(SpectrumConvolutionTest, ModeMinusOneWidensTowardsTheBottom) {
    // The double-scattering caller's range 1 .. 400; width 1 channel at the top, so 3 at the
    // bottom: lo = 1, hi = 400 + int(4.798526) + 1 = 405.
    model.geo.exp_par(ExpPar::fwhm, 1) = 1.0f * fwhm_of_sigma * gain;
    model.geo.exp_par(ExpPar::fwhm_slope, 1) = 0.0f;
    roi(1, 400);
    const int lo = 1, hi = 405;
    cnt(30) = 1.0f;
    cnt(450) = 7.0f;  // outside the range: emptied, not spread
    convolute_spectrum(-1);
    const double f = 3.0 - 2.0 * (30 - lo) / double(hi - lo);
    Moments m = counts_moments();
    EXPECT_NEAR(m.area, 1.0, 1e-5);
    EXPECT_NEAR(std::sqrt(m.var), f, 1e-4 * f);
    EXPECT_EQ(cnt(450), 0.0f);
    // The top of the range: width 1 channel, half-width 5.
    secondary_arrays.counts.fill(0.0f);
    cnt(hi) = 1.0f;
    convolute_spectrum(-1);
    EXPECT_EQ(model.strag.kernel_halfwidth(1), 5);
    EXPECT_NEAR(model.strag.sigfwhm(1), 1.0f, 1e-6);
    m = counts_moments();
    EXPECT_NEAR(std::sqrt(m.var), 1.0, 1e-4);
    // The bottom channel's kernel is three times wider (cut at channel 1).
    secondary_arrays.counts.fill(0.0f);
    cnt(lo) = 1.0f;
    convolute_spectrum(-1);
    EXPECT_NEAR(model.strag.sigfwhm(1), 3.0f, 1e-5);
    EXPECT_EQ(model.strag.kernel_halfwidth(1), 15);
}

// A range given to the call stands for the fitted one, which stays as it is: the
// double-scattering background is smoothed over the whole spectrum whatever is fitted.
TEST_F(SpectrumConvolutionTest, GivenRangeTakesThePlaceOfTheFittedOne) {
    model.geo.exp_par(ExpPar::fwhm, 1) = 1.0f * fwhm_of_sigma * gain;
    model.geo.exp_par(ExpPar::fwhm_slope, 1) = 0.0f;
    roi(1, 400);
    cnt(30) = 1.0f;
    convolute_spectrum(-1);
    std::vector<float> fitted_range(nch, 0.0f);
    for (int c = 1; c <= nch; ++c) fitted_range[size_t(c - 1)] = cnt(c);
    secondary_arrays.counts.fill(0.0f);
    roi(200, 300);
    cnt(30) = 1.0f;
    convolute_spectrum(-1, 1, 400);
    for (int c = 1; c <= nch; ++c) EXPECT_EQ(cnt(c), fitted_range[size_t(c - 1)]) << c;
    EXPECT_EQ(model.kind.roi_start(1, 1), 200);
    EXPECT_EQ(model.kind.roi_end(1, 1), 300);
}

TEST_F(SpectrumConvolutionTest, OtherModesChangeNothing) {
    detector_sigma(4.0f);
    tot(100) = 1.0f;
    cnt(100) = 2.0f;
    for (int mode : {2, -2, 5}) convolute_spectrum(mode);
    for (int c = 1; c <= nch; ++c) {
        EXPECT_EQ(tot(c), c == 100 ? 1.0f : 0.0f);
        EXPECT_EQ(cnt(c), c == 100 ? 2.0f : 0.0f);
    }
}

}  // namespace
}  // namespace vyk::testing
