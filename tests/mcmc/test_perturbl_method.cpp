// Derivative from three trials, robust variance, conditional shift and width.
#include <gtest/gtest.h>

#include <cmath>

#include "mcmc/perturbl_method.hpp"

namespace vyk {
namespace {

struct SlopeCase {
    float y1, y2, y3, u, v;
    double d;
};

TEST(SlopeBlend, HandValues) {
    const SlopeCase cases[] = {
        {10, 12, 11, 1, 1, 0.0},             // strict maximum
        {10, 8, 11, 1, 1, 0.0},              // strict minimum
        {10, 10, 10, 1, 1, 0.0},             // flat
        {10, 10, 12, 1, 1, 1.0 / 3.0},       // w = 1, b = 0, f = 2
        {10, 11, 13, 1, 1, 25.0 / 18.0},     // b = 1, f = 2, w = 2/3
        {12, 10, 10, 2, 1, (2.0 * 0.0 * -1.0 + 2.0 * 1.0 * 0.0 + 0.5 * -1.0) / 3.0},  // w = 0
        {10, 11, 13, 0, 1, 2.0},             // u = 0: the forward slope
        {10, 11, 13, 1, 0, 1.0},             // v = 0: the backward slope
        {10, 11, 13, 0, 0, 0.0},             // no step
    };
    for (const auto& c : cases) {
        const float d = perturbl_slope_blend(c.y1, c.y2, c.y3, c.u, c.v);
        EXPECT_TRUE(std::isfinite(d));
        EXPECT_NEAR(d, c.d, 1e-6) << c.y1 << " " << c.y2 << " " << c.y3;
        EXPECT_NEAR(perturbl_slope_blend_line(c.y1, c.y2, c.y3, c.u, c.v), c.d, 1e-6);
    }
}

TEST(SlopeBlend, LineFormRoundsToSinglePrecision) {
    // 1 + 1e-12 is 1 in single precision: the three values are flat there.
    EXPECT_EQ(perturbl_slope_blend_line(1.0, 1.0 + 1e-12, 1.0, 1.0f, 1.0f), 0.0);
}

TEST(RobustVariance, LogTail) {
    float s2 = 1.0f;
    robust_variance(3.0f, s2, true, 1.0f);  // tail off: plain variance
    EXPECT_EQ(s2, 1.0f);
    robust_variance(3.0f, s2, false, 1.0f);  // r²/s² = 9 > c = 1
    EXPECT_NEAR(s2, 9.0 / (1.0 + std::log(9.0)), 1e-5);
    s2 = 4.0f;
    robust_variance(1.0f, s2, false, 1.0f);  // r²/s² = 0.25: kept
    EXPECT_EQ(s2, 4.0f);
}

TEST(ConditionalShiftWidth, LinearToy) {
    // r = 3 J exactly, s² = 4, J = 1..10: shift 3, width = sigma / sqrt(sum (J - mean J)²).
    ConditionalSums sums;
    double sxx = 0.0;
    for (int j = 1; j <= 10; ++j) {
        sums.add(3.0f * static_cast<float>(j), static_cast<float>(j), 4.0f);
        sxx += (j - 5.5) * (j - 5.5);
    }
    float shift = 0, width = 0;
    conditional_shift_width(sums, -100.0f, 100.0f, shift, width);
    EXPECT_NEAR(shift, 3.0f, 1e-5);
    EXPECT_NEAR(width, 2.0 / std::sqrt(sxx), 1e-5);
    // The clamps cut the shift and leave the width.
    float w2 = 0;
    conditional_shift_width(sums, -1.0f, 1.0f, shift, w2);
    EXPECT_EQ(shift, 1.0f);
    EXPECT_EQ(w2, width);
    conditional_shift_width(sums, 5.0f, 10.0f, shift, w2);
    EXPECT_EQ(shift, 5.0f);
}

TEST(ConditionalShiftWidth, DegenerateSums) {
    float shift = 1, width = 1;
    conditional_shift_width(ConditionalSums{}, -1.0f, 1.0f, shift, width);  // nothing summed
    EXPECT_EQ(shift, 0.0f);
    EXPECT_EQ(width, 0.0f);
    ConditionalSums one;  // one term: S_JJ S_0 = S_J²
    one.add(2.0f, 0.5f, 1.0f);
    conditional_shift_width(one, -10.0f, 10.0f, shift, width);
    EXPECT_FLOAT_EQ(shift, 4.0f);
    EXPECT_EQ(width, 0.0f);
    ConditionalSums same;  // every J equal
    for (int i = 0; i < 7; ++i) same.add(1.0f, 0.3f, 2.0f);
    conditional_shift_width(same, -10.0f, 10.0f, shift, width);
    EXPECT_TRUE(std::isfinite(width));
    EXPECT_GE(width, 0.0f);
}

}  // namespace
}  // namespace vyk

