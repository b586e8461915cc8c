// The linearised conditional of a channel spectrum sums the points that the figure of merit
// compares, as it compares them: a logarithmic SIMS point without a measured signal is left
// out, and so is a point the profile does not reach (0 there, or below the lowest value it is
// compared at), whose term is fixed; the charge moves every simulated logarithm by 1/q
// (ln q S).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fit/merit.hpp"
#include "mcmc/mcmc_state.hpp"
#include "mcmc/perturbl_conditional.hpp"
#include "mcmc/perturbl_moves.hpp"
#include "sim/dispatch_fixture.hpp"

namespace vyk::test {
namespace {

class Conditional : public DispatchModel {
protected:
    // Channels 3..6 of spectrum 1: residual r = data - trial 2, derivative J, variance 1.
    void SetUp() override {
        DispatchModel::SetUp();
        dimension_counts.ngeom(1) = 1;
        model.kind.flag_sims(1) = true;
        model.kind.roi_start(1, 1) = 3;
        model.kind.roi_end(1, 1) = 6;
        options.x2_log_tail_off = true;
        SecondaryArrays& sa = secondary_arrays;
        sa.latent_diff.allocate("latent_diff", NCH, G);
        const float r[] = {1, 2, 3, 100}, j[] = {1, 1, 1, 1};
        for (int c = 3; c <= 6; ++c) {
            sa.partial(2, c, 1) = 0.0f;
            sa.mcmcdata(c, 1) = r[c - 3];
            sa.latent_diff(c, 1) = j[c - 3];
            sa.mcmcvar(c, 1) = 1.0f;
        }
        // Channel 6: measured 0 (no signal); the other channels hold none either.
        for (int c = 1; c <= NCH; ++c) sa.sims_log_no_signal(c, 1) = c < 3 || c > 5;
        sa.sims_log_underflow_flag(6, 1) = true;
        set_sims_log_levels(1);
    }
};

TEST_F(Conditional, LogarithmicSimsLeavesOutTheFlaggedPoints) {
    struct Case {
        bool log;
        float s_rj, s_0;
    };
    // Log scale: channels 3..5 (r = 1 + 2 + 3); linear scale: all four (flag unused).
    for (const Case& k : {Case{true, 6.0f, 3.0f}, Case{false, 106.0f, 4.0f}}) {
        SCOPED_TRACE(k.log);
        model.kind.flag_sims_log(1) = k.log;
        ConditionalSums sums;
        add_channel_terms(1, 0.0f, sums);
        EXPECT_FLOAT_EQ(sums.s_rj, k.s_rj);
        EXPECT_FLOAT_EQ(sums.s_0, k.s_0);
    }
}

TEST_F(Conditional, ChargeOfALogarithmicSimsProfile) {
    SecondaryArrays& sa = secondary_arrays;
    model.kind.flag_sims_log(1) = true;
    // Channel 6 now holds a signal (ln m = 100, the measured profile's highest) where the
    // simulated profile is 0: its term is fixed at the floor, 1 - ln(1e6), so it adds nothing.
    // Channels 3..5 (below a tenth of it) simulated at ln S = 0 move by 1/q = 0.5.
    sa.sims_log_no_signal(6, 1) = false;
    set_sims_log_levels(1);
    for (int c = 3; c <= 5; ++c) sa.totspc(c, 1) = 0.0f;
    struct Case {
        const char* what;
        float ln_s5;  // simulated logarithm of channel 5 (measured 3, variance 1)
        float s_rj, s_jj, s_j, s_0;
    };
    const Case cases[] = {
        {"channels 3..5 reached", 0.0f, 0.5f * (1 + 2 + 3), 3 * 0.25f, 3 * 0.5f, 3.0f},
        {"channel 5 more than 5 deviations below", -2.5f, 0.5f * (1 + 2), 2 * 0.25f, 2 * 0.5f,
         2.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        sa.totspc(5, 1) = k.ln_s5;
        ConditionalSums sums;
        add_channel_terms(1, 2.0f, sums);
        EXPECT_FLOAT_EQ(sums.s_rj, k.s_rj);
        EXPECT_FLOAT_EQ(sums.s_jj, k.s_jj);
        EXPECT_FLOAT_EQ(sums.s_j, k.s_j);
        EXPECT_FLOAT_EQ(sums.s_0, k.s_0);
        // The trials keep the compared logarithms: channel 6 at the floor, channel 5 raised to
        // 3 - 5; with trial 2 so, the derivative sums leave out the same points.
        perturbl_store_trial(2, 1);
        EXPECT_NEAR(sa.partial(2, 6, 1), 1.0 - std::log(1e6), 1e-5);
        EXPECT_FLOAT_EQ(sa.partial(2, 5, 1), std::max(k.ln_s5, -2.0f));
        EXPECT_EQ(sa.partial(2, 3, 1), 0.0f);
        ConditionalSums trial;
        add_channel_terms(1, 0.0f, trial);
        EXPECT_FLOAT_EQ(trial.s_0, k.s_0);
    }
}

// The charge move on a logarithmic SIMS profile: every simulated logarithm moves by 1/q, so
// the conditional of q is that of a common shift of the logarithms, q times the mean residual,
// with the width 1 / sqrt(sum J^2 / s2) = q / sqrt(points / s2): channels 3..5 simulated at
// ln S = 0.5, 1.5, 2.5 against 1, 2, 3 (r = 0.5), q = 2, variance 1: shift 1, width 2 / sqrt(3).
TEST_F(Conditional, ChargeMoveOnALogarithmicSimsProfile) {
    SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    dimension_counts.ngeom(1) = 1;
    geometry_scan.flag_fitsc = true;  // no technique runs: the spectra are set here
    sm.kind.flag_sims_log(1) = true;
    for (int c = 3; c <= 5; ++c) sa.totspc(c, 1) = static_cast<float>(c - 3) + 0.5f;
    sm.rough.fit_par.allocate("fit_par", ExpPar::last, G);
    sm.rough.fit_par(ExpPar::yield_factor, 1) = true;
    sm.geo.exp_par.allocate("exp_par", ExpPar::last, G);
    sm.geo.exp_par(ExpPar::yield_factor, 1) = 2.0f;
    sm.fitv.xparx.allocate("xparx", G, ExpPar::last, 3);
    sm.fitv.xparx(1, ExpPar::yield_factor, 1) = 1.0f;
    sm.fitv.xparx(1, ExpPar::yield_factor, 2) = 8.0f;
    sm.cmpr.sl_par.allocate("sl_par", G, ExpPar::last);
    sm.cmpr.dl_par.allocate("dl_par", G, ExpPar::last);
    batch_tables.sample_linked.allocate("sample_linked", 1);
    mcmc_state.shift_flag = true;
    perturbl_charge();
    EXPECT_NEAR(sm.cmpr.dl_par(1, ExpPar::yield_factor), 1.0, 1e-5);
    EXPECT_NEAR(sm.geo.exp_par(ExpPar::yield_factor, 1), 3.0, 1e-5);
    EXPECT_NEAR(sm.cmpr.sl_par(1, ExpPar::yield_factor), 2.0 / std::sqrt(3.0), 1e-5);
    mcmc_state.shift_flag = false;
    geometry_scan.flag_fitsc = false;
}

}  // namespace
}  // namespace vyk::test
