// The units table: the physical quantities of the exchange format and the units each may be
// given in; and INITIALISE_QEX, which builds the tag table and then the units table.
#pragma once

#include <string>
#include <vector>

namespace vyk {

const std::vector<std::string>& qex_builtin_unit_lines();

// Builds the units table from lines. QEX_OK and qex_units_defined true on success.
void define_units_qex(const std::vector<std::string>& lines);
void define_units_qex();

// Builds both tables from the built-in lines; the units table only when the tag table
// succeeded. The two-argument form builds them from the lines given (for tests).
void INITIALISE_QEX() noexcept;
void initialise_qex_from(const std::vector<std::string>& tag_lines,
                         const std::vector<std::string>& unit_lines) noexcept;

}  // namespace vyk
