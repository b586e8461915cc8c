// Lengths of the Markov chain of the Bayesian error analysis, derived from the number of states N
// of the main chain ("mcmc.bi", first number) and from what is fitted, and the bounds that keep
// both chains finite.
#pragma once

namespace vyk {

struct ChainLengths {
    int min_cycles = 0;          // C: burn-in cycles at least
    int min_burn_in_states = 0;  // LM: states recorded in the burn-in at least
    int sweeps_per_cycle = 0;    // P: sweeps per burn-in cycle and per main-chain report, >= 1
    float relax_probability = 0.0f;
    // The burn-in ends after this many sweeps even when C and LM are not reached, the main chain
    // after main_sweep_limit sweeps even when N states are not recorded.
    long long burn_in_sweep_limit = 0;
    long long main_sweep_limit = 0;
};

// Minimum number of burn-in cycles before the limits by LM and P: 15, or 22 with the profile
// search, times 1.5 (truncated) with the stopping coefficients fitted and once more with the
// cross-section points fitted.
int mcmc_base_cycles(bool profile_search, bool fit_stop, bool fit_sigma);

// n: states of the main chain; profile_search: the second number of "mcmc.bi" is 1 or 2;
// fit_stop, fit_sigma: stopping coefficients, cross-section points fitted.
ChainLengths mcmc_chain_lengths(int n, bool profile_search, bool fit_stop, bool fit_sigma);

}  // namespace vyk
