#include "double_scattering/ds_foil_recoils.hpp"

#include <algorithm>
#include <cmath>

#include "double_scattering/ds_formulas.hpp"
#include "double_scattering/ds_path.hpp"
#include "double_scattering/ds_storage.hpp"
#include "model/defaults.hpp"
#include "model/dimension_counts.hpp"
#include "model/energy_calibration.hpp"
#include "model/model_codes.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "util/checked_int.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

// What the steps of one recoils_stopping_foil call share.
struct FoilRun {
    int g;
    float E0;           // beam energy
    float xn;           // energy step of the stopping tables
    float Ed;           // detection limit
    float M1;           // beam ion mass
    int Z1;             // beam ion atomic number
    float Emin = 0.0f;  // range of the energies at which the scattered ions leave the sample
    float Emax = 0.0f;
    int nb = 0;         // bins of their histogram (0..nb), each wb wide
    float wb = 0.0f;
};

// Depth grid along the beam (single slices allowed, no rest or path tables) and the beam
// energies on it; ds_npoints is its last point.
void foil_depth_grid(const FoilRun& F) {
    DsWork& w = ds_work;
    const int g = F.g;
    const int nels = dimension_counts.nels;
    SampleModel& sm = model;
    const float step = 2.0f * sm.stop.xdmin(g) / sm.kin.cinc(g);
    int t = 2, last = 1;
    bool full = false;
    for (int l = 1; l <= sm.lay.nlayers(1) && !full; ++l) {
        const float th = sm.lay.thick(l, 1);
        const int n = std::max(1, static_cast<int>(th / step));
        const float h = th / static_cast<float>(n);
        for (int s = 1; s <= n; ++s) {
            w.ds_point_thick(t) = h;
            w.ds_point_layer(t) = l;
            float* c = w.ds_point_comp.row(t);
            for (int k = 1; k <= nels; ++k) c[k - 1] = sm.lay.amnt(k, l, 1);
            last = t;
            if (t == ds_max_depth) {
                full = true;
                break;
            }
            ++t;
        }
    }
    int N = std::min(last + 1, ds_max_depth);
    const float elow = ds_low_limit();
    const float fg1 = sm.kin.factg1(g);
    w.ds_point_energy(1) = F.E0;
    for (int tt = 2; tt <= N - 1; ++tt) {
        const float S = grid_point_stopping(static_cast<int>(w.ds_point_energy(tt - 1) / F.xn + 0.5f), tt, 1);
        w.ds_point_energy(tt) = w.ds_point_energy(tt - 1) - w.ds_point_thick(tt) * fg1 * S;
        if (w.ds_point_energy(tt) <= elow) {
            N = tt;
            break;
        }
    }
    w.ds_npoints = N;
}

// Energies at which the ions scattered by each element at each depth leave the sample, the
// depth from which they no longer reach the detection limit, and the range F.Emin .. F.Emax.
void sample_exit_energies(FoilRun& F) {
    DsWork& w = ds_work;
    const int g = F.g;
    SampleModel& sm = model;
    const int N = w.ds_npoints;
    const float fg2 = sm.kin.factg2(g);
    for (int k = w.ds_el_first[2]; k <= w.ds_el_last[2]; ++k) w.foil_depth_points(k) = N;
    const float sith = std::sqrt(sm.kin.sithsq(g)), coth = sm.kin.coth(g);
    F.Emax = 0.0f;
    F.Emin = F.E0;
    for (int v = 1; v <= dimension_counts.nels; ++v) {
        const float Kv = ds_kinematic_factor(F.M1, sm.elem.m(v), sith, coth, v, 1);
        w.foil_exit_energy(v, 1) = Kv * F.E0;
        F.Emax = std::max(F.Emax, Kv * F.E0);
        for (int tt = 2; tt <= N - 1; ++tt) {
            float X = Kv * w.ds_point_energy(tt);
            bool done = false;
            for (int s = tt; s >= 2; --s) {
                if (X <= F.Ed) {
                    w.foil_depth_points(v) = tt;
                    done = true;
                    break;
                }
                X -= fg2 * w.ds_point_thick(s) * grid_point_stopping(static_cast<int>(X / F.xn + 0.5f), s, 1);
            }
            if (done) break;
            w.foil_exit_energy(v, tt) = X;
        }
        F.Emin = std::min(F.Emin, w.foil_exit_energy(v, std::max(1, w.foil_depth_points(v) - 1)));
    }
}

