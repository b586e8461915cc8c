#include "spread/gamma_roughness.hpp"

#include <algorithm>
#include <cmath>

#include "model/defaults.hpp"
#include "model/dimension_counts.hpp"
#include "model/model_codes.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/structure_settings.hpp"
#include "sim/element_range.hpp"
#include "spread/depth_resolution.hpp"
#include "spread/piece_convolution.hpp"
#include "stopping/stopping_lookup.hpp"
#include "util/fortran_io.hpp"
#include "util/incomplete_gamma.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

// The gamma distribution of one layer: shape a, rate b (per thickness unit).
struct LayerGamma {
    float a = 0.0f, b = 0.0f;

    // P(a, b x): the probability of a thickness below x.
    float P(float x) const {
        float p = 0.0f, q = 0.0f;
        incomplete_gamma_ratio(a, b * x, p, q, 0);
        return p;
    }
    // The thickness at which P reaches p; ok false when the inversion fails.
    float Q(float p, bool& ok) const {
        float x = 0.0f;
        int ierr = 0;
        gaminv(a, x, -1.0f, p, 1.0f - p, ierr);
        ok = ierr >= 0;
        return x / b;
    }
};

void too_many_combinations(double H) {
    static const char* const before[] = {
        "danger WARNING WARNING danger WARNING WARNING WARNING WARNING",
        "WARNING danger WARNING WARNING WARNING danger WARNING WARNING",
        "WARNING WARNING danger WARNING WARNING WARNING WARNING danger",
        "WARNING danger WARNING danger WARNING WARNING WARNING WARNING",
        "WARNING WARNING WARNING danger danger WARNING WARNING WARNING",
        "danger WARNING WARNING WARNING WARNING danger WARNING WARNING",
        "WARNING danger WARNING WARNING WARNING WARNING danger WARNING"};
    static const char* const after[] = {
        "WARNING danger WARNING WARNING WARNING danger WARNING WARNING",
        "WARNING WARNING WARNING danger danger WARNING WARNING WARNING",
        "WARNING WARNING danger WARNING WARNING danger WARNING WARNING",
        "danger WARNING WARNING WARNING WARNING WARNING danger WARNING",
        "WARNING WARNING danger WARNING WARNING WARNING WARNING danger",
        "WARNING danger WARNING WARNING danger WARNING WARNING WARNING",
        "danger WARNING WARNING WARNING WARNING WARNING danger WARNING"};
    for (const char* s : before) screen(s);
    screen("");
    screen("Each calculation requires " + fmt_i(static_cast<long long>(std::min(H, 1e15)), 6) +
           " different functions due to roughness");
    screen("This is going to be extremely slow");
    screen("You should consider imposing Gaussian roughness or less layers with roughness");
    screen("");
    for (const char* s : after) screen(s);
}

// The FWHM of element e's depth-resolution table at beam energy E (the mean of the two rows
// that bracket E; the last row below the table, the first above it).
float table_fwhm(int g, int e, int R, float E) {
    const SecondaryArrays& s = secondary_arrays;
    if (E < s.depth(g, e, 1, R)) return s.depth(g, e, 2, R);
    for (int r = R; r >= 2; --r)
        if (s.depth(g, e, 1, r) <= E && E <= s.depth(g, e, 1, r - 1))
            return 0.5f * (s.depth(g, e, 2, r) + s.depth(g, e, 2, r - 1));
    return s.depth(g, e, 2, 1);
}

