// Convolution of a whole spectrum, in place, with the detector resolution of the current geometry
// run_state.iong: a Gaussian of FWHM exp_par(ExpPar::fwhm) keV, or exp_par(ExpPar::fwhm) +
// exp_par(ExpPar::fwhm_slope) E when the width grows with the detected energy E.
#pragma once

namespace vyk {

// The range is the channels first .. last (cut to 1 .. nchannels(g)); without one it is the
// fitted range, roi_start(g, 1) .. roi_end(g, n_roi(g)).
// mode 0: the total simulated spectrum totspc(., g), spread inside the range only (what would
//         fall outside is lost) with a constant width, over all channels with an
//         energy-dependent one;
// mode 1: the current element's spectrum counts, its sources extended by the kernel's
//         half-width on both sides of the range, targets all channels;
// mode -1: counts for the double-scattering background, the width rising linearly from one to
//         three times the detector's from the top to the bottom of the range; channels outside
//         the range end up empty.
// Any other mode does nothing. Only positive channel contents are spread; non-positive ones
// inside the source range are emptied. With a constant width the detector kernel is built
// afresh for the call; otherwise it is rebuilt for every source channel (width at least one
// channel), and dsigmad, sigfwhm and kernel_halfwidth are left with the last one.
void convolute_spectrum(int mode);
void convolute_spectrum(int mode, int first, int last);

}  // namespace vyk
