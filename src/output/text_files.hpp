// Reading an input text file whole, for the output writers (opening an output file that must
// be written, open_output_or_stop, is the writing layer's own).
#pragma once

#include <string>
#include <vector>

#include "util/fortran_io.hpp"

namespace vyk {

// Appends the lines of the text file at path to lines, each whole; false when the file cannot
// be opened.
bool read_text_lines(const std::string& path, std::vector<std::string>& lines);

}  // namespace vyk
