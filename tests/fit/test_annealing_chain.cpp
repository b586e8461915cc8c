// The trials of one temperature of the annealing (fit/annealing_chain.hpp) driven by a toy:
// the trials' figures of merit and the uniform deviates are scripted, so each case shows which
// trials are kept, which become the best, which deviates are drawn, where the chain ends and
// what the late phase does to the step fraction.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fit/annealing_chain.hpp"
#include "fit/fit_model_fixture.hpp"

namespace vyk::test {
namespace {

struct Toy {
    std::vector<float> merits;  // of the trials in turn
    std::size_t next = 0;
    int bests = 0, rejects = 0;
    std::vector<float> best_at;  // best when new_best ran
};

struct ChainRun {
    AnnealingChainResult r;
    float chi2, best, step;
    std::string deviates;
    Toy toy;
};

ChainRun run(std::vector<float> merits, std::vector<float> u, float T, float chi2, float best, bool late, int L,
        float acc, float step = 1.0f) {
    ChainRun out{{}, chi2, best, step, "", Toy{std::move(merits), 0, 0, 0, {}}};
    ScriptedDeviates d(std::move(u), {});
    Toy& toy = out.toy;
    out.r = annealing_chain(
        T, out.chi2, out.best, late, L, acc, out.step,
        [&] { return toy.next < toy.merits.size() ? toy.merits[toy.next++] : 1e30f; },
        [&] {
            ++toy.bests;
            toy.best_at.push_back(out.best);
        },
        [&] { ++toy.rejects; });
    out.deviates = d.order;
    return out;
}

TEST(AnnealingChain, KeepsDownhillWithoutADrawAndUphillByTheMetropolisRule) {
    // T = 1 from chi2 10, best 5: 9 is kept (downhill, not the best, no deviate); 4 is kept and
    // becomes the best; 4.5 rises by 0.5, exp(-0.5) = 0.607 > u = 0.6: kept; 6 rises by 1.5,
    // exp(-1.5) = 0.223 < u = 0.3: undone. A deviate is drawn for each rise only.
    const ChainRun a = run({9.0f, 4.0f, 4.5f, 6.0f}, {0.6f, 0.3f}, 1.0f, 10.0f, 5.0f, false, 4, 1.0f);
    EXPECT_EQ(a.deviates, "uu");
    EXPECT_EQ(a.r.trials, 4);
    EXPECT_EQ(a.r.accepted, 3);
    EXPECT_FLOAT_EQ(a.r.acceptance, 0.75f);
    EXPECT_EQ(a.chi2, 4.5f);
    EXPECT_EQ(a.best, 4.0f);
    EXPECT_EQ(a.toy.bests, 1);
    EXPECT_EQ(a.toy.best_at, std::vector<float>{4.0f});
    EXPECT_EQ(a.toy.rejects, 1);
    EXPECT_EQ(a.r.lowest, 4.0f);
    // A rise equal to the temperature's scale is taken just when u is below exp(-1) = 0.368.
    EXPECT_EQ(run({11.0f}, {0.36f}, 1.0f, 10.0f, 5.0f, false, 1, 1.0f).chi2, 11.0f);
    EXPECT_EQ(run({11.0f}, {0.37f}, 1.0f, 10.0f, 5.0f, false, 1, 1.0f).chi2, 10.0f);
    // A hotter chain takes the same rise more often: T = 10, exp(-0.1) = 0.905.
    EXPECT_EQ(run({11.0f}, {0.9f}, 10.0f, 10.0f, 5.0f, false, 1, 1.0f).chi2, 11.0f);
}

TEST(AnnealingChain, EndsAtTheAcceptedCountLAcc) {
    // L = 10, sa_acc 0.3: L_acc = 3; three downhill trials end the temperature.
    const ChainRun a = run({9, 8, 7, 6, 5}, {}, 1.0f, 10.0f, 1.0f, false, 10, 0.3f);
    EXPECT_EQ(a.r.trials, 3);
    EXPECT_EQ(a.r.accepted, 3);
    EXPECT_EQ(a.chi2, 7.0f);
    // With rejections between, the third kept trial still ends it: trials 9, 20 (undone), 8, 7.
    const ChainRun b = run({9, 20, 8, 7, 6}, {0.99f}, 1.0f, 10.0f, 1.0f, false, 10, 0.3f);
    EXPECT_EQ(b.r.trials, 4);
    EXPECT_EQ(b.r.accepted, 3);
    // sa_acc 1: every trial is made.
    EXPECT_EQ(run({9, 8, 7, 6, 5}, {}, 1.0f, 10.0f, 1.0f, false, 5, 1.0f).r.trials, 5);
}

TEST(AnnealingChain, LatePhaseFollowsTheAcceptanceOfEachWindow) {
    // L = 200: windows of 100 trials. Each window's acceptance r sets the step fraction: below
    // 5 % divided by 1.7, above 15 % times 3, between times 1.4; never above 2.
    const struct Case {
        const char* what;
        int kept_first, kept_second;  // kept trials in each window
        float step_in, step_out;
        bool late;
    } cases[] = {
        {"4 % then 16 %", 4, 16, 0.1f, 0.1f / 1.7f * 3.0f, true},
        {"10 % twice", 10, 10, 0.1f, 0.1f * 1.4f * 1.4f, true},
        {"50 % twice: capped at 2", 50, 50, 0.5f, 2.0f, true},
        {"not late: the step stays", 4, 50, 0.1f, 0.1f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Kept trials are downhill by 1e-3; the others rise by 1000 and are undone (u = 0.5).
        std::vector<float> merits;
        float chi2 = 1000.0f;
        for (int w = 0; w < 2; ++w)
            for (int k = 0; k < 100; ++k)
                merits.push_back(k < (w == 0 ? c.kept_first : c.kept_second) ? (chi2 -= 1e-3f) : 1e6f);
        const ChainRun a = run(merits, std::vector<float>(200, 0.5f), 1.0f, 1000.0f, 1.0f, c.late, 200, 1.0f, c.step_in);
        EXPECT_EQ(a.r.trials, 200);
        EXPECT_EQ(a.r.accepted, c.kept_first + c.kept_second);
        EXPECT_FLOAT_EQ(a.step, c.step_out);
    }
    // A chain shorter than 100 trials is one window: 1 of 10 kept (10 %) multiplies by 1.4.
    const ChainRun s = run({9, 20, 20, 20, 20, 20, 20, 20, 20, 20}, std::vector<float>(9, 0.99f), 1.0f, 10.0f, 1.0f, true,
                      10, 1.0f, 0.5f);
    EXPECT_FLOAT_EQ(s.step, 0.7f);
}

}  // namespace
}  // namespace vyk::test
