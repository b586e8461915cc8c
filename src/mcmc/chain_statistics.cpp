#include "mcmc/chain_statistics.hpp"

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

}  // namespace vyk
