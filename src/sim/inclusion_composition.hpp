// Element amounts of the layers from their molecule fractions, with the sphere and cylinder
// inclusion model.
//
// A layer holds fractions of the structure's molecules (layer_comp), a molecule fractions of
// its groups (molsubcomp), a group its elements with their stoichiometries. When the
// structure declares inclusions of one molecule (spheres or cylinders, not voids), a layer
// with a positive inclusion volume fraction f gets its fractions re-weighted first: the
// inclusion molecule takes the atomic share of inclusions filling the volume fraction f of
// the layer's matrix, the matrix molecules keep their proportions. Plane 1 (the incoming
// path) of layer_comp and amnt is the one worked on.
#pragma once

namespace vyk {

// Atomic density (1e22 at/cm³) of the inclusion molecule.
float element_sum();

// Matrix density of layer l: the density of its molecules other than the inclusion molecule,
// per unit of their share (0 when the layer is inclusion material only). With void
// inclusions every molecule counts and nothing is divided out.
float element_sum_layer(int l);

// Mean atomic density of layer l with its inclusions, from composition set s: the inclusion
// molecule's density over the volume fraction f, the matrix density over the rest (voids add
// nothing).
float layer_element_sum(int l, int s);

// Re-weights the molecule fractions of layer l for its inclusion volume fraction; amnt is not
// touched. The caller decides whether layer l has inclusions.
void rescale_layer_fractions(int l);

// For every layer of the current sample: re-weights the fractions of a layer with inclusions,
// then rebuilds its element amounts amnt(·, l, 1).
void inclusion_composition();

}  // namespace vyk
