// Proposals of the chain's sweep that change several coupled quantities at once. Each applies
// its proposal to the current state, re-derives what depends on it and reports through
// fit_state.layers_changed whether it changed anything; the sweep tests and keeps or undoes.
#pragma once

namespace vyk {

// Points lo..hi of the fitted cross-section curve, each alone or with a neighbour (pairs move
// apart, triples together); points above the fitted energy range stay. Flags the spectra that
// depend on a moved point (and their linked spectra) and refreshes their curves.
void move_ynr_block_mcmc(int lo, int hi);

// Thickness (not below param_min) and composition (not negative, renormalised; equal shares
// when all vanish) of layers i..j, then normalise_structure. Always reports a change.
void move_thick_range_mcmc(int i, int j);

// Calibration gain, offset and beam energy of spectrum iong together: each fitted one leads a
// step of three times its width and the other fitted ones compensate it.
void move_exp_par_mcmc();

}  // namespace vyk
