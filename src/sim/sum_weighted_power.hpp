// Weighted power mean of the atomic numbers of a composition, the effective atomic number that
// the multiple-scattering terms use: (sum_e c(e) Z(e)^1.5333333)^(1/1.5333333) over the
// sample's elements e = 1..nels, Z(e) = z2(e).
#pragma once

#include <span>

namespace vyk {

// c holds the concentrations of elements 1..nels at c[0..nels-1]. 0 for an empty composition
// (nels = 0) and never negative (a negative sum gives 0).
float sum_weighted_power(std::span<const float> c);

}  // namespace vyk
