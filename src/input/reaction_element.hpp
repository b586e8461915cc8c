// The element a spectrum of the current geometry (iong) is keyed to: for RBS the heaviest
// element of the sample, for ERDA the recoil that the detector sees, which must be one of
// the structure's elements. Called by the geometry set-up for every RBS and ERDA geometry,
// after the elements' isotope lists are known and before the kinematic tables are built.
#pragma once

namespace vyk {

// Sets iel_target(g) and iel_recoil(g) of g = iong; for ERDA also the isotope and element
// switches fsigfact(·, ·, g) and flag_calc_el(recoil, g). An ERDA recoil that is not in the
// element list ends the run.
void geo_reaction_element();

}  // namespace vyk
