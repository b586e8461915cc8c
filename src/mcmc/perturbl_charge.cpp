#include <algorithm>
#include <cmath>
#include <limits>

#include "input/geometry_params.hpp"
#include "mcmc/mcmc_state.hpp"
#include "mcmc/perturbl_conditional.hpp"
#include "mcmc/perturbl_moves.hpp"
#include "model/dimension_counts.hpp"
#include "model/model_codes.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "sim/technique_dispatch.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"

namespace vyk {

// The simulated spectrum is proportional to the yield factor q, so its derivative is the
// spectrum divided by q (that of a logarithmic SIMS profile 1/q): one simulation of the sample
// serves every spectrum.
void perturbl_charge() {
    SampleModel& sm = model;
    McmcState& ms = mcmc_state;
    const int G = dimension_counts.ngeom(run_state.current_sample);
    constexpr int q_slot = ExpPar::yield_factor;
    for (int g = 1; g <= G; ++g) secondary_arrays.flag_recalc_geo(g) = true;
    simulate_all_spectra_moves();
    for (int g = 1; g <= G; ++g) {
        if (!sm.rough.fit_par(q_slot, g)) continue;
        run_state.iong = g;
        float& q = sm.geo.exp_par(q_slot, g);
        const float lower = sm.fitv.xparx(g, q_slot, 1);
        const float upper = sm.fitv.xparx(g, q_slot, 2);
        ConditionalSums sums;
        if (q > 0.0f && !sm.kind.flag_pixe(g)) add_channel_terms(g, q, sums);
        float shift = 0.0f, width = 0.0f;
        if (sums.s_jj > 0.0f) {
            ms.shift_min = -std::numeric_limits<float>::max();
            ms.shift_max = std::numeric_limits<float>::max();
            conditional_shift_width(sums, ms.shift_min, ms.shift_max, shift, width);
            // On the logarithmic scale the charge adds ln q to every simulated logarithm: it is
            // itself the intercept that the straight-line width leaves free (all J = 1/q), so
            // its width is that of the slope alone.
            if (sm.kind.flag_sims(g) && sm.kind.flag_sims_log(g)) width = 1.0f / std::sqrt(sums.s_jj);
            const float old = q;
            if (ms.shift_flag) q = q + shift;
            if (q > upper)
                q = upper;
            else if (q < lower)
                q = lower;
            set_exp_par(old, q_slot, g);
        }
        ms.shift = shift;
        ms.width = width;
        float& step = sm.cmpr.sl_par(g, q_slot);
        sm.cmpr.dl_par(g, q_slot) = shift;
        step = std::min(std::max(width, 0.0001f * q), std::fabs(upper - lower) / 3.0f);
        screen(list_line("par ", q_slot, q, shift, step));
    }
}

}  // namespace vyk
