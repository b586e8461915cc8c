/*
 * Turns three trial values into a derivative, and the weighted sums built from such derivatives
 * into a shift and a width. The functions keep no state: everything arrives as arguments, and
 * degenerate input (flat values, zero steps, empty sums) gives 0 rather than a division by zero.
 */
#include "mcmc/perturbl_method.hpp"

#include <cmath>

#include "util/fortran_io.hpp"

namespace vyk {

namespace {

// Besides giving extrema a zero slope, this test protects the division by y3 - y1 in slope_terms:
// if y1 equals y3, then y2 is either equal too or a strict extremum, and both cases return true.
bool flat_or_extremum(float y1, float y2, float y3) {
    if ((y2 > y1 && y2 > y3) || (y2 < y1 && y2 < y3)) return true;
    return y1 == y2 && y2 == y3;
}

// Weighted slope and half-sum of the slopes in single precision; false when the derivative is 0.
bool slope_terms(float y1, float y2, float y3, float u, float v, float& blend, float& half_sum,
                 float& single_slope, bool& one_sided) {
    if (flat_or_extremum(y1, y2, y3)) return false;
    one_sided = false;
    if (u == 0.0f || v == 0.0f) {
        if (u == 0.0f && v == 0.0f) return false;
        one_sided = true;
        single_slope = u == 0.0f ? (y3 - y2) / v : (y2 - y1) / u;
        return true;
    }
    const float b = (y2 - y1) / u;
    const float f = (y3 - y2) / v;
    // Past the extremum test the values are monotonic, so w lies in 0..1. With equal steps the
    // blend is the harmonic mean of the two slopes, which leans to the flatter side. For values 1,
    // 2, 4 and unit steps, b = 1, f = 2, w = 2/3 and the blend is 1.333; with the half-sum 1.5 the
    // final derivative is 1.389.
    const float w = (y3 - y2) / (y3 - y1);
    blend = w * b + (1.0f - w) * f;
    half_sum = 0.5f * (b + f);
    return true;
}

}  // namespace

float perturbl_slope_blend(float y1, float y2, float y3, float u, float v) {
    float blend = 0.0f, half_sum = 0.0f, single = 0.0f;
    bool one_sided = false;
    if (!slope_terms(y1, y2, y3, u, v, blend, half_sum, single, one_sided)) return 0.0f;
    if (one_sided) return single;
    return (2.0f * blend + half_sum) / 3.0f;
}

double perturbl_slope_blend_line(double y1, double y2, double y3, float u, float v) {
    float blend = 0.0f, half_sum = 0.0f, single = 0.0f;
    bool one_sided = false;
    // The rounding comes before the extremum test, so line values that differ by less than single
    // precision can resolve count as equal and give a derivative of 0.
    if (!slope_terms(static_cast<float>(y1), static_cast<float>(y2), static_cast<float>(y3), u,
                     v, blend, half_sum, single, one_sided))
        return 0.0;
    if (one_sided) return single;
    return (2.0 * static_cast<double>(blend) + static_cast<double>(half_sum)) / 3.0;
}

void robust_variance(float r, float& s2, bool log_tail_off, float c) {
    if (log_tail_off) return;
    const float q = r * r / s2;
    // At q = c the logarithm is 0 and the result equals the old s2, so the variance has no jump at
    // the cut-off. With r = 3, s2 = 1 and c = 4, q is 9 and s2 becomes 9 / (4 + ln 6) = 1.55.
    if (q > c) s2 = r * r / (c + std::log(q + 1.0f - c));
}

void conditional_shift_width(const ConditionalSums& sums, float shift_min, float shift_max,
                             float& shift, float& width) {
    if (sums.s_jj == 0.0f) {
        shift = 0.0f;
        width = 0.0f;
        return;
    }
    shift = sums.s_rj / sums.s_jj;
    if (shift < shift_min) shift = shift_min;
    if (shift > shift_max) shift = shift_max;
    // The width comes from the sums alone, so clamping the shift does not change it. Two terms
    // with J = 1 and 2 and unit variance give s_jj = 5, s_j = 3, s_0 = 2, so det = 1 and the width
    // is 1.41.
    const float det = sums.s_jj * sums.s_0 - sums.s_j * sums.s_j;
    width = det > 0.0f ? std::sqrt(sums.s_0 / det) : 0.0f;
}

void composition_shift_width(const ConditionalSums& sums, float c, float& shift, float& width) {
    shift = 0.0f;
    width = 0.0f;
    // Written as a negated comparison so that a NaN sum also ends with shift and width 0.
    if (!(sums.s_jj > 0.0f)) return;
    conditional_shift_width(sums, -1.0f, 1.0f, shift, width);
    if (c + shift > 1.0f)
        shift = 1.0f - c;
    else if (c + shift < 0.0f)
        shift = -c;
}

bool composition_pass_converged(float delta, float shift, float c) {
    // The first test is relative: delta 0.10 and shift 0.08 leave a gap of 0.02, below 0.125 *
    // 0.18 = 0.0225, so the pass has converged. Equal sizes with opposite signs fail it.
    const float gap = std::fabs(delta - shift);
    return 0.125f * (std::fabs(delta) + std::fabs(shift)) >= gap || shift == 0.0f || 0.01f * std::fabs(c) >= gap;
}

std::string moldens_report_line(int m, int j, float x0, float s, float w) {
    return " mol_dens " + fmt_i(m, 2) + " " + fmt_i(j, 2) + " " + fmt_e(x0, 10, 3) + " " + fmt_e(s, 10, 3) + " " +
           fmt_e(w, 10, 3);
}

}  // namespace vyk
