/*
 * Changes the current sample's layers in place and checks them against the molecules' depth and
 * concentration ranges. A layer is spread over parallel arrays (thickness, composition and the
 * step widths of both), so a removal has to shift them together; both merges end in that one
 * removal routine. Depths are not stored but summed from the thicknesses on request, so they
 * follow a merge or removal at once. The limit routines alter compositions only, and the final
 * check writes nothing but its flag.
 */
#include "fit/layer_rules.hpp"

#include <algorithm>
#include <cmath>

#include "fit/fit_state.hpp"
#include "input/structure_file.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/run_settings.hpp"

namespace vyk {

namespace {

// Writes exactly 1.0 and 0.0, so a later test for a pure layer may compare with 1.0 by equality.
void make_pure(int v, int l) {
    FArray<float, 3>& comp = model.lay.layer_comp;
    for (int n = 1; n <= dimension_counts.nmols; ++n) comp(n, l, 1) = n == v ? 1.0f : 0.0f;
}

// The depth range of molecule v holds the layer top..bottom.
bool within_range(int v, float top, float bottom) {
    // The whole layer must fit, ends included: for a range of 100 to 500, a layer 100..500 passes
    // and 90..200 does not.
    return bottom <= model.mlim.maxdepth(v) && top >= model.mlim.mindepth(v);
}

}  // namespace

float layer_top(int l) {
    float s = 0.0f;
    for (int k = 0; k <= l - 1; ++k) s += model.lay.thick(k, 1);
    return s;
}

float layer_bottom(int l) {
    float s = 0.0f;
    for (int k = 1; k <= l; ++k) s += model.lay.thick(k, 1);
    return s;
}

void merge_layers(int d) {
    LayerArrays& lay = model.lay;
    const int nmols = dimension_counts.nmols;
    const float t1 = lay.thick(d, 1);
    const float t2 = lay.thick(d + 1, 1);
    // Thicknesses of 100 and 300 give weights of 0.25 and 0.75, so a molecule at 0.8 above and 0.4
    // below ends at 0.5.
    const float T = t1 + t2;
    // Two layers without thickness have no weights: their plain means.
    const float w1 = T != 0.0f ? t1 / T : 0.5f;
    const float w2 = T != 0.0f ? t2 / T : 0.5f;
    fit_state.layers_changed = true;
    lay.sl_thick(d) = lay.sl_thick(d) * w1 + lay.sl_thick(d + 1) * w2;
    for (int m = 1; m <= nmols; ++m) {
        lay.layer_comp(m, d, 1) = lay.layer_comp(m, d, 1) * w1 + lay.layer_comp(m, d + 1, 1) * w2;
        lay.sl_comp(m, d) = lay.sl_comp(m, d) * w1 + lay.sl_comp(m, d + 1) * w2;
    }
    // Averaging can leave part of a molecule that must fill a layer or be absent. The first such
    // molecule in the list takes the whole layer, however small its share.
    for (int i = 1; i <= structure_settings.n_discrete_mols; ++i) {
        const int v = model.mlim.mols_whole_layer(i);
        if (lay.layer_comp(v, d, 1) > 0.0f) {
            make_pure(v, d);
            break;
        }
    }
    lay.thick(d, 1) = T;
    // Must come last, because it overwrites slot d + 1, which the averages above still read.
    remove_layer(d + 1);
}

void remove_layer(int l) {
    LayerArrays& lay = model.lay;
    const int nmols = dimension_counts.nmols;
    // With the count lowered first, k + 1 reaches the old last layer and no further. Rising k
    // reads each slot before it is overwritten; removing the last layer only changes the count.
    lay.nlayers(1) -= 1;
    for (int k = l; k <= lay.nlayers(1); ++k) {
        lay.thick(k, 1) = lay.thick(k + 1, 1);
        lay.sl_thick(k) = lay.sl_thick(k + 1);
        for (int m = 1; m <= nmols; ++m) {
            lay.layer_comp(m, k, 1) = lay.layer_comp(m, k + 1, 1);
            lay.sl_comp(m, k) = lay.sl_comp(m, k + 1);
        }
    }
}

void merge_equal_layers() {
    LayerArrays& lay = model.lay;
    const int nmols = dimension_counts.nmols;
    for (int l = 1; l < lay.nlayers(1);) {
        bool same = true;
        for (int m = 1; m <= nmols && same; ++m) same = lay.layer_comp(m, l, 1) == lay.layer_comp(m, l + 1, 1);
        if (!same) {
            ++l;
            continue;
        }
        // Taken before the removal, after which slot l + 1 holds another layer or a stale one. The
        // step widths of layer l stay as they are, not averaged as in merge_layers.
        const float sum = lay.thick(l, 1) + lay.thick(l + 1, 1);
        remove_layer(l + 1);
        lay.thick(l, 1) = sum;
        l = 1;
    }
}

void apply_depth_limits(int l) {
    const int nd = structure_settings.n_discrete_mols;
    if (nd < 1) return;
    FArray<float, 3>& comp = model.lay.layer_comp;
    const int nmols = dimension_counts.nmols;
    const float top = layer_top(l);
    const float bottom = layer_bottom(l);
    for (int i = 1; i <= nd; ++i) {
        const int v = model.mlim.mols_whole_layer(i);
        if (comp(v, l, 1) <= 1e-5f) {
            comp(v, l, 1) = 0.0f;
            continue;
        }
        if (within_range(v, top, bottom)) {
            make_pure(v, l);
            return;
        }
        // The molecule leaves and the others are scaled up to a sum of 1: beside 0.4 of v, two
        // others at 0.3 each become 0.5 each.
        comp(v, l, 1) = 0.0f;
        float P = 0.0f;
        for (int n = 1; n <= nmols; ++n) P += comp(n, l, 1);
        if (P > 0.0f) {
            for (int n = 1; n <= nmols; ++n) comp(n, l, 1) /= P;
            continue;
        }
        // Nothing else was present, so the first other molecule whose range holds the layer fills
        // it. If there is none, v returns at 1 rather than leaving the layer empty.
        for (int k = 1; k <= nmols; ++k) {
            const int n = k < v ? k : k + 1;  // 1..v-1, then v+1..nmols
            if (n > nmols) break;
            if (within_range(n, top, bottom)) {
                make_pure(n, l);
                return;
            }
        }
        comp(v, l, 1) = 1.0f;
    }
}

void apply_conc_limits(int l, float top, float bottom) {
    SampleModel& sm = model;
    FArray<float, 3>& comp = sm.lay.layer_comp;
    const MoleculeLimits& ml = sm.mlim;
    const int nmols = dimension_counts.nmols;
    // E is the amount still to be handed out: positive after cuts to a maximum, negative after
    // lifts to a minimum.
    float E = 0.0f;
    for (int i = 1; i <= structure_settings.n_conc_limited_mols; ++i) {
        const int n = ml.mols_conc_limits(i);
        float& c = comp(n, l, 1);
        if (ml.flag_conc_limitsindepth(n) && c == 0.0f) continue;
        if (!(top + 0.001f >= ml.mindepth(n) && bottom - 0.001f <= ml.maxdepth(n))) continue;
        if (c > ml.maxconc(n)) {
            E += c - ml.maxconc(n);
            c = ml.maxconc(n);
        } else if (c < ml.minconc(n)) {
            E -= ml.minconc(n) - c;
            c = ml.minconc(n);
        }
    }
    if (E == 0.0f) return;
    for (int n = 1; n <= nmols; ++n) {
        float& c = comp(n, l, 1);
        if (ml.flag_conc_limitsindepth(n) && c == 0.0f) continue;
        if (top < ml.mindepth(n) || bottom > ml.maxdepth(n)) continue;
        if (sm.flag_prf_ord && sm.fitv.fit_amnt_layer(n, l) == 0) continue;
        // Each molecule takes only what its own limit leaves room for. With E = 0.2, one at 0.3
        // with a maximum of 0.45 takes 0.15 and passes 0.05 on.
        const float delta = E > 0.0f ? std::min(E, ml.maxconc(n) - c) : std::max(E, ml.minconc(n) - c);
        E -= delta;
        c += delta;
        if (std::abs(E) < 1e-5f) break;
    }
    // A layer that summed to 1 now sums to 1 - E, so with 0.05 left over every molecule is divided
    // by 0.95.
    const float T = 1.0f - E;
    const float by = std::abs(T) >= 1e-5f ? T : static_cast<float>(nmols);
    for (int n = 1; n <= nmols; ++n) comp(n, l, 1) /= by;
}

void check_profile_constraints() {
    const SampleModel& sm = model;
    const MoleculeLimits& ml = sm.mlim;
    const StructureSettings& st = structure_settings;
    int& violation = fit_settings.constraint_violation;
    violation = 0;
    const int N = sm.lay.nlayers(1);
    for (int i = 1; i <= st.n_depth_limited_mols; ++i) {
        const int v = ml.mols_depth_limits(i);
        for (int l = 1; l <= N; ++l)
            if ((layer_bottom(l) > ml.maxdepth(v) || layer_top(l) < ml.mindepth(v)) &&
                sm.lay.layer_comp(v, l, 1) != 0.0f)
                violation = 1;
    }
    for (int l = 1; l <= N; ++l) {
        const float top = layer_top(l);
        const float bottom = layer_bottom(l);
        for (int i = 1; i <= st.n_conc_limited_mols; ++i) {
            const int v = ml.mols_conc_limits(i);
            const float c = sm.lay.layer_comp(v, l, 1);
            if (top >= ml.mindepth(v) && bottom <= ml.maxdepth(v) &&
                (c > ml.maxconc(v) || c < ml.minconc(v)))
                violation = 1;
        }
    }
}

}  // namespace vyk
