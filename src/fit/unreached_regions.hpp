// Regions of interest that the measurement fills and the simulation leaves empty: a profile
// upside down, another structure than the one measured, a layer buried too deep for its signal
// to reach the detector. The figure of merit counts such a region as a misfit like any other,
// and a fit may end there; the end of a simulation or a fit names it.
#pragma once

#include <string>
#include <vector>

#include "sim/empty_spectrum.hpp"

namespace vyk {

// A measured sum of counts N lies far above 0, more than five of its own standard deviations
// (√N), when N is above 25.
constexpr double far_above_zero_counts = 25.0;

// One line per region of interest, as the geometry file gives it, of the current sample's
// spectra (not PIXE, scored on line areas, nor logarithmic SIMS, whose points are said where the
// profile leaves them) whose simulated spectrum is 0 in every channel while its measured counts
// sum to more than far_above_zero_counts: " File demo.dat (geometry file demo.geo): the
// simulated spectrum is 0 in every channel of region 1 (channels 700 to 1000, 1450 to 2052
// keV), where 55793 counts are measured" (a SIMS profile or an NRP curve: points, and the sum of
// its measured values). With skip_empty_spectra, spectra that are empty in all their regions
// are left out (a simulation says those already). Sets iong.
std::vector<std::string> unreached_region_lines(bool skip_empty_spectra);

}  // namespace vyk
