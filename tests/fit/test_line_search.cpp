// The line search of the local search driven by toy merits: one quadratic f(x) = (x - x*)²
// per case, the points it evaluates, the step it leaves and the value it keeps; then sweeps
// of line searches over the coordinates of quadratics of several variables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "fit/curve_refresh.hpp"
#include "fit/line_search.hpp"

namespace vyk::test {
namespace {

// A merit over one variable that records every point it is evaluated at.
struct Toy {
    float& x;
    float (*f)(float);
    std::vector<float> points{};
    float operator()() {
        points.push_back(x);
        return f(x);
    }
};

float none(float v, SearchChange) { return v; }

struct Outcome {
    float x, sigma, chi;
    std::vector<float> points;
};

// One line search of x from x0 with step sigma0; restore puts x0 back.
Outcome search(float (*f)(float), float x0, float sigma0) {
    Outcome r{x0, sigma0, 0.0f, {}};
    Toy toy{r.x, f};
    r.chi = line_search(r.x, r.sigma, false, toy, none, [](float) {}, [&] { r.x = x0; });
    r.points = toy.points;
    return r;
}

template <int Target>
float quadratic(float x) {
    const float d = x - static_cast<float>(Target);
    return d * d;
}

TEST(LineSearch, QuadraticCases) {
    struct Case {
        const char* what;
        float (*f)(float);
        float x0, sigma0;
        std::vector<float> points;  // every evaluation, the final one included
        float x, sigma;             // kept value and stored step
        bool shrunk;                // counted as a search that left a smaller step
    };
    const Case cases[] = {
        // First step worse, reversal to the start, one step the other way worse (n = 1): the
        // parabola through 1, 0, -1 puts x back at the minimum, the step becomes a quarter.
        {"at the minimum", quadratic<0>, 0.0f, 1.0f, {0, 1, -1, 0}, 0.0f, 0.25f, true},
        // Falling all the way: steps of 1 up to the 4th step of the repeat, 2 from the 5th;
        // the repeat ends at 13 (no lower than 11: equal merits, no parabola) after n = 8
        // steps, the step goes back to 11 and the stored step doubles (8/4).
        {"falling", quadratic<12>, 0.0f, 1.0f, {0, 1, 2, 3, 4, 5, 7, 9, 11, 13, 11}, 11.0f, 2.0f, false},
        // Zero step: four evaluations at the start point, the step stays 0.
        {"zero step", quadratic<3>, 1.0f, 0.0f, {1, 1, 1, 1}, 1.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const long long shrunk = fit_state.search_steps_shrunk;
        const Outcome r = search(c.f, c.x0, c.sigma0);
        EXPECT_EQ(fit_state.search_steps_shrunk - shrunk, c.shrunk ? 1 : 0);
        EXPECT_EQ(r.points, c.points);
        EXPECT_FLOAT_EQ(r.x, c.x);
        EXPECT_FLOAT_EQ(r.sigma, c.sigma);
        EXPECT_FLOAT_EQ(r.chi, c.f(c.x));
    }
}

TEST(LineSearch, DoublesAtEveryFifthStepAndEndsAtTheParabolaVertex) {
    // From 0 towards 100 with step 1: steps of 1, 2, 4, 8, 16 from the 1st, 5th, 10th, 15th and
    // 20th step of the repeat on; the last three points 91, 107, 123 are equally spaced.
    const Outcome r = search(quadratic<100>, 0.0f, 1.0f);
    const std::vector<float> want = {0,  1,  2,  3,  4,  5,  7,  9,  11,  13,  15, 19,
                                     23, 27, 31, 35, 43, 51, 59, 67, 75, 91, 107, 123};
    ASSERT_GE(r.points.size(), want.size());
    EXPECT_EQ(std::vector<float>(r.points.begin(), r.points.begin() + long(want.size())), want);
    // n = 22 steps of the repeat: the stored step grows by 22/4.
    EXPECT_FLOAT_EQ(r.sigma, 5.5f);
    // The vertex of the parabola through the last three points, computed here.
    const double x1 = 91, x2 = 107, x3 = 123;
    const double a = quadratic<100>(91), b = quadratic<100>(107), c = quadratic<100>(123);
    const double vertex = x2 - 0.5 * ((x2 - x1) * (x2 - x1) * (b - c) - (x2 - x3) * (x2 - x3) * (b - a)) /
                                   ((x2 - x1) * (b - c) - (x2 - x3) * (b - a));
    EXPECT_DOUBLE_EQ(vertex, 100.0);
    EXPECT_NEAR(r.x, vertex, 100.0 * 1.2e-7);
}

float spiked(float x) {
    // Falls from 0 to 1, rises at 2; the parabola's point between them is a spike.
    if (x == 0.0f) return 1.0f;
    if (x == 1.0f) return 0.5f;
    if (x == 2.0f) return 0.9f;
    return 5.0f;
}

TEST(LineSearch, FinalPointWorseThanTheStartRestoresTheStart) {
    const Outcome r = search(spiked, 0.0f, 1.0f);
    ASSERT_EQ(r.points.size(), 5u);  // start, first step, repeat, final change, after the restore
    EXPECT_NE(r.points[3], 0.0f);
    EXPECT_EQ(r.x, 0.0f);  // exactly the start
    EXPECT_EQ(r.points[4], 0.0f);
    EXPECT_EQ(r.chi, 1.0f);
    EXPECT_FLOAT_EQ(r.sigma, 0.25f);
}

float broken_below_zero(float x) {
    // A model that a change below 0 breaks: its merit is not a number there.
    return x < 0.0f ? std::nanf("") : (x - 0.2f) * (x - 0.2f);
}

TEST(LineSearch, MeritThatIsNotANumberEndsTheRepeatAndIsNotKept) {
    struct Case {
        const char* what;
        float x0, sigma0;
        std::vector<float> points;
        float x, chi;
    };
    const Case cases[] = {
        // 2 is worse than 1, back to 1 (no evaluation at the reversal), 0 is better, -1 breaks
        // the model: the repeat ends there and the final change returns to 0, the last good
        // point, instead of taking a parabola through a broken point.
        {"broken in the repeat", 1.0f, 1.0f, {1, 2, 0, -1, 0}, 0.0f, 0.04f},
        // Broken at the first step: reversed, one step the other way is worse; no parabola
        // through the broken point, the final change returns to the start (1.2 - 1 in single
        // precision, a little off and so worse than 0: the start is restored and scored).
        {"broken at the first step", 0.2f, -1.0f, {0.2f, -0.8f, 1.2f, 0.2f, 0.2f}, 0.2f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = search(broken_below_zero, c.x0, c.sigma0);
        ASSERT_EQ(r.points.size(), c.points.size());
        for (std::size_t i = 0; i < c.points.size(); ++i) EXPECT_FLOAT_EQ(r.points[i], c.points[i]) << i;
        EXPECT_FLOAT_EQ(r.x, c.x);
        EXPECT_NEAR(r.chi, c.chi, 1e-6f);
    }
}

// An after-change routine that puts x back where the model has no value (as the search of the
// stopping coefficients does where the formula gives no finite stopping, here beyond 4.5, with
// the best point beyond it at 10): no merit is taken beyond 4.5, and the search keeps a point
// no worse than its start, within the limit, without the reversal's bound (after_at_reversal
// false, as for the coefficients).
TEST(LineSearch, AfterChangePuttingTheValueBackKeepsTheSearchWithinTheModel) {
    for (const float x0 : {0.0f, 4.0f, 4.5f}) {
        SCOPED_TRACE(x0);
        float x = x0, sigma = 1.0f;
        std::vector<float> points;
        auto f = [&] {
            points.push_back(x);
            return (x - 10.0f) * (x - 10.0f);
        };
        const float chi = line_search(x, sigma, false, f, none, [&](float prev) { if (x > 4.5f) x = prev; },
                                      [&] { x = x0; });
        for (const float p : points) EXPECT_LE(p, 4.5f);
        EXPECT_LE(x, 4.5f);
        EXPECT_LE(chi, (x0 - 10.0f) * (x0 - 10.0f));
        EXPECT_FLOAT_EQ(chi, (x - 10.0f) * (x - 10.0f));
    }
}

// The put-back of the stopping-coefficient searches (keep_finite_stopping) in the line search:
// a toy coefficient whose tables are finite up to 3.5 and whose merit, (x - 10)² there, is not a
// number beyond (as a merit scored on tables without finite values). From 0 in steps of 1 the
// search reaches 3; the step to 4 is put back before the merit is taken, so it scores 3 again
// (no better), and the final step back of one step ends at 2. No merit is ever taken beyond
// 3.5, and the tables are built once more from the value put back. Without the put-back the
// merit of 4 would be taken (not a number) and the search would end at 3.
float toy_coefficient = 0.0f;
int toy_builds = 0;
bool toy_tables() {
    ++toy_builds;
    return toy_coefficient <= 3.5f;
}

TEST(LineSearch, PutBackOfAMoveWithoutFiniteStoppingScoresNothingBeyondIt) {
    float& x = toy_coefficient;
    x = 0.0f;
    toy_builds = 0;
    float sigma = 1.0f;
    std::vector<float> points;
    auto merit = [&] {
        points.push_back(x);
        return x <= 3.5f ? (x - 10.0f) * (x - 10.0f) : std::nanf("");
    };
    const float chi = line_search(x, sigma, false, merit, none,
                                  [&x](float prev) { keep_finite_stopping(x, prev, toy_tables); },
                                  [&x] { x = 0.0f; });
    EXPECT_EQ(points, (std::vector<float>{0, 1, 2, 3, 3, 2}));
    EXPECT_EQ(x, 2.0f);
    EXPECT_EQ(chi, 64.0f);
    EXPECT_EQ(toy_builds, 6);  // after each of the five changes, and once more after the put-back
}

TEST(LineSearch, BoundAndAfterChangeAtTheirChanges) {
    // A bound that keeps x >= 0 at the reversal and the final change only, and an after-change
    // routine that records the value it is handed: the one x had before each change.
    float x = 0.0f, sigma = 1.0f;
    std::vector<SearchChange> bounded;
    std::vector<float> previous;
    auto f = [&] { return (x + 0.5f) * (x + 0.5f); };
    auto bound = [&](float v, SearchChange c) {
        bounded.push_back(c);
        return c == SearchChange::reversal || c == SearchChange::final ? std::max(0.0f, v) : v;
    };
    line_search(x, sigma, true, f, bound, [&](float prev) { previous.push_back(prev); }, [&] { x = 0.0f; });
    const std::vector<SearchChange> want = {SearchChange::first, SearchChange::reversal, SearchChange::repeat,
                                            SearchChange::final};
    EXPECT_EQ(bounded, want);
    // After the first step (from 0), the reversal (from 1), the repeat (from 0) and the final
    // change (from -1); the final change is bounded at 0.
    EXPECT_EQ(previous, (std::vector<float>{0.0f, 1.0f, 0.0f, -1.0f}));
    EXPECT_GE(x, 0.0f);
}

// Sweeps of line searches over the coordinates of f(v), each coordinate with its own step.
template <int N, class F>
std::vector<double> sweeps(std::array<float, N>& v, std::array<float, N>& steps, F&& f, float tol,
                           int most) {
    auto merit = [&] { return f(v); };
    std::vector<double> history = {merit()};
    for (int s = 0; s < most; ++s) {
        float chi = 0.0f;
        for (int i = 0; i < N; ++i) {
            const float saved = v[std::size_t(i)];
            chi = line_search(v[std::size_t(i)], steps[std::size_t(i)], false, merit, none, [](float) {},
                              [&] { v[std::size_t(i)] = saved; });
        }
        const double prev = history.back();
        history.push_back(chi);
        if (std::abs(chi - prev) <= prev * tol) break;
    }
    return history;
}

TEST(CoordinateSweeps, SeparableQuadraticInOneSweep) {
    // Minimum 2.3, -1.7 and 0.4 steps from the start: each line search ends on three equally
    // spaced points, so the parabola lands on the minimum.
    const std::array<float, 3> target = {2.3f, -1.7f, 0.4f};
    std::array<float, 3> v = {0.0f, 0.0f, 0.0f}, steps = {1.0f, 1.0f, 1.0f};
    auto f = [&](const std::array<float, 3>& x) {
        float s = 0.0f;
        for (int i = 0; i < 3; ++i) s += float(i + 1) * (x[std::size_t(i)] - target[std::size_t(i)]) *
                                         (x[std::size_t(i)] - target[std::size_t(i)]);
        return s;
    };
    const std::vector<double> h = sweeps<3>(v, steps, f, 1e-3f, 1);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[std::size_t(i)], target[std::size_t(i)], 1e-6) << i;
    EXPECT_LT(h.back(), 1e-10 * h.front());
}

TEST(CoordinateSweeps, CorrelatedQuadraticNeverRisesAndConverges) {
    // Axes rotated by 30 degrees, curvatures 1 and 20; minimum at (1, 2).
    const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    auto f = [&](const std::array<float, 2>& x) {
        const float dx = x[0] - 1.0f, dy = x[1] - 2.0f;
        const float u = c * dx + s * dy, w = -s * dx + c * dy;
        return u * u + 20.0f * w * w;
    };
    std::array<float, 2> v = {-3.0f, 5.0f}, steps = {0.5f, 0.5f};
    const float tol = 1e-4f;
    const std::vector<double> h = sweeps<2>(v, steps, f, tol, 500);
    for (std::size_t i = 1; i < h.size(); ++i) EXPECT_LE(h[i], h[i - 1]) << "sweep " << i;
    ASSERT_LT(h.size(), 501u);  // converged before the bound
    EXPECT_LE(std::abs(h.back() - h[h.size() - 2]), tol * h[h.size() - 2]);
    EXPECT_NEAR(v[0], 1.0f, 1e-2);
    EXPECT_NEAR(v[1], 2.0f, 1e-2);
}

}  // namespace
}  // namespace vyk::test
