// Sub-layer division: counts and thicknesses from the layer thicknesses and the minimum step,
// the fine zones of rough layers, the cut below the detected element, the NRP split near the
// surface, the limit inlays, the structure equation, and the copy to the outgoing path.
#include <numeric>

#include "test_depthloop_support.hpp"

using namespace vyk;
using vyk::testing::DepthModel;

namespace {

class Sublayers : public DepthModel {
protected:
    // Sum of the thicknesses of the sub-layers of layer j (path 1).
    static float layer_sum(int j) {
        float s = 0.0f;
        for (int k = 2; k <= nsub(); ++k)
            if (layer_of(k) == j) s += thick(k);
        return s;
    }
    static int layer_count(int j) {
        int n = 0;
        for (int k = 2; k <= nsub(); ++k)
            if (layer_of(k) == j && thick(k) > 0.0f) ++n;
        return n;
    }
};

}  // namespace

// One layer of 10.5 steps along the normal (dmin = xdmin cos alpha): ten sub-layers of 1.05
// steps and the end entry; no half steps when only one layer is divided.
TEST_F(Sublayers, SingleLayerOfTenAndAHalfSteps) {
    build(2, 100);
    set_angles(1, 60.0f, 0.0f);  // dmin = 100 / 2 = 50
    layers({525.0f}, {{0.3f, 0.7f}});
    setup_sublayers_in();
    ASSERT_EQ(nsub(), 12);
    EXPECT_EQ(layer_of(1), 0);
    for (int k = 2; k <= 11; ++k) {
        EXPECT_FLOAT_EQ(thick(k), 52.5f) << k;
        EXPECT_EQ(layer_of(k), 1) << k;
        EXPECT_FLOAT_EQ(amount(k, 1), 0.3f);
        EXPECT_FLOAT_EQ(amount(k, 2), 0.7f);
    }
    EXPECT_EQ(thick(12), 0.0f);
    EXPECT_EQ(amount(12, 1), 0.0f);
    EXPECT_EQ(layer_of(12), 1);  // the end entry of a full division counts with the last layer
    EXPECT_NEAR(secondary_arrays.ntot_int(1, 11, 1), 525.0f, 1e-3f);
    EXPECT_NEAR(secondary_arrays.ntot_int(1, 12, 1), 525.0f, 1e-3f);
    EXPECT_EQ(secondary_arrays.ntot_int(1, 1, 1), 0.0f);
    EXPECT_FLOAT_EQ(model.lay.thick_int(1, 1), 525.0f);
}

// Two layers of the same thickness: the first in half steps, the second in whole steps.
TEST_F(Sublayers, HalfStepsInTheFirstOfSeveralLayers) {
    build(1, 100);
    layers({1000.0f, 1000.0f, 0.0f}, {{1.0f}, {1.0f}, {1.0f}});
    setup_sublayers_in();
    EXPECT_EQ(layer_count(1), 20);
    EXPECT_EQ(layer_count(2), 10);
    for (int k = 2; k <= 21; ++k) EXPECT_FLOAT_EQ(thick(k), 50.0f) << k;
    for (int k = 22; k <= 31; ++k) EXPECT_FLOAT_EQ(thick(k), 100.0f) << k;
    // The empty third layer still gets two sub-layers of thickness 0.
    EXPECT_EQ(layer_of(32), 3);
    EXPECT_EQ(layer_of(33), 3);
    EXPECT_EQ(nsub(), 34);
    EXPECT_FLOAT_EQ(model.lay.thick_int(2, 1), 2000.0f);
    EXPECT_FLOAT_EQ(model.lay.thick_int(3, 1), 2000.0f);
}

// A layer of at most 3 steps always gets exactly two sub-layers.
TEST_F(Sublayers, ThinLayersGetTwoSubLayers) {
    for (float T : {0.0f, 50.0f, 150.0f, 200.0f, 299.0f}) {
        reset_all();
        build(1, 100);
        layers({T}, {{1.0f}});
        setup_sublayers_in();
        EXPECT_EQ(nsub(), 4) << T;
        EXPECT_FLOAT_EQ(thick(2), T / 2.0f) << T;
        EXPECT_FLOAT_EQ(thick(3), T / 2.0f) << T;
    }
}

