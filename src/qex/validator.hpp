// VALIDATE_FILE_QEX: checks a whole exchange-format file against the vocabulary (tags,
// children of groups, units of quantities, modes of spreads, allowed values) and the
// namespace rules, stopping at the first error, and writes one report line on standard output.
#pragma once

#include <string_view>

namespace vyk {

void VALIDATE_FILE_QEX(std::string_view filename) noexcept;

// The same checks without the report line, for the routines that read a file: true when the
// file is valid (QEX_NSAMPLES its number of samples); otherwise false with the message, to
// which the line of the entry the check stopped at is added when it names none.
bool qex_file_is_valid(std::string_view filename) noexcept;

// True when the last validation that succeeded was of this file and the file is the one it
// took, unchanged since (the same device, inode, size and modification time, and modified
// before the validation began): READ_FILE_QEX then reads it without validating it again.
bool qex_file_unchanged_since_validation(std::string_view filename);

// The table test of the routines that read files: false, with the message, when a table is
// not built.
bool qex_tables_ready();

}  // namespace vyk
