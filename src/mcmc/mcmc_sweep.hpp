// One sweep of the Markov chain: a random proposal of every fitted group once, in a fixed
// order, each submitted to a Metropolis test on the sample's chi-square and kept or undone at
// once, so that the saved fit state is always the last kept state.
#pragma once

namespace vyk {

// x2: chi-square of the current state on entry, of the state after the sweep (recomputed over
// all spectra) on return. Raises mcmc_state.chain_moved at every accepted proposal and
// sigma_accepted / stop_accepted for the cross-section and stopping proposals (both lowered at
// the start).
void mcmc_sweep(float& x2);

// Every spectrum simulated and scored again: chi-square of the proposal into x2new, accepted
// by the Metropolis rule against x2 (with the " accept lt", " accept gt", " reject gt" screen
// lines); a rejection restores chig.
void metropolis_test(float x2, float& x2new, bool& accepted);

// Only spectrum iong and the later spectra linked through the batch are simulated again; no
// screen lines.
void metropolis_test_linked(float x2, float& x2new, bool& accepted);

}  // namespace vyk
