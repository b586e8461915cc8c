// A decimal comma in a line of values read as numbers.
//
// The geometry head, the keyword lines of the geometry and override files and the batch list
// are read list-directed: blanks, tabs and commas all separate values, and a read takes the
// values it needs and skips the rest. A number written with a decimal comma, "1999,5", is
// therefore read as the two values 1999 and 5; where the read takes only the first, the number
// is cut at the comma without a word (a beam energy of 1999 keV, a gain of 1 from "1,987").
//
// The rule: in such a text a comma that has a digit on each side ("1999,5", "1,05") is never a
// separator, whatever the form of the line and however many values its read takes: the run
// ends, naming the file, the line and the word, and saying that the decimal sign is a point.
// Written as two values, "1,5" would be read as 1 and 5 where a point was meant, and a line of
// a fixed count of values ("500 1,5 0 0 0") would shift every value after the comma. A comma
// with a blank after it ("1, 5"), or beside a sign or a point ("1,-5", "1,.5"), stays a
// separator. What a read does not take is not checked: the text after a slash, and the inside
// of a quoted text. Data files do not go through this check: their readers keep their own rule.
#pragma once

#include <string_view>

#include "util/fortran_io.hpp"

namespace vyk {

// The blank-separated word of text that holds its first comma between two digits (values as a
// list-directed read splits them: separated by blanks, tabs or commas, ended by a slash, a
// quoted text one value); empty when there is none.
std::string_view decimal_comma_word(std::string_view text);

// Ends the run (status 1) naming the place and the word when decimal_comma_word finds one:
// " File demo.geo, line 5 (1999,5): the word 1999,5 holds a comma between two digits, which
// would cut the number at the comma: the decimal sign is a point (a comma followed by a blank
// separates values)".
void refuse_decimal_comma(std::string_view text, const InputPlace& place);

}  // namespace vyk
