// The one final simulation of the current sample with the parameters as they stand: after a
// fit, in simulate mode, on every pass of the front end's watch loop and in subroutine mode.
//
// Unlike the simulations a fit repeats for each trial it simulates every spectrum over all its
// channels (the regions of interest are opened for the call and restored afterwards), first
// refreshes the slow corrections (depth-resolution tables, double scattering, the outside
// depth-resolution programs and, in simulate mode, the multiple-scattering polynomial), adds
// pile-up and optional Poisson noise in a pure simulation, and writes the optional depth-profile
// and cross-section files.
#pragma once

namespace vyk {

// Leaves the simulated spectra in totspc and the per-spectrum figures of merit in chig (in a
// fit run the fit's own values, restored), final_sim_flag set and run_state.iong one past the
// last spectrum. The measured spectra in data and the background back come back unchanged.
void simulate_sample_full();

// The smallest isotope spread of geometry g among the isotopes that count (0 at most): mindk(g).
void set_lowest_isotope_spread(int g);

// The lower energy limits of geometry g for a full-range simulation (its first region opened
// to channel 1): none for NRA; otherwise the energy of channel 1 less one channel and a tenth
// of the spectrum's channels, and that less the isotope spread of the heaviest kinematics.
void set_full_range_energy_limits(int g);

}  // namespace vyk
