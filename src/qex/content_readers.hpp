// Readers of the current entry's content and attributes: real quantities, number lists, word
// lists, one integer or one real, and texts. They work on the entry the scanner delivered.
//
// A value that is not a number where a number is read, and an entry that would be stored
// outside its list, are refused (QexRefusal) with a message naming the tag and the line; the
// reader's entry loop turns the refusal into QEX_OK false.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qex/qex_state.hpp"

namespace vyk {

// The items of a content: runs of characters other than blank and tab.
void count_content_words_qex();

// The value of text in free form, blanks and tabs around it dropped, read straight to single
// precision (rounded once, so that the shortest text of every float reads back bit for bit;
// a value beyond the range reads as an infinity): nullopt when text is blank; a text that is
// not one number (a comma, a unit or a second value after it) sets bad, so that no value is
// read as a silently different one.
std::optional<float> qex_first_real(std::string_view text, bool& bad);
std::optional<std::int64_t> qex_first_integer(std::string_view text, bool& bad);
// The fault of x, read from the text written by qex_first_real (blank when none): beyond the
// range (infinite), or not 0 but below the smallest normal number (a denormal, or 0 for a
// text that is not 0).
std::string qex_single_precision_fault(float x, std::string_view written);
// The first value as a text: quoted with ' or " up to the matching mark (a doubled mark
// stands for one), else up to the first blank, comma or (when slash_ends) slash.
std::string qex_first_text(std::string_view text, bool slash_ends = true);

// The text a written value stands for: the five predefined entities of XML (&amp; &lt; &gt;
// &quot; &apos;) and the character references (&#8211; &#x2013;, as UTF-8) replaced by their
// characters, a CDATA section by what it holds, literally; everything else as written (an
// "&" that begins no known entity stays). The scanner has refused malformed references.
std::string qex_decode_text(std::string_view text);
// The same, without the blanks and tabs around the value and around the text it stands for:
// a text of the tree has none there, and the writer writes none.
std::string qex_text_of(std::string_view written);
// A text read from a file as a message shows it: control characters (decoded from &#10; and
// the like) in their caret form (^J), and at most `most` bytes, cut between two characters.
std::string qex_text_for_message(std::string_view text, std::size_t most);

// Reads the current entry into realquantity_qex; QEX_OK true, or false with the message. A
// content without a number, and a number beyond the range of a single-precision real or not 0
// but below its smallest normal number, are refused naming the tag, the value and the line.
void read_qex_realquantity();

// Reads the items of the content into list (as far as its extent reaches), qex_item_count
// the number of all items. An item that is not one number (two joined by a comma) or that a
// single-precision real cannot hold (beyond its range, or not 0 but below its smallest normal
// number) is refused.
void read_number_list_qex(QexList<float>& list);
void read_word_list_qex(QexList<QexText<20>>& words);

// The content as one integer of the tree / as one real; refused when it is not one number
// that fits its type, or is empty.
std::int32_t read_content_integer_qex();
float read_content_real_qex();

// The content as a text: the text it stands for (qex_text_of).
std::string content_text_qex();
// The same for a field that keeps length characters: a longer text is refused naming the tag,
// its length and the line, never cut.
std::string content_text_qex(std::size_t length);

// The current entry's units attribute (its attributes parsed), as the text it stands for;
// blank when it has none; one longer than length is refused.
std::string qex_units_attribute(std::size_t length);

// " at line N of file F": where the current entry stands.
std::string qex_entry_place();

}  // namespace vyk
