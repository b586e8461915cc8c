// Surface-roughness correction: the fitted (N, A, B) formulas at two angles, the moved yield of
// a one-channel spike on constant stopping against the gamma distribution's closed-form mean
// and variance, and the paths and spectra that get no correction.
#include <algorithm>
#include <cmath>
#include <vector>

#include "input/allocate_sample.hpp"
#include "model/higher_tier_steps.hpp"
#include "sim/rbs_fixture.hpp"
#include "spread/surface_roughness.hpp"

namespace vyk::testing {
namespace {

TEST(SurfaceRoughnessParameters, FittedFormulasAtTwoAngles) {
    struct Case {
        double c, r;  // angle (degrees), log10(r1 / r2)
        double N, A, B;
    };
    const Case cases[] = {{120.0, 0.0, 0.51256, 2.45114, 1.72078},
                          {150.0, 0.5, 0.55013, 2.09888, 2.78052}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.c);
        const SurfaceParameters p = vp_angle_parameters(k.c, std::pow(10.0, k.r), 1.0);
        EXPECT_NEAR(p.N, k.N, 1e-5);
        EXPECT_NEAR(p.A, k.A, 1e-5);
        EXPECT_NEAR(p.B, k.B, 1e-5);
    }
}

// The Lanczos coefficients are the single-precision ones: a few 1e-7.
TEST(SurfaceRoughnessParameters, LanczosGammaMatchesTheGammaFunction) {
    for (double w : {1.0, 2.5, 3.45114, 7.0}) EXPECT_NEAR(vp_gamma_function(w) / std::tgamma(w), 1.0, 3e-7);
}

class SurfaceSpike : public ::testing::Test {
protected:
    void TearDown() override { free_vp_arrays(); }
};

// Constant stopping S: the extra path x (in units of r1) is gamma(1 + A, B), so the moved
// yield lies S r1 x below the spike: mean S r1 (1 + A) / B, variance (S r1)² (1 + A) / B².
TEST_F(SurfaceSpike, OutgoingPathMovesTheGammaShareDown) {
    const int n = 1024, spike = 900;
    const double S = 50.0, r1 = 1.0, gain = 1.0, offset = 10.0;
    allocate_vp_arrays(n);
    SurfaceRoughnessState& st = surface_roughness;
    st.vp_rough1 = r1;
    st.vp_rough2 = r1;
    for (int ch = 1; ch <= n; ++ch) {
        st.vp_E(ch) = ch * gain + offset;
        st.vp_S(ch) = S;
        st.vp_Y0(ch) = ch == spike ? 1000.0 : 0.0;
    }
    SurfaceConvolution c;
    c.path = 2;
    c.s = 1;
    c.t = n;
    c.gain = gain;
    c.offset = offset;
    c.par = vp_angle_parameters(120.0, r1, r1);
    vp_gamma_convolution(c);
    const double N = c.par.N, A = c.par.A, B = c.par.B;
    EXPECT_NEAR(st.vp_Y(spike), (1.0 - N) * 1000.0, 1e-9);
    double w = 0.0, m = 0.0, v = 0.0;
    for (int ch = 1; ch < spike; ++ch) {
        const double d = (spike - ch) * gain;
        w += st.vp_Y(ch);
        m += st.vp_Y(ch) * d;
        v += st.vp_Y(ch) * d * d;
    }
    for (int ch = spike + 1; ch <= n; ++ch) EXPECT_EQ(st.vp_Y(ch), 0.0);
    m /= w;
    v = v / w - m * m;
    EXPECT_NEAR(w / (N * 1000.0), 1.0, 0.01);
    EXPECT_NEAR(m / (S * r1 * (1.0 + A) / B), 1.0, 0.01);
    EXPECT_NEAR(v / (S * r1 * S * r1 * (1.0 + A) / (B * B)), 1.0, 0.01);
}

TEST_F(SurfaceSpike, NoRoughnessOrNoFractionLeavesTheSpectrum) {
    const int n = 200;
    allocate_vp_arrays(n);
    SurfaceRoughnessState& st = surface_roughness;
    for (int ch = 1; ch <= n; ++ch) {
        st.vp_E(ch) = ch;
        st.vp_S(ch) = 40.0;
        st.vp_Y0(ch) = 5.0 + ch;
    }
    SurfaceConvolution c;
    c.s = 1;
    c.t = n;
    struct Case {
        double r1, r2, N;
    };
    for (const Case& k : {Case{0.0, 1.0, 0.5}, Case{1.0, 0.0, 0.5}, Case{1.0, 1.0, 0.0}}) {
        st.vp_rough1 = k.r1;
        st.vp_rough2 = k.r2;
        c.par = {k.N, 2.0, 1.5};
        vp_gamma_convolution(c);
        for (int ch = 1; ch <= n; ++ch) ASSERT_NEAR(st.vp_Y(ch), st.vp_Y0(ch), 1e-12) << ch;
    }
}

// The correction sums over channel pairs with the gamma tail cut and, on path 2, the 1/S
// integrals from a table on 1/64 channel; here against the direct evaluation of every pair
// (trapezoid rule on the interpolated 1/S, pow and exp), per channel within 1e-6.
namespace direct {

double inverse_stopping(const SurfaceConvolution& c, double E) {
    const SurfaceRoughnessState& st = surface_roughness;
    const double a = E - c.offset;
    const int d = static_cast<int>(a / c.gain);
    const int i = d < c.s ? c.s : std::min(d, c.t - 1);
    return 1.0 / (st.vp_S(i) + (st.vp_S(i + 1) - st.vp_S(i)) / c.gain * (a - i * c.gain));
}

double path_length(const SurfaceConvolution& c, double a, double b) {
    double s = 0.5 * (b - a) * (inverse_stopping(c, a) + inverse_stopping(c, b)), prev = s;
    for (int level = 2, points = 1; level <= 7; ++level, points *= 2) {
        double sum = 0.0;
        for (int m = 0; m < points; ++m) sum += inverse_stopping(c, a + (m + 0.5) * (b - a) / points);
        s = 0.5 * (s + (b - a) * sum / points);
        if (level >= 6 && (std::fabs(s - prev) < 0.001 * std::fabs(prev) || (s == 0.0 && prev == 0.0))) break;
        prev = s;
    }
    return s;
}

std::vector<double> convolution(const SurfaceConvolution& c) {
    const SurfaceRoughnessState& st = surface_roughness;
    const double N = c.par.N, A = c.par.A, B = c.par.B, r1 = st.vp_rough1;
    std::vector<double> Y(c.t + 1, 0.0);
    for (int i = c.s; i <= c.t; ++i) {
        double moved = 0.0;
        for (int j = i + 1; j <= c.t; ++j) {
            if (!(st.vp_Y0(j) > 0.0)) continue;
            const double Ej = c.path == 1 ? st.vp_E(i) + (j - i) * c.gain : st.vp_E(j);
            const double q = c.path == 1 ? st.vp_T(i) / st.vp_T(j) : 1.0;
            const double w = r1 * c.k * q;
            const double x = path_length(c, st.vp_E(i), Ej) / w;
            moved += st.vp_Y0(j) * N * std::pow(B, 1.0 + A) * std::pow(x, A) * std::exp(-B * x) /
                     vp_gamma_function(1.0 + A) * c.gain / (st.vp_S(j) * w);
        }
        Y[i] = (1.0 - N) * st.vp_Y0(i) + moved;
    }
    return Y;
}

}  // namespace direct

TEST_F(SurfaceSpike, SumsMatchTheDirectEvaluationOfEveryPair) {
    // A thin film's peak over a substrate plateau with an empty and a negative channel, on a
    // stopping that rises and falls; r1 sets the reach of the gamma tail (a few channels with
    // the tail cut well inside the range, or the whole range).
    struct Case {
        const char* what;
        int path;
        double r1, k;
        bool off_calibration;  // path 2 energies off the line ch gain + offset
    };
    const Case cases[] = {{"outgoing, short tail", 2, 0.02, 1.0, false},
                          {"outgoing, long tail", 2, 0.3, 1.0, false},
                          {"outgoing, energies off the calibration", 2, 0.02, 1.0, true},
                          {"incoming, short tail", 1, 0.02, 0.92, false},
                          {"incoming, long tail", 1, 0.3, 0.92, false}};
    const int n = 260;
    const double gain = 2.0, offset = 50.0;
    allocate_vp_arrays(n);
    SurfaceRoughnessState& st = surface_roughness;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        st.vp_rough1 = k.r1;
        st.vp_rough2 = 0.5 * k.r1;
        SurfaceConvolution c;
        c.path = k.path;
        c.s = 11;
        c.t = n - 3;
        c.gain = gain;
        c.offset = offset;
        c.k = k.k;
        c.par = vp_angle_parameters(140.0, st.vp_rough1, st.vp_rough2);
        for (int ch = 1; ch <= n; ++ch) {
            const double E = ch * gain + offset;
            st.vp_E(ch) = k.path == 1 ? 1.07 * E + 93.3 : (k.off_calibration ? E + 0.37 * gain : E);
            st.vp_S(ch) = 300.0 + 60.0 * std::sin(ch / 37.0) - 0.1 * ch;
            st.vp_T(ch) = 250.0 + 0.2 * ch;
            st.vp_Y0(ch) = 50.0 + 0.2 * ch + (ch > 200 && ch < 215 ? 4000.0 : 0.0);
        }
        st.vp_Y0(120) = 0.0;
        st.vp_Y0(121) = -3.0;
        const std::vector<double> want = direct::convolution(c);
        vp_gamma_convolution(c);
        for (int ch = c.s; ch <= c.t; ++ch)
            ASSERT_NEAR(st.vp_Y(ch), want[ch], 1e-6 * std::fabs(want[ch])) << "channel " << ch;
    }
}

