/*
 * Runs one sweep: every fitted quantity of the current sample gets one line search in turn, group
 * after group, each starting from the state the one before left. A group supplies the line search
 * with a bound, a routine that keeps dependent data consistent after each change, and a restore
 * that undoes a rejected search. The figure of merit travels through the groups as chi, which a
 * group with nothing to fit leaves untouched. Groups that concern single spectra narrow the
 * recalculation flags for speed and must set them all again before they end, or the next group
 * would compare figures of merit with stale spectra.
 */
#include "fit/local_sweep.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "fit/curve_refresh.hpp"
#include "fit/fit_clamps.hpp"
#include "fit/fit_state.hpp"
#include "fit/merit.hpp"
#include "fit/slow_corrections.hpp"
#include "fit/values_at_bounds.hpp"
#include "input/geometry_params.hpp"
#include "input/geometry_setup.hpp"
#include "input/keyword_section.hpp"
#include "input/molecules.hpp"
#include "input/normalise_structure.hpp"
#include "input/prescan_geometry.hpp"
#include "input/prescan_structure.hpp"
#include "model/defaults.hpp"
#include "model/dimension_counts.hpp"
#include "model/layer_helpers.hpp"
#include "model/model_codes.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "stopping/stopping_tables.hpp"
#include "spread/depth_resolution.hpp"
#include "util/formula.hpp"

