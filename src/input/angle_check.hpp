// The check of the three angles of a geometry and their conversion to radians.
#pragma once

namespace vyk {

// Geometry run_state.iong: stops the run naming the line of the angle (or the geometry file)
// with "   Missed the target!" when |alpha| >= 90 and with "   Detector has crashed!" when the detector looks along the surface (IBM |theta -
// alpha| = 90, Cornell |theta| = 90, General |beta| = 90, each exactly); then converts theta,
// alpha and beta from degrees to radians and, with the surface-roughness correction on,
// refreshes its angle factors. Call it once per reading of the angles.
void check_geo_angles();

// The stops of check_geo_angles for geometry g (angles in degrees), without the conversion:
// for a caller that checks every value before it changes anything.
void refuse_impossible_angles(int g);

}  // namespace vyk
