// The screened-potential scattering integral against the Rutherford limit and Andersen's
// analytic correction.
#include <gtest/gtest.h>

#include <cmath>

#include "xsection/rutherford.hpp"
#include "xsection/screening_integral.hpp"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double deg = pi / 180.0;
constexpr double m_he4 = 4.00260325;
constexpr double m_au197 = 196.9665687;
constexpr double m_si = 28.0855;

const char letters[] = {'b', 'l', 'm', 'u'};

TEST(ScreeningIntegral, ScreeningFunctionsStartAtOneAndFall) {
    for (char l : letters) {
        EXPECT_NEAR(vyk::screening_function(l, 0.0), 1.0, 1e-3) << l;
        double prev = 2.0;
        for (double x = 0.0; x < 40.0; x += 0.5) {
            const double v = vyk::screening_function(l, x);
            EXPECT_GT(v, 0.0);
            EXPECT_LT(v, prev);
            prev = v;
        }
    }
}

TEST(ScreeningIntegral, ScreeningLength) {
    // Bohr: 0.8854 / Z2^(1/3) whatever the charge state; a bare ion gives the same for all.
    const double want = 0.8854 / std::cbrt(79.0);
    for (float g2 : {0.0f, 0.3f, 1.0f})
        EXPECT_NEAR(vyk::screening_length('b', 2, 79, g2), want, 1e-6);
    for (char l : letters) EXPECT_NEAR(vyk::screening_length(l, 1, 79, 1.0f), want, 1e-6);
    // A neutral ion: 0.8854 / sqrt(Z1^(2/3) + Z2^(2/3)).
    EXPECT_NEAR(vyk::screening_length('u', 2, 79, 0.0f),
                0.8854 / std::sqrt(std::pow(2.0, 2.0 / 3.0) + std::pow(79.0, 2.0 / 3.0)), 1e-6);
    // Half the charge carried: N1 = Z1 (1 - sqrt(0.25)) = 1.
    EXPECT_NEAR(vyk::screening_length('l', 2, 14, 0.25f),
                0.8854 / std::sqrt(1.0 + std::pow(14.0, 2.0 / 3.0)), 1e-6);
}

TEST(ScreeningIntegral, EnergyZeroGivesZero) {
    const auto r = vyk::screening_integral_ratio(2, m_he4, 79, m_au197, 1.0f, 0.0f,
                                                 float(165 * deg), 'u');
    EXPECT_EQ(r.ratio, 0.0f);
    EXPECT_TRUE(r.covered);
}

TEST(ScreeningIntegral, ApproachesRutherfordAtHighEnergy) {
    // He on Si at 165 degrees: the correction shrinks towards 1 as the energy rises.
    for (char l : letters) {
        const float low = vyk::screening_integral_ratio(2, m_he4, 14, m_si, 1.0f, 500.0f,
                                                        float(165 * deg), l)
                              .ratio;
        const float high = vyk::screening_integral_ratio(2, m_he4, 14, m_si, 1.0f, 10000.0f,
                                                         float(165 * deg), l)
                               .ratio;
        EXPECT_LT(low, 1.0f) << l;
        EXPECT_LT(std::fabs(1.0f - high), std::fabs(1.0f - low)) << l;
        EXPECT_NEAR(high, 1.0, 2e-3) << l;
    }
}

TEST(ScreeningIntegral, CloseToAndersenForHeliumOnGold) {
    // 2 MeV He on Au at 165 degrees: every potential lies within 1 % of Andersen's value.
    const double ecm = 2000.0 * m_au197 / (m_he4 + m_au197);
    const double thcm = 165.0 * deg + std::asin(m_he4 / m_au197 * std::sin(165.0 * deg));
    const float andersen = vyk::andersen_factor(2, 79, float(ecm), float(std::sin(thcm / 2)));
    for (char l : letters) {
        const auto r = vyk::screening_integral_ratio(2, m_he4, 79, m_au197, 1.0f, 2000.0f,
                                                     float(165 * deg), l);
        EXPECT_TRUE(r.covered);
        EXPECT_NEAR(r.ratio / andersen, 1.0, 0.01) << l;
    }
    // The correction grows as the energy falls.
    const float r500 = vyk::screening_integral_ratio(2, m_he4, 79, m_au197, 1.0f, 500.0f,
                                                     float(165 * deg), 'u')
                           .ratio;
    const float r2000 = vyk::screening_integral_ratio(2, m_he4, 79, m_au197, 1.0f, 2000.0f,
                                                      float(165 * deg), 'u')
                            .ratio;
    EXPECT_LT(r500, r2000);
}

TEST(ScreeningIntegral, BohrIgnoresChargeState) {
    const auto a = vyk::screening_integral_ratio(2, m_he4, 79, m_au197, 0.2f, 1000.0f,
                                                 float(150 * deg), 'b');
    const auto b = vyk::screening_integral_ratio(2, m_he4, 79, m_au197, 1.0f, 1000.0f,
                                                 float(150 * deg), 'b');
    EXPECT_EQ(a.ratio, b.ratio);
    // For the other potentials a partly dressed ion is screened more than a bare one.
    const auto c = vyk::screening_integral_ratio(2, m_he4, 79, m_au197, 0.2f, 1000.0f,
                                                 float(150 * deg), 'u');
    const auto d = vyk::screening_integral_ratio(2, m_he4, 79, m_au197, 1.0f, 1000.0f,
                                                 float(150 * deg), 'u');
    EXPECT_LT(c.ratio, d.ratio);
}

TEST(ScreeningIntegral, AngleOfPiLiesInTheFirstInterval) {
    // Every angle of one impact-parameter interval gives that interval's ratio.
    const auto a = vyk::screening_integral_ratio(2, m_he4, 79, m_au197, 1.0f, 2000.0f,
                                                 float(pi), 'u');
    const auto b = vyk::screening_integral_ratio(2, m_he4, 79, m_au197, 1.0f, 2000.0f,
                                                 float(pi - 1e-6), 'u');
    EXPECT_TRUE(a.covered);
    EXPECT_EQ(a.ratio, b.ratio);
}

TEST(ScreeningIntegral, UncoveredAngleGivesOneAndSaysSo) {
    // 10 keV He on Au: 1 degree is below the deflection at p = 1 Bohr radius.
    const auto r = vyk::screening_integral_ratio(2, m_he4, 79, m_au197, 0.5f, 10.0f,
                                                 float(1.0 * deg), 'l');
    EXPECT_FALSE(r.covered);
    EXPECT_EQ(r.ratio, 1.0f);
    // Above pi.
    const auto s = vyk::screening_integral_ratio(2, m_he4, 79, m_au197, 1.0f, 2000.0f, 3.2f, 'u');
    EXPECT_FALSE(s.covered);
    EXPECT_EQ(s.ratio, 1.0f);
    // A covered call after uncovered ones is not affected by them.
    const auto t = vyk::screening_integral_ratio(2, m_he4, 79, m_au197, 0.5f, 100.0f,
                                                 float(1.0 * deg), 'l');
    EXPECT_TRUE(t.covered);
    EXPECT_GT(t.ratio, 0.0f);
    EXPECT_LT(t.ratio, 1.0f);
}

}  // namespace
