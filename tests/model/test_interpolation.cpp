#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "model/energy_calibration.hpp"
#include "model/interpolation.hpp"

namespace vyk {
namespace {

void reset_all() {
    reset_sample_model();
    release_secondary_arrays();
    reset_dimension_counts();
    reset_run_settings();
    reset_calibration_state();
}

// ---- Straight line and hinted lookups ------------------------------------------------------

TEST(LinearInterp, InterpolatesExtrapolatesAndAveragesEqualAbscissae) {
    struct Case {
        float x1, y1, x2, y2, x, expected;
    };
    const Case cases[] = {
        {1, 2, 3, 6, 2, 4},     // between the points
        {1, 2, 3, 6, 5, 10},    // beyond the second point
        {1, 2, 3, 6, -1, -2},   // before the first point
        {3, 6, 1, 2, 0, 0},     // points given in the other order
        {3, 1, 3, 5, 3, 3},     // x1 = x2: the mean, whatever x
        {3, 1, 3, 5, -40, 3},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(linear_interp(c.x1, c.y1, c.x2, c.y2, c.x), c.expected) << c.x;
}

// y = x² at the nodes, so the interval used shows in the result.
const std::vector<float> asc_x = {1, 2, 4, 8};
const std::vector<float> asc_y = {1, 4, 16, 64};

TEST(HintedInterpolation, UpwardSearchKeepsTheIntervalAndWalksForward) {
    int hint = 1, flag = 7;
    EXPECT_FLOAT_EQ(interp_hint_up(asc_x, asc_y, 3.0f, hint, 4, flag), 10.0f);
    EXPECT_EQ(hint, 2);
    EXPECT_EQ(flag, 0);
    EXPECT_FLOAT_EQ(interp_hint_up(asc_x, asc_y, 5.0f, hint, 4, flag), 28.0f);
    EXPECT_EQ(hint, 3);
    // Exactly on a node, hint at that node.
    hint = 2;
    EXPECT_FLOAT_EQ(interp_hint_up(asc_x, asc_y, 2.0f, hint, 4, flag), 4.0f);
    EXPECT_EQ(hint, 2);
    // Below and above the table: end values, flags, hint unchanged.
    EXPECT_FLOAT_EQ(interp_hint_up(asc_x, asc_y, 0.5f, hint, 4, flag), 1.0f);
    EXPECT_EQ(flag, -1);
    EXPECT_EQ(hint, 2);
    EXPECT_FLOAT_EQ(interp_hint_up(asc_x, asc_y, 9.0f, hint, 4, flag), 64.0f);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(hint, 2);
    // A hint past the value finds nothing.
    hint = 3;
    EXPECT_FLOAT_EQ(interp_hint_up(asc_x, asc_y, 3.0f, hint, 4, flag), 0.0f);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(hint, 3);
    // A hint outside the table finds nothing and reads nothing outside it.
    hint = 9;
    EXPECT_FLOAT_EQ(interp_hint_up(asc_x, asc_y, 3.0f, hint, 4, flag), 0.0f);
    EXPECT_EQ(hint, 9);
}

TEST(HintedInterpolation, DownwardSearchUsesTheUpperIndex) {
    int hint = 4, flag = 7;
    EXPECT_FLOAT_EQ(interp_hint_down(asc_x, asc_y, 3.0f, hint, 4, flag), 10.0f);
    EXPECT_EQ(hint, 3);
    EXPECT_EQ(flag, 0);
    EXPECT_FLOAT_EQ(interp_hint_down(asc_x, asc_y, 1.5f, hint, 4, flag), 2.5f);
    EXPECT_EQ(hint, 2);
    // Out of range: the end value with its flag, hint unchanged.
    hint = 4;
    EXPECT_FLOAT_EQ(interp_hint_down(asc_x, asc_y, 0.5f, hint, 4, flag), 1.0f);
    EXPECT_EQ(flag, -1);
    EXPECT_EQ(hint, 4);
    EXPECT_FLOAT_EQ(interp_hint_down(asc_x, asc_y, 10.0f, hint, 4, flag), 64.0f);
    EXPECT_EQ(flag, 1);
    // A hint below the value finds nothing.
    hint = 2;
    EXPECT_FLOAT_EQ(interp_hint_down(asc_x, asc_y, 5.0f, hint, 4, flag), 0.0f);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(hint, 2);
}

TEST(HintedInterpolation, DescendingTable) {
    const std::vector<float> x = {8, 4, 2, 1};
    const std::vector<float> y = {64, 16, 4, 1};
    int hint = 1, flag = 7;
    EXPECT_FLOAT_EQ(interp_hint_desc(x, y, 3.0f, hint, 4, flag), 10.0f);
    EXPECT_EQ(hint, 2);
    EXPECT_EQ(flag, 0);
    EXPECT_FLOAT_EQ(interp_hint_desc(x, y, 1.5f, hint, 4, flag), 2.5f);
    EXPECT_EQ(hint, 3);
    EXPECT_FLOAT_EQ(interp_hint_desc(x, y, 9.0f, hint, 4, flag), 64.0f);
    EXPECT_EQ(flag, -1);
    EXPECT_FLOAT_EQ(interp_hint_desc(x, y, 0.5f, hint, 4, flag), 1.0f);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(hint, 3);
}

TEST(HintedInterpolation, IntervalMeanOfATable) {
    const std::vector<float> x = {0, 1, 2, 3, 4};
    const std::vector<float> y = {0, 1, 4, 9, 16};
    // Hand integral of the piecewise-linear table over [1.5, 3.5]:
    // 0.5·(2.5 + 4)/2 + (4 + 9)/2 + 0.5·(9 + 12.5)/2 = 13.5, divided by 2.
    int start = 2, end = 1, flag = 7;
    EXPECT_FLOAT_EQ(interp_midpoint(x, y, 1.5f, 3.5f, start, end, 5, flag), 6.75f);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 5);
    // Start in the first interval: the value at the midpoint, flag -1, start hint 2.
    start = 2;
    end = 1;
    EXPECT_FLOAT_EQ(interp_midpoint(x, y, 0.5f, 0.7f, start, end, 5, flag), 0.6f);
    EXPECT_EQ(flag, -1);
    EXPECT_EQ(start, 2);
    // End beyond the table: the midpoint value (3.25 → 10.75), flag +1.
    start = 2;
    end = 1;
    EXPECT_FLOAT_EQ(interp_midpoint(x, y, 1.5f, 5.0f, start, end, 5, flag), 10.75f);
    EXPECT_EQ(flag, 1);
}

TEST(LinearFit, MatchesTheClosedFormLeastSquaresLine) {
    const std::vector<float> x = {1, 2, 3, 4, 5, 6};
    const std::vector<float> y = {3.1f, 4.9f, 7.2f, 8.8f, 11.0f, 13.3f};
    // Closed form in double: slope = Σ(x - x̄)(y - ȳ) / Σ(x - x̄)², intercept = ȳ - slope x̄.
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= double(x.size());
    my /= double(x.size());
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    const double slope_ref = sxy / sxx;
    const double intercept_ref = my - slope_ref * mx;
    float slope = 0, intercept = 0;
    linfit_sums(x, y, 6, slope, intercept);
    EXPECT_NEAR(slope, slope_ref, 1e-5);
    EXPECT_NEAR(intercept, intercept_ref, 1e-4);
    // An exact line is reproduced.
    const std::vector<float> line = {-1, 1, 3, 5, 7, 9};
    linfit_sums(x, line, 6, slope, intercept);
    EXPECT_FLOAT_EQ(slope, 2.0f);
    EXPECT_NEAR(intercept, -3.0f, 1e-5);
}

// ---- Interval mean of a cross-section table ------------------------------------------------

class TableMean : public ::testing::Test {
protected:
    static constexpr int P = 10;       // table limit
    static constexpr int icross = 40;  // grid points 0..40, step 100 keV

