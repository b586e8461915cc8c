#include "double_scattering/ds_path.hpp"

#include <algorithm>
#include <cmath>

#include "double_scattering/ds_formulas.hpp"
#include "double_scattering/ds_storage.hpp"
#include "model/defaults.hpp"
#include "model/dimension_counts.hpp"
#include "model/model_codes.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"

namespace vyk {

float ds_detection_limit() {
    const int g = run_state.iong;
    const float gain = model.geo.exp_par(ExpPar::calib_gain, g);
    return std::max(model.geo.exp_par(ExpPar::calib_offset, g) + gain, 5.0f * gain);
}

float ds_low_limit() { return std::max(0.0f, model.stop.e_roi_low(run_state.iong)); }

void ds_path_grid(int t1, bool inward, int j) {
    DsWork& w = ds_work;
    const int g = run_state.iong;
    const int nels = dimension_counts.nels;
    const FArray<float, 3>& amnt = model.lay.amnt;
    const FArray<float, 2>& thick = model.lay.thick;
    // Only the points a path can reach need clearing.
    for (int i = 1; i <= ds_max_path + 1; ++i) w.ds_path_point(i) = 0;
    w.ds_step = model.ds.xdmin_ds(g) * model.stop.xdmin_ds_path(g, ds_work.path);
    if (fit_settings.xdminx < constants.xdminx_default)
        w.ds_step *= constants.xdminx_default / fit_settings.xdminx;
    const float f = w.inv_cos_p(j);
    const int C = w.ds_point_layer(t1);
    w.ds_path_layer(1) = 0;
    w.ds_path_step(1) = 0.0f;
    w.ds_path_frac(1) = 0.0f;

    const int last_layer = inward ? w.ds_point_layer(w.ds_npoints) : 1;
    const int dl = inward ? 1 : -1;
    float D = 0.0f, T = inward ? w.ds_point_thick(t1) : 0.0f, o = 0.0f;
    int p = t1;
    int i = 1;
    bool capped = false;
    for (int L = C; inward ? L <= last_layer : L >= last_layer && L >= 1; L += dl) {
        float avail;
        if (L == C) avail = inward ? w.ds_point_rest(t1) * f : (thick(C, 1) - w.ds_point_rest(t1)) * f;
        else avail = thick(L, 1) * f;
        if (L == C && !inward && !(avail > 0.0f)) continue;
        int n;
        if (avail / w.ds_step > 2000.0f) {
            avail = 2000.0f * w.ds_step;
            n = 2000;
        } else {
            n = static_cast<int>(avail / w.ds_step);
        }
        n = std::max(n, 2);
        const float s = avail / static_cast<float>(n);
        const float d = s / f;
        for (int q = 1; q <= n; ++q) {
            ++i;
            w.ds_path_step(i) = s;
            float* comp = w.ds_path_comp.row(i);
            for (int k = 1; k <= nels; ++k) comp[k - 1] = amnt(k, L, 1);
            w.ds_path_layer(i) = L;
            if (!inward) {
                if (D >= T) {
                    while (p >= 3) {
                        p = p - 1;
                        o = D - T;
                        T = T + w.ds_point_thick(p);
                        if (T > D) break;
                    }
                }
                w.ds_path_point(i) = p;
                w.ds_path_frac(i) = w.ds_point_thick(p) - o;
                D += d;
                o += d;
            } else {
                D += d;
                // The walk stops at the last depth point of the grid.
                while (T < D && p < w.ds_npoints) {
                    p = p + 1;
                    o = D - T;
                    T = T + w.ds_point_thick(p);
                }
                w.ds_path_point(i) = p;
                w.ds_path_frac(i) = o;
                o += d;
            }
            if (i == ds_max_path) {
                capped = true;
                break;
            }
        }
        if (capped) break;
    }
    if (capped) {
        w.ds_npath = ds_max_path;
        w.ds_path_step(ds_max_path) = 0.0f;
    } else {
        const int n = i + 1;
        w.ds_npath = n;
        w.ds_path_point(n) = w.ds_path_point(n - 1);
        w.ds_path_frac(n) = inward && w.ds_path_point(n - 1) >= 1 ? w.ds_point_thick(w.ds_path_point(n - 1)) : 0.0f;
        w.ds_path_step(n) = 0.0f;
        w.ds_path_layer(n) = w.ds_path_layer(n - 1);
        float* comp = w.ds_path_comp.row(n);
        const float* prev = w.ds_path_comp.row(n - 1);
        for (int k = 0; k < nels; ++k) comp[k] = n - 1 >= 2 ? prev[k] : 0.0f;
    }
    w.ds_path_length(1) = 0.0f;
    float len = 0.0f;
    for (int m = 2; m <= w.ds_npath; ++m) {
        len += w.ds_path_step(m);
        w.ds_path_length(m) = len;
    }
}

void ds_path_energies(int t1, int j) {
    DsWork& w = ds_work;
    const int g = run_state.iong;
    const int mp = ds_work.path;
    const float E_lim = ds_detection_limit();
    const float xn = model.stop.xnnstop(g);
    const int n = w.ds_npath;
    int longest = 1;
    // The energies after a first collision: the elements of the first collision.
    for (int k = w.ds_el_first[1]; k <= w.ds_el_last[1]; ++k) {
        w.ds_exit_last(k) = n;
        float* P = w.ds_path_energy.row(k);  // P[i - 1] = ds_path_energy(i, k)
        for (int i = 1; i <= std::min(n + 2, ds_energy_cap); ++i) P[i - 1] = 0.0f;
        P[1] = w.ds_point_energy(t1 - 1) * model.ds.recoi1(k, j);
        for (int i = 2; i <= n - 1; ++i) {
            const float E = P[i - 1];
            if (E <= E_lim) {
                w.ds_exit_last(k) = i - 1;
                break;
            }
            P[i] = E - w.ds_path_step(i) * 0.001f *
                           path_point_stopping(static_cast<int>(E / xn + 0.5f), i, mp);
        }
        longest = std::max(longest, w.ds_exit_last(k));
    }
    if (w.ds_el_first[1] <= w.ds_el_last[1]) w.ds_npath = longest;
}

namespace {

// Path points whose exit walks are computed side by side.
constexpr int exit_lanes = 8;

// The energies of particle 2 leaving the sample after a second collision at path points
// i0 .. i0 + m - 1 (m <= exit_lanes) with r2 times the path's energy there: each walks the
// depth grid from its point to the surface, stopped once its energy is at or below E_lim before
// a step. A walk is a chain of dependent steps (each energy picks the stopping of the next), so
// the walks of neighbouring points go side by side, down the depth grid together (a walk takes
// its steps from its own point on), to keep the processor busy; each walk is the same sequence
// of operations it would be alone.
struct ExitWalks {
    float energy[exit_lanes];
    bool stopped[exit_lanes];
};

void exit_walks(int i0, int m, float r2, const float* P, float E_lim, float xn, float fg2,
                ExitWalks& out) {
    const DsWork& w = ds_work;
    float V[exit_lanes], frac[exit_lanes];
    int p0[exit_lanes];
    bool stopped[exit_lanes];
    int top = 1;
    for (int b = 0; b < exit_lanes; ++b) {
        const bool used = b < m;
        V[b] = used ? r2 * P[i0 + b - 1] : 0.0f;
        p0[b] = used ? w.ds_path_point(i0 + b) : 1;  // an unused lane takes no step
        frac[b] = used ? w.ds_path_frac(i0 + b) : 0.0f;
        stopped[b] = false;
        top = std::max(top, p0[b]);
    }
    for (int p = top; p >= 2; --p) {
        const float thick = w.ds_point_thick(p);
        const float* row = layer_stopping_row(w.ds_point_layer(p), 2);
        for (int b = 0; b < exit_lanes; ++b) {
            const float v = V[b];
            const bool walking = p <= p0[b];
            stopped[b] = stopped[b] || (walking && v <= E_lim);
            const float depth = p == p0[b] ? frac[b] : thick;
            const int e = static_cast<int>(v / xn + 0.5f);
            const float S = row ? row_stopping(row, e) : composition_stopping(w.ds_point_comp.row(p), e, 2);
            const float next = v - depth * fg2 * S;
            V[b] = walking && !stopped[b] ? next : v;
        }
    }
    for (int b = 0; b < m; ++b) {
        out.energy[b] = V[b];
        out.stopped[b] = stopped[b];
    }
}

}  // namespace

void ds_exit_energies(int k1, int j) {
    DsWork& w = ds_work;
    const int g = run_state.iong;
    const float E_lim = ds_detection_limit();
    const float xn = model.stop.xnnstop(g);
    const float fg2 = model.kin.factg2(g);
    const int n = w.ds_npath;
    const float* P = w.ds_path_energy.row(k1);
    int longest = 0;
    ExitWalks walks;
    for (int k2 = w.ds_el_first[2]; k2 <= w.ds_el_last[2]; ++k2) {
        float* X = w.ds_exit_energy.row(k2);  // X[i - 1] = ds_exit_energy(i, k2)
        X[0] = 0.0f;
        w.ds_exit_last(k2) = n;
        w.ds_exit_rising(k2) = false;
        int mark = 0;
        const float r2 = model.ds.recoi2(k2, j);
        bool ended = false;
        for (int i0 = 2; i0 <= n + 1 && !ended; i0 += exit_lanes) {
            const int m = std::min(exit_lanes, n + 2 - i0);
            exit_walks(i0, m, r2, P, E_lim, xn, fg2, walks);
            for (int b = 0; b < m && !ended; ++b) {
                const int i = i0 + b;
                if (walks.stopped[b]) {
                    w.ds_exit_last(k2) = i - 1;
                    ended = true;
                    break;
                }
                const float V = walks.energy[b];
                X[i - 1] = V;
                if (i == 3) {
                    if (X[2] >= X[1]) {
                        w.ds_exit_rising(k2) = true;
                        ++w.ds_count_rising;
                    } else {
                        w.ds_exit_rising(k2) = false;
                        ++w.ds_count_falling;
                    }
                } else if (i > 3 && i <= n && mark == 0) {
                    const bool against = w.ds_exit_rising(k2) ? X[i - 1] < X[i - 2] : X[i - 1] >= X[i - 2];
                    if (against) {
                        mark = i;
                        ++w.ds_count_reversed;
                    }
                }
                if (V <= E_lim) {
                    w.ds_exit_last(k2) = i - 1;
                    ended = true;
                }
            }
        }
        if (mark != 0) {
            const int L = w.ds_exit_last(k2);
            if (L == mark) {
                --w.ds_count_reversed;
            } else {
                w.ds_exit_rising(k2) = X[1] <= X[L - 1];
                for (int i = 3; i <= L - 1; ++i)
                    X[i - 1] = X[1] + static_cast<float>(i - 2) * (X[L - 1] - X[1]) / static_cast<float>(L - 2);
            }
        }
        w.ds_exit_sign(k2) = w.ds_exit_rising(k2) ? -1 : 1;
    }
    const int g_ = g;
    if (model.kind.flag_foil(g_) || model.kind.flag_dead(g_)) {
        const GeometryFoils& geo = model.geo;
        const int nf = static_cast<int>(geo.deltfoil.ubound(1));
        const float af = geo.afoil(g), bf = geo.bfoil(g);
        const float elow = ds_low_limit();
        const int loop = run_state.iloop_deltfoil;
        for (int k2 = w.ds_el_first[2]; k2 <= w.ds_el_last[2]; ++k2) {
            float* X = w.ds_exit_energy.row(k2);
            for (int i = 2; i <= w.ds_exit_last(k2); ++i) {
                const int m = af > 0.0f ? std::min(nf, static_cast<int>((X[i - 1] - bf) / af + 0.5f)) : 0;
                X[i - 1] = m < 1 ? 0.0f : X[i - 1] - geo.deltfoil(m, g, loop);
                if (X[i - 1] < elow) {
                    w.ds_exit_last(k2) = i - 1;
                    break;
                }
            }
        }
    }
    for (int k2 = w.ds_el_first[2]; k2 <= w.ds_el_last[2]; ++k2) longest = std::max(longest, w.ds_exit_last(k2));
    w.ds_path_last(k1) = std::min(2001, longest);
}

}  // namespace vyk

