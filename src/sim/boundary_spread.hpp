// The beam's energy spread at one production boundary of an element whose cross section is
// tabulated: the outgoing energy at production is averaged over a Gaussian band of beam
// energies weighted by the cross section, and the ratio of the band-averaged cross section to
// the boundary's own is stored for the kernels (res_nonrutcs).
#pragma once

namespace vyk {

// Boundary k of element e in geometry run_state.iong: replaces sublayer_elem_table(g, k, e)
// by the cross-section-weighted production energy and sets res_nonrutcs(e, k, g). row: the row
// of the element's depth-resolution table where the search for the beam energy starts (2
// before the element's first boundary), left at the row found. A spread of 0 leaves the
// production energy of the boundary's own beam energy and a ratio of 1. E0: the beam energy of
// the pass (keV), whose thousandth bounds the band from below on a regular grid.
void boundary_spread(int k, int e, int& row, float E0);

}  // namespace vyk
