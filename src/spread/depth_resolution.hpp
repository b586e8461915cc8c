// Depth-resolution tables of a spectrum: for every element whose energy spread is computed
// internally (convolution_mode_el(g, e) = ElementConvolution::straggling), the beam energy and the
// energy spread of the detected particle over depth, built from the beam's own spread, the
// straggling on the way in, its transfer through the scattering or reaction kinematics, the
// straggling on the way out, an absorber foil in front of the detector and the detector's
// resolution.
//
// Row r of element e's table belongs to boundary r + 1 of the incoming path (row 1 is the
// surface). Written per geometry g = run_state.iong (secondary_arrays):
//   depth(g, e, 1, r)    beam energy (keV) = ein(g, r + 1)
//   depth(g, e, 2, r)    FWHM (keV) of the detected energy, 2.35482 sqrt(depth(g, e, 3, r))
//   depth(g, e, 3, r)    its variance (keV²) without roughness
//   depthres_nrows(g, e) nsublayers_elem(g, e) - 1
//   de_depth(g, e, 2, r) the beam's variance at row r, de_depth(g, e, 1, r) its square root,
//                        for elements whose cross section is averaged over the beam spread
//                        (flag_resonance(e, g))
//   depth_third(g, e, r) third moment of the detected energy (flag_third_moment(g))
//   e_exit(r, e)         energy of the particle made at row r when it leaves the sample and the
//                        detector foil (held in sublayer_mol_table(r, e)); >= 0 after a foil
//   bes(g)               the beam's energy variance at the surface
// and for an NRP curve, per point i of the curve, the reduced table of at most 250 rows
// de_depth_nrp(h, i, 1..2, j) (beam energy, its standard deviation) with idepth_nrp(h, i) rows,
// h = pointer_nrp_iong(g).
//
// Nothing is allocated; there are no messages.
#pragma once

#include "input/depth_table_file.hpp"  // extend_depth_tables
#include "model/depth_resolution_settings.hpp"

namespace vyk {


// Entry point per spectrum: nothing for SIMS; one set of tables per beam energy of an NRP
// curve whose reaction element averages its cross section over the beam spread; otherwise
// internal_depth_resolution.
void depth_resolution_spectrum();

// Divides the sample into sub-layers (twice the minimum step for an RBS spectrum of a proton
// beam), runs the depth loop for the beam energies only, and builds the tables; for a beam of
// energy E0 (keV: an NRP point's), or the geometry's beam energy in the form without argument.
void internal_depth_resolution(float E0);
void internal_depth_resolution();

// Builds the tables of the elements first .. last of mode 2 from the sub-layers and beam
// energies of the last depth loop (steps after the depth loop of internal_depth_resolution).
void depth_resolution_tables(int first, int last);

// The reduced NRP table of point i of the curve for element e from the current tables: all
// rows when there are at most 250, else 250 rows resampled linearly between the first and the
// last boundary.
void nrp_depth_table(int e, int i);

}  // namespace vyk
