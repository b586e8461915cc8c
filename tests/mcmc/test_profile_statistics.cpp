// Profile statistics of the chain: the layer form with its totals and the depth-grid form, from
// hand-made states, and the "mcmc" files written from them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "mcmc/layer_subdivision.hpp"
#include "mcmc/profile_statistics.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/structure_settings.hpp"
#include "run/run_state_reset.hpp"
#include "support/scratch_folder.hpp"
#include "util/fortran_io.hpp"

namespace vyk {
namespace {

// Feeds hand-made layer states through clear, add (once per state) and write, then compares the
// accumulators and the files with means and deviations worked out by hand. The fit setting made
// before the clear selects the form: 2 for layers, 1 for the depth grid, 0 for none. A second
// fixture checks the step that splits layers in two or keeps them, and thickens the last one.
// Everything passes through global state, so both fixtures reset it before and after each test.
std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> v;
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

class ProfileStatistics : public ::testing::Test {
protected:
    // As a member, the folder exists before SetUp and outlives TearDown. The writer takes no path;
    // its files are looked for here.
    testing::ScratchFolder dir{true, "vyk_mcmc"};
    void SetUp() override {
        reset_run_state();
        // The sample number enters the file names: mcmc03.dat for the layer form, mcmc0301.dat and
        // mcmc0302.dat for molecules 1 and 2 of the depth form.
        run_state.current_sample = 3;
        dimension_counts.ngeom.allocate("ngeom", 3);
        dimension_counts.ngeom(3) = 1;
        dimension_counts.nmols = 2;
        // Set before the allocation below, which takes no arguments; one test fills all 60 layers.
        dimension_counts.inlays = 60;
        allocate_sample_model();
        SecondaryArrays& sa = secondary_arrays;
        // Column 3, one past the two molecules, holds the thickness sums, as erc(51, 3) shows
        // below.
        sa.erc.allocate("erc", 500, 3);
        sa.erc2.allocate("erc2", 500, 3);
        sa.ercount.allocate("ercount", 500);
        sa.xerc.allocate("xerc", 500);
    }
    void TearDown() override { reset_run_state(); }
    // Makes the given layers the current state of geometry 1. Molecule 2 takes the remainder, so
    // the fractions of a layer add up to 1.
    void state(int nlayers, const float* t, const float* frac1) {
        model.lay.nlayers(1) = nlayers;
        for (int l = 1; l <= nlayers; ++l) {
            model.lay.thick(l, 1) = t[l - 1];
            model.lay.layer_comp(1, l, 1) = frac1[l - 1];
            model.lay.layer_comp(2, l, 1) = 1.0f - frac1[l - 1];
        }
    }
};

TEST_F(ProfileStatistics, LayerFormWithTotals) {
    fit_settings.fit_thickness = 1;
    ASSERT_EQ(profile_statistics_form(), 2);
    clear_profile_statistics();
    const float t_a[] = {18.0f, 1000.0f}, t_b[] = {22.0f, 1000.0f};
    const float f[] = {1.0f, 0.0f};
    state(2, t_a, f);
    add_profile_statistics();
    state(2, t_b, f);
    add_profile_statistics();
    write_profile_statistics();
    const std::vector<std::string> l = lines_of(dir.file("mcmc03.dat"));
    // One header line, two layer rows and the line of totals.
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0], "t (1e15 /cm2), erro ;  elmto(at%), erro  ; etc");
    // Layer 1: thickness 20 (2), molecule 1 at 100 % in both states.
    EXPECT_EQ(l[1], fmt_e(20.0, 11, 4) + "(" + fmt_e(2.0, 11, 4) + ") 100.0000(  0.0000)   0.0000(  "
                    "0.0000) ");
    // Totals: molecule 1 has 18 and 22 (mean 20, sd 2); molecule 2 the substrate 1000 always.
    EXPECT_EQ(l[3], "total (1e15 /cm2)    :" + fmt_e(20.0, 11, 4) + "(" + fmt_e(2.0, 9, 2) + ")" +
                        fmt_e(1000.0, 11, 4) + "(" + fmt_e(0.0, 9, 2) + ")");
}

TEST_F(ProfileStatistics, LayerFormKeepsTotalsApartFromLayerRows) {
    // 60 layers: row 51 is a layer row like any other.
    fit_settings.fit_comp = 1;
    clear_profile_statistics();
    std::vector<float> t(60, 10.0f), f(60, 0.5f);
    state(60, t.data(), f.data());
    add_profile_statistics();
    EXPECT_DOUBLE_EQ(secondary_arrays.erc(51, 3), 10.0);
    // 60 layers of 10 at fraction 0.5 give 300. A total kept in row 51 of erc would spoil the 10.0
    // checked above.
    EXPECT_DOUBLE_EQ(profile_totals.total(1), 300.0);
}

