/*
 * Tabulates, over a grid of particle energies, the energy that a detected particle loses between
 * the sample and the signal, and its straggling in the foil. foil_energy_range derives the limits
 * of the grid from the kinematics, so it must run before absorber_tables, which turns them into
 * grid coefficients. Foil, dead layer and active layer then follow in that order, because each
 * stage starts from the energy the earlier ones left, Ej minus the loss gathered so far in
 * deltfoil. A particle that was stopped has no energy left by that measure, and later stages skip
 * it.
 */
#include "input/absorber_tables.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "stopping/straggling.hpp"
#include "stopping/zbl_stopping.hpp"
#include "util/messages.hpp"
#include "input/geometry_record.hpp"
#include "util/checked_int.hpp"

namespace vyk {

namespace {

// Stopping of the detected particle (eV per 1e15 at/cm^2) in element slot e at energy E.
float slot_stopping(int g, int e, float E) {
    const StoppingArrays& st = model.stop;
    int n = 0;
    // Only the NRA table starts at an offset, onnstop. Adding 0.5 before the cast picks the
    // nearest node: with xnnstop = 5, E = 12 gives node 2 and E = 13 gives node 3.
    if (model.kind.flag_nra(g)) {
        n = E >= st.onnstop(g) ? static_cast<int>((E - st.onnstop(g)) / st.cnnstop(g) + 0.5f) : 0;
    } else {
        n = static_cast<int>(E / st.xnnstop(g) + 0.5f);
    }
    // An energy outside the table takes the value at its nearer end.
    n = std::clamp(n, 0, dimension_counts.innstop);
    return secondary_arrays.nnstop(e, n, g, 2);
}

// Sums the stopping of the foil's elements weighted by cpfoil; foil2nelstot maps the foil's own
// element number to its slot in the shared stopping table.
float foil_stopping(int g, float E) {
    const GeometryFoils& f = model.geo;
    float s = 0.0f;
    for (int l = 1; l <= f.nelsfoil(g, 1); ++l) s += f.cpfoil(l, g, 1) * slot_stopping(g, f.foil2nelstot(l, g, 1), E);
    return s;
}

float dead_stopping(int g, float E) {
    const GeometryFoils& f = model.geo;
    float s = 0.0f;
    for (int l = 1; l <= f.nelsdead(g); ++l) s += f.cpdead(l, g) * slot_stopping(g, f.dead2nelstot(l, g), E);
    return s;
}

// What a count of steps through the active layer is named by when it does not fit.
std::string active_steps_quantity(int g, int L) {
    return "Geometry file " + geo_file_name(g) + ": the active layer of thickness " +
           value_text(model.geo.thick_active(g, L)) + " gives a number of 0.1 steps";
}

// Node 1 is the lower end of the range and node nener_foil the upper one; node 0 lies one spacing
// below the range.
float grid_energy(int g, int j) { return model.geo.afoil(g) * static_cast<float>(j) + model.geo.bfoil(g); }

void foil_stage(int g) {
    GeometryFoils& f = model.geo;
    const int nf = limits.nener_foil;
    const float t = f.thfoil(g, 1);
    const float inh = f.inhfoil(g, 1);
    const int ns = foil_steps(t, 1000);
    // Stopping is in eV per 1e15 at/cm2, so the division by 1000 makes V * S a loss in keV: t =
    // 120 gives 3 slices of 40 and V = 0.04.
    const float V = (t / static_cast<float>(ns)) / 1000.0f;
    const float tm = (t - inh / 2.0f) / 1000.0f;
    const bool strag = model.strag.convolution_mode(g) == ConvolutionMode::straggling;
    f.deltfoil(0, g, 1) = 0.0f;
    f.tschalar_foil(0, g) = 0.0f;
    f.stragg2_foil(0, g) = 0.0f;
    set_straggling_path(2);
    for (int j = 1; j <= nf; ++j) {
        const float Ej = grid_energy(g, j);
        float E = Ej;
        float S = foil_stopping(g, E);
        const float S_in = S;
        float P = 0.0f;
        f.stragg2_foil(j, g) = 0.0f;
        if (strag) f.tschalar_foil(j, g) = S_in;
        bool crossed = true;
        for (int k = 1; k <= ns; ++k) {
            // P keeps the energy at the start of the slice that holds tm, the depth with half of
            // inh still ahead.
            if (inh > 0.0f && static_cast<float>(k - 1) * V <= tm && tm <= static_cast<float>(k) * V) P = E;
            E = E - V * S;
            if (E <= 0.0f) {
                crossed = false;
                break;
            }
            const float S_new = foil_stopping(g, E);
            if (strag) {
                float var = 0.0f;
                for (int l = 1; l <= f.nelsfoil(g, 1); ++l)
                    var += straggling_element(E, f.cpfoil(l, g, 1) * V, f.foil2nelstot(l, g, 1));
                // The variance gathered so far is rescaled before this slice adds its own: a
                // stopping that rises from 50 to 60 multiplies it by 1.44.
                const float ratio = S > 0.0f ? (S_new / S) * (S_new / S) : 1.0f;
                f.stragg2_foil(j, g) = f.stragg2_foil(j, g) * ratio + var;
            }
            S = S_new;
        }
        const float K = std::max(0.0f, E);
        // P - K is the loss over the last half of inh, so the term is the square of the loss over
        // all of it: P = 1010 and K = 1000 add 400.
        if (inh > 0.0f) f.stragg2_foil(j, g) += 4.0f * (P - K) * (P - K);
        // The factor 1.001 puts the remaining energy of a stopped particle just below zero, which
        // dead_stage and active_stage test for.
        f.deltfoil(j, g, 1) = crossed ? Ej - K : 1.001f * Ej;
        if (strag) f.tschalar_foil(j, g) = K <= 0.0f ? 1.0f : (S / S_in) * (S / S_in);
    }
}

// Adds to entry 1 of deltfoil, which must already hold the foil's loss. It takes at most 10 slices
// and adds no straggling.
void dead_stage(int g) {
    GeometryFoils& f = model.geo;
    const float t = f.thdead(g);
    const int ns = foil_steps(t, 10);
    const float V = (t / static_cast<float>(ns)) / 1000.0f;
    for (int j = 1; j <= limits.nener_foil; ++j) {
        const float Ep = grid_energy(g, j) - f.deltfoil(j, g, 1);
        if (Ep <= 0.0f) continue;
        float E = Ep;
        bool crossed = true;
        for (int k = 1; k <= ns; ++k) {
            E = E - V * dead_stopping(g, E);
            if (E <= 0.0f) {
                crossed = false;
                break;
            }
        }
        f.deltfoil(j, g, 1) += crossed ? Ep - std::max(0.0f, E) : 1.001f * Ep;
    }
}

void active_stage(int g) {
    GeometryFoils& f = model.geo;
    const int nf = limits.nener_foil;
    const int nL = f.loop_deltfoil_n(g);
    if (nL < 1) {
        run_state.iloop_deltfoil = 1;
        return;
    }
    // The copies must be made before the loop below changes entry 1, or the other thicknesses
    // would start with the first one's active-layer loss.
    for (int L = 2; L <= nL; ++L)
        for (int j = 1; j <= nf; ++j) f.deltfoil(j, g, L) = f.deltfoil(j, g, 1);
    const int si = f.active2nelstot(g);
    const bool active = model.kind.flag_active(g);
    IonTarget it;
    it.z1 = model.kin.z1(g, 2);
    it.m1 = model.kin.m1(g, 2);
    it.z2 = model.elem.z2(si);
    it.m2 = model.elem.m(si);
    for (int L = 1; L <= nL; ++L) {
        run_state.iloop_deltfoil = L;
        // Without flag_active the layer has no back, and steps of 0.1 go on until the particle
        // stops.
        float V = 0.1f;
        int ns = 0;
        if (active) {
            // A thickness of 5000 gives th = 5 and 50 steps, cut to 10 with V = 0.5; a thickness
            // of 30 gives one step of 0.03.
            const float th = f.thick_active(g, L) / 1000.0f;
            // A layer thinner than one step of 0.1 is crossed in one step.
            ns = std::max(std::min(to_int(th / 0.1f, active_steps_quantity(g, L)), 10), 1);
            V = th / static_cast<float>(ns);
        }
        for (int j = 1; j <= nf; ++j) {
            const float Ej = grid_energy(g, j);
            const float Ep = Ej - f.deltfoil(j, g, L);
            if (Ep <= 0.0f) continue;
            float E = Ep, N = 0.0f, En = 0.0f;
            int count = 0;
            while (true) {
                if (active) ++count;
                const float S = slot_stopping(g, si, E);
                const float Sn = nuclear_stopping_zbl(it, E);
                En = E - S * V;
                if (En <= 0.0f || S <= 0.0f || (active && count >= ns)) {
                    // A particle that stops within the step covers only E / S of it: E = 20, S =
                    // 100 and Sn = 1 add 0.2, where a full step of 0.5 would add 0.5.
                    if (S > 0.0f) N += E * Sn / S;
                    break;
                }
                E = En;
                N += V * Sn;
            }
            float D = f.deltfoil(j, g, L) + model.strag.factornil(g) * N;
            // Energy carried out through the back of the layer gives no signal, so it counts as
            // lost.
            if (active && En > 0.0f) D += En;
            f.deltfoil(j, g, L) = std::min(Ej, D);
        }
    }
    run_state.iloop_deltfoil = nL + 1;
}

}  // namespace

void foil_energy_range() {
    const int g = run_state.iong;
    SampleModel& sm = model;
    const float E0 = sm.geo.exp_par(ExpPar::beam_energy, g),
                w = sm.fitv.chpar(ExpPar::beam_energy, g);
    const float G = sm.geo.exp_par(ExpPar::calib_gain, g), F = sm.geo.exp_par(ExpPar::fwhm, g);
    if (!sm.kind.flag_nra(g)) {
        float dk = 0.0f;
        for (int k = 1; k <= dimension_counts.nels; ++k) {
            bool any = false;
            for (int i = 1; i <= sm.elem.n_isotopes(k); ++i) any = any || sm.kin.fsigfact(k, i, g);
            if (any) dk = std::max(dk, sm.kin.maxdk(k, g));
        }
        if (sm.kind.flag_erda(g)) {
            sm.geo.eminfoil(g) = 0.0f;
            const int r = sm.elem.iel_recoil(g);
            const float rk = r > 0 ? sm.kin.recoi(r, g) : 0.0f;
            sm.geo.emaxfoil(g) = (dk + rk) * (E0 + w) + 3.0f * G + F;
        } else if (sm.kind.flag_rbs(g)) {
            sm.geo.eminfoil(g) = 0.0f;
            // With dk = 0.05, kmax = 0.9, E0 = 2000, w = 10, G = 5 and F = 15, the limit is 0.95 *
            // 2010 + 30 = 1939.5, or 2040 with flag_ds_recalc.
            sm.geo.emaxfoil(g) = sm.ds.flag_ds_recalc(g) ? E0 + w + 3.0f * G + F
                                                         : (dk + sm.kin.kmax(g)) * (E0 + w) + 3.0f * G + F;
        }
        return;
    }
    const ReactionSettings& r = sm.reac;
    const float h = E0 / 100.0f;
    const float F0 = std::min(0.0f, h);
    // Counts the beam energies from F0 to E0 + 3w + G in steps of h, both ends included: E0 =
    // 2000, w = 0 and G = 5 give h = 20 and N = 101. A zero beam energy would otherwise divide by
    // zero.
    const int N = h != 0.0f ? static_cast<int>((3.0f * w - F0 + E0 + G + h) / h) : 0;
    float lo = 1e30f, hi = -1e30f;
    for (int n = 0; n < N; ++n) {
        const float x = (F0 + static_cast<float>(n) * h) / 1000.0f;
        const float s = r.anra(g) * std::sqrt(std::max(x, 0.0f));
        const float Lv = s * s + r.cnra(g) * x + r.bnra(g);
        // A beam energy without a positive Lv yields no product energy and does not widen the
        // range.
        if (Lv > 0.0f) {
            const float e3 = 1000.0f * (s + std::sqrt(Lv)) * (s + std::sqrt(Lv));
            lo = std::min(lo, e3 + std::min(0.0f, -3.0f * G - F));
            hi = std::max(hi, e3 + std::max(0.0f, F + 3.0f * G));
        }
    }
    sm.geo.emaxfoil(g) = hi;
    // The lower limit is used only if the detected particle has less charge than the beam; masses
    // 1 and 4 then keep about 0.65 of it.
    if (sm.kin.z1(g, 2) < sm.kin.z1(g, 1))
        lo = lo * (1.0f - std::pow(sm.kin.m1(g, 2) / sm.kin.m1(g, 1), 0.75f));
    else
        lo = 0.0f;
    sm.geo.eminfoil(g) = std::max(G, lo);
}

void absorber_tables() {
    const int g = run_state.iong;
    SampleModel& sm = model;
    GeometryFoils& f = sm.geo;
    const int nf = limits.nener_foil;
    run_state.iloop_deltfoil = 1;
    if (sm.kind.flag_rbs(g) || sm.kind.flag_erda(g)) {
        // Puts node 1 at zero and node nf at emaxfoil: 1990 with nf = 200 gives a spacing of 10.
        f.afoil(g) = f.emaxfoil(g) / static_cast<float>(nf - 1);
        f.bfoil(g) = -f.afoil(g);
    } else if (sm.kind.flag_nra(g)) {
        f.afoil(g) = (f.emaxfoil(g) - f.eminfoil(g)) / static_cast<float>(nf - 1);
        f.bfoil(g) = f.eminfoil(g) - f.afoil(g);
    } else if (sm.kind.flag_nrp(g)) {
        return;
    }
    if (sm.kind.flag_foil(g)) {
        foil_stage(g);
    } else {
        // Entry 1 needs zeros even without a foil, since dead_stage adds to it and active_stage
        // reads it.
        for (int j = 0; j <= nf; ++j) {
            f.deltfoil(j, g, 1) = 0.0f;
            f.tschalar_foil(j, g) = 1.0f;
            f.stragg2_foil(j, g) = 0.0f;
        }
    }
    if (sm.kind.flag_dead(g)) dead_stage(g);
    if (sm.kind.flag_nil(g)) active_stage(g);
}

// The cap comes before the added 1: t = 120 gives 2 + 1 = 3 steps, and t = 600 with max_steps = 10
// gives 9 + 1 = 10.
int foil_steps(float t, int max_steps, const InputPlace* place) {
    return std::min(to_int(t / 50.0f, "the number of 50e15 at/cm2 steps through a foil", place),
                    max_steps - 1) + 1;
}

}  // namespace vyk
