// Depth loop with constant stopping: beam energies E0 - S_in t / cos(alpha) at every
// boundary, detected energies K (E0 - S_in t / cos alpha) - S_out t / cos beta, the cut-offs of
// the beam and of the detected particles, NRA and NDP kinematics, transmission, the detector
// foil, and the bookkeeping of nsub, nsub_el and the thickness reached.
#include <cmath>

#include "sim/path_stopping.hpp"
#include "test_depthloop_support.hpp"

using namespace vyk;
using vyk::testing::DepthModel;

namespace {

class DepthLoop : public DepthModel {
protected:
    // Depth (1e15 at/cm²) of boundary k of a single layer cut into sub-layers of dt.
    static double depth_at(int k, double dt) { return (k - 2) * dt; }
    // Geometry 1 an NRA spectrum of element 1: the reaction's A, B and C (as in q_value), the
    // outgoing particle's stopping grid from origin keV in steps of step keV.
    static void nra_spectrum(float a, float b, float c, float origin, float step) {
        model.kind.flag_rbs(1) = false;
        model.kind.flag_nra(1) = true;
        model.reac.iel_reaction(1) = 1;
        model.reac.anra(1) = a;
        model.reac.bnra(1) = b;
        model.reac.cnra(1) = c;
        model.stop.onnstop(1) = origin;
        model.stop.cnnstop(1) = step;
    }
};

// Q(E) in double: 1000 (u + sqrt(u² + C E/1000 + B))², u = A sqrt(E/1000).
double q_value(double E, double A, double B, double C) {
    const double x = E / 1000.0;
    const double u = A * std::sqrt(x);
    const double v = u + std::sqrt(u * u + C * x + B);
    return 1000.0 * v * v;
}

}  // namespace

// Two layers at alpha = 30, beta = 20 degrees: every boundary against the analytic energies.
TEST_F(DepthLoop, ReflectionRbsFollowsTheAnalyticEnergies) {
    build(2, 100, 2000.0f);
    const double a = 30.0, b = 20.0, s_in = 50.0, s_out = 60.0;
    set_angles(1, 30.0f, 20.0f);
    constant_stopping(50.0f, 60.0f);
    model.kin.recoi(1, 1) = 0.9f;
    model.kin.recoi(2, 1) = 0.5f;
    layers({600.0f, 600.0f}, {{0.5f, 0.5f}, {0.0f, 1.0f}});
    setup_both();
    // dmin = 100 cos 30 = 86.6: layer 1 in int(600/43.3) = 13, layer 2 in int(600/86.6) = 6.
    ASSERT_EQ(nsub(), 2 + 13 + 6);
    depth_loop();
    const double ca = std::cos(a * M_PI / 180.0), cb = std::cos(b * M_PI / 180.0);
    auto depth = [](int k) { return k <= 15 ? (k - 2) * 600.0 / 13.0 : 600.0 + (k - 15) * 100.0; };
    for (int k = 2; k <= nsub() + 1; ++k) {
        const double t = std::min(depth(k), 1200.0);
        const double e_in = 2000.0 - s_in * 0.001 * t / ca;
        EXPECT_NEAR(ein(k), e_in, 2e-3) << k;
        for (int e = 1; e <= 2; ++e) {
            const double K = e == 1 ? 0.9 : 0.5;
            EXPECT_NEAR(eout(k, e), K * e_in - s_out * 0.001 * t / cb, 2e-3) << k << " " << e;
        }
    }
    EXPECT_EQ(nsub_el(1), nsub());
    EXPECT_EQ(nsub_el(2), nsub());
    EXPECT_EQ(nsub(), 21);
    EXPECT_NEAR(model.mdp.depth_reached(1), 1200.0f, 1e-2f);
    EXPECT_EQ(run_state.path_index, 2);
}

