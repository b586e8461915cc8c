/*
 * Holds the one run-wide chain state and its reset.
 */
#include "mcmc/mcmc_state.hpp"

namespace vyk {

McmcState mcmc_state;

void reset_mcmc_state() { mcmc_state = McmcState{}; }

}  // namespace vyk
