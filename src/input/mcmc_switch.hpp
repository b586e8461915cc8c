// The Bayesian switch file "mcmc.bi" of the working folder: four integers, free format.
//   1  > 0: run the Bayesian error analysis after the fit
//   2  what it varies: 0 nothing of the profile, 1 the depth profile, 2 layer thickness and
//      composition, other values as the fit-control file decides
//   3  0: the chain works on the raw data, else on fake data
//   4  0: the error comes from the misfit, else from the data
#pragma once

namespace vyk {

// Reads "mcmc.bi" into bayes_switches.mcmc_bi_values (read_mcmc_bi_file: a missing file leaves
// what was there, one that cannot be read in full ends the run) and, when its first value is
// positive, switches the analysis
// on (bayes_switches.do_bi_mcmc), reports the choice on the log and the screen, and sets
// bayes_switches.bi_profile_search and the three layer fit switches of fit_settings. For fit
// runs only.
void read_mcmc_bi_options();

}  // namespace vyk
