// One pass of the local search over every fitted quantity of the sample: each quantity in
// turn searched along its own axis (line_search) while all others are held, group after group
// in a fixed order (molecule stoichiometries and group fractions, the layers, the equation
// parameters, the geometry parameters, roughness, multiple-scattering polynomials, SIMS
// responses, the NDP background, the stopping coefficients, the fitted cross-section points,
// the group densities). After every change the routine that keeps the model consistent for
// that kind of quantity runs, and the figure of merit is evaluated anew; the groups tied to
// one spectrum flag only that spectrum and its linked ones for simulation.
#pragma once

#include "fit/line_search.hpp"

namespace vyk {

// One pass over the sample's fitted quantities; chi takes the last figure of merit evaluated
// (unchanged when nothing was evaluated).
void local_sweep(float& chi);

}  // namespace vyk
