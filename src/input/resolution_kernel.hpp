// The detector-resolution kernel of a geometry: a Gaussian of FWHM exp_par(ExpPar::fwhm) keV turned
// into weights per channel offset on the geometry's calibration.
#pragma once

namespace vyk {

// Builds sigfwhm(g), kernel_halfwidth(g) and dsigmad(0..h, g) of g = run_state.iong: the
// Gaussian sampled at half channels (aux_rj) and integrated over each channel by Simpson's
// rule; the weights are normalised only when they sum above 1.
void resolution_kernel();

}  // namespace vyk
