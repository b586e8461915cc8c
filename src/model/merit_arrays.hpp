// Figure-of-merit bookkeeping per spectrum: the per-spectrum figure of merit of the current
// state, of the best or reported state, and the copy that a rejected trial restores, with two
// arrays that no routine reads. g geometry. All zero at creation.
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
};

template <class V>
void visit_arrays(MeritArrays& s, V& v, const ModelExtents& e) {
    v(VYK_NAMED(chig), msg, init_zero, e.G);
    v(VYK_NAMED(chig0x), msg, init_zero, e.G);
    v(VYK_NAMED(chimin), msg, init_zero, e.G);
    v(VYK_NAMED(chi_iong), msg, init_zero, e.G);
    v(VYK_NAMED(chi_iongx), msg, init_zero, e.G);
}

}  // namespace vyk
