// The two file steps the output writers share: opening an output file, where a file that
// cannot be written ends the run, and reading an input text file whole.
#pragma once

#include <string>
#include <vector>

#include "util/fortran_io.hpp"

namespace vyk {

// Opens out on the file name (blanks around it dropped), created or replaced (growing: started
// as a new file that grows, TextWriter::open_growing, for the chains of the Bayesian analysis);
// a file that cannot be written ends the run with " Could not write the output file <name>
// (<why>)", a folder or a file that is no regular file at the name included.
void open_output_or_stop(TextWriter& out, const std::string& name, bool growing = false);

// Appends the lines of the text file at path to lines, each whole; false when the file cannot
// be opened.
bool read_text_lines(const std::string& path, std::vector<std::string>& lines);

}  // namespace vyk
