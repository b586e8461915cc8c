// Surface-roughness correction: the fitted (N, A, B) formulas at two angles, the moved yield of
// a one-channel spike on constant stopping against the gamma distribution's closed-form mean
// and variance, and the paths and spectra that get no correction.
#include <cmath>
#include <vector>

#include "input/allocate_sample.hpp"
#include "model/pending_steps.hpp"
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
