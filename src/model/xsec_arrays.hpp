// Non-Rutherford, SigmaCalc, screening and efficiency arrays: tabulated cross sections per
// element and geometry (for SIMS geometries the sensitivity curve), the SigmaCalc tables, the
// bookkeeping of fitted cross-section or sensitivity points, one screening-correction curve,
// the detector-efficiency grid, and the per-geometry switches of the "resonance" convolution
// and of the angular-spread corrections. k point of a table (0 the anchor at energy 0, where
// the shape has it), j element (1..nels), g geometry, p particle (1 beam, 2 detected).
// All zero at creation, sigmacalc_text blank.
#pragma once

#include <algorithm>
#include <string>

#include "model/array_list.hpp"
#include "model/model_extents.hpp"

namespace vyk {

struct XsecArrays {
    FArray<float, 3> xnr;                  // (0:max_nonruth_points, j, g) energy of point k, keV
    FArray<float, 4> xe_sc;                // (i, j, g, p) energy of point i of the SigmaCalc table
    FArray<float, 1> aux_xnr;              // (k) scratch: energies while a table is sorted
    FArray<float, 3> ynr;                  // (0:max_nonruth_points, j, g) value at xnr
    FArray<float, 1> aux_ynr;              // (k) scratch: values while a table is sorted
    FArray<float, 3> yintnr;               // (0:max_nonruth_points, j, g) running integral of ynr
    FArray<float, 3> dl_ynr;               // (k, j, g) shift of fitted point k
    FArray<float, 3> sl_ynr;               // (k, j, g) width of fitted point k
    FArray<float, 1> ynrx;                 // (k) best copy of the fitted points
    FArray<float, 1> ynrr;                 // (k) saved copy of the fitted points
    FArray<float, 1> factor_x_as;          // (g) cross-section / kinematic angular-spread factor
    FArray<float, 1> factor_s_as;          // (g) stopping angular-spread factor
    FArray<float, 2> dynr;                 // (k, g) local-search step of point k
    FArray<float, 1> effi_emin;            // (g) first energy of the efficiency grid
    FArray<float, 1> effi_step;            // (g) step of the efficiency grid
    FArray<float, 3> vals_sigma_function;  // (g, k, 3) SIMS sensitivity coefficient, bounds
    FArray<float, 2> v_sigma_function;     // (g, k) local-search step of coefficient k
    FArray<float, 1> s_screenfile;         // (0:n_scn_points) one screening-correction curve
    FArray<int, 2> nnr;                    // (j, g) points of the table (0 = none)
    FArray<int, 1> n_s_as;                 // (g) rows of the stopping angular-spread table
    FArray<int, 1> innr;                   // (k) indices of the fitted points
    FArray<int, 1> effi_npts;              // (g) points of the efficiency grid
    FArray<int, 3> sigmacalc_nangles;      // (j, g, p) angles of the SigmaCalc table
    FArray<int, 3> sigmacalc_nenergies;    // (j, g, p) energies kept from it
    FArray<int, 2> sigmacalc_nord;         // (j, g) not used
    FArray<int, 2> change_sigma_function;  // (g, max(3, max_nonruth_points)) fit switch of entry k
    FArray<int, 1> aux_index;              // (max(16928, max_nonruth_points)) sort permutation
    FArray<bool, 2> flag_nonruth;          // (j, g) non-Rutherford cross section in use
    FArray<bool, 2> flag_resonance;        // (j, g) "resonance" convolution for the element
    FArray<bool, 1> flag_resonance_geo;    // (g) some element has flag_resonance
    FArray<bool, 1> flag_nores;            // (g) "nores" without element names
    FArray<bool, 2> flag_nores_el;         // (j, g) element excluded by "nores"
    FArray<bool, 1> flag_allres;           // (g) "allres" without element names
    FArray<bool, 2> flag_allres_el;        // (j, g) element given the convolution by "allres"
    FArray<bool, 1> flag_k_as;             // (g) kinematic-factor angular-spread table built
    FArray<bool, 1> flag_x_as;             // (g) cross-section angular-spread table built
    FArray<bool, 1> flag_s_as;             // (g) stopping angular-spread table built
    FArray<bool, 2> recalc_iong_xnr;       // (k, g) a fitted point changes the spectrum
    FArray<bool, 1> effi_flag;             // (g) the geometry has a detector efficiency
    FArray<bool, 3> sigmacalc;             // (j, g, p) SigmaCalc table read and in use
    FArray<bool, 1> flag_function_data;    // (g) the file is a sensitivity function file
    FArray<bool, 1> flag_fit_sigma_data;   // (g) a point line carries a fit switch
    FArray<std::string, 3> sigmacalc_text; // (j, g, p) text(25): SigmaCalc data file name
    FArray<bool, 1> f_ebsfiles;            // (g) "ebsfiles" names a SigmaCalc index
};

template <class V>
void visit_arrays(XsecArrays& s, V& v, const ModelExtents& e) {
    const long G = e.G;
    const long N = e.nels;
    const long P = e.max_nonruth_points;
    const Dim P0(0, P);
    v(VYK_NAMED(xnr), msg, init_zero, P0, N, G);
    v(VYK_NAMED(xe_sc), msg, init_zero, P, N, G, 2);
    v(VYK_NAMED(aux_xnr), msg, init_zero, P);
    v(VYK_NAMED(ynr), msg, init_zero, P0, N, G);
    v(VYK_NAMED(aux_ynr), msg, init_zero, P);
    v(VYK_NAMED(yintnr), msg, init_zero, P0, N, G);
    v(VYK_NAMED(dl_ynr), msg, init_zero, P, N, G);
    v(VYK_NAMED(sl_ynr), msg, init_zero, P, N, G);
    v(VYK_NAMED(ynrx), msg, init_zero, P);
    v(VYK_NAMED(ynrr), msg, init_zero, P);
    v(VYK_NAMED(factor_x_as), msg, init_zero, G);
    v(VYK_NAMED(factor_s_as), msg, init_zero, G);
    v(VYK_NAMED(dynr), msg, init_zero, P, G);
    v(VYK_NAMED(effi_emin), msg, init_zero, G);
    v(VYK_NAMED(effi_step), msg, init_zero, G);
    v(VYK_NAMED(vals_sigma_function), msg, init_zero, G, 3, 3);
    v(VYK_NAMED(v_sigma_function), msg, init_zero, G, 3);
    v(VYK_NAMED(s_screenfile), msg, init_zero, Dim(0, e.n_scn_points));
    v(VYK_NAMED(nnr), no_msg, init_zero, N, G);
    v(VYK_NAMED(n_s_as), msg, init_zero, G);
    v(VYK_NAMED(innr), msg, init_zero, P);
    v(VYK_NAMED(effi_npts), msg, init_zero, G);
    v(VYK_NAMED(sigmacalc_nangles), msg, init_zero, N, G, 2);
    v(VYK_NAMED(sigmacalc_nenergies), msg, init_zero, N, G, 2);
    v(VYK_NAMED(sigmacalc_nord), msg, init_zero, N, G);
    v(VYK_NAMED(change_sigma_function), msg, init_zero, G, std::max(3L, P));
    v(VYK_NAMED(aux_index), no_msg, init_zero, std::max(16928L, P));
    v(VYK_NAMED(flag_nonruth), no_msg, init_zero, N, G);
    v(VYK_NAMED(flag_resonance), no_msg, init_zero, N, G);
    v(VYK_NAMED(flag_resonance_geo), no_msg, init_zero, G);
    v(VYK_NAMED(flag_nores), no_msg, init_zero, G);
    v(VYK_NAMED(flag_nores_el), no_msg, init_zero, N, G);
    v(VYK_NAMED(flag_allres), no_msg, init_zero, G);
    v(VYK_NAMED(flag_allres_el), no_msg, init_zero, N, G);
    v(VYK_NAMED(flag_k_as), no_msg, init_zero, G);
    v(VYK_NAMED(flag_x_as), no_msg, init_zero, G);
    v(VYK_NAMED(flag_s_as), no_msg, init_zero, G);
    v(VYK_NAMED(recalc_iong_xnr), msg, init_zero, P, G);
    v(VYK_NAMED(effi_flag), msg, init_zero, G);
    v(VYK_NAMED(sigmacalc), msg, init_zero, N, G, 2);
    v(VYK_NAMED(flag_function_data), msg, init_zero, G);
    v(VYK_NAMED(flag_fit_sigma_data), msg, init_zero, G);
    // Its failure message names the logical table of the same shape.
    v(VYK_NAMED(sigmacalc_text), msg_as("sigmacalc"), blank(25), N, G, 2);
    v(VYK_NAMED(f_ebsfiles), msg, init_zero, G);
}

}  // namespace vyk
