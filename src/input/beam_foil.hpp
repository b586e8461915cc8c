// The beam slowed through a foil in front of the sample.
#pragma once

namespace vyk {

// For g = run_state.iong with a beam foil: keeps the beam energy in front of the foil in
// e0_beamfoil(g), follows the beam through the foil (at most 100 steps) and replaces
// exp_par(ExpPar::beam_energy, g) by the energy behind it; with the beam energy fitted also for one
// step below and above (de_beamfoil(g, -1..1)). With straggling convoluted, sets the beam's energy
// variance bes(g) and adds the foil's straggling. A beam stopped in the foil ends the run. Must not
// run twice without restoring exp_par(ExpPar::beam_energy, g) from e0_beamfoil(g).
void beam_through_foil();

}  // namespace vyk
