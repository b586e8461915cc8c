// Pile-up algorithms. Single precision as the rest of the model; the inner loops run on the
// scratch spectra of pileup_work through plain pointers (entry c - 1 is channel c), the result
// arrays pup, pupgains and puplosses of the model are touched once per result channel.
#include "pileup/pileup_algorithms.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "model/dimension_counts.hpp"
#include "model/energy_calibration.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "util/checked_int.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"

namespace vyk {

PileupState pileup_state;
PileupWork pileup_work;

void reserve_pileup_work(int nch) {
    PileupWork& w = pileup_work;
    if (nch <= w.capacity) return;
    const std::size_t n2 = std::size_t(2) * std::size_t(nch) + 2;
    for (std::vector<float>* v : {&w.energy, &w.estimate, &w.pairs, &w.smear, &w.gains,
                                  &w.triple, &w.dist, &w.pair_dist, &w.copy, &w.saved})
        v->assign(n2, 0.0f);
    w.capacity = nch;
}

void reserve_pair_tables(int n) {
    PileupWork& w = pileup_work;
    if (n <= w.pair_tables.capacity) return;
    w.pair_tables.reserve(n);
    w.pair_sums.assign(2 * std::size_t(n + 1), 0.0);
}

void reset_pileup_state() {
    pileup_state = PileupState{};
    pileup_work = PileupWork{};
}

namespace {

// A message line built in pieces: the methods write some texts without a line end and go on
// in the same line later.
struct OpenLine {
    std::string text;
    void add(const std::string& piece) { text += piece; }
    void end(const std::string& piece) {
        screen_and_log(text + piece);
        text.clear();
    }
};

// Channel of the energy that, added to that of channel j, gives that of channel X:
// max(1, int(0.5 + energy_to_chan(E(X) - E(j)))); `over` (a value above every channel asked
// for) when the calibration gives no finite channel.
int sum_channel(const float* E, int X, int j, int over) {
    const float v = 0.5f + energy_to_chan(E[X - 1] - E[j - 1]);
    if (!(v < float(over))) return over;
    // A tiny gain or a huge offset gives channels far below the first: held at 1.
    return to_int_within(v, 1, over, "the channel of a pile-up sum");
}

float* pup_ptr() { return &secondary_arrays.pup(1); }

// Spectrum of the sums of a pulse of s with one of y: out(X), X = 1..n2, sums over the first
// pulse j < X the product s(j) y(c) of the channel c that adds to j to give X, c = 1..m.
void sum_spectrum(const float* E, int n2, const float* s, const float* y, int m, float* out) {
    for (int X = 1; X <= n2; ++X) {
        float sum = 0.0f;
        for (int j = 1; j <= X - 1; ++j) {
            if (s[j - 1] == 0.0f) continue;
            const int sc = sum_channel(E, X, j, m + 1);
            if (sc <= m) sum += s[j - 1] * y[sc - 1];
        }
        out[X - 1] = sum;
    }
}

// The arrays of one calculation: the scratch spectra of pileup_work and the result arrays pup,
// pupgains and puplosses (len = nchcompr_max channels each).
struct CalculationArrays {
    const float* E;  // channel energies
    float* s;        // estimate
    float* A;        // pair spectrum
    float* smear;
    float* G;        // gain spectrum
    float* Tr;       // triple spectrum
    float* p;        // pulse-height distribution
    float* pg;       // distribution of the pair pulses
    float* pup;
    float* gains;
    float* losses;
    int len;
};

// The arrays of a calculation that starts, its results cleared.
CalculationArrays start_calculation() {
    PileupWork& w = pileup_work;
    const CalculationArrays a{.E = w.energy.data(),
                              .s = w.estimate.data(),
                              .A = w.pairs.data(),
                              .smear = w.smear.data(),
                              .G = w.gains.data(),
                              .Tr = w.triple.data(),
                              .p = w.dist.data(),
                              .pg = w.pair_dist.data(),
                              .pup = pup_ptr(),
                              .gains = &secondary_arrays.pupgains(1),
                              .losses = &secondary_arrays.puplosses(1),
                              .len = int(secondary_arrays.pup.size())};
    for (float* v : {a.pup, a.gains, a.losses}) std::fill(v, v + a.len, 0.0f);
    return a;
}

// Estimate s(c) = max(0, data(c) - pup(c)) for c = 1..n, zero for n + 1..2n.
void fill_estimate(int n, float* s) {
    const int g = run_state.iong;
    const float* pup = pup_ptr();
    for (int c = 1; c <= n; ++c) s[c - 1] = std::max(0.0f, secondary_arrays.data(c, g) - pup[c - 1]);
    std::fill(s + n, s + 2 * n, 0.0f);
}

// Fast method, partial overlap: a sum pulse of nominal channel k is recorded at f k, f over
// [1 - gamma, 1] with density 1/(2 sqrt(gamma) sqrt(1 - f)); 48 interior points of an open
// 49-interval rule.
void smear_partial_overlap(int n2, float gamma, float* A, float* B) {
    std::copy(A, A + n2, B);
    std::fill(A, A + n2, 0.0f);
    for (int u = 1; u <= 48; ++u) {
        const float f = (1.0f - gamma) + (float(u) / 49.0f) * gamma;
        float w = 1.0f;
        if (u == 1 || u == 48) w = 2.2916667f;
        else if (u == 2 || u == 47) w = 0.16666667f;
        else if (u == 3 || u == 46) w = 1.375f;
        const float root = std::sqrt(1.0f - f);
        for (int k = 1; k <= n2; ++k) {
            const float x = f * float(k);
            const int lo = int(x);
            const int hi = lo + 1;
            const float v = w * B[k - 1] / root;
            if (lo >= 1 && lo <= n2) A[lo - 1] += (float(hi) - x) * v;
            if (hi >= 1 && hi <= n2) A[hi - 1] += (1.0f - (float(hi) - x)) * v;
        }
    }
    const float scale = (gamma / 49.0f) / (2.0f * std::sqrt(gamma));
    for (int X = 0; X < n2; ++X) A[X] *= scale;
}

// Poisson probability e (1 - e), e = exp(-t R), that a pulse has a neighbour within t.
float pile_probability(float t, float rate) {
    const float e = std::exp(-t * rate);
    return e * (1.0f - e);
}

}  // namespace

float zero_energy_channel() {
    const int g = run_state.iong;
    const float c2 = model.geo.exp_par(ExpPar::calib_quadratic, g);
    const float c1 = model.geo.exp_par(ExpPar::calib_gain, g);
    const float c0 = model.geo.exp_par(ExpPar::calib_offset, g);
    const float d = c1 * c1 - 4.0f * c2 * c0;
    if (d > 0.0f && c2 != 0.0f) return (std::sqrt(d) - c1) / (2.0f * c2);
    if (c1 == 0.0f) return 0.0f;  // no gain: no zero point to speak of
    return -c0 / c1;
}

void extrapolate_low_channels(int L, float* s) {
    const int g = run_state.iong;
    // The means of the least-squares line in double: mean(x^2) - mean(x)^2 of three
    // neighbouring channels is 2/3 against x^2 of the channel, which single precision loses
    // for channels of a few hundred.
    double mx = 0.0, my = 0.0, mxy = 0.0, mxx = 0.0;
    float y0 = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const double x = double(L + k);
        const float y = secondary_arrays.data(L + k, g) - secondary_arrays.pup(L + k);
        if (k == 0) y0 = y;
        mx += x;
        my += y;
        mxy += x * y;
        mxx += x * x;
    }
    mx /= 3.0;
    my /= 3.0;
    mxy /= 3.0;
    mxx /= 3.0;
    const double b = (mxy - mx * my) / (mxx - mx * mx);
    const double v = my - b * mx;
    for (int c = 1; c <= L; ++c) s[c - 1] = b > 0.0 ? y0 : float(b * double(c) + v);
}

