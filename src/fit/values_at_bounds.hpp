// The fitted values of the current sample that stand at a bound of their range at the end of a
// fit: the geometry parameters within their ranges (calibration, charge, beam energy, angles,
// resolution), the parameters of the structure's equation and the coefficients of a SIMS
// sensitivity function within the bounds of their files. A value at a bound is most likely held
// there by its range rather than by the data, and the values fitted with it have moved to make up
// for it. A held value, or one whose range has no width, is never at a bound.
#pragma once

#include <string>
#include <vector>

namespace vyk {

// A value stands at a bound when it lies within this share of its range's width from it.
constexpr float at_bound_share = 1e-3f;

// One line per value at a bound, each naming the value, the bound and the range, in the units
// of the input files: " The charge of spectrum 1 (demo.geo) ends at 8.7477 µC, at the upper
// bound of its range 5.25 to 8.75 µC". Empty when no value is at a bound.
std::vector<std::string> values_at_bounds();

}  // namespace vyk
