// Whether a fit of the current sample has anything to vary: a fit that frees nothing returns
// the state it starts from, which its end must say.
#pragma once

#include <string>

namespace vyk {

// True when some quantity of the current sample is fitted: the layer count, thicknesses or
// compositions (with the per-layer marks of the profile options in a search from the profile),
// molecule stoichiometries, group fractions or densities, inclusion fractions, a geometry
// value, an equation parameter, roughness, a multiple-scattering polynomial, a SIMS
// sensitivity, the NDP background, a stopping curve or a cross-section curve.
bool fit_frees_something();

// " Nothing is free in the fit of sample s (...): it ends at its start", or empty when something
// is free.
std::string nothing_free_note();

}  // namespace vyk
