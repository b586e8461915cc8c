/*
 * Fills the shared ds_work tables for the two collisions of double scattering. One routine scales
 * cross-sections and computes kinematic factors for a single direction; the other decides which
 * element pairs count in the current geometry. Pair flags are first set from the layer order, and
 * every later stage can only clear them: by a summed weight in automatic mode, then by the element
 * modes in calc_ds. Both routines rely on run_state.iong, ds_work.path and the ds_el_first and
 * ds_el_last ranges being set beforehand.
 */
#include "double_scattering/ds_tables.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "double_scattering/ds_collision.hpp"
#include "double_scattering/ds_formulas.hpp"
#include "double_scattering/ds_storage.hpp"
#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "util/sort_spline.hpp"

namespace vyk {

void ds_point_tables(int j, float s1, float s2) {
    DsWork& w = ds_work;
    const int g = run_state.iong;
    w.flag_p_refined(j) = w.flag_p_ratio(j) && !w.flag_p_regular(j);
    // The absolute value keeps the path factor positive for directions beyond 90 degrees, where
    // the cosine is negative.
    w.inv_cos_p(j) = std::fabs(1.0f / std::cos(w.theta_in_p(j)));
    const float sn1 = std::sin(w.psi1_p(j)), cs1 = std::cos(w.psi1_p(j));
    const float M1 = model.kin.m1(g, 1);
    for (int k = w.ds_el_first[1]; k <= w.ds_el_last[1]; ++k) {
        w.fac1_p(j, k) = w.xs1_p(j, k) * s1;
        model.ds.recoi1(k, j) = ds_kinematic_factor(M1, model.elem.m(k), sn1, cs1, k, 1);
    }
    const float sn2 = std::sin(w.psi2_p(j)), cs2 = std::cos(w.psi2_p(j));
    // The mass for the second collision comes from the column of the current path, whereas the
    // first collision takes column 1 whatever the path.
    const float Mm = model.kin.m1(g, ds_work.path);
    for (int k = w.ds_el_first[2]; k <= w.ds_el_last[2]; ++k) {
        w.fac2_p(j, k) = w.xs2_p(j, k) * s2;
        model.ds.recoi2(k, j) = ds_kinematic_factor(Mm, model.elem.m(k), sn2, cs2, k, 2);
    }
    ds_screening_angles(j);
}

void ds_element_pairs() {
    DsWork& w = ds_work;
    const int g = run_state.iong;
    const int nels = dimension_counts.nels;
    const int L = model.lay.nlayers(1);
    const FArray<float, 3>& amnt = model.lay.amnt;
    const FArray<float, 2>& thick = model.lay.thick;
    const int f1 = w.ds_el_first[1], l1 = w.ds_el_last[1];
    const int f2 = w.ds_el_first[2], l2 = w.ds_el_last[2];
    DsSettings& ds = model.ds;

    // The loops below visit only the ds_el_first to ds_el_last ranges, so all pairs are cleared
    // here to keep flags of an earlier call from surviving.
    for (int k = 1; k <= nels; ++k)
        for (int k2 = 1; k2 <= nels; ++k2) w.pair_down(k, k2) = w.pair_up(k, k2) = false;

    // Layer order: the second element at or below the first one's first layer (inward), at or
    // above its last layer (outward).
    for (int k = f1; k <= l1; ++k) {
        int first = 0, last = 0;
        for (int l = 1; l <= L; ++l)
            if (amnt(k, l, 1) > 0.0f) {
                if (first == 0) first = l;
                last = l;
            }
        // An element present in no layer keeps all its pairs false.
        if (first == 0) continue;
        for (int k2 = f2; k2 <= l2; ++k2) {
            // The search includes the first element's own layer, so a layer holding both elements
            // sets both flags. With k in layer 2 alone and k2 in layer 3 alone, only pair_down
            // becomes true.
            for (int l = first; l <= L; ++l)
                if (amnt(k2, l, 1) > 0.0f) {
                    w.pair_down(k, k2) = true;
                    break;
                }
            for (int l = last; l >= 1; --l)
                if (amnt(k2, l, 1) > 0.0f) {
                    w.pair_up(k, k2) = true;
                    break;
                }
        }
    }

    if (ds.flag_ds_auto(g)) {
        const int nl = std::max(1, w.ds_npoints >= 2 ? w.ds_point_layer(w.ds_npoints) : 1);
        // The deepest layer counts at most as thick as all layers above it together.
        auto tl = [&](int l) {
            // Layers of 100, 200 and 5000 thus count as 100, 200 and 300. A single layer is
            // exempt, since the sum above it is 0 and would wipe out its weight.
            if (nl > 1 && l == nl) {
                float above = 0.0f;
                for (int m = 1; m < nl; ++m) above += thick(m, 1);
                return std::min(thick(nl, 1), above);
            }
            return thick(l, 1);
        };
        for (int k = f1; k <= l1; ++k)
            for (int k2 = f2; k2 <= l2; ++k2) {
                float up = 0.0f, down = 0.0f;
                // Each weight sums products of the two elements' amounts over ordered layer pairs.
                // The term with l equal to i enters both sums, matching the flags above.
                for (int i = 1; i <= nl; ++i) {
                    const float a = tl(i) * amnt(k, i, 1);
                    for (int l = 1; l <= i; ++l) up += a * tl(l) * amnt(k2, l, 1);
                    for (int l = i; l <= nl; ++l) down += a * tl(l) * amnt(k2, l, 1);
                }
                w.pair_w_up(k, k2) = up;
                w.pair_w_down(k, k2) = down;
            }
        // One array holds both directions: inward weights in 1 to n2, outward ones in n2 + 1 to 2
        // * n2, with k running fastest.
        const int n2 = nels * nels;
        for (int i = 1; i <= 2 * n2; ++i) w.pair_sort_w(i) = 0.0f;
        const bool rbs = model.kind.flag_rbs(g), erda = model.kind.flag_erda(g);
        const int mp = ds_work.path;
        const int er = model.elem.iel_recoil(g);
        for (int k = f1; k <= l1; ++k)
            for (int k2 = f2; k2 <= l2; ++k2) {
                // Pairs that fail this test keep weight 0 and so add nothing to the total or to
                // the running sum.
                const bool allowed = rbs || (erda && (mp == 2 || (mp == 1 && k2 == er)));
                if (!allowed) continue;
                const float zk = static_cast<float>(model.elem.z2(k)),
                            zk2 = static_cast<float>(model.elem.z2(k2));
                // The Rutherford cross-section grows with the square of the target's atomic
                // number, hence both squares.
                const float Z = zk * zk * zk2 * zk2;
                w.pair_sort_w(k + nels * (k2 - 1)) = w.pair_w_down(k, k2) * Z;
                w.pair_sort_w(n2 + k + nels * (k2 - 1)) = w.pair_w_up(k, k2) * Z;
            }
        float T = 0.0f;
        for (int i = 1; i <= 2 * n2; ++i) T += w.pair_sort_w(i);
        FArray<int, 1>& isort = model.xs.aux_index;
        for (int i = 1; i <= 2 * n2; ++i) isort(i) = i;
        index_shell_sort(2 * n2, std::span<const float>(w.pair_sort_w.ptr(1), static_cast<std::size_t>(2 * n2)),
                         std::span<int>(isort.ptr(1), static_cast<std::size_t>(2 * n2)));
        // Pairs are dropped in isort order while their summed weight stays below this share of the
        // total. With weights 1, 2 and 17 in that order and ds_reject 0.1 the limit is 2: the
        // first goes, and the second, which brings the sum to 3, stays. A total of 0 drops
        // nothing.
        const float limit = ds.ds_reject(g) * T;
        float R = 0.0f;
        for (int s = 1; s <= 2 * n2; ++s) {
            const int i = isort(s);
            R += w.pair_sort_w(i);
            if (!(R < limit)) break;
            // Undoes the packing above. With nels = 3, entry 14 is outward (n2 = 9), ii = 5, k2 =
            // 2 and k = 2; subtracting 1 before the division keeps k = nels in its own column.
            const int ii = i > n2 ? i - n2 : i;
            const int k2 = (ii - 1) / nels + 1;
            const int k = ii - nels * (k2 - 1);
            if (i > n2) w.pair_up(k, k2) = false;
            else w.pair_down(k, k2) = false;
        }

        // Overwrites calc_ds in the model settings, not in the work area, using the heaviest
        // first-collision element that still has a pair as reference.
        if (ds.flag_ds_nolow(g)) {
            int zmax = 0;
            for (int k = 1; k <= nels; ++k) {
                bool any = false;
                for (int k2 = 1; k2 <= nels && !any; ++k2) any = w.pair_down(k, k2) || w.pair_up(k, k2);
                if (any) zmax = std::max(zmax, model.elem.z2(k));
            }
            for (int k = 1; k <= nels; ++k) {
                const int z = model.elem.z2(k);
                // Without surviving pairs there is no reference to divide by; mode 1 clears
                // nothing in the switch below.
                if (zmax == 0) {
                    ds.calc_ds(g, k) = 1;
                    continue;
                }
                const float r = static_cast<float>(z) / static_cast<float>(zmax);
                // Against zmax = 79, z = 14 gives 0.18 and mode -1, z = 22 gives 0.28 and mode 0,
                // and z = 29 gives 0.37 and mode 1.
                if (r < 0.30769232f) ds.calc_ds(g, k) = z <= 21 ? -1 : 0;
                else if (r < 0.53846157f) ds.calc_ds(g, k) = z <= 21 ? 0 : 1;
                else ds.calc_ds(g, k) = 1;
            }
        }
    }

    if (!ds.flag_ds_auto(g) || ds.flag_ds_nolow(g)) {
        for (int i = 1; i <= nels; ++i) {
            // Mode 0 drops pairs between two mode-0 elements, -1 drops the element altogether, 2
            // drops it as second partner, 3 as first, and 4 drops only its pair with itself. As
            // cases only clear flags, the element order does not matter.
            switch (ds.calc_ds(g, i)) {
            case 0:
                for (int k2 = 1; k2 <= nels; ++k2)
                    if (ds.calc_ds(g, k2) == 0) w.pair_down(i, k2) = w.pair_up(i, k2) = false;
                break;
            case -1:
                for (int k = 1; k <= nels; ++k) {
                    w.pair_down(i, k) = w.pair_up(i, k) = false;
                    w.pair_down(k, i) = w.pair_up(k, i) = false;
                }
                break;
            case 2:
                for (int k = 1; k <= nels; ++k) w.pair_down(k, i) = w.pair_up(k, i) = false;
                break;
            case 3:
                for (int k = 1; k <= nels; ++k) w.pair_down(i, k) = w.pair_up(i, k) = false;
                break;
            case 4: w.pair_down(i, i) = w.pair_up(i, i) = false; break;
            default: break;
            }
        }
    }

    // Cleared up to the array limit ds_max_el, not nels, so a run with fewer elements inherits no
    // marks. Only first-collision elements are marked.
    for (int k = 1; k <= ds_max_el; ++k) w.ds_el_used(k) = false;
    for (int k = f1; k <= l1; ++k)
        for (int k2 = f2; k2 <= l2; ++k2)
            if (w.pair_down(k, k2) || w.pair_up(k, k2)) w.ds_el_used(k) = true;
}

}  // namespace vyk
