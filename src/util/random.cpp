#include "util/random.hpp"

#include <cmath>
#include <limits>

namespace vyk {

RandomState random_state;

namespace {

// 2^-31 as a 32-bit float (the literal rounds exactly to it).
constexpr float two_pow_m31 = 4.656613e-10f;
static_assert(two_pow_m31 == 0x1p-31f, "uniform scale must be exactly 2^-31");

constexpr float pi_single = 3.1415927f;

}  // namespace

void reset_random_state() { random_state = RandomState{}; }

void drop_gauss_pending() {
    random_state.gauss_pending = false;
    random_state.gauss_kept = 0.0f;
}

namespace {
DeviateScript* deviate_script = nullptr;
}

void set_deviate_script(DeviateScript* script) { deviate_script = script; }

float ran_uniform() {
    if (deviate_script) return deviate_script->uniform();
    RandomState& r = random_state;
    // Schrage's method: 53668 and 52774 are the quotients, 12211 and 3791 the remainders of
    // the moduli 2147483563 and 2147483399 by the multipliers 40014 and 40692, so no product
    // leaves the 32-bit range whatever the seeds hold.
    std::int32_t k = r.iseed1 / 53668;
    r.iseed1 = 40014 * (r.iseed1 - k * 53668) - 12211 * k;
    if (r.iseed1 < 0) r.iseed1 += 2147483563;
    k = r.iseed2 / 52774;
    r.iseed2 = 40692 * (r.iseed2 - k * 52774) - 3791 * k;
    if (r.iseed2 < 0) r.iseed2 += 2147483399;
    std::int32_t z = r.iseed1 - r.iseed2;
    if (z < 1) z += 2147483562;
    // z lies in 1..2147483562; the largest becomes 2147483520 as a float, so the result is
    // never 0 and never 1.
    return static_cast<float>(z) * two_pow_m31;
}

float ran_gauss() {
    if (deviate_script) return deviate_script->gauss();
    RandomState& r = random_state;
    if (r.gauss_pending) {
        r.gauss_pending = false;
        return r.gauss_kept;
    }
    float p, q, s;
    do {
        const float u1 = ran_uniform();
        const float u2 = ran_uniform();
        p = (u1 - 1.0f) + u1;
        q = (u2 - 1.0f) + u2;
        s = p * p + q * q;
        // s = 0 (both uniforms exactly one half) has no direction; it is drawn again.
    } while (s >= 1.0f || s == 0.0f);
    const float f = std::sqrt((2.0f * std::log(s)) / (-s));
    r.gauss_kept = p * f;
    r.gauss_pending = true;
    return q * f;
}

float ran_poisson(float lambda) {
    if (!(lambda >= 12.0f)) {
        // Product of uniforms until it falls to exp(-lambda) or below (a mean of 0 or less,
        // or not a number, gives 0 after one draw).
        const double g = static_cast<double>(std::exp(-lambda));
        double t = 1.0;
        int k = -1;
        do {
            ++k;
            t *= static_cast<double>(ran_uniform());
        } while (t > g);
        return static_cast<float>(k);
    }
    // Trials at or beyond 2^31 cannot be held as a 32-bit count; they are refused. A mean
    // that large would refuse nearly every trial, so it is returned as its whole part.
    constexpr float int_limit = 2147483648.0f;
    if (!(lambda < int_limit)) return std::trunc(lambda);
    // Rejection under a Lorentzian envelope centred on the mean.
    const float sq = std::sqrt(2.0f * lambda);
    const float el = std::log(lambda);
    const float g = lambda * el - log_gamma_lanczos(lambda + 1.0f);
    for (;;) {
        float y, m;
        do {
            y = std::tan(pi_single * ran_uniform());
            m = sq * y + lambda;
        } while (m < 0.0f);
        float t = 0.0f;
        if (m < int_limit) {
            m = static_cast<float>(static_cast<std::int32_t>(m));
            t = 0.9f * (1.0f + y * y) * std::exp(m * el - log_gamma_lanczos(m + 1.0f) - g);
        }
        if (ran_uniform() <= t) return m;
    }
}

float log_gamma_lanczos(float z) {
    const float zs = z + 4.65f;
    const float s = 2.5066283f + 225.52559f / z - 268.29596f / (z + 1.0f) + 80.90308f / (z + 2.0f) -
                    5.007579f / (z + 3.0f) + 0.01146849f / (z + 4.0f);
    return (z - 0.5f) * std::log(zs) - zs + std::log(s);
}

float gamma_density(float x, float alpha, float beta) {
    if (x < 0.0f) return 0.0f;
    const float lga = log_gamma_lanczos(alpha);
    if (x < 0.1f) {
        // Held at the value at x = 0.1 (ln 0.1 in single precision) so that shapes below 1
        // stay finite near 0.
        return std::exp(alpha * std::log(beta) - lga - 0.1f * beta + (alpha - 1.0f) * (-2.3025851f));
    }
    return std::exp((alpha - 1.0f) * std::log(x) + alpha * std::log(beta) - lga - x * beta);
}

}  // namespace vyk