// Roughness width w = 0.2 T on a layer of n = 10: m = int((T - 3.0348542 w) / (T/10)) + 1 = 4
// plain sub-layers, then 6 coarse ones of T/10 each cut into K = int(0.5 + 6.5) = 7.
TEST_F(Sublayers, FinerStepsAtARoughLayerEnd) {
    build(1, 100);
    layers({1000.0f}, {{1.0f}});
    structure_settings.structure_line_mode = 1;
    model.rough.roughpar(1, 1) = 200.0f;
    setup_sublayers_in();
    ASSERT_EQ(nsub(), 2 + 4 + 42);
    for (int k = 2; k <= 5; ++k) EXPECT_FLOAT_EQ(thick(k), 100.0f) << k;
    for (int k = 6; k <= 47; ++k) EXPECT_FLOAT_EQ(thick(k), 100.0f / 7.0f) << k;
    EXPECT_EQ(thick(48), 0.0f);
    EXPECT_NEAR(layer_sum(1), 1000.0f, 1e-2f);
}

// A roughness so wide that no plain sub-layer fits (m = 0): every coarse sub-layer is cut into
// K fine ones.
TEST_F(Sublayers, RoughLayerWithoutPlainSubLayers) {
    build(1, 200);
    layers({1000.0f}, {{1.0f}});
    structure_settings.structure_line_mode = 1;
    model.rough.roughpar(1, 1) = 400.0f;  // (1000 - 1214) / 100 -> int(-2.14) + 1 = -1 -> 0
    setup_sublayers_in();
    const int K = static_cast<int>(100.0f / 400.0f + 6.5f);  // 6
    EXPECT_EQ(nsub(), 2 + 10 * K);
    EXPECT_NEAR(layer_sum(1), 1000.0f, 1e-2f);
}

// A very narrow roughness: the last coarse sub-layer alone is cut, into K = 3.
TEST_F(Sublayers, NarrowRoughnessCutsTheLastSubLayerInThree) {
    build(1, 100);
    layers({1000.0f}, {{1.0f}});
    structure_settings.structure_line_mode = 1;
    model.rough.roughpar(1, 1) = 1.0f;  // m = int(996.97 / 100) + 1 = 10 = n
    setup_sublayers_in();
    EXPECT_EQ(nsub(), 2 + 9 + 3);
    EXPECT_FLOAT_EQ(thick(11), 100.0f / 3.0f);
}

// Interfacial roughness model: a layer below a rough layer gets n + 2 equal sub-layers.
TEST_F(Sublayers, InterfacialRoughnessAddsTwoSubLayers) {
    build(1, 100);
    layers({1000.0f, 1000.0f}, {{1.0f}, {1.0f}});
    structure_settings.rough_model = 4;
    model.rough.roughpar(1, 1) = 10.0f;
    setup_sublayers_in();
    EXPECT_EQ(layer_count(1), 20);  // no rough layer above the first
    EXPECT_EQ(layer_count(2), 12);
    for (int k = 22; k <= 33; ++k) EXPECT_FLOAT_EQ(thick(k), 1000.0f / 12.0f) << k;
}

// ERDA in reflection: the division stops below the deepest layer with the recoil; the end
// entry is numbered with the first layer not divided.
TEST_F(Sublayers, ErdaStopsBelowTheDeepestLayerWithTheRecoil) {
    build(2, 100);
    model.kind.flag_rbs(1) = false;
    model.kind.flag_erda(1) = true;
    model.elem.iel_recoil(1) = 1;
    layers({300.0f, 300.0f, 300.0f, 300.0f, 300.0f},
           {{0.0f, 1.0f}, {0.2f, 0.8f}, {0.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}});
    setup_sublayers_in();
    EXPECT_EQ(sublayer_division.nlay_div, 2);
    EXPECT_EQ(layer_count(1), 6);
    EXPECT_EQ(layer_count(2), 3);
    ASSERT_EQ(nsub(), 11);
    EXPECT_EQ(layer_of(11), 3);
    EXPECT_EQ(thick(11), 0.0f);
    // thick_int covers every layer.
    EXPECT_FLOAT_EQ(model.lay.thick_int(5, 1), 1500.0f);
}

