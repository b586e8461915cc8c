// Clamps of single fitted quantities: after a fit step changed one entry, the caller hands it
// to its clamp, which brings the entry and what is tied to it back within the rules of the
// sample model. None of them simulates; they report nothing (clamp_inclusions, in its own
// file, is the one that reports).
#pragma once

#include "util/fit_bounds.hpp"

namespace vyk {

// Concentrations of layer l after molecule m changed: m not below 0, then the deficit or
// excess of the sum is shared out from the last molecule back within the concentration limits
// (only to molecules the profile options let vary, when they are in force), and what cannot
// be placed is divided out.
void clamp_composition(int m, int l);

// The inclusion volume fraction of layer l within the limits of entry nmols + 1 of the
// concentration limits (0..1 when the limit arrays end at nmols).
void clamp_conc_limits(int l);

// Equation parameter j - 1 (slot j of the equation's variable table) within its bounds, the
// lower bound applied first; bounds of `0 0` hold it nowhere.
void clamp_fit_param(int j);

// Whether equation parameter i (1 for a0 .. 10 for a9) is fitted (its row's fit switch is 1):
// a fit changes only these, each within its bounds (clamp_fit_param).
bool equation_parameter_fitted(int i);

// The fitted response-function parameters of SIMS spectrum g within their bounds (`0 0`: none),
// the first two not negative, and the function not falling towards c = 1 (the third not below
// -0.5 times the second: keep_sensitivity_rising, the fitted one giving way within its bounds).
// A held parameter keeps its value.
void clamp_sigma_function(int g);

// Point p of the curve of element e in geometry g keeps x·y non-decreasing with its
// neighbours.
void update_xsec_point(int p, int e, int g);

// Probabilities of the thickness distribution of layer l after point k changed: not negative,
// summing to 1 (the changed point 1 when they all are 0).
void clamp_roughdist_probs(int l, int k);

// Roughness parameter r, entry j, within its rule (a layer's roughness not above half its
// thickness, angles and widths not negative, the surface roughness at least 0.01).
void clamp_roughpar(int r, int j);

// The multiple-scattering polynomial of element e in geometry g: unless its coefficients are
// free, m1..m3 within their tolerance bands around the reference and m4 so that the
// polynomial takes its cut-off value at the cut-off channel. A polynomial without a cut-off
// channel (0) keeps its m4.
void clamp_mspoly(int e, int g);

// The band rule of clamp_mspoly for coefficient k: within (1 -+ mspoly_tol) times the
// reference xmspolyx(e, k, g).
void band_mspoly(int e, int k, int g);

}  // namespace vyk