    void SetUp() override {
        reset_all();
        run_state.iong = 1;
        dimension_counts.icross = icross;
        model.xs.xnr.allocate("xnr", Dim(0, P), 2, 1);
        model.xs.ynr.allocate("ynr", Dim(0, P), 2, 1);
        model.xs.nnr.allocate("nnr", 2, 1);
        model.xs.flag_nonruth.allocate("flag_nonruth", 2, 1);
        model.stop.scross.allocate("scross", 1);
        model.text.screening_option.allocate("screening_option", 1);
        model.text.screening_option(1) = "a";
        model.kind.flag_nra.allocate("flag_nra", 1);
        model.kind.flag_ndp.allocate("flag_ndp", 1);
        model.reac.sigma_ndp.allocate("sigma_ndp", 1);
        secondary_arrays.indexnr.allocate("indexnr", Dim(0, icross), 2, 1);
        secondary_arrays.screenin.allocate("screenin", 2, Dim(0, icross), 1);
        model.stop.scross(1) = 100.0f;

        // Element 1: ratios at 0, 500, 1000, 2000, 3000 keV (point 0 is energy 0, value 1).
        const float xs[] = {0, 500, 1000, 2000, 3000};
        const float ys[] = {1, 1.2f, 1.0f, 0.8f, 1.5f};
        for (int k = 0; k <= 4; ++k) {
            model.xs.xnr(k, 1, 1) = xs[k];
            model.xs.ynr(k, 1, 1) = ys[k];
        }
        model.xs.nnr(1, 1) = 4;
        model.xs.flag_nonruth(1, 1) = true;
        build_index(1);
        for (int k = 0; k <= icross; ++k) secondary_arrays.screenin(1, k, 1) = 0.9f + 0.001f * k;
    }
    void TearDown() override { reset_all(); }