PileupUnfold pileup_fast(const PileupConstants& k) {
    const int g = run_state.iong;
    const PileupArrays& pile = model.pile;
    const int n = k.n;
    const int n2 = 2 * n;
    const float T = pile.livetime(g);
    const bool pur_flag = pile.flag_pur(g);
    const float pur = pile.pur(g);
    // The fast method has no separate gains and losses; the arrays are left empty rather than
    // holding an earlier spectrum's values.
    const auto [E, s, A, smear, G, Tr, p, pg, pup, gains, losses, len] = start_calculation();
    PileupUnfold out;

    for (int it = 1; it <= k.iterations; ++it) {
        // 1. Estimate, extended below the discriminator; without one the two lowest channels
        // (noise) are left out.
        fill_estimate(n, s);
        if (k.lld_flag) {
            extrapolate_low_channels(k.lld_channel, s);
        } else {
            s[0] = 0.0f;
            if (n2 > 1) s[1] = 0.0f;
        }
        // 2. Pair spectrum.
        sum_spectrum(E, n2, s, s, n, A);
        float C = 0.0f;
        for (int c = 0; c < n; ++c) C += s[c];
        // 3. Partial overlap.
        const float gamma = pile.gamma_amsel(g);
        if (pile.pileup_method(g) == 2 && gamma > 0.0f)
            smear_partial_overlap(n2, gamma, A, smear);
        // 4. Nothing to pile up.
        float Z = 0.0f;
        for (int X = 0; X < n2; ++X) Z += A[X];
        if (Z == 0.0f) return PileupUnfold{};
        // 5. Losses: every pile-up event removes two single pulses.
        const float R = C / T;
        const float P = pile_probability(k.tau1, R);
        out.rate_before = it > 1 ? out.rate : 0.0f;
        out.rate = R;
        out.probability = P;
        for (int c = 0; c < n; ++c) pup[c] = -2.0f * P * s[c];
        const float Pg = pur_flag ? pile_probability(pur, R) : P;
        // 6. Probabilities of the last iteration.
        if (it == k.iterations)
            screen_and_log(" prob of losing/gaining counts to pileup in geo " + fmt_i(g, 2) + " is" +
                           " " + fmt_e(P, 11, 4) + " " + fmt_e(Pg, 11, 4));
        // 7. Gains, in all P' C counts.
        for (int X = 0; X < n2; ++X) G[X] = Pg * C * A[X] / Z;
        for (int c = 0; c < n; ++c) pup[c] += G[c];
        // 8. New estimate.
        for (int c = 1; c <= n; ++c) s[c - 1] = std::max(0.0f, secondary_arrays.data(c, g) - pup[c - 1]);
        // 9. Triple spectrum: a single pulse on a pair pulse.
        sum_spectrum(E, n2, s, G, n2, Tr);
        float S1 = 0.0f, SG = 0.0f, ST = 0.0f;
        for (int c = 0; c < n; ++c) S1 += s[c];
        for (int X = 0; X < n2; ++X) {
            SG += G[X];
            ST += Tr[X];
        }
        // 10. Triple correction; its gains are skipped when no triple sum lies on the scale.
        const float e3 = std::exp(-k.tau1 * S1 / T);
        float V = e3 * (1.0f - e3) * (1.0f - e3);
        for (int c = 0; c < n; ++c) pup[c] -= V * (s[c] + G[c]);
        if (pur_flag) {
            const float ep = std::exp(-pur * S1 / T);
            V = ep * (1.0f - ep) * (1.0f - ep);
        }
        if (ST != 0.0f)
            for (int c = 0; c < n; ++c) pup[c] += SG * V * Tr[c] / ST;
    }
    out.found = true;
    return out;
}

