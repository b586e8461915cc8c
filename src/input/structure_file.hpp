// The structure file of a sample (".str"): thickness limits of the layers, the molecules that
// layers may be made of with their depth and concentration limits, the optional inclusion
// model (spheres or cylinders), the roughness models and the surface-roughness correction,
// and the equation file of a molecule that follows a depth formula.
//
// load_structure reads it once per selected sample, after the sample's model exists: the
// limits go to the molecule-limit arrays of the model (model.mlim), the definitions to
// model.text.mol_text, the sample-wide settings to structure_settings below; read_molecules
// then turns the definitions into numbers and builds the element list.
#pragma once

#include <array>
#include <string>

#include "util/farray.hpp"

#include "input/prescan_structure.hpp"  // element_list, structure_switches
#include "model/structure_settings.hpp"

namespace vyk {

// Fresh structure settings, element list and switches (tests).
void reset_structure_settings();

// Reads the current sample's structure file, then its molecule definitions, then (when one
// molecule follows an equation) the equation file, which it compiles.
void load_structure();

// Reads the current sample's structure file into the model and structure_settings (all but
// the equation data). Ends the run on a file it cannot use.
void read_structure();

// Reads and compiles the equation file structure_settings.equation_file.
void read_equation_file();

}  // namespace vyk
