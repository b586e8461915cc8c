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

// The spectrum of geometry g counts as empty in its regions: it is not PIXE (scored on line
// areas), it has at least one region, and the sum of the simulated totspc over the channels is
// 0, or no channel is left to sum; a logarithmic SIMS profile (whose values are logarithms) is
// empty when each of its points has the underflow flag (a simulated profile of 0 at its depth,
// or a measured value of 0): no point is compared, or each scores the fixed misfit of a
// point the profile does not reach.
bool simulation_empty(int g, RegionStart start);

// The points of the regions of logarithmic SIMS geometry g: all of them, those whose measured
// value is 0 or less, and those without the underflow flag (the ones compared).
struct SimsLogPoints {
    long points = 0;
    long measured_zero = 0;
    long kept = 0;
};
SimsLogPoints sims_log_points(int g, RegionStart start);

// " Geometry <file>: the simulated spectrum holds no counts in its region of interest
// (channels a to b, E1 to E2 keV): <cause>", the cause the first that holds of: the charge
// times the solid angle is 0 or less; the calibration gives the channels no energy above 0,
// or one energy for all of them; the beam energy (plus a positive Q value) lies below the
// region's lowest energy; else the sample gives no counts there. A logarithmic SIMS profile
// is named by its data file: " File <data> (geometry file <file>): no point of the
// logarithmic SIMS profile is compared with the simulation, so the spectrum has no figure of
// merit (points a to b at depths z1 to z2 nm; depth calibration ...): every measured value
// there is 0 or less", or, where points hold a measured signal, " File <data> (geometry file
// <file>): the simulated logarithmic SIMS profile reaches no point with a measured signal, so
// each of them scores the fixed misfit of a point the profile does not reach (points ...): the simulated profile is 0 at the
// depths of the N points whose measured value is above 0 (...)", with the depths between
// which the sample holds the element. Sets iong to g.
std::string empty_spectrum_message(int g, RegionStart start);

// Ends the run because the simulated spectrum of geometry g (totspc) is not a finite number
// at channel ch: " Geometry <file>: the simulated spectrum is not a finite number at channel
// <ch> (charge <q>, solid angle <w>, live-time correction <f>)", the values that scale it.
[[noreturn]] void stop_non_finite_simulation(int g, int ch);
// The same for the first channel of geometry g whose simulated value is not finite; nothing
// when every channel is finite.
void check_simulation_finite(int g);

}  // namespace vyk