// A thick target: 300 per sub-layer, 15 keV lost per sub-layer at normal incidence. The beam
// stops at the first boundary at or below the cut-off: there nsub = k and ein(k + 1) = 0.
TEST_F(DepthLoop, BeamBelowTheCutOffLowersNsub) {
    struct Case {
        float e_cutoff;
        int k_stop;  // 1000 - 15 (k - 1) <= e_cutoff first at this k
    } cases[] = {{0.0f, 68}, {100.0f, 61}, {985.0f, 2}};
    for (const Case& c : cases) {
        reset_all();
        build(1, 200, 1000.0f);
        model.stop.xdmin(1) = 300.0f;
        model.stop.e_cutoff(1) = c.e_cutoff;
        model.kin.recoi(1, 1) = 0.5f;
        layers({30000.0f}, {{1.0f}});
        setup_both();
        ASSERT_EQ(nsub(), 102);
        depth_loop();
        EXPECT_EQ(ein(c.k_stop + 1), 0.0f) << c.e_cutoff;
        EXPECT_FLOAT_EQ(ein(c.k_stop), 1000.0f - 15.0f * static_cast<float>(c.k_stop - 2)) << c.e_cutoff;
        // Out: 0.5 (1000 - 15 n) - 15 n = 500 - 22.5 n at n = k - 2 sub-layers.
        int R_end = c.k_stop + 1;
        for (int R = 3; R <= c.k_stop + 1; ++R)
            if (500.0f - 22.5f * (R - 2) <= c.e_cutoff || R == c.k_stop + 1) {
                R_end = R;
                break;
            }
        EXPECT_EQ(nsub_el(1), R_end - 1) << c.e_cutoff;
        EXPECT_EQ(eout(R_end, 1), 0.0f) << c.e_cutoff;
        EXPECT_EQ(nsub(), std::max(R_end - 1, std::min(c.k_stop, 3))) << c.e_cutoff;
    }
}

// The RBS cut-off is max(-mindk E0, e_cutoff): an isotope offset of -0.05 at E0 = 1000 keV
// ends the element where its energy falls to 50 keV.
TEST_F(DepthLoop, IsotopeOffsetRaisesTheRbsCutOff) {
    build(1, 200, 1000.0f);
    model.stop.xdmin(1) = 300.0f;
    model.kin.mindk(1) = -0.05f;
    layers({30000.0f}, {{1.0f}});
    setup_both();
    depth_loop();
    // 500 - 22.5 n <= 50 first at n = 20.
    EXPECT_EQ(nsub_el(1), 21);
    EXPECT_FLOAT_EQ(eout(21, 1), 500.0f - 22.5f * 19.0f);
    EXPECT_EQ(eout(22, 1), 0.0f);
    EXPECT_EQ(nsub(), 21);
    EXPECT_NEAR(model.mdp.depth_reached(1), 20.0f * 300.0f, 1e-2f);
}

// Every element ends at boundary 2: nsub is still kept at min(nsub, 3).
TEST_F(DepthLoop, NsubNeverBelowThree) {
    build(1, 100, 1000.0f);
    model.stop.e_cutoff(1) = 499.0f;  // 0.5 E0 = 500 at the surface, lower at the next boundary
    layers({1000.0f}, {{1.0f}});
    setup_both();
    depth_loop();
    EXPECT_EQ(nsub_el(1), 2);
    EXPECT_EQ(nsub(), 3);
    EXPECT_NEAR(model.mdp.depth_reached(1), 200.0f, 1e-3f);
}

// An element that is not calculated keeps nsub_el = nsub and is not followed out.
TEST_F(DepthLoop, ElementNotCalculatedIsNotFollowed) {
    build(2, 100, 1000.0f);
    model.stop.e_cutoff(1) = 499.0f;
    model.kin.flag_calc_el(2, 1) = false;
    layers({1000.0f}, {{0.5f, 0.5f}});
    setup_both();
    secondary_arrays.sublayer_elem_table(1, 5, 2) = -7.0f;
    depth_loop();
    EXPECT_EQ(nsub_el(1), 2);
    EXPECT_EQ(nsub_el(2), 12);
    EXPECT_EQ(eout(5, 2), -7.0f);
    EXPECT_EQ(nsub(), 12);
}

