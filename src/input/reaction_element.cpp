/*
 * Keys the current geometry to one element slot by a three-way branch: RBS searches the masses,
 * ERDA searches the names for the detected particle, and a geometry of neither kind has only its
 * recoil cleared.
 */
#include "input/reaction_element.hpp"

#include "input/structure_file.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/run_settings.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk {

void geo_reaction_element() {
    const int g = run_state.iong;
    const int nels = dimension_counts.nels;
    ElementTables& el = model.elem;
    Kinematics& kin = model.kin;

    if (model.kind.flag_rbs(g)) {
        el.iel_recoil(g) = 0;
        float heaviest = 0.0f;
        // The strict comparison keeps the first of equally heavy elements.
        for (int e = 1; e <= nels; ++e)
            if (el.m(e) > heaviest) {
                heaviest = el.m(e);
                el.iel_target(g) = e;
            }
        return;
    }
    if (!model.kind.flag_erda(g)) {
        el.iel_recoil(g) = 0;
        return;
    }

    const std::string particle = fixed(model.text.particle_name(g, 2), 5);
    int recoil = 0;
    // Both names are brought to five characters so that padding cannot spoil the match; if a name
    // is listed twice, the last slot wins.
    for (int e = 1; e <= nels; ++e)
        if (fixed(element_list.element_names[static_cast<std::size_t>(e)], 5) == particle)
            recoil = e;
    el.iel_recoil(g) = recoil;
    if (recoil == 0) {
        const std::string msg = " ERDA recoil " + particle + " in geometry " + fmt_i(g, 2) +
                                " not in STR file. Aborting.";
        log_line(msg);
        screen(msg);
        stop_run(" ");
    }
    el.iel_target(g) = recoil;
    // This geometry's switches are all cleared first, so that only the isotopes of the recoil stay
    // on.
    for (int k = kin.fsigfact.lbound(1); k <= kin.fsigfact.ubound(1); ++k)
        for (int i = kin.fsigfact.lbound(2); i <= kin.fsigfact.ubound(2); ++i)
            kin.fsigfact(k, i, g) = false;
    for (int i = 1; i <= el.n_isotopes(recoil); ++i) kin.fsigfact(recoil, i, g) = true;
    kin.flag_calc_el(recoil, g) = true;
}

}  // namespace vyk
