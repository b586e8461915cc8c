// Channel compression, parameter steps and forced region start, per geometry: the
// channel-compression factor of each spectrum, the shift and step width that the Bayesian
// analysis estimates for each geometry parameter, and the first region's start channel kept
// when the region line is forced. g geometry, k geometry parameter. All zero at creation.
#pragma once

#include "model/array_list.hpp"
#include "model/model_extents.hpp"

namespace vyk {

struct CompressionArrays {
    FArray<float, 1> xcmprfct;        // (g) data channels per simulated channel
    FArray<float, 2> dl_par;          // (g, k) shift of geometry parameter k
    FArray<float, 2> sl_par;          // (g, k) step width of geometry parameter k
    FArray<int, 1> roi_start_force;   // (g) first region start as written on a "force" line
};

template <class V>
void visit_arrays(CompressionArrays& s, V& v, const ModelExtents& e) {
    v(VYK_NAMED(xcmprfct), msg, init_zero, e.G);
    v(VYK_NAMED(dl_par), msg, init_zero, e.G, e.n_geo_params);
    v(VYK_NAMED(sl_par), msg, init_zero, e.G, e.n_geo_params);
    v(VYK_NAMED(roi_start_force), no_msg, init_zero, e.G);
}

}  // namespace vyk
