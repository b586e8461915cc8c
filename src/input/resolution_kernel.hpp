// The detector-resolution kernel of a geometry: a Gaussian of FWHM exp_par(ExpPar::fwhm) keV turned
// into weights per channel offset on the geometry's calibration.
#pragma once

namespace vyk {

// Builds sigfwhm(g), kernel_halfwidth(g) and dsigmad(0..h, g) of g = run_state.iong: the
// Gaussian sampled at half channels (aux_rj) and integrated over each channel by Simpson's
// rule; the weights are normalised only when they sum above 1.
void resolution_kernel();

// The set-up's word on a compressed spectrum (g = run_state.iong, after resolution_kernel): the
// channels of its data are summed before the resolution convolution, so the spread within a
// compressed channel adds to the resolution. One line, on the screen and in the log, when a
// compressed channel (its widest, with a quadratic calibration) is wider than half the FWHM;
// nothing for a spectrum that is not compressed.
void note_compressed_channels();

}  // namespace vyk
