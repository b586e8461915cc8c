// The local grid search that refines a fitted sample after the annealing or the start from the
// depth-profile file: the search step of every fitted quantity set from its current value,
// then sweeps of local_sweep (fit/local_sweep.hpp) alternating with the refreshes that are too
// costly inside a sweep (double scattering, outside depth-resolution programs, roughness
// points, multiple-scattering polynomials), the results and one "X2 = ..." line after every
// sweep, until the figure of merit changes by no more than sa_tol2 of itself in a sweep made
// with the steps of a sweep that already did (or in a sweep that shrank no step). And the short
// relaxation of the Bayesian stage after a large move: fresh steps and 2 to 6 sweeps.
#pragma once

namespace vyk {

// The most sweeps of one search; a search that reaches it ends as at convergence, saying so.
constexpr int max_search_sweeps = 1000;

// Refines the current sample; run_state.best_chi2 holds the current figure of merit on entry
// and the figure of merit after the last sweep on return.
void local_grid_search();

// " X2 = " line with x as E11.4 to the screen, then to the log.
void write_search_progress(float& x);

// Fresh steps and a random number of sweeps (int(5u + 2), 2 to 6) until the figure of merit
// changes by at most max(sa_tol2, 0.01) of itself in a sweep; the steps of the stopping
// coefficients are left as they were, and the sweeps leave the fitted cross-section alone.
void local_relax();

// Whether the group densities are fitted: some are marked, and the sample has a SIMS spectrum
// and a spectrum that is not SIMS. Sets fit_state.fit_moldens.
void set_fit_moldens();

// The search step of geometry parameter k from its value v and the range w that the geometry
// file gives after it.
float geometry_search_step(int k, float v, float w);

}  // namespace vyk
