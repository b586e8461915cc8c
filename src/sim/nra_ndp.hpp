// The simulated spectrum of an NRA geometry (neutron depth profiles included): the particles a
// nuclear reaction on the reaction's target element sends into the detector. The detected
// energy of every sub-layer boundary comes from the depth loop; each sub-layer's atoms are
// placed on the channels between its two boundaries, weighted by the tabulated reaction cross
// section averaged over the beam-energy interval of each piece, spread piece by piece or as a
// whole with the resolution, and corrected for detector efficiency; then the background (and
// the exponential NDP background) and, when asked, Poisson noise.
#pragma once

namespace vyk {

// Simulates NRA geometry run_state.iong into totspc(., iong), after the sub-layer set-up of
// both paths; in the final simulation also partial(el, ., iong) of the reaction element.
void simulate_nra();

}  // namespace vyk
