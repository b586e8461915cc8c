// Layer thicknesses and compositions: the layer structure as the fit and the simulation see
// it, the saved copies of the roughness and foil-thickness averaging, the shifts (dl_) and
// widths (sl_) of the Bayesian error analysis, and the copy handed to the PIXE library.
// l layer (0:max_layers where index 0 is the surface, else 1..max_layers), k structure
// (1 beam path, 2 outgoing path), e element (1..nels), m molecule (1..nmols), g geometry.
// Thicknesses in 1e15 at/cm². All zero at creation.
#pragma once

#include "model/array_list.hpp"
#include "model/model_extents.hpp"

namespace vyk {

struct LayerArrays {
    FArray<float, 1> thick_pixe;      // (0:max_layers) layer thicknesses handed to the PIXE library
    FArray<float, 2> amnt_pixe;       // (e, l) layer amounts handed to the PIXE library
    FArray<float, 2> thick;           // (0:max_layers, k) layer thickness
    FArray<float, 1> thick0;          // (0:max_layers) nominal thickness during roughness averaging
    FArray<float, 1> thick0_loop;     // (0:max_layers) thickness saved around the foil-thickness loop
    FArray<float, 1> p_thick_lay;     // (0:max_layers) weight of the current thickness value
    FArray<float, 1> dl_thick;        // (0:max_layers) shift of the thickness
    FArray<float, 1> sl_thick;        // (0:max_layers) width of the thickness
    FArray<float, 1> dl_formula;      // (11) shift of the equation variables t, a0..a9
    FArray<float, 1> sl_formula;      // (11) width of the equation variables
    FArray<float, 1> sl_thickr;       // (0:max_layers) saved copy of sl_thick
    FArray<float, 2> thick_int;       // (0:max_layers, k) depth of the bottom of layer l
    FArray<float, 3> amnt;            // (e, l, k) atomic fraction of element e in layer l
    FArray<float, 1> ethick;          // (max_layers) not used
    FArray<float, 2> eamnt;           // (e, l) whole-sample composition for the screening (column 1)
    FArray<int, 1> flagdx;            // (max_layers) work flags of the structure normalisation
    FArray<int, 1> nlayers_reached;   // (g) layer of the deepest depth of the last simulation
    FArray<int, 1> nlayers;           // (k) number of layers
    FArray<float, 3> layer_comp;      // (m, l, k) concentration of molecule m in layer l
    FArray<float, 2> dl_comp;         // (m, l) shift of the concentration
    FArray<float, 2> sl_comp;         // (m, l) width of the concentration
    FArray<float, 2> sl_compr;        // (m, l) saved copy of sl_comp
};

template <class V>
void visit_arrays(LayerArrays& s, V& v, const ModelExtents& e) {
    const Dim L0(0, e.max_layers);
    const long L = e.max_layers;
    v(VYK_NAMED(thick_pixe), msg, init_zero, L0);
    v(VYK_NAMED(amnt_pixe), msg, init_zero, e.nels, L);
    v(VYK_NAMED(thick), msg, init_zero, L0, 2);
    v(VYK_NAMED(thick0), msg, init_zero, L0);
    v(VYK_NAMED(thick0_loop), msg, init_zero, L0);
    v(VYK_NAMED(p_thick_lay), msg, init_zero, L0);
    v(VYK_NAMED(dl_thick), msg, init_zero, L0);
    v(VYK_NAMED(sl_thick), msg, init_zero, L0);
    v(VYK_NAMED(dl_formula), msg, init_zero, 11);
    v(VYK_NAMED(sl_formula), msg, init_zero, 11);
    v(VYK_NAMED(sl_thickr), msg, init_zero, L0);
    v(VYK_NAMED(thick_int), msg, init_zero, L0, 2);
    v(VYK_NAMED(amnt), msg, init_zero, e.nels, L, 2);
    v(VYK_NAMED(ethick), msg, init_zero, L);
    v(VYK_NAMED(eamnt), msg, init_zero, e.nels, L);
    v(VYK_NAMED(flagdx), msg, init_zero, L);
    v(VYK_NAMED(nlayers_reached), no_msg, init_zero, e.G);
    v(VYK_NAMED(nlayers), no_msg, init_zero, 2);
    v(VYK_NAMED(layer_comp), no_msg, init_zero, e.nmols, L, 2);
    v(VYK_NAMED(dl_comp), no_msg, init_zero, e.nmols, L);
    v(VYK_NAMED(sl_comp), no_msg, init_zero, e.nmols, L);
    v(VYK_NAMED(sl_compr), no_msg, init_zero, e.nmols, L);
}

}  // namespace vyk
