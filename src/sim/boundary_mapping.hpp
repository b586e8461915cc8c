// Placing the yield of the beam path's sub-layers on the channel scale by walking the
// sub-layers: the detected energies at a sub-layer's two boundaries become two channel
// positions, and the sub-layer's atoms are shared out over the channels between them with the
// beam energy taken as linear in the channel position.
#pragma once

#include "sim/rbs_erda.hpp"

namespace vyk {

// Adds the yield of isotope iso to counts (and to b_ijk when the latent spectra are built),
// or hands each piece to the piece convolution; overwrites ein(g, nsub(1) + 1) with the
// extrapolation of the last two boundaries.
void boundary_mapping(const RbsIsotope& iso);

}  // namespace vyk
