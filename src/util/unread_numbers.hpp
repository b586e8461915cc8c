// Numbers a line holds beyond the values its reader takes.
//
// A line of values (a head line of a geometry file, a limit line of a structure file, a
// keyword line of a distribution file) is read for the values of its form, and words after them
// are a note. A number among those words is read by nothing: a value typed where the form takes
// none, two lines joined, a step given without its partner. Where the form stays as it is, the
// line says so once, naming the file, the line and the word, and the reading goes on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/fortran_io.hpp"

namespace vyk {

// "<place>: word <k> (<word>) is a number the <line> line does not read (it holds <holds>)".
std::string unread_number_text(const InputPlace& place, int k, std::string_view word, std::string_view line,
                               std::string_view holds);

// When words[first - 1 ..] hold a number, the screen and the log (the next log opened, while
// none is) say unread_number_text of the first of them; true when they did.
bool say_unread_number(const InputPlace& place, const std::vector<std::string_view>& words, int first,
                       std::string_view line, std::string_view holds);
// The same for the words of the shared line, from word `first` on, at `place` (the shared
// line's origin where no place is given).
bool say_unread_number(const InputPlace& place, int first, std::string_view line, std::string_view holds);
bool say_unread_number(int first, std::string_view line, std::string_view holds);

}  // namespace vyk