    // The index table as the table builder makes it: cells 0..[x(1)/h] get 0, the cells of
    // ([x(i)/h] + 1 .. [x(i+1)/h]) get i, the cells above [x(n)/h] get n.
    static void build_index(int el) {
        const float h = model.stop.scross(1);
        const int n = model.xs.nnr(el, 1);
        auto cell = [&](int i) { return static_cast<int>(model.xs.xnr(i, el, 1) / h); };
        for (int k = 0; k <= std::min(cell(1), icross); ++k) secondary_arrays.indexnr(k, el, 1) = 0;
        for (int i = 1; i <= n - 1; ++i)
            for (int k = cell(i) + 1; k <= std::min(cell(i + 1), icross); ++k)
                secondary_arrays.indexnr(k, el, 1) = i;
        for (int k = cell(n) + 1; k <= icross; ++k) secondary_arrays.indexnr(k, el, 1) = n;
    }
};

TEST_F(TableMean, MatchesTheHandIntegralOverSeveralIntervals) {
    // ∫ over [700, 2500]: 300·(1.12 + 1.0)/2 + 1000·(1.0 + 0.8)/2 + 500·(0.8 + 1.15)/2
    // = 318 + 900 + 487.5 = 1705.5, divided by 1800.
    EXPECT_NEAR(avg_table_interval_value(1, 700.0f, 2500.0f), 1705.5f / 1800.0f, 2e-6f);
    EXPECT_NEAR(avg_table_interval_value(1, 2500.0f, 700.0f), 1705.5f / 1800.0f, 2e-6f);
    // From energy 0 through the anchor point: ∫0..500 = 500·(1 + 1.2)/2 = 550, plus
    // ∫500..750 = 250·(1.2 + 1.1)/2 = 287.5; over 750.
    EXPECT_NEAR(avg_table_interval_value(1, 0.0f, 750.0f), 837.5f / 750.0f, 2e-6f);
}

TEST_F(TableMean, OneIntervalGivesTheMidpointValue) {
    EXPECT_FLOAT_EQ(avg_table_interval_value(1, 1200.0f, 1800.0f), 0.9f);
    EXPECT_FLOAT_EQ(avg_table_interval_value(1, 1500.0f, 1500.0f), 0.9f);
    EXPECT_FLOAT_EQ(avg_table_interval_value(1, 2250.0f, 2250.0f), 0.975f);
}

TEST_F(TableMean, EndsOfTheTableAndOfTheGrid) {
    EXPECT_EQ(avg_table_interval_value(1, -1.0f, 800.0f), 0.0f);
    EXPECT_EQ(avg_table_interval_value(1, 800.0f, -1.0f), 0.0f);
    EXPECT_EQ(avg_table_interval_value(1, 800.0f, 4100.0f), 0.0f);   // hi/h above icross
    EXPECT_EQ(avg_table_interval_value(1, 4150.0f, 4160.0f), 0.0f);  // lo/h above icross
    EXPECT_EQ(avg_table_interval_value(1, 800.0f, NAN), 0.0f);
    // An interval starting beyond the last point gives the last value.
    EXPECT_FLOAT_EQ(avg_table_interval_value(1, 3500.0f, 3600.0f), 1.5f);
    // Past the last point the table keeps its last value:
    // ∫2500..3000 = 500·(1.15 + 1.5)/2 = 662.5, plus 500·1.5; over 1000.
    EXPECT_NEAR(avg_table_interval_value(1, 2500.0f, 3500.0f), 1.4125f, 2e-6f);
}

TEST_F(TableMean, NeutronDepthProfilingUsesTheGeometryValue) {
    model.kind.flag_nra(1) = true;
    model.kind.flag_ndp(1) = true;
    model.reac.sigma_ndp(1) = 3837.0f;
    EXPECT_EQ(avg_table_interval_value(1, 100.0f, 900.0f), 3837.0f);
    EXPECT_EQ(avg_table_interval_value(2, -5.0f, 9000.0f), 3837.0f);
}

TEST_F(TableMean, ScreeningOrTableRatio) {
    float ratio = 0, screening = 0;
    avg_table_interval(1, 1200.0f, 1800.0f, ratio, screening);
    EXPECT_FLOAT_EQ(ratio, 0.9f);
    EXPECT_EQ(screening, 1.0f);

    // Element 2 has no table: ratio 1, screening at the grid point nearest the mean energy.
    for (int k = 0; k <= icross; ++k) secondary_arrays.screenin(2, k, 1) = 0.5f + 0.01f * k;
    struct Case {
        float e1, e2;
        int k;
    };
    const Case cases[] = {{1240, 1280, 13}, {1200, 1290, 12}, {-500, -300, 0}, {9000, 9100, 40}};
    for (const Case& c : cases) {
        avg_table_interval(2, c.e1, c.e2, ratio, screening);
        EXPECT_EQ(ratio, 1.0f);
        EXPECT_FLOAT_EQ(screening, 0.5f + 0.01f * c.k) << c.e1;
    }
    model.text.screening_option(1) = "n";
    avg_table_interval(2, 1240.0f, 1280.0f, ratio, screening);
    EXPECT_EQ(ratio, 1.0f);
    EXPECT_EQ(screening, 1.0f);
}

// ---- Energy calibration ---------------------------------------------------------------------

class Calibration : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all();
        run_state.iong = 2;
        model.geo.exp_par.allocate("exp_par", 11, 2);
        model.cmpr.xcmprfct.allocate("xcmprfct", 2);
        model.cmpr.xcmprfct(2) = 1.0f;
    }
    void TearDown() override { reset_all(); }
    static void set_calibration(float offset, float gain, float quad) {
        model.geo.exp_par(ExpPar::calib_gain, 2) = gain;
        model.geo.exp_par(ExpPar::calib_offset, 2) = offset;
        model.geo.exp_par(ExpPar::calib_quadratic, 2) = quad;
    }
};

