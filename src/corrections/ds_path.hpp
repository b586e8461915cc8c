// Intermediate path of double scattering: for the first collision at depth point t1 and the
// direction j, the straight path of the moving particle through the sample (steps, layers,
// compositions, the depth point under each path point), the particle's energy along it after
// a first collision on each element, and the energy at the detector of a particle that makes
// its second collision at a path point, through the stopping foil when there is one.
#pragma once

namespace vyk {

// Detection limit of geometry iong: the energy of channel 1, at least five channel widths.
float ds_detection_limit();

// Lowest energy followed for geometry iong (at least 0).
float ds_low_limit();

// Path tables of ds_work (ds_npath, ds_path_step, ds_path_comp, ds_path_layer, ds_path_point,
// ds_path_frac, ds_path_length) for depth point t1 and direction j, inwards or outwards.
void ds_path_grid(int t1, bool inward, int j);

// ds_path_energy and ds_exit_last of every first-collision element; lowers ds_npath to the
// longest useful table.
void ds_path_energies(int t1, int j);

// ds_exit_energy, ds_exit_last, ds_exit_rising, ds_exit_sign of every second-collision element
// after a first collision on k1, the event counters, and ds_path_last(k1).
void ds_exit_energies(int k1, int j);

}  // namespace vyk
