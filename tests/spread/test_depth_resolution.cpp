// Depth-resolution tables built from hand-made sub-layers and beam energies: Bohr straggling
// summed over depth (4 pi e^4 from e^2), the beam's spread carried with the stopping ratio
// (sigma_E / S stays constant along a path without straggling), the kinematic transfer of RBS
// and of a reaction, the detector foil, the detector resolution, and the reduced NRP tables.
#include <gtest/gtest.h>

#include <cmath>

#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "spread/depth_resolution.hpp"
#include "stopping/stopping_tables.hpp"

namespace vyk::testing {
namespace {

// 4 pi e^4 per 1e18 at/cm2 with e^2 = 1.439964548e-10 keV cm (CODATA): keV^2 for Z1 = Z2 = 1.
const double four_pi_e4 = 4.0 * M_PI * 1.439964548e-10 * 1.439964548e-10 * 1e18;

// One geometry, two elements (1: Au, a trace; 2: Si, the matrix), one layer of pure Si divided
// into sub-layers 2 .. nsub - 1 of thickness t and an end entry nsub of thickness 0.
class DepthTablesTest : public ::testing::Test {
protected:
    static constexpr int L = 300;       // rows of the tables
    static constexpr int innstop = 100; // stopping grid 0 .. 100 in steps of 50 keV
    static constexpr float xnn = 50.0f;
    int nsub = 12;
    float t = 100.0f;                   // 1e15 at/cm2
    float E0 = 2000.0f;

    void SetUp() override {
        TearDown();
        dimension_counts.nels = 2;
        dimension_counts.nelstot_final = 2;
        dimension_counts.nmols = 2;
        SampleModel& m = model;
        SecondaryArrays& s = secondary_arrays;
        m.kin.factg1.allocate("factg1", 1);
        m.kin.factg2.allocate("factg2", 1);
        m.kin.recoi.allocate("recoi", 2, 1);
        m.kin.m1.allocate("m1", 1, 2);
        m.kin.z1.allocate("z1", 1, 2);
        m.kin.trans_geo.allocate("trans_geo", 1);
        m.elem.z2.allocate("z2", 4);
        m.strag.f_strag.allocate("f_strag", 1);
        m.strag.flag_bohr_strag.allocate("flag_bohr_strag", 1);
        m.strag.convolution_mode_el.allocate("convolution_mode_el", 1, 2);
        m.strag.depthres_nrows.allocate("depthres_nrows", 1, 2);
        m.strag.bes.allocate("bes", 1);
        m.strag.flag_third_moment.allocate("flag_third_moment", 1);
        m.mdp.md_bes.allocate("md_bes", 1);
        for (auto* f : {&m.kind.flag_rbs, &m.kind.flag_erda, &m.kind.flag_nra, &m.kind.flag_ndp,
                        &m.kind.flag_nrp, &m.kind.flag_sims, &m.kind.flag_beamfoil, &m.kind.flag_foil,
                        &m.kind.flag_autolayer})
            f->allocate("flag", 1);
        m.kind.nchannels.allocate("nchannels", 1);
        m.geo.exp_par.allocate("exp_par", 11, 1);
        m.geo.loop_deltfoil_n.allocate("loop_deltfoil_n", 1);
        m.geo.bfoil.allocate("bfoil", 1);
        m.geo.afoil.allocate("afoil", 1);
        m.geo.deltfoil.allocate("deltfoil", Dim(0, 200), 1, 3);
        m.geo.stragg2_foil.allocate("stragg2_foil", Dim(0, 200), 1);
        m.geo.tschalar_foil.allocate("tschalar_foil", Dim(0, 200), 1);
        m.xs.flag_resonance.allocate("flag_resonance", 2, 1);
        m.lay.amnt.allocate("amnt", 2, Dim(0, 2), 2);
        m.stop.xnnstop.allocate("xnnstop", 1);
        m.stop.onnstop.allocate("onnstop", 1);
        m.stop.cnnstop.allocate("cnnstop", 1);
        m.reac.anra.allocate("anra", 1);
        m.reac.bnra.allocate("bnra", 1);
        m.reac.cnra.allocate("cnra", 1);
        m.reac.pointer_nrp_iong.allocate("pointer_nrp_iong", 1);
        s.nnstop.allocate("nnstop", 2, Dim(0, innstop), 1, 2);
        s.sublayer_layer.allocate("sublayer_layer", L, 2);
        s.sublayer_thick.allocate("sublayer_thick", 1, L, 2);
        s.sublayer_comp.allocate("sublayer_comp", L, 92, 2);
        s.ein.allocate("ein", 1, L);
        s.nsublayers.allocate("nsublayers", 2);
        s.nsublayers_elem.allocate("nsublayers_elem", 1, 2);
        s.depth.allocate("depth", 1, 2, 4, L);
        s.de_depth.allocate("de_depth", 1, 2, 2, L);
        s.depth_third.allocate("depth_third", 1, 2, L);
        s.sublayer_mol_table.allocate("sublayer_mol_table", L, 4);
        s.de_depth_nrp.allocate("de_depth_nrp", 1, 2, 2, 300);
        s.idepth_nrp.allocate("idepth_nrp", 1, 2);

        run_state.iong = 1;
        m.kind.flag_rbs(1) = true;
        m.kin.factg1(1) = 0.001f;                 // normal incidence
        m.kin.factg2(1) = 0.001f / 0.5f;          // exit at 60 degrees
        m.kin.recoi(1, 1) = 0.9232f;
        m.kin.recoi(2, 1) = 0.5688f;
        m.kin.m1(1, 1) = 4.0026f;
        m.kin.z1(1, 1) = 2;
        m.kin.z1(1, 2) = 2;
        m.elem.z2(1) = 79;
        m.elem.z2(2) = 14;
        m.strag.f_strag(1) = 1.0f;
        m.strag.flag_bohr_strag(1) = 1;
        m.strag.convolution_mode_el(1, 1) = ElementConvolution::straggling;
        m.strag.convolution_mode_el(1, 2) = ElementConvolution::straggling;
        m.mdp.md_bes(1) = 5.0f;                   // beam FWHM, keV
        m.geo.exp_par(ExpPar::beam_energy, 1) = E0;
        m.geo.exp_par(ExpPar::fwhm, 1) = 15.0f;             // detector FWHM, keV
        m.stop.xnnstop(1) = xnn;
        m.stop.cnnstop(1) = xnn;  // the outgoing grid of a reaction starts at 0 too
        for (int q = 1; q <= 2; ++q) {
            m.lay.amnt(2, 1, q) = 1.0f;           // layer 1: Si
        }
        // Constant stopping: 40 on the way in, 60 on the way out (keV per 1e18 at/cm2).
        stopping(40.0f, 0.0f, 60.0f, 0.0f);
        layers(nsub, t);
    }

