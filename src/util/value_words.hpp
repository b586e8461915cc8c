// The words of a line of values, split as a list read separates its values.
//
// The word splitter separates words by blanks and tabs only, and the readers of the geometry
// head and of the override file read each number from one word. A comma is a separator as
// well: a list read takes blanks around one comma as one separator, so "2000 ,20" and
// "2.0 , 50.0" are two values, as "2000, 20" is. Split by blanks alone, the comma after a blank
// would begin a word of its own (",20", ","), which reads as an empty value (0, or no value at
// all) and shifts the count of values the line holds. This split makes one word of each value.
#pragma once

#include <string>

namespace vyk {

// Splits the shared line again, its first `whole` blank-separated words kept as they are (a
// keyword, a file name, an element), the rest into values: separated by blanks, tabs or one
// comma with or without blanks around it. A comma between two digits ("1999,5") is no
// separator: it stays inside its word, which the number reads refuse as a decimal comma. Two
// commas with nothing but blanks between them, or a comma before the first value, leave a value
// empty: the split stops there and returns what is missing; empty when nothing is.
[[nodiscard]] std::string split_value_words_fault(int whole);
// The same; an empty value ends the run naming the line.
void split_value_words(int whole = 0);

}  // namespace vyk
