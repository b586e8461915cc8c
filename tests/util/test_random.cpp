#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "util/random.hpp"

namespace vyk {
namespace {

// Every test starts from the default seeds with nothing pending.
class Random : public ::testing::Test {
protected:
    void SetUp() override { reset_random_state(); }
    void TearDown() override { reset_random_state(); }
};

// Independent step of the combined generator in 64-bit arithmetic (no Schrage splitting).
struct Reference {
    std::int64_t s1, s2;
    float next() {
        s1 = (40014 * s1) % 2147483563;
        s2 = (40692 * s2) % 2147483399;
        std::int64_t z = s1 - s2;
        if (z < 1) z += 2147483562;
        return static_cast<float>(z) * 0x1p-31f;
    }
};

TEST_F(Random, UniformStreamFromDefaultSeeds) {
    EXPECT_EQ(random_state.iseed1, 12345);
    EXPECT_EQ(random_state.iseed2, 67890);
    const float u1 = ran_uniform();
    EXPECT_EQ(random_state.iseed1, 493972830);
    EXPECT_EQ(random_state.iseed2, 615096481);
    EXPECT_EQ(u1, static_cast<float>(2026359911) * 0x1p-31f);
    EXPECT_NEAR(u1, 0.9435974f, 1e-7f);
    EXPECT_NEAR(ran_uniform(), 0.9083188f, 1e-7f);
    EXPECT_NEAR(ran_uniform(), 0.1466878f, 1e-7f);
}

TEST_F(Random, UniformMatchesWideArithmeticOverALongStream) {
    Reference ref{12345, 67890};
    for (int i = 0; i < 200000; ++i) {
        const float u = ran_uniform();
        ASSERT_EQ(u, ref.next()) << "draw " << i;
        ASSERT_EQ(random_state.iseed1, ref.s1);
        ASSERT_EQ(random_state.iseed2, ref.s2);
    }
}

TEST_F(Random, UniformNeverZeroOrOne) {
    // States that give the extreme differences z = 1, the largest z and z = 0 wrapped.
    struct Case {
        std::int32_t s1, s2;
    };
    // Seeds chosen so that after one step s1 - s2 is 1, 0, -1 or the largest value: solve
    // backwards with the modular inverses computed here in 64-bit arithmetic.
    auto pre1 = [](std::int64_t target) {  // seed whose successor is target (first generator)
        const std::int64_t m = 2147483563, a = 40014;
        std::int64_t inv = 1, base = a, e = m - 2;
        while (e > 0) {
            if (e & 1) inv = inv * base % m;
            base = base * base % m;
            e >>= 1;
        }
        return static_cast<std::int32_t>(target * inv % m);
    };
    auto pre2 = [](std::int64_t target) {
        const std::int64_t m = 2147483399, a = 40692;
        std::int64_t inv = 1, base = a, e = m - 2;
        while (e > 0) {
            if (e & 1) inv = inv * base % m;
            base = base * base % m;
            e >>= 1;
        }
        return static_cast<std::int32_t>(target * inv % m);
    };
    const Case cases[] = {
        {pre1(1000001), pre2(1000000)},            // z = 1
        {pre1(1000000), pre2(1000000)},            // z = 0 -> 2147483562
        {pre1(2147483562), pre2(1)},               // z = 2147483561, largest direct value
        {pre1(1), pre2(2147483398)},               // z = -2147483397 -> 165
    };
    for (const Case& c : cases) {
        random_state.iseed1 = c.s1;
        random_state.iseed2 = c.s2;
        const float u = ran_uniform();
        EXPECT_GT(u, 0.0f);
        EXPECT_LT(u, 1.0f);
    }
    random_state.iseed1 = pre1(1000001);
    random_state.iseed2 = pre2(1000000);
    EXPECT_EQ(ran_uniform(), 0x1p-31f);
    random_state.iseed1 = pre1(2147483562);
    random_state.iseed2 = pre2(1);
    EXPECT_EQ(ran_uniform(), 2147483520.0f * 0x1p-31f);
    // Seeds outside the generators' ranges (as an "iseed" file may hold) still give (0, 1).
    const std::int32_t odd[][2] = {{2147483647, 2147483647}, {-2147483647 - 1, -5}, {-1, 1}, {0, 0}};
    for (const auto& o : odd) {
        random_state.iseed1 = o[0];
        random_state.iseed2 = o[1];
        for (int i = 0; i < 1000; ++i) {
            const float u = ran_uniform();
            ASSERT_GT(u, 0.0f);
            ASSERT_LT(u, 1.0f);
        }
    }
}

TEST_F(Random, UniformMoments) {
    const int n = 1000000;
    double sum = 0, sum2 = 0;
    for (int i = 0; i < n; ++i) {
        const double u = ran_uniform();
        sum += u;
        sum2 += u * u;
    }
    EXPECT_NEAR(sum / n, 0.5, 0.002);
    EXPECT_NEAR(sum2 / n - (sum / n) * (sum / n), 1.0 / 12.0, 0.001);
}

TEST_F(Random, GaussPairsFromOnePolarPoint) {
    // First call draws pairs of uniforms until one falls inside the unit circle; the second
    // call draws nothing and returns the kept coordinate.
    Reference ref{12345, 67890};
    float p = 0, q = 0, s = 0;
    int draws = 0;
    do {
        const float u1 = ref.next();
        const float u2 = ref.next();
        draws += 2;
        p = (u1 - 1.0f) + u1;
        q = (u2 - 1.0f) + u2;
        s = p * p + q * q;
    } while (s >= 1.0f);
    const float f = std::sqrt(-2.0f * std::log(s) / s);

    const float g1 = ran_gauss();
    EXPECT_TRUE(random_state.gauss_pending);
    const std::int32_t s1 = random_state.iseed1, s2 = random_state.iseed2;
    EXPECT_EQ(s1, ref.s1);
    EXPECT_EQ(s2, ref.s2);
    EXPECT_EQ(draws % 2, 0);
    EXPECT_NEAR(g1, q * f, 1e-5f * std::fabs(q * f) + 1e-6f);

    const float g2 = ran_gauss();
    EXPECT_FALSE(random_state.gauss_pending);
    EXPECT_EQ(random_state.iseed1, s1);
    EXPECT_EQ(random_state.iseed2, s2);
    EXPECT_NEAR(g2, p * f, 1e-5f * std::fabs(p * f) + 1e-6f);
}

TEST_F(Random, DroppingThePendingDeviateStartsAFreshPair) {
    ran_gauss();
    ASSERT_TRUE(random_state.gauss_pending);
    drop_gauss_pending();
    EXPECT_FALSE(random_state.gauss_pending);
    const std::int32_t s1 = random_state.iseed1;
    ran_gauss();
    EXPECT_NE(random_state.iseed1, s1);  // uniforms were drawn for a new pair
}

TEST_F(Random, GaussMoments) {
    const int n = 1000000;
    double m1 = 0, m2 = 0, m3 = 0, m4 = 0;
    int beyond2 = 0;
    for (int i = 0; i < n; ++i) {
        const double g = ran_gauss();
        m1 += g;
        m2 += g * g;
        m3 += g * g * g;
        m4 += g * g * g * g;
        if (std::fabs(g) > 2.0) ++beyond2;
    }
    m1 /= n;
    m2 /= n;
    m3 /= n;
    m4 /= n;
    EXPECT_NEAR(m1, 0.0, 0.005);
    EXPECT_NEAR(m2, 1.0, 0.01);
    EXPECT_NEAR(m3, 0.0, 0.02);
    EXPECT_NEAR(m4, 3.0, 0.05);
    // P(|g| > 2) = 0.0455 for a standard normal.
    EXPECT_NEAR(double(beyond2) / n, 0.0455, 0.002);
}

TEST_F(Random, PoissonMeansAndVariances) {
    struct Case {
        float mean;
        int n;
    };
    const Case cases[] = {{0.5f, 200000}, {3.0f, 200000}, {11.99f, 200000},
                          {12.0f, 200000}, {40.0f, 200000}, {1000.0f, 100000}};
    for (const Case& c : cases) {
        double sum = 0, sum2 = 0;
        for (int i = 0; i < c.n; ++i) {
            const float k = ran_poisson(c.mean);
            ASSERT_GE(k, 0.0f);
            ASSERT_EQ(k, std::trunc(k));
            sum += k;
            sum2 += double(k) * k;
        }
        const double mean = sum / c.n;
        const double var = sum2 / c.n - mean * mean;
        // Five standard errors of the mean; the variance of a Poisson deviate is its mean.
        EXPECT_NEAR(mean, c.mean, 5.0 * std::sqrt(c.mean / c.n)) << "mean " << c.mean;
        EXPECT_NEAR(var / c.mean, 1.0, 0.03) << "mean " << c.mean;
    }
}

TEST_F(Random, PoissonSmallMeanDistribution) {
    // Probabilities of 0, 1, 2 for mean 2: e^-2 (1, 2, 2).
    const int n = 400000;
    int count[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const float k = ran_poisson(2.0f);
        if (k < 3) ++count[int(k)];
    }
    const double e2 = std::exp(-2.0);
    EXPECT_NEAR(double(count[0]) / n, e2, 0.003);
    EXPECT_NEAR(double(count[1]) / n, 2 * e2, 0.003);
    EXPECT_NEAR(double(count[2]) / n, 2 * e2, 0.003);
}

TEST_F(Random, PoissonZeroOrNegativeMeanDrawsOnceAndGivesZero) {
    for (float mean : {0.0f, -3.0f}) {
        Reference ref{random_state.iseed1, random_state.iseed2};
        EXPECT_EQ(ran_poisson(mean), 0.0f);
        ref.next();
        EXPECT_EQ(random_state.iseed1, ref.s1);
        EXPECT_EQ(random_state.iseed2, ref.s2);
    }
}

TEST_F(Random, PoissonBranchChoiceAt12) {
    // Below 12 the product method: the count k uses exactly k + 1 uniforms.
    Reference ref{12345, 67890};
    const float k = ran_poisson(11.99f);
    for (int i = 0; i <= int(k); ++i) ref.next();
    EXPECT_EQ(random_state.iseed1, ref.s1);
    // At 12 the rejection method: an even number of uniforms once no trial fell below 0.
    reset_random_state();
    const float k12 = ran_poisson(12.0f);
    EXPECT_GE(k12, 0.0f);
    Reference r2{12345, 67890};
    int used = 0;
    while (r2.s1 != random_state.iseed1 && used < 1000) {
        r2.next();
        ++used;
    }
    EXPECT_EQ(r2.s1, random_state.iseed1);
    EXPECT_GE(used, 2);
}

TEST_F(Random, LogGammaAgainstStdLgamma) {
    EXPECT_NEAR(log_gamma_lanczos(1.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(log_gamma_lanczos(2.0f), 0.0f, 1e-6f);
    const float zs[] = {0.5f, 0.75f, 1.5f, 3.0f, 7.25f, 10.0f, 33.0f, 100.0f, 512.5f, 1000.0f};
    for (float z : zs) {
        const double ref = std::lgamma(double(z));
        // Formula error about 3e-7, plus single-precision rounding of the terms.
        const double tol = 2e-6 + 4e-7 * std::fabs(ref);
        EXPECT_NEAR(log_gamma_lanczos(z), ref, tol) << "z = " << z;
    }
}

TEST_F(Random, GammaDensity) {
    const float alpha = 2.5f, beta = 1.5f;
    EXPECT_EQ(gamma_density(-0.001f, alpha, beta), 0.0f);
    const float at01 = gamma_density(0.1f, alpha, beta);
    EXPECT_NEAR(gamma_density(0.0f, alpha, beta), at01, 1e-6f * at01);
    EXPECT_NEAR(gamma_density(0.05f, alpha, beta), at01, 1e-6f * at01);
    // Against the density written out in double precision.
    for (float x : {0.1f, 0.7f, 1.0f, 3.0f, 8.0f}) {
        for (float a : {0.5f, 1.0f, 2.5f, 9.0f}) {
            const double ref = std::pow(double(beta), double(a)) * std::pow(double(x), a - 1.0) *
                               std::exp(-double(beta) * x) / std::tgamma(double(a));
            EXPECT_NEAR(gamma_density(x, a, beta), ref, 2e-5 * ref + 1e-12) << x << " " << a;
        }
    }
    // Shapes below 1 stay finite near 0.
    EXPECT_TRUE(std::isfinite(gamma_density(0.0f, 0.3f, 2.0f)));
    // Its integral is 1 with the part below 0.1 replaced by 0.1 times the value at 0.1.
    auto ref_density = [&](double x) {
        return std::pow(double(beta), double(alpha)) * std::pow(x, alpha - 1.0) * std::exp(-double(beta) * x) /
               std::tgamma(double(alpha));
    };
    double below = 0;
    for (int i = 0; i < 1000; ++i) below += ref_density((i + 0.5) * 1e-4) * 1e-4;
    double integral = 0;
    for (int i = 0; i < 40000; ++i) integral += gamma_density((i + 0.5f) * 0.001f, alpha, beta) * 0.001;
    EXPECT_NEAR(integral, 1.0 - below + 0.1 * ref_density(0.1), 2e-4);
}

TEST_F(Random, SameSeedsRepeatTheStream) {
    std::vector<float> a, b;
    for (int i = 0; i < 100; ++i) a.push_back(ran_gauss() + ran_poisson(20.0f) + ran_uniform());
    reset_random_state();
    for (int i = 0; i < 100; ++i) b.push_back(ran_gauss() + ran_poisson(20.0f) + ran_uniform());
    EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace vyk
