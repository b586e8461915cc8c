/*
 * Checks the numerical routines against answers obtained another way: closed forms, standard
 * library functions, values worked by hand, or a dense double-precision solve of the same
 * equations. The small integrands, data generators and the wrapper for the smoothing spline feed
 * the routines, and the tests then compare results, status codes and the arguments that the
 * routines change. Many arguments are both input and output, so limits, steps and estimates are
 * set again before a call that depends on them. Some state outlives a call: spline_fit keeps its
 * factorisation for a later call of type 2, and the screen and console streams are global pointers
 * that a test must put back to null.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <numeric>
#include <sstream>
#include <vector>

#include "platform/platform.hpp"
#include "util/messages.hpp"
#include "util/random.hpp"
#include "util/smoothing_spline.hpp"
#include "util/sort_spline.hpp"
#include "util/math_functions.hpp"

namespace vyk {
namespace {

// Dense Gaussian elimination with partial pivoting, the independent solver of the checks.
std::vector<double> dense_solve(std::vector<std::vector<double>> a, std::vector<double> r) {
    // Both arguments are copies, so the caller's matrix and right-hand side survive the
    // elimination. The matrix must be square and nonsingular, as a pivot column of zeros would be
    // divided by.
    const std::size_t n = r.size();
    for (std::size_t p = 0; p < n; ++p) {
        std::size_t best = p;
        for (std::size_t i = p + 1; i < n; ++i)
            if (std::fabs(a[i][p]) > std::fabs(a[best][p])) best = i;
        // Rows of the matrix and of the right-hand side are exchanged together; moving one alone
        // would pair equations with the wrong values.
        std::swap(a[p], a[best]);
        std::swap(r[p], r[best]);
        for (std::size_t i = p + 1; i < n; ++i) {
            // The factor is taken before the inner loop because its first pass, j = p, overwrites
            // a[i][p].
            const double f = a[i][p] / a[p][p];
            for (std::size_t j = p; j < n; ++j) a[i][j] -= f * a[p][j];
            r[i] -= f * r[p];
        }
    }
    std::vector<double> x(n);
    // The index is unsigned, so it is tested before it is lowered: the body runs for n-1 down to
    // 0, and not at all for n = 0.
    for (std::size_t i = n; i-- > 0;) {
        double v = r[i];
        for (std::size_t j = i + 1; j < n; ++j) v -= a[i][j] * x[j];
        x[i] = v / a[i][i];
    }
    return x;
}

// ---- Sorting -------------------------------------------------------------------------------

// Positions computed from input values: a value out of the int range or NaN has no plain
// conversion; it is held to the range, NaN to 0.
TEST(SaturatingInt, TruncatesAndHoldsToTheRange) {
    // Near the top of the int range floats lie 128 apart, so the largest float that still fits is
    // 2^31 - 128 = 2147483520. The lower limit -2^31 is itself a float and is reached exactly.
    const struct {
        float x;
        int want;
    } cases[] = {
        {2.7f, 2},
        {-2.7f, -2},
        {0.0f, 0},
        {std::nanf(""), 0},
        {1e30f, 2147483520},
        {INFINITY, 2147483520},
        {-1e30f, -2147483647 - 1},
        {-INFINITY, -2147483647 - 1},
    };
    for (const auto& c : cases) EXPECT_EQ(saturating_int(c.x), c.want) << c.x;
}

// Positions count from 1: the smallest key, 1, is at position 2, then 2 at position 3 and 3 at
// position 1, which gives {2, 3, 1}.
TEST(IndexShellSort, SortsPositionsNotKeys) {
    const std::vector<float> keys = {3, 1, 2};
    std::vector<int> idx = {1, 2, 3};
    index_shell_sort(3, keys, idx);
    EXPECT_EQ(idx, (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(keys, (std::vector<float>{3, 1, 2}));
}

TEST(IndexShellSort, AgreesWithStandardSort) {
    for (int n : {0, 1, 2, 5, 13, 14, 40, 41, 257}) {
        std::vector<float> keys(n);
        unsigned s = 12345u + n;
        for (float& k : keys) {
            // Unsigned arithmetic wraps by definition, so the sequence of keys is the same on each
            // run and depends on n through the starting value alone.
            s = s * 1103515245u + 12345u;
            k = static_cast<float>((s >> 8) % 50) - 25.0f;  // many equal keys
        }
        std::vector<int> idx(n);
        std::iota(idx.begin(), idx.end(), 1);
        index_shell_sort(n, keys, idx);
        // The order check further down would also pass if one position were repeated and another
        // lost; sorting a copy and comparing it with 1..n rules that out.
        std::vector<int> sorted_idx = idx;
        std::sort(sorted_idx.begin(), sorted_idx.end());
        for (int i = 0; i < n; ++i) EXPECT_EQ(sorted_idx[i], i + 1);  // a permutation
        // Equal keys may come out in either order, so neighbours are compared with "less or equal"
        // and no stability is asked for.
        for (int i = 1; i < n; ++i) EXPECT_LE(keys[idx[i - 1] - 1], keys[idx[i] - 1]) << n;
    }
    // The first argument counts the entries of the index list, not the keys: a list of one
    // position out of seven keys is left as it is.
    std::vector<int> one = {7};
    index_shell_sort(1, std::vector<float>{1, 2, 3, 4, 5, 6, 7}, one);
    EXPECT_EQ(one[0], 7);
}

// ---- Interpolating spline ------------------------------------------------------------------

TEST(SplineFit, StatusCodes) {
    std::vector<float> x = {0, 1, 2, 3, 4, 5}, y = {0, 1, 0, 1, 0, 1};
    // The value -9 marks the outputs so that a write before the argument checks would show.
    std::vector<float> b(6, -9), c(6, -9), d(6, -9);
    int ierr = 0;
    // The first argument is the last index, so n intervals join n + 1 points. Two and three are
    // refused as too few, while 4 passes on to the later checks.
    spline_fit(2, x, y, 1, b, c, d, ierr);
    EXPECT_EQ(ierr, -1);
    spline_fit(3, x, y, 1, b, c, d, ierr);
    EXPECT_EQ(ierr, -1);
    // The abscissas must increase strictly; the repeated 2 would make an interval of length 0.
    std::vector<float> xbad = {0, 1, 2, 2, 4};
    spline_fit(4, xbad, y, 1, b, c, d, ierr);
    EXPECT_EQ(ierr, -3);
    spline_fit(4, x, y, 3, b, c, d, ierr);
    EXPECT_EQ(ierr, -5);
    EXPECT_EQ(b[0], -9.0f);  // untouched at the checks
    EXPECT_EQ(c[0], -9.0f);
}

TEST(SplineFit, StraightLineHasNoCurvature) {
    std::vector<float> x = {0, 0.5f, 2, 3, 4.5f, 7}, y(6);
    for (int i = 0; i < 6; ++i) y[i] = 2.5f * x[i] - 1.0f;
    // b, c and d are the coefficients of the powers 1 to 3 of the distance from the left point of
    // an interval. For a line of slope 2.5, b is 2.5 and the other two vanish.
    std::vector<float> b(6), c(6), d(6);
    // The starting status differs from the expected 0, so the check passes only if the call has
    // set it.
    int ierr = -9;
    spline_fit(5, x, y, 1, b, c, d, ierr);
    ASSERT_EQ(ierr, 0);
    for (int i = 0; i <= 5; ++i) EXPECT_NEAR(c[i], 0.0f, 1e-6);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(d[i], 0.0f, 1e-6);
        EXPECT_NEAR(b[i], 2.5f, 1e-5);
    }
}

TEST(SplineFit, NaturalSplineAgreesWithDenseSolution) {
    const std::vector<float> x = {0, 1, 1.5f, 3, 4, 6, 6.5f}, y = {1, 3, 2, -1, 0, 4, 3};
    const int n = 6;
    std::vector<float> b(n), c(n + 1), d(n);
    int ierr = -9;
    spline_fit(n, x, y, 1, b, c, d, ierr);
    ASSERT_EQ(ierr, 0);
    // Second derivatives M of the natural spline from the continuity of the first derivative.
    std::vector<std::vector<double>> a(n + 1, std::vector<double>(n + 1, 0.0));
    std::vector<double> r(n + 1, 0.0);
    // The natural end conditions are M(0) = M(n) = 0, written as two rows of their own so that the
    // system is square.
    a[0][0] = 1;
    a[n][n] = 1;
    for (int i = 1; i < n; ++i) {
        // Equal slopes on both sides of point i give h0/6 M(i-1) + (h0+h1)/3 M(i) + h1/6 M(i+1) =
        // change of the chord slope. At i = 1, h0 = 1 and h1 = 0.5, the chords have slopes 2 and
        // -2, so the right side is -4.
        const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
        a[i][i - 1] = h0 / 6;
        a[i][i] = (h0 + h1) / 3;
        a[i][i + 1] = h1 / 6;
        r[i] = (y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0;
    }
    const std::vector<double> m = dense_solve(a, r);
    // c multiplies the square of the distance, so it is half the second derivative.
    for (int i = 0; i <= n; ++i) EXPECT_NEAR(c[i], m[i] / 2, 2e-5) << i;
    // The spline meets every point and is continuous with its first two derivatives.
    for (int i = 0; i < n; ++i) {
        const float h = x[i + 1] - x[i];
        EXPECT_NEAR(y[i] + b[i] * h + c[i] * h * h + d[i] * h * h * h, y[i + 1], 2e-5);
        // b has one entry per interval, so there is no b(n) to compare with at the last point.
        if (i + 1 < n) {
            EXPECT_NEAR(b[i] + 2 * c[i] * h + 3 * d[i] * h * h, b[i + 1], 2e-5);
            EXPECT_NEAR(c[i] + 3 * d[i] * h, c[i + 1], 2e-5);
        }
    }
    // Type 2 reuses the factorisation for new ordinates.
    std::vector<float> y2(n + 1), b2(n), c2(n + 1), d2(n);
    // The equations are linear in the ordinates and the abscissas are unchanged, so doubling y
    // must double c; the tolerance doubles with it.
    for (int i = 0; i <= n; ++i) y2[i] = 2 * y[i];
    spline_fit(n, x, y2, 2, b2, c2, d2, ierr);
    ASSERT_EQ(ierr, 0);
    for (int i = 0; i <= n; ++i) EXPECT_NEAR(c2[i], 2 * c[i], 4e-5);
    // ... only for the same number of points.
    spline_fit(n - 1, x, y2, 2, b2, c2, d2, ierr);
    // The kept factorisation belongs to n = 6, and a request for 5 intervals is reported with
    // status 1.
    EXPECT_EQ(ierr, 1);
}

// ---- Romberg integration -------------------------------------------------------------------

float f_x(float x, float, float) { return x; }
// The integrands share one signature because step_integrate hands its two extra parameters on to
// the function; here they are unused.
float f_square(float x, float, float) { return x * x; }
float f_exp(float x, float p, float q) { return p * std::exp(q * x); }
float f_gamma(float x, float shape, float rate) { return gamma_density(x, shape, rate); }
// An integrand whose Romberg estimates do not settle before the panels resolve it.
float f_wiggle(float x, float, float) { return 100.0f * std::sin(10000.0f * x); }

TEST(StepIntegrate, StatusAndDocumentedCases) {
    // The table is working space for the rows of estimates, and the limit of 500 levels passed
    // with it matches its size.
    std::vector<float> table(500);
    float result = -7, error = -7, step = 1.0f;
    int levels = 500, status = -9;

    // The trapezoid rule is exact for f(x) = x, so one panel and two panels both give 0.5 and the
    // second level already settles the result.
    step_integrate(0, 1, 1e-6f, levels, step, f_x, 0, 0, table, result, error, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(levels, 2);
    EXPECT_EQ(result, 0.5f);

    levels = 500;
    step = 3.0f;
    // An empty interval counts as success: result, levels and step are all set to 0, whatever step
    // came in.
    step_integrate(2, 2, 1e-6f, levels, step, f_x, 0, 0, table, result, error, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(levels, 0);
    EXPECT_EQ(result, 0.0f);
    EXPECT_EQ(step, 0.0f);

    result = -7;
    levels = 500;
    // A tolerance of 0 is refused with status 1 and the result keeps its marker of -7.
    step_integrate(0, 1, 0.0f, levels, step, f_x, 0, 0, table, result, error, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(result, -7.0f);
    // Convergence is judged between successive levels, so a limit of one level is refused too.
    levels = 1;
    step_integrate(0, 1, 1e-6f, levels, step, f_x, 0, 0, table, result, error, status);
    EXPECT_EQ(status, 1);

    // A step of 0.4 cuts to 0: the first panel is the whole interval, halved once.
    levels = 500;
    step = 0.4f;
    step_integrate(0, 1, 1e-6f, levels, step, f_x, 0, 0, table, result, error, status);
    EXPECT_EQ(status, 0);
    // The step comes back as the last panel width used: 1 halved once is 0.5.
    EXPECT_EQ(step, 0.5f);

    // Backwards.
    levels = 500;
    step = 1.0f;
    step_integrate(1, 0, 1e-6f, levels, step, f_x, 0, 0, table, result, error, status);
    EXPECT_EQ(status, 0);
    // Exchanged limits change the sign of the integral.
    EXPECT_EQ(result, -0.5f);
}

TEST(StepIntegrate, AgreesWithClosedForms) {
    std::vector<float> table(500);
    float result, error, step;
    int levels, status;
    levels = 500;
    step = 1.0f / 5555.0f;
    step_integrate(0, 1, 1e-7f, levels, step, f_square, 0, 0, table, result, error, status);
    EXPECT_EQ(status, 0);
    // One extrapolation is exact for a square: one panel gives 0.5, two give 0.375, and (4 x 0.375
    // - 0.5) / 3 = 1/3. What remains is single-precision rounding.
    EXPECT_NEAR(result, 1.0 / 3.0, 1e-7);
    // A whole-number step of 1 over [0, 3]: three first panels.
    levels = 500;
    step = 1.0f;
    step_integrate(0, 3, 1e-4f, levels, step, f_exp, 2.0f, 1.0f, table, result, error, status);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(result, 2.0 * (std::exp(3.0) - 1.0), 2e-4);
    // A gamma density over one channel, as the energy-spread convolution integrates it:
    // shape 2, rate 1 on [1, 2] gives 2/e - 3/e^2.
    levels = 500;
    step = 1.0f / 5555.0f;
    step_integrate(1, 2, 1e-7f, levels, step, f_gamma, 2.0f, 1.0f, table, result, error, status);
    EXPECT_EQ(status, 0);
    // The antiderivative of x e^-x is -(x + 1) e^-x, which between 1 and 2 gives 2/e - 3/e^2,
    // about 0.330.
    EXPECT_NEAR(result, 2.0 / std::exp(1.0) - 3.0 / std::exp(2.0), 2e-6);
}

TEST(StepIntegrate, StopsAtThePanelLimit) {
    std::vector<float> table(500);
    float result, error, step = 1.0f;
    int levels = 500, status;
    // No two estimates of this integrand agree to 1e-30, so the call must end at a limit instead
    // of converging.
    step_integrate(0, 1, 1e-30f, levels, step, f_wiggle, 0, 0, table, result, error, status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(levels, 9);  // 256 panels would come next
    // Nine levels mean eight halvings of the first step: 1 / 2^8 = 1/256. Powers of two are exact
    // in a float, so equality is a fair test.
    EXPECT_EQ(step, 1.0f / 256.0f);
    // Within the row limit.
    levels = 3;
    step = 1.0f;
    step_integrate(0, 1, 1e-30f, levels, step, f_wiggle, 0, 0, table, result, error, status);
    EXPECT_EQ(status, 2);
    // Here the caller's own limit of three levels ends the run first, with the same status 2.
    EXPECT_EQ(levels, 3);
}

// ---- Further routines of the family ----------------------------------------------------------

float g_square(float x) { return x * x; }
// Hashes the bits of x into a whole number from -500 to 499. The same x gives the same value, but
// neighbouring points are unrelated, so refining the steps does not make the integral settle.
float g_noise(float x) {
    unsigned u;
    std::memcpy(&u, &x, sizeof u);
    u = u * 2654435761u;
    return static_cast<float>(u % 1000) - 500.0f;
}

TEST(NumericalFamily, SimpsonAndTrapezoid) {
    float s = 0;
    qsimp(g_square, 0, 3, s);
    EXPECT_NEAR(s, 9.0, 1e-5);
    float t = 0;
    // The last argument is the refinement stage and t carries the result from one stage to the
    // next, so the calls must run in order. Stage 1 uses the ends: 2 x (0 + 4) / 2 = 4. Stage 2
    // averages that with 2 x g(1) = 2, giving 3.
    trapezoid_refine(g_square, 0, 2, t, 1);
    EXPECT_FLOAT_EQ(t, 4.0f);
    trapezoid_refine(g_square, 0, 2, t, 2);  // adds the midpoint
    EXPECT_FLOAT_EQ(t, 3.0f);

    std::ostringstream out;
    // The unsettled integral prints its message and then pauses for the console; the single
    // newline answers the pause.
    std::istringstream in("\n");
    set_screen_stream(&out);
    platform::set_console_input(&in);
    qsimp(g_noise, 0, 1, s);
    // Both streams are local, so the global pointers are cleared before they could outlive them.
    set_screen_stream(nullptr);
    platform::set_console_input(nullptr);
    EXPECT_NE(out.str().find("too many steps in qsimp"), std::string::npos);

    // At end of input the pause returns and the integration goes on.
    std::istringstream none("");
    platform::set_console_input(&none);
    EXPECT_NO_THROW(qsimp(g_noise, 0, 1, s));
    platform::set_console_input(nullptr);
}

TEST(NumericalFamily, PolynomialFit) {
    std::vector<float> x(8), y(8);
    for (int i = 0; i < 8; ++i) {
        x[i] = 1.0f + i;
        y[i] = 2.0f + 0.5f * x[i] + 0.25f * x[i] * x[i];
    }
    // Degrees up to 4 need five coefficients, stored with the constant term first.
    std::vector<float> coef(5);
    int deg = 0;
    // The data are an exact quadratic, so the fit first meets the tolerance at degree 2 and higher
    // degrees are not taken.
    polynomial_fit(x, y, 1e-5f, 4, 8, coef, deg);
    EXPECT_EQ(deg, 2);
    EXPECT_NEAR(coef[0], 2.0f, 1e-2);
    EXPECT_NEAR(coef[1], 0.5f, 1e-2);
    EXPECT_NEAR(coef[2], 0.25f, 1e-3);
    // A straight line stops at degree 1.
    for (int i = 0; i < 8; ++i) y[i] = 3.0f * x[i] + 1.0f;
    polynomial_fit(x, y, 1e-5f, 4, 8, coef, deg);
    EXPECT_EQ(deg, 1);
    EXPECT_NEAR(coef[1], 3.0f, 1e-4);
    // x <= 0 is out of range: no degree is attempted.
    x[0] = 0.0f;
    polynomial_fit(x, y, 1e-5f, 4, 8, coef, deg);
    // deg still held 1 from the previous fit, so the 0 shows that the refusal sets it.
    EXPECT_EQ(deg, 0);

    // The largest float is about 3.4e38: 10^30 fits and 10^40 does not. Bases of 0 or below are
    // refused even where the power is finite, as (-1)^2 is.
    EXPECT_TRUE(power_in_range(10.0f, 30));
    EXPECT_FALSE(power_in_range(10.0f, 40));
    EXPECT_FALSE(power_in_range(0.0f, 1));
    EXPECT_FALSE(power_in_range(-1.0f, 2));
    EXPECT_TRUE(greater_than_one(1.5f));
    EXPECT_FALSE(greater_than_one(1.0f));
}

TEST(NumericalFamily, SplitGaussianFromMoments) {
    std::ostringstream out;
    set_screen_stream(&out);
    float v = -1, e0, s1, s2;
    // v is both input and output: the negative variance is reported on the screen, replaced by 0,
    // and the mean is returned as the joining point.
    e0s1s2(5.0f, v, 1.0f, e0, s1, s2);
    EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(e0, 5.0f);
    EXPECT_EQ(s1, 0.0f);
    EXPECT_NE(out.str().find("variance<0 in e0s1s2"), std::string::npos);
    set_screen_stream(nullptr);
    v = 4;
    // With a third argument of 0 both sides are equal, and each width is the root of the variance,
    // 2.
    e0s1s2(5.0f, v, 0.0f, e0, s1, s2);
    EXPECT_EQ(e0, 5.0f);
    EXPECT_EQ(s1, 2.0f);
    EXPECT_EQ(s2, 2.0f);
    // The two half-Gaussians found have the mean and the variance given.
    v = 4;
    e0s1s2(5.0f, v, 1.2f, e0, s1, s2);
    const double pi = 3.14159265358979;
    // A split Gaussian joined at e0 has its mean shifted by sqrt(2/pi) (s2 - s1) towards the wider
    // side. With s1 = s2 = 2 the two formulas fall back to e0 and 4.
    const double mean = e0 + std::sqrt(2 / pi) * (s2 - s1);
    const double var = (1 - 2 / pi) * (s2 - s1) * (s2 - s1) + s1 * s2;
    EXPECT_NEAR(mean, 5.0, 1e-5);
    EXPECT_NEAR(var, 4.0, 1e-4);
    EXPECT_GT(s2, s1);
}

TEST(NumericalFamily, StaticRombergAndGammaDensity) {
    float result = -1;
    romberg_integrate_static(0, 1, 1e-7f, 1.0f, f_square, 0, 0, result);
    EXPECT_NEAR(result, 1.0 / 3.0, 1e-7);
    result = -1;
    // There is no status argument, so an untouched result is the one sign that the tolerance of 0
    // was refused.
    romberg_integrate_static(0, 1, 0.0f, 1.0f, f_square, 0, 0, result);
    EXPECT_EQ(result, -1.0f);

    const double shape = 2.5, rate = 1.5;
    for (float x : {0.5f, 1.0f, 3.0f}) {
        const double ref = std::pow(rate, shape) * std::pow(x, shape - 1) * std::exp(-rate * x) / std::tgamma(shape);
        EXPECT_NEAR(gamma_density_variant(x, 2.5f, 1.5f) / ref, 1.0, 1e-4) << x;
    }
    EXPECT_EQ(gamma_density_variant(-1.0f, 2.5f, 1.5f), 0.0f);
    // At x = 0 the plain formula would give 0 for shape 2.5, so the equality shows that the value
    // at 1e-4 is used instead.
    EXPECT_EQ(gamma_density_variant(0.0f, 2.5f, 1.5f), gamma_density_variant(1e-4f, 2.5f, 1.5f));
}

TEST(NumericalFamily, TridiagonalSolver) {
    EXPECT_EQ(unit_roundoff(), 0x1p-24f);
    // The right side is the sum of each row, 4 + 1 = 5 at the ends and 1 + 4 + 1 = 6 between, so
    // the solution is 1 everywhere. The last off-diagonal entry couples to no row; its 7 must be
    // ignored and comes back as 0.
    std::vector<float> diag = {4, 4, 4, 4}, off = {1, 1, 1, 7}, rhs = {5, 6, 6, 5}, sol(4);
    int status = 0;
    tridiagonal_factor_solve(4, diag, off, rhs, sol, status);
    ASSERT_EQ(status, 1);
    EXPECT_EQ(off[3], 0.0f);
    for (float v : sol) EXPECT_NEAR(v, 1.0f, 1e-6);
    // Two rows are too few, which has its own status of -2.
    std::vector<float> d2 = {4, 4}, o2 = {1, 0};
    tridiagonal_factor(2, d2, o2, status);
    EXPECT_EQ(status, -2);
    // A negative pivot gives -1, a status distinct from the 0 of a vanishing pivot.
    std::vector<float> d3 = {-1, 4, 4}, o3 = {1, 1, 0};
    tridiagonal_factor(3, d3, o3, status);
    EXPECT_EQ(status, -1);
    std::vector<float> d4 = {4, 0, 4}, o4 = {0, 0, 0};
    tridiagonal_factor(3, d4, o4, status);
    EXPECT_EQ(status, 0);  // a zero row
    // Eliminating the first row leaves 1 - 1 x 1 / 1 = 0 as the second pivot, though no diagonal
    // entry is 0.
    std::vector<float> d5 = {1, 1, 4}, o5 = {1, 1, 0};
    tridiagonal_factor(3, d5, o5, status);
    EXPECT_EQ(status, 0);  // the second pivot is 0
}

// ---- Smoothing spline ----------------------------------------------------------------------

struct Smoothed {
    std::vector<float> a, b, c, d;
    int ierr = -9;
};
Smoothed smooth(const std::vector<float>& x, const std::vector<float>& y, float s, float t0 = 0,
                float tn = 0) {
    // As in spline_fit, n is the last index: a and c hold one value per point, b and d one per
    // interval.
    const int n = static_cast<int>(x.size()) - 1;
    Smoothed r;
    r.a.assign(n + 1, 0);
    r.b.assign(n, 0);
    r.c.assign(n + 1, 0);
    r.d.assign(n, 0);
    std::vector<float> sv(n + 1, s);
    smoothing_spline(n, x, y, sv, t0, tn, r.a, r.b, r.c, r.d, r.ierr);
    return r;
}

std::vector<float> noisy(int npts) {
    std::vector<float> y(npts);
    // The sine carries a repeatable scatter: the remainder less 6 runs from -6 to 6, so it is at
    // most 12 either way. At i = 0 the value is 100 + 0 - 12 = 88.
    for (int i = 0; i < npts; ++i) y[i] = 100.0f + 30.0f * std::sin(0.2f * i) + ((i * 7919) % 13 - 6) * 2.0f;
    return y;
}
std::vector<float> channels(int npts) {
    std::vector<float> x(npts);
    for (int i = 0; i < npts; ++i) x[i] = static_cast<float>(i);
    return x;
}

TEST(SmoothingSpline, SmallestSizes) {
    EXPECT_EQ(smooth(channels(5), noisy(5), 0.1f).ierr, -1);  // n = 4
    EXPECT_EQ(smooth(channels(6), noisy(6), 0.1f).ierr, 0);   // n = 5
    std::vector<float> e(3), c(3), d(3), f(3), g(3);
    int status = 0;
    pentadiagonal_factor(3, e, c, d, f, g, status);
    EXPECT_EQ(status, -1);
}

TEST(SmoothingSpline, StraightLineIsKept) {
    std::vector<float> x = {0, 1, 2.5f, 3, 4, 6, 7, 9}, y(8);
    for (int i = 0; i < 8; ++i) y[i] = -3.0f + 1.5f * x[i];
    // A line has no curvature to smooth away, so the stiffness must not matter over eight powers
    // of ten.
    for (float s : {0.01f, 1.0f, 1e6f}) {
        const Smoothed r = smooth(x, y, s);
        ASSERT_EQ(r.ierr, 0);
        for (int i = 0; i < 8; ++i) {
            EXPECT_NEAR(r.a[i], y[i], 2e-4) << s;
            EXPECT_NEAR(r.c[i], 0.0f, 2e-5) << s;
        }
        for (int i = 0; i < 7; ++i) {
            EXPECT_NEAR(r.d[i], 0.0f, 2e-5) << s;
            EXPECT_NEAR(r.b[i], 1.5f, 2e-4) << s;
        }
    }
}

TEST(SmoothingSpline, AgreesWithDenseSolutionOfTheEquations) {
    const std::vector<float> x = {0, 1, 2, 3.5f, 4, 5, 7, 8, 9};
    const std::vector<float> y = {3, 5, 4, 8, 7, 2, 3, 6, 5};
    const std::vector<float> sv = {0.3f, 0.5f, 0.2f, 1.0f, 0.4f, 0.6f, 0.3f, 0.2f, 0.5f};
    const float t0 = 0.3f, tn = -0.2f;
    const int n = 8;
    std::vector<float> a(n + 1), b(n), c(n + 1), d(n);
    int ierr = -9;
    smoothing_spline(n, x, y, sv, t0, tn, a, b, c, d, ierr);
    ASSERT_EQ(ierr, 0);

    // Unknowns c(0..n): the end conditions and Reinsch's equations for rows 1..n-1.
    std::vector<double> h(n), w(n + 1);
    for (int i = 0; i < n; ++i) h[i] = double(x[i + 1]) - x[i];
    // The weight is inverse to the stiffness: a small sv lets the curve move further from its
    // point.
    for (int i = 0; i <= n; ++i) w[i] = 6.0 / sv[i];
    // q(k) as a row of coefficients over c.
    auto qrow = [&](int k) {
        // q(k) is the change in the slope of c at point k, and an end point simply lacks the
        // missing side. At k = 3, with 1.5 before and 0.5 after, the coefficients of c(2), c(3),
        // c(4) are 2/3, -8/3 and 2.
        std::vector<double> r(n + 1, 0.0);
        if (k == 0) {
            r[1] += 1 / h[0];
            r[0] -= 1 / h[0];
        } else if (k == n) {
            r[n - 1] += 1 / h[n - 1];
            r[n] -= 1 / h[n - 1];
        } else {
            r[k + 1] += 1 / h[k];
            r[k] -= 1 / h[k] + 1 / h[k - 1];
            r[k - 1] += 1 / h[k - 1];
        }
        return r;
    };
    std::vector<std::vector<double>> m(n + 1, std::vector<double>(n + 1, 0.0));
    std::vector<double> rhs(n + 1, 0.0);
    // On an interval c(1) - c(0) = 3 d(0) h(0), and the third derivative is 6 d(0). Asking for t0
    // therefore means c(1) - c(0) = (t0/2) h(0), here 0.15.
    m[0][0] = 1;
    m[0][1] = -1;
    rhs[0] = -(t0 / 2) * h[0];
    m[n][n] = 1;
    m[n][n - 1] = -1;
    rhs[n] = (tn / 2) * h[n - 1];
    for (int i = 1; i < n; ++i) {
        // These are the spline equations for the smoothed values a(k) = y(k) - w(k)/3 q(k), with
        // the q terms moved to the left. Each q spans three points, so a row reaches from c(i-2)
        // to c(i+2).
        m[i][i - 1] += h[i - 1];
        m[i][i] += 2 * (h[i - 1] + h[i]);
        m[i][i + 1] += h[i];
        const std::vector<double> qa = qrow(i - 1), qb = qrow(i), qc = qrow(i + 1);
        for (int k = 0; k <= n; ++k)
            m[i][k] += w[i - 1] * qa[k] / h[i - 1] - w[i] * qb[k] * (1 / h[i - 1] + 1 / h[i]) +
                       w[i + 1] * qc[k] / h[i];
        // At i = 1 the chord slopes are 2 and -1, so the right side is 3 x (-1 - 2) = -9.
        rhs[i] = 3 * ((y[i + 1] - y[i]) / h[i] - (y[i] - y[i - 1]) / h[i - 1]);
    }
    const std::vector<double> cc = dense_solve(m, rhs);
    for (int k = 0; k <= n; ++k) {
        EXPECT_NEAR(c[k], cc[k], 2e-4 * (1 + std::fabs(cc[k]))) << k;
        const std::vector<double> qk = qrow(k);
        double q = 0;
        for (int j = 0; j <= n; ++j) q += qk[j] * cc[j];
        // The smoothed values follow from c alone, which ties the a of the routine to the same
        // dense solution.
        EXPECT_NEAR(a[k], y[k] - w[k] / 3 * q, 2e-4 * (1 + std::fabs(y[k]))) << k;
    }
    // The pieces join: value, slope and curvature are continuous.
    for (int i = 0; i + 1 < n; ++i) {
        const float hh = x[i + 1] - x[i];
        EXPECT_NEAR(a[i] + b[i] * hh + c[i] * hh * hh + d[i] * hh * hh * hh, a[i + 1], 2e-4);
        EXPECT_NEAR(b[i] + 2 * c[i] * hh + 3 * d[i] * hh * hh, b[i + 1], 2e-4);
    }
    // The third derivative on the end intervals is t0 and tn.
    EXPECT_NEAR(6 * d[0], t0, 1e-4);
    EXPECT_NEAR(6 * d[n - 1], tn, 1e-4);
}

TEST(SmoothingSpline, EndsInterpolationAndStrength) {
    const std::vector<float> x = channels(60), y = noisy(60);
    const Smoothed strong = smooth(x, y, 0.1f), weak = smooth(x, y, 0.2f), none = smooth(x, y, 1e28f);
    ASSERT_EQ(strong.ierr, 0);
    ASSERT_EQ(weak.ierr, 0);
    ASSERT_EQ(none.ierr, 0);
    // Zero end conditions leave the end values as measured.
    EXPECT_FLOAT_EQ(strong.a[0], y[0]);
    // With t0 = tn = 0 the two outermost values of c are equal at either end, so q is 0 there and
    // a equals y.
    EXPECT_FLOAT_EQ(strong.a[59], y[59]);
    // A huge stiffness interpolates, with parabolic end intervals.
    for (int i = 0; i < 60; ++i) EXPECT_NEAR(none.a[i], y[i], 1e-4f * std::fabs(y[i]));
    // Equal c at both ends of an interval means d = 0, a parabola.
    EXPECT_NEAR(none.c[0], none.c[1], 1e-6f);
    EXPECT_NEAR(none.c[59], none.c[58], 1e-6f);
    // Halving the stiffness departs further from the data.
    double dev_strong = 0, dev_weak = 0;
    for (int i = 0; i < 60; ++i) {
        dev_strong += std::fabs(strong.a[i] - y[i]);
        dev_weak += std::fabs(weak.a[i] - y[i]);
    }
    EXPECT_GT(dev_strong, dev_weak);
    EXPECT_GT(dev_weak, 0.0);
}

TEST(SmoothingSpline, SpectrumOf4096Channels) {
    const std::vector<float> x = channels(4096), y = noisy(4096);
    const Smoothed r = smooth(x, y, 0.2f);
    ASSERT_EQ(r.ierr, 0);
    // The tolerance is the largest scatter that noisy adds, so the fit must stay as near the sine
    // as the raw data do. The ends are left out.
    for (int i = 100; i < 4000; i += 500) EXPECT_NEAR(r.a[i], 100.0f + 30.0f * std::sin(0.2f * i), 12.0f);
}

// ---- Special functions and the tail fit ----------------------------------------------------

TEST(SpecialFunctions, ErrorFunction) {
    EXPECT_NEAR(erf_cheb(0.0f), 0.0f, 2e-7);
    // The step 0.25 is exact in a float, so the loop hits 0 and both ends without drift.
    for (float v = -6.0f; v <= 6.0f; v += 0.25f) {
        EXPECT_NEAR(erf_cheb(v), std::erf(double(v)), 3e-7) << v;
        EXPECT_FLOAT_EQ(erf_cheb(-v), -erf_cheb(v)) << v;
        EXPECT_NEAR(erfc_cheb(v) + erf_cheb(v), 1.0f, 1e-7) << v;
        // Relative to erfc; the single-precision exponent limits it where erfc is small.
        if (v >= 0) {
            // erfc(4) is about 1.5e-8, far below the absolute tolerances above, so only a ratio
            // can show an error in the tail.
            EXPECT_NEAR(erfc_cheb(v) / std::erfc(double(v)), 1.0, v <= 4 ? 1e-6 : 5e-6) << v;
        }
    }
}

TEST(SpecialFunctions, LegendrePolynomials) {
    EXPECT_EQ(leg_p1(1.0f), 1.0f);
    EXPECT_EQ(leg_p2(1.0f), 1.0f);
    EXPECT_EQ(leg_p3(1.0f), 1.0f);
    EXPECT_EQ(leg_p3(-1.0f), -1.0f);
    EXPECT_EQ(leg_p3(0.0f), 0.0f);
    // By hand: (3 x 0.25 - 1) / 2 = -0.125 and (5 x 0.125 - 3 x 0.5) / 2 = -0.4375.
    EXPECT_FLOAT_EQ(leg_p2(0.5f), -0.125f);
    EXPECT_FLOAT_EQ(leg_p3(0.5f), -0.4375f);
}

TEST(FitLogTail, HandCheckedSpectrum) {
    // Maximum 100 at channel 4 (found in the first eighth after an empty sixteenth); falling
    // points at 5 and 7 (the rise at 6 is skipped); the first empty channel (8) ends them.
    std::vector<float> counts(32, 0.0f);
    // Channels count from 1 and the vector from 0, so counts[3] is channel 4.
    counts[2] = 10;
    counts[3] = 100;
    counts[4] = 50;
    counts[5] = 60;
    counts[6] = 25;
    counts[8] = 5;  // after the empty channel: not used
    std::vector<float> fitted(32), ndpback = {0, 0};
    fit_log_tail(ndpback, counts, 32, fitted);

    const double px[3] = {4, 5, 7}, py[3] = {2.0, std::log10(50.0), std::log10(25.0)};
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = 0; i < 3; ++i) {
        sx += px[i];
        sy += py[i];
        sxx += px[i] * px[i];
        sxy += px[i] * py[i];
    }
    // Ordinary least squares on the base-10 logarithms; the slope comes to about -0.194 per
    // channel.
    const double b1 = (sxy / 3 - sx / 3 * sy / 3) / (sxx / 3 - sx / 3 * sx / 3);
    const double a1 = sy / 3 - sx / 3 * b1;
    auto fit = [&](int ch) { return std::pow(10.0, a1 + b1 * ch); };
    for (int ch = 1; ch <= 32; ++ch) EXPECT_NEAR(fitted[ch - 1] / fit(ch), 1.0, 1e-4) << ch;
    // The data lie furthest below the fit at channel 5 (50 against 58).
    const double y5 = std::log10((3 * 50.0 + fit(5)) * 0.25);
    // The final line joins the fit at channel 4 to a point at channel 5 that weighs the count
    // three to one against the fit: (150 + 58) / 4 = 52. The channels are 1 apart, so the
    // difference is the slope, about -0.241.
    const double b = y5 - std::log10(fit(4));
    const double a = std::log10(fit(4)) - 4 * b;
    EXPECT_NEAR(ndpback[1], b, 1e-5);
    // The first estimate is the amplitude 10^a itself, while the second is the slope in base-10
    // logarithms.
    EXPECT_NEAR(ndpback[0] / std::pow(10.0, a), 1.0, 1e-4);
}

TEST(FitLogTail, ExponentialTailIsRecovered) {
    // A rise to channel 10, then 1000 x 10^(-0.01 (ch - 10)) with one low channel at 100.
    const int n = 512;
    std::vector<float> counts(n);
    for (int ch = 1; ch <= n; ++ch)
        counts[ch - 1] = ch <= 10 ? 100.0f * ch : 1000.0f * std::pow(10.0f, -0.01f * (ch - 10));
    // Index 99 is channel 100, where the tail falls from about 126 to 63.
    counts[99] *= 0.5f;
    std::vector<float> fitted(n), ndpback = {0, 0};
    fit_log_tail(ndpback, counts, n, fitted);
    // The first line follows the tail; the final line passes through the fit at the maximum
    // (channel 10) and, at channel 100, three quarters of the way down to the low count.
    for (int ch = 20; ch <= n; ch += 50)
        EXPECT_NEAR(std::log10(fitted[ch - 1]), 3.0 - 0.01 * (ch - 10), 2e-3) << ch;
    // The low count is half the fit, so the joining point is (3 x 0.5 + 1) / 4 = 0.625 of it.
    // Spread over the 90 channels from 10 to 100, this steepens the slope from -0.01 to about
    // -0.0123.
    const double b = -0.01 + std::log10(0.625) / 90.0;
    EXPECT_NEAR(ndpback[1], b, 1e-4);
    EXPECT_NEAR(std::log10(ndpback[0]), 3.0 - 10.0 * b, 5e-3);
}

TEST(FitLogTail, GivenOrDegenerateEstimates) {
    std::vector<float> counts(64, 0.0f), fitted(64);
    for (int ch = 1; ch <= 64; ++ch) counts[ch - 1] = 1000.0f / ch;
    // A slope that is not 0 counts as an estimate already given, and the pair is returned
    // unchanged although the counts could be fitted.
    std::vector<float> ndpback = {0.0f, 0.5f};
    fit_log_tail(ndpback, counts, 64, fitted);
    EXPECT_EQ(ndpback[0], 0.0f);
    EXPECT_EQ(ndpback[1], 0.5f);
    // The start of the spectrum is empty everywhere it is searched.
    std::vector<float> late(64, 0.0f);
    // Channel 41 lies beyond the first quarter, 16 of 64 channels, the widest start searched.
    late[40] = 100;
    ndpback = {0, 0};
    fit_log_tail(ndpback, late, 64, fitted);
    EXPECT_EQ(ndpback[0], 0.0f);
    EXPECT_EQ(ndpback[1], 0.0f);
    // Nothing falls after the maximum.
    std::vector<float> flat(64, 0.0f);
    flat[2] = 100;
    // The pair is still 0, 0 from the call before, so the fit is attempted; the maximum alone
    // fixes no slope and the zeros stay.
    fit_log_tail(ndpback, flat, 64, fitted);
    EXPECT_EQ(ndpback[0], 0.0f);
    EXPECT_EQ(ndpback[1], 0.0f);
}

TEST(FitLogTail, SearchWidensOverTheStart) {
    // Empty first sixteenth and eighth; the maximum in the first quarter is found.
    std::vector<float> counts(64, 0.0f), fitted(64);
    counts[11] = 500;  // channel 12, inside the quarter (16) but not the eighth (8)
    for (int ch = 13; ch <= 64; ++ch) counts[ch - 1] = 500.0f * std::pow(10.0f, -0.05f * (ch - 12));
    // Channel 21 is halved so that one point lies clearly below the first line and sets the final
    // slope.
    counts[20] *= 0.5f;
    std::vector<float> ndpback = {0, 0};
    fit_log_tail(ndpback, counts, 64, fitted);
    EXPECT_NE(ndpback[1], 0.0f);
    EXPECT_LT(ndpback[1], 0.0f);
    EXPECT_NEAR(fitted[11], 500.0f, 100.0f);
}

TEST(SpecialFunctions, CompressSpectrum) {
    std::vector<float> raw = {1, 2, 3, 4, 5, 6, 7};
    std::vector<float> data(4, -1.0f);
    // Each output channel sums two raw ones: 1 + 2, 3 + 4, 5 + 6, and 7 with nothing. The starting
    // -1 shows that the output is replaced, not added to.
    compress_spectrum(data, 4, raw, 2);
    EXPECT_EQ(data, (std::vector<float>{3, 7, 11, 7}));  // channel 8 beyond the array: empty
}

}  // namespace
}  // namespace vyk
