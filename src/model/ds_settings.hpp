// Double-scattering settings per geometry: how the double-scattering background of each
// spectrum is obtained (calculated, from the cache of an earlier calculation, or read from a
// file), with its options, and two work tables of the calculation. None of these arrays has
// defined contents at creation: the geometry pre-scan and the geometry reader set the
// per-geometry defaults, and the rest is written only for geometries that ask for double
// scattering. g geometry, i element, n direction (1..5000) of the calculation.
#pragma once

#include <string>

#include "model/array_list.hpp"
#include "model/model_extents.hpp"

namespace vyk {

struct DsSettings {
    FArray<float, 1> a_cutoff;       // (g) cut-off scattering angle, radians
    FArray<float, 1> p_cutoff;       // (g) cut-off path ratio (>= 1)
    FArray<float, 1> xdmin_ds;       // (g) coarseness factor
    FArray<float, 1> ds_reject;      // (g) relative rejection threshold of the automatic calculation
    FArray<float, 1> ds_co;          // (g) final cut-off on path length vs single scattering
    FArray<float, 1> ds_corr;        // (g) scaling factor of the double-scattering spectrum
    FArray<float, 2> recoi1;         // (i, n) kinematic factor of the first event of a path
    FArray<float, 2> recoi2;         // (i, n) the same for the second event
    FArray<int, 1> np;               // (g) number of directions (even, <= 5000)
    FArray<int, 2> calc_ds;          // (g, 92) per-element treatment code
    FArray<std::string, 1> ds_file;  // (g) text(132): file of a double-scattering spectrum
    FArray<bool, 1> flag_ds_recalc;            // (g) calculated for the geometry
    FArray<bool, 1> flag_ds_file;              // (g) read from ds_file
    FArray<bool, 1> ds_cutoff_angle;           // (g) the cut-off cone reaches the surface
    FArray<bool, 1> flag_ds_no_particle_loss;  // (g) particle loss not calculated
    FArray<bool, 1> flag_ds_no_path_cutoff;    // (g) no path-length cut-off (ds_co unused)
    FArray<bool, 1> flag_ds_ms_thin_film;      // (g) "dsms"
    FArray<bool, 1> flag_ds_no_small_angles;   // (g) no paths below the cut-off angle
    FArray<bool, 1> flag_ds_auto;              // (g) automatic calculation (applies ds_reject)
    FArray<bool, 1> flag_ds_nolow;             // (g) option "nolow" of a level line
    FArray<bool, 1> flag_ds_from_file;         // (g) level "fast": reuse the cache file
    FArray<bool, 1> flag_foil_recoils;         // (g) recoils produced in the stopping foil
};

template <class V>
void visit_arrays(DsSettings& s, V& v, const ModelExtents& e) {
    const long G = e.G;
    v(VYK_NAMED(a_cutoff), msg, init_none, G);
    v(VYK_NAMED(p_cutoff), msg, init_none, G);
    v(VYK_NAMED(xdmin_ds), msg, init_none, G);
    v(VYK_NAMED(ds_reject), msg, init_none, G);
    v(VYK_NAMED(ds_co), msg, init_none, G);
    v(VYK_NAMED(ds_corr), msg, init_none, G);
    v(VYK_NAMED(recoi1), msg, init_none, e.nels, 5000);
    v(VYK_NAMED(recoi2), msg, init_none, e.nels, 5000);
    v(VYK_NAMED(np), msg, init_none, G);
    v(VYK_NAMED(calc_ds), msg, init_none, G, 92);
    // A text always holds its full length; blanks stand for "not given".
    v(VYK_NAMED(ds_file), msg, blank(132), G);
    v(VYK_NAMED(flag_ds_recalc), no_msg, init_none, G);
    v(VYK_NAMED(flag_ds_file), no_msg, init_none, G);
    v(VYK_NAMED(ds_cutoff_angle), no_msg, init_none, G);
    v(VYK_NAMED(flag_ds_no_particle_loss), no_msg, init_none, G);
    v(VYK_NAMED(flag_ds_no_path_cutoff), no_msg, init_none, G);
    v(VYK_NAMED(flag_ds_ms_thin_film), no_msg, init_none, G);
    v(VYK_NAMED(flag_ds_no_small_angles), no_msg, init_none, G);
    v(VYK_NAMED(flag_ds_auto), no_msg, init_none, G);
    v(VYK_NAMED(flag_ds_nolow), no_msg, init_none, G);
    v(VYK_NAMED(flag_ds_from_file), no_msg, init_none, G);
    v(VYK_NAMED(flag_foil_recoils), no_msg, init_none, G);
}

}  // namespace vyk
