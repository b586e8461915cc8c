#include "measured/peak_analysis.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "measured/peak_fit.hpp"
#include "util/fortran_io.hpp"
#include "model/lld_channel.hpp"
#include "util/messages.hpp"
#include "util/smoothing_spline.hpp"

namespace vyk {

PeakAnalysis peak_analysis;

PeakAnalysis::PeakAnalysis() {
    const Dim ch(0, peak_analysis_max_channels - 1);
    channel_x.allocate("channel_x", ch);
    smooth_weights.allocate("smooth_weights", ch);
    channel_sigma.allocate("channel_sigma", ch);
    sdata_slope.allocate("sdata_slope", ch);
    data_slope.allocate("data_slope", ch);
    peak_list.allocate("peak_list", max_candidates);
    valley_list.allocate("valley_list", max_candidates);
    rise_list.allocate("rise_list", max_candidates);
    fall_list.allocate("fall_list", max_candidates);
    peak_pos.allocate("peak_pos", max_structures);
    peak_fwhm.allocate("peak_fwhm", max_structures);
    edge_pos.allocate("edge_pos", max_structures);
    edge_fwhm.allocate("edge_fwhm", max_structures);
}

void reset_peak_analysis() {
    PeakAnalysis& p = peak_analysis;
    p.peak_file.close();
    for (FArray<float, 1>* a : {&p.channel_x, &p.smooth_weights, &p.channel_sigma, &p.sdata_slope,
                                &p.data_slope, &p.peak_pos, &p.peak_fwhm, &p.edge_pos, &p.edge_fwhm})
        a->fill(0.0f);
    for (FArray<int, 1>* a : {&p.peak_list, &p.valley_list, &p.rise_list, &p.fall_list})
        a->fill(0);
    p.npeaks = 0;
    p.nedges = 0;
}

namespace {

// The results of one smoothing pass, kept apart so that a pass that fails leaves the spline
// arrays with the previous pass's values.
struct SplineScratch {
    std::array<float, peak_analysis_max_channels> a{}, b{}, c{}, d{};
};
SplineScratch spline_scratch;

int trunc_int(float v) {
    if (!(v > -1e9f)) return -1000000000;
    if (!(v < 1e9f)) return 1000000000;
    return int(v);
}

template <class T>
std::span<T> from0(FArray<T, 1>& a, int n) {
    return std::span<T>(a.ptr(0), std::size_t(n));
}

// Smoothing spline through (channel_x, y, smooth_weights) over the indexes 0..I into aspline
// to dspline; false (and the arrays unchanged) when the spline has no solution.
bool smooth_pass(FArray<float, 1>& y, int I) {
    PeakAnalysis& p = peak_analysis;
    SecondaryArrays& s = secondary_arrays;
    SplineScratch& w = spline_scratch;
    const std::size_t n = std::size_t(I + 1);
    int ierr = 0;
    smoothing_spline(I, from0(p.channel_x, I + 1), from0(y, I + 1), from0(p.smooth_weights, I + 1),
                     0.0f, 0.0f, std::span<float>(w.a.data(), n), std::span<float>(w.b.data(), n),
                     std::span<float>(w.c.data(), n), std::span<float>(w.d.data(), n), ierr);
    if (ierr != 0) return false;
    for (int i = 0; i <= I; ++i) {
        s.aspline(i) = w.a[std::size_t(i)];
        s.cspline(i) = w.c[std::size_t(i)];
    }
    for (int i = 0; i < I; ++i) {
        s.bspline(i) = w.b[std::size_t(i)];
        s.dspline(i) = w.d[std::size_t(i)];
    }
    return true;
}

// sdata and sdata_slope from the spline's values and derivatives; the last index takes the
// values of the one before.
void take_smoothed(int I) {
    SecondaryArrays& s = secondary_arrays;
    PeakAnalysis& p = peak_analysis;
    for (int i = 0; i < I; ++i) {
        s.sdata(i) = s.aspline(i);
        p.sdata_slope(i) = s.bspline(i);
    }
    s.sdata(I) = s.sdata(I - 1);
    p.sdata_slope(I) = p.sdata_slope(I - 1);
}

// Whether the curve is flat at k: both differences below the given fractions of sigma(k).
bool flat(const FArray<float, 1>& sigma, const FArray<float, 1>& y, int k, int other,
          float first_factor) {
    return first_factor * sigma(k) > std::abs(y(k - 1) - y(k + 1)) &&
           0.5f * sigma(k) > std::abs(y(other) - y(k));
}

// The sum of ys over k - 1..k + 1 accumulated in a whole number, each partial sum truncated.
std::int64_t truncated_sum3(const FArray<float, 1>& ys, int k) {
    std::int64_t sum = 0;
    for (int i = k - 1; i <= k + 1; ++i) {
        const float v = float(sum) + ys(i);
        sum = v > 9e18f ? std::int64_t(9e18) : v < -9e18f ? -std::int64_t(9e18) : std::int64_t(v);
    }
    return sum;
}

// The common part of the two structure tests; rising: a maximum, else a minimum.
void test_structure(bool rising, const FArray<float, 1>& sigma, const FArray<float, 1>& y, int j,
                    int& ok, int kind, const FArray<float, 1>& ys, float s, int I) {
    ok = 0;
    const int c = trunc_int(5.0f * s + 0.5f);
    const int e = trunc_int(2.4f * s + 0.5f);
    const int g = trunc_int(8.0f * s + 0.5f);
    for (int i = std::max(0, j - c); i <= std::min(I, j + c); ++i)
        if (rising ? y(i) > y(j) : y(i) < y(j)) return;

    int k = std::min(std::max(j - e, 2), I - 1);
    for (; k > 2; --k) {
        if (flat(sigma, y, k, k - 2, 0.5f)) break;
        if (rising ? y(k - 1) >= y(k) : y(k) >= y(k - 1)) break;
    }
    const int L = std::max(k, j - g);

    k = std::min(j + e, I - 3);
    for (; k < I - 3; ++k) {
        if (flat(sigma, y, k, k + 2, rising ? 0.5f : 1.0f)) break;
        if (rising ? y(k + 1) >= y(k) : y(k) >= y(k + 1)) break;
    }
    const int R = std::min(k, j + g);

    if (kind == 1) {
        const float dl = rising ? y(j) - y(L) : y(L) - y(j);
        const float dr = rising ? y(j) - y(R) : y(R) - y(j);
        if (dl >= 1.5f * sigma(j) + 2.5f * sigma(L) && dr >= 1.5f * sigma(j) + 2.5f * sigma(R))
            ok = 1;
        return;
    }
    const float al = (y(L - 1) + y(L) + y(L + 1)) / 3.0f;
    const float ar = (y(R - 1) + y(R) + y(R + 1)) / 3.0f;
    if (std::abs(al - ar) > 4.0f * std::max(sigma(L), sigma(R))) return;
    const float d = float(truncated_sum3(ys, L) / 3 - truncated_sum3(ys, R) / 3);
    const float t = float(R - L) * (al + ar) / (rising ? 10.0f : 6.0f);
    const float sig2 = sigma(L) + sigma(R);
    if (std::abs(t) > std::abs(d) && std::abs(t) < 3.0f * sig2) return;
    if (rising ? -d - t < 2.0f * sig2 : d + t < 2.0f * sig2) return;
    ok = 1;
}

// Number of entries of a candidate list (0 ends it).
int list_count(const FArray<int, 1>& list) {
    int n = 0;
    while (n < max_candidates && list(n + 1) != 0) ++n;
    return n;
}

void append(FArray<int, 1>& list, int j) {
    const int n = list_count(list);
    if (n < max_candidates) list(n + 1) = j;
}

// Candidate pass over y (kind 1 counts, 2 slope) into the lists of maxima and minima.
void candidate_pass(const FArray<float, 1>& y, int kind, FArray<int, 1>& maxima,
                    FArray<int, 1>& minima, float s, int I) {
    const PeakAnalysis& p = peak_analysis;
    const FArray<float, 1>& ys = secondary_arrays.sdata;
    for (int j = 5; j <= I - 5; ++j) {
        int ok = 0;
        if (y(j) > y(j - 1)) {
            test_rising_structure(p.channel_sigma, y, j, ok, kind, ys, s, I);
            if (ok == 1) append(maxima, j);
        }
        if (y(j - 1) > y(j)) {
            test_falling_structure(p.channel_sigma, y, j, ok, kind, ys, s, I);
            if (ok == 1) append(minima, j);
        }
    }
}

void write_structures(const char* label, int n, const FArray<float, 1>& pos,
                      const FArray<float, 1>& fwhm) {
    TextWriter& out = peak_analysis.peak_file;
    if (!out.is_open()) return;
    for (int k = 1; k <= n; ++k)
        out.write_record(std::string(label) + fmt_i(k, 3) + " mean= " + fmt_f(pos(k), 8, 2) +
                         " FWHM=" + fmt_f(fwhm(k), 7, 2));
    if (n >= 1) out.write_record(" ");
}

}  // namespace

void test_rising_structure(const FArray<float, 1>& sigma, const FArray<float, 1>& y, int j,
                           int& ok, int kind, const FArray<float, 1>& ys, float s, int I) {
    test_structure(true, sigma, y, j, ok, kind, ys, s, I);
}

void test_falling_structure(const FArray<float, 1>& sigma, const FArray<float, 1>& y, int j,
                            int& ok, int kind, const FArray<float, 1>& ys, float s, int I) {
    test_structure(false, sigma, y, j, ok, kind, ys, s, I);
}

void find_peaks_edges(int mode) {
    (void)mode;  // every caller asks for the full analysis
    const int g = run_state.iong;
    PeakAnalysis& p = peak_analysis;
    SecondaryArrays& sa = secondary_arrays;
    FArray<float, 1>& daxx = sa.daxx;
    const int n = model.kind.nchannels(g);
    const int I = n - 1;

    // 1. Fresh work storage.
    for (FArray<int, 1>* a : {&p.peak_list, &p.valley_list, &p.rise_list, &p.fall_list}) a->fill(0);
    for (FArray<float, 1>* a : {&p.peak_pos, &p.peak_fwhm, &p.edge_pos, &p.edge_fwhm}) a->fill(0.0f);
    p.npeaks = 0;
    p.nedges = 0;
    if (n < 6 || n > peak_analysis_max_channels) {
        // No smoothing spline through so few points (and no work storage for more than 4096).
        for (int i = 0; i < n && i <= sa.sdata.ubound(1); ++i) sa.sdata(i) = daxx(i);
        return;
    }
    for (int i = 0; i <= I; ++i) {
        sa.sdata(i) = 0.0f;
        sa.aspline(i) = 0.0f;
        sa.bspline(i) = 0.0f;
        p.sdata_slope(i) = 0.0f;
        p.channel_x(i) = float(i);
    }

    // 2. Width scale from the detector resolution over the gain.
    const float fwhm = model.geo.exp_par(ExpPar::fwhm, g);
    const float gain = model.geo.exp_par(ExpPar::calib_gain, g);
    float s = fwhm / (gain * 4.5f);
    if (fwhm == 0.0f || !(s > 0.0f) || !std::isfinite(s)) s = 512.0f / float(n);
    s = std::min(s, float(n));  // no window is wider than the spectrum

    // 3. Detection smoothing.
    for (int i = 0; i <= I; ++i) p.smooth_weights(i) = 0.2f;
    smooth_pass(daxx, I);
    take_smoothed(I);

    // 4. Count uncertainties.
    for (int i = 0; i <= I; ++i)
        p.channel_sigma(i) = daxx(i) > 4.0f ? std::sqrt(std::abs(daxx(i))) : 2.0f;

    // 5., 6. Candidates on the counts and on the slope.
    if (I >= 10) {
        candidate_pass(daxx, 1, p.peak_list, p.valley_list, s, I);
        candidate_pass(p.sdata_slope, 2, p.rise_list, p.fall_list, s, I);
    }

    // 7. A first peak on the first rising edge is the edge; the edge may fix the
    // discriminator channel.
    if (p.rise_list(1) != 0) {
        const float e = float(p.rise_list(1));
        const float pk = float(p.peak_list(1));
        if ((pk >= e && e - pk >= -(3.0f * s + 0.5f)) || std::abs(e - pk) <= 3.0f) {
            for (int k = 1; k < max_candidates; ++k) p.peak_list(k) = p.peak_list(k + 1);
            p.peak_list(max_candidates) = 0;
            find_lld_channel(e);
        }
    }

    // 8. Edges that belong to a peak or a valley are discarded.
    const int nrise = list_count(p.rise_list), nfall = list_count(p.fall_list);
    const float near = 3.0f * s + 0.5f;
    for (const FArray<int, 1>* list : {&p.peak_list, &p.valley_list}) {
        const int nx = list_count(*list);
        for (int q = 1; q <= nx; ++q) {
            const float x = float((*list)(q));
            for (int k = 1; k <= nrise; ++k) {
                const float d = float(p.rise_list(k)) - x;
                if ((d >= -near && d <= 0.0f) || std::abs(d) <= 3.0f) p.rise_list(k) = -1;
            }
            for (int k = 1; k <= nfall; ++k) {
                const float d = float(p.fall_list(k)) - x;
                if ((d >= 0.0f && d <= near) || std::abs(d) <= 3.0f) p.fall_list(k) = -1;
            }
        }
    }

    // 9. Peaks.
    p.npeaks = list_count(p.peak_list);
    for (int k = 1; k <= p.npeaks; ++k) p.peak_pos(k) = float(p.peak_list(k));

    // 10. Edges: rising and falling merged in ascending order (rising first when equal).
    {
        int a = 1, b = 1;
        auto next_positive = [](const FArray<int, 1>& list, int& k, int count) {
            while (k <= count && list(k) <= 0) ++k;
        };
        for (;;) {
            next_positive(p.rise_list, a, nrise);
            next_positive(p.fall_list, b, nfall);
            const bool ra = a <= nrise, fb = b <= nfall;
            if (!ra && !fb) break;
            int v;
            if (ra && (!fb || p.rise_list(a) <= p.fall_list(b)))
                v = p.rise_list(a++);
            else
                v = p.fall_list(b++);
            p.edge_pos(++p.nedges) = float(v);
        }
    }

    // 11. Central difference of the counts.
    for (int i = 1; i <= I - 1; ++i) p.data_slope(i) = (daxx(i + 1) - daxx(i - 1)) / 2.0f;
    p.data_slope(0) = p.data_slope(1);
    p.data_slope(I) = p.data_slope(I - 1);

    // 12. Fit of every structure; the weights of the final smoothing.
    fit_peaks_edges(p.npeaks, p.peak_pos, p.peak_fwhm, p.nedges, p.edge_pos, p.edge_fwhm, daxx,
                    p.data_slope, p.smooth_weights, p.peak_list, p.rise_list, s, I);

    // 13. Peak file.
    write_structures("Peak ", p.npeaks, p.peak_pos, p.peak_fwhm);
    write_structures("Edge ", p.nedges, p.edge_pos, p.edge_fwhm);

    // 14. Three final smoothing passes, each on the result of the one before.
    for (int pass = 1; pass <= 3; ++pass) {
        smooth_pass(daxx, I);
        for (int i = 1; i <= I - 1; ++i) daxx(i) = sa.aspline(i);
        daxx(I) = sa.aspline(I - 1);
    }
    take_smoothed(I);
}

void analyse_spectrum_peaks(bool announce, bool header) {
    const int g = run_state.iong;
    SecondaryArrays& sa = secondary_arrays;
    const int n = model.kind.nchannels(g);
    if (n > peak_analysis_max_channels) {
        if (announce)
            screen_and_log(list_line("Not smoothing the data iong=", g, " has more than 4096 channels"));
        return;
    }
    const bool smooth = options.smooth_flag == 1;
    if (announce && smooth) screen_and_log("Smoothing the data");
    for (int i = 0; i < n; ++i) sa.daxx(i) = sa.data(i + 1, g);
    if (header && peak_analysis.peak_file.is_open()) {
        peak_analysis.peak_file.write_record("Spectrum " + fmt_i(g, 3));
        peak_analysis.peak_file.write_record("");
    }
    find_peaks_edges(1);
    if (smooth)
        for (int i = 0; i < n; ++i) sa.data(i + 1, g) = sa.sdata(i);
}

}  // namespace vyk
