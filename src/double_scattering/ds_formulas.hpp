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

// Stopping (eV per 1e15 at/cm²) of particle p at grid energy index i in the composition comp
// (one amount per element): sum_e comp[e - 1] nnstop(e, i, iong, p), at least 0. An index
// beyond the stopping table takes its last point (a negative one its first).
float composition_stopping(const float* comp, int i, int p);

// The tabulated stopping row of particle p in layer l's composition (ds_work.layer_stop), or
// null when there is none (the layers were not tabulated, or l is no layer); and the stopping
// of such a row at energy index i, an index beyond the table taking its last point.
inline const float* layer_stopping_row(int l, int p) {
    return ds_work.layer_stop_ready && l >= 1 ? ds_work.layer_stop.row(2 * (l - 1) + p, 0) : nullptr;
}
inline float row_stopping(const float* row, int i) {
    const int hi = ds_work.layer_stop_top;
    if (i > hi) i = hi;
    if (i < 0) i = 0;
    return row[i];
}

// The stopping in the composition of depth-grid point k / of path point k: their layer's
// tabulated row where there is one. Inline: the exit of every path point walks the depth grid
// through them, the innermost loop of the calculation.
inline float grid_point_stopping(int i, int k, int p) {
    const float* row = layer_stopping_row(ds_work.ds_point_layer(k), p);
    return row ? row_stopping(row, i) : composition_stopping(ds_work.ds_point_comp.row(k), i, p);
}
inline float path_point_stopping(int i, int k, int p) {
    const float* row = layer_stopping_row(ds_work.ds_path_layer(k), p);
    return row ? row_stopping(row, i) : composition_stopping(ds_work.ds_path_comp.row(k), i, p);
}

// Fills ds_work.layer_stop for the sample's layers (when they and the stopping tables fit its
// capacity; otherwise the stoppings are summed at every call).
void ds_layer_stopping_tables();

// Energy index of the stopping tables nearest to E.
int stopping_index(float E);

// Bilinear interpolation in the SigmaCalc table of element e, set s, of the current geometry at
// energy E (keV) and angle theta (radians); outside the table its edge values.
float sigmacalc_interpolate(float E, float theta, int e, int s);

}  // namespace vyk