// The thickness step that geometry g asks for at layer l (its resolution over the layer's
// energy-loss factor), never below its minimum step D along the normal.
float geometry_step(int g, int l, float D) {
    SampleModel& sm = model;
    const SecondaryArrays& s = secondary_arrays;
    int e1 = 0, e2 = 0;
    data_point_range(e1, e2);
    depth_resolution_spectrum();

    const int nsub = s.nsublayers(1);
    int i1 = 0, i2 = 0;
    for (int k = 2; k <= nsub; ++k)
        if (s.sublayer_layer(k, 1) == l) {
            i1 = i2 = k;
            while (i2 + 1 <= nsub && s.sublayer_layer(i2 + 1, 1) == l) ++i2;
            break;
        }
    if (i1 == 0) i1 = i2 = 2;

    float S = 0.0f, W = 0.0f, T = 0.0f;
    for (int e = 1; e <= dimension_counts.nels; ++e) {
        const float amnt = sm.lay.amnt(e, l, 1);
        const int R = sm.strag.depthres_nrows(g, e);
        if (!(amnt > 0.0f) || R <= 2) continue;
        const int j1 = std::min(i1, R), j2 = std::min(i2, R);
        const float F = j1 == j2 ? loss_rate_spread(j1, e) * amnt
                                 : 0.5f * (loss_rate_spread(j1, e) + loss_rate_spread(j2, e)) * amnt;
        T += F;
        const int mode = sm.strag.convolution_mode_el(g, e);
        if (mode == ElementConvolution::detector) {
            S += F * sm.geo.exp_par(ExpPar::fwhm, g);
        } else if (mode >= ElementConvolution::straggling && sm.kin.flag_calc_el(e, g) && e1 <= e &&
                   e <= e2) {
            W += F;
            const float E = 0.5f * (s.ein(g, i1) + s.ein(g, i2));
            piece_handoff.yield_energy = E;
            S += F * table_fwhm(g, e, R, E);
        }
    }
    if (W == 0.0f) return D;
    return std::max(D, S / W / T);
}

// Limits 0..n of the layout in x_gamma_limits(l, ·), edited in place.
struct Limits {
    int l;
    float& operator[](int k) const { return model.rough.x_gamma_limits(l, k); }
    // Moves limits k..n up by d places.
    void open(int k, int n, int d) const {
        for (int j = n; j >= k; --j) (*this)[j + d] = (*this)[j];
    }
};

// One point of weight 1 at the mean thickness.
void single_point(int l) {
    RoughnessArrays& r = model.rough;
    r.rough_npoints(l) = 1;
    r.x_gamma_limits(l, 0) = 0.0f;
    r.x_gamma_limits(l, 1) = 1.0f;
    r.x_gamma_center(l, 1) = 0.5f;
}

// The layer's point count (rough_npoints(l): the most that a geometry asks for) and its finest
// step (step_gamma(l)): every geometry divides the range by its own depth step, within the
// caps; C is the running cap of the counts.
void layer_point_counts(int l, float range, int& C, int cap_points) {
    SampleModel& sm = model;
    RoughnessArrays& r = sm.rough;
    const int NG = limits.n_gamma_points;
    const int nlg = structure_settings.n_gamma_layers;
    const float t0 = sm.lay.thick0(l), sd = r.roughpar(1, l);
    const int ngeom = dimension_counts.ngeom(run_state.current_sample);
    for (int g = 1; g <= ngeom; ++g) {
        run_state.iong = g;
        const float D = sm.stop.xdmin(g) / sm.kin.cinc(g);
        float P = D;
        int N = 1;
        if (sm.kind.flag_rbs(g) || sm.kind.flag_erda(g) || sm.kind.flag_nra(g) || sm.kind.flag_nrp(g)) {
            P = geometry_step(g, l, D);
            if (nlg < 3) {
                N = static_cast<int>(std::min(std::max(range / P, 3.0f), static_cast<float>(NG)));
            } else {
                const float t = std::min(range / P, static_cast<float>(C));
                N = std::max(static_cast<int>(t), 3);
                C = std::min(C, N);
            }
        } else if (sm.kind.flag_sims(g) || sm.kind.flag_pixe(g)) {
            if (nlg >= 3) {
                N = std::max(static_cast<int>(std::pow(1001.0f, 1.0f / static_cast<float>(nlg))), 3);
            } else {
                const float rho = sd / 2.35482f / t0;
                N = rho <= 1.0f ? 5 : static_cast<int>(std::max(rho, 3.0f) * 5.0f + 0.5f);
            }
            N = std::min(N, cap_points);
        }
        r.rough_npoints(l) = std::max(r.rough_npoints(l), N);
        r.step_gamma(l) = std::min(r.step_gamma(l), P);
    }
}

