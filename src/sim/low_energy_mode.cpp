/*
 * Follows a Gaussian energy distribution through the sample in step with the depth loop, cutting
 * it at zero energy to get the mean and the fraction left. The state of the run sits in one
 * file-level record that lowe_start resets, so one depth loop can use it at a time. The beam's
 * variances are carried for the first element of the range, copied to the others after the
 * incoming pass, scaled at the start of each outgoing pass and then overwritten in place as each
 * boundary's particle moves outwards. lowe_finish comes last, as it replaces the central beam
 * energies by the means.
 */
#include "sim/low_energy_mode.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "model/defaults.hpp"
#include "model/depth_resolution_settings.hpp"
#include "model/dimension_counts.hpp"
#include "model/interpolation.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "sim/element_range.hpp"
#include "sim/path_stopping.hpp"
#include "stopping/straggling.hpp"

namespace vyk {

namespace {

constexpr float fwhm2_per_variance = 5.5451775f;  // 8 ln 2
constexpr float fwhm_per_sigma = 2.35482f;

// What one run of the depth loop carries in the mode.
struct LoweRun {
    int g = 0, first = 1, last = 0;
    float E0 = 0.0f;         // beam energy of the pass
    float mean_in = 0.0f;    // mean beam energy
    float mean_out = 0.0f;   // mean outgoing energy of the boundary being followed
    float phi = 1.0f;        // fraction left of that particle
    int table_rows = 0;      // rows of x_depth / y_depth (outside depth resolution)
    int hint = 1;
    float Vc = 0.0f, Vt = 0.0f, tz_run = 0.0f;
};
LoweRun run;

// Composition weight of a sub-layer's straggling: the shares times Z^0.15833333 summed over the
// sample's elements.
float composition_weight(const FArray<float, 1>& c, int nels) {
    float w = 0.0f;
    for (int e = 1; e <= nels; ++e)
        w += c(e) * std::pow(static_cast<float>(model.elem.z2(e)), 0.15833333f);
    return w;
}

// True for modes above straggling, where the variances are interpolated from a supplied table
// instead of being built up step by step.
bool outside_table(int g, int e) {
    return model.strag.convolution_mode_el(g, e) > ElementConvolution::straggling;
}

// Mean and fraction of the Gaussian of variance lowe_strag(e, k) centred on E above zero.
void weights(int e, int k, float E, float& mean, float& phi) {
    GaussWeights w;
    gauss_weights_of(secondary_arrays.lowe_strag(e, k), E, w);
    mean = w.mean;
    phi = w.norm;
}

// The energies in x_depth fall with the row, hence the descending search. The hint keeps the last
// position between calls, so take_table sets it back to 1 whenever the rows change.
float table_value(float E) {
    const SecondaryArrays& s = secondary_arrays;
    const std::span<const float> x(&s.x_depth(1), static_cast<std::size_t>(run.table_rows));
    const std::span<const float> y(&s.y_depth(1), static_cast<std::size_t>(run.table_rows));
    int flag = 0;
    return interp_hint_desc(x, y, E, run.hint, run.table_rows, flag);
}

// x_depth / y_depth from quantity q of element e's table (column 1 the energies).
void take_table(int g, int e, bool spread_table, int q) {
    SecondaryArrays& s = secondary_arrays;
    // Rows beyond the size of the work array x_depth are dropped.
    const int n = std::min(model.strag.depthres_nrows(g, e), static_cast<int>(s.x_depth.ubound(1)));
    for (int r = 1; r <= n; ++r) {
        s.x_depth(r) = s.depth(g, e, 1, r);
        s.y_depth(r) = spread_table ? s.de_depth(g, e, q, r) : s.depth(g, e, q, r);
    }
    run.table_rows = n;
    run.hint = 1;
}

// Variance carried over a step through sub-layer k of path p from Eold (mean before) to Enew
// (mean after), the fraction phi left: the straggling of the step plus the carried variance,
// scaled with the ratio of the stopping powers inside one layer.
float carried_variance(float V, float Eold, float Enew, int k, int p, float len, float phi) {
    const SecondaryArrays& s = secondary_arrays;
    const float v = corrected_straggling_layer(Eold, k, len);
    const float S1 = stopping_at_energy(Eold, k, p);
    // The carried variance is rescaled only while the next sub-layer belongs to the same layer;
    // across a layer boundary, or with no stopping power to divide by, it is added unchanged.
    if (S1 > 0.0f && s.sublayer_layer(k, p) == s.sublayer_layer(k + 1, p)) {
        // A stopping power that changes with energy widens or narrows the distribution. With S1 =
        // 10, 12 after the step and phi = 0.5, b = 0.2 * 0.5 + 1 = 1.1, so V is multiplied by
        // 1.21. Inwards the second value is taken in sub-layer k + 1, outwards in the same
        // sub-layer.
        const float b = depth_resolution_settings.flag_stop_ratio
                            ? (stopping_at_energy(Enew, p == 1 ? k + 1 : k, p) / S1 - 1.0f) * phi + 1.0f
                            : 1.0f;
        return v * phi * phi + b * b * V;
    }
    return v * phi * phi + V;
}

}  // namespace

void lowe_start(float E0) {
    const int g = run_state.iong;
    SampleModel& sm = model;
    SecondaryArrays& s = secondary_arrays;
    run = LoweRun{};
    run.g = g;
    data_point_range(run.first, run.last);
    run.last = std::min(run.last, dimension_counts.nels);
    run.E0 = E0;
    run.mean_in = E0;
    float V;
    // bes is used as a variance as it stands, whereas md_bes and min_fwhm are widths at half
    // maximum and are squared and divided by 8 ln 2: a width of 10 gives 100 / 5.545 = 18.03.
    if (sm.kind.flag_beamfoil(g) && sm.strag.bes(g) > 0.0f)
        V = sm.strag.bes(g);
    else if (sm.mdp.md_bes(g) > 0.0f)
        V = sm.mdp.md_bes(g) * sm.mdp.md_bes(g) / fwhm2_per_variance;
    else
        V = constants.min_fwhm * constants.min_fwhm / fwhm2_per_variance;
    for (int e = run.first; e <= run.last; ++e) s.lowe_strag(e, 2) = V;
    if (!run_state.ds_refresh_flag) return;
    // The outside table that reaches the lowest energy.
    for (int e = run.first; e <= run.last; ++e) {
        const int n = sm.strag.depthres_nrows(g, e);
        if (!outside_table(g, e) || n < 1) continue;
        // The last row of a table holds its lowest energy, so the table held so far gives way to
        // one that ends lower.
        if (run.table_rows == 0 || s.x_depth(run.table_rows) > s.depth(g, e, 1, n))
            take_table(g, e, true, 2);
    }
}

float lowe_incoming_energy(int k) {
    secondary_arrays.ein_lowe(k) = run.mean_in;
    return run.mean_in;
}

// The new mean comes from the central energy after the step but the variance before it, since the
// variance of boundary k + 1 itself needs the new mean and phi. Without the refresh flag the
// stored variances stay as they are.
float lowe_incoming_step(int k, float len) {
    const int g = run.g;
    SecondaryArrays& s = secondary_arrays;
    const int F = run.first;
    const float Eold = run.mean_in;
    float phi = 1.0f;
    weights(F, k, s.ein(g, k + 1), run.mean_in, phi);
    if (!run_state.ds_refresh_flag || F > run.last) return phi;
    if (model.strag.convolution_mode_el(g, F) == ElementConvolution::straggling) {
        s.lowe_strag(F, k + 1) = carried_variance(s.lowe_strag(F, k), Eold, run.mean_in, k, 1, len, phi);
    } else if (outside_table(g, F) && run.table_rows > 0) {
        s.lowe_strag(F, k + 1) = table_value(Eold);
    } else {
        s.lowe_strag(F, k + 1) = s.lowe_strag(F, k);
    }
    return phi;
}

void lowe_after_incoming() {
    const int g = run.g;
    SecondaryArrays& s = secondary_arrays;
    const int n = s.nsublayers(1);
    for (int e = run.first; e <= run.last; ++e) {
        if (e != run.first)
            for (int k = 2; k <= n + 1; ++k) s.lowe_strag(e, k) = s.lowe_strag(run.first, k);
        s.lowe_fluence(g, e, 2) = 1.0f;
    }
    if (!run_state.ds_refresh_flag) return;
    bool any = false;
    for (int e = run.first; e <= run.last; ++e) any = any || outside_table(g, e);
    if (!any) return;
    // Weighted thicknesses for the interpolation of an outside table on the way out.
    FArray<float, 1>& conc = s.aux5_512;
    const int nels = dimension_counts.nels;
    s.tz_tot(1) = 0.0f;
    float w = 0.0f;
    for (int k = 2; k <= n; ++k) {
        // The weight is worked out again only at a change of layer and at the first and last
        // sub-layers; the others reuse it.
        if (k == 2 || k == n || s.sublayer_layer(k, 1) != s.sublayer_layer(k - 1, 1)) {
            for (int e = 1; e <= nels; ++e) conc(e) = s.sublayer_comp(k, e, 1);
            const float p = composition_weight(conc, nels);
            w = p * p;
        }
        s.tz(k) = w * s.sublayer_thick(g, k, 1);
        // tz_tot(k) sums sub-layers 2 to k, so tz_tot(R - 1) is the whole weighted way out from
        // boundary R.
        s.tz_tot(k) = s.tz_tot(k - 1) + s.tz(k);
    }
}

void lowe_outgoing_start(int e, float kf) {
    const int g = run.g;
    SecondaryArrays& s = secondary_arrays;
    const int n = s.nsublayers(1);
    const bool mode2 = model.strag.convolution_mode_el(g, run.first) == ElementConvolution::straggling;
    // Row r belongs to boundary r + 1. These are the beam's own standard deviations, so they must
    // be saved before the scaling by kf below.
    if (mode2 && run_state.ds_refresh_flag && model.xs.flag_resonance(e, g))
        for (int r = 1; r <= s.nsublayers_elem(g, e); ++r)
            s.de_depth(g, e, 2, r) = std::sqrt(std::max(s.lowe_strag(e, r + 1), 0.0f));
    run.mean_out = s.sublayer_elem_table(g, 2, e);
    s.eout_lowe(e, 2) = run.mean_out;
    // Energies scaled by kf have their variance scaled by its square: kf = 0.5 leaves a quarter.
    for (int k = 2; k <= n + 1; ++k) s.lowe_strag(e, k) *= kf * kf;
    if (outside_table(g, e) && run_state.ds_refresh_flag) take_table(g, e, false, 3);
}

// Must run before the steps of boundary R: it sets the fraction, and for an outside table the two
// ends of the interpolation, Vc at the boundary and Vt from the table at the mean beam energy
// there.
float lowe_outgoing_boundary(int e, int R) {
    const int g = run.g;
    SecondaryArrays& s = secondary_arrays;
    weights(e, R, s.sublayer_elem_table(g, R, e), run.mean_out, run.phi);
    if (outside_table(g, e) && run_state.ds_refresh_flag) {
        run.Vc = s.lowe_strag(e, R);
        run.Vt = run.table_rows > 0 ? table_value(s.ein_lowe(R)) : run.Vc;
        run.tz_run = 0.0f;
    }
    return run.mean_out;
}

float lowe_outgoing_step(int e, int R, int j, float len, float mean) {
    const int g = run.g;
    SecondaryArrays& s = secondary_arrays;
    const float Eold = mean;
    float m = 0.0f;
    weights(e, R, s.sublayer_elem_table(g, R, e), m, run.phi);
    // Cutting the distribution at zero lifts its mean, so the computed value could exceed the one
    // before the step.
    if (m > Eold) m = 0.999f * Eold;  // the mean never rises on the way out
    run.mean_out = m;
    s.eout_lowe(e, R) = m;
    if (!run_state.ds_refresh_flag) return m;
    if (model.strag.convolution_mode_el(g, e) == ElementConvolution::straggling) {
        s.lowe_strag(e, R) = carried_variance(s.lowe_strag(e, R), Eold, m, j, 2, len, run.phi);
    } else if (outside_table(g, e)) {
        run.tz_run += s.tz(j);
        const float T = s.tz_tot(R - 1);
        // The variance goes linearly from Vc to Vt with the weighted thickness crossed: Vc = 4, Vt
        // = 10, T = 3 and tz_run = 1 give 6. With no thickness to divide by it stays at Vc.
        const float v = T != 0.0f ? linear_interp(0.0f, run.Vc, T, run.Vt, run.tz_run) : run.Vc;
        s.lowe_strag(e, R) = std::max(0.0f, v);
    }
    return m;
}

float lowe_outgoing_end(int e, int R) {
    const int g = run.g;
    SecondaryArrays& s = secondary_arrays;
    s.lowe_fluence(g, e, R) = run.phi;
    float& E = s.sublayer_elem_table(g, R, e);
    const float above = s.sublayer_elem_table(g, R - 1, e);
    // Boundary R - 1 must be finished first, as its energy is the limit here. With above = 500 and
    // E0 = 1000 the drop is 0.005, giving 499.995; it is never more than 0.01.
    if (E >= above) E = above - std::min(0.01f, std::min(above, run.E0) / 100000.0f);
    return run.phi;
}

void lowe_finish() {
    const int g = run.g;
    SampleModel& sm = model;
    SecondaryArrays& s = secondary_arrays;
    for (int k = 2; k <= s.nsublayers(1); ++k) s.ein(g, k) = s.ein_lowe(k);
    if (!run_state.ds_refresh_flag) return;
    const float sd = sm.geo.exp_par(ExpPar::fwhm, g) / fwhm_per_sigma;
    for (int e = run.first; e <= run.last; ++e) {
        if (!sm.kin.flag_calc_el(e, g)) continue;
        if (sm.strag.convolution_mode_el(g, e) != ElementConvolution::straggling) continue;
        const int n = s.nsublayers_elem(g, e);
        // The smoothing of the first row below needs a second one.
        if (n < 2) continue;
        sm.strag.depthres_nrows(g, e) = n - 1;
        for (int r = 1; r <= n; ++r) {
            s.depth(g, e, 1, r) = s.ein(g, r + 1);
            // Independent spreads add as variances, so the geometry's fwhm is turned into a
            // standard deviation and squared before it joins the carried variance.
            s.depth(g, e, 3, r) = s.lowe_strag(e, r + 1) + sd * sd;
            s.depth(g, e, 2, r) = fwhm_per_sigma * std::sqrt(s.depth(g, e, 3, r));
        }
        // The first row is drawn a quarter of the way to the second: variances 4 and 8 give 5. Its
        // width in column 2 is then worked out again so that both columns agree.
        s.depth(g, e, 3, 1) = (3.0f * s.depth(g, e, 3, 1) + s.depth(g, e, 3, 2)) / 4.0f;
        s.depth(g, e, 2, 1) = fwhm_per_sigma * std::sqrt(s.depth(g, e, 3, 1));
    }
}

}  // namespace vyk
