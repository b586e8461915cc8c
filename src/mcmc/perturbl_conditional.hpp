// The sample-side steps that every conditional move shares: the start of a member, the three
// trial simulations of a quantity stored side by side, the derivative of every channel (and
// of every scored PIXE line) with respect to the quantity, and the weighted sums of the
// linearised conditional with its shift and width (in mcmc_state).
//
// Trials: 1 at x0 - u, 3 at x0 + v, 2 at x0 (rows 1..3 of partial for channel spectra over
// the span from the first region's start to the last region's end; the scored lines of
// PIXEFIT for PIXE spectra).
#pragma once

#include "mcmc/perturbl_method.hpp"

namespace vyk {

// Creates the PIXE trial records for the current sample (once per analysis, so that the moves
// allocate nothing).
void perturbl_prepare();

// Start of a member with trial simulations: latent_diff 0, the latent spectra off, every
// spectrum flagged for recalculation.
void perturbl_begin();

// Stores the last simulation as trial k (1, 2 or 3): every spectrum (g_only = 0) or g_only.
void perturbl_store_trial(int k, int g_only);

// Derivative of every channel of channel spectrum g over its span into latent_diff, with the
// trial steps of mcmc_state.
void perturbl_channel_derivative(int g);
// Derivative of each scored line of PIXE spectrum iong into b_ijk_PIXEtotal.
void perturbl_derivative();
// The derivative step over every spectrum (g_only = 0) or g_only; with sims_only on only SIMS
// spectra get one.
void perturbl_derivative_step(int g_only);

// Adds the terms of channel spectrum g over its effective windows (recomputed first): with
// charge 0 the residual against trial 2 and the derivative latent_diff; with a charge factor
// q > 0 the residual against totspc and the derivative totspc / q (the spectrum is linear in q).
// A logarithmic SIMS profile is summed as the figure of merit compares it: its points that are
// not compared, and those the profile does not reach (whose term is fixed), are left out; the
// derivative of a simulated logarithm by the charge is 1 / q.
void add_channel_terms(int g, float charge, ConditionalSums& sums);

// The conditional over every spectrum of the sample: PIXE spectra always, others when flagged
// (SIMS only, and no PIXE, with sims_only on). Sets mcmc_state.shift and width; leaves iong at ngeom + 1.
void perturbl_conditional();

// The shift and width of sums with the clamps of mcmc_state, into mcmc_state.
void perturbl_finish_sums(const ConditionalSums& sums);

// For a quantity of channel spectrum g alone, its three trials stored: the derivative over the
// spectrum's span and the conditional over its own windows (whatever its recalculation flag).
void perturbl_spectrum_conditional(int g);

// The trial simulations, derivative and conditional of a quantity of the whole sample: set(x)
// puts the value x in place with what depends on it; the value ends at x0. A set that returns
// a bool refuses a trial value with false (the model has no value there): then no further
// trial runs, the value goes back to x0 and the result is false, with no shift or width made.
template <class Set>
bool perturbl_sample_trials(float x0, Set set);

}  // namespace vyk

#include "mcmc/perturbl_trials.hpp"
