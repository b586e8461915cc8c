/*
 * Computes Rutherford cross sections in two parts, a factor from charges, masses and angle and a
 * 1/e^2 term, so that one factor serves a whole energy table. The two screening corrections are
 * separate multipliers, limited to 0 from below.
 */
#include "xsection/rutherford.hpp"

#include <cmath>

#include "model/defaults.hpp"

namespace vyk {

float rutherford_factor_rbs(int z1, float m1, int z2, float m2, float theta) {
    // Double precision inside: near 180 degrees M2 cos(theta) + R cancels to a few digits.
    const double c = std::cos(static_cast<double>(theta));
    const double s = std::sin(static_cast<double>(theta));
    const double s2 = s * s;
    const double dm1 = m1;
    const double dm2 = m2;
    const double r2 = dm2 * dm2 - dm1 * dm1 * s2;
    if (!(r2 > 0.0)) return 0.0f;
    const double r = std::sqrt(r2);
    double a;
    // Close to 180 degrees the general formula tends to 0/0, so its limit is used: for masses 4
    // and 28 it is (1 - 1/49)^2, about 0.96.
    if (c > -0.999999) {
        const double t = dm2 * c + r;
        a = 4.0 * t * t / (dm2 * s2 * s2 * r);
    } else {
        const double t = 1.0 - dm1 * dm1 / (dm2 * dm2);
        a = t * t;
    }
    const double zz = static_cast<double>(z1) * z1 * z2 * z2;
    return static_cast<float>(static_cast<double>(constants.rutherford_yield) * zz * a);
}

float rutherford_factor_erda(int z1, float m1, int z2, float m2, float phi) {
    const float c = std::cos(phi);
    const float zz = static_cast<float>(z1 * z1 * z2 * z2);
    return constants.rutherford_yield * zz * 4.0f * (m1 + m2) * (m1 + m2) / (m2 * m2 * c * c * c);
}

float rutherford_from_factor(float s, float e) {
    // Doubling e quarters the result; e must not be zero.
    return s * 1e21f * constants.e_charge / (e * e);
}

float rutherford_lab_rbs(int z1, float m1, int z2, float m2, float theta, float e) {
    return rutherford_from_factor(rutherford_factor_rbs(z1, m1, z2, m2, theta), e);
}

float andersen_factor(int z1, int z2, float ecm, float s) {
    const float fz1 = static_cast<float>(z1);
    const float fz2 = static_cast<float>(z2);
    const float v1 = 48.73f * fz1 * fz2 *
                     std::sqrt(std::pow(fz1, 2.0f / 3.0f) + std::pow(fz2, 2.0f / 3.0f));
    // v1 is in eV and ecm in keV, hence the 1000. For x = 0.02 and s = 1 the result is about
    // 0.980. The caller must keep s away from zero.
    const float x = v1 / (1000.0f * ecm);
    const float num = (1.0f + x / 2.0f) * (1.0f + x / 2.0f);
    const float q = x / (2.0f * s);
    const float den = 1.0f + x + q * q;
    const float f = num / (den * den);
    return f < 0.0f ? 0.0f : f;
}

float lecuyer_factor(int z1, int z2, float ecm) {
    const float fz2 = static_cast<float>(z2);
    // For z1 = 2 and z2 = 79 the subtracted term is about 33.2/ecm: 0.967 remains at 1000 keV, and
    // 0 below 33.2 keV.
    const float f = 1.0f - 0.049f * static_cast<float>(z1) * std::pow(fz2, 4.0f / 3.0f) / ecm;
    return f < 0.0f ? 0.0f : f;
}

}  // namespace vyk
