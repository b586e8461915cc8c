// The random moves of the sample and of the geometry parameters, driven by a scripted random
// stream: which deviates each move draws and in what order, and what each kind of move does
// to the layers, the curves and the calibration.
#include <gtest/gtest.h>

#include <cmath>

#include "fit/calib_moves.hpp"
#include "fit/fit_model_fixture.hpp"
#include "fit/sample_moves.hpp"
#include "input/geometry_setup.hpp"
#include "input/keyword_section.hpp"
#include "input/structure_file.hpp"
#include "model/model_codes.hpp"
#include "stopping/stopping_tables.hpp"
#include "util/formula.hpp"

namespace vyk::test {
namespace {

class Moves : public FitModel {
protected:
    void SetUp() override {
        FitModel::SetUp();
        fit_state.step_fraction = 0.5f;
        // Molecules 1..3 all mixed (no "d" molecule).
        structure_settings.n_varied_mols = 3;
        for (int m = 1; m <= 3; ++m) model.mlim.mols_mixed(m) = m;
    }
};

TEST_F(Moves, EverySwitchOffDrawsNothing) {
    layers({10, 20}, {1, 0, 0, 0, 1, 0});
    ScriptedDeviates d({}, {});
    transit_mcmc();
    EXPECT_EQ(d.order, "");
    EXPECT_EQ(thick(1), 10.0f);
    EXPECT_EQ(comp(2, 2), 1.0f);
}

TEST_F(Moves, ThicknessMoveDrawOrder) {
    // N = 3: one move (N div 15 + 1 = 1); layer int(0.5 3) + 1 = 2; exponent 0.8; d = v^1 g t;
    // neighbours give back when u > 0.8, each divisor with its own u.
    fit_settings.fit_thickness = 1;
    layers({100, 200, 300}, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    structure_settings.param_max = 1e32f;
    ScriptedDeviates d({0.3f, 0.5f, 0.8f, 0.9f, 0.5f, 0.5f}, {1.0f});
    transit_mcmc();
    EXPECT_EQ(d.order, "uuuguuu");
    const float step = 0.5f * 1.0f * 200.0f;  // v^(0.8 + 0.2) g thick(2)
    EXPECT_FLOAT_EQ(thick(2), 300.0f);
    EXPECT_FLOAT_EQ(thick(1), 100.0f - step / 2.0f);
    EXPECT_FLOAT_EQ(thick(3), 300.0f - step / 2.0f);
    EXPECT_FLOAT_EQ(model.lay.thick_int(3, 1), 100 - 50 + 300 + 250);
}

struct LayerCountCase {
    const char* what;
    int n;                     // layers before
    std::vector<float> u;      // scripted uniforms
    int limit;                 // layer_count_limit
    bool substrate;
    int want_n;
    bool changed;
    const char* order;
};

TEST_F(Moves, LayerCountMoves) {
    const LayerCountCase cases[] = {
        {"one layer: a merge does nothing", 1, {0.3f}, 100, false, 1, false, "u"},
        {"two layers: a merge does nothing", 2, {0.3f}, 100, false, 2, false, "u"},
        {"three layers: a merge of 2 and 3", 3, {0.3f, 0.9f}, 100, false, 2, true, "uu"},
        {"one layer splits in two", 1, {0.7f, 0.1f, 0.5f, 0.4f}, 100, false, 2, true, "uuuu"},
        {"one layer: no insertion", 1, {0.7f, 0.5f}, 100, false, 1, false, "uu"},
        {"insertion between layers", 3, {0.7f, 0.5f, 0.99f, 0.5f}, 100, false, 4, true, "uuuu"},
        {"at the limit neither split nor insertion", 3, {0.7f}, 3, false, 3, false, "u"},
        {"at the limit a merge still happens", 3, {0.2f, 0.5f}, 3, false, 2, true, "uu"},
        // At the limit with a substrate: no new layer above it, but its deviate is still drawn
        // (u = 0.01 would add one below the limit), so the next move's stream is unchanged.
        {"at the limit with a substrate: its deviate drawn, no layer", 3, {0.7f, 0.01f}, 3, true, 3,
         false, "uu"},
        {"new layer above the substrate", 2, {0.7f, 0.5f, 0.0f, 0.01f, 0.01f, 0.5f}, 100, true, 4,
         true, "uuuuuu"},
        {"one layer and a substrate: a layer above it", 1, {0.7f, 0.5f, 0.01f, 0.5f}, 100, true,
         2, true, "uuuu"},
    };
    for (const LayerCountCase& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<float> t, c;
        for (int l = 1; l <= k.n; ++l) {
            t.push_back(100.0f * l);
            for (int m = 1; m <= 3; ++m) c.push_back(m == (l - 1) % 3 + 1 ? 1.0f : 0.0f);
        }
        LayerArrays& lay = model.lay;
        lay.nlayers(1) = k.n;
        for (int l = 1; l <= k.n; ++l) {
            lay.thick(l, 1) = t[std::size_t(l - 1)];
            for (int m = 1; m <= 3; ++m) lay.layer_comp(m, l, 1) = c[std::size_t((l - 1) * 3 + m - 1)];
        }
        structure_settings.layer_count_limit = k.limit;
        structure_settings.structure_substrate_flag = k.substrate;
        structure_settings.param_min = 1.0f;
        ScriptedDeviates d(k.u, {});
        move_layer_count();
        EXPECT_EQ(lay.nlayers(1), k.want_n);
        EXPECT_EQ(fit_state.layers_changed, k.changed);
        EXPECT_EQ(d.order.substr(0, std::string(k.order).size()), k.order);
        float total = 0.0f;
        for (int l = 1; l <= lay.nlayers(1); ++l) {
            total += lay.thick(l, 1);
            float sum = 0.0f;
            for (int m = 1; m <= 3; ++m) sum += lay.layer_comp(m, l, 1);
            EXPECT_NEAR(sum, 1.0f, 1e-6) << "layer " << l;
        }
        if (!k.substrate && k.n > 0) {
            float before = 0.0f;
            for (float x : t) before += x;
            EXPECT_NEAR(total, before, 1e-3);  // merges, splits and insertions keep the total
        }
    }
}

TEST_F(Moves, InsertionReachesTheLastGap) {
    // u near 1 inserts between layers N - 1 and N (the range 1..N - 1).
    layers({100, 100, 100, 100}, {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1});
    structure_settings.param_min = 1.0f;
    ScriptedDeviates d({0.7f, 0.5f, 0.9999f, 1.0f}, {});
    move_layer_count();
    ASSERT_EQ(model.lay.nlayers(1), 5);
    EXPECT_FLOAT_EQ(comp(1, 4), 0.5f);  // the mean of layers 3 and 4 of before
    EXPECT_FLOAT_EQ(comp(3, 4), 0.5f);
    EXPECT_FLOAT_EQ(thick(4), 50.0f);   // (0.49 + 0.01) of the thinner neighbour
}

TEST_F(Moves, CompositionMoveOfAllOrNothingMolecules) {
    structure_settings.n_discrete_mols = 1;
    model.mlim.mols_whole_layer(1) = 1;
    structure_settings.n_varied_mols = 2;
    model.mlim.mols_mixed(1) = 2;
    model.mlim.mols_mixed(2) = 3;
    struct Case {
        const char* what;
        float c[3];
        std::vector<float> u;
        float want[3];
        bool paska;
    };
    // u: count, exponent, layer, flip test, then per mixed molecule (u, g).
    const Case cases[] = {
        {"pure d molecule without a flip stays", {1, 0, 0}, {0.1f, 0.5f, 0.5f, 0.9f}, {1, 0, 0}, false},
        {"a flip takes it out; the others share 1", {1, 0, 0}, {0.1f, 0.5f, 0.5f, 0.1f, 0.9f, 0.9f},
         {0, 0.5f, 0.5f}, false},
        {"a flip into an empty layer makes it pure", {0, 0.5f, 0.5f}, {0.1f, 0.5f, 0.5f, 0.1f},
         {1, 0, 0}, false},
        {"an inconsistent concentration is repaired", {0.5f, 0.5f, 0}, {0.1f, 0.5f, 0.5f, 0.1f},
         {1, 0, 0}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        layers({100}, {k.c[0], k.c[1], k.c[2]});
        log_.str("");
        ScriptedDeviates d(k.u, {0.0f, 0.0f});
        move_composition();
        for (int m = 1; m <= 3; ++m) EXPECT_FLOAT_EQ(comp(m, 1), k.want[m - 1]);
        EXPECT_EQ(log_.str().find("paska") != std::string::npos, k.paska);
    }
}

TEST_F(Moves, CrossSectionCurveMoves) {
    geo_keys.flag_fit_sigma = true;
    geo_keys.sigma_fit_element = 1;
    geo_keys.sigma_fit_geometry = 1;
    geometry_setup.e0_max = 1e9f;
    struct Case {
        int n;
        std::size_t draws;  // uniforms of one call with all steps taken (u < 0.5)
    };
    // 100 points: 3 moves of 9 uniforms (centre, discarded, step, two tests, four neighbours);
    // 49: one; 12: none (too short to move).
    const Case cases[] = {{100, 3 * 9}, {49, 9}, {12, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.n);
        model.xs.nnr(1, 1) = k.n;
        for (int p = 0; p <= k.n; ++p) {
            model.xs.xnr(p, 1, 1) = 100.0f * p;
            model.xs.ynr(p, 1, 1) = 1.0f;
        }
        ScriptedDeviates d(std::vector<float>(40, 0.3f), std::vector<float>(10, 1.0f));
        move_xsec();
        std::size_t u = 0;
        for (char ch : d.order) u += ch == 'u';
        EXPECT_EQ(u, k.draws);
        for (int p = 0; p <= 8; ++p) EXPECT_EQ(model.xs.ynr(p, 1, 1), 1.0f);
        for (int p = 0; p <= k.n; ++p) EXPECT_GE(model.xs.ynr(p, 1, 1), 1e-20f);
    }
}

TEST_F(Moves, StoppingCoefficientsStayWithinAFactor50) {
    stopping_options.flag_fit_stop = true;
    stopping_options.fit_stop_geo = 1;
    stopping_options.fit_stop_kind = 1;
    stopping_options.fit_stop_slot = 1;
    for (int c = 1; c <= 8; ++c) {
        model.stop.xmcoeffx(c) = 2.0f;
        model.stop.dmcoeff(c) = 100.0f;  // huge steps
        secondary_arrays.mcoeff(1, 1, 1, c) = 2.0f;
    }
    fit_state.step_fraction = 2.0f;
    for (int i = 0; i < 200; ++i) {
        transit_mcmc();
        for (int c = 1; c <= 8; ++c) {
            const float v = secondary_arrays.mcoeff(1, 1, 1, c);
            ASSERT_GE(v, 2.0f / 50.0f * (1 - 1e-6f));
            ASSERT_LE(v, 2.0f * 50.0f * (1 + 1e-6f));
            EXPECT_EQ(secondary_arrays.mcoeff(2, 1, 1, c), v);  // same ion (z1 0): copied
        }
    }
}

// The equation move of the annealing changes one fitted parameter and keeps it within its
// bounds, as the local search does; a held parameter is never chosen. The equation's a0 = 0.3
// has the bounds 0.29..0.31, a1 = 100 the bounds 90..110. With v = 0.5 a move multiplies the
// chosen parameter by 1 + 0.05 v^0.3 g; the uniform picks among the fitted parameters only.
TEST_F(Moves, EquationMoveChangesOnlyFittedParametersWithinTheirBounds) {
    structure_switches.structure_has_equation = true;
    structure_switches.equation_molecule = 1;
    structure_settings.n_formula_vars = 3;
    structure_settings.formula_vars(2, 2) = 0.29f;
    structure_settings.formula_vars(2, 3) = 0.31f;
    structure_settings.formula_vars(3, 2) = 90.0f;
    structure_settings.formula_vars(3, 3) = 110.0f;
    auto moved = [](float x, float g) { return x * (1.0f + 0.05f * std::pow(0.5f, 0.3f) * g); };
    struct Case {
        const char* what;
        int a0_fit, a1_fit;
        float u, g;
        float want_a0, want_a1;
        const char* order;
    };
    const Case cases[] = {
        // u = 0.9 of two parameters would be a1: of the one fitted it is a0.
        {"a0 fitted, a1 held: a0 moves, within its bounds", 1, 0, 0.9f, 0.1f, moved(0.3f, 0.1f), 100.0f, "ug"},
        {"a0 pushed above its upper bound stays at it", 1, 0, 0.9f, 1.0f, 0.31f, 100.0f, "ug"},
        {"a0 pushed below its lower bound stays at it", 1, 0, 0.1f, -1.0f, 0.29f, 100.0f, "ug"},
        {"a0 held, a1 fitted: a1 moves to its upper bound", 0, 1, 0.1f, 5.0f, 0.3f, 110.0f, "ug"},
        {"both fitted: u = 0.9 moves a1", 1, 1, 0.9f, 1.0f, 0.3f, moved(100.0f, 1.0f), "ug"},
        {"both held: nothing moves, nothing drawn", 0, 0, 0.9f, 1.0f, 0.3f, 100.0f, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        layers({10, 20}, {0, 1, 0, 0, 1, 0});
        formula_values_state.formula_values[1] = 0.3f;
        formula_values_state.formula_values[2] = 100.0f;
        structure_settings.formula_fit_flag(1) = k.a0_fit;
        structure_settings.formula_fit_flag(2) = k.a1_fit;
        ScriptedDeviates d({k.u}, {k.g});
        transit_mcmc();
        EXPECT_EQ(d.order, k.order);
        EXPECT_FLOAT_EQ(formula_values_state.formula_values[1], k.want_a0);
        EXPECT_FLOAT_EQ(formula_values_state.formula_values[2], k.want_a1);
    }
}

class CalibMoves : public FitModel {
protected:
    void SetUp() override {
        FitModel::SetUp();
        model.kind.n_roi(1) = 1;
        model.kind.roi_start(1, 1) = 100;
        model.kind.roi_end(1, 1) = 400;
        model.kind.n_roi(2) = 1;
        model.kind.roi_start(2, 1) = 100;
        model.kind.roi_end(2, 1) = 400;
        for (int g = 1; g <= G; ++g)
            for (int k = ExpPar::first; k <= ExpPar::last; ++k) {
                model.fitv.xparx(g, k, 1) = -1e30f;
                model.fitv.xparx(g, k, 2) = 1e30f;
                model.fitv.chpar(k, g) = 0.1f;
            }
        fit_state.step_fraction = 1.0f;
    }
    static double energy(int g, double c) {
        const FArray<float, 2>& p = model.geo.exp_par;
        return p(ExpPar::calib_offset, g) + p(ExpPar::calib_gain, g) * c + p(ExpPar::calib_quadratic, g) * c * c;
    }
};

TEST_F(CalibMoves, CompensationKeepsAShareOfTheMove) {
    // Geometry 1 (u 0.1 picks it), gain and offset and quadratic term fitted. Each case moves
    // one coefficient (the others' random geometries land on the unfitted geometry 2) and
    // compensates with another; at the drawn channel c the energy changes by (1 - f) times
    // what the move alone changes.
    struct Case {
        const char* what;
        int k;         // moved coefficient
        float w;       // test value
    };
    constexpr int Q = ExpPar::calib_quadratic, B = ExpPar::calib_gain, A = ExpPar::calib_offset;
    const Case cases[] = {{"q with the gain", Q, 0.1f}, {"q with the offset", Q, 0.5f},
                          {"gain with q", B, 0.1f},     {"gain with the offset", B, 0.5f},
                          {"offset with q", A, 0.1f},   {"offset with the gain", A, 0.5f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        FArray<float, 2>& p = model.geo.exp_par;
        p(B, 1) = 2.0f;
        p(A, 1) = 50.0f;
        p(Q, 1) = 1e-4f;
        for (int i : {B, A, Q}) model.rough.fit_par(i, 1) = true;
        const float fu = 0.4f, cu = 0.5f;  // f = 0.6, c = 250
        const float f = (fu + 0.5f) / 1.5f;
        const double c = 100.0 + 300.0 * cu;
        // Draws: x; then for the quadratic term, the gain and the offset in turn the geometry and, when it is geometry 1, the
        // move's f, c, w; then the yield factor's, the beam energy's, three angles' and the
        // resolution's geometries (2: not fitted); the polynomial part.
        std::vector<float> u = {0.5f};
        for (int kk : {Q, B, A}) {
            if (kk == k.k) {
                u.insert(u.end(), {0.1f, fu, cu, k.w});
            } else {
                u.push_back(0.9f);
            }
        }
        u.insert(u.end(), {0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f});
        const double before = energy(1, c);
        // The move alone: the same gauss on a copy.
        const float g = 1.0f, vx = 1.0f;
        double alone;
        {
            const float step = (k.k == A ? 0.5f : 0.4f) * vx * g * 0.1f;
            const double q = p(Q, 1), b = p(B, 1), a = p(A, 1);
            if (k.k == Q) alone = (a + b * c + q * (1 + step) * c * c) - before;
            else if (k.k == B) alone = (a + b * (1 + step) * c + q * c * c) - before;
            else alone = step;
        }
        ScriptedDeviates d(u, {g});
        transit_calib();
        EXPECT_NEAR(energy(1, c) - before, (1.0 - f) * alone, 5e-3 * std::abs(alone));
    }
}

TEST_F(CalibMoves, UnmarkedGeometryKeepsEveryEntry) {
    constexpr int B = ExpPar::calib_gain;
    for (int k = ExpPar::first; k <= ExpPar::last; ++k) model.geo.exp_par(k, 2) = 1.0f + k;
    model.rough.fit_par(B, 1) = true;
    model.geo.exp_par(B, 1) = 5.0f;
    model.fitv.xparx(1, B, 1) = 1.0f;
    model.fitv.xparx(1, B, 2) = 2.0f;  // out of its bounds before the call
    ScriptedDeviates d(std::vector<float>(30, 0.9f), {});
    transit_calib();
    for (int k = ExpPar::first; k <= ExpPar::last; ++k) EXPECT_EQ(model.geo.exp_par(k, 2), 1.0f + k);
    EXPECT_EQ(model.geo.exp_par(B, 1), 2.0f);  // clamped though not moved
}

}  // namespace
}  // namespace vyk::test
