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
// compared (no channel left in its regions, a logarithmic SIMS profile without a measured
// signal at any point, a PIXE spectrum without a measured line) has no figure of merit: in a
// fit or a chain it scores the worst score, so that no move is taken to it, and a fit that
// starts from it ends the run naming its data file; a simulation scores it 0. A fit that
// starts from a logarithmic SIMS profile that is 0 at the depth of every point with a measured
// signal ends the run the same way: every point then scores the same floor, and no move of
// the fit can tell which way the data lie.
//
// A logarithmic SIMS profile compares every point of its regions whose compared data hold a
// signal (sims_log_no_signal false): a measured value of 0 or less, and in fake data a point
// where the simulated profile was 0, is left out. The simulated logarithm is raised to the
// spectrum's floor, ln(1e6) below the smallest logarithm of the compared data; a point where
// the simulated profile is 0 is compared at the floor. So a point the profile leaves scores
// as the worst misfit, and moving the profile off the data always costs. The floor lies below
// every value that a profile as high as the data gives (its depth resolution is cut at 1e-5
// of its peak), so the merit of a profile close to the data is left as it is.
#pragma once

#include <string>

#include "model/merit_settings.hpp"

namespace vyk {

// The floor of the simulated logarithms of logarithmic SIMS geometry g: the smallest
// mcmcdata of its points with a signal, less ln(1e6); 0 when no point holds a signal.
float sims_log_floor(int g);

// The simulated logarithm that point ch of logarithmic SIMS geometry g is compared with:
// totspc raised to the floor, and the floor itself where the simulated profile is 0 (the
// underflow flag of a point with a signal).
float sims_log_simulated(int ch, int g, float floor);

// Points of the regions of logarithmic SIMS geometry g from their fit start: those with a
// measured (or fake) signal, and those of them that the simulated profile reaches (not 0
// there).
struct SimsLogReach {
    long with_signal = 0;
    long reached = 0;
};
SimsLogReach sims_log_reach(int g);

// "the simulated profile reaches N of the M points with a measured signal; the other K are
// scored as the worst misfit" ("the other is" for one) for logarithmic SIMS geometry g when its
// last simulation reaches
// fewer than all of them (sims_log_reach), else empty.
std::string sims_log_reach_note(int g);

// " File <data file> (geometry file <geometry file>): ", the head of a line about spectrum g.
std::string spectrum_file_head(int g);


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
