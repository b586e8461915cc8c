#include "sim/resonance_nrp.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/platform.hpp"
#include "sim/gauss_simpson.hpp"
#include "util/incomplete_gamma.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

constexpr float cut_sigmas = 4.798526f;      // sqrt(2 ln 1e5)
constexpr float loss_sigmas = 4.291932f;     // sqrt(2 ln 1e4)
constexpr float sqrt_2pi = 2.5066283f;
constexpr int gauss_steps = 50;              // Gaussian shape: steps on each side
constexpr int max_bins = 500;                // gamma shape: loss bins (0 .. n)
constexpr int max_margin = 200;              // beam-spread kernel, bins on each side
constexpr int max_list = 2 * 5001 + 3;       // energies of one sub-layer (2 nx + 3)

// Running integral of segment k at energy E.
float running_integral(const ResonanceTable& t, int k, float E) {
    const float dx = E - t.x[k];
    const float slope = (t.y[k + 1] - t.y[k]) / (t.x[k + 1] - t.x[k]);
    return t.C[k] + (2.0f * t.y[k] + slope * dx) * dx / 2.0f;
}

int index_at(const ResonanceTable& t, float E) {
    float q = E / t.step;
    int k = q >= static_cast<float>(t.nindex) ? t.nindex : static_cast<int>(q);
    if (k < 0) k = 0;
    return t.index[k];
}

// Normalised Simpson weights of the Gaussian shape: the samples at half steps of
// 4.798526 s / 50 do not depend on s.
struct GaussWeights {
    std::array<float, gauss_steps + 1> w{};
    GaussWeights() {
        std::array<float, 2 * gauss_steps + 2> h{};
        simpson_gauss_weights(cut_sigmas / gauss_steps, gauss_steps, h, w);
        float sum = w[0];
        for (int k = 1; k <= gauss_steps; ++k) sum += 2.0f * w[k];
        for (float& v : w) v /= sum;
    }
};
const GaussWeights gauss_weights_table;

// Scratch of the gamma shape: bin probabilities with room for the beam-spread margin, and the
// beam-spread kernel.
struct GammaScratch {
    std::array<float, max_bins + 1> p{};
    std::array<float, max_bins + 1 + 2 * max_margin> q{};
    std::array<float, max_margin + 1> u{};
    std::array<float, 2 * max_margin + 2> g{};
};
GammaScratch gamma_scratch;

// Work lists of the sub-layer mean: energies, spreads and values.
struct SetupScratch {
    std::array<float, max_list> E{}, s{}, f{};
};
SetupScratch setup_scratch;

void pause_with(const char* first) {
    screen(first);
    platform::console_wait_enter();
    screen("Will ignore this energy and continue to next value");
    platform::console_wait_enter();
}

float log_gamma_lanczos(float a) {
    return std::log(2.5066283f + 225.52559f / a - 268.29596f / (a + 1.0f) +
                    80.903084f / (a + 2.0f) - 5.0075788f / (a + 3.0f) +
                    0.011468490f / (a + 4.0f)) +
           (a - 0.5f) * std::log(a + 4.65f) - (a + 4.65f);
}

// Probability of a gamma(alpha, rate beta) loss between a and b (a <= b), from the regularised
// incomplete gamma function; the upper tail is taken from Q where it is the smaller.
float gamma_bin(float alpha, float beta, float a, float b) {
    if (!(b > a)) return 0.0f;
    float pa = 0.0f, qa = 1.0f, pb = 0.0f, qb = 1.0f;
    if (a > 0.0f) incomplete_gamma_ratio(alpha, beta * a, pa, qa, 0);
    incomplete_gamma_ratio(alpha, beta * b, pb, qb, 0);
    if (pa == 2.0f || pb == 2.0f) return 0.0f;
    return beta * a > alpha ? std::max(qa - qb, 0.0f) : std::max(pb - pa, 0.0f);
}

