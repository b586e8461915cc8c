#include "mcmc/chain_statistics.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace vyk {

void chain_mean_sd(double sum, double sum2, double count, float& mean, float& sd) {
    if (!(count > 0.0)) {
        mean = 0.0f;
        sd = 0.0f;
        return;
    }
    const double m = sum / count;
    const double mean_sq = sum2 / count;
    const double var = mean_sq - m * m;
    // Each sum of count terms carries a rounding of up to about count ulps of its size.
    const double rounding = 2.0 * count * DBL_EPSILON * mean_sq;
    mean = static_cast<float>(m);
    sd = var > rounding ? static_cast<float>(std::sqrt(var)) : 0.0f;
}

double chain_independent_states(const std::vector<float>& series) {
    const std::size_t n = series.size();
    if (n < 2) return static_cast<double>(n);
    double mean = 0.0;
    for (float v : series) mean += v;
    mean /= static_cast<double>(n);
    const auto lagged = [&](std::size_t k) {
        double c = 0.0;
        for (std::size_t i = 0; i + k < n; ++i) c += (series[i] - mean) * (series[i + k] - mean);
        return c / static_cast<double>(n);
    };
    const double c0 = lagged(0);
    if (!(c0 > 0.0)) return static_cast<double>(n);
    double tau = 1.0;
    // The window stops at 2000 states: a chain correlated longer than that is long enough for its
    // count of independent states to be only a lower bound.
    const std::size_t window = std::min<std::size_t>(n - 1, 2000);
    for (std::size_t m = 1; m <= window; ++m) {
        tau += 2.0 * lagged(m) / c0;
        if (static_cast<double>(m) >= 5.0 * tau) break;
    }
    if (tau < 1.0) tau = 1.0;
    return static_cast<double>(n) / tau;
}

}  // namespace vyk
