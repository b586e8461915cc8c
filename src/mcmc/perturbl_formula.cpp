/*
 * Moves the fitted equation parameters one at a time, each by three whole-sample simulations
 * followed by the linearised conditional. Steps and shift limits are passed to the trials through
 * mcmc_state, and shift and width come back the same way, so they must be copied out before the
 * next parameter. A parameter that is not fitted gets a recorded shift and width of 0.
 */
#include <cmath>
#include <algorithm>

#include "fit/fit_clamps.hpp"
#include "mcmc/mcmc_state.hpp"
#include "mcmc/perturbl_conditional.hpp"
#include "mcmc/perturbl_moves.hpp"
#include "model/sample_model.hpp"
#include "model/structure_settings.hpp"
#include "util/formula.hpp"

namespace vyk {

// Variable p (2..11 for a0..a9) is formula_values[p - 1], its bounds formula_vars(p, 2..3)
// and its fit switch formula_fit_flag(p - 1).
void perturbl_formula() {
    StructureSettings& st = structure_settings;
    std::array<float, 11>& values = formula_values_state.formula_values;
    LayerArrays& lay = model.lay;
    McmcState& ms = mcmc_state;
    perturbl_begin();
    const int npar = std::min(st.n_formula_vars, 11);
    for (int p = 2; p <= npar; ++p) {
        if (st.formula_fit_flag(p - 1) != 1) {
            lay.dl_formula(p) = 0.0f;
            lay.sl_formula(p) = 0.0f;
            continue;
        }
        float& a = values[std::size_t(p - 1)];
        const float x0 = a;
        const float lo = st.formula_vars(p, 2);
        const float hi = st.formula_vars(p, 3);
        const float h = std::fabs(0.005f * x0);
        const bool open = no_limits(lo, hi);  // `0 0`: no bounds to keep the trials from
        ms.value = x0;
        // Each step is at most a hundredth of the distance to its bound, and the shift limits are
        // 100 steps, so a value inside its bounds can't be shifted past them. For x0 = 2 with
        // bounds 0 and 2.5, h is 0.01, the steps are 0.01 down and 0.005 up, and the shift range
        // is -1 to 0.5. At x0 = 0 both steps are 0 and so is the shift.
        ms.step_down = open ? h : std::min(h, (x0 - lo) / 100.0f);
        ms.step_up = open ? h : std::min(h, (hi - x0) / 100.0f);
        ms.shift_min = -100.0f * ms.step_down;
        ms.shift_max = 100.0f * ms.step_up;
        perturbl_sample_trials(x0, [&a](float x) { a = x; });
        lay.dl_formula(p) = ms.shift;
        lay.sl_formula(p) = ms.width;
        if (ms.shift_flag) {
            a = x0 + ms.shift;
            clamp_fit_param(p);
        }
    }
}

}  // namespace vyk
