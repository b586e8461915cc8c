#include <algorithm>
#include <cmath>

#include "fit/curve_refresh.hpp"
#include "mcmc/mcmc_state.hpp"
#include "mcmc/perturbl_conditional.hpp"
#include "mcmc/perturbl_moves.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "stopping/stopping_tables.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"

namespace vyk {

// The eight coefficients of the fitted stopping curve, each judged on the whole sample with the
// tables of every geometry of the same ion following it; trial steps of 1 % of the fit step
// dmcoeff, shifts within half of it, the value kept within a factor 50 of its set-up value.
// Where the formula gives no finite stopping at some energy of the grid the coefficient does
// not go: a trial value there leaves it unmoved (no shift, the width of a coefficient that no
// spectrum sees), a new value there is put back.
void perturbl_stop() {
    const StoppingOptions& so = stopping_options;
    SecondaryArrays& sa = secondary_arrays;
    McmcState& ms = mcmc_state;
    perturbl_begin();
    const int t = so.fit_stop_slot;
    for (int i = 1; i <= 8; ++i) {
        float& c = sa.mcoeff(so.fit_stop_geo, so.fit_stop_kind, t, i);
        const float x0 = c;
        const float d = ms.dmcoeff[std::size_t(i)];
        ms.value = x0;
        ms.step_down = 0.01f * d;
        ms.step_up = 0.01f * d;
        // The band of the shift is half the step either way, ordered by the step's sign (the
        // step of a negative coefficient is negative).
        ms.shift_min = -0.5f * std::fabs(d);
        ms.shift_max = 0.5f * std::fabs(d);
        const bool trials = perturbl_sample_trials(x0, [&c, t](float x) {
            c = x;
            return stopping_table_same_ion(t);
        });
        if (!trials) ms.shift = ms.width = 0.0f;
        sa.dl_mcoeff(t, i) = ms.shift;
        if (ms.width <= 0.0f) ms.width = 0.001f * x0;
        sa.sl_mcoeff(t, i) = ms.width;
        if (ms.shift_flag) c = x0 + ms.shift;
        // The band's ends ordered by the sign of the set-up value.
        const float c0 = model.stop.xmcoeffx(i);
        const float lo = std::min(c0 / 50.0f, 50.0f * c0), hi = std::max(c0 / 50.0f, 50.0f * c0);
        if (c < lo) c = lo;
        if (c > hi) c = hi;
        screen(list_line("mcoeff ", i, x0, ms.shift, ms.width));
        keep_finite_stopping(c, x0, fitted_same_ion_tables);
    }
}

}  // namespace vyk