float gamma_shape(float E, float s, float sb, float Emax, const ResonanceTable& t) {
    float ss = s;
    if (sb > 0.0f) {
        if (sb > s) {
            pause_with("Something is wrong in resonance_nrp; sigma is smaller than beam energy spread");
            return 0.0f;
        }
        ss = std::sqrt(s * s - sb * sb);
    }
    if (!(ss > 0.0f)) return resonance_interval_integral(E, sb > 0.0f ? sb : 0.01f, t);
    float L = Emax - E;
    if (L < 0.0f) {
        pause_with("Something is wrong in resonance_nrp; energy larger than maximum energy");
        return 0.0f;
    }
    if (L < 1e-4f) L = 1e-4f;
    const float alpha = (L / ss) * (L / ss);
    const float beta = L / (ss * ss);
    const float lg = log_gamma_lanczos(alpha);
    const float lnb = std::log(beta);
    auto pdf = [&](float x) {
        if (x < 0.0f) return 0.0f;
        const float lx = x >= 1e-4f ? std::log(x) : -9.2103405f;
        const float xx = std::max(x, 1e-4f);
        return std::exp(alpha * lnb - beta * xx + (alpha - 1.0f) * lx - lg);
    };

    // Loss bins from the largest loss down to the smallest.
    GammaScratch& G = gamma_scratch;
    const int n = std::min(static_cast<int>(100.0f * ss / L) + 100, max_bins);
    float xhi = L + loss_sigmas * ss;
    for (int guard = 0; guard < 200 && pdf(xhi) > 1e-5f; ++guard) xhi *= 1.2f;
    const float xlo = std::max(L - loss_sigmas * ss, 0.0f);
    const float D = (xlo - xhi) / static_cast<float>(n);
    const float aD = std::fabs(D);
    float S = 0.0f;
    for (int k = 0; k <= n; ++k) {
        const float ck = std::max(xhi + static_cast<float>(k) * D, 0.0f);
        const float a = std::max(ck - aD / 2.0f, 0.0f);
        G.p[k] = gamma_bin(alpha, beta, a, ck + aD / 2.0f);
        S += G.p[k];
    }
    if (S > 1.000001f) {
        for (int k = 0; k <= n; ++k) G.p[k] /= S;
    } else if (S < 0.999999f) {
        if (alpha < 1.0f)
            G.p[n] += 1.0f - S;
        else if (S > 0.0f)
            for (int k = 0; k <= n; ++k) G.p[k] /= S;
    }

    // The beam's own spread, when its kernel spans more than a third of a bin.
    int nb = 0;
    float* q = G.p.data();  // q(k) for k = -nb .. n + nb at q[k + nb]
    if (aD < 3.0f * cut_sigmas * sb) {
        nb = std::min(static_cast<int>(cut_sigmas * sb / aD) + 1, max_margin);
        simpson_gauss_weights(aD / sb, nb, G.g, G.u);
        float sum = G.u[0];
        for (int i = 1; i <= nb; ++i) sum += 2.0f * G.u[i];
        for (int i = 0; i <= nb; ++i) G.u[i] /= sum;
        for (int k = -nb; k <= n + nb; ++k) {
            const int j0 = std::max(0, k - nb), j1 = std::min(n, k + nb);
            float acc = 0.0f;
            for (int j = j0; j <= j1; ++j) acc += G.p[j] * G.u[std::abs(k - j)];
            G.q[k + nb] = acc;
        }
        q = G.q.data();
    }

    // Each bin at the surface energy less its loss.
    float r = 0.0f;
    for (int k = -nb; k <= n + nb; ++k) {
        const float w = q[k + nb];
        if (w == 0.0f) continue;
        r += w * resonance_interval_integral(E + L - (xhi + static_cast<float>(k) * D), aD, t);
    }
    return r;
}

}  // namespace

