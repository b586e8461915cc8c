#include "measured/peak_fit.hpp"

#include <algorithm>
#include <cmath>

namespace vyk {

namespace {

// The points of the structure being fitted: channel numbers, values (negated for a minimum)
// and the per-point factors 1/sqrt(|y| + 1); p0 is the start position that bounds the centre.
struct FitWindow {
    std::array<float, peak_fit_max_points> x{}, y{}, u{};
    int m = 0;
    float p0 = 0.0f;
};
FitWindow window;

// A chi-square that has left the range of reals counts as this (the sweeps then stop).
constexpr float chi2_out_of_range = 1e30f;

// Whole part toward zero of a real, kept within the range of int.
int trunc_int(float v) {
    if (!(v > -1e9f)) return -1000000000;
    if (!(v < 1e9f)) return 1000000000;
    return int(v);
}

// The limits of the parameters: widths at least 0.2 channels, the centre within 2 s of its
// start.
void apply_limits(std::array<float, 6>& a, float s) {
    a[3] = std::max(a[3], 0.2f);
    a[4] = std::max(a[4], 0.2f);
    const float lo = window.p0 - 2.0f * s, hi = window.p0 + 2.0f * s;
    if (a[2] < lo) a[2] = lo;
    if (a[2] > hi) a[2] = hi;
}

// Chi-square of the split Gaussian on its baseline over the window, each squared residual
// weighted by sqrt(|y| + 1), divided by the number of points.
float chi2(std::array<float, 6>& a, int m, float s) {
    apply_limits(a, s);
    float sum = 0.0f;
    for (int k = 0; k < m; ++k) {
        const float x = window.x[std::size_t(k)];
        const float d = x - a[2];
        const float sig = x <= a[2] ? a[3] : a[4];
        const float f = a[0] + a[1] * float(k + 1) + a[5] * std::exp(-(d * d) / (2.0f * sig * sig));
        const float r = f - window.y[std::size_t(k)];
        sum += r * r / window.u[std::size_t(k)];
    }
    sum /= float(std::max(1, m));
    return std::isfinite(sum) ? sum : chi2_out_of_range;
}

// Raises weights(c - 1) to at least w for the channels c = from..to within 1..I + 1.
void raise_weights(FArray<float, 1>& weights, int from, int to, float w, int I) {
    for (int c = std::max(from, 1); c <= std::min(to, I + 1); ++c)
        weights(c - 1) = std::max(weights(c - 1), w);
}

// FWHM of a fitted structure at position p with half widths sl, sr, and its weights. Sides
// narrower than g channels are pulled together 3:1 first; with_g adds g to the zone widths.
float structure_fwhm_and_weights(float p, float sl, float sr, int g, bool with_g, int span10,
                                 int span4, FArray<float, 1>& weights, int I) {
    float slp = sl, srp = sr;
    if (sl < float(g) || sr < float(g)) {
        slp = (3.0f * sl + sr) / 4.0f;
        srp = (sl + 3.0f * sr) / 4.0f;
    }
    const float hl = 1.17741f * slp, hr = 1.17741f * srp;
    const float wl = structure_weight(hl), wr = structure_weight(hr);
    const int g0 = with_g ? g : 0;
    const int ml = std::min(g0 + trunc_int(2.145966f * slp), span10);
    const int mr = std::min(g0 + trunc_int(2.145966f * srp), span10);
    raise_weights(weights, trunc_int(p - float(ml)), trunc_int(p), wl, I);
    raise_weights(weights, trunc_int(p - float(span4) - float(ml)), trunc_int(p - 1.0f - float(ml)),
                  std::sqrt(wl), I);
    raise_weights(weights, trunc_int(p), trunc_int(p + float(mr)), wr, I);
    raise_weights(weights, trunc_int(1.0f + p + float(mr)), trunc_int(p + float(span4) + float(mr)),
                  std::sqrt(wr), I);
    return std::min(hl, 15.0f) + std::min(hr, 15.0f);
}

// A fitted position may not pass its neighbours: prev is the previous structure's fitted
// position, next the next one's detected position.
float keep_order(float p, int i, int n, const FArray<float, 1>& pos) {
    if (n <= 1) return p;
    if (i == 1) return std::min(p, pos(2));
    if (i == n) return std::max(pos(n - 1), p);
    return p > pos(i + 1) ? pos(i + 1) : std::max(pos(i - 1), p);
}

// The window of structure i among n at positions pos (the earlier ones fitted): at most span20
// channels on each side, up to the midpoints to its neighbours, and kept on its side of every
// structure of the other kind (others, count m).
void structure_window(int i, int n, const FArray<float, 1>& pos, int m,
                      const FArray<float, 1>& others, int span20, int I, int& lo, int& hi) {
    const float p = pos(i);
    lo = trunc_int(p) - span20;
    hi = trunc_int(p) + span20;
    if (i == 1)
        lo = std::max(1, lo);
    else
        lo = std::max(lo, trunc_int((pos(i - 1) + p) / 2.0f));
    if (i == n)
        hi = std::min(hi, I + 1);
    else
        hi = std::min(hi, trunc_int((p + pos(i + 1)) / 2.0f));
    for (int k = 1; k <= m; ++k) {
        const float q = others(k);
        if (p > q)
            lo = std::max(lo, trunc_int((p + q) / 2.0f));
        else
            hi = std::min(hi, trunc_int((p + q) / 2.0f));
    }
}

// Removes the structures marked in dropped (1..n) from pos and fwhm.
void drop_structures(int& n, FArray<float, 1>& pos, FArray<float, 1>& fwhm,
                     const std::array<bool, 101>& dropped) {
    int kept = 0;
    for (int i = 1; i <= n; ++i) {
        if (dropped[std::size_t(i)]) continue;
        ++kept;
        pos(kept) = pos(i);
        fwhm(kept) = fwhm(i);
    }
    for (int i = kept + 1; i <= n; ++i) pos(i) = fwhm(i) = 0.0f;
    n = kept;
}

}  // namespace

float structure_weight(float h) {
    if (h > 15.0f) return 0.25f;
    constexpr float c[8] = {11.8742f,   -10.1593f,     4.53601f,      -1.08729f,
                            0.146387f,  -0.0111459f,   0.000448249f,  -7.39747e-6f};
    float p = c[7];
    for (int k = 6; k >= 0; --k) p = p * h + c[k];
    return std::exp(p);
}

float peak_shape(std::array<float, 6>& params, std::array<float, 6>& steps, int npoints, float s) {
    // A parameter search ends when chi-square stops decreasing; the bound only guards against a
    // search that creeps down in ever smaller decrements.
    constexpr int max_steps = 100000;
    for (std::size_t j = 0; j < 6; ++j) {
        const std::array<float, 6> saved = params;
        const float chi_start = chi2(params, npoints, s);
        float c1 = chi_start;
        params[j] += steps[j];
        float c2 = chi2(params, npoints, s);
        float step = steps[j];
        if (c2 >= c1) {
            params[j] -= steps[j];
            step = -steps[j];
            std::swap(c1, c2);
        }
        int n = 0;
        float c3 = c2;
        for (;;) {
            ++n;
            if (n % 5 == 0) step *= 2.0f;
            params[j] += step;
            c3 = chi2(params, npoints, s);
            if (!(c3 < c2) || n >= max_steps) break;
            c1 = c2;
            c2 = c3;
        }
        if (c3 != c2) {
            step = step * (1.0f / (1.0f + (c1 - c2) / (c3 - c2)) + 0.5f);
            params[j] -= step;
        }
        steps[j] = steps[j] * float(n) / 4.0f;
        if (chi2(params, npoints, s) > chi_start) params = saved;
    }
    return chi2(params, npoints, s);
}

bool fit_peaks_step(const FArray<float, 1>& y, int lo, int hi, float& pos, float& sigma_l,
                    float& sigma_r, int kind, float s) {
    const int m = hi - lo + 1;
    if (m < 3 || m > peak_fit_max_points) return false;
    for (int k = 0; k < m; ++k) {
        const float v = float(kind) * y(lo + k - 1);
        window.x[std::size_t(k)] = float(lo + k);
        window.y[std::size_t(k)] = v;
        window.u[std::size_t(k)] = 1.0f / std::sqrt(std::abs(v) + 1.0f);
    }
    window.m = m;
    window.p0 = pos;
    const auto yk = [](int k) { return window.y[std::size_t(k)]; };
    const auto xk = [](int k) { return window.x[std::size_t(k)]; };

    // Baseline through the means of the first and of the last three points.
    const float a = (yk(0) + yk(1) + yk(2)) / 3.0f;
    const float b = (yk(m - 3) + yk(m - 2) + yk(m - 1)) / 3.0f;
    float b1 = 0.0f, b0 = b;
    if (m >= 4) {
        b1 = (b - a) / float(m - 3);
        b0 = b - float(m - 1) * b1;
    }
    const auto excess = [&](int k) { return yk(k) - (b0 + b1 * float(k + 1)); };
    float h = excess(0);
    for (int k = 1; k < m; ++k) h = std::max(h, excess(k));

    // Start widths from the half-maximum points on each side; 3 channels where the window
    // gives none.
    int q0 = m;
    for (int k = 0; k < m; ++k)
        if (xk(k) >= pos) {
            q0 = k;
            break;
        }
    float sl = 3.0f, sr = 3.0f;
    if (q0 < m && q0 >= 2) {
        for (int q = q0 - 2; q >= 0; --q)
            if (excess(q) <= h / 2.0f) {
                sl = (pos - 0.5f - xk(q)) / 1.17741f;
                break;
            }
    }
    if (q0 < m) {
        for (int q = q0 + 2; q <= m - 1; ++q)
            if (excess(q) <= h / 2.0f) {
                sr = (xk(q) + 0.5f - pos) / 1.17741f;
                break;
            }
    }
    sl = std::max(sl, 3.0f);
    sr = std::max(sr, 3.0f);

    std::array<float, 6> params = {b0, b1, pos, sl, sr, h};
    std::array<float, 6> steps{};
    steps[0] = std::max(h / 20.0f, 0.1f * b0);
    steps[1] = std::max(steps[0] / float(m), 0.1f * b1);
    steps[2] = 0.2f;
    steps[3] = 0.1f * sl;
    steps[4] = 0.1f * sr;
    steps[5] = 0.1f * h;

    float chi = peak_shape(params, steps, m, s);
    if (!(std::abs(chi - chi2_out_of_range) < 1e28f)) {
        for (int sweep = 2; sweep <= 100; ++sweep) {
            const float prev = chi;
            chi = peak_shape(params, steps, m, s);
            if (std::abs(chi - prev) < 0.01f * prev) break;
        }
    }
    sigma_l = params[3];
    sigma_r = params[4];
    pos = params[2] + 0.7978845f * (params[4] - params[3]);
    return true;
}

void fit_peaks_edges(int& npeaks, FArray<float, 1>& peak_pos, FArray<float, 1>& peak_fwhm,
                     int& nedges, FArray<float, 1>& edge_pos, FArray<float, 1>& edge_fwhm,
                     const FArray<float, 1>& counts, const FArray<float, 1>& slope,
                     FArray<float, 1>& weights, const FArray<int, 1>& peak_list,
                     const FArray<int, 1>& rise_list, float s, int I) {
    (void)peak_list;  // every peak is a maximum of the counts
    for (int i = 0; i <= I; ++i) weights(i) = 0.1f;
    const int span20 = trunc_int(20.0f * s + 0.5f);
    const int span10 = trunc_int(10.0f * s + 0.5f);
    const int span4 = trunc_int(4.0f * s + 0.5f);
    const int g = trunc_int(s + 0.5f);
    float sl = 3.0f, sr = 3.0f;
    std::array<bool, 101> dropped{};

    for (int i = 1; i <= npeaks; ++i) {
        int lo = 0, hi = 0;
        structure_window(i, npeaks, peak_pos, nedges, edge_pos, span20, I, lo, hi);
        float p = peak_pos(i);
        if (lo > trunc_int(p - 2.5f)) lo = std::max(1, trunc_int(p - 2.5f));
        if (hi < trunc_int(p + 2.5f)) hi = std::min(trunc_int(p + 2.5f), I);
        lo = std::max(lo, 1);
        hi = std::min(hi, I + 1);
        if (!fit_peaks_step(counts, lo, hi, p, sl, sr, +1, s)) {
            dropped[std::size_t(i)] = true;
            continue;
        }
        peak_pos(i) = keep_order(p, i, npeaks, peak_pos);
        peak_fwhm(i) = structure_fwhm_and_weights(peak_pos(i), sl, sr, g, true, span10, span4,
                                                  weights, I);
    }
    drop_structures(npeaks, peak_pos, peak_fwhm, dropped);

    dropped.fill(false);
    int kind = +1;
    const int list_length = int(rise_list.extent(1));
    for (int i = 1; i <= nedges; ++i) {
        const float e = edge_pos(i);
        for (int k = 1; k <= list_length; ++k) {
            if (float(rise_list(k)) == e) {
                kind = +1;
                break;
            }
            if (rise_list(k) <= 0) {
                kind = -1;
                break;
            }
        }
        int lo = 0, hi = 0;
        structure_window(i, nedges, edge_pos, npeaks, peak_pos, span20, I, lo, hi);
        lo = std::max(lo, 1);
        hi = std::min(hi, I + 1);
        float p = e;
        if (!fit_peaks_step(slope, lo, hi, p, sl, sr, kind, s)) {
            dropped[std::size_t(i)] = true;
            continue;
        }
        edge_pos(i) = keep_order(p, i, nedges, edge_pos);
        edge_fwhm(i) = structure_fwhm_and_weights(edge_pos(i), sl, sr, g, false, span10, span4,
                                                  weights, I);
    }
    drop_structures(nedges, edge_pos, edge_fwhm, dropped);
}

}  // namespace vyk
