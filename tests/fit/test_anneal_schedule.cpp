// The numbers of the annealing schedule: start temperature, the corrections of the mean uphill
// change, chain length, cooling factors, the step size and the layer-count limit, and the
// progress line.
#include <gtest/gtest.h>

#include <cmath>

#include "fit/anneal_prepare.hpp"
#include "fit/annealing.hpp"
#include "fit/fit_model_fixture.hpp"
#include "input/prescan_geometry.hpp"

namespace vyk::test {
namespace {

class Schedule : public FitModel {};

TEST_F(Schedule, StartTemperatureAndDeltae) {
    EXPECT_NEAR(start_temperature(1000.0f, 0.8f), 4481.4f, 0.05f);
    struct Case {
        float mean, want;
        bool corrected;
    };
    const Case cases[] = {{100, 1040.61f, true},   // ratio below 0.1
                          {20000, 1040.61f, true}, // ratio above 10
                          {1000, 1000, false},
                          {105, 105, false}};      // ratio just above 0.1
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mean);
        screen_.str("");
        EXPECT_FLOAT_EQ(checked_deltae(k.mean), k.want);
        EXPECT_EQ(screen_.str().find("Corrected deltae") != std::string::npos, k.corrected);
    }
}

TEST_F(Schedule, NoUphillMoveDefinesDeltae) {
    // Nothing is fitted and no spectrum is scored: 150 moves without an uphill one.
    geometry_scan.flag_fitsc = true;
    layers({100}, {1, 0, 0});
    float deltae = 0.0f;
    define_deltae(deltae);
    EXPECT_FLOAT_EQ(deltae, 1040.61f);
    EXPECT_NE(screen_.str().find("Defined deltae"), std::string::npos);
    EXPECT_NE(log_.str().find("Defined deltae"), std::string::npos);
}

TEST_F(Schedule, ChainLength) {
    fit_settings.sa_a = 10.0f;
    fit_settings.sa_b = 100.0f;
    fit_settings.sa_nitmax = 100000;
    EXPECT_EQ(chain_length(2), 280);  // trunc(370 / 2^0.4)
    // Molecule 1 limited to 0.1..0.6 and to a depth range: N = 3 - 0.3 - 0.25.
    model.mlim.minconc(1) = 0.1f;
    model.mlim.maxconc(1) = 0.6f;
    model.mlim.maxdepth(1) = 500.0f;
    const float N = 3.0f - 0.3f - 0.25f;
    const int want = static_cast<int>(std::trunc(std::trunc(3 * 10 * N * N) + 100) / std::pow(2.0f, 0.4f));
    EXPECT_EQ(chain_length(2), want);
    fit_settings.sa_nitmax = 100;
    EXPECT_EQ(chain_length(2), 100);
    EXPECT_NE(screen_.str().find("lmarkov ="), std::string::npos);
    EXPECT_NE(screen_.str().find("corrected to"), std::string::npos);
}

// Coefficients far beyond the integers give the limit (not a converted overflow), and a chain
// of no trial is raised to one, each with the correction line.
TEST_F(Schedule, ChainLengthStaysWithinOneTrialAndItsLimit) {
    fit_settings.sa_nitmax = 100000;
    fit_settings.sa_a = 1e30f;
    fit_settings.sa_b = 0.0f;
    screen_.str("");
    EXPECT_EQ(chain_length(1), 100000);
    EXPECT_NE(screen_.str().find("corrected to"), std::string::npos);
    fit_settings.sa_a = 0.0f;
    screen_.str("");
    EXPECT_EQ(chain_length(1), 1);
    EXPECT_EQ(screen_.str(), list_line("lmarkov =", 0, " corrected to ", 1) + "\n");
}

TEST_F(Schedule, CoolingFactorsAtC09) {
    struct Case {
        const char* what;
        float chi2, previous;
        std::vector<float> u;
        float factor;
    };
    const float best = 100.0f;
    const Case cases[] = {
        // The worked numbers of the cooling rule at c = 0.9 (to four digits).
        {"10 times best", 1000, 1000, {}, 0.9487f},
        {"between 5 and 10 times best", 700, 700, {}, 0.9289f},
        {"within 2 % of best", 101, 101, {0.5f}, 0.81f},
        {"within 2 % after a drop by 1.5", 101, 160, {0.5f}, 0.9f},
        {"within 2 %, the random rise", 101, 101, {0.05f, 0.5f}, 0.81f * 1.75f},
        {"within 10 %", 105, 105, {0.5f}, std::pow(0.9f, 1.3f)},
        {"within 10 % after a drop", 105, 200, {0.5f}, std::pow(0.9f, 1.1f)},
        {"within 10 %, the random rise", 105, 105, {0.05f, 0.5f}, std::pow(0.9f, 1.3f) * 1.5f},
        {"otherwise", 200, 200, {}, 0.9f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ScriptedDeviates d(k.u, {});
        // 0.05 at 1000: the worked factors are rounded to 1e-4.
        EXPECT_NEAR(cooled_temperature(1000.0f, k.chi2, best, k.previous, 0.9f), 1000.0f * k.factor, 0.05);
        EXPECT_EQ(d.order.size(), k.u.size());
    }
}

TEST_F(Schedule, StepSizeAndLayerLimit) {
    // Full acceptance at a figure of merit of 1: log10 1 = 0, so the polynomial gives its
    // constant 0.0310419 (above the floor 0.03): (0.95 + 0.0155210 + 0.05) / 1.5.
    EXPECT_NEAR(annealing_step_fraction(1.0f, 1.0f), 0.6770140f, 1e-6);
    // No acceptance at 1e6: the polynomial at 6 is 46.0, capped at 1: (0.5 + 0.05) / 1.5.
    EXPECT_NEAR(annealing_step_fraction(0.0f, 1e6f), 0.3666667f, 1e-6);
    EXPECT_FLOAT_EQ(annealing_step_fraction(0.0f, 1.0f), 0.05f);  // floor
    struct Case {
        float a;
        int want;
    };
    // nlini 20: 1.1 nlini = 22.
    const Case cases[] = {{0.0f, 54}, {0.4f, 38}, {0.5f, 34}, {0.7f, 28}, {0.9f, 22}, {1.0f, 22}};
    for (const Case& k : cases) EXPECT_EQ(annealing_layer_limit(k.a, 20, 100), k.want) << k.a;
    EXPECT_EQ(annealing_layer_limit(0.0f, 20, 30), 30);
}

TEST_F(Schedule, ProgressLine) {
    run_state.best_chi2 = 100.0f;
    write_anneal_progress(4481.4f, 123.456f);
    const std::string line = " T= 0.448E+04  X2= 0.1235E+03  Best= 0.1000E+03\n";
    EXPECT_EQ(screen_.str(), line);
    EXPECT_EQ(log_.str(), line);
}

}  // namespace
}  // namespace vyk::test
