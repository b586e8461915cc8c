// Cross-section set-up of one geometry (run_state.iong of the current sample).
//
// inonrut sets the geometry's energy grids (the cross-section grid of step scross, the beam
// stopping grid of step xnnstop and, for NRA, the shifted grid of the detected particle) and,
// per element, where its cross section comes from and its values on the grid. The sources, in
// order: a file named for the element in the geometry file; a file named by the geometry's
// SigmaCalc index; the fixed values of NRA, NDP, NRP and SIMS spectra; a SigmaCalc data file
// (RBS, ERDA); otherwise Rutherford with the geometry's screening correction.
//
// While it runs, the beam energy exp_par(ExpPar::beam_energy, iong) is raised by its fit step
// (except in the front end's REPEAT mode), so the grids and the files cover every energy a fit can
// reach; it is restored at the end. For screening option "a" the kinematics of the geometry must be
// in place.
#pragma once

namespace vyk {

void inonrut();

}  // namespace vyk