namespace {

// What the sums of the 2009 method read besides the distribution.
struct Sums2009 {
    PairDelayTables& limits;
    const PulsePairSettings& ps;
    const float* E;
    double* losses;  // n sums of the losses
    double* gains;   // n sums of the gains
    int n, q, nzero;
    float tau2, pur, tw;
    int shaper;
    bool late_pairs;
    bool rising;  // E(c) does not fall over c = 1..n and half a channel is not negative
};

// Sums of the delay windows of one pulse pair over its result channels.
struct PairWindows {
    double own = 0.0;    // as the losses of the first pulse count them
    double other = 0.0;  // as the losses of the second pulse count them
};

// The pulse pair (first c1, second c2): its windows for the result channels c2..c1 + c2 summed
// for the losses, `own` without the late second pulses the shaper sees apart, `other` all of
// them; with gain_factor > 0 also the gains, gain_factor times the window the rejector cuts,
// into the result channels c2 + 1..n (those above c1 + c2 up to the first whose lower edge
// lies above the pair's sum on a rising scale). An empty window (t1 = t2, none at all, or a
// limit beyond tau2) adds nothing.
PairWindows pair_windows(const Sums2009& w, int c1, int c2, double gain_factor) {
    PairWindows out;
    EdgeMemo memo;
    const bool gains = gain_factor > 0.0;
    const float sum = w.E[c1 - 1] + w.E[c2 - 1];
    const int last = gains ? std::max(c1 + c2, w.n) : c1 + c2;
    for (int kk = c2; kk <= last; ++kk) {
        const bool loss = kk <= c1 + c2;
        const bool gain = gains && kk > c2 && kk <= w.n;
        if (!loss) {
            // On a rising scale, once the lower edge of kk lies at or above the sum of the
            // pair, so do both edges of every channel above it: no window for any of them.
            if (!gain || (w.rising && w.E[kk - 1] - w.ps.half_channel() >= sum)) break;
        }
        const PairLimits L = w.limits(c1, c2, kk, memo);
        if (!(L.t1 <= w.tau2) || L.bad || L.t1 == L.t2) continue;
        // The window the losses see (the baseline restorer may drop it) and, with a rejector,
        // the part of it the rejector lets through to the gains.
        const float seen = shaper_response_pair(w.ps, L.t1, L.t2, w.pur, c1, L.bad, false);
        if (gain) {
            const float cut =
                w.pur > 0.0f ? shaper_response_pair(w.ps, L.t1, L.t2, w.pur, c1, L.bad, true) : seen;
            w.gains[kk - 1] += gain_factor * double(cut);
        }
        if (!loss) continue;
        out.other += double(seen);
        // A second pulse that comes late enough to be seen on its own tail is not a pile-up
        // of this pair.
        bool excluded = false;
        if (!w.late_pairs) {
            const float x = L.t1 / w.tw;
            if (w.shaper == 1) {
                excluded = x > 1.0f;
            } else if (w.shaper == 2 && x > 1.0f) {
                const float bound =
                    ((x - std::sqrt(x * x - 1.0f)) * 2.0f * x - 1.0f) * std::exp(2.0f * x);
                excluded = w.E[kk - 1] / w.E[c2 - 1] < bound;
            }
        }
        if (!excluded) out.own += double(seen);
    }
    return out;
}

// The sums of the 2009 method into w.losses and w.gains (zero before). The losses of channel
// i1 sum over j the windows of the pair (i1, j) for the result channels j..i1 + j and those of
// (j, i1) for i1..i1 + j, each times F p(i1) p(j); the gains of channel i1 sum over the pairs of
// a first pulse j and a second kk < i1 (kk from max(-nzero, q)) the window of (j, kk) for i1
// that the rejector cuts, times F p(j) p(kk). Each pair of channels {a <= b} is worked out once
// both ways, and its delay limits serve the losses of a and b and the gains of both orders.
// The sums are kept in double: where the gains and losses of a channel nearly cancel, float
// sums of many terms lose the difference.
void pairs_2009(const Sums2009& w, float F, const float* p) {
    std::fill(w.losses, w.losses + w.n, 0.0);
    std::fill(w.gains, w.gains + w.n, 0.0);
    const int gain_first = std::max(-w.nzero, w.q);
    const auto gains_of = [&](int second) { return second >= gain_first && second <= w.n - 1; };
    for (int b = w.q; b <= w.n; ++b) {
        if (!(p[b - 1] > 0.0f)) continue;
        for (int a = w.q; a <= b; ++a) {
            if (!(p[a - 1] > 0.0f)) continue;
            const double f = double(F) * double(p[a - 1]) * double(p[b - 1]);
            const PairWindows ab = pair_windows(w, a, b, gains_of(b) ? f : 0.0);
            if (a == b) {
                w.losses[a - 1] -= f * (ab.own + ab.other);
                continue;
            }
            const PairWindows ba = pair_windows(w, b, a, gains_of(a) ? f : 0.0);
            w.losses[a - 1] -= f * (ab.own + ba.other);
            w.losses[b - 1] -= f * (ba.own + ab.other);
        }
    }
}

// What the pair kernels of the 1976 method read besides the channels.
struct Kernels1976 {
    const PulsePairSettings& ps;
    float a, pur;
    int n, q, nzero;
};

// Losses of the 1976 method into pup: the first pulse in i1 piles up with a pulse in j, the sum
// anywhere; F is the pair rate factor, p the distribution over q..n.
void losses_1976(const Kernels1976& m, float F, const float* p, float* pup) {
    for (int i1 = m.q; i1 <= m.n; ++i1) {
        if (!(p[i1 - 1] > 0.0f)) continue;
        float acc = 0.0f;
        for (int j = m.q; j <= m.n; ++j) {
            if (!(p[j - 1] > 0.0f)) continue;
            const float f = F * p[i1 - 1] * p[j - 1];
            // The window of the pair does not depend on which pulse came first unless the
            // restorer looks at the first one.
            float win = 0.0f;
            for (int kk = std::max(i1, j); kk <= i1 + j; ++kk) {
                const float w1 = pileup_pair_kernel(m.ps, m.a, m.pur, i1, j, kk, false);
                const float w2 = m.ps.blr_flag ? pileup_pair_kernel(m.ps, m.a, m.pur, j, i1, kk, false) : w1;
                win += w1 + w2;
            }
            acc -= f * win;
        }
        pup[i1 - 1] += acc;
    }
}

// Gains of the 1976 method in result channel i1 from a first pulse in j and a second in kk,
// into pup and G.
void gains_1976(const Kernels1976& m, float F, const float* p, float* pup, float* G) {
    for (int i1 = m.q; i1 <= m.n; ++i1) {
        float acc = 0.0f;
        for (int j = m.q; j <= i1 - 1; ++j) {
            if (!(p[j - 1] > 0.0f)) continue;
            for (int kk = std::max(i1 - j - m.nzero - 1, m.q); kk <= i1 - 1; ++kk) {
                if (!(p[kk - 1] > 0.0f)) continue;
                acc += F * p[j - 1] * p[kk - 1] * pileup_pair_kernel(m.ps, m.a, m.pur, j, kk, i1, true);
            }
        }
        pup[i1 - 1] += acc;
        G[i1 - 1] += acc;
    }
}

// Triple pile-up of the 1976 method into Tr: a single pulse (distribution p) on a pair pulse
// (distribution pg), lost from its channel and gained where the sum lands; F3 is the rate
// factor, kmax the highest result channel.
void triple_1976(const Kernels1976& m, float F3, int kmax, const float* p, const float* pg, float* Tr) {
    std::fill(Tr, Tr + 2 * m.n, 0.0f);
    for (int i1 = m.q; i1 <= m.n; ++i1) {
        const float v = 2.0f * p[i1 - 1] * F3;
        if (!(v > 0.0f)) continue;
        for (int j = m.q; j <= m.n; ++j) {
            const float gj = pg[j - 1] * v;
            if (!(gj > 0.0f)) continue;
            const int kend = std::min(i1 + j + m.nzero, kmax);
            for (int kk = std::max(i1, j); kk <= kend; ++kk)
                Tr[i1 - 1] -= pileup_pair_kernel2(m.ps, m.a, i1, j, kk) * gj;
        }
    }
    for (int i1 = m.q; i1 <= m.n; ++i1) {
        for (int j = m.q; j <= i1 - 1; ++j) {
            const float gj = p[j - 1] * F3;
            if (!(gj > 0.0f)) continue;
            for (int kk = std::max(i1 - m.nzero - j, m.q); kk <= i1 - 1; ++kk)
                Tr[i1 - 1] += pileup_pair_kernel(m.ps, m.a, m.pur, j, kk, i1, true) * gj * pg[kk - 1];
        }
    }
}

}  // namespace

