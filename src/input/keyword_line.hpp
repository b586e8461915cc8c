// The keyword lines of the input files: one rule for every file whose lines begin with a
// keyword (the geometry keyword section, the override file, the structure file's lines after
// its molecules, the stopping definitions).
//
// Each such file has one table of its keywords: their spellings (lower case; matched on the
// lower-cased first word, so a keyword is written in any case), whether the first word must be
// the keyword itself or may only begin with it, how many values follow it. The pre-scans and
// the reader of the file both work from that table. A first word that no keyword of the table
// takes, a count of values outside the keyword's, a switch word that is none of the file's
// spellings for on and off, or an element word that names no element or isotope the program
// knows ends the run with one line naming the file, the line, its text and the word as the
// file holds it:
//
//     " File erda.ovr, line 31 (enrgy 3000): the word enrgy is not a keyword of the override
//       file (roi, energy, fwhm, angles, solid, calib, mspoly)"
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "util/fortran_io.hpp"

namespace vyk {

// How a keyword's spelling takes the first word of a line.
enum class KeyMatch {
    begins,  // the first word begins with the spelling ("calibration" is calib)
    whole,   // the first word is the spelling
};

// One keyword of a file's table.
struct KeywordSpec {
    std::string_view spelling;  // lower case
    KeyMatch match = KeyMatch::begins;
    int least_values = 0;       // words after the keyword: at least this many
    int most_values = -1;       // and at most this many (-1: no bound)
};

// The keywords of one file, named as its messages name it ("the override file").
struct FileKeywords {
    std::string_view file_kind;
    std::span<const KeywordSpec> keywords;
};

// True when the lower-cased word is taken by the spelling as `match` says.
bool spelling_takes(std::string_view word, std::string_view spelling, KeyMatch match);

// The first keyword of the table that takes the lower-cased word; nullptr when none does.
const KeywordSpec* find_keyword(const FileKeywords& table, std::string_view word);

// The keyword of the table that takes the lower-cased first word of the line at `place`,
// whose word count `nwords` (the keyword counted) is one the keyword takes. A word that no
// keyword takes ends the run naming the word as written and the table's keywords; a count of
// values outside the keyword's ends it naming the keyword and the counts it takes.
const KeywordSpec& require_keyword(const FileKeywords& table, std::string_view word,
                                   std::string_view written, int nwords, const InputPlace& place);

// The count of values (words after the keyword) of the `keyword` line at `place`, its keyword
// written `written`, must lie within least..most (most -1: no bound); any other count ends the
// run naming the keyword and the counts it takes.
void require_value_count(std::string_view keyword, std::string_view written, int values, int least,
                         int most, const InputPlace& place);

// The spellings a file gives for on and for off; a word is a switch word when it begins with
// one of them (lower case).
struct SwitchWords {
    std::span<const std::string_view> on;
    std::span<const std::string_view> off;
};

// The switch that the lower-cased word gives: true on, false off. Any other word (or none, an
// empty word) ends the run naming the place, the word as written and what it switches.
bool require_switch(const SwitchWords& words, std::string_view word, std::string_view written,
                    std::string_view what, const InputPlace& place);

// The index of the choice (a lower-case spelling) that begins the lower-cased word, the first
// that does; any other word, or none, ends the run naming the place, the word as written, what
// it chooses ("the shape of the strag line") and the choices.
std::size_t require_choice(std::span<const std::string_view> choices, std::string_view word,
                           std::string_view written, std::string_view what,
                           const InputPlace& place);

// An element or isotope word decoded by the element-name parser (its first 5 characters).
struct ElementWord {
    int z = -1;  // -1: not an element
    float mass = 0;
    int alias = 0;
};
ElementWord decode_element(std::string_view word);
// An element or isotope name is a word of at most this many characters.
constexpr std::size_t element_word_length = 5;
// True when word is an element or isotope name as the element-name parser reads it (any
// element, whether the sample holds it or not); a longer word is no element name.
bool names_element(std::string_view word);
// The element word `word` (written `written` in the file) as an element the program knows; a
// word that is none ends the run naming the place, the word and what it stands for ("target
// element of the elstop line").
ElementWord require_element(std::string_view word, std::string_view written, std::string_view what,
                            const InputPlace& place);

}  // namespace vyk
