// Pulse-pair timing of the pile-up correction: the delay windows of the 1976 and 2009 methods
// and the residual shaper response. Single precision throughout, as the pile-up sums that call
// these functions.
#include "pileup/pileup_pair_timing.hpp"

#include <algorithm>
#include <cmath>
#include <span>

namespace vyk {
namespace {

// One polynomial piece of degree 8, applying for x up to and including `upper`.
struct ShaperPiece {
    float upper;
    // Coefficients run in ascending order: a[m] multiplies x to the power m.
    float a[9];
};

// CR-RC shaper.
constexpr ShaperPiece shaper_pieces_1[] = {
    {7.5f,
     {1.0694926f, 0.17130399f, -0.25609732f, 0.04159431f, 0.0017627449f, -0.00024882198f,
      -0.00017179147f, 2.8270613e-05f, -1.23053e-06f}},
    {10.3f,
     {0.13510354f, -0.008968315f, -0.0024050195f, 5.0640367e-05f, 1.3936644e-05f, 1.898628e-06f,
      -1.0587251e-07f, -1.5503353e-08f, 7.7403406e-10f}},
    {12.7f,
     {0.012641993f, -0.00083202054f, -2.6162954e-05f, -2.7115423e-06f, -4.238356e-07f,
      4.9429126e-08f, 3.2367444e-09f, -7.299536e-11f, -1.0624111e-11f}},
    {15.0f,
     {-0.00012463797f, 0.00017083694f, 1.2549572e-07f, -1.5991288e-06f, 3.7932313e-08f,
      -3.1397178e-09f, 4.1547876e-11f, 5.070651e-11f, -2.2354787e-12f}},
    {18.0f,
     {1.2182631e-05f, 8.451469e-06f, 1.065157e-06f, -1.9043244e-07f, 2.1509377e-09f,
      2.8513863e-10f, -8.8225234e-12f, 6.674719e-13f, -2.4635337e-14f}},
};

// CR-2RC shaper.
constexpr ShaperPiece shaper_pieces_2[] = {
    {4.82f,
     {0.8567579f, 0.82284087f, -0.81674665f, 0.1533206f, 0.019009132f, -0.0079447385f,
      0.0006533852f, -2.8292136e-05f, 3.1557647e-06f}},
    {7.0f,
     {0.19899555f, -0.047405325f, -0.0020124763f, 0.0005782234f, 0.000102819096f,
      -1.2701648e-05f, 0.0f, 0.0f, 0.0f}},
    {8.8f,
     {0.0056800116f, -0.0004902355f, -6.211146e-05f, -1.4619041e-05f, 2.5660302e-06f,
      1.2555653e-07f, -1.1305488e-08f, -1.8040853e-09f, 1.1184778e-10f}},
};

// Uses the first piece whose bound reaches x, so each table must list its bounds in ascending
// order; x = 7.5 in the CR-RC table still takes the first piece.
float piecewise(std::span<const ShaperPiece> pieces, float x) {
    for (const ShaperPiece& p : pieces) {
        if (x <= p.upper) {
            float v = p.a[8];
            for (int m = 7; m >= 0; --m) v = v * x + p.a[m];
            return v;
        }
    }
    return 0.0f;
}

float parametrised_delay(float pilupfct, float h, float l) {
    float r[4];
    shape_parameters(l, r);
    return vyk::parametrised_delay(pilupfct, h, r);
}

// Delays t1 <= t2 at which a parabolic pulse pair has lost D - g and D + g of its summed
// height; false when no delay puts the pair into channel c3.
bool parabolic_delays(const PulsePairSettings& s, float a, int c1, int c2, int c3, float& t1,
                      float& t2) {
    const float e1 = s.E(c1);
    const float e2 = s.E(c2);
    const float e3 = s.E(c3);
    // A pulse of zero height cannot pile up: without this, o below would be infinite.
    if (e1 <= 0.0f || e2 <= 0.0f || e3 < 0.0f) return false;
    // A delay t costs the pair t * t / (a * a * o) of its summed height, so t = a * sqrt(loss *
    // o), taken half a channel either side of d. With e1 = e2 = 10, e3 = 19 and gain 1, d = 1 and
    // o = 0.2, giving t1 = 0.316 a and t2 = 0.548 a.
    const float g = s.half_channel();
    const float d = e1 + e2 - e3;
    const float o = (e1 + e2) / (e1 * e2);
    // The full sum does not even reach the lower edge of c3; returning here also keeps the root
    // for t2 real.
    if (d + g < 0.0f) return false;
    // A full sum at or below the upper edge of c3 needs no loss, so the window opens at zero
    // delay.
    t1 = (d - g <= 0.0f) ? 0.0f : a * std::sqrt((d - g) * o);
    t2 = a * std::sqrt((d + g) * o);
    return true;
}

}  // namespace

float shaper_polynomial(int shaper_type, float x) {
    switch (shaper_type) {
        case 1: return piecewise(shaper_pieces_1, x);
        case 2: return piecewise(shaper_pieces_2, x);
        default: return 0.0f;
    }
}

float shaper_response(const PulsePairSettings& s, int c, float t) {
    const float x = t / s.pilupfct;
    // This value ignores c: within one pulse width pileup_window drops a pair only if the restorer
    // level exceeds the channel count.
    if (x <= 1.0f) return static_cast<float>(s.nchannels);
    return shaper_polynomial(s.shaper_type, x) * (s.E(c) - s.offset);
}


float pileup_pair_kernel(const PulsePairSettings& s, float a, float pur, int c1, int c2, int c3,
                         bool rejector_on) {
    float t1 = 0.0f;
    float t2 = 0.0f;
    if (!parabolic_delays(s, a, c1, c2, c3, t1, t2)) return 0.0f;
    return pileup_window(s, t1, t2, pur, c1, rejector_on);
}

// Passing pur = 0 sends pileup_window past its rejector branch, so only the baseline restorer can
// drop the pair.
float pileup_pair_kernel2(const PulsePairSettings& s, float a, int c1, int c2, int c3) {
    float t1 = 0.0f;
    float t2 = 0.0f;
    if (!parabolic_delays(s, a, c1, c2, c3, t1, t2)) return 0.0f;
    return pileup_window(s, t1, t2, 0.0f, c1, false);
}

// Shares its branches with PairDelayTables through pair_limits, so a change there alters both;
// here each delay recomputes its shape parameters.
PairLimits pileup_pair_limits(const PulsePairSettings& s, int c1, int c2, int c3, float tmax) {
    const auto delay = [&](float h, float l) { return parametrised_delay(s.pilupfct, h, l); };
    return pair_timing_detail::pair_limits(s, c1, c2, c3, tmax, delay, delay);
}

// l must stay below 1, since a negative exponent on 1 - l diverges there. r[0] comes out positive,
// which PairDelayTables::shape needs for its logarithm.
void shape_parameters(float l, float r[4]) {
    for (int k = 0; k < 4; ++k) {
        const float* t = shaper_table[k];
        r[k] = t[0] * std::pow(l, t[1]) * std::pow(1.0f - l, t[2]) * std::exp(t[3] * l);
    }
}

void PairDelayStorage::reserve(int n) {
    if (n <= capacity) return;
    // One row per pair sum 0..2n, n + 4 columns wide; the width must match width_ in
    // PairDelayTables. Refilling resets every l to NaN, so the first lookup of a slot computes it.
    slots.assign(std::size_t(2 * n + 1) * std::size_t(n + 4), ShapeSlot{});
    // Three arrays of 2n logarithms, then 4n + 3 gap entries: 1003 in all for n = 100.
    logs.assign(std::size_t(3 * 2 * n + 4 * n + 3), 0.0);
    shared.assign(std::size_t(2 * n), 0);
    capacity = n;
}

// Rows are laid out by the store's capacity, not n, so slots keep their place between
// calculations. The object refers to s and points into store: both must outlive it, and store must
// not grow meanwhile.
PairDelayTables::PairDelayTables(const PulsePairSettings& s, float tmax, PairDelayStorage& store,
                                 int n)
    : s_(s), tmax_(tmax), n_(store.capacity), width_(store.capacity + kBandExtra),
      linear_(s.quadratic == 0.0f && s.gain > 0.0f), slots_(store.slots) {
    // The table pointers stay null here, so operator() must not be called.
    if (n <= 0) return;  // no pair asked about
    const int m = 2 * n;
    double* logs = store.logs.data();
    double* ln_e = logs;
    double* ln_upper = logs + m;
    double* ln_lower = logs + 2 * m;
    double* ln_gap = logs + 3 * m;
    const float g = s.half_channel();
    for (int c = 1; c <= m; ++c) {
        const float e = s.E(c);
        ln_e[c - 1] = std::log(double(e));
        ln_upper[c - 1] = std::log(double(e + g));
        ln_lower[c - 1] = std::log(double(e - g));
        // Rounding can part two edges that are equal on paper; the delay is then computed anew
        // instead of reused.
        store.shared[std::size_t(c - 1)] =
            c > 1 && pair_timing_detail::same_bits(e - g, s.E(c - 1) + g);
    }
    // Entries k = -1 and 0 are not finite; delay reads this table only from gap index 1 upwards.
    if (linear_)
        for (int k = -1; k <= 2 * m + 1; ++k) ln_gap[k + 1] = std::log(double(s.gain) * k / 2.0);
    ln_e_ = ln_e;
    ln_upper_ = ln_upper;
    ln_lower_ = ln_lower;
    ln_gap_ = ln_gap;
    shared_ = store.shared.data();
}


}  // namespace vyk
