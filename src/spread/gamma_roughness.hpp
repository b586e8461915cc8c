// Thickness points of the gamma-distributed rough layers.
//
// A layer flagged for gamma roughness (flag_layers) is averaged over a gamma distribution of
// its thickness with mean thick0(l) and standard deviation roughpar(1, l). This routine lays
// out, once for the current state of the sample, how many thickness points each such layer
// gets and where they lie: the point spacing follows the finest energy resolution that any
// spectrum of the sample has at the layer's depth, the counts are capped so that the product
// over all rough layers stays manageable, heavy leading intervals are split and points that
// add almost no probability are thinned out.
//
// The layout is stored normalised to the distribution's range [x_lo, x_hi] (the quantiles at
// gamma_tolerance and 1 - gamma_tolerance): x_gamma_limits(l, 1..n) the interval upper limits,
// x_gamma_center(l, 1..n) the interval centres, n = rough_npoints(l). The roughness recursion
// of the engine turns it into thicknesses and weights at every simulation. A layer of zero
// thickness or roughness, or whose range has no width, gets one point of weight 1.
//
// It rebuilds every geometry's depth-resolution tables once per gamma layer; run_state.iong
// is left as it was found. Runs between simulations, never inside one.
#pragma once

namespace vyk {

void gamma_roughness_points();

}  // namespace vyk
