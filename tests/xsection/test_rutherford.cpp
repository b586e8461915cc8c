// Rutherford cross section and the analytic screening corrections, against textbook formulas
// evaluated here in double precision.
#include <gtest/gtest.h>

#include <cmath>

#include "xsection/rutherford.hpp"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double deg = pi / 180.0;
// e^2 = 1.439964547 eV nm, in keV cm.
constexpr double e2_kev_cm = 1.439964547e-10;

// NIST atomic masses (u).
constexpr double m_he4 = 4.00260325;
constexpr double m_au197 = 196.9665687;
constexpr double m_si28 = 27.97692653;
constexpr double m_c12 = 12.0;
constexpr double m_h1 = 1.00782503;

// Laboratory Rutherford cross section (mb/sr) of elastic scattering.
double textbook_rutherford(int z1, double m1, int z2, double m2, double theta, double e_kev) {
    const double x = m1 / m2;
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    const double r = std::sqrt(1.0 - x * x * s * s);
    const double a = z1 * z2 * e2_kev_cm / (4.0 * e_kev);
    return a * a * 4.0 / (s * s * s * s) * (r + c) * (r + c) / r / 1e-27;
}

// Centre-of-mass angle of laboratory scattering angle theta (heavier target).
double cm_angle(double m1, double m2, double theta) {
    return theta + std::asin(m1 / m2 * std::sin(theta));
}

TEST(Rutherford, LaboratoryCrossSectionMatchesTextbook) {
    struct Case {
        int z1;
        double m1;
        int z2;
        double m2;
        double theta_deg;
        double e;
    };
    const Case cases[] = {
        {2, m_he4, 79, m_au197, 170.0, 2000.0}, {2, m_he4, 79, m_au197, 165.0, 2000.0},
        {2, m_he4, 14, m_si28, 165.0, 2000.0},  {1, m_h1, 6, m_c12, 150.0, 1500.0},
        {2, m_he4, 14, m_si28, 30.0, 3000.0},   {3, 7.016, 79, m_au197, 120.0, 5000.0},
    };
    for (const Case& c : cases) {
        const double want = textbook_rutherford(c.z1, c.m1, c.z2, c.m2, c.theta_deg * deg, c.e);
        const double got = vyk::rutherford_lab_rbs(c.z1, float(c.m1), c.z2, float(c.m2),
                                                   float(c.theta_deg * deg), float(c.e));
        EXPECT_NEAR(got / want, 1.0, 2e-5) << c.z1 << " on " << c.z2 << " at " << c.theta_deg;
    }
    // Published values: 2 MeV 4He at 165 degrees, 8.364 b/sr on 197Au and 0.2526 b/sr on 28Si.
    EXPECT_NEAR(vyk::rutherford_lab_rbs(2, float(m_he4), 79, float(m_au197), float(165 * deg),
                                        2000.0f),
                8364.0, 1.0);
    EXPECT_NEAR(vyk::rutherford_lab_rbs(2, float(m_he4), 14, float(m_si28), float(165 * deg),
                                        2000.0f),
                252.6, 0.1);
}

TEST(Rutherford, BackwardLimitAndImpossibleScattering) {
    // Just below 180 degrees the closed form holds; at 180 degrees the angular factor takes
    // its limit (1 - M1^2/M2^2)^2.
    const double want = textbook_rutherford(2, m_he4, 14, m_si28, 179.9 * deg, 2000.0);
    const double got = vyk::rutherford_lab_rbs(2, float(m_he4), 14, float(m_si28),
                                               float(179.9 * deg), 2000.0f);
    EXPECT_NEAR(got / want, 1.0, 1e-3);
    const double a = 2 * 14 * e2_kev_cm / (4.0 * 2000.0);
    const double x = m_he4 / m_si28;
    const double want180 = a * a * (1.0 - x * x) * (1.0 - x * x) / 1e-27;
    const double got180 =
        vyk::rutherford_lab_rbs(2, float(m_he4), 14, float(m_si28), float(pi), 2000.0f);
    EXPECT_NEAR(got180 / want180, 1.0, 2e-5);
    // He on H beyond the limit angle: no scattering.
    EXPECT_EQ(vyk::rutherford_factor_rbs(2, float(m_he4), 1, float(m_h1), float(60 * deg)), 0.0f);
}

TEST(Rutherford, RecoilFactor) {
    // ERDA recoil cross section (lab): (Z1 Z2 e^2 / (2E))^2 (1 + M1/M2)^2 / cos^3 phi.
    const double phi = 30.0 * deg;
    const double e = 2000.0;
    const double a = 2 * 1 * e2_kev_cm / (2.0 * e);
    const double want = a * a * (1.0 + m_he4 / m_h1) * (1.0 + m_he4 / m_h1) /
                        std::pow(std::cos(phi), 3) / 1e-27;
    const double got = vyk::rutherford_from_factor(
        vyk::rutherford_factor_erda(2, float(m_he4), 1, float(m_h1), float(phi)), float(e));
    EXPECT_NEAR(got / want, 1.0, 2e-5);
}

