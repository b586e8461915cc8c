// The shared input line of every text-file reader and its word table.
//
// A reader puts one line of its file into line_buffer (blank-padded to 1000 characters),
// may fold it to lower case with lowercase_line, splits it with split_words and then tests
// nwords, word_lengths and line_words. There is one word table for the whole program: a
// routine that splits a line of its own destroys its caller's words, so a caller that needs
// its line afterwards keeps a copy of line_buffer, restores it and splits again.
//
// Words are maximal runs of characters other than the blank and the tab; commas, equals
// signs, brackets and control characters belong to words ("x=1,y=2" is one word).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "util/farray.hpp"
#include "util/fortran_io.hpp"

namespace vyk {

constexpr int line_length = 1000;   // characters of line_buffer
constexpr int max_line_words = 92;  // entries of the word table
constexpr int word_length = 132;    // characters of one word entry

struct SharedLine {
    // The line just read, blank-padded to line_length characters.
    std::string line_buffer = std::string(line_length, ' ');
    // Word k of the last split in entry k (1..92), left-justified, cut to word_length
    // characters and blank-padded; entries after nwords are blank. Entry 0 is not used.
    std::array<std::string, max_line_words + 1> line_words;
    // Number of words of the last split.
    int nwords = 0;
    // Entry k (1..92): the full length of word k in the line (it may exceed word_length).
    // A split leaves the entries after nwords as they were. Entry 0 is not used.
    std::array<int, max_line_words + 1> word_lengths{};
    // Entry k (1..nwords): where word k begins in line_buffer, so that the word can be taken
    // whole, or as another text of the same line holds it (the line as written, before it was
    // lowered). Entry 0 is not used.
    std::array<int, max_line_words + 1> word_starts{};
    // 0, or the number of the value that a value split found missing (two commas with nothing
    // but blanks between them, a comma before the first value): the words from this one on
    // stand one place early. A split by blanks alone sets 0 (see util/value_words.hpp).
    int missing_value = 0;
    bool missing_first = false;  // the missing value is the first: a comma stands before it
    // The file and record line_buffer was filled from: the record last read from a file when it
    // was set. Numbers read from the line or its words name it when they are refused.
    InputPlace origin;

    SharedLine() { line_words.fill(std::string(word_length, ' ')); }
};

extern SharedLine shared_line;

// Blank line, blank words, zero counts (start of a run, tests).
void reset_shared_line();

// Sets line_buffer to text cut or blank-padded to line_length characters; its origin becomes
// the record last read from a file.
void set_line_buffer(std::string_view text);
// True when text lies in line_buffer or in a word entry (a view a reader took of them).
bool in_shared_line(std::string_view text);
// What of a record is a reader's line. comment: a record that begins with this character (0:
// none) is a comment line, which the reader skips; it is taken at any length, cut to
// line_length. last_column (0: none): a word (blank- and tab-separated, as split_words has it)
// that begins after this column is no part of the line; a word that begins at or before it is
// kept whole.
struct LineForm {
    char comment = 0;
    std::size_t last_column = 0;
};
// Reads the next record of an input file whole into line, as form says: a line whose text
// (trailing blanks aside) is longer than line_length characters, which the program cannot
// hold, ends the run naming the file, the line and its length. Returns the reader's status
// (io_ok, io_end, io_error); line is empty unless io_ok.
int read_input_line(TextReader& in, std::string& line, LineForm form = {});
// Reads the next record of the file into line_buffer (read_input_line, blank-padded). Returns
// the reader's status (io_ok, io_end, io_error); on a failed read line_buffer is left blank.
int read_line_buffer(TextReader& in, LineForm form = {});

// Splits line_buffer into line_words, nwords and word_lengths; line_buffer is not changed
// (its tabs stay). At most max_line_words words are kept: further words of the line are
// dropped.
void split_words();

// Word k (1..nwords) without its padding: its first min(word_lengths(k), word_length)
// characters; empty for k outside 1..nwords.
std::string_view line_word(int k);
// Word k of the last split whole, however long, from line_buffer (which the split leaves as it
// was); empty for k outside 1..nwords.
std::string whole_line_word(int k);
// Word k of the last split whole, taken from text at the place the split found it in
// line_buffer: text is the same line in another form (as written, before it was lowered); empty
// for k outside 1..nwords.
std::string line_word_in(std::string_view text, int k);

// Removes every blank and tab from mol_text(1)..mol_text(nmols), joining the words of each
// text ('( Si 1 O 2 )' becomes '(Si1O2)'), each stored back blank-padded to line_length.
// Afterwards line_buffer and the word table hold the last molecule's text as it was before
// the change, and its words; with nmols = 0 nothing changes. A word longer than word_length
// is joined as its first word_length characters.
void split_stored_lines(Array1<std::string>& mol_text, int nmols);

// Letters A..Z of line_buffer to a..z; every other character (codes above 127 included) stays.
void lowercase_line();
// The same on any text.
void lowercase_str(std::string& text);
// First letter (A..Z, a..z) upper case, every later letter lower case; digits and other
// characters unchanged and not counted as the first letter ('28SI' -> '28Si', 'sI' -> 'Si').
void capitalise_word(std::string& text);
// Upper-case form of a two-character symbol: per character up to the last non-blank, a code
// below 65 gives a blank, 65..96 is copied, 97 and above is lowered by 32 ('si' -> 'SI',
// 's1' -> 'S '). Characters missing from a shorter text count as blanks.
std::string upper_symbol(std::string_view symbol);

}  // namespace vyk
