// Brings the current layer structure (copy 1 of the layer arrays) back within the rules of
// the structure file after anything has changed it: the most layers, the thickness limits,
// the substrate and the equation molecule, the depth at which the structure ends, the depth
// ranges of the molecules (splitting or trimming layers), the concentration ranges and the
// all-or-nothing rule of the discrete molecules. Runs after every trial move of the fits and
// of the Bayesian analysis: it works in place, allocates nothing, reports nothing and never
// stops the run.
#pragma once

namespace vyk {

void normalise_structure();

// The concentration of the equation molecule in layer l (copy 1) comes from its formula: its
// column becomes 0 and the other molecules fill the layer, their concentrations divided by their
// sum (equal parts when they are all 0). The one reading of a layer for the profile reader and
// normalise_structure: a layer `400 1 0` with molecule 1 following the equation is read as
// `400 0 1`. Nothing when the structure has no equation.
void fill_layer_around_equation(int l);

// After a depth profile has been read: the layer boundaries thick_int of both copies of the
// layer arrays summed from their thicknesses, then normalise_structure twice, as the start of
// a fit and the set-up of a sample for timing do it.
void layer_boundaries_and_rules();

}  // namespace vyk
