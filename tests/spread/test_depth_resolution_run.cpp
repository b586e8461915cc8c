// The depth-resolution calculation run on a real sub-layer division and depth loop: a silicon
// film with constant stopping and Bohr straggling gives, at every depth D, the variance
// (bes + B D factg1) K^2 + B D factg2 + (FWHM_det / 2.35482)^2, with B = 4 pi e^4 Z1^2 Z2;
// a proton RBS spectrum is divided with twice the minimum step, which is restored afterwards.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/test_depthloop_support.hpp"
#include "spread/depth_resolution.hpp"

namespace vyk::testing {
namespace {

const double four_pi_e4 = 4.0 * M_PI * 1.439964548e-10 * 1.439964548e-10 * 1e18;

class DepthResolutionRun : public DepthModel {
protected:
    void SetUp() override {
        DepthModel::SetUp();
        reset_depth_resolution_settings();
        build(1, 200, 2000.0f);
        layers({1000.0f}, {{1.0f}});
        // The layer's composition as the run keeps it: molecule 1 is silicon alone (the
        // layer sums are rebuilt from it before the division).
        model.lay.layer_comp(1, 1, 1) = 1.0f;
        model.mol.ngroups(1) = 1;
        model.mol.nels_group(1, 1) = 1;
        model.mol.iel_group(1, 1, 1) = 1;
        model.mol.mol_stoich(1, 1, 1) = 1.0f;
        model.mol.molsubcomp(1, 1) = 1.0f;
        model.elem.z2(1) = 14;
        model.kin.recoi(1, 1) = 0.5688f;
        model.kin.m1(1, 1) = 4.0026f;
        model.kin.z1(1, 1) = 2;
        model.kin.z1(1, 2) = 2;
        model.strag.f_strag(1) = 1.0f;
        model.strag.flag_bohr_strag(1) = 1;
        model.strag.convolution_mode_el(1, 1) = ElementConvolution::straggling;
        model.mdp.md_bes(1) = 5.0f;
        model.geo.exp_par(ExpPar::fwhm, 1) = 15.0f;
        model.geo.loop_deltfoil_n(1) = 3;
    }
    void TearDown() override {
        reset_depth_resolution_settings();
        DepthModel::TearDown();
    }
};

TEST_F(DepthResolutionRun, SiliconFilmWithBohrStraggling) {
    depth_resolution_spectrum();
    EXPECT_TRUE(run_state.ds_refresh_flag);
    EXPECT_EQ(run_state.path_index, 2);
    EXPECT_EQ(run_state.iloop_deltfoil, 2);
    EXPECT_EQ(model.stop.xdmin(1), 100.0f);
    EXPECT_EQ(thick(2), 100.0f);
    const int rows = model.strag.depthres_nrows(1, 1);
    ASSERT_EQ(rows, nsub_el(1) - 1);
    ASSERT_GE(rows, 10);
    const double bes = 25.0 / 5.5451775, det = (15.0 / 2.35482) * (15.0 / 2.35482);
    const double B = four_pi_e4 * 4 * 14, K = 0.5688;
    double D = 0;
    for (int r = 1; r <= rows; ++r) {
        if (r >= 2) D += thick(r);
        const double expected = (bes + B * 0.001 * D) * K * K + B * 0.001 * D + det;
        EXPECT_NEAR(secondary_arrays.depth(1, 1, 3, r), expected, 3e-3 * expected) << r;
        EXPECT_NEAR(secondary_arrays.depth(1, 1, 2, r), 2.35482 * std::sqrt(expected), 2e-3 * std::sqrt(expected));
        EXPECT_EQ(secondary_arrays.depth(1, 1, 1, r), ein(r + 1));
        EXPECT_NEAR(ein(r + 1), 2000.0 - 50.0 * 0.001 * D, 1e-3);
    }
    EXPECT_NEAR(D, 1000.0, 1e-3);  // the table reaches the bottom of the film
}

TEST_F(DepthResolutionRun, ProtonRbsUsesTwiceTheStepAndRestoresIt) {
    model.kin.z1(1, 1) = 1;
    model.kin.z1(1, 2) = 1;
    depth_resolution_spectrum();
    EXPECT_EQ(model.stop.xdmin(1), 100.0f);
    EXPECT_EQ(thick(2), 200.0f);
    // ERDA spectra keep the step.
    model.kind.flag_rbs(1) = false;
    model.kind.flag_erda(1) = true;
    model.elem.iel_recoil(1) = 1;
    depth_resolution_spectrum();
    EXPECT_EQ(model.stop.xdmin(1), 100.0f);
    EXPECT_EQ(thick(2), 100.0f);
}

}  // namespace
}  // namespace vyk::testing
