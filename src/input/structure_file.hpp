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
#include <string_view>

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

// A layer thinner than 0.1 (1e15 at/cm2) in the file named by label ("STR <name>" for a
// structure file, the profile's name): it would turn the automatic layering on in every
// geometry without "autol off", but that command is disabled, so the layering is off in those
// geometries, also where their geometry file asked for it. The screen and the log say so in one
// line.
void thin_layer_rule(std::string_view label);
void read_equation_file();

}  // namespace vyk
