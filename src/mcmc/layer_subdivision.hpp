// The layer preparation of the Bayesian analysis that needs no stopping tables: the number of
// parts each layer is split into and the depth grid of the depth-profile statistics.
#pragma once

#include "util/farray.hpp"

namespace vyk {

// 1 with the roughness model on; otherwise 2 when max_layers_b / (1.5 N) is at least 2 (up to 33
// layers for a limit of 100), else 1.
int subdivision_parts(int nlayers, bool rough_model, int max_layers_b);

// Depth grid of n_points (500) depths in 1e15 at/cm² for the layers 1..nlayers of column 1 of
// thick (already with the thickened last layer): 500 / N points per layer, the last layer's
// first third refined near its top, the points left over continuing below the last layer.
// xerc(1..n_points) is written, nothing else.
void build_depth_grid(const FArray<float, 2>& thick, int nlayers, FArray<float, 1>& xerc);

// Layer preparation of the depth-profile search on copy 1 of the layer arrays: the last layer
// is thickened by a fifth of the total thickness, the depth grid xerc is built, every layer is
// split into subdivision_parts() equal layers (none when the split would not fit the layer
// arrays), param_min is lowered to the thinnest new layer / 1.1, the bottoms thick_int of both
// copies are summed again, "ndivlay <n> minlayth <t>" goes to the log and the screen, and a
// split structure is normalised. Returns the number of parts.
int prepare_profile_layers(bool rough_model);

}  // namespace vyk
