// Pulse-pair timing of the pile-up correction: for a first pulse in one channel and a second in
// another, the range of delays between them for which the summed pulse is recorded in a given
// result channel, and the residual shaper output a given time after a pulse (used to decide
// whether a baseline restorer lets a pair through). Pure functions: everything they read about
// the spectrum comes in a PulsePairSettings filled by the pile-up driver. PairDelayTables gives
// the 2009 delay limits of many pairs, each delay one exponential from tables of the calculation.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

namespace vyk {

// What the pair functions read about the spectrum being corrected.
struct PulsePairSettings {
    std::span<const float> energy;  // channel-energy table, energy[c - 1] = E(c), keV; must
                                    // cover every channel the caller asks about
    float gain = 0.0f;              // calibration gain, keV per channel
    float offset = 0.0f;            // calibration offset, keV
    float quadratic = 0.0f;         // calibration's quadratic term, keV per channel squared
    float pilupfct = 0.0f;          // pulse width Tw, s
    float blr = 0.0f;               // baseline-restorer level
    bool blr_flag = false;          // a baseline restorer is present
    int shaper_type = 0;            // 1 CR-RC, 2 CR-2RC; any other value has no response
    int nchannels = 0;              // channels of the spectrum being corrected

    float E(int c) const { return energy[static_cast<std::size_t>(c - 1)]; }
    float half_channel() const { return 0.5f * gain; }
};

// Delay limits of a pulse pair (2009 method); bad marks a pair that has no window.
struct PairLimits {
    float t1 = 0.0f;
    float t2 = 0.0f;
    bool bad = false;
};

// Coefficient sets k = 1..4 (c_k, alpha_k, beta_k, delta_k) of the 2009 method's delay
// parametrisation, shaper_table[k - 1].
inline constexpr float shaper_table[4][4] = {
    {0.35513693f, 0.17153287f, -0.5787076f, 0.8923533f},
    {0.15274353f, 0.10105515f, -0.08283309f, 0.90200865f},
    {0.14870599f, 0.09367078f, -0.18135656f, 0.16535719f},
    {-0.5174075f, 0.21323866f, 0.07216221f, 1.2089304f},
};

// Residual output of the shaper of `shaper_type` at x = delay / pilupfct (x > 1), per unit
// pulse height; 0 beyond the last piece and for an unknown type.
float shaper_polynomial(int shaper_type, float x);

// Shaper output t after a pulse in channel c: the channel count while x = t / pilupfct <= 1,
// otherwise the residual response times the energy of c above the calibration's zero point.
float shaper_response(const PulsePairSettings& s, int c, float t);

// Counted part of the delay window [t1, t2]: cut by the pile-up rejector (resolving time pur)
// when rejector_on, otherwise dropped when the baseline restorer sees the shaper output of
// channel c at t1 below its level.
inline float pileup_window(const PulsePairSettings& s, float t1, float t2, float pur, int c,
                          bool rejector_on) {
    if (pur > 0.0f && rejector_on) {
        if (t1 > pur) return 0.0f;
        return std::min(t2, pur) - t1;
    }
    if (!s.blr_flag) return t2 - t1;
    if (s.blr > shaper_response(s, c, t1)) return 0.0f;
    return t2 - t1;
}

// 1976 method: the counted delay window of a first pulse in c1 and a second in c2 summing into
// c3, parabolic pulse of time scale a; 0 when E(c1) <= 0, E(c2) <= 0 or E(c3) < 0.
float pileup_pair_kernel(const PulsePairSettings& s, float a, float pur, int c1, int c2, int c3,
                         bool rejector_on);

// The same window without the rejector.
float pileup_pair_kernel2(const PulsePairSettings& s, float a, int c1, int c2, int c3);

// 2009 method: delay limits, at most tmax, of a first pulse in c1 and a second in c2 summing into
// c3. bad when a channel energy is negative or E(c1) + E(c2) <= 0.
PairLimits pileup_pair_limits(const PulsePairSettings& s, int c1, int c2, int c3, float tmax);

// Shape parameters r_1..r_4 of the 2009 method's delay parametrisation at the height fraction l
// (0 < l < 1) of the full sum, r[k - 1] = r_k(l).
void shape_parameters(float l, float r[4]);

// Delay at which a pair whose second pulse is the fraction h of the result height is recorded
// at the height fraction l of the full sum, r the shape parameters of l: pilupfct / S(h; l).
inline float parametrised_delay(float pilupfct, float h, const float r[4]) {
    const float shape = r[0] * std::pow(h, r[1]) * std::pow(1.0f - h, r[2]) * std::exp(r[3] * h);
    return pilupfct / shape;
}

namespace pair_timing_detail {

inline bool same_bits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// pileup_pair_limits with the delay of each edge left to its caller: upper(h, l) for the upper
// energy edge of c3, lower(h, l) for the lower one.
template <class Upper, class Lower>
PairLimits pair_limits(const PulsePairSettings& s, int c1, int c2, int c3, float tmax,
                       Upper&& upper, Lower&& lower) {
    PairLimits out;
    const float ea = s.E(c1);
    const float eb = s.E(c2);
    const float ec = s.E(c3);
    // Two pulses of zero height have no sum to lose height from: l below would be infinite.
    if (ea < 0.0f || eb < 0.0f || ec < 0.0f || ea + eb <= 0.0f) {
        out.bad = true;
        return out;
    }
    const float g = s.half_channel();
    const float sum = ea + eb;

    // Upper energy edge of the result channel: the shortest delay.
    float l = (ec + g) / sum;
    if (l >= 1.0f) {
        out.t1 = 0.0f;
    } else {
        const float d = upper(eb / (ec + g), l);
        if (d >= tmax) {
            out.t1 = tmax;
            out.t2 = tmax;
            return out;
        }
        out.t1 = d;
    }

    // Lower energy edge: the longest delay.
    l = (ec - g) / sum;
    if (l >= 1.0f || ec - g <= 0.0f) {
        out.t2 = 0.0f;
        return out;
    }
    const float h = eb / (ec - g);
    if (h > 1.0f) {
        out.t2 = tmax;
    } else {
        out.t2 = std::min(lower(h, l), tmax);
    }
    return out;
}

}  // namespace pair_timing_detail

// Shape parameters of one height fraction l, kept with it (NaN: none yet): ln r_1, r_2, r_3, r_4.
struct ShapeSlot {
    float l = std::numeric_limits<float>::quiet_NaN();
    float ln_r1 = 0.0f;
    float r[3] = {};
};

// Storage of the 2009 delay tables for spectra of up to `capacity` channels, kept run-wide by
// the caller and reused from one calculation to the next.
struct PairDelayStorage {
    int capacity = 0;
    std::vector<ShapeSlot> slots;         // one per pair sum c1 + c2 and edge channel
    std::vector<double> logs;             // per-channel logarithms of one calculation
    std::vector<unsigned char> shared;    // lower edge of c = upper edge of c - 1, bit for bit

