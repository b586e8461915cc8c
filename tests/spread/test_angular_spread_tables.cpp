// Angular-spread tables: the kinematic and cross-section ratios against an independent
// quadrature of K and of the screened Rutherford factor over the normal distribution of angles
// that the tables sample (standard deviation sigma (pi/180)(pi/2) radians for sigma degrees, cut
// at three standard deviations), the path factor against a direct mean of sqrt(1 + s²), and
// the lookups.
#include <cmath>
#include <functional>
#include <sstream>

#include "model/higher_tier_steps.hpp"
#include "sim/rbs_fixture.hpp"
#include "spread/angular_spread_tables.hpp"

namespace vyk::testing {
namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double m_he = 4.002603, m_si = 28.0855;

// Mean of f(t) over the normal distribution of standard deviation s cut at ±3 s (Simpson).
double gaussian_mean(double s, const std::function<double(double)>& f) {
    // Simpson's rule needs an even n. The step factor h / 3 and the constant of the normal density
    // are left out because they cancel in num / den, which also makes up for the tails cut off
    // beyond 3 s. s must be positive, since 0 would divide by zero in the exponent.
    const int n = 6000;
    const double h = 6.0 * s / n;
    double num = 0.0, den = 0.0;
    for (int i = 0; i <= n; ++i) {
        const double t = -3.0 * s + i * h;
        const double w = (i == 0 || i == n) ? 1.0 : (i % 2 ? 4.0 : 2.0);
        const double g = w * std::exp(-t * t / (2.0 * s * s));
        num += g * f(t);
        den += g;
    }
    return num / den;
}
double folded(double phi) {
    // Angles past 180 degrees are mirrored, so 195 becomes 165, and the floor of 20 degrees bounds
    // the steep rise of the cross section towards small angles. With theta at 150 degrees and
    // sigma up to 3, the sampled angles run from about 136 to 164, inside both limits.
    if (phi > pi) phi = 2.0 * pi - phi;
    return std::max(phi, 20.0 * pi / 180.0);
}
double kinematic(double phi) {
    // The square root below is real at every angle because x, about 0.1425, is less than 1. At 150
    // degrees the result is about 0.585.
    const double x = m_he / m_si, s = std::sin(phi);
    const double v = x * std::cos(phi) + std::sqrt(1.0 - x * x * s * s);
    return v * v / ((1.0 + x) * (1.0 + x));
}

class AngularSpread : public RbsTest {
protected:
    const double theta = 150.0 * pi / 180.0;
    void SetUp() override {
        RbsTest::SetUp();
        make_sample(1, 100);
        SampleModel& sm = model;
        SecondaryArrays& s = secondary_arrays;
        sm.kin.m1(1, 1) = static_cast<float>(m_he);
        sm.kin.z1(1, 1) = 2;
        sm.elem.m(1) = static_cast<float>(m_si);
        sm.elem.z2(1) = 14;
        sm.elem.MIST(1, 1) = static_cast<float>(m_si);
        sm.geo.exp_par(ExpPar::theta, 1) = static_cast<float>(theta);
        sm.strag.convolution_mode_el(1, 1) = ElementConvolution::outside_program;
        sm.strag.depthres_nrows(1, 1) = 4;
        // Row 4 lies only 1 keV below row 3 and has the same sigma; it is the closing row, where
        // the tests expect row 3's factor again.
        const float E[] = {2000.0f, 1500.0f, 1000.0f, 999.0f};
        const float sig[] = {1.0f, 2.0f, 3.0f, 3.0f};
        for (int r = 1; r <= 4; ++r) {
            s.depth(1, 1, 1, r) = E[r - 1];
            s.d_ascatt(1, 1, r) = sig[r - 1];
        }
    }
    // The reference must use the same scaling as the tables: 1 degree becomes 0.02742 radians,
    // which is 1.571 degrees.
    static double sigma_rad(double deg) { return deg * (pi / 180.0) * (pi / 2.0); }
};

TEST_F(AngularSpread, KinematicRatioIsTheGaussianMeanOfK) {
    kinematic_angular_spread(1);
    const SecondaryArrays& s = secondary_arrays;
    for (int r = 1; r <= 3; ++r) {
        const double sg = sigma_rad(s.d_ascatt(1, 1, r));
        const double want = gaussian_mean(sg, [&](double t) { return kinematic(folded(theta + t)); }) / kinematic(theta);
        EXPECT_NEAR(s.k_as(1, r, 1, 2), want, 5e-6) << r;
        // Keeps the comparison above meaningful: the effect exceeds 9e-5, 18 times the tolerance,
        // so a table of plain ones would fail.
        EXPECT_GT(want, 1.00009);
        EXPECT_EQ(s.k_as(1, r, 1, 1), s.depth(1, 1, 1, r));
    }
    // The closing row repeats the last factor at energy 0, so interpolating below row 3 gives a
    // constant instead of a trend.
    EXPECT_EQ(s.k_as(1, 4, 1, 2), s.k_as(1, 3, 1, 2));
    EXPECT_EQ(s.k_as(1, 4, 1, 1), 0.0f);
}

TEST_F(AngularSpread, CrossSectionRatioIsTheGaussianMeanOfTheScreenedFactor) {
    // Step of the energy grid in keV; grid point i lies at 100 i, which is how E is formed below.
    model.stop.scross(1) = 100.0f;
    xsection_angular_spread(1);
    const SecondaryArrays& s = secondary_arrays;
    // Grid point 15: 1500 keV, row 2 (sigma 2 degrees); point 18: 1800 keV, sigma interpolated
    // between rows 1 and 2 to 1.4 degrees. The sum over 201 angles and the integral agree to
    // a few 1e-6 here.
    struct Case {
        int i;
        double sigma;
    };
    for (const Case& k : {Case{15, 2.0}, Case{18, 1.4}}) {
        const double E = k.i * 100.0;
        // 1000 E is the energy in eV, and the mass term turns it into the centre-of-mass energy.
        // At 1500 keV P is about 0.0028, a small correction.
        const double P = 48.73 * 2 * 14 * std::sqrt(std::pow(2.0, 2.0 / 3.0) + std::pow(14.0, 2.0 / 3.0)) /
                         (1000.0 * E / (m_he / m_si + 1.0));
        // Only the angle dependence matters here, as constant factors cancel in the division by
        // RF(theta).
        auto RF = [&](double phi) {
            const double sn = std::sin(phi), r = std::sqrt(m_si * m_si - m_he * m_he * sn * sn);
            const double v = m_si * std::cos(phi) + r;
            const double R = 4.0 * v * v / (m_si * std::pow(sn, 4) * r);
            const double q = P / (2.0 * std::sin(phi / 2.0)), d = 1.0 + P + q * q;
            return R * (1.0 + P / 2.0) * (1.0 + P / 2.0) / (d * d);
        };
        const double want = gaussian_mean(sigma_rad(k.sigma), [&](double t) { return RF(folded(theta + t)); }) / RF(theta);
        EXPECT_NEAR(s.x_as(1, 1, k.i, 1), want, 1e-5) << k.i;
        EXPECT_GT(want, 1.001);  // the spread matters at this size
    }
    EXPECT_TRUE(model.strag.f_d_ascatt(1, 1, 1));
}

TEST(AngularSpreadPath, PathFactorIsTheMeanOfTheSlopeLength) {
    // Direct mean of sqrt(1 + s²) for s from tan(theta0) to tan(phi).
    auto mean = [](double a, double b) {
        const int n = 20000;
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            // Midpoint rule. A negative b - a needs no special case, because the mean divides by n
            // and not by the interval length.
            const double s = a + (b - a) * (i + 0.5) / n;
            sum += std::sqrt(1.0 + s * s);
        }
        return sum / n;
    };
    const double d = pi / 180.0;
    struct Case {
        double theta0, phi, want;
    };
    // The last case separates the short-interval rule from the integral: the mean between 30 and
    // 30.5 degrees would be about 1.1576, against 1 / cos(30 degrees) = 1.1547, far outside the
    // tolerance.
    const Case cases[] = {
        {10 * d, 30 * d, mean(std::tan(10 * d), std::tan(30 * d))},
        {-20 * d, 45 * d, mean(std::tan(-20 * d), std::tan(45 * d))},
        {60 * d, 89.5 * d, mean(std::tan(60 * d), std::tan(88 * d))},      // limited to 88 degrees
        {-10 * d, -89.5 * d, mean(std::tan(-10 * d), std::tan(-88 * d))},
        {30 * d, 30.5 * d, 1.0 / std::cos(30 * d)},                        // within 1 degree
    };
    for (const Case& c : cases) EXPECT_NEAR(path_factor(5.0, c.theta0, c.phi), c.want, 1e-6 * c.want) << c.phi;
    EXPECT_EQ(path_factor(0.0, 10 * d, 60 * d), 1.0);
}

