// Energy spread from inclusions: a layer L may hold spheres, or upright cylinders (axis along
// the sample normal), of the inclusion molecule or empty (voids), filling the volume fraction
// fvol_sphere(L). A particle crossing such a layer passes a random number of inclusions and a
// random length of inclusion material; since the inclusions stop it differently from the
// matrix, its energy loss spreads. The terms add to the sets of the energy-spread build-up of
// the current spectrum g = run_state.iong: de_rough2(j) for the beam (boundaries up to
// nsublayers(1)), rough2(j, e) for element e (up to nsublayers_elem(g, e)).
//
// Each term is K_o z min(f, 1 - f) h times the shape's crossing and chord factors, with z the
// depth (nm) reached below boundary j, K_o the organisation factor and h the squared stopping
// contrast between inclusion and matrix (keV² per nm). A boundary in a layer without
// inclusions carries the last term on; the surface boundary takes the share C(2)/(C(2)+C(3)).
//
// Nothing is allocated; no messages (a stopping grid point outside the tables is reported by
// compound_stopping).
#pragma once

namespace vyk {

// Sphere terms: mean chord 4R/3, chord variance 2R²/9, crossings 3/(4R) per unit path.
void sphere_spread();
void sphere_spread_element(int e);

// Cylinder terms: chord statistics for the incidence direction (and, for the element, the
// exit direction), computed once per call.
void cylinder_spread();
void cylinder_spread_element(int e);

// Stopping contrast h (keV² per nm) of element e at boundary j in layer L = sublayer_layer(j,
// 1): the incoming part with the kinematic factor and path factor factg1, plus the outgoing
// part at the energy after the scattering or reaction with factg2.
float energy_spread_layer(int j, int e, int L);

// Chord statistics of a cylinder of radius R and height H (nm) for a direction at angle phi
// (radians) from the sample normal: mean chord length and chord-length variance.
void cylinder_chords(float phi, float R, float H, float& mean, float& variance);

}  // namespace vyk
