/*
 * Perturbs the thickness of each layer of structure 1 in a partly shuffled order, so that each
 * layer's trials see the values already given to the layers before it.
 */
#include <algorithm>

#include "mcmc/mcmc_state.hpp"
#include "mcmc/perturbl_conditional.hpp"
#include "mcmc/perturbl_moves.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/structure_settings.hpp"
#include "util/random.hpp"

namespace vyk {

void perturbl_thickness() {
    LayerArrays& lay = model.lay;
    FArray<int, 1>& order = secondary_arrays.layer_order;
    McmcState& ms = mcmc_state;
    const float pmin = structure_settings.param_min;
    perturbl_begin();
    const int n = lay.nlayers(1);
    for (int i = 1; i <= n; ++i) order(i) = i;
    // A partial shuffle: 12 layers get 4 swaps, so at least 4 keep their place.
    const int swaps = std::max(1, n / 3);
    for (int s = 0; s < swaps; ++s) {
        const float u1 = ran_uniform();
        const float u2 = ran_uniform();
        const int a = static_cast<int>(static_cast<float>(n) * u1) + 1;
        const int b = static_cast<int>(static_cast<float>(n) * u2) + 1;
        if (a != b) std::swap(order(a), order(b));
    }
    for (int k = 1; k <= n; ++k) {
        const int l = order(k);
        float& t = lay.thick(l, 1);
        const float x0 = t;
        ms.value = x0;
        ms.step_up = 0.005f * x0;
        // With x0 = 1000 and pmin = 1 both steps are 5 and the shift range is -500 to 500. At x0 =
        // pmin the floor pmin / 50 keeps the step above zero.
        ms.step_down = std::max(std::min(0.005f * x0, x0 - pmin), pmin / 50.0f);
        ms.shift_min = -std::max(std::min(100.0f * ms.step_down, x0 - pmin), pmin / 50.0f);
        ms.shift_max = 100.0f * ms.step_up;
        perturbl_sample_trials(x0, [&t](float x) { t = x; });
        lay.dl_thick(l) = ms.shift;
        lay.sl_thick(l) = ms.width;
        if (ms.shift_flag) t = std::max(x0 + ms.shift, pmin);
    }
}

}  // namespace vyk
