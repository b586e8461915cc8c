#include "util/math_functions.hpp"

#include <cmath>
#include <vector>

#include "util/farray.hpp"

namespace vyk {

int saturating_int(float x) {
    if (!(x == x)) return 0;
    if (x >= 2147483520.0f) return 2147483520;  // the largest float below 2^31
    if (x <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(x);
}

namespace {

// exp-form approximation of erfc(|x|) for the given |x|.
float erfc_positive(float z) {
    const float t = 1.0f / (1.0f + 0.5f * z);
    const float poly =
        1.0000237f +
        t * (0.37409195f +
             t * (0.09678418f +
                  t * (-0.18628806f +
                       t * (0.27886808f +
                            t * (-1.135204f + t * (1.4885159f + t * (-0.82215226f + t * 0.17087276f)))))));
    return t * std::exp(-z * z - 1.2655122f + t * poly);
}

// Least-squares straight line y = intercept + slope x through n points, from the power sums.
void least_squares_line(const std::vector<float>& x, const std::vector<float>& y, float& slope,
                        float& intercept) {
    const float n = static_cast<float>(x.size());
    float sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const float mx = sx / n;
    const float v = sxx / n - mx * mx;
    slope = (sxy / n - mx * sy / n) / v;
    intercept = sy / n - mx * slope;
}

}  // namespace

float erfc_cheb(float x) {
    const float e = erfc_positive(std::fabs(x));
    return x >= 0.0f ? e : 2.0f - e;
}

float erf_cheb(float x) {
    const float e = erfc_positive(std::fabs(x));
    return x >= 0.0f ? 1.0f - e : e - 1.0f;
}

float leg_p1(float x) { return x; }
float leg_p2(float x) { return (3.0f * x * x - 1.0f) * 0.5f; }
float leg_p3(float x) { return (5.0f * x * x * x - 3.0f * x) * 0.5f; }

void fit_log_tail(std::span<float> ndpback, std::span<const float> counts, int n,
                  std::span<float> fitted) {
    if (static_cast<long>(ndpback.size()) < 2)
        array_index_failure("ndpback", 1, 2, 1, static_cast<long>(ndpback.size()));
    if (ndpback[0] != 0.0f || ndpback[1] != 0.0f) return;
    if (n < 1) return;
    if (static_cast<long>(counts.size()) < n)
        array_index_failure("data", 1, n, 1, static_cast<long>(counts.size()));
    if (static_cast<long>(fitted.size()) < n)
        array_index_failure("aux1_512", 1, n, 1, static_cast<long>(fitted.size()));
    auto data = [&](int ch) { return counts[ch - 1]; };

    // 1. The maximum in the first sixteenth (then eighth, quarter) of the spectrum, counting
    //    only channels up to a quarter.
    const int quarter = n / 4;
    float vmax = -1e30f;
    int imax = 0;
    for (int s = 16; s >= 2; s /= 2) {
        for (int ch = 1; ch <= n / s; ++ch) {
            if (ch <= quarter && data(ch) > vmax) {
                vmax = data(ch);
                imax = ch;
            }
        }
        if (vmax > 0.0f) break;
    }
    if (!(vmax > 0.0f)) return;  // an empty start of the spectrum: no estimate

    // 2. The falling points after the maximum, up to the first empty channel.
    std::vector<float> px{static_cast<float>(imax)}, py{std::log10(vmax)};
    float lowest = vmax;
    for (int ch = imax + 1; ch <= n && data(ch) > 0.0f; ++ch) {
        if (data(ch) < lowest) {
            lowest = data(ch);
            px.push_back(static_cast<float>(ch));
            py.push_back(std::log10(data(ch)));
        }
    }
    if (px.size() < 2) return;  // no slope

    // 3. The first line, on every channel.
    float b1, a1;
    least_squares_line(px, py, b1, a1);
    for (int ch = 1; ch <= n; ++ch) fitted[ch - 1] = std::pow(10.0f, a1 + b1 * static_cast<float>(ch));
    auto fit = [&](int ch) { return fitted[ch - 1]; };

    // 4. Where the data lie furthest below the fit (while the fit is within two decades).
    int jsel = n;
    float r = 1.0f;
    for (int ch = imax; ch <= n && data(ch) > 0.0f; ++ch) {
        if (fit(ch) / fit(imax) >= 0.01f && data(ch) / fit(ch) < r) {
            r = data(ch) / fit(ch);
            jsel = ch;
        }
    }
    if (jsel == imax) return;  // the two points of the final line would coincide

    // 5. The final line through the fit at the maximum and a point three quarters of the way
    //    from the fit towards the data at jsel.
    const std::vector<float> qx{static_cast<float>(imax), static_cast<float>(jsel)};
    const std::vector<float> qy{std::log10(fit(imax)), std::log10((3.0f * data(jsel) + fit(jsel)) * 0.25f)};
    float b, a;
    least_squares_line(qx, qy, b, a);
    ndpback[0] = std::pow(10.0f, a);
    ndpback[1] = b;
}

void compress_spectrum(std::span<float> compressed, int n, std::span<const float> uncompressed, int f) {
    if (n < 1) return;
    if (static_cast<long>(compressed.size()) < n)
        array_index_failure("data", 1, n, 1, static_cast<long>(compressed.size()));
    const long avail = static_cast<long>(uncompressed.size());
    for (int i = 1; i <= n; ++i) {
        float sum = 0.0f;
        for (int j = 1; j <= f; ++j) {
            const long k = static_cast<long>(i - 1) * f + j;
            if (k <= avail) sum += uncompressed[k - 1];
        }
        compressed[i - 1] = sum;
    }
}

float exit_angle_of_geometry(bool cornell, float theta, float alpha, bool& transmission) {
    float b = 0.0f;
    if (!cornell) {
        b = std::fabs(theta - alpha);
        if (b > 180.0f) b = 360.0f - b;
    } else {
        const float rad = 3.1415927f / 180.0f;
        b = std::acos(std::cos(theta * rad) * std::cos(alpha * rad)) / rad;
    }
    transmission = !(b > 90.0f);
    return transmission ? b : 180.0f - b;
}

}  // namespace vyk
