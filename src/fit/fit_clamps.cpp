/*
 * Puts fitted quantities back into their allowed ranges after a move and renews what depends on
 * them. Each function works in place on the shared model or settings and handles one kind of
 * quantity: layer compositions, formula parameters, cross-section values, roughness or
 * multiple-scattering polynomials. Where several conditions apply, the simple bounds come first
 * and the condition that ties values together, such as a sum of 1 or a fixed value at the cut-off,
 * comes last, since an earlier bound could break it.
 */
#include "fit/fit_clamps.hpp"

#include <algorithm>
#include <cmath>

#include "input/structure_file.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/higher_tier_steps.hpp"
#include "model/run_settings.hpp"
#include "util/formula.hpp"
#include "xsection/xsection_files.hpp"

namespace vyk {

namespace {

// Divides the concentrations of layer l by 1 - d, or by the molecule count when that is
// (nearly) 0.
void divide_out(int l, float d) {
    FArray<float, 3>& comp = model.lay.layer_comp;
    const int nmols = dimension_counts.nmols;
    const float T = 1.0f - d;
    // 1 - d is the sum the concentrations have reached, so dividing by it makes them add up to 1:
    // a remainder of 0.02 means a sum of 0.98. The substitute keeps a sum near 0 from being a
    // divisor.
    const float by = std::abs(T) >= 1e-5f ? T : static_cast<float>(nmols);
    for (int n = 1; n <= nmols; ++n) comp(n, l, 1) /= by;
}

}  // namespace

void clamp_composition(int m, int l) {
    SampleModel& sm = model;
    FArray<float, 3>& comp = sm.lay.layer_comp;
    const FArray<int, 2>& comp_fit = sm.fitv.fit_amnt_layer;
    const int nmols = dimension_counts.nmols;
    comp(m, l, 1) = std::max(0.0f, comp(m, l, 1));
    float S = 0.0f;
    for (int n = 1; n <= nmols; ++n) S += comp(n, l, 1);
    float d = 1.0f - S;
    if (d == 0.0f) return;
    // The missing or surplus amount d is offered to the molecules from the last to the first, each
    // taking what its limit allows. Example: 0.6 and 0.3 with a maximum of 0.35 for the second
    // leave d = 0.1; the second takes 0.05 and the first the other 0.05, giving 0.65 and 0.35.
    for (int n = nmols; n >= 1; --n) {
        if (!(comp(m, l, 1) > 0.0f)) continue;
        if (sm.flag_prf_ord && (comp_fit(m, l) != 1 || comp_fit(n, l) == 0)) continue;
        float& c = comp(n, l, 1);
        // If c already lies above its maximum, the difference is negative: c is pulled down to the
        // limit and d grows for the molecules still to come.
        const float delta = d > 0.0f ? std::min(d, sm.mlim.maxconc(n) - c)
                                     : std::max(d, sm.mlim.minconc(n) - c);
        d -= delta;
        c += delta;
        if (std::abs(d) < 1e-5f) break;
    }
    divide_out(l, d);
}

void clamp_conc_limits(int l) {
    // The limits of the inclusion fraction follow the molecules' (entry nmols + 1) where the
    // limit arrays hold that entry; otherwise the fraction's own range 0..1.
    const int i = dimension_counts.nmols + 1;
    const bool given = model.mlim.minconc.ubound(1) >= i;
    const float lo = given ? model.mlim.minconc(i) : 0.0f;
    const float hi = given ? model.mlim.maxconc(i) : 1.0f;
    float& f = model.rough.fvol_sphere(l);
    f = lo > f ? lo : std::min(hi, f);
}

void clamp_fit_param(int j) {
    // formula_vars counts from 1 and formula_values from 0, so j = 2 addresses element 1; the
    // first element is never clamped here.
    if (j < 2 || j > 11) return;
    float& v = formula_values_state.formula_values[std::size_t(j - 1)];
    v = within_fit_bounds(v, structure_settings.formula_vars(j, 2), structure_settings.formula_vars(j, 3));
}

bool equation_parameter_fitted(int i) { return structure_settings.formula_fit_flag(i) == 1; }

void clamp_sigma_function(int g) {
    FArray<float, 3>& s = model.xs.vals_sigma_function;
    auto fitted = [g](int j) { return model.xs.change_sigma_function(g, j) == 1; };
    // A held coefficient keeps the value the file gives, whatever its bounds.
    for (int j = 1; j <= 3; ++j)
        if (fitted(j)) s(g, j, 1) = within_fit_bounds(s(g, j, 1), s(g, j, 2), s(g, j, 3));
    // Comes after the bounds, so the first two coefficients stay non-negative even if their lower
    // bound is below 0. The third has no such floor.
    for (int j = 1; j <= 2; ++j)
        if (fitted(j)) s(g, j, 1) = std::max(s(g, j, 1), 0.0f);
    // The function does not fall towards c = 1: the fitted one of c2 and c3 gives way, within
    // its bounds (the reader refuses bounds that leave no room).
    keep_sensitivity_rising({s(g, 2, 1), s(g, 2, 2), s(g, 2, 3), fitted(2)},
                            {s(g, 3, 1), s(g, 3, 2), s(g, 3, 3), fitted(3)});
}

void update_xsec_point(int p, int e, int g) {
    FArray<float, 3>& x = model.xs.xnr;
    FArray<float, 3>& y = model.xs.ynr;
    const float y0 = y(p, e, g);
    // Keeps x * y from falling from one point to the next. Example: 1000 * 2.2 = 2200 before 1100
    // * 1.9 = 2090 raises y to 2200 / 1100 = 2.0.
    if (p > 1 && x(p - 1, e, g) * y(p - 1, e, g) > x(p, e, g) * y0)
        y(p, e, g) = x(p - 1, e, g) * y(p - 1, e, g) / x(p, e, g);
    // Tests the value on entry, y0, not the one just set; if both neighbours object, the upper one
    // decides.
    if (p < model.xs.nnr(e, g) && x(p, e, g) * y0 > x(p + 1, e, g) * y(p + 1, e, g))
        y(p, e, g) = x(p + 1, e, g) * y(p + 1, e, g) / x(p, e, g);
}

void clamp_roughdist_probs(int l, int k) {
    FArray<float, 2>& p = model.rough.p_thick_lay_roughdist;
    p(l, k) = std::max(0.0f, p(l, k));
    const int n = model.rough.rough_npoints(l);
    float S = 0.0f;
    for (int i = 1; i <= n; ++i) S += p(l, i);
    // The other probabilities shrink or grow in proportion: 0.5 and 0.5 with the first moved to
    // 1.5 become 0.75 and 0.25. If all are 0 there is nothing to scale, and point k takes the
    // whole weight.
    if (n > 0 && S != 0.0f) {
        for (int i = 1; i <= n; ++i) p(l, i) /= S;
    } else {
        p(l, k) = 1.0f;
    }
}

void clamp_roughpar(int r, int j) {
    SampleModel& sm = model;
    FArray<float, 2>& rp = sm.rough.roughpar;
    const FArray<int, 2>& fit = sm.rough.fit_roughpar;
    const StructureSettings& st = structure_settings;
    switch (r) {
        case 1: {
            if (st.structure_line_mode != 1 || fit(1, j) != 1) return;
            const float v = rp(1, j);
            const float h = 0.5f * sm.lay.thick(j, 1);
            // The roughness may reach half the layer thickness, 50 for a thickness of 100, unless
            // the layer is flagged as rough. The test for negative values follows, so 0 is the
            // final floor.
            if (v > h && !sm.rough.flag_rough_layer(j)) rp(1, j) = h;
            if (v < 0.0f) rp(1, j) = 0.0f;
            return;
        }
        case 2:
            if (st.rough_model2_flag == 1 && fit(2, 1) == 1) rp(2, 1) = std::max(0.0f, rp(2, 1));
            return;
        case 3:
            if (st.rough_model35_flag != 1 || (j != 1 && j != 2) || fit(3, j) != 1) return;
            // The second parameter is held at 0.1 or above, so unlike the first it cannot become
            // 0.
            rp(3, j) = std::max(j == 1 ? 0.0f : 0.1f, rp(3, j));
            return;
        case 4: {
            if (structure_switches.flag_surface_roughness != 1) return;
            // Both entries are floored whatever j is, and the dependent values are renewed for
            // every geometry of the sample. iong selects the geometry for the angle calls and is
            // restored afterwards.
            rp(4, 1) = std::max(0.01f, rp(4, 1));
            rp(4, 2) = std::max(0.01f, rp(4, 2));
            set_surface_roughness();
            const int saved = run_state.iong;
            for (int g = 1; g <= dimension_counts.ngeom(run_state.current_sample); ++g) {
                run_state.iong = g;
                surface_roughness_angles(1);
                surface_roughness_angles(2);
            }
            run_state.iong = saved;
            return;
        }
        default:
            return;
    }
}

void band_mspoly(int e, int k, int g) {
    const float R = model.pile.xmspolyx(e, k, g);
    const float t = fit_settings.extra_step_default;
    const float a = (1.0f - t) * R;
    const float b = (1.0f + t) * R;
    float& m = model.pile.mspoly(e, k, g);
    // For a negative reference the ends swap: R = -2 and t = 0.1 give a = -1.8 and b = -2.2.
    // std::clamp needs them in ascending order, hence min and max. A reference of 0 pins the
    // coefficient to 0.
    m = std::clamp(m, std::min(a, b), std::max(a, b));
}

void clamp_mspoly(int e, int g) {
    PileupArrays& p = model.pile;
    if (p.type_mspoly(e, g) == 2) return;
    for (int k = 1; k <= 3; ++k) band_mspoly(e, k, g);
    const int N = p.ch_cutoff(e, g);
    if (N == 0) return;  // no cut-off channel: nothing to tie the polynomial to
    const float n = static_cast<float>(N);
    // The cubic coefficient has no band of its own; it is whatever makes the polynomial equal
    // val_cutoff at channel N, so it must be computed after the other three are final. With N =
    // 100, a cut-off value of 0 and coefficients 1, 0, 0 it becomes -1e-6.
    p.mspoly(e, 4, g) =
        (p.val_cutoff(e, g) - p.mspoly(e, 1, g) - p.mspoly(e, 2, g) * n - p.mspoly(e, 3, g) * n * n) /
        (n * n * n);
}

}  // namespace vyk
