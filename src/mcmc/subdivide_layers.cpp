#include <algorithm>
#include <cmath>
#include <limits>

#include "fit/curve_refresh.hpp"
#include "input/keyword_section.hpp"
#include "mcmc/layer_subdivision.hpp"
#include "mcmc/mcmc_results.hpp"
#include "mcmc/mcmc_state.hpp"
#include "mcmc/subdivide_layers.hpp"
#include "model/bayes_switches.hpp"
#include "model/defaults.hpp"
#include "model/dimension_counts.hpp"
#include "model/merit_settings.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/structure_settings.hpp"
#include "fit/fit_state.hpp"
#include "stopping/stopping_tables.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"
#include "util/random.hpp"

namespace vyk {

namespace {

float table_point(int p) {
    const StoppingOptions& so = stopping_options;
    return secondary_arrays.nnstop(so.fit_stop_slot, p, so.fit_stop_geo, 1);
}

// Largest ratio of the trial table to the reference over the points 20..innstop - 20 (a ratio
// below 1 taken inverted); -1 for a table of fewer than 40 points.
float largest_ratio(const FArray<float, 1>& ref) {
    const int n = dimension_counts.innstop;
    if (n < 40) return -1.0f;
    float q = -1.0f;
    for (int p = 20; p <= n - 20; ++p) {
        if (!(ref(p) != 0.0f)) continue;
        float r = table_point(p) / ref(p);
        if (r < 1.0f && r > 0.0f) r = 1.0f / r;
        q = std::max(q, r);
    }
    return q;
}

}  // namespace

void adapt_proposal() {
    const StoppingOptions& so = stopping_options;
    std::array<float, 9>& dm = mcmc_state.dmcoeff;
    std::array<float, 9> c{};
    for (int k = 1; k <= 8; ++k) c[std::size_t(k)] = fitted_stop_coefficient(k);
    stopping_table_same_ion(so.fit_stop_slot);
    // Reference table, read over 0..innstop (the compared span lies within it).
    FArray<float, 1> ref0;
    ref0.allocate("adapt_reference", Dim(0, dimension_counts.innstop));
    for (int p = 0; p <= dimension_counts.innstop; ++p) ref0(p) = table_point(p);
    for (int k = 1; k <= 8; ++k) dm[std::size_t(k)] *= 1.0f + 0.5f * ran_uniform();
    constexpr int max_tries = 50;
    constexpr float inf_ratio = std::numeric_limits<float>::infinity();
    for (int k = 1; k <= 8; ++k) {
        float& d = dm[std::size_t(k)];
        const float ck = c[std::size_t(k)];
        int tries = 0;
        bool& tuned = mcmc_state.dmcoeff_tuned[std::size_t(k)];
        tuned = false;
        for (;;) {
            fitted_stop_coefficient(k) = ck + d;
            // A width that takes the stopping where the formula gives no finite value at some
            // energy of the grid is too wide.
            const float q = stopping_table_same_ion(so.fit_stop_slot) ? largest_ratio(ref0) : inf_ratio;
            if (++tries > max_tries) {
                screen_and_log(list_line("adapt_proposal: coefficient", k,
                                         "kept its clamped width after", max_tries, "tries"));
                break;
            }
            if (q > 1.1f) {
                d = d / (1.3f + 0.7f * ran_uniform());
            } else if (q < 1.025f) {
                d = d * (1.3f + 0.7f * ran_uniform());
            } else {
                tuned = true;
                break;
            }
        }
        if (std::fabs(d / ck) < 0.005f) d = 0.005f * ck;
        if (std::fabs(d / ck) > 0.5f) d = 0.5f * ck;
        if (std::fabs(d) > 100.0f) d = std::copysign(100.0f, d);  // a negative width stays negative
        // The following coefficients are tuned from a finite table: coefficient k keeps ck + d
        // for them only where the stopping stays finite.
        fitted_stop_coefficient(k) = ck + d;
        keep_finite_stopping(fitted_stop_coefficient(k), ck, fitted_same_ion_tables);
    }
    for (int k = 1; k <= 8; ++k) fitted_stop_coefficient(k) = c[std::size_t(k)];
    stopping_table_same_ion(so.fit_stop_slot);
}

void subdivide_layers() {
    LayerArrays& lay = model.lay;
    FitSettings& fs = fit_settings;
    const int search = bayes_switches.mcmc_bi_values(2);
    fit_state.step_fraction = 0.005f;
    clear_mcmc_statistics();
    if (fs.fit_thickness == 1) {
        const int n = lay.nlayers(1);
        // The molecules confined in depth (a bottom below 1e32) that the substrate holds.
        for (int m = 1; m <= dimension_counts.nmols; ++m) {
            float& bottom = model.mlim.maxdepth(m);
            if (bottom < 1e31f && n >= 1 && lay.layer_comp(m, n, 1) > 0.0f) bottom *= 100000.0f;
        }
    }
    if (fs.fit_nlayers == 1 || search == 1) {
        structure_settings.layer_count_limit = limits.max_layers_b;
        prepare_profile_layers(structure_settings.flag_rough_model);
    } else {
        structure_settings.layer_count_limit = lay.nlayers(1);
    }
    if (stopping_options.flag_fit_stop) {
        for (int k = 1; k <= 8; ++k) mcmc_state.dmcoeff[std::size_t(k)] = fitted_stop_coefficient(k) / 10.0f;
        adapt_proposal();
    }
    if (geo_keys.flag_fit_sigma) {
        const int e = geo_keys.sigma_fit_element, g = geo_keys.sigma_fit_geometry;
        for (int k = 1; k <= model.xs.nnr(e, g) && k <= model.xs.dynr.ubound(1); ++k)
            model.xs.dynr(k, g) = 0.05f * model.xs.ynr(k, e, g);
    }
    if (fs.fit_nlayers == 0) {
        fs.sa_f = 0.0f;
        fit_state.step_fraction = 0.1f;
    }
    merit_settings.layer_norm_ref = 100.0f - static_cast<float>(lay.nlayers(1)) * fs.sa_f;
}

}  // namespace vyk