// ERDA follows the recoil alone, with the cut-off e_cutoff.
TEST_F(DepthLoop, ErdaFollowsTheRecoil) {
    build(2, 100, 2000.0f);
    model.kind.flag_rbs(1) = false;
    model.kind.flag_erda(1) = true;
    model.elem.iel_recoil(1) = 2;
    model.kin.recoi(2, 1) = 0.4f;
    set_angles(1, 75.0f, 75.0f);
    const double c = std::cos(75.0 * M_PI / 180.0);
    layers({500.0f}, {{0.5f, 0.5f}});
    setup_both();
    secondary_arrays.nsublayers_elem(1, 1) = -3;
    depth_loop();
    EXPECT_EQ(nsub_el(1), -3);  // not in the range
    const int n = nsub();
    const double dt = 500.0 / (n - 2);
    for (int k = 2; k <= n + 1; ++k) {
        const double t = std::min(depth_at(k, dt), 500.0);
        const double e_in = 2000.0 - 50.0 * 0.001 * t / c;
        EXPECT_NEAR(ein(k), e_in, 2e-3) << k;
        EXPECT_NEAR(eout(k, 2), 0.4 * e_in - 50.0 * 0.001 * t / c, 2e-3) << k;
    }
}

// NDP: thermal neutrons at every boundary, Q(0.000025 keV) at production, the outgoing losses
// on the NRA grid; the last boundary used is nsub.
TEST_F(DepthLoop, NdpThermalNeutrons) {
    build(1, 100, 0.025f);
    nra_spectrum(0.1f, 2.0f, 0.5f, 100.0f, 5.0f);
    model.kind.flag_ndp(1) = true;
    layers({1000.0f}, {{1.0f}});
    setup_both();
    depth_loop();
    const int n = nsub();
    ASSERT_EQ(n, 12);
    const double q = q_value(0.000025, 0.1, 2.0, 0.5);
    for (int k = 2; k <= n; ++k) {
        EXPECT_FLOAT_EQ(ein(k), 0.000025f) << k;
        EXPECT_NEAR(eout(k, 1), q - 50.0 * 0.001 * depth_at(k, 100.0), 2e-3) << k;
    }
    EXPECT_EQ(nsub_el(1), n);
}

// NRA in reflection: a product of 1000 keV at every depth (A = C = 0, B = 1 MeV), 15 keV lost
// per sub-layer; a particle at or below the grid origin 800 keV before a step ends the pass.
TEST_F(DepthLoop, NraStopsAtTheOutgoingGridOrigin) {
    build(1, 200, 2000.0f);
    nra_spectrum(0.0f, 1.0f, 0.0f, 800.0f, 10.0f);
    model.stop.xdmin(1) = 300.0f;
    layers({30000.0f}, {{1.0f}});
    setup_both();
    depth_loop();
    EXPECT_FLOAT_EQ(eout(2, 1), 1000.0f);
    EXPECT_FLOAT_EQ(eout(16, 1), 790.0f);  // 14 steps: 805 before the last one
    EXPECT_EQ(eout(17, 1), 0.0f);
    EXPECT_EQ(nsub_el(1), 16);
    EXPECT_EQ(nsub(), 16);
}

// Transmission RBS: from boundary k through sub-layers k .. nsub(2) to the back.
TEST_F(DepthLoop, TransmissionThroughTheBack) {
    build(1, 100, 2000.0f);
    model.kin.trans_geo(1) = true;
    model.kin.recoi(1, 1) = 0.8f;
    set_angles(1, 10.0f, 40.0f);
    const double ca = std::cos(10.0 * M_PI / 180.0), cb = std::cos(40.0 * M_PI / 180.0);
    layers({1000.0f}, {{1.0f}});
    setup_both();
    depth_loop();
    const int n = nsub();
    const double dt = 1000.0 / (n - 2);
    for (int k = 2; k <= n; ++k) {
        const double t = depth_at(k, dt);
        EXPECT_NEAR(eout(k, 1), 0.8 * (2000.0 - 0.05 * t / ca) - 0.05 * (1000.0 - t) / cb, 2e-3) << k;
    }
    EXPECT_EQ(nsub_el(1), n);
}

