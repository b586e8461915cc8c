/*
 * Splits fitted points into windows, picks the merge probability and judges proposals, drawing a
 * random number only when chi-square has not fallen or stayed equal.
 */
#include "mcmc/mcmc_sweep_rules.hpp"

#include <algorithm>
#include <cmath>

#include "util/random.hpp"

namespace vyk {

int mcmc_sigma_window_count(int n) {
    if (n < 2) return 0;
    const int s = n / 50;
    return (n - 1) / (s + 5) + 1;
}

void mcmc_sigma_window(int n, int w, int& lo, int& hi) {
    const int s = n / 50;
    const int start = 1 + (w - 1) * (s + 5);
    // For n = 100, s is 2: window 1 spans 2..8, window 2 spans 8..14, window 15 is cut to 99..100.
    lo = std::max(2, start);
    hi = std::min(lo + s + 4, n);
}

float mcmc_merge_probability(int nlayers, int max_fit_layers) {
    return nlayers < max_fit_layers / 2 ? 0.03f : 0.06f;
}

MetropolisOutcome metropolis_decision(float x2, float x2new) {
    if (x2 >= x2new) return MetropolisOutcome::accept_lower;
    const float u = ran_uniform();
    // A NaN fails both comparisons, so it reaches the rejection below.
    if (std::exp(0.5f * (x2 - x2new)) > u) return MetropolisOutcome::accept_higher;
    return MetropolisOutcome::reject_higher;
}

}  // namespace vyk
