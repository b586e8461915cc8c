#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "measured/peak_analysis.hpp"
#include "measured/peak_fit.hpp"
#include "support/scratch_folder.hpp"
#include "model/lld_channel.hpp"
#include "util/messages.hpp"

namespace vyk {
namespace {

constexpr double fwhm_per_sigma = 2.354820045;  // 2 sqrt(2 ln 2)

// One spectrum (geometry 1) of n channels with its resolution and gain, the arrays of the
// analysis created as the sample allocation creates them, and a peak file in a scratch folder.
class PeakAnalysisTest : public ::testing::Test {
protected:
    void SetUp() override {
        fresh();
        set_screen_stream(&screen_);
        set_log_stream(&log_);
    }
    void TearDown() override {
        peak_analysis.peak_file.close();
        set_screen_stream(nullptr);
        set_log_stream(nullptr);
        fresh();
    }
    static void fresh() {
        reset_run_settings();
        reset_sample_model();
        release_secondary_arrays();
        reset_peak_analysis();
    }

    // Spectrum counts[i] in channel i + 1; resolution FWHM and gain (keV, keV per channel).
    void spectrum(const std::vector<float>& counts, float fwhm = 0.0f, float gain = 1.0f) {
        const long n = long(counts.size());
        const long nch = std::max(n, 1L);
        model.geo.exp_par.allocate("exp_par", 11, 1);
        model.geo.exp_par.fill(0.0f);
        model.geo.exp_par(ExpPar::fwhm, 1) = fwhm;
        model.geo.exp_par(ExpPar::calib_gain, 1) = gain;
        model.kind.nchannels.allocate("nchannels", 1);
        model.kind.nchannels(1) = int(n);
        model.kind.flag_lld.allocate("flag_lld", 1);
        model.kind.flag_lld_off.allocate("flag_lld_off", 1);
        model.kind.flag_lld(1) = model.kind.flag_lld_off(1) = false;
        model.pile.ch_lld.allocate("ch_lld", 1);
        model.pile.ch_lld(1) = 0;
        SecondaryArrays& s = secondary_arrays;
        s.data.allocate("data", nch, 1);
        for (FArray<float, 1>* a : {&s.daxx, &s.sdata, &s.aspline, &s.bspline, &s.cspline, &s.dspline}) {
            a->allocate("work", Dim(0, nch - 1));
            a->fill(0.0f);
        }
        for (long c = 1; c <= n; ++c) s.data(c, 1) = counts[std::size_t(c - 1)];
        run_state.iong = 1;
    }
    // The analysis as the simulate driver runs it, with the peak file; returns its lines.
    std::vector<std::string> analyse(int smooth = 0) {
        options.smooth_flag = smooth;
        const std::string name = folder_.file("run.pe");
        EXPECT_TRUE(peak_analysis.peak_file.open(name));
        analyse_spectrum_peaks(true, true);
        peak_analysis.peak_file.close();
        std::ifstream in(name);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // The numbers of the "Peak" or "Edge" lines: (mean, FWHM) pairs.
    static std::vector<std::pair<double, double>> structures(const std::vector<std::string>& lines,
                                                             const std::string& label) {
        std::vector<std::pair<double, double>> r;
        for (const std::string& l : lines) {
            if (l.rfind(label, 0) != 0) continue;
            EXPECT_EQ(l.substr(8, 7), " mean= ") << l;
            EXPECT_EQ(l.substr(23, 6), " FWHM=") << l;
            r.emplace_back(std::stod(l.substr(15, 8)), std::stod(l.substr(29, 7)));
        }
        return r;
    }

    static std::vector<float> gaussian_on(std::vector<float> v, double centre, double sigma,
                                          double height) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            const double d = (double(i) - centre) / sigma;
            v[i] += float(height * std::exp(-0.5 * d * d));
        }
        return v;
    }
    // A falling edge at index centre: from top to bottom, smeared by a Gaussian of sigma.
    static std::vector<float> falling_edge(int n, double centre, double sigma, double top,
                                           double bottom) {
        std::vector<float> v(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            v[std::size_t(i)] = float(bottom + (top - bottom) * 0.5 *
                                                   std::erfc((i - centre) / (std::sqrt(2.0) * sigma)));
        return v;
    }

    testing::ScratchFolder folder_;
    std::ostringstream screen_, log_;
};

TEST_F(PeakAnalysisTest, StructureWeight) {
    struct Case {
        float h, w, tol;
    };
    const Case cases[] = {{0.5f, 2444.0f, 5.0f}, {1.0f, 200.0f, 2.0f}, {3.0f, 10.0f, 0.3f},
                          {10.0f, 1.16f, 0.02f}, {15.0f, 0.50f, 0.02f}, {15.5f, 0.25f, 0.0f},
                          {40.0f, 0.25f, 0.0f}};
    for (const Case& c : cases) EXPECT_NEAR(structure_weight(c.h), c.w, c.tol) << c.h;
}

TEST_F(PeakAnalysisTest, EdgeWindowOfTwoPointsIsDropped) {
    // An edge at 50 between peaks at 49 and 51: its window is channels 49 and 50 only.
    PeakAnalysis& p = peak_analysis;
    FArray<float, 1> counts, slope;
    counts.allocate("counts", Dim(0, 100));
    slope.allocate("slope", Dim(0, 100));
    counts.fill(0.0f);
    slope.fill(0.0f);
    int npeaks = 2, nedges = 1;
    p.peak_pos(1) = 49.0f;
    p.peak_pos(2) = 51.0f;
    p.edge_pos(1) = 50.0f;
    p.rise_list(1) = 50;
    fit_peaks_edges(npeaks, p.peak_pos, p.peak_fwhm, nedges, p.edge_pos, p.edge_fwhm, counts, slope,
                    p.smooth_weights, p.peak_list, p.rise_list, 0.1f, 100);
    EXPECT_EQ(npeaks, 2);
    EXPECT_NEAR(p.peak_pos(1), 49.0f, 0.25f);  // the centre may move 2 s
    EXPECT_NEAR(p.peak_pos(2), 51.0f, 0.25f);
    EXPECT_EQ(nedges, 0);
    EXPECT_EQ(p.edge_pos(1), 0.0f);
}

TEST_F(PeakAnalysisTest, SplitGaussianFitOfOneWindow) {
    // Window channels 51..150 of a split Gaussian: mode at channel 101 (index 100), left width
    // 3, right width 6, height 500 on a background of 20. Its mean is 101 + sqrt(2/pi) (6 - 3).
    struct Case {
        double sl, sr;
    };
    for (const Case c : {Case{4.0, 4.0}, Case{3.0, 6.0}}) {
        FArray<float, 1> y;
        y.allocate("y", Dim(0, 199));
        for (int i = 0; i < 200; ++i) {
            const double d = double(i) - 100.0;
            const double sg = d <= 0 ? c.sl : c.sr;
            y(i) = float(20.0 + 500.0 * std::exp(-0.5 * d * d / (sg * sg)));
        }
        float pos = 101.0f, sl = 0.0f, sr = 0.0f;
        ASSERT_TRUE(fit_peaks_step(y, 51, 150, pos, sl, sr, +1, 2.0f));
        EXPECT_NEAR(pos, 101.0 + std::sqrt(2.0 / M_PI) * (c.sr - c.sl), 0.05);
        EXPECT_NEAR(sl, c.sl, 0.02 * c.sl);
        EXPECT_NEAR(sr, c.sr, 0.02 * c.sr);
        // The same structure as a minimum of the negated values.
        for (int i = 0; i < 200; ++i) y(i) = -y(i);
        float pos2 = 101.0f;
        ASSERT_TRUE(fit_peaks_step(y, 51, 150, pos2, sl, sr, -1, 2.0f));
        EXPECT_NEAR(pos2, pos, 1e-3);
    }
    // A window of fewer than three points is not fitted.
    FArray<float, 1> y;
    y.allocate("y", Dim(0, 9));
    y.fill(1.0f);
    float pos = 5.0f, sl = 7.0f, sr = 7.0f;
    EXPECT_FALSE(fit_peaks_step(y, 4, 5, pos, sl, sr, +1, 1.0f));
    EXPECT_EQ(pos, 5.0f);
    EXPECT_EQ(sl, 7.0f);
}

TEST_F(PeakAnalysisTest, GaussianPeakAndEdgeInThePeakFile) {
    // Resolution 15 keV at 1.6667 keV per channel: width scale s = 2 channels. A Gaussian of
    // sigma 4 at index 300 (channel 301) on a plateau that falls at index 700 (channel 701)
    // with sigma 5. The edge is fitted on the central difference of the counts, whose width
    // is sqrt(5^2 + 1/3) (the difference averages the slope over two channels).
    const double sp = 4.0, se = 5.0;
    std::vector<float> v = gaussian_on(falling_edge(1024, 700.0, se, 400.0, 10.0), 300.0, sp, 2000.0);
    spectrum(v, 15.0f, 15.0f / 9.0f);
    const std::vector<std::string> lines = analyse();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Spectrum   1");
    EXPECT_EQ(lines[1], "");
    const auto peaks = structures(lines, "Peak ");
    const auto edges = structures(lines, "Edge ");
    ASSERT_EQ(peaks.size(), 1u);
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(lines[2].substr(0, 8), "Peak   1");
    EXPECT_NEAR(peaks[0].first, 301.0, 0.015);
    EXPECT_NEAR(peaks[0].second, fwhm_per_sigma * sp, 0.015);  // the file's 2 decimals
    EXPECT_NEAR(edges[0].first, 701.0, 0.015);
    const double se_eff = std::sqrt(se * se + 1.0 / 3.0);
    EXPECT_NEAR(edges[0].second, fwhm_per_sigma * se_eff, 0.015);
    EXPECT_EQ(peak_analysis.npeaks, 1);
    EXPECT_EQ(peak_analysis.nedges, 1);

    // Weights: raised across both structures, the base weight elsewhere.
    const FArray<float, 1>& w = peak_analysis.smooth_weights;
    EXPECT_EQ(w(100), 0.1f);
    EXPECT_EQ(w(500), 0.1f);
    EXPECT_EQ(w(1000), 0.1f);
    EXPECT_NEAR(w(300), structure_weight(float(1.17741 * sp)), 0.05 * structure_weight(float(1.17741 * sp)));
    EXPECT_GT(w(700), 1.0f);
    // The smoothed spectrum stays close to the noise-free counts; data untouched without
    // smoothing switched on.
    EXPECT_NEAR(secondary_arrays.sdata(300), v[300], 0.02 * v[300]);
    EXPECT_NEAR(secondary_arrays.sdata(100), v[100], 0.01 * v[100]);
    EXPECT_EQ(secondary_arrays.data(301, 1), v[300]);
    EXPECT_EQ(screen_.str().find("Smoothing the data"), std::string::npos);
}

TEST_F(PeakAnalysisTest, SmoothedDataReplaceTheCounts) {
    std::vector<float> v(512);
    for (int i = 0; i < 512; ++i) v[std::size_t(i)] = 100.0f + ((i % 2) ? 10.0f : -10.0f);
    spectrum(v);
    analyse(1);
    EXPECT_NE(screen_.str().find("Smoothing the data\n"), std::string::npos);
    // The alternating noise is smoothed away; the last channel takes the one before it.
    for (int c : {10, 200, 400}) EXPECT_NEAR(secondary_arrays.data(c, 1), 100.0f, 2.0f) << c;
    EXPECT_EQ(secondary_arrays.data(512, 1), secondary_arrays.data(511, 1));
}

TEST_F(PeakAnalysisTest, FlatSpectrumHasNoStructures) {
    spectrum(std::vector<float>(1024, 250.0f));
    const std::vector<std::string> lines = analyse();
    EXPECT_EQ(lines, (std::vector<std::string>{"Spectrum   1", ""}));
    EXPECT_EQ(peak_analysis.npeaks, 0);
    EXPECT_EQ(peak_analysis.nedges, 0);
    for (int i : {0, 1, 500, 1022, 1023}) {
        EXPECT_EQ(peak_analysis.smooth_weights(i), 0.1f);
        EXPECT_NEAR(secondary_arrays.sdata(i), 250.0f, 1e-2f) << i;
    }
    EXPECT_FALSE(model.kind.flag_lld(1));
}

TEST_F(PeakAnalysisTest, WidePeakGetsTheLargestWidth) {
    // Half widths above 15 channels: FWHM 30, inner zones 0.25, outer zones sqrt(0.25). Width
    // scale s = 7, so that the slope's extremes 20 channels from the peak belong to it; a step
    // up at index 100 is the first rising edge (else the peak's own rising flank would be
    // taken for the leading edge and the peak dropped).
    std::vector<float> v(1024);
    for (int i = 0; i < 1024; ++i)
        v[std::size_t(i)] = float(5.0 + 195.0 * 0.5 * std::erfc(-(i - 100.0) / (std::sqrt(2.0) * 5.0)));
    spectrum(gaussian_on(v, 500.0, 20.0, 3000.0), 15.0f, 15.0f / 31.5f);
    const auto peaks = structures(analyse(), "Peak ");
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_NEAR(peaks[0].first, 501.0, 0.5);
    EXPECT_EQ(peaks[0].second, 30.0);
    const FArray<float, 1>& w = peak_analysis.smooth_weights;
    // Channel 501: the inner zones reach 7 + 42 channels from it, the outer ones 28 further
    // (weight of channel c at index c - 1).
    ASSERT_EQ(peak_analysis.nedges, 1);
    EXPECT_NEAR(peak_analysis.edge_pos(1), 101.0f, 0.5f);
    EXPECT_EQ(w(490), 0.25f);
    EXPECT_EQ(w(520), 0.25f);
    EXPECT_EQ(w(440), 0.5f);
    EXPECT_EQ(w(560), 0.5f);
    EXPECT_EQ(w(400), 0.1f);
    EXPECT_EQ(w(600), 0.1f);
}

TEST_F(PeakAnalysisTest, PeakOnTheLeadingEdgeSetsTheDiscriminatorChannel) {
    // Counts rise at index 60 from 2 to 800, with a peak at index 62 on the rise; width scale
    // s = 2, so a peak up to 6.5 channels right of the edge belongs to it.
    std::vector<float> v(1024);
    for (int i = 0; i < 1024; ++i)
        v[std::size_t(i)] = float(2.0 + 798.0 * 0.5 * std::erfc(-(i - 60.0) / (std::sqrt(2.0) * 3.0)));
    v = gaussian_on(v, 62.0, 2.0, 600.0);
    spectrum(v, 15.0f, 15.0f / 9.0f);
    const std::vector<std::string> lines = analyse();
    EXPECT_TRUE(structures(lines, "Peak ").empty());
    ASSERT_TRUE(model.kind.flag_lld(1));
    // From the edge's channel up to a tenth of the spectrum the counts are above 5 and rise
    // by less than 5 % only past the rise.
    const int e = peak_analysis.rise_list(1);
    int count = 0;
    for (int ch = e; ch <= 102; ++ch) {
        const float d = secondary_arrays.data(ch, 1);
        if (d <= 5.0f || (secondary_arrays.data(ch + 1, 1) - d) / d >= 0.05f) ++count;
    }
    EXPECT_EQ(model.pile.ch_lld(1), e + count);
    EXPECT_GE(e, 55);
    EXPECT_LE(e, 62);
}

TEST_F(PeakAnalysisTest, DiscriminatorChannelSearch) {
    std::vector<float> v(100, 100.0f);
    for (int c = 1; c <= 4; ++c) v[std::size_t(c - 1)] = 3.0f;    // at most 5 counts
    v[4] = 50.0f;                                                  // channel 5 rises 100 %
    spectrum(v);
    find_lld_channel(2.0f);  // channels 2..10: 2, 3, 4 (<= 5) and 5 (rise)
    EXPECT_EQ(model.pile.ch_lld(1), 2 + 4);
    EXPECT_TRUE(model.kind.flag_lld(1));
    find_lld_channel(1.0f);  // runs once per spectrum
    EXPECT_EQ(model.pile.ch_lld(1), 6);

    spectrum(v);
    find_lld_channel(10.5f);  // above a tenth of the channels
    EXPECT_FALSE(model.kind.flag_lld(1));
    spectrum(v);
    model.kind.flag_lld_off(1) = true;
    find_lld_channel(2.0f);
    EXPECT_FALSE(model.kind.flag_lld(1));
}

TEST_F(PeakAnalysisTest, TooShortAndTooLongSpectra) {
    for (int n : {0, 1, 5}) {
        SCOPED_TRACE(n);
        std::vector<float> v(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) v[std::size_t(i)] = float(10 * (i + 1));
        spectrum(v);
        const std::vector<std::string> lines = analyse(1);
        EXPECT_EQ(lines, (std::vector<std::string>{"Spectrum   1", ""}));
        for (int c = 1; c <= n; ++c) EXPECT_EQ(secondary_arrays.data(c, 1), float(10 * c));
    }
    // Six channels: smoothed, nothing to report; the last channel takes the one before it.
    spectrum({10, 20, 30, 40, 50, 60});
    EXPECT_EQ(analyse(1).size(), 2u);
    EXPECT_EQ(secondary_arrays.data(1, 1), 10.0f);
    EXPECT_EQ(secondary_arrays.data(6, 1), secondary_arrays.data(5, 1));
    EXPECT_EQ(peak_analysis.smooth_weights(3), 0.1f);

    spectrum(std::vector<float>(4097, 7.0f));
    EXPECT_TRUE(analyse(1).empty());
    EXPECT_NE(screen_.str().find("Not smoothing the data iong="), std::string::npos);
    EXPECT_NE(screen_.str().find(" has more than 4096 channels"), std::string::npos);
}

TEST_F(PeakAnalysisTest, LocalMaximumMustBeTheHighestAround) {
    // Index 50 is a local maximum but index 52 is higher, within int(5 s + 0.5) = 3.
    std::vector<float> v(200, 10.0f);
    v[50] = 500.0f;
    v[51] = 400.0f;
    v[52] = 600.0f;
    spectrum(v);
    const FArray<float, 1>& y = secondary_arrays.daxx;
    for (int i = 0; i < 200; ++i) secondary_arrays.daxx(i) = v[std::size_t(i)];
    FArray<float, 1> sigma;
    sigma.allocate("sigma", Dim(0, 199));
    for (int i = 0; i < 200; ++i) sigma(i) = v[std::size_t(i)] > 4 ? std::sqrt(v[std::size_t(i)]) : 2.0f;
    int ok = -1;
    test_rising_structure(sigma, y, 50, ok, 1, secondary_arrays.sdata, 0.5f, 199);
    EXPECT_EQ(ok, 0);
    test_rising_structure(sigma, y, 52, ok, 1, secondary_arrays.sdata, 0.5f, 199);
    EXPECT_EQ(ok, 1);
    // A minimum between them is accepted as a valley only if deep enough below both feet.
    test_falling_structure(sigma, y, 51, ok, 1, secondary_arrays.sdata, 0.5f, 199);
    EXPECT_EQ(ok, 0);
}

}  // namespace
}  // namespace vyk
