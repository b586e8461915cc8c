// Mean and standard deviation of a quantity of the Markov chain from its double-precision sums.
#pragma once

namespace vyk {

// sum and sum2 of the value and of its square over count states. The variance is
// sum2/count - mean^2; a variance that is not positive, or that lies within the rounding of the
// two sums (a quantity with the same value in every state), gives a deviation of exactly 0.
// count <= 0 gives mean 0 and deviation 0.
void chain_mean_sd(double sum, double sum2, double count, float& mean, float& sd);

}  // namespace vyk