// An even layout of the n = rough_npoints(l) intervals over x_lo .. x_lo + range; at the cap the
// first intervals are cut finer, down to about the finest step. Returns whether they were.
bool even_layout(const Limits& lim, float x_lo, float range, int& n) {
    RoughnessArrays& r = model.rough;
    const int l = lim.l;
    const int NG = limits.n_gamma_points;
    n = r.rough_npoints(l);
    const float w = range / static_cast<float>(n);
    for (int k = 0; k <= n; ++k) lim[k] = x_lo + static_cast<float>(k) * w;
    if (n != NG || structure_settings.n_gamma_layers >= 3) return false;
    const int q = std::min(static_cast<int>(w / r.step_gamma(l) * 0.5f + 0.5f), NG);
    if (q <= 0) return false;
    const int m = NG / q;
    lim.open(m + 1, n, q * m);
    for (int j = 1; j <= m; ++j) {
        const float start = x_lo + static_cast<float>(j - 1) * w;
        for (int i = 1; i <= q + 1; ++i)
            lim[(j - 1) * (q + 1) + i] = start + static_cast<float>(i) * w / static_cast<float>(q + 1);
    }
    n += q * m;
    return true;
}

// Leading intervals that hold more than a tenth of the probability are split evenly in
// probability; then equal first limits are merged and a first limit at 0 moves just above it.
void split_leading_intervals(const LayerGamma& G, const Limits& lim, int& n, int cap_points) {
    const float tol = constants.gamma_tolerance;
    bool ok = true;
    float p_prev = tol;
    for (int k = 1; k <= n;) {
        const float pk = G.P(lim[k]);
        const float f = (pk - p_prev) / 0.1f;
        if (f <= 1.0f) break;
        const int d = std::min(static_cast<int>(f), cap_points - n);
        if (d <= 0) break;
        lim.open(k, n, d);
        for (int i = 1; i <= d; ++i) {
            const float x = G.Q(p_prev + (pk - p_prev) * static_cast<float>(i) / static_cast<float>(d + 1), ok);
            lim[k + i - 1] = ok ? x : 0.0f;
        }
        n += d;
        k += d + 1;
        p_prev = G.P(lim[k - 1]);
    }
    while (n >= 3 && lim[2] == lim[1]) {
        for (int j = 2; j < n; ++j) lim[j] = lim[j + 1];
        --n;
    }
    if (n >= 2 && lim[1] == 0.0f) lim[1] = lim[2] / 1000.0f;
}

// Thinning: a limit closer than A step_gamma to the last kept one that adds less than
// 5 gamma_tolerance of probability is dropped (A larger for a refined or a crowded layout).
void thin_limits(const LayerGamma& G, const Limits& lim, int& n, bool refined) {
    const float tol = constants.gamma_tolerance;
    const int NG = limits.n_gamma_points;
    const float step = model.rough.step_gamma(lim.l);
    const int s = n / 5;
    float x_ref = lim[s];
    float p_ref = G.P(x_ref);
    const int h = NG / 2;
    float A = 2.0f;
    if (refined)
        A = 3.0f * std::pow(static_cast<float>(n) / static_cast<float>(NG), 1.5f);
    else if (h > 0 && n > h)
        A = 2.0f * std::pow(static_cast<float>(n) / static_cast<float>(h), 1.5f);
    int kept = s;
    for (int j = s + 1; j <= n - 1; ++j) {
        const float x = lim[j];
        if (A * step > x - x_ref) {
            const float pj = G.P(x);
            if (pj - p_ref < 5.0f * tol) continue;  // dropped
            p_ref = pj;
        } else {
            p_ref = G.P(x);
        }
        x_ref = x;
        lim[++kept] = x;
    }
    lim[++kept] = lim[n];
    n = kept;
}

