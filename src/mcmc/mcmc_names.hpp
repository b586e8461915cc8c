// Names of the files of the Bayesian error analysis and of the fitted stopping curves: the chain
// and result files ("mcmc" + sample code ...), the fitted stopping and cross-section curves
// ("stop", "cros") and the stopping-curve files per element and molecule ("se", "sm"). No batch
// prefix is used; every name is blank-padded.
#pragma once

#include <string>

#include "util/farray.hpp"

namespace vyk {

// Fills the entries of names that kind addresses, each a name of `length` characters
// (SS sample code, MM molecule code, EE element code):
//   1: entry 1 "mcmc" SS ".dat"; with the number of layers fitted or the depth-profile search,
//      also entries m = 1..nmols "mcmc" SS MM ".dat"
//   2: entry fit_stop_slot (the fitted stopping row) "stop" SS ".dat"
//   3: entry sigma_fit_element (the fitted cross-section table) "cros" SS EE ".dat"
//   5: entries e = 1..nels "se" SS EE ".dat"
//   6: entries m = 1..nmols "sm" SS MM ".dat"
// Other entries are left as they are; any other kind fills nothing. An entry outside the list
// is not written.
void mcmc_file_name(FArray<std::string, 1>& names, int kind, int length);

// One of those names, not padded: stem ("mcmc", "stop", "cros", "se", "sm"), the sample code
// and, for code 0 or more, the code of an element or molecule, then ".dat".
std::string mcmc_sample_file_name(const std::string& stem, int sample, int code = -1);

// The chain files of a phase (main: the main chain, else the burn-in) for the sample: kind c
// (chi-squares), e (geometry parameters) or h (surface-signal heights); the main chain's part
// of 50000 states as two digits (all its digits from part 100 on), the burn-in without a part
// number (part below 0).
std::string chain_file_name(bool main, char kind, int sample, int part);

// The fitted cross-section points of one state: the phase ('b' burn-in, 'm' main chain) and the
// state's number in five digits.
std::string dump_file_name(char phase, int state);

}  // namespace vyk
