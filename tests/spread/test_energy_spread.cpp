// Energy spread from roughness, on a three-layer sample with constant stopping, so that every
// expected variance can be worked out on paper.
//
// Layers (1e15 at/cm²): 1 = 400 of element 1, 2 = 300 of element 2, 3 = 1000 of element 1;
// sub-layers of 100, boundary 2 the surface, boundary 6 the interface 1/2, boundary 9 the
// interface 2/3. Normal incidence (factg1 = 0.001), exit factor factg2 = 0.002.
// Stopping (eV per 1e15 at/cm²): element 1 50 in, 80 out; element 2 30 in, 40 out.
// Beam loss factor S = factg1 S_in: 0.05 keV per 1e15 at/cm² in layers 1 and 3, 0.03 in 2.
// Element 1 (K = 0.8) loss factor K factg1 S_in + factg2 S_out: 0.2 in layers 1 and 3, 0.104
// in layer 2. Densities (1e22 at/cm³): element 1 5, element 2 8.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/test_depthloop_support.hpp"
#include "spread/depth_resolution.hpp"
#include "spread/energy_spread.hpp"
#include "spread/inclusion_spread.hpp"

namespace vyk::testing {
namespace {

class EnergySpreadTest : public DepthModel {
protected:
    void SetUp() override {
        DepthModel::SetUp();
        reset_depth_resolution_settings();
        build(2, 200, 2000.0f, 1, 2);
        layers({400.0f, 300.0f, 1000.0f}, {{1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}});
        MoleculeArrays& mol = model.mol;
        const float density[2] = {5.0f, 8.0f};
        for (int m = 1; m <= 2; ++m) {
            mol.ngroups(m) = 1;
            mol.nels_group(m, 1) = 1;
            mol.iel_group(m, 1, 1) = m;
            mol.mol_stoich(m, 1, 1) = 1.0f;
            mol.molsubcomp(m, 1) = 1.0f;
            mol.moldens(m, 1) = density[m - 1];
        }
        model.lay.layer_comp(1, 1, 1) = 1.0f;
        model.lay.layer_comp(2, 2, 1) = 1.0f;
        model.lay.layer_comp(1, 3, 1) = 1.0f;
        model.kin.factg2(1) = 0.002f;
        model.kin.recoi(1, 1) = 0.8f;
        model.kin.recoi(2, 1) = 0.5f;
        auto& nn = secondary_arrays.nnstop;
        for (long i = nn.lbound(2); i <= nn.ubound(2); ++i) {
            nn(1, i, 1, 1) = 50.0f;
            nn(1, i, 1, 2) = 80.0f;
            nn(2, i, 1, 1) = 30.0f;
            nn(2, i, 1, 2) = 40.0f;
        }
        for (int e = 1; e <= 2; ++e) {
            model.elem.z2(e) = 14;
            model.strag.convolution_mode_el(1, e) = ElementConvolution::straggling;
        }
        model.kin.m1(1, 1) = 4.0026f;
        model.kin.z1(1, 1) = 2;
        model.kin.z1(1, 2) = 2;
        model.strag.f_strag(1) = 1.0f;
        model.strag.flag_bohr_strag(1) = 1;
        model.mdp.md_bes(1) = 5.0f;
        model.geo.exp_par(ExpPar::fwhm, 1) = 15.0f;
        model.geo.loop_deltfoil_n(1) = 1;
        model.strag.convolution_mode(1) = ConvolutionMode::straggling;
        // The tables as the run builds them before the first simulation.
        depth_resolution_spectrum();
        setup_both();
    }
    void TearDown() override {
        reset_depth_resolution_settings();
        DepthModel::TearDown();
    }

