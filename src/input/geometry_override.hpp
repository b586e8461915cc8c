// The geometry override file: a small file, named on a "readgeo" first line of a geometry
// file, whose keyword lines override values of the head. Lines are lower-cased; a backslash in
// column 1 makes a comment; other first words are ignored. In any order, a later line winning:
//   roi ["force"] low1 high1 [...]       energy E [step]
//   fwhm w [w2 [step [step2]]]           angles as the head's angles line
//   solid omega                          calib gain offset | quad gain offset
//                                        (PIXE: efficiency file [error])
//   mspoly <element>, and on the next line one of the forms
//       x c1 c2 c3 c4 | x c1 v | x v l1 h1 l2 h2 l3 h3 | x l1 h1 l2 h2 l3 h3
// "roi" must be the whole word; the others match any word they begin ("calibration").
#pragma once

namespace vyk {

// Applies the override file of geometry run_state.iong (model.text.readgeo_file), when it is
// named and exists; clears model.pile.readgeo_mspoly first in every case.
void read_geo_override();

}  // namespace vyk
