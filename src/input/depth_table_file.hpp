// Completion of a depth-resolution table that the geometry file or an outside program gave.
#pragma once

namespace vyk {

// Finishes element e's table of the current geometry when it came from a file or from the
// outside depth-resolution programs (column 3 then holds FWHMs): an outside table gets one
// more row, a copy of its last just above it in energy; a file table is extended down to a
// quarter of the beam energy in steps of three times its last row spacing, its spreads
// extrapolated linearly (at most inlays rows in all). Then column 2 takes the FWHMs, column 3
// their variances, de_depth(g, e, 1, r) the square root of de_depth(g, e, 2, r), and equal
// neighbouring energies (and, for outside tables, depths) are separated. Nothing happens to an
// empty table.
void extend_depth_tables(int e);

}  // namespace vyk
