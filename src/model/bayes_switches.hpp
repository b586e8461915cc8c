// The four values of the Bayesian switch file "mcmc.bi" (run-wide; index 1..4 in the order of
// the file) and the switch that the sample's Bayesian arrays follow. The model's creation
// resets the fourth value (the error source of the analysis) to 1 for every sample.
#pragma once

#include "util/farray.hpp"

namespace vyk {

struct BayesSwitches {
    // (1..4) 1 > 0: run the analysis after the fit; 2 what it varies (0 nothing of the
    // profile, 1 the depth profile, 2 layer thickness and composition); 3 0: raw data, else fake
    // data; 4 0: the error comes from the misfit, else from the data.
    FArray<int, 1> mcmc_bi_values;
    bool bi_flag = false;            // the latent-variable arrays are wanted
    bool do_bi_mcmc = false;         // the analysis runs after the fit of the sample
    bool bi_profile_search = false;  // the analysis also varies the depth profile
    BayesSwitches() { mcmc_bi_values.allocate("mcmc_bi_values", 4); }
};

extern BayesSwitches bayes_switches;

void reset_bayes_switches();

// The main chain of the analysis records at most this many states (the first value of
// "mcmc.bi"). The example sample records about 20 to 30 states a second, so such a chain
// with its burn-in of at least a fifth of it takes about an hour and a half there, and its
// sweeps are bounded by 100 times the states (mcmc_chain_lengths); the five digits of the
// cross-section dump files number every state of it.
constexpr int max_chain_states = 100000;

// Reads "mcmc.bi" of the working folder into mcmc_bi_values: four integers, separated by
// blanks, commas or line ends. False when there is no such file (the values stay as they
// were). A file that is there must hold all four, and its first value may not pass
// max_chain_states; otherwise the run ends with a message naming the file, the line and the
// value. Both readers of the file (the latent-variable switch and the analysis switches) read
// it through this one.
bool read_mcmc_bi_file();

}  // namespace vyk
