/*
 * Sets the step of each fitted quantity and repeats local_sweep until the figure of merit settles,
 * in a full search or in a short relaxation. Steps live in the shared model beside the values,
 * under the same indices; the line searches inside a sweep rescale them, so each sweep starts with
 * the steps the one before it left. The full search refreshes the slow corrections between sweeps,
 * once the figure of merit has moved far enough since their last refresh, and writes results after
 * every sweep. The relaxation refreshes its layer and roughness data once, before its first sweep.
 * Steps must be set after any merging of layers, since they are filed by layer number.
 */
#include "fit/local_search.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "fit/curve_refresh.hpp"
#include "fit/fit_state.hpp"
#include "fit/layer_rules.hpp"
#include "fit/local_sweep.hpp"
#include "fit/merit.hpp"
#include "fit/slow_corrections.hpp"
#include "fit/values_at_bounds.hpp"
#include "input/keyword_section.hpp"
#include "input/molecules.hpp"
#include "input/prescan_geometry.hpp"
#include "input/prescan_structure.hpp"
#include "model/defaults.hpp"
#include "model/dimension_counts.hpp"
#include "model/layer_helpers.hpp"
#include "model/model_codes.hpp"
#include "spread/gamma_roughness.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "output/results_writer.hpp"
#include "stopping/stopping_tables.hpp"
#include "util/formula.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"
#include "util/random.hpp"

