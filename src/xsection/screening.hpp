// Screening corrections of the Rutherford cross section on a geometry's cross-section grid.
//
// calc_screening(e) fills screenin(e, 0..icross, iong) by the geometry's screening option:
// "a" Andersen and "e" L'Ecuyer from their closed forms; "b", "l", "m", "u" from the
// scattering integral on the Bohr, Lenz-Jensen, Moliere or universal potential, averaged over
// the sample's elements as the medium that sets the ion's charge state, with the sample's
// mean composition as weights. The potential tables (250 energies up to a power-of-two top)
// are kept in cache files "<ion><target><matrix><range><angle><option>.scn" in the folder
// "scr" under the data folder (the working folder when pathvyk is unset).
//
// The mean composition is taken from the layer structure as it stands (thick, amnt of the
// incoming path); it is written to eamnt(., 1) and nothing of the structure is changed.
#pragma once

#include <string>

namespace vyk {

// Ratio of the screened to the Rutherford cross section for the beam ion of geometry iong on
// element j at laboratory energy `energy` (keV) and angle `angle` (radians), the ion's charge
// state being that in element k (ignored for "b"). *covered (when given) tells whether the
// integral covered the angle; an uncovered angle gives ratio 1.
float screening_integral(int j, int k, float energy, float angle, char letter,
                         bool* covered = nullptr);

void calc_screening(int e);

// Name of the cache file of one table (folder included), as calc_screening uses it; empty
// when the names are too long for the cache.
std::string screening_cache_name(const std::string& ion, const std::string& target,
                                 const std::string& matrix, int range_code, int angle_code,
                                 char letter);

// Angle code (tenths of a degree): steps of 0.1 below 2 degrees, 0.2 below 5, 0.5 below 20
// and 1 degree above.
int screening_angle_code(float theta);

// Label of a screening option in the results report ("No screening", "Andersen screening" ...).
std::string screening_label(char letter);

}  // namespace vyk