// Andersen's correction as published (Andersen et al., Phys. Rev. A 21 (1980) 1891):
// F = (1 + x/2)^2 / (1 + x + (x / (2 sin(theta_cm/2)))^2)^2, x = V1 / E_cm,
// V1 = 48.73 eV Z1 Z2 sqrt(Z1^(2/3) + Z2^(2/3)).
double published_andersen(int z1, double m1, int z2, double m2, double theta_deg, double e) {
    const double ecm = e * m2 / (m1 + m2);
    const double s = std::sin(cm_angle(m1, m2, theta_deg * deg) / 2.0);
    const double v1 = 48.73 * z1 * z2 * std::sqrt(std::pow(z1, 2.0 / 3.0) + std::pow(z2, 2.0 / 3.0));
    const double x = v1 / (1000.0 * ecm);
    return std::pow(1.0 + x / 2.0, 2) / std::pow(1.0 + x + std::pow(x / (2.0 * s), 2), 2);
}

TEST(Rutherford, AndersenFactorClosedForm) {
    struct Case {
        int z1;
        double m1;
        int z2;
        double m2;
        double theta_deg;
        double e;
    };
    const Case cases[] = {
        {2, m_he4, 79, m_au197, 165.0, 2000.0},
        {2, m_he4, 79, m_au197, 165.0, 300.0},
        {2, m_he4, 79, m_au197, 30.0, 500.0},
        {1, m_h1, 14, m_si28, 150.0, 500.0},
        {2, m_he4, 14, m_si28, 100.0, 1000.0},
    };
    for (const Case& c : cases) {
        const double ecm = c.e * c.m2 / (c.m1 + c.m2);
        const double s = std::sin(cm_angle(c.m1, c.m2, c.theta_deg * deg) / 2.0);
        EXPECT_NEAR(vyk::andersen_factor(c.z1, c.z2, float(ecm), float(s)),
                    published_andersen(c.z1, c.m1, c.z2, c.m2, c.theta_deg, c.e), 2e-6)
            << c.z2 << " " << c.theta_deg << " " << c.e;
    }
}

// The published factor of 2 MeV 4He on 197Au at 165 degrees: V1 = 34.44 keV, E_cm = 1960.2 keV,
// F = 0.98266. At a forward angle the last term counts: for 500 keV 4He on Au at 30 degrees
// the published x/(2s) and the form with x/(4s) differ by about 2.5 %, and the program follows
// the published one.
TEST(Rutherford, AndersenFactorPublishedValues) {
    const double v1 = 48.73 * 2 * 79 * std::sqrt(std::pow(2.0, 2.0 / 3.0) + std::pow(79.0, 2.0 / 3.0));
    EXPECT_NEAR(v1 / 1000.0, 34.44, 0.01);  // 34.431 keV with the 48.73 eV coefficient
    const double ecm = 2000.0 * m_au197 / (m_he4 + m_au197);
    EXPECT_NEAR(ecm, 1960.2, 0.05);
    const double s165 = std::sin(cm_angle(m_he4, m_au197, 165.0 * deg) / 2.0);
    EXPECT_NEAR(vyk::andersen_factor(2, 79, float(ecm), float(s165)), 0.98266, 1e-5);

    const double ecm500 = 500.0 * m_au197 / (m_he4 + m_au197);
    const double s30 = std::sin(cm_angle(m_he4, m_au197, 30.0 * deg) / 2.0);
    const double x = v1 / (1000.0 * ecm500);
    const double quarter =
        std::pow(1.0 + x / 2.0, 2) / std::pow(1.0 + x + std::pow(x / (4.0 * s30), 2), 2);
    const double published = published_andersen(2, m_he4, 79, m_au197, 30.0, 500.0);
    EXPECT_NEAR(quarter / published - 1.0, 0.025, 0.001);
    EXPECT_NEAR(vyk::andersen_factor(2, 79, float(ecm500), float(s30)), published, 2e-6);
}

TEST(Rutherford, LecuyerFactorClosedForm) {
    const struct {
        int z1, z2;
        double ecm;
    } cases[] = {{2, 79, 1960.0}, {2, 14, 500.0}, {1, 29, 100.0}, {3, 47, 3000.0}};
    for (const auto& c : cases) {
        const double want = 1.0 - 0.049 * c.z1 * std::pow(double(c.z2), 4.0 / 3.0) / c.ecm;
        EXPECT_NEAR(vyk::lecuyer_factor(c.z1, c.z2, float(c.ecm)), want, 2e-6);
    }
    // Where the formula goes negative the factor is 0.
    EXPECT_EQ(vyk::lecuyer_factor(2, 79, 1.0f), 0.0f);
}

}  // namespace
