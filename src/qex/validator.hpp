// VALIDATE_FILE_QEX: checks a whole exchange-format file against the vocabulary (tags,
// children of groups, units of quantities, modes of spreads, allowed values) and the
// namespace rules, stopping at the first error, and writes one report line on standard output.
#pragma once

#include <string_view>

namespace vyk {

void VALIDATE_FILE_QEX(std::string_view filename) noexcept;

// The table test of the routines that read files: false, with the message, when a table is
// not built.
bool qex_tables_ready();

}  // namespace vyk
