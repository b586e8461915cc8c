// Textbook formulas of elastic scattering in double precision: the independent values that
// tests check the program's kinematics and cross sections against.
#pragma once

#include <cmath>

namespace vyk::testing {

// Elastic kinematic factor of a beam of mass m1 on a target of mass m2 at the laboratory angle
// theta (radians).
inline double elastic_kinematic_factor(double m1, double m2, double theta) {
    const double x = m1 / m2;
    const double r = std::sqrt(1.0 - x * x * std::sin(theta) * std::sin(theta));
    const double t = (x * std::cos(theta) + r) / (1.0 + x);
    return t * t;
}

// Laboratory Rutherford cross section (mb/sr) of a beam of charge z1, mass m1 on a nucleus of
// charge z2, mass m2 at beam energy E (keV) and angle theta (radians):
// (z1 z2 e^2 / 4E)^2 * 4 [sqrt(1 - (m1/m2 sin)^2) + cos]^2 / (sin^4 sqrt(1 - (m1/m2 sin)^2)),
// e^2 = 1.439964 MeV fm, 1 fm^2 = 10 mb.
inline double rutherford_lab_mb(double z1, double m1, double z2, double m2, double E, double theta) {
    const double s = std::sin(theta), c = std::cos(theta);
    const double r = std::sqrt(1.0 - std::pow(m1 / m2 * s, 2));
    const double a = z1 * z2 * 1.439964 / (4.0 * E / 1000.0);  // fm
    return 10.0 * a * a * 4.0 * std::pow(r + c, 2) / (std::pow(s, 4) * r);
}

}  // namespace vyk::testing
