// Simpson weights of a normal density over consecutive cells: cell i (i = 0 .. N) spans
// [i d - d/2, i d + d/2] in units of the standard deviation, the density sampled at every half
// cell. The SIMS depth kernel, the NRP energy distributions and the boundary spread share them.
#pragma once

#include <cmath>
#include <span>

namespace vyk {

// h[m] = exp(-(m d / 2)^2 / 2) for m = 0 .. 2N + 1 and the weights w[i], i = 0 .. N:
// w[0] = (2/3 h[0] + 1/3 h[1]) d / sqrt(2 pi), w[i] = (2/3 h[2i] + 1/6 (h[2i-1] + h[2i+1]))
// d / sqrt(2 pi). h needs 2N + 2 entries, w N + 1.
inline void simpson_gauss_weights(float d, int N, std::span<float> h, std::span<float> w) {
    constexpr float sqrt_2pi = 2.5066283f;
    h[0] = 1.0f;
    for (int m = 1; m <= 2 * N + 1; ++m) {
        const float x = static_cast<float>(m) * d / 2.0f;
        h[m] = std::exp(-(x * x) / 2.0f);
    }
    const float f = d / sqrt_2pi;
    w[0] = (2.0f / 3.0f * h[0] + 1.0f / 3.0f * h[1]) * f;
    for (int i = 1; i <= N; ++i)
        w[i] = (2.0f / 3.0f * h[2 * i] + 1.0f / 6.0f * (h[2 * i - 1] + h[2 * i + 1])) * f;
}

}  // namespace vyk