class SurfaceAngles : public RbsTest {
protected:
    void SetUp() override {
        RbsTest::SetUp();
        make_sample(1, 100);
        SurfaceArrays& a = surface_arrays;
        a.vpN.allocate("vpN", 1, 2);
        a.vpA.allocate("vpA", 1, 2);
        a.vpB.allocate("vpB", 1, 2);
        a.vpcalc.allocate("vpcalc", 1, 2);
        surface_roughness.vp_rough1 = 1.0;
        surface_roughness.vp_rough2 = 1.0;
    }
    void TearDown() override {
        SurfaceArrays& a = surface_arrays;
        a.vpN.release();
        a.vpA.release();
        a.vpB.release();
        a.vpcalc.release();
        free_vp_arrays();
        RbsTest::TearDown();
    }
};

TEST_F(SurfaceAngles, NearNormalPathsAndOtherTechniquesAreNotCorrected) {
    const float deg = 3.1415927f / 180.0f;
    SampleModel& sm = model;
    SurfaceArrays& a = surface_arrays;
    // Incidence 0.5 degrees: no incoming correction; exit 60 degrees: outgoing one with the
    // parameters of c = 120.
    sm.geo.exp_par(ExpPar::alpha, 1) = 0.5f * deg;
    sm.geo.exp_par(ExpPar::beta, 1) = -60.0f * deg;
    surface_roughness_angles(1);
    surface_roughness_angles(2);
    EXPECT_EQ(a.vpcalc(1, 1), 0.0f);
    EXPECT_EQ(a.vpcalc(1, 2), 1.0f);
    EXPECT_NEAR(a.vpN(1, 2), 0.51256, 1e-4);
    sm.geo.exp_par(ExpPar::alpha, 1) = 30.0f * deg;
    for (FArray<bool, 1>* flag : {&sm.kind.flag_nrp, &sm.kind.flag_ndp, &sm.kind.flag_sims, &sm.kind.flag_pixe}) {
        (*flag)(1) = true;
        surface_roughness_angles(1);
        surface_roughness_angles(2);
        EXPECT_EQ(a.vpcalc(1, 1), 0.0f);
        EXPECT_EQ(a.vpcalc(1, 2), 0.0f);
        (*flag)(1) = false;
    }
}

TEST_F(SurfaceAngles, IncomingPathWithoutBracketsLeavesTheElementSpectrum) {
    SurfaceArrays& a = surface_arrays;
    allocate_vp_arrays(100);
    a.vpcalc(1, 1) = 1.0f;
    a.vpN(1, 1) = 0.5;
    a.vpA(1, 1) = 2.0;
    a.vpB(1, 1) = 1.5;
    secondary_arrays.nsublayers(1) = 3;  // too few boundaries for a bracket
    for (int ch = 1; ch <= 100; ++ch) secondary_arrays.counts(ch) = static_cast<float>(ch);
    surface_roughness_correction(1, 1);
    for (int ch = 1; ch <= 100; ++ch) EXPECT_EQ(secondary_arrays.counts(ch), static_cast<float>(ch));
}

}  // namespace
}  // namespace vyk::testing
