/*
 * Builds the message for a real that cannot become an integer and ends the run with it, wording a
 * NaN differently from an overflow.
 */
#include "util/checked_int.hpp"

#include <string>

#include "util/messages.hpp"

namespace vyk {

void stop_int_overflow(double value, std::string_view quantity, const InputPlace* place) {
    std::string m = place != nullptr ? input_place_text(*place) + ": " : std::string(" ");
    m += std::string(quantity) + " " + value_text(value);
    m += std::isnan(value) ? " is not a number" : " does not fit an integer";
    m += " (it must lie between -2147483648 and 2147483647)";
    stop_run(m);
}

}  // namespace vyk
