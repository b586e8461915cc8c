// Shared arithmetic of the conditional moves: the derivative of a quantity's simulated values
// from three trial simulations, the robust variance of a term, and the shift and width of the
// linearised conditional distribution from its weighted sums.
#pragma once

#include <string>

namespace vyk {

// Derivative at x0 from the values y1 at x0 - u, y2 at x0 and y3 at x0 + v: 0 when y2 is a strict
// local extremum or all three are equal; otherwise two thirds of the slope blend
// w*b + (1 - w)*f (b backward, f forward slope, w = (y3 - y2)/(y3 - y1)) plus one third of the
// mean slope. With a zero step only the other side's slope is used (f when u = 0, b when v = 0,
// 0 when both are 0). Single precision, as for a channel.
float perturbl_slope_blend(float y1, float y2, float y3, float u, float v);
// The same for a PIXE line record: the values are rounded to single precision, the blend and the
// half-sum are formed in single precision, the doubling, sum and division by 3 in double.
double perturbl_slope_blend_line(double y1, double y2, double y3, float u, float v);

// Robust variance of a term of residual r and variance s2: with the logarithmic tail of the
// figure of merit on (log_tail_off false) and r*r/s2 above the squared cut-off c, s2 becomes
// r*r / (c + ln(r*r/s2 + 1 - c)); otherwise it is left.
void robust_variance(float r, float& s2, bool log_tail_off, float c);

// Weighted sums of the linearised problem r ~ J * delta.
struct ConditionalSums {
    float s_rj = 0.0f;  // sum r J / s2
    float s_jj = 0.0f;  // sum J^2 / s2
    float s_j = 0.0f;   // sum J / s2
    float s_0 = 0.0f;   // sum 1 / s2
    void add(float r, float j, float s2) {
        s_rj += r * j / s2;
        s_jj += j * j / s2;
        s_j += j / s2;
        s_0 += 1.0f / s2;
    }
    ConditionalSums operator+(const ConditionalSums& o) const {
        return {s_rj + o.s_rj, s_jj + o.s_jj, s_j + o.s_j, s_0 + o.s_0};
    }
};

// Shift S_rJ / S_JJ clamped to [shift_min, shift_max] and width sqrt(S_0 / (S_JJ S_0 - S_J^2)),
// the standard error of the slope of a straight line with free intercept. Both 0 when S_JJ = 0;
// the width is 0 when S_JJ S_0 - S_J^2 is not positive (one summed term, all J equal, rounding).
void conditional_shift_width(const ConditionalSums& sums, float shift_min, float shift_max,
                             float& shift, float& width);

// The composition move's shift and width of a fraction c: the conditional's shift within
// [-1, 1], then cut so that c + shift stays within [0, 1]; both 0 when S_JJ is not positive.
void composition_shift_width(const ConditionalSums& sums, float c, float& shift, float& width);

// Whether a pass of the composition move of fraction c, made with trial step delta, has
// converged on its shift: 0.125 (|delta| + |shift|) >= |delta - shift|, a zero shift, or
// 0.01 |c| >= |delta - shift|.
bool composition_pass_converged(float delta, float shift, float c);

// The group-density move's report line: " mol_dens", m and j (I2 each, one blank before), x0,
// the shift s and the width w (E10.3 each, one blank before); 48 characters.
std::string moldens_report_line(int m, int j, float x0, float s, float w);

}  // namespace vyk
