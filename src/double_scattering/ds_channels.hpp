// Accumulation of double scattering into channels: for one depth point t1, direction j and
// element pair (k1, k2) the yield of every second collision along the intermediate path,
// spread over the channels whose energy boundaries the path's exit energies cross.
#pragma once

namespace vyk {

// Adds into counts(1..nchannels(iong)); first_weight is the first collision's yield factor at
// t1 (its cross-section factor, the slab's amount of k1, the beam's survival, the path's share).
void ds_add_to_channels(int t1, int k1, int k2, int j, float first_weight);

// Weight of a refined direction for the trajectory ratio R (doubly over singly scattered path
// length) with the final cut-off co: 0 inside the inner window, 1 outside the cut-off, linear
// in between.
float ds_path_ratio_weight(float R, float co);

}  // namespace vyk