    void TearDown() override {
        reset_sample_model();
        release_secondary_arrays();
        reset_run_settings();
        reset_dimension_counts();
        reset_stopping_options();
        reset_depth_resolution_settings();
    }

    // Stopping of Si linear in energy on each path: a + b E.
    void stopping(float a1, float b1, float a2, float b2) {
        for (int i = 0; i <= innstop; ++i) {
            const float E = xnn * static_cast<float>(i);
            secondary_arrays.nnstop(2, i, 1, 1) = a1 + b1 * E;
            secondary_arrays.nnstop(2, i, 1, 2) = a2 + b2 * E;
        }
    }
    float S(int p, float E) const {
        const float a = secondary_arrays.nnstop(2, 0, 1, p);
        const float b = (secondary_arrays.nnstop(2, 1, 1, p) - a) / xnn;
        return a + b * E;
    }

    // Sub-layers 2 .. n - 1 of thickness th in layer 1, end entry n; beam energies with the
    // path-1 stopping at each sub-layer's entry; every element reaches boundary n.
    void layers(int n, float th) {
        SecondaryArrays& s = secondary_arrays;
        nsub = n;
        s.nsublayers(1) = n;
        s.nsublayers(2) = n;
        for (int p = 1; p <= 2; ++p) {
            for (int k = 2; k <= n; ++k) {
                s.sublayer_layer(k, p) = 1;
                s.sublayer_thick(1, k, p) = k < n ? th : 0.0f;
                s.sublayer_comp(k, 2, p) = 1.0f;
            }
        }
        s.ein(1, 2) = E0;
        for (int k = 2; k <= n; ++k)
            s.ein(1, k + 1) = s.ein(1, k) - S(1, s.ein(1, k)) * 0.001f * s.sublayer_thick(1, k, 1);
        s.nsublayers_elem(1, 1) = n;
        s.nsublayers_elem(1, 2) = n;
    }

