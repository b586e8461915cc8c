// Reading tables between their points: the straight line through two points, linear
// interpolation in monotone tables with a search hint that the caller keeps between lookups,
// the mean of a piecewise-linear table over an interval, a least-squares line, and the mean of
// an element's tabulated cross-section ratio over an energy interval (with its screening
// factor), which the simulation looks up in its inner loops.
//
// Tables are passed as spans in which x[i-1] is point i (i = 1..n); all values are floats.
// Nothing here allocates.
#pragma once

#include <span>

namespace vyk {

// The value at x on the straight line through (x1, y1) and (x2, y2); (y1 + y2)/2 when x1 = x2.
float linear_interp(float x1, float y1, float x2, float y2, float x);

// Hinted interpolation in a table of n points. flag: -1 below the table, +1 above it, else 0.
//
// interp_hint_down: x ascending; searches i = hint, hint-1, ..., 2 for the first interval
// x(i-1) <= e <= x(i) and on success sets hint = i (upper index). Outside the table the
// result is y(1) or y(n) with flag -1 or +1 unless the search finds an interval.
// interp_hint_up: x ascending; outside the table returns y(1) (flag -1) or y(n) (flag +1)
// at once; else searches i = hint, ..., n-1 for x(i) <= e <= x(i+1), hint = i (lower index).
// interp_hint_desc: x descending; e > x(1) gives y(1), flag -1; e < x(n) gives y(n), flag +1;
// else searches i = hint, ..., n-1 for x(i) >= e >= x(i+1), hint = i.
// When the search finds nothing (the hint on the wrong side of e, or outside the table) the
// result is 0 (for interp_hint_down the out-of-range value) and the hint is unchanged.
float interp_hint_down(std::span<const float> x, std::span<const float> y, float e, int& hint,
                       int n, int& flag);
float interp_hint_up(std::span<const float> x, std::span<const float> y, float e, int& hint,
                     int n, int& flag);
float interp_hint_desc(std::span<const float> x, std::span<const float> y, float e, int& hint,
                       int n, int& flag);

// Mean over [a, b] of the piecewise-linear table x ascending (n points). The start interval
// (x(i-1) <= a <= x(i)) is searched upward from start_hint, the end point (first e with
// b <= x(e)) upward from end_hint; on success flag 0, start_hint = i - 1, end_hint = e.
// When the start is not found, or lies in the first interval (start_hint then becomes 2), the
// result is the table's value at (a + b)/2 with flag -1; when the end is not found, that value
// with flag +1.
float interp_midpoint(std::span<const float> x, std::span<const float> y, float a, float b,
                      int& start_hint, int& end_hint, int n, int& flag);

// Least-squares straight line y = slope x + intercept through the n points (n >= 2, x not all
// equal: the caller's guarantee).
void linfit_sums(std::span<const float> x, std::span<const float> y, int n, float& slope,
                 float& intercept);

// Mean over [min(E1, E2), max(E1, E2)] of the cross-section table (xnr, ynr) of element el in
// the current geometry iong, found through the geometry's index table indexnr. An NDP spectrum
// gives its sigma_ndp; a negative energy or one beyond the last grid cell gives 0; an interval
// that starts beyond the last table point gives that point's value. Beyond the last point the
// table holds its last value.
float avg_table_interval_value(int el, float E1, float E2);

// ratio: the table mean above when the element's cross section comes from a table (screening
// 1); otherwise ratio 1 and screening the element's screening factor at the grid point nearest
// (E1 + E2)/2 (1 when the geometry's screening option is "n").
void avg_table_interval(int el, float E1, float E2, float& ratio, float& screening);

}  // namespace vyk
