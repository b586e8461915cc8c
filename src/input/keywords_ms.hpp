// A line of the geometry keyword section that holds a single word which is no keyword names an
// element of the sample; the next line gives the element's multiple-scattering polynomial for
// the geometry in one of four forms (the forms of the override file's "mspoly"):
//   x c1 c2 c3 c4          polynomial pinned at channel x
//   x c1 v                 value v at x, the other coefficients derived
//   x v l1 h1 l2 h2 l3 h3  value v at x and three channel windows
//   x l1 h1 l2 h2 l3 h3    three channel windows
// A line of another word count is not a number line: it is matched as a keyword line.
#pragma once

#include "input/keyword_section.hpp"

namespace vyk {

KeywordOutcome geo_key_element_block(GeoKeywordFile& f);

}  // namespace vyk
