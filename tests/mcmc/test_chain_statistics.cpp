// Chain means and deviations, the depth grid and the layer split rule, and a Metropolis chain on
// a stubbed chi-square whose mean and deviation are known.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mcmc/chain_statistics.hpp"
#include "mcmc/layer_subdivision.hpp"
#include "mcmc/mcmc_sweep_rules.hpp"
#include "util/random.hpp"

namespace vyk {
namespace {

TEST(ChainMeanSd, ConstantChainHasDeviationExactlyZero) {
    for (const float v : {0.1f, 20000.123f, 3.3e-7f, 1.0f}) {
        double s = 0.0, s2 = 0.0;
        const int n = 100000;
        for (int i = 0; i < n; ++i) {
            s += v;
            s2 += static_cast<double>(v) * v;
        }
        float mean = 0, sd = 1;
        chain_mean_sd(s, s2, n, mean, sd);
        EXPECT_FLOAT_EQ(mean, v);
        EXPECT_EQ(sd, 0.0f) << v;
    }
}

TEST(ChainMeanSd, DividesByTheStatesAccumulated) {
    float mean = 0, sd = 0;
    chain_mean_sd(1.0 + 2.0 + 3.0, 1.0 + 4.0 + 9.0, 3, mean, sd);
    EXPECT_FLOAT_EQ(mean, 2.0f);
    EXPECT_FLOAT_EQ(sd, std::sqrt(2.0f / 3.0f));
    chain_mean_sd(5.0, 30.0, 0, mean, sd);
    EXPECT_EQ(mean, 0.0f);
    EXPECT_EQ(sd, 0.0f);
    chain_mean_sd(2.0, 1.0, 2, mean, sd);  // negative variance term
    EXPECT_EQ(sd, 0.0f);
}

TEST(DepthGrid, OneLayerHoldsEveryPoint) {
    FArray<float, 2> thick;
    thick.allocate("thick", Dim(0, 100), 2);
    thick(1, 1) = 250.0f;
    FArray<float, 1> xerc;
    xerc.allocate("xerc", 500);
    build_depth_grid(thick, 1, xerc);
    for (int i = 1; i <= 500; ++i) EXPECT_FLOAT_EQ(xerc(i), (i - 1) * 250.0f / 500.0f) << i;
}

TEST(DepthGrid, ThreeLayersLeaveTwoPointsBelow) {
    FArray<float, 2> thick;
    thick.allocate("thick", Dim(0, 100), 2);
    thick(1, 1) = 100.0f;
    thick(2, 1) = 50.0f;
    thick(3, 1) = 600.0f;
    FArray<float, 1> xerc;
    xerc.allocate("xerc", 500);
    build_depth_grid(thick, 3, xerc);
    // n = 166 points per layer.
    EXPECT_FLOAT_EQ(xerc(1), 0.0f);
    EXPECT_FLOAT_EQ(xerc(2), 100.0f / 166.0f);
    EXPECT_FLOAT_EQ(xerc(167), 100.0f);
    EXPECT_FLOAT_EQ(xerc(168), 100.0f + 50.0f / 166.0f);
    // Last layer: f = max(50, 150 / 3) = 50; its first 55 points step by 3 f / 166.
    EXPECT_FLOAT_EQ(xerc(333), 150.0f);
    EXPECT_FLOAT_EQ(xerc(334), 150.0f + 150.0f / 166.0f);
    // Its other 111 points start at 150 + f and step by 600 / 111.
    EXPECT_FLOAT_EQ(xerc(388), 200.0f);
    EXPECT_FLOAT_EQ(xerc(498), 200.0f + 110.0f * 600.0f / 111.0f);
    // 499 and 500 continue below the last layer, spaced by 600 / 166.
    EXPECT_FLOAT_EQ(xerc(499), 800.0f);
    EXPECT_FLOAT_EQ(xerc(500), 800.0f + 600.0f / 166.0f);
    for (int i = 2; i <= 500; ++i) EXPECT_GT(xerc(i), xerc(i - 1)) << i;
}

TEST(LayerSplit, PartsByLayerCount) {
    EXPECT_EQ(subdivision_parts(1, false, 100), 2);
    EXPECT_EQ(subdivision_parts(33, false, 100), 2);
    EXPECT_EQ(subdivision_parts(34, false, 100), 1);
    EXPECT_EQ(subdivision_parts(3, true, 100), 1);  // roughness model: no split
}

// Integrated autocorrelation time by the initial positive sequence of pair sums.
double effective_sample_size(const std::vector<double>& x) {
    const std::size_t n = x.size();
    double mean = 0.0;
    for (double v : x) mean += v;
    mean /= n;
    std::vector<double> d(n);
    double c0 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        d[i] = x[i] - mean;
        c0 += d[i] * d[i];
    }
    const auto rho = [&](std::size_t lag) {
        double c = 0.0;
        for (std::size_t i = 0; i + lag < n; ++i) c += d[i] * d[i + lag];
        return c / c0;
    };
    double tau = -1.0;
    for (std::size_t k = 0; 2 * k + 1 < n / 2; ++k) {
        const double pair = rho(2 * k) + rho(2 * k + 1);
        if (pair <= 0.0) break;
        tau += 2.0 * pair;
    }
    return n / std::max(tau, 1.0);
}

TEST(StubbedChain, MeanAndDeviationOfAGaussianTarget) {
    // chi² = (t - t0)² / sigma²: the chain samples a Gaussian of mean t0 and deviation sigma.
    reset_random_state();
    const float t0 = 20.0f, sigma = 0.7f;
    const auto chi2 = [&](float t) { return (t - t0) * (t - t0) / (sigma * sigma); };
    float t = t0 + 3.0f * sigma, x2 = chi2(t);
    for (int i = 0; i < 2000; ++i) {  // burn-in
        const float trial = t + ran_gauss() * sigma;
        if (metropolis_decision(x2, chi2(trial)) != MetropolisOutcome::reject_higher) {
            t = trial;
            x2 = chi2(t);
        }
    }
    const int n = 40000;
    std::vector<double> states;
    states.reserve(n);
    double s = 0.0, s2 = 0.0;
    for (int i = 0; i < n; ++i) {
        const float trial = t + ran_gauss() * sigma;
        const float x2new = chi2(trial);
        if (metropolis_decision(x2, x2new) != MetropolisOutcome::reject_higher) {
            t = trial;
            x2 = x2new;
        }
        states.push_back(t);
        s += t;
        s2 += static_cast<double>(t) * t;
    }
    float mean = 0, sd = 0;
    chain_mean_sd(s, s2, n, mean, sd);
    const double ess = effective_sample_size(states);
    EXPECT_GT(ess, 1000.0);
    EXPECT_NEAR(mean, t0, 4.0 * sigma / std::sqrt(ess));
    EXPECT_NEAR(sd / sigma, 1.0, 0.1);
}

// A first-order autoregressive series x' = rho x + e is correlated over (1 + rho) / (1 - rho)
// states (19 for rho = 0.9): 100000 of them are worth about 100000 / 19 independent ones; white
// noise is worth its length; a series that never changes, or of fewer than 2 states, its length.
TEST(ChainStatistics, IndependentStatesOfASeries) {
    reset_random_state();
    for (const double rho : {0.0, 0.5, 0.9}) {
        SCOPED_TRACE(rho);
        std::vector<float> x;
        double v = 0.0;
        for (int i = 0; i < 100000; ++i) {
            v = rho * v + ran_gauss();
            x.push_back(static_cast<float>(v));
        }
        const double expected = 100000.0 * (1.0 - rho) / (1.0 + rho);
        EXPECT_NEAR(chain_independent_states(x), expected, 0.2 * expected);
    }
    EXPECT_EQ(chain_independent_states(std::vector<float>(50, 3.0f)), 50.0);
    EXPECT_EQ(chain_independent_states({2.0f}), 1.0);
    EXPECT_EQ(chain_independent_states({}), 0.0);
}

}  // namespace
}  // namespace vyk
