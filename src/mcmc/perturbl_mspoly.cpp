/*
 * Moves each fitted multiple-scattering coefficient using simulations of its own spectrum only,
 * then clamps the coefficients of that element and spectrum. PIXE spectra are skipped. With shifts
 * on, each coefficient is simulated with the earlier ones already moved. The simulation works on
 * run_state.iong, so that must be set before the first trial.
 */
#include <algorithm>
#include <cmath>

#include "fit/fit_clamps.hpp"
#include "mcmc/mcmc_state.hpp"
#include "mcmc/perturbl_conditional.hpp"
#include "mcmc/perturbl_moves.hpp"
#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "sim/inclusion_composition.hpp"
#include "sim/technique_dispatch.hpp"

namespace vyk {

namespace {

void poly_trial(float& c, float x, int g, int k) {
    c = x;
    simulate_current_spectrum();
    perturbl_store_trial(k, g);
}

}  // namespace

// Each fitted coefficient judged on its own spectrum; the tolerance band of the coefficients
// around their values as read (ms_tolerance) sets the trial step and the shift's range.
void perturbl_mspoly() {
    SampleModel& sm = model;
    PileupArrays& p = sm.pile;
    McmcState& ms = mcmc_state;
    perturbl_begin();
    inclusion_composition();
    const float t = fit_settings.extra_step_default;
    const int G = dimension_counts.ngeom(run_state.current_sample);
    for (int g = 1; g <= G; ++g) {
        if (sm.kind.flag_pixe(g)) continue;
        run_state.iong = g;
        for (int e = 1; e <= dimension_counts.nels; ++e) {
            if (p.fit_mspoly(e, g) != 1) continue;
            const int top = p.type_mspoly(e, g) == 2 ? 4 : 3;
            for (int i = 1; i <= top; ++i) {
                float& c = p.mspoly(e, i, g);
                const float x0 = c;
                const float c0 = p.xmspolyx(e, i, g);
                // The step is 0.5 % of the value, held between 0.001 and 0.1 of the tolerance
                // times the value as read. With t = 1 and c0 = 2, x0 = 2 gives 0.01, and x0 = 0
                // still gives 0.002, so positive coefficients at zero keep a usable derivative.
                const float u = std::max(std::min(0.005f * x0, 0.1f * t * c0), 0.001f * t * c0);
                const float range = 0.3f * t * std::max(std::fabs(c0), std::fabs(x0));
                ms.value = x0;
                ms.step_down = u;
                ms.step_up = u;
                ms.shift_min = -range;
                ms.shift_max = range;
                poly_trial(c, x0 - u, g, 1);
                poly_trial(c, x0 + u, g, 3);
                // The trial at x0 runs last because poly_trial leaves its value in the model; this
                // puts the coefficient back before the conditional and the shift.
                poly_trial(c, x0, g, 2);
                perturbl_spectrum_conditional(g);
                p.dl_mspoly(e, i, g) = ms.shift;
                p.sl_mspoly(e, i, g) = ms.width;
                if (ms.shift_flag) c = x0 + ms.shift;
                // This runs whether or not the coefficient was shifted, so the next one starts
                // from clamped values.
                clamp_mspoly(e, g);
            }
        }
    }
}

}  // namespace vyk
