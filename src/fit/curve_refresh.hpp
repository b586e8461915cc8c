// Refreshes after a fitted curve changed: the cross-section curve of one element that the fit
// moves (spread to every geometry that shares it and turned into their energy-integral
// tables) and the stopping curve whose coefficients the fit moves (turned into the stopping
// tables of every geometry with the same beam ion, or into the model values of a measured
// stopping curve).
#pragma once

#include <array>

namespace vyk {

// Every flagged non-PIXE geometry that uses a non-Rutherford curve for the fitted element
// (an NRA one only with the fitted geometry's Q value) takes the fitted curve's values (its
// own number of points) and rebuilds its energy-integral table. Leaves iong at ngeom + 1.
void recompute_geos();

// The energy-integral table of geometry iong from the fitted curve, when iong is flagged, not
// PIXE and uses a non-Rutherford curve for the fitted element.
void recompute_current_geo();

// The model stopping at the energies of the measured stopping curve (geometry 1), electronic
// stopping only. Leaves iong at 1. Returns false when a value is not finite.
bool stopping_table_all();

// Copies the fitted stopping coefficients to every geometry with the same beam ion (and mass)
// and rebuilds their beam-ion stopping tables of target t (in RBS also the outgoing
// particle's). Leaves iong at ngeom + 1. Returns false when a value of the rebuilt tables is
// not finite: the coefficients lie where the formula has no value at some energy of the grid.
bool stopping_table_same_ion(int t);

// Coefficient k (1..8) of the fitted stopping curve.
float& fitted_stop_coefficient(int k);

// stopping_table_same_ion of the fitted curve's target.
bool fitted_same_ion_tables();

// The eight fitted coefficients as they stand (a1 first).
std::array<float, 8> fitted_stop_coefficients();

// A move of the fitted stopping coefficients stands only where the tables that `tables` builds
// from them hold finite values; otherwise the coefficients go back to `before` (a1 first), the
// tables are built again from them and the result is false.
bool keep_finite_stopping(const std::array<float, 8>& before, bool (*tables)());

// The same for one coefficient x, moved from prev.
bool keep_finite_stopping(float& x, float prev, bool (*tables)());

}  // namespace vyk