// ERDA in transmission: the recoils leave through the back, so every layer is divided, also
// those below the deepest layer with the recoil, and the sub-layers add up to each layer.
TEST_F(Sublayers, ErdaInTransmissionDividesEveryLayer) {
    build(2, 100);
    model.kind.flag_rbs(1) = false;
    model.kind.flag_erda(1) = true;
    model.kin.trans_geo(1) = true;
    model.elem.iel_recoil(1) = 1;
    layers({300.0f, 300.0f, 300.0f, 300.0f, 300.0f},
           {{0.0f, 1.0f}, {0.2f, 0.8f}, {0.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}});
    setup_sublayers_in();
    EXPECT_EQ(sublayer_division.nlay_div, 5);
    EXPECT_EQ(layer_count(1), 6);
    for (int j = 2; j <= 5; ++j) EXPECT_EQ(layer_count(j), 3) << j;
    for (int j = 1; j <= 5; ++j) EXPECT_NEAR(layer_sum(j), 300.0f, 1e-3f) << j;
    EXPECT_EQ(thick(nsub()), 0.0f);
    EXPECT_EQ(layer_of(nsub()), 5);
}

// NRA with the reaction element nowhere: the spectrum has no yield; every layer is divided
// and the cut leaves the first sub-layer.
TEST_F(Sublayers, ReactionElementInNoLayer) {
    build(2, 100);
    model.kind.flag_rbs(1) = false;
    model.kind.flag_nra(1) = true;
    model.reac.iel_reaction(1) = 1;
    layers({300.0f, 300.0f}, {{0.0f, 1.0f}, {0.0f, 1.0f}});
    sublayer_division.nlay_div = 7;  // left by an earlier call
    setup_sublayers_in();
    EXPECT_EQ(sublayer_division.nlay_div, 2);
    EXPECT_EQ(nsub(), 2);
    EXPECT_EQ(layer_of(2), 1);
    EXPECT_GT(thick(2), 0.0f);
}

// NRP, xdmin = 10, sub-layers of 4: the seven whose bottoms lie at 4 .. 28 (up to 3 xdmin)
// are split into int(4 / 1) + 1 = 5 pieces of 0.8; the one ending at 32 and deeper stay.
TEST_F(Sublayers, NrpSplitNearTheSurface) {
    build(1, 200);
    model.kind.flag_rbs(1) = false;
    model.kind.flag_nrp(1) = true;
    model.reac.iel_reaction(1) = 1;
    model.stop.xdmin(1) = 10.0f;
    model.kin.cinc(1) = 2.5f;  // dmin = 4
    layers({400.0f}, {{1.0f}});
    setup_sublayers_in();
    ASSERT_EQ(nsub(), 102 + 28);
    for (int k = 2; k <= 36; ++k) EXPECT_FLOAT_EQ(thick(k), 0.8f) << k;
    for (int k = 37; k <= 129; ++k) EXPECT_FLOAT_EQ(thick(k), 4.0f) << k;
    EXPECT_EQ(thick(130), 0.0f);
    EXPECT_NEAR(layer_sum(1), 400.0f, 1e-3f);
}

// The division stops at inlays: the last sub-layer is a real one.
TEST_F(Sublayers, DivisionStopsAtInlays) {
    build(1, 10);
    layers({2000.0f}, {{1.0f}});
    setup_sublayers_in();
    EXPECT_EQ(nsub(), 10);
    EXPECT_FLOAT_EQ(thick(10), 100.0f);
    EXPECT_EQ(layer_of(10), 1);
    EXPECT_NEAR(secondary_arrays.ntot_int(1, 10, 1), 900.0f, 1e-3f);
}