PileupUnfold pileup_pair_methods(const PileupConstants& k) {
    const int g = run_state.iong;
    const PileupArrays& pile = model.pile;
    const PulsePairSettings& ps = k.pair;
    const int method = pile.pileup_method(g);
    const int n = k.n;
    const int q = k.q;
    const int nzero = k.nzero;
    const float T = pile.livetime(g);
    const float pur = pile.pur(g);
    const float a = k.a;
    const float tau2 = k.tau2;
    const int shaper = pile.shaper_filter(g);
    const bool late_pairs = pile.flag_first_pulse_lost(g);
    const float tw = pile.pilupfct(g);
    const auto [E, s, A, smear, G, Tr, p, pg, pup, gains, losses, len] = start_calculation();
    const int kmax_triple = 2 * dimension_counts.nchcompr_max;
    // The 2009 method's delay limits, with the shape parameters and delays they share.
    if (method == 4) reserve_pair_tables(n);
    PairDelayTables limits(ps, tau2, pileup_work.pair_tables, method == 4 ? n : 0);
    bool rising = ps.half_channel() >= 0.0f;
    for (int c = 2; c <= n; ++c) rising = rising && E[c - 1] >= E[c - 2];
    // The 2009 method's sums; other methods reserve none, and no pointer is formed past an
    // empty table.
    double* sums2009 = pileup_work.pair_sums.data();
    double* sums2009_second =
        sums2009 ? sums2009 + pileup_work.pair_tables.capacity + 1 : nullptr;
    const Sums2009 w2009{limits, ps, E, sums2009, sums2009_second,
                         n, q, nzero, tau2, pur, tw, shaper, late_pairs, rising};

    const Kernels1976 m1976{ps, a, pur, n, q, nzero};

    OpenLine line;
    line.add(std::string(18, ' '));
    std::fill(G, G + 2 * n, 0.0f);

    // Estimate, distribution p over q..n and count rate; S is returned.
    // Structured bindings cannot be captured before C++20; the lambda takes plain copies.
    auto distribution = [&, s = s, p = p](bool extend) {
        fill_estimate(n, s);
        if (extend && k.lld_flag) extrapolate_low_channels(k.lld_channel, s);
        float S = 0.0f;
        for (int c = q; c <= n; ++c) S += s[c - 1];
        std::fill(p, p + n, 0.0f);
        if (S > 0.0f)
            for (int c = q; c <= n; ++c) p[c - 1] = s[c - 1] / S;
        return S;
    };

    PileupUnfold out;
    out.found = true;
    float Rprev = 1e23f;
    for (int it = 1; it <= k.iterations; ++it) {
        const float S = distribution(true);
        const float R = S / T;
        const float P = R * k.tau1 * std::exp(-tau2 * R);
        line.end(list_line("prob pile-up=", P, "count rate=", R, "hz"));
        out.rate_before = it > 1 ? out.rate : 0.0f;
        out.rate = R;
        out.probability = P;
        if (std::fabs(R - Rprev) / Rprev <= 0.01f) break;
        const float F = R * R * std::exp(-tau2 * R);
        std::fill(pup, pup + len, 0.0f);
        std::fill(gains, gains + len, 0.0f);
        std::fill(losses, losses + len, 0.0f);
        line.add("lost... ");

        // Losses: the first pulse in i1 piles up with a pulse in j, the sum anywhere.
        if (method == 4) {
            pairs_2009(w2009, F, p);
            for (int i1 = q; i1 <= n; ++i1) pup[i1 - 1] = float(w2009.losses[i1 - 1]);
        } else {
            losses_1976(m1976, F, p, pup);
        }
        for (int c = 0; c < len; ++c) losses[c] = pup[c] * T;
        line.add("gained... ");
        std::fill(G, G + 2 * n, 0.0f);

        // Gains in result channel i1 from a first pulse in j and a second in kk.
        if (method == 4) {
            // Gains and losses added in double, so that a channel where they nearly cancel
            // keeps its difference.
            for (int i1 = q; i1 <= n; ++i1) {
                G[i1 - 1] = float(w2009.gains[i1 - 1]);
                pup[i1 - 1] = float(w2009.losses[i1 - 1] + w2009.gains[i1 - 1]);
            }
        } else {
            gains_1976(m1976, F, p, pup, G);
        }
        for (int c = 0; c < len; ++c) {
            pup[c] *= T;
            gains[c] = pup[c] - losses[c];
        }
        for (int c = 0; c < 2 * n; ++c) G[c] *= T;
        Rprev = R;
    }

    // The distribution of the pair pulses over the final estimate.
    const float S = distribution(false);
    const float R = S / T;
    std::fill(pg, pg + n, 0.0f);
    float sumG = 0.0f;
    for (int c = q; c <= n; ++c) {
        if (S > 0.0f) pg[c - 1] = G[c - 1] / S;
        sumG += G[c - 1];
    }
    const float RG = sumG / T;
    line.add("pile-up rate=" + fmt_f(RG, 10, 2) + " hz");

    // Triple pile-up: a single pulse on a pair pulse (1976 method).
    const bool triple = method == 3 && !(RG / R < 0.01f && !options.pure_simulation);
    if (!triple) {
        line.end("...do not calculate triple pileup");
    } else {
        line.end("...calculating triple pileup");
        const float F3 = R * R * std::exp(-tau2 * RG);
        triple_1976(m1976, F3, kmax_triple, p, pg, Tr);
        for (int c = 0; c < n; ++c) pup[c] += Tr[c] * T;
    }
    screen_and_log("ready geo " + fmt_i(g, 2));
    return out;
}

