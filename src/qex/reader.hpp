// The exchange-format reader: GET_NSAMPLES_QEX counts the samples of a file; READ_FILE_QEX
// reads one sample into the sample tree in four passes (header, elements, sizing, entries).
//
// A read never stops the program: every failure leaves QEX_OK false with a message naming
// what and where, and no tree and no count (discard_sample_tree_qex). Element and particle
// names are checked (nuclide_names.hpp); a layer of the layered structure without elements or
// molecules, or whose concentrations sum to 0, is refused, and one whose concentrations do not
// sum to a whole is noted in qex_concentration_notes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "qex/count_variables.hpp"

namespace vyk {

void GET_NSAMPLES_QEX(std::string_view filename) noexcept;
void READ_FILE_QEX(std::string_view filename, std::int32_t isample) noexcept;
// The end of a read that failed, whatever its cause: no tree and no count is left (the counts
// 0, the lists and count arrays released, the writer refusing), QEX_OK false with message.
void discard_sample_tree_qex(std::string message) noexcept;
// READ_FILE_QEX for a caller that has just validated the file (qex_file_is_valid) and reads its
// samples one after another: the file is not validated again (unless the last validation was
// of another file), each pass starts at the sample, and no report line is written. It refuses
// what READ_FILE_QEX refuses.
void read_sample_of_valid_file_qex(std::string_view filename, std::int32_t isample) noexcept;

// The passes, for READ_FILE_QEX and the tests. Each opens the file anew and closes it.
// The header pass reads the file-level users, notes and attributes (the users and notes of the
// root, of attributes and of updatetimes) wherever they stand outside the samples; a user or
// note outside a users or notes group, or in another group outside the samples (which the tree
// cannot keep), is refused naming its line. What it read is kept with the file's identity, and
// a later read of the same file, unchanged, takes it without walking the file again.
void read_file_header_qex(std::string_view filename) noexcept;
// What is wrong with the current user or note entry when it does not stand directly in a
// users or notes group ("stands directly in group sample, outside a notes group: ..."), blank
// when it does: the library and the converter refuse such an entry alike.
std::string misplaced_user_or_note_qex();
// Refuses the current user or note entry, whose users or notes group stands in group, for
// which the tree keeps no record.
[[noreturn]] void refuse_unkept_user_or_note_qex(const std::string& group);
// The element pass also gives the room the count arrays need (see QexListRoom).
void count_elements_qex(std::string_view filename, std::int32_t isample, QexListRoom& room) noexcept;
void count_sample_qex(std::string_view filename, std::int32_t isample) noexcept;

// Walks sample isample of a file, as the element and sizing passes do: opens the file (the
// tables must be built), finds the sample, and hands on_entry every entry inside it once the
// open-tag stack (qex_level) has moved for it; the closing of the sample ends the walk with
// QEX_OK true. A refusal (qex_refuse) in on_entry, the scanner's failure, the root closing
// first or a missing sample end it with QEX_OK false and the message; the file is closed.
void walk_sample_qex(std::string_view routine, std::string_view filename, std::int32_t isample,
                     const std::function<void()>& on_entry) noexcept;

// The open flag of the first tag-table entry of this name (0 when none; -1 while open).
std::int32_t tag_is_open_qex(std::string_view name);

// The fill pass: stores the current data entry into the tree by the first rule that takes it.
void fill_sample_qex();

}  // namespace vyk
