// The conditional moves of the Bayesian analysis, one file each: every member moves one group
// of fitted quantities by the Gaussian approximation of its conditional distribution (see
// perturbl_conditional.hpp), records each quantity's shift and width (the widths are the steps
// of the chain's random moves) and, with mcmc_state.shift_flag on, moves the quantity by its
// shift. None of them judges the result; the cycle does.
#pragma once

namespace vyk {

void perturbl_thickness();  // layer thicknesses, in a random layer order
void perturbl_formula();    // parameters a0..a9 of the structure's equation
void perturbl_par();        // fitted geometry parameters (not slots 3 and 4) of each spectrum
void perturbl_charge();     // the yield factor of each spectrum (linear: no trial simulations)
void perturbl_mspoly();     // multiple-scattering polynomial coefficients
void perturbl_comp();       // molecule fractions of each layer
void perturbl_molcomp();    // stoichiometries of the fitted molecules
void perturbl_molsubcomp(); // group fractions of the fitted molecules
void perturbl_moldens();    // group densities (SIMS spectra)
void perturbl_rough();      // roughness parameters
void perturbl_stop();       // coefficients of the fitted stopping curve
void perturbl_sigma(float& x2);  // points of the fitted cross-section curve

}  // namespace vyk