// ERDA cut at inlays inside a layer that holds the recoil: the last sub-layer keeps its own
// layer (it is not an end entry).
TEST_F(Sublayers, ErdaStoppedAtInlaysKeepsTheRealLastSubLayer) {
    build(1, 10);
    model.kind.flag_rbs(1) = false;
    model.kind.flag_erda(1) = true;
    model.elem.iel_recoil(1) = 1;
    layers({300.0f, 2000.0f, 300.0f}, {{1.0f}, {1.0f}, {0.0f}});
    setup_sublayers_in();
    EXPECT_EQ(sublayer_division.nlay_div, 2);
    EXPECT_EQ(nsub(), 10);
    EXPECT_EQ(layer_of(10), 2);
    EXPECT_FLOAT_EQ(thick(10), 100.0f);
}

// The outgoing path gets the division and the layer structure of the incoming one.
TEST_F(Sublayers, OutgoingPathCopiesTheDivision) {
    build(2, 100, 2000.0f, 1, 2);
    layers({1000.0f, 500.0f}, {{0.5f, 0.5f}, {0.0f, 1.0f}});
    model.lay.layer_comp(2, 1, 1) = 0.25f;
    setup_both();
    ASSERT_EQ(nsub(2), nsub(1));
    EXPECT_EQ(model.lay.nlayers(2), 2);
    EXPECT_EQ(model.lay.layer_comp(2, 1, 2), 0.25f);
    EXPECT_EQ(model.lay.thick(2, 2), 500.0f);
    EXPECT_EQ(model.lay.amnt(2, 2, 2), 1.0f);
    for (int k = 1; k <= nsub(); ++k) {
        EXPECT_EQ(thick(k, 2), thick(k, 1)) << k;
        EXPECT_EQ(layer_of(k, 2), layer_of(k, 1)) << k;
        EXPECT_EQ(amount(k, 2, 2), amount(k, 2, 1)) << k;
    }
}

// ---- Structure equation ------------------------------------------------------------------

namespace {

class EquationSublayers : public Sublayers {
protected:
    // Molecule 1 = element 2 alone carries the equation; elements: 1 matrix, 2 equation.
    void equation(const std::string& text) {
        build(2, 400);
        layers({1000.0f, 1000.0f}, {{1.0f, 0.0f}, {1.0f, 0.0f}});
        auto& mol = model.mol;
        mol.ngroups(1) = 1;
        mol.nels_group(1, 1) = 1;
        mol.iel_group(1, 1, 1) = 2;
        mol.mol_stoich(1, 1, 1) = 1.0f;
        mol.molsubcomp(1, 1) = 1.0f;
        structure_switches.structure_has_equation = true;
        structure_switches.equation_molecule = 1;
        static const std::vector<std::string> names = {"t",  "a0", "a1", "a2", "a3", "a4",
                                                       "a5", "a6", "a7", "a8", "a9"};
        std::string t = text;
        t.resize(275, ' ');
        std::string status = "     ";
        parse_formula(t, names, status);
        ASSERT_EQ(status, "ok   ");
        max_user_function(2000.0f, 100.0f);
    }
};

}  // namespace

TEST_F(EquationSublayers, ZeroEverywhereChangesNothing) {
    equation("0");
    setup_sublayers_in();
    EXPECT_EQ(nsub(), 2 + 20 + 10);
    for (int k = 2; k < nsub(); ++k) {
        EXPECT_EQ(amount(k, 1), 1.0f) << k;
        EXPECT_EQ(amount(k, 2), 0.0f) << k;
    }
    EXPECT_FALSE(model.rough.flag_formula_split(1));
}

TEST_F(EquationSublayers, OneEverywhereReplacesTheComposition) {
    equation("1");
    setup_sublayers_in();
    EXPECT_EQ(nsub(), 2 + 20 + 10);
    for (int k = 2; k < nsub(); ++k) {
        EXPECT_EQ(amount(k, 1), 0.0f) << k;
        EXPECT_FLOAT_EQ(amount(k, 2), 1.0f) << k;
    }
}

