// Beam and detection kinematics per geometry: particle masses and atomic numbers, beam energy
// in front of and behind the beam foil, energy ranges of the tables, the angle functions, the
// geometry type and, per element and isotope, kinematic factors, isotope spreads, Rutherford
// factors and the switches of what contributes. g geometry, k element (1..nels), j isotope
// slot (1..max_isotopes), p particle (1 beam, 2 detected), e event of a double-scattering path
// (1, 2), s beam-energy offset (-1..1). All zero at creation except fsigfact_ds (all true)
// and trans_geo (not defined until the geometry head is read).
#pragma once

#include "model/array_list.hpp"
#include "model/model_codes.hpp"
#include "model/model_extents.hpp"

namespace vyk {

struct Kinematics {
    FArray<float, 1> e0min;         // (g) lowest beam energy of the fitted cross-section element
    FArray<float, 1> e0_beamfoil;   // (g) beam energy in front of the beam foil
    FArray<float, 2> de_beamfoil;   // (g, -1:1) beam energy behind the beam foil for E0 + s·dE
    FArray<float, 2> m1;            // (g, p) particle mass, u
    FArray<float, 2> recoi;         // (k, g) kinematic factor with the mean mass
    FArray<float, 1> kmax;          // (g) largest kinematic factor
    FArray<float, 3> deltak;        // (k, j, g) isotope kinematic factor minus recoi
    FArray<float, 2> maxdk;         // (k, g) largest deltak of the element (>= 0)
    FArray<float, 1> mindk;         // (g) lowest isotope spread (<= 0)
    FArray<float, 3> sigfact;       // (k, j, g) energy-independent Rutherford factor
    FArray<int, 2> z1;              // (g, p) particle atomic number
    FArray<float, 1> charge_state;  // (g) charge state of the beam ions (PIXE)
    FArray<float, 2> emax_inout;    // (g, p) highest energy the tables of particle p cover
    FArray<bool, 3> fsigfact;       // (k, j, g) isotope contributes to the spectrum
    FArray<bool, 3> fsigfact_ds;    // (k, g, e) element can produce event e of a ds path
    FArray<bool, 2> flag_calc_el;   // (k, g) element is calculated for the spectrum
    FArray<float, 1> coth;          // (g) cos theta
    FArray<float, 1> cothsq;        // (g) cos² theta (ERDA)
    FArray<float, 1> cothcub;       // (g) cos³ theta (ERDA)
    FArray<float, 1> sith;          // (g) sin theta
    FArray<float, 1> sith24;        // (g) 1 / sin⁴(theta/2)
    FArray<float, 1> sithsq;        // (g) sin² theta
    FArray<float, 1> cinc;          // (g) 1 / cos alpha
    FArray<float, 1> factg1;        // (g) 0.001 / cos alpha
    FArray<float, 1> factg2;        // (g) 0.001 / cos of the exit direction
    FArray<float, 1> pi2_ain;       // (g) pi/2 - |alpha|
    FArray<int, 1> geometry;        // (g) GeometryType code: 1 IBM, 2 Cornell, 3 General
    FArray<bool, 1> trans_geo;      // (g) transmission geometry
};

template <class V>
void visit_arrays(Kinematics& s, V& v, const ModelExtents& e) {
    const long G = e.G;
    v(VYK_NAMED(e0min), msg, init_zero, G);
    v(VYK_NAMED(e0_beamfoil), msg, init_zero, G);
    v(VYK_NAMED(de_beamfoil), msg, init_zero, G, Dim(-1, 1));
    v(VYK_NAMED(m1), msg, init_zero, G, 2);
    v(VYK_NAMED(recoi), msg, init_zero, e.nels, G);
    v(VYK_NAMED(kmax), msg, init_zero, G);
    v(VYK_NAMED(deltak), msg, init_zero, e.nels, e.max_isotopes, G);
    v(VYK_NAMED(maxdk), msg, init_zero, e.nels, G);
    v(VYK_NAMED(mindk), msg, init_zero, G);
    v(VYK_NAMED(sigfact), msg, init_zero, e.nels, e.max_isotopes, G);
    v(VYK_NAMED(z1), msg, init_zero, G, 2);
    v(VYK_NAMED(charge_state), msg, init_zero, G);
    v(VYK_NAMED(emax_inout), msg, init_zero, G, 2);
    v(VYK_NAMED(fsigfact), msg, init_zero, e.nels, e.max_isotopes, G);
    v(VYK_NAMED(fsigfact_ds), msg, init_true, e.nels, G, 2);
    v(VYK_NAMED(flag_calc_el), msg, init_zero, e.nels, G);
    v(VYK_NAMED(coth), msg, init_zero, G);
    v(VYK_NAMED(cothsq), msg, init_zero, G);
    v(VYK_NAMED(cothcub), msg, init_zero, G);
    v(VYK_NAMED(sith), msg, init_zero, G);
    v(VYK_NAMED(sith24), msg, init_zero, G);
    v(VYK_NAMED(sithsq), msg, init_zero, G);
    v(VYK_NAMED(cinc), msg, init_zero, G);
    v(VYK_NAMED(factg1), msg, init_zero, G);
    v(VYK_NAMED(factg2), msg, init_zero, G);
    v(VYK_NAMED(pi2_ain), msg, init_zero, G);
    v(VYK_NAMED(geometry), msg, init_zero, G);
    v(VYK_NAMED(trans_geo), msg, init_none, G);
}

}  // namespace vyk
