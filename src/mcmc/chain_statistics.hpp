// Mean and standard deviation of a quantity of the Markov chain from its double-precision sums.
#pragma once

#include <vector>

namespace vyk {

// sum and sum2 of the value and of its square over count states. The variance is
// sum2/count - mean^2; a variance that is not positive, or that lies within the rounding of the
// two sums (a quantity with the same value in every state), gives a deviation of exactly 0.
// count <= 0 gives mean 0 and deviation 0.
void chain_mean_sd(double sum, double sum2, double count, float& mean, float& sd);

// The number of independent states that a series of successive chain states is worth: its
// length over its integrated autocorrelation time 1 + 2 (rho_1 + ... + rho_M), summed over the
// smallest window M of at least 5 times the time so far (at least 1 state). A series of
// fewer than 2 states is worth its length; one that never changes is worth its length too (it
// tells nothing of its correlation).
double chain_independent_states(const std::vector<float>& series);

// The lowest number of independent states from which the chain's deviations are taken as errors.
constexpr double chain_states_for_errors = 20.0;

}  // namespace vyk
