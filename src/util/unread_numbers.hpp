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

// True when the word is a number that the value reader takes as a finite value (the forms 1d3
// and 1.5+3 included); value is that number. A word it takes as not finite (nan, inf,
// infinity, nan(x)) is a word of the note.
bool note_number(std::string_view word, double& value);

// "<place>: word <k> (<word>) is a number the <line> line does not read (it holds <holds>)";
// a word not in the common form of a number (1d3, 2024-12) adds the value it reads as.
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

// For a line whose values are read as a list (a structure file's lines), which stops after
// them: says word `next` of words when it is a number, the line's numbers running on past
// those it reads ("0 0.5 200"); true when it did. Numbers inside the note, after a word of it
// ("0 0 depth range of molecule 1"), are the note's.
bool say_number_after_values(const InputPlace& place, const std::vector<std::string_view>& words, int next,
                             std::string_view line, std::string_view holds);

}  // namespace vyk
