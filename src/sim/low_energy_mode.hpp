// The low-energy mode of the depth loop: near the end of a particle's range its energy
// distribution reaches below zero. Besides the central energies the loop then carries the mean
// energy of the part still above zero, the fraction of particles left and the variance of the
// distribution; the stopping is taken at the mean, the passes end when less than a tenth is
// left, and the depth-resolution tables are built from the carried variances. The steps below
// are the loop's work at the points where the mode has any.
#pragma once

namespace vyk {

// Start-up: mean beam energy E0 (the beam energy of the pass, keV), the initial variance, the
// table of an outside depth resolution when one is in use.
void lowe_start(float E0);
// Mean beam energy at which the step through incoming sub-layer k takes its stopping.
float lowe_incoming_energy(int k);
// After that step (path length len, ein(g, k + 1) set): the new mean and the variance of
// boundary k + 1; returns the fraction of the beam left.
float lowe_incoming_step(int k, float len);
// After the incoming pass (not NRP): the beam's variances to every element of the range and
// the weighted thicknesses of an outside depth resolution.
void lowe_after_incoming();
// Element e at boundary 2 of the outgoing pass (kf: the kinematic angular-spread factor).
void lowe_outgoing_start(int e, float kf);
// Element e at boundary R, eout(g, R, e) set: returns the mean outgoing energy.
float lowe_outgoing_boundary(int e, int R);
// After the outgoing step of boundary R's particle through sub-layer j (path length len, mean
// before the step `mean`, eout(g, R, e) the new central energy): returns the new mean.
float lowe_outgoing_step(int e, int R, int j, float len, float mean);
// End of boundary R: the fraction left (returned), the strict fall of eout with depth.
float lowe_outgoing_end(int e, int R);
// After the outgoing pass: the kernels see the mean beam energies; the depth-resolution
// tables of the internal calculation from the carried variances.
void lowe_finish();

}  // namespace vyk
