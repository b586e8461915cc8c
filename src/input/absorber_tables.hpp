// Energy-loss tables of the detected particle between the sample and the detector signal: the
// absorber foil, the detector's dead layer and its active layer, on a fixed grid of particle
// energies E_j = afoil j + bfoil (j = 0..nener_foil), built once per geometry.
#pragma once

namespace vyk {

// Run-wide indices that the absorber tables and the simulation share.
struct AbsorberLoop {
    int iloop_deltfoil = 1;  // active-layer thickness entry in use (1..loop_deltfoil_n)
    int ion_kind = 1;        // particle whose straggling is evaluated: 1 beam, 2 detected
};
extern AbsorberLoop absorber_loop;

// eminfoil(g), emaxfoil(g) of g = run_state.iong: the energy range the detected particle can
// have (RBS, ERDA, NRA; other kinds unchanged).
void foil_energy_range();

// deltfoil(0..nener_foil, g, 1..loop_deltfoil_n), stragg2_foil and tschalar_foil of
// g = run_state.iong through the foil, the dead layer and the active layer that it has.
void absorber_tables();

// Energy-loss straggling variance (keV^2) of particle absorber_loop.ion_kind of geometry
// run_state.iong over t (1e18 at/cm^2) of element slot `slot` at energy E (keV):
// f_strag^2 0.26 Z1^2 Z2 t, times the tabulated correction unless the geometry asks for Bohr
// straggling; 0 when Z1, Z2 or E is 0.
float straggling_element(float E, float t, int slot);

}  // namespace vyk