// Transmission with particles that do not get out: they get eout = 0; RBS goes on with the
// next boundary, NRA ends its pass. From boundary 7 the particle is stopped by the last real
// sub-layer (27.5 keV left before it, 40 keV lost in it): the test at the end entry finds it.
TEST_F(DepthLoop, TransmissionParticlesStoppedInside) {
    for (bool nra : {false, true}) {
        reset_all();
        build(1, 100, 2000.0f);
        model.kin.trans_geo(1) = true;
        model.kin.recoi(1, 1) = 0.5f;  // 1000 keV at the surface, 40 keV lost per 100
        constant_stopping(50.0f, 400.0f);
        if (nra) {
            nra_spectrum(0.0f, 1.0f, 0.0f, 0.0f, 10.0f);  // 1000 keV at every depth
        }
        layers({3000.0f}, {{1.0f}});
        setup_both();
        ASSERT_EQ(nsub(), 32);
        depth_loop();
        if (!nra) {
            // From boundary k: 0.5 (2000 - 5 (k-2)) - 40 (32 - k) > 0 first at k = 8.
            for (int k = 2; k <= 7; ++k) EXPECT_EQ(eout(k, 1), 0.0f) << k;
            EXPECT_NEAR(eout(8, 1), 0.5f * (2000.0f - 30.0f) - 40.0f * 24.0f, 1e-3f);
            EXPECT_EQ(nsub_el(1), 32);
        } else {
            EXPECT_EQ(eout(2, 1), 0.0f);
            EXPECT_EQ(nsub_el(1), 1);
            EXPECT_EQ(nsub(), 3);
        }
    }
}

// Detector foil: 20 keV lost on the grid 0, 10, 20 ... keV. A non-NRA element ends at the
// boundary before the first one below the cut-off; an NRA element takes that boundary and
// goes on; energies below the first grid point count as stopped.
TEST_F(DepthLoop, DetectorFoilLossAndCutOff) {
    build(1, 200, 1000.0f);
    model.stop.xdmin(1) = 300.0f;
    model.kind.flag_foil(1) = true;
    model.geo.afoil(1) = 10.0f;
    model.geo.bfoil(1) = 0.0f;
    auto& df = model.geo.deltfoil;
    for (long i = df.lbound(1); i <= df.ubound(1); ++i) df(i, 1, 1) = 20.0f;
    model.stop.e_cutoff(1) = 100.0f;
    layers({30000.0f}, {{1.0f}});
    setup_both();
    depth_loop();
    // 500 - 22.5 n - 20 < 100 first at n = 17 (boundary 19); without the foil at n = 18.
    EXPECT_EQ(nsub_el(1), 18);
    EXPECT_FLOAT_EQ(eout(2, 1), 480.0f);
    EXPECT_FLOAT_EQ(eout(18, 1), 500.0f - 22.5f * 16.0f - 20.0f);
    EXPECT_EQ(eout(19, 1), 0.0f);
    EXPECT_EQ(nsub(), 18);
}

TEST_F(DepthLoop, DetectorFoilOnAnNraSpectrum) {
    build(1, 200, 2000.0f);
    nra_spectrum(0.0f, 1.0f, 0.0f, 0.0f, 10.0f);
    model.kind.flag_dead(1) = true;
    model.stop.xdmin(1) = 300.0f;
    model.geo.afoil(1) = 10.0f;
    model.geo.bfoil(1) = 500.0f;  // energies below 505 keV fall below grid point 1
    auto& df = model.geo.deltfoil;
    for (long i = df.lbound(1); i <= df.ubound(1); ++i) df(i, 1, 1) = 20.0f;
    layers({9000.0f}, {{1.0f}});
    setup_both();
    ASSERT_EQ(nsub(), 32);
    depth_loop();
    // Detected 1000 - 15 n at boundary n + 2; below 505 from n = 33 on: never here.
    for (int k = 2; k <= 31; ++k) EXPECT_FLOAT_EQ(eout(k, 1), 980.0f - 15.0f * (k - 2)) << k;
    EXPECT_EQ(nsub_el(1), 32);
}

