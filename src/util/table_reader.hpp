// Tables of points read from text files, by one rule for every table of the program.
//
// A point is one line that holds the numbers of the table's layout: as many numbers as the
// layout has columns (or, where the layout allows it, from its least count up to that), each
// read as list-directed input reads a number (the Fortran forms 2.0D3, .1D1, +165, 1E+05 and
// 1.5+3 included) and each within its column's domain (ValueDomain). A number that is not
// finite (nan, inf, or one beyond the range of a column of single precision, 3.5e38) is refused
// as every reader refuses one (refuse_non_finite); a column of integers refuses one beyond 32
// bits.
//
// The words of a line (value_words) are its values as list-directed input splits them: runs
// of characters other than blanks, tabs and commas, up to a slash, which ends the line's
// values. Every rule below, and every reader that counts a line's numbers (leading_numbers),
// splits a line so.
//
// Lines are read whole, at any length. Blank lines are skipped, and so are comment lines where
// the file's form has a comment character (a line that begins with it).
//
// Where the layout says a point may run on (a free-format record), a line that begins with a
// number and holds fewer numbers than a point needs (its least count, or every column), and
// nothing after them, takes its further numbers from the next lines that are not blank or
// comments, as a list-directed read does; a slash ends the point's values on its line. A point
// that ran on ends on a line that holds only the numbers it takes (and a note after them, where
// the layout allows one): a further number there, also where the layout allows more numbers on
// a point's one line, ends the run naming the point's first line, which holds too few numbers,
// and the line whose numbers were taken (a point cut short, and the next point taken for its
// rest). A word that is no number where a number stands, or the end of the file inside the
// point, ends the run naming the line. Such a point's place is its first line, its text the
// lines taken joined by " | ".
//
// A line whose first word is no number is text. Text may stand only after the last point: a
// text line with no point after it (a trailer such as "end of data", or nothing but text to
// the end of the file) ends the table, as the end of the file does. Once a trailer has begun,
// its later lines are text too ("2 sources, 241Am and 148Gd"), unless one holds numbers as
// points do: it reads whole as a point of the table, it holds only numbers (a point run on over
// lines after a note line), or its first two words begin as numbers do ("3500 0.7x"). Every
// other line that is no point ends the run (status 1) naming the file, the line and the word as
// the file holds it (`3.5e38`, not "inf"; `-2147483649`, not "-2147483648"):
//   - a line of a trailer that holds numbers as points do (the table would lose the point);
//   - a line that would end the table but is a damaged last point: its first word begins as a
//     number does (a digit, or signs and points before a digit or alone: "-" of a file cut
//     inside its last point, "30a", "--2000"; a separator "-----" is text), or the words after
//     its first are numbers only, as many as a point holds or fewer (any count where the layout
//     allows more numbers on a point's line) ("xyz 30 0.2", "l000 0.8":
//     a word before the point, or a number damaged into a word; a line with words after its
//     numbers, "Checked 2025 12 by hand", is a trailer), or it follows a point and holds a
//     control character other than a tab (a NUL byte: no line of a text file holds one);
//   - a line that begins with a number and is no point: a word where a number stands, too few
//     numbers, too many, a value outside its domain, words after the numbers where the layout
//     has none. Such a line is a damaged point wherever it stands, also as the file's last line.
// Words after the numbers of a point are a comment only where the layout allows one; the first
// of them must then be no number (a further number is one too many, unless the layout allows
// more numbers, which are then not read). Where the layout allows more numbers but refuses
// joined points, a line that holds the numbers of two points or more is two points joined, and
// the second would be lost: it ends the run naming the line.
//
// Where the layout says the points ascend, a point whose first number is below the one of the
// point before it ends the run naming its line and the word (a swapped or misplaced line).
//
// A point the reader asks for with `require` must stand on the next line that is not blank or
// a comment: the end of the file or a text line there ends the run naming the file and the line.
//
// A file that may begin with a point of either of two layouts, a long record or a table of
// short points (a stopping file: its coefficients a1 to a8, or pairs of an energy and a
// stopping), is told by its first line and the next: a first line that holds fewer numbers than
// the long record and words after them is the first point of the table, with a note, where a
// point of the table follows it (point_follows).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/fortran_io.hpp"
#include "util/value_domain.hpp"