    // Sizes the tables for n channels; allocates only when n exceeds the capacity.
    void reserve(int n);
};

// The upper-edge delay of the previous call for the same pulse pair (result channel c3; none
// while c3 < 0).
struct EdgeMemo {
    int c3 = -1;
    float d = 0.0f;
};

// pileup_pair_limits for the many calls of one calculation. The delay pilupfct / S(h; l) is
// worked out as pilupfct exp(-ln S), ln S = ln r_1 + r_2 ln h + r_3 ln(1 - h) + r_4 h, in
// double, from tables of one calculation: ln E(c) and ln(E(c) +- g) per channel and, on a
// linear calibration, ln of the gap E(c3) +- g - E(c2) = gain (c3 - c2 +- 1/2) per half
// channel; on any other calibration ln(1 - h) is taken from the gap in double. Each delay is
// one exponential instead of two powers and an exponential, and more accurate than the power
// form in float, whose largest error is that of 1 - h where h lies near 1. The shape parameters r(l) depend only on the
// height fraction l = (E(c3) +- g) / (E(c1) + E(c2)); they are kept in the slots, one per pair
// sum and edge channel, and used again for every pair with the same sum while l is the same
// float (the slots stay valid from one calculation to the next). The lower edge of c3 takes
// the upper-edge delay of c3 - 1 of the same pair when the two edges are one energy.
class PairDelayTables {
public:
    // n is the highest first or second channel asked about (0: none); result channels go up
    // to 2 n. The storage holds at least n channels.
    PairDelayTables(const PulsePairSettings& s, float tmax, PairDelayStorage& store, int n);

