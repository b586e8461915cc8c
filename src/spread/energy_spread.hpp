// Energy spread from the sample's roughness and inclusions, added to the depth-resolution
// tables of the current spectrum g = run_state.iong.
//
// Two sets of variances (keV²) are built per sub-layer boundary j (boundary 2 is the surface):
//   de_rough2(j)    the beam set: spread of the beam energy when it reaches boundary j, with
//                   the loss factor S(j) = element_stopping_at_energy(j), over boundaries up
//                   to n = nsublayers(1);
//   rough2(j, e)    the element set: spread of the detected energy of a particle that element
//                   e produces at boundary j, with S(j) = loss_rate_spread(j, e), over
//                   boundaries up to n = nsublayers_elem(g, e).
// Each set is cleared over 1 .. n, then receives the layer roughness model of the structure
// (1 layer roughness, 4 interfacial roughness, 6 density variation; structure_line_mode 1),
// roughness model 2 (spread of the incidence angle), model 3 or the interdiffusion model 5
// (growth with depth as an error function) and the inclusion terms (spheres, cylinders).
//
// The element set is then interpolated in beam energy onto the rows of the element's
// depth-resolution table: depth(g, e, 4, r) takes the roughness variance, depth(g, e, 2, r)
// the total FWHM 2.35482 sqrt(depth(g, e, 3, r) + depth(g, e, 4, r)), and, when the spectrum
// averages cross sections over the beam spread (flag_resonance_geo(g)), de_depth(g, e, 1, r)
// the beam's standard deviation sqrt(de_rough2 + de_depth(g, e, 2, r)).
//
// Runs in every simulation of a spectrum during a fit: nothing is allocated, there are no
// messages and no failures.
#pragma once

namespace vyk {

// The build-up for the current spectrum, for a beam of energy E0 (keV; the form without
// argument: the geometry's beam energy, as depth_loop): nothing at all without a roughness or
// inclusion model (structure_settings.flag_rough_model); otherwise the depth loop, then
// build_energy_spread().
void energy_spread(float E0);
void energy_spread();

// The steps of energy_spread after its depth loop, from the current sub-layers and beam
// energies: the beam set (all zero unless flag_resonance_geo(g)), then energy_spread_fwhm(e)
// for every element of the spectrum (data_point_range) whose energy spread is applied from a
// depth-resolution table (convolution_mode_el(g, e) >= ElementConvolution::straggling).
void build_energy_spread();

// The element set of element e and the update of its depth-resolution table.
void energy_spread_fwhm(int e);

}  // namespace vyk
