// Chain lengths, cross-section windows, merge probability and the Metropolis decision.
#include <gtest/gtest.h>

#include <cmath>

#include "mcmc/mcmc_lengths.hpp"
#include "mcmc/mcmc_sweep_rules.hpp"
#include "util/random.hpp"

namespace vyk {
namespace {

// Pins the numeric rules of the chain to values worked out by hand, so that a changed rounding,
// bound or window end shows as a failed row. Chain lengths are checked through a table of inputs
// and expected counts, windows through their inclusive ends, and the Metropolis decision both
// exactly and by its acceptance rate. The Metropolis tests share the global random_state and reset
// it first; the other tests pass their inputs as arguments.
struct LengthCase {
    int n;
    bool profile, stop, sigma;
    // Expected min_cycles, min_burn_in_states and sweeps_per_cycle, the C, LM and P of the row
    // comments.
    int c, lm, p;
};

TEST(ChainLengths, HandValues) {
    const LengthCase cases[] = {
        // d = 10, P = 1001, LM = 2000, C = min(15, 1.01 * 1) -> 2, P = min(1001, 1000).
        {10000, false, false, false, 2, 2000, 1000},
        // d = 2, P = 501, LM = 1000 > 333 -> 333, C = 333 / 501 = 0 -> 2, P = 166.
        {1000, false, false, false, 2, 333, 166},
        // d = 100, P = 1001, LM = N / 5 = 20000, C = min(15, 1.01 * 19).
        {100000, false, false, false, 15, 20000, 1001},
        // The profile search asks for 22 cycles; 1.01 * (LM / P) = 19 limits them.
        {100000, true, false, false, 19, 20000, 1001},
        // Stopping and cross-section fit: LM = N / 4 = 25000, C = min(33, 1.01 * 24).
        {100000, false, true, true, 24, 25000, 1001},
        // Both fitted, short chain: L = 4000 > N / 3, so LM = 1666 and C = max(2, 1666 / 2501).
        {5000, false, true, true, 2, 1666, 833},
    };
    for (const auto& c : cases) {
        const ChainLengths l = mcmc_chain_lengths(c.n, c.profile, c.stop, c.sigma);
        EXPECT_EQ(l.min_cycles, c.c) << c.n;
        EXPECT_EQ(l.min_burn_in_states, c.lm) << c.n;
        EXPECT_EQ(l.sweeps_per_cycle, c.p) << c.n;
        // In these rows C * P does not exceed LM (third row: 15 * 1001 = 15015 against 20000), so
        // LM sets the limit. The product is formed in 64 bits, as the limit is.
        EXPECT_EQ(l.burn_in_sweep_limit,
                  100LL * std::max<long long>(c.lm, static_cast<long long>(c.c) * c.p));
        EXPECT_EQ(l.main_sweep_limit, 100LL * c.n);
    }
}

TEST(ChainLengths, BaseCyclesTruncateTheProducts) {
    EXPECT_EQ(mcmc_base_cycles(false, false, false), 15);
    EXPECT_EQ(mcmc_base_cycles(false, true, false), 22);
    EXPECT_EQ(mcmc_base_cycles(false, true, true), 33);
    EXPECT_EQ(mcmc_base_cycles(true, false, false), 22);
    EXPECT_EQ(mcmc_base_cycles(true, true, false), 33);
    // Truncation follows each factor of 1.5: 15 -> 22 -> 33 -> 49. Truncating once at the end
    // would give 15 * 3.375 = 50.6, hence 50.
    EXPECT_EQ(mcmc_base_cycles(true, true, true), 49);  // 49.5 truncated
}

// The cap N / 3 is at most 1 for these lengths, and dividing that by C = 2 truncates to 0; without
// a lower bound a cycle would hold no sweeps.
TEST(ChainLengths, TinyChainsStillSweep) {
    for (int n = 1; n <= 5; ++n) {
        const ChainLengths l = mcmc_chain_lengths(n, false, false, false);
        EXPECT_GE(l.sweeps_per_cycle, 1) << n;
        EXPECT_GE(l.min_cycles, 2) << n;
        EXPECT_GT(l.burn_in_sweep_limit, 0) << n;
    }
}

TEST(ChainLengths, RelaxProbability) {
    // P = 1000: min(0.002, 0.5 / 1000); with a stopping fit min(0.01, 1 / P).
    EXPECT_FLOAT_EQ(mcmc_chain_lengths(10000, false, false, false).relax_probability, 0.0005f);
    const ChainLengths s = mcmc_chain_lengths(10000, false, true, false);
    EXPECT_FLOAT_EQ(s.relax_probability, std::min(0.01f, 1.0f / s.sweeps_per_cycle));
    // LM is capped at 33 here, so P is at most 16 and 0.5 / P stays far above the ceiling of
    // 0.002.
    EXPECT_FLOAT_EQ(mcmc_chain_lengths(100, false, false, false).relax_probability, 0.002f);
}

TEST(SigmaWindows, HandValues) {
    struct Win {
        int lo, hi;
    };
    // n = 120: s = 2, windows of 7 points from 2, 8, 15, ...; 18 in all.
    ASSERT_EQ(mcmc_sigma_window_count(120), 18);
    // Starts step by 7 from 1. The first is raised to 2 but keeps its seven points, so windows 1
    // and 2 share point 8.
    const Win w120[] = {{2, 8}, {8, 14}, {15, 21}, {22, 28}};
    for (int w = 1; w <= 4; ++w) {
        int lo = 0, hi = 0;
        mcmc_sigma_window(120, w, lo, hi);
        EXPECT_EQ(lo, w120[w - 1].lo) << w;
        EXPECT_EQ(hi, w120[w - 1].hi) << w;
    }
    int lo = 0, hi = 0;
    // Window 18 starts at 17 * 7 + 1 = 120, so its end is cut from 126 to the last point.
    mcmc_sigma_window(120, 18, lo, hi);
    EXPECT_EQ(hi, 120);
    // n = 12: s = 0: 2..6, 6..10, 11..12.
    ASSERT_EQ(mcmc_sigma_window_count(12), 3);
    const Win w12[] = {{2, 6}, {6, 10}, {11, 12}};
    for (int w = 1; w <= 3; ++w) {
        mcmc_sigma_window(12, w, lo, hi);
        EXPECT_EQ(lo, w12[w - 1].lo) << w;
        EXPECT_EQ(hi, w12[w - 1].hi) << w;
    }
    EXPECT_EQ(mcmc_sigma_window_count(1), 0);  // point 1 is never moved
}

TEST(MergeProbability, HalfOfTheLayerLimit) {
    EXPECT_FLOAT_EQ(mcmc_merge_probability(19, 41), 0.03f);
    // The step comes at 20 layers, the integer half of 41; a real half of 20.5 would still give
    // 0.03 here.
    EXPECT_FLOAT_EQ(mcmc_merge_probability(20, 41), 0.06f);
}

TEST(Metropolis, LowerIsAcceptedWithoutADraw) {
    reset_random_state();
    EXPECT_EQ(metropolis_decision(100.0f, 90.0f), MetropolisOutcome::accept_lower);
    EXPECT_EQ(metropolis_decision(100.0f, 100.0f), MetropolisOutcome::accept_lower);
    EXPECT_EQ(random_state.iseed1, 12345);  // no deviate drawn
    // Ordered comparisons with NaN are false, so a NaN on either side must end in rejection, even
    // when the proposal itself is finite.
    EXPECT_EQ(metropolis_decision(100.0f, std::nanf("")), MetropolisOutcome::reject_higher);
    EXPECT_EQ(metropolis_decision(std::nanf(""), 10.0f), MetropolisOutcome::reject_higher);
}

TEST(Metropolis, RiseAcceptedWithProbabilityExpMinusHalf) {
    reset_random_state();
    for (const float d : {0.5f, 2.0f, 6.0f}) {
        const int n = 40000;
        int accepted = 0;
        for (int i = 0; i < n; ++i)
            if (metropolis_decision(10.0f, 10.0f + d) == MetropolisOutcome::accept_higher)
                ++accepted;
        const double p = std::exp(-0.5 * d);
        // Binomial standard deviation of the accepted share: for d = 2, p = 0.368 and sigma =
        // 0.0024, so the share may stray by 0.012.
        const double sigma = std::sqrt(p * (1.0 - p) / n);
        EXPECT_NEAR(static_cast<double>(accepted) / n, p, 5.0 * sigma) << d;
    }
}

}  // namespace
}  // namespace vyk
