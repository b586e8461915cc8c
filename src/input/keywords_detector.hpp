// Keywords of the geometry keyword section that set detector and electronics options of one
// geometry, the fit switches of its calibration and charge, and two output and sub-layering
// switches:
//   low_e                       low-energy correction of the simulation
//   lld off | lld c             no lower-level discriminator / its channel
//   eff v (NRP) | eff file      efficiency of an NRP curve / detector-efficiency file
//   cha_eff in file             charge-state file of the beam (the way out is refused)
//   dperror x                   acceptance limit of the depth programs' results
//   pile code Tw [Tpur [p5..p8]]  pile-up algorithm (dn, ga, wg, mg) and its parameters
//   flagvar?cc on|off           fit switch of gain (co), offset (of), charge (ch), quadratic (qu)
//   xml [word]                  XML output request (not supported)
//   autol | autol off           automatic sub-layering on, or refused
// Each works on the split line in the shared word table, for geometry g.
#pragma once

#include "util/fortran_io.hpp"

namespace vyk {

void geo_key_low_e(int g);
void geo_key_lld(int g);
void geo_key_eff(int g);
void geo_key_cha_eff(int g);
void geo_key_dperror(int g);
void geo_key_pile(int g);
void geo_key_flagvar(int g);
void geo_key_xml();
void geo_key_autol(int g);

// The pile line that gave the pulse width of geometry g of the current sample (the last one
// read), or the geometry file alone where no line gave one.
InputPlace pile_line_place(int g);

}  // namespace vyk
