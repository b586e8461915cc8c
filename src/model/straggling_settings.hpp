// Straggling and depth-resolution settings per geometry: the Gaussian resolution kernel and
// its width, the straggling model and its scale, the shape of the energy spread, the
// per-element choice between calculated straggling and a depth-resolution table, the
// rescaling of such tables, the low-channel margin of the fitted regions, and a few switches
// of the same family. g geometry, e element (1..nels), j isotope slot, Z atomic number
// (1..92), k coefficient (1..4). All zero at creation, except factornil (-1, not yet given)
// and flag_force_roi (set by the geometry head reader before it is read).
#pragma once

#include "model/array_list.hpp"
#include "model/model_codes.hpp"
#include "model/model_extents.hpp"

namespace vyk {

struct StragglingSettings {
    FArray<float, 1> sigfwhm;             // (g) standard deviation of the kernel, channels
    FArray<float, 2> chucoef;             // (k, Z) Chu correction coefficients A1..A4
    FArray<float, 1> f_strag;             // (g) scale factor of the straggling width
    FArray<float, 2> f_depth;             // (g, e) scaling factor of the depth-resolution table
    FArray<float, 2> cte_depth;           // (g, e) constant of that rescaling, keV
    FArray<float, 1> bes;                 // (g) variance of the beam energy spread, keV²
    FArray<int, 2> convolution_mode_el;   // (g, e) ElementConvolution code 0..4 of the element
    FArray<int, 1> kernel_halfwidth;      // (g) half-width of the kernel, channels
    FArray<int, 2> depthres_nrows;        // (g, e) rows of the depth-resolution table
    FArray<int, 1> ch_low_margin;         // (g) start of the fitted regions above roi_start(g, 1)
    FArray<int, 1> ch_low_margin0;        // (g) base value of ch_low_margin
    FArray<int, 1> convolution_mode;      // (g) ConvolutionMode code 0..3 of the geometry
    FArray<int, 1> flag_bohr_strag;       // (g) 1 Bohr without correction, 0 Chu
    FArray<float, 1> strag_spare;         // (g) not used
    FArray<int, 1> strag_shape;           // (g) StragShape code: 1 Gaussian, 2 gamma-shaped
    FArray<bool, 3> f_d_ascatt;           // (e, j, g) angular-spread correction of the cross section
    FArray<bool, 1> flag_lowe;            // (g) low-energy correction of the sub-layer loop
    FArray<bool, 1> flag_third_moment;    // (g) never set by an input
    FArray<bool, 1> flag_force_roi;       // (g) region line begins with "force"
    FArray<float, 1> spec_cha;            // (g) charge ratio to the linked geometry
    FArray<float, 1> factornil;           // (g) weight of the non-ionising loss (< 0: not given)
};

template <class V>
void visit_arrays(StragglingSettings& s, V& v, const ModelExtents& e) {
    const long G = e.G;
    const long N = e.nels;
    v(VYK_NAMED(sigfwhm), msg, init_zero, G);
    v(VYK_NAMED(chucoef), msg, init_zero, 4, 92);
    v(VYK_NAMED(f_strag), msg, init_zero, G);
    v(VYK_NAMED(f_depth), msg, init_zero, G, N);
    v(VYK_NAMED(cte_depth), msg, init_zero, G, N);
    v(VYK_NAMED(bes), msg, init_zero, G);
    v(VYK_NAMED(convolution_mode_el), no_msg, init_zero, G, N);
    v(VYK_NAMED(kernel_halfwidth), no_msg, init_zero, G);
    v(VYK_NAMED(depthres_nrows), no_msg, init_zero, G, N);
    v(VYK_NAMED(ch_low_margin), no_msg, init_zero, G);
    v(VYK_NAMED(ch_low_margin0), no_msg, init_zero, G);
    v(VYK_NAMED(convolution_mode), no_msg, init_zero, G);
    v(VYK_NAMED(flag_bohr_strag), no_msg, init_zero, G);
    v(VYK_NAMED(strag_spare), no_msg, init_zero, G);
    v(VYK_NAMED(strag_shape), no_msg, init_zero, G);
    v(VYK_NAMED(f_d_ascatt), msg, init_zero, N, e.max_isotopes, G);
    v(VYK_NAMED(flag_lowe), msg, init_zero, G);
    v(VYK_NAMED(flag_third_moment), msg, init_zero, G);
    v(VYK_NAMED(flag_force_roi), no_msg, init_none, G);
    v(VYK_NAMED(spec_cha), msg, init_zero, G);
    v(VYK_NAMED(factornil), msg, init_value(-1.0), G);
}

}  // namespace vyk
