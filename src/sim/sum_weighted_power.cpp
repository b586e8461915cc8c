/*
 * Sums concentration times atomic number to the power 1.5333333 over the sample's elements and
 * takes the inverse power of the sum.
 */
#include "sim/sum_weighted_power.hpp"

#include <cmath>

#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"

namespace vyk {

float sum_weighted_power(std::span<const float> c) {
    const int n = dimension_counts.nels;
    const FArray<int, 1>& z = model.elem.z2;
    // Four partial sums, the terms four at a time.
    float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int e = 0;
    for (; e + 4 <= n; e += 4)
        for (int q = 0; q < 4; ++q)
            s[q] += c[e + q] * std::pow(static_cast<float>(z(e + q + 1)), 1.5333333f);
    // With nels = 6, elements 5 and 6 are added here.
    for (; e < n; ++e) s[0] += c[e] * std::pow(static_cast<float>(z(e + 1)), 1.5333333f);
    const float sum = (s[0] + s[1]) + (s[2] + s[3]);
    // Written as a negation so that a NaN sum gives 0 too.
    if (!(sum > 0.0f)) return 0.0f;
    return std::pow(sum, 0.65217394f);
}

}  // namespace vyk
