// Template body of perturbl_sample_trials (included by perturbl_conditional.hpp).
#pragma once

#include <type_traits>

#include "mcmc/mcmc_state.hpp"
#include "sim/technique_dispatch.hpp"

namespace vyk {

template <class Set>
bool perturbl_sample_trials(float x0, Set set) {
    const McmcState& ms = mcmc_state;
    // Puts x in place; false when set refuses it (the value then goes back to x0).
    auto place = [&](float x) {
        if constexpr (std::is_same_v<decltype(set(x)), bool>) {
            if (set(x)) return true;
            set(x0);
            return false;
        } else {
            set(x);
            return true;
        }
    };
    if (!place(x0 - ms.step_down)) return false;
    simulate_all_spectra_moves();
    perturbl_store_trial(1, 0);
    if (!place(x0 + ms.step_up)) return false;
    simulate_all_spectra_moves();
    perturbl_store_trial(3, 0);
    set(x0);
    simulate_all_spectra_moves();
    perturbl_store_trial(2, 0);
    perturbl_derivative_step(0);
    perturbl_conditional();
    return true;
}

}  // namespace vyk
