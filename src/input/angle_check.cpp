/*
 * Stops the run on angles the experiment cannot have, then converts the accepted ones from degrees
 * to radians in place. check_geo_angles first calls refuse_impossible_angles, whose limits are in
 * degrees, and overwrites the model's values only after that.
 */
#include "input/angle_check.hpp"

#include <cmath>

#include "input/geometry_record.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/defaults.hpp"
#include "model/higher_tier_steps.hpp"
#include "model/run_settings.hpp"
#include "util/messages.hpp"
#include "util/value_domain.hpp"

namespace vyk {

void refuse_impossible_angles(int g) {
    const FArray<float, 2>& p = model.geo.exp_par;
    const float theta = p(ExpPar::theta, g);
    const float alpha = p(ExpPar::alpha, g);
    const float beta = p(ExpPar::beta, g);
    const std::string file = geo_file_name(g);
    // Each stop names the line the angle was read from (or the geometry file).
    if (std::fabs(alpha) >= 90.0f)
        refuse_at(value_place(&p(ExpPar::alpha, g), file),
                  "incidence angle " + value_text(alpha) + " degrees:   Missed the target!");
    // Points at the model's own entry, not at a local copy, because value_place finds the input
    // line by that address.
    const float* angle = nullptr;
    switch (model.kin.geometry(g)) {
    // For example, theta = 170 with alpha = 80 differs by exactly 90 and stops the run.
    case 1: if (std::fabs(theta - alpha) == 90.0f) angle = &p(ExpPar::theta, g); break;
    case 2: if (std::fabs(theta) == 90.0f) angle = &p(ExpPar::theta, g); break;
    case 3: if (std::fabs(beta) == 90.0f) angle = &p(ExpPar::beta, g); break;
    default: break;
    }
    if (angle)
        refuse_at(value_place(angle, file), std::string(angle == &p(ExpPar::beta, g) ? "exit" : "scattering") +
                                                " angle " + value_text(*angle) +
                                                " degrees:   Detector has crashed!");
}

void check_geo_angles() {
    const int g = run_state.iong;
    refuse_impossible_angles(g);
    FArray<float, 2>& p = model.geo.exp_par;
    const float theta = p(ExpPar::theta, g);
    const float alpha = p(ExpPar::alpha, g);
    const float beta = p(ExpPar::beta, g);
    const float pi = constants.pi_single;
    // A second call would shrink the angles again: 170 becomes 2.967, then 0.052.
    p(ExpPar::theta, g) = theta * pi / 180.0f;
    p(ExpPar::alpha, g) = alpha * pi / 180.0f;
    p(ExpPar::beta, g) = beta * pi / 180.0f;

    // Runs last, when the model already holds radians.
    if (structure_switches.flag_surface_roughness == 1) {
        surface_roughness_angles(1);
        surface_roughness_angles(2);
        set_surface_roughness();
    }
}

}  // namespace vyk
