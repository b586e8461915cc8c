#include "double_scattering/ds_channels.hpp"

#include <cmath>

#include "double_scattering/ds_collision.hpp"
#include "double_scattering/ds_formulas.hpp"
#include "double_scattering/ds_storage.hpp"
#include "model/energy_calibration.hpp"
#include "model/model_codes.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "util/checked_int.hpp"

namespace vyk {

float ds_path_ratio_weight(float R, float co) {
    if (0.969838f < R && R < 1.0311f) return 0.0f;
    if (R >= co || R <= 1.0f / co) return 1.0f;
    if (R > 1.0f) return (R - 1.0311f) / (co - 1.0311f);
    return (0.969838f - R) / (0.969838f - 1.0f / co);
}

void ds_add_to_channels(int t1, int k1, int k2, int j, float first_weight) {
    DsWork& w = ds_work;
    const int g = run_state.iong;
    SecondaryArrays& sa = secondary_arrays;
    const int n = w.ds_path_last(k1);
    const int L = w.ds_exit_last(k2);
    if (n < 2 || L < 2) return;
    const bool rising = w.ds_exit_rising(k2);
    const int sgn = w.ds_exit_sign(k2);
    const float* Xr = w.ds_exit_energy.row(k2);
    const float* Pr = w.ds_path_energy.row(k1);
    auto X = [&](int i) { return Xr[(i > n ? n : i) - 1]; };
    auto P = [&](int i) { return Pr[i - 1]; };
    // Running amount of element k2 along the path: Q(i) before point i.
    float* Q = w.ds_pair_q.ptr(1);
    Q[0] = 0.0f;
    for (int i = 1; i <= n; ++i) {
        float A = i == 1 ? 0.0f : w.ds_path_comp(i, k2) * w.ds_path_step(i);
        if (w.ds_path_banded) A *= w.ds_band_factor(i);
        Q[i] = Q[i - 1] + A;
    }
    auto q = [&](int i) { return Q[i - 1]; };

    const int nch = model.kind.nchannels(g);
    // The walk starts at the table's low-energy end: point 2 of a rising table, the last point
    // of element k2 of a falling one. Points past L belong to longer exit paths of other
    // elements or to earlier paths, so X(n) with n > L would start from a stale energy.
    float e0 = rising ? X(2) : X(L);
    // A calibration of a tiny gain or a huge offset puts the channel far beyond the spectrum:
    // it is held just outside it, where the walk below starts at channel 1 or does nothing.
    int c0 = to_int_within(energy_to_chan(e0), -1, nch + 1, "the channel of a detected energy") + sgn;
    if (c0 < 1) {
        c0 = 1;
        e0 = chan_to_energy(1);
    }
    const int s = rising ? 1 : -1;
    const int i_lo = rising ? 2 : 1, i_hi = rising ? L : L - 1;
    int i = rising ? 2 : L - 1;
    while (X(i) <= e0) {
        i += s;
        if (i < i_lo || i > i_hi) return;
    }
    auto interp = [&](float E, int a, float& Pv, float& Qv) {
        const int b = a - s;
        const float d = X(b) - X(a);
        const float f = d != 0.0f ? (E - X(a)) / d : 0.0f;
        Pv = P(a) + (P(b) - P(a)) * f;
        Qv = q(a) + (q(b) - q(a)) * f;
    };
    float E_prev, Q_prev;
    interp(e0, i, E_prev, Q_prev);

    const float lo_end = rising ? X(2) : X(L - 1), hi_end = rising ? X(L - 1) : X(2);
    const float gain = model.geo.exp_par(ExpPar::calib_gain, g);
    const bool increasing = gain > 0.0f && model.geo.exp_par(ExpPar::calib_quadratic, g) >= 0.0f;
    const float beam = w.ds_point_energy(t1 - 1);
    const bool weighted = !model.ds.flag_ds_no_path_cutoff(g) && w.flag_p_refined(j);
    const float co = model.ds.ds_co(g);
    const float scross = model.stop.scross(g);
    const int icross = static_cast<int>(sa.nonrutcs_ds.ubound(2));
    const bool use_sc = model.xs.sigmacalc(k2, g, ds_work.path);
    const bool nonruth = model.kind.flag_rbs(g) ||
                         (model.kind.flag_erda(g) && w.ds_event_kind[2] == DsEvent::erd);
    const float fac = w.fac2_p(j, k2) * first_weight;
    const int roi1 = model.kind.roi_start(g, 1);
    for (int c = c0; c <= nch; ++c) {
        const float Eb = chan_to_energy(c);
        // The first channel above the table's top takes the rest of the path up to the top's
        // point (rising: the last useful point L, falling: point 2), then the call ends: the
        // stretch between the last channel energy inside the table and its top is detected in
        // that channel like any other.
        const bool above_top = Eb > hi_end && increasing;
        if (!above_top && (Eb < lo_end || Eb > hi_end)) continue;
        float Eb2, Qb;
        if (above_top) {
            i = rising ? L : 2;
            Eb2 = P(i);
            Qb = q(i);
        } else {
            while (X(i) <= Eb) {
                if (rising ? i >= L : i < 3) break;
                i += s;
            }
            if (Eb <= X(i)) {
                interp(Eb, i, Eb2, Qb);
            } else {
                Qb = 0.0f;
                Eb2 = P(i);
            }
        }
        const float dQ = Q_prev - Qb;
        if (dQ != 0.0f || c == roi1) {
            const float Em = (Eb2 + E_prev) / 2.0f;
            if (Em <= 0.0f || beam <= 0.0f) return;
            float wt = 1.0f;
            if (weighted) {
                const int qp = w.ds_path_point(i) > 1 ? w.ds_path_point(i) : 1;
                const int r = qp > t1 ? qp : t1;
                const float R = (w.ds_path_out(qp) + 1e-5f + w.ds_path_in(t1) + w.ds_path_length(i)) /
                                (w.ds_path_in(r) + 1e-5f + w.ds_path_out(r));
                wt = ds_path_ratio_weight(R, co);
            }
            const int ne = static_cast<int>(Em / scross + 0.5f);
            if (ne >= 0 && ne <= icross) {
                float y = fac * w.ds_ms_factor(k1, i > ds_max_path ? ds_max_path : i) *
                          std::fabs(dQ) * wt * ds_screening2_cached(k2, Em, j) / (Em * Em);
                if (use_sc) y *= sigmacalc_interpolate(Em, w.psi2_p(j), k2, ds_work.path);
                else if (nonruth) y *= sa.nonrutcs_ds(k2, ne, g);
                sa.counts(c) += y;
            }
        }
        E_prev = Eb2;
        Q_prev = Qb;
        if (above_top || X(i) < Eb) return;
    }
}

}  // namespace vyk
