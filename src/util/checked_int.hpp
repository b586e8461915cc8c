// Reals that become integers: a channel, an index, a count, a number of steps or points.
//
// to_int cuts toward zero (as Fortran's INT), nearest_int rounds half away from zero (NINT).
// A value that does not fit a 32-bit integer, or is not a number, ends the run (status 1) with a
// message naming the quantity and its value; a conversion of a value read from an input passes
// the place it was read at (file, line and its text), which the message names first:
//   " File demo.geo, line 13 (foil 1e15): the number of steps through the foil 2e+13 does not
//     fit an integer (it must lie between -2147483648 and 2147483647)"
// The check costs one comparison; the message is built only when it fails. to_int_within holds
// a value within bounds instead and ends the run only for a value that is not a number.
#pragma once

#include <cmath>
#include <string_view>

#include "util/fortran_io.hpp"

namespace vyk {

// Ends the run because `value` (the real or its rounding) does not fit an integer.
[[noreturn]] void stop_int_overflow(double value, std::string_view quantity,
                                    const InputPlace* place);

// True when v (already cut or rounded) is a 32-bit integer's value.
constexpr bool fits_int(double v) { return v >= -2147483648.0 && v <= 2147483647.0; }

inline int to_int(double v, std::string_view quantity, const InputPlace* place = nullptr) {
    const double t = std::trunc(v);
    if (!fits_int(t)) stop_int_overflow(v, quantity, place);  // a NaN fails the test as well
    return static_cast<int>(t);
}

inline int nearest_int(double v, std::string_view quantity, const InputPlace* place = nullptr) {
    const double r = std::round(v);
    if (!fits_int(r)) stop_int_overflow(v, quantity, place);
    return static_cast<int>(r);
}

// The integer part of v held within [lo, hi], for a value whose size matters only up to a
// bound (a channel beyond every channel of a spectrum is taken as just beyond its last). Only a
// value that is not a number ends the run.
inline int to_int_within(double v, int lo, int hi, std::string_view quantity,
                         const InputPlace* place = nullptr) {
    if (std::isnan(v)) stop_int_overflow(v, quantity, place);
    const double t = std::trunc(v);
    return t <= lo ? lo : (t >= hi ? hi : static_cast<int>(t));
}

}  // namespace vyk
