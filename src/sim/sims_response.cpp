#include "sim/sims_response.hpp"

#include <algorithm>
#include <cmath>

#include "sim/gauss_simpson.hpp"
#include "util/messages.hpp"
#include "util/sort_spline.hpp"

namespace vyk {

SimsState sims_state;

void reset_sims_state() { sims_state = SimsState{}; }

namespace {

constexpr float cut_sigmas = 4.798526f;  // the Gaussian falls to 1e-5 of its peak
constexpr float fwhm_per_sigma = 2.35482f;

// Value at x of the straight line through (x1, y1) and (x2, y2); a level segment (x1 = x2)
// is never divided by and gives y1.
float segment_value(float x1, float y1, float x2, float y2, float x) {
    if (!(x2 != x1)) return y1;
    return y1 + (y2 - y1) * (x - x1) / (x2 - x1);
}

// Simpson weights w(0 .. N) of the normal density of standard deviation s over steps of
// width b, from the samples at half steps; returns N.
int depth_kernel(float s, float b) {
    SimsState& S = sims_state;
    const int N = std::min(static_cast<int>(cut_sigmas * s / b) + 1, sims_max_kernel);
    simpson_gauss_weights(b / s, N, S.kernel_h, S.kernel_w);
    return N;
}

}  // namespace

void sims_yield(std::span<const float> t, std::span<const float> p, std::span<const float> cx,
                std::span<const float> sy) {
    SimsState& S = sims_state;
    const float b = S.step_sims, W = S.fwhm0_sims, V = S.fwhm1_sims, E = S.yfactor_sims;
    const int nlay = S.nlay_sims;
    const int n = static_cast<int>(std::min(cx.size(), sy.size()));
    S.ny_sims = 0;
    if (!(b > 0.0f)) return;

    // 1.-2. Grid: c0 points above the surface, m bins of the profile, a tail of d.
    float total = 0.0f;
    for (int j = 0; j < nlay; ++j) total += t[j];
    const int c0 = static_cast<int>(cut_sigmas * W / fwhm_per_sigma / b);
    const int d0 = static_cast<int>((V * total + W) * cut_sigmas / fwhm_per_sigma / b);
    const int m = static_cast<int>(total / b);
    int d = d0 + 1;
    if (c0 + m + d + 2 > sims_max_points) d = std::max(sims_max_points - c0 - m - 2, 0);
    const int ny = std::min(c0 + m + d + 2, sims_max_points);
    S.ny_sims = ny;
    std::fill_n(S.yield_signal.begin(), ny, 0.0f);
    std::fill_n(S.aux_y.begin(), ny, 0.0f);

    // 4.-6. Depth of point k (index k - 1) and the mean of the layer profile over its bin
    // [z - b, z]; one walk down the layers serves all bins. Then the bin centres.
    auto z_of = [&](int k) { return static_cast<float>(k - c0 - 2) * b; };
    for (int k = 1; k <= ny; ++k) S.yield_depth[k - 1] = z_of(k);
    int layer = 0;                         // current layer (index), its bottom below
    float bottom = nlay > 0 ? t[0] : 0.0f;
    for (int k = c0 + 3; k <= ny - d + 1; ++k) {
        float a = z_of(k) - b;
        const float z = z_of(k);
        float sum = 0.0f;
        while (layer < nlay && a < z) {
            const float upto = std::min(bottom, z);
            if (upto > a) sum += p[layer] * (upto - a);
            a = std::max(a, upto);
            if (bottom <= z) {
                ++layer;
                if (layer < nlay) bottom += t[layer];
            } else {
                break;
            }
        }
        S.yield_signal[k - 1] = sum / b;
    }
    for (int k = 0; k < ny; ++k) S.yield_depth[k] -= b / 2.0f;

    // 7. Smoothing with the depth resolution; a fixed width builds its kernel once. Without
    // a width the profile is taken as it is.
    int N = -1;
    for (int k = c0 + 2; k <= ny - d + 1; ++k) {
        const float K = S.yield_signal[k - 1];
        if (!(K > 0.0f)) continue;
        const float s = (W + V * S.yield_depth[k - 1]) / fwhm_per_sigma;
        if (!(s > 0.0f)) {
            S.aux_y[k - 1] += K;
            continue;
        }
        if (N < 0 || V != 0.0f) N = depth_kernel(s, b);
        S.aux_y[k - 1] += S.kernel_w[0] * K;
        for (int i = 1; i <= N; ++i) {
            const float w = S.kernel_w[i] * K;
            if (k + i <= ny) S.aux_y[k + i - 1] += w;
            if (k - i >= 1) S.aux_y[k - i - 1] += w;
        }
    }

    // 8.-9. Signal through the sensitivity, walking the sorted concentrations up the table.
    for (int k = 0; k < ny; ++k) S.index_sims[k] = k + 1;
    index_shell_sort(ny, std::span<const float>(S.aux_y.data(), ny),
                     std::span<int>(S.index_sims.data(), ny));
    int j = 1;
    bool beyond = n < 1;
    for (int r = 0; r < ny; ++r) {
        const int q = S.index_sims[r] - 1;
        const float H = S.aux_y[q];
        if (H == 0.0f) {
            S.yield_signal[q] = 0.0f;
            continue;
        }
        if (n == 1) {
            S.yield_signal[q] = E * H * sy[0];
            continue;
        }
        if (!beyond) {
            // A concentration below the table's first point takes the first segment.
            while (j < n && H > cx[j]) ++j;
            if (j >= n) beyond = true;
        }
        if (beyond) {
            S.yield_signal[q] = n >= 1 ? E * H * sy[n - 1] : 0.0f;
            continue;
        }
        S.yield_signal[q] = E * H * segment_value(cx[j - 1], sy[j - 1], cx[j], sy[j], H);
    }
}

bool sims_response(std::span<const float> v, std::span<const float> cx, std::span<const float> sy) {
    SimsState& S = sims_state;
    const float E = S.yfactor_sims;
    const int n = static_cast<int>(std::min(cx.size(), sy.size()));
    const int y = static_cast<int>(v.size());
    S.ny_sims = y;
    S.concentration.assign(static_cast<std::size_t>(y), 0.0f);
    S.index_values.resize(static_cast<std::size_t>(y));
    S.invsigma_x.assign(static_cast<std::size_t>(n), 0.0f);
    S.invsigma_y.assign(static_cast<std::size_t>(n), 0.0f);

    // 2.-4. The signal of every table point; a signal that falls anywhere along the table
    // cannot be inverted.
    for (int i = 0; i < n; ++i) S.invsigma_x[i] = sy[i] > 0.0f ? sy[i] * E * cx[i] : 0.0f;
    for (int i = 1; i < n; ++i)
        if (S.invsigma_x[i] < S.invsigma_x[i - 1]) {
            screen("SIMS response function ambiguous");
            return false;
        }
    for (int i = 0; i < n; ++i) S.invsigma_y[i] = cx[i];
    if (n < 1) return true;

    // 5.-6. Concentrations, walking the sorted values up the table; past its end the last
    // rising segment's line goes on.
    for (int k = 0; k < y; ++k) S.index_values[k] = k + 1;
    index_shell_sort(y, v, S.index_values);
    const auto& X = S.invsigma_x;
    const auto& Y = S.invsigma_y;
    int last = n - 1;  // upper point of the last segment that rises
    while (last > 0 && !(X[last] > X[last - 1])) --last;
    int i = 1;
    for (int r = 0; r < y; ++r) {
        const int q = S.index_values[r] - 1;
        const float val = v[q];
        if (val == 0.0f) {
            S.concentration[q] = 0.0f;
            continue;
        }
        if (n == 1 || last == 0) {
            S.concentration[q] = cx[0];
            continue;
        }
        // A value below the first signal takes the first segment; level segments are passed.
        while (i < n && (val > X[i] || !(X[i] > X[i - 1])) && i < last) ++i;
        if (val > X[i] && i >= last) {
            S.concentration[q] = segment_value(X[last - 1], Y[last - 1], X[last], Y[last], val);
            continue;
        }
        S.concentration[q] = segment_value(X[i - 1], Y[i - 1], X[i], Y[i], val);
    }
    return true;
}

}  // namespace vyk
