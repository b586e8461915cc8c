#include "spread/surface_roughness.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "input/allocate_sample.hpp"
#include "model/defaults.hpp"
#include "model/layer_helpers.hpp"
#include "model/model_codes.hpp"
#include "model/higher_tier_steps.hpp"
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

// S(E) by linear interpolation of vp_S on the channel-energy grid, extrapolated from the first
// segment below channel s and from the last one above channel t.
double stopping_at(const SurfaceConvolution& c, double E) {
    const FArray<double, 1>& S = surface_roughness.vp_S;
    const double a = E - c.offset;
    const int d = static_cast<int>(a / c.gain);
    const int i = d < c.s ? c.s : std::min(d, c.t - 1);
    return S(i) + (S(i + 1) - S(i)) / c.gain * (a - i * c.gain);
}

double inverse_stopping_at(const SurfaceConvolution& c, double E) { return 1.0 / stopping_at(c, E); }

// The extended trapezoid rule of the 1/S integral on [a, b] for the integrand f: the two end
// points, then 1, 2, 4, ... new mid points per level, at most 7 levels; from the 6th on it stops
// when the new value differs from the previous by less than 0.001 of it (or both are 0). Its
// points lie on a grid of (b - a) / 64.
template <class F>
double trapezoid_levels(F&& f, double a, double b) {
    double s = 0.0, prev = 0.0;
    int points = 1;
    for (int level = 1; level <= 7; ++level) {
        if (level == 1) {
            s = 0.5 * (b - a) * (f(a) + f(b));
        } else {
            const double del = (b - a) / points;
            double x = a + 0.5 * del, sum = 0.0;
            for (int j = 0; j < points; ++j, x += del) sum += f(x);
            s = 0.5 * (s + (b - a) * sum / points);
            points *= 2;
        }
        if (level > 5 && (std::fabs(s - prev) < 0.001 * std::fabs(prev) || (s == 0.0 && prev == 0.0)))
            return s;
        prev = s;
    }
    return s;
}

constexpr int grid_steps = 64;  // the trapezoid points of channels i..j lie on (j - i) / 64

// True when every vp_E(ch), ch = s..t, is ch gain + offset (path 2 as the correction fills it).
bool energies_on_calibration(const SurfaceConvolution& c) {
    const FArray<double, 1>& E = surface_roughness.vp_E;
    for (int ch = c.s; ch <= c.t; ++ch)
        if (E(ch) != ch * c.gain + c.offset) return false;
    return c.gain > 0.0;
}

// vp_inv_grid(64 ch + k) = 1 / S at channel ch + k/64, ch = s..t (k = 0 only at t).
void fill_inverse_grid(const SurfaceConvolution& c) {
    SurfaceRoughnessState& st = surface_roughness;
    const FArray<double, 1>& S = st.vp_S;
    double* g = st.vp_inv_grid.ptr(grid_steps * c.s);
    for (int ch = c.s; ch < c.t; ++ch) {
        const double slope = S(ch + 1) - S(ch);
        for (int k = 0; k < grid_steps; ++k) *g++ = 1.0 / (S(ch) + slope * (k / double(grid_steps)));
    }
    *g = 1.0 / S(c.t);
}

// The path length between channels i and j (path 2 on the calibration line) from the grid.
double grid_path_length(const SurfaceConvolution& c, int i, int j) {
    const double* g = surface_roughness.vp_inv_grid.ptr(grid_steps * i);
    const double span = double(grid_steps) * (j - i);
    // The points are whole grid steps: x is an exact integer.
    const double s = trapezoid_levels([g](double x) { return g[static_cast<long>(x)]; }, 0.0, span);
    return s * (c.gain / grid_steps);
}

// The bound on the left-out tail of a channel's sum (see vp_gamma_convolution).
struct TailCut {
    bool on = false;
    double z0 = 0.0;    // first tabulated z = B x, past the mode
    double step = 0.0;  // lower bound of the growth of x per channel (path 1: over vp_T(i))
    double C = 0.0;     // N times the ratio of the largest to the smallest channel factor
};

// log of the bound z^A e^-z / (G(1 + A) (1 - max(A, 0) / z)) on the gamma tail Q(1 + A, z),
// G the correction's Lanczos Gamma; decreasing for z >= max(A, 0) + 1.
double log_tail_bound(double A, double log_gamma, double z) {
    const double Ap = std::max(A, 0.0);
    return A * std::log(z) - z - log_gamma - std::log1p(-Ap / z);
}

