// Limits of the steps of the four calibration-like geometry parameters (gain, offset, charge
// times solid angle, quadratic term) before a fit uses them.
#pragma once

namespace vyk {

// For every geometry of the current sample: the relative gain, quadratic and charge steps at
// most 0.5 and the offset step at most 50 channels (not for SIMS spectra), each cut with a
// screen message; outside the front end's watch loop only; a negative step becomes 0 always.
void clamp_calibration_steps();

// clamp_calibration_steps, then init_geo_bounds, then the saved copy xmspolyx of the first
// three multiple-scattering coefficients of every fitted polynomial.
void clamp_channel_corrections();

}  // namespace vyk
