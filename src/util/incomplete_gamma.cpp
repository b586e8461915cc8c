/*
 * Computes the incomplete gamma ratios P(a,x) and Q(a,x) = 1 - P in single precision, and solves
 * P(a,x) = p for x. incomplete_gamma_ratio picks a series, finite sum, continued fraction or
 * uniform expansion from the region that a and x lie in; each forms one ratio directly and takes
 * the other as its complement. gaminv builds a first approximation by region, and schroeder
 * refines it by calling incomplete_gamma_ratio and gamma_power_term at each step. The functions
 * share only constants, and failures come back as impossible values or negative codes.
 */
#include "util/incomplete_gamma.hpp"

#include <cfloat>
#include <cmath>

#include "util/messages.hpp"

namespace vyk {

namespace {

constexpr float kE = 0x1p-23f;                // smallest e with 1 + e > 1
constexpr float kXmin = 0x1p-126f;            // smallest normal number
constexpr float kXmax = 0x1.fffffep127f;      // largest number
constexpr float kExpMin = -87.33655f;         // ln XMIN
constexpr float kExpMax = 88.72284f;          // ln XMAX
// Equals kXmin / kE (2^-126 / 2^-23), so a quantity of this size still has its last-place
// differences within the normal range.
constexpr float kTiny = 0x1p-103f;            // smallest p, q or power term the iteration uses

// Rounds a double to single precision, saturating to infinity instead of leaving the range.
float to_float(double v) {
    if (v > static_cast<double>(FLT_MAX)) return HUGE_VALF;
    if (v < -static_cast<double>(FLT_MAX)) return -HUGE_VALF;
    return static_cast<float>(v);
}

// ---- Coefficients of Temme's uniform asymptotic expansion --------------------------------
constexpr float d0[13] = {.833333333333333e-01f, -.148148148148148e-01f, .115740740740741e-02f,
                          .352733686067019e-03f, -.178755144032922e-03f, .391926317852244e-04f,
                          -.218544851067999e-05f, -.185406221071516e-05f, .829671134095309e-06f,
                          -.176659527368261e-06f, .670785354340150e-08f, .102618097842403e-07f,
                          -.438203601845335e-08f};
// The constant term of each coefficient function stands apart from its array because zpoly starts
// at the first power of z: d10 goes with d1, d20 with d2, and so on. The constant for d0 is -1/3,
// subtracted where the polynomial is used.
constexpr float d10 = -.185185185185185e-02f;
constexpr float d1[12] = {-.347222222222222e-02f, .264550264550265e-02f, -.990226337448560e-03f,
                          .205761316872428e-03f, -.401877572016461e-06f, -.180985503344900e-04f,
                          .764916091608111e-05f, -.161209008945634e-05f, .464712780280743e-08f,
                          .137863344691572e-06f, -.575254560351770e-07f, .119516285997781e-07f};
constexpr float d20 = .413359788359788e-02f;
constexpr float d2[10] = {-.268132716049383e-02f, .771604938271605e-03f, .200938786008230e-05f,
                          -.107366532263652e-03f, .529234488291201e-04f, -.127606351886187e-04f,
                          .342357873409614e-07f, .137219573090629e-05f, -.629899213838006e-06f,
                          .142806142060642e-06f};
constexpr float d30 = .649434156378601e-03f;
constexpr float d3[8] = {.229472093621399e-03f, -.469189494395256e-03f, .267720632062839e-03f,
                         -.756180167188398e-04f, -.239650511386730e-06f, .110826541153473e-04f,
                         -.567495282699160e-05f, .142309007324359e-05f};
constexpr float d40 = -.861888290916712e-03f;
constexpr float d4[6] = {.784039221720067e-03f, -.299072480303190e-03f, -.146384525788434e-05f,
                         .664149821546512e-04f, -.396836504717943e-04f, .113757269706784e-04f};
constexpr float d50 = -.336798553366358e-03f;
constexpr float d5[4] = {-.697281375836586e-04f, .277275324495939e-03f, -.199325705161888e-03f,
                         .679778047793721e-04f};
constexpr float d60 = .531307936463992e-03f;
constexpr float d6[2] = {-.592166437353694e-03f, .270878209671804e-03f};
// The term in u^7 keeps only this constant; it has no array beside it.
constexpr float d70 = .344367606892378e-03f;

// Polynomial c[0] z + c[1] z^2 + ... + c[n-1] z^n (Horner), the form the coefficient
// functions of the expansion take beside their constant term.
float zpoly(const float* c, int n, float z) {
    // n may be smaller than the array's length, which is how the shortened expansions drop the
    // higher powers; it must be at least 1. With n = 2 the result is (c[1] z + c[0]) z.
    float s = c[n - 1];
    for (int k = n - 2; k >= 0; --k) s = s * z + c[k];
    return s * z;
}

constexpr float third = 1.0f / 3.0f;
constexpr float rt2pin = 0.398942280f;  // 1/sqrt(2 pi)
constexpr float rtpi = 1.77245385f;     // sqrt(pi)

// The limiting values when the whole weight lies on one side of x. It also settles the zero
// arguments: x = 0 gives P = 0, and a = 0 with x > 0 gives P = 1.
void by_side(float a, float x, float& ans, float& qans) {
    if (x <= a) {
        ans = 0.0f;
        qans = 1.0f;
    } else {
        ans = 1.0f;
        qans = 0.0f;
    }
}

// Taylor series for P/r: r/a (1 + x/(a+1) + x^2/((a+1)(a+2)) + ...). The leading terms
// above 1e-3 are kept and added after the tail has converged.
void series_p(float a, float x, float r, float acc, float& ans, float& qans) {
    float wk[20];
    // n is the number of the term that starts the tail. If no term among the first 20 falls to
    // 1e-3, n stays 20: that term is then both in wk[19] and in sum, and it is counted once
    // because the adding back starts at wk[18].
    int n = 20;
    float apn = a + 1.0f;
    float t = x / apn;
    wk[0] = t;
    for (int k = 2; k <= 20; ++k) {
        apn += 1.0f;
        t *= x / apn;
        if (t <= 1e-3f) {
            n = k;
            break;
        }
        wk[k - 1] = t;
    }
    float sum = t;
    const float tol = 0.5f * acc;
    for (int guard = 0; guard < 100000; ++guard) {
        apn += 1.0f;
        t *= x / apn;
        sum += t;
        // Written as a negated comparison so that a NaN ends the loop too; the guard bounds it in
        // every case.
        if (!(t > tol)) break;
    }
    // The callers' range makes the stored terms decrease, so going from the last to the first adds
    // the small ones before the large ones and loses less to rounding.
    for (int k = n - 1; k >= 1; --k) sum += wk[k - 1];
    ans = (r / a) * (1.0f + sum);
    qans = 0.5f + (0.5f - ans);
}

// Asymptotic series for Q/r: r/x (1 + (a-1)/x + (a-1)(a-2)/x^2 + ...).
void asymptotic_q(float a, float x, float r, float acc, float& ans, float& qans) {
    float wk[20];
    int n = 20;
    // The factor drops by one per term. For a whole a it reaches 0 and the sum ends by itself: a =
    // 3 gives 1 + 2/x + 2/x^2. For other values it turns negative and the terms can change sign,
    // hence the absolute values in the tests.
    float amn = a - 1.0f;
    float t = amn / x;
    wk[0] = t;
    for (int k = 2; k <= 20; ++k) {
        amn -= 1.0f;
        t *= amn / x;
        if (std::fabs(t) <= 1e-3f) {
            n = k;
            break;
        }
        wk[k - 1] = t;
    }
    float sum = t;
    // The series is asymptotic: its terms grow again once the factor exceeds x in size. The caller
    // comes here only with x >= x0, where they fall below acc before that happens.
    for (int guard = 0; guard < 100000 && std::fabs(t) >= acc; ++guard) {
        amn -= 1.0f;
        t *= amn / x;
        sum += t;
    }
    for (int k = n - 1; k >= 1; --k) sum += wk[k - 1];
    qans = (r / x) * (1.0f + sum);
    ans = 0.5f + (0.5f - qans);
}

// Continued fraction for Q/r (Legendre's), relative tolerance max(8E, 4 acc). The partial
// numerators and denominators are rescaled by a power of two when they grow large, which
// leaves every ratio unchanged.
void continued_fraction_q(float a, float x, float r, float acc, float& ans, float& qans) {
    const float tol = std::fmax(8.0f * kE, 4.0f * acc);
    float a2nm1 = 1.0f, a2n = 1.0f;
    // Callers come with x > a, so this denominator starts above 1 and the first quotient is
    // defined.
    float b2nm1 = x, b2n = x + (1.0f - a);
    float c = 1.0f;
    float an0 = a2n / b2n;
    for (int guard = 0; guard < 100000; ++guard) {
        a2nm1 = x * a2n + c * a2nm1;
        b2nm1 = x * b2n + c * b2nm1;
        // Each pass advances two convergents: am0 is the odd one and an0 the even one after it.
        // Their difference is the measure of convergence, and the negated test also stops on a
        // NaN.
        const float am0 = a2nm1 / b2nm1;
        c += 1.0f;
        const float cma = c - a;
        a2n = a2nm1 + cma * a2n;
        b2n = b2nm1 + cma * b2n;
        an0 = a2n / b2n;
        if (std::fabs(b2n) > 0x1p100f) {
            a2nm1 *= 0x1p-100f;
            a2n *= 0x1p-100f;
            b2nm1 *= 0x1p-100f;
            b2n *= 0x1p-100f;
        }
        if (!(std::fabs(an0 - am0) >= tol * an0)) break;
    }
    qans = r * an0;
    ans = 0.5f + (0.5f - qans);
}

// Finite sums for Q when a >= 1 and 2a is a whole number (i = the whole part of a).
void finite_sum_q(float a, float x, int i, float& ans, float& qans) {
    float sum, t, c;
    int n;
    // For a whole a, Q = e^(-x) (1 + x + x^2/2! + ...) with a terms. With a = 3 the sum starts at
    // e^(-x), n = 1, and two passes add x e^(-x) and x^2/2 e^(-x).
    if (a == static_cast<float>(i)) {
        sum = std::exp(-x);
        t = sum;
        n = 1;
        c = 0.0f;
    } else {
        // For a half-integer the sum starts from Q(1/2, x) = erfc(sqrt(x)) and c runs 0.5, 1.5,
        // ...; a = 2.5 comes with i = 2 and takes two passes. t starts one step before the first
        // added term.
        const float rtx = std::sqrt(x);
        sum = erfc_choice(0, rtx);
        t = std::exp(-x) / (rtpi * rtx);
        n = 0;
        c = -0.5f;
    }
    while (n != i) {
        ++n;
        c += 1.0f;
        t = (x * t) / c;
        sum += t;
    }
    qans = sum;
    ans = 0.5f + (0.5f - qans);
}

// Taylor series of P(a,x)/x^a for a < 1 and x < 1.1.
void small_x_series(float a, float x, float acc, float& ans, float& qans) {
    // The loop sums only the terms from x^3 on, with their common factors a x^2 / 6 taken out; the
    // terms in x and x^2 are put in by hand when j is formed.
    float an = 3.0f;
    float c = x;
    float sum = x / (a + 3.0f);
    const float tol = 3.0f * acc / (a + 1.0f);
    float t;
    do {
        an += 1.0f;
        c = -c * (x / an);
        t = c / (a + an);
        sum += t;
    } while (std::fabs(t) > tol);
    // j is what the series lacks from 1: a x/(a+1) - a x^2/(2(a+2)) + ... Hence P = x^a (1 - j) /
    // Gamma(a+1), with w = x^a and g = 1/Gamma(a+1).
    const float j = a * x * ((sum / 6.0f - 0.5f / (a + 2.0f)) * x + 1.0f / (a + 1.0f));
    const float z = a * std::log(x);
    const float h = reciprocal_gamma_remainder(a);
    const float g = 1.0f + h;
    // Chooses which ratio is formed directly. For small x a value of x^a near 1 means that P is
    // large and Q needs the care: a = 0.01 and x = 0.1 give z = -0.023, so Q is taken.
    const bool through_q = x < 0.25f ? z > -0.13394f : a < x / 2.59f;
    if (!through_q) {
        const float w = std::exp(z);
        ans = w * g * (0.5f + (0.5f - j));
        qans = 0.5f + (0.5f - ans);
        return;
    }
    // With w = 1 + l and g = 1 + h, the expression 1 - w g (1 - j) becomes (w j - l) g - h. The
    // ones cancel on paper instead of in the arithmetic, so a small Q keeps its digits; this is
    // why l and h come from functions that return the remainder without the 1.
    const float l = exp_minus_one(z);
    const float w = 0.5f + (0.5f + l);
    qans = (w * j - l) * g - h;
    // Rounding can push a Q close to zero slightly below it; the pair is then set to its limit.
    if (qans < 0.0f) {
        ans = 1.0f;
        qans = 0.0f;
        return;
    }
    ans = 0.5f + (0.5f - qans);
}

}  // namespace

// ---- Machine constants ---------------------------------------------------------------------

float real_machine_constant(int i) {
    switch (i) {
    case 1: return kE;
    case 2: return kXmin;
    case 3: return kXmax;
    default: return 0.0f;
    }
}

// l = 0 gives the largest argument for which e^x stays in single range, any other l the smallest
// for which it is still a normal number.
float exp_argument_limit(int l) { return l != 0 ? kExpMin : kExpMax; }

int integer_machine_constant(int i) {
    // Indices start at 1; one outside 1 to 10 gives 0.
    static const int values[10] = {2, 31, 2147483647, 2, 24, -125, 128, 53, -1021, 1024};
    return i >= 1 && i <= 10 ? values[i - 1] : 0;
}

// Equals ln(kE): -23 ln 2 = -15.942385.
float log_epsilon() { return -15.942385f; }

// ---- Auxiliary functions -------------------------------------------------------------------
// They are evaluated in double precision and rounded once, which gives full single-precision
// accuracy on their ranges; the ranges and special results are those of the published routines.

namespace {
// 1/Gamma(1+x) - 1 by its power series (Abramowitz and Stegun 6.1.34), for |x| < 0.05.
double reciprocal_gamma_series(double x) {
    static const double c[] = {0.5772156649015329,  -0.6558780715202538, -0.0420026350340952,
                               0.1665386113822915,  -0.0421977345555443, -0.0096219715278770,
                               0.0072189432466630,  -0.0011651675918591};
    // Horner's scheme from the highest power. The first power left out is x^9, at most 0.05^9 or
    // about 2e-12 before its coefficient, which is why the callers keep |x| under 0.05.
    double s = 0.0;
    for (int k = 7; k >= 0; --k) s = s * x + c[k];
    return s * x;
}
}  // namespace

float reciprocal_gamma_remainder(float a) {
    const double x = a;
    // The result goes to 0 with a, roughly as 0.577 a, so subtracting 1 from a rounded quotient
    // would lose its leading digits there; the series never forms the 1.
    if (std::fabs(x) < 0.05) return static_cast<float>(reciprocal_gamma_series(x));
    return static_cast<float>(1.0 / std::tgamma(1.0 + x) - 1.0);
}

// Uses ln Gamma(1+a) = -ln(1 + r), where r is the remainder 1/Gamma(1+a) - 1 that the series gives
// without cancellation.
float log_gamma_one_plus(float a) {
    const double x = a;
    // Small arguments through the series, so that they keep their relative accuracy.
    if (std::fabs(x) < 0.05) return static_cast<float>(-std::log1p(reciprocal_gamma_series(x)));
    return static_cast<float>(std::lgamma(1.0 + x));
}

namespace {
// Stirling's series, 15 terms: the sum of B(2k) / (2k (2k-1) x^(2k-1)).
double stirling_remainder_d(double x) {
    static const double bern[15] = {1.0 / 6,           -1.0 / 30,          1.0 / 42,
                                    -1.0 / 30,         5.0 / 66,           -691.0 / 2730,
                                    7.0 / 6,           -3617.0 / 510,      43867.0 / 798,
                                    -174611.0 / 330,   854513.0 / 138,     -236364091.0 / 2730,
                                    8553103.0 / 6,     -23749461029.0 / 870,
                                    8615841276005.0 / 14322};
    // The coefficients grow fast, so the sum is of use only for large x. gamma_power_term calls it
    // with a above 20, where r2 is under 0.0025.
    const double r2 = 1.0 / (x * x);
    double s = 0.0;
    for (int k = 15; k >= 1; --k) s = s * r2 + bern[k - 1] / ((2.0 * k) * (2.0 * k - 1.0));
    return s / x;
}

// x - 1 - ln x; near 1 as (x-1)^2/(x+1) - 2 (t^3/3 + t^5/5 + ...) with t = (x-1)/(x+1),
// which keeps its relative accuracy.
double log_ratio_remainder_d(double v) {
    // In this range |t| stays below 0.243, so each further term shrinks by a factor of 17 or more.
    // Outside it the direct form has no heavy cancellation.
    if (v >= 0.61 && v <= 1.57) {
        const double t = (v - 1.0) / (v + 1.0);
        const double t2 = t * t;
        double term = t * t2;
        double s = 0.0;
        for (int k = 3; k < 60; k += 2) {
            s += term / k;
            term *= t2;
            if (std::fabs(term) < 1e-20 * std::fabs(s)) break;
        }
        return (v - 1.0) * (v - 1.0) / (v + 1.0) - 2.0 * s;
    }
    return v - 1.0 - std::log(v);
}
}  // namespace

float stirling_remainder(float a) { return static_cast<float>(stirling_remainder_d(a)); }

float log_one_plus(float a) { return to_float(std::log1p(static_cast<double>(a))); }

float log_ratio_remainder(float x) { return to_float(log_ratio_remainder_d(x)); }

float exp_minus_one(float x) {
    if (x < -77.0f) return -1.0f;
    return to_float(std::expm1(static_cast<double>(x)));
}

float erf_function(float x) {
    if (std::fabs(x) >= 8.5f) return x > 0.0f ? 1.0f : -1.0f;
    return static_cast<float>(std::erf(static_cast<double>(x)));
}

namespace {
// e^(x^2) erfc(x), x >= 0; the asymptotic series from x = 26, where erfc leaves the range.
double erfc_scaled_d(double v) {
    if (v < 26.0) return std::exp(v * v) * std::erfc(v);
    // At v = 26 r is 1/1352, so even the eighth term's factor, 15 r, is about 0.011 and the fixed
    // count is ample.
    const double r = 1.0 / (2.0 * v * v);
    double term = 1.0, s = 1.0;
    for (int k = 1; k <= 8; ++k) {
        term *= -(2.0 * k - 1.0) * r;
        s += term;
    }
    return 0.5641895835477563 / v * s;
}
}  // namespace

float erfc_scaled(float x) { return to_float(erfc_scaled_d(x)); }

float erfc_choice(int ind, float x) {
    // ind = 0 asks for erfc(x), any other value for e^(x^2) erfc(x). This far to the left erfc
    // rounds to 2; the scaled form still grows with x^2, and to_float turns it into infinity once
    // it leaves the range, as for x = -10.
    if (x < -8.3f) {
        if (ind == 0) return 2.0f;
        return to_float(2.0 * std::exp(static_cast<double>(x) * x));
    }
    if (ind == 0) {
        // Beyond this e^(-x^2) is below the normal range and the result is taken as 0. The test on
        // 100 comes first, so x * x is not formed for a huge x.
        if (x > 100.0f || x * x > -kExpMin) return 0.0f;
        return static_cast<float>(std::erfc(static_cast<double>(x)));
    }
    if (x >= 0.0f) return erfc_scaled(x);
    const double v = x;
    return to_float(std::exp(v * v) * std::erfc(v));
}

float sin_pi(float x) {
    // A float of this size is a whole number, where the sine of pi x is 0.
    if (std::fabs(x) >= 2147483648.0f) return 0.0f;
    const double v = x;
    // Removing the nearest even number keeps the sine and its sign: x = 2.5 gives r = 0.5 and the
    // result 1, while x = 3 gives r = -1 and goes out as a whole number.
    const double r = v - 2.0 * std::nearbyint(v / 2.0);  // in [-1, 1], exact
    if (r == std::trunc(r)) return 0.0f;                  // whole numbers
    return static_cast<float>(std::sin(3.141592653589793 * r));
}

float gamma_function(float a) {
    // Gamma has no zero, so 0 serves as the mark for no usable value: the poles at 0 and the
    // negative whole numbers, arguments of 1000 or more in size, and results beyond single range.
    // A tiny result at a large negative a can also round to 0.
    if (a == 0.0f) return 0.0f;
    if (std::fabs(a) >= 1000.0f) return 0.0f;
    if (a < 0.0f && a == std::trunc(a)) return 0.0f;
    const double g = std::tgamma(static_cast<double>(a));
    if (!std::isfinite(g) || std::fabs(g) > static_cast<double>(FLT_MAX)) return 0.0f;
    return static_cast<float>(g);
}

float log_gamma(float a) { return to_float(std::lgamma(static_cast<double>(a))); }

// Returns e^(-x) x^a / Gamma(a). This is the factor that the series and the continued fraction
// multiply, and it is also x times the derivative of P, which schroeder divides by. A result of 0
// tells callers that x lies so far out that the ratios are at their limits.
float gamma_power_term(float a, float x) {
    // The exponent carries the result's whole relative accuracy, so it is formed in double
    // precision; the thresholds are those of single precision.
    if (x == 0.0f) return 0.0f;
    const double ad = a, xd = x;
    if (a <= 20.0f) {
        const double t = ad * std::log(xd) - xd;
        if (t < kExpMin) return 0.0f;
        // Here 1/Gamma(a) is written as a / Gamma(1+a), which stays accurate as a approaches the
        // pole of Gamma at 0.
        if (a < 1.0f) return to_float((ad * std::exp(t)) * (1.0 + reciprocal_gamma_remainder(a)));
        return to_float(std::exp(t) / std::tgamma(ad));
    }
    // For larger a, a ln x - x and ln Gamma(a) are both big and nearly cancel. With u = x/a the
    // cancellation is done on paper, leaving sqrt(a / (2 pi)) e^(-a (u - 1 - ln u) - Stirling
    // remainder).
    const double u = xd / ad;
    if (u == 0.0) return 0.0f;
    const double t = -(stirling_remainder_d(ad) + ad * log_ratio_remainder_d(u));
    if (t < kExpMin) return 0.0f;
    return to_float(0.3989422804014327 * std::sqrt(ad) * std::exp(t));
}

// Returns w >= 0 with erf(w) = p, where q must be 1 - p. Since no valid result is negative, -1
// marks an argument out of range and -2 a pair that does not add up to 1.
float inverse_erf(float p, float q) {
    if (p < 0.0f || q <= 0.0f) return -1.0f;
    if (std::fabs((1.0f - p) - q) > 3.0f * kE) return -2.0f;
    if (p == 0.0f) return 0.0f;
    const double pd = p, qd = q;
    // First approximation (Winitzki), then Newton steps on erf (p small) or erfc (tail).
    const double aw = 0.147;
    const double ln1mp2 = std::log(qd * (1.0 + pd));  // ln(1 - p^2) = ln(q (1 + p))
    const double b = 2.0 / (3.141592653589793 * aw) + 0.5 * ln1mp2;
    double w = std::sqrt(std::sqrt(b * b - ln1mp2 / aw) - b);
    const double two_over_rtpi = 1.1283791670955126;
    for (int k = 0; k < 50; ++k) {
        // The residual is taken from whichever of p and q holds the digits. With q = 1e-8, p is 1
        // in single precision and says nothing of w, while q still fixes it. Both forms have the
        // derivative 2/sqrt(pi) e^(-w^2), so one step formula serves both.
        const double f = pd <= 0.5 ? std::erf(w) - pd : qd - std::erfc(w);
        const double step = f / (two_over_rtpi * std::exp(-w * w));
        // Halley's correction keeps the step good in the far tail.
        const double hs = step / (1.0 + w * step);
        w -= hs;
        if (w < 0.0) w = 0.0;
        if (std::fabs(hs) <= 1e-15 * (w > 1.0 ? w : 1.0)) break;
    }
    return static_cast<float>(w);
}

void pni(float p, float q, float d, float& w, int& ierr) {
    // Finds the normal deviate w of the lower tail p, given d = p - 0.5 separately so that it can
    // be passed without cancellation. When the smaller tail is not positive, ierr is 1 and w is
    // left untouched.
    const float m = p < q ? p : q;
    if (m <= 0.0f) {
        ierr = 1;
        return;
    }
    if (std::fabs((1.0f - p) - q) > 2.0f * kE) {
        ierr = 1;
        w = (1.0f - p) - q;
        return;
    }
    // The deviate is sqrt(2) times the inverse erf of 2|d|, whose complement is 2m. For p = 0.975,
    // d = 0.475: erf(z) = 0.95 gives z = 1.386 and w = 1.96; a negative d turns the sign.
    const float z = inverse_erf(std::fabs(2.0f * d), 2.0f * m);
    if (z < 0.0f) {
        ierr = 2;
        w = z;
        return;
    }
    ierr = 0;
    w = 1.41421356f * z;
    if (d < 0.0f) w = -w;
}

// ---- Incomplete gamma ratios ---------------------------------------------------------------

void incomplete_gamma_ratio(float a, float x, float& ans, float& qans, int ind) {
    // The tables are indexed by the accuracy level iop: the tolerance, the a from which the
    // uniform expansion is tried, the width (over sqrt(a)) of the window around x = a for its
    // short form, and the x from which the asymptotic series serves.
    static const float acc0[3] = {5e-15f, 5e-7f, 5e-4f};
    static const float big[3] = {25.0f, 14.0f, 10.0f};
    static const float e00[3] = {2.5e-4f, 0.025f, 0.14f};
    static const float x00[3] = {31.0f, 17.0f, 9.7f};
    const float alog10 = 2.30258509f;

    if (a < 0.0f || x < 0.0f || (a == 0.0f && x == 0.0f)) {
        // P cannot exceed 1, so 2 is the mark for a ratio that cannot be computed; qans keeps its
        // old value. Callers must test ans before they use either.
        ans = 2.0f;
        return;
    }
    if (a * x == 0.0f) {
        by_side(a, x, ans, qans);
        return;
    }
    const int iop = ind == 0 ? 0 : (ind == 1 ? 1 : 2);
    // The table's 5e-15 lies below what single precision resolves, so level 0 works to kE, about
    // 1.2e-7.
    const float acc = std::fmax(acc0[iop], kE);
    const float e0 = e00[iop];
    const float x0 = x00[iop];

    if (a < 1.0f) {
        // P(1/2, x) is erf(sqrt(x)). Below x = 0.25, where erf is under about 0.52, P is formed
        // directly, and above it Q, so the smaller ratio does not come from a subtraction.
        if (a == 0.5f) {
            if (x < 0.25f) {
                ans = erf_function(std::sqrt(x));
                qans = 0.5f + (0.5f - ans);
            } else {
                qans = erfc_choice(0, std::sqrt(x));
                ans = 0.5f + (0.5f - qans);
            }
            return;
        }
        if (x < 1.1f) {
            small_x_series(a, x, acc, ans, qans);
            return;
        }
        const float r = gamma_power_term(a, x);
        if (r == 0.0f) {
            ans = 1.0f;
            qans = 0.0f;
            return;
        }
        continued_fraction_q(a, x, r, acc, ans, qans);
        return;
    }

    if (a >= big[iop]) {
        const float l = x / a;
        if (l == 0.0f) {
            ans = 0.0f;
            qans = 1.0f;
            return;
        }
        // s is 1 - x/a, the relative distance from the point where P and Q are both near one half;
        // its size selects the method below.
        const float s = 0.5f + (0.5f - l);
        // The exponent a (x/a - 1 - ln(x/a)) decides the result's relative accuracy: it is
        // formed from the unrounded ratio in double precision; the tests below use its
        // single-precision value.
        const double zd = log_ratio_remainder_d(static_cast<double>(x) / a);
        float z = static_cast<float>(zd);
        // With a z at 700 or more the exponential factor vanishes in single precision, so the
        // ratios are 0 and 1. If x/a equals 1 to within rounding, the side itself cannot be told,
        // and 2 is returned.
        if (z >= 700.0f / a) {
            if (std::fabs(s) <= 2.0f * kE) {
                ans = 2.0f;
                return;
            }
            by_side(a, x, ans, qans);
            return;
        }
        const double yd = a * zd;
        const float y = static_cast<float>(yd);
        const float rta = std::sqrt(a);
        const bool near_one = std::fabs(s) <= e0 / rta;
        // Farther than 0.4 from x = a neither branch applies, and control falls through to the
        // general methods after this block.
        if (near_one || std::fabs(s) <= 0.4f) {
            double c, w;
            float t;
            const float u = 1.0f / a;
            bool shortened = near_one;
            if (near_one) {
                // Temme's expansion for x/a close to 1.
                if (a * kE * kE > 3.28e-3f) {
                    ans = 2.0f;
                    return;
                }
                // In this window y is at most about e0^2 / 2 (0.0098 at level 2), so short
                // expansions replace the functions: c stands for e^(-y) and w for e^y
                // erfc(sqrt(y)) / 2.
                c = 0.5f + (0.5f - y);
                w = (0.5f - std::sqrt(y) * (0.5f + (0.5f - y / 3.0f)) / rtpi) / c;
            } else {
                if (std::fabs(s) <= 2.0f * kE && a * kE * kE > 3.28e-3f) {
                    ans = 2.0f;
                    return;
                }
                // The same two quantities in full. The scaled erfc lets c stay a common factor of
                // both parts of the result.
                c = std::exp(-yd);
                w = 0.5 * erfc_scaled_d(std::sqrt(yd));
                if (iop == 0 && std::fabs(s) <= 1e-3f) shortened = true;
            }
            // z changes its meaning here: from now on it is the signed variable of the expansion,
            // sqrt(2 (x/a - 1 - ln(x/a))), negative when x < a.
            z = static_cast<float>(std::sqrt(zd + zd));
            if (l < 1.0f) z = -z;
            if (shortened) {
                if (iop == 0) {
                    const float c0 = zpoly(d0, 7, z) - third;
                    const float c1 = zpoly(d1, 6, z) + d10;
                    const float c2 = zpoly(d2, 5, z) + d20;
                    const float c3 = zpoly(d3, 4, z) + d30;
                    const float c4 = zpoly(d4, 2, z) + d40;
                    const float c5 = zpoly(d5, 2, z) + d50;
                    const float c6 = zpoly(d6, 1, z) + d60;
                    // The coefficient functions are summed as a polynomial in u = 1/a, so a larger
                    // a needs fewer of them; the lower levels keep fewer powers of both u and z.
                    t = ((((((d70 * u + c6) * u + c5) * u + c4) * u + c3) * u + c2) * u + c1) * u + c0;
                } else if (iop == 1 && near_one) {
                    const float c0 = zpoly(d0, 2, z) - third;
                    const float c1 = zpoly(d1, 1, z) + d10;
                    t = (d20 * u + c1) * u + c0;
                } else if (near_one) {
                    t = zpoly(d0, 1, z) - third;
                } else {
                    t = 0.0f;  // not reached: only level 0 shortens the full expansion
                }
            }
            if (!shortened) {
                if (iop == 0) {
                    const float c0 = zpoly(d0, 13, z) - third;
                    const float c1 = zpoly(d1, 12, z) + d10;
                    const float c2 = zpoly(d2, 10, z) + d20;
                    const float c3 = zpoly(d3, 8, z) + d30;
                    const float c4 = zpoly(d4, 6, z) + d40;
                    const float c5 = zpoly(d5, 4, z) + d50;
                    const float c6 = zpoly(d6, 2, z) + d60;
                    t = ((((((d70 * u + c6) * u + c5) * u + c4) * u + c3) * u + c2) * u + c1) * u + c0;
                } else if (iop == 1) {
                    const float c0 = zpoly(d0, 6, z) - third;
                    const float c1 = zpoly(d1, 4, z) + d10;
                    const float c2 = zpoly(d2, 1, z) + d20;
                    t = (c2 * u + c1) * u + c0;
                } else {
                    t = zpoly(d0, 3, z) - third;
                }
            }
            // The correction t / sqrt(2 pi a) is added for Q and subtracted for P, so whichever
            // side x is on, the ratio formed directly is the smaller tail and the other is its
            // complement.
            const double tail = static_cast<double>(rt2pin) * t / rta;
            if (l >= 1.0f) {
                qans = static_cast<float>(c * (w + tail));
                ans = 0.5f + (0.5f - qans);
            } else {
                ans = static_cast<float>(c * (w - tail));
                qans = 0.5f + (0.5f - ans);
            }
            return;
        }
    } else if (a <= x && x < x0) {
        // Doubling is exact, so the test finds exactly the whole and half-integer a. The integer
        // division then gives the whole part: a = 2.5 has m = 5 and i = 2. Here a is below big, so
        // the conversion to int cannot overflow.
        const float twoa = a + a;
        const int m = static_cast<int>(twoa);
        if (twoa == static_cast<float>(m)) {
            finite_sum_q(a, x, m / 2, ans, qans);
            return;
        }
    }

    const float r = gamma_power_term(a, x);
    if (r == 0.0f) {
        by_side(a, x, ans, qans);
        return;
    }
    // The order of the tests matters: an x past x0 that is still no larger than a belongs to the
    // Taylor series for P. The continued fraction takes what is left, x above a but short of x0.
    if (x <= std::fmax(a, alog10)) {
        series_p(a, x, r, acc, ans, qans);
    } else if (x >= x0) {
        asymptotic_q(a, x, r, acc, ans, qans);
    } else {
        continued_fraction_q(a, x, r, acc, ans, qans);
    }
}

// ---- Inverse -------------------------------------------------------------------------------

namespace {

// Schroeder iteration from xn, on P (use_q false, target p) or on Q (target q). ierr counts
// the steps already taken on entry.
void schroeder(float a, float p, float q, bool use_q, float xn, float& x, int& ierr) {
    const float tol = 1e-5f;
    const float eps = 100.0f * kE;
    // About 2800. Above this a, an iterate within 2 kE of a in relative terms is returned with -8,
    // since the ratios change too steeply there for x to be confirmed.
    const float amax = 0.4e-10f / (kE * kE);
    const float target = use_q ? q : p;
    x = xn;
    if (target <= kTiny) {
        ierr = -8;
        return;
    }
    const float am1 = (a - 0.5f) - 0.5f;
    for (;;) {
        if (a > amax) {
            const float d = 0.5f + (0.5f - xn / a);
            if (std::fabs(d) <= 2.0f * kE) {
                x = xn;
                ierr = -8;
                return;
            }
        }
        // On success ierr ends as the number of steps taken. -6 means 20 steps were not enough, -7
        // that a step led to x <= 0, and -8 that x is the last estimate with its accuracy
        // unconfirmed.
        if (ierr >= 20) {
            x = xn;
            ierr = -6;
            return;
        }
        ++ierr;
        float pn = 0.0f, qn = 0.0f;
        incomplete_gamma_ratio(a, xn, pn, qn, 0);
        // A ratio that could not be computed (pn = 2) leaves the accuracy uncertain as well.
        if (pn == 0.0f || qn == 0.0f || pn == 2.0f) {
            x = xn;
            ierr = -8;
            return;
        }
        const float r = gamma_power_term(a, xn);
        if (r < kTiny) {
            x = xn;
            ierr = -8;
            return;
        }
        // The derivative of P is r/x, so t is the Newton step relative to xn. Q falls where P
        // rises, hence the reversed difference. Working on the smaller tail keeps the difference
        // meaningful.
        const float t = use_q ? (q - qn) / r : (pn - p) / r;
        const float w = 0.5f * (am1 - xn);
        float d;
        // h adds the second-order term: the second derivative over the first is (a - 1 - x)/x,
        // which gives w. The correction is trusted only while t and w t are small; otherwise a
        // plain Newton step is made.
        if (std::fabs(t) <= 0.1f && std::fabs(w * t) <= 0.1f) {
            const float h = t * (1.0f + w * t);
            x = xn * (1.0f - h);
            if (x <= 0.0f) {
                ierr = -7;
                return;
            }
            if (std::fabs(w) >= 1.0f && std::fabs(w) * t * t <= eps) return;
            d = std::fabs(h);
        } else {
            x = xn * (1.0f - t);
            if (x <= 0.0f) {
                ierr = -7;
                return;
            }
            d = std::fabs(t);
        }
        xn = x;
        if (d > tol) continue;
        if (d <= eps) return;
        if (use_q ? std::fabs(q - qn) <= tol * q : std::fabs(p - pn) <= tol * p) return;
    }
}

// First approximation by the asymptotic series in 1/y (y = -ln b for a < 1, or
// -(ln q + ln Gamma(a)) for a > 1), with s = 1 - a and z = ln y.
float series_in_y(float a, float y, float s, float z) {
    // The terms correct x = y - s ln y in powers of 1/y. At a = 1 s is 0, all five coefficients
    // vanish and x = y, the exact solution -ln q.
    const float c1 = -s * z;
    const float c2 = -s * (1.0f + c1);
    const float c3 = s * ((0.5f * c1 + (2.0f - a)) * c1 + (2.5f - 1.5f * a));
    const float c4 = -s * (((c1 / 3.0f + (2.5f - 1.5f * a)) * c1 + ((a - 6.0f) * a + 7.0f)) * c1 +
                           ((11.0f * a - 46.0f) * a + 47.0f) / 6.0f);
    const float c5 =
        -s * ((((-c1 / 4.0f + (11.0f * a - 17.0f) / 6.0f) * c1 + ((-3.0f * a + 13.0f) * a - 13.0f)) * c1 +
               0.5f * (((2.0f * a - 25.0f) * a + 72.0f) * a - 61.0f)) *
                  c1 +
              (((25.0f * a - 195.0f) * a + 477.0f) * a - 379.0f) / 12.0f);
    return ((((c5 / y + c4) / y + c3) / y + c2) / y + c1) + y;
}

}  // namespace

void gaminv(float a, float& x, float x0, float p, float q, int& ierr) {
    const float ln10 = 2.302585f;
    const float euler = 0.5772157f;
    enum class Next { done, on_p, on_q, by_p };

    x = 0.0f;
    if (a <= 0.0f) {
        ierr = -2;
        return;
    }
    // p and q are both passed so that the small one keeps its digits; their sum may differ from 1
    // by 5 kE, about 6e-7.
    if (p < 0.0f || q < 0.0f || std::fabs(((p - 0.5f) - 0.5f) + q) > 5.0f * kE) {
        ierr = -4;
        return;
    }
    if (p * 0x1p23f <= kTiny) {  // p at or below XMIN
        x = 0.0f;
        ierr = -8;
        return;
    }
    if (q * 0x1p23f <= kTiny) {
        x = kXmax;
        ierr = -8;
        return;
    }
    ierr = 0;
    if (a == 1.0f) {
        // P(1, x) = 1 - e^(-x) can be solved directly. For q near 1 the digits are in p, so the
        // logarithm of 1 - p is taken from p.
        x = q >= 0.9f ? -log_one_plus(-p) : -std::log(q);
        return;
    }

    float xn = x0;
    Next next = Next::by_p;
    // A positive x0 is the caller's own start and skips the approximations; the final choice of
    // tail then depends on p alone.
    if (x0 > 0.0f) {
        next = Next::by_p;
    } else if (a < 1.0f) {
        const float g = gamma_function(a + 1.0f);
        const float qg = q * g;
        if (qg == 0.0f) {
            x = kXmax;
            ierr = -8;
            return;
        }
        // b is q Gamma(a), formed with Gamma(a+1) / a. Together with a it selects the
        // approximation: a below 0.30 with b from 0.35 to 0.6, then the smaller b, then the rest.
        const float b = qg / a;
        bool small_q_forms = qg > 0.6f * a;
        if (!small_q_forms && !(a >= 0.30f || b < 0.35f)) {
            // For small a, Q Gamma(a) is close to -ln x - 0.5772 + x, so x = t e^x. The two lines
            // after t substitute into this twice.
            const float t = std::exp(-(b + euler));
            const float u = t * std::exp(t);
            xn = t * std::exp(u);
            next = Next::by_p;
        } else if (!small_q_forms && b < 0.45f) {
            if (b == 0.0f) {
                x = kXmax;
                ierr = -8;
                return;
            }
            // A small b means a far upper tail, where x is near y - s ln y. The three forms below
            // refine this as b shrinks; at b of 1e-13 or less the series alone is accepted, with
            // ierr still 0.
            const float y = -std::log(b);
            const float s = 0.5f + (0.5f - a);
            const float z = std::log(y);
            const float t = y - s * z;
            if (b >= 0.15f) {
                xn = y - s * std::log(t) - std::log(1.0f + s / (t + 1.0f));
            } else if (b > 0.01f) {
                const float u = ((t + 2.0f * (3.0f - a)) * t + (2.0f - a) * (3.0f - a)) /
                                ((t + (5.0f - a)) * t + 2.0f);
                xn = y - s * std::log(t) - std::log(u);
            } else {
                xn = series_in_y(a, y, s, z);
                if (b <= 1e-13f) {
                    x = xn;
                    return;
                }
            }
            next = Next::on_q;
        } else {
            // All three forms solve x^a = p Gamma(a+1), the leading term of P for small x. When p
            // is close to 1 its logarithm is taken through q, and for the tiniest q and a it
            // reduces to -(q/a + 0.5772).
            if (b * q <= 1e-8f) {
                xn = std::exp(-(q / a + euler));
            } else if (p > 0.9f) {
                xn = std::exp((log_one_plus(-q) + log_gamma_one_plus(a)) / a);
            } else {
                xn = std::exp(std::log(p * g) / a);
            }
            if (xn == 0.0f) {
                ierr = -3;
                return;
            }
            // Brings in the next term of the series for P, which raises x by about the factor 1 +
            // x/(a+1).
            const float t = 0.5f + (0.5f - xn / (a + 1.0f));
            xn = xn / t;
            next = Next::by_p;
        }
    } else {
        // a > 1: the normal deviate of p, then the uniform first approximation.
        const float d = q < 0.5f ? 0.5f - q : p - 0.5f;
        float s = 0.0f;
        int perr = 0;
        pni(p, q, d, s, perr);
        if (perr != 0) screen("** Error in call to PNI from GAMINV **");
        const float w = q <= 0.5f ? std::log(q) : std::log(p);
        const float rta = std::sqrt(a);
        const float s2 = s * s;
        // The Cornish-Fisher expansion of the gamma quantile about the normal deviate s. For p =
        // 0.5, s is 0 and a = 10 gives 10 - 0.3333 + 0.0020 + 0.0001 = 9.6687.
        xn = a + s * rta + (s2 - 1.0f) / 3.0f + s * (s2 - 7.0f) / (36.0f * rta) +
             (s * ((9.0f * s2 + 256.0f) * s2 - 433.0f) / (38880.0f * rta) -
              ((3.0f * s2 + 7.0f) * s2 - 16.0f) / 810.0f +
              (((12.0f * s2 - 243.0f) * s2 - 923.0f) * s2 + 1472.0f) / (204120.0f * a)) /
                 a;
        xn = std::fmax(xn, 0.0f);
        // For a this large an approximation within 10 percent of a is accepted without iterating.
        // Otherwise x keeps xn, which the small-x formulas further down read.
        if (a >= 20.0f) {
            x = xn;
            const float dd = 0.5f + (0.5f - x / a);
            if (std::fabs(dd) <= 0.1f) return;
        }
        if (p > 0.5f) {
            if (xn < 3.0f * a) {
                next = Next::on_q;
            } else {
                // So far into the upper tail the solution follows from y = -(ln q + ln Gamma(a)):
                // by the series when y is large, otherwise by substituting twice into x = y +
                // (a-1) ln x - ln(1 - (a-1)/(x+1)).
                const float y = -(w + log_gamma(a));
                const float dmax = std::fmax(2.0f, a * (a - 1.0f));
                if (y >= ln10 * dmax) {
                    xn = series_in_y(a, y, 1.0f - a, std::log(y));
                } else {
                    const float t = a - 1.0f;
                    xn = y + t * std::log(xn) - log_one_plus(-t / (xn + 1.0f));
                    xn = y + t * std::log(xn) - log_one_plus(-t / (xn + 1.0f));
                }
                next = Next::on_q;
            }
        } else {
            const float ap1 = a + 1.0f;
            if (xn > 0.70f * ap1) {
                next = Next::on_p;
            } else {
                const float wg = w + log_gamma(ap1);
                bool series = xn > 0.15f * ap1;
                if (!series) {
                    const float ap2 = a + 2.0f, ap3 = a + 3.0f;
                    // Repeated substitution into P = x^a e^(-x) / Gamma(a+1) (1 + x/(a+1) + ...),
                    // with more terms of the sum each time. The first line reads x before setting
                    // it: it is the 0 assigned on entry, or the normal approximation when a >= 20,
                    // so x must not be cleared or reused in between.
                    x = std::exp((wg + x) / a);
                    x = std::exp((wg + x - std::log(1.0f + (x / ap1) * (1.0f + x / ap2))) / a);
                    x = std::exp((wg + x - std::log(1.0f + (x / ap1) * (1.0f + x / ap2))) / a);
                    x = std::exp(
                        (wg + x - std::log(1.0f + (x / ap1) * (1.0f + (x / ap2) * (1.0f + x / ap3)))) / a);
                    xn = x;
                    // Above 0.01 (a+1) the few terms used are too short and the full series
                    // follows. At 0.006 (a+1) or less the value is final, and in between it goes
                    // straight to the iteration.
                    if (xn > 1e-2f * ap1) series = true;
                    else if (xn <= 6e-3f * ap1) return;
                }
                if (series) {
                    float apn = ap1;
                    float t = xn / apn;
                    float sum = 1.0f + t;
                    do {
                        apn += 1.0f;
                        t *= xn / apn;
                        sum += t;
                    } while (t > 1e-4f);
                    // t now holds the right side of a ln x - x = t, with the sum frozen at the old
                    // xn. One substitution and one Newton step on this equation give the start.
                    t = wg - std::log(sum);
                    xn = std::exp((xn + t) / a);
                    xn = xn * (1.0f - (a * std::log(xn) - xn - t) / (a - xn));
                }
                next = Next::on_p;
            }
        }
    }

    // Without a choice from the approximation, the iteration matches the smaller tail. ierr is 0
    // at this point, so schroeder counts its steps from there.
    if (next == Next::by_p) next = p > 0.5f ? Next::on_q : Next::on_p;
    schroeder(a, p, q, next == Next::on_q, xn, x, ierr);
}

}  // namespace vyk
