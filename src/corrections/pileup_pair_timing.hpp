// Pulse-pair timing of the pile-up correction: for a first pulse in one channel and a second in
// another, the range of delays between them for which the summed pulse is recorded in a given
// result channel, and the residual shaper output a given time after a pulse (used to decide
// whether a baseline restorer lets a pair through). Pure functions: everything they read about
// the spectrum comes in a PulsePairSettings filled by the pile-up driver. PairLimitsCache gives
// the 2009 delay limits of many pairs, the same bits, with the work they share done once.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <limits>
#include <span>

namespace vyk {

// What the pair functions read about the spectrum being corrected.
struct PulsePairSettings {
    std::span<const float> energy;  // channel-energy table, energy[c - 1] = E(c), keV; must
                                    // cover every channel the caller asks about
    float gain = 0.0f;              // calibration gain, keV per channel
    float offset = 0.0f;            // calibration offset, keV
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
float pileup_window(const PulsePairSettings& s, float t1, float t2, float pur, int c,
                    bool rejector_on);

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

// Shape parameters kept with the height fraction they belong to (NaN: none yet).
struct ShapeSlot {
    float l = std::numeric_limits<float>::quiet_NaN();
    float r[4] = {};
};

// A delay of the 2009 parametrisation kept with its arguments h and l (NaN: none).
struct DelayMemo {
    float h = std::numeric_limits<float>::quiet_NaN();
    float l = std::numeric_limits<float>::quiet_NaN();
    float d = 0.0f;
};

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

// pileup_pair_limits, bit for bit, for the many calls of one calculation. The shape parameters
// depend only on the height fraction l = (E(c3) +- g) / (E(c1) + E(c2)); they are kept in
// `slots`, one per pair sum c1 + c2 and edge channel, and used again for every pair with the
// same sum as long as l is the same float. The caller's DelayMemo carries the upper-edge delay
// of its previous call for the same pair of pulses: the lower edge of c3 takes it when its
// arguments are the same bits (the upper edge of c3 - 1 under a calibration that puts the two
// edges on one energy). The slots stay valid from one calculation to the next (r depends on l
// alone); a DelayMemo holds only within one calculation (the delay depends on pilupfct).
class PairLimitsCache {
public:
    // Slots for spectra of up to n channels.
    static std::size_t slot_count(int n);

    // slots.size() >= slot_count(n); n is at least the highest channel of the pairs asked for
    // (others are computed without a slot).
    PairLimitsCache(const PulsePairSettings& s, float tmax, std::span<ShapeSlot> slots, int n);

    // pileup_pair_limits(s, c1, c2, c3, tmax); upper_edge is read and then replaced by this
    // call's upper-edge delay.
    PairLimits operator()(int c1, int c2, int c3, DelayMemo& upper_edge) {
        const int m = c1 + c2;
        DelayMemo now;
        const auto upper = [&](float h, float l) {
            now = {h, l, parametrised_delay(s_.pilupfct, h, shape(l, m, c3))};
            return now.d;
        };
        // The lower edge of c3 is the upper edge of c3 - 1 when the calibration puts them on
        // the same energy: the delay of the previous call with the same pair is then taken.
        const auto lower = [&](float h, float l) {
            if (pair_timing_detail::same_bits(upper_edge.h, h) &&
                pair_timing_detail::same_bits(upper_edge.l, l))
                return upper_edge.d;
            return parametrised_delay(s_.pilupfct, h, shape(l, m, c3 - 1));
        };
        const PairLimits out = pair_timing_detail::pair_limits(s_, c1, c2, c3, tmax_, upper, lower);
        upper_edge = now;
        return out;
    }

private:
    // Columns of a row beyond the n + 1 edges from the larger pulse up to the sum.
    static constexpr int kBandExtra = 4;

    const float* shape(float l, int sum_index, int edge) {
        // Edge channel e of sum index m sits in column e - m + n + 1 of row m: the edges of
        // the pairs whose result lies between the larger pulse and the sum, and a little above.
        const int col = edge - sum_index + n_ + 1;
        if (sum_index < 0 || sum_index > 2 * n_ || col < 0 || col >= width_) {
            shape_parameters(l, spare_);
            return spare_;
        }
        ShapeSlot& slot = slots_[std::size_t(sum_index) * std::size_t(width_) + std::size_t(col)];
        if (!pair_timing_detail::same_bits(slot.l, l)) {
            shape_parameters(l, slot.r);
            slot.l = l;
        }
        return slot.r;
    }

    const PulsePairSettings& s_;
    float tmax_;
    std::span<ShapeSlot> slots_;
    int n_;
    int width_;
    float spare_[4] = {};
};

// 2009 method: the counted part of the window [t1, t2]; 0 when bad.
float shaper_response_pair(const PulsePairSettings& s, float t1, float t2, float pur, int c,
                           bool bad, bool rejector_on);

}  // namespace vyk