namespace vyk {

// How a column's number is held: a real of single precision (the model's reals), a real of
// double precision, or an integer of 32 bits.
enum class TableNumber { real, real_double, integer };

struct TableColumn {
    std::string what;                      // what the number is, for messages ("efficiency")
    ValueDomain domain = finite_number();  // the values it may take
    TableNumber kind = TableNumber::real;
};

struct TableLayout {
    std::string table;                 // what the table is, for messages ("efficiency table")
    std::vector<TableColumn> columns;  // the numbers of a point, in their order
    std::size_t least = 0;             // fewest numbers of a point; 0: every column
    bool more_numbers = false;         // numbers after the last column are allowed (not read)
    bool comment_after = false;        // words after the numbers are allowed (a comment)
    bool ascending = false;            // the first numbers of the points ascend (TableReader)
    bool run_on = false;               // a point may run on over lines (TableReader)
    bool joined_refused = false;       // with more_numbers: a line of two points' numbers ends the run
};

// What a line is to a table: a point, text (its first word is no number), or nothing (blank, or
// a comment line).
enum class TableLine { point, text, blank };

// The line as a point of the layout: its numbers into point (one per column it holds, in
// order). A line that begins with a number and is no point ends the run naming place and the
// word. comment: the file's comment character (0: none).
TableLine read_table_line(std::string_view line, const TableLayout& layout, const InputPlace& place,
                          std::vector<double>& point, char comment = 0);

// True when word holds one number as list-directed input reads it (single: into a real of
// single precision); value is the number, which may be beyond the range of its target (then
// not finite).
bool table_number(std::string_view word, bool single, double& value);

// A table read from a file open for reading, line after line; every read names the line it
// took (place).
class TableReader {
public:
    explicit TableReader(TextReader& in, char comment = 0) : in_(in), comment_(comment) {}

    // The next point of the layout into point; false at the end of the table (the end of the
    // file, or a trailer), and at every later call. Ends the run as the rule of this file says.
    bool next(const TableLayout& layout, std::vector<double>& point);
    // The next point, which must be there: what names it for the message on a missing one
    // ("row 12", "the end of the segment"; plural: what names several values, "the sizes of
    // the inclusions", and the message says they "stand here").
    void require(const TableLayout& layout, std::vector<double>& point, std::string_view what,
                 bool plural = false);

    // The line of the last point read (or of the line that ended the table).
    const InputPlace& place() const { return place_; }
    bool ended() const { return ended_; }

private:
    // Reads the next line that is not blank: its kind, point filled for a point.
    TableLine next_line(const TableLayout& layout, std::vector<double>& point);
    // The text line just read ends the table: unless a point of the layout's kind stands after it.
    void end_at_text(const TableLayout& layout);
    // The point just read keeps the order of an ascending layout.
    void check_order(const TableLayout& layout, const std::vector<double>& point);
    // For a layout whose points run on: line, a point's first line, joined with the lines that
    // give the rest of its numbers.
    void run_on(const TableLayout& layout, std::string& line);

    TextReader& in_;
    char comment_;
    bool ended_ = false;
    InputPlace place_;
    long points_ = 0;  // points read
    bool have_last_ = false;
    double last_first_ = 0;  // the first number of the last point read
};

// The words of a line's values: runs of characters other than blanks, tabs and commas, up to
// a slash.
std::vector<std::string_view> value_words(std::string_view line);

// The first word of line (value_words), or empty for a line without one.
std::string_view first_table_word(std::string_view line);

// True when word begins as a number does: with a digit, with signs and points before a digit
// ("-3x", ".5q", "--2000", "+-.5"), or with one sign or point alone or both ("-", ".", "+.":
// a file cut inside its last point). A separator of signs ("-----", "--") or signs before a
// letter do not.
bool begins_as_number(std::string_view word);

// The first control character of text other than a tab (a NUL byte of a damaged file), or npos.
std::size_t control_character(std::string_view text);

// How many of the line's words (value_words), from its first, are numbers.
std::size_t leading_numbers(std::string_view line);

// True when the next line of in that is not blank (or a comment line) begins with the least
// numbers of a point of the layout; the line is read (in moves past it).
bool point_follows(TextReader& in, const TableLayout& layout, char comment = 0);

}  // namespace vyk
