/*
 * Turns the short names users write for elements and isotopes into atomic number, symbol, mass and
 * mass number. A name is brought to five characters and capitalised, may be swapped for the
 * element an alias molecule stands for, and is then split into leading digits and a two-character
 * symbol, which is looked up in a constant table indexed by atomic number. A plain symbol takes
 * its mass from that table, an isotope name from the isotope data file. The alias step reads the
 * shared sample model and does nothing while the arrays it needs are not allocated.
 */
#include "stopping/element_table.hpp"

#include "stopping/element_data_files.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"

#include <cmath>

namespace vyk {

// The index is the atomic number, so rows must stay in order of Z without gaps. One-letter symbols
// carry a blank because the lookup compares both characters.
const std::array<ElementTableRow, 93> element_table = {{
    {"  ", 0, 0.0f},  // 0: no element
    {"H ", 1, 1.008f},  // 1
    {"He", 4, 4.002602f},  // 2
    {"Li", 7, 6.941f},  // 3
    {"Be", 9, 9.0122f},  // 4
    {"B ", 11, 10.811f},  // 5
    {"C ", 12, 12.011f},  // 6
    {"N ", 14, 14.007f},  // 7
    {"O ", 16, 15.9994f},  // 8
    {"F ", 19, 18.998f},  // 9
    {"Ne", 20, 20.18f},  // 10
    {"Na", 23, 22.99f},  // 11
    {"Mg", 24, 24.305f},  // 12
    {"Al", 27, 26.982f},  // 13
    {"Si", 28, 28.0855f},  // 14
    {"P ", 31, 30.974f},  // 15
    {"S ", 32, 32.066f},  // 16
    {"Cl", 35, 35.453f},  // 17
    {"Ar", 40, 39.948f},  // 18
    {"K ", 39, 39.098f},  // 19
    {"Ca", 40, 40.078f},  // 20
    {"Sc", 45, 44.956f},  // 21
    {"Ti", 48, 47.88f},  // 22
    {"V ", 51, 50.942f},  // 23
    {"Cr", 52, 51.996f},  // 24
    {"Mn", 55, 54.938f},  // 25
    {"Fe", 56, 55.845f},  // 26
    {"Co", 59, 58.933f},  // 27
    {"Ni", 58, 58.693f},  // 28
    {"Cu", 63, 63.546f},  // 29
    {"Zn", 64, 65.39f},  // 30
    {"Ga", 69, 69.723f},  // 31
    {"Ge", 74, 72.61f},  // 32
    {"As", 75, 74.922f},  // 33
    {"Se", 80, 78.96f},  // 34
    {"Br", 79, 79.904f},  // 35
    {"Kr", 84, 83.8f},  // 36
    {"Rb", 85, 85.468f},  // 37
    {"Sr", 88, 87.62f},  // 38
    {"Y ", 89, 88.906f},  // 39
    {"Zr", 90, 91.224f},  // 40
    {"Nb", 93, 92.906f},  // 41
    {"Mo", 98, 95.94f},  // 42
    {"Tc", 99, 98.906f},  // 43
    {"Ru", 102, 101.07f},  // 44
    {"Rh", 103, 102.906f},  // 45
    {"Pd", 106, 106.42f},  // 46
    {"Ag", 107, 107.868f},  // 47
    {"Cd", 114, 112.411f},  // 48
    {"In", 115, 114.82f},  // 49
    {"Sn", 118, 118.71f},  // 50
    {"Sb", 121, 121.76f},  // 51
    {"Te", 130, 127.6f},  // 52
    {"I ", 127, 126.9f},  // 53
    {"Xe", 132, 131.29f},  // 54
    {"Cs", 133, 132.91f},  // 55
    {"Ba", 138, 137.33f},  // 56
    {"La", 139, 138.91f},  // 57
    {"Ce", 140, 140.12f},  // 58
    {"Pr", 141, 140.91f},  // 59
    {"Nd", 142, 144.24f},  // 60
    {"Pm", 145, 146.92f},  // 61
    {"Sm", 147, 150.36f},  // 62
    {"Eu", 152, 151.97f},  // 63
    {"Gd", 158, 157.25f},  // 64
    {"Tb", 159, 158.93f},  // 65
    {"Dy", 162, 162.5f},  // 66
    {"Ho", 165, 164.93f},  // 67
    {"Er", 166, 167.26f},  // 68
    {"Tm", 169, 168.93f},  // 69
    {"Yb", 174, 173.04f},  // 70
    {"Lu", 175, 174.97f},  // 71
    {"Hf", 180, 178.49f},  // 72
    {"Ta", 181, 180.95f},  // 73
    {"W ", 184, 183.85f},  // 74
    {"Re", 187, 186.21f},  // 75
    {"Os", 192, 190.2f},  // 76
    {"Ir", 193, 192.22f},  // 77
    {"Pt", 195, 195.08f},  // 78
    {"Au", 197, 196.97f},  // 79
    {"Hg", 202, 200.59f},  // 80
    {"Tl", 205, 204.38f},  // 81
    {"Pb", 208, 207.2f},  // 82
    {"Bi", 209, 208.98f},  // 83
    {"Po", 209, 208.982f},  // 84
    {"At", 210, 209.99f},  // 85
    {"Rn", 222, 222.02f},  // 86
    {"Fr", 223, 223.02f},  // 87
    {"Ra", 226, 226.03f},  // 88
    {"Ac", 227, 227.03f},  // 89
    {"Th", 232, 232.04f},  // 90
    {"Pa", 231, 231.04f},  // 91
    {"U ", 238, 238.03f},  // 92
}};

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string capitalised(std::string_view s) {
    std::string r(s);
    capitalise_word(r);
    return r;
}

// A single-element molecule that the alias table named stands for its element: a name equal
// to the molecule's text or to its alias as written, or the element entry made for it, becomes
// the molecule's element. Later molecules see the replaced name, so the last match wins.
void apply_alias_molecules(std::string& copy, int element_index, int& alias_molecule) {
    const auto& mol = model.mol;
    const auto& text = model.text;
    // Without these arrays no alias can be resolved, and the name goes on unchanged.
    if (!mol.flag_alias.allocated() || !mol.ngroups.allocated() || !mol.nels_group.allocated() ||
        !mol.iel_alias.allocated() || !text.mol_text.allocated() ||
        !text.mol_text_alias.allocated() || !text.group_el_name.allocated())
        return;
    const int nmols = dimension_counts.nmols;
    for (int i = 1; i <= nmols; ++i) {
        // A molecule qualifies when it has one group with one element; this also makes
        // group_el_name(i, 1, 1) below its whole content.
        if (!mol.flag_alias(i) || mol.ngroups(i) != 1 || mol.nels_group(i, 1) != 1) continue;
        const bool match = capitalised(fixed(text.mol_text(i), 5)) == copy ||
                           text_eq(text.mol_text_alias(i), copy) ||
                           (element_index >= 1 && mol.iel_alias(i) == element_index);
        if (!match) continue;
        copy = capitalised(fixed(text.group_el_name(i, 1, 1), 5));
        alias_molecule = i;
    }
}

}  // namespace