void pileup_expand(int n, int W) {
    float* y = pileup_work.copy.data();
    const int h = W / 2;
    for (FArray<float, 1>* arr :
         {&secondary_arrays.pup, &secondary_arrays.pupgains, &secondary_arrays.puplosses}) {
        float* v = &(*arr)(1);
        std::copy(v, v + n, y);
        // Each compressed channel's counts go once over its W channels.
        const float share = 1.0f / float(W);
        for (int m = 1; m <= n - 1; ++m) {
            const float y0 = y[m - 1];
            const float y1 = y[m];
            const bool step = (y0 * y1 <= 0.0f && !(y0 == 0.0f && y1 == 0.0f)) ||
                              std::fabs(y0 - y1) / std::fabs(y0 + y1) > 5.0f;
            for (int t = 0; t < W; ++t) {
                const int c = (m - 1) * W + h + 1 + t;
                const float val = step ? (t < h ? y0 : y1)
                                       : y0 + ((float(t) + 0.5f) / float(W)) * (y1 - y0);
                v[c - 1] = val * share;
            }
        }
        for (int c = 1; c <= std::min(h, n * W); ++c) v[c - 1] = y[0] * share;
        const int last = n >= 2 ? (n - 1) * W + h : h;
        for (int c = last + 1; c <= n * W; ++c) v[c - 1] = y[n - 1] * share;
    }
}

}  // namespace vyk
