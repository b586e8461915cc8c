/*
 * Turns the kind flags of the current spectrum into element loop bounds; a kind about one element
 * gives first == last, so the same loop serves all.
 */
#include "sim/element_range.hpp"

#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/run_settings.hpp"

namespace vyk {

void data_point_range(int& first, int& last) {
    const int g = run_state.iong;
    const auto& kind = model.kind;
    if (kind.flag_rbs(g)) {
        first = 1;
        last = dimension_counts.nels;
    } else if (kind.flag_erda(g)) {
        first = last = model.elem.iel_recoil(g);
    } else if (kind.flag_nra(g) || kind.flag_nrp(g)) {
        first = last = model.reac.iel_reaction(g);
    }
}

}  // namespace vyk
