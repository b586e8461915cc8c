/*
 * Repairs copy 1 of the layer arrays in place, as a fixed chain of steps. normalise_structure
 * binds the arrays into one Layers view and settles the layer count, thicknesses, substrate,
 * equation molecule and end depth; the depth, concentration and discrete steps then work on the
 * same view. The view's n is a working copy of the layer count, so it must be written back to
 * nlayers(1) after a step changes it. The depth step uses flagdx to mark layers whose composition
 * needs rescaling, and rebuilds thick_int, from which the concentration step takes its boundaries.
 */
#include "input/normalise_structure.hpp"

#include <algorithm>

#include <cmath>

#include "input/structure_file.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/run_settings.hpp"

namespace vyk {

namespace {

// Serves both as the concentration below which a discrete molecule counts as absent and as the
// leftover excess that may be ignored.
constexpr float conc_tolerance = 1e-5f;
constexpr float depth_slack = 0.001f;

// The arrays and settings one call works on.
struct Layers {
    FArray<float, 2>& thick;      // (0:L, 2)
    FArray<float, 2>& thick_int;  // (0:L, 2)
    FArray<float, 3>& comp;       // (m, l, 2)
    FArray<int, 1>& flagdx;       // (l)
    FArray<float, 1>& sl_thick;   // (0:L)
    FArray<float, 2>& sl_comp;    // (m, l)
    int nmols;
    bool mcmc;
    // Changing n does not change nlayers(1); the caller copies it back.
    int n;

    // The test is for exact zero, so a molecule taken out of a layer must be set to 0 and not
    // merely to something small.
    bool present(int m, int l) const { return comp(m, l, 1) != 0.0f; }

    // Layer l is dropped: the deeper layers move up one place.
    void remove_layer(int l, bool with_flagdx) {
        // Ascending order reads each deeper layer before it is overwritten. The sl_ arrays move
        // along only while mcmc is set, and thick_int is not moved, so boundaries are stale until
        // they are summed again.
        for (int k = l; k < n; ++k) {
            thick(k, 1) = thick(k + 1, 1);
            for (int m = 1; m <= nmols; ++m) comp(m, k, 1) = comp(m, k + 1, 1);
            if (with_flagdx) flagdx(k) = flagdx(k + 1);
            if (mcmc) {
                sl_thick(k) = sl_thick(k + 1);
                for (int m = 1; m <= nmols; ++m) sl_comp(m, k) = sl_comp(m, k + 1);
            }
        }
        --n;
    }

    // Layer l is doubled: the layers below it move down one place and l + 1 becomes a copy.
    void duplicate_layer(int l) {
        // Runs from the deepest layer upwards so that no layer is overwritten before it is copied.
        // The caller must make sure that n is below the layer limit. The sl_ arrays stay put,
        // which holds because splits are only recorded when mcmc is off.
        for (int k = n; k >= l; --k) {
            thick(k + 1, 1) = thick(k, 1);
            for (int m = 1; m <= nmols; ++m) comp(m, k + 1, 1) = comp(m, k, 1);
            flagdx(k + 1) = flagdx(k);
        }
        ++n;
    }

    void remove_molecule(int j, int l) {
        comp(j, l, 1) = 0.0f;
        // The layer no longer sums to 1; the mark makes the end of apply_depth_ranges rescale it.
        flagdx(l) = 1;
    }

