// Angular-spread tables of a geometry whose depth-resolution tables come from an outside
// program (convolution_mode_el(g, e) = ElementConvolution::outside_program).
//
// The outside program gives, per row r of element e's table, the standard deviations of the
// scattering angle (d_ascatt), of the beam's direction (fi1) and of the detected particle's
// direction (fi2), in degrees. From them, each a ratio of a quantity averaged over a Gaussian
// distribution of angles to its value at the nominal angle:
//   x_as(e, J, i, g)  the screened Rutherford cross section of isotope J at i scross(g);
//   k_as(e, r, g, .)  the kinematic factor (1 energy of row r, 2 ratio);
//   s_as(e, r, g, .)  the path-length factor (1 energy, 2 incoming beam as a local factor at
//                     the row's depth, 3 outgoing particle).
// The Gaussian is sampled at 201 angles theta0 ± k delta over ±3 sigma. The builders run when
// the tables are rebuilt, never in a simulation; the lookups run in the depth loop and
// allocate nothing.
#pragma once

namespace vyk {

void xsection_angular_spread(int e);
void kinematic_angular_spread(int e);
void stopping_angular_spread(int e);

// The mean of sqrt(1 + s²) for the slope s running evenly from tan(theta0) to tan(phi) (phi
// limited to 88 degrees off the normal): the path factor of a particle whose direction turns
// linearly from theta0 to phi over depth D; 1 at D = 0, 1 / cos(theta0) when phi is within
// 1 degree of theta0. Angles in radians.
double path_factor(double D, double theta0, double phi);

// The trial angle folded into 20 degrees .. pi.
double fold_scattering_angle(double phi);

// Gaussian weights w(0..100) for sigma (degrees), summing with both sides to 1, and the
// angle step delta in radians between trial angles.
struct AngleWeights {
    double w[101];
    double delta;
};
void angle_weights(double sigma, AngleWeights& a);

}  // namespace vyk
