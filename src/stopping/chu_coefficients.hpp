// Chu's correction to Bohr's energy-loss straggling in Yang's parametrisation: the factor
// 1 / (1 + A1 E^A2 + A3 E^A4) with four coefficients per target element Z2 = 1..92 (all zero
// for hydrogen, which makes the factor 1). How the factor is evaluated belongs to the
// straggling code.
#pragma once

#include "util/farray.hpp"

namespace vyk {

// Built-in coefficients: chu_coefficient_table[Z2 - 1][k - 1] is Ak of target Z2.
extern const float chu_coefficient_table[92][4];

// Copies the built-in table into chucoef(1..4, 1..92) (an array of that shape).
void fill_chu_coefficients(FArray<float, 2>& chucoef);

}  // namespace vyk