    float var(int e, int r) const { return secondary_arrays.depth(1, e, 3, r); }
    float exit_energy(int e, int r) const { return secondary_arrays.sublayer_mol_table(r, e); }
};

TEST_F(DepthTablesTest, BohrStragglingAddsUpOverDepthInRbs) {
    depth_resolution_tables(1, 2);
    const double bes = 5.0 * 5.0 / 5.5451775;
    const double det = (15.0 / 2.35482) * (15.0 / 2.35482);
    const double B = four_pi_e4 * 2 * 2 * 14;  // He in Si, per 1e18 at/cm2
    const double a1 = 0.001 * t, a2 = 0.002 * t;
    EXPECT_NEAR(model.strag.bes(1), bes, 1e-6);
    for (int e = 1; e <= 2; ++e) {
        const double K = model.kin.recoi(e, 1);
        EXPECT_EQ(model.strag.depthres_nrows(1, e), nsub - 1);
        for (int r = 1; r <= nsub - 1; ++r) {
            SCOPED_TRACE(e * 100 + r);
            const double expected = (bes + (r - 1) * B * a1) * K * K + (r - 1) * B * a2 + det;
            EXPECT_NEAR(var(e, r), expected, 3e-3 * expected);
            EXPECT_EQ(secondary_arrays.depth(1, e, 1, r), secondary_arrays.ein(1, r + 1));
            EXPECT_NEAR(secondary_arrays.depth(1, e, 2, r), 2.35482 * std::sqrt(var(e, r)), 1e-4);
            // Constant stopping on the way out: K E_in minus the loss over r - 1 sub-layers.
            const double out = K * secondary_arrays.ein(1, r + 1) - (r - 1) * 60.0 * a2;
            EXPECT_NEAR(exit_energy(e, r), out, 1e-3) << r;
        }
    }
}

TEST_F(DepthTablesTest, BeamSpreadFollowsTheStoppingRatioWithoutStraggling) {
    // No straggling: sigma_E / S(E) is conserved along each path, so the variance at the
    // detector is bes (K S1(E)/S1(E0) S2(E_exit)/S2(K E))^2.
    model.strag.f_strag(1) = 0.0f;
    model.geo.exp_par(ExpPar::fwhm, 1) = 0.0f;
    stopping(30.0f, 0.01f, 50.0f, 0.02f);
    layers(12, 200.0f);
    depth_resolution_tables(1, 2);
    const double bes = 5.0 * 5.0 / 5.5451775;
    for (int e = 1; e <= 2; ++e) {
        const double K = model.kin.recoi(e, 1);
        for (int r = 2; r <= nsub - 1; ++r) {
            const double E = secondary_arrays.ein(1, r + 1);
            const double f1 = K * S(1, E) / S(1, E0);
            const double f2 = S(2, exit_energy(e, r)) / S(2, K * E);
            const double expected = bes * f1 * f1 * f2 * f2;
            EXPECT_NEAR(var(e, r), expected, 1e-4 * expected) << e << " " << r;
        }
    }
    // Without the ratio the beam variance is carried unchanged.
    depth_resolution_settings.flag_stop_ratio = false;
    depth_resolution_tables(1, 2);
    const double K = model.kin.recoi(2, 1);
    EXPECT_NEAR(var(2, 8), bes * K * K, 1e-6);
}

TEST_F(DepthTablesTest, BeamVarianceIsKeptForAveragedCrossSections) {
    model.xs.flag_resonance(2, 1) = true;
    model.strag.f_strag(1) = 0.5f;
    depth_resolution_tables(1, 2);
    const double bes = 5.0 * 5.0 / 5.5451775;
    const double B = four_pi_e4 * 4 * 14 * 0.25;
    for (int r = 1; r <= nsub - 1; ++r) {
        const double beam = bes + (r - 1) * B * 0.001 * t;
        EXPECT_NEAR(secondary_arrays.de_depth(1, 2, 2, r), beam, 3e-3 * beam);
        EXPECT_NEAR(secondary_arrays.de_depth(1, 2, 1, r), std::sqrt(beam), 2e-3 * std::sqrt(beam));
        EXPECT_EQ(secondary_arrays.de_depth(1, 1, 2, r), 0.0f);  // element 1 has no flag
    }
}

TEST_F(DepthTablesTest, OnlyElementsOfInternalModeAndReachedRows) {
    model.strag.convolution_mode_el(1, 1) =
        ElementConvolution::outside_program;  // outside program: untouched
    secondary_arrays.depth(1, 1, 3, 3) = 123.0f;
    secondary_arrays.nsublayers_elem(1, 2) = 1;  // never reached
    depth_resolution_tables(1, 2);
    EXPECT_EQ(secondary_arrays.depth(1, 1, 3, 3), 123.0f);
    EXPECT_EQ(model.strag.depthres_nrows(1, 1), 0);
    EXPECT_EQ(model.strag.depthres_nrows(1, 2), 0);
}

TEST_F(DepthTablesTest, DetectorResolutionConstantOrGrowingWithEnergy) {
    model.strag.f_strag(1) = 0.0f;
    model.mdp.md_bes(1) = 0.0f;  // the default beam spread of 0.01 keV FWHM
    depth_resolution_settings.flag_stop_ratio = false;
    depth_resolution_tables(1, 2);
    const double bes = 0.01 * 0.01 / 5.5451775;
    const double K = model.kin.recoi(1, 1);
    for (int r = 1; r <= nsub - 1; ++r)
        EXPECT_NEAR(var(1, r), bes * K * K + (15.0 / 2.35482) * (15.0 / 2.35482), 1e-4);
    model.geo.exp_par(ExpPar::fwhm_slope, 1) = 0.005f;  // FWHM = 15 keV + 0.005 E
    depth_resolution_tables(1, 2);
    for (int r = 1; r <= nsub - 1; ++r) {
        const double f = (15.0 + 0.005 * exit_energy(1, r)) / 2.35482;
        EXPECT_NEAR(var(1, r), bes * K * K + f * f, 1e-4) << r;
    }
}

TEST_F(DepthTablesTest, DetectorFoilAddsItsStragglingAndTakesItsLoss) {
    model.kind.flag_foil(1) = true;
    model.geo.loop_deltfoil_n(1) = 3;  // the middle point, 2, is used
    run_state.iloop_deltfoil = 2;
    model.geo.bfoil(1) = 0.0f;
    model.geo.afoil(1) = 20.0f;
    for (int i = 0; i <= 200; ++i) {
        model.geo.deltfoil(i, 1, 1) = 999.0f;
        model.geo.deltfoil(i, 1, 2) = 100.0f;
        model.geo.stragg2_foil(i, 1) = 30.0f + 0.01f * static_cast<float>(i) * 20.0f;  // 30 + 0.01 E
        model.geo.tschalar_foil(i, 1) = 1.5f;
    }
    model.strag.f_strag(1) = 0.0f;
    model.geo.exp_par(ExpPar::fwhm, 1) = 0.0f;
    depth_resolution_tables(1, 2);
    const double bes = 5.0 * 5.0 / 5.5451775;
    const double K = model.kin.recoi(1, 1);
    for (int r = 1; r <= nsub - 1; ++r) {
        const double before = K * secondary_arrays.ein(1, r + 1) - (r - 1) * 60.0 * 0.002 * t;
        EXPECT_NEAR(exit_energy(1, r), before - 100.0, 2e-3);
        EXPECT_NEAR(var(1, r), 30.0 + 0.01 * before + 1.5 * bes * K * K, 1e-3) << r;
    }
}

TEST_F(DepthTablesTest, ReactionTransfersTheBeamSpreadThroughTheKinematics) {
    model.kind.flag_rbs(1) = false;
    model.kind.flag_nra(1) = true;
    // Synthetic kinematics: E3 = 1000 (a sqrt(x) + sqrt(a^2 x + b + c E))^2, x and E in MeV.
    model.reac.anra(1) = 0.2f;
    model.reac.bnra(1) = 2.0f;
    model.reac.cnra(1) = 0.5f;
    model.strag.f_strag(1) = 0.0f;
    model.geo.exp_par(ExpPar::fwhm, 1) = 0.0f;
    depth_resolution_settings.flag_stop_ratio = false;
    model.mdp.md_bes(1) = 20.0f;
    depth_resolution_tables(1, 2);
    const double bes = 20.0 * 20.0 / 5.5451775;
    auto e3 = [](double x, double E) {
        const double v = 0.2 * std::sqrt(x / 1000) + std::sqrt(0.04 * x / 1000 + 2.0 + 0.5 * E / 1000);
        return 1000 * v * v;
    };
    for (int r = 1; r <= nsub - 2; ++r) {
        const double E = secondary_arrays.ein(1, r + 1);
        const double d = (e3(E + 0.5, E) - e3(E - 0.5, E));  // dE3/dx at fixed E
        // Single-precision differences of energies near 4 MeV: a few 1e-4 of the variance.
        EXPECT_NEAR(var(1, r), bes * d * d, 1.5e-3 * bes * d * d) << r;
    }
    EXPECT_NEAR(exit_energy(1, 1), e3(E0 + std::sqrt(bes) / 2, E0), 0.02);
    // The last boundary takes the row above it.
    EXPECT_EQ(var(1, nsub), var(1, nsub - 1));
}

TEST_F(DepthTablesTest, NrpTablesKeepOrResampleTheRows) {
    model.reac.pointer_nrp_iong(1) = 1;
    SecondaryArrays& s = secondary_arrays;
    for (int k = 1; k <= 300; ++k) {
        s.ein(1, k) = 3000.0f - static_cast<float>(k);
        s.de_depth(1, 2, 1, k) = 0.5f * static_cast<float>(k);
    }
    struct Case {
        int b, rows;
    } cases[] = {{251, 250}, {252, 250}, {40, 39}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.b);
        s.nsublayers_elem(1, 2) = c.b;
        nrp_depth_table(2, 1);
        EXPECT_EQ(s.idepth_nrp(1, 1), c.rows);
        if (c.rows == 0) continue;
        EXPECT_EQ(s.de_depth_nrp(1, 1, 1, 1), s.ein(1, 2));
        EXPECT_EQ(s.de_depth_nrp(1, 1, 2, 1), s.de_depth(1, 2, 1, 1));
        EXPECT_EQ(s.de_depth_nrp(1, 1, 1, c.rows), s.ein(1, c.b));
        EXPECT_EQ(s.de_depth_nrp(1, 1, 2, c.rows), s.de_depth(1, 2, 1, c.b - 1));
        // Linear tables stay linear: row j at boundary 2 + (j - 1)(b - 2)/(rows - 1).
        const int j = c.rows / 2;
        const double F = c.rows == c.b - 1 ? j + 1 : 2.0 + (j - 1) * (c.b - 2) / 249.0;
        EXPECT_NEAR(s.de_depth_nrp(1, 1, 1, j), 3000.0 - F, 1e-3);
        EXPECT_NEAR(s.de_depth_nrp(1, 1, 2, j), 0.5 * (F - 1), 1e-3);
    }
}

TEST_F(DepthTablesTest, SimsAndNrpWithoutAveragingBuildNothing) {
    model.kind.flag_rbs(1) = false;
    model.kind.flag_sims(1) = true;
    depth_resolution_spectrum();
    model.kind.flag_sims(1) = false;
    model.kind.flag_nrp(1) = true;
    model.reac.iel_reaction.allocate("iel_reaction", 1);
    model.reac.iel_reaction(1) = 2;
    depth_resolution_spectrum();  // no flag_resonance: nothing runs (the depth loop is not set up)
    EXPECT_EQ(model.strag.depthres_nrows(1, 2), 0);
    EXPECT_EQ(secondary_arrays.idepth_nrp(1, 1), 0);
}

// ---- Tables from a file or an outside program --------------------------------------------

class ExtendTablesTest : public DepthTablesTest {
protected:
    // n rows of FWHM tables: energies from 1800 keV in steps of -20 keV, FWHM 15 + r keV in
    // column 3, beam variance 2 r keV^2.
    void file_table(int e, int n) {
        SecondaryArrays& s = secondary_arrays;
        model.strag.depthres_nrows(1, e) = n;
        for (int r = 1; r <= n; ++r) {
            s.depth(1, e, 1, r) = 1800.0f - 20.0f * static_cast<float>(r - 1);
            s.depth(1, e, 3, r) = 15.0f + static_cast<float>(r);
            s.de_depth(1, e, 2, r) = 2.0f * static_cast<float>(r);
        }
    }
    void SetUp() override {
        DepthTablesTest::SetUp();
        dimension_counts.inlays = L - 1;
        secondary_arrays.d_ascatt.allocate("d_ascatt", 1, 2, L);
        secondary_arrays.depth_nm.allocate("depth_nm", 1, 2, L);
    }
};

TEST_F(ExtendTablesTest, FileTableReachesAQuarterOfTheBeamEnergy) {
    model.strag.convolution_mode_el(1, 1) = ElementConvolution::file_table;
    file_table(1, 10);  // last row at 1620 keV; E0/4 = 500 keV; step 60 keV
    extend_depth_tables(1);
    const int added = static_cast<int>((1620.0 - 500.0) / 60.0 + 0.5);  // 19
    ASSERT_EQ(model.strag.depthres_nrows(1, 1), 10 + added);
    const SecondaryArrays& s = secondary_arrays;
    for (int r = 1; r <= 10 + added; ++r) {
        SCOPED_TRACE(r);
        const double x = r <= 10 ? 1800.0 - 20.0 * (r - 1) : 1620.0 - 60.0 * (r - 10);
        // Column 3 and the beam variance are straight lines in energy through rows 9 and 10.
        const double fwhm = 15.0 + (1800.0 - x) / 20.0 + 1.0;
        const double beam = 2.0 * ((1800.0 - x) / 20.0 + 1.0);
        EXPECT_NEAR(s.depth(1, 1, 1, r), x, 1e-3);
        EXPECT_NEAR(s.depth(1, 1, 2, r), fwhm, 1e-3);
        EXPECT_NEAR(s.depth(1, 1, 3, r), (fwhm / 2.35482) * (fwhm / 2.35482), 1e-3);
        EXPECT_NEAR(s.de_depth(1, 1, 1, r), std::sqrt(beam), 1e-4);
    }
}

TEST_F(ExtendTablesTest, FileTableStaysWithinTheRowsAndBelowAQuarter) {
    model.strag.convolution_mode_el(1, 1) = ElementConvolution::file_table;
    dimension_counts.inlays = 14;
    file_table(1, 10);
    extend_depth_tables(1);
    EXPECT_EQ(model.strag.depthres_nrows(1, 1), 14);
    // A table that already ends below a quarter of the beam energy keeps its rows.
    model.geo.exp_par(ExpPar::beam_energy, 1) = 8000.0f;
    file_table(1, 10);
    extend_depth_tables(1);
    EXPECT_EQ(model.strag.depthres_nrows(1, 1), 10);
    // An empty table stays empty.
    model.strag.depthres_nrows(1, 2) = 0;
    extend_depth_tables(2);
    EXPECT_EQ(model.strag.depthres_nrows(1, 2), 0);
}

TEST_F(ExtendTablesTest, OutsideTableGetsACopyOfItsLastRowAndSeparatedEnergies) {
    model.strag.convolution_mode_el(1, 1) = ElementConvolution::outside_program;
    file_table(1, 6);
    SecondaryArrays& s = secondary_arrays;
    s.depth(1, 1, 1, 3) = s.depth(1, 1, 1, 2);  // 1780, 1780, 1740: the middle one moves
    s.d_ascatt(1, 1, 6) = 0.7f;
    for (int r = 1; r <= 6; ++r) s.depth_nm(1, 1, r) = r < 4 ? 10.0f : 10.0f * static_cast<float>(r);
    extend_depth_tables(1);
    ASSERT_EQ(model.strag.depthres_nrows(1, 1), 7);
    EXPECT_NEAR(s.depth(1, 1, 1, 7), 1700.0f + 0.0001f, 1e-4);
    EXPECT_EQ(s.depth(1, 1, 2, 7), s.depth(1, 1, 2, 6));
    EXPECT_EQ(s.de_depth(1, 1, 1, 7), s.de_depth(1, 1, 1, 6));
    EXPECT_EQ(s.d_ascatt(1, 1, 7), 0.7f);
    EXPECT_EQ(s.depth(1, 1, 1, 2), 1780.0f);
    EXPECT_EQ(s.depth(1, 1, 1, 3), 1760.0f);
    // Depths 10, 10, 10, 40: the first is lowered by 1e-4 of itself, then the second moves
    // half-way to the third.
    EXPECT_NEAR(s.depth_nm(1, 1, 1), 9.999f, 1e-5);
    EXPECT_NE(s.depth_nm(1, 1, 2), s.depth_nm(1, 1, 1));
    EXPECT_NE(s.depth_nm(1, 1, 3), s.depth_nm(1, 1, 2));
    // A run of zero energies cannot be separated by scaling: the repair ends all the same.
    for (int r = 1; r <= 5; ++r) s.depth(1, 2, 1, r) = 0.0f;
    model.strag.depthres_nrows(1, 2) = 5;
    model.strag.convolution_mode_el(1, 2) = ElementConvolution::outside_program;
    extend_depth_tables(2);
    EXPECT_EQ(model.strag.depthres_nrows(1, 2), 6);
}

}  // namespace
}  // namespace vyk::testing