// Steps 6 to 13 of one gamma layer; C is the running cap of the counts.
void layer_layout(int l, int& C, int cap_points) {
    SampleModel& sm = model;
    RoughnessArrays& r = sm.rough;
    const float tol = constants.gamma_tolerance;
    const float t0 = sm.lay.thick0(l), sd = r.roughpar(1, l);

    // A layer without thickness or roughness has nothing to distribute.
    if (!(t0 > 0.0f) || !(sd > 0.0f)) {
        single_point(l);
        return;
    }
    LayerGamma G;
    G.a = (t0 / sd) * (t0 / sd);
    G.b = G.a / t0;
    r.alfa_gamma(l) = G.a;
    r.beta_gamma(l) = G.b;
    r.step_gamma(l) = 1e20f;
    bool ok = true;
    float x_lo = G.Q(tol, ok);
    if (!ok) x_lo = 0.0f;
    float x_hi = G.Q(1.0f - tol, ok);
    if (!ok) x_hi = 2.0f * t0;
    if (!(x_hi > x_lo)) {
        single_point(l);
        return;
    }
    const float range = x_hi - x_lo;

    layer_point_counts(l, range, C, cap_points);
    const Limits lim{l};
    int n = 0;
    const bool refined = even_layout(lim, x_lo, range, n);
    r.rough_npoints(l) = n;

    double H = 1.0;
    for (int k = 1; k <= l; ++k) H *= r.rough_npoints(k);
    for (int k = l + 1; k <= sm.lay.nlayers(1); ++k)
        if (r.flag_rough_layer(k)) H *= C;
    if (H >= limits.n_gamma_points_max) {
        too_many_combinations(H);
    } else {
        split_leading_intervals(G, lim, n, cap_points);
        thin_limits(G, lim, n, refined);
        r.rough_npoints(l) = n;
    }

    // Centres, then everything as fractions of the range.
    for (int k = 1; k <= n; ++k) r.x_gamma_center(l, k) = 0.5f * (lim[k - 1] + lim[k]);
    for (int k = 1; k <= n; ++k) {
        lim[k] = (lim[k] - x_lo) / range;
        r.x_gamma_center(l, k) = (r.x_gamma_center(l, k) - x_lo) / range;
    }
}

}  // namespace

void gamma_roughness_points() {
    SampleModel& sm = model;
    RoughnessArrays& r = sm.rough;
    const int nl = sm.lay.nlayers(1);
    for (int l = 1; l <= nl; ++l) sm.lay.thick0(l) = sm.lay.thick(l, 1);

    if (structure_settings.flag_forced_gauss) {
        for (int l = 1; l <= nl; ++l) {
            if (!r.flag_roughdist(l)) {
                r.flag_rough_layer(l) = false;
                r.rough_npoints(l) = 1;
            }
            r.flag_gamma_layer(l) = false;
        }
        return;
    }

    const int saved_iong = run_state.iong;
    const int nlg = structure_settings.n_gamma_layers;
    int C = nlg > 0 ? static_cast<int>(std::pow(static_cast<float>(limits.n_gamma_points_max + 1),
                                                1.0f / static_cast<float>(nlg)))
                    : limits.n_gamma_points_max + 1;
    // The layout arrays hold 2 n_gamma_points + 10 points.
    const int cap_points = static_cast<int>(r.x_gamma_center.ubound(2));
    for (int l = 1; l <= nl; ++l) {
        if (!r.flag_roughdist(l)) r.rough_npoints(l) = 1;
        if (r.flag_rough_layer(l) && r.flag_gamma_layer(l)) {
            layer_layout(l, C, cap_points);
        } else {
            if (!r.flag_roughdist(l)) r.flag_rough_layer(l) = false;
            r.flag_gamma_layer(l) = false;
        }
        if (r.rough_npoints(l) > 1)
            screen(list_line("Number of points in gamma distribution of layer", l, "=",
                             r.rough_npoints(l)));
    }
    run_state.iong = saved_iong;
}

}  // namespace vyk
