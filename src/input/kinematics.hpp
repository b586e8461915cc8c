// Angle functions, kinematic factors and Rutherford factors of a geometry, and the constants of
// a nuclear reaction's kinematics. Every routine acts on geometry run_state.iong, whose angles
// (exp_par entries 7, 8, 9) are in radians. Each may run again at any time (the fit calls
// them after it changes an angle).
#pragma once

namespace vyk {

// Angle functions of the geometry (pi2_ain, cinc, factg1, factg2, coth, sith, sithsq, sith24,
// and for ERDA cothsq, cothcub); for the IBM and Cornell types also the exit angle (entry 9),
// folded below 90 degrees, which clears trans_geo. An undefined geometry type stops the run
// with "Geometry is undefined".
void geo_trig();

// Kinematic factors (recoi, kmax), isotope shifts (deltak, maxdk, mindk), Rutherford factors
// (sigfact) and the switches fsigfact and flag_calc_el of every element and isotope of an RBS
// geometry, or of the recoil element of an ERDA geometry; nothing for other kinds. An ERDA
// recoil that is not in the structure is reported and the tables are left empty.
void kinematic_tables();

// The constants anra, bnra, cnra of an NRA geometry, with which the detected particle's energy
// follows from sqrt(E3) = anra sqrt(E) + sqrt(anra^2 E + bnra + cnra E) (E, E3 in MeV), and the
// reaction's target element (the last element whose mean mass equals the target mass). A
// target that is not in the structure ends the run after its message.
void reaction_kinematics();

// The angular factor of the Rutherford cross section of isotope i of element k (RBS and ERDA;
// 0 for other kinds). Ask only for isotopes that can reach the detector.
float rutherford_angular_factor(int k, int i);

// Kinematic factor of element k with its mean mass (RBS and ERDA; 0 for other kinds and where
// the scattering cannot happen).
float kinematic_factor(int k);

}  // namespace vyk
