// The order of the annealing over its temperatures (fit/annealing_driver.hpp) driven by a toy
// whose chains are scripted: each temperature's acceptance, the figure of merit it ends at and
// its lowest trial. The best state's figure of merit stays 1, every chain ends at least ten
// times above it, so the cooling is the plain sqrt(c) T and draws no deviate. The toy records
// the temperature of every chain, the merges and the second pass.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fit/annealing_driver.hpp"
#include "fit/fit_model_fixture.hpp"

namespace vyk::test {
namespace {

struct Temperature {
    float acceptance, chi2, lowest;
};

struct Toy {
    std::vector<Temperature> script;
    float best_ = 1.0f, step_ = 1.0f;
    std::vector<float> chain_T;      // the temperature of each chain
    std::vector<int> merged_before;  // the chains (from 1) a merge came before
    int second_pass_refreshes = 0;
    std::size_t next = 0;

    float& best() { return best_; }
    float& step_fraction() { return step_; }
    float merit_all() { return 1.0f; }  // the best state, where the order returns to
    void set_log_cutoff(float) {}
    void refresh_resolution() {}
    void start_best() {}
    void restore_best() {}
    void before_temperature() {}
    int layer_limit(float) { return 0; }
    void set_layer_limit(int) {}
    bool merge_allowed() { return true; }
    void merge_layers() { merged_before.push_back(static_cast<int>(chain_T.size()) + 1); }
    void progress(float, float) {}
    AnnealingChainResult chain(float T, float& chi2, bool) {
        chain_T.push_back(T);
        const Temperature t = script[std::min(next++, script.size() - 1)];
        chi2 = t.chi2;
        AnnealingChainResult r;
        r.acceptance = t.acceptance;
        r.lowest = t.lowest;
        return r;
    }
    void kick() {}
    float refresh_corrections(float best, int&) { return best; }
    void write_results(float) {}
    void calib_moves_on() {}
    void second_pass_refresh() { ++second_pass_refreshes; }
    void steps_exceeded() {}
};

constexpr float c = 0.8f;

AnnealingOrder order(bool local_search) {
    AnnealingOrder o;
    o.T0 = 1.0f;
    o.c = c;
    o.tmin = 1e6f;  // every temperature lies below it: the stop test alone ends a pass
    o.tol = 0.01f;
    o.tol2 = 0.001f;
    o.local_search = local_search;
    return o;
}

TEST(AnnealingOrder, MergeAfterLowAcceptanceAndTheDivisionByFive) {
    // Five temperatures, the pass settling at the fifth (300 three times). The merge comes
    // before the temperature after one whose acceptance was below 0.2 (0.1 at the 2nd, 0.19 at
    // the 4th), not after 0.2 itself (the 3rd); the first temperature follows the start's 1.
    // The 2nd chain's lowest trial, 3, lies above twice the best: the next temperature is the
    // cooled one divided by 5; the 4th's lowest, 2, does not.
    Toy toy;
    toy.script = {{0.5f, 100, 1.5f}, {0.1f, 200, 3}, {0.2f, 300, 1.5f}, {0.19f, 300, 2}, {0.5f, 300, 1.5f}};
    AnnealingOrder o = order(true);
    float T = 0.0f;
    ScriptedDeviates d({}, {});
    annealing_order(T, o, toy);
    EXPECT_EQ(d.order, "");
    ASSERT_EQ(toy.chain_T.size(), 5u);
    EXPECT_EQ(toy.merged_before, (std::vector<int>{3, 5}));
    const float s = std::sqrt(c);
    EXPECT_FLOAT_EQ(toy.chain_T[0], 1.0f);
    EXPECT_FLOAT_EQ(toy.chain_T[1], s);
    EXPECT_FLOAT_EQ(toy.chain_T[2], s * s / 5.0f);
    EXPECT_FLOAT_EQ(toy.chain_T[3], s * s * s / 5.0f);
    EXPECT_FLOAT_EQ(toy.chain_T[4], s * s * s * s / 5.0f);
    // A local search follows: no second pass.
    EXPECT_EQ(toy.second_pass_refreshes, 0);
    EXPECT_FLOAT_EQ(o.tol, 0.01f);
}

TEST(AnnealingOrder, SecondPassFromTheBestAtTOverCToTheFifth) {
    // Without a local search after it, the pass that settles after three temperatures at 100 is
    // followed by a second pass from T / c^5 with the second tolerance; its history starts from
    // 10 times the best and the best, so it settles after three more at 100, and the run ends.
    Toy toy;
    toy.script = {{0.5f, 100, 1.5f}};
    AnnealingOrder o = order(false);
    float T = 0.0f;
    annealing_order(T, o, toy);
    ASSERT_EQ(toy.chain_T.size(), 6u);
    const float s = std::sqrt(c);
    const float end_of_first = s * s * s;  // cooled after the 3rd chain
    EXPECT_FLOAT_EQ(toy.chain_T[2], s * s);
    EXPECT_FLOAT_EQ(toy.chain_T[3], end_of_first / std::pow(c, 5.0f));
    EXPECT_FLOAT_EQ(toy.chain_T[5], end_of_first / std::pow(c, 5.0f) * s * s);
    EXPECT_FLOAT_EQ(T, end_of_first / std::pow(c, 5.0f) * s * s * s);
    EXPECT_FLOAT_EQ(o.tol, 0.001f);
    EXPECT_EQ(toy.second_pass_refreshes, 2);  // at its start and at its end
}

}  // namespace
}  // namespace vyk::test