// A ramp t/1000 (clamped to 1): sub-layers across which it varies are split; the pieces of each
// layer add up to its thickness, the ranges of each layer cover exactly its pieces, and each
// piece gets the mean of the ramp over its depth (Simpson is exact for a straight line).
TEST_F(EquationSublayers, RampSplitsAndFillsTheMeanConcentration) {
    equation("t/1000");
    setup_sublayers_in();
    const int n = nsub();
    EXPECT_GT(n, 32);
    EXPECT_EQ(thick(n), 0.0f);
    EXPECT_TRUE(model.rough.flag_formula_split(1));
    EXPECT_FALSE(model.rough.flag_formula_split(2));  // constant 1 below 1000
    EXPECT_NEAR(layer_sum(1), 1000.0f, 0.05f);
    EXPECT_NEAR(layer_sum(2), 1000.0f, 0.05f);
    const auto& roi = secondary_arrays.roi_reallayer_formula;
    for (int j = 1; j <= 2; ++j) {
        int lo = 1000, hi = 0;
        for (int k = 2; k < n; ++k)
            if (layer_of(k) == j) lo = std::min(lo, k), hi = std::max(hi, k);
        EXPECT_EQ(roi(1, j, 1), lo) << j;
        EXPECT_EQ(roi(1, j, 2), hi) << j;
    }
    float top = 0.0f;
    for (int k = 2; k < n; ++k) {
        const float bottom = top + thick(k);
        const float c = std::min(1.0f, 0.5f * (top + bottom) / 1000.0f);
        EXPECT_NEAR(amount(k, 2), c, 2e-4f) << k;
        EXPECT_NEAR(amount(k, 1), 1.0f - c, 2e-4f) << k;
        top = bottom;
    }
}

// ERDA of an element of the equation molecule: every layer is divided, whatever the layer
// amounts say, and the cut follows the end of every layer.
TEST_F(EquationSublayers, ErdaOfTheEquationElementDividesEveryLayer) {
    equation("0.5");
    model.kind.flag_rbs(1) = false;
    model.kind.flag_erda(1) = true;
    model.elem.iel_recoil(1) = 2;  // amount 0 in both layers
    setup_sublayers_in();
    EXPECT_EQ(sublayer_division.nlay_div, 2);
    EXPECT_EQ(nsub(), 2 + 20 + 10);
    EXPECT_FLOAT_EQ(amount(5, 2), 0.5f);
}

// The pieces of the equation stop at inlays: the division ends on a real piece.
TEST_F(EquationSublayers, PiecesClippedAtInlays) {
    equation("t/1000");
    dimension_counts.inlays = 40;  // the arrays are larger; the division keeps to 40
    setup_sublayers_in();
    EXPECT_EQ(nsub(), 40);
    EXPECT_GT(thick(40), 0.0f);
    EXPECT_EQ(layer_of(40), 1);
    EXPECT_EQ(secondary_arrays.roi_reallayer_formula(1, 1, 2), 40);
}

// Each geometry keeps its own row of thicknesses; the layer numbers and amounts belong to
// the geometry set up last.
TEST_F(Sublayers, ThicknessRowsPerGeometry) {
    build(1, 100, 2000.0f, 2);
    model.stop.xdmin(2) = 200.0f;
    layers({1000.0f}, {{1.0f}});
    setup_sublayers_in();
    run_state.iong = 2;
    setup_sublayers_in();
    EXPECT_EQ(nsub(), 7);
    EXPECT_FLOAT_EQ(secondary_arrays.sublayer_thick(1, 11, 1), 100.0f);
    EXPECT_FLOAT_EQ(secondary_arrays.sublayer_thick(2, 6, 1), 200.0f);
    EXPECT_NEAR(secondary_arrays.ntot_int(1, 11, 1), 1000.0f, 1e-3f);
    EXPECT_NEAR(secondary_arrays.ntot_int(2, 6, 1), 1000.0f, 1e-3f);
}
