// Placing the yield of the beam path's sub-layers on the channel scale by walking the
// channels upwards from the deepest detected energy: for the upper edge of each channel the
// beam energy and the atoms above the depth that reaches it are interpolated between the
// sub-layer boundaries, and the channel receives the atoms between its two edges.
#pragma once

#include "sim/rbs_erda.hpp"

namespace vyk {

// Adds the yield of isotope iso to counts (and to b_ijk when the latent spectra are built),
// or hands each piece to the piece convolution.
void channel_walk(const RbsIsotope& iso);

}  // namespace vyk
