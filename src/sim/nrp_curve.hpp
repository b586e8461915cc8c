// The NRP yield curve: channel j of an NRP spectrum is the yield of the resonant reaction at
// the j-th beam energy. simulate_nrp runs, per beam energy, the sub-layer set-up and the depth
// loop with its yield pass; the pass adds up, over the incoming sub-layers, the resonant
// element's amount times its cross section averaged over the beam's energy distribution
// (sim/resonance_nrp.hpp) times the fraction of the beam left.
#pragma once

namespace vyk {

// The whole curve of geometry run_state.iong into totspc(., iong).
void simulate_nrp();

// The steps the depth loop takes on an NRP spectrum: the copy of the resonant element's
// cross-section table (every run); the set-up of the yield pass; its work for incoming
// sub-layer k, whose beam energies ein(g, k) and ein(g, k + 1) are set (phi: the beam fraction
// left, 1 outside the low-energy mode; E0: the point's beam energy, the highest energy of the
// beam's distribution); and the yield of the point into totspc(nrp_point, g).
void nrp_copy_cross_sections();
void nrp_yield_pass_setup();
void nrp_yield_pass_sublayer(int k, float phi, float E0);
void nrp_yield_pass_yield();

}  // namespace vyk
