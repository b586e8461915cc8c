// The linearised conditional of a channel spectrum sums the points that the figure of merit
// compares: a logarithmic SIMS point with the underflow flag (its simulated profile or its
// measured value 0) is left out, as the merit leaves it out.
#include <gtest/gtest.h>

#include "mcmc/perturbl_conditional.hpp"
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
        // Channel 6: flagged (a simulated profile of 0 there).
        sa.sims_log_underflow_flag(6, 1) = true;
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

}  // namespace
}  // namespace vyk::test