TEST_F(AngularSpread, StoppingTableAtZeroDepthIsTheCosineAndZeroSigmaIsOne) {
    SecondaryArrays& s = secondary_arrays;
    model.geo.exp_par(ExpPar::alpha, 1) = static_cast<float>(20.0 * pi / 180.0);
    model.geo.exp_par(ExpPar::beta, 1) = static_cast<float>(35.0 * pi / 180.0);
    for (int r = 1; r <= 4; ++r) {
        s.depth_nm(1, 1, r) = 0.0f;
        s.fi1(1, r) = 1.0f;
        // Only the second width is zero in row 3, so the case without spread is checked in column
        // 3 alone.
        s.fi2(1, r) = r == 3 ? 0.0f : 1.0f;
    }
    stopping_angular_spread(1);
    EXPECT_EQ(model.xs.n_s_as(1), 4);
    // The first row is exactly 1 although its widths are not zero and its depth equals that of row
    // 2, where the cosines appear.
    EXPECT_EQ(s.s_as(1, 1, 1, 2), 1.0f);
    EXPECT_NEAR(s.s_as(1, 2, 1, 3), std::cos(35.0 * pi / 180.0), 1e-6);
    EXPECT_NEAR(s.s_as(1, 2, 1, 2), std::cos(20.0 * pi / 180.0), 1e-6);
    EXPECT_EQ(s.s_as(1, 3, 1, 3), 1.0f);  // sigma 0
    EXPECT_EQ(s.s_as(1, 4, 1, 3), s.s_as(1, 3, 1, 3));
}

