// The one way to change a geometry parameter exp_par(k, g) once the sample is set up: the
// caller writes the new value, then calls set_exp_par, which keeps it within its bounds and
// refreshes what the simulation keeps that depends on it.
#pragma once

namespace vyk {

// Clamps exp_par(k, g) into [xparx(g, k, 1), xparx(g, k, 2)] (the upper bound tested first)
// and refreshes: theta (7) the angle functions, the kinematic tables unless NRA, and for the
// helium ERDA of 1H or 2H the recoil's screening and built-in cross section; alpha (8) and
// beta (9) the angle functions and, with the surface roughness fitted, that side's roughness
// angles; the resolution terms (10, 11) the depth-resolution tables, from `old`; gain, offset
// and beam energy (1, 2, 6) the surface-edge channels; for k <= 5 in a sample with links the
// linked geometries. run_state.iong is kept.
void set_exp_par(float old, int k, int g);

// Geometries g..ngeom that follow another one by the batch links get its yield factor (charge
// link, scaled by spec_cha) and its calibration (calibration link, edge channels refreshed).
void update_linked_geos(int g);

// The depth-resolution tables of geometry g after a change of the constant resolution term
// (entry k, previous value old) or of the energy-proportional term (previous value old).
void update_fwhm(int g, float old, int k);
void update_fwhm2(int g, float old);

}  // namespace vyk
