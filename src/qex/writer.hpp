// The exchange-format writer: WRITE_FILE_QEX writes the file-level users, notes and
// attributes and the sample tree as an indented file, one tag a line, the lists of numbers and
// words eight to a line between their tags. It writes no group that would stay empty and no
// list of errors or x values that holds only zeros (what a tree holds for a list the file did
// not give), so that a file read and written back holds what it held: every real is written
// with the fewest digits that read back as the same single-precision value, bit for bit.
//
// The writer reads the tree and changes nothing in it but the count variables NDATAPOINTS_QEX
// and NSIMPOINTS_QEX of the data it writes. A stored count larger than its list, and a file
// that cannot be opened, written or closed, a value no reader takes back (not finite, or a
// denormal number), and a tree that is not there (after a read that failed, or its release)
// give QEX_OK false with a message; QEX_OK is true only when the whole file was written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qex/qex_tree.hpp"

namespace vyk {

// unit: the caller's unit number (kept for the interface; the file is opened by name).
void WRITE_FILE_QEX(std::int32_t unit, std::string_view filename) noexcept;

// The write primitives, appending to the text of the file being written.
namespace qexw {

std::string& out();
// The groups of the tree that hold users or notes, taken at the start of a write (and let go
// at its end): open_tag writes a group's users and notes right after its opening line.
void start_groups();
void end_groups();
// True when the group tag, opened at level, would hold a user or note with text, in itself or
// in a group below it: a group that is written only when it holds something is then written.
bool notes_within(int level, std::string_view name);
// A users and a notes group at level, each written only when one of its texts is not blank.
void users_and_notes(int level, const qex_usersnotes& un, const std::string& path);
void open_tag(int level, std::string_view name);
void close_tag(int level, std::string_view name);
// Closes a group that the writer opens whatever the tree holds: when nothing was written
// inside it, its opening line is taken back, so that the file holds no group the tree did not
// get from a file.
void close_group(int level, std::string_view name);
// Written only when the text is set (not blank); the text is escaped.
void data_tag(int level, std::string_view name, std::string_view text);
// A text that holds a quantity's value (times, dates): with its units, or the default units.
void text_quantity_tag(int level, std::string_view name, std::string_view text, std::string_view units,
                       std::string_view default_units);
void integer_tag(int level, std::string_view name, std::int64_t n);
// Written only when the value is set (not 0) or the units are (a quantity read from a file),
// unless forced.
void quantity_tag(int level, std::string_view name, const qex_realquantity_or_spread& q, bool force = false);
void real_tag(int level, std::string_view name, float x, bool force = false);
void number_array(const float* values, long n);
void word_array(const QexText<20>* words, long n);

// A real as the shortest text that reads back as the same single-precision value ("1.5",
// "2000.0625", "1e+20"), and the integer field.
std::string real_field(float x);
std::string integer_field(std::int64_t n);
// Where an escaped text stands: a tag's content, an attribute value, a word of a list.
enum class Escape { text, attribute, word };
// text as the readers read it back: & < > " as entities; line feed, carriage return and DEL
// as character references, and the "?" of "?xml" (which would make the line a declaration);
// a tab in an attribute or a word, and a blank in a word, as references too. A control
// character that XML cannot hold is refused naming the tag.
std::string escaped(std::string_view text, Escape where = Escape::text);

// A stored count n of a list of extent e: refused when it passes the list.
void check_count(long n, long extent, const std::string& path);

}  // namespace qexw

// The sections, in the order of writing.
void write_header_and_structure_qex();
void write_spectrum_head_qex(long i, const qex_spectrum& s);
void write_detection_qex(long i, const qex_spectrum& s);
void write_calibrations_qex(long i, const qex_spectrum& s);
void write_reactions_and_data_qex(long i, const qex_spectrum& s);
void write_process_qex(long i, const qex_spectrum& s);

}  // namespace vyk
