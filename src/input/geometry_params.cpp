/*
 * Keeps the quantities derived from a geometry parameter in step with it after a change.
 * set_exp_par clamps the value already written in the model, then refreshes what depends on that
 * parameter, and finally passes linked parameters on to the geometries that follow this one. The
 * depth-resolution tables are not rebuilt but corrected by the difference between old and new
 * squared widths, so each change must be applied once and with the true previous value. Several
 * helpers work on run_state.iong, which is set to g for them and put back afterwards.
 */
#include "input/geometry_params.hpp"

#include <algorithm>
#include <cmath>

#include "input/absorber_tables.hpp"
#include "input/builtin_xsections.hpp"
#include "input/kinematics.hpp"
#include "input/structure_file.hpp"
#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/higher_tier_steps.hpp"
#include "model/layer_helpers.hpp"
#include "model/run_settings.hpp"
#include "xsection/screening.hpp"

namespace vyk {

namespace {

// Factor between a squared FWHM and a variance: 8 ln 2.
constexpr float fwhm2_per_variance = 5.5451775f;

// First and last element whose signal the spectrum of g carries; empty (first > last) for
// kinds without depth-resolution tables.
void signal_elements(int g, int& first, int& last) {
    // RBS covers every element of the sample, ERDA the recoil alone, and NRA or NRP the reaction
    // element alone. Any other kind keeps the range 1 to 0, over which the caller's loop does not
    // run.
    const SampleModel& sm = model;
    first = 1;
    last = 0;
    if (sm.kind.flag_rbs(g)) {
        last = dimension_counts.nels;
    } else if (sm.kind.flag_erda(g)) {
        first = last = sm.elem.iel_recoil(g);
    } else if (sm.kind.flag_nra(g) || sm.kind.flag_nrp(g)) {
        first = last = sm.reac.iel_reaction(g);
    }
    if (first < 1) last = 0;
}

// Adjusts point j of element e of geometry g by d (squared width change); returns false when
// the point takes the fallback.
bool widen_point(int g, int e, int j, float d) {
    // Widths add in quadrature. For a width of 20 and a resolution going from 15 to 18, d is 324 -
    // 225 = 99, the new width is sqrt(499) = 22.34, and the variance in entry 3 grows by 99 /
    // 5.545 = 17.85. When false is returned, nothing has been changed.
    FArray<float, 4>& depth = secondary_arrays.depth;
    const float w = depth(g, e, 2, j);
    if (w == 0.0f || w * w + d < 0.0f) return false;
    depth(g, e, 2, j) = std::sqrt(w * w + d);
    if (structure_settings.flag_rough_model) depth(g, e, 3, j) += d / fwhm2_per_variance;
    return true;
}

// Gives a point that cannot be adjusted the values of the point before it, which must therefore be
// finished already. The first point has none before it and gets a small width with its square.
void fallback_point(int g, int e, int j) {
    FArray<float, 4>& depth = secondary_arrays.depth;
    if (j == 1) {
        depth(g, e, 2, 1) = 0.01f;
        depth(g, e, 3, 1) = 0.0001f;
    } else {
        depth(g, e, 2, j) = depth(g, e, 2, j - 1);
        depth(g, e, 3, j) = depth(g, e, 3, j - 1);
    }
}

// delta_of(e, j) supplies the change of the squared width at point j of element e, which lets a
// constant change and one that varies with energy share this loop.
template <class DeltaOf>
void update_depth_tables(int g, DeltaOf delta_of) {
    const int saved = run_state.iong;
    run_state.iong = g;
    int first = 0, last = 0;
    signal_elements(g, first, last);
    for (int e = first; e <= last; ++e) {
        if (model.strag.convolution_mode_el(g, e) < ElementConvolution::straggling) continue;
        // Every row of the table, and at least as many rows as the last pass had boundaries
        // (the rows this always reached): the fit's pass may end above the table's last row.
        const int rows = std::min(model.strag.depthres_nrows(g, e),
                                  static_cast<int>(secondary_arrays.depth.ubound(4)));
        const int n = std::max(secondary_arrays.nsublayers_elem(g, e), rows);
        if (n < 1) continue;
        // The order must stay ascending, because the fallback copies from j - 1.
        for (int j = 1; j <= n; ++j)
            if (!widen_point(g, e, j, delta_of(e, j))) fallback_point(g, e, j);
    }
    run_state.iong = saved;
}

}  // namespace

void set_exp_par(float old, int k, int g) {
    SampleModel& sm = model;
    // A reference, so the clamp below changes the model itself; the refreshes read the parameter
    // from there and must come after it.
    float& v = sm.geo.exp_par(k, g);
    if (v > sm.fitv.xparx(g, k, 2))
        v = sm.fitv.xparx(g, k, 2);
    else
        v = std::max(v, sm.fitv.xparx(g, k, 1));
    const int saved = run_state.iong;
    const bool surface_fitted = structure_switches.flag_surface_roughness == 1;
    switch (k) {
        case ExpPar::theta:
            run_state.iong = g;
            geo_trig();
            if (!sm.kind.flag_nra(g)) kinematic_tables();
            if (sm.kind.flag_erda(g) && (sm.kind.flag_erda_h(g) || sm.kind.flag_erda_d(g))) {
                if (sm.elem.iel_recoil(g) > 0) calc_screening(sm.elem.iel_recoil(g));
                choose_xsec_model();
            }
            run_state.iong = saved;
            break;
        case ExpPar::alpha:
        case ExpPar::beta:
            run_state.iong = g;
            geo_trig();
            if (surface_fitted) surface_roughness_angles(k == ExpPar::alpha ? 1 : 2);
            run_state.iong = saved;
            break;
        case ExpPar::fwhm:
            update_fwhm(g, old, k);
            break;
        case ExpPar::fwhm_slope:
            update_fwhm2(g, old);
            break;
        default:
            break;
    }
    // The edge channels are refreshed for the three parameters after the switch, with
    // iloop_deltfoil set to 1 first, as update_linked_geos does too.
    if (k == ExpPar::calib_gain || k == ExpPar::calib_offset || k == ExpPar::beam_energy) {
        run_state.iloop_deltfoil = 1;
        edge_channels(g);
    }
    if (batch_tables.sample_linked(run_state.current_sample) && k <= ExpPar::last_linked)
        update_linked_geos(g);
}

// A link of 0 means none. Going upwards from g lets a geometry that follows an earlier one in this
// range pick up the value just given to it. With spec_cha 0.5 and a source yield factor of 2, the
// linked geometry gets 1.
void update_linked_geos(int g) {
    const int s = run_state.current_sample;
    FArray<float, 2>& p = model.geo.exp_par;
    for (int j = g; j <= dimension_counts.ngeom(s); ++j) {
        const int m = batch_tables.batch_link2(s, j);
        if (m != 0)
            p(ExpPar::yield_factor, j) = model.strag.spec_cha(j) * p(ExpPar::yield_factor, m);
        const int n = batch_tables.batch_link3(s, j);
        if (n != 0) {
            run_state.iloop_deltfoil = 1;
            p(ExpPar::calib_quadratic, j) = p(ExpPar::calib_quadratic, n);
            p(ExpPar::calib_gain, j) = p(ExpPar::calib_gain, n);
            p(ExpPar::calib_offset, j) = p(ExpPar::calib_offset, n);
            edge_channels(j);
        }
    }
}

void update_fwhm(int g, float old, int k) {
    const float f = model.geo.exp_par(k, g);
    const float d = f * f - old * old;
    update_depth_tables(g, [d](int, int) { return d; });
}

// The width at energy E is the constant term plus slope times E, so the change differs from point
// to point. With c = 15, E = 500 and a slope going from 0.01 to 0.02, the width goes from 20 to 25
// and the squared change is 225.
void update_fwhm2(int g, float old) {
    const float c = model.geo.exp_par(ExpPar::fwhm, g);
    const float s = model.geo.exp_par(ExpPar::fwhm_slope, g);
    update_depth_tables(g, [&](int e, int j) {
        const float E = secondary_arrays.sublayer_mol_table(j, e);
        const float P = c + s * E;
        const float R = c + old * E;
        return P * P - R * R;
    });
}

}  // namespace vyk
