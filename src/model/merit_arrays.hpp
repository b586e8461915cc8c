// Figure-of-merit bookkeeping per spectrum: the per-spectrum figure of merit of the current
// state, of the best or reported state, and the copy that a rejected trial restores, with two
// arrays that no routine reads, and the two levels of a logarithmic SIMS profile's compared
// data. g geometry. All zero at creation.
#pragma once

#include "model/array_list.hpp"
#include "model/model_extents.hpp"

namespace vyk {

struct MeritArrays {
    FArray<float, 1> chig;       // (g) figure of merit of the current state
    FArray<float, 1> chig0x;     // (g) of the best or final state (the one reported)
    FArray<float, 1> chimin;     // (g) estimate from the counting noise alone (not read)
    FArray<float, 1> chi_iong;   // (g) not used
    FArray<float, 1> chi_iongx;  // (g) copy of chig that a rejected trial restores
    // (g) logarithmic SIMS: the floor of the points of the measured profile, and the logarithm
    // from which a point counts as one of them (set with the compared data, set_sims_log_levels)
    FArray<float, 1> sims_log_floor;
    FArray<float, 1> sims_log_profile_level;
};

template <class V>
void visit_arrays(MeritArrays& s, V& v, const ModelExtents& e) {
    v(VYK_NAMED(chig), msg, init_zero, e.G);
    v(VYK_NAMED(chig0x), msg, init_zero, e.G);
    v(VYK_NAMED(chimin), msg, init_zero, e.G);
    v(VYK_NAMED(chi_iong), msg, init_zero, e.G);
    v(VYK_NAMED(chi_iongx), msg, init_zero, e.G);
    v(VYK_NAMED(sims_log_floor), msg, init_zero, e.G);
    v(VYK_NAMED(sims_log_profile_level), msg, init_zero, e.G);
}

}  // namespace vyk
