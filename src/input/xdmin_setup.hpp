// The minimum depth step of a geometry: the run's reference step xdminx holds for a helium beam
// entering at 1500 keV and leaving at 750 keV; each geometry scales it by its ratio of energy
// to stopping power against that reference, so that one step means about the same energy
// resolution everywhere. A file "xdmin.txt" in the working folder replaces the computed step.
#pragma once

namespace vyk {

// For g = run_state.iong: builds the stopping tables of the beam and the detected particle,
// then sets stop_factor(g), xdmin(g) (clamped to xdminx/20 .. 20 xdminx; 50 xdminx for NRP,
// 200 xdminx for PIXE), the double-scattering steps xdmin_ds_path(g, 1..2), and raises
// geometry_setup.xdmin_floor and fit_settings.maxthick. A geometry of no known kind ends the run
// with "istop error". The first value of an "xdmin.txt" replaces xdmin(g) unclamped; one that is
// no number, or is not a finite step above 0, ends the run naming the file and the line.
void xdmin_setup();

}  // namespace vyk
