/*
 * Recomputes corrections one spectrum at a time through routines that take no spectrum argument
 * and work on run_state.iong. The loops therefore set iong before such calls and leave it at the
 * last spectrum handled, while the single-spectrum functions rely on the caller having set it.
 */
#include "fit/slow_corrections.hpp"

#include "double_scattering/ds_driver.hpp"
#include "fit/merit.hpp"
#include "model/dimension_counts.hpp"
#include "model/model_codes.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "spread/outside_depth.hpp"
#include "model/run_settings.hpp"
#include "sim/depth_loop.hpp"
#include "sim/inclusion_composition.hpp"
#include "sim/sublayers.hpp"
#include "spread/depth_resolution.hpp"
#include "spread/ms_polynomial.hpp"

namespace vyk {

namespace {

// Assigns back from back_ds instead of adding to it, so repeated refreshes do not pile up: 10
// stored and 3 fresh counts give 13 each time.
void add_double_scattering(int g) {
    SecondaryArrays& sa = secondary_arrays;
    inclusion_composition();
    double_scattering();
    // The stored background without double scattering plus the fresh double scattering.
    for (int ch = 1; ch <= model.kind.nchannels(g); ++ch) sa.back(ch, g) = sa.back_ds(ch, g) + sa.counts(ch);
}

}  // namespace

void flag_all_spectra() {
    for (int g = 1; g <= sample_geometries(); ++g) secondary_arrays.flag_recalc_geo(g) = true;
}

void depth_resolution_all() {
    for (int g = 1; g <= sample_geometries(); ++g) {
        if (model.kind.flag_pixe(g) || model.strag.convolution_mode(g) != ConvolutionMode::straggling) continue;
        run_state.iong = g;
        depth_resolution_spectrum();
    }
}

void refresh_outside_depth_tables() {
    inclusion_composition();
    setup_sublayers_in();
    setup_sublayers_out();
    // Lowered only around the depth loop and then set to true, whatever it was before.
    run_state.ds_refresh_flag = false;
    depth_loop();
    run_state.ds_refresh_flag = true;
    outside_depth_resolution();
}

void refresh_ds_and_depth_program(int g) {
    if (model.ds.flag_ds_recalc(g)) add_double_scattering(g);
    if (model.kind.flag_depthprog(g)) refresh_outside_depth_tables();
}

bool refresh_double_scattering() {
    bool any = false;
    for (int g = 1; g <= sample_geometries(); ++g) {
        if (model.kind.flag_pixe(g) || !model.ds.flag_ds_recalc(g)) continue;
        run_state.iong = g;
        add_double_scattering(g);
        any = true;
    }
    return any;
}

bool refresh_depth_programs() {
    bool any = false;
    for (int g = 1; g <= sample_geometries(); ++g) {
        if (model.kind.flag_pixe(g) || !model.kind.flag_depthprog(g)) continue;
        run_state.iong = g;
        // Unlike refresh_outside_depth_tables, this rebuilds no sub-layers and runs no depth loop.
        inclusion_composition();
        outside_depth_resolution();
        any = true;
    }
    return any;
}

bool refresh_ms_polynomials(float& chi2) {
    FArray<bool, 1>& recalc = secondary_arrays.flag_recalc_geo;
    const int n = sample_geometries();
    bool any = false;
    for (int g = 1; g <= n; ++g) {
        if (!model.pile.flag_ms_recalc(g)) continue;
        // Leaves g as the only flagged spectrum, dropping flags set earlier.
        for (int k = 1; k <= n; ++k) recalc(k) = false;
        recalc(g) = true;
        run_state.final_sim_flag = true;
        float unused = 0.0f;
        // This score is discarded; the second call scores with the new polynomial. Without any
        // such spectrum chi2 keeps its value.
        fit_merit(unused);
        run_state.final_sim_flag = false;
        ms_polynomial(g);
        fit_merit(chi2);
        any = true;
    }
    return any;
}

}  // namespace vyk
