// Keeping the derived quantities of the sample model consistent when the fit or the Bayesian
// sampler changes it, and per-spectrum channel information for the simulation:
// - the composition constraints of the molecule model (group weights, group fractions, group
//   densities) measured against the reference copies molcomp0, molsubcomp0 and moldens0;
// - the element amounts of a layer, the group densities, the density of a molecule and of a
//   layer;
// - the surface-edge channel of each element, the lower-level-discriminator channel found in
//   the data (model/lld_channel.hpp), the plural-scattering background of thin films, and
//   the per-layer switches of the gamma-distributed roughness.
// Molecule i, group m, component k, layer L, element e, geometry g (all from 1).
#pragma once

namespace vyk {

// Brings the weights mol_stoich(i, m, ·) of group m to sum 1: a sum above 1 is divided out, a
// deficit is filled in the proportions of molcomp0; then recomputes the group densities of i.
void normalise_molcomp(int i, int m);

// The same for the group fractions molsubcomp(i, ·) (negative or NaN fractions become 0
// first), against molsubcomp0.
void normalise_molsubcomp(int i);

// Keeps moldens(i, m) within [0.5, 2] times moldens0(i, m).
void clamp_to_ref(int i, int m);

// Rebuilds amnt(·, L, 1) from the molecule model and layer_comp(·, L, 1).
void rebuild_layer_sums(int L);

// Recomputes every group density computed from its elements and takes the three reference
// copies molcomp0, molsubcomp0, moldens0.
void molecule_sums();

// Density of molecule i: Σ_m moldens(i, m) molsubcomp(i, m) (the first group always counts).
float molecule_density(int i);

// Density of layer L in plane v: Σ_i molecule_density(i) layer_comp(i, L, v).
float layer_density(int L, int v);

// edge_channel(e, g) for every handled element e of geometry g: the channel of its surface
// energy (behind the detector foil, at foil-thickness entry iloop_deltfoil), within 1 and the
// spectrum's channels and not above the last channel of its last region of interest.
void edge_channels(int g);

// Adds the thin-film plural-scattering background of every element with a film
// (ch_flat_cpstf and ch_zero_cpstf both non-zero) to back(·, iong).
void add_plural_background();

// flag_rough_layer, flag_gamma_layer and structure_settings.n_gamma_layers from the
// roughness model, the layer roughness and the imposed shape; copies thick(·, 1) into thick0.
void flag_layers();

// The depth formula of the structure (util/formula.hpp) over the run's state:
// its largest value (max_user_function) over the run's maxthick and xdminx (fit_settings).
void max_user_function();
// its variation over sub-layer j of the current geometry on the incoming path (its thickness
// sublayer_thick(iong, j, 1)), with the structure file's param_min.
float formula_variation(float x0, int j);

}  // namespace vyk