TEST_F(DepthLoop, EnergyBelowTheFoilGridStopsAnNraElementWithoutEndingIt) {
    build(1, 200, 2000.0f);
    nra_spectrum(0.0f, 1.0f, 0.0f, 0.0f, 10.0f);
    model.kind.flag_foil(1) = true;
    model.stop.xdmin(1) = 300.0f;
    model.geo.afoil(1) = 10.0f;
    model.geo.bfoil(1) = 900.0f;  // grid point 1 at 910 keV: boundaries from n = 6 on fall below
    layers({30000.0f}, {{1.0f}});
    setup_both();
    depth_loop();
    EXPECT_FLOAT_EQ(eout(7, 1), 925.0f);  // the table's loss is 0 here
    // n = 6: 910 keV -> (910 - 900)/10 + 0.5 = 1.5 -> point 1, kept; n = 7: 895 keV, below.
    EXPECT_FLOAT_EQ(eout(8, 1), 910.0f);
    EXPECT_EQ(eout(9, 1), 0.0f);
    EXPECT_EQ(eout(10, 1), 0.0f);
    EXPECT_GE(nsub_el(1), 10);
}

// The fitted cross-section element records the lowest beam energy at which it is sampled.
TEST_F(DepthLoop, LowestBeamEnergyOfTheFittedElement) {
    build(1, 200, 1000.0f);
    model.stop.xdmin(1) = 300.0f;
    model.kin.mindk(1) = -0.05f;
    geo_keys.flag_fit_sigma = true;
    geo_keys.sigma_fit_element = 1;
    layers({30000.0f}, {{1.0f}});
    setup_both();
    depth_loop();
    EXPECT_EQ(nsub_el(1), 21);
    EXPECT_FLOAT_EQ(model.kin.e0min(1), 1000.0f - 15.0f * 19.0f);
}

// Steps inside the loop that later parts provide are only reached with their switches.
TEST_F(DepthLoop, LaterStepsOnlyWithTheirSwitches) {
    build(1, 100, 1000.0f);
    layers({1000.0f}, {{1.0f}});
    setup_both();
    depth_loop();  // none of them switched on
    const float K = model.kin.recoi(1, 1);
    secondary_arrays.res_nonrutcs(1, 3, 1) = 7.0f;
    model.xs.flag_resonance(1, 1) = true;
    run_state.ds_refresh_flag = false;
    setup_both();
    depth_loop();  // the boundary spread waits for the double-scattering refresh to end
    EXPECT_EQ(secondary_arrays.res_nonrutcs(1, 3, 1), 7.0f);
    run_state.ds_refresh_flag = true;
    setup_both();
    // Without a depth-resolution table the beam has no spread: the boundary keeps its own
    // production energy and a factor of 1.
    depth_loop();
    EXPECT_EQ(secondary_arrays.res_nonrutcs(1, 3, 1), 1.0f);
    EXPECT_GT(eout(3, 1), 0.0f);
    EXPECT_LT(eout(3, 1), K * ein(3));
}

// ---- Mean stopping over a step ---------------------------------------------------------------

namespace {

class StepRule : public DepthModel {
protected:
    // Stopping 100 + (i - 50)² / 10 at grid point i (10 keV steps): curved, so the three rules
    // give different means.
    void curved() {
        build(1, 100, 1000.0f);
        auto& nn = secondary_arrays.nnstop;
        for (long i = nn.lbound(2); i <= nn.ubound(2); ++i) {
            nn(1, i, 1, 1) = 100.0f + static_cast<float>((i - 50) * (i - 50)) / 10.0f;
            nn(1, i, 1, 2) = nn(1, i, 1, 1);
        }
        layers({1000.0f}, {{1.0f}});
        setup_both();
    }
    static float S(float E) { return stopping_at_energy(E, 2, 1); }
};

}  // namespace

