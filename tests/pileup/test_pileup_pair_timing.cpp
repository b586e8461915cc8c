// Delay windows of pulse pairs and the shaper response, checked against closed forms computed
// here in double precision: the parabolic-pulse delays a sqrt((D -+ g)(E1 + E2)/(E1 E2)), the
// rejector and baseline-restorer cuts, the shaper polynomials at their edges, and the pairs with
// a pulse of zero energy, which must give no window rather than an infinite one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "pileup/pileup_pair_timing.hpp"

namespace vyk {
namespace {

constexpr float kGain = 2.0f;      // keV per channel, half a channel g = 1 keV
constexpr float kOffset = -20.0f;  // E(10) = 0, E(9) < 0, E(510) = 1000, E(1010) = 2000
constexpr float kA = 1.0e-6f;      // time scale of the parabolic pulse, s

std::vector<float> linear_energies(int n, float gain, float offset) {
    std::vector<float> e(static_cast<std::size_t>(n));
    for (int c = 1; c <= n; ++c) e[static_cast<std::size_t>(c - 1)] = gain * c + offset;
    return e;
}

PulsePairSettings settings_for(const std::vector<float>& e) {
    PulsePairSettings s;
    s.energy = e;
    s.gain = kGain;
    s.offset = kOffset;
    s.pilupfct = 1.0e-6f;
    s.nchannels = static_cast<int>(e.size());
    s.shaper_type = 1;
    return s;
}

// Parabolic-pulse delay at which the pair (e1, e2) has lost `loss` keV of its summed height.
double parabolic_delay(double a, double loss, double e1, double e2) {
    return a * std::sqrt(loss * (e1 + e2) / (e1 * e2));
}

// First piece (1 < x <= 7.5) of the CR-RC shaper response, double precision.
double crrc_first_piece(double x) {
    const double a[9] = {1.0694926,       0.17130399,      -0.25609732,
                         0.04159431,      0.0017627449,    -0.00024882198,
                         -0.00017179147,  2.8270613e-05,   -1.23053e-06};
    double v = 0.0;
    for (int m = 8; m >= 0; --m) v = v * x + a[m];
    return v;
}

// D = 10 keV below the full sum of 1000 + 1000 keV: delays for losses of 9 and 11 keV.
const double kT1 = parabolic_delay(kA, 9.0, 1000.0, 1000.0);
const double kT2 = parabolic_delay(kA, 11.0, 1000.0, 1000.0);

struct KernelCase {
    std::string name;
    int c1, c2, c3;
    float pur;
    bool rejector_on;
    bool blr_flag;
    float blr;
    double expected;
};

TEST(PulsePairKernel, WindowsOfTheParabolicPulse) {
    const auto e = linear_energies(1200, kGain, kOffset);
    const std::vector<KernelCase> cases = {
        // Result at the full sum, D = 0: t1 = 0, t2 = a sqrt(1 x 0.002) = 0.0447 a.
        {"full sum", 510, 510, 1010, 0.0f, false, false, 0.0f, kA * std::sqrt(0.002)},
        {"full sum, rejector far above", 510, 510, 1010, 1.0f, true, false, 0.0f,
         kA * std::sqrt(0.002)},
        // E3 = 2002 keV lies above E1 + E2 + g.
        {"result above the full sum", 510, 510, 1011, 0.0f, false, false, 0.0f, 0.0},
        {"rejector off", 510, 510, 1005, 0.0f, false, false, 0.0f, kT2 - kT1},
        {"rejector given but off (loss sums)", 510, 510, 1005,
         static_cast<float>(0.5 * (kT1 + kT2)), false, false, 0.0f, kT2 - kT1},
        {"rejector between t1 and t2", 510, 510, 1005, static_cast<float>(0.5 * (kT1 + kT2)),
         true, false, 0.0f, 0.5 * (kT2 - kT1)},
        {"rejector below t1", 510, 510, 1005, static_cast<float>(0.5 * kT1), true, false, 0.0f,
         0.0},
        {"rejector above t2", 510, 510, 1005, static_cast<float>(2.0 * kT2), true, false, 0.0f,
         kT2 - kT1},
        // Baseline restorer: at t1 = 0 the shaper output is the channel count (1200).
        {"restorer level below the output", 510, 510, 1010, 0.0f, false, true, 1000.0f,
         kA * std::sqrt(0.002)},
        {"restorer level above the output", 510, 510, 1010, 0.0f, false, true, 1300.0f, 0.0},
        {"rejector on overrides the restorer", 510, 510, 1010, 1.0f, true, true, 1300.0f,
         kA * std::sqrt(0.002)},
        // Zero-energy pulses (E(10) = 0) give no window instead of an infinite one.
        {"first pulse at zero energy", 10, 510, 510, 0.0f, false, false, 0.0f, 0.0},
        {"second pulse at zero energy", 510, 10, 510, 0.0f, false, false, 0.0f, 0.0},
        {"both pulses at zero energy", 10, 10, 10, 0.0f, false, false, 0.0f, 0.0},
        {"first pulse negative", 9, 510, 510, 0.0f, false, false, 0.0f, 0.0},
        {"result channel negative", 510, 510, 9, 0.0f, false, false, 0.0f, 0.0},
    };
    for (const KernelCase& k : cases) {
        SCOPED_TRACE(k.name);
        PulsePairSettings s = settings_for(e);
        s.blr_flag = k.blr_flag;
        s.blr = k.blr;
        const float w = pileup_pair_kernel(s, kA, k.pur, k.c1, k.c2, k.c3, k.rejector_on);
        EXPECT_TRUE(std::isfinite(w));
        EXPECT_NEAR(w, k.expected, 1e-5 * kA);
        // Without a rejector the second kernel is the same window, whatever pur is.
        if (!k.rejector_on) {
            const float w2 = pileup_pair_kernel2(s, kA, k.c1, k.c2, k.c3);
            EXPECT_TRUE(std::isfinite(w2));
            EXPECT_NEAR(w2, k.expected, 1e-5 * kA);
        }
    }
    EXPECT_NEAR(kA * std::sqrt(0.002), 0.0447 * kA, 1e-4 * kA);
}

TEST(PulsePairKernel, RestorerCutsOnTheResidualShaperOutput) {
    // t1 = a sqrt(9 x 0.002) lies 7 pulse widths after the first pulse, on the first piece.
    const auto e = linear_energies(1200, kGain, kOffset);
    PulsePairSettings s = settings_for(e);
    s.pilupfct = static_cast<float>(kT1 / 7.0);
    s.blr_flag = true;
    const double x = static_cast<double>(static_cast<float>(kT1)) / s.pilupfct;
    const double output = crrc_first_piece(x) * (1000.0 - kOffset);  // E(510) - offset
    s.blr = static_cast<float>(0.98 * output);
    EXPECT_NEAR(pileup_pair_kernel2(s, kA, 510, 510, 1005), kT2 - kT1, 1e-5 * kA);
    s.blr = static_cast<float>(1.02 * output);
    EXPECT_EQ(pileup_pair_kernel2(s, kA, 510, 510, 1005), 0.0f);
}

TEST(ShaperResponse, PiecesAndLimits) {
    const auto e = linear_energies(1200, kGain, kOffset);
    PulsePairSettings s = settings_for(e);
    s.pilupfct = 1.0f / 1048576.0f;  // a power of two, so t / pilupfct is exact
    const float tw = s.pilupfct;
    const double height = 1000.0 - kOffset;  // channel 510

    // Within one pulse width the output is the channel count.
    EXPECT_EQ(shaper_response(s, 510, 0.0f), 1200.0f);
    EXPECT_EQ(shaper_response(s, 510, tw), 1200.0f);
    // At x = 7.5 the first piece still applies (about 0.0115), not the second (0.01129).
    const double p75 = crrc_first_piece(7.5);
    EXPECT_NEAR(p75, 0.0115, 1e-4);
    // Single-precision evaluation loses about four digits to cancellation here (terms near 1
    // sum to 0.0115); 0.1 % still tells the first piece from the second (1.9 % apart).
    EXPECT_NEAR(shaper_response(s, 510, 7.5f * tw), p75 * height, 1e-3 * p75 * height);
    EXPECT_NEAR(shaper_response(s, 510, 3.0f * tw), crrc_first_piece(3.0) * height,
                1e-4 * height);
    // Beyond the last piece, and for an unknown shaper, nothing remains.
    EXPECT_EQ(shaper_response(s, 510, 20.0f * tw), 0.0f);
    s.shaper_type = 2;
    EXPECT_EQ(shaper_response(s, 510, 20.0f * tw), 0.0f);
    EXPECT_EQ(shaper_response(s, 510, 1.0f * tw), 1200.0f);
    s.shaper_type = 3;
    EXPECT_EQ(shaper_response(s, 510, 2.0f * tw), 0.0f);
}

// r_k(l) and S(h; l) of the delay parametrisation, double precision.
double shape_parameter(int k, double l) {
    const double t[4][4] = {{0.35513693, 0.17153287, -0.5787076, 0.8923533},
                            {0.15274353, 0.10105515, -0.08283309, 0.90200865},
                            {0.14870599, 0.09367078, -0.18135656, 0.16535719},
                            {-0.5174075, 0.21323866, 0.07216221, 1.2089304}};
    const double* c = t[k - 1];
    return c[0] * std::pow(l, c[1]) * std::pow(1.0 - l, c[2]) * std::exp(c[3] * l);
}

double delay_2009(double tw, double h, double l) {
    const double s = shape_parameter(1, l) * std::pow(h, shape_parameter(2, l)) *
                     std::pow(1.0 - h, shape_parameter(3, l)) *
                     std::exp(shape_parameter(4, l) * h);
    return tw / s;
}

TEST(PulsePairLimits, DelayLimitsAndZeroEnergies) {
    const float tmax = 1.0e-3f;
    {
        // First pulse 1000 keV, second 600 keV, result 1400 keV: both edges inside the sum.
        const auto e = linear_energies(1200, kGain, kOffset);
        PulsePairSettings s = settings_for(e);
        const PairLimits lim = pileup_pair_limits(s, 510, 310, 710, tmax);
        EXPECT_FALSE(lim.bad);
        const double t1 = delay_2009(s.pilupfct, 600.0 / 1401.0, 1401.0 / 1600.0);
        const double t2 = delay_2009(s.pilupfct, 600.0 / 1399.0, 1399.0 / 1600.0);
        EXPECT_NEAR(lim.t1, t1, 1e-4 * t1);
        EXPECT_NEAR(lim.t2, t2, 1e-4 * t2);
        EXPECT_LT(lim.t1, lim.t2);
        EXPECT_NEAR(shaper_response_pair(s, lim.t1, lim.t2, 0.0f, 510, lim.bad, false),
                    t2 - t1, 1e-3 * (t2 - t1));
        EXPECT_EQ(shaper_response_pair(s, lim.t1, lim.t2, 0.0f, 510, true, false), 0.0f);
        // The result channel at the full sum: the upper edge lies above it, t1 = 0.
        const PairLimits top = pileup_pair_limits(s, 510, 310, 810, tmax);
        EXPECT_FALSE(top.bad);
        EXPECT_EQ(top.t1, 0.0f);
    }
    {
        // Result channel at 1 keV with g = 1 keV: its lower edge is at zero energy, t2 = 0.
        const std::vector<float> e = {1.0f, 1.0f, 0.0f, -1.0f};
        PulsePairSettings s = settings_for(e);
        const PairLimits low = pileup_pair_limits(s, 1, 2, 1, tmax);
        EXPECT_FALSE(low.bad);
        EXPECT_EQ(low.t2, 0.0f);
        // Two pulses of zero energy have no window; neither has a negative channel.
        for (const auto& [c1, c2, c3] : {std::tuple{3, 3, 3}, std::tuple{3, 3, 1},
                                         std::tuple{4, 1, 1}, std::tuple{1, 1, 4}}) {
            SCOPED_TRACE(std::to_string(c1) + "," + std::to_string(c2) + "," + std::to_string(c3));
            const PairLimits bad = pileup_pair_limits(s, c1, c2, c3, tmax);
            EXPECT_TRUE(bad.bad);
            EXPECT_EQ(shaper_response_pair(s, bad.t1, bad.t2, 0.0f, c1, bad.bad, true), 0.0f);
        }
    }
}

// The delay tables of a calculation against pileup_pair_limits, pair by pair in the order the
// sums call them (result channels rising, one memo per pair): the same bad pairs, the same
// zero, tmax and missing (NaN) limits, the delays themselves within the power form's own
// rounding. Calibrations: one whose edges meet exactly and that has channels at and below zero
// energy, an inexact one with a negative offset, a quadratic one (the gap taken in double, no
// shared edges) and a rising one whose offset puts result channels above the pair's sum.
TEST(PulsePairLimits, DelayTablesAgreeWithThePowerForm) {
    constexpr int n = 40;
    struct Calibration {
        const char* name;
        float gain, offset, quadratic;
    };
    for (const Calibration& cal : {Calibration{"exact", 2.0f, -20.0f, 0.0f},
                                   Calibration{"inexact", 1.73f, -7.9f, 0.0f},
                                   Calibration{"quadratic", 2.37f, 3.1f, 0.004f},
                                   Calibration{"high offset", 2.0f, 30.0f, 0.0f}}) {
        SCOPED_TRACE(cal.name);
        std::vector<float> e(2 * n);
        for (int c = 1; c <= 2 * n; ++c)
            e[std::size_t(c - 1)] = (cal.quadratic * float(c) + cal.gain) * float(c) + cal.offset;
        PulsePairSettings s = settings_for(e);
        s.gain = cal.gain;
        s.offset = cal.offset;
        s.quadratic = cal.quadratic;
        const float tmax = 6.0f * s.pilupfct;
        PairDelayStorage store;
        store.reserve(n);
        PairDelayTables tables(s, tmax, store, n);
        int compared = 0;
        double worst = 0.0;
        for (int c1 = 1; c1 <= n; ++c1) {
            for (int c2 = 1; c2 <= n; ++c2) {
                EdgeMemo memo;
                for (int c3 = c2; c3 <= std::min(2 * n, c1 + c2 + 3); ++c3) {
                    const PairLimits want = pileup_pair_limits(s, c1, c2, c3, tmax);
                    const PairLimits got = tables(c1, c2, c3, memo);
                    SCOPED_TRACE(std::to_string(c1) + "," + std::to_string(c2) + "," +
                                 std::to_string(c3));
                    ASSERT_EQ(got.bad, want.bad);
                    if (want.bad) continue;
                    for (const auto& [g, w] : {std::pair{got.t1, want.t1}, std::pair{got.t2, want.t2}}) {
                        if (std::isnan(w) || w == 0.0f || w == tmax) {
                            ASSERT_TRUE(std::isnan(w) ? std::isnan(g) : g == w) << g << " " << w;
                        } else {
                            worst = std::max(worst, std::fabs(double(g) - double(w)) / double(w));
                            ++compared;
                        }
                    }
                }
            }
        }
        EXPECT_GT(compared, 10000);
        EXPECT_LT(worst, 1e-5);
    }
}

}  // namespace
}  // namespace vyk
