// One cycle of the conditional moves over every fitted group, in a fixed order. With
// mcmc_state.check_flag on, each move is judged at once by a recomputed figure of merit: kept
// (saved) when it does not raise chi-square, undone otherwise, with a report line on the
// screen and in the log. With it off the moves only refresh their recorded widths.
#pragma once

namespace vyk {

// x2: chi-square of the current state (read only). Saves the state at entry; with the check
// on, the saved state is the last kept one at the end.
void perturbl_cycle(const float& x2);

}  // namespace vyk
