// The rules of one sweep of the Markov chain that need no sample: the windows of the fitted
// cross-section points, the probability of a layer-merge step and the Metropolis decision.
#pragma once

namespace vyk {

// Windows of n fitted cross-section points: s = n / 50, windows of up to s + 5 points; point 1
// is never moved and windows 1 and 2 share their boundary point.
int mcmc_sigma_window_count(int n);
// First and last point of window w (1..mcmc_sigma_window_count(n)).
void mcmc_sigma_window(int n, int w, int& lo, int& hi);

// Probability of a merge step: 0.03 while the structure has fewer than half the layers that the
// layer-count move may reach, 0.06 from there on.
float mcmc_merge_probability(int nlayers, int max_fit_layers);

enum class MetropolisOutcome { accept_lower, accept_higher, reject_higher };

// Metropolis decision on the chi-squares of the kept state (x2) and of the proposal (x2new): a
// proposal not above the kept state is accepted; a rise d is accepted with probability exp(-d/2),
// drawing one uniform deviate; a chi-square that is not a number is rejected.
MetropolisOutcome metropolis_decision(float x2, float x2new);

}  // namespace vyk