namespace vyk {

namespace {

// Width in ln |cos| of the narrowest crossing sub-band at each end that needs one (the widest
// is ln 6).
constexpr float ds_crossing_first_width = 0.5f;
constexpr int ds_crossing_max_breaks = 8;
static_assert(2 * ds_crossing_max_breaks + 1 <= DsEquatorBands::max_crossing / 2,
              "the crossing sub-bands of the widest grading must fit");

// Two layers of the same composition: the boundary between them changes nothing on a path.
bool same_composition(int a, int b) {
    const FArray<float, 3>& amnt = model.lay.amnt;
    for (int k = 1; k <= dimension_counts.nels; ++k)
        if (amnt(k, a, 1) != amnt(k, b, 1)) return false;
    return true;
}

// The first layer a path from depth point t1 enters and the depth it can cross there, the depth
// it can cross in all layers it can reach, and the depths (from the path's start, ascending) of
// the boundaries beyond the first layer where the composition changes, the end of the reachable
// depth last; at most max_breaks of them (the end always among them).
void reachable_depth(int t1, bool inward, int& first_layer, float& first, float& total,
                     float* breaks, int& n_breaks, int max_breaks) {
    const DsWork& w = ds_work;
    const FArray<float, 2>& thick = model.lay.thick;
    const int C = w.ds_point_layer(t1);
    first_layer = 0;
    first = total = 0.0f;
    n_breaks = 0;
    int above = 0;  // the layer above the boundary at depth total
    auto add_layer = [&](int L, float d) {
        if (above != 0 && !same_composition(above, L) && n_breaks < max_breaks - 1) breaks[n_breaks++] = total;
        total += d;
        above = L;
    };
    if (inward) {
        first_layer = C;
        first = w.ds_point_rest(t1);
        add_layer(C, first);
        for (int L = C + 1; L <= w.ds_point_layer(w.ds_npoints); ++L) add_layer(L, thick(L, 1));
    } else {
        for (int L = C; L >= 1; --L) {
            const float d = L == C ? thick(C, 1) - w.ds_point_rest(t1) : thick(L, 1);
            if (!(d > 0.0f)) continue;
            if (first_layer == 0) {
                first_layer = L;
                first = d;
            }
            add_layer(L, d);
        }
    }
    // The first layer's own bottom is the crossing paths' start, not a break of theirs.
    if (n_breaks > 0 && breaks[0] <= first) {
        for (int i = 1; i < n_breaks; ++i) breaks[i - 1] = breaks[i];
        --n_breaks;
    }
    breaks[n_breaks++] = total;
}

// Sub-bands in ln |cos| over [lo, hi] whose widths double away from lo (and, with grade_hi, from
// hi too, meeting in the middle) up to at most wmax, the narrowest at most h0 wide; appends their
// centres and half widths and returns their number (0 when they do not fit into the room left).
int graded_sub_bands(float lo, float hi, bool grade_hi, float h0, float wmax, float* mid, float* half,
                     int room) {
    const float W = hi - lo;
    if (!(W > 0.0f)) return 0;
    const int sides = grade_hi ? 2 : 1;
    const float S = W / static_cast<float>(sides);
    int k = 0;
    float sum = 0.0f;
    for (float wdt = std::min(h0, wmax); sum < S; wdt = std::min(2.0f * wdt, wmax)) {
        if (sides * (k + 1) > room) return 0;
        sum += wdt;
        ++k;
    }
    const float scale = S / sum;  // at most 1: no sub-band gets wider
    float wdt = std::min(h0, wmax);
    for (int i = 0; i < k; ++i, wdt = std::min(2.0f * wdt, wmax)) {
        half[i] = 0.5f * wdt * scale;
        if (grade_hi) half[2 * k - 1 - i] = half[i];
    }
    float x = lo;
    for (int i = 0; i < sides * k; ++i) {
        mid[i] = x + half[i];
        x += 2.0f * half[i];
    }
    return sides * k;
}

// The path of direction j at |cos| = u, with its energies.
void path_at(int t1, bool inward, int j, float u) {
    DsWork& w = ds_work;
    w.inv_cos_p(j) = 1.0f / u;
    ds_path_grid(t1, inward, j);
    ds_path_energies(t1, j);
}

}  // namespace

DsEquatorBands ds_equator_bands(int t1, int j, bool inward, int n_grid) {
    DsWork& w = ds_work;
    DsEquatorBands b;
    w.ds_path_banded = false;
    const int e = (w.nc + 1) / 2;
    const float edge = inward ? -std::cos(w.theta_c(e)) : std::cos(w.theta_c(e - 1));
    float first, total;
    float breaks[ds_crossing_max_breaks];
    int n_breaks = 0;
    reachable_depth(t1, inward, b.first_layer, first, total, breaks, n_breaks, ds_crossing_max_breaks);
    const float f = w.inv_cos_p(j);
    if (!(edge > 0.0f) || !(first > 0.0f) || !(f > 0.0f) || w.ds_npath < 3) return b;
    // The direction's own path serves when the energy loss (or the table's capacity) ends it
    // inside the first layer; else a path ten thousand times flatter, which stays in it.
    const bool ended = w.ds_npath < n_grid || w.ds_path_length(n_grid) < 0.9999f * total * f;
    if (!ended || w.ds_path_layer(w.ds_npath) != b.first_layer) path_at(t1, inward, j, 1e-4f / f);
    const float length = w.ds_path_length(w.ds_npath);
    const float l0 = first / edge;
    if (!(length > l0)) {
        // Every path of the band runs as far within the first layer: one path, unweighted.
        if (w.inv_cos_p(j) != f) path_at(t1, inward, j, 1.0f / f);
        return b;
    }
    w.ds_path_banded = true;
    for (int i = 1; i <= w.ds_npath; ++i) {
        const float a = i >= 2 ? w.ds_path_length(i - 1) : 0.0f;
        const float z = i >= 2 ? w.ds_path_length(i) : 0.0f;
        float share = 1.0f;
        if (z > l0 && z > a) {
            share = a >= l0 ? l0 * std::log(z / a) / (z - a)
                            : (l0 - a + l0 * std::log(z / l0)) / (z - a);
        }
        w.ds_band_factor(i) = share;
    }
    if (!(total > first)) return b;
    // Crossing paths: the band from the kink to the edge, in pieces between the kink, the
    // boundaries beyond the first layer where the composition changes, the end of the reachable
    // depth and the edge. At each of these |cos| = depth / length a path of the band ends its
    // energy exactly there, so the integrand has a cusp, and next to it a steep flank (most of a
    // path's yield comes from its low-energy end). Each piece is divided into sub-bands that
    // narrow towards its cusps (the edge is none), each integrated by the two-point Gauss rule
    // in ln |cos|; the first width is widened when the sub-bands would not fit.
    const float lk = std::log(first / length), le = std::log(edge);
    constexpr int max_sub = DsEquatorBands::max_crossing / 2;
    float mid[max_sub], half[max_sub];
    int n = 0;
    float wmax = std::log(6.0f);
    for (float h0 = ds_crossing_first_width; n == 0 && h0 < 100.0f; h0 *= 2.0f, wmax *= 2.0f) {
        float lo = lk;
        for (int q = 0; q <= n_breaks; ++q) {
            const bool at_edge = q == n_breaks || !(std::log(breaks[q] / length) < le);
            const float hi = at_edge ? le : std::log(breaks[q] / length);
            if (hi > lo) {
                const int m = graded_sub_bands(lo, hi, !at_edge, h0, wmax, mid + n, half + n, max_sub - n);
                if (m == 0) {
                    n = 0;
                    break;
                }
                n += m;
                lo = hi;
            }
            if (at_edge) break;
        }
    }
    for (int s = 0; s < n; ++s) {
        const float g = half[s] / std::sqrt(3.0f);
        for (int p = 0; p < 2; ++p) {
            const float u = std::exp(p == 0 ? mid[s] - g : mid[s] + g);
            b.cos_abs[2 * s + p] = u;
            b.share[2 * s + p] = half[s] * u / edge;
        }
    }
    b.n_crossing = 2 * n;
    return b;
}

void ds_equator_crossing_path(int t1, int j, bool inward, float u, int first_layer) {
    DsWork& w = ds_work;
    path_at(t1, inward, j, u);
    w.ds_path_banded = true;
    for (int i = 1; i <= w.ds_npath; ++i) w.ds_band_factor(i) = w.ds_path_layer(i) == first_layer ? 0.0f : 1.0f;
}

}  // namespace vyk
