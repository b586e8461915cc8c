// The clamps of single fitted quantities and the layer rules, on small hand-made layers.
#include <gtest/gtest.h>

#include <cmath>

#include "fit/fit_clamps.hpp"
#include "fit/layer_rules.hpp"
#include "fit/fit_model_fixture.hpp"
#include "input/structure_file.hpp"
#include "util/formula.hpp"

namespace vyk::test {
namespace {

class Clamps : public FitModel {};

TEST_F(Clamps, MultipleScatteringPolynomialBandsAndTie) {
    struct Case {
        const char* what;
        int type, cut;
        float m[4], want[3];
        bool tied;
    };
    // Tolerance 0.5 around references 2, -1, 0: bands [1, 3], [-1.5, -0.5], [0, 0].
    const Case cases[] = {
        {"5, 0, 0.3 become 3, -0.5, 0 and m4 meets the cut-off", 1, 10, {5, 0, 0.3f, 7}, {3, -0.5f, 0}, true},
        {"within the bands nothing moves but m4", 1, 4, {2.5f, -1.2f, 0, 7}, {2.5f, -1.2f, 0}, true},
        {"no cut-off channel: banded, m4 kept", 1, 0, {5, 0, 0.3f, 7}, {3, -0.5f, 0}, false},
        {"free coefficients are left alone", 2, 10, {5, 0, 0.3f, 7}, {5, 0, 0.3f}, false},
    };
    fit_settings.extra_step_default = 0.5f;
    PileupArrays& p = model.pile;
    const float ref[3] = {2, -1, 0};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (int c = 1; c <= 3; ++c) p.xmspolyx(1, c, 2) = ref[c - 1];
        for (int c = 1; c <= 4; ++c) p.mspoly(1, c, 2) = k.m[c - 1];
        p.type_mspoly(1, 2) = k.type;
        p.ch_cutoff(1, 2) = k.cut;
        p.val_cutoff(1, 2) = 1.0f;
        clamp_mspoly(1, 2);
        for (int c = 1; c <= 3; ++c) EXPECT_FLOAT_EQ(p.mspoly(1, c, 2), k.want[c - 1]);
        if (k.tied) {
            const double n = k.cut;
            const double P = p.mspoly(1, 1, 2) + p.mspoly(1, 2, 2) * n + p.mspoly(1, 3, 2) * n * n +
                             p.mspoly(1, 4, 2) * n * n * n;
            EXPECT_NEAR(P, 1.0, 1e-5);
        } else {
            EXPECT_EQ(p.mspoly(1, 4, 2), 7.0f);
        }
    }
}

TEST_F(Clamps, CompositionSharesTheDeficitWithinLimits) {
    struct Case {
        const char* what;
        float before[3], max3;
        float want[3];
    };
    const Case cases[] = {
        {"summing to 1: unchanged", {0.2f, 0.3f, 0.5f}, 1, {0.2f, 0.3f, 0.5f}},
        {"negative first becomes 0: nothing shared from it, the deficit divided out",
         {-0.2f, 0.3f, 0.5f}, 1, {0, 0.375f, 0.625f}},
        // Deficit 0.4 shared from molecule 3 down: 3 fills to its limit 0.6, 2 takes the rest.
        {"filled only to maxconc", {0.1f, 0.2f, 0.3f}, 0.6f, {0.1f, 0.3f, 0.6f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        layers({100}, {k.before[0], k.before[1], k.before[2]});
        model.mlim.maxconc(3) = k.max3;
        clamp_composition(1, 1);
        for (int m = 1; m <= 3; ++m) EXPECT_NEAR(comp(m, 1), k.want[m - 1], 1e-6);
    }
}

// The clamp of a SIMS sensitivity function c1 + c2 c + c3 c² after a fitted coefficient moved:
// only fitted coefficients are brought within their bounds and kept from below 0; a held one
// keeps the file's value, also where its bounds are 0 0 (no limits) or exclude it; a fitted one
// with bounds 0 0 has no limits either. Of the rule c3 >= -0.5 c2 the fitted one of the two
// gives way, within its own bounds.
TEST_F(Clamps, SensitivityFunctionClampsOnlyFittedCoefficients) {
    struct Case {
        const char* what;
        float v[3], lo[3], hi[3];
        int fit[3];
        float want[3];
    };
    const Case cases[] = {
        {"c1 moved, c2 and c3 held with bounds 0 0: kept", {1.003f, 0.5f, 0.3f}, {0, 0, 0}, {2, 0, 0}, {1, 0, 0},
         {1.003f, 0.5f, 0.3f}},
        {"c1 moved beyond its bound, the held ones outside theirs", {2.5f, 0.5f, 0.3f}, {0, 1, 1}, {2, 2, 2},
         {1, 0, 0}, {2.0f, 0.5f, 0.3f}},
        {"every coefficient fitted: each within its bounds", {2.5f, 0.5f, 0.3f}, {0, 0, 0}, {2, 0.4f, 0.2f},
         {1, 1, 1}, {2.0f, 0.4f, 0.2f}},
        {"a held c1 below 0 is kept; a fitted c2 below 0 becomes 0", {-0.5f, -0.1f, 0.0f}, {-1, -1, 0}, {1, 1, 0},
         {0, 1, 0}, {-0.5f, 0.0f, 0.0f}},
        {"c3 fitted gives way to c2", {1, 0.4f, -0.5f}, {0, 0, -1}, {2, 1, 1}, {0, 0, 1}, {1, 0.4f, -0.2f}},
        {"c3 held: the fitted c2 gives way", {1, 0.4f, -0.5f}, {0, 0, 0}, {2, 2, 0}, {0, 1, 0}, {1, 1.0f, -0.5f}},
        // Bounds 0 0 of a fitted coefficient are no limits, as they are of a held one.
        {"c1 fitted with bounds 0 0 keeps its value", {1.2f, 0.5f, 0.3f}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0},
         {1.2f, 0.5f, 0.3f}},
        // The fitted one of c2 and c3 gives way within its own bounds, never past them.
        {"c3 held: c2 gives way up to its upper bound", {1, 0.4f, -0.5f}, {0, 0, 0}, {2, 0.8f, 0}, {0, 1, 0},
         {1, 0.8f, -0.5f}},
        {"c2 started above its upper bound: brought within it, the held c3 does not raise it past",
         {1, 0.8f, -0.3f}, {0, 0, 0}, {2, 0.5f, 0}, {0, 1, 0}, {1, 0.5f, -0.3f}},
        {"c3 fitted up to its upper bound, then the fitted c2", {1, 0.4f, -0.5f}, {0, 0, -1}, {2, 2, -0.3f},
         {0, 1, 1}, {1, 0.6f, -0.3f}},
    };
    FArray<float, 3>& s = model.xs.vals_sigma_function;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (int j = 1; j <= 3; ++j) {
            s(1, j, 1) = k.v[j - 1];
            s(1, j, 2) = k.lo[j - 1];
            s(1, j, 3) = k.hi[j - 1];
            model.xs.change_sigma_function(1, j) = k.fit[j - 1];
        }
        clamp_sigma_function(1);
        for (int j = 1; j <= 3; ++j) EXPECT_FLOAT_EQ(s(1, j, 1), k.want[j - 1]) << j;
    }
}

TEST_F(Clamps, SmallClampsOfOneValue) {
    // Equation parameter with crossed bounds: the upper one wins.
    structure_settings.formula_vars(3, 2) = 2.0f;
    structure_settings.formula_vars(3, 3) = 1.0f;
    formula_values_state.formula_values[2] = 5.0f;
    clamp_fit_param(3);
    EXPECT_EQ(formula_values_state.formula_values[2], 1.0f);
    // Bounds 0 0: no limits, the value as it is.
    structure_settings.formula_vars(3, 2) = 0.0f;
    structure_settings.formula_vars(3, 3) = 0.0f;
    formula_values_state.formula_values[2] = 0.3f;
    clamp_fit_param(3);
    EXPECT_EQ(formula_values_state.formula_values[2], 0.3f);

    // SIMS response, every parameter fitted: parameter 3 not below -0.5 times parameter 2.
    FArray<float, 3>& s = model.xs.vals_sigma_function;
    for (int j = 1; j <= 3; ++j) {
        s(1, j, 2) = -10.0f;
        s(1, j, 3) = 10.0f;
        model.xs.change_sigma_function(1, j) = 1;
    }
    s(1, 1, 1) = -1.0f;
    s(1, 2, 1) = 4.0f;
    s(1, 3, 1) = -3.0f;
    clamp_sigma_function(1);
    EXPECT_EQ(s(1, 1, 1), 0.0f);
    EXPECT_EQ(s(1, 3, 1), -2.0f);

    // Inclusion fraction: the limit arrays hold no entry nmols + 1 here, so 0..1.
    const float f[] = {-0.05f, 0.3f, 1.9f}, want[] = {0.0f, 0.3f, 1.0f};
    for (int i = 0; i < 3; ++i) {
        model.rough.fvol_sphere(1) = f[i];
        clamp_conc_limits(1);
        EXPECT_EQ(model.rough.fvol_sphere(1), want[i]);
    }

    // Thickness-distribution probabilities all 0: the changed point becomes 1.
    model.rough.rough_npoints(1) = 3;
    for (int k = 1; k <= 3; ++k) model.rough.p_thick_lay_roughdist(1, k) = 0.0f;
    model.rough.p_thick_lay_roughdist(1, 2) = -0.5f;
    clamp_roughdist_probs(1, 2);
    EXPECT_EQ(model.rough.p_thick_lay_roughdist(1, 1), 0.0f);
    EXPECT_EQ(model.rough.p_thick_lay_roughdist(1, 2), 1.0f);

    // Layer roughness at most half the thickness unless the layer is distribution-averaged.
    structure_settings.structure_line_mode = 1;
    model.rough.fit_roughpar(1, 1) = 1;
    layers({100}, {1, 0, 0});
    for (bool flagged : {false, true}) {
        model.rough.flag_rough_layer(1) = flagged;
        model.rough.roughpar(1, 1) = 80.0f;
        clamp_roughpar(1, 1);
        EXPECT_EQ(model.rough.roughpar(1, 1), flagged ? 80.0f : 50.0f);
    }
}

TEST_F(Clamps, CrossSectionPointKeepsTheProductRising) {
    FArray<float, 3>& x = model.xs.xnr;
    FArray<float, 3>& y = model.xs.ynr;
    model.xs.nnr(1, 1) = 3;
    const float xs[] = {100, 200, 400};
    for (int p = 1; p <= 3; ++p) x(p, 1, 1) = xs[p - 1];
    // x y = 100, 20 (too low), 400: raised to 100 / 200.
    y(1, 1, 1) = 1.0f;
    y(2, 1, 1) = 0.1f;
    y(3, 1, 1) = 1.0f;
    update_xsec_point(2, 1, 1);
    EXPECT_FLOAT_EQ(y(2, 1, 1), 0.5f);
    // Too high against the next (x y = 1000 > 400): lowered to 400 / 200; both tests use the
    // entry value, the second decides.
    y(2, 1, 1) = 5.0f;
    update_xsec_point(2, 1, 1);
    EXPECT_FLOAT_EQ(y(2, 1, 1), 2.0f);
    // The last point looks back only.
    y(3, 1, 1) = 0.01f;
    update_xsec_point(3, 1, 1);
    EXPECT_FLOAT_EQ(y(3, 1, 1), 1.0f);
}

class LayerRules : public FitModel {};

TEST_F(LayerRules, MergeOfTwoLayers) {
    struct Case {
        const char* what;
        float t1, t2;
        float c1, c2;  // molecule 1 in the two layers (molecule 2 the rest)
        int discrete;  // molecule marked "d" (0: none)
        float want_thick, want_c1;
    };
    const Case cases[] = {
        {"10 and 30 at 1.0 and 0.2 give 40 at 0.4", 10, 30, 1.0f, 0.2f, 0, 40, 0.4f},
        {"two layers of no thickness: plain means", 0, 0, 1.0f, 0.2f, 0, 0, 0.6f},
        {"a d molecule present makes the layer pure", 10, 30, 1.0f, 0.2f, 2, 40, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        layers({k.t1, k.t2, 50}, {k.c1, 1 - k.c1, 0, k.c2, 1 - k.c2, 0, 0, 0, 1});
        model.lay.sl_thick(1) = 1.0f;
        model.lay.sl_thick(2) = 3.0f;
        model.lay.sl_thick(3) = 7.0f;
        structure_settings.n_discrete_mols = k.discrete ? 1 : 0;
        model.mlim.mols_whole_layer(1) = k.discrete;
        fit_state.layers_changed = false;
        merge_layers(1);
        EXPECT_TRUE(fit_state.layers_changed);
        EXPECT_EQ(model.lay.nlayers(1), 2);
        EXPECT_FLOAT_EQ(thick(1), k.want_thick);
        EXPECT_NEAR(comp(1, 1), k.want_c1, 1e-6);
        EXPECT_FALSE(std::isnan(model.lay.sl_thick(1)));
        EXPECT_FLOAT_EQ(thick(2), 50.0f);  // the substrate moved up
        EXPECT_EQ(comp(3, 2), 1.0f);
        EXPECT_EQ(model.lay.sl_thick(2), 7.0f);
    }
}

TEST_F(LayerRules, DepthLimitsOfAllOrNothingMolecules) {
    // Molecule 1 marked "d", allowed from depth 0 to 100; molecule 3 allowed everywhere.
    structure_settings.n_discrete_mols = 1;
    model.mlim.mols_whole_layer(1) = 1;
    model.mlim.maxdepth(1) = 100.0f;
    struct Case {
        const char* what;
        int layer;
        float c[3], max3;
        float want[3];
    };
    const Case cases[] = {
        {"inside its range: the layer turns pure", 1, {0.5f, 0.5f, 0}, 1e32f, {1, 0, 0}},
        {"outside: it leaves and the rest renormalises", 2, {0.5f, 0.25f, 0.25f}, 1e32f, {0, 0.5f, 0.5f}},
        {"alone outside: the first molecule whose range holds the layer", 2, {1, 0, 0}, 1e32f, {0, 1, 0}},
        {"alone outside and nobody may be there: it stays", 2, {1, 0, 0}, 50, {1, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        layers({100, 100}, {1, 0, 0, k.c[0], k.c[1], k.c[2]});
        if (k.layer == 1) layers({100, 100}, {k.c[0], k.c[1], k.c[2], 0, 0, 1});
        const bool nobody = k.max3 < 100;
        model.mlim.maxdepth(2) = nobody ? 50.0f : 1e32f;
        model.mlim.maxdepth(3) = k.max3;
        apply_depth_limits(k.layer);
        for (int m = 1; m <= 3; ++m) EXPECT_FLOAT_EQ(comp(m, k.layer), k.want[m - 1]);
    }
}

TEST_F(LayerRules, ConcentrationLimitsMoveTheExcessInMoleculeOrder) {
    structure_settings.n_conc_limited_mols = 1;
    model.mlim.mols_conc_limits(1) = 1;
    model.mlim.maxconc(1) = 0.5f;
    model.mlim.maxconc(2) = 0.3f;  // room for 0.1 only
    layers({100}, {0.7f, 0.2f, 0.1f});
    apply_conc_limits(1, 0.0f, 100.0f);
    EXPECT_FLOAT_EQ(comp(1, 1), 0.5f);
    EXPECT_FLOAT_EQ(comp(2, 1), 0.3f);
    EXPECT_FLOAT_EQ(comp(3, 1), 0.2f);

    // A range starting 0.0005 below the layer's top: clamped, but no share for it.
    model.mlim.maxconc(2) = 1.0f;
    model.mlim.mindepth(1) = 10.0005f;
    layers({10, 100}, {0, 1, 0, 0.7f, 0.2f, 0.1f});
    apply_conc_limits(2, 10.0f, 110.0f);
    EXPECT_FLOAT_EQ(comp(1, 2), 0.5f);
    EXPECT_FLOAT_EQ(comp(2, 2), 0.4f);
    EXPECT_FLOAT_EQ(comp(3, 2), 0.1f);
}

TEST_F(LayerRules, ProfileConstraintCheck) {
    struct Case {
        const char* what;
        float maxdepth1, minconc2;
        bool in_depth_list, in_depth_flag;
        int want;
    };
    const Case cases[] = {
        {"no ranges and no limits", 1e32f, 0, false, false, 0},
        {"molecule 1 below its range", 150, 0, true, false, 1},
        {"molecule 2 absent under a minimum, even when limits hold only where present", 1e32f, 0.1f,
         false, true, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        layers({100, 100}, {0.5f, 0.5f, 0, 0.5f, 0, 0.5f});
        model.mlim.maxdepth(1) = k.maxdepth1;
        structure_settings.n_depth_limited_mols = k.in_depth_list ? 1 : 0;
        model.mlim.mols_depth_limits(1) = 1;
        model.mlim.minconc(2) = k.minconc2;
        structure_settings.n_conc_limited_mols = k.minconc2 > 0 ? 1 : 0;
        model.mlim.mols_conc_limits(1) = 2;
        model.mlim.flag_conc_limitsindepth(2) = k.in_depth_flag;
        fit_settings.constraint_violation = 7;
        check_profile_constraints();
        EXPECT_EQ(fit_settings.constraint_violation, k.want);
        if (k.in_depth_flag) {
            apply_conc_limits(2, 100, 200);  // left absent by the clamp
            EXPECT_EQ(comp(2, 2), 0.0f);
        }
    }
}

}  // namespace
}  // namespace vyk::test
