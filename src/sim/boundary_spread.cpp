#include "sim/boundary_spread.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "model/dimension_counts.hpp"
#include "model/interpolation.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "sim/depth_loop.hpp"
#include "sim/gauss_simpson.hpp"

namespace vyk {

namespace {

constexpr float cut_sigmas = 4.798526f;  // the Gaussian falls to 1e-5 of its peak
constexpr int half_points = 50;          // grid points on each side of the centre

// Simpson weights w_0 .. w_50 of the normal density over the grid cells of width
// P = 4.798526 h / 50 centred on j P: in units of h they do not depend on the spread.
struct BandWeights {
    std::array<float, half_points + 1> w{};
    BandWeights() {
        std::array<float, 2 * half_points + 2> phi{};
        simpson_gauss_weights(cut_sigmas / half_points, half_points, phi, w);
    }
};
const BandWeights band;

// Standard deviation of the beam energy at C from the element's table (column 1: energies
// falling with the row, de_depth column 1: spreads), the variance interpolated linearly in
// energy; row is the search hint.
float spread_at(int g, int e, float C, int& row) {
    const SecondaryArrays& s = secondary_arrays;
    const int n = model.strag.depthres_nrows(g, e);
    if (n < 1) return s.de_depth(g, e, 1, 1);
    if (C > s.depth(g, e, 1, 1)) return s.de_depth(g, e, 1, 1);
    for (int i = std::max(row, 2); i <= n; ++i) {
        const float E1 = s.depth(g, e, 1, i - 1), E2 = s.depth(g, e, 1, i);
        if (E2 <= C && C <= E1) {
            const float v1 = s.de_depth(g, e, 1, i - 1) * s.de_depth(g, e, 1, i - 1);
            const float v2 = s.de_depth(g, e, 1, i) * s.de_depth(g, e, 1, i);
            row = i;
            return std::sqrt(std::max(linear_interp(E1, v1, E2, v2, C), 0.0f));
        }
    }
    return s.de_depth(g, e, 1, n);
}

}  // namespace

void boundary_spread(int k, int e, int& row, float E0) {
    const int g = run_state.iong;
    SecondaryArrays& s = secondary_arrays;
    float& eout = s.sublayer_elem_table(g, k, e);
    float& res = s.res_nonrutcs(e, k, g);
    const int inlays = dimension_counts.inlays;
    if (k >= inlays + 1) {
        eout = 0.0f;
        res = 1.0f;
        return;
    }
    const float C = s.ein(g, k);
    const float Cprev = k < 3 ? C : s.ein(g, k - 1);
    float Cnext = s.ein(g, k + 1);
    if (Cnext == 0.0f) Cnext = C;
    const float Mnext = (Cnext + C) / 2.0f, Mprev = (Cprev + C) / 2.0f;
    if (C < 0.0f) {
        eout = 0.0f;
        res = 1.0f;
        return;
    }
    const bool nra = model.kind.flag_nra(g);
    const float K = model.kin.recoi(e, g);
    auto X = [&](float x) { return nra ? reaction_energy(x, g) : K * x; };

    const float h = spread_at(g, e, C, row);
    if (!(h > 0.0f)) {  // no spread: the boundary's own energy, no correction
        eout = X(C);
        res = 1.0f;
        return;
    }
    const float P = cut_sigmas * h / half_points, H = P / 2.0f;

    float Sw = 0.0f, Ss = 0.0f, SE = 0.0f, ref = 0.0f;
    if (model.xs.flag_nonruth(e, g)) {
        // Tabulated points: interval means over each grid cell; no cell below 0 energy.
        ref = avg_table_interval_value(e, Mnext, Mprev);
        const float s0 = avg_table_interval_value(e, C - H, C + H);
        Sw = band.w[0];
        Ss = band.w[0] * s0;
        SE = band.w[0] * s0 * X(C);
        for (int j = 1; j <= half_points; ++j) {
            const float x = C + static_cast<float>(j) * P;
            const float sj = avg_table_interval_value(e, x - H, x + H);
            Sw += band.w[j];
            Ss += band.w[j] * sj;
            SE += band.w[j] * sj * X(x);
        }
        for (int j = 1; j <= half_points; ++j) {
            const float x = C - static_cast<float>(j) * P;
            if (x < 0.0f) break;
            const float sj = avg_table_interval_value(e, x - H, x + H);
            Sw += band.w[j];
            Ss += band.w[j] * sj;
            SE += band.w[j] * sj * X(x);
        }
    } else {
        // Regular grid: the cross section over E² between the grid points, within the grid.
        const int icross = dimension_counts.icross;
        const float W = model.stop.scross(g);
        const float hi = std::min(C + cut_sigmas * h, static_cast<float>(icross) * W);
        const float lo = std::max({2.0f * C - hi, 0.1f * C, E0 / 1000.0f});
        const auto& nr = s.nonrutcs;
        const int ic = std::clamp(static_cast<int>(std::lround(C / W)), 0, icross);
        ref = nr(e, ic, g) / (C * C);
        for (int j = 0; j <= 2 * half_points; ++j) {
            const float x = C + static_cast<float>(j - half_points) * P;
            if (!(x >= lo && x <= hi)) continue;
            const float q = x / W;
            const int i = std::clamp(static_cast<int>(q), 0, icross);
            const float t = q - static_cast<float>(i);
            const float a = nr(e, i, g), b = nr(e, std::min(i + 1, icross), g);
            const float sx = ((1.0f - t) * a + t * b) / (x * x);
            const float wj = band.w[std::abs(j - half_points)];
            Sw += wj;
            Ss += wj * sx;
            SE += wj * sx * X(x);
        }
    }
    if (Ss > 0.0f) {
        eout = SE / Ss;
        // A boundary whose own cross section is 0 adds no yield whatever the factor.
        res = ref > 0.0f ? (Ss / Sw) / ref : 1.0f;
    } else {
        eout = 0.0f;
        res = 1.0f;
    }
}

}  // namespace vyk
