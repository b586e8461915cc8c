// Geometry parameters, foils, dead layer, beam foil and active layer, per geometry: the eleven
// fit parameters exp_par(k, g), the detector's solid angle, and the absorbing layers on the
// particles' way (stopping foil in front of the detector, dead layer, beam foil, active layer)
// with the foil energy grid and its energy-loss and straggling tables.
// g geometry, k fit parameter (1..n_geo_params), f foil layer (1..max_foil_layers),
// j element slot of a layer (1..92), e foil-grid point (0..nener_foil), t active-layer
// thickness entry (1..nmols_stop_count), i element of the sample. All zero at creation,
// file_thick_active blank.
#pragma once

#include <string>

#include "model/array_list.hpp"
#include "model/model_codes.hpp"
#include "model/model_extents.hpp"

namespace vyk {

struct GeometryFoils {
    FArray<int, 1> loop_deltfoil_n;    // (g) number of active-layer thicknesses
    FArray<float, 3> deltfoil;         // (0:nener_foil, g, t) energy loss in front of the detector
    FArray<float, 2> p_thick_active;   // (g, t) weight of active-layer thickness t
    FArray<bool, 1> loop_function;     // (g) simulated as a weighted sum over thicknesses t
    FArray<float, 2> exp_par;          // (k, g) the eleven geometry fit parameters, slot k an ExpPar name
    FArray<float, 1> omega;            // (g) detector solid angle, msr
    FArray<bool, 1> flag_single_isotope;  // (i) element taken as a single isotope
    FArray<float, 1> afoil;            // (g) step of the foil energy grid
    FArray<float, 1> bfoil;            // (g) offset of the foil energy grid
    FArray<float, 1> emaxfoil;         // (g) highest energy of the foil grid
    FArray<float, 1> eminfoil;         // (g) lowest energy of the foil grid (NRA)
    FArray<float, 2> thfoil;           // (g, f) thickness of stopping-foil layer f
    FArray<float, 2> inhfoil;          // (g, f) thickness inhomogeneity of layer f
    FArray<float, 3> cpfoil;           // (j, g, f) amount of element slot j
    FArray<float, 3> mfoil;            // (j, g, f) mass (u) of element slot j
    FArray<float, 1> thdead;           // (g) dead-layer thickness
    FArray<float, 2> thick_active;     // (g, t) active-layer thickness t
    FArray<float, 2> cpdead;           // (j, g) amount of dead-layer element slot j
    FArray<float, 2> mdead;            // (j, g) mass of dead-layer element slot j
    FArray<float, 2> thbeamfoil;       // (g, f) thickness of beam-foil layer f
    FArray<float, 3> cpbeamfoil;       // (j, g, f) amount of beam-foil element slot j
    FArray<float, 3> mbeamfoil;        // (j, g, f) mass of beam-foil element slot j
    FArray<float, 2> tschalar_foil;    // (0:nener_foil, g) foil straggling table
    FArray<float, 2> stragg2_foil;     // (0:nener_foil, g) squared energy spread through the foil
    FArray<int, 1> nlayfoil;           // (g) layers of the stopping foil (0 = none)
    FArray<int, 2> nelsfoil;           // (g, f) elements of foil layer f
    FArray<int, 3> zfoil;              // (j, g, f) atomic number of element slot j
    FArray<int, 1> nelsdead;           // (g) elements of the dead layer
    FArray<int, 2> zdead;              // (j, g) atomic number of dead-layer slot j
    FArray<int, 1> nlaybeamfoil;       // (g) layers of the beam foil (0 = none)
    FArray<int, 2> nelsbeamfoil;       // (g, f) elements of beam-foil layer f
    FArray<int, 3> zbeamfoil;          // (j, g, f) atomic number of beam-foil slot j
    FArray<bool, 1> flag_thick_active;          // (g) thicknesses from file_thick_active
    FArray<std::string, 1> file_thick_active;   // (g) text(132): distribution file
    FArray<int, 3> beamfoil2nelstot;   // (j, g, f) place of the slot in the total element list
    FArray<int, 3> foil2nelstot;       // (j, g, f) the same for the stopping foil
    FArray<int, 2> dead2nelstot;       // (j, g) the same for the dead layer
    FArray<int, 1> active2nelstot;     // (g) place of the active layer's element
};

template <class V>
void visit_arrays(GeometryFoils& s, V& v, const ModelExtents& e) {
    const long G = e.G;
    const Dim E(0, e.nener_foil);
    const long T = e.nmols_stop_count;
    const long F = e.max_foil_layers;
    v(VYK_NAMED(loop_deltfoil_n), msg, init_zero, G);
    v(VYK_NAMED(deltfoil), msg, init_zero, E, G, T);
    v(VYK_NAMED(p_thick_active), msg, init_zero, G, T);
    v(VYK_NAMED(loop_function), msg, init_zero, G);
    v(VYK_NAMED(exp_par), msg, init_zero, e.n_geo_params, G);
    v(VYK_NAMED(omega), msg, init_zero, G);
    v(VYK_NAMED(flag_single_isotope), no_msg, init_zero, e.nels);
    v(VYK_NAMED(afoil), msg, init_zero, G);
    v(VYK_NAMED(bfoil), msg, init_zero, G);
    v(VYK_NAMED(emaxfoil), msg, init_zero, G);
    v(VYK_NAMED(eminfoil), msg, init_zero, G);
    v(VYK_NAMED(thfoil), msg, init_zero, G, F);
    v(VYK_NAMED(inhfoil), msg, init_zero, G, F);
    v(VYK_NAMED(cpfoil), msg, init_zero, 92, G, F);
    v(VYK_NAMED(mfoil), msg, init_zero, 92, G, F);
    v(VYK_NAMED(thdead), msg, init_zero, G);
    v(VYK_NAMED(thick_active), msg, init_zero, G, T);
    v(VYK_NAMED(cpdead), msg, init_zero, 92, G);
    v(VYK_NAMED(mdead), msg, init_zero, 92, G);
    v(VYK_NAMED(thbeamfoil), msg, init_zero, G, F);
    v(VYK_NAMED(cpbeamfoil), msg, init_zero, 92, G, F);
    v(VYK_NAMED(mbeamfoil), msg, init_zero, 92, G, F);
    v(VYK_NAMED(tschalar_foil), msg, init_zero, E, G);
    v(VYK_NAMED(stragg2_foil), msg, init_zero, E, G);
    v(VYK_NAMED(nlayfoil), msg, init_zero, G);
    v(VYK_NAMED(nelsfoil), msg, init_zero, G, F);
    v(VYK_NAMED(zfoil), msg, init_zero, 92, G, F);
    v(VYK_NAMED(nelsdead), msg, init_zero, G);
    v(VYK_NAMED(zdead), msg, init_zero, 92, G);
    v(VYK_NAMED(nlaybeamfoil), msg, init_zero, G);
    v(VYK_NAMED(nelsbeamfoil), msg, init_zero, G, F);
    v(VYK_NAMED(zbeamfoil), msg, init_zero, 92, G, F);
    v(VYK_NAMED(flag_thick_active), msg, init_zero, G);
    v(VYK_NAMED(file_thick_active), msg, blank(132), G);
    v(VYK_NAMED(beamfoil2nelstot), msg, init_zero, 92, G, F);
    v(VYK_NAMED(foil2nelstot), msg, init_zero, 92, G, F);
    v(VYK_NAMED(dead2nelstot), msg, init_zero, 92, G);
    v(VYK_NAMED(active2nelstot), msg, init_zero, G);
}

}  // namespace vyk
