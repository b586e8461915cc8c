// Keywords of the geometry keyword section that describe material outside the sample:
//   beamfoil t [then a composition line]     foil in the incoming beam
//   foil t [inh] [then a composition line]   absorber foil in front of the detector
//   foil n (PIXE) [then n layer lines]       absorber of up to 10 layers
//   dead t [then a composition line]         the detector's dead layer
//   active x | active file | active a b n    thickness(es) of the detector's active layer
//   nil [f]                                  non-ionising-loss factor of the detector
// Composition lines hold pairs of an element word and its amount (amounts normalised to a sum
// of 1); PIXE layer lines a thickness and pairs. The lines are read as written. The elements of
// these materials, and the detector's silicon, are entered in the sample's element list.
// The other word counts of beamfoil, foil and dead enter the elements of the material already
// defined in the geometry again.
#pragma once

#include <string>

#include "input/keyword_section.hpp"

namespace vyk {

KeywordOutcome geo_key_beamfoil(GeoKeywordFile& f);
KeywordOutcome geo_key_foil(GeoKeywordFile& f);
KeywordOutcome geo_key_dead(GeoKeywordFile& f);
void geo_key_active(int g);
void geo_key_nil(int g);

// The slot of an element name (5 characters, capitalised) in the sample's element list: an
// existing slot 1..nels_running with that name, else a new slot after nels_running, with its
// atomic data and isotopes. Geometry g names the file in the message when the element list is
// longer than the sample's pre-scan counted.
int enter_element(const std::string& name, int g);

// The non-ionising-loss factor of the detector for a detected particle of mass m (u).
float default_factornil(float m);

}  // namespace vyk