namespace vyk {

namespace {

// The one evaluation all line searches here use. A scan is scored by total_merit, otherwise
// fit_merit scores the current sample; the choice matches the one local_grid_search makes for its
// starting value.
float merit() {
    ++fit_state.search_merits;
    float chi = 0.0f;
    if (geometry_scan.flag_fitsc)
        total_merit(chi);
    else
        fit_merit(chi);
    return chi;
}

// Only spectrum g and the spectra linked to it are simulated by the next evaluations.
void flag_only(int g) {
    // All flags are cleared first and the linked spectra marked last, so that the clearing cannot
    // wipe out a mark.
    for (int k = 1; k <= sample_geometries(); ++k) secondary_arrays.flag_recalc_geo(k) = false;
    secondary_arrays.flag_recalc_geo(g) = true;
    mark_linked_spectra(g);
}

// Used where the group's own routine after the change applies the limits, which lets that routine
// see the value the search asked for.
float unbounded(float v, SearchChange) { return v; }
float not_negative(float v, SearchChange) { return std::max(0.0f, v); }
void nothing(float) {}

// A line search whose restore puts back one value and runs the group's restore routine.
template <class Bound, class After, class Again>
float search_value(float& x, float& sigma, bool after_at_reversal, Bound&& bound, After&& after,
                   Again&& again) {
    // Enough only where a change touches no other stored value, or where `again` can rebuild the
    // rest from x; the groups that normalise several values together save them all themselves.
    const float saved = x;
    return line_search(x, sigma, after_at_reversal, merit, bound, after, [&] {
        x = saved;
        again();
    });
}

void molecule_stoichiometries(float& chi) {
    MoleculeArrays& mol = model.mol;
    FArray<float, 3>& saved = model.fitv.molcompg;
    for (int i = 1; i <= molecule_settings.nmols_comp; ++i) {
        const int m = mol.imol_comp(i);
        for (int j = 1; j <= mol.ngroups(m); ++j) {
            // Comes before the saving, so that a rejected search returns to a normalised state.
            normalise_structure();
            for (int t = 1; t <= mol.nfit_comp(i, j); ++t) {
                const int q = mol.ifit_comp(i, j, t);
                const int n = mol.nels_group(m, j);
                // The normalisation after a change acts on the whole group, so every member is
                // saved and not only the one being searched.
                for (int e = 1; e <= n; ++e) saved(m, j, e) = mol.mol_stoich(m, j, e);
                // The true asks for the normalisation at a reversal too, so the next step starts
                // from a normalised group.
                chi = line_search(
                    mol.mol_stoich(m, j, q), model.fitv.vmolcomp(m, j, q), true, merit, not_negative,
                    [&](float) { normalise_molcomp(m, j); },
                    [&] {
                        for (int e = 1; e <= n; ++e) mol.mol_stoich(m, j, e) = saved(m, j, e);
                    });
            }
        }
    }
}

void group_fractions(float& chi) {
    MoleculeArrays& mol = model.mol;
    FArray<float, 2>& saved = model.fitv.molsubcompg;
    for (int i = 1; i <= molecule_settings.nmols_subcomp; ++i) {
        const int m = mol.imol_subcomp(i);
        for (int t = 1; t <= mol.nfit_subcomp(i); ++t) {
            const int j = mol.ifit_subcomp(i, t);
            // As with the stoichiometries, the structure is normalised before each fraction's
            // search, and all fractions of the molecule are saved because normalising one change
            // may move the others.
            normalise_structure();
            for (int k = 1; k <= mol.ngroups(m); ++k) saved(m, k) = mol.molsubcomp(m, k);
            chi = line_search(
                mol.molsubcomp(m, j), model.fitv.vmolsubcomp(m, j), true, merit, not_negative,
                [&](float) { normalise_molsubcomp(m); },
                [&] {
                    for (int k = 1; k <= mol.ngroups(m); ++k) mol.molsubcomp(m, k) = saved(m, k);
                });
        }
    }
}

// The layer count and every layer's thickness and concentrations, saved before a layer search
// and put back when it is rejected (a normalisation in between may merge or drop layers).
int saved_layer_count = 0;

// There is room for one saved state only, so each layer search must save just before it starts and
// may not contain another. Step widths are not part of what is saved.
void save_layers() {
    LayerArrays& lay = model.lay;
    FitVariants& fv = model.fitv;
    saved_layer_count = lay.nlayers(1);
    for (int l = 1; l <= saved_layer_count; ++l) {
        fv.thickg(l) = lay.thick(l, 1);
        for (int m = 1; m <= dimension_counts.nmols; ++m) fv.atconcg(m, l) = lay.layer_comp(m, l, 1);
    }
}

void restore_layers() {
    LayerArrays& lay = model.lay;
    const FitVariants& fv = model.fitv;
    lay.nlayers(1) = saved_layer_count;
    for (int l = 1; l <= saved_layer_count; ++l) {
        lay.thick(l, 1) = fv.thickg(l);
        for (int m = 1; m <= dimension_counts.nmols; ++m) lay.layer_comp(m, l, 1) = fv.atconcg(m, l);
    }
}

// The exact comparison finds layers set to 1.0 by the all-or-nothing rule; a layer at 0.99999 does
// not count as pure.
bool has_pure_molecule(int l) {
    for (int m = 1; m <= dimension_counts.nmols; ++m)
        if (model.lay.layer_comp(m, l, 1) == 1.0f) return true;
    return false;
}

void layer_thickness(int l, float& chi) {
    const float pmin = structure_settings.param_min;
    // Normalising may change layers, so it precedes the saving; the saved state is then the one
    // the first figure of merit is taken from.
    normalise_structure();
    save_layers();
    // The lower bound holds at the reversal and at the final change, so a final step to 0.4 with
    // param_min = 1 gives 1. The first and the repeated steps pass as they are and are left to
    // normalise_structure.
    auto bound = [pmin](float v, SearchChange c) {
        return c == SearchChange::reversal || c == SearchChange::final ? std::max(pmin, v) : v;
    };
    // The false leaves out the normalisation at a reversal. No figure of merit is taken there: the
    // next repeat changes the thickness again and normalises before the model is simulated.
    chi = line_search(model.lay.thick(l, 1), model.fitv.vthick(l), false, merit, bound,
                      [](float) { normalise_structure(); },
                      [] {
                          restore_layers();
                          normalise_structure();
                      });
}

void layer_composition(int m, int l, float& chi) {
    // Clamped and normalised before the saving, so that restoring cannot bring back a composition
    // outside its limits.
    clamp_composition(m, l);
    normalise_structure();
    save_layers();
    // The clamp comes first because it acts on the one searched molecule, and the normalisation
    // then brings the whole structure in line with it.
    auto after = [m, l](float) {
        clamp_composition(m, l);
        normalise_structure();
    };
    chi = line_search(model.lay.layer_comp(m, l, 1), model.fitv.vamnt(m, l), false, merit, unbounded,
                      after, [&] {
                          restore_layers();
                          // The argument is the previous value, which this routine ignores, so any
                          // number will do.
                          after(0.0f);
                      });
}

void inclusion_fraction(int l, float& chi) {
    RoughnessArrays& r = model.rough;
    // The fraction is saved only after this clamp, so the value put back is one the clamp has
    // already accepted.
    clamp_conc_limits(l);
    model.fitv.fvol_sphereg(l) = r.fvol_sphere(l);
    chi = line_search(r.fvol_sphere(l), model.fitv.vfvol_sphere(l), false, merit, unbounded,
                      [l](float) { clamp_conc_limits(l); },
                      [l, &r] {
                          r.fvol_sphere(l) = model.fitv.fvol_sphereg(l);
                          clamp_conc_limits(l);
                      });
}

// The depth-resolution tables of every spectrum convolved with the straggling of its layers,
// rebuilt after the layers' composition changed, and the figure of merit of the rebuilt model.
void rebuild_depth_resolution(float& chi) {
    // Without a rebuilt table the model has not changed, so the evaluation is spared and chi keeps
    // its value.
    bool rebuilt = false;
    for (int g = 1; g <= sample_geometries(); ++g) {
        if (model.kind.flag_pixe(g) || model.strag.convolution_mode(g) != ConvolutionMode::straggling)
            continue;
        // Selects the spectrum for the call that follows; it is left at the last spectrum rebuilt.
        run_state.iong = g;
        depth_resolution_spectrum();
        rebuilt = true;
    }
    if (rebuilt) chi = merit();
}

void layers(float& chi) {
    const FitSettings& fs = fit_settings;
    const FitVariants& fv = model.fitv;
    // The starting count bounds the loop, while the live count is tested inside it, as normalising
    // can drop layers during the group.
    const int N = model.lay.nlayers(1);
    for (int l = 1; l <= N; ++l) {
        if (l > model.lay.nlayers(1)) continue;  // a normalisation dropped layers meanwhile
        if (fs.fit_thickness == 1 && fv.fit_thick_layer(l) != 0) layer_thickness(l, chi);
        // The count is tested again because the thickness search just above may have dropped this
        // layer. A pure layer skips its inclusion fraction as well as its composition.
        if (fs.fit_comp != 1 || l > model.lay.nlayers(1) || has_pure_molecule(l)) continue;
        for (int m = 1; m <= dimension_counts.nmols; ++m)
            if (fv.fit_amnt_layer(m, l) != 0) layer_composition(m, l, chi);
        if ((structure_switches.flag_sphere || structure_switches.flag_cylinder) &&
            model.rough.fit_fvol(l) == 1)
            inclusion_fraction(l, chi);
    }
    // Changed layers concern every spectrum, so all are marked before the rebuilt tables are
    // scored.
    flag_all_spectra();
    if (fs.fit_comp != 1 && fs.fit_thickness != 1) return;
    rebuild_depth_resolution(chi);
}

// The equation parameters. The formula's largest value, which sets how finely the simulation
// divides the layers, follows every change, so that each state the line search compares is
// scored as it is; the group starts by taking it for the state the sweep brings. The parameters
// shape the layers' composition as the layer group does, and when they moved, the
// depth-resolution tables are rebuilt for them as after that group: the figure of merit the
// sweep ends with is then that of the tables of its own state, not of the state before, which
// the next sweep's rebuild would otherwise show as a rise.
void equation_parameters(float& chi) {
    max_user_function();
    const int n = structure_settings.n_formula_vars;
    // A copy of all values, compared at the end. If every search put its start back, the two are
    // exactly equal and the costly rebuild is left out.
    const std::array<float, 11> start = formula_values_state.formula_values;
    for (int i = 1; i <= n - 1 && i <= 10; ++i) {
        if (!equation_parameter_fitted(i)) continue;
        float& x = formula_values_state.formula_values[std::size_t(i)];
        chi = search_value(x, fit_state.formula_step[std::size_t(i)], false, unbounded,
                           [&x, i](float prev) {
                               // Keeps the value asked for before the clamp replaces it;
                               // note_bounded_step receives both, so a difference shows that a
                               // bound held the step back.
                               const float want = x;
                               clamp_fit_param(i + 1);
                               note_bounded_step(BoundedGroup::equation, i, 0, prev, want, x,
                                                 structure_settings.formula_vars(i + 1, 2),
                                                 structure_settings.formula_vars(i + 1, 3));
                               // Follows the clamp, since the largest value must be that of the
                               // parameter actually used in the next simulation.
                               max_user_function();
                           },
                           [] { max_user_function(); });
    }
    if (start != formula_values_state.formula_values) rebuild_depth_resolution(chi);
}

void geometry_parameters(float& chi) {
    // One parameter is searched through all spectra before the next parameter is taken up.
    for (int k = ExpPar::first; k <= limits.n_geo_params; ++k)
        for (int g = 1; g <= sample_geometries(); ++g) {
            if (!model.rough.fit_par(k, g)) continue;
            // A geometry value belongs to one spectrum, so only this one and those linked to it
            // need simulating for each trial.
            flag_only(g);
            float& x = model.geo.exp_par(k, g);
            const float saved = x;
            // The true matters here: the setter works from the previous value, so it must be told
            // of the reversal too. Otherwise its tables would still stand at the first trial value
            // while the next call names the start as previous.
            chi = line_search(x, model.fitv.vpar(k, g), true, merit, unbounded,
                              [&x, k, g](float prev) {
                                  const float want = x;
                                  set_exp_par(prev, k, g);
                                  note_bounded_step(BoundedGroup::geometry, k, g, prev, want, x,
                                                    model.fitv.xparx(g, k, 1), model.fitv.xparx(g, k, 2));
                              },
                              [&x, saved, k, g] {
                                  // The setter adjusts the resolution tables from the value of
                                  // the final change, which the entry holds until now.
                                  const float prev = x;
                                  x = saved;
                                  set_exp_par(prev, k, g);
                              });
        }
    // Undoes the narrowing by flag_only, which would otherwise remain at the last fitted spectrum.
    flag_all_spectra();
}

void roughness(float& chi) {
    RoughnessArrays& r = model.rough;
    for (int g = 1; g <= sample_geometries(); ++g) {
        bool angles = false;
        // Covers the parameter codes from theta to fwhm_slope. If one of them is fitted for a
        // spectrum, its depth-resolution tables are built again before roughness is searched; the
        // other spectra keep theirs.
        for (int k = ExpPar::theta; k <= ExpPar::fwhm_slope; ++k) angles = angles || r.fit_par(k, g);
        if (!angles) continue;
        run_state.iong = g;
        depth_resolution_spectrum();
    }
    if (rough_fit_flag(1) == 1) structure_settings.rough_nlayers = model.lay.nlayers(1);
    FArray<float, 1>& aux = r.aux_roughdist;
    for (int p = 1; p <= 4; ++p) {
        if (rough_fit_flag(p) != 1) continue;
        for (int l = 1; l <= rough_fit_count(p) && l <= r.roughpar.ubound(2); ++l) {
            if (r.fit_roughpar(p, l) != 1) continue;
            if (p == 1 && r.flag_roughdist(l)) {
                const int n = r.rough_npoints(l);
                for (int k = 1; k <= n; ++k) {
                    // Saved anew for every point, because the clamp works on the whole
                    // distribution and an accepted search of one point may have changed the
                    // others.
                    for (int i = 1; i <= n; ++i) aux(i) = r.p_thick_lay_roughdist(l, i);
                    chi = line_search(
                        r.p_thick_lay_roughdist(l, k), r.v_roughdist(l, k), false, merit, unbounded,
                        [l, k](float) { clamp_roughdist_probs(l, k); },
                        [&r, &aux, l, k, n] {
                            for (int i = 1; i <= n; ++i) r.p_thick_lay_roughdist(l, i) = aux(i);
                            // Run after the old probabilities are back, so that whatever the clamp
                            // keeps up to date follows them and not the rejected ones.
                            clamp_roughdist_probs(l, k);
                        });
                }
                // A layer described by a distribution has had its search point by point, so the
                // single roughness value below is passed over.
                continue;
            }
            chi = search_value(r.roughpar(p, l), model.fitv.vrough(p, l), false, unbounded,
                               [p, l](float) { clamp_roughpar(p, l); }, [p, l] { clamp_roughpar(p, l); });
        }
    }
}

void ms_polynomials(float& chi) {
    PileupArrays& p = model.pile;
    for (int e = 1; e <= dimension_counts.nels; ++e)
        for (int g = 1; g <= sample_geometries(); ++g) {
            flag_only(g);
            if (p.fit_mspoly(e, g) != 1) continue;
            // Type 2 uses the fourth coefficient, the other types three. All four are still saved
            // and restored, as the clamp is given the whole polynomial.
            const int nc = p.type_mspoly(e, g) == 2 ? 4 : 3;
            for (int c = 1; c <= nc; ++c) {
                std::array<float, 4> saved{};
                for (int i = 1; i <= 4; ++i) saved[std::size_t(i - 1)] = p.mspoly(e, i, g);
                chi = line_search(p.mspoly(e, c, g), p.vms(e, c, g), false, merit, unbounded,
                                  [e, g](float) { clamp_mspoly(e, g); },
                                  [&] {
                                      for (int i = 1; i <= 4; ++i) p.mspoly(e, i, g) = saved[std::size_t(i - 1)];
                                      clamp_mspoly(e, g);
                                  });
            }
        }
    // Needed even if no polynomial was fitted, because flag_only runs in the loop before the fit
    // mark is looked at.
    flag_all_spectra();
}

void sims_responses(float& chi) {
    XsecArrays& xs = model.xs;
    for (int g = 1; g <= sample_geometries(); ++g) {
        if (!model.kind.flag_sims(g)) continue;
        // A sensitivity acts on its own SIMS spectrum and those linked to it, so the others are
        // not simulated again for each trial.
        flag_only(g);
        if (xs.flag_function_data(g)) {
            for (int j = 1; j <= 3; ++j) {
                if (xs.change_sigma_function(g, j) != 1) continue;
                // The clamp is called for the spectrum and not for one value, so all three values
                // are saved before each search and restored together.
                std::array<float, 3> saved{};
                for (int i = 1; i <= 3; ++i) saved[std::size_t(i - 1)] = xs.vals_sigma_function(g, i, 1);
                float& x = xs.vals_sigma_function(g, j, 1);
                chi = line_search(x, xs.v_sigma_function(g, j), false, merit, unbounded,
                                  [&x, &xs, g, j](float prev) {
                                      // Taken before the clamp, as for the equation parameters, so
                                      // that a step cut short by a bound can be told from one that
                                      // was not.
                                      const float want = x;
                                      clamp_sigma_function(g);
                                      note_bounded_step(BoundedGroup::sensitivity, j, g, prev, want, x,
                                                        xs.vals_sigma_function(g, j, 2),
                                                        xs.vals_sigma_function(g, j, 3));
                                  },
                                  [&] {
                                      for (int i = 1; i <= 3; ++i)
                                          xs.vals_sigma_function(g, i, 1) = saved[std::size_t(i - 1)];
                                      clamp_sigma_function(g);
                                  });
            }
        } else {
            const int e = model.reac.iel_sims(g);
            for (int p = 1; p <= xs.nnr(e, g); ++p) {
                if (xs.change_sigma_function(g, p) != 1) continue;
                // A tabulated point has no limits here; each change, and the return to the saved
                // value, is passed on through update_xsec_point.
                chi = search_value(xs.ynr(p, e, g), xs.dynr(p, g), false, unbounded,
                                   [p, e, g](float) { update_xsec_point(p, e, g); },
                                   [p, e, g] { update_xsec_point(p, e, g); });
            }
        }
    }
    flag_all_spectra();
}


void ndp_background(float& chi) {
    FArray<float, 1>& b = model.fitv.ndpback;
    for (int l = 1; l <= 2; ++l) {
        if (fit_settings.ndpback_fit(l) != 1) continue;
        // Both values are put back on a rejection, although the search moves only one of them.
        // Nothing else is derived from them here, so no routine runs after a change.
        const float b1 = b(1), b2 = b(2);
        chi = line_search(b(l), model.fitv.vndpback(l), false, merit, unbounded, nothing, [&] {
            b(1) = b1;
            b(2) = b2;
        });
    }
}

// Reflects a step through 0 instead of stopping it there: 0.1 with a step of -0.3 becomes 0.2, so
// a coefficient keeps a positive sign.
float absolute(float v, SearchChange) { return std::abs(v); }

// The fitted stopping coefficients one after the other, the tables built by `tables` after
// each change; a coefficient moved to where the formula gives no finite stopping at some
// energy the tables hold is put back, so that the search stays where the stopping is finite
// (the step counts as one that did not help).
void stopping_coefficients(float& chi, bool (*tables)()) {
    // A scan passes stopping_table_all, the fit of one sample fitted_same_ion_tables. After a
    // rejected search the tables are built once more, because they still hold the rejected
    // coefficient.
    for (int k = 1; k <= 8; ++k) {
        float& x = fitted_stop_coefficient(k);
        chi = search_value(x, model.stop.dmcoeff(k), false, absolute,
                           [&x, tables](float prev) { keep_finite_stopping(x, prev, tables); },
                           [tables] { tables(); });
    }
}

// Whether a point of the fitted curve at energy E lies at or below the sample's largest beam
// energy and within the window (the set-up makes a window the geometry file did not give
// 1e-32 to 1e32 keV).
bool in_window(float E) {
    const GeoKeywordState& gk = geo_keys;
    return E <= geometry_setup.e0_max && E >= gk.sigma_fit_emin && E <= gk.sigma_fit_emax;
}

void cross_section_points(float& chi) {
    XsecArrays& xs = model.xs;
    const int e = geo_keys.sigma_fit_element;
    const int G = geo_keys.sigma_fit_geometry;
    // The floor holds at every change of the search, so a point of the curve stays above 0 however
    // long the steps become.
    auto floor_tiny = [](float v, SearchChange) { return std::max(1e-20f, v); };
    for (int p = 1; p <= xs.nnr(e, G); ++p) {
        if (!in_window(xs.xnr(p, e, G))) continue;
        // The spectra whose beam reaches the point before p (point 2 for the first three).
        const float E = xs.xnr(std::max(p - 1, 2), e, G);
        // The clearing is a loop of its own. Done inside the next loop, it could wipe the mark
        // that a linked spectrum had just received.
        for (int g = 1; g <= sample_geometries(); ++g) secondary_arrays.flag_recalc_geo(g) = false;
        for (int g = 1; g <= sample_geometries(); ++g)
            if (model.geo.exp_par(ExpPar::beam_energy, g) >= E) {
                secondary_arrays.flag_recalc_geo(g) = true;
                mark_linked_spectra(g);
            }
        // A rejected search must recompute as well, since the spectra still belong to the point's
        // rejected height.
        chi = search_value(xs.ynr(p, e, G), xs.dynr(p, G), false, floor_tiny, [](float) { recompute_geos(); },
                           [] { recompute_geos(); });
    }
    flag_all_spectra();
}

void group_densities(float& chi) {
    MoleculeArrays& mol = model.mol;
    // The first step passes unbounded and is left to clamp_to_ref; from the reversal on, the
    // density is also held at 0 or above.
    auto bound = [](float v, SearchChange c) { return c == SearchChange::first ? v : std::max(0.0f, v); };
    for (int i = 1; i <= molecule_settings.nmols_dens; ++i) {
        const int m = mol.imol_dens(i);
        for (int t = 1; t <= mol.nfit_dens(i); ++t) {
            const int j = mol.ifit_dens(i, t);
            // Run before each density's search, so that the saved density belongs to a normalised
            // structure.
            normalise_structure();
            model.fitv.moldensg(m, j) = mol.moldens(m, j);
            chi = line_search(mol.moldens(m, j), model.fitv.vmoldens(m, j), true, merit, bound,
                              [m, j](float) { clamp_to_ref(m, j); },
                              [&mol, m, j] { mol.moldens(m, j) = model.fitv.moldensg(m, j); });
        }
    }
}

}  // namespace

void local_sweep(float& chi) {
    ++fit_state.search_sweeps;
    // All spectra are marked at the start, so the first evaluation does not rely on flags left
    // from before.
    flag_all_spectra();
    // A scan searches the stopping coefficients only; the sample's own quantities stay fixed.
    if (geometry_scan.flag_fitsc) {
        stopping_coefficients(chi, stopping_table_all);
        return;
    }
    const FitSettings& fs = fit_settings;
    // Molecules come before layers, so the layers are searched with the stoichiometries this sweep
    // has just found.
    if (fs.fit_comp == 1) {
        molecule_stoichiometries(chi);
        group_fractions(chi);
    }
    layers(chi);
    if (structure_switches.structure_has_equation) equation_parameters(chi);
    geometry_parameters(chi);
    if (structure_settings.flag_rough_model) roughness(chi);
    ms_polynomials(chi);
    sims_responses(chi);
    if (sample_has_ndp()) ndp_background(chi);
    if (stopping_options.flag_fit_stop) stopping_coefficients(chi, fitted_same_ion_tables);
    // local_grid_search sets flag_sweep_sigma and local_relax clears it, which keeps the fitted
    // cross-section fixed during a relaxation.
    if (geo_keys.flag_fit_sigma && fit_state.flag_sweep_sigma) cross_section_points(chi);
    // Depends on the decision set_fit_moldens made when the steps were set, so the steps and this
    // test agree for the sample.
    if (fit_state.fit_moldens) group_densities(chi);
}

}  // namespace vyk
