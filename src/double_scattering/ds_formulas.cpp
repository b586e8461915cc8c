/*
 * Gives the single-collision kinematics and the stopping values for the geometry run_state.iong.
 * ds_layer_stopping_tables sums the element stoppings once per layer, particle and energy index,
 * so that later lookups only read a row; composition_stopping fills those rows and is also the
 * fallback when they are not ready. The rows carry no geometry index, so they hold only for the
 * geometry and layer compositions they were filled with.
 */
#include "double_scattering/ds_formulas.hpp"

#include <cmath>

#include "model/defaults.hpp"
#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"

namespace vyk {

float ds_kinematic_factor(float M1, float M2, float s, float co, int e, int c) {
    const int g = run_state.iong;
    bool& flag = model.kin.fsigfact_ds(e, g, c);
    switch (ds_work.ds_event_kind[c]) {
    case DsEvent::rbs: {
        const float x = M1 / M2;
        // The term under the root reaches 0 or less only when M1 is at least M2 and the angle is
        // too large for that mass ratio. For M1 = 4, M2 = 16 at 90 degrees, x = 0.25, r = 0.9375
        // and the factor is 0.9375 / 1.5625 = 0.6.
        const float r = 1.0f - x * x * (s * s);
        if (r <= 0.0f) {
            flag = false;
            return 0.0f;
        }
        flag = true;
        const float k = (x * co + std::sqrt(r)) / (1.0f + x);
        return k * k;
    }
    case DsEvent::erd: {
        // A struck atom moves off only into the forward half space, so a cosine of 0 or less has
        // no recoil.
        if (co <= 0.0f) {
            flag = false;
            return 0.0f;
        }
        flag = true;
        const float sm = M1 + M2;
        return 4.0f * M1 * M2 * (co * co) / (sm * sm);
    }
    case DsEvent::other: break;
    }
    return 0.0f;
}

int stopping_index(float E) {
    // Rounds to the nearest step for E >= 0; the index is not limited here, the stopping lookups
    // do that.
    return static_cast<int>(E / model.stop.xnnstop(run_state.iong) + 0.5f);
}

float composition_stopping(const float* comp, int i, int p) {
    SecondaryArrays& sa = secondary_arrays;
    const int hi = static_cast<int>(sa.nnstop.ubound(2));
    if (i > hi) i = hi;
    if (i < 0) i = 0;
    const int n = dimension_counts.nels;
    const float* st = sa.nnstop.ptr(1, i, run_state.iong, p);
    float s = 0.0f;
    for (int e = 0; e < n; ++e) s += comp[e] * st[e];
    return s > 0.0f ? s : 0.0f;
}

namespace {

// Bracket of v in the ascending table x[0..n-1]: the lower index (0-based) and its weight; the
// edges give both indices equal with weights 1/2 and 1/2; no bracket gives weights 0.
void bracket(const float* x, int n, float v, int& i1, int& i2, float& w1, float& w2) {
    if (n < 1) {
        i1 = i2 = 0;
        w1 = w2 = 0.0f;
        return;
    }
    if (v <= x[0]) {
        i1 = i2 = 0;
        w1 = w2 = 0.5f;
        return;
    }
    if (v >= x[n - 1]) {
        i1 = i2 = n - 1;
        w1 = w2 = 0.5f;
        return;
    }
    for (int i = 0; i + 1 < n; ++i) {
        if (x[i] <= v && v <= x[i + 1]) {
            i1 = i;
            i2 = i + 1;
            const float d = x[i + 1] - x[i];
            // The nearer node weighs more: v = 125 between 100 and 200 gives 0.75 and 0.25.
            // Repeated nodes share equally, which avoids a division by zero.
            w1 = d > 0.0f ? (x[i + 1] - v) / d : 0.5f;
            w2 = 1.0f - w1;
            return;
        }
    }
    i1 = i2 = 0;
    w1 = w2 = 0.0f;
}

}  // namespace

void ds_layer_stopping_tables() {
    DsWork& w = ds_work;
    SecondaryArrays& sa = secondary_arrays;
    const int nl = model.lay.nlayers(1);
    const int hi = static_cast<int>(sa.nnstop.ubound(2));
    // The lower bound must be 0 because a row is indexed directly by the energy index.
    w.layer_stop_ready = nl <= ds_stop_layers && hi <= ds_stop_points && sa.nnstop.lbound(2) == 0;
    if (!w.layer_stop_ready) return;
    w.layer_stop_top = hi;
    const int n = dimension_counts.nels;
    float comp[ds_max_el];
    for (int l = 1; l <= nl; ++l) {
        // The same composition and order of summation as the rows of the depth grid.
        for (int k = 1; k <= n; ++k) comp[k - 1] = model.lay.amnt(k, l, 1);
        for (int p = 1; p <= 2; ++p) {
            // Two rows per layer, one for each particle: layer 3, particle 2 is row 6, as
            // layer_stopping_row expects.
            float* row = w.layer_stop.row(2 * (l - 1) + p, 0);
            for (int i = 0; i <= hi; ++i) row[i] = composition_stopping(comp, i, p);
        }
    }
}


float sigmacalc_interpolate(float E, float theta, int e, int s) {
    const int g = run_state.iong;
    SecondaryArrays& sa = secondary_arrays;
    // The table's angle nodes are compared in degrees.
    const float a = theta * 180.0f / constants.pi_single;
    const int na = model.xs.sigmacalc_nangles(e, g, s);
    const int ne = model.xs.sigmacalc_nenergies(e, g, s);
    if (na < 1 || ne < 1) return 0.0f;
    int i1, i2, j1, j2;
    float u1, u2, w1, w2;
    bracket(sa.xa_sc.ptr(1, e, g, s), na, a, i1, i2, u1, u2);
    bracket(model.xs.xe_sc.ptr(1, e, g, s), ne, E, j1, j2, w1, w2);
    auto y = [&](int i, int j) { return sa.y_sc(i + 1, j + 1, e, g, s); };
    return u1 * (w1 * y(i1, j1) + w2 * y(i1, j2)) + u2 * (w1 * y(i2, j1) + w2 * y(i2, j2));
}

}  // namespace vyk
