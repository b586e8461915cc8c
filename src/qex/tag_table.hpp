// The tag table: the vocabulary of the exchange format, built from text lines (the built-in
// lines, or a small list a test hands in).
#pragma once

#include <string>
#include <vector>

namespace vyk {

// The built-in tag lines, header included, in their fixed order.
const std::vector<std::string>& qex_builtin_tag_lines();

// The words of line (runs between blanks; a tab counts as a blank), each cut to word_length.
std::vector<std::string> split_words_qex(const std::string& line, std::size_t word_length = 72);

// Builds the tag table and its three working lists from lines. QEX_OK and qex_tags_defined
// true on success; false with the message of the first fault otherwise.
void define_tags_qex(const std::vector<std::string>& lines);
void define_tags_qex();

}  // namespace vyk
