// Roughness and layer distributions: the roughness parameter table with its fit switches and
// Bayesian statistics, the discrete thickness distributions of the layer distribution files,
// the gamma distributions of rough layers, the inclusion volume fraction per layer and the
// per-layer flags of the averaging; then the per-geometry fit switches of the geometry
// parameters and a per-layer flag of the sub-layer set-up. l layer (1..max_layers), i point
// of a distribution (1..n_gamma_points), s segment, d delta of a distribution file, (k, c) row
// and column of the roughness table, g geometry. All zero at creation except rough_npoints (1)
// and the three texts (blank).
#pragma once

#include <string>

#include "model/array_list.hpp"
#include "model/model_extents.hpp"

namespace vyk {

struct RoughnessArrays {
    FArray<float, 1> step_gamma;             // (0:max_layers) finest thickness step of the gamma points
    FArray<float, 2> x_gamma_center;         // (l, 2·n_gamma_points+10) interval midpoints (fractions)
    FArray<float, 2> x_gamma_limits;         // (l, 0:2·n_gamma_points+10) interval boundaries
    FArray<float, 1> alfa_gamma;             // (l) shape of the gamma distribution
    FArray<float, 1> beta_gamma;             // (l) rate of the gamma distribution
    FArray<float, 2> x1_segment_roughdist;   // (l, s) start thickness of segment s
    FArray<float, 2> p1_segment_roughdist;   // (l, s) density at the start of segment s
    FArray<float, 2> x2_segment_roughdist;   // (l, s) end thickness of segment s
    FArray<float, 2> p2_segment_roughdist;   // (l, s) density at the end of segment s
    FArray<float, 2> x_delta_roughdist;      // (l, d) thickness of delta d
    FArray<float, 2> p_delta_roughdist;      // (l, d) weight of delta d
    FArray<float, 2> thick_lay_roughdist;    // (l, i) thickness of point i
    FArray<float, 2> p_thick_lay_roughdist;  // (l, i) probability of point i
    FArray<float, 2> roughpar;               // (k, c) roughness parameter table
    FArray<float, 2> dl_roughpar;            // (k, c) shift of roughpar
    FArray<float, 2> sl_roughpar;            // (k, c) width of roughpar
    FArray<float, 2> mcmrough;               // (k, c) chain mean of roughpar
    FArray<float, 2> mcsrough;               // (k, c) chain standard deviation of roughpar
    FArray<float, 1> mcmformula;             // (11) chain mean of the formula parameters
    FArray<float, 1> mcsformula;             // (11) chain standard deviation of them
    FArray<float, 1> fvol_sphere;            // (l) volume fraction of inclusions
    FArray<float, 1> aux_roughdist;          // (i) probabilities saved during the local search
    FArray<float, 2> v_roughdist;            // (l, i) local-search step of p_thick_lay_roughdist
    FArray<float, 1> xdiv_roughdist;         // (l) division factor of the point spacing
    FArray<int, 2> fit_roughpar;             // (k, c) 1 = roughpar(k, c) is fitted
    FArray<int, 1> fit_rough_options;        // (l) roughness fit switch of the profile options
    FArray<int, 1> fit_fvol;                 // (l) 1 = fvol_sphere(l) is fitted
    FArray<int, 1> fit_fvol_options;         // (l) inclusion fit switch of the profile options
    FArray<int, 1> rough_npoints;            // (l) points of the thickness distribution (1 = none)
    FArray<int, 1> nseg_roughdist;           // (l) segment lines read
    FArray<int, 1> ndelta_roughdist;         // (l) delta lines read
    FArray<int, 1> nmin_roughdist;           // (l) minimum points per segment
    FArray<bool, 1> flag_rough_layer;        // (l) averaged over a thickness distribution
    FArray<bool, 1> flag_gamma_layer;        // (l) uses the gamma distribution
    FArray<bool, 1> flag_roughdist;          // (l) distribution from its file
    FArray<std::string, 1> file_roughdist;   // (l) text(132): distribution file
    FArray<std::string, 1> mode_roughdist;   // (l) text(1): "t" thicknesses, else deviations
    FArray<std::string, 1> units_roughdist;  // (l) text(12): "nm" or "1e15at/cm2"
    FArray<bool, 2> fit_par;                 // (k, g) geometry parameter k is fitted
    FArray<bool, 1> flag_formula_split;      // (l) a sub-layer of layer l was split
};

template <class V>
void visit_arrays(RoughnessArrays& s, V& v, const ModelExtents& e) {
    const long L = e.max_layers;
    const long NG = e.n_gamma_points;
    const long RP = e.n_rough_params;
    const long SEG = e.max_segments_roughdist;
    const long DEL = e.max_deltas_roughdist;
    v(VYK_NAMED(step_gamma), msg, init_zero, Dim(0, L));
    v(VYK_NAMED(x_gamma_center), msg, init_zero, L, 2 * NG + 10);
    v(VYK_NAMED(x_gamma_limits), msg, init_zero, L, Dim(0, 2 * NG + 10));
    v(VYK_NAMED(alfa_gamma), msg, init_zero, L);
    v(VYK_NAMED(beta_gamma), msg, init_zero, L);
    v(VYK_NAMED(x1_segment_roughdist), msg, init_zero, L, SEG);
    v(VYK_NAMED(p1_segment_roughdist), msg, init_zero, L, SEG);
    v(VYK_NAMED(x2_segment_roughdist), msg, init_zero, L, SEG);
    v(VYK_NAMED(p2_segment_roughdist), msg, init_zero, L, SEG);
    v(VYK_NAMED(x_delta_roughdist), msg, init_zero, L, DEL);
    v(VYK_NAMED(p_delta_roughdist), msg, init_zero, L, DEL);
    v(VYK_NAMED(thick_lay_roughdist), msg, init_zero, L, NG);
    v(VYK_NAMED(p_thick_lay_roughdist), msg, init_zero, L, NG);
    v(VYK_NAMED(roughpar), msg, init_zero, RP, L);
    v(VYK_NAMED(dl_roughpar), msg, init_zero, RP, L);
    v(VYK_NAMED(sl_roughpar), msg, init_zero, RP, L);
    v(VYK_NAMED(mcmrough), msg, init_zero, RP, L);
    v(VYK_NAMED(mcsrough), msg, init_zero, RP, L);
    v(VYK_NAMED(mcmformula), msg, init_zero, 11);
    v(VYK_NAMED(mcsformula), msg, init_zero, 11);
    v(VYK_NAMED(fvol_sphere), msg, init_zero, L);
    v(VYK_NAMED(aux_roughdist), msg, init_zero, NG);
    v(VYK_NAMED(v_roughdist), msg, init_zero, L, NG);
    v(VYK_NAMED(xdiv_roughdist), no_msg, init_zero, L);
    v(VYK_NAMED(fit_roughpar), no_msg, init_zero, RP, L);
    v(VYK_NAMED(fit_rough_options), no_msg, init_zero, L);
    v(VYK_NAMED(fit_fvol), no_msg, init_zero, L);
    v(VYK_NAMED(fit_fvol_options), no_msg, init_zero, L);
    v(VYK_NAMED(rough_npoints), no_msg, init_value(1), L);
    v(VYK_NAMED(nseg_roughdist), no_msg, init_zero, L);
    v(VYK_NAMED(ndelta_roughdist), no_msg, init_zero, L);
    v(VYK_NAMED(nmin_roughdist), no_msg, init_zero, L);
    v(VYK_NAMED(flag_rough_layer), no_msg, init_zero, L);
    v(VYK_NAMED(flag_gamma_layer), no_msg, init_zero, L);
    v(VYK_NAMED(flag_roughdist), no_msg, init_zero, L);
    v(VYK_NAMED(file_roughdist), msg, blank(132), L);
    v(VYK_NAMED(mode_roughdist), msg, blank(1), L);
    v(VYK_NAMED(units_roughdist), msg, blank(12), L);
    v(VYK_NAMED(fit_par), no_msg, init_zero, e.n_geo_params, e.G);
    v(VYK_NAMED(flag_formula_split), no_msg, init_zero, L);
}

}  // namespace vyk