// The loss estimate f = factor S(E) len picks the rule: at most 5 grid steps the trapezoid,
// at most 50 the three-point rule, above that the five-point rule.
TEST_F(StepRule, LossPicksTheRule) {
    curved();
    const float E = 900.0f;
    const float s0 = S(E);  // grid point 90: 100 + 160 = 260
    ASSERT_FLOAT_EQ(s0, 260.0f);
    auto trap = [&](float f) { return (s0 + S(E - f)) / 2.0f; };
    auto three = [&](float f) { return (s0 + 4.0f * S(E - f / 2.0f) + S(E - f)) / 6.0f; };
    auto five = [&](float f) {
        return (s0 + 4.0f * S(E - f / 4.0f) + 2.0f * S(E - f / 2.0f) + 4.0f * S(E - 0.75f * f) + S(E - f)) / 12.0f;
    };
    struct Case {
        float len;
        int rule;  // 1 trapezoid, 3 three-point, 5 five-point
    } cases[] = {{50.0f / 260.0f, 1}, {50.1f / 260.0f, 3}, {500.0f / 260.0f, 3}, {501.0f / 260.0f, 5}};
    for (const Case& c : cases) {
        const float f = s0 * c.len;
        const float want = c.rule == 1 ? trap(f) : c.rule == 3 ? three(f) : five(f);
        EXPECT_FLOAT_EQ(mean_stopping_step(E, 2, 1, c.len, 1.0f), want) << c.len;
    }
    // The factor scales the estimate: half the length at factor 2 is the same step.
    EXPECT_FLOAT_EQ(mean_stopping_step(E, 2, 1, 250.5f / 260.0f, 2.0f), five(501.0f));
    // No length (or no factor): the mean is S(E).
    EXPECT_FLOAT_EQ(mean_stopping_step(E, 2, 1, 0.0f, 1.0f), s0);
    EXPECT_FLOAT_EQ(mean_stopping_step(E, 2, 1, 3.0f, 0.0f), s0);
}

// The grid step of the outgoing path of an NRA spectrum is cnnstop.
TEST_F(StepRule, NraOutgoingGridStep) {
    curved();
    model.kind.flag_nra(1) = true;
    model.stop.onnstop(1) = 0.0f;
    model.stop.cnnstop(1) = 1.0f;  // 5 grid steps = 5 keV
    const float E = 900.0f;
    const float s0 = stopping_at_energy(E, 2, 2);
    const float len = 6.0f / s0;  // 6 keV: three points on the 1 keV grid
    const float want =
        (s0 + 4.0f * stopping_at_energy(E - 3.0f, 2, 2) + stopping_at_energy(E - 6.0f, 2, 2)) / 6.0f;
    EXPECT_FLOAT_EQ(mean_stopping_step(E, 2, 2, len, 1.0f), want);
    // The beam's path keeps the 10 keV grid: a trapezoid.
    const float b0 = S(E);
    EXPECT_FLOAT_EQ(mean_stopping_step(E, 2, 1, 6.0f / b0, 1.0f), (b0 + S(E - 6.0f)) / 2.0f);
}

// Outside the sample (layer 0) the stopping is the small constant 1e-6.
TEST_F(StepRule, OutsideTheSample) {
    curved();
    EXPECT_EQ(stopping_at_energy(500.0f, 1, 1), 1e-6f);
    EXPECT_EQ(mean_stopping_step(500.0f, 1, 1, 100.0f, 1.0f), 1e-6f);
}

// Reaction kinematics against the closed form in double; below the threshold (negative
// radicand) the root counts as 0, leaving 1000 u².
TEST_F(DepthLoop, ReactionEnergy) {
    build(1, 20);
    struct Case {
        float A, B, C, E;
    } cases[] = {{0.1f, 2.0f, 0.5f, 1000.0f}, {0.25f, 8.7f, 0.2f, 3500.0f}, {0.0f, 1.0f, 0.0f, 50.0f},
                 {0.3f, 0.0f, -0.05f, 2000.0f}, {0.2f, 4.0f, 0.6f, 0.000025f}};
    for (const Case& c : cases) {
        model.reac.anra(1) = c.A;
        model.reac.bnra(1) = c.B;
        model.reac.cnra(1) = c.C;
        EXPECT_NEAR(reaction_energy(c.E, 1), q_value(c.E, c.A, c.B, c.C), 2e-6 * q_value(c.E, c.A, c.B, c.C))
            << c.E;
    }
    model.reac.anra(1) = 0.1f;
    model.reac.bnra(1) = -1.0f;  // endothermic, far below its threshold at 100 keV
    model.reac.cnra(1) = 0.5f;
    const double u = 0.1 * std::sqrt(0.1);
    EXPECT_NEAR(reaction_energy(100.0f, 1), 1000.0 * u * u, 1e-6);
}

