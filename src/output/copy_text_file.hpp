// Plain line copy of a text file: the scratch copy of the batch companion list, and a companion
// list created from the batch list.
#pragma once

#include <string>

namespace vyk {

// Copies the text file `source` into `target` (created or replaced) line by line until the end
// of the source or a read error. Each line is kept whole and written as a record of at least
// 132 characters, shorter lines being padded with blanks. A source that cannot be opened or a
// target that cannot be written ends the run with a message naming the file.
void copy_text_file(const std::string& source, const std::string& target);

}  // namespace vyk
