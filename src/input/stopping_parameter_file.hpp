// A stopping file named in a geometry file comes in one of two layouts, which nothing but its
// contents tells apart:
//   coefficients: a first line of at least 8 words, the coefficients a1..a8 of the ZBL1990
//                 formula, each a finite number (numbers and words after the eighth, and the
//                 lines after it, are not read);
//   table:        a first line of at least 2 words, and pairs of energy and stopping.
// The coefficient layout is tried first; a first line of 8 words or more that holds fewer than
// 8 numbers before its first other word, with a line that begins with two numbers after it, is
// the first pair of a table with a note.
#pragma once

#include <array>
#include <string>

namespace vyk {

class TextReader;

// True for the coefficient layout, false for the table layout. A file that does not exist, is
// empty or holds neither layout stops the run with its message. The shared line and its words
// are as they were before the call.
bool read_stopping_file(const std::string& name);

// The coefficients a1..a8 of a coefficient file open for reading: 8 numbers from the first line
// that is not blank on, over as many lines as they take, read as util/table_reader.hpp reads a
// point that runs on. A word where a number stands, the end of the file before the eighth, a
// number that is not finite, or a file without them ends the run naming the file, the line and
// the word.
std::array<float, 8> read_stopping_coefficients(TextReader& in);

}  // namespace vyk