bool letters_after_symbol(std::string_view name) {
    const std::size_t n = len_trim(name);
    std::size_t p = 0;
    while (p < n && is_digit(name[p])) ++p;
    // Starts behind the two symbol characters: in "28Si" p is 2 and the scan begins at 4, the end
    // of the name, while in "SiO2" it begins at the O. For "H2O" the 2 fills the second symbol
    // place and the O is found.
    for (std::size_t i = p + 2; i < n; ++i)
        if ((name[i] >= 'A' && name[i] <= 'Z') || (name[i] >= 'a' && name[i] <= 'z')) return true;
    return false;
}

int element_z_of_symbol(std::string_view symbol) {
    const std::string s = fixed(symbol, 2);
    // Starts at 1 so that a blank symbol does not match the blank row 0 and ends in -1.
    for (int z = 1; z <= 92; ++z) {
        const std::string_view cap = element_table[z].symbol;
        if (s == cap || s == upper_ascii(cap) || s == lower_ascii(cap)) return z;
    }
    return -1;
}

int element_z_of_name(std::string_view name) {
    const std::string n = capitalised(fixed(name, 5));
    // The hydrogen isotope letters and the neutron have no row in the table, so they must be
    // caught before the lookup.
    if (text_eq(n, "D") || text_eq(n, "T")) return 1;
    if (text_eq(n, "Nn")) return 0;
    const std::size_t len = len_trim(n);
    std::size_t p = 0;
    while (p < len && is_digit(n[p])) ++p;
    // p reaches len for a blank name or one of digits alone, which has no symbol to look up.
    if (p >= len || letters_after_symbol(n)) return -1;
    // substr_f counts from 1 and includes both ends: for "28Si" p is 2 and characters 3 to 4 give
    // "Si".
    return element_z_of_symbol(substr_f(n, p + 1, p + 2));
}

