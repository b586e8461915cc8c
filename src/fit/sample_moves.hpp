// Random trial moves of the sample model for the annealing: the layer count, the thicknesses,
// a fitted stopping curve, a fitted cross-section curve, the equation parameters, the
// molecules' stoichiometries, group fractions and densities, and the layer compositions. They
// change the working arrays in place; the caller saves the fit state before and restores it
// when it rejects the move. Step sizes scale with fit_state.step_fraction.
//
// Every random choice is a fresh deviate from the run's stream, drawn in a fixed order, so
// that a run with the same seeds repeats every move. A move flags for recalculation the
// spectra it changes (all of them for a change of the layers, the geometries of the ion for a
// stopping curve, those that share the curve for a cross-section curve).
#pragma once

namespace vyk {

// One random move of the sample, each part under its fit switch, with normalise_structure
// after the layer-count move and at the end.
void transit_mcmc();

// Random move of the concentrations of one or a few layers.
void move_composition();

// Random merge, split or insertion of layers, and a new layer above a substrate; leaves
// fit_state.layers_changed.
void move_layer_count();

// Random smooth move of points of the fitted cross-section curve, copied to the geometries
// that share it. A curve of fewer than 13 points is not moved.
void move_xsec();

// A choice among n items by the deviate u: int(u n) + 1, kept within 1..n.
int pick_index(float u, int n);

}  // namespace vyk
