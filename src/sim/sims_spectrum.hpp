// The simulated SIMS depth profile of the current geometry: the element's amount per layer and
// the layers' thicknesses in nm go through the SIMS forward model, and the smeared profile is
// sampled at the calibrated depth of every measured point. With the latent-variable arrays on,
// one profile per layer that holds the element; in the final simulation (point-by-point option
// 1 or a positive batch integer) the concentration that each measured signal corresponds to
// is written to the element's "depth(nm) concentration" file.
#pragma once

namespace vyk {

// Simulates SIMS geometry run_state.iong into totspc(., iong); the technique dispatch calls it.
void simulate_sims();

// Depth (nm) of point c of SIMS geometry g: gain times the point's x value plus the offset.
float sims_point_depth(int g, int c);

// Writes the concentration file of element el for SIMS geometry g from sims_state (the
// concentration of each point); provided by the output files.
void write_sims_concentration_file(int g, int el);

}  // namespace vyk
