/*
 * Compares the single-precision routines for the incomplete gamma ratios P and Q, their helper
 * functions and the inverse gaminv with values from wider precision or closed forms. reference
 * gives P and Q in long double; expect_close sets incomplete_gamma_ratio against it over grids of
 * shapes and arguments. The gaminv tests go the other way round: they ask for a quantile and feed
 * it back into reference or incomplete_gamma_ratio. Small tails are mostly compared by relative
 * error, because an absolute tolerance would accept nearly anything there.
 */
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "util/incomplete_gamma.hpp"
#include "platform/platform.hpp"
#include "util/messages.hpp"

namespace vyk {
namespace {

// Independent reference in extended precision: the series of P for x < a + 1, the continued
// fraction of Q (modified Lentz) otherwise.
struct PQ {
    // One of the two is computed and the other is its complement, so they add up to 1 by
    // construction.
    long double p, q;
};
// Needs a > 0 and x >= 0. Zero x is answered first because its logarithm is not finite.
PQ reference(long double a, long double x) {
    if (x == 0) return {0, 1};
    // Logarithm of x^a e^-x / Gamma(a), the factor common to both branches. Staying in logarithms
    // keeps shapes such as 1e5 from overflowing the power and the gamma function.
    const long double lpre = a * std::log(x) - x - std::lgamma(a);
    if (x < a + 1) {
        // For a = 1 and x = 1 the terms are 1, 1/2, 1/6 and so on, with sum e - 1; times exp(-1)
        // that gives P = 0.632.
        long double term = 1 / a, sum = term;
        for (int n = 1; n < 100000; ++n) {
            term *= x / (a + n);
            sum += term;
            // Since x < a + 1, each factor x / (a + n) is below 1 and the terms keep falling, so a
            // negligible term means that the rest is negligible too.
            if (term < sum * 1e-21L) break;
        }
        const long double p = sum * std::exp(lpre);
        return {p, 1 - p};
    }
    // 1e-4000 needs the exponent range of an extended long double; in a 64-bit one it would become
    // zero and 1 / tiny infinite.
    const long double tiny = 1e-4000L;
    // Here x >= a + 1, so b starts at 2 or more and 1 / b is harmless.
    long double b = x + 1 - a, c = 1 / tiny, d = 1 / b, h = d;
    for (int i = 1; i < 100000; ++i) {
        // For a = 1 the first an is 0, del becomes 1 and the loop ends with h = 1 / x, which gives
        // Q = x e^-x / x = e^-x.
        const long double an = -i * (i - a);
        b += 2;
        d = an * d + b;
        // A vanishing d or c is replaced by tiny, because d is inverted below and c divides an in
        // the next round.
        if (std::fabs(d) < tiny) d = tiny;
        c = b + an / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1 / d;
        const long double del = d * c;
        h *= del;
        if (std::fabs(del - 1) < 1e-21L) break;
    }
    const long double q = std::exp(lpre) * h;
    return {1 - q, q};
}

// Relative error of the smaller of P and Q (the one that carries the information) and the
// absolute error of the other.
void expect_close(float a, float x, int ind, double rel_tol) {
    float p = -1, q = -1;
    incomplete_gamma_ratio(a, x, p, q, ind);
    // A p of 2 lies outside the range of a probability and marks an error. The ASSERT leaves only
    // this helper, so the caller's loop goes on with the next arguments.
    ASSERT_NE(p, 2.0f) << "a=" << a << " x=" << x;
    const PQ r = reference(a, x);
    // The sum is checked by itself, since the relative test below looks at one of the two values
    // only.
    EXPECT_NEAR(p + q, 1.0, 3e-7) << "a=" << a << " x=" << x;
    const bool p_small = r.p <= r.q;
    const long double ref_small = p_small ? r.p : r.q;
    const double got_small = p_small ? p : q;
    // Below 1e-35 no relative accuracy is asked: a result of zero passes, and so does anything
    // under 1e-34.
    if (ref_small > 1e-35L) {
        EXPECT_NEAR(got_small / static_cast<double>(ref_small), 1.0, rel_tol)
            << "a=" << a << " x=" << x << " ind=" << ind << (p_small ? " P" : " Q");
    } else {
        EXPECT_LT(got_small, 1e-34) << "a=" << a << " x=" << x;
    }
}

const std::vector<float> kShapes = {0.01f, 0.1f, 0.3f, 0.5f, 0.7f, 0.99f, 1.0f, 1.5f, 2.0f,
                                    2.5f, 3.0f, 5.0f, 7.5f, 10.0f, 14.0f, 19.5f, 20.0f, 24.0f,
                                    25.0f, 30.0f, 50.0f, 100.0f, 300.0f, 1000.0f, 1e4f, 1e5f};
// Multiplied by a shape these give x, so every shape is tried far below, close to and far above x
// = a.
const std::vector<float> kRatios = {1e-3f, 0.01f, 0.1f, 0.3f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f,
                                    0.95f, 0.99f, 0.999f, 1.0f, 1.0001f, 1.001f, 1.01f, 1.05f,
                                    1.1f, 1.2f, 1.4f, 1.5f, 2.0f, 3.0f, 5.0f, 10.0f, 30.0f};
// Taken as x directly, whatever the shape: x = 100 is ten thousand times the shape 0.01, and x =
// 0.001 is deep in the lower tail of 1e5.
const std::vector<float> kAbscissae = {1e-3f, 0.1f, 0.24f, 0.25f, 0.5f, 1.0f, 1.09f, 1.1f,
                                       2.0f, 2.3f, 5.0f, 9.0f, 9.7f, 17.0f, 20.0f, 30.0f,
                                       31.0f, 40.0f, 100.0f};

// The tolerance of 2e-5 has to cover the far tails; the next test asks for ten times more near the
// bulk.
TEST(IncompleteGamma, AgreesWithIndependentReferenceAtLevel0) {
    for (float a : kShapes) {
        for (float f : kRatios) expect_close(a, a * f, 0, 2e-5);
        for (float x : kAbscissae) expect_close(a, x, 0, 2e-5);
    }
}

TEST(IncompleteGamma, BulkValuesAreAccurateToSinglePrecision) {
    // Away from the far tails the result is good to a few units of single precision.
    for (float a : kShapes) {
        if (a > 1000.0f) continue;
        for (float f : {0.5f, 0.8f, 0.95f, 1.0f, 1.05f, 1.2f, 1.5f}) expect_close(a, a * f, 0, 2e-6);
    }
}

TEST(IncompleteGamma, LowerAccuracyLevels) {
    for (float a : kShapes) {
        for (float f : kRatios) {
            expect_close(a, a * f, 1, 5e-5);
            expect_close(a, a * f, 2, 5e-3);
            expect_close(a, a * f, 5, 5e-3);  // any other value selects level 2
        }
    }
}

TEST(IncompleteGamma, ClosedForms) {
    // P(1,x) = 1 - exp(-x); P(1/2,x) = erf(sqrt x); Q(n,x) = e^-x sum x^k/k!.
    for (float x : {0.01f, 0.2f, 1.0f, 3.0f, 10.0f, 40.0f}) {
        float p, q;
        incomplete_gamma_ratio(1.0f, x, p, q, 0);
        // expm1 forms 1 - exp(-x) without cancellation, which matters at x = 0.01.
        EXPECT_NEAR(p, -std::expm1(-double(x)), 2e-7 * std::max(1e-30, -std::expm1(-double(x)))
                                                    + 1e-7) << x;
        // Q is compared as a ratio: at x = 40 it is about 4e-18, and an absolute tolerance of 1e-7
        // would accept zero.
        EXPECT_NEAR(q / std::exp(-double(x)), 1.0, 1e-6) << x;
        incomplete_gamma_ratio(0.5f, x, p, q, 0);
        EXPECT_NEAR(p, std::erf(std::sqrt(double(x))), 2e-7) << x;
        EXPECT_NEAR(q / std::erfc(std::sqrt(double(x))), 1.0, 2e-6) << x;
        for (int n : {2, 3, 7}) {
            double term = std::exp(-double(x)), sum = term;
            // Builds x^k / k! from the term before. For n = 3 and x = 1 the sum is e^-1 (1 + 1 +
            // 1/2) = 0.9197.
            for (int k = 1; k < n; ++k) {
                term *= x / k;
                sum += term;
            }
            incomplete_gamma_ratio(float(n), x, p, q, 0);
            EXPECT_NEAR(q / sum, 1.0, 2e-6) << "n=" << n << " x=" << x;
        }
    }
}

TEST(IncompleteGamma, SpecialArguments) {
    float p = -1, q = -1;
    incomplete_gamma_ratio(0.0f, 0.0f, p, q, 0);
    EXPECT_EQ(p, 2.0f);
    q = -7.0f;
    incomplete_gamma_ratio(-1.0f, 1.0f, p, q, 0);
    EXPECT_EQ(p, 2.0f);
    EXPECT_EQ(q, -7.0f);  // not set
    incomplete_gamma_ratio(1.0f, -1.0f, p, q, 0);
    EXPECT_EQ(p, 2.0f);
    incomplete_gamma_ratio(3.0f, 0.0f, p, q, 0);
    EXPECT_EQ(p, 0.0f);
    EXPECT_EQ(q, 1.0f);
    // A zero shape is an error only together with x = 0, as in the first call; with a positive x
    // all the probability lies below x.
    incomplete_gamma_ratio(0.0f, 3.0f, p, q, 0);
    EXPECT_EQ(p, 1.0f);
    EXPECT_EQ(q, 0.0f);
    // Far beyond the bulk the result is exactly 0 or 1 by the side of x.
    incomplete_gamma_ratio(1000.0f, 3000.0f, p, q, 0);
    EXPECT_EQ(p, 1.0f);
    EXPECT_EQ(q, 0.0f);
    incomplete_gamma_ratio(1000.0f, 10.0f, p, q, 0);
    EXPECT_EQ(p, 0.0f);
    EXPECT_EQ(q, 1.0f);
    // Single precision cannot resolve x = a for an enormous shape.
    incomplete_gamma_ratio(1e12f, 1e12f, p, q, 0);
    EXPECT_EQ(p, 2.0f);
}

TEST(IncompleteGamma, AuxiliaryFunctions) {
    EXPECT_EQ(real_machine_constant(1), 1.1920929e-7f);
    EXPECT_EQ(real_machine_constant(2), 1.1754944e-38f);
    EXPECT_EQ(real_machine_constant(3), 3.4028235e38f);
    EXPECT_EQ(real_machine_constant(4), 0.0f);
    // The logarithms of the smallest normal and the largest float: argument 1 asks for the lower
    // limit of exp, 0 for the upper one.
    EXPECT_EQ(exp_argument_limit(1), -87.33655f);
    EXPECT_EQ(exp_argument_limit(0), 88.72284f);
    EXPECT_EQ(integer_machine_constant(3), 2147483647);
    EXPECT_EQ(integer_machine_constant(5), 24);
    EXPECT_EQ(integer_machine_constant(10), 1024);
    EXPECT_EQ(integer_machine_constant(11), 0);
    // Equal to ln(1.1920929e-7), the logarithm of the first constant above.
    EXPECT_EQ(log_epsilon(), -15.942385f);

    EXPECT_EQ(gamma_function(5.0f), 24.0f);
    // Gamma has no zeros, so 0 can stand for "no value": at the poles 0 and -3, and where the
    // result is too large, such as 39! = 2e46 for the argument 40. Callers must test for it.
    EXPECT_EQ(gamma_function(-3.0f), 0.0f);
    EXPECT_EQ(gamma_function(0.0f), 0.0f);
    EXPECT_EQ(gamma_function(1000.0f), 0.0f);
    EXPECT_EQ(gamma_function(40.0f), 0.0f);  // beyond the single-precision range
    EXPECT_NEAR(gamma_function(0.5f), std::sqrt(3.14159265358979), 2e-7);
    EXPECT_NEAR(gamma_function(-0.5f), -2.0 * std::sqrt(3.14159265358979), 4e-7);
    EXPECT_NEAR(log_gamma(100.0f) / std::lgamma(100.0), 1.0, 1e-7);
    EXPECT_NEAR(log_gamma(0.1f), std::lgamma(double(0.1f)), 1e-6);

    // The absolute 1e-15 is needed at a = 1, where both references are zero, and at a = 1e-8,
    // where the rounding of 1 + a in double is as large as the relative allowance.
    for (float a : {-0.5f, -0.2f, -1e-3f, 1e-8f, 0.01f, 0.049f, 0.05f, 0.3f, 1.0f, 1.5f}) {
        const double ref = 1.0 / std::tgamma(1.0 + double(a)) - 1.0;
        EXPECT_NEAR(reciprocal_gamma_remainder(a), ref, 1e-7 * std::fabs(ref) + 1e-15) << a;
        EXPECT_NEAR(log_gamma_one_plus(a), std::lgamma(1.0 + double(a)),
                    1e-7 * std::fabs(std::lgamma(1.0 + double(a))) + 1e-15)
            << a;
    }
    // In double 1 + 1e-20 is just 1 and the formula above would give 0, so the ratio is held
    // against its limit for small a, Euler's constant.
    EXPECT_NEAR(reciprocal_gamma_remainder(1e-20f) / 1e-20, 0.5772157, 1e-6);
    // Uses the first two terms of the series, 1/(12a) - 1/(360a^3). Subtracting from lgamma(1e4),
    // about 82100, would leave an error near 1e-11, more than the tolerance.
    EXPECT_NEAR(stirling_remainder(1e4f), 1.0 / 12e4 - 1.0 / (360 * 1e12), 1e-12);
    for (float a : {10.0f, 25.0f, 100.0f}) {
        const double ref = std::lgamma(double(a)) -
                           ((a - 0.5) * std::log(double(a)) - a + 0.5 * std::log(2 * 3.14159265358979));
        EXPECT_NEAR(stirling_remainder(a) / ref, 1.0, 1e-6) << a;
    }
    for (float v : {-0.9f, -0.375f, -0.1f, 1e-6f, 0.2f, 3.0f})
        EXPECT_NEAR(log_one_plus(v), std::log1p(double(v)), 1e-7 * std::fabs(std::log1p(double(v))));
    for (float v : {0.1f, 0.61f, 0.9f, 0.9999f, 1.0001f, 1.2f, 1.57f, 3.0f}) {
        // Near v = 1 the terms cancel: at 1.0001 only about 5e-9 remains of parts near 1e-4.
        // Extended precision keeps enough digits for a relative check.
        const long double ref = (long double)v - 1 - std::log((long double)v);
        EXPECT_NEAR(log_ratio_remainder(v) / double(ref), 1.0, 1e-6) << v;
    }
    EXPECT_EQ(log_ratio_remainder(1.0f), 0.0f);
    for (float v : {-80.0f, -1.0f, -1e-5f, 0.1f, 5.0f})
        EXPECT_NEAR(exp_minus_one(v), std::expm1(double(v)), 1e-7 * std::fabs(std::expm1(double(v))));
    EXPECT_EQ(exp_minus_one(-78.0f), -1.0f);

    for (float v : {-9.0f, -3.0f, -0.5f, 0.0f, 0.3f, 1.0f, 2.0f, 8.6f})
        EXPECT_NEAR(erf_function(v), std::erf(double(v)), 1e-7) << v;
    EXPECT_EQ(erf_function(9.0f), 1.0f);
    EXPECT_EQ(erf_function(-9.0f), -1.0f);
    for (float v : {0.0f, 0.5f, 2.0f, 4.5f, 20.0f, 30.0f, 60.0f, 1e4f}) {
        // From 60 on the asymptotic series takes over; at 1e4 the direct product would be infinity
        // times zero.
        const long double ref =
            v < 60.0f ? std::exp((long double)v * v) * std::erfc((long double)v)
                      : (1 - 1 / (2.0L * v * v) + 3 / (4.0L * v * v * v * v)) / (v * std::sqrt(3.14159265358979L));
        const double got = erfc_scaled(v);
        EXPECT_NEAR(got / double(ref), 1.0, 2e-7) << v;
    }
    // First argument 0 asks for erfc(x), 1 for exp(x^2) erfc(x). The plain form ends in exactly 2
    // or 0 far out, while the scaled one at -8.5 is still 2 exp(72.25).
    EXPECT_EQ(erfc_choice(0, -9.0f), 2.0f);
    EXPECT_EQ(erfc_choice(0, 9.5f), 0.0f);
    EXPECT_EQ(erfc_choice(0, 200.0f), 0.0f);
    EXPECT_NEAR(erfc_choice(0, 1.5f) / std::erfc(1.5), 1.0, 2e-7);
    EXPECT_NEAR(erfc_choice(1, -1.5f) / (std::exp(2.25) * std::erfc(-1.5)), 1.0, 2e-7);
    EXPECT_NEAR(erfc_choice(1, -8.5f) / (2.0 * std::exp(72.25)), 1.0, 2e-7);
    EXPECT_NEAR(erfc_choice(1, 3.0f) / (std::exp(9.0) * std::erfc(3.0)), 1.0, 2e-7);

    EXPECT_EQ(sin_pi(3.0f), 0.0f);
    EXPECT_EQ(sin_pi(-2.0f), 0.0f);
    // 3e9 is an integer above the range of a 32-bit int, so the reduction of the argument must not
    // depend on converting it to one.
    EXPECT_EQ(sin_pi(3e9f), 0.0f);
    EXPECT_NEAR(sin_pi(0.5f), 1.0, 1e-7);
    // Checks the sign of the reduction: -7.25 + 8 = 0.75, so the result is +0.7071.
    EXPECT_NEAR(sin_pi(-7.25f), std::sin(-7.25 * 3.14159265358979), 1e-7);

    // The term is x^a e^-x / Gamma(a); for a = 3 and x = 2 that is 8 * 0.13534 / 2 = 0.5413.
    EXPECT_NEAR(gamma_power_term(3.0f, 2.0f), 8.0 * std::exp(-2.0) / 2.0, 1e-7);
    EXPECT_NEAR(gamma_power_term(0.5f, 2.0f) / (std::sqrt(2.0) * std::exp(-2.0) / std::sqrt(3.14159265358979)),
                1.0, 1e-6);
    EXPECT_NEAR(gamma_power_term(100.0f, 90.0f) /
                    std::exp(100 * std::log(90.0) - 90 - std::lgamma(100.0)),
                1.0, 1e-5);
    EXPECT_EQ(gamma_power_term(3.0f, 0.0f), 0.0f);
    EXPECT_EQ(gamma_power_term(3.0f, 1000.0f), 0.0f);  // underflows
}

TEST(IncompleteGamma, InverseErrorFunctionAndNormalDeviate) {
    for (double w : {0.0, 0.01, 0.3, 0.7, 1.0, 1.5, 2.5, 4.0, 6.0, 9.0}) {
        const float p = static_cast<float>(std::erf(w));
        // q is passed beside p because it holds what p has lost: at w = 4, p rounds to 1 while q
        // is still 1.5e-8.
        const float q = static_cast<float>(std::erfc(w));
        if (std::fabs((1.0f - p) - q) > 3.0f * 1.1920929e-7f) continue;
        const float got = inverse_erf(p, q);
        // The inverse of the rounded arguments, checked through erfc where it is small.
        if (p <= 0.5f) EXPECT_NEAR(std::erf(double(got)), p, 2e-7 * p + 1e-30) << w;
        else EXPECT_NEAR(std::erfc(double(got)) / q, 1.0, 1e-6) << w;
    }
    // Negative results are error codes: -1 for a p below 0 or a q of 0, whose inverse is infinite,
    // and -2 for a pair that does not add up to 1.
    EXPECT_EQ(inverse_erf(-0.1f, 1.1f), -1.0f);
    EXPECT_EQ(inverse_erf(1.0f, 0.0f), -1.0f);
    EXPECT_EQ(inverse_erf(0.5f, 0.5001f), -2.0f);

    for (double z : {-5.0, -2.0, -0.5, 0.0, 0.3, 1.0, 3.0, 6.0}) {
        const float p = static_cast<float>(0.5 * std::erfc(-z / std::sqrt(2.0)));
        const float q = static_cast<float>(0.5 * std::erfc(z / std::sqrt(2.0)));
        float w = 99;
        int ierr = -1;
        // d is p - 0.5, taken from whichever tail is the smaller, as that one carries more digits.
        const float d = q < 0.5f ? 0.5f - q : p - 0.5f;
        pni(p, q, d, w, ierr);
        // A pair whose rounding errors exceed this limit has to be refused, and then w is no
        // deviate to compare.
        if (std::fabs((1.0f - p) - q) > 2.0f * 1.1920929e-7f) {
            EXPECT_EQ(ierr, 1);
            continue;
        }
        EXPECT_EQ(ierr, 0) << z;
        EXPECT_NEAR(w, z, 2e-6 * std::max(1.0, std::fabs(z))) << z;
    }
    // The preset 5 shows which errors write to w: p = 0 leaves it alone, while a pair with a wrong
    // sum puts the mismatch there, about -4e-7 below.
    float w = 5.0f;
    int ierr = 0;
    pni(0.0f, 1.0f, -0.5f, w, ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(w, 5.0f);
    pni(0.3f, 0.7000004f, -0.2f, w, ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(w, (1.0f - 0.3f) - 0.7000004f);
}

// Collects screen messages in screen_ so that tests can look for them. TearDown takes the pointer
// back before screen_ is destroyed with the fixture.
class Gaminv : public ::testing::Test {
protected:
    void SetUp() override { set_screen_stream(&screen_); }
    void TearDown() override { set_screen_stream(nullptr); }
    std::ostringstream screen_;
};

TEST_F(Gaminv, RoundTripsThroughIndependentReference) {
    const std::vector<float> probabilities = {1e-30f, 1e-10f, 1e-4f, 0.01f, 0.1f, 0.3f, 0.5f,
                                              0.7f, 0.9f, 0.99f, 0.9999f};
    for (float a : kShapes) {
        for (float p : probabilities) {
            const float q = static_cast<float>(1.0 - double(p));
            if (std::fabs(((p - 0.5f) - 0.5f) + q) > 5.0f * 1.1920929e-7f) continue;
            float x = -1;
            int ierr = 99;
            // The third argument is a starting value for x; -1 leaves the choice to the routine.
            gaminv(a, x, -1.0f, p, q, ierr);
            // Below a shape of 1 a tiny p has a quantile beyond the single-precision range
            // (about (p Gamma(1+a))^(1/a)): no solution.
            if (std::log(double(p)) + std::lgamma(1.0 + a) < a * std::log(1e-37)) {
                // For a = 0.01 and p = 0.01 the quantile is near 1e-200, far below any float,
                // whereas p = 0.5 gives about 1e-30 and is checked normally.
                EXPECT_TRUE(ierr < 0 || x < 1e-37f) << "a=" << a << " p=" << p;
                continue;
            }
            ASSERT_GE(ierr, 0) << "a=" << a << " p=" << p;
            ASSERT_GT(x, 0.0f) << "a=" << a << " p=" << p;
            const PQ r = reference(a, x);
            // The probability reached, compared on the smaller side; the slope of P limits
            // how closely a single-precision x can meet it.
            const long double dens = std::exp(a * std::log((long double)x) - x - std::lgamma((long double)a));
            const double slack = double(dens * x) * 6e-8;
            if (p <= 0.5f) EXPECT_NEAR(double(r.p), p, 2e-5 * p + 2 * slack) << "a=" << a << " p=" << p;
            else EXPECT_NEAR(double(r.q), q, 2e-5 * q + 2 * slack) << "a=" << a << " p=" << p;
        }
    }
}

TEST_F(Gaminv, QuantileBelowTheRangeHasNoSolution) {
    // As the program runs: denormal results flushed to zero.
    const unsigned int saved = _mm_getcsr();
    // The mode matters here: for a = 0.7 the quantile is near 1e-43, which a float can hold only
    // as a denormal.
    platform::set_flush_to_zero();
    for (float a : {0.01f, 0.1f, 0.7f}) {
        float x = -1;
        int ierr = 99;
        gaminv(a, x, -1.0f, 1e-30f, 1.0f, ierr);
        EXPECT_EQ(ierr, -3) << a;
        EXPECT_EQ(x, 0.0f) << a;
    }
    // The control register belongs to the thread, so later tests would inherit the flushing. The
    // loop uses EXPECT rather than ASSERT, so a failed check still gets here.
    _mm_setcsr(saved);
}

TEST_F(Gaminv, TailQuantilesAsTheRoughnessUsesThem) {
    for (float a : {0.2f, 1.3f, 4.0f, 25.0f, 400.0f}) {
        float lo, hi;
        int e1, e2;
        gaminv(a, lo, -1.0f, 1e-4f, 1.0f - 1e-4f, e1);
        // The upper tail is asked for by swapping p and q, so that the small 1e-4 is given
        // directly and not as 1 - p.
        gaminv(a, hi, -1.0f, 1.0f - 1e-4f, 1e-4f, e2);
        ASSERT_GE(e1, 0);
        ASSERT_GE(e2, 0);
        EXPECT_LT(lo, hi);
        float p, q;
        incomplete_gamma_ratio(a, lo, p, q, 0);
        EXPECT_NEAR(p, 1e-4, 2e-8) << a;
        incomplete_gamma_ratio(a, hi, p, q, 0);
        EXPECT_NEAR(q, 1e-4, 2e-8) << a;
    }
}

TEST_F(Gaminv, DocumentedCases) {
    float x = -1;
    int ierr = 99;
    gaminv(1.0f, x, -1.0f, 0.5f, 0.5f, ierr);
    EXPECT_EQ(ierr, 0);
    // With shape 1 the distribution is exponential and x = -ln(q), here ln 2 = 0.6931.
    EXPECT_FLOAT_EQ(x, std::log(2.0f));
    gaminv(1.0f, x, -1.0f, 0.05f, 0.95f, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_FLOAT_EQ(x, static_cast<float>(-std::log1p(-0.05)));

    // At both ends ierr is -8, yet x is set: to 0 for p = 0 and to the largest float for q = 0.
    gaminv(3.0f, x, -1.0f, 0.0f, 1.0f, ierr);
    EXPECT_EQ(ierr, -8);
    EXPECT_EQ(x, 0.0f);
    gaminv(3.0f, x, -1.0f, 1.0f, 0.0f, ierr);
    EXPECT_EQ(ierr, -8);
    EXPECT_EQ(x, 3.4028235e38f);

    gaminv(0.0f, x, -1.0f, 0.5f, 0.5f, ierr);
    EXPECT_EQ(ierr, -2);
    EXPECT_EQ(x, 0.0f);
    gaminv(2.0f, x, -1.0f, -0.1f, 1.1f, ierr);
    EXPECT_EQ(ierr, -4);
    // Each value is a valid probability, but the sum is 1.1, which gets the same code as a p
    // outside its range.
    gaminv(2.0f, x, -1.0f, 0.5f, 0.6f, ierr);
    EXPECT_EQ(ierr, -4);

    // A large shape at the median: the first approximation stands, without iteration.
    gaminv(2000.0f, x, -1.0f, 0.5f, 0.5f, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_NEAR(x, 2000.0f - 1.0f / 3.0f, 0.01f);
    EXPECT_TRUE(screen_.str().empty());

    // p + q = 1 + 4e-7 passes the input check but not the normal deviate's: a message, and
    // a value all the same.
    gaminv(5.0f, x, -1.0f, 0.3f, 0.7000004f, ierr);
    EXPECT_NE(screen_.str().find("** Error in call to PNI from GAMINV **"), std::string::npos);
    EXPECT_GE(ierr, 0);
    EXPECT_GT(x, 0.0f);
}

TEST_F(Gaminv, InitialApproximationIsIterated) {
    float x = -1;
    int ierr = 99;
    gaminv(3.0f, x, 2.0f, 0.4f, 0.6f, ierr);
    // A result that needed iteration has ierr of at least 1, unlike the 0 of the direct answers
    // above.
    EXPECT_GE(ierr, 1);
    EXPECT_NEAR(double(reference(3.0f, x).p), 0.4, 1e-5);
    gaminv(3.0f, x, 2.0f, 0.8f, 0.2f, ierr);
    EXPECT_GE(ierr, 1);
    EXPECT_NEAR(double(reference(3.0f, x).q), 0.2, 1e-5);
}

}  // namespace
}  // namespace vyk
