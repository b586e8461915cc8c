// Multiple-scattering correction of double scattering in ultra-thin films at grazing angles:
// one factor per first-collision element and intermediate-path point, the share of particles
// that the small-angle deflections along the path leave within the film, from a fitted form of
// the multiple-scattering angular distribution in reduced units.
#pragma once

namespace vyk {

// Screening length (Angstrom) of the effective atomic number Z.
float screening_length(float Z);
// Reduced thickness of a path of t (1e15 at/cm²) for the screening length a.
float ms_reduced_thickness(float a, float t);
// Reduced-angle factor of energy E (keV) for the effective atomic number Z and length a.
float ms_angle_factor(float E, float Z, float a);
// Fitted width of the distribution at the reduced thickness tau.
float ms_norm(float tau);
// Fraction of particles deflected by more than the reduced angle x at reduced thickness tau.
float ms_tail_fraction(float tau, float x);

// ds_ms_factor(j, l) of every element j taking part and path points l = 2..ds_npath - 1 for the
// first collision at depth point k.
void ds_ms_correction(int k);

// For depth point k and direction R: the correction for directions with flag_ms_p, factors 1
// otherwise (at most once per depth point, always for path-ratio directions).
void ds_ms_dispatch(int k, int R, bool& filled);

}  // namespace vyk
