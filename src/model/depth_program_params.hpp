// Outside depth-resolution program parameters, per geometry: the values read from the
// geometry's depth-program input file, those derived from the geometry parameters, the beam
// and detected particles and the absorber foil, two per-element work lists used while the
// sample description is written, the depth the simulation reached and the limit that cuts
// the returned tables. g geometry, e position in a per-layer element list (1..nels).
// Angles in degrees, energies in keV. All zero at creation.
#pragma once

#include "model/array_list.hpp"
#include "model/model_extents.hpp"

namespace vyk {

struct DepthProgramParams {
    FArray<float, 1> md_t;            // (g) sample temperature, K
    FArray<float, 1> md_inh;          // (g) inhomogeneity of the absorber foil, µm FWHM
    FArray<float, 1> md_q;            // (g) Q value of the ground state, MeV
    FArray<float, 1> md_bwidth;       // (g) first dimension of the beam cross-section
    FArray<float, 1> md_blen;         // (g) second dimension of a rectangular beam
    FArray<float, 1> md_slwidth;      // (g) first dimension of the detector diaphragm
    FArray<float, 1> md_sllen;        // (g) second dimension of a rectangular diaphragm
    FArray<float, 1> md_d_s;          // (g) detector-target distance
    FArray<float, 1> md_bes;          // (g) FWHM of the beam energy spread, keV
    FArray<float, 1> md_as;           // (g) angular spread of the incident beam, degrees
    FArray<float, 1> md_rag;          // (g) mass density of the absorber foil, g/cm³
    FArray<float, 1> md_raa;          // (g) atomic density of the absorber foil, 1e22 at/cm³
    FArray<float, 1> md_abundance;    // (g) isotopic abundance of the target element (1)
    FArray<float, 1> md_f0;           // (g) thickness of the absorber foil, µm
    FArray<float, 1> md_theta;        // (g) scattering angle as the programs count it
    FArray<float, 1> md_alpha;        // (g) angle between the beam and the sample surface
    FArray<float, 1> md_e0;           // (g) energy of the incident beam
    FArray<float, 1> md_depthmax;     // (g) maximum depth of the calculation, µm
    FArray<float, 1> md_thr;          // (g) threshold energy
    FArray<float, 1> md_el_mass;      // (e) work list: rounded element masses of a layer
    FArray<float, 1> md_el_amount;    // (e) work list: the matching amounts
    FArray<float, 1> depth_reached;   // (g) depth reached by the last simulation, 1e15 at/cm²
    FArray<float, 1> dperror;         // (g) limit that cuts a returned table
    FArray<int, 1> md_nlt;            // (g) excitation level
    FArray<int, 1> md_z1;             // (g) atomic number of the incident ion
    FArray<int, 1> md_m1;             // (g) mass number of the incident ion
    FArray<int, 1> md_z2;             // (g) atomic number of the detected particle
    FArray<int, 1> md_m2;             // (g) mass number of the detected particle
};

template <class V>
void visit_arrays(DepthProgramParams& s, V& v, const ModelExtents& e) {
    const long G = e.G;
    v(VYK_NAMED(md_t), msg, init_zero, G);
    v(VYK_NAMED(md_inh), msg, init_zero, G);
    v(VYK_NAMED(md_q), msg, init_zero, G);
    v(VYK_NAMED(md_bwidth), msg, init_zero, G);
    v(VYK_NAMED(md_blen), msg, init_zero, G);
    v(VYK_NAMED(md_slwidth), msg, init_zero, G);
    v(VYK_NAMED(md_sllen), msg, init_zero, G);
    v(VYK_NAMED(md_d_s), msg, init_zero, G);
    v(VYK_NAMED(md_bes), msg, init_zero, G);
    v(VYK_NAMED(md_as), msg, init_zero, G);
    v(VYK_NAMED(md_rag), msg, init_zero, G);
    v(VYK_NAMED(md_raa), msg, init_zero, G);
    v(VYK_NAMED(md_abundance), msg, init_zero, G);
    v(VYK_NAMED(md_f0), msg, init_zero, G);
    v(VYK_NAMED(md_theta), msg, init_zero, G);
    v(VYK_NAMED(md_alpha), msg, init_zero, G);
    v(VYK_NAMED(md_e0), msg, init_zero, G);
    v(VYK_NAMED(md_depthmax), msg, init_zero, G);
    v(VYK_NAMED(md_thr), msg, init_zero, G);
    v(VYK_NAMED(md_el_mass), no_msg, init_zero, e.nels);
    v(VYK_NAMED(md_el_amount), no_msg, init_zero, e.nels);
    v(VYK_NAMED(depth_reached), no_msg, init_zero, G);
    v(VYK_NAMED(dperror), msg, init_zero, G);
    v(VYK_NAMED(md_nlt), no_msg, init_zero, G);
    v(VYK_NAMED(md_z1), no_msg, init_zero, G);
    v(VYK_NAMED(md_m1), no_msg, init_zero, G);
    v(VYK_NAMED(md_z2), no_msg, init_zero, G);
    v(VYK_NAMED(md_m2), no_msg, init_zero, G);
}

}  // namespace vyk
