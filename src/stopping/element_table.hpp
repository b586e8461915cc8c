// The element table (Z = 1..92: symbol, nominal mass number, atomic weight) and the reader of
// the short element and isotope names users write: Si, 28Si, D, T, nn, or an alias molecule.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vyk {

struct ElementTableRow {
    std::string_view symbol;   // capitalised, padded to 2 characters ("H ", "Si")
    int mass_number;           // nominal mass number of the element
    float weight;              // atomic weight (u)
};

// Row Z for Z = 1..92; row 0 is blank.
extern const std::array<ElementTableRow, 93> element_table;

// Atomic number of a 2-character symbol in upper case, lower case or capitalised spelling
// ("SI", "si", "Si"; one-letter symbols padded with a blank); -1 when no element has it.
int element_z_of_symbol(std::string_view symbol);

// Whether a name has letters after its element symbol (the two characters after a leading mass
// number): "SiO2", "TiN", "H2O". Such a name is a compound or a misspelling, never an element
// or isotope name; digits after the symbol are ignored (Si29 is plain silicon).
bool letters_after_symbol(std::string_view name);

// The atomic number of an element name as parse_element_name reads it, without the alias
// molecules of a structure file: D and T give 1, nn 0, an optional mass number followed by a
// symbol its element; -1 when no element has it (a name with letters after its symbol
// included).
int element_z_of_name(std::string_view name);

// Decodes a 5-character element name.
//   name            in/out: "D"/"d" and "T"/"t" are rewritten to "2H" and "3H"
//   symbol          out, 2 characters
//   element_index   the caller's element number, for the alias molecules (-1 or 0: none)
//   z               out: 1..92, 0 for the neutron "nn", -1 when unknown (a name with letters
//                   after its symbol included, once the alias molecules have had their turn)
//   mass            out, u: atomic weight of a plain symbol, isotope mass of an isotope name
//   mass_number     out
//   alias_molecule  out: the alias molecule that replaced the name, 0 when none
// An isotope name reads the element's record of rbssimnew.dat in the data folder.
void parse_element_name(std::string& name, std::string& symbol, int element_index, int& z,
                        float& mass, int& mass_number, int& alias_molecule);

// A leading mass number moved behind the symbol, in 5 characters (28Si -> Si28, 2H -> H2);
// a name that does not start with a digit, or holds only digits and blanks, is copied.
void mass_number_last(std::string_view name, std::string& out);

}  // namespace vyk
