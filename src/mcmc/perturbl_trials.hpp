// Template body of perturbl_sample_trials (included by perturbl_conditional.hpp).
#pragma once

#include "mcmc/mcmc_state.hpp"
#include "sim/technique_dispatch.hpp"

namespace vyk {

template <class Set>
void perturbl_sample_trials(float x0, Set set) {
    const McmcState& ms = mcmc_state;
    set(x0 - ms.step_down);
    simulate_all_spectra_moves();
    perturbl_store_trial(1, 0);
    set(x0 + ms.step_up);
    simulate_all_spectra_moves();
    perturbl_store_trial(3, 0);
    set(x0);
    simulate_all_spectra_moves();
    perturbl_store_trial(2, 0);
    perturbl_derivative_step(0);
    perturbl_conditional();
}

}  // namespace vyk
