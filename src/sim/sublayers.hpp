// Sub-layer division of the current sample for geometry run_state.iong: the thin slices that
// the depth loop follows the beam and the detected particles through.
//
// setup_sublayers_in divides the incoming path (path 1):
// - about one minimum path step xdmin(g) per sub-layer along the beam, half steps in the first
//   layer when more than one layer is divided, finer steps across a rough layer end and two
//   extra sub-layers below a rough interface (interfacial roughness model);
// - ERDA, NRA and NRP spectra stop below the deepest layer that holds the detected element;
// - NRP yield curves split the sub-layers of the first 3 xdmin once more, into pieces thinner
//   than xdmin/10;
// - with a structure equation, sub-layers across which the formula varies are split and every
//   sub-layer receives the formula's mean concentration of the equation molecule;
// - the depth of every layer bottom (thick_int) and sub-layer bottom (ntot_int) is recorded.
// setup_sublayers_out gives path 2 the same division and copies the layer structure.
//
// Arrays (secondary_arrays): nsublayers(p) is the last sub-layer of path p; sublayer_thick(g,
// k, p), sublayer_layer(k, p) and sublayer_comp(k, e, p) the thickness (1e15 at/cm² along the
// normal), layer and element amounts of sub-layer k = 2 .. nsublayers(p). Entry 1 is the
// surface (layer 0). Without truncation the last entry is an end entry of thickness 0.
// Entries above nsublayers(p) keep older values and are never read.
// Nothing is allocated; no message is written; there is no failure.
#pragma once

namespace vyk {

// Run-wide state of the division that lives from one call to the next.
struct SublayerDivision {
    int nlay_div = 0;  // number of layers the last incoming division covered
};
extern SublayerDivision sublayer_division;

// Initial value (start of a run, tests).
void reset_sublayer_division();

void setup_sublayers_in();
void setup_sublayers_out();

}  // namespace vyk
