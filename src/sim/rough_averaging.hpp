// Averaging a simulated spectrum over thickness distributions. Two kinds nest:
// - layer roughness: a rough layer's thickness takes the points of a gamma distribution
//   around its nominal thickness, or of its layer distribution file; the spectrum is the
//   weighted sum over every combination of one point per layer (the deepest layer's points
//   outermost);
// - the active-layer thickness distribution of a spectrum's detector, the loop of one
//   spectrum run (sim/technique_dispatch.hpp).
// Each averaging is one bracket: clear the accumulators and save the thicknesses
// (init_element_work2 for roughness, init_element_work for the loop; sim/element_work.hpp),
// accumulate once per point with its weight, then store the sums back into the results and
// restore the nominal thicknesses. The weights are used as they come (not renormalised).
#pragma once

#include "util/farray.hpp"

namespace vyk {

struct AveragingState {
    float rough_weight = 0.0f;  // weight of the current combination of roughness points
    float loop_weight = 0.0f;   // weight of the current active-layer point
};
extern AveragingState averaging_state;

void reset_averaging_state();

// The roughness recursion over layers l, l - 1, ..., 1 for spectrum iong: at every
// combination of points one spectrum run (none for a stopping-curve data set), weighted by
// the product of the layers' point weights.
void simulate_rough_layers(int l);

// The same recursion for every spectrum of the sample at once: at each combination the
// inclusion composition is derived again and every spectrum is run and accumulated.
void simulate_rough_layers_incl(int l);

// Adds rough_weight (loop_weight) times the current results of spectrum iong into the
// roughness (loop) accumulators: the PIXE lines; else the total spectrum over the fit range
// (RBS, ERDA, NRA) or every channel (SIMS, NRP, other), for RBS also the element spectra;
// with the Bayesian arrays their yields and channel bounds.
void accumulate_rough_spectra();
void accumulate_loop_spectra();

// Restores the thicknesses saved by the bracket's start and copies the accumulators of
// spectrum iong into its results (every channel: channels outside the accumulated range come
// back 0).
void store_rough_spectra();
void store_loop_spectra();

}  // namespace vyk
