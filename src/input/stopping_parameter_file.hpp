// A stopping file named in a geometry file comes in one of two layouts, which nothing but its
// contents tells apart:
//   coefficients: a first line of at least 8 words, and 8 numbers (a1..a8 of the ZBL1990
//                 formula) at the start of the file;
//   table:        a first line of at least 2 words, and pairs of energy and stopping.
// The coefficient layout is tried first.
#pragma once

#include <string>

namespace vyk {

// True for the coefficient layout, false for the table layout. A file that does not exist, is
// empty or holds neither layout stops the run with its message. The shared line and its words
// are as they were before the call.
bool read_stopping_file(const std::string& name);

}  // namespace vyk
