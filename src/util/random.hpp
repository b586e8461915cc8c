// Random deviates: one uniform generator whose two-integer state is kept for the whole run,
// and the normal, Poisson and gamma-function routines built on it.
//
// The uniform generator is L'Ecuyer's combined multiplicative congruential generator
// (Comm. ACM 31, 1988) in its portable Schrage form, without a shuffle table. Every call of
// every routine below advances the one run-wide stream, so a run repeated with the same seeds
// and inputs repeats every draw. All arithmetic is single precision unless noted.
#pragma once

#include <cstdint>

namespace vyk {

struct RandomState {
    // First component generator, in use 1..2147483562.
    std::int32_t iseed1 = 12345;
    // Second component generator, in use 1..2147483398.
    std::int32_t iseed2 = 67890;
    // The second normal deviate of the last polar pair is held for the next ran_gauss.
    bool gauss_pending = false;
    float gauss_kept = 0.0f;
};

extern RandomState random_state;

// Default seeds (12345, 67890) and no pending normal deviate; for the start of a run and tests.
void reset_random_state();
// Forgets the kept second normal deviate (done whenever the seeds are set).
void drop_gauss_pending();

// Tests can script the deviates: while a script is set, ran_uniform and ran_gauss return its
// values (in the order they are asked for) and the run's stream is left as it is.
struct DeviateScript {
    virtual ~DeviateScript() = default;
    virtual float uniform() = 0;
    virtual float gauss() = 0;
};
// nullptr goes back to the run's stream.
void set_deviate_script(DeviateScript* script);

// Uniform deviate strictly between 0 and 1 (from 2^-31 to 1 - 2^-24); one step of the state.
float ran_uniform();
// Standard normal deviate (polar method); deviates come in pairs from one accepted point.
float ran_gauss();
// Poisson deviate of mean lambda, a whole non-negative number held in a float.
float ran_poisson(float lambda);
// ln Gamma(z) for z > 0 (Lanczos-type formula, shift 4.65, six coefficients).
float log_gamma_lanczos(float z);
// Density of the gamma distribution with shape alpha and rate beta at x, computed through its
// logarithm; 0 for x < 0 and held at its value at 0.1 for 0 <= x < 0.1.
float gamma_density(float x, float alpha, float beta);

}  // namespace vyk
