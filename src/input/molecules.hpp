// Molecule definitions of the structure file: each text of model.text.mol_text becomes its
// groups (sub-molecules in parentheses with their weights, or the whole text as one group),
// each group its elements with normalised stoichiometries and an optional density. Values
// written "?" are registered for the fit in three lists (stoichiometries, group densities,
// group weights). Finally the sample's element list is built: one entry per distinct element,
// except that the equation molecule and every alias molecule get entries of their own.
#pragma once

#include <array>
#include <vector>

#include "input/structure_file.hpp"
#include "util/fortran_io.hpp"

namespace vyk {

// Counts of the three fit lists and the exclusivity of the element-list entries.
struct MoleculeSettings {
    int nmols_comp = 0;     // molecules with a fitted stoichiometry (imol_comp)
    int nmols_dens = 0;     // molecules with a fitted group density (imol_dens)
    int nmols_subcomp = 0;  // molecules with a fitted group weight (imol_subcomp)
    // (1..92): the entry belongs to the equation molecule or to an alias molecule and is never
    // shared with another molecule. Entry 0 is not used.
    std::array<bool, max_elements + 1> element_exclusive{};
    // (1..nmols): the structure-file line each molecule's text was read from, which the
    // messages on its values name (entry 0 is not used).
    std::vector<InputPlace> text_places;
};

extern MoleculeSettings molecule_settings;

void reset_molecule_settings();

// Fills the molecule tables, the fit lists and the element list of the current sample from
// the definition texts that read_structure stored. Ends the run on a definition it cannot use.
void read_molecules();

}  // namespace vyk
