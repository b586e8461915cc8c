// Preparation of the fitted state for the Markov chain: the chain statistics cleared, the step
// fraction of the random moves, the depth limits of the substrate's molecules lifted, the
// layers split for the depth-profile search (with the depth grid), the proposal widths of the
// stopping coefficients (tuned by adapt_proposal) and of the cross-section points, and the
// layer limit of the layer-count move.
#pragma once

namespace vyk {

void subdivide_layers();

// Widths of the stopping coefficients such that a move by the width changes the stopping table
// by a largest factor within 1.025..1.1; at most 50 tries per coefficient, then the clamped
// width is kept (logged). mcmc_state.dmcoeff_tuned says which widths reached the window; the
// chain keeps those. The coefficients and tables are left as found.
void adapt_proposal();

}  // namespace vyk
