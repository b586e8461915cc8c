// Run-wide state of the Bayesian error analysis: the step divisor of the chain's random moves,
// the chain's counters and indicators, the switches of the conditional moves and the scalars
// that a conditional move sets for the quantity it treats.
#pragma once

#include <array>

namespace vyk {

struct McmcState {
    float width_divisor = 1.0f;   // cube root of the sample's spectra; divides every chain step
    int n_accepted = 0;           // states recorded in the running phase
    bool chain_moved = false;     // some proposal of the analysis was accepted (never lowered)
    bool sigma_accepted = false;  // a cross-section window was accepted in the sweep
    bool stop_accepted = false;   // a stopping coefficient was accepted in the sweep
    // Conditional moves: shift each quantity to its conditional mean (shift_flag), let the
    // cycle keep or undo each move by the figure of merit (check_flag), sum only SIMS spectra
    // (sims_only, during the density move).
    bool shift_flag = false;
    bool check_flag = false;
    bool sims_only = false;
    // The quantity being moved: value x0, trial steps below (u) and above (v), the clamps of
    // the shift, and the shift and width of its conditional.
    float value = 0.0f;
    float step_down = 0.0f;
    float step_up = 0.0f;
    float shift_min = 0.0f;
    float shift_max = 0.0f;
    float shift = 0.0f;
    float width = 0.0f;
    std::array<float, 9> dmcoeff{};  // (1..8) proposal widths of the fitted stopping coefficients
    std::array<bool, 9> dmcoeff_tuned{};  // (1..8) adapt_proposal brought the width into its window
};
extern McmcState mcmc_state;

void reset_mcmc_state();

}  // namespace vyk
