#include "input/angle_check.hpp"

#include <cmath>

#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/defaults.hpp"
#include "model/pending_steps.hpp"
#include "model/run_settings.hpp"
#include "util/messages.hpp"

namespace vyk {

void refuse_impossible_angles(int g) {
    const FArray<float, 2>& p = model.geo.exp_par;
    const float theta = p(ExpPar::theta, g);
    const float alpha = p(ExpPar::alpha, g);
    const float beta = p(ExpPar::beta, g);
    if (std::fabs(alpha) >= 90.0f) stop_run("   Missed the target!");
    bool crashed = false;
    switch (model.kin.geometry(g)) {
    case 1: crashed = std::fabs(theta - alpha) == 90.0f; break;
    case 2: crashed = std::fabs(theta) == 90.0f; break;
    case 3: crashed = std::fabs(beta) == 90.0f; break;
    default: break;
    }
    if (crashed) stop_run("   Detector has crashed!");
}

void check_geo_angles() {
    const int g = run_state.iong;
    refuse_impossible_angles(g);
    FArray<float, 2>& p = model.geo.exp_par;
    const float theta = p(ExpPar::theta, g);
    const float alpha = p(ExpPar::alpha, g);
    const float beta = p(ExpPar::beta, g);
    const float pi = constants.pi_single;
    p(ExpPar::theta, g) = theta * pi / 180.0f;
    p(ExpPar::alpha, g) = alpha * pi / 180.0f;
    p(ExpPar::beta, g) = beta * pi / 180.0f;

    if (structure_switches.flag_surface_roughness == 1) {
        surface_roughness_angles(1);
        surface_roughness_angles(2);
        set_surface_roughness();
    }
}

}  // namespace vyk
