/*
 * Takes the chain through one sweep: each group of fitted quantities gets random steps, the figure
 * of merit is computed for the changed sample, and the Metropolis rule accepts or rejects the
 * change. Proposals alter the shared model in place, so every test is followed either by updating
 * the saved copies or by putting the model back from them; the next proposal relies on the two
 * agreeing. x2 carries the figure of merit of the last accepted state from one group to the next.
 * Geometry and calibration steps use a linked test that recomputes only the affected spectra, the
 * others recompute all of them.
 */
#include "mcmc/mcmc_sweep.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "fit/curve_refresh.hpp"
#include "fit/fit_clamps.hpp"
#include "fit/fit_state.hpp"
#include "fit/layer_rules.hpp"
#include "fit/merit.hpp"
#include "fit/sample_moves.hpp"
#include "input/geometry_params.hpp"
#include "input/keyword_section.hpp"
#include "input/molecules.hpp"
#include "input/normalise_structure.hpp"
#include "mcmc/mcmc_block_moves.hpp"
#include "mcmc/mcmc_keep_undo.hpp"
#include "mcmc/mcmc_state.hpp"
#include "mcmc/mcmc_sweep_rules.hpp"
#include "mcmc/perturbl_moves.hpp"
#include "model/batch_tables.hpp"
#include "model/defaults.hpp"
#include "model/dimension_counts.hpp"
#include "model/layer_helpers.hpp"
#include "model/model_codes.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/structure_settings.hpp"
#include "stopping/stopping_tables.hpp"
#include "util/formula.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"
#include "util/random.hpp"