    // pileup_pair_limits(s, c1, c2, c3, tmax) up to the rounding of the delays (c2 <= c3);
    // `memo` is read and then replaced by this call's upper-edge delay.
    PairLimits operator()(int c1, int c2, int c3, EdgeMemo& memo);

private:
    static constexpr int kBandExtra = 4;  // columns beyond the n + 1 edges of a row

    const ShapeSlot& shape(float l, int sum_index, int edge);
    // Delay of the edge of energy x (logarithm ln_x) of result channel c3 for a second pulse of
    // channel c2 (energy eb), h = eb / x; gap_index 2 (c3 - c2) +- 1 names the edge.
    float delay(const ShapeSlot& r, float h, int c2, float x, double ln_x, float eb, int gap_index) const;

    const PulsePairSettings& s_;
    float tmax_;
    int n_;
    int width_;
    bool linear_;
    std::span<ShapeSlot> slots_;
    const double* ln_e_ = nullptr;      // ln E(c), entry c - 1, c = 1..2n
    const double* ln_upper_ = nullptr;  // ln(E(c) + g)
    const double* ln_lower_ = nullptr;  // ln(E(c) - g)
    const double* ln_gap_ = nullptr;    // ln(gain k / 2), entry k + 1, k = -1..4n + 1
    const unsigned char* shared_ = nullptr;
    ShapeSlot spare_;
};

// The hot calls of PairDelayTables, inline: they run once or twice per pulse pair and result
// channel.
inline const ShapeSlot& PairDelayTables::shape(float l, int sum_index, int edge) {
    // Edge channel e of sum index m sits in column e - m + n + 1 of row m: the edges of the
    // pairs whose result lies between the larger pulse and the sum, and a little above.
    const int col = edge - sum_index + n_ + 1;
    ShapeSlot* slot = &spare_;
    if (sum_index >= 0 && sum_index <= 2 * n_ && col >= 0 && col < width_)
        slot = &slots_[std::size_t(sum_index) * std::size_t(width_) + std::size_t(col)];
    if (!pair_timing_detail::same_bits(slot->l, l)) {
        float r[4];
        shape_parameters(l, r);
        slot->l = l;
        slot->ln_r1 = std::log(r[0]);
        std::copy(r + 1, r + 4, slot->r);
    }
    return *slot;
}

inline float PairDelayTables::delay(const ShapeSlot& r, float h, int c2, float x, double ln_x, float eb,
                             int gap_index) const {
    const double ln_h = ln_e_[c2 - 1] - ln_x;
    const double ln_gap = linear_ && gap_index >= 1 ? ln_gap_[gap_index + 1]
                                                    : std::log(double(x) - double(eb));
    const double ln_s = double(r.ln_r1) + double(r.r[0]) * ln_h + double(r.r[1]) * (ln_gap - ln_x) +
                        double(r.r[2]) * double(h);
    return float(double(s_.pilupfct) * std::exp(-ln_s));
}

inline PairLimits PairDelayTables::operator()(int c1, int c2, int c3, EdgeMemo& memo) {
    const float eb = s_.E(c2);
    const float ec = s_.E(c3);
    const float g = s_.half_channel();
    const int m = c1 + c2;
    const EdgeMemo previous = memo;
    memo.c3 = -1;
    const auto upper = [&](float h, float l) {
        const float d = delay(shape(l, m, c3), h, c2, ec + g, ln_upper_[c3 - 1], eb, 2 * (c3 - c2) + 1);
        memo = {c3, d};
        return d;
    };
    // The lower edge of c3 is the upper edge of c3 - 1 when the calibration puts them on the
    // same energy: the same pair then had this delay in its previous call.
    const auto lower = [&](float h, float l) {
        if (previous.c3 == c3 - 1 && shared_[c3 - 1]) return previous.d;
        return delay(shape(l, m, c3 - 1), h, c2, ec - g, ln_lower_[c3 - 1], eb, 2 * (c3 - c2) - 1);
    };
    return pair_timing_detail::pair_limits(s_, c1, c2, c3, tmax_, upper, lower);
}

// 2009 method: the counted part of the window [t1, t2]; 0 when bad.
inline float shaper_response_pair(const PulsePairSettings& s, float t1, float t2, float pur, int c,
                                  bool bad, bool rejector_on) {
    if (bad) return 0.0f;
    return pileup_window(s, t1, t2, pur, c, rejector_on);
}

}  // namespace vyk
