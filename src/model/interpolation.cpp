/*
 * Reads values and interval means from piecewise-linear float tables, and averages an element's
 * cross-section ratio over an energy interval. The hinted searches carry a one-based point index
 * between calls, so a run of energies moving in one direction scans few intervals, while an energy
 * on the wrong side of the hint yields no interval. The energy averages depend on shared state:
 * run_state.iong selects the geometry, and the tables, the grid step scross and indexnr must be
 * filled for it beforehand. There the grid cell of an energy gives a starting table point, a short
 * upward walk corrects it, and trapezoids are summed between the two ends.
 */
#include "model/interpolation.hpp"

#include <string>

#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"

namespace vyk {

float linear_interp(float x1, float y1, float x2, float y2, float x) {
    // Two points at the same x would divide by zero, so they give the mean of their values: y of 2
    // and 6 give 4.
    if (x1 != x2) return y1 + (y2 - y1) / (x2 - x1) * (x - x1);
    return (y1 + y2) * 0.5f;
}

float interp_hint_down(std::span<const float> x, std::span<const float> y, float e, int& hint,
                       int n, int& flag) {
    float result = 0.0f;
    flag = 0;
    // The end value is only preset here; the search below still runs, finds no interval for such
    // an energy and leaves this result standing.
    if (e < x[0]) {
        flag = -1;
        result = y[0];
    } else if (e > x[n - 1]) {
        flag = 1;
        result = y[n - 1];
    }
    // A hint outside the table finds nothing.
    if (hint > n) return result;
    // Walks towards lower x, so the hint must lie at or above the wanted interval. With x = 1, 2,
    // 4, hint 3 and e = 1.5, the interval 2..4 fails, 1..2 matches and hint becomes 2.
    for (int i = hint; i >= 2; --i) {
        if (x[i - 2] <= e && e <= x[i - 1]) {
            hint = i;
            return linear_interp(x[i - 2], y[i - 2], x[i - 1], y[i - 1], e);
        }
    }
    return result;
}

float interp_hint_up(std::span<const float> x, std::span<const float> y, float e, int& hint,
                     int n, int& flag) {
    // Both range exits leave the hint as it was, so the next energy inside the table resumes from
    // the last interval found.
    if (e < x[0]) {
        flag = -1;
        return y[0];
    }
    if (e > x[n - 1]) {
        flag = 1;
        return y[n - 1];
    }
    flag = 0;
    if (hint < 1) return 0.0f;
    for (int i = hint; i <= n - 1; ++i) {
        if (x[i - 1] <= e && e <= x[i]) {
            hint = i;
            return linear_interp(x[i - 1], y[i - 1], x[i], y[i], e);
        }
    }
    return 0.0f;
}

float interp_hint_desc(std::span<const float> x, std::span<const float> y, float e, int& hint,
                       int n, int& flag) {
    if (e > x[0]) {
        flag = -1;
        return y[0];
    }
    if (e < x[n - 1]) {
        flag = 1;
        return y[n - 1];
    }
    flag = 0;
    // A hint below 1 would make the loop read in front of the first point.
    if (hint < 1) return 0.0f;
    for (int i = hint; i <= n - 1; ++i) {
        if (x[i - 1] >= e && e >= x[i]) {
            hint = i;
            return linear_interp(x[i - 1], y[i - 1], x[i], y[i], e);
        }
    }
    return 0.0f;
}

namespace {

// The table's value at e: y(1) below it, y(n) above it, 0 when no interval holds e.
float table_value(std::span<const float> x, std::span<const float> y, float e, int n) {
    // Starts from a fresh local hint, so the lookup cannot disturb the hints or the flag of
    // interp_midpoint.
    int hint = 1;
    int flag = 0;
    return interp_hint_up(x, y, e, hint, n, flag);
}

}  // namespace

float interp_midpoint(std::span<const float> x, std::span<const float> y, float a, float b,
                      int& start_hint, int& end_hint, int n, int& flag) {
    const float mid = (a + b) * 0.5f;
    int i = 0;
    for (int k = start_hint < 2 ? 2 : start_hint; k <= n; ++k) {
        if (x[k - 2] <= a && a <= x[k - 1]) {
            i = k;
            break;
        }
    }
    // i = 2 is the first interval and i = 0 means no interval holds a; both fall back to the value
    // at the midpoint, and end_hint stays unchanged.
    if (i == 0 || i == 2) {
        if (i == 2) start_hint = 2;
        flag = -1;
        return table_value(x, y, mid, n);
    }
    int last = 0;
    for (int k = end_hint < 1 ? 1 : end_hint; k <= n; ++k) {
        if (b <= x[k - 1]) {
            last = k;
            break;
        }
    }
    if (last == 0) {
        flag = 1;
        return table_value(x, y, mid, n);
    }
    flag = 0;
    // Stored one below the interval found, which lets the next a lie one interval lower and still
    // be reached by the upward search.
    start_hint = i - 1;
    end_hint = last;
    const float width = b - a;
    // An empty or reversed interval, or a width that is not a number, would spoil the division by
    // width at the end.
    if (!(width > 0.0f)) return table_value(x, y, mid, n);
    // Each interval (m-1, m) clipped to [a, b], integrated by the trapezoid of its line.
    float sum = 0.0f;
    // With x = 0, 1, 2, 3, y = 0, 1, 4, 9, a = 1.5 and b = 2.5, i is 3 and last is 4. The pieces
    // give 1.625 and 2.625, so the mean is 4.25, where the midpoint alone would read 4.
    for (int m = i; m <= last; ++m) {
        const float x1 = x[m - 2], x2 = x[m - 1];
        const float lo = a > x1 ? a : x1;
        const float hi = b < x2 ? b : x2;
        // When a falls exactly on a point, the search stops at the interval ending there, whose
        // clipped width is zero.
        if (!(hi > lo)) continue;
        const float ylo = linear_interp(x1, y[m - 2], x2, y[m - 1], lo);
        const float yhi = linear_interp(x1, y[m - 2], x2, y[m - 1], hi);
        sum += (hi - lo) * 0.5f * (ylo + yhi);
    }
    return sum / width;
}

void linfit_sums(std::span<const float> x, std::span<const float> y, int n, float& slope,
                 float& intercept) {
    float sx = 0.0f, sy = 0.0f, sxx = 0.0f, sxy = 0.0f;
    for (int i = 0; i < n; ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const float fn = static_cast<float>(n);
    const float mx = sx / fn;
    // Variance of x, zero when all x are equal. For the points (0, 1) and (1, 3) it is 0.25, the
    // covariance is 0.5, and the line gets slope 2 and intercept 1.
    const float v = sxx / fn - mx * mx;
    slope = (sxy / fn - mx * sy / fn) / v;
    intercept = sy / fn - mx * slope;
}

float avg_table_interval_value(int el, float E1, float E2) {
    const int g = run_state.iong;
    if (model.kind.flag_nra(g) && model.kind.flag_ndp(g)) return model.reac.sigma_ndp(g);

    const float lo = E1 < E2 ? E1 : E2;
    const float hi = E1 < E2 ? E2 : E1;
    const float h = model.stop.scross(g);
    const int n = model.xs.nnr(el, g);
    const int icross = dimension_counts.icross;
    const FArray<float, 3>& xnr = model.xs.xnr;
    const FArray<float, 3>& ynr = model.xs.ynr;
    const FArray<int, 3>& indexnr = secondary_arrays.indexnr;

    // Grid cells of both ends; the tests are made on the float quotients so that no energy
    // (negative, beyond the grid, or not a number) reaches an integer conversion.
    if (!(lo >= 0.0f) || !(hi >= 0.0f)) return 0.0f;
    const float qlo = lo / h;
    // Keeps k within 0..icross, the cells that indexnr is read for.
    if (!(qlo < static_cast<float>(icross) + 1.0f)) return 0.0f;
    const int k = static_cast<int>(qlo);

    int i = indexnr(k, el, g);
    // Must come before the walk, which reads point i + 1 and would pass the end of the table.
    if (i == n) return ynr(n, el, g);
    if (i < 0 || i > n) return 0.0f;
    // The index of the cell may lie below lo, so it moves up until lo is no higher than point i +
    // 1.
    while (lo > xnr(i + 1, el, g)) {
        ++i;
        if (i == n) return ynr(n, el, g);  // the interval starts beyond the last point
    }

    const float qhi = hi / h;
    if (!(qhi < static_cast<float>(icross) + 1.0f)) return 0.0f;
    const int k2 = static_cast<int>(qhi);
    int j = indexnr(k2, el, g);
    if (j < 0 || j > n) return 0.0f;
    while (j < n && hi > xnr(j + 1, el, g)) ++j;

    if (i == j) {
        // Both ends in one table interval (lo = hi included): the value at the midpoint.
        return ynr(i, el, g) + ((lo + hi) * 0.5f - xnr(i, el, g)) *
                                   (ynr(i + 1, el, g) - ynr(i, el, g)) /
                                   (xnr(i + 1, el, g) - xnr(i, el, g));
    }

    // Trapezoids over the piecewise-linear table, divided by the width.
    const float* xs = &xnr(0, el, g);
    // The raw pointers rely on the first index of the arrays being contiguous in memory, with
    // xs[0] as point 0.
    const float* ys = &ynr(0, el, g);
    // Partial first piece, from lo to the next point. With points 100, 200, 300, values 1, 2, 4
    // and the interval 150..250, it adds 87.5, the last piece adds 125, and the mean is 2.125.
    const float ylo = ys[i] + (lo - xs[i]) * (ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]);
    float s = (xs[i + 1] - lo) * 0.5f * (ylo + ys[i + 1]);
    for (int m = i + 1; m <= j - 1; ++m) s += (ys[m] + ys[m + 1]) * 0.5f * (xs[m + 1] - xs[m]);
    const float dx = hi - xs[j];
    if (j < n) {
        const float slope = (ys[j + 1] - ys[j]) / (xs[j + 1] - xs[j]);
        s += 0.5f * dx * (2.0f * ys[j] + dx * slope);
    } else {
        s += dx * ys[n];  // beyond the last point the table keeps its last value
    }
    return s / (hi - lo);
}

void avg_table_interval(int el, float E1, float E2, float& ratio, float& screening) {
    const int g = run_state.iong;
    if (model.xs.flag_nonruth(el, g)) {
        ratio = avg_table_interval_value(el, E1, E2);
        screening = 1.0f;
        return;
    }
    ratio = 1.0f;
    const std::string& option = model.text.screening_option(g);
    if (!option.empty() && option[0] == 'n') {
        screening = 1.0f;
        return;
    }
    // The grid point nearest the mean energy, kept inside 0..icross.
    const int icross = dimension_counts.icross;
    // Adding 0.5 before truncation rounds to the nearest grid point: with a step of 10, a mean
    // energy of 1236 gives 124.1 and so point 124.
    const float q = 0.5f + ((E1 + E2) * 0.5f) / model.stop.scross(g);
    int k;
    // The negated test also catches a quotient that is not a number, before it can reach the
    // integer conversion.
    if (!(q >= 0.0f)) k = 0;
    else if (q >= static_cast<float>(icross)) k = icross;
    else k = static_cast<int>(q);
    screening = secondary_arrays.screenin(el, k, g);
}

}  // namespace vyk
