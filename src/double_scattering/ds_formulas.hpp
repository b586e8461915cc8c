// Single-collision formulas of the double-scattering calculation: the kinematic factor of a
// collision of either kind, the stopping of the composition at a depth-grid point or a path
// point, and the interpolation in a SigmaCalc cross-section table. All single precision; they
// act on the current geometry run_state.iong.
#pragma once

#include "double_scattering/ds_storage.hpp"

namespace vyk {

// Kinematic factor (energy after / energy before) of collision c (1, 2) on element e for a
// projectile of mass M1 and a target of mass M2 at the angle with sine s and cosine co, by the
// collision's kind: "rbs" the elastic factor, "erd" the recoil factor. An impossible collision
// gives 0 with fsigfact_ds(e, iong, c) false; a possible one sets the flag. Any other kind
// gives 0 and leaves the flag.
float ds_kinematic_factor(float M1, float M2, float s, float co, int e, int c);

// Stopping (eV per 1e15 at/cm²) of particle p at grid energy index i in the composition of
// depth-grid point k / of path point k: sum_e comp(k, e) nnstop(e, i, iong, p), at least 0.
// An index beyond the stopping table takes its last point.
float grid_point_stopping(int i, int k, int p);
float path_point_stopping(int i, int k, int p);

// Fills ds_work.layer_stop for the sample's layers (when they and the stopping tables fit its
// capacity; otherwise the stoppings are summed at every call).
void ds_layer_stopping_tables();

// Energy index of the stopping tables nearest to E.
int stopping_index(float E);

// Bilinear interpolation in the SigmaCalc table of element e, set s, of the current geometry at
// energy E (keV) and angle theta (radians); outside the table its edge values.
float sigmacalc_interpolate(float E, float theta, int e, int s);

}  // namespace vyk
