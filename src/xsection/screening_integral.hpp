// Classical scattering on a screened Coulomb potential, as a ratio to Rutherford scattering.
//
// The potential is V(r) = Z1 Z2 / r * phi(r/a) with one of four screening functions phi:
// 'b' Bohr, 'l' Lenz-Jensen, 'm' Moliere, 'u' universal (ZBL). The deflection function
// theta(p) is found by solving the classical orbit integral for 500 impact parameters
// p = (j/500)^3 Bohr radii (j = 1..500); the differential cross section in an interval of
// impact parameters that holds the requested angle follows from the finite difference of
// the deflection function. Atomic units inside: lengths in Bohr radii, energies in Hartree.
// All arithmetic is double precision; the decimal constants are single-precision values
// widened to double, so that results match the program's published tables bit for bit.
#pragma once

namespace vyk {

// Screening length a (Bohr radii). Bohr ('b'): 0.8854 / Z2^(1/3). The others:
// 0.8854 / sqrt(N1^(2/3) + Z2^(2/3)), N1 = Z1 - sqrt(gamma2) * Z1 the electrons the ion still
// carries, gamma2 the square of its fractional effective charge (1 for a bare ion).
double screening_length(char letter, int z1, int z2, float gamma2);

// Screening function phi(x), x = r/a, of the letter ('b', 'l', 'm', 'u'; anything else is
// taken as 'u').
double screening_function(char letter, double x);

struct ScreeningIntegralResult {
    float ratio = 1.0f;    // sigma_screened / sigma_Rutherford; 1 when not covered
    bool covered = false;  // some impact-parameter interval holds the angle
};

// Ratio of the screened to the Rutherford cross section for an ion (Z1, M1 in u) on a target
// atom (Z2, M2) at laboratory energy `energy` (keV) and deflection angle `angle` (radians,
// compared with the centre-of-mass deflection of the integral). gamma2 as for
// screening_length (ignored for 'b'). Energy 0 gives ratio 0 (covered). When no interval of
// impact parameters holds the angle (it is below the deflection at p = 1 Bohr radius, or above
// pi), the result is ratio 1 with covered = false; the caller reports it.
ScreeningIntegralResult screening_integral_ratio(int z1, double m1, int z2, double m2,
                                                 float gamma2, float energy, float angle,
                                                 char letter);

}  // namespace vyk
