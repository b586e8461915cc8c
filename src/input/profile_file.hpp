// The depth-profile file of a sample (per sample, or "vyk.prf"): the layer count, then per
// layer its thickness, the concentration of every molecule and, by the structure's models,
// the inclusion fraction with its fit switch and the roughness value (or the name of a layer
// distribution file) with its fit switch. The profile options file "vykprf.ord" holds, per
// layer, which of the layer's quantities a fit may change; while its first line carries
// "auto" the program rewrites it from the profile at every read.
#pragma once

#include <string>

namespace vyk {

struct ProfileSettings {
    std::string prf_file;          // the profile file's name (12 characters), kept for the run
    bool prf_rough_from_ord = true;  // the options file's roughness and inclusion switches
                                     // replace the profile's (no "rough" line after the layers)
};

extern ProfileSettings profile_settings;

void reset_profile_settings();

// The profile options file, in the working folder.
inline constexpr const char* profile_options_file = "vykprf.ord";

// Reads the current sample's depth-profile file (creating a default one when it is missing)
// and the profile options file into the layer arrays and fit switches of the model. Returns
// without reading when the file is held open elsewhere; ends the run on a format error.
void read_profile();

}  // namespace vyk