TEST_F(ProfileStatistics, DepthFormCountsOnlyPointsInsideTheLayers) {
    fit_settings.fit_nlayers = 1;
    ASSERT_EQ(profile_statistics_form(), 1);
    clear_profile_statistics();
    // Index i stands for depth i - 1, so index 301 is depth 300, exactly the bottom of the shallow
    // state, and still counts.
    for (int i = 1; i <= 500; ++i) secondary_arrays.xerc(i) = static_cast<float>(i - 1);
    const float deep[] = {100.0f, 400.0f}, shallow[] = {100.0f, 200.0f};
    const float f[] = {0.2f, 0.9f};
    state(2, deep, f);
    add_profile_statistics();
    state(2, shallow, f);
    add_profile_statistics();
    const SecondaryArrays& sa = secondary_arrays;
    EXPECT_EQ(sa.ercount(101), 2.0);  // depth 100 is still in layer 1
    EXPECT_EQ(sa.ercount(301), 2.0);
    EXPECT_EQ(sa.ercount(302), 1.0);  // below the shallow state's bottom
    // Depth 499 lies inside the deep state only, whose bottom is at 500.
    EXPECT_EQ(sa.ercount(500), 1.0);
    write_profile_statistics();
    const std::vector<std::string> m1 = lines_of(dir.file("mcmc0301.dat"));
    ASSERT_EQ(m1.size(), 500u);
    // Both states hold molecule 1 at 0.2 at the surface, so there is no spread and the three
    // values after the depth coincide at 20 percent.
    EXPECT_EQ(m1[0], fmt_e(0.0, 13, 6) + " " + fmt_e(20.0, 13, 6) + " " + fmt_e(20.0, 13, 6) +
                         " " + fmt_e(20.0, 13, 6) + " ");
    EXPECT_EQ(lines_of(dir.file("mcmc0302.dat")).size(), 500u);
}

TEST_F(ProfileStatistics, NothingFittedNoFile) {
    // With nothing fitted the three calls below must still run through, leaving no file behind.
    EXPECT_EQ(profile_statistics_form(), 0);
    clear_profile_statistics();
    add_profile_statistics();
    write_profile_statistics();
    std::ifstream in(dir.file("mcmc03.dat"));
    EXPECT_FALSE(in.good());
}

}  // namespace
}  // namespace vyk

namespace vyk {
namespace {

class LayerPreparation : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        run_state.current_sample = 1;
        dimension_counts.ngeom.allocate("ngeom", 1);
        dimension_counts.ngeom(1) = 1;
        dimension_counts.nmols = 2;
        allocate_sample_model();
        secondary_arrays.xerc.allocate("xerc", 500);
    }
    void TearDown() override { reset_run_state(); }
    // Each layer gets its own thickness 10 l and fraction 0.01 l, so a half that lands in the
    // wrong place is recognised. The total is 10 n (n + 1) / 2.
    void layers(int n) {
        model.lay.nlayers(1) = n;
        for (int l = 1; l <= n; ++l) {
            model.lay.thick(l, 1) = 10.0f * l;
            model.lay.layer_comp(1, l, 1) = 0.01f * l;
            model.lay.layer_comp(2, l, 1) = 1.0f - 0.01f * l;
        }
    }
};

TEST_F(LayerPreparation, ThirtyThreeLayersAreSplitThirtyFourAreNot) {
    layers(33);
    // Starts far above the thinnest half layer, so that its lowering to 5 / 1.1 = 4.55 is visible.
    structure_settings.param_min = 100.0f;
    // The last layer gains a fifth of the total before it is split: 330 + 0.2 * 5610 = 1452, so
    // each half is 726.
    const float last = 330.0f + 0.2f * (10.0f * 33.0f * 34.0f / 2.0f);
    EXPECT_EQ(prepare_profile_layers(false), 2);
    EXPECT_EQ(model.lay.nlayers(1), 66);
    // Layer 33 (thickened) became layers 65 and 66 with its fractions.
    EXPECT_FLOAT_EQ(model.lay.thick(65, 1), last / 2.0f);
    EXPECT_FLOAT_EQ(model.lay.layer_comp(1, 66, 1), 0.33f);
    EXPECT_FLOAT_EQ(model.lay.thick(1, 1), 5.0f);
    EXPECT_FLOAT_EQ(model.lay.thick(2, 1), 5.0f);
    EXPECT_FLOAT_EQ(structure_settings.param_min, 5.0f / 1.1f);

    // The first call changed the layers and param_min, so the 34-layer case starts again from a
    // fresh model.
    reset_run_state();
    SetUp();
    layers(34);
    EXPECT_EQ(prepare_profile_layers(false), 1);
    EXPECT_EQ(model.lay.nlayers(1), 34);
    EXPECT_FLOAT_EQ(model.lay.thick(1, 1), 10.0f);
}

TEST_F(LayerPreparation, RoughnessModelKeepsTheLayers) {
    layers(3);
    // Three layers are far below the limit for splitting, so it is the true argument that keeps
    // them whole.
    EXPECT_EQ(prepare_profile_layers(true), 1);
    EXPECT_EQ(model.lay.nlayers(1), 3);
    // Last layer thickened by a fifth of the total 60.
    EXPECT_FLOAT_EQ(model.lay.thick(3, 1), 42.0f);
    // The running depth includes the thickening: 10 + 20 + 42 = 72.
    EXPECT_FLOAT_EQ(model.lay.thick_int(3, 1), 72.0f);
}

}  // namespace
}  // namespace vyk
