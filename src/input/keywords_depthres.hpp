// Keywords of the geometry keyword section that take the energy resolution of elements from
// outside depth-resolution calculations, and the angular-spread switches of their results:
//   wdep file [elements] [multiplier [constant]]   WDEPTH serves the geometry
//   mdep file [elements] [multiplier [constant]]   MDEPTH serves the geometry
//   dept element file [multiplier [constant]]      a DEPTH result table for one element
//   s_as | x_as | k_as | f_as [factor]             angular-spread tables (stopping, cross
//                                                  section, kinematic factor, all three)
// wdep, mdep and dept act only with the command line's convolution switch on. The depth-program
// input file itself is read when the keyword section ends.
#pragma once

#include "input/keyword_section.hpp"

namespace vyk {

void geo_key_depth_program(int g, bool wdepth);
void geo_key_dept(int g);
// id: one of f_as, k_as, x_as, s_as.
void geo_key_angular_spread(int g, KeywordId id);

}  // namespace vyk