// z_m: a z >= z0 with a tail bound of at most 2^-m, for the shape A of the current table.
double tail_z(double A, int m) {
    SurfaceRoughnessState& st = surface_roughness;
    if (!(st.vp_tail_shape == A)) {
        st.vp_tail_z.fill(0.0);
        st.vp_tail_shape = A;
    }
    double& z = st.vp_tail_z[m];
    if (z > 0.0) return z;
    const double log_gamma = std::log(vp_gamma_function(1.0 + A));
    const double target = -m * std::log(2.0);
    const double z0 = std::max(A, 0.0) + 1.0;
    auto above = [&](double x) { return log_tail_bound(A, log_gamma, x) > target; };
    double lo = m > 0 && st.vp_tail_z[m - 1] > 0.0 ? st.vp_tail_z[m - 1] : z0;
    if (!above(lo)) return z = lo;
    double hi = lo + 1.0;
    while (above(hi)) {
        lo = hi;
        hi += hi - z0 + 1.0;
    }
    // hi meets the bound throughout; narrow [lo, hi] to a thousandth.
    while (hi - lo > 1e-3) {
        const double mid = 0.5 * (lo + hi);
        (above(mid) ? lo : hi) = mid;
    }
    return z = hi;
}

TailCut tail_cut_setup(const SurfaceConvolution& c, bool on_grid) {
    const SurfaceRoughnessState& st = surface_roughness;
    TailCut cut;
    const double N = c.par.N, A = c.par.A, B = c.par.B;
    if (c.t <= c.s || !(N > 0.0) || !(B > 0.0) || !(A > -1.0) || !(c.gain > 0.0) || !(c.k > 0.0))
        return cut;
    const bool path1 = c.path == 1;
    if (!path1 && !on_grid) return cut;
    // Range of S over every energy the 1/S integrals ask for (nodes and the ends of the range,
    // S being linear in between and beyond).
    double Elo = st.vp_E(c.s), Ehi = Elo;
    for (int ch = c.s; ch <= c.t; ++ch) {
        const double e = st.vp_E(ch);
        Elo = std::min(Elo, e);
        Ehi = std::max(Ehi, path1 ? e + (c.t - ch) * c.gain : e);
    }
    const double S_Elo = stopping_at(c, Elo), S_Ehi = stopping_at(c, Ehi);
    double Slo = std::min(S_Elo, S_Ehi), Shi = std::max(S_Elo, S_Ehi);
    double Tlo = path1 ? st.vp_T(c.s) : 1.0, Thi = Tlo;
    for (int ch = c.s; ch <= c.t; ++ch) {
        Slo = std::min(Slo, st.vp_S(ch));
        Shi = std::max(Shi, st.vp_S(ch));
        if (path1) {
            Tlo = std::min(Tlo, st.vp_T(ch));
            Thi = std::max(Thi, st.vp_T(ch));
        }
    }
    if (!(Slo > 0.0) || !(Tlo > 0.0) || !std::isfinite(Shi) || !std::isfinite(Thi)) return cut;
    cut.on = true;
    cut.z0 = std::max(A, 0.0) + 1.0;
    cut.step = c.gain * Tlo / (Shi * st.vp_rough1 * c.k);
    cut.C = N * (Shi / Slo) * (Thi / Tlo);
    return cut;
}

}  // namespace

double vp_path_length(const SurfaceConvolution& c, double Ei, double Ej) {
    return trapezoid_levels([&c](double E) { return inverse_stopping_at(c, E); }, Ei, Ej);
}

