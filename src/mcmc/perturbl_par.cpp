/*
 * Moves the fitted geometry parameters of each non-PIXE spectrum, simulating only that spectrum
 * for every trial. Each change goes through the model entry first and then set_exp_par, which also
 * receives the value being replaced, so the chain of previous values must follow the trial order
 * exactly. The arrays differ in index order: exp_par and fit_par take the parameter first, xparx,
 * dl_par and sl_par the spectrum first.
 */
#include <algorithm>
#include <cmath>

#include "input/geometry_params.hpp"
#include "mcmc/mcmc_state.hpp"
#include "mcmc/perturbl_conditional.hpp"
#include "mcmc/perturbl_moves.hpp"
#include "model/defaults.hpp"
#include "model/dimension_counts.hpp"
#include "model/model_codes.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "sim/technique_dispatch.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

// Entry e of spectrum g set to x (previous value prev), spectrum g simulated alone and stored
// as trial k.
void par_trial(int e, int g, float x, float prev, int k) {
    model.geo.exp_par(e, g) = x;
    set_exp_par(prev, e, g);
    run_state.iong = g;
    simulate_current_spectrum();
    perturbl_store_trial(k, g);
}

}  // namespace

void perturbl_par() {
    SampleModel& sm = model;
    McmcState& ms = mcmc_state;
    perturbl_begin();
    const int G = dimension_counts.ngeom(run_state.current_sample);
    for (int g = 1; g <= G; ++g) {
        if (sm.kind.flag_pixe(g)) continue;
        run_state.iong = g;
        for (int e = ExpPar::first; e <= limits.n_geo_params; ++e) {
            // The yield factor has its own move, perturbl_charge, which needs no trial
            // simulations.
            if (!sm.rough.fit_par(e, g) || e == ExpPar::spare || e == ExpPar::yield_factor)
                continue;
            const float x0 = sm.geo.exp_par(e, g);
            const float lower = sm.fitv.xparx(g, e, 1);
            const float upper = sm.fitv.xparx(g, e, 2);
            const float centre = sm.fitv.xparx(g, e, 3);
            const float h = 0.005f * std::fabs(x0);
            ms.value = x0;
            // Steps and shift limits are measured from the centre value, not from x0. With x0 and
            // centre 100 and bounds 90 and 104, both steps are 0.5 and the shift range is -5 to 2.
            ms.step_down = std::min(h, centre - lower);
            ms.step_up = std::min(h, upper - centre);
            ms.shift_min = -(centre - lower) / 2.0f;
            ms.shift_max = (upper - centre) / 2.0f;
            par_trial(e, g, x0 - ms.step_down, x0, 1);
            // The previous value passed here is the one trial 1 left in place, not x0. The third
            // call ends at x0, which is why the shift below can give x0 as its previous value.
            par_trial(e, g, x0 + ms.step_up, x0 - ms.step_down, 3);
            par_trial(e, g, x0, x0 + ms.step_up, 2);
            perturbl_spectrum_conditional(g);
            float& step = sm.cmpr.sl_par(g, e);
            sm.cmpr.dl_par(g, e) = ms.shift;
            // The recorded width is kept usable as a step: for a positive x0 it is at least 0.0001
            // x0, even when the conditional gives 0, and it never exceeds a third of the bounds'
            // span. For x0 = 100 and bounds 90 and 104 that is 0.01 to 4.67.
            step = std::min(std::max(ms.width, 0.0001f * x0), std::fabs(upper - lower) / 3.0f);
            screen(list_line("par ", e, x0, ms.shift, step));
            if (ms.shift_flag) {
                sm.geo.exp_par(e, g) = x0 + ms.shift;
                set_exp_par(x0, e, g);
            }
        }
    }
}

}  // namespace vyk
