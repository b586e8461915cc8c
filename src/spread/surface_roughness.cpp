#include "spread/surface_roughness.hpp"

#include <algorithm>
#include <cmath>

#include "input/allocate_sample.hpp"
#include "model/defaults.hpp"
#include "model/layer_helpers.hpp"
#include "model/model_codes.hpp"
#include "model/pending_steps.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/structure_settings.hpp"
#include "stopping/stopping_lookup.hpp"

namespace vyk {

SurfaceRoughnessState surface_roughness;

SurfaceParameters vp_angle_parameters(double c, double r1, double r2) {
    const double c2 = c * c;
    const double r = std::log10(r1 / r2);
    const double f1 = -7.847791e-6 * c2 - 0.434228 + 0.003153841 * c;
    const double f2 = -8.335862e-6 * c2 - 0.463601 + 0.003362381 * c;
    const double f3 = -1.23808e-5 * c2 - 0.725205 + 0.005161513 * c;
    const double u1 = std::sin(f1) * c + 21.846094 + std::cos(f1) * r;
    const double u2 = std::sin(f2) * c + 21.980735 + std::cos(f2) * r;
    const double u3 = std::sin(f3) * c + 38.300683 + std::cos(f3) * r;
    const double h = std::exp(-1.266967 * std::pow(180.0 - c, 0.758736));
    SurfaceParameters p;
    p.N = (1.0 - h) / std::pow(std::exp(-1.946959 * u1) + 1.0, 18.246493);
    p.A = 5.841618 * std::pow(std::cosh(3.368274 * u2), -0.821193) - 0.204358;
    p.B = ((c - 68.840521) * u3 * std::exp(-0.24447 * u3 * u3) - 3.825508 + 0.055992 * c -
           0.0001523431 * c2) /
          (1.0 + std::exp(-4.985807 * u3 + 20.799132));
    if (p.B < 0.0) p.B = 0.0;
    return p;
}

double vp_gamma_function(double w) {
    const double ser = 1.0 + 76.18009185791016 / (w + 1.0) - 86.50531768798828 / (w + 2.0) +
                       24.01409912109375 / (w + 3.0) - 1.2317395210266113 / (w + 4.0) +
                       0.001208650973866179 / (w + 5.0) - 5.395239384953e-6 / (w + 6.0);
    return std::pow(w + 5.5, w + 0.5) * std::exp(-(w + 5.5)) * (2.5066283095076436 / w) * ser;
}

namespace {

// 1 / S(E) by linear interpolation of vp_S on the channel-energy grid, extrapolated from the
// first segment below channel s and from the last one above channel t.
double inverse_stopping_at(const SurfaceConvolution& c, double E) {
    const FArray<double, 1>& S = surface_roughness.vp_S;
    const double a = E - c.offset;
    const int d = static_cast<int>(a / c.gain);
    const int i = d < c.s ? c.s : std::min(d, c.t - 1);
    return 1.0 / (S(i) + (S(i + 1) - S(i)) / c.gain * (a - i * c.gain));
}

}  // namespace

double vp_path_length(const SurfaceConvolution& c, double Ei, double Ej) {
    double s = 0.0, prev = 0.0;
    int points = 1;
    for (int level = 1; level <= 7; ++level) {
        if (level == 1) {
            s = 0.5 * (Ej - Ei) * (inverse_stopping_at(c, Ei) + inverse_stopping_at(c, Ej));
        } else {
            const double del = (Ej - Ei) / points;
            double x = Ei + 0.5 * del, sum = 0.0;
            for (int j = 0; j < points; ++j, x += del) sum += inverse_stopping_at(c, x);
            s = 0.5 * (s + (Ej - Ei) * sum / points);
            points *= 2;
        }
        if (level > 5 && (std::fabs(s - prev) < 0.001 * std::fabs(prev) || (s == 0.0 && prev == 0.0)))
            return s;
        prev = s;
    }
    return s;
}

void vp_gamma_convolution(const SurfaceConvolution& c) {
    SurfaceRoughnessState& st = surface_roughness;
    const double r1 = st.vp_rough1;
    if (!(r1 > 0.0) || !(st.vp_rough2 > 0.0)) {
        for (int ch = c.s; ch <= c.t; ++ch) st.vp_Y(ch) = st.vp_Y0(ch);
        return;
    }
    const double N = c.par.N, A = c.par.A, B = c.par.B;
    const double norm = N * std::pow(B, 1.0 + A) / vp_gamma_function(1.0 + A) * c.gain;
    for (int i = c.s; i <= c.t; ++i) {
        const double Ei = st.vp_E(i);
        double moved = 0.0;
        for (int j = i + 1; j <= c.t; ++j) {
            const double y = st.vp_Y0(j);
            if (!(y > 0.0)) continue;
            double Ej = st.vp_E(j), q = 1.0;
            if (c.path == 1) {
                Ej = Ei + (j - i) * c.gain;
                q = st.vp_T(i) / st.vp_T(j);
            }
            const double w = r1 * c.k * q;
            const double x = vp_path_length(c, Ei, Ej) / w;
            moved += y * norm * std::pow(x, A) * std::exp(-B * x) / (st.vp_S(j) * w);
        }
        st.vp_Y(i) = (1.0 - N) * st.vp_Y0(i) + moved;
    }
}

namespace {

// Thickness-weighted mean stopping of the correction's layers for path p at energy E.
double mean_stopping(float E, int p) {
    const StructureSettings& ss = structure_settings;
    const LayerArrays& lay = model.lay;
    double num = 0.0, den = 0.0;
    for (int l = ss.surface_layer_first; l <= ss.surface_layer_last; ++l) {
        const double t = lay.thick(l, p);
        num += static_cast<double>(compound_stopping_c(E, l, p)) * layer_density(l, p) * t;
        den += t;
    }
    return den > 0.0 ? num / den : 0.0;
}

// Path 1: the beam energy at the depth from which element e reaches each channel, from the
// brackets of the outgoing energies eout(g, X, e), X = 2 .. nsub(1) - 2. False when no channel
// finds a bracket (the spectrum is then left as it is).
bool incoming_energies(const SurfaceConvolution& c, int g, int e) {
    SecondaryArrays& s = secondary_arrays;
    SurfaceRoughnessState& st = surface_roughness;
    const int nsub = s.nsublayers(1);
    int b = 0, last = 0;
    FArray<double, 1>& E = st.vp_E;
    // Channels that found no bracket keep a marker until they are filled below.
    for (int ch = c.s; ch <= c.t; ++ch) {
        const double Ech = ch * c.gain + c.offset;
        bool found = false;
        for (int X = 2; nsub >= 4 && X <= nsub - 2 && !found; ++X) {
            const double e1 = s.sublayer_elem_table(g, X, e), e2 = s.sublayer_elem_table(g, X + 1, e);
            if (!((Ech >= e1 && Ech <= e2) || (Ech <= e1 && Ech >= e2))) continue;
            found = true;
            double u = 0.5;
            if (e2 != e1) {
                u = std::fabs(Ech - e1) / std::fabs(e2 - e1);
                if (b == 0) b = ch;
                last = ch;
            }
            E(ch) = (1.0 - u) * s.ein(g, X) + u * s.ein(g, X + 1);
        }
        if (!found) E(ch) = -1.0;
    }
    if (b == 0) return false;
    // Gaps between b and the last bracketed channel: interpolated between their neighbours.
    for (int ch = b + 1; ch < last; ++ch) {
        if (E(ch) >= 0.0) continue;
        int hi = ch + 1;
        while (E(hi) < 0.0) ++hi;
        const double f = 1.0 / (hi - ch + 1);
        E(ch) = E(ch - 1) + (E(hi) - E(ch - 1)) * f;
    }
    // Linear extension below b and above the last one (a single bracketed channel: flat).
    const double lo_slope = last > b ? E(b + 1) - E(b) : 0.0;
    const double hi_slope = last > b ? E(last) - E(last - 1) : 0.0;
    for (int ch = c.s; ch < b; ++ch) E(ch) = E(b) + (ch - b) * lo_slope;
    for (int ch = last + 1; ch <= c.t; ++ch) E(ch) = E(last) + (ch - last) * hi_slope;
    for (int ch = c.s; ch <= c.t; ++ch)
        st.vp_T(ch) = mean_stopping(static_cast<float>(ch * c.gain + c.offset), 2);
    return true;
}

}  // namespace

void set_surface_roughness() {
    surface_roughness.vp_rough1 = model.rough.roughpar(4, 1) / 1000.0;
    surface_roughness.vp_rough2 = model.rough.roughpar(4, 2) / 1000.0;
}

void surface_roughness_angles(int p) {
    const int g = run_state.iong;
    SurfaceArrays& a = surface_arrays;
    const SpectrumKinds& kind = model.kind;
    if (kind.flag_pixe(g) || kind.flag_nrp(g) || kind.flag_ndp(g) || kind.flag_sims(g)) {
        a.vpcalc(g, p) = 0.0f;
        return;
    }
    const float angle = model.geo.exp_par(p == 1 ? ExpPar::alpha : ExpPar::beta, g);
    const double c = 180.0 - std::fabs(angle * 180.0f / constants.pi_single);
    if (c >= 179.0) {
        a.vpcalc(g, p) = 0.0f;
        return;
    }
    a.vpcalc(g, p) = 1.0f;
    const SurfaceParameters par =
        vp_angle_parameters(c, surface_roughness.vp_rough1, surface_roughness.vp_rough2);
    a.vpN(g, p) = par.N;
    a.vpA(g, p) = par.A;
    a.vpB(g, p) = par.B;
}

void surface_roughness_correction(int e, int p) {
    const int g = run_state.iong;
    SampleModel& sm = model;
    SecondaryArrays& s = secondary_arrays;
    SurfaceArrays& a = surface_arrays;
    SurfaceRoughnessState& st = surface_roughness;
    if (a.vpcalc(g, p) == 0.0f) return;

    SurfaceConvolution c;
    c.path = p;
    c.k = p == 1 ? sm.kin.recoi(e, g) : 1.0;
    c.gain = sm.geo.exp_par(ExpPar::calib_gain, g);
    c.offset = sm.geo.exp_par(ExpPar::calib_offset, g);
    c.s = sm.kind.roi_start(g, 1);
    c.t = sm.kind.roi_end(g, sm.kind.n_roi(g));
    c.par = {a.vpN(g, p), a.vpA(g, p), a.vpB(g, p)};
    if (c.t <= c.s) return;

    if (p == 2) {
        for (int ch = c.s; ch <= c.t; ++ch) {
            st.vp_Y0(ch) = s.totspc(ch, g) - s.back(ch, g);
            st.vp_E(ch) = ch * c.gain + c.offset;
        }
    } else {
        for (int ch = c.s; ch <= c.t; ++ch) st.vp_Y0(ch) = s.counts(ch);
        if (!incoming_energies(c, g, e)) return;
    }
    for (int ch = c.s; ch <= c.t; ++ch) st.vp_S(ch) = mean_stopping(static_cast<float>(st.vp_E(ch)), p);
    vp_gamma_convolution(c);
    if (p == 2) {
        for (int ch = c.s; ch <= c.t; ++ch) s.totspc(ch, g) = static_cast<float>(st.vp_Y(ch) + s.back(ch, g));
    } else {
        for (int ch = c.s; ch <= c.t; ++ch) s.counts(ch) = static_cast<float>(st.vp_Y(ch));
    }
}

void allocate_vp_arrays(int n) {
    SurfaceRoughnessState& st = surface_roughness;
    st.vp_Y0.allocate("vp_Y0", n);
    st.vp_Y.allocate("vp_Y", n);
    st.vp_E.allocate("vp_E", n);
    st.vp_S.allocate("vp_S", n);
    st.vp_T.allocate("vp_T", n);
    st.vp_T.fill(0.0);
}

void free_vp_arrays() {
    SurfaceRoughnessState& st = surface_roughness;
    st.vp_Y0.release();
    st.vp_Y.release();
    st.vp_E.release();
    st.vp_S.release();
    st.vp_T.release();
}

}  // namespace vyk