TEST_F(Calibration, ChannelToEnergyIsTheQuadratic) {
    set_calibration(10.0f, 2.0f, 0.0f);
    EXPECT_FLOAT_EQ(chan_to_energy(100), 210.0f);
    EXPECT_FLOAT_EQ(chan_to_energy(0), 10.0f);
    set_calibration(10.0f, 2.0f, 1e-4f);
    EXPECT_FLOAT_EQ(chan_to_energy(100), 211.0f);
    EXPECT_FLOAT_EQ(chan_to_energy(1000), 2110.0f);
}

TEST_F(Calibration, RoundTripsForLinearAndQuadraticCalibrations) {
    const float quads[] = {0.0f, 1e-4f, 1e-7f, -1e-5f};
    for (float c : quads) {
        set_calibration(-15.3f, 1.95f, c);
        for (int ch : {1, 37, 100, 1000, 4000}) {
            const float back = energy_to_chan(chan_to_energy(ch));
            EXPECT_NEAR(back, float(ch), 1e-3f + 2e-6f * ch) << "c = " << c << " ch = " << ch;
        }
    }
}

TEST_F(Calibration, RootChoiceAndTheLinearFallback) {
    // Negative quadratic term: the root near the linear answer, not the far one.
    set_calibration(10.0f, 2.0f, -1e-4f);
    EXPECT_NEAR(energy_to_chan(209.0f), 100.0f, 1e-3f);
    // No real root (b² + 4c(E - a) < 0): (E - a)/b.
    EXPECT_FLOAT_EQ(energy_to_chan(20010.0f), 10000.0f);
    // Double root (discriminant exactly 0): also the linear form.
    set_calibration(0.0f, 2.0f, -1.0f);
    EXPECT_FLOAT_EQ(energy_to_chan(1.0f), 0.5f);
    // Another geometry's coefficients.
    model.geo.exp_par(ExpPar::calib_gain, 1) = 4.0f;
    model.geo.exp_par(ExpPar::calib_offset, 1) = 100.0f;
    EXPECT_FLOAT_EQ(energy_to_chan_geo(500.0f, 1), 100.0f);
}

