// Spectra that hold no counts where they are compared or shown: the sums of a spectrum over
// the regions of interest of its geometry, and the message that names the geometry and the
// cause of an empty region (the charge, the calibration or the beam energy) when it can tell.
#pragma once

#include <string>

#include "util/farray.hpp"

namespace vyk {

// The channels of geometry g that a fit scores (from roi_start_fit) or that the regions of
// interest name (from roi_start), each region kept inside 1..nchannels(g).
enum class RegionStart { given, fitted };

// Sum of spectrum(·, g) over those channels, and the number of channels summed.
struct RegionSum {
    double sum = 0.0;
    long channels = 0;
};
RegionSum region_sum(const FArray<float, 2>& spectrum, int g, RegionStart start);

// The spectrum of geometry g counts as empty in its regions: it is neither PIXE (scored on
// line areas) nor a logarithmic SIMS profile, it has at least one region, and the sum of the simulated totspc over the
// channels is 0, or no channel is left to sum.
bool simulation_empty(int g, RegionStart start);

// " Geometry <file>: the simulated spectrum holds no counts in its region of interest
// (channels a to b, E1 to E2 keV): <cause>", the cause the first that holds of: the charge
// times the solid angle is 0 or less; the calibration gives the channels no energy above 0,
// or one energy for all of them; the beam energy (plus a positive Q value) lies below the
// region's lowest energy; else the sample gives no counts there. Sets iong to g.
std::string empty_spectrum_message(int g, RegionStart start);

// Ends the run because the simulated spectrum of geometry g (totspc) is not a finite number
// at channel ch: " Geometry <file>: the simulated spectrum is not a finite number at channel
// <ch> (charge <q>, solid angle <w>, live-time correction <f>)", the values that scale it.
[[noreturn]] void stop_non_finite_simulation(int g, int ch);
// The same for the first channel of geometry g whose simulated value is not finite; nothing
// when every channel is finite.
void check_simulation_finite(int g);

}  // namespace vyk
