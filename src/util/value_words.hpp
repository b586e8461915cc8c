// The words of a line of values, split as a list read separates its values.
//
// The word splitter separates words by blanks and tabs only, and the readers of the geometry
// head, its keyword lines and the override file read each value from one word. A comma is a
// separator as well: a list read takes blanks around one comma as one separator, so "2000 ,20"
// and "2.0 , 50.0" are two values, as "2000, 20" is. Split by blanks alone, the comma after a
// blank would begin a word of its own (",20", ","), which reads as an empty value (0, or no
// value at all) and shifts the count of values the line holds. This split makes one word of
// each value.
//
// Which commas separate:
// - a comma at the edge of a blank-separated word: after a blank or the line's start (",20"),
//   or before a blank, a tab or the line's end ("2000,"); a run of commas counts as one edge;
// - inside a value word, every comma other than one between two digits ("2000,keV"); a comma
//   between two digits ("1999,5") stays inside its word, which the number reads refuse as a
//   decimal comma;
// - inside a word kept whole (a keyword, a file name, an element) no comma: "run,3.dat" stays
//   one word.
// Two commas with nothing but blanks between them, or a comma before the first value, leave a
// value empty. The split does not end the run for it: it notes the value (missing_value of the
// shared line), and the run ends when a reader takes that value or one after it
// (require_line_value), so a note after the values a line reads may hold any commas.
#pragma once

#include <string>

#include "util/line_reader.hpp"
#include "util/messages.hpp"

namespace vyk {

// Splits the shared line again, its first `whole` words kept whole, the rest into values, and
// notes a value left empty. With cut_first, the first word ends at a comma as a value does,
// whether kept whole or not.
void split_line_values(int whole, bool cut_first = false);
// The split of a keyword line and of the lines that follow one: every word kept whole, so
// file names keep their commas, and the commas at the edges of words separate.
inline void split_keyword_words() { split_line_values(max_line_words); }
// The split of a line matched as a keyword line: as split_keyword_words, but its first word (a
// keyword or an element, which hold no comma) ends at a comma, so that "foil,96320" is the
// keyword and its value, and "foil,,96320" leaves a value missing.
inline void split_keyword_line() { split_line_values(max_line_words, true); }

// Word k of the last split as `text` (the split line, or the same line as written) holds it
// with the commas at its edges that the split took for separators (",o16aa.r33" for the word
// o16aa.r33); empty when the split cut none there.
[[nodiscard]] std::string comma_cut_word(std::string_view text, int k);
// A note on a name that the comma rule cut, for the message that no file of the name as read
// opens: " (the line writes ,o16aa.r33: a comma at the edge of a word separates as a blank
// does, so the name read is o16aa.r33)", or that a comma inside the name stayed in it; empty when
// word k neither lost nor kept a comma.
[[nodiscard]] std::string comma_cut_note(std::string_view text, int k);

// What is wrong with the last value split: a value missing before word k (k at or after the
// missing value); empty when nothing is.
[[nodiscard]] std::string missing_value_fault(int k);
// A reader takes word k of the shared line as a value: a value missing before it (the words
// from there on stand one place early) ends the run naming the line, by a MissingValue stop (a
// RunStop of status 1), so that a reader that guesses at the cause of a stop can tell that the
// line itself is at fault.
class MissingValue : public RunStop {
public:
    using RunStop::RunStop;
};
void require_line_value(int k);

// split_line_values; returns what is missing anywhere on the line, empty when nothing is.
[[nodiscard]] std::string split_value_words_fault(int whole);
// The same for a line whose every value is read as one list (a number line of fixed form):
// an empty value anywhere on it ends the run naming the line.
void split_value_words(int whole = 0);

}  // namespace vyk