    // The division the tests rely on: layer 1 in eight sub-layers of 50 (the first layer of a
    // sample is divided twice as finely), then sub-layers of 100; an end entry of thickness 0.
    static void expect_layout() {
        ASSERT_EQ(nsub(), 23);
        for (int k = 2; k <= 22; ++k) {
            ASSERT_EQ(layer_of(k), k <= 9 ? 1 : (k <= 12 ? 2 : 3)) << k;
            ASSERT_EQ(thick(k), k <= 9 ? 50.0f : 100.0f) << k;
        }
        ASSERT_EQ(thick(23), 0.0f);
        ASSERT_EQ(nsub_el(1), 23);
    }
};

float de_rough2(int j) { return secondary_arrays.de_rough2(j); }
float rough2(int j, int e) { return secondary_arrays.rough2(j, e); }

TEST_F(EnergySpreadTest, WithoutRoughnessNothingChanges) {
    structure_settings.flag_rough_model = false;
    structure_settings.structure_line_mode = 1;  // switches of the models alone do nothing
    structure_settings.rough_model = 1;
    model.rough.roughpar(1, 1) = 40.0f;
    model.xs.flag_resonance_geo(1) = true;
    SecondaryArrays& s = secondary_arrays;
    s.ein(1, 5) = 12345.0f;  // a depth loop would rewrite it
    for (int j = 1; j <= 24; ++j) {
        s.de_rough2(j) = 7.0f;
        s.rough2(j, 1) = 8.0f;
    }
    for (int r = 1; r <= 22; ++r) s.de_depth(1, 1, 1, r) = 9.0f;
    const auto copy = [](const auto& a) {
        std::vector<float> v;
        for (long i = 0; i < static_cast<long>(a.size()); ++i) v.push_back(a.data()[i]);
        return v;
    };
    const auto depth = copy(s.depth), de_depth = copy(s.de_depth), ein = copy(s.ein);
    const auto r2 = copy(s.rough2), dr2 = copy(s.de_rough2);
    energy_spread();
    EXPECT_EQ(copy(s.depth), depth);
    EXPECT_EQ(copy(s.de_depth), de_depth);
    EXPECT_EQ(copy(s.ein), ein);
    EXPECT_EQ(copy(s.rough2), r2);
    EXPECT_EQ(copy(s.de_rough2), dr2);
    // The builder's FWHM is what the convolution reads.
    for (int r = 1; r <= model.strag.depthres_nrows(1, 1); ++r)
        EXPECT_FLOAT_EQ(s.depth(1, 1, 2, r), 2.35482f * std::sqrt(s.depth(1, 1, 3, r)));
}

TEST_F(EnergySpreadTest, LayerRoughnessGrowsInTheLayerAndStaysAfterIt) {
    structure_settings.flag_rough_model = true;
    structure_settings.structure_line_mode = 1;
    structure_settings.rough_model = 1;
    model.rough.roughpar(1, 1) = 40.0f;
    model.rough.roughpar(1, 2) = 30.0f;
    model.xs.flag_resonance_geo(1) = true;
    energy_spread();
    expect_layout();
    // Beam: (S sigma a / T)^2 in layer 1 with S = 0.05, sigma/T = 0.1, a = 50 i.
    EXPECT_EQ(de_rough2(2), 0.0f);
    for (int i = 1; i <= 7; ++i) EXPECT_NEAR(de_rough2(2 + i), 0.0625 * i * i, 1e-5) << i;
    // The interface at boundary 10: (0.05 x 40)^2 = 4 enters in full; layer 2 grows on it
    // with S = 0.03, sigma/T = 0.1; the interface at 13 adds (0.03 x 30)^2 = 0.81.
    EXPECT_NEAR(de_rough2(10), 4.0, 1e-5);
    EXPECT_NEAR(de_rough2(11), 4.09, 1e-5);
    EXPECT_NEAR(de_rough2(12), 4.36, 1e-5);
    for (int j = 13; j <= 22; ++j) EXPECT_NEAR(de_rough2(j), 4.81, 1e-5) << j;
    EXPECT_EQ(de_rough2(23), 0.0f);
    // Element 1: S = 0.2 in layers 1 and 3, 0.104 in layer 2.
    EXPECT_EQ(rough2(2, 1), 0.0f);
    for (int i = 1; i <= 7; ++i) EXPECT_NEAR(rough2(2 + i, 1), 1.0 * i * i, 1e-4) << i;
    EXPECT_NEAR(rough2(10, 1), 64.0, 1e-4);
    EXPECT_NEAR(rough2(11, 1), 65.0816, 1e-4);
    EXPECT_NEAR(rough2(12, 1), 68.3264, 1e-4);
    for (int j = 13; j <= 22; ++j) EXPECT_NEAR(rough2(j, 1), 73.7344, 1e-3) << j;
    // Element 2 (K = 0.5): 0.5 x 0.05 + 0.002 x 80 = 0.185 in layer 1.
    EXPECT_NEAR(rough2(9, 2), std::pow(0.185 * 35, 2), 1e-3);
    // The table rows sit on boundaries r + 1: they take the element set there, and the
    // FWHM and the beam's spread take the roughness in.
    const SecondaryArrays& s = secondary_arrays;
    for (int r = 1; r <= 22; ++r) {
        EXPECT_EQ(s.depth(1, 1, 4, r), rough2(r + 1, 1)) << r;
        EXPECT_NEAR(s.depth(1, 1, 2, r), 2.35482 * std::sqrt(s.depth(1, 1, 3, r) + rough2(r + 1, 1)), 1e-4);
        EXPECT_NEAR(s.de_depth(1, 1, 1, r), std::sqrt(s.de_depth(1, 1, 2, r) + de_rough2(r + 1)), 1e-5);
    }
}

TEST_F(EnergySpreadTest, RoughLayersAndLayersWithoutRoughnessAddNothing) {
    structure_settings.flag_rough_model = true;
    structure_settings.structure_line_mode = 1;
    structure_settings.rough_model = 1;
    model.rough.roughpar(1, 1) = 40.0f;
    model.rough.roughpar(1, 2) = 30.0f;
    model.rough.flag_rough_layer(1) = true;  // averaged over its own thickness distribution
    energy_spread();
    expect_layout();
    for (int j = 2; j <= 10; ++j) EXPECT_EQ(rough2(j, 1), 0.0f) << j;
    EXPECT_NEAR(rough2(11, 1), 1.0816, 1e-5);
    for (int j = 13; j <= 22; ++j) EXPECT_NEAR(rough2(j, 1), 9.7344, 1e-4) << j;
}

// Switches of the structure file for one test: a layer model (0: none), models 2 and 3.
void models(int layer_model, bool model2 = false, int model35 = 0) {
    StructureSettings& st = structure_settings;
    st.flag_rough_model = true;
    st.structure_line_mode = layer_model != 0 ? 1 : 0;
    st.rough_model = layer_model;
    st.rough_model2_flag = model2 ? 1 : 0;
    st.rough_model35_flag = model35 != 0 ? 1 : 0;
    st.rough_model35 = model35;
}

TEST_F(EnergySpreadTest, InterfacialRoughnessFadesFromBothSidesOfEachInterface) {
    models(4);
    model.rough.roughpar(1, 1) = 40.0f;
    model.rough.roughpar(1, 2) = 30.0f;
    model.xs.flag_resonance_geo(1) = true;
    energy_spread();
    expect_layout();
    // Layer 1: its own roughness 0.1 a with the mean of S two boundaries down.
    const double expected[] = {0.0,     0.0625, 0.25,   0.5625, 1.0,    1.5625, 1.44,
                               1.96,    2.56,   2.151111, 1.44, 1.44,   1.1664, 1.44};
    for (int j = 2; j <= 15; ++j) EXPECT_NEAR(de_rough2(j), expected[j - 2], 2e-5) << j;
    // Layer 3 has none of its own: the roughness of layer 2 fades over its thickness.
    for (int j = 16; j <= 22; ++j) {
        const double s2 = 30.0 - 3.0 * (j - 13);
        EXPECT_NEAR(de_rough2(j), std::pow(0.05 * s2, 2), 2e-5) << j;
    }
    EXPECT_EQ(de_rough2(23), 0.0f);
}

TEST_F(EnergySpreadTest, DensityVariationFollowsTheEnergyLostSoFar) {
    models(6);
    model.rough.roughpar(1, 1) = 0.1f;
    model.rough.roughpar(1, 2) = 0.2f;
    model.rough.roughpar(1, 3) = 0.05f;
    model.xs.flag_resonance_geo(1) = true;
    energy_spread();
    expect_layout();
    EXPECT_EQ(de_rough2(2), 0.0f);
    for (int j = 3; j <= 9; ++j) EXPECT_NEAR(de_rough2(j), std::pow(0.1 * 2.5 * (j - 2), 2), 1e-5) << j;
    // The energy loss is counted with S at the boundary below each sub-layer and never reset;
    // sigma is that of the sub-layer above the boundary.
    EXPECT_NEAR(de_rough2(10), 3.61, 1e-5);
    EXPECT_NEAR(de_rough2(11), 19.36, 1e-4);
    EXPECT_NEAR(de_rough2(12), 25.0, 1e-4);
    EXPECT_NEAR(de_rough2(13), 36.0, 1e-4);
    EXPECT_NEAR(de_rough2(14), 3.0625, 1e-5);
    EXPECT_NEAR(de_rough2(22), 14.0625, 1e-4);
    // Element 1: S = 0.2 in layer 1.
    EXPECT_NEAR(rough2(3, 1), 1.0, 1e-5);
}

// Depth z (nm) at boundary j and the density of the layer below it, for the layout above.
double depth_nm(int j) {
    if (j <= 10) return 10.0 * (j - 2);
    if (j <= 13) return 80.0 + 12.5 * (j - 10);
    return 117.5 + 20.0 * (j - 13);
}
double density_at(int j) { return j >= 10 && j <= 12 ? 8.0 : 5.0; }
double beam_S(int j) { return j >= 10 && j <= 12 ? 0.03 : 0.05; }

TEST_F(EnergySpreadTest, IncidenceSpreadAndErrorFunctionGrowthAddUp) {
    const float alpha = 0.3f, theta = 2.8f;
    model.geo.exp_par(ExpPar::alpha, 1) = alpha;  // the path factors stay those of normal incidence
    model.geo.exp_par(ExpPar::theta, 1) = theta;
    model.rough.roughpar(2, 1) = 0.05f;
    model.rough.roughpar(3, 1) = 10.0f;
    model.rough.roughpar(3, 2) = 50.0f;
    model.xs.flag_resonance_geo(1) = true;
    const double t = std::tan(0.3 + 0.05) * 0.05;
    const double f3 = (std::fabs(std::tan(0.3)) + std::fabs(std::tan(2.8))) / 50.0;
    const auto w2 = [&](int j) { return std::pow(density_at(j) * t * depth_nm(j) * beam_S(j), 2); };
    const auto w3 = [&](int j, double f) {
        return std::pow(density_at(j) * 10.0 * std::erf(f * depth_nm(j)) * beam_S(j), 2);
    };
    struct Case {
        bool model2;
        int model35;
    } cases[] = {{true, 0}, {false, 1}, {false, 5}, {true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model35 + (c.model2 ? 10 : 0));
        models(0, c.model2, c.model35);
        energy_spread();
        expect_layout();
        const double f = c.model35 == 5 ? 1.0 / 50.0 : f3;
        const auto w = [&](int j) { return (c.model2 ? w2(j) : 0.0) + (c.model35 ? w3(j, f) : 0.0); };
        // Boundary 2 takes its share C(2) / (C(2) + C(3)) = 1/2 of the first term.
        EXPECT_NEAR(de_rough2(2), 0.5 * w(3), 1e-6 + 1e-5 * w(3));
        for (int j = 3; j <= 22; ++j) EXPECT_NEAR(de_rough2(j), w(j), 1e-6 + 2e-5 * w(j)) << j;
        EXPECT_EQ(de_rough2(23), 0.0f);
    }
    // At j = 3 by hand: z = 10 nm, x = 5 x 10 x erf(0.1329751) = 7.461 (1e15 at/cm²).
    EXPECT_NEAR(w3(3, f3), std::pow(7.4612 * 0.05, 2), 2e-4);
    // A layer model writes first, models 2 and 3 add to it.
    models(1, true, 1);
    model.rough.roughpar(1, 1) = 40.0f;
    energy_spread();
    for (int j = 3; j <= 9; ++j)
        EXPECT_NEAR(de_rough2(j), 0.0625 * (j - 2) * (j - 2) + w2(j) + w3(j, f3), 1e-4) << j;
}

TEST_F(EnergySpreadTest, TableRowsInterpolateInBeamEnergyAndTakeTheEndsOutside) {
    models(1, true);
    model.rough.roughpar(1, 1) = 40.0f;
    model.rough.roughpar(2, 1) = 0.05f;
    model.geo.exp_par(ExpPar::alpha, 1) = 0.3f;
    model.xs.flag_resonance_geo(1) = true;
    SecondaryArrays& s = secondary_arrays;
    energy_spread();
    const float E[] = {2010.0f, 0.5f * (s.ein(1, 5) + s.ein(1, 6)), s.ein(1, 12), 1995.0f, 1900.0f};
    const int rows = 5;
    model.strag.depthres_nrows(1, 1) = rows;
    for (int r = 1; r <= rows; ++r) {
        s.depth(1, 1, 1, r) = E[r - 1];
        s.depth(1, 1, 3, r) = 10.0f;
        s.de_depth(1, 1, 2, r) = 4.0f;
    }
    energy_spread_fwhm(1);
    // Above the surface energy: boundary 2; half-way: the mean; on a boundary: its value; a
    // row above the search start keeps the row before; below the last boundary: boundary 23.
    const float r2[] = {rough2(2, 1), 0.5f * (rough2(5, 1) + rough2(6, 1)), rough2(12, 1),
                        rough2(12, 1), rough2(23, 1)};
    const float b2[] = {de_rough2(2), 0.5f * (de_rough2(5) + de_rough2(6)), de_rough2(12),
                        de_rough2(12), de_rough2(23)};
    EXPECT_GT(rough2(2, 1), 0.0f);
    EXPECT_EQ(rough2(23, 1), 0.0f);
    for (int r = 1; r <= rows; ++r) {
        SCOPED_TRACE(r);
        EXPECT_NEAR(s.depth(1, 1, 4, r), r2[r - 1], 1e-5 * (1.0 + r2[r - 1]));
        EXPECT_NEAR(s.depth(1, 1, 2, r), 2.35482 * std::sqrt(10.0 + r2[r - 1]), 1e-5);
        EXPECT_NEAR(s.de_depth(1, 1, 1, r), std::sqrt(4.0 + b2[r - 1]), 1e-5);
    }
}

TEST_F(EnergySpreadTest, WithoutBeamAveragingTheBeamSetIsZeroAndItsSpreadUntouched) {
    models(1);
    model.rough.roughpar(1, 1) = 40.0f;
    model.strag.convolution_mode_el(1, 2) =
        ElementConvolution::detector;  // element 2: whole-spectrum convolution only
    SecondaryArrays& s = secondary_arrays;
    for (int j = 1; j <= 24; ++j) {
        s.de_rough2(j) = 7.0f;
        s.rough2(j, 2) = 5.0f;
    }
    for (int r = 1; r <= 22; ++r) {
        s.de_depth(1, 1, 1, r) = 9.0f;
        s.depth(1, 2, 2, r) = 77.0f;
        s.depth(1, 2, 4, r) = 66.0f;
    }
    energy_spread();
    for (int j = 1; j <= 23; ++j) EXPECT_EQ(de_rough2(j), 0.0f) << j;
    for (int r = 1; r <= 22; ++r) {
        EXPECT_EQ(s.de_depth(1, 1, 1, r), 9.0f);
        EXPECT_EQ(s.depth(1, 2, 2, r), 77.0f);
        EXPECT_EQ(s.depth(1, 2, 4, r), 66.0f);
    }
    for (int j = 1; j <= 24; ++j) EXPECT_EQ(rough2(j, 2), 5.0f);
    EXPECT_NEAR(rough2(5, 1), 9.0, 1e-4);  // (0.2 x 40 x 150/400)^2
    EXPECT_NEAR(s.depth(1, 1, 4, 4), 9.0, 1e-4);
    EXPECT_NEAR(s.depth(1, 1, 2, 4), 2.35482 * std::sqrt(s.depth(1, 1, 3, 4) + 9.0), 1e-4);
}

TEST_F(EnergySpreadTest, FewBoundariesOnlyClear) {
    model.rough.roughpar(1, 1) = 0.1f;
    model.rough.roughpar(2, 1) = 0.05f;
    model.rough.roughpar(3, 1) = 10.0f;
    model.rough.roughpar(3, 2) = 50.0f;
    model.xs.flag_resonance_geo(1) = true;
    SecondaryArrays& s = secondary_arrays;
    for (int layer_model : {1, 4, 6}) {
        SCOPED_TRACE(layer_model);
        models(layer_model, true, 1);
        depth_loop();
        s.nsublayers(1) = 3;
        s.nsublayers_elem(1, 1) = 3;
        s.nsublayers_elem(1, 2) = 3;
        for (int j = 1; j <= 3; ++j) s.de_rough2(j) = s.rough2(j, 1) = 1.0f;
        build_energy_spread();
        for (int j = 1; j <= 3; ++j) {
            EXPECT_EQ(de_rough2(j), 0.0f) << j;
            EXPECT_EQ(rough2(j, 1), 0.0f) << j;
        }
    }
}

// Inclusions: radius R = 10 nm (height 20 nm for cylinders), organisation factor 1. With voids
// in layer 1 at f = 0.25 its mean density is 5 x 0.75 = 3.75, so boundary j of layer 1 lies
// at z = 13.3333 (j - 1) nm counted with the sub-layer below it. The beam's contrast is
// (50 x 5)^2 x 0.001 / 1000 = 0.0625; element 1's is (0.8 x 250)^2 x 1e-6 + (80 x 5)^2 x 2e-6
// = 0.04 + 0.32.
void inclusions(bool cylinders, bool voids = true, int molecule = 0) {
    models(0);
    StructureSettings& st = structure_settings;
    structure_switches.flag_sphere = !cylinders;
    structure_switches.flag_cylinder = cylinders;
    st.flag_void_inclusion = voids;
    st.inclusion_molecule = molecule;
    st.inclusion_radius = 10.0f;
    st.inclusion_height = 20.0f;
    st.inclusion_k = 1.0f;
}

TEST_F(EnergySpreadTest, SphereVoidsInTheTopLayerGrowWithDepthAndCarryOn) {
    inclusions(false);
    model.rough.fvol_sphere(1) = 0.25f;
    model.xs.flag_resonance_geo(1) = true;
    energy_spread();
    expect_layout();
    // (3 / 4R) ((4R/3)^2 + 2R^2/9) = 1.5 R = 15 nm; t = 15 z 0.25 h.
    EXPECT_NEAR(de_rough2(2), 0.5 * 3.125, 1e-5);  // the share C(2) / (C(2) + C(3))
    for (int j = 3; j <= 9; ++j) EXPECT_NEAR(de_rough2(j), 3.125 * (j - 1), 2e-5) << j;
    for (int j = 10; j <= 22; ++j) EXPECT_NEAR(de_rough2(j), 25.0, 2e-4) << j;
    EXPECT_EQ(de_rough2(23), 0.0f);
    EXPECT_NEAR(rough2(2, 1), 9.0, 1e-4);
    for (int j = 3; j <= 9; ++j) EXPECT_NEAR(rough2(j, 1), 18.0 * (j - 1), 2e-4) << j;
    for (int j = 10; j <= 22; ++j) EXPECT_NEAR(rough2(j, 1), 144.0, 2e-3) << j;
    EXPECT_NEAR(energy_spread_layer(5, 1, 1), 0.36, 1e-6);
    // f and 1 - f give the same factor; the depth still follows the density of f itself.
    model.rough.fvol_sphere(1) = 0.75f;  // density 1.25, z = 40 (j - 1)
    energy_spread();
    EXPECT_NEAR(de_rough2(3), 15.0 * 80.0 * 0.25 * 0.0625, 1e-4);
}

TEST_F(EnergySpreadTest, SphereLayerBelowAPlainLayerCountsItsDepth) {
    inclusions(false);
    model.rough.fvol_sphere(2) = 0.25f;  // density 8 x 0.75 = 6
    model.xs.flag_resonance_geo(1) = true;
    energy_spread();
    expect_layout();
    for (int j = 2; j <= 9; ++j) EXPECT_EQ(de_rough2(j), 0.0f) << j;
    // z = 400/5 + 100/6 at boundary 10; the contrast of layer 2 is (30 x 8)^2 x 1e-6.
    const double h = 0.0576;
    for (int j = 10; j <= 12; ++j) {
        const double z = 80.0 + 100.0 / 6.0 * (j - 9);
        EXPECT_NEAR(de_rough2(j), 15.0 * z * 0.25 * h, 1e-4) << j;
    }
    const double last = 15.0 * 130.0 * 0.25 * h;
    for (int j = 13; j <= 22; ++j) EXPECT_NEAR(de_rough2(j), last, 1e-4) << j;
}

TEST_F(EnergySpreadTest, SphereOfMoleculeInclusionsTakesTheStoppingContrast) {
    // Layer 1: 70 % molecule 1 (element 1, density 5), 30 % inclusion molecule 2 (element 2,
    // density 8), f = 0.5: matrix density 5 x 0.7 / 0.7 = 5, mean density 0.5 x 8 + 0.5 x 5
    // = 6.5; contrast amplitude 50 x 0.7 x 5 - 30 x 0.3 x 8 = 103.
    inclusions(false, false, 2);
    model.lay.layer_comp(1, 1, 1) = 0.7f;
    model.lay.layer_comp(2, 1, 1) = 0.3f;
    model.rough.fvol_sphere(1) = 0.5f;
    model.xs.flag_resonance_geo(1) = true;
    energy_spread();
    const double h = 103.0 * 103.0 * 1e-6;
    for (int j = 3; j <= 9; ++j) {
        const double z = 50.0 / 6.5 * (j - 1);
        EXPECT_NEAR(de_rough2(j), 15.0 * z * 0.5 * h, 1e-5) << j;
    }
}

TEST_F(EnergySpreadTest, CylinderChordStatistics) {
    const float R = 10.0f, H = 20.0f;
    const float deg = 3.14159265f / 180.0f;
    struct Case {
        float phi;
        double mean, variance;
    } cases[] = {
        {0.0f, 20.0, 0.0},                 // along the axis
        {90.0f * deg, 12.732395, 37.886106},  // across it: 4R/pi and 2 (pi^2 - 8) R^2 / pi^2
        {60.0f * deg, 11.810495, 23.274658},
        {-60.0f * deg, 11.810495, 23.274658},
        {80.0f * deg, 12.135512, 31.451154},
        {120.0f * deg, 11.810495, 23.274658},  // the same line as 60 degrees
    };
    for (const Case& c : cases) {
        float m = 0.0f, v = 0.0f;
        cylinder_chords(c.phi, R, H, m, v);
        EXPECT_NEAR(m, c.mean, 2e-4 * c.mean) << c.phi;
        EXPECT_NEAR(v, c.variance, 1e-3 * (1.0 + c.variance)) << c.phi;
    }
}

TEST_F(EnergySpreadTest, CylinderVoidsAtNormalIncidenceAndOnTheWayOut) {
    inclusions(true);
    model.rough.fvol_sphere(1) = 0.25f;
    model.xs.flag_resonance_geo(1) = true;
    // IBM geometry, normal incidence, exit 60 degrees from the normal (theta = 120 degrees),
    // which the exit factor 0.002 of the fixture matches.
    model.kin.geometry(1) = GeometryType::ibm;
    model.geo.exp_par(ExpPar::alpha, 1) = 0.0f;
    model.geo.exp_par(ExpPar::beta, 1) = 1.0471976f;
    model.geo.exp_par(ExpPar::theta, 1) = 2.0943951f;
    energy_spread();
    expect_layout();
    // Beam: m = H, v = 0, crossings 1 / min(z, H): t = z^2 f h below H, z f H h from there.
    EXPECT_NEAR(de_rough2(2), 0.5 * 13.333333 * 13.333333 * 0.25 * 0.0625, 1e-5);
    for (int j = 3; j <= 9; ++j)
        EXPECT_NEAR(de_rough2(j), 13.333333 * (j - 1) * 0.25 * 20.0 * 0.0625, 1e-4) << j;
    for (int j = 10; j <= 22; ++j) EXPECT_NEAR(de_rough2(j), 33.333333, 2e-4) << j;
    // Element 1: incoming chords of normal incidence with h_in = 0.04; outgoing chords of 60
    // degrees (mean 11.8105, variance 23.2747) with h_out = 0.32 and z_out = 2 z.
    EXPECT_NEAR(rough2(2, 1), 0.5 * 14.798773, 1e-4);
    EXPECT_NEAR(rough2(3, 1), 22.694660, 1e-4);
    EXPECT_NEAR(rough2(9, 1), 90.778641, 5e-4);
    for (int j = 10; j <= 22; ++j) EXPECT_NEAR(rough2(j, 1), 90.778641, 5e-4) << j;
}

}  // namespace
}  // namespace vyk::testing
