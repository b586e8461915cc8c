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

// Whether the run can run the Bayesian analysis: a fit run (a simulation, pure or not, never
// does). Only such runs read "mcmc.bi".
bool bayesian_analysis_possible();

// Reads "mcmc.bi" of the working folder into mcmc_bi_values, in runs that can run the Bayesian
// analysis: four integers, separated by blanks, commas or line ends. False when the run cannot
// run the analysis or there is no such file (the values stay as they were). A file that is
// there must hold all four; otherwise the run ends with a message naming the file, the line and
// the value. The number of states of the main chain has no bound of its own beyond the 32-bit
// integer it is read as: the chain keeps no state in memory (each recorded state goes to its
// chain files, and the statistics are running sums of a size set by the sample), its counts
// of states are 32-bit and its counts of sweeps 64-bit. Both readers of the file (the
// latent-variable switch and the analysis switches) read it through this one.
bool read_mcmc_bi_file();

}  // namespace vyk
