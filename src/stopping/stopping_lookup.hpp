// Stopping of a layer's material for the current geometry iong, read from the stopping tables
// secondary_arrays.nnstop (eV/(1e15 atoms/cm2)). These run inside the per-sub-layer loops of
// every simulation: the grid position is one division, each table row costs one
// interpolation (or one read), and nothing is searched, allocated or rebuilt.
//
// Material sum of layer L on path q for ion kind k, T(r) being row r of nnstop(., ., iong, k)
// at the lookup's position:
//   without molecule rows (flag_molstop_geo(iong) off): sum over elements e = 1..nels of
//     T(e) amnt(e, L, q);
//   with them: sum over molecules j of T(nelstot_final + j) layer_comp(j, L, q) for a molecule
//     with a row of its own (flag_molstop(iong, k, j)), otherwise of its groups' elements
//     T(iel_group(j, s, p)) mol_stoich(j, s, p) molsubcomp(j, s) layer_comp(j, L, q);
//   negative sums give 0.
// A sub-layer outside every layer (sublayer_layer 0) or layer 0 gives 1e-6.
#pragma once

namespace vyk {

// Material stopping of sub-layer i (path and ion kind k, layer sublayer_layer(i, k)) at E keV,
// interpolated between the two grid points around E; E below the grid reads point 0, at or
// above the last grid energy the last point. For k = 2 of an NRA geometry the shifted grid
// (an energy below its origin reads point 0).
float stopping_at_energy_a(float E, int i, int k);
// The same routine under a second name (its callers keep apart what they look up).
float stopping_at_energy_b(float E, int i, int k);

// Energy-loss factor of sub-layer i for scattering on element e: recoi(e) factg1 S(E1) on the
// way in plus factg2 S(E2) on the way out, E1 = ein(iong, i) and E2 the energy after the
// scattering (recoi(e) E1, or the reaction kinematics of an NRA geometry).
float loss_rate_spread(int i, int e);

// factg1(iong) times the beam's material stopping of sub-layer i at ein(iong, i).
float element_stopping_at_energy(int i);

// Material stopping of layer L (path and ion kind k) at the grid point nearest to E (half-way
// goes up), without interpolation.
float compound_stopping_c(float E, int L, int k);

// At grid point n of ion kind k, the stopping of sub-layer i's layer (path 1) without the
// inclusion molecule (every molecule when it is 0), and of the inclusion molecule alone; the
// two add up to the layer's stopping. A grid point outside 0..innstop gives 1e-6 and writes
// one line (sample, iong, n, i, k) into "elt0" (n < 0) or "egt1000" (n > innstop) in the
// working folder.
float compound_stopping(int n, int i, int k);
float compound_stopping_b(int n, int i, int k);
// The same with the inclusion molecule given.
float compound_stopping(int n, int i, int k, int incl_mol);
float compound_stopping_b(int n, int i, int k, int incl_mol);

// The sample's inclusion molecule (0: none, or void inclusions).
int sample_inclusion_molecule();

}  // namespace vyk
