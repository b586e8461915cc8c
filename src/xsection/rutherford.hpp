// The Rutherford cross section as the cross-section tables use it, and the two analytic
// screening corrections (Andersen, L'Ecuyer).
//
// Units: energies in keV, angles in radians, cross sections in mb/sr. Single precision, as
// the model's reals.
#pragma once

namespace vyk {

// Energy-independent Rutherford factor S of one isotope (mass m2, u) for a beam ion (z1, m1)
// scattered on it at laboratory angle theta (the factor the kinematic tables keep per
// isotope): 8088.6 Z1^2 Z2^2 A with the laboratory angular factor
// A = 4 (M2 cos theta + R)^2 / (M2 sin^4 theta R), R = sqrt(M2^2 - M1^2 sin^2 theta), and
// A = (1 - M1^2/M2^2)^2 within 1e-6 of cos theta = -1. Returns 0 when the scattering is
// kinematically impossible (R^2 <= 0). Computed in double precision and rounded once.
float rutherford_factor_rbs(int z1, float m1, int z2, float m2, float theta);
// The same for the recoil of an ERDA geometry at recoil angle phi:
// 8088.6 Z1^2 Z2^2 4 (M1 + M2)^2 / (M2^2 cos^3 phi).
float rutherford_factor_erda(int z1, float m1, int z2, float m2, float phi);

// Rutherford cross section (mb/sr) from the factor S at laboratory energy e (keV):
// S * 1e21 * e_charge / e^2.
float rutherford_from_factor(float s, float e);

// Laboratory Rutherford cross section (mb/sr) of RBS: rutherford_from_factor of
// rutherford_factor_rbs.
float rutherford_lab_rbs(int z1, float m1, int z2, float m2, float theta, float e);

// Andersen's correction at centre-of-mass energy ecm (keV), s = sin(theta_cm/2):
// V1 = 48.73 Z1 Z2 sqrt(Z1^(2/3) + Z2^(2/3)) eV, x = V1/(1000 ecm),
// F = (1 + x/2)^2 / (1 + x + (x/(2 s))^2)^2 (Andersen et al., Phys. Rev. A 21 (1980) 1891:
// the last term is V1 / (2 E_cm sin(theta_cm/2))). Negative results are raised to 0.
float andersen_factor(int z1, int z2, float ecm, float s);

// L'Ecuyer's correction at centre-of-mass energy ecm (keV): 1 - 0.049 Z1 Z2^(4/3)/ecm,
// raised to 0 where it would be negative.
float lecuyer_factor(int z1, int z2, float ecm);

}  // namespace vyk
