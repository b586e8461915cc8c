// The fitted values of the current sample that stand at a bound of their range at the end of a
// fit: the geometry parameters within their ranges (calibration, charge, beam energy, angles,
// resolution), the parameters of the structure's equation and the coefficients of a SIMS
// sensitivity function within the bounds of their files. A value at a bound is most likely held
// there by its range rather than by the data, and the values fitted with it have moved to make up
// for it. A held value, or one whose range has no width, is never at a bound.
//
// A value stands at a bound when the bound held it during the search: its clamp cut a step short
// at that bound in the last sweep that moved the value (a line search whose steps stop at the
// bound steps back from it at its end, by a part of its step that no fixed share of the range's
// width covers), or the value ends within the last step that moved it of the bound, or exactly
// at the bound (where a clamp puts it, also in a fit without a search).
#pragma once

#include <string>
#include <vector>

namespace vyk {

// Which group of fitted values a bounded value belongs to, with its two indices: geometry
// parameter (k, g), equation parameter (i for a(i-1), 0), sensitivity coefficient (j, g).
enum class BoundedGroup { geometry, equation, sensitivity };

// The local search calls this after each step of a bounded value and its clamp: `from` the
// value before the step, `want` the value the step gave it, `got` the value the clamp left,
// lo..hi its range. It keeps, per value, the size of the step and the sweep in which the clamp
// last held the value at a bound.
void note_bounded_step(BoundedGroup group, int a, int b, float from, float want, float got, float lo, float hi);

// Forgets what the search noted (a search starts afresh).
void forget_bounded_steps();

// One line per value at a bound, each naming the value, the bound and the range, in the units
// of the input files: " The charge of spectrum 1 (demo.geo) ends at 8.7477 µC, at the upper
// bound of its range 5.25 to 8.75 µC". Empty when no value is at a bound.
std::vector<std::string> values_at_bounds();

}  // namespace vyk