void parse_element_name(std::string& name, std::string& symbol, int element_index, int& z,
                        float& mass, int& mass_number, int& alias_molecule) {
    name = fixed(name, 5);
    if (text_eq(name, "d") || text_eq(name, "D")) name = fixed("2H", 5);
    if (text_eq(name, "t") || text_eq(name, "T")) name = fixed("3H", 5);

    alias_molecule = 0;
    // The alias replacement works on a copy, so the caller's name keeps its own spelling apart
    // from the D and T rewriting above.
    std::string copy = capitalised(name);
    apply_alias_molecules(copy, element_index, alias_molecule);

    if (text_eq(copy, "Nn")) {
        // Nitrogen has the same symbol text, so z 0 is what tells the neutron apart.
        symbol = "N ";
        z = 0;
        mass = 1.0f;
        mass_number = 1;
        return;
    }

    // Leading digits are the mass number, the two characters after them the symbol.
    const std::size_t n = len_trim(copy);
    std::size_t p = 0;  // 0-based position of the first non-digit
    while (p < n && is_digit(copy[p])) ++p;
    int a = 0;
    if (p >= n) {
        symbol = "  ";
    } else {
        symbol = substr_f(copy, p + 1, p + 2);
        // A mass number that cannot be read counts as 0.
        if (p > 0 && read_list_str(copy.substr(0, p), a) != io_ok) a = 0;
    }
    // Without leading digits the symbol is the first two characters themselves. With "2H" the
    // comparison is "2H" against "H ", so the name is an isotope.
    const bool isotope = copy.substr(0, 2) != symbol;

    // Tested after the alias step, so an alias spelt like a compound has already become its
    // element here.
    const int zz = letters_after_symbol(copy) ? -1 : element_z_of_symbol(symbol);
    if (zz < 0) {
        z = -1;
        mass = 0.0f;
        mass_number = 0;
        return;
    }
    z = zz;
    if (!isotope) {
        mass_number = element_table[zz].mass_number;
        mass = element_table[zz].weight;
        return;
    }

    mass_number = a;
    const IsotopeRecord rec = read_isotope_record(
        zz, " Can't find RBSSIMnew.DAT. Is it in the right directory? Is the path OK?");
    // The bare mass number stands in when the record has no isotope near it. For 28Si a record
    // mass of 27.977 differs from 28 by 0.023 and is taken; the limit of 0.3 keeps out neighbours,
    // which lie about 1 u away.
    mass = static_cast<float>(a);
    for (int j = 0; j < rec.n; ++j) {
        if (std::fabs(rec.mass[j] - static_cast<float>(a)) < 0.3f) {
            mass = rec.mass[j];
            break;
        }
    }
}

void mass_number_last(std::string_view name, std::string& out) {
    // Working on a copy lets out be the same string that name views.
    const std::string s = fixed(name, 5);
    const std::size_t n = len_trim(s);
    std::size_t p = 0;
    while (p < n && is_digit(s[p])) ++p;
    if (p == 0 || p >= n) {
        out = s;
        return;
    }
    // Cutting at the trimmed length n keeps padding out of the middle: "28Si " has p 2 and n 4,
    // giving "Si" + "28", and the padding returns at the end.
    out = fixed(s.substr(p, n - p) + s.substr(0, p), 5);
}

}  // namespace vyk