// NRA in reflection with real kinematics: every boundary against Q(E_in(depth)) carried out.
TEST_F(DepthLoop, NraReflectionFollowsTheReactionKinematics) {
    build(1, 100, 1500.0f);
    nra_spectrum(0.12f, 2.5f, 0.6f, 0.0f, 10.0f);
    set_angles(1, 20.0f, 50.0f);
    const double ca = std::cos(20.0 * M_PI / 180.0), cb = std::cos(50.0 * M_PI / 180.0);
    constant_stopping(60.0f, 20.0f);
    layers({2000.0f}, {{1.0f}});
    setup_both();
    depth_loop();
    const int n = nsub();
    const double dt = 2000.0 / (n - 2);
    EXPECT_EQ(nsub_el(1), n);
    for (int k = 2; k <= n; ++k) {
        const double t = depth_at(k, dt);
        const double e_in = 1500.0 - 0.06 * t / ca;
        EXPECT_NEAR(eout(k, 1), q_value(e_in, 0.12, 2.5, 0.6) - 0.02 * t / cb, 5e-3) << k;
    }
}

// With a curved stopping table every detected energy equals, to the last bit, the particle
// carried alone from its boundary to the surface, step by step; the element ends at the first
// boundary at or below the cut-off, wherever that falls.
TEST_F(DepthLoop, ReflectionMatchesTheStepByStepCarry) {
    for (float cutoff : {0.0f, 300.0f, 611.0f, 1200.0f}) {
        reset_all();
        build(3, 300, 2000.0f);
        model.stop.xdmin(1) = 40.0f;
        model.stop.e_cutoff(1) = cutoff;
        set_angles(1, 15.0f, 35.0f);
        auto& nn = secondary_arrays.nnstop;
        for (long i = nn.lbound(2); i <= nn.ubound(2); ++i)
            for (int r = 1; r <= 3; ++r) {
                const float x = static_cast<float>(i - 60 + 7 * r);
                nn(r, i, 1, 1) = 40.0f + x * x / 200.0f;
                nn(r, i, 1, 2) = 55.0f + x * x / 150.0f;
            }
        for (int e = 1; e <= 3; ++e) model.kin.recoi(e, 1) = 0.45f + 0.2f * static_cast<float>(e);
        layers({3000.0f, 2000.0f}, {{0.2f, 0.5f, 0.3f}, {0.6f, 0.0f, 0.4f}});
        setup_both();
        depth_loop();
        const int g = 1;
        const float fg2 = model.kin.factg2(g);
        int checked = 0;
        for (int e = 1; e <= 3; ++e) {
            const float K = model.kin.recoi(e, g);
            int R = 2;
            for (; R <= nsub() + 1; ++R) {
                float E = K * ein(R);
                for (int j = R - 1; j >= 2; --j) {
                    const float len = fg2 * thick(j, 2);
                    E = E - len * mean_stopping_step(E, j, 2, len, 1.0f);
                }
                if (R > 2 && cutoff >= E) break;
                ASSERT_EQ(eout(R, e), E) << cutoff << " " << e << " " << R;
                ++checked;
            }
            if (R <= nsub() + 1) {  // ended at boundary R
                EXPECT_EQ(nsub_el(e), R - 1) << cutoff << " " << e;
                EXPECT_EQ(eout(R, e), 0.0f) << cutoff << " " << e;
            } else {
                EXPECT_EQ(nsub_el(e), nsub()) << cutoff << " " << e;
            }
        }
        EXPECT_GT(checked, 10) << cutoff;
    }
}
