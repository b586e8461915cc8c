// The open-tag stack of the reader's passes and the pieces every pass shares: opening the
// file, finding the wanted sample, pushing and popping levels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qex/qex_state.hpp"

namespace vyk {

// The name at level k of the stack (blank above the depth; levels -2 to 0 are blank).
inline const std::string& qex_level(std::int32_t k) {
    static const std::string blank;
    if (k < -2 || k > QexCom::qex_max_depth) return blank;
    return qex_open_tag(k).str();
}

// Pushes tag; a 21st level is refused with the tag and the line.
void push_level_qex(const std::string& tag);
// Pops the top level.
void pop_level_qex();

// Common start of a pass: QEX_OK false, QEX_ERROR blank, open flags cleared; refuses without
// the tables; opens the file (refused naming why it cannot be opened).
void start_pass_qex(std::string_view filename);
// Reads entries up to the opening tag of sample number isample; refuses with the scanner's
// message when the file ends first. True when the sample's entry is complete (an empty
// sample written as one entry).
bool find_sample_qex(std::int32_t isample);
// The next entry; the scanner's failure is refused with its message.
void next_entry_qex();
// Moves the open-tag stack by the current entry: an opening group, listed or not, is pushed
// and its matching closing entry popped (a listed group keeps its open flag in step); a group
// written as one complete entry, a data entry and a closing entry that does not match the top
// change nothing. True when the entry closed the sample.
bool step_open_tags_qex();
// The root closed before the sample did: refused with "unspecified error reading file F".
void check_root_end_qex();
// The open flag of tag-table entry i (when i is an entry).
void set_open_flag_qex(std::int32_t i, bool open);

// Closes the reader's file when the pass ends, however it ends.
struct QexFileCloser {
    QexFileCloser() = default;
    QexFileCloser(const QexFileCloser&) = delete;
    QexFileCloser& operator=(const QexFileCloser&) = delete;
    ~QexFileCloser();
};

// A refusal carrying the message already in QEX_ERROR.
[[noreturn]] void refuse_with_current_error();

}  // namespace vyk
