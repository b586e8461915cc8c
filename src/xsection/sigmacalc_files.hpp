// Evaluated cross sections from the SigmaCalc library, for the current geometry
// run_state.iong of the current sample.
//
// A SigmaCalc data file holds one process (elastic scattering "R" or elastic recoil "E" of a
// particle on a nuclide) on a grid of laboratory angles and energies, between tags:
//   <EnergyRange> Emin Emax </EnergyRange>
//   <AnglesNumber> nA </AnglesNumber>
//   <EnergiesNumber> nE </EnergiesNumber>
//   <Data>
//   angle(1) ... angle(nA)                      (degrees, may run over several lines)
//   energy(1) value(1,1) ... value(nA,1)        (one record per energy, keV)
//   ...
// Everything else in the file is ignored. The values are ratios to the Rutherford cross
// section in the laboratory frame.
//
// A SigmaCalc index file (in the folder "sigmacalc" under the data folder) names, per line,
// the ion, the target element, a cross-section file and the beam-energy range in which that
// file applies.
#pragma once

#include <string>

namespace vyk {

// Folder of the SigmaCalc files: data_path + "/sigmacalc/", or "sigmacalc/" under the working
// folder when pathvyk is unset.
std::string sigmacalc_folder();

// Loads the SigmaCalc file "SigmaCalc_" + process + particle + element + ".dat" of element el
// for slot 1 (the beam ion; the element's cross-section table of the geometry) or slot 2 (the
// detected particle; the angle x energy table for double scattering only). The outcome is
// model.xs.sigmacalc(el, iong, slot). Never ends the run: a missing, unusable or
// out-of-range file leaves the slot not available (with a message where the file is faulty).
// e_beam (keV) is the beam energy the table must cover (the file's energy range).
void read_sigmacalc(int el, int slot, char process, float e_beam);

// Names, from the geometry's SigmaCalc index file, a cross-section file in slot 1 of every
// element that has none yet, for the beam ion of the geometry at beam energy e_beam (keV).
// The first matching line wins. A missing index file is no index; unreadable energy words
// and names longer than 132 characters end the run.
void read_sigmacalc_index(float e_beam);

}  // namespace vyk
