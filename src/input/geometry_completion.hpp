// Completion of a geometry after its head: the override file, the order of the regions of
// interest, the particles and reaction as atomic numbers and masses, the values that depend on
// the technique, the RBS angle limits, the exit angle and transmission, the calibration and
// the regions on the compressed channel scale, and the default shape of the energy spread.
#pragma once

namespace vyk {

// Completes geometry run_state.iong after read_geo_head has read (or stopped reading) its head.
// Ends the run for a PIXE beam heavier than helium, an RBS scattering angle below 2 degrees
// and a transmission geometry in a sample with a substrate; repairs and reports regions of
// interest out of order or past the last channel.
void complete_geo_head();

}  // namespace vyk
