// The spectrum pre-scan: per geometry of the current sample its data format, the channels (or
// curve points) of its data file, the channels used after compression and, for formats 1 and
// 4, the live and real times; per sample the counts that size the channel-sized arrays
// (nchcompr_max, nchdata_max) and the resonance and depth-profile curves (n_nrp, nrp_npoints).
#pragma once

namespace vyk {

// The pre-scan of every geometry of the current sample, the sample-wide counts recounted from
// zero; iong is left one past the last geometry. It follows the sample's pre-scan, which has
// said on the screen how each geometry's channel count was corrected, so it says nothing of that.
void prescan_spectra();

// The pre-scan of geometry iong only (the sample's pre-scan); raises n_nrp and nrp_npoints,
// leaves nchcompr_max and nchdata_max. Says how the geometry's channel count was corrected.
void prescan_spectrum();

// Beam energies of the NRP yield curves into e0_nrp, and their largest value into emaxnrp.
void read_yield_data();

}  // namespace vyk
