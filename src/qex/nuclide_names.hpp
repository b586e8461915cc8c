// Names of elements and particles as the library reads them from a file: an element symbol as
// it is written (a capital letter first: "Au", never "au" or "AU"), with or without the mass
// number of one of its known isotopes in front ("197Au"), and the particle words p, d and t
// (and D and T) for the proton, deuteron and triton, which are kept as 1H, 2H and 3H. Any
// other name is refused: no name is taken as another element ("p" is not phosphorus, "n" not
// nitrogen) and no mass number that no isotope has (0Au, 300He).
//
// The known isotopes are those of the nuclide table of python3-periodictable, written into
// the library at build time by tools/make_qex_nuclides.py (qex_nuclide_ranges).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vyk {

// One unbroken run of the mass numbers of the known isotopes of element z.
struct QexNuclideRange {
    int z;
    const char* symbol;
    int lightest;
    int heaviest;
};
extern const QexNuclideRange qex_nuclide_ranges[];
extern const std::size_t qex_nuclide_range_count;

// The name as the library keeps it (written without the blanks around it; p, d, D, t, T as
// 1H, 2H, 3H), or blank with fault set to what is wrong with it.
std::string qex_nuclide_name(std::string_view written, std::string& fault);

// The current entry's content as such a name; what names the value in a refusal: "element",
// "beam particle", "ion". A blank content gives blank; a name that is not one is refused
// naming the tag, the value and the line.
std::string content_nuclide_qex(const char* what);

}  // namespace vyk
