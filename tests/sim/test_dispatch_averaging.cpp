// Roughness averaging: the points and weights of distribution-file and gamma layers, the
// accumulated channel range, and the brackets of the drivers. The spectra here are of no
// technique kind or a stopping-curve set, so no kernel runs and the stored spectrum is the
// weighted sum of the spectrum as set.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/dispatch_fixture.hpp"
#include "sim/technique_dispatch.hpp"
#include "sim/element_work.hpp"

namespace vyk::test {
namespace {

// Regularised lower incomplete gamma P(a, x) in double precision (series below a + 1,
// Lentz continued fraction above), for the expected weights.
double gamma_p(double a, double x) {
    if (x <= 0.0) return 0.0;
    const double lead = std::exp(a * std::log(x) - x - std::lgamma(a));
    if (x < a + 1.0) {
        double term = 1.0 / a, sum = term;
        for (int n = 1; n < 1000; ++n) {
            term *= x / (a + n);
            sum += term;
            if (term < sum * 1e-16) break;
        }
        return sum * lead;
    }
    double b = x + 1.0 - a, c = 1e300, d = 1.0 / b, h = d;
    for (int i = 1; i < 1000; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        d = 1.0 / d;
        c = b + an / c;
        const double del = d * c;
        h *= del;
        if (std::fabs(del - 1.0) < 1e-16) break;
    }
    return 1.0 - lead * h;
}

// x with P(a, x) = p, by bisection.
double gamma_quantile(double a, double p) {
    double lo = 0.0, hi = 10.0 * a + 100.0;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (gamma_p(a, mid) < p ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

class Averaging : public DispatchModel {
protected:
    void SetUp() override {
        DispatchModel::SetUp();
        model.lay.nlayers(1) = 2;
        model.lay.thick(1, 1) = 100.0f;
        model.lay.thick(2, 1) = 50.0f;
        for (int g = 1; g <= G; ++g)
            for (int c = 1; c <= NCH; ++c) {
                secondary_arrays.totspc(c, g) = 1.0f + g;
                for (int e = 1; e <= E; ++e) secondary_arrays.partial(e, c, g) = 0.5f * e;
            }
        run_state.iong = 1;
    }
    // Layer l from a distribution file with the given thicknesses (or offsets) and weights.
    void file_layer(int l, std::initializer_list<float> t, std::initializer_list<float> p,
                    const char* mode) {
        RoughnessArrays& r = model.rough;
        r.flag_rough_layer(l) = true;
        r.rough_npoints(l) = static_cast<int>(t.size());
        r.mode_roughdist(l) = mode;
        int j = 1;
        for (float v : t) r.thick_lay_roughdist(l, j++) = v;
        j = 1;
        for (float v : p) r.p_thick_lay_roughdist(l, j++) = v;
    }
    void average_spectrum() {
        init_element_work2();
        simulate_rough_layers(model.lay.nlayers(1));
        store_rough_spectra();
    }
};

TEST_F(Averaging, TwoFileLayersMakeEveryCombination) {
    // 3 x 4 points with weights summing to 6 and 100: the stored spectrum is 600 times the
    // spectrum (the weights are not renormalised).
    file_layer(1, {-10, 0, 10}, {1, 2, 3}, " ");
    file_layer(2, {20, 40, 60, 80}, {10, 20, 30, 40}, "t");
    model.lay.thick0(1) = 100.0f;
    model.lay.thick0(2) = 50.0f;
    simulate_rough_layers(2);
    // The last combination: layer 1's last offset, layer 2's last absolute thickness.
    EXPECT_FLOAT_EQ(model.lay.thick(1, 1), 110.0f);
    EXPECT_FLOAT_EQ(model.lay.thick(2, 1), 80.0f);
    EXPECT_FLOAT_EQ(model.lay.p_thick_lay(1), 3.0f);
    EXPECT_FLOAT_EQ(model.lay.p_thick_lay(2), 40.0f);
    EXPECT_FLOAT_EQ(averaging_state.rough_weight, 120.0f);

    model.lay.thick(1, 1) = 100.0f;  // the bracket saves the nominal thicknesses
    model.lay.thick(2, 1) = 50.0f;
    average_spectrum();
    for (int c = 1; c <= NCH; ++c) EXPECT_FLOAT_EQ(secondary_arrays.totspc(c, 1), 600.0f * 2.0f);
    EXPECT_FLOAT_EQ(model.lay.thick(1, 1), 100.0f);
    EXPECT_FLOAT_EQ(model.lay.thick(2, 1), 50.0f);
}

TEST_F(Averaging, OffsetsBelowZeroThicknessGiveTheFloor) {
    file_layer(1, {-150}, {1}, " ");
    model.rough.rough_npoints(1) = 2;  // a second point, the same as the first
    model.rough.thick_lay_roughdist(1, 2) = -150.0f;
    model.rough.p_thick_lay_roughdist(1, 2) = 1.0f;
    model.lay.thick0(1) = 100.0f;
    model.lay.thick0(2) = 50.0f;
    simulate_rough_layers(2);
    EXPECT_FLOAT_EQ(model.lay.thick(1, 1), 0.001f);
    EXPECT_FLOAT_EQ(model.lay.thick(2, 1), 50.0f);  // one point: its nominal thickness
    EXPECT_FLOAT_EQ(model.lay.p_thick_lay(2), 1.0f);
}

TEST_F(Averaging, GammaLayerWeights) {
    // Thickness 100 with standard deviation 20: shape 25, rate 0.25. Three intervals up to
    // 0.3, 0.7 and 1 of the range between the 1e-4 and 1 - 1e-4 quantiles.
    RoughnessArrays& r = model.rough;
    r.flag_rough_layer(1) = true;
    r.flag_gamma_layer(1) = true;
    r.rough_npoints(1) = 3;
    r.roughpar(1, 1) = 20.0f;
    const double limits[] = {0.3, 0.7, 1.0}, centres[] = {0.15, 0.5, 0.85};
    for (int j = 1; j <= 3; ++j) {
        r.x_gamma_limits(1, j) = static_cast<float>(limits[j - 1]);
        r.x_gamma_center(1, j) = static_cast<float>(centres[j - 1]);
    }
    model.lay.thick0(1) = 100.0f;
    model.lay.thick0(2) = 50.0f;
    simulate_rough_layers(2);
    EXPECT_FLOAT_EQ(r.alfa_gamma(1), 25.0f);
    EXPECT_FLOAT_EQ(r.beta_gamma(1), 0.25f);

    const double a = 25.0, beta = 0.25, tol = 1e-4;
    const double t_lo = gamma_quantile(a, tol) / beta, t_hi = gamma_quantile(a, 1 - tol) / beta;
    double cum[4] = {0, 0, 0, 0};
    for (int j = 1; j <= 3; ++j) cum[j] = gamma_p(a, beta * (t_lo + limits[j - 1] * (t_hi - t_lo)));
    const double w1 = cum[1] + tol, w2 = cum[2] - w1, w3 = cum[3] + tol - cum[2];
    EXPECT_NEAR(model.lay.thick(1, 1), t_lo + 0.85 * (t_hi - t_lo), 2e-3);
    EXPECT_NEAR(model.lay.p_thick_lay(1), w3, 2e-5);
    EXPECT_NEAR(w1 + w2 + w3, 1.0, 1e-9);

    // Every point's weight: the stored spectrum is their sum, and each point adds w_j.
    model.lay.thick(1, 1) = 100.0f;
    average_spectrum();
    EXPECT_NEAR(secondary_arrays.totspc(1, 1), 2.0 * (w1 + w2 + w3), 1e-4);
    r.rough_npoints(1) = 2;  // two points: the second weight is P(l2) - P(l1) - tol
    average_spectrum();
    EXPECT_NEAR(secondary_arrays.totspc(1, 1), 2.0 * (w1 + (cum[2] + tol - w1)), 1e-4);
}

struct RangeCase {
    const char* what;
    bool rbs, erda, sims;
    int lo, hi;           // channels kept (others come back 0)
    bool partial_averaged;
};

TEST_F(Averaging, AccumulatedChannels) {
    const RangeCase cases[] = {
        {"RBS: fit range and element spectra", true, false, false, 3, 9, true},
        {"ERDA: fit range, element spectra as they were", false, true, false, 3, 9, false},
        {"SIMS: every channel", false, false, true, 1, NCH, false},
    };
    for (const RangeCase& k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        model.kind.flag_rbs(1) = k.rbs;
        model.kind.flag_erda(1) = k.erda;
        model.kind.flag_sims(1) = k.sims;
        model.kind.roi_start(1, 1) = 3;
        model.kind.roi_end(1, 1) = 9;
        geometry_scan.flag_fitsc = true;
        file_layer(1, {0}, {1}, " ");  // one point of weight 1
        // Twice: the element spectra must not keep the first average's sums.
        simulate_all_spectra_moves();
        simulate_all_spectra_moves();
        for (int c = 1; c <= NCH; ++c) {
            const bool in = c >= k.lo && c <= k.hi;
            EXPECT_FLOAT_EQ(secondary_arrays.totspc(c, 1), in ? 2.0f : 0.0f) << c;
            const float p = k.partial_averaged ? (in ? 1.0f : 0.0f) : 1.0f;
            EXPECT_FLOAT_EQ(secondary_arrays.partial(2, c, 1), p) << c;
        }
    }
}

TEST_F(Averaging, MovesAverageEverySpectrumInOneRecursion) {
    // Weights 1 and 3 on layer 2; every spectrum is cleared before and stored after, and the
    // inclusion composition is derived at each point.
    file_layer(2, {-5, 5}, {1, 3}, " ");
    for (int g = 1; g <= G; ++g) secondary_arrays.totspc_tot(2, g) = 99.0f;
    model.mol.ngroups(1) = 1;
    model.mol.nels_group(1, 1) = 1;
    model.mol.iel_group(1, 1, 1) = 2;
    model.mol.mol_stoich(1, 1, 1) = 1.0f;
    model.mol.molsubcomp(1, 1) = 1.0f;
    model.lay.layer_comp(1, 2, 1) = 1.0f;
    simulate_all_spectra_moves();
    for (int g = 1; g <= G; ++g)
        for (int c = 1; c <= NCH; ++c) EXPECT_FLOAT_EQ(secondary_arrays.totspc(c, g), 4.0f * (1 + g));
    EXPECT_FLOAT_EQ(model.lay.amnt(2, 2, 1), 1.0f);
    EXPECT_FLOAT_EQ(model.lay.thick(2, 1), 50.0f);
    EXPECT_EQ(run_state.iong, G + 1);
}

TEST_F(Averaging, ActiveLayerLoopInsideRoughness) {
    // Rough weights 1 and 3, active-layer weights 0.5 and 1.5 (sum 2). No kernel rewrites the
    // spectrum here, so each loop doubles what the last one left: the first rough point
    // accumulates 1 x (2 x 2), the second 3 x (2 x 4): 28. The loop runs inside the roughness
    // point, before that point's accumulation.
    file_layer(1, {-5, 5}, {1, 3}, " ");
    model.geo.loop_function(1) = true;
    model.geo.loop_deltfoil_n(1) = 2;
    model.geo.p_thick_active(1, 1) = 0.5f;
    model.geo.p_thick_active(1, 2) = 1.5f;
    secondary_arrays.flag_recalc_geo(1) = true;
    simulate_all_spectra();
    EXPECT_FLOAT_EQ(secondary_arrays.totspc(5, 1), 28.0f);
    EXPECT_FLOAT_EQ(model.lay.thick(1, 1), 100.0f);
    EXPECT_EQ(run_state.iong, 1);
}

TEST_F(Averaging, LatentYieldsOfTheSpectrumsElements) {
    // ERDA spectrum of recoil element 2 with the Bayesian arrays: yields averaged over the fit
    // range, channel bounds widened to cover every point, only element 2 stored back.
    bayes_switches.bi_flag = true;
    model.kind.flag_erda(1) = true;
    model.elem.iel_recoil(1) = 2;
    model.kind.roi_start(1, 1) = 2;
    model.kind.roi_end(1, 1) = 5;
    SecondaryArrays& sa = secondary_arrays;
    for (int e = 1; e <= E; ++e)
        for (int c = 1; c <= NCH; ++c) sa.b_ijk(1, e, 1, c) = 1.0f;
    sa.b_ijk_index(1, 2, 1, 1) = 4;
    sa.b_ijk_index(1, 2, 1, 2) = 6;
    sa.b_ijk_index(1, 3, 1, 1) = 4;
    file_layer(1, {0, 1}, {0.25f, 0.5f}, " ");
    geometry_scan.flag_fitsc = true;
    simulate_all_spectra_moves();
    for (int c = 1; c <= NCH; ++c) {
        EXPECT_FLOAT_EQ(sa.b_ijk(1, 2, 1, c), (c >= 2 && c <= 5) ? 0.75f : 0.0f) << c;
        EXPECT_FLOAT_EQ(sa.b_ijk(1, 3, 1, c), 1.0f) << c;  // another element: untouched
    }
    EXPECT_EQ(sa.b_ijk_index(1, 2, 1, 1), 4);
    EXPECT_EQ(sa.b_ijk_index(1, 2, 1, 2), 6);
    EXPECT_EQ(sa.b_ijk_index(1, 3, 1, 1), 4);
}

TEST_F(Averaging, PixeLinesAveraged) {
    model.kind.flag_pixe(1) = true;
    PixeLineFit& f = model.pixe.PIXEFIT(1, 2);
    f.yield[1] = 4.0;   // Ka: averaged
    f.yield[23] = 1.0;  // Mg: averaged
    f.yield[0] = 7.0;   // not a line slot: left alone
    file_layer(1, {0, 1}, {0.25f, 0.5f}, " ");
    geometry_scan.flag_fitsc = true;
    simulate_all_spectra_moves();
    EXPECT_DOUBLE_EQ(f.yield[1], 3.0);
    EXPECT_DOUBLE_EQ(f.yield[23], 0.75);
    EXPECT_DOUBLE_EQ(f.yield[0], 7.0);
}

}  // namespace
}  // namespace vyk::test