// The histogram of the exit energies (sample_exit_hist(0..nb)): the Rutherford yield of every
// element at every depth in the bin of its exit energy.
void sample_exit_histogram(const FoilRun& F) {
    DsWork& w = ds_work;
    const int g = F.g;
    SampleModel& sm = model;
    for (int b = 0; b <= F.nb; ++b) w.sample_exit_hist(b) = 0.0f;
    const float coth = sm.kin.coth(g);
    const float P = constants.rutherford_yield * sm.kin.cinc(g) * sm.geo.exp_par(ExpPar::yield_factor, g) *
                    static_cast<float>(F.Z1 * F.Z1);
    for (int v = 1; v <= dimension_counts.nels; ++v) {
        const float x = F.M1 / sm.elem.m(v);
        const float gg = 1.0f - x * x * sm.kin.sithsq(g);
        const int Zv = sm.elem.z2(v);
        const float Pv = P * static_cast<float>(Zv * Zv);
        float Cv;
        if (std::fabs(coth) < 0.9999f) {
            const float sq = gg > 0.0f ? std::sqrt(gg) : 0.0f;
            const float s2 = sm.kin.sithsq(g);
            Cv = gg <= 0.0f ? 0.0f : Pv * 4.0f * (coth + sq) * (coth + sq) / (s2 * s2 * sq);
        } else if (coth > 0.9999f) {
            Cv = 0.0f;
        } else {
            const float q = 1.0f - x * x;
            Cv = sm.elem.m(v) > F.M1 ? Pv * q * q : 0.0f;
        }
        for (int tt = 2; tt <= w.foil_depth_points(v) - 1; ++tt) {
            const float Eb = 0.5f * (w.ds_point_energy(tt - 1) + w.ds_point_energy(tt));
            const float Xb = 0.5f * (w.foil_exit_energy(v, tt - 1) + w.foil_exit_energy(v, tt));
            const float y = Cv * w.ds_point_comp(tt, v) * w.ds_point_thick(tt) / (Eb * Eb);
            const int b = std::clamp(static_cast<int>(0.5f + (Xb - F.Emin) / F.wb), 0, F.nb);
            w.sample_exit_hist(b) += y;
        }
    }
}

