// Keywords of the geometry keyword section for double scattering, screening and
// non-Rutherford cross sections:
//   ds np angle ratio coarseness [then an element line of + - 0 / \ = markers]
//   ds full|precise|normal|fast [nolow] [factor]     automatic double scattering
//   ds file [factor]                                 double-scattering spectrum from a file
//   co value (2 words, a number)   ngr | dsms | npl | nco      double-scattering switches
//   scre letter                    screening correction (a e n u m l b)
//   nores [elements] | allres [elements]             resonance convolution off / on
//   cros element [emin emax]       the element's cross section is fitted in this geometry
//   path_sigma folder | path_data folder | ebsfiles file | ndpback b1 b2 (NDP geometries)
//   element file                   (no keyword, 2 words) non-Rutherford file of an element
//   element c1 c2 c3               (no keyword, 4 words) thin-film plural-scattering correction
// Each works on the split line in the shared word table, for geometry g.
#pragma once

#include "input/keyword_section.hpp"

namespace vyk {

KeywordOutcome geo_key_ds(GeoKeywordFile& f);
void geo_key_co(int g);
// id: one of ngr, dsms, npl, nco.
void geo_key_ds_switch(int g, KeywordId id);
void geo_key_scre(int g);
void geo_key_nores(int g);
void geo_key_allres(int g);
void geo_key_cros(int g);
void geo_key_path_sigma(int g);
void geo_key_path_data(int g);
void geo_key_ebsfiles(int g);
void geo_key_ndpback();
void geo_key_element_file(int g);
void geo_key_thin_film(int g);

}  // namespace vyk
