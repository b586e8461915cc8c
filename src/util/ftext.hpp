// Fixed-length texts as the files and the model use them: std::string with explicit cut and
// pad to n characters, and comparisons that ignore trailing blanks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vyk {

// s cut to n characters or padded with blanks to n.
std::string fixed(std::string_view s, std::size_t n);
// The first n bytes of s at most, cut at the edge of a UTF-8 character (never inside one):
// for texts quoted into messages of a limited length.
std::string_view cut_at_character(std::string_view s, std::size_t n);
// Length without trailing blanks (Fortran len_trim).
std::size_t len_trim(std::string_view s);
// s without trailing blanks / without leading and trailing blanks / without leading blanks.
std::string_view trim_right(std::string_view s);
std::string_view trim(std::string_view s);
std::string_view trim_left(std::string_view s);
// Equality ignoring trailing blanks on either side (Fortran text comparison).
bool text_eq(std::string_view a, std::string_view b);
// Characters i..j (1-based, inclusive) of s as Fortran s(i:j); positions beyond s read as blanks.
std::string substr_f(std::string_view s, std::size_t i, std::size_t j);
// Letters A..Z to a..z (only ASCII, as the readers do) / a..z to A..Z.
std::string lower_ascii(std::string_view s);
std::string upper_ascii(std::string_view s);
// The words of a line: the runs of characters other than blank and tab, as views into line
// (which must outlive them).
std::vector<std::string_view> blank_separated_words(std::string_view line);

}  // namespace vyk
