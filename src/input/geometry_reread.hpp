// Re-reading a changed geometry file in the front end's watch loop.
#pragma once

namespace vyk {

// Reads the head of geometry g's file again for the values a user changes between two
// simulations (beam energy, resolution, geometry type, angles, solid angle, calibration),
// repeats the head's checks, converts the angles to radians and hands every parameter that
// changed to set_exp_par. A file that stays open elsewhere is left unread with a message.
// run_state.iong is restored.
void reread_geo(int g);

}  // namespace vyk
