// The fitted sample written back in the two forms a later run reads: the layer table (the
// depth-profile file <p><SS>.prf, which the profile reader looks for first) and a copy of the
// structure file (<p>s<SS>.str) whose molecule definitions, thickness limits and roughness values
// carry the current values.
//
// The structure copy follows the structure reader's grammar: the limits line is rewritten, each
// molecule's definition is rebuilt from the model (an alias molecule's is kept as written) and
// its limit and concentration (or equation-file) lines are copied, an inclusion entry is copied,
// and in the roughness section the value lines of each "rough" block and of the "surface" block
// get the current values. Every other line is copied as it was read, and nothing after the
// consumed lines is dropped.
#pragma once

#include <string>

namespace vyk {

// Writes the layer table under prf_name: the layer count; per layer its thickness and molecule
// percentages, with the inclusion fraction and its switch and the roughness value (or the layer's
// distribution file) and its switch when the structure has them; the line "rough" when the
// profile read carried it; a caption, the molecule lines and the header lines.
void write_layer_table(const std::string& prf_name);

// Writes <p>s<SS>.str (named from prf_name) from the batch's structure file of the current
// sample, or in front-end mode from the earlier fitted file itself. A missing input file ends
// the run after " Problem in str file ..." on the log and the screen.
void write_fitted_structure(const std::string& prf_name);

}  // namespace vyk
