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
// signal ends the run the same way: every point then scores the same capped misfit, and no
// move of the fit can tell which way the data lie.
//
// A logarithmic SIMS profile compares every point of its regions whose compared data hold a
// signal (sims_log_no_signal false) and a variance above 0: a measured value of 0 or less, and
// in fake data a point where the simulated profile was 0, is left out. Where the simulated
// profile does not reach a point (0 there, or far below its measured value) the point scores a
// fixed misfit, by what it is:
// - a point of the measured profile itself, whose measured value is at least a tenth of the
//   highest compared one, is the worst misfit: its simulated logarithm is raised to the floor,
//   ln(1e6) below the smallest compared logarithm, so a fit that moves the profile off the
//   body of the data always pays heavily, and has a slope back to it from every reached point;
// - a lower point (a tail, a background, a stray count where no profile of the sample
//   reaches) costs one misfit of 5 standard deviations, 25, as one outlier does, never more:
//   its simulated logarithm is raised to 5 standard deviations below its measured one. So a
//   background or a lone count pulls no fitted value, while each such point still costs.
// The floor and the tenth are computed from the compared points of the regions alone, once
// when the compared data are set (set_sims_log_levels): points outside the regions change
// nothing.
#pragma once

#include <string>

#include "model/merit_settings.hpp"

namespace vyk {

// Standard deviations below its measured logarithm to which the simulated logarithm of a
// logarithmic SIMS point below a tenth of the highest compared value is raised.
constexpr float sims_log_reach_sd = 5.0f;

// Point ch of logarithmic SIMS geometry g is compared: its compared data hold a signal and its
// variance is above 0.
bool sims_log_compared(int ch, int g);

// Sets the two levels of logarithmic SIMS geometry g from the compared points of its regions
// (prepare_fit_regions first): sims_log_floor, the smallest mcmcdata less ln(1e6), and
// sims_log_profile_level, the highest less ln(10); both 0 when no point is compared.
void set_sims_log_levels(int g);

// The lowest simulated logarithm point ch of logarithmic SIMS geometry g is compared at: the
// floor where mcmcdata is at least sims_log_profile_level, else mcmcdata less
// sims_log_reach_sd standard deviations (the root of mcmcvar).
float sims_log_lowest(int ch, int g);

// The simulated logarithm that point ch of logarithmic SIMS geometry g is compared with:
// totspc raised to sims_log_lowest, and sims_log_lowest itself where the simulated profile is
// 0 (the underflow flag).
float sims_log_simulated(int ch, int g);

// The compared points (sims_log_compared) of the regions of logarithmic SIMS geometry g from
// their fit start, and those of them that the last simulation does not reach (0 there, or not
// above sims_log_lowest), below a tenth of the highest compared value and from there up.
struct SimsLogReach {
    long compared = 0;
    long missed_low = 0;
    long missed_in_profile = 0;
};
SimsLogReach sims_log_reach(int g);

// "the simulated profile does not reach K of the M compared points (it is 0 there, or far
// below the measured value); L below a tenth of the highest measured value (each scored as a
// misfit of 5 standard deviations); H at a tenth of the highest measured value or above (each
// scored as the worst misfit)", the parts of L and H only where they are above 0, for
// logarithmic SIMS geometry g when its last simulation misses some point, else empty.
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
