/*
 * Brings the derived tables back in line after the fit has changed a cross-section or stopping
 * curve. The fitted element, geometry and coefficient slot come from shared settings, and the
 * functions loop with run_state.iong itself as the counter, so callers must not expect it to
 * survive. For stopping, a caller saves the coefficients, moves them and then calls
 * keep_finite_stopping, which builds the tables and takes the move back if a value is not finite.
 */
#include "fit/curve_refresh.hpp"

#include <cmath>

#include "input/keyword_section.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "stopping/stopping_tables.hpp"
#include "stopping/zbl_stopping.hpp"
#include "xsection/nonruth_files.hpp"

namespace vyk {

namespace {

// Electronic stopping of the beam ion of geometry iong in target t at E keV by the ZBL 1990
// formulas (0 for a beam of atomic number 0).
float beam_stopping(int z1, int t, float E) {
    float S = 0.0f;
    if (z1 == 0) return 0.0f;
    if (z1 == 1)
        stop_proton_zbl90(S, t, E, 1);
    else if (z1 == 2)
        stop_helium_zbl90(S, t, E, 1);
    else
        stop_heavy_zbl90(S, t, E, 1);
    return S;
}

bool shares_fitted_curve(int g, bool test_q) {
    const SampleModel& sm = model;
    const int e = geo_keys.sigma_fit_element;
    const int G = geo_keys.sigma_fit_geometry;
    if (!secondary_arrays.flag_recalc_geo(g) || sm.kind.flag_pixe(g) || !sm.xs.flag_nonruth(e, g))
        return false;
    // Q values are compared for exact equality. With test_q false an NRA geometry passes whatever
    // its Q value.
    return !test_q || !sm.kind.flag_nra(g) || sm.reac.qnra(g) == sm.reac.qnra(G);
}

}  // namespace

void recompute_geos() {
    SampleModel& sm = model;
    const int e = geo_keys.sigma_fit_element;
    const int G = geo_keys.sigma_fit_geometry;
    const int n = dimension_counts.ngeom(run_state.current_sample);
    int& g = run_state.iong;
    for (g = 1; g <= n; ++g) {
        if (!shares_fitted_curve(g, true)) continue;
        // Values are copied by point index without interpolation, so point p must mean the same
        // energy in both geometries. The fitted geometry is skipped as it already holds them.
        if (g != G)
            for (int p = 1; p <= sm.xs.nnr(e, g); ++p) sm.xs.ynr(p, e, g) = sm.xs.ynr(p, e, G);
        build_energy_integral_table(e, G);
    }
}

void recompute_current_geo() {
    if (shares_fitted_curve(run_state.iong, false))
        build_energy_integral_table(geo_keys.sigma_fit_element, geo_keys.sigma_fit_geometry);
}

bool stopping_table_all() {
    run_state.iong = 1;
    const int t = stopping_options.fit_stop_slot;
    const int z1 = model.kin.z1(1, 1);
    bool finite = true;
    for (int i = 1; i <= geo_keys.n_fitsc; ++i) {
        const float E = model.stop.e_fitsc(i);
        float& S = secondary_arrays.nnstop(t, i, 1, 1);
        // Here the second index of nnstop counts measured points, not steps of an energy grid.
        // Energy 0 gets 0 without calling the formula.
        S = E == 0.0f ? 0.0f : beam_stopping(z1, t, E);
        // The loop runs on after a bad value, so the table is always filled completely.
        finite = finite && std::isfinite(S);
    }
    return finite;
}

bool stopping_table_same_ion(int t) {
    SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    const int gs = stopping_options.fit_stop_geo;
    const int s = stopping_options.fit_stop_kind;
    const int m = stopping_options.fit_stop_slot;
    const int n = dimension_counts.ngeom(run_state.current_sample);
    const int innstop = dimension_counts.innstop;
    bool finite = true;
    int& g = run_state.iong;
    for (g = 1; g <= n; ++g) {
        // The tables of another ion do not depend on this curve. The source geometry gs passes the
        // test itself and has its tables rebuilt as well.
        if (sm.kin.z1(g, 1) != sm.kin.z1(gs, 1) || sm.kin.m1(g, 1) != sm.kin.m1(gs, 1)) continue;
        const bool rbs = sm.kind.flag_rbs(g);
        for (int k = 1; k <= 8; ++k) {
            sa.mcoeff(g, s, m, k) = sa.mcoeff(gs, s, m, k);
            // In RBS the scattered particle is the beam ion, so its set, kind 2, takes the
            // coefficients of the beam.
            if (rbs) sa.mcoeff(g, 2, m, k) = sa.mcoeff(gs, 1, m, k);
        }
        const int z1 = sm.kin.z1(g, 1);
        for (int j = 0; j <= innstop; ++j) {
            // The grid starts at 0 and each geometry has its own spacing: with a spacing of 10
            // keV, j = 3 is 30 keV.
            const float E = static_cast<float>(j) * sm.stop.xnnstop(g);
            sa.nnstop(t, j, g, 1) =
                beam_stopping(z1, t, E) * sa.scalese(g, t, 1) + sa.nuclearstopping(g, j, 1);
            if (rbs) sa.nnstop(t, j, g, 2) = sa.nnstop(t, j, g, 1);
            finite = finite && std::isfinite(sa.nnstop(t, j, g, 1));
        }
    }
    return finite;
}

// Refers to the source entry in geometry fit_stop_geo; a write reaches the other geometries only
// when stopping_table_same_ion runs.
float& fitted_stop_coefficient(int k) {
    const StoppingOptions& so = stopping_options;
    return secondary_arrays.mcoeff(so.fit_stop_geo, so.fit_stop_kind, so.fit_stop_slot, k);
}

bool fitted_same_ion_tables() { return stopping_table_same_ion(stopping_options.fit_stop_slot); }

std::array<float, 8> fitted_stop_coefficients() {
    std::array<float, 8> c{};
    for (int k = 1; k <= 8; ++k) c[std::size_t(k - 1)] = fitted_stop_coefficient(k);
    return c;
}

bool keep_finite_stopping(const std::array<float, 8>& before, bool (*tables)()) {
    if (tables()) return true;
    for (int k = 1; k <= 8; ++k) fitted_stop_coefficient(k) = before[std::size_t(k - 1)];
    // The failed attempt has already overwritten the tables, so restoring the coefficients alone
    // would leave the two out of step.
    tables();
    return false;
}

bool keep_finite_stopping(float& x, float prev, bool (*tables)()) {
    if (tables()) return true;
    // x must be the coefficient itself, not a copy, or the second build would not see the restored
    // value.
    x = prev;
    tables();
    return false;
}

}  // namespace vyk
