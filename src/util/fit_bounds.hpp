// The bounds that the structure and cross-section files give a fitted value: a lower and an
// upper bound, where the pair `0 0` writes none. Every fit (the local search, the annealing, the
// Bayesian analysis) reads them so.
#pragma once

#include <algorithm>

namespace vyk {

// Whether the bounds lo, hi set no limits (`0 0`).
inline bool no_limits(float lo, float hi) { return lo == 0.0f && hi == 0.0f; }

// v within lo..hi, the lower bound applied first (with crossed bounds the upper one wins); v as
// it is when the bounds are `0 0`, no limits.
inline float within_fit_bounds(float v, float lo, float hi) {
    return no_limits(lo, hi) ? v : std::min(std::max(v, lo), hi);
}

// The most v may grow to within the upper bound hi (none when the bounds are `0 0`).
inline float up_to_fit_bound(float v, float lo, float hi) { return no_limits(lo, hi) ? v : std::min(v, hi); }

}  // namespace vyk
