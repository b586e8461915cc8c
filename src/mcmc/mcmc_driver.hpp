// The Bayesian error analysis of the current sample after its fit: descent passes of the
// conditional moves, a burn-in of cycles of sweeps whose length follows the acceptance, a main
// chain of N recorded states ("mcmc.bi", first number) with their chain files and statistics,
// the result files; then the best fitted state and the settings of the fit are put back.
// An unwritable chain or result file ends the run naming it.
#pragma once

namespace vyk {

void mcmc_error_calculation();

}  // namespace vyk