namespace vyk {

namespace {

// The flags choose the spectra that the next fit_merit computes anew. Code that narrows the choice
// has to raise them all again afterwards.
void flag_all(bool on) {
    for (int g = 1; g <= sample_geometries(); ++g) secondary_arrays.flag_recalc_geo(g) = on;
}

// A step of width w on x: a standard Gaussian deviate times w over the width divisor.
float step(float w) { return ran_gauss() * w / mcmc_state.width_divisor; }

// A value as a blank and F7.1 into out (stars when it does not fit), without allocating: the
// test line is written for every proposal of the chain.
void put_f71(char* out, float v) {
    char field[32];
    const int n = std::snprintf(field, sizeof field, "%7.1f", static_cast<double>(v));
    out[0] = ' ';
    // The 7 in the format is a minimum width, so a longer number returns n above 7 and gets stars:
    // 12345.6 just fits, 123456.7 needs eight characters. The comparison of v with itself fails
    // for NaN.
    if (n == 7 && v == v)
        std::memcpy(out + 1, field, 7);
    else
        std::memset(out + 1, '*', 7);
}

// Both accepting outcomes return true and differ only in the label. Nothing in the model is
// changed here.
bool decide(float x2, float x2new, const char* lt, const char* gt, const char* rj, bool talk) {
    const MetropolisOutcome o = metropolis_decision(x2, x2new);
    const char* label = o == MetropolisOutcome::accept_lower   ? lt
                        : o == MetropolisOutcome::accept_higher ? gt
                                                                : rj;
    if (talk) {
        // The label and two fields of 8 characters must fit, so a label may have 24 characters at
        // most; those passed with talk on have 10. The line has no terminating null, hence the
        // explicit length below.
        char line[40];
        const std::size_t n = std::strlen(label);
        std::memcpy(line, label, n);
        put_f71(line + n, x2);
        put_f71(line + n + 8, x2new);
        screen(std::string_view(line, n + 16));
    }
    return o != MetropolisOutcome::reject_higher;
}

// x2 is the reference of the next test, so it has to move with every acceptance.
void accepted_move(float& x2, float x2new) {
    x2 = x2new;
    mcmc_state.chain_moved = true;
}

// The Metropolis test of the proposal in place, then keep() or undo(); true when accepted.
template <class Keep, class Undo>
bool test_proposal(float& x2, Keep keep, Undo undo) {
    float x2new = 0.0f;
    bool ok = false;
    // The model already holds the proposal at this point. On rejection the test puts the
    // chi-squares back itself, which leaves only the moved quantities to undo().
    metropolis_test(x2, x2new, ok);
    if (ok) {
        accepted_move(x2, x2new);
        keep();
    } else {
        undo();
    }
    return ok;
}

void sweep_sigma(float& x2) {
    const int n = model.xs.nnr(geo_keys.sigma_fit_element, geo_keys.sigma_fit_geometry);
    const int nw = mcmc_sigma_window_count(n);
    for (int w = 1; w <= nw; ++w) {
        int lo = 0, hi = 0;
        mcmc_sigma_window(n, w, lo, hi);
        move_ynr_block_mcmc(lo, hi);
        // The move tells through layers_changed whether it altered any point; without a change no
        // figure of merit is computed.
        if (!fit_state.layers_changed) continue;
        test_proposal(
            x2,
            [lo, hi] {
                mcmc_state.sigma_accepted = true;
                keep_ynr_mcmc(lo, hi);
            },
            [lo, hi] { undo_ynr_mcmc(lo, hi); });
    }
}

void sweep_stop(float& x2) {
    const StoppingOptions& so = stopping_options;
    flag_all(true);
    for (int k = 1; k <= 8; ++k) {
        screen_open("zbl " + list_item(k));
        fit_state.layers_changed = true;
        float& c = secondary_arrays.mcoeff(so.fit_stop_geo, so.fit_stop_kind, so.fit_stop_slot, k);
        const float c0 = model.stop.xmcoeffx(k);
        const float g = ran_gauss();
        const float u = ran_uniform();
        // The factor in brackets runs from 0.1 to 2, which mixes fine and coarse steps. With u =
        // 0.5 it is 1.05, so g = 1, a width of 0.2 and a divisor of 1 move c by 0.21.
        c = c + g * (0.1f + 1.9f * u) * secondary_arrays.sl_mcoeff(so.fit_stop_slot, k) /
                    mcmc_state.width_divisor;
        // Bounds ordered by the sign of c0, so that a negative coefficient keeps its band too.
        const float a = c0 / 1000.0f, b = 1000.0f * c0;
        // For c0 = 2 the band is 0.002 to 2000, for c0 = -2 it is -2000 to -0.002. The coefficient
        // therefore cannot change its sign, and c0 = 0 holds it at 0.
        const float lo = std::min(a, b), hi = std::max(a, b);
        if (c < lo) c = lo;
        if (c > hi) c = hi;
        // A proposal where the formula gives no finite stopping at some energy of the grid is
        // rejected without a test.
        if (!fitted_same_ion_tables()) {
            screen(" reject, no finite stopping");
            // The proposal is already in the coefficient array, and test_proposal, which would
            // otherwise take it back, is not reached.
            undo_mcoeff_mcmc();
            continue;
        }
        test_proposal(
            x2,
            [] {
                mcmc_state.stop_accepted = true;
                keep_mcoeff_mcmc();
            },
            [] { undo_mcoeff_mcmc(); });
    }
}

// Tests a layer proposal if one was made. Thicknesses and compositions are kept or undone
// together, because a change of the layering touches both. merged is raised on acceptance but not
// lowered otherwise, so the caller has to reset it.
void test_layers(float& x2, bool* merged) {
    if (!fit_state.layers_changed) return;
    const bool ok = test_proposal(
        x2,
        [] {
            keep_thick_mcmc();
            keep_atconc_mcmc();
        },
        [] {
            undo_thick_mcmc();
            undo_atconc_mcmc();
        });
    if (ok && merged) *merged = true;
}

void sweep_layer_count(float& x2) {
    LayerArrays& lay = model.lay;
    // On average nine sweeps in ten try one change of the layer count; whether merging is tried is
    // drawn separately below.
    if (ran_uniform() < 0.9f) {
        keep_thick_mcmc();
        keep_atconc_mcmc();
        move_layer_count();
        test_layers(x2, nullptr);
    }
    const float p = mcmc_merge_probability(lay.nlayers(1), structure_settings.layer_count_limit);
    if (!(ran_uniform() < p)) return;
    screen(list_line("merge layers as possible"));
    bool any = false;
    bool pass = true;
    // Passes repeat until one of them brings no accepted merge, since a merge can make a
    // neighbouring pair acceptable that was rejected before.
    while (pass) {
        pass = false;
        // Runs from the highest index down, so that an accepted merge shortens the list behind the
        // indices still to be visited. At five layers j starts at 4. Merging stops when two layers
        // are left.
        for (int j = lay.nlayers(1) - 1; j >= 1 && lay.nlayers(1) > 2; --j) {
            keep_thick_mcmc();
            keep_atconc_mcmc();
            // Lowered before the call, so that a flag left over from an earlier move does not
            // cause a test when merge_layers changes nothing.
            fit_state.layers_changed = false;
            merge_layers(j);
            bool merged = false;
            test_layers(x2, &merged);
            if (merged) pass = any = true;
        }
    }
    if (!any) return;
    screen(list_line("recalculate thickness and composition transitions"));
    if (fit_settings.fit_thickness == 1) perturbl_thickness();
    if (fit_settings.fit_comp == 1) perturbl_comp();
}

void sweep_molecules(float& x2) {
    MoleculeArrays& mol = model.mol;
    for (int i = 1; i <= molecule_settings.nmols_comp; ++i) {
        const int m = mol.imol_comp(i);
        // Each group of a molecule is one proposal: its fitted members step together, and the
        // group is normalised before the test, so the figure of merit belongs to exactly the
        // composition that is kept.
        for (int j = 1; j <= mol.ngroups(m); ++j) {
            fit_state.layers_changed = true;
            for (int kk = 1; kk <= mol.nfit_comp(i, j); ++kk) {
                const int k = mol.ifit_comp(i, j, kk);
                float& v = mol.mol_stoich(m, j, k);
                // A share cannot be negative, so 0.02 with a step of -0.05 becomes 0.
                v = std::max(0.0f, v + step(mol.sl_molcomp(m, j, k)));
            }
            normalise_molcomp(m, j);
            test_proposal(x2, [m, j] { keep_molcomp_mcmc(m, j); }, [m, j] { undo_molcomp_mcmc(m, j); });
        }
    }
    // Here the shares of the groups within a molecule move, all fitted ones in a single proposal
    // per molecule.
    for (int i = 1; i <= molecule_settings.nmols_subcomp; ++i) {
        const int m = mol.imol_subcomp(i);
        fit_state.layers_changed = true;
        for (int kk = 1; kk <= mol.nfit_subcomp(i); ++kk) {
            const int k = mol.ifit_subcomp(i, kk);
            float& v = mol.molsubcomp(m, k);
            v = std::max(0.0f, v + step(mol.sl_molsubcomp(m, k)));
        }
        normalise_molsubcomp(m);
        test_proposal(x2, [m] { keep_molsubcomp_mcmc(m); }, [m] { undo_molsubcomp_mcmc(m); });
    }
}

void sweep_densities(float& x2) {
    MoleculeArrays& mol = model.mol;
    for (int i = 1; i <= molecule_settings.nmols_dens; ++i) {
        const int m = mol.imol_dens(i);
        fit_state.layers_changed = true;
        for (int kk = 1; kk <= mol.nfit_dens(i); ++kk) {
            const int k = mol.ifit_dens(i, kk);
            float& v = mol.moldens(m, k);
            v = std::max(0.0f, v + step(mol.sl_moldens(m, k)));
            // The limits are applied before the test; applied later, they would keep a density
            // whose figure of merit was never computed.
            clamp_to_ref(m, k);
        }
        test_proposal(x2, [m] { keep_moldens_mcmc(m); }, [m] { undo_moldens_mcmc(m); });
    }
}

void sweep_layers(float& x2) {
    flag_all(true);
    const int n = model.lay.nlayers(1);
    for (int i = 1; i <= n; ++i) {
        // The range i to i makes each layer a proposal of its own, and test_layers skips the test
        // when the move changed nothing.
        move_thick_range_mcmc(i, i);
        test_layers(x2, nullptr);
    }
}

void sweep_roughness(float& x2) {
    flag_all(true);
    // Lowered here and raised by the first parameter that steps. All roughness parameters together
    // form one proposal, so a single poor step rejects the others with it.
    fit_state.layers_changed = false;
    RoughnessArrays& r = model.rough;
    for (int k = 1; k <= 4; ++k) {
        if (rough_fit_flag(k) != 1) continue;
        for (int j = 1; j <= rough_fit_count(k) && j <= r.roughpar.ubound(2); ++j) {
            if (r.fit_roughpar(k, j) != 1) continue;
            fit_state.layers_changed = true;
            r.roughpar(k, j) += step(r.sl_roughpar(k, j));
            clamp_roughpar(k, j);
        }
    }
    if (!fit_state.layers_changed) return;
    test_proposal(x2, [] { keep_roughpar_mcmc(); }, [] { undo_roughpar_mcmc(); });
}

// Variable p (2..N) is formula_values[p - 1]; saved copies in fit_state.formula_parr.
void sweep_formula(float& x2) {
    const StructureSettings& st = structure_settings;
    std::array<float, 11>& v = formula_values_state.formula_values;
    flag_all(true);
    const int N = std::min(st.n_formula_vars, 11);
    bool any_fitted = false;
    for (int p = 2; p <= N; ++p) any_fitted = any_fitted || st.formula_fit_flag(p - 1) == 1;
    if (N < 2 || !any_fitted) return;
    bool moved = false;
    // Draws 1 to N - 1 steps: with N = 4 a random number of 0.5 gives int(1.5) + 1 = 2. The same
    // number below would pick variable int(1.5) + 2 = 3 out of 2 to 4.
    const int tries = N == 2 ? 1 : static_cast<int>(static_cast<float>(N - 1) * ran_uniform()) + 1;
    for (int t = 0; t < tries; ++t) {
        const int p = N == 2 ? 2 : static_cast<int>(static_cast<float>(N - 1) * ran_uniform()) + 2;
        // Drawing a variable that is not fitted uses up the try, and the same variable can be
        // drawn twice. It is therefore possible that nothing moves, in which case no test is made.
        if (st.formula_fit_flag(p - 1) != 1) continue;
        moved = true;
        v[std::size_t(p - 1)] += step(model.lay.sl_formula(p));
        clamp_fit_param(p);
    }
    if (!moved) return;
    float x2new = 0.0f;
    bool ok = false;
    metropolis_test(x2, x2new, ok);
    std::array<float, 11>& saved = fit_state.formula_parr;
    // The draws are not remembered, so all variables from 2 to N are copied in one direction or
    // the other.
    for (int p = 2; p <= N; ++p) {
        if (ok)
            saved[std::size_t(p - 1)] = v[std::size_t(p - 1)];
        else
            v[std::size_t(p - 1)] = saved[std::size_t(p - 1)];
    }
    if (ok) {
        accepted_move(x2, x2new);
        // metropolis_test saved the chi-squares of the state before the proposal, so after an
        // acceptance the new ones have to be saved in their place.
        keep_merits();
    }
}

bool fitted(int k, int g) { return model.rough.fit_par(k, g); }

// A step on every fitted geometry parameter lo..hi of spectrum g together; false when none
// is fitted.
bool step_geometry(int g, int lo, int hi) {
    SampleModel& sm = model;
    bool moved = false;
    for (int k = lo; k <= hi; ++k) {
        if (!fitted(k, g)) continue;
        moved = true;
        const float v = sm.geo.exp_par(k, g);
        sm.geo.exp_par(k, g) += step(sm.cmpr.sl_par(g, k));
        // Called once the parameter holds its new value, with the value before the step as first
        // argument. The undo in sweep_geometry_high passes the rejected value in the same
        // position.
        set_exp_par(v, k, g);
    }
    return moved;
}

// The linked test of a calibration proposal of spectrum g: accepted, the chi-squares of g and
// the later spectra are kept; rejected, all of them go back.
bool test_linked(float& x2, int g) {
    float x2new = 0.0f;
    bool ok = false;
    metropolis_test_linked(x2, x2new, ok);
    if (ok) {
        accepted_move(x2, x2new);
        keep_merits(g);
    } else {
        undo_merits();
    }
    return ok;
}

// Geometry parameters lo..hi of every spectrum, all fitted entries of a spectrum together.
void sweep_geometry_low(float& x2) {
    SampleModel& sm = model;
    const int G = sample_geometries();
    for (int g = 1; g <= G; ++g) {
        // The linked test takes the spectrum to recompute from run_state.iong, so this has to be
        // set before it is called.
        run_state.iong = g;
        if (!step_geometry(g, ExpPar::first, ExpPar::last_linked)) continue;
        const bool ok = test_linked(x2, g);
        // Later spectra are included because a step on g can reach those linked to it; the linked
        // test likewise looks only at spectra after g.
        for (int g2 = g; g2 <= G; ++g2)
            for (int k = ExpPar::first; k <= ExpPar::last_linked; ++k) {
                if (!fitted(k, g2)) continue;
                if (ok) {
                    sm.fitv.exp_parr(k, g2) = sm.geo.exp_par(k, g2);
                } else {
                    // The saved value goes back first, since set_exp_par works on the parameter as
                    // it then stands.
                    sm.geo.exp_par(k, g2) = sm.fitv.exp_parr(k, g2);
                    set_exp_par(0.0f, k, g2);
                }
            }
    }
}

void sweep_geometry_high(float& x2) {
    SampleModel& sm = model;
    const int G = sample_geometries();
    for (int g = 1; g <= G; ++g) {
        run_state.iong = g;
        const bool moved = step_geometry(g, ExpPar::beam_energy, limits.n_geo_params);
        // The edges have to match the stepped parameters before the figure of merit is computed.
        // After a rejection they are computed once more from the restored values.
        edge_channels(g);
        if (!moved) continue;
        float x2new = 0.0f;
        bool ok = false;
        metropolis_test_linked(x2, x2new, ok);
        if (ok) {
            accepted_move(x2, x2new);
            sm.merit.chi_iongx(g) = sm.merit.chig(g);
            for (int k = ExpPar::beam_energy; k <= limits.n_geo_params; ++k)
                if (fitted(k, g)) sm.fitv.exp_parr(k, g) = sm.geo.exp_par(k, g);
            continue;
        }
        sm.merit.chig(g) = sm.merit.chi_iongx(g);
        // The resolution tables go back from the rejected value.
        for (int k = ExpPar::beam_energy; k <= limits.n_geo_params; ++k) {
            if (!fitted(k, g)) continue;
            const float rejected = sm.geo.exp_par(k, g);
            sm.geo.exp_par(k, g) = sm.fitv.exp_parr(k, g);
            set_exp_par(rejected, k, g);
        }
        run_state.iloop_deltfoil = 1;
        edge_channels(g);
    }
}

void sweep_calibration(float& x2) {
    SampleModel& sm = model;
    const int G = sample_geometries();
    for (int g = 1; g <= G; ++g) {
        // Gain, offset and beam energy can compensate one another, so a joint step may be accepted
        // where single steps would be rejected. With fewer than two of them fitted there is
        // nothing to move jointly, and the single steps of the earlier sweeps suffice.
        const int n = int(fitted(ExpPar::calib_gain, g)) + int(fitted(ExpPar::calib_offset, g)) +
                      int(fitted(ExpPar::beam_energy, g));
        if (n < 2) continue;
        run_state.iong = g;
        move_exp_par_mcmc();
        if (!fit_state.layers_changed) continue;
        const bool ok = test_linked(x2, g);
        // Used after the test for either outcome: an accepted value goes to the saved copy, a
        // rejected one is replaced from it.
        const auto copy = [&](int k, int g2) {
            if (ok) {
                sm.fitv.exp_parr(k, g2) = sm.geo.exp_par(k, g2);
            } else {
                sm.geo.exp_par(k, g2) = sm.fitv.exp_parr(k, g2);
                set_exp_par(0.0f, k, g2);
            }
        };
        for (int g2 = g; g2 <= G; ++g2) {
            copy(ExpPar::calib_gain, g2);
            copy(ExpPar::calib_offset, g2);
        }
        copy(ExpPar::beam_energy, g);
    }
}

void sweep_mspoly(float& x2) {
    PileupArrays& p = model.pile;
    const int G = sample_geometries();
    const int nels = dimension_counts.nels;
    // All fitted elements of all spectra step together and are judged by one test after the loops.
    bool moved = false;
    for (int g = 1; g <= G; ++g) {
        run_state.iong = g;
        for (int e = 1; e <= nels; ++e) {
            if (p.fit_mspoly(e, g) != 1) continue;
            moved = true;
            // The fourth coefficient gets a step for type 2 alone, whereas keeping and undoing
            // copy all four.
            const int top = p.type_mspoly(e, g) == 2 ? 4 : 3;
            for (int i = 1; i <= top; ++i) p.mspoly(e, i, g) += step(p.sl_mspoly(e, i, g));
            clamp_mspoly(e, g);
        }
    }
    run_state.iong = G + 1;
    if (!moved) return;
    flag_all(true);
    float x2new = 0.0f;
    bool ok = false;
    metropolis_test(x2, x2new, ok);
    if (ok) accepted_move(x2, x2new);
    for (int g = 1; g <= G; ++g) {
        if (model.kind.flag_pixe(g)) continue;
        for (int e = 1; e <= nels; ++e) {
            if (p.fit_mspoly(e, g) != 1) continue;
            if (ok) {
                model.merit.chi_iongx(g) = model.merit.chig(g);
                for (int i = 1; i <= 4; ++i) model.fitv.mspolyr(e, i, g) = p.mspoly(e, i, g);
            } else {
                model.merit.chig(g) = model.merit.chi_iongx(g);
                for (int i = 1; i <= 4; ++i) p.mspoly(e, i, g) = model.fitv.mspolyr(e, i, g);
            }
        }
    }
}

}  // namespace

// Saves the chi-squares before fit_merit replaces them and recomputes every spectrum. On rejection
// only the chi-squares are put back; the caller still has to undo the parameters, and on
// acceptance it has to update its own x2, which is passed by value.
void metropolis_test(float x2, float& x2new, bool& accepted) {
    keep_merits();
    flag_all(true);
    fit_merit(x2new);
    accepted = decide(x2, x2new, " accept lt", " accept gt", " reject gt", true);
    if (!accepted) undo_merits();
}

// Recomputes the current spectrum and then, one at a time, the later linked ones. Every fit_merit
// call overwrites x2new, so the decision rests on the last call, made when all affected spectra
// have been renewed.
void metropolis_test_linked(float x2, float& x2new, bool& accepted) {
    const int g0 = run_state.iong;
    const int G = sample_geometries();
    const int s = run_state.current_sample;
    FArray<float, 1>& chig = model.merit.chig;
    FArray<float, 1>& saved = model.merit.chi_iongx;
    // Saved before the recomputation, as undo_merits needs the old value after a rejection.
    saved(g0) = chig(g0);
    flag_all(false);
    secondary_arrays.flag_recalc_geo(g0) = true;
    fit_merit(x2new);
    flag_all(true);
    const BatchTables& b = batch_tables;
    for (int g = g0 + 1; g <= G; ++g) {
        // Any nonzero link for the current sample is enough, whichever spectrum it names; spectra
        // without links are not recomputed.
        if (b.batch_link1(s, g) == 0 && b.batch_link2(s, g) == 0 && b.batch_link3(s, g) == 0)
            continue;
        saved(g) = chig(g);
        run_state.iong = g;
        flag_all(false);
        secondary_arrays.flag_recalc_geo(g) = true;
        fit_merit(x2new);
        flag_all(true);
    }
    // The loop above changed the current spectrum, but the callers carry on with g0.
    run_state.iong = g0;
    accepted = decide(x2, x2new, "", "", "", false);
    if (!accepted) undo_merits();
}

void mcmc_sweep(float& x2) {
    McmcState& ms = mcmc_state;
    // Both indicators describe one sweep only, so they are lowered here and raised again by an
    // acceptance.
    ms.sigma_accepted = false;
    ms.stop_accepted = false;
    // The saved state is the current one here. The layer proposals take thicknesses and
    // compositions back together, also the group that save_state leaves alone because it is not
    // fitted (the compositions of a thickness-only chain): both copies start from the current
    // layers, so that a first rejected proposal does not empty the layers.
    fit_state.nlayersr = model.lay.nlayers(1);
    keep_thick_mcmc();
    keep_atconc_mcmc();
    const bool fit_thick = fit_settings.fit_thickness == 1;
    const bool fit_comp = fit_settings.fit_comp == 1;
    if (geo_keys.flag_fit_sigma) sweep_sigma(x2);
    if (stopping_options.flag_fit_stop) sweep_stop(x2);
    // The layer count moves before compositions and thicknesses, so that their steps already act
    // on the layering accepted in this sweep.
    if (fit_settings.fit_nlayers == 1 && (fit_thick || fit_comp)) sweep_layer_count(x2);
    if (fit_comp) sweep_molecules(x2);
    if (fit_state.fit_moldens) sweep_densities(x2);
    if (fit_thick || fit_comp) sweep_layers(x2);
    if (structure_settings.flag_rough_model) sweep_roughness(x2);
    if (structure_switches.structure_has_equation) sweep_formula(x2);
    // The last four need no switch here, since each looks at its own fit flags and makes no
    // proposal when none is set.
    sweep_geometry_low(x2);
    sweep_geometry_high(x2);
    sweep_calibration(x2);
    sweep_mspoly(x2);
    // After a final rejection the computed curves still belong to the rejected proposal. Restoring
    // the saved state and evaluating all spectra once more brings the model, the curves and x2
    // into agreement for the caller.
    restore_state();
    flag_all(true);
    fit_merit(x2);
}

}  // namespace vyk
