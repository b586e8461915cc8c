// The entry scanner: reads an exchange-format file one entry at a time. It is a line-oriented
// reader made for this format, not a general XML parser: an entry begins on a line whose first
// character other than blanks and tabs is "<"; a line holds at most one opening and one
// closing tag; comments are dropped by whole lines. It processes no document type:
// "<!DOCTYPE" is an unknown tag.
//
// Contents are delivered as written; the content readers turn their entities, character
// references and CDATA sections into the text they stand for. The scanner reads what a CDATA
// section holds as text only (no tag, comment or reference in it counts) and refuses, naming
// the line, a CDATA section that does not end on the line where it begins and a character
// reference that is malformed or stands for no character of XML text.
//
// Beside a tag there may be blanks and comments only: text after a closing tag (on its line or
// on the lines after it), and text beside an opening tag that its own closing tag does not end
// (a group's), is refused naming the tag, the line and the text, never dropped. An
// empty-element tag ("<notes/>") and an attribute value that is not in double quotes are
// refused as such.
//
// Input is bounded: a line, and an entry joined from several lines, may grow to 16 MiB; a
// longer one, bytes that are not UTF-8 text, or a ninth attribute of one tag end the read
// with QEX_OK false and a message naming the file and the line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vyk {

// Opens the file (its name ends at its last non-blank) as the library's one input file and
// blanks the pending text. False when it does not exist or cannot be read.
bool open_qex_file(std::string_view filename);
// Why the last open_qex_file failed: "file F does not exist", "... is a folder, not a file",
// "... cannot be read: reason", or the blank name.
const std::string& qex_open_problem();
void close_qex_file();

void read_next_entry_qex();
void classify_entry_qex();
void remove_comment_qex();
void strip_leading_tabs_qex();
void parse_entry_attributes_qex();
// The tag-table entry of name (0 when there is none); an ambiguous name is resolved by the
// open tag at the top of the stack.
void find_tag_qex(std::string_view name, std::int32_t& index);
std::int32_t find_tag_qex(std::string_view name);
void get_qex_attribute();

// The prefix that the library's writer declares for the format's own namespace: a tag written
// with it is the same tag of the format.
inline constexpr std::string_view qex_format_prefix = "qex:";
// name without that prefix.
std::string_view qex_format_name(std::string_view name);

// Checks the rest of the file after the root's closing entry: only blanks and comments may
// follow it. False, with the message naming the line, when anything else does.
bool qex_rest_is_blank();

// The open file's device, inode, size and modification time (zeros when none is open).
std::array<long long, 5> qex_file_identity();
// The same of the file of this name, not opened (zeros when there is none).
std::array<long long, 5> qex_file_identity(std::string_view filename);
// The clock that stamps the modification times of files (seconds, nanoseconds).
std::array<long long, 2> qex_file_clock();
// True when a file of identity now is the one of identity kept, read from the time since of
// qex_file_clock: the same device, inode, size and modification time, and modified before since
// (a file modified in the clock tick of that read or later may have changed unseen, its time
// moving only with the clock's ticks).
bool qex_same_file_since(const std::array<long long, 5>& now, const std::array<long long, 5>& kept,
                         const std::array<long long, 2>& since);
// Moves the open file to the entry of sample isample, when the validator's record of the file's
// samples holds it and the open file is the one it took, unchanged. False (nothing moved) when
// not: the caller then reads from where it is.
bool qex_seek_to_sample(std::int32_t isample);

// The first n bytes of s at most, without its leading and trailing blanks, cut at the edge of
// a character: a text of the file quoted into a message.
std::string qex_first_characters(std::string_view s, std::size_t n);

// " at line N of file F" (with ", inside tag T" when a tag is open): the place of the entry
// being read, for messages.
std::string qex_place_of_entry();

inline constexpr std::string_view qex_cdata_open = "<![CDATA[";
inline constexpr std::string_view qex_cdata_close = "]]>";

// The character reference at the start of s ("&#8211;", "&#x2013;"): its code point and its
// length. code -1: s begins with "&#" but no well-formed reference follows (decimal digits,
// or "x" and hexadecimal digits, then ";"); -2: the reference stands for no character of XML
// text (a control character other than tab, line feed and carriage return, a surrogate,
// U+FFFE, U+FFFF, or beyond U+10FFFF). length is then that of the text to quote.
struct QexCharReference {
    long code;
    std::size_t length;
};
QexCharReference qex_char_reference(std::string_view s);

}  // namespace vyk
