// The cross-section table of one element and isotope of a spectrum: for every internal sub-layer
// of the final simulation, what the simulation used there (depth, amount, stopping, beam and
// detected energies, cross section, yield, energy spread and the corrections applied), for
// checking a simulation in detail. Written while run_state.flag_write_xsec is on (a sample whose
// batch integer is 3 or more), right after the isotope's yield is added to the spectrum.
#pragma once

namespace vyk {

// Writes <p>c<SS><GG><EE><KK>.dat for element e, isotope k of geometry run_state.iong of the
// current sample, with f the kernel's constant factor of the yield: the file header line, the
// title line ("Element: ", isotope mass and abundance, kinematic factor), an empty line, the
// column line and one row per sub-layer 2..nsublayers_elem(iong, e) that lies in a layer.
// Entries r + 1 of the beam and detected energies beyond their tables take the last stored
// entry; a width or ratio without a finite value (equal detected energies, no density, no
// amount) is written as 0.
void write_cross_section_file(float f, int e, int k);

}  // namespace vyk
