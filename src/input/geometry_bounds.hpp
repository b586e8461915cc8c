// Bounds and steps of the geometry parameters of every geometry of the current sample.
//
// Steps chpar(j, g): entries 1, 4 and 5 are relative (a fraction of the value), entry 2 is in
// channels (times the gain), entries 6 to 11 are absolute; entry 3 has no bounds.
#pragma once

namespace vyk {

// xparx(g, j, 1..3) = lower bound, upper bound and the value they were built from, for every
// geometry g and parameter j except 3 (whose bounds are kept; a pair in the wrong order is
// swapped for every j). Leaves run_state.iong = 1.
void init_geo_bounds();

// Opens the steps wide for the front end's watch loop: 1e22 for every parameter except the
// beam energy, whose step becomes half its value unless the energy is fitted. Leaves
// run_state.iong one past the last geometry.
void init_geo_steps();

}  // namespace vyk
