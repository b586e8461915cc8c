// Simulation of the current sample's spectra: which spectra are computed, which technique
// computes each, how often a spectrum is computed to average it over the thickness
// distribution of its detector's active layer and over layer roughness, and what the figure
// of merit needs of a fresh spectrum (the first fit channel of each region, the addition of a
// linked spectrum into the spectrum it is linked to).
//
// All of them act on the current sample; the technique kernels on the spectrum iong.
#pragma once

namespace vyk {

// Every spectrum flagged in flag_recalc_geo, after the inclusion composition; then its fit
// regions and, when it was simulated, its addition into its link target. iong is kept.
void simulate_all_spectra();

// The spectrum iong alone (nothing for a stopping-curve data set).
void simulate_current_spectrum();

// Every spectrum of the sample, flags ignored, after the inclusion composition; with a rough
// layer one roughness recursion covers all spectra. Leaves iong at ngeom + 1.
void simulate_all_spectra_moves();

// The technique of spectrum iong, by the first of its kind flags in the order NRP, PIXE,
// RBS or ERDA, NRA (and NDP), SIMS; nothing for a spectrum of none of these kinds.
void simulate_technique();

// One simulation of spectrum iong, averaged over its active-layer thickness distribution
// when it has one (iloop_deltfoil left at 1).
void run_spectrum();

// First fit channel of every region of spectrum g (roi_start_fit): the first region's start
// raised by the low-channel margin, no later region starting before it.
void prepare_fit_regions(int g);

// Some layer of the sample is averaged over a thickness distribution.
bool any_rough_layer();

}  // namespace vyk
