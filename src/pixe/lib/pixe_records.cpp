/*
 * Holds the constant element tables, the lookups on them and the two functions that end a run with
 * a message. The tables are indexed by Z - 1, so a lookup turns an atomic number into an index
 * once its range is known to be good. Symbols reach further than masses (109 entries against 92),
 * so a symbol can resolve to a Z that has no mass. Code that indexes the mass tables directly must
 * therefore test the upper bound first, as Z2mass does.
 */
#include "pixe/lib/pixe_records.hpp"

#include <cstring>

#include "util/messages.hpp"

namespace vyk::tovax {

// The order must match line_slots in the header: entry k names the line kept in slot
// line_slots[k], so "La12" at index 3 belongs to slot 9.
const std::array<const char*, n_lines> line_names = {
    "Ka12", "Kb1", "Kb2", "La12", "Lb2", "Ll", "Lb1", "Lg1", "Le", "Lb3", "Lb4", "Lg3", "Ma", "Mb", "Mg"};

const std::array<const char*, 109> element_symbols = {
    "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",  "S",
    "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge",
    "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd",
    "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu", "Gd",
    "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",  "Re", "Os", "Ir", "Pt", "Au", "Hg",
    "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th", "Pa", "U",  "Np", "Pu", "Am", "Cm",
    "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", "Rf", "Db", "Sg", "Bh", "Hs", "Mt"};

const std::array<int, 92> most_abundant_mass_number = {
    1,   4,   7,   9,   11,  12,  14,  16,  19,  20,  23,  24,  27,  28,  31,  32,  35,  40,  39,
    40,  45,  48,  51,  52,  55,  56,  59,  58,  63,  64,  69,  74,  75,  80,  79,  84,  85,  88,
    89,  90,  93,  98,  97,  102, 103, 106, 107, 114, 115, 120, 121, 130, 127, 132, 133, 138, 139,
    140, 141, 142, 148, 152, 153, 158, 159, 164, 165, 166, 169, 174, 175, 180, 181, 184, 187, 192,
    193, 195, 197, 202, 205, 208, 209, 209, 210, 222, 223, 226, 227, 232, 231, 238};

const std::array<double, 92> most_abundant_mass = {
    1.008,   4.003,  7.016,   9.012,   11.009, 12.0,    14.003,  15.995,  18.998, 19.992, 22.99,
    23.985,  26.982, 27.977,  30.974,  31.972, 34.969,  39.962,  38.964,  39.963, 44.956, 47.95,
    50.94,   51.94,  54.94,   55.935,  58.93,  57.94,   62.93,   63.93,   68.93,  73.92,  74.92,
    79.92,   78.92,  83.912,  84.91,   87.91,  88.906,  89.9,    92.91,   97.905, 97.0,   101.9,
    102.9,   105.9,  106.9,   113.9,   114.9,  119.9,   120.9,   129.906, 126.9,  131.904, 132.905,
    137.905, 139.0,  140.0,   141.0,   142.0,  148.0,   152.0,   153.0,   157.9,  158.925, 164.0,
    165.0,   166.0,  169.0,   174.0,   175.0,  180.0,   181.0,   184.0,   187.0,  192.0,  193.0,
    195.0,   197.0,  202.0,   205.0,   208.0,  209.0,   208.982, 210.0,   222.0,  223.0,  226.0,
    227.0,   232.0,  231.0,   238.04};

const std::array<double, 92> natural_atomic_weight = {
    1.008,   4.003,  6.941,  9.012,  10.811, 12.011, 14.007, 15.999, 18.998, 20.18,  22.99,
    24.305,  26.982, 28.086, 30.974, 32.066, 35.453, 39.948, 39.098, 40.08,  44.956, 47.9,
    50.942,  51.996, 54.938, 55.847, 58.933, 58.69,  63.546, 65.39,  69.72,  72.61,  74.922,
    78.96,   79.904, 83.8,   85.47,  87.62,  88.905, 91.22,  92.906, 95.94,  97.0,   101.07,
    102.91,  106.4,  107.87, 112.4,  114.82, 118.71, 121.75, 127.6,  126.9,  131.3,  132.91,
    137.327, 138.91, 140.12, 140.91, 144.24, 148.0,  150.36, 151.97, 157.25, 158.93, 162.5,
    164.93,  167.26, 168.93, 173.04, 174.97, 178.49, 180.95, 183.85, 186.2,  190.2,  192.2,
    195.08,  196.97, 200.59, 204.38, 207.19, 208.98, 210.0,  210.0,  222.0,  223.0,  226.0,
    227.0,   232.0,  231.0,  238.03};

int symbol_position(std::string_view symbol) {
    // No table symbol is longer than two characters, so the cut cannot create a match: "Fe2O3"
    // becomes "Fe2" and is still not found. An empty symbol also gives 0.
    const std::string_view s = symbol.substr(0, 3);
    // The search stops at "Fm" (Z = 100), so the symbols from "Md" on count as unknown and give 0.
    for (int z = 1; z <= 100; ++z)
        if (s == element_symbols[std::size_t(z - 1)]) return z;
    return 0;
}

void pixe_error(const std::string& message) { stop_run(message); }

void atomic_number_unavailable(int z) {
    pixe_error("\nERROR: Data for Atomic number '" + std::to_string(z) + "' not available.\n");
}

// The option selects only the mass; the returned mass number is the same for both. For Z = 17, 'm'
// sets 34.969, 'n' sets 35.453, and both return 35.
int Z2mass(int z, double& mass, char option) {
    // The failing branch does not return, so i below lies in 0..91. Without this test z = 0 would
    // wrap to a huge unsigned index.
    if (z < 1 || z > 92) atomic_number_unavailable(z);
    const auto i = std::size_t(z - 1);
    if (option == 'm')
        mass = most_abundant_mass[i];
    else if (option == 'n')
        mass = natural_atomic_weight[i];
    else
        pixe_error("\nERROR: Z2mass() Option argument can only be 'n' (natural) or 'm' (most abundant) \n");
    return most_abundant_mass_number[i];
}

double natural_weight(int z) {
    double m = 0.0;
    Z2mass(z, m, 'n');
    return m;
}

}  // namespace vyk::tovax