    void make_pure(int j, int l) {
        for (int m = 1; m <= nmols; ++m) comp(m, l, 1) = 0.0f;
        comp(j, l, 1) = 1.0f;
    }
};

// Depth ranges of the molecules: layers beyond a molecule's range lose it; the layer its limit
// falls in is split (fitted layer count), trimmed or loses it.
void apply_depth_ranges(Layers& L, const StructureSettings& st, const MoleculeLimits& lim) {
    const int limit = st.layer_count_limit;
    const float pmin = st.param_min;
    for (int l = 1; l <= L.n; ++l) L.flagdx(l) = 0;

    for (int q = 1; q <= st.n_depth_limited_mols; ++q) {
        const int j = lim.mols_depth_limits(q);
        const float dmax = lim.maxdepth(j);
        const float dmin = lim.mindepth(j);
        // The scan only notes where to split, since inserting a layer here would shift the indices
        // it is walking over. 0 means no split.
        int lmax = 0, lmin = 0;
        float bcut = 0.0f, ccut = 0.0f;
        float top = L.thick(0, 1);
        for (int l = 1; l <= L.n; ++l) {
            float bottom = top + L.thick(l, 1);
            if (bottom > dmax && L.present(j, l)) {
                if (top > dmax) {
                    for (int k = l; k <= L.n; ++k)
                        if (L.present(j, k)) L.remove_molecule(j, k);
                    break;
                }
                // a is the part of the layer inside the range and b the part beyond it. With pmin
                // 10 and a layer from 100 to 200, a limit of 105 gives a = 5 and the molecule
                // leaves; 195 gives b = 5 and the layer is trimmed to 95; 150 allows a split into
                // 50 and 50.
                const float a = dmax - top;
                const float b = bottom - dmax;
                if (a < pmin) {
                    L.remove_molecule(j, l);
                } else if (b < pmin || L.n == limit) {
                    L.thick(l, 1) -= b;
                    // The running depth follows the trim, so the layers below are judged at their
                    // new, shallower position.
                    bottom -= b;
                } else if (L.mcmc) {
                    L.remove_molecule(j, l);
                } else {
                    lmax = l;
                    bcut = b;
                }
            }
            if (dmin > top && L.present(j, l)) {
                const float c = dmin - top;
                // The molecule leaves the whole layer when the layer ends above the minimum depth,
                // when either part would be thinner than pmin, or when no layer may be added.
                if (dmin > bottom || c < pmin || bottom - dmin < pmin || L.n == limit || L.mcmc) {
                    L.remove_molecule(j, l);
                } else {
                    lmin = l;
                    ccut = c;
                }
            }
            top = bottom;
        }

        const int fit_nlayers = fit_settings.fit_nlayers;
        if (fit_nlayers == 1) {
            if (L.n < limit) {
                // The deeper cut goes first: lmin is never below lmax, so its index stays valid.
                // Both may be the same layer, and the second split then divides what the first
                // left above the maximum depth.
                if (lmax > 0 && L.present(j, lmax)) {
                    L.duplicate_layer(lmax);
                    L.thick(lmax, 1) -= bcut;
                    L.thick(lmax + 1, 1) = bcut;
                    L.flagdx(lmax + 1) = 1;
                    L.comp(j, lmax + 1, 1) = 0.0f;
                }
                if (lmin > 0 && L.present(j, lmin)) {
                    if (L.n < limit) {
                        L.duplicate_layer(lmin);
                        // The lower part must be computed before the upper one is overwritten with
                        // ccut.
                        L.thick(lmin + 1, 1) = L.thick(lmin, 1) - ccut;
                        L.thick(lmin, 1) = ccut;
                        L.comp(j, lmin, 1) = 0.0f;
                        L.flagdx(lmin) = 1;
                    } else {
                        // The maximum split has just filled the last free layer: no room for
                        // a second split, the molecule leaves the layer instead.
                        L.remove_molecule(j, lmin);
                    }
                }
            }
        } else if (fit_nlayers == 0) {
            // With a fixed layer count nothing is split, so the molecule gives up the whole layer.
            if (lmax > 0 && L.present(j, lmax)) L.remove_molecule(j, lmax);
            if (lmin > 0 && L.present(j, lmin)) L.remove_molecule(j, lmin);
        }
    }

    // The index stays where it is after a removal, because the next layer has moved into that
    // place.
    for (int l = 1; l <= L.n;) {
        if (L.thick(l, 1) <= 0.0f)
            L.remove_layer(l, true);
        else
            ++l;
    }

    L.thick_int(0, 1) = 0.0f;
    for (int l = 1; l <= L.n; ++l) L.thick_int(l, 1) = L.thick_int(l - 1, 1) + L.thick(l, 1);

    for (int l = 1; l <= L.n; ++l) {
        if (L.flagdx(l) != 1) continue;
        // Only marked layers are rescaled: 0.5, 0.3, 0.2 without the first becomes 0, 0.6, 0.4. A
        // layer left with nothing gets equal parts of all molecules, which avoids dividing by 0.
        float s = 0.0f;
        for (int m = 1; m <= L.nmols; ++m) s += L.comp(m, l, 1);
        for (int m = 1; m <= L.nmols; ++m)
            L.comp(m, l, 1) = s > 0.0f ? L.comp(m, l, 1) / s : 1.0f / static_cast<float>(L.nmols);
    }
}

// Concentration ranges: clamp the limited molecules, hand the excess to the others within
// their ranges, and rescale when that is not enough.
void apply_conc_ranges(Layers& L, const StructureSettings& st, const MoleculeLimits& lim) {
    const bool prf_ord = model.flag_prf_ord;
    const FArray<int, 2>& fit_amnt = model.fitv.fit_amnt_layer;
    for (int l = 1; l <= L.n; ++l) {
        const float top = L.thick_int(l - 1, 1);
        const float bottom = L.thick_int(l, 1);
        // Positive when clamping freed concentration that others must take up, negative when it
        // must be taken from them. Cutting 0.7 to a maximum of 0.4 gives +0.3.
        float excess = 0.0f;
        for (int q = 1; q <= st.n_conc_limited_mols; ++q) {
            const int j = lim.mols_conc_limits(q);
            if (lim.flag_conc_limitsindepth(j) && !L.present(j, l)) continue;
            // Limits apply only to a layer lying wholly within the molecule's depth range; the
            // slack keeps rounding in the summed boundaries from excluding a layer that ends on
            // the limit.
            if (!(lim.mindepth(j) <= top + depth_slack && bottom - depth_slack <= lim.maxdepth(j)))
                continue;
            float& c = L.comp(j, l, 1);
            if (c > lim.maxconc(j)) {
                excess += c - lim.maxconc(j);
                c = lim.maxconc(j);
            } else if (c < lim.minconc(j)) {
                excess -= lim.minconc(j) - c;
                c = lim.minconc(j);
            }
        }
        if (excess == 0.0f) continue;

        bool done = false;
        for (int m = 1; m <= L.nmols; ++m) {
            if (lim.flag_conc_limitsindepth(m) && !L.present(m, l)) continue;
            if (!(lim.mindepth(m) <= top && bottom <= lim.maxdepth(m))) continue;
            if (prf_ord && fit_amnt(m, l) == 0) continue;
            float& c = L.comp(m, l, 1);
            // Each molecule takes no more than its own room to the maximum, or gives no more than
            // it has above the minimum; the remainder passes to the next one.
            const float d = excess > 0.0f ? std::min(excess, lim.maxconc(m) - c)
                                          : std::max(excess, lim.minconc(m) - c);
            c += d;
            excess -= d;
            if (std::fabs(excess) < conc_tolerance) {
                done = true;
                break;
            }
        }
        if (done || std::fabs(excess) < conc_tolerance) continue;
        // For a layer that summed to 1 on entry, the sum is now 1 minus the remaining excess, so
        // dividing by it restores 1: with 0.1 left over, 0.9 is divided by 0.9. A divisor near 0
        // is replaced by the molecule count.
        const float s = 1.0f - excess;
        const float divisor = std::fabs(s) < conc_tolerance ? static_cast<float>(L.nmols) : s;
        for (int m = 1; m <= L.nmols; ++m) L.comp(m, l, 1) /= divisor;
    }
}

// Discrete molecules: a layer holds such a molecule pure or not at all.
void apply_discrete(Layers& L, const StructureSettings& st, const MoleculeLimits& lim) {
    float top = 0.0f;
    for (int l = 1; l <= L.n; ++l) {
        const float bottom = top + L.thick(l, 1);
        for (int q = 1; q <= st.n_discrete_mols; ++q) {
            const int j = lim.mols_whole_layer(q);
            float& c = L.comp(j, l, 1);
            if (c <= conc_tolerance) {
                c = 0.0f;
                continue;
            }
            if (lim.mindepth(j) <= top && bottom <= lim.maxdepth(j)) {
                // The first molecule of the list that qualifies takes the layer, even if a later
                // one has the larger share.
                L.make_pure(j, l);
                break;
            }
            // Out of its depth range the molecule has to go, and the others are scaled up to fill
            // the layer.
            c = 0.0f;
            float s = 0.0f;
            for (int m = 1; m <= L.nmols; ++m)
                if (m != j) s += L.comp(m, l, 1);
            if (s > 0.0f) {
                for (int m = 1; m <= L.nmols; ++m)
                    if (m != j) L.comp(m, l, 1) /= s;
                continue;
            }
            // Nothing else is in the layer, so the first other molecule whose depth range covers
            // it fills it.
            int k = 0;
            for (int m = 1; m <= L.nmols && k == 0; ++m)
                if (m != j && lim.mindepth(m) <= top && bottom <= lim.maxdepth(m)) k = m;
            if (k > 0) {
                L.make_pure(k, l);
                break;
            }
            // No other molecule fits at this depth; the molecule stays, since an empty layer would
            // be worse than one out of range.
            c = 1.0f;
        }
        top = bottom;
    }
}

}  // namespace

void fill_layer_around_equation(int l) {
    const StructureSwitches& sw = structure_switches;
    const int f = sw.equation_molecule;
    const int n = dimension_counts.nmols;
    if (!sw.structure_has_equation || f < 1 || f > n) return;
    FArray<float, 3>& c = model.lay.layer_comp;
    // Zeroed before the sum, so that the sum covers the other molecules only.
    c(f, l, 1) = 0.0f;
    // With a single molecule there is nothing to share the layer, and n - 1 would be a zero
    // divisor.
    if (n < 2) return;
    float sum = 0.0f;
    for (int m = 1; m <= n; ++m) sum += c(m, l, 1);
    for (int m = 1; m <= n; ++m)
        if (m != f) c(m, l, 1) = sum > 0.0f ? c(m, l, 1) / sum : 1.0f / static_cast<float>(n - 1);
}

void normalise_structure() {
    const StructureSettings& st = structure_settings;
    const StructureSwitches& sw = structure_switches;
    const MoleculeLimits& lim = model.mlim;
    LayerArrays& la = model.lay;
    // The initialisers are matched by position, so their order must follow the fields of Layers.
    Layers L{la.thick,    la.thick_int, la.layer_comp,          la.flagdx,
             la.sl_thick, la.sl_comp,   dimension_counts.nmols, st.mcmc_running,
             la.nlayers(1)};

    // Layer count: drop the thinnest layer (the shallowest of equals) while there are too many.
    while (L.n > st.layer_count_limit && L.n > 0) {
        int thinnest = 1;
        float tmin = 1e22f;
        for (int l = 1; l <= L.n; ++l)
            if (L.thick(l, 1) < tmin) {
                tmin = L.thick(l, 1);
                thinnest = l;
            }
        // flagdx need not move here because apply_depth_ranges clears it before using it. The
        // removed thickness is not given to the neighbours.
        L.remove_layer(thinnest, false);
        la.nlayers(1) = L.n;
    }

    // Thickness limits; the last layer is capped below.
    for (int l = 1; l <= L.n; ++l) {
        float& t = L.thick(l, 1);
        // Written as a negation so that a thickness that is not a number also becomes param_min.
        if (!(t >= st.param_min))
            t = st.param_min;
        else if (t > st.param_max && l != L.n)
            t = st.param_max;
    }

    // Last layer.
    if (L.n >= 1) {
        float& t = L.thick(L.n, 1);
        if (!st.structure_substrate_flag) {
            t = std::min(t, st.param_max);
        } else {
            if (t < st.substrate_thick_min) t = st.substrate_thick_min;
            if (t > st.substrate_thick_max) t = st.substrate_thick_max;
            L.make_pure(st.substrate_molecule, L.n);
        }
    }

    // The equation molecule's concentration comes from its formula.
    if (sw.structure_has_equation)
        for (int l = 1; l <= L.n; ++l) fill_layer_around_equation(l);

    // Depth at which the structure ends, from the depths the structure had on entry.
    if (st.depth_limit_max != 0.0f && L.n >= 2) {
        // Starts at 2, so the first layer always stays. With boundaries at 100, 300 and 600 and a
        // limit of 300, the third layer starts at the limit and two layers remain.
        for (int c = 2; c <= L.n; ++c)
            if (L.thick_int(c - 1, 1) >= st.depth_limit_max) {
                L.n = c - 1;
                la.nlayers(1) = L.n;
                break;
            }
    }

    if (st.n_depth_limited_mols > 0) {
        apply_depth_ranges(L, st, lim);
        la.nlayers(1) = L.n;
    }
    // Runs after the depth ranges, whose splits and trims decide which layers a molecule's limits
    // apply to. The discrete rule comes last, as it overrides any mixture.
    apply_conc_ranges(L, st, lim);
    if (st.n_discrete_mols >= 1) apply_discrete(L, st, lim);
    la.nlayers(1) = L.n;
}

void layer_boundaries_and_rules() {
    LayerArrays& lay = model.lay;
    // A layer count beyond the arrays (a damaged profile) stops at their end.
    const int top = static_cast<int>(lay.thick_int.ubound(1));
    // normalise_structure reads thick_int before it rebuilds it, so the sums must exist first.
    for (int k = 1; k <= 2; ++k) {
        lay.thick_int(0, k) = 0.0f;
        const int n = std::min(lay.nlayers(k), top);
        for (int i = 1; i <= n; ++i) lay.thick_int(i, k) = lay.thick_int(i - 1, k) + lay.thick(i, k);
    }
    normalise_structure();
    // The second pass starts from the layers as the first one split, trimmed and rescaled them.
    normalise_structure();
}

}  // namespace vyk
