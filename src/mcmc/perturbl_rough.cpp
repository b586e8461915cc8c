#include <algorithm>
#include <cmath>

#include "fit/fit_clamps.hpp"
#include "fit/fit_state.hpp"
#include "mcmc/mcmc_state.hpp"
#include "mcmc/perturbl_conditional.hpp"
#include "mcmc/perturbl_moves.hpp"
#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"

namespace vyk {

namespace {

// One roughness parameter with its trial step u and shift range +-r; the first trial is not
// below 0 (the derivative still takes the step u).
void rough_parameter(int group, int l, float u, float r) {
    McmcState& ms = mcmc_state;
    RoughnessArrays& rough = model.rough;
    float& v = rough.roughpar(group, l);
    const float x0 = v;
    ms.value = x0;
    ms.step_down = u;
    ms.step_up = u;
    ms.shift_min = -r;
    ms.shift_max = r;
    perturbl_sample_trials(x0, [&v](float x) { v = std::max(x, 0.0f); });
    ms.width = std::min(ms.width, 5.0f * std::fabs(ms.shift));
    rough.dl_roughpar(group, l) = ms.shift;
    rough.sl_roughpar(group, l) = ms.width;
    if (ms.shift_flag) v = x0 + ms.shift;
    clamp_roughpar(group, l);
}

}  // namespace

// The per-layer roughness first (steps from the larger of the value and a fifth of the layer),
// then the parameters of the other groups (steps from the sample's depth-step scale).
void perturbl_rough() {
    RoughnessArrays& rough = model.rough;
    perturbl_begin();
    if (rough_fit_flag(1) == 1)
        for (int l = 1; l <= model.lay.nlayers(1) && l <= rough.roughpar.ubound(2); ++l) {
            if (rough.fit_roughpar(1, l) != 1) continue;
            const float s = std::max(rough.roughpar(1, l), model.lay.thick(l, 1) / 5.0f);
            rough_parameter(1, l, 0.025f * s, 0.125f * s);
        }
    float M = 0.0f;
    for (int g = 1; g <= dimension_counts.ngeom(run_state.current_sample); ++g)
        M = std::max(M, model.stop.stop_factor(g));
    for (int k = 2; k <= 4; ++k) {
        if (rough_fit_flag(k) != 1) continue;
        for (int l = 1; l <= rough_fit_count(k) && l <= rough.roughpar.ubound(2); ++l) {
            if (rough.fit_roughpar(k, l) != 1) continue;
            const float x0 = rough.roughpar(k, l);
            rough_parameter(k, l, 0.025f * std::max(x0, 200.0f * M), 0.125f * std::max(x0, 100.0f * M));
        }
    }
}

}  // namespace vyk
