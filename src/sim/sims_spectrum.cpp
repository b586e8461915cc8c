#include "sim/sims_spectrum.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "model/batch_tables.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "model/layer_helpers.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "sim/sims_response.hpp"

namespace vyk {

float sims_point_depth(int g, int c) {
    const auto& p = model.geo.exp_par;
    return p(ExpPar::calib_gain, g) * secondary_arrays.e0_nrp(g, c) + p(ExpPar::calib_offset, g);
}

namespace {

// The response table of geometry g and element el: the parametric form (101 points), the
// element's tabulated points read in place, or the single point (0.5, 1).
struct ResponseTable {
    std::span<const float> c, s;
};

ResponseTable response_table(int g, int el) {
    SimsState& S = sims_state;
    if (model.xs.flag_function_data(g)) {
        const float a1 = model.xs.vals_sigma_function(g, 1, 1);
        const float a2 = model.xs.vals_sigma_function(g, 2, 1);
        const float a3 = model.xs.vals_sigma_function(g, 3, 1);
        for (int k = 1; k <= sims_function_points; ++k) {
            const float c = k < sims_function_points ? static_cast<float>(k - 1) / 100.0f : 1.0f;
            S.function_c[k - 1] = c;
            S.function_s[k - 1] = std::max(0.0f, a1 + a2 * c + a3 * c * c);
        }
        return {S.function_c, S.function_s};
    }
    const int n = model.xs.nnr(el, g);
    if (n < 1) {
        S.function_c[0] = 0.5f;
        S.function_s[0] = 1.0f;
        return {std::span<const float>(S.function_c.data(), 1),
                std::span<const float>(S.function_s.data(), 1)};
    }
    const std::size_t m = static_cast<std::size_t>(n);
    return {std::span<const float>(&model.xs.xnr(1, el, g), m),
            std::span<const float>(&model.xs.ynr(1, el, g), m)};
}

// Thickness of layer j in nm: 1e15 at/cm² over the layer's density in 1e22 at/cm³ (a layer
// without density has no extent).
float layer_nm(int j) {
    const float rho = layer_density(j, 1);
    return rho > 0.0f ? model.lay.thick(j, 1) / rho : 0.0f;
}

// The profile signal at depth z, the enclosing interval searched forward from `at` (the upper
// point's index) and searched again from the start when the depth falls back. Outside the
// profile: its first or last signal (inside = false reports it).
float profile_at(float z, int& at, bool& inside) {
    const SimsState& S = sims_state;
    const int n = S.ny_sims;
    inside = false;
    if (n < 1) return 0.0f;
    const auto& x = S.yield_depth;
    const auto& y = S.yield_signal;
    if (z < x[0]) return y[0];
    if (z > x[n - 1]) return y[n - 1];
    inside = true;
    if (n == 1) return y[0];
    if (at < 1 || at >= n || z < x[at - 1]) at = 1;
    while (at < n - 1 && z > x[at]) ++at;
    const float x1 = x[at - 1], x2 = x[at];
    if (!(x2 != x1)) return y[at - 1];
    return y[at - 1] + (y[at] - y[at - 1]) * (z - x1) / (x2 - x1);
}

// Thicknesses and amounts of layers 1 .. nl into the scratch rows; only layer `only` keeps
// its amount when it is positive.
void layer_rows(int el, int nl, int only) {
    SimsState& S = sims_state;
    for (int j = 1; j <= nl; ++j) {
        S.layer_nm[j - 1] = layer_nm(j);
        const float a = model.lay.amnt(el, j, 1);
        S.layer_amount[j - 1] = only > 0 ? (j == only ? a : 0.0f) : a;
    }
}

}  // namespace

void simulate_sims() {
    const int g = run_state.iong;
    SampleModel& sm = model;
    SecondaryArrays& s = secondary_arrays;
    SimsState& S = sims_state;
    const int N = sm.kind.nchannels(g);
    const int el = sm.reac.iel_sims(g);
    const int nl = std::min(sm.lay.nlayers(1), sims_max_layers);
    const int nels = dimension_counts.nels;
    const bool latent = bayes_switches.bi_flag;
    const bool log_mode = sm.kind.flag_sims_log(g);

    // 1. No element: a zero spectrum.
    if (el < 1 || el > nels) {
        for (int c = 1; c <= N; ++c) s.totspc(c, g) = 0.0f;
        if (latent)
            for (int e = 1; e <= nels; ++e)
                for (int l = 1; l <= nl; ++l)
                    for (int c = 1; c <= N; ++c) s.b_ijk(g, e, l, c) = 0.0f;
        return;
    }

    // 2.-5. Resolution, response table, scale and depth step.
    S.fwhm0_sims = sm.geo.exp_par(ExpPar::fwhm, g);
    S.fwhm1_sims = sm.geo.exp_par(ExpPar::fwhm_slope, g);
    const ResponseTable table = response_table(g, el);
    S.yfactor_sims = sm.geo.exp_par(ExpPar::yield_factor, g);
    layer_rows(el, nl, 0);
    int deepest = 0;
    for (int j = 1; j <= nl; ++j)
        if (S.layer_amount[j - 1] > 0.0f) deepest = j;
    float depth = 0.0f;
    for (int j = 1; j <= deepest; ++j) depth += S.layer_nm[j - 1];
    S.step_sims = std::max(0.25f * S.fwhm0_sims, 1.1f * depth / 10000.0f);
    const std::span<const float> Ls(S.layer_nm.data(), static_cast<std::size_t>(nl));
    const std::span<const float> Cs(S.layer_amount.data(), static_cast<std::size_t>(nl));

    // 6. One profile per layer that holds the element (latent-variable arrays).
    if (latent) {
        for (int e = 1; e <= nels; ++e)
            for (int l = 1; l <= nl; ++l) {
                s.b_ijk_index(g, e, l, 1) = N;
                s.b_ijk_index(g, e, l, 2) = 1;
                for (int c = 1; c <= N; ++c) s.b_ijk(g, e, l, c) = 0.0f;
            }
        for (int l = 1; l <= nl; ++l) {
            if (!(sm.lay.amnt(el, l, 1) > 0.0f)) continue;
            S.nlay_sims = l;
            layer_rows(el, l, l);
            sims_yield(Ls, Cs, table.c, table.s);
            int at = 1;
            bool inside = false;
            for (int c = 1; c <= N; ++c) {
                const float v = profile_at(sims_point_depth(g, c), at, inside);
                s.b_ijk(g, el, l, c) = (log_mode && v != 0.0f) ? std::log(v) : v;
                if (v != 0.0f) {
                    s.b_ijk_index(g, el, l, 1) = std::min(s.b_ijk_index(g, el, l, 1), c);
                    s.b_ijk_index(g, el, l, 2) = std::max(s.b_ijk_index(g, el, l, 2), c);
                }
            }
        }
    }

    // 7. The total profile, sampled at every point (0 outside the profile).
    layer_rows(el, nl, 0);
    S.nlay_sims = deepest;
    sims_yield(Ls, Cs, table.c, table.s);
    int at = 1;
    bool inside = false;
    for (int c = 1; c <= N; ++c) {
        float v = profile_at(sims_point_depth(g, c), at, inside);
        if (!inside) v = 0.0f;
        if (!log_mode) {
            s.totspc(c, g) = v;
        } else {
            // The flag marks a point without a simulated logarithm (the profile is 0 there) or
            // without a measured one (a measured 0): the figure of merit compares the first at
            // its floor and leaves the second out. The data hold logarithms, so a data value of
            // 0 is a measured 1 and tells nothing here.
            s.totspc(c, g) = v == 0.0f ? 0.0f : std::log(v);
            s.sims_log_underflow_flag(c, g) = v == 0.0f || s.sims_log_measured_zero(c, g);
        }
    }

    // 8. Concentration file of the final simulation. The inversion works on a copy of the
    // measured signal in linear units, every measured logarithm turned back, also where the
    // simulated profile is 0; the data stay as they are.
    if (!run_state.final_sim_flag) return;
    if (options.pbp_profile_flag != 1 &&
        !(batch_tables.batch_sample_count(run_state.current_sample) > 0))
        return;
    std::vector<float> signal(static_cast<std::size_t>(std::max(N, 0)));
    for (int c = 1; c <= N; ++c) {
        const float d = s.data(c, g);
        signal[c - 1] = (log_mode && !s.sims_log_measured_zero(c, g)) ? std::exp(d) : d;
    }
    if (!sims_response(signal, table.c, table.s)) S.concentration.assign(signal.size(), 0.0f);
    write_sims_concentration_file(g, el);
}

}  // namespace vyk
