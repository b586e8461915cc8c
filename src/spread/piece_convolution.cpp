#include "spread/piece_convolution.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "input/geometry_record.hpp"
#include "input/profile_file.hpp"
#include "input/structure_file.hpp"
#include "model/batch_tables.hpp"
#include "model/bayes_switches.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "model/energy_calibration.hpp"
#include "util/checked_int.hpp"
#include "util/ftext.hpp"
#include "util/incomplete_gamma.hpp"
#include "util/random.hpp"
#include "util/sort_spline.hpp"

namespace vyk {

PieceHandoff piece_handoff;

void reset_piece_handoff() { piece_handoff = PieceHandoff{}; }

void hand_off_piece(int ch, float Em, float y) {
    secondary_arrays.values(0) = y;
    piece_handoff.yield_channel = ch;
    piece_handoff.yield_energy = Em;
    piece_handoff.conv_lo_off = 0;
    piece_handoff.conv_hi_off = 0;
}

void start_table_search(int g, int e) { piece_handoff.depthres_row = model.strag.depthres_nrows(g, e); }

namespace {

// A reach of a kernel in channels is held within this bound (a width far beyond any spectrum
// reaches past every channel all the same); only a width that is not a number ends the run.
constexpr int big_channel = 1 << 30;
constexpr std::string_view kernel_reach = "the reach in channels of a resolution kernel";

// The integer part of a kernel's reach (or of a channel it gives) held within [lo, hi]. A
// reach that is no number (a width of the detector or of the energy spread that became one)
// ends the run naming the geometry file of the current geometry, whose resolution and layers
// gave the width.
int reach_within(double v, int lo, int hi) {
    if (std::isnan(v) && batch_tables.geo_files.allocated()) {
        const InputPlace at{geo_file_name(run_state.iong), 0, {}};
        std::string what(kernel_reach);
        // With a layer roughness the profile's roughness values widen the spread as well.
        const std::string profile(trim(profile_settings.prf_file));
        if (structure_settings.structure_line_mode == 1 && !profile.empty())
            what = std::string(kernel_reach) + " (from the detector resolution of this geometry "
                   "and the energy spread in the sample, which the layer roughness of " + profile +
                   " widens)";
        to_int_within(v, lo, hi, what, &at);
    }
    return to_int_within(v, lo, hi, kernel_reach);
}

// sqrt(2 ln 1e5): the Gaussian is down to 1e-5 of its peak; kernels and integration ranges.
constexpr float cut_1e5 = 4.798526f;
// sqrt(2 ln 100) and sqrt(2 ln 1000): channel margins of the Gaussian and gamma spreads.
constexpr float cut_1e2 = 3.034854f;
constexpr float cut_1e3 = 3.7169223f;
constexpr float fwhm_per_sigma = 2.35482f;

// Quantity q of element e's table at beam energy E, searched from `row` towards row 2 (rising
// energy); `row` is left at the row found. The energies fall with the row. Below the start
// row's energy the start row's value holds, above row 1's energy row 1's.
float table_value_from_row(int g, int e, int q, float E, int& row) {
    const FArray<float, 4>& depth = secondary_arrays.depth;
    const int last = static_cast<int>(depth.ubound(4));
    const int n = std::clamp(row, 1, std::max(last, 1));
    if (E < depth(g, e, 1, n)) return depth(g, e, q, n);
    if (E > depth(g, e, 1, 1) || n < 2) return depth(g, e, q, 1);
    for (int r = n; r >= 2; --r) {
        const float er = depth(g, e, 1, r);
        const float eu = depth(g, e, 1, r - 1);
        if (er <= E && E <= eu) {
            row = r;
            const float vr = depth(g, e, q, r);
            const float vu = depth(g, e, q, r - 1);
            if (eu == er) return (vu + vr) / 2.0f;
            return vu + (E - eu) * (vr - vu) / (er - eu);
        }
    }
    return depth(g, e, q, 1);
}

// FWHM of element e's table at beam energy E for an NRA piece: row 1 at and above its energy,
// else the straight line through the bracketing rows, or through the last two rows below the
// table (extrapolated). A table of one row, or two rows of equal energy, gives the upper row.
float table_value_nra(int g, int e, float E) {
    const FArray<float, 4>& depth = secondary_arrays.depth;
    const int last = static_cast<int>(depth.ubound(4));
    const int nr = std::min(model.strag.depthres_nrows(g, e), last);
    if (E >= depth(g, e, 1, 1) || nr < 2) return depth(g, e, 2, 1);
    int i = std::max(nr - 1, 1);
    for (int k = 1; k <= nr - 1; ++k) {
        if (depth(g, e, 1, k) >= E && E >= depth(g, e, 1, k + 1)) {
            i = k;
            break;
        }
    }
    const float ei = depth(g, e, 1, i), ej = depth(g, e, 1, i + 1);
    const float vi = depth(g, e, 2, i), vj = depth(g, e, 2, i + 1);
    if (ej == ei) return vi;
    return vi + (vj - vi) / (ej - ei) * (E - ei);
}

// Widens the low-channel margin of g when a kernel of width sigma reaches further than it
// (c: the cut of the kernel in standard deviations). Left alone while the Bayesian stage runs
// and under a "force" line.
void widen_margin(int g, float sigma, float c) {
    int& margin = model.strag.ch_low_margin(g);
    const int reach = reach_within(c * sigma, 0, big_channel) + 1;
    if (reach <= margin || structure_settings.mcmc_running || model.strag.flag_force_roi(g)) return;
    const int margin0 = model.strag.ch_low_margin0(g);
    if (margin0 <= 0) return;
    // Neighbouring pieces mostly share their reach: the logarithm of the last one is kept.
    static int last_reach = -1, last_margin0 = -1;
    static float last_t = 0.0f;
    if (reach != last_reach || margin0 != last_margin0) {
        last_t = std::log(0.01f * static_cast<float>(reach) / static_cast<float>(margin0));
        last_reach = reach;
        last_margin0 = margin0;
    }
    const float t = last_t;
    if (-2.0f * t > 0.0f) {
        const int k = reach_within(sigma * std::sqrt(-2.0f * t), 0, big_channel) + 1;
        if (k > margin) margin = k;
    }
}

// The fitted range of g clamped to the channels of counts.
void fitted_range(int g, int& lo, int& hi) {
    const SpectrumKinds& k = model.kind;
    lo = std::max(k.roi_start(g, 1), 1);
    hi = std::min(k.roi_end(g, std::max(k.n_roi(g), 1)), static_cast<int>(secondary_arrays.counts.ubound(1)));
}

// Adds w v to channel ch of counts and, with the latent spectra on, of b_ijk(g, e, l, ch),
// widening that spectrum's channel range.
inline void add_latent(int g, int e, int l, int ch, float wv) {
    SecondaryArrays& sa = secondary_arrays;
    sa.b_ijk(g, e, l, ch) += wv;
    int& lo = sa.b_ijk_index(g, e, l, 1);
    int& hi = sa.b_ijk_index(g, e, l, 2);
    lo = std::min(lo, ch);
    hi = std::max(hi, ch);
}

// Spreads source channel j (value v) with the kernel dsigmad(0..nw, g) into the channels
// lo..hi. The centre weight goes to j itself when it lies inside (always_centre: whenever it is
// a channel of counts).
void spread_gauss_source(int g, int e, int l, int j, float v, int nw, int lo, int hi, bool latent,
                         bool always_centre) {
    SecondaryArrays& sa = secondary_arrays;
    FArray<float, 1>& counts = sa.counts;
    const float* w = &sa.dsigmad(0, g);
    const int cmax = static_cast<int>(counts.ubound(1));
    if ((always_centre && j >= 1 && j <= cmax) || (j >= lo && j <= hi)) {
        counts(j) += w[0] * v;
        if (latent) add_latent(g, e, l, j, w[0] * v);
    }
    // Upper side: targets j + i in lo..hi.
    const int iu0 = std::max(1, lo - j), iu1 = std::min(nw, hi - j);
    for (int i = iu0; i <= iu1; ++i) counts(j + i) += w[i] * v;
    // Lower side: targets j - i in lo..hi.
    const int il0 = std::max(1, j - hi), il1 = std::min(nw, j - lo);
    for (int i = il0; i <= il1; ++i) counts(j - i) += w[i] * v;
    if (latent) {
        for (int i = iu0; i <= iu1; ++i) add_latent(g, e, l, j + i, w[i] * v);
        for (int i = il0; i <= il1; ++i) add_latent(g, e, l, j - i, w[i] * v);
    }
}

// Regularised incomplete gamma ratios P and Q = 1 - P of the gamma distribution (shape alpha,
// rate beta) at distance x (0 below 0). ok is false where single precision cannot give them.
struct GammaCdf {
    float p = 0.0f, q = 1.0f;
    bool ok = true;
};
GammaCdf gamma_cdf(float x, float alpha, float beta) {
    GammaCdf c;
    if (x <= 0.0f) return c;
    incomplete_gamma_ratio(alpha, x * beta, c.p, c.q, 0);
    c.ok = c.p <= 1.0f;
    return c;
}

// Integral of the gamma density over [a, b] (a < b) from the ratios at its ends: P differences
// on the lower side, Q differences on the upper side, so that small tail weights keep their
// precision. Where the ratios cannot be had, Romberg integration of the density (with a cap
// on its levels).
float gamma_interval(float a, float b, const GammaCdf& ca, const GammaCdf& cb, float alpha,
                     float beta) {
    if (b <= 0.0f) return 0.0f;
    if (ca.ok && cb.ok) return std::max(ca.p < 0.5f ? cb.p - ca.p : ca.q - cb.q, 0.0f);
    std::array<float, 16> table{};
    int levels = static_cast<int>(table.size());
    const float lo = std::max(a, 0.0f);
    float step = (b - lo) / 5555.0f;
    float result = 0.0f, error = 0.0f;
    int status = 0;
    step_integrate(lo, b, 1e-7f, levels, step,
                   [](float x, float s, float r) { return gamma_density(x, s, r); }, alpha, beta,
                   table, result, error, status);
    return std::max(result, 0.0f);
}

// Adds every source of the piece unspread to counts (channels of counts only).
void add_unspread(bool latent, int g, int e, int l) {
    SecondaryArrays& sa = secondary_arrays;
    const PieceHandoff& p = piece_handoff;
    const int cmax = static_cast<int>(sa.counts.ubound(1));
    for (int s = -p.conv_lo_off; s <= p.conv_hi_off; ++s) {
        const int ch = p.yield_channel + s;
        if (ch < 1 || ch > cmax) continue;
        sa.counts(ch) += sa.values(s);
        if (latent) sa.b_ijk(g, e, l, ch) += sa.values(s);
    }
    if (latent) {
        int& lo = sa.b_ijk_index(g, e, l, 1);
        int& hi = sa.b_ijk_index(g, e, l, 2);
        lo = std::min(lo, std::max(p.yield_channel - p.conv_lo_off, 1));
        hi = std::max(hi, std::min(p.yield_channel + p.conv_hi_off, cmax));
    }
}

}  // namespace

namespace {

// Four doubles or floats that the compiler keeps in vector registers (two halves each without
// 256-bit registers).
typedef double Double4 __attribute__((vector_size(4 * sizeof(double))));
typedef float Float4 __attribute__((vector_size(4 * sizeof(float))));

// Weights w[1..nw] of the Gaussian kernel of ratio q = exp(-1 / (8 sigma^2)) and norm inv_norm,
// and the sum of the rounded weights in the order of their lanes. Weight j is Simpson's rule
// over channel j of the Gaussian sampled at half-channel steps, s(i) = exp(-(i/2)^2 /
// (2 sigma^2)) = q^(i^2): w_j = (s(2j-1) + s(2j+1)) / 6 + 2 s(2j) / 3, times inv_norm. The
// samples come from product chains in double, four weights at a time in independent lanes
// (j = j0 .. j0 + 3): lane j steps to j + 4 by multiplying s(2j-1), s(2j+1) and s(2j) with
// q^(32j+48), q^(32j+80) and q^(32j+64); those factors grow by q^128 from one step to the next.
// The weights are formed in double and rounded once. Every lane does the same operations in
// the same order however wide the registers are, so both builds below give the same numbers
// (no contraction into fused multiply-adds: the project compiles with -ffp-contract=off).
[[gnu::always_inline]] inline double gauss_weights(float* w, int nw, double q, double inv_norm) {
    const double q2 = q * q, q4 = q2 * q2, q8 = q4 * q4, q16 = q8 * q8, q32 = q16 * q16;
    const double q64 = q32 * q32, q128 = q64 * q64;
    // s(1) .. s(9) by the chain s(i + 1) = s(i) q^(2i + 1).
    double s[10] = {};
    s[1] = q;
    double f = q;
    for (int i = 1; i < 9; ++i) {
        f *= q2;  // q^(2i + 1)
        s[i + 1] = s[i] * f;
    }
    const double c_side = inv_norm / 6.0, c_mid = inv_norm * (2.0 / 3.0);
    const double q80 = q64 * q16;  // q^(32j+48) at j = 1
    const double q112 = q80 * q32;
    Double4 lo = {s[1], s[3], s[5], s[7]}, hi = {s[3], s[5], s[7], s[9]};
    Double4 mid = {s[2], s[4], s[6], s[8]};
    Double4 lo_f = {q80, q112, q80 * q64, q112 * q64};
    Double4 hi_f = lo_f * q32, mid_f = lo_f * q16;
    Double4 sum = {0.0, 0.0, 0.0, 0.0};
    int j0 = 1;
    for (; j0 + 3 <= nw; j0 += 4) {
        const Float4 wf = __builtin_convertvector((lo + hi) * c_side + mid * c_mid, Float4);
        std::memcpy(w + j0, &wf, sizeof wf);
        sum += __builtin_convertvector(wf, Double4);
        lo *= lo_f;
        hi *= hi_f;
        mid *= mid_f;
        lo_f *= q128;
        hi_f *= q128;
        mid_f *= q128;
    }
    if (j0 <= nw) {
        // The last 1 .. 3 weights: the lanes past nw neither stored nor summed; those stored
        // added one by one to the first lane's sum.
        const Float4 wf = __builtin_convertvector((lo + hi) * c_side + mid * c_mid, Float4);
        const int rest = nw - j0 + 1;
        std::memcpy(w + j0, &wf, sizeof(float) * static_cast<std::size_t>(rest));
        for (int i = 0; i < rest; ++i) sum[0] += w[j0 + i];
    }
    return (sum[0] + sum[2]) + (sum[1] + sum[3]);
}

double gauss_weights_base(float* w, int nw, double q, double inv_norm) {
    return gauss_weights(w, nw, q, inv_norm);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same in 256-bit registers where the processor has them.
[[gnu::target("avx2")]] double gauss_weights_avx2(float* w, int nw, double q, double inv_norm) {
    return gauss_weights(w, nw, q, inv_norm);
}
const bool have_avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
#else
const bool have_avx2 = false;
double gauss_weights_avx2(float* w, int nw, double q, double inv_norm) {
    return gauss_weights(w, nw, q, inv_norm);
}
#endif

}  // namespace

float piece_table_fwhm(int g, int e, float E, int& row) { return table_value_from_row(g, e, 2, E, row); }

int gauss_kernel_reach(float fwhm, float gain) {
    const float sigma = std::max(fwhm, 0.0f) / fwhm_per_sigma / gain;
    return std::max(reach_within(cut_1e5 * sigma, 0, big_channel) + 1, 5) + 1;
}

int build_gauss_kernel(int g, float sigma) {
    SecondaryArrays& sa = secondary_arrays;
    model.strag.sigfwhm(g) = sigma;
    const int nw = std::min(std::max(reach_within(cut_1e5 * sigma, 0, big_channel) + 1, 5),
                            model.kind.nchannels(g) - 1);
    model.strag.kernel_halfwidth(g) = nw;
    if (nw < 0) return nw;
    // One exponential per kernel: q = exp(-1 / (8 sigma^2)), the samples are its powers.
    const double q = std::exp(-1.0 / (8.0 * static_cast<double>(sigma) * sigma));
    const double inv_norm = 1.0 / (static_cast<double>(constants.sqrt_2pi) * sigma);
    float* w = &sa.dsigmad(0, g);
    w[0] = static_cast<float>((q / 3.0 + 2.0 / 3.0) * inv_norm);
    const double side = have_avx2 ? gauss_weights_avx2(w, nw, q, inv_norm)
                                  : gauss_weights_base(w, nw, q, inv_norm);
    const float total = static_cast<float>(w[0] + 2.0 * side);
    if (total > 1.0f)
        for (int j = 0; j <= nw; ++j) w[j] /= total;
    return nw;
}

void convolute_gauss(int e, int l, int q) {
    const int g = run_state.iong;
    PieceHandoff& p = piece_handoff;
    const float fwhm = table_value_from_row(g, e, q, p.yield_energy, p.depthres_row);
    // A vanishing width would make the kernel infinite; 0.001 channel keeps it a delta.
    const float sigma =
        std::max(fwhm / fwhm_per_sigma / model.geo.exp_par(ExpPar::calib_gain, g), 0.001f);
    if (p.yield_channel >= p.margin_from) widen_margin(g, sigma, cut_1e2);
    const int nw = build_gauss_kernel(g, sigma);
    int lo = 0, hi = 0;
    fitted_range(g, lo, hi);
    const bool latent = bayes_switches.bi_flag;
    const SecondaryArrays& sa = secondary_arrays;
    for (int s = -p.conv_lo_off; s <= p.conv_hi_off; ++s)
        spread_gauss_source(g, e, l, p.yield_channel + s, sa.values(s), nw, lo, hi, latent, false);
}

void convolute_gauss_channels(int e, float energy, int l) {
    const int g = run_state.iong;
    const float fwhm = table_value_nra(g, e, energy);
    if (fwhm > 0.0f) {
        const float sigma = fwhm / fwhm_per_sigma / model.geo.exp_par(ExpPar::calib_gain, g);
        widen_margin(g, sigma, cut_1e2);
        build_gauss_kernel(g, sigma);
    }
    const int nw = model.strag.kernel_halfwidth(g);
    int lo = 0, hi = 0;
    fitted_range(g, lo, hi);
    spread_gauss_source(g, e, l, piece_handoff.yield_channel, secondary_arrays.values(0), nw, lo, hi,
                        bayes_switches.bi_flag, true);
}

void convolute_gamma(int e, int l, int q) {
    const int g = run_state.iong;
    SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    PieceHandoff& p = piece_handoff;
    const bool latent = bayes_switches.bi_flag;
    const int N = p.yield_channel;

    float d = table_value_from_row(g, e, q, p.yield_energy, p.depthres_row);
    if (q == 2) {
        // The detector's own width is applied to the whole spectrum afterwards: keep the
        // straggling part only (none when the table is narrower than the detector).
        const float det = sm.geo.exp_par(ExpPar::fwhm, g);
        d = std::sqrt(std::max(d * d - det * det, 0.0f));
    }
    if (d == 0.0f) {
        add_unspread(latent, g, e, l);
        return;
    }
    const float gain = sm.geo.exp_par(ExpPar::calib_gain, g);
    const float sigma = d / fwhm_per_sigma / gain;
    sm.strag.sigfwhm(g) = sigma;
    if (N >= p.margin_from) widen_margin(g, sigma, cut_1e3);

    // Distance of the piece below the surface edge, in channels.
    const float e0 = sm.geo.exp_par(ExpPar::beam_energy, g);
    const float ef = sm.kin.e0_beamfoil(g);
    const float edet_surface = sa.sublayer_channel(2);
    const float en = chan_to_energy(N);
    float h = 0.0f;
    if (ef == e0) {
        h = (edet_surface - en) / gain;
    } else if (sm.kind.flag_rbs(g) || sm.kind.flag_erda(g)) {
        h = (edet_surface - en + (ef - e0) * sm.kin.recoi(e, g)) / gain;
    } else {
        const float a = sm.reac.anra(g), b = sm.reac.bnra(g), c = sm.reac.cnra(g);
        const float u0 = std::sqrt(e0 / 1000.0f) * a;
        const float t = u0 + std::sqrt(e0 * c / 1000.0f + b + u0 * u0);
        const float uf = std::sqrt(ef / 1000.0f) * a;
        const float o = uf + std::sqrt(ef * c / 1000.0f + b + uf * uf);
        h = ((o * o - t * t) * 1000.0f + edet_surface - en) / gain;
    }
    if (h <= 0.0f) {
        add_unspread(latent, g, e, l);
        return;
    }
    if (h < 0.25f) h = 0.25f;
    const float alpha = (h / sigma) * (h / sigma);
    const float beta = h / (sigma * sigma);

    // Deepest distance of the kernel: where the density has fallen below 1e-5.
    const int nch = sm.kind.nchannels(g);
    float xmax = h + cut_1e5 * sigma;
    while (gamma_density(xmax, alpha, beta) > 1e-5f) {
        if (1.2f * xmax > static_cast<float>(nch)) break;
        xmax *= 1.2f;
    }
    const int cmax = static_cast<int>(sa.counts.ubound(1));
    const int M = std::max(N + reach_within(h - 0.5f - xmax, -big_channel, big_channel), 1);
    const int L = std::min(N + reach_within(h + 0.5f - std::max(h - cut_1e5 * sigma, 0.0f), -big_channel,
                                             big_channel),
                           cmax);
    if (L < M) return;

    // Channel c covers the distances [h - 0.5 - (c - N), h + 0.5 - (c - N)] below the edge.
    float* w = &sa.dsigmad_gamma(1, g);
    // Neighbouring channels share their boundary: one pair of ratios per boundary, from the
    // edge side down.
    float total = 0.0f;
    float lower = h - 0.5f - static_cast<float>(L - N);
    GammaCdf c_lower = gamma_cdf(lower, alpha, beta);
    for (int c = L; c >= M; --c) {
        const float upper = lower + 1.0f;
        const GammaCdf c_upper = gamma_cdf(upper, alpha, beta);
        w[c - M] = gamma_interval(lower, upper, c_lower, c_upper, alpha, beta);
        total += w[c - M];
        lower = upper;
        c_lower = c_upper;
    }
    if (total > 1.0f) {
        for (int c = M; c <= L; ++c) w[c - M] /= total;
    } else if (alpha < 1.0f && total < 1.0f) {
        w[L - M] += 1.0f - total;
    }

    for (int s = -p.conv_lo_off; s <= p.conv_hi_off; ++s) {
        const float v = sa.values(s);
        const int c0 = std::max(M, 1 - s), c1 = std::min(L, cmax - s);
        for (int c = c0; c <= c1; ++c) sa.counts(c + s) += w[c - M] * v;
        if (latent)
            for (int c = c0; c <= c1; ++c) add_latent(g, e, l, c + s, w[c - M] * v);
    }
}

}  // namespace vyk