namespace vyk {

namespace {

// Steps that the search and the relaxation set alike: molecule stoichiometries and group
// fractions, group densities, the layers, the geometry parameters, the NDP background.
void common_steps() {
    // A step here is a tenth of the present value, so a value of 0 gets a step of 0.
    MoleculeArrays& mol = model.mol;
    FitVariants& fv = model.fitv;
    const MoleculeSettings& ms = molecule_settings;
    for (int i = 1; i <= ms.nmols_comp; ++i) {
        const int m = mol.imol_comp(i);
        for (int j = 1; j <= mol.ngroups(m); ++j)
            for (int t = 1; t <= mol.nfit_comp(i, j); ++t) {
                const int q = mol.ifit_comp(i, j, t);
                fv.vmolcomp(m, j, q) = mol.mol_stoich(m, j, q) / 10.0f;
            }
    }
    for (int i = 1; i <= ms.nmols_subcomp; ++i) {
        const int m = mol.imol_subcomp(i);
        for (int t = 1; t <= mol.nfit_subcomp(i); ++t) {
            const int j = mol.ifit_subcomp(i, t);
            fv.vmolsubcomp(m, j) = mol.molsubcomp(m, j) / 10.0f;
        }
    }
    // Must precede the test below, which reads the flag this call sets.
    set_fit_moldens();
    if (fit_state.fit_moldens) {
        for (int i = 1; i <= ms.nmols_dens; ++i) {
            const int m = mol.imol_dens(i);
            for (int t = 1; t <= mol.nfit_dens(i); ++t) {
                const int j = mol.ifit_dens(i, t);
                fv.vmoldens(m, j) = mol.moldens(m, j) / 10.0f;
            }
        }
    }
    // Layers and molecules get their steps whether fitted or not; the sweep looks at the fit marks
    // itself.
    const LayerArrays& lay = model.lay;
    for (int l = 1; l <= lay.nlayers(1); ++l) {
        fv.vthick(l) = lay.thick(l, 1) / 10.0f;
        for (int m = 1; m <= dimension_counts.nmols; ++m) fv.vamnt(m, l) = lay.layer_comp(m, l, 1) / 10.0f;
    }
}

void geometry_steps() {
    FitVariants& fv = model.fitv;
    for (int g = 1; g <= sample_geometries(); ++g)
        for (int k = ExpPar::first; k <= limits.n_geo_params; ++k)
            if (model.rough.fit_par(k, g))
                fv.vpar(k, g) = geometry_search_step(k, model.geo.exp_par(k, g), fv.chpar(k, g));
}

void background_steps() {
    if (!sample_has_ndp()) return;
    for (int l = 1; l <= 2; ++l) model.fitv.vndpback(l) = model.fitv.ndpback(l) * 0.1f;
}

// All four coefficients get a step, though the sweep searches the fourth for polynomials of type 2
// only. A coefficient of 100 with the search's factor of 0.025 gets 2.5.
void polynomial_steps(float factor) {
    PileupArrays& p = model.pile;
    for (int e = 1; e <= dimension_counts.nels; ++e)
        for (int g = 1; g <= sample_geometries(); ++g)
            if (p.fit_mspoly(e, g) == 1)
                for (int c = 1; c <= 4; ++c) p.vms(e, c, g) = p.mspoly(e, c, g) * factor;
}

// The roughness steps of the fitted entries (the thickness distributions only in the search).
void roughness_steps(bool with_distributions) {
    RoughnessArrays& r = model.rough;
    // The layer count may have changed since the last call, so it is taken again before the
    // entries are counted.
    if (rough_fit_flag(1) == 1) structure_settings.rough_nlayers = model.lay.nlayers(1);
    for (int p = 1; p <= 4; ++p) {
        if (rough_fit_flag(p) != 1) continue;
        for (int l = 1; l <= rough_fit_count(p) && l <= r.roughpar.ubound(2); ++l) {
            if (with_distributions && p == 1 && r.flag_roughdist(l)) {
                // A layer with a thickness distribution is searched point by point, so each point
                // needs its own step: 0.4 gives 0.01, and a point at 0 gets 0.001, since a step of
                // 0 could not move it.
                for (int k = 1; k <= r.rough_npoints(l); ++k) {
                    const float v = r.p_thick_lay_roughdist(l, k) * 0.025f;
                    r.v_roughdist(l, k) = v == 0.0f ? 0.001f : v;
                }
            } else if (r.fit_roughpar(p, l) == 1) {
                // The floor of 0.1 takes over below a value of 4: a value of 10 gives 0.25, a
                // value of 2 gives 0.1 instead of 0.05.
                model.fitv.vrough(p, l) = std::max(r.roughpar(p, l) * 0.025f, 0.1f);
            } else if (with_distributions) {
                model.fitv.vrough(p, l) = 0.0f;
            }
        }
    }
}

// The steps that only the search sets: inclusion fractions, SIMS responses, equation
// parameters, stopping coefficients and the fitted cross-section curve.
void search_only_steps() {
    FitVariants& fv = model.fitv;
    RoughnessArrays& r = model.rough;
    if (structure_switches.flag_sphere || structure_switches.flag_cylinder)
        for (int l = 1; l <= model.lay.nlayers(1); ++l)
            if (r.fit_fvol(l) == 1)
                fv.vfvol_sphere(l) = r.fvol_sphere(l) <= 0.0f ? 0.01f : std::max(r.fvol_sphere(l) / 10.0f, 0.01f);
    XsecArrays& xs = model.xs;
    for (int g = 1; g <= sample_geometries(); ++g) {
        if (!model.kind.flag_sims(g)) continue;
        if (xs.flag_function_data(g)) {
            for (int j = 1; j <= 3; ++j) {
                if (xs.change_sigma_function(g, j) != 1) continue;
                // One percent of the value. A value of 0 takes its step from the width between its
                // two bounds instead: bounds of 0 and 4 give 0.02.
                const float v = xs.vals_sigma_function(g, j, 1) / 100.0f;
                xs.v_sigma_function(g, j) =
                    v != 0.0f ? v : std::abs(xs.vals_sigma_function(g, j, 3) - xs.vals_sigma_function(g, j, 2)) / 200.0f;
            }
        } else {
            const int e = model.reac.iel_sims(g);
            for (int p = 1; p <= xs.nnr(e, g); ++p) {
                if (xs.change_sigma_function(g, p) != 1) continue;
                // Tabulated points step by 5 % of their height, and a point at 0 by 1.
                const float v = xs.ynr(p, e, g) * 0.05f;
                xs.dynr(p, g) = v != 0.0f ? v : 1.0f;
            }
        }
    }
    // Parameter i has its bounds in row i + 1 of formula_vars, hence the loop to nf - 1. The limit
    // of 10 keeps the index inside the value and step arrays.
    const int nf = structure_settings.n_formula_vars;
    if (structure_switches.structure_has_equation && nf > 1)
        for (int i = 1; i <= nf - 1 && i <= 10; ++i) {
            // A parameter at 0 steps by a hundredth of the distance between its bounds: bounds of
            // 0 and 5 give 0.05.
            const float v = formula_values_state.formula_values[std::size_t(i)] * 0.05f;
            fit_state.formula_step[std::size_t(i)] =
                v != 0.0f ? v
                          : std::abs(structure_settings.formula_vars(i + 1, 2) - structure_settings.formula_vars(i + 1, 3)) /
                                100.0f;
        }
    if (stopping_options.flag_fit_stop) {
        const StoppingOptions& so = stopping_options;
        for (int k = 1; k <= 8; ++k)
            model.stop.dmcoeff(k) = secondary_arrays.mcoeff(so.fit_stop_geo, so.fit_stop_kind, so.fit_stop_slot, k) * 0.05f;
    }
    // These steps go into the same dynr array as the tabulated SIMS points above, filed by point
    // and spectrum without the element.
    if (geo_keys.flag_fit_sigma) {
        const int e = geo_keys.sigma_fit_element, G = geo_keys.sigma_fit_geometry;
        for (int p = 1; p <= xs.nnr(e, G); ++p) xs.dynr(p, G) = xs.ynr(p, e, G) * 0.05f;
    }
}

void search_steps() {
    common_steps();
    search_only_steps();
    geometry_steps();
    background_steps();
    polynomial_steps(0.025f);
    if (structure_settings.flag_rough_model) {
        // Clears steps left from an earlier search, as roughness_steps passes over the groups that
        // are not fitted.
        model.fitv.vrough.fill(0.0f);
        roughness_steps(true);
    }
}

float& results_temperature() { return fit_state.final_temperature; }

}  // namespace

void set_fit_moldens() {
    bool sims = false, other = false;
    // Each spectrum sets one of the two marks. Both must end up set, so a sample with SIMS spectra
    // alone, or with none, does not fit densities.
    for (int g = 1; g <= sample_geometries(); ++g) (model.kind.flag_sims(g) ? sims : other) = true;
    fit_state.fit_moldens = molecule_settings.nmols_dens >= 1 && sims && other;
}

float geometry_search_step(int k, float v, float w) {
    const float av = std::abs(v), aw = std::abs(w), awv = std::abs(w * v);
    // The range w scales the step only between 0.1 and 1. For v = 2, w = 5 gives 0.002, w = 0.5
    // gives 0.001, and w = 0 falls to the floor of 0.0002.
    if (k == ExpPar::calib_gain) return std::max(std::min(awv / 1000.0f, av / 1000.0f), av / 10000.0f);
    // The constant 0.1 keeps the step above 0 even when both the offset and its range are 0.
    if (k == ExpPar::calib_offset) return std::max({aw / 20.0f, av / 20.0f, 0.1f});
    if (k <= ExpPar::calib_quadratic) return std::max(std::min(awv / 20.0f, av / 20.0f), av / 100.0f);
    // The second term serves a value at or near 0: v = 0 with w = 2 gives 0.02, while v = 10 with
    // w = 2 gives 0.1. With w = 0 the step is 0.
    return std::max(std::min(aw / 20.0f, av / 20.0f), std::min(aw / 100.0f, 0.1f));
}

void write_search_progress(float& x) { screen_and_log("X2 = " + fmt_e(x, 11, 4)); }

void local_grid_search() {
    // A reference into run_state, so each assignment to best is visible to the routines called
    // from here and stays as the result on return.
    float& best = run_state.best_chi2;
    const bool fitsc = geometry_scan.flag_fitsc;
    const FitSettings& fs = fit_settings;
    screen_and_log(" Start local grid search");
    forget_bounded_steps();
    bool any_ms = false;
    for (int g = 1; g <= sample_geometries(); ++g) any_ms = any_ms || model.pile.flag_ms_recalc(g);
    if (any_ms) refresh_ms_polynomials(best);
    // A scan starts from freshly built stopping tables, because its figure of merit must belong to
    // the present coefficients before the first comparison.
    if (fitsc) {
        stopping_table_all();
        refuse_nonfinite_curve_coefficients();
        total_merit(best);
    }
    if (options.prf_guess_flag) {
        write_search_progress(best);
        report_current_merits();
        write_results(results_temperature());
    }
    // Merging must precede search_steps: steps are filed by layer number, and a later merge would
    // move the layers away from their steps. It is left out when the layer count is not fitted,
    // when roughness group 1 is fitted or when the profile was guessed.
    if (fs.fit_nlayers == 1 && rough_fit_flag(1) != 1 && !options.prf_guess_flag) merge_equal_layers();
    search_steps();
    fit_state.flag_sweep_sigma = true;
    flag_all_spectra();

    // chi_ds and chi_dr remember the figure of merit at the last refresh of double scattering and
    // of the outside depth-resolution programs. All start equal, so the first sweep normally
    // refreshes neither.
    float chi = best, chi_ds = best, chi_dr = best;
    bool previous_within = false;
    for (int sweep = 1;; ++sweep) {
        // Set before the refreshes, so the change tested after the sweep also contains what the
        // refreshes did to the figure of merit.
        best = chi;
        if (sweep > max_search_sweeps) {
            screen_and_log(list_line("Local grid search ended after", max_search_sweeps, "sweeps"));
            return;
        }
        if (!fitsc) {
            bool refreshed = false;
            // With a factor of 0.1, a search that has come from 10 to 9 since the last refresh
            // exceeds 0.9 and asks for a new one. The reference value moves only if the refresh
            // reports that it was done; otherwise the next sweep asks again.
            if (std::abs(chi_ds - chi) > run_state.ds_refresh_factor * chi && refresh_double_scattering()) {
                chi_ds = chi;
                refreshed = true;
            }
            if (std::abs(chi_dr - chi) >= run_state.depthres_refresh_factor * chi) {
                chi_dr = chi;
                refreshed = true;
                refresh_depth_programs();
            }
            flag_layers();
            gamma_roughness_points();
            // After a refresh the old chi belongs to the old corrections, so every spectrum is
            // simulated again before the sweep compares anything with it.
            if (refreshed) {
                flag_all_spectra();
                fit_merit(chi);
                refresh_ms_polynomials(chi);
            }
        }
        // The counter runs on through the whole search, so only its difference across this sweep
        // tells whether a step shrank.
        const long long shrunk_before = fit_state.search_steps_shrunk;
        local_sweep(chi);
        const bool shrunk = fit_state.search_steps_shrunk != shrunk_before;
        // The results report gives the figure of merit of the swept state, the one it reports.
        report_current_merits();
        write_results(results_temperature());
        write_search_progress(chi);
        // A sweep within the tolerance ends the search once it has been made with the steps
        // that the sweep before it left: a sweep whose line searches overshot on both sides is
        // restored everywhere and leaves the figure of merit as it was, only because its steps
        // were too large; it has shrunk them, and they must be tried before the end.
        const bool within = std::abs(chi - best) <= best * fs.sa_tol2;
        // With sa_tol2 = 0.01, going from 5.00 to 4.97 is within the tolerance. If a step shrank,
        // one more sweep follows; if that one is within as well, the search ends even though steps
        // shrank again.
        if (within && (!shrunk || previous_within)) {
            best = chi;
            return;
        }
        previous_within = within;
        if (chi > best) {
            const char* const warning = " x2 increased, which should not happen: something is wrong!";
            log_line(warning);
            screen(warning);
        }
    }
}

void local_relax() {
    common_steps();
    geometry_steps();
    background_steps();
    polynomial_steps(fit_settings.extra_step_default / 10.0f);
    if (structure_settings.flag_rough_model) roughness_steps(false);

    // The sweeps rescale these eight steps when stopping coefficients are fitted, and nothing here
    // sets them afresh, so they are saved now and put back at the end.
    std::array<float, 8> steps{};
    for (int k = 1; k <= 8; ++k) steps[std::size_t(k - 1)] = model.stop.dmcoeff(k);
    flag_layers();
    gamma_roughness_points();
    flag_all_spectra();
    // The starting figure of merit is evaluated here, after the flags are set, because the caller
    // passes none in.
    float prev = 0.0f;
    fit_merit(prev);
    const float u = ran_uniform();
    fit_state.flag_sweep_sigma = false;
    // u = 0.3 gives 3.5 and so 3 passes; u = 0 gives 2, and the cap turns the 7 of u = 1 into 6.
    const int passes = std::min(static_cast<int>(5.0f * u + 2.0f), 6);  // u = 1 counts as just below
    // A coarser tolerance than the full search: changes of up to 1 % end the relaxation even when
    // sa_tol2 is smaller.
    const float tol = std::max(fit_settings.sa_tol2, 0.01f);
    for (int pass = 1; pass <= passes; ++pass) {
        float chi = prev;
        local_sweep(chi);
        if (std::abs(chi - prev) <= tol * prev) break;
        prev = chi;
    }
    for (int k = 1; k <= 8; ++k) model.stop.dmcoeff(k) = steps[std::size_t(k - 1)];
}

}  // namespace vyk
