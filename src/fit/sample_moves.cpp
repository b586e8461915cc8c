/*
 * Perturbs the working arrays under transit_mcmc, which changes the layer count first, normalises
 * the structure, and lets the other moves act on that result before a final normalisation. Step
 * lengths derive from fit_state.step_fraction, mostly raised to a power, so for a fraction below 1
 * a larger exponent gives a smaller step. The helpers draw deviates as they go, so adding,
 * dropping or reordering a draw shifts the stream for what follows. Layers, molecules and
 * geometries are counted from 1.
 */
#include "fit/sample_moves.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "fit/curve_refresh.hpp"
#include "fit/fit_clamps.hpp"
#include "fit/fit_state.hpp"
#include "fit/layer_rules.hpp"
#include "fit/local_search.hpp"
#include "input/geometry_setup.hpp"
#include "input/keyword_section.hpp"
#include "input/molecules.hpp"
#include "input/normalise_structure.hpp"
#include "input/structure_file.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "stopping/stopping_tables.hpp"
#include "util/formula.hpp"
#include "util/fortran_io.hpp"
#include "model/layer_helpers.hpp"
#include "util/messages.hpp"
#include "util/random.hpp"

namespace vyk {

// With n = 4, u = 0.6 gives int(2.4) + 1 = 3, and u = 1 would give 5, cut back to 4. For n = 0 the
// result is 1, not an error, so a caller with a possibly empty list must test for that first.
int pick_index(float u, int n) {
    const int i = static_cast<int>(u * static_cast<float>(n)) + 1;
    return std::clamp(i, 1, std::max(n, 1));
}

namespace {

// With step_fraction 0.01, an exponent of 0.2 gives about 0.4 and one of 1.2 about 0.004. Callers
// that draw the exponent at random therefore mix coarse and fine steps.
float v_pow(float x) { return std::pow(fit_state.step_fraction, x); }

// Local to this source file and separate from the function of the same name in
// fit/slow_corrections.hpp; including that header here would make the unqualified call ambiguous.
void flag_all_spectra() {
    for (int g = 1; g <= sample_geometries(); ++g) secondary_arrays.flag_recalc_geo(g) = true;
}

// The most layers a move may make: the current limit, within the layer arrays.
int layer_limit() { return std::min(structure_settings.layer_count_limit, limits.max_layers); }

// Entry l is the running sum down to the far side of layer l: thicknesses 10, 20 and 5 give 0, 10,
// 30 and 35.
void layer_boundaries() {
    LayerArrays& lay = model.lay;
    lay.thick_int(0, 1) = 0.0f;
    for (int l = 1; l <= lay.nlayers(1); ++l)
        lay.thick_int(l, 1) = lay.thick_int(l - 1, 1) + lay.thick(l, 1);
}

// Layer a copied to layer b: thickness, composition and their step widths.
void copy_layer(int a, int b) {
    // The layer count is left alone. A caller that shifts layers down has to copy from the last
    // layer upwards, or it overwrites layers it has yet to copy.
    LayerArrays& lay = model.lay;
    lay.thick(b, 1) = lay.thick(a, 1);
    lay.sl_thick(b) = lay.sl_thick(a);
    for (int k = 1; k <= dimension_counts.nmols; ++k) {
        lay.layer_comp(k, b, 1) = lay.layer_comp(k, a, 1);
        lay.sl_comp(k, b) = lay.sl_comp(k, a);
    }
}

// sl_thick of a layer whose thickness went from old to now keeps its ratio to the thickness
// (unscaled when the layer had none).
void rescale_width(int l, float now, float old) {
    if (old != 0.0f) model.lay.sl_thick(l) *= now / old;
}

void thickness_moves() {
    LayerArrays& lay = model.lay;
    const int N = lay.nlayers(1);
    if (N < 1) return;
    // The number of steps grows with the layers: up to 14 layers give one step, 30 layers give one
    // to three. The same layer may be picked more than once.
    const int most = N / 15 + 1;
    const int M = std::min(static_cast<int>(ran_uniform() * static_cast<float>(most)) + 1, most);
    for (int i = 1; i <= M; ++i) {
        const int L = pick_index(ran_uniform(), N);
        const float x = ran_uniform() + 0.2f;
        // The step is a signed fraction of the layer's own thickness, so a layer of thickness 0
        // stays at 0 here.
        const float d = v_pow(x) * ran_gauss() * lay.thick(L, 1);
        lay.thick(L, 1) += d;
        // In about one step of five the neighbours give way, each by d divided by 1.8 to 2.2. For
        // d = 10 each loses between 4.5 and 5.6, which nearly keeps the total thickness; an
        // outermost layer has only one neighbour to compensate.
        if (ran_uniform() > 0.8f) {
            if (L > 1) lay.thick(L - 1, 1) -= d / (0.4f * ran_uniform() + 1.8f);
            if (L < N) lay.thick(L + 1, 1) -= d / (0.4f * ran_uniform() + 1.8f);
        }
    }
    layer_boundaries();
}

// The geometries whose stopping tables the fitted curve feeds: same beam ion and mass.
void flag_same_ion() {
    const int gs = stopping_options.fit_stop_geo;
    for (int g = 1; g <= sample_geometries(); ++g)
        if (model.kin.z1(g, 1) == model.kin.z1(gs, 1) && model.kin.m1(g, 1) == model.kin.m1(gs, 1))
            secondary_arrays.flag_recalc_geo(g) = true;
}

void stopping_moves() {
    const StoppingOptions& so = stopping_options;
    FArray<float, 4>& mc = secondary_arrays.mcoeff;
    const StoppingArrays& st = model.stop;
    const int M = std::clamp(static_cast<int>(3.0f * ran_uniform() + 1.0f), 1, 3);
    // Taken before the first change, so that keep_finite_stopping gets the values from before all
    // M steps, not just the last.
    const std::array<float, 8> before = fitted_stop_coefficients();
    for (int i = 1; i <= M; ++i) {
        const int c = std::clamp(static_cast<int>(8.0f * ran_uniform() + 1.0f), 1, 8);
        float& coeff = mc(so.fit_stop_geo, so.fit_stop_kind, so.fit_stop_slot, c);
        // r is the relative step of this coefficient, and half the draws use only a fifth of it.
        // The factor is then uniform between 1/a and a: a = 1.25 gives 0.8 to 1.25.
        const float r = st.dmcoeff(c) / coeff * v_pow(ran_uniform() + 0.1f);
        const float a = ran_uniform() < 0.5f ? 1.0f + r : 1.0f + 0.2f * r;
        coeff *= 1.0f / a + ran_uniform() * (a - 1.0f / a);
        // The range is tied to the reference value and not to the current one, so repeated moves
        // cannot drift out of it: a reference of 2 allows 0.04 to 100.
        const float lo = st.xmcoeffx(c) / 50.0f;
        const float hi = 50.0f * st.xmcoeffx(c);
        if (coeff < lo) coeff = lo;
        if (coeff > hi) coeff = hi;
    }
    flag_same_ion();
    // A move to where the formula gives no finite stopping at some energy is taken back.
    keep_finite_stopping(before, fitted_same_ion_tables);
    // The deviate stands first in the condition so that it is drawn whatever M is; swapping the
    // operands would change the random stream.
    if (ran_uniform() < fit_state.relax_probability && M == 3) local_relax();
}

// One of the fitted equation parameters, chosen at random, scaled by a factor near 1 and kept
// within its bounds, as the local search keeps it; a parameter the user held is never chosen.
void equation_move() {
    // Value i belongs to row i + 1 of the formula variables, hence the 1 taken off here and added
    // again for clamp_fit_param. The cap of 10 is the size of the list below.
    const int n = std::min(structure_settings.n_formula_vars - 1, 10);
    std::array<int, 10> fitted{};
    int nfitted = 0;
    for (int i = 1; i <= n; ++i)
        if (equation_parameter_fitted(i)) fitted[std::size_t(nfitted++)] = i;
    // Needed before the pick, since pick_index returns 1 even for an empty list.
    if (nfitted == 0) return;
    const int i = fitted[std::size_t(pick_index(ran_uniform(), nfitted) - 1)];
    formula_values_state.formula_values[std::size_t(i)] *= 1.0f + 0.05f * v_pow(0.3f) * ran_gauss();
    clamp_fit_param(i + 1);
}

// The step rule of the molecule values: returns whether x changed.
bool molecule_step(float& x) {
    if (!(ran_uniform() > 0.8f)) return false;
    // Scaling cannot lift a value off 0, but adding can, so a constituent that has vanished may
    // come back.
    const bool add = ran_uniform() > 0.5f;
    const float h = 0.4f * v_pow(0.7f) * ran_gauss();
    if (add)
        x += h;
    else
        x *= 1.0f + h;
    return true;
}

void molecule_moves() {
    MoleculeArrays& mol = model.mol;
    const MoleculeSettings& ms = molecule_settings;
    for (int i = 1; i <= ms.nmols_comp; ++i) {
        // The fit lists are indexed by the position i in the list, the molecule arrays by the
        // molecule m it names; the two must not be exchanged.
        const int m = mol.imol_comp(i);
        for (int q = 1; q <= mol.ngroups(m); ++q)
            for (int j = 1; j <= mol.nfit_comp(i, q); ++j) {
                float& x = mol.mol_stoich(m, q, mol.ifit_comp(i, q, j));
                if (!molecule_step(x)) continue;
                x = std::max(x, 0.0f);
                // Normalised after each changed value, so the next value of the group steps from
                // fractions already brought back into form.
                normalise_molcomp(m, q);
            }
    }
    for (int i = 1; i <= ms.nmols_subcomp; ++i) {
        const int m = mol.imol_subcomp(i);
        for (int j = 1; j <= mol.nfit_subcomp(i); ++j) {
            float& x = mol.molsubcomp(m, mol.ifit_subcomp(i, j));
            if (!molecule_step(x)) continue;
            x = std::max(x, 0.0f);
            normalise_molsubcomp(m);
        }
    }
    if (!fit_state.fit_moldens) return;
    for (int i = 1; i <= ms.nmols_dens; ++i) {
        const int m = mol.imol_dens(i);
        for (int j = 1; j <= mol.nfit_dens(i); ++j) {
            const int q = mol.ifit_dens(i, j);
            // Densities are independent of each other, so each is only clamped, with no
            // normalisation across the groups.
            if (molecule_step(mol.moldens(m, q))) clamp_to_ref(m, q);
        }
    }
}

// Overwrites the fractions of all molecules, so the layer sums to 1 provided v lies in 1..nmols.
void make_pure(int v, int l) {
    for (int n = 1; n <= dimension_counts.nmols; ++n)
        model.lay.layer_comp(n, l, 1) = n == v ? 1.0f : 0.0f;
}

// One move of move_composition on a random layer.
void composition_move(int N) {
    FArray<float, 3>& comp = model.lay.layer_comp;
    const MoleculeLimits& ml = model.mlim;
    const StructureSettings& st = structure_settings;
    const float x = ran_uniform() + 0.2f;
    const int L = pick_index(ran_uniform(), N);
    // Molecules that occupy whole layers are settled first, each by a switch between absent and
    // full; the mixed molecules are stepped only if none of these keeps the layer.
    for (int i = 1; i <= st.n_discrete_mols; ++i) {
        const int k = ml.mols_whole_layer(i);
        const float c = comp(k, L, 1);
        // The chance of a switch falls with the step size: 0.5 at a step_fraction of 1, about 0.08
        // at 0.01.
        if (ran_uniform() <= 0.5f * v_pow(0.4f)) {
            if (c < 1e-5f) {
                make_pure(k, L);
                return;
            }
            // Taking the molecule out leaves the layer without it, and the loop goes on: a later
            // whole-layer molecule may fill it, otherwise the code after the loop does.
            if (c > 0.99999f) {
                comp(k, L, 1) = 0.0f;
                continue;
            }
            // A fraction between the two limits is reported to the log and the screen, then
            // resolved by filling the layer.
            const std::string line = list_line("paska ", c);
            log_line(line);
            screen(line);
            make_pure(k, L);
            return;
        }
        // The layer stays full of this molecule, so nothing may be mixed into it.
        if (c > 0.99999f) return;
    }
    float S = 0.0f;
    for (int i = 1; i <= st.n_varied_mols; ++i) {
        float& c = comp(ml.mols_mixed(i), L, 1);
        const bool add = ran_uniform() > 0.5f;
        const float h = 0.4f * v_pow(x) * ran_gauss();
        if (add)
            c += h;
        else
            c *= 1.0f + h;
        c = std::clamp(c, 0.0f, 1.0f);
        S += c;
    }
    // Fractions of 0.6 and 0.9 sum to 1.5 and become 0.4 and 0.6. A sum near 0 cannot be divided
    // by, so the mixed molecules get equal shares; without any, the first whole-layer molecule
    // fills the layer.
    if (S > 1e-6f) {
        for (int i = 1; i <= st.n_varied_mols; ++i) comp(ml.mols_mixed(i), L, 1) /= S;
    } else if (st.n_varied_mols > 0) {
        const float share = 1.0f / static_cast<float>(st.n_varied_mols);
        for (int i = 1; i <= st.n_varied_mols; ++i) comp(ml.mols_mixed(i), L, 1) = share;
    } else if (st.n_discrete_mols > 0) {
        make_pure(ml.mols_whole_layer(1), L);
    }
}

// Needs room for one more layer, which move_layer_count checks. The last layer is split only when
// it is the sole one.
void split_layer(int N) {
    LayerArrays& lay = model.lay;
    const float pmin = structure_settings.param_min;
    fit_state.layers_changed = true;
    const int t = pick_index(ran_uniform(), std::max(N - 1, 1));
    lay.nlayers(1) = N + 1;
    // Runs upwards from the last layer and includes t itself, so both halves start with the same
    // composition and step widths.
    for (int l = N; l >= t; --l) copy_layer(l, l + 1);
    const float W = lay.thick(t, 1);
    const float d = ran_uniform() * W;
    // W = 100 and d = 30 give 70 and 30. The floor pmin can make the two together thicker than W.
    lay.thick(t, 1) = std::max(W - d, pmin);
    lay.thick(t + 1, 1) = std::max(d, pmin);
    rescale_width(t, lay.thick(t, 1), W);
    rescale_width(t + 1, lay.thick(t + 1, 1), W);
}

// Needs at least two layers and room for another. The new layer takes index p + 1, between the old
// layers p and p + 1, the latter now at p + 2.
void insert_layer(int N) {
    LayerArrays& lay = model.lay;
    const float pmin = structure_settings.param_min;
    const int nmols = dimension_counts.nmols;
    fit_state.layers_changed = true;
    lay.nlayers(1) = N + 1;
    const int p = pick_index(ran_uniform(), N - 1);
    for (int l = N; l >= p + 1; --l) copy_layer(l, l + 1);
    const int n = lay.thick(p, 1) <= lay.thick(p + 2, 1) ? p : p + 2;
    const int o = n == p ? p + 2 : p;
    const float u = ran_uniform();
    // Between 1 % and 50 % of the thinner neighbour, with the square favouring thin layers: u =
    // 0.5 gives about 13 %.
    const float w = std::max((0.49f * u * u + 0.01f) * lay.thick(n, 1), pmin);
    lay.thick(p + 1, 1) = w;
    for (int side : {n, o}) {
        const float old = lay.thick(side, 1);
        lay.thick(side, 1) = std::max(old - w / 2.0f, pmin);
        rescale_width(side, lay.thick(side, 1), old);
    }
    const float A = lay.thick(p, 1);
    const float B = lay.thick(p + 2, 1);
    // Neighbours without thickness have no weights: their plain means.
    const bool weighted = A != 0.0f && B != 0.0f;
    const float Z = weighted ? 1.0f / A + 1.0f / B : 0.0f;
    // The neighbours' relative widths averaged with weights 1/thickness, then scaled to w.
    // Thicknesses 100 and 50, both with width 1, average to 1/60, so w = 10 gets about 0.17.
    lay.sl_thick(p + 1) = weighted ? (lay.sl_thick(p) / (A * A) + lay.sl_thick(p + 2) / (B * B)) / Z * w
                                   : (lay.sl_thick(p) + lay.sl_thick(p + 2)) / 2.0f;
    for (int k = 1; k <= nmols; ++k) {
        lay.layer_comp(k, p + 1, 1) = (lay.layer_comp(k, p, 1) + lay.layer_comp(k, p + 2, 1)) / 2.0f;
        lay.sl_comp(k, p + 1) = weighted ? (lay.sl_comp(k, p) / A + lay.sl_comp(k, p + 2) / B) / Z
                                         : (lay.sl_comp(k, p) + lay.sl_comp(k, p + 2)) / 2.0f;
    }
}

void layer_above_substrate() {
    LayerArrays& lay = model.lay;
    const float pmin = structure_settings.param_min;
    const int nmols = dimension_counts.nmols;
    // Read afresh, because a split or insertion may just have raised the count.
    const int N = lay.nlayers(1);
    // The deviate is drawn whether or not the layer count is at its limit, so that the
    // stream of the later moves does not depend on it.
    const float u = ran_uniform();
    if (!(N < layer_limit() && u < 0.1f * std::sqrt(fit_state.step_fraction))) return;
    fit_state.layers_changed = true;
    const int c = N + 1;
    lay.nlayers(1) = c;
    // The substrate moves down to c; its old place N is then rewritten as the new layer.
    copy_layer(N, c);
    if (c > 2) {
        const float above = lay.thick(N - 1, 1);
        // From 0.25 to 2 times the thickness of the layer above.
        lay.thick(N, 1) = std::max((1.75f * ran_uniform() + 0.25f) * above, pmin);
        lay.sl_thick(N) = above != 0.0f ? lay.thick(N, 1) * lay.sl_thick(N - 1) / above
                                        : lay.sl_thick(N - 1);
        for (int k = 1; k <= nmols; ++k) {
            lay.layer_comp(k, N, 1) = (lay.layer_comp(k, N - 1, 1) + lay.layer_comp(k, c, 1)) / 2.0f;
            lay.sl_comp(k, N) = lay.sl_comp(k, N - 1);
        }
    } else {
        lay.thick(1, 1) = (4.0f * ran_uniform() + 1.0f) * pmin;
        lay.sl_thick(1) = lay.thick(1, 1) / 100.0f;
        for (int k = 1; k <= nmols; ++k) {
            // Halfway between the substrate and an equal mixture. For four molecules on a pure
            // substrate this gives 0.625 and three times 0.125, which still sums to 1.
            lay.layer_comp(k, 1, 1) = (lay.layer_comp(k, 2, 1) + 1.0f / static_cast<float>(nmols)) / 2.0f;
            lay.sl_comp(k, 1) = lay.layer_comp(k, 1, 1) / 100.0f;
        }
    }
}

// The geometries that use the fitted cross-section curve (an NRA one only with its Q value).
void flag_curve_users() {
    const SampleModel& sm = model;
    const int e = geo_keys.sigma_fit_element;
    const int G = geo_keys.sigma_fit_geometry;
    for (int g = 1; g <= sample_geometries(); ++g)
        if (!sm.kind.flag_pixe(g) && sm.xs.flag_nonruth(e, g) &&
            (!sm.kind.flag_nra(g) || sm.reac.qnra(g) == sm.reac.qnra(G)))
            secondary_arrays.flag_recalc_geo(g) = true;
}

}  // namespace

void move_composition() {
    const int N = model.lay.nlayers(1);
    if (N < 1) return;
    const int most = N / 15 + 1;
    const int M = std::min(static_cast<int>(ran_uniform() * static_cast<float>(most)) + 1, most);
    for (int i = 1; i <= M; ++i) composition_move(N);
}

void move_layer_count() {
    LayerArrays& lay = model.lay;
    fit_state.layers_changed = false;
    const int N = lay.nlayers(1);
    // Half the calls try a merge and end there, even when two or fewer layers leave nothing to
    // merge.
    if (ran_uniform() < 0.5f) {
        if (N <= 2) return;
        merge_layers(pick_index(ran_uniform(), N - 1));
        return;
    }
    if (N < layer_limit()) {
        // One in five growth moves splits a layer, the others insert one; a single layer has no
        // pair to insert between, so that draw does nothing.
        if (ran_uniform() < 0.2f)
            split_layer(N);
        else if (N > 1)
            insert_layer(N);
    }
    if (structure_settings.structure_substrate_flag) layer_above_substrate();
}

void move_xsec() {
    SampleModel& sm = model;
    const int e = geo_keys.sigma_fit_element;
    const int G = geo_keys.sigma_fit_geometry;
    const int n = sm.xs.nnr(e, G);
    if (n < 13) return;
    FArray<float, 3>& y = sm.xs.ynr;
    const int M = n / 50 + 1;
    for (int i = 1; i <= M; ++i) {
        // p runs from 11 to n - 2, so that p + 2 still exists; a curve of 13 points always gives
        // 11. Points 1 to 8 are never touched.
        const int p = std::clamp(static_cast<int>(ran_uniform() * static_cast<float>(n - 12)) + 11, 11, n - 2);
        // A skipped point is not replaced, so fewer than M may move. The discarded draw that
        // follows still advances the stream.
        if (sm.xs.xnr(p, e, G) > geometry_setup.e0_max) continue;
        (void)ran_uniform();
        // Steeper places move more: a value of 100 between 90 and 130 gives s of 3 to 4.
        const float s = 0.02f * y(p, e, G) +
                        0.025f * (ran_uniform() + 1.0f) * std::abs(y(p - 1, e, G) - y(p + 1, e, G));
        const float z = std::sqrt(fit_state.step_fraction) * ran_gauss() * s;
        y(p, e, G) = std::max(y(p, e, G) + z, 1e-20f);
        if (ran_uniform() < 0.5f) {
            // The neighbours mostly move against the point: for z = 10 the change lies between +1
            // and -4. The floor keeps the curve positive.
            for (int q : {p + 1, p - 1})
                y(q, e, G) = std::max(y(q, e, G) - (ran_uniform() - 0.2f) * z / 2.0f, 1e-20f);
        }
        if (ran_uniform() < 0.5f) {
            for (int q : {p + 2, p - 2})
                y(q, e, G) = std::max(y(q, e, G) - (ran_uniform() - 0.2f) * z / 3.0f, 1e-20f);
        }
    }
    flag_curve_users();
    recompute_geos();
}

void transit_mcmc() {
    const FitSettings& fs = fit_settings;
    // Decided by the switches, not by what the draws did, so all spectra are flagged even when no
    // layer happened to change.
    const bool moves_layers = fs.fit_nlayers == 1 || fs.fit_thickness == 1 || fs.fit_comp == 1 ||
                              structure_switches.structure_has_equation;
    if (fs.fit_nlayers == 1) move_layer_count();
    normalise_structure();
    if (fs.fit_thickness == 1) thickness_moves();
    if (stopping_options.flag_fit_stop) stopping_moves();
    if (geo_keys.flag_fit_sigma) move_xsec();
    if (structure_switches.structure_has_equation) equation_move();
    if (fs.fit_comp == 1) {
        molecule_moves();
        // Outside the Bayes stage the compositions move on each call and no deviate is drawn for
        // the test; within it, about one call in ten moves them.
        if (!fit_state.bayes_stage_flag || ran_uniform() > 0.9f) move_composition();
    }
    normalise_structure();
    if (moves_layers) flag_all_spectra();
}

}  // namespace vyk
