// Damage of the kind a cache file meets when it is edited by hand or copied in part: a digit
// of a number changed in place.
#pragma once

#include <string>

namespace vyk::testing {

// The line with the last digit of its last number's mantissa changed (9 becomes 8, any other
// digit the next one): the number moves by one unit of its last place and stays a number.
inline std::string with_last_digit_changed(std::string line) {
    std::size_t end = line.find_last_of("0123456789");
    const std::size_t exponent = line.find_last_of("eEdD");
    if (exponent != std::string::npos && end != std::string::npos && exponent < end && exponent > 0)
        end = line.find_last_of("0123456789", exponent - 1);
    if (end == std::string::npos) return line;
    line[end] = line[end] == '9' ? '8' : static_cast<char>(line[end] + 1);
    return line;
}

}  // namespace vyk::testing
