// Spreading of single yield pieces: Gaussian kernels against the normal distribution's channel
// integrals, the table lookups, the fitted-range rule, the low-channel margin, the latent
// spectra, and the gamma kernel against the gamma distribution's area, mean and variance and
// against Romberg integration of its density.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "convolution_fixture.hpp"
#include "util/random.hpp"
#include "util/sort_spline.hpp"

namespace vyk::testing {
namespace {

constexpr float fwhm_of_sigma = 2.35482f;

TEST_F(ConvolutionTest, DeltaPieceKeepsAreaAndGetsTheTableWidth) {
    struct Case {
        float sigma;   // channels
        int nw;        // expected half-width
        double area;   // expected area
        double area_tol;
        double weight_tol;  // per weight against the normal channel integral
    } cases[] = {
        // sigma = 0.5: Simpson's rule overestimates (sum 1.0048), so the weights are scaled to 1.
        {0.5f, 5, 1.0, 1e-6, 2e-2},
        // sigma >= 1: the sum is just below 1 and stays.
        {1.0f, 5, 1.0, 1e-4, 1e-3},
        {3.0f, 15, 1.0, 1e-4, 2e-5},
        {10.0f, 48, 1.0, 1e-4, 2e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sigma);
        make(512);
        const float fwhm = c.sigma * fwhm_of_sigma * gain;
        table(1, 10, [&](int) { return fwhm; });
        piece(1, 256, 1800.0f, 1.0f);
        convolute_gauss(1, 1, 2);
        EXPECT_NEAR(model.strag.sigfwhm(1), c.sigma, 1e-5 * c.sigma);
        EXPECT_EQ(model.strag.kernel_halfwidth(1), c.nw);
        const Moments m = counts_moments();
        EXPECT_NEAR(m.area, c.area, c.area_tol);
        EXPECT_NEAR(m.mean, 256.0, 1e-4);
        for (int j = 0; j <= c.nw; ++j) {
            const double exact = normal_cdf((j + 0.5) / c.sigma) - normal_cdf((j - 0.5) / c.sigma);
            EXPECT_NEAR(secondary_arrays.counts(256 + j), exact, c.weight_tol) << j;
            EXPECT_EQ(secondary_arrays.counts(256 - j), secondary_arrays.counts(256 + j));
        }
        EXPECT_EQ(secondary_arrays.counts(256 + c.nw + 1), 0.0f);
        if (c.sigma >= 3.0f) {
            // Channel-integrated Gaussian: variance sigma^2 + 1/12.
            EXPECT_NEAR(std::sqrt(m.var - 1.0 / 12.0), c.sigma, 2e-4 * c.sigma);
            // FWHM in channels.
            EXPECT_NEAR(model.strag.sigfwhm(1) * fwhm_of_sigma, fwhm / gain, 1e-4 * fwhm);
        }
    }
}

// The kernel is Simpson's rule over each channel of the Gaussian sampled at half channels,
// scaled to 1 only when it sums above 1. The weights computed here in double from that closed
// form, one exponential per sample, against the kernel's: within 1e-6 of the peak weight over
// the widths a simulation meets (below a channel to far wider than the detector).
TEST_F(ConvolutionTest, KernelWeightsAreSimpsonOfTheSampledGaussian) {
    make(2048);
    for (const double sigma : {0.3, 0.5, 1.0, 2.2, 6.37, 9.9, 31.4, 150.0}) {
        SCOPED_TRACE(sigma);
        const int nw = build_gauss_kernel(1, static_cast<float>(sigma));
        const double s = static_cast<float>(sigma);
        auto sample = [&](int i) { return std::exp(-(i / 2.0) * (i / 2.0) / (2.0 * s * s)); };
        const double norm = std::sqrt(2.0 * std::acos(-1.0)) * s;
        std::vector<double> w(static_cast<std::size_t>(nw) + 1);
        w[0] = (sample(1) / 3.0 + 2.0 / 3.0) / norm;
        double total = w[0];
        for (int j = 1; j <= nw; ++j) {
            w[j] = ((sample(2 * j - 1) + sample(2 * j + 1)) / 6.0 + sample(2 * j) * 2.0 / 3.0) / norm;
            total += 2.0 * w[j];
        }
        if (total > 1.0)
            for (double& x : w) x /= total;
        for (int j = 0; j <= nw; ++j)
            EXPECT_NEAR(secondary_arrays.dsigmad(j, 1), w[j], 1e-6 * w[0]) << j;
    }
}

TEST_F(ConvolutionTest, GaussLookupInterpolatesWithoutExtrapolating) {
    // FWHM 10 + r keV in row r (energies 2000 - 50 (r - 1) keV).
    table(1, 10, [](int r) { return 10.0f + static_cast<float>(r); });
    struct Case {
        float E;
        int start_row;
        float fwhm;
        int row_after;
    } cases[] = {
        {1925.0f, 10, 12.5f, 3},   // between rows 2 (1950) and 3 (1900)
        {1900.0f, 10, 13.0f, 4},   // on row 3: the first bracket from the bottom is rows 3, 4
        {2100.0f, 10, 11.0f, 10},  // above row 1: row 1
        {1000.0f, 10, 20.0f, 10},  // below the start row: the start row, no extrapolation
        {1000.0f, 5, 15.0f, 5},    // below a start row of 5: row 5
        {1830.0f, 5, 14.4f, 5},    // inside rows 4..5 (1850..1800) from start 5
        {1700.0f, 1, 11.0f, 1},    // a start row below 2: row 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.E);
        secondary_arrays.counts.fill(0.0f);
        piece(1, 200, c.E, 1.0f);
        piece_handoff.depthres_row = c.start_row;
        convolute_gauss(1, 1, 2);
        EXPECT_NEAR(model.strag.sigfwhm(1), c.fwhm / fwhm_of_sigma / gain, 1e-5);
        EXPECT_EQ(piece_handoff.depthres_row, c.row_after);
    }
}

TEST_F(ConvolutionTest, GaussOnlyFillsTheFittedRange) {
    table(1, 5, [](int) { return 3.0f * fwhm_of_sigma * 2.0f; });  // sigma 3 channels
    roi(100, 300);
    // A piece below the range: the centre is dropped too, only channels >= 100 receive.
    piece(1, 95, 1900.0f, 1.0f);
    convolute_gauss(1, 1, 2);
    for (int c = 1; c < 100; ++c) EXPECT_EQ(secondary_arrays.counts(c), 0.0f) << c;
    double inside = 0;
    for (int c = 100; c <= 300; ++c) inside += secondary_arrays.counts(c);
    // Channels 100.. hold the part of the Gaussian beyond 4.5 sigma above the centre.
    const double expected = 1.0 - normal_cdf(4.5 / 3.0);
    EXPECT_NEAR(inside, expected, 2e-4);
    // A piece at the top edge keeps its lower half and the centre.
    secondary_arrays.counts.fill(0.0f);
    piece(1, 300, 1900.0f, 1.0f);
    convolute_gauss(1, 1, 2);
    EXPECT_EQ(secondary_arrays.counts(301), 0.0f);
    double kept = 0;
    for (int c = 1; c <= nch; ++c) kept += secondary_arrays.counts(c);
    EXPECT_NEAR(kept, normal_cdf(0.5 / 3.0), 2e-4);
}

TEST_F(ConvolutionTest, WideKernelCappedAtTheChannelCountKeepsItsDeficit) {
    make(20);
    table(1, 5, [](int) { return 10.0f * fwhm_of_sigma * 2.0f; });  // sigma 10 channels
    piece(1, 10, 1900.0f, 1.0f);
    convolute_gauss(1, 1, 2);
    EXPECT_EQ(model.strag.kernel_halfwidth(1), 19);
    double sum = secondary_arrays.dsigmad(0, 1);
    for (int j = 1; j <= 19; ++j) sum += 2.0 * secondary_arrays.dsigmad(j, 1);
    EXPECT_NEAR(sum, 2.0 * normal_cdf(19.5 / 10.0) - 1.0, 1e-4);
    EXPECT_LT(sum, 0.96);
}

TEST_F(ConvolutionTest, MarginWidensOnlyOutsideTheBayesianStageAndForceLines) {
    // sigma 20 channels: reach int(3.034854 * 20) + 1 = 61 > margin 0;
    // t = ln(0.01 * 61 / 10) = ln 0.061, K = int(20 sqrt(-2t)) + 1.
    const float sigma = 20.0f;
    const int expected = static_cast<int>(sigma * std::sqrt(-2.0 * std::log(0.061))) + 1;
    ASSERT_EQ(expected, 48);
    table(1, 5, [&](int) { return sigma * fwhm_of_sigma * 2.0f; });
    struct Case {
        bool mcmc, force;
        int start, after;
    } cases[] = {
        {false, false, 0, expected},
        {false, false, 60, 60},     // already wide enough: K <= margin
        {false, false, 61, 61},     // reach not beyond the margin
        {true, false, 0, 0},
        {false, true, 0, 0},
    };
    for (const Case& c : cases) {
        structure_settings.mcmc_running = c.mcmc;
        model.strag.flag_force_roi(1) = c.force;
        model.strag.ch_low_margin(1) = c.start;
        piece(1, 256, 1900.0f, 1.0f);
        convolute_gauss(1, 1, 2);
        EXPECT_EQ(model.strag.ch_low_margin(1), c.after);
    }
    // The gamma spread uses the 1e-3 cut: reach int(3.7169223 * 20) + 1 = 75.
    structure_settings.mcmc_running = false;
    model.strag.flag_force_roi(1) = false;
    model.strag.ch_low_margin(1) = 0;
    model.geo.exp_par(ExpPar::fwhm, 1) = 0.0f;
    secondary_arrays.sublayer_channel(2) = 2.0f * 400.0f;
    piece(1, 300, 1900.0f, 1.0f);
    convolute_gamma(1, 1, 2);
    EXPECT_EQ(model.strag.ch_low_margin(1),
              static_cast<int>(sigma * std::sqrt(-2.0 * std::log(0.075))) + 1);
}

TEST_F(ConvolutionTest, LatentSpectraFollowTheSpreadPieceAndItsRange) {
    allocate_latent();
    table(1, 5, [](int) { return 2.0f * fwhm_of_sigma * 2.0f; });  // sigma 2: n_w 10
    roi(50, 400);
    piece(1, 52, 1900.0f, 3.0f);
    convolute_gauss(1, 2, 2);
    for (int c = 1; c <= nch; ++c)
        EXPECT_EQ(secondary_arrays.b_ijk(1, 1, 2, c), secondary_arrays.counts(c)) << c;
    EXPECT_EQ(secondary_arrays.b_ijk_index(1, 1, 2, 1), 50);
    EXPECT_EQ(secondary_arrays.b_ijk_index(1, 1, 2, 2), 62);
    EXPECT_EQ(secondary_arrays.b_ijk_index(1, 1, 1, 1), nch);  // other layers untouched
    // A piece on the lowest channel of the range: the range includes the centre.
    piece(1, 50, 1900.0f, 1.0f);
    convolute_gauss(1, 3, 2);
    EXPECT_EQ(secondary_arrays.b_ijk_index(1, 1, 3, 1), 50);
    EXPECT_EQ(secondary_arrays.b_ijk_index(1, 1, 3, 2), 60);
}

TEST_F(ConvolutionTest, WithoutLatentSpectraNothingTouchesThem) {
    // b_ijk is not even created: any access would stop the checked build.
    table(1, 5, [](int) { return 6.0f; });
    piece(1, 100, 1900.0f, 1.0f);
    convolute_gauss(1, 1, 2);
    convolute_gauss_channels(1, 1900.0f, 1);
    secondary_arrays.sublayer_channel(2) = 2.0f * 150.0f;
    convolute_gamma(1, 1, 2);
    EXPECT_FALSE(secondary_arrays.b_ijk.allocated());
}

// ---- NRA pieces -------------------------------------------------------------------------

TEST_F(ConvolutionTest, NraLookupExtrapolatesFromTheLastRows) {
    // Rows at 2000, 1950, 1900 keV with FWHM 20, 25, 30 keV.
    table(1, 3, [](int r) { return 15.0f + 5.0f * static_cast<float>(r); });
    struct Case {
        float E, fwhm;
    } cases[] = {{2100.0f, 20.0f}, {2000.0f, 20.0f}, {1975.0f, 22.5f}, {1900.0f, 30.0f},
                 {1850.0f, 35.0f}, {1500.0f, 70.0f}};
    for (const Case& c : cases) {
        secondary_arrays.counts.fill(0.0f);
        piece(1, 200, 0.0f, 1.0f);
        convolute_gauss_channels(1, c.E, 1);
        EXPECT_NEAR(model.strag.sigfwhm(1), c.fwhm / fwhm_of_sigma / gain, 1e-5) << c.E;
        EXPECT_NEAR(counts_moments().area, 1.0, 1e-4);
    }
}

TEST_F(ConvolutionTest, NraZeroWidthReusesThePreviousKernelAndCentreAlwaysReceives) {
    table(1, 3, [](int r) { return r == 1 ? 12.0f : 0.0f; });
    secondary_arrays.depth(1, 1, 2, 2) = 0.0f;
    piece(1, 200, 0.0f, 1.0f);
    convolute_gauss_channels(1, 2000.0f, 1);  // FWHM 12 keV: sigma 2.548 channels
    const float sigma = model.strag.sigfwhm(1);
    const int nw = model.strag.kernel_halfwidth(1);
    secondary_arrays.counts.fill(0.0f);
    // Between rows 2 and 3 the FWHM is 0: the kernel stays.
    table(1, 3, [](int) { return 0.0f; });
    roi(300, 400);
    piece(1, 200, 0.0f, 1.0f);  // centre below the fitted range
    convolute_gauss_channels(1, 1920.0f, 1);
    EXPECT_EQ(model.strag.sigfwhm(1), sigma);
    EXPECT_EQ(model.strag.kernel_halfwidth(1), nw);
    EXPECT_EQ(secondary_arrays.counts(200), secondary_arrays.dsigmad(0, 1));
    EXPECT_EQ(secondary_arrays.counts(201), 0.0f);
}

// ---- Gamma kernel -------------------------------------------------------------------------

// Places the surface edge at channel edge (edet(2) = gain * edge, E0 behind no foil).
class GammaTest : public ConvolutionTest {
protected:
    void edge(float channel) { secondary_arrays.sublayer_channel(2) = gain * channel; }
    // The table's FWHM for a straggling width of sigma channels with detector FWHM det keV.
    void straggling(float sigma, float det) {
        model.geo.exp_par(ExpPar::fwhm, 1) = det;
        const float s = sigma * fwhm_of_sigma * gain;
        const float total = std::sqrt(s * s + det * det);
        table(1, 10, [&](int) { return total; });
    }
};

TEST_F(GammaTest, KernelHasTheGammaAreaMeanAndVariance) {
    struct Case {
        float h, sigma;   // distance below the edge and straggling width, channels
        double tol_area;
    } cases[] = {
        {60.0f, 6.0f, 1e-4},   // alpha 100
        {20.0f, 8.0f, 1e-4},   // alpha 6.25: skewed
        {200.0f, 4.0f, 1e-4},  // alpha 2500: nearly Gaussian
        {5.0f, 6.0f, 1e-6},    // alpha < 1: the deficit goes to the edge channel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        make(512);
        straggling(c.sigma, 10.0f);
        edge(400.0f);
        const int n = 400 - static_cast<int>(c.h);
        piece(1, n, 1900.0f, 1.0f);
        convolute_gamma(1, 1, 2);
        EXPECT_NEAR(model.strag.sigfwhm(1), c.sigma, 1e-4 * c.sigma);
        const Moments m = counts_moments();
        EXPECT_NEAR(m.area, 1.0, c.tol_area);
        // The distance x = edge - channel has a gamma distribution of mean h and standard
        // deviation sigma; binned on channels of width 1 the variance grows by 1/12.
        if (c.h > c.sigma) {
            EXPECT_NEAR(400.0 - m.mean, c.h, 2e-3 * c.h);
            EXPECT_NEAR(std::sqrt(m.var - 1.0 / 12.0), c.sigma, 3e-3 * c.sigma);
        }
        // Nothing lands above the edge channel.
        for (int ch = 401; ch <= nch; ++ch) EXPECT_EQ(secondary_arrays.counts(ch), 0.0f) << ch;
    }
}

TEST_F(GammaTest, ClosedFormWeightsAgreeWithRomberg) {
    const float h = 30.0f, sigma = 7.0f;
    straggling(sigma, 0.0f);
    edge(300.0f);
    piece(1, 270, 1900.0f, 1.0f);
    convolute_gamma(1, 1, 2);
    const float alpha = (h / sigma) * (h / sigma), beta = h / (sigma * sigma);
    int compared = 0;
    for (int c = 200; c <= 300; ++c) {
        const float xc = h - static_cast<float>(c - 270);
        const float a = xc - 0.5f, b = xc + 0.5f;
        if (a < 0.1f) continue;  // the density is held flat below 0.1
        std::array<float, 40> work{};
        int levels = 40;
        float step = (b - a) / 5555.0f, result = 0, err = 0;
        int status = 0;
        step_integrate(a, b, 1e-7f, levels, step,
                       [](float x, float s, float r) { return gamma_density(x, s, r); }, alpha,
                       beta, work, result, err, status);
        EXPECT_NEAR(secondary_arrays.counts(c), result, 2e-6 + 1e-4 * result) << c;
        ++compared;
    }
    EXPECT_GT(compared, 60);
}

TEST_F(GammaTest, PiecesAtTheEdgeOrWithoutStragglingAreAddedUnspread) {
    allocate_latent();
    // At the edge (h = 0) and above it.
    straggling(5.0f, 10.0f);
    edge(300.0f);
    for (int n : {300, 305}) {
        secondary_arrays.counts.fill(0.0f);
        piece(1, n, 1900.0f, 2.0f);
        convolute_gamma(1, 1, 2);
        EXPECT_EQ(secondary_arrays.counts(n), 2.0f);
        EXPECT_EQ(counts_moments().area, 2.0);
        EXPECT_EQ(secondary_arrays.b_ijk(1, 1, 1, n), 2.0f);
    }
    EXPECT_EQ(secondary_arrays.b_ijk_index(1, 1, 1, 1), 300);
    EXPECT_EQ(secondary_arrays.b_ijk_index(1, 1, 1, 2), 305);
    // The table holds only the detector's width: nothing to spread.
    secondary_arrays.counts.fill(0.0f);
    table(1, 10, [](int) { return 10.0f; });
    piece(1, 250, 1900.0f, 1.5f);
    convolute_gamma(1, 2, 2);
    EXPECT_EQ(secondary_arrays.counts(250), 1.5f);
    EXPECT_EQ(counts_moments().area, 1.5);
    EXPECT_EQ(secondary_arrays.b_ijk(1, 1, 2, 250), 1.5f);
}

TEST_F(GammaTest, ShallowPiecesTakeTheQuarterChannelDistribution) {
    straggling(2.0f, 0.0f);
    edge(300.1f);  // h = 0.1 for a piece at channel 300
    piece(1, 300, 1900.0f, 1.0f);
    convolute_gamma(1, 1, 2);
    const std::array<float, 8> first = [] {
        std::array<float, 8> a{};
        for (int i = 0; i < 8; ++i) a[i] = secondary_arrays.counts(300 - i);
        return a;
    }();
    secondary_arrays.counts.fill(0.0f);
    edge(300.25f);  // h = 0.25
    piece(1, 300, 1900.0f, 1.0f);
    convolute_gamma(1, 1, 2);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(secondary_arrays.counts(300 - i), first[i], 1e-6) << i;
    EXPECT_NEAR(counts_moments().area, 1.0, 1e-6);
}

TEST_F(GammaTest, BeamFoilShiftsTheEdgeByTheKinematicFactor) {
    // Behind a foil the beam has 1900 keV instead of 2000: the surface edge lies
    // K * 100 keV lower than edet(2) says; with K = 0.8 and gain 2 that is 40 channels.
    straggling(4.0f, 0.0f);
    model.kin.recoi(1, 1) = 0.8f;
    model.kin.e0_beamfoil(1) = 1900.0f;
    edge(400.0f);
    piece(1, 330, 1900.0f, 1.0f);  // h = 400 - 40 - 330 = 30
    convolute_gamma(1, 1, 2);
    const Moments m = counts_moments();
    EXPECT_NEAR(360.0 - m.mean, 30.0, 0.1);
}

}  // namespace
}  // namespace vyk::testing
