// The structure-file pre-scan: before any array of a sample exists, count the molecules and
// the distinct elements of its structure file, list the element symbols, and note the
// inclusion model, the formula molecule and the surface-correction request. The structure
// reader reads the file again later and sets the same switches afresh.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "input/keyword_line.hpp"
#include "platform/platform.hpp"

namespace vyk {

constexpr int max_elements = 92;  // entries of the sample's element list

// The sample's element list: entries 1..nels from the structure file, then the elements that
// foils, beam foils, dead and active layers of the geometry files add, up to nelstot_final.
// Five characters each, capital first letter; entry 0 is not used.
struct ElementList {
    std::array<std::string, max_elements + 1> element_names;
    ElementList() { element_names.fill(std::string(5, ' ')); }
};
extern ElementList element_list;

// Switches of the structure file that the pre-scan sets first.
struct StructureSwitches {
    bool flag_sphere = false;             // a sphere inclusion molecule (given last)
    bool flag_cylinder = false;           // a cylinder inclusion molecule (given last)
    bool structure_has_equation = false;  // a molecule's limit line asks for a formula
    int equation_molecule = -1;           // that molecule, -1 when none
    int flag_surface_roughness = 0;       // 1: the surface correction is prepared
};
extern StructureSwitches structure_switches;

// Blank element list and switches at their initial values (tests).
void reset_structure_prescan();

// Pre-scans structure_files(current_sample): sets nmols, nels and the element list entries
// 1..nels, and the switches above. Any element the table cannot hold, an unreadable file, a
// misplaced inclusion molecule, a malformed sub-molecule group or an element word of more than
// five characters stops the run with its message.
void prescan_str();

// The message on the structure file of the current sample that cannot be opened: " Structure
// file s.str does not exist" (or what else is wrong with it), then where the list names it.
std::string unopened_structure_message();

// The keyword words of the structure file, which its pre-scan and its reader both read by.
//   limit line: a first word that begins with f (any case) makes the molecule follow the
//     equation file (the reader takes no word after it);
//   after the molecules: the blocks "rough" [gauss | gamma [n]] and "surface", taken by the
//     beginning of the lower-cased first word; other lines are notes, except a line of a
//     molecule's own form (below).
bool limit_line_asks_formula(std::string_view first_word);
inline constexpr KeywordSpec structure_block_keywords[] = {
    {"rough", KeyMatch::begins, 0, 2},
    {"surface", KeyMatch::begins, 0, -1},
};
inline constexpr FileKeywords structure_blocks{"the structure file after its molecules",
                                               structure_block_keywords};
// True when the split line in the shared word table (lower-cased) is a line of a molecule's
// form, which cannot stand after the last molecule: a limit or concentration word alone (s,
// d, f, substrate) always, and a line of numbers (a limit or concentration line, "0.1 0.5 d"
// included) before the first rough block (after one, number lines are the parameter lines
// of a block whose switches are off).
bool molecule_form_line(bool after_rough_block);

// A structure file's molecule count below 1 stops the run naming the file and the count. The
// pre-scan also refuses, before anything is sized from it, a count of more molecules than the
// lines after it can hold at three lines each, with that line and then its message for a file
// that ends inside its molecules.
void check_molecule_count(const std::string& file, int nmols);

// The files that a structure file names and the run will read (the equation file of a formula
// molecule), and those that a depth profile names (the layer distribution files), each with
// what it is, `of` added. Nothing is checked and nothing ends the run here: the reading stops
// quietly where the file cannot be read as expected; the sample's pre-scans say what is wrong.
std::vector<platform::InputFile> structure_named_files(const std::string& str, const std::string& of);
std::vector<platform::InputFile> profile_named_files(const std::string& prf, const std::string& of);

}  // namespace vyk