TEST_F(AngularSpread, LookupsInterpolateHoldTheEndsAndFollowTheHint) {
    SecondaryArrays& s = secondary_arrays;
    const float E[] = {2000.0f, 1500.0f, 1000.0f, 0.0f};
    const float v[] = {1.00f, 1.10f, 1.30f, 1.30f};
    for (int r = 1; r <= 4; ++r) {
        s.k_as(1, r, 1, 1) = E[r - 1];
        s.k_as(1, r, 1, 2) = v[r - 1];
        s.s_as(1, r, 1, 1) = E[r - 1];
        // Doubled so that a lookup reading the wrong table cannot give the expected value.
        s.s_as(1, r, 1, 3) = v[r - 1] * 2.0f;
    }
    int hint = 1;
    EXPECT_FLOAT_EQ(lookup_kinematic_spread(1, 2500.0f, hint), 1.00f);
    // Halfway between rows 2 and 3: 1.10 + 0.5 * 0.20 = 1.20. The hint then stays at the upper row
    // of the bracket.
    EXPECT_FLOAT_EQ(lookup_kinematic_spread(1, 1250.0f, hint), 1.20f);
    EXPECT_EQ(hint, 2);
    // The search only goes down from the hint, now 2, so this returns row 2's 1.10 and not the
    // interpolated 1.04. Callers have to pass falling energies or reset the hint.
    EXPECT_FLOAT_EQ(lookup_kinematic_spread(1, 1800.0f, hint), 1.10f);  // above the start row
    EXPECT_FLOAT_EQ(lookup_kinematic_spread(1, 500.0f, hint), 1.30f);
    // Without the reset, 1750 keV would lie above the start row. From row 1 it is halfway to row
    // 2, 2 * 1.05 = 2.10; the argument 2 selects column 3.
    hint = 1;
    EXPECT_FLOAT_EQ(lookup_stopping_spread(1, 1750.0f, 2, hint), 2.10f);
    // A kinematic table without a stopping table, and an element of another mode.
    EXPECT_EQ(model.xs.n_s_as(1), 0);
    // The table still holds the values that gave 1.20 at this energy, so a result of 1 shows that
    // the mode alone switches the factor off.
    model.strag.convolution_mode_el(1, 1) = ElementConvolution::file_table;
    hint = 1;
    EXPECT_EQ(lookup_kinematic_spread(1, 1250.0f, hint), 1.0f);
}

TEST_F(AngularSpread, NonPositiveFactorIsReportedAndReturned) {
    SecondaryArrays& s = secondary_arrays;
    const float E[] = {2000.0f, 1500.0f, 1000.0f, 0.0f};
    // Rows 2 and 3 are both -1, so 1200 keV interpolates to exactly -1.
    const float v[] = {1.0f, -1.0f, -1.0f, -1.0f};
    for (int r = 1; r <= 4; ++r) {
        s.k_as(1, r, 1, 1) = E[r - 1];
        s.k_as(1, r, 1, 2) = v[r - 1];
    }
    std::ostringstream out;
    set_screen_stream(&out);
    int hint = 1;
    const float f = lookup_kinematic_spread(1, 1200.0f, hint);
    // out is a local object, so the global stream pointer must be detached before the test ends;
    // no assertion that returns early may stand between the two calls.
    set_screen_stream(nullptr);
    EXPECT_FLOAT_EQ(f, -1.0f);
    EXPECT_NE(out.str().find("auxk 0:"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace vyk::testing