namespace vyk {
namespace {

// The worked cases of the conditional moves, one row each: the composition move's shift of a
// fraction c from the conditional's S_rJ / S_JJ (clamped to +-1, then cut so that c + shift
// stays within 0..1) and whether a pass with trial step delta has converged on it.
TEST(ConditionalMoves, WorkedCases) {
    const struct Case {
        const char* what;
        float c, raw;      // fraction and S_rJ / S_JJ (S_JJ = 1)
        float shift;       // the move's shift
        float delta;       // the pass's trial step
        bool converged;
    } cases[] = {
        {"1.7 for c = 0.2: lowered to 1, then cut to 0.8", 0.2f, 1.7f, 0.8f, 0.01f, false},
        {"a pass with delta 0.01 and shift 0.0105 converges", 0.02f, 0.0105f, 0.0105f, 0.01f, true},
        {"with shift 0.05 it does not (the next pass steps 0.05)", 0.02f, 0.05f, 0.05f, 0.01f, false},
        {"an absent molecule's negative shift is cut to 0 and ends at once", 0.0f, -0.3f, 0.0f, 0.01f, true},
        {"-1.5 for c = 0.7: raised to -1, then cut to -0.7", 0.7f, -1.5f, -0.7f, -0.01f, false},
        {"a gap within 1 % of c converges", 0.9f, -0.018f, -0.018f, -0.01f, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ConditionalSums sums;
        sums.s_rj = k.raw;
        sums.s_jj = 1.0f;
        sums.s_j = 0.0f;
        sums.s_0 = 1.0f;
        float shift = -9.0f, width = -9.0f;
        composition_shift_width(sums, k.c, shift, width);
        EXPECT_FLOAT_EQ(shift, k.shift);
        EXPECT_FLOAT_EQ(width, 1.0f);  // sqrt(S_0 / (S_JJ S_0 - S_J^2))
        EXPECT_EQ(composition_pass_converged(k.delta, shift, k.c), k.converged);
    }
    // No sensitivity (S_JJ = 0): no shift, no width.
    float shift = -9.0f, width = -9.0f;
    composition_shift_width(ConditionalSums{}, 0.4f, shift, width);
    EXPECT_EQ(shift, 0.0f);
    EXPECT_EQ(width, 0.0f);
}

// The group-density move's report line: 48 characters, a zero shift as 0.000, an index above 99
// as two asterisks.
TEST(ConditionalMoves, DensityReportLine) {
    const std::string line = moldens_report_line(3, 1, 5.0f, 0.0f, 0.25f);
    EXPECT_EQ(line, " mol_dens  3  1  0.500E+01  0.000E+00  0.250E+00");
    EXPECT_EQ(line.size(), 48u);
    EXPECT_EQ(moldens_report_line(100, 2, 1.0f, 0.0f, 0.01f).substr(0, 15), " mol_dens **  2");
}

}  // namespace
}  // namespace vyk
