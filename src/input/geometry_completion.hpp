// Completion of a geometry after its head: the override file, the order of the regions of
// interest, the particles and reaction as atomic numbers and masses, the values that depend on
// the technique, the RBS angle limits, the exit angle and transmission, the calibration and
// the regions on the compressed channel scale, and the default shape of the energy spread.
#pragma once

#include <string>

namespace vyk {

// Completes geometry run_state.iong after read_geo_head has read (or stopped reading) its head.
// Ends the run for a PIXE beam heavier than helium, an RBS scattering angle below 2 degrees
// and a transmission geometry in a sample with a substrate; repairs and reports regions of
// interest out of order or past the last channel.
void complete_geo_head();

// Steps of the completion that rereading a geometry file repeats: An RBS scattering angle
// exp_par(ExpPar::theta, g) below 2 degrees ends the run, naming the geometry file and the line
// the angle was read from when it came from the file (from_file; a caller's value in
// subroutine mode names none); below 15 degrees it is reported as outside the verified range
// of the screened cross section.
void check_rbs_scattering_angle(int g, bool from_file = true);
// The exit angle exp_par(ExpPar::beta, g) of an IBM or Cornell geometry from theta and alpha
// (degrees), and whether the geometry is one of transmission (exit angle up to 90 degrees; for the
// general geometry, the exit angle read above 90). A transmission geometry is reported naming
// `file`, and ends the run in a sample with a substrate.
void exit_angle_and_transmission(int g, const std::string& file);

}  // namespace vyk
