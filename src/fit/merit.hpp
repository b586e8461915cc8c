// The figure of merit that every fit minimises: per spectrum a chi-square of the simulated
// spectrum against the fit data (mcmcdata, mcmcvar) over its regions of interest, PIXE
// spectra on their Ka, La and Ma line areas; optionally with a logarithmic tail above a
// cut-off, divided by the scored points and the independent spectra, and multiplied by the
// layer-count penalty. Only spectra flagged in flag_recalc_geo are simulated and scored
// again; the others keep their stored score chig.
//
// The score is never NaN, infinite or negative: a channel or line without a positive variance
// is left out of the sum, fewer than one independent spectrum counts as one, both sides of the
// penalty ratio are kept at 1 or more, and a score that is still not a finite number (a broken
// simulation) becomes the largest float, the worst score. A spectrum of which no point is
// compared (no channel left in its regions, a logarithmic SIMS profile whose every point has
// the underflow flag, a PIXE spectrum without a measured line) has no figure of merit: in a
// fit or a chain it scores the worst score, so that no move is taken to it, and a fit that
// starts from it ends the run naming its data file; a simulation scores it 0.
#pragma once

#include "model/merit_settings.hpp"

namespace vyk {


// Simulates the flagged spectra (simulate_all_spectra), scores them into chig and returns in
// chi2 the sum over the sample's spectra (linked spectra left out in fit runs and in the
// logarithmic form). Leaves iong at ngeom + 1 (1 for a sample without spectra).
void fit_merit(float& chi2);

// Flags for recalculation the spectra linked with spectrum g in the batch (either way, and
// the spectra sharing a target with them).
void mark_linked_spectra(int g);

// Chi-square of a measured stopping curve against row fit_stop_slot of the stopping table;
// sets iong = 1. Points without a positive uncertainty are left out.
void total_merit(float& chi2);

// The term of one squared normalised residual w: w itself in the plain form, and in the
// logarithmic form (log_tail) c + ln(w + 1 - c) above the bound c.
double merit_term(double w, bool log_tail, double c);

}  // namespace vyk
