// Refit of the multiple-scattering polynomial of a spectrum to its measured spectrum.
//
// The RBS/ERDA kernel multiplies the simulated spectrum of element S = ms_roi_element(g),
// below its cut-off channel ch_cutoff(S, g), by poly(ch) = c1 + c2 ch + c3 ch² + c4 ch³
// (mspoly(S, 1..4, g)). ms_polynomial(g) forms, in the three channel windows roi_mstov(w, ., g),
// the ratio of the measured yield of S to its simulated yield without the polynomial and fits
// a new polynomial to it: a free quadratic (plus a small cubic term every second refit) or,
// when the override file gave the value at the cut-off (flag_val_cutoff(g)), a quadratic
// about the cut-off channel that keeps that value, plus a small cubic term.
//
// It relies on the caller's preceding simulation of g (partial spectra and totspc). The ratio
// is left in aux1_512. Ends the run when S has no isotope in the spectrum.
#pragma once

namespace vyk {

void ms_polynomial(int g);

}  // namespace vyk