// The recoils that the scattered ions of every histogram bin knock out of the first layer of
// the stopping foil (in slices of at most 50e15 at/cm²), in ten rings of recoil angle up to 80
// degrees, added into counts at the channels of their energies behind the foil; the ions
// themselves where they pass the whole layer (l = 1).
void foil_recoils(const FoilRun& F) {
    DsWork& w = ds_work;
    const int g = F.g;
    SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    const float pi = constants.pi_single;
    const GeometryFoils& geo = sm.geo;
    const float T = geo.thfoil(g, 1);
    const int ns = std::min(500, static_cast<int>(T / 50.0f) + 1);
    const float delta = T / static_cast<float>(ns);
    const int e = sm.elem.iel_recoil(g);
    const float Mr = sm.elem.m(e);
    const int Zr = sm.elem.z2(e);
    const int nf = geo.nelsfoil(g, 1);
    float cf = 0.0f;
    for (int k = 1; k <= nf; ++k) {
        const int slot = geo.foil2nelstot(k, g, 1);
        if (slot >= 1 && sm.elem.z2(slot) == Zr && sm.elem.m(slot) == Mr) cf = geo.cpfoil(k, g, 1);
    }
    const int innstop = static_cast<int>(sa.nnstop.ubound(2));
    auto Sf = [&](float E, int p) {
        const int i = std::clamp(static_cast<int>(E / F.xn + 0.5f), 0, innstop);
        float s = 0.0f;
        for (int k = 1; k <= nf; ++k) s += geo.cpfoil(k, g, 1) * sa.nnstop(geo.foil2nelstot(k, g, 1), i, g, p);
        return s;
    };
    const int nch = sm.kind.nchannels(g);
    const float scross = sm.stop.scross(g);
    const int icross = static_cast<int>(sa.nonrutcs_ds.ubound(2));
    const bool use_sc = sm.xs.sigmacalc(e, g, 1);
    const float M1 = F.M1, Ed = F.Ed;
    const int Z1 = F.Z1;
    const float a = 80.0f * pi / 180.0f / 10.0f;
    const float G = 4.0f * (M1 + Mr) * (M1 + Mr) / (Mr * Mr) * static_cast<float>(Z1 * Z1) *
                    static_cast<float>(Zr * Zr);
    for (int l = 1; l <= 10; ++l) {
        const float phi = (static_cast<float>(l) - 0.5f) * a;
        const float cphi = std::cos(phi);
        const float Ql = constants.rutherford_kev2_cm2 * 1e15f * 2.0f * pi *
                         (std::cos(phi - a / 2.0f) - std::cos(phi + a / 2.0f)) / (cphi * cphi * cphi) * delta * cf;
        const float Kr = 4.0f * M1 * Mr * cphi * cphi / ((M1 + Mr) * (M1 + Mr));
        for (int b = F.nb; b >= 0; --b) {
            w.foil_beam_energy(1) = F.Emin + static_cast<float>(b) * F.wb;
            int n = ns + 1;
            for (int j = 2; j <= ns + 1; ++j) {
                const float Fp = w.foil_beam_energy(j - 1);
                w.foil_beam_energy(j) = Fp - (delta / 1000.0f) * Sf(Fp, 1);
                if (w.foil_beam_energy(j) <= Ed) {
                    n = j - 1;
                    break;
                }
            }
            if (l == 1 && n == ns + 1 && (Z1 == Zr || Z1 == 2)) {
                const int i = to_int_within(energy_to_chan(w.foil_beam_energy(ns + 1)), 0, nch + 1,
                                            "the channel of a detected energy");
                if (i >= 1 && i <= nch) sa.counts(i) += w.sample_exit_hist(b);
            }
            for (int j = 1; j <= n; ++j) {
                float R = Kr * w.foil_beam_energy(j);
                bool lost = false;
                for (int s = j; s <= ns; ++s) {
                    R -= Sf(R, 2) * (delta / 1000.0f) / cphi;
                    if (R <= Ed) {
                        lost = true;
                        break;
                    }
                }
                if (lost) {
                    n = j - 1;
                    break;
                }
                w.foil_recoil_energy(j) = R;
            }
            for (int s = 1; s <= n - 1; ++s) {
                const float Eb = 0.5f * (w.foil_beam_energy(s) + w.foil_beam_energy(s + 1));
                float r;
                if (use_sc) {
                    r = sigmacalc_interpolate(Eb, phi, e, 1);
                } else {
                    const int ie = static_cast<int>(Eb / scross + 0.5f);
                    if (ie < 0 || ie > icross) continue;
                    r = sa.nonrutcs_ds(e, ie, g);
                }
                const float q = Ql * G * r / (Eb * Eb);
                const float ch = energy_to_chan(0.5f * (w.foil_recoil_energy(s) + w.foil_recoil_energy(s + 1)));
                // Held just outside the spectrum when the calibration puts it far beyond.
                const int i = to_int_within(ch, 0, nch + 1, "the channel of a detected energy");
                const float A = q * w.sample_exit_hist(b);
                if (i == 1 || i == nch) {
                    sa.counts(i) += A;
                } else if (i > 1 && i < nch) {
                    const float f = ch - static_cast<float>(i);
                    sa.counts(i) += (1.0f - f) * A;
                    sa.counts(i + 1) += f * A;
                }
            }
        }
    }
}

}  // namespace

void recoils_stopping_foil() {
    const int g = run_state.iong;
    SampleModel& sm = model;
    screen_open("Calculating production of recoils in stopping foil... ");
    ds_layer_stopping_tables();

    FoilRun F{};
    F.g = g;
    F.E0 = sm.geo.exp_par(ExpPar::beam_energy, g);
    F.xn = sm.stop.xnnstop(g);
    F.M1 = sm.kin.m1(g, 1);
    F.Z1 = sm.kin.z1(g, 1);
    foil_depth_grid(F);
    F.Ed = ds_detection_limit();
    sample_exit_energies(F);

    // Histogram of the exit energies: a bin at least half the resolution plus one channel wide.
    const float gain = sm.geo.exp_par(ExpPar::calib_gain, g);
    const float binw = 0.5f * sm.geo.exp_par(ExpPar::fwhm, g) + gain;
    F.nb = binw > 0.0f ? std::min(500, static_cast<int>((F.Emax - F.Emin) / binw)) : 0;
    if (F.nb <= 0) {
        screen("ready");
        return;
    }
    F.wb = (F.Emax - F.Emin) / static_cast<float>(F.nb);
    sample_exit_histogram(F);
    foil_recoils(F);
    screen("ready");
}

}  // namespace vyk