TEST_F(Calibration, RescalingCopiesWithoutCompression) {
    float r0, r1, r2, r3;
    calibration_state.calib_to_compressed = true;
    rescale_calibration(1.5f, 2.5f, 3.5f, 4.5f, r0, r1, r2, r3);
    EXPECT_EQ(r0, 1.5f);
    EXPECT_EQ(r1, 2.5f);
    EXPECT_EQ(r2, 3.5f);
    EXPECT_EQ(r3, 4.5f);
}

TEST_F(Calibration, RescalingByTwoKeepsTheChannelEdges) {
    model.cmpr.xcmprfct(2) = 2.0f;
    float r0, r1, r2, r3;
    calibration_state.calib_to_compressed = true;
    rescale_calibration(0.0f, 1.0f, 0.0f, 0.0f, r0, r1, r2, r3);
    // Compressed channel k sums channels 2k - 1 and 2k: it ends where channel 2k ends.
    EXPECT_FLOAT_EQ(r0, 0.0f);
    EXPECT_FLOAT_EQ(r1, 2.0f);
    EXPECT_EQ(r2, 0.0f);
    EXPECT_EQ(r3, 0.0f);
    float b0, b1, b2, b3;
    calibration_state.calib_to_compressed = false;
    rescale_calibration(r0, r1, r2, r3, b0, b1, b2, b3);
    EXPECT_NEAR(b0, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(b1, 1.0f);
    EXPECT_EQ(b2, 0.0f);
    EXPECT_EQ(b3, 0.0f);
}

TEST_F(Calibration, RescalingMatchesTheExactReExpression) {
    const float factors[] = {2.0f, 3.0f, 4.0f, 8.0f};
    const double q[4] = {12.5, 1.9, 3e-4, 2e-8};
    for (float f : factors) {
        model.cmpr.xcmprfct(2) = f;
        float r[4];
        // Towards compressed channels: compressed channel k' ends at the upper edge of the
        // uncompressed channel f k'.
        calibration_state.calib_to_compressed = true;
        rescale_calibration(float(q[0]), float(q[1]), float(q[2]), float(q[3]), r[0], r[1], r[2],
                            r[3]);
        for (int kc = 1; kc <= 1024; kc += 61) {
            const double ch = double(f) * kc;
            const double exact = q[0] + ch * (q[1] + ch * (q[2] + ch * q[3]));
            const double got = r[0] + kc * (r[1] + kc * (double(r[2]) + kc * double(r[3])));
            EXPECT_NEAR(got, exact, 2e-6 * std::fabs(exact) + 1e-4) << "f = " << f << " k = " << kc;
        }
        // Back: the upper edge of uncompressed channel ch lies at compressed position ch/f.
        calibration_state.calib_to_compressed = false;
        rescale_calibration(float(q[0]), float(q[1]), float(q[2]), float(q[3]), r[0], r[1], r[2],
                            r[3]);
        for (int ch = 1; ch <= 1024; ch += 61) {
            const double kc = ch / double(f);
            const double exact = q[0] + kc * (q[1] + kc * (q[2] + kc * q[3]));
            const double got = r[0] + ch * (r[1] + ch * (double(r[2]) + ch * double(r[3])));
            EXPECT_NEAR(got, exact, 2e-6 * std::fabs(exact) + 1e-4) << "f = " << f << " ch = " << ch;
        }
    }
}

}  // namespace
}  // namespace vyk
