// A decimal comma in a line of values read as numbers.
//
// The geometry head, the keyword lines of the geometry and override files and the batch list
// are read list-directed: blanks, tabs and commas all separate values, and a read takes the
// values it needs and skips the rest. A number written with a decimal comma, "1999,5", is
// therefore read as the two values 1999 and 5; where the read takes only the first, the number
// is cut at the comma without a word (a beam energy of 1999 keV, a gain of 1 from "1,987").
//
// The rule: where a text holds more values than its read takes, and a value past those read
// stands right after a comma that has a digit on each side ("1999,5", "1,05"), the run ends,
// naming the file, the line and the word, and saying that the decimal sign is a point. A comma
// with a blank after it ("1, 5") stays a separator, and so does a comma between two digits
// whose second value the read takes (two values written "1,5" and read as two). Data files do
// not go through this check: their readers keep their own rule.
#pragma once

#include <string_view>

#include "util/fortran_io.hpp"

namespace vyk {

// The blank-separated word of text that holds the first comma between two digits standing
// right before a value past the first `values_read` values of text (values as a list-directed
// read counts them: separated by blanks, tabs or commas, two commas around a null value, r*v
// standing for r values, ended by a slash); empty when there is none.
std::string_view decimal_comma_word(std::string_view text, int values_read);

// Ends the run (status 1) naming the place and the word when decimal_comma_word finds one:
// " File demo.geo, line 5 (1999,5): the word 1999,5 holds a comma between two digits, which
// would cut the number at the comma: the decimal sign is a point (a comma followed by a blank
// separates values)".
void refuse_decimal_comma(std::string_view text, int values_read, const InputPlace& place);

}  // namespace vyk
