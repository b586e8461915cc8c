/*
 * Keeps the sample's compositions and densities consistent after a change, and derives channel and
 * roughness data for the simulation from them. molecule_sums records the reference state, so it
 * has to run before the normalising and clamping routines, which measure against those copies.
 * Changed weights then flow through the group densities into molecule and layer densities, and
 * through rebuild_layer_sums into the element amounts. All routines work in place on the shared
 * model and its companion globals; add_plural_background and formula_variation also take their
 * geometry from run_state.iong.
 */
#include "model/layer_helpers.hpp"

#include <cmath>

#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/structure_settings.hpp"
#include "util/formula.hpp"
#include "model/run_settings.hpp"
#include "model/energy_calibration.hpp"

namespace vyk {

namespace {

// Whole part (truncated) of v kept inside the int range; not a number gives 0.
int whole_part(float v) {
    if (!(v == v)) return 0;
    // The limit is 2^31 - 128, the largest float below 2^31; converting a float beyond the int
    // range is undefined in C++.
    if (v >= 2147483520.0f) return 2147483520;
    if (v <= -2147483520.0f) return -2147483520;
    return static_cast<int>(v);
}

// Group densities of molecule i computed from their elements, where the structure file gave
// none.
void recompute_group_densities(int i) {
    MoleculeArrays& mol = model.mol;
    for (int m = 1; m <= mol.ngroups(i); ++m) {
        // Groups without this flag keep the density they already have.
        if (!mol.flag_dens_elements(i, m)) continue;
        float d = 0.0f;
        for (int k = 1; k <= mol.nels_group(i, m); ++k)
            d += model.elem.atrho(mol.iel_group(i, m, k)) * mol.mol_stoich(i, m, k);
        mol.moldens(i, m) = d;
    }
}

// dst becomes a copy of src with its bounds (released when src does not exist).
template <class T>
void copy_reference(FArray<T, 2>& dst, const FArray<T, 2>& src, const char* name) {
    if (!src.allocated()) {
        dst.release();
        return;
    }
    // Storage is reallocated only when the bounds differ, so repeated reference copies of the same
    // model reuse it.
    if (!dst.allocated() || dst.lbound(1) != src.lbound(1) || dst.ubound(1) != src.ubound(1) ||
        dst.lbound(2) != src.lbound(2) || dst.ubound(2) != src.ubound(2))
        dst.allocate(name, Dim(src.lbound(1), src.ubound(1)), Dim(src.lbound(2), src.ubound(2)));
    // Equal bounds give both arrays the same storage order, so a flat copy keeps each element at
    // its indices.
    for (std::size_t n = 0; n < src.size(); ++n) dst.data()[n] = src.data()[n];
}

// The same copy for three dimensions; all bounds must agree before the storage is reused.
template <class T>
void copy_reference(FArray<T, 3>& dst, const FArray<T, 3>& src, const char* name) {
    if (!src.allocated()) {
        dst.release();
        return;
    }
    bool same = dst.allocated();
    for (int r = 1; r <= 3 && same; ++r)
        same = dst.lbound(r) == src.lbound(r) && dst.ubound(r) == src.ubound(r);
    if (!same)
        dst.allocate(name, Dim(src.lbound(1), src.ubound(1)), Dim(src.lbound(2), src.ubound(2)),
                     Dim(src.lbound(3), src.ubound(3)));
    for (std::size_t n = 0; n < src.size(); ++n) dst.data()[n] = src.data()[n];
}

}  // namespace

void normalise_molcomp(int i, int m) {
    MoleculeArrays& mol = model.mol;
    const int n = mol.nels_group(i, m);
    float s = 0.0f;
    for (int k = 1; k <= n; ++k) s += mol.mol_stoich(i, m, k);
    // Weights 0.9 and 0.6 sum to 1.5 and become 0.6 and 0.4.
    if (s > 1.0f) {
        for (int k = 1; k <= n; ++k) mol.mol_stoich(i, m, k) /= s;
    } else {
        // Reaches 1 only if the reference weights themselves sum to 1. Weights 0.5 and 0.3 with
        // references 0.6 and 0.4 have a deficit of 0.2 and become 0.62 and 0.38.
        const float deficit = 1.0f - s;
        for (int k = 1; k <= n; ++k) mol.mol_stoich(i, m, k) += deficit * mol.molcomp0(i, m, k);
    }
    // Densities computed from elements depend on the weights just changed. This overwrites moldens
    // for those groups, so a clamp_to_ref made earlier is lost for them.
    recompute_group_densities(i);
}

void normalise_molsubcomp(int i) {
    MoleculeArrays& mol = model.mol;
    const int n = mol.ngroups(i);
    float s = 0.0f;
    for (int m = 1; m <= n; ++m) {
        // Taken by reference, so the corrected fraction is stored before it enters the sum. If all
        // fractions end up zero, the deficit is 1 and the result is exactly the reference
        // fractions.
        float& f = mol.molsubcomp(i, m);
        if (!(f >= 0.0f)) f = 0.0f;  // negative or not a number
        s += f;
    }
    if (s > 1.0f) {
        for (int m = 1; m <= n; ++m) mol.molsubcomp(i, m) /= s;
    } else {
        const float deficit = 1.0f - s;
        for (int m = 1; m <= n; ++m) mol.molsubcomp(i, m) += deficit * mol.molsubcomp0(i, m);
    }
    recompute_group_densities(i);
}

void clamp_to_ref(int i, int m) {
    const float r = model.mol.moldens0(i, m);
    const float d = model.mol.moldens(i, m);
    float result;
    // With a reference of 5 the density stays within 2.5 and 10. A density that is not a number
    // fails both comparisons and becomes the upper limit.
    if (d < 0.5f * r) result = 0.5f * r;
    else result = d < 2.0f * r ? d : 2.0f * r;
    model.mol.moldens(i, m) = result;
}

void rebuild_layer_sums(int L) {
    MoleculeArrays& mol = model.mol;
    FArray<float, 3>& amnt = model.lay.amnt;
    // The amounts are accumulated below, because one element may occur in several groups and
    // molecules; without this reset the former composition would remain in the sum.
    for (int e = 1; e <= dimension_counts.nels; ++e) amnt(e, L, 1) = 0.0f;
    for (int i = 1; i <= dimension_counts.nmols; ++i) {
        const float conc = model.lay.layer_comp(i, L, 1);
        for (int m = 1; m <= mol.ngroups(i); ++m) {
            const int n = mol.nels_group(i, m);
            if (n < 1) continue;
            // Concentration 0.5, group fraction 0.4 and element weight 0.25 add 0.05 to that
            // element's amount.
            const float w = conc * mol.molsubcomp(i, m);
            for (int k = 1; k <= n; ++k) amnt(mol.iel_group(i, m, k), L, 1) += mol.mol_stoich(i, m, k) * w;
        }
    }
}

void molecule_sums() {
    // Must precede the copies, so that moldens0 holds the densities belonging to the current
    // weights.
    for (int i = 1; i <= dimension_counts.nmols; ++i) recompute_group_densities(i);
    MoleculeArrays& mol = model.mol;
    copy_reference(mol.molcomp0, mol.mol_stoich, "molcomp0");
    copy_reference(mol.molsubcomp0, mol.molsubcomp, "molsubcomp0");
    copy_reference(mol.moldens0, mol.moldens, "moldens0");
}

float molecule_density(int i) {
    const MoleculeArrays& mol = model.mol;
    // Group 1 is read even when the molecule has no groups, so its density and fraction must hold
    // usable values.
    const int n = mol.ngroups(i) > 1 ? mol.ngroups(i) : 1;
    float d = 0.0f;
    for (int m = 1; m <= n; ++m) d += mol.moldens(i, m) * mol.molsubcomp(i, m);
    return d;
}

float layer_density(int L, int v) {
    float d = 0.0f;
    for (int i = 1; i <= dimension_counts.nmols; ++i)
        d += molecule_density(i) * model.lay.layer_comp(i, L, v);
    return d;
}

void edge_channels(int g) {
    if (model.kind.flag_nra(g) || model.kind.flag_pixe(g)) return;
    const float e0 = model.geo.exp_par(ExpPar::beam_energy, g);
    const FArray<float, 3>& deltfoil = model.geo.deltfoil;
    for (int e = 1; e <= dimension_counts.nels; ++e) {
        // Only isotope slot 1 is tested; an element skipped here keeps its former edge_channel.
        if (!model.kin.fsigfact(e, 1, g)) continue;
        // Adding the largest isotope shift gives the highest surface energy of the element:
        // factors 0.55 and 0.01 at a beam energy of 2000 give 1120.
        float energy = (model.kin.recoi(e, g) + model.kin.maxdk(e, g)) * e0;
        if (model.kind.flag_foil(g)) {
            // The foil loss at the nearest grid point, kept inside the foil table.
            int k = whole_part((energy - model.geo.bfoil(g)) / model.geo.afoil(g) + 0.5f);
            // The table index is limited to the bounds of deltfoil, so an energy outside the foil
            // grid uses the loss at its nearest end.
            if (k < deltfoil.lbound(1)) k = static_cast<int>(deltfoil.lbound(1));
            if (k > deltfoil.ubound(1)) k = static_cast<int>(deltfoil.ubound(1));
            int t = run_state.iloop_deltfoil;
            if (t < 1) t = 1;
            if (t > deltfoil.ubound(3)) t = static_cast<int>(deltfoil.ubound(3));
            energy -= deltfoil(k, g, t);
        }
        const float ch = energy_to_chan_geo(energy, g);
        // Truncation after adding 1 turns a channel position of 412.7 into channel 413.
        int c = whole_part(ch + 1.0f);
        const int nroi = model.kind.n_roi(g);
        if (nroi >= 1) {
            const int last = model.kind.roi_end(g, nroi);
            if (c > last) c = last;
        }
        // The lower limit comes after the region limit, which could have pulled the channel below
        // 1, and before the spectrum limit, which therefore has the last word.
        if (c < 1) c = 1;
        if (c > model.kind.nchannels(g)) c = model.kind.nchannels(g);
        model.kind.edge_channel(e, g) = c;
    }
}

void add_plural_background() {
    const int g = run_state.iong;
    if (model.kind.flag_pixe(g) || model.kind.flag_sims(g) || model.kind.flag_nrp(g)) return;
    const int n = model.kind.nchannels(g);
    if (n <= 0) return;
    // The background is added to what back already holds, so a second call for the same spectrum
    // counts it twice.
    FArray<float, 2>& back = secondary_arrays.back;
    for (int e = 1; e <= dimension_counts.nels; ++e) {
        const int k = model.pile.ch_flat_cpstf(e, g);
        const int last = model.pile.ch_zero_cpstf(e, g);
        if (k == 0 || last == 0) continue;
        const float a = model.pile.cpstf(e, g) * model.geo.exp_par(ExpPar::yield_factor, g);
        const float w = model.geo.omega(g);
        // The background is constant up to channel k, then falls with the square of the distance
        // to channel last, joining without a step. With k = 100, last = 300 and a / w = 0.001 it
        // is 40 up to channel 100, 10 at channel 200, and reaches zero at 300.
        const float flat = static_cast<float>(last - k);
        const float flat_value = a * (flat * flat) / w;
        // Limits the flat part to the spectrum when k lies beyond its last channel.
        const int top = n < k ? n : k;
        for (int ch = 1; ch <= top; ++ch) back(ch, g) += flat_value;
        for (int ch = k + 1; ch <= n && ch < last; ++ch) {
            const float dist = static_cast<float>(last - ch);
            back(ch, g) += a * (dist * dist) / w;
        }
    }
}

void flag_layers() {
    const int n = model.lay.nlayers(1);
    RoughnessArrays& rough = model.rough;
    StructureSettings& st = structure_settings;
    st.n_gamma_layers = 0;
    if (st.rough_model == 1) {
        // Copied first because the gamma test below compares against thick0; with another
        // roughness model thick0 is left untouched.
        for (int L = 1; L <= n; ++L) model.lay.thick0(L) = model.lay.thick(L, 1);
        for (int L = 1; L <= n; ++L) {
            const float r = rough.roughpar(1, L);
            // A given roughness distribution takes precedence over the gamma shape, whatever the
            // forced settings say.
            if (rough.flag_roughdist(L)) {
                rough.flag_rough_layer(L) = true;
                rough.flag_gamma_layer(L) = false;
            } else if (!st.flag_forced_gauss &&
                       (r > model.lay.thick0(L) / 5.0f || (st.flag_forced_gamma && r > 0.0f))) {
                rough.flag_rough_layer(L) = true;
                rough.flag_gamma_layer(L) = true;
                ++st.n_gamma_layers;
            } else {
                rough.flag_rough_layer(L) = false;
                rough.flag_gamma_layer(L) = false;
            }
        }
    } else {
        // Clears switches left by an earlier roughness model; the layer count is already zero.
        for (int L = 1; L <= n; ++L) {
            rough.flag_rough_layer(L) = false;
            rough.flag_gamma_layer(L) = false;
        }
    }
}

// Calls the two-argument overload with the fit settings, not itself.
void max_user_function() { max_user_function(fit_settings.maxthick, fit_settings.xdminx); }

// Hands over to the three-argument overload; run_state.iong must already name the geometry whose
// sub-layers are meant.
float formula_variation(float x0, int j) {
    return formula_variation(x0, secondary_arrays.sublayer_thick(run_state.iong, j, 1),
                             structure_settings.param_min);
}

}  // namespace vyk
