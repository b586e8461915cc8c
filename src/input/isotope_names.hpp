// The element-name table of "isotopes.dat" and the identification of the sample's elements.
#pragma once

#include <array>
#include <string>

namespace vyk {

struct ElementNameTable {
    // Entry Z (1..92): the element's name as the stopping program wants it, 13 characters.
    std::array<std::string, 93> element_full_names;
    ElementNameTable() { element_full_names.fill(std::string(13, ' ')); }
};
extern ElementNameTable element_name_table;

// Blank table (tests).
void reset_element_name_table();

// Reads the names of "isotopes.dat" in the data folder (a header line, then one line per Z =
// 1..92: the first 13 characters, cut at a tab), then decodes every element name 1..nels of the
// sample into symbol, atomic number, mass and alias molecule, marks the elements named as one
// isotope, and reads each element's isotope data for every geometry. A missing file, or one
// with fewer lines, ends the run. run_state.iong is restored.
void read_isotopes();

}  // namespace vyk
