// PIXE, NRA and NRP settings per geometry: the uncertainty of measured PIXE line areas and
// the geometry's place among the PIXE geometries; the nuclear reaction of an NRA or NDP
// spectrum (Q value, particle masses and atomic numbers, kinematic coefficients, the element
// that carries it) and the NDP cross section; the facts of an NRP yield curve; the element of
// a SIMS spectrum. g geometry, p reaction particle (1 beam, 2 target, 3 detected product,
// 4 residual nucleus). All zero at creation.
#pragma once

#include "model/array_list.hpp"
#include "model/model_extents.hpp"

namespace vyk {

struct ReactionSettings {
    FArray<float, 1> errorpixeiong;    // (g) relative uncertainty of measured PIXE line areas
    FArray<int, 1> iongpixe;           // (g) place among the PIXE geometries, from 0
    FArray<float, 1> anra;             // (g) kinematic coefficient A of the reaction
    FArray<float, 1> bnra;             // (g) kinematic coefficient B, MeV
    FArray<float, 1> cnra;             // (g) kinematic coefficient C
    FArray<float, 1> qnra;             // (g) Q value, keV
    FArray<float, 2> mnra;             // (g, p) mass of reaction particle p
    FArray<int, 1> iel_reaction;       // (g) element that carries the reaction
    FArray<int, 2> znra;               // (g, p) atomic number of reaction particle p (3, 4)
    FArray<int, 1> iel_sims;           // (g) element of a SIMS spectrum
    FArray<float, 1> emaxnrp;          // (g) highest beam energy of the NRP yield curve
    FArray<float, 1> nrp_reswidth;     // (g) resonance width, keV
    FArray<float, 1> nrp_yield0;       // (g) initial yield of the NRP curve
    FArray<int, 1> pointer_nrp_iong;   // (g) place among the NRP and SIMS spectra, from 1
    FArray<bool, 1> flag_nrp_yield0;   // (g) the data file began with the "yield" line
    FArray<float, 1> sigma_ndp;        // (g) NDP cross section, mb
};

template <class V>
void visit_arrays(ReactionSettings& s, V& v, const ModelExtents& e) {
    const long G = e.G;
    v(VYK_NAMED(errorpixeiong), msg, init_zero, G);
    v(VYK_NAMED(iongpixe), msg, init_zero, G);
    v(VYK_NAMED(anra), msg, init_zero, G);
    v(VYK_NAMED(bnra), msg, init_zero, G);
    v(VYK_NAMED(cnra), msg, init_zero, G);
    v(VYK_NAMED(qnra), msg, init_zero, G);
    v(VYK_NAMED(mnra), msg, init_zero, G, 4);
    v(VYK_NAMED(iel_reaction), no_msg, init_zero, G);
    v(VYK_NAMED(znra), no_msg, init_zero, G, 4);
    v(VYK_NAMED(iel_sims), no_msg, init_zero, G);
    v(VYK_NAMED(emaxnrp), msg, init_zero, G);
    v(VYK_NAMED(nrp_reswidth), msg, init_zero, G);
    v(VYK_NAMED(nrp_yield0), msg, init_zero, G);
    v(VYK_NAMED(pointer_nrp_iong), msg, init_zero, G);
    v(VYK_NAMED(flag_nrp_yield0), msg, init_zero, G);
    v(VYK_NAMED(sigma_ndp), no_msg, init_zero, G);
}

}  // namespace vyk
