// Readers of the element, isotope and compound data files:
//   rbssimnew.dat      isotopes of each element (data folder)
//   pscoef.dat         element constants and ZBL1990 proton stopping coefficients (data folder)
//   compound.dat       compound names and their element lists (pathvyk folder)
//   element_extra.dat  element aliases (pathvyk folder)
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vyk {

constexpr int max_isotopes_file = 10;

// The record of one element in rbssimnew.dat.
struct IsotopeRecord {
    int n = 0;                                        // isotopes in the record
    std::array<float, max_isotopes_file> abundance{};  // file order
    std::array<float, max_isotopes_file> mass{};       // u
};
// Reads the record of element z (1..92) of the data folder's rbssimnew.dat. A file that cannot
// be opened ends the run with missing_message; a record that cannot be read, or one with more
// isotopes than the program holds, ends it with a message naming the file.
IsotopeRecord read_isotope_record(int z, std::string_view missing_message);

// The constants and coefficients of element z in pscoef.dat.
struct PscoefElement {
    float rho = 0;      // mass density, g/cm3
    float atrho = 0;    // atomic density, 1e22 atoms/cm3 (as in the file: 0 stays 0 here)
    float vfermi = 0;   // Fermi velocity, Bohr velocities
    std::array<float, 8> coef{};  // ZBL1990 proton stopping coefficients a1..a8
};
// Line z of both blocks of the data folder's pscoef.dat (z = 1..92).
PscoefElement read_pscoef_element(int z);
// The screening-length factor of an ion of atomic number z1 (8th value of line z1 of the
// first block); the file is read only for z1 >= 1.
float read_pscoef_lambda(int z1);
// The 8 coefficients at the start of a ZBL1990 parameter file named in geometry file geo_file.
std::array<float, 8> read_zbl90_parameter_file(const std::string& file, const std::string& geo_file);

// Replaces a molecule text (1000 characters) that is exactly a compound name of compound.dat
// (any letter case) by the compound's element list, lower case, beginning with a blank. A
// missing file or an unknown name leaves the text as it is.
void read_compound_dat(std::string& text);

// The isotopes of element iel (ISABUN, ISMASS from rbssimnew.dat), its rho, atrho and vfermi
// and its ZBL1990 coefficients mcoeff for both ion kinds of the current geometry iong (from
// pscoef.dat, or from the geometry's ZBL1990 parameter file where it names one). z and mass as
// parse_element_name gave them; the neutron (z 0, mass 1) reads no file. Does nothing while
// the sample's stopping arrays do not exist.
void read_element_isotopes(int z, float mass, int iel);

// Capitalises a molecule text (1000 characters; SiO2 -> Sio2) and, when element_extra.dat has
// it as an alias, keeps the text as written in mol_text_alias(imol) and replaces it by the
// alias's element name; is_alias tells whether it did.
void read_element_extra(std::string& text, int imol, bool& is_alias);

// The screening-length factor ambda(g, k) of both ion kinds of every geometry of the current
// sample, from pscoef.dat.
void read_pscoef_ion();

}  // namespace vyk
