// Pulse-pair timing of the pile-up correction: for a first pulse in one channel and a second in
// another, the range of delays between them for which the summed pulse is recorded in a given
// result channel, and the residual shaper output a given time after a pulse (used to decide
// whether a baseline restorer lets a pair through). Pure functions: everything they read about
// the spectrum comes in a PulsePairSettings filled by the pile-up driver.
#pragma once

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

// 2009 method: the counted part of the window [t1, t2]; 0 when bad.
float shaper_response_pair(const PulsePairSettings& s, float t1, float t2, float pur, int c,
                           bool bad, bool rejector_on);

}  // namespace vyk
