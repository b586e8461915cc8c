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

}  // namespace vyk