// Channel i receives from every higher channel j the yield Y0(j) N f(x) gain / (S(j) w), f the
// gamma density of shape 1 + A and rate B (with the Lanczos Gamma), x = L / w the extra path,
// w = r1 k T(i) / T(j) (r1 on path 2). That sum is cut after channel j once the rest is
// bounded by vp_tail_epsilon times the sum so far (own share included), which is at most the
// final sum as every term is positive. The bound on the rest, with Ymax the largest yield above
// i, Slo..Shi and Tlo..Thi the ranges of S and T:
// - every 1/S the trapezoid samples is at least 1 / Shi, so x(j') >= (j' - i) d with
//   d = gain Tlo / (Shi r1 k T(i));
// - the channel factor gain T(j') / (S(j') r1 k T(i)) is at most rho d, rho = Shi Thi / (Slo Tlo);
// - past the mode A / B, f decreases: each term is at most Ymax N rho f(n d) d, n = j' - i,
//   and f(n d) d is at most the integral of f over ((n - 1) d, n d);
// so the rest is at most Ymax N rho Q(1 + A, B (j - i) d), Q the gamma tail weight, and
// Q(1 + A, z) <= z^A e^-z / (G(1 + A) (1 - max(A, 0) / z)) for z > max(A, 0) (the integrand
// of the tail, written as z^A e^-z times (1 + u/z)^A e^-u, is bounded by e^(A u / z) e^-u for A
// >= 0 and by e^-u for A < 0). The check runs where (j - i) first reaches the distance of the
// table entry of the current ratio, so at most twice per channel once the sum is positive.
void vp_gamma_convolution(const SurfaceConvolution& c) {
    SurfaceRoughnessState& st = surface_roughness;
    const double r1 = st.vp_rough1;
    if (!(r1 > 0.0) || !(st.vp_rough2 > 0.0)) {
        for (int ch = c.s; ch <= c.t; ++ch) st.vp_Y(ch) = st.vp_Y0(ch);
        return;
    }
    const bool path1 = c.path == 1;
    const double N = c.par.N, A = c.par.A, B = c.par.B;
    const double norm = N * std::pow(B, 1.0 + A) / vp_gamma_function(1.0 + A) * c.gain;
    const bool grid = !path1 && c.t > c.s && energies_on_calibration(c);
    if (grid) fill_inverse_grid(c);
    const TailCut cut = tail_cut_setup(c, grid);
    // Per source channel: its weight (0 for a yield that is not positive: it adds nothing) and,
    // from the top down, the largest positive yield above each channel.
    double ymax = 0.0;
    for (int j = c.t; j >= c.s; --j) {
        st.vp_Ymax(j) = ymax;
        const double y = st.vp_Y0(j);
        st.vp_W(j) = y > 0.0 ? norm * y * (path1 ? st.vp_T(j) : 1.0) / st.vp_S(j) : 0.0;
        if (y > 0.0) ymax = std::max(ymax, y);
    }
    for (int i = c.s; i <= c.t; ++i) {
        const double Ei = st.vp_E(i);
        const double Ti = path1 ? st.vp_T(i) : 1.0;
        const double u = 1.0 / (r1 * c.k * Ti);
        const double own = (1.0 - N) * st.vp_Y0(i);
        const double above = st.vp_Ymax(i);
        const double dx = cut.step / Ti;
        double moved = 0.0;
        // The next distance j - i at which the cut is checked.
        double next = cut.on ? cut.z0 / (B * dx) : std::numeric_limits<double>::infinity();
        for (int j = i + 1; j <= c.t && above > 0.0; ++j) {
            const double wj = st.vp_W(j);
            if (wj != 0.0) {
                const double L = grid ? grid_path_length(c, i, j)
                                      : vp_path_length(c, Ei, path1 ? Ei + (j - i) * c.gain : st.vp_E(j));
                const double x = L * (path1 ? st.vp_T(j) : 1.0) * u;
                const double f = x > 0.0 ? std::exp(A * std::log(x) - B * x) : std::pow(x, A) * std::exp(-B * x);
                moved += wj * u * f;
            }
            if (j - i < next) continue;
            const double sum = own + moved;
            next = j - i + 1;
            if (!(sum > 0.0)) continue;
            const double tau = vp_tail_epsilon * sum / (above * cut.C);
            int e = 0;
            if (tau < 1.0) std::frexp(tau, &e);
            const int m = std::max(0, 1 - e);  // 2^-m <= tau
            if (m >= SurfaceRoughnessState::tail_levels) continue;
            const double reach = tail_z(A, m) / (B * dx);
            if (j - i >= reach) break;
            next = reach;
        }
        st.vp_Y(i) = own + moved;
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
    st.vp_inv_grid.allocate("vp_inv_grid", Dim(0, static_cast<long>(grid_steps) * n));
    st.vp_W.allocate("vp_W", n);
    st.vp_Ymax.allocate("vp_Ymax", n);
}

void free_vp_arrays() {
    SurfaceRoughnessState& st = surface_roughness;
    st.vp_Y0.release();
    st.vp_Y.release();
    st.vp_E.release();
    st.vp_S.release();
    st.vp_T.release();
    st.vp_inv_grid.release();
    st.vp_W.release();
    st.vp_Ymax.release();
}

}  // namespace vyk