float resonance_interval_integral(float Ec, float width, const ResonanceTable& t) {
    float w = std::fabs(width);
    const float G = std::max(Ec - w / 2.0f, 0.0f);
    const float H = std::max(Ec + w / 2.0f, 0.0f);
    float centre = Ec;
    if (G == 0.0f) {
        if (H == 0.0f) return 0.0f;
        w = H;
        centre = H / 2.0f;
    }
    const int nx = t.nx;
    if (nx < 1) return nx == 0 ? t.y[0] : 0.0f;
    int i = index_at(t, G);
    while (i < nx && G > t.x[i + 1]) ++i;
    int j = index_at(t, H);
    while (j < nx && H > t.x[j + 1]) ++j;
    if (i >= nx || j >= nx) return t.y[nx];
    if (i == j)
        return t.y[i] + (t.y[i + 1] - t.y[i]) * (centre - t.x[i]) / (t.x[i + 1] - t.x[i]);
    return (running_integral(t, j, H) - running_integral(t, i, G)) / w;
}

float resonance_nrp(float E, float s, int shape, float sb, float Emax, const ResonanceTable& t) {
    if (shape == 1) {
        if (!(s > 0.0f)) return resonance_interval_integral(E, 0.0f, t);
        const float d = cut_sigmas * s / gauss_steps;
        const auto& w = gauss_weights_table.w;
        float r = w[0] * resonance_interval_integral(E, d, t);
        for (int k = 1; k <= gauss_steps; ++k) {
            const float off = static_cast<float>(k) * d;
            r += w[k] * (resonance_interval_integral(E + off, d, t) +
                         resonance_interval_integral(E - off, d, t));
        }
        return r;
    }
    if (shape == 2) return gamma_shape(E, s, sb, Emax, t);
    return 0.0f;
}

float resonance_setup(int& pointer, float Etop, float Ebottom, float sTop, float sBottom,
                      float& carried, int shape, float sb, float Emax, const ResonanceTable& t) {
    SetupScratch& W = setup_scratch;
    // 1. Energies: the top, the table energies inside with the midpoints before them, the
    // bottom. Even positions bound the panels, odd positions are their midpoints.
    int n = 0;
    W.E[n++] = Etop;
    int j = std::min(pointer, t.nx);
    while (j >= 1 && t.x[j] >= Etop) --j;
    while (j >= 1 && t.x[j] > Ebottom) {
        if (n + 4 > max_list) break;
        W.E[n] = (W.E[n - 1] + t.x[j]) / 2.0f;
        W.E[n + 1] = t.x[j];
        n += 2;
        --j;
    }
    while (j >= 1 && t.x[j] > Ebottom) --j;
    pointer = j;
    W.E[n] = (W.E[n - 1] + Ebottom) / 2.0f;
    W.E[n + 1] = Ebottom;
    n += 2;

    // 2. Spreads: the variance linear in energy between the ends.
    const float vt = sTop * sTop, vb = sBottom * sBottom;
    W.s[0] = sTop;
    W.s[n - 1] = sBottom;
    for (int i = 1; i < n - 1; ++i) {
        const float v = Etop != Ebottom ? vt + (W.E[i] - Etop) * (vt - vb) / (Etop - Ebottom)
                                        : (vt + vb) / 2.0f;
        W.s[i] = std::sqrt(std::max(v, 0.0f));
    }

    // 3. Values; the top one from the sub-layer above when known.
    W.f[0] = carried >= 0.0f ? carried : resonance_nrp(Etop, sTop, shape, sb, Emax, t);
    for (int i = 1; i < n; ++i) W.f[i] = resonance_nrp(W.E[i], W.s[i], shape, sb, Emax, t);
    carried = W.f[n - 1];

    // 4. Simpson's rule over the panels.
    if (!(Etop != Ebottom)) return (W.f[0] + 4.0f * W.f[1] + W.f[2]) / 6.0f;
    float sum = 0.0f;
    for (int i = 0; i + 2 < n; i += 2)
        sum += (W.E[i] - W.E[i + 2]) / 6.0f * (W.f[i] + 4.0f * W.f[i + 1] + W.f[i + 2]);
    return sum / (Etop - Ebottom);
}

float weighted_triple_sum(int n, std::span<const float> A, float a, std::span<const float> v,
                          std::span<const float> B, float b, float r, float s) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += v[i] * A[i] * B[i];
    return 0.0062415097f * a * b * r * sum + s;
}

}  // namespace vyk
