// The stopping definitions of a geometry: a second pass over the geometry file, after its
// keyword section has been read, for the lines that give a molecule or an element a stopping
// of its own, or that make its 8 ZBL1990 coefficients fitted quantities:
//   molstop ion molecule file    elstop ion element file
//   molfit  ion molecule file    elfit  ion element file
// and the stopping scale lines (ion target factor) of the elements that foils, beam foils,
// dead and active layers added to the sample. The ion is matched to the beam (kind 1) and the
// detected particle (kind 2) of the geometry; the file is a coefficient or a table file, as
// read_stopping_file tells. A molecule's own stopping lives in the pseudo-element slot
// nelstot_final + b, built by molecule_stopping.
#pragma once

namespace vyk {

class TextReader;

// Reads geometry run_state.iong's file from geo (open at its first line) up to its first
// blank or Ctrl-Z line or its end; leaves geo open.
void read_geo_stopping(TextReader& geo);

// The pseudo-element of molecule b (1..nmols) in slot nelstot_final + b: mass and Fermi value
// from its groups, atomic number the rounded sum of Z times stoichiometry.
void molecule_stopping(int b);

}  // namespace vyk
