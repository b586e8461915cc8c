// Energy-loss tables of the detected particle between the sample and the detector signal: the
// absorber foil, the detector's dead layer and its active layer, on a fixed grid of particle
// energies E_j = afoil j + bfoil (j = 0..nener_foil), built once per geometry.
#pragma once

#include "util/fortran_io.hpp"

namespace vyk {

// Steps of the path through a foil of thickness t (1e15 at/cm2): one for each 50e15 at/cm2
// begun, at most max_steps. A thickness whose count of steps does not fit an integer ends the
// run naming the place it was read at (when given) and the foil.
int foil_steps(float t, int max_steps, const InputPlace* place = nullptr);

// The active-layer thickness entry in use is run_state.iloop_deltfoil, shared with the
// simulation, which reads the table at that entry.

// eminfoil(g), emaxfoil(g) of g = run_state.iong: the energy range the detected particle can
// have (RBS, ERDA, NRA; other kinds unchanged).
void foil_energy_range();

// deltfoil(0..nener_foil, g, 1..loop_deltfoil_n), stragg2_foil and tschalar_foil of
// g = run_state.iong through the foil, the dead layer and the active layer that it has.
void absorber_tables();

// The foil straggling uses straggling_element (stopping/straggling.hpp) with
// run_state.path_index set to the particle that crosses the foil.

}  // namespace vyk
