// Fit-parameter variants, ranges and steps: the copies and auxiliary values that the fit and
// the Bayesian error analysis need when they change the fitted quantities in place. Suffix x:
// best state; r: state saved before a trial change; g: copy before a line search of the local
// search; prefix v: step of the local search. Also the ranges (chpar) and bounds (xparx) of
// the geometry parameters, the NDP background and the two switch tables of the profile
// options. k geometry parameter (1..n_geo_params), g geometry, i element, c polynomial
// coefficient (1..4), l layer, m molecule, s group, j element position, (r, q) roughness row
// and column. All zero at creation except fit_thick_layer and fit_amnt_layer (1).
#pragma once

#include "model/array_list.hpp"
#include "model/model_extents.hpp"

namespace vyk {

struct FitVariants {
    FArray<float, 2> exp_parx;       // (k, g) best geometry parameters
    FArray<float, 2> exp_parr;       // (k, g) saved geometry parameters
    FArray<float, 3> mspolyx;        // (i, c, g) best multiple-scattering coefficients
    FArray<float, 3> mspolyr;        // (i, c, g) saved coefficients
    FArray<float, 1> thickx;         // (l) best layer thickness
    FArray<float, 2> atconcx;        // (m, l) best concentrations
    FArray<float, 2> atconcg;        // (m, l) local-search copy of the concentrations
    FArray<float, 1> fvol_sphereg;   // (l) local-search copy of the inclusion fraction
    FArray<float, 1> thickr;         // (l) saved layer thickness
    FArray<float, 1> thickg;         // (l) local-search copy of the thickness
    FArray<float, 2> atconcr;        // (m, l) saved concentrations
    FArray<float, 2> roughparx;      // (r, q) best roughness table
    FArray<float, 2> roughparr;      // (r, q) saved roughness table
    FArray<float, 3> molcompx;       // (m, s, j) best amounts
    FArray<float, 3> molcompr;       // (m, s, j) saved amounts
    FArray<float, 3> molcompg;       // (m, s, j) local-search copy of the amounts
    FArray<float, 2> molsubcompx;    // (m, s) best group fractions
    FArray<float, 2> molsubcompr;    // (m, s) saved group fractions
    FArray<float, 2> molsubcompg;    // (m, s) local-search copy of the group fractions
    FArray<float, 2> moldensx;       // (m, s) best group densities
    FArray<float, 2> moldensr;       // (m, s) saved group densities
    FArray<float, 2> moldensg;       // (m, s) local-search copy of the group densities
    FArray<float, 2> vpar;           // (k, g) local-search step of exp_par
    FArray<float, 2> chpar;          // (k, g) fitting range of geometry parameter k
    FArray<float, 3> xparx;          // (g, k, 3) lower bound, upper bound, centre
    FArray<float, 1> vthick;         // (l) local-search step of the thickness
    FArray<float, 2> vamnt;          // (m, l) local-search step of the concentration
    FArray<float, 1> vfvol_sphere;   // (l) local-search step of the inclusion fraction
    FArray<float, 1> ndpback;        // (2) background of NDP spectra
    FArray<float, 1> vndpback;       // (2) local-search steps of the background
    FArray<float, 2> vrough;         // (r, q) local-search step of the roughness table
    FArray<float, 3> vmolcomp;       // (m, s, j) local-search step of a fitted amount
    FArray<float, 2> vmolsubcomp;    // (m, s) local-search step of a group fraction
    FArray<float, 2> vmoldens;       // (m, s) local-search step of a group density
    FArray<int, 1> fit_thick_layer;  // (l) thickness of layer l may be stepped
    FArray<int, 2> fit_amnt_layer;   // (m, l) concentration of m in layer l may be stepped
};

template <class V>
void visit_arrays(FitVariants& s, V& v, const ModelExtents& e) {
    const long G = e.G;
    const long K = e.n_geo_params;
    const long L = e.max_layers;
    const long M = e.nmols;
    const long S = e.max_submol;
    const long J = e.nels;
    const long RP = e.n_rough_params;
    v(VYK_NAMED(exp_parx), msg, init_zero, K, G);
    v(VYK_NAMED(exp_parr), msg, init_zero, K, G);
    v(VYK_NAMED(mspolyx), msg, init_zero, e.nels, 4, G);
    v(VYK_NAMED(mspolyr), msg, init_zero, e.nels, 4, G);
    v(VYK_NAMED(thickx), msg, init_zero, L);
    v(VYK_NAMED(atconcx), msg, init_zero, M, L);
    v(VYK_NAMED(atconcg), msg, init_zero, M, L);
    v(VYK_NAMED(fvol_sphereg), msg, init_zero, L);
    v(VYK_NAMED(thickr), msg, init_zero, L);
    v(VYK_NAMED(thickg), msg, init_zero, L);
    v(VYK_NAMED(atconcr), msg, init_zero, M, L);
    v(VYK_NAMED(roughparx), msg, init_zero, RP, L);
    v(VYK_NAMED(roughparr), msg, init_zero, RP, L);
    v(VYK_NAMED(molcompx), msg, init_zero, M, S, J);
    v(VYK_NAMED(molcompr), msg, init_zero, M, S, J);
    v(VYK_NAMED(molcompg), msg, init_zero, M, S, J);
    v(VYK_NAMED(molsubcompx), msg, init_zero, M, S);
    v(VYK_NAMED(molsubcompr), msg, init_zero, M, S);
    v(VYK_NAMED(molsubcompg), msg, init_zero, M, S);
    v(VYK_NAMED(moldensx), msg, init_zero, M, S);
    v(VYK_NAMED(moldensr), msg, init_zero, M, S);
    v(VYK_NAMED(moldensg), msg, init_zero, M, S);
    v(VYK_NAMED(vpar), msg, init_zero, K, G);
    v(VYK_NAMED(chpar), msg, init_zero, K, G);
    v(VYK_NAMED(xparx), msg, init_zero, G, K, 3);
    v(VYK_NAMED(vthick), msg, init_zero, L);
    v(VYK_NAMED(vamnt), msg, init_zero, M, L);
    v(VYK_NAMED(vfvol_sphere), msg, init_zero, L);
    v(VYK_NAMED(ndpback), msg, init_zero, 2);
    v(VYK_NAMED(vndpback), msg, init_zero, 2);
    v(VYK_NAMED(vrough), msg, init_zero, RP, L);
    v(VYK_NAMED(vmolcomp), msg, init_zero, M, S, J);
    v(VYK_NAMED(vmolsubcomp), msg, init_zero, M, S);
    v(VYK_NAMED(vmoldens), msg, init_zero, M, S);
    v(VYK_NAMED(fit_thick_layer), no_msg, init_value(1), L);
    v(VYK_NAMED(fit_amnt_layer), no_msg, init_value(1), M, L);
}

}  // namespace vyk
