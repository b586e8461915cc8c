// Keywords of the geometry keyword section that choose how the stopping and the straggling of
// the current geometry are computed:
//   zbl90 | zbl00 | mstar | srim | sr03 [ion target]   stopping model for all elements, or for
//                                                     one ion (beam or detected) in one element
//   ion target factor        (no keyword, 3 words)     stopping scale factor
//   fitsc curve-file coefficient-file                  the sample is a measured stopping curve
//   bohr factor | chu factor                           straggling model and its factor
//   strag gauss | strag gamma                          shape of the energy-spread distribution
//   tschalar off                                       Tschalar effect off
// Each works on the split line in the shared word table, for geometry g.
#pragma once

#include "input/keyword_section.hpp"

namespace vyk {

// id: one of mstar, zbl00, srim, sr03, zbl90.
void geo_key_stop_model(int g, KeywordId id);
void geo_key_stopping_scale(int g);
void geo_key_fitsc(int g);
void geo_key_straggling(int g, bool bohr);
void geo_key_strag(int g);
void geo_key_tschalar(int g);

}  // namespace vyk
