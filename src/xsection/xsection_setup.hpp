// Cross-section set-up of one geometry (run_state.iong of the current sample).
//
// inonrut sets the geometry's energy grids (the cross-section grid of step scross, the beam
// stopping grid of step xnnstop and, for NRA, the shifted grid of the detected particle) and,
// per element, where its cross section comes from and its values on the grid. The sources, in
// order: a file named for the element in the geometry file; a file named by the geometry's
// SigmaCalc index; the fixed values of NRA, NDP, NRP and SIMS spectra; a SigmaCalc data file
// (RBS, ERDA); otherwise Rutherford with the geometry's screening correction.
//
// The grids and the files reach the geometry's beam energy raised by its fit step (except in
// the front end's REPEAT mode), so that they cover every energy a fit can reach; the raised
// energy is handed to the steps that need it, and the geometry's own is left as it is. For
// screening option "a" the kinematics of the geometry must be in place.
#pragma once

namespace vyk {

void inonrut();

}  // namespace vyk
