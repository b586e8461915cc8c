// Depth and concentration limits of molecules: where each molecule may occur (a depth window),
// how much of a layer it may make up, and the index lists of the molecules concerned. m
// molecule (1..nmols); the list counts are scalars of the structure reader. All zero at
// creation (a window 0..0 and no list entries until the structure file is read).
#pragma once

#include "model/array_list.hpp"
#include "model/model_extents.hpp"

namespace vyk {

struct MoleculeLimits {
    FArray<float, 1> mindepth;                // (m) top of the depth window (0 = surface)
    FArray<float, 1> maxdepth;                // (m) bottom of the window (1e32 = none)
    FArray<float, 1> minconc;                 // (m) lowest concentration in a layer of its window
    FArray<float, 1> maxconc;                 // (m) highest concentration (1 = no limit)
    FArray<int, 1> mols_conc_limits;          // molecules with a concentration limit
    FArray<int, 1> mols_depth_limits;         // molecules with a depth window
    FArray<int, 1> mols_whole_layer;          // molecules marked 'd' (fill whole layers)
    FArray<int, 1> mols_mixed;                // all other molecules
    FArray<bool, 1> flag_conc_limitsindepth;  // (m) limits apply only where the molecule is
};

template <class V>
void visit_arrays(MoleculeLimits& s, V& v, const ModelExtents& e) {
    const long M = e.nmols;
    v(VYK_NAMED(mindepth), msg, init_zero, M);
    v(VYK_NAMED(maxdepth), msg, init_zero, M);
    v(VYK_NAMED(minconc), msg, init_zero, M);
    v(VYK_NAMED(maxconc), msg, init_zero, M);
    v(VYK_NAMED(mols_conc_limits), no_msg, init_zero, M);
    v(VYK_NAMED(mols_depth_limits), no_msg, init_zero, M);
    v(VYK_NAMED(mols_whole_layer), no_msg, init_zero, M);
    v(VYK_NAMED(mols_mixed), no_msg, init_zero, M);
    v(VYK_NAMED(flag_conc_limitsindepth), msg, init_zero, M);
}

}  // namespace vyk
