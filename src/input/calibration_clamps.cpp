/*
 * Brings the fit steps in chpar into range and then derives from them what a fit starts with. Each
 * step is either cut to its maximum with a message or, failing that, raised to at least 0. Talk
 * mode 'r' lifts the maxima, which lets the 1e22 steps of init_geo_steps stand.
 * clamp_calibration_steps leaves run_state.iong at the last geometry, clamp_channel_corrections at
 * 1.
 */
#include "input/calibration_clamps.hpp"

#include <algorithm>

#include "input/geometry_bounds.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/run_settings.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"

namespace vyk {

void clamp_calibration_steps() {
    const int ngeom = dimension_counts.ngeom(run_state.current_sample);
    FArray<float, 2>& c = model.fitv.chpar;
    const bool watch = run_state.talk_mode == 'r';
    for (int g = 1; g <= ngeom; ++g) {
        run_state.iong = g;
        // The step is relative: at the limit of 0.5 a gain of 4 may vary between 2 and 6, so the
        // bounds cannot reach zero or change sign.
        if (c(ExpPar::calib_gain, g) > 0.5f && !watch) {
            c(ExpPar::calib_gain, g) = 0.5f;
            screen(list_line("Corrected chconv to maximum value which is 0.5"));
        } else {
            c(ExpPar::calib_gain, g) = std::max(0.0f, c(ExpPar::calib_gain, g));
        }
        if (c(ExpPar::calib_offset, g) > 50.0f && !watch && !model.kind.flag_sims(g)) {
            c(ExpPar::calib_offset, g) = 50.0f;
            screen(list_line("Corrected choff to maximum value which is 50"));
        } else {
            c(ExpPar::calib_offset, g) = std::max(0.0f, c(ExpPar::calib_offset, g));
        }
        if (c(ExpPar::calib_quadratic, g) > 0.5f && !watch) {
            c(ExpPar::calib_quadratic, g) = 0.5f;
            screen(list_line("Corrected chquad to maximum value which is 0.5"));
        } else {
            c(ExpPar::calib_quadratic, g) = std::max(0.0f, c(ExpPar::calib_quadratic, g));
        }
        if (c(ExpPar::yield_factor, g) > 0.5f && !watch) {
            // The message comes before the cut because it prints the step as it was given.
            screen(list_line("Corrected chsolcha to maximum value which is 0.5",
                             c(ExpPar::yield_factor, g)));
            c(ExpPar::yield_factor, g) = 0.5f;
        } else {
            c(ExpPar::yield_factor, g) = std::max(0.0f, c(ExpPar::yield_factor, g));
        }
    }
}

void clamp_channel_corrections() {
    // The steps must be cut first, since init_geo_bounds builds xparx from them.
    clamp_calibration_steps();
    init_geo_bounds();
    const int ngeom = dimension_counts.ngeom(run_state.current_sample);
    PileupArrays& pa = model.pile;
    for (int e = 1; e <= dimension_counts.nels; ++e)
        for (int g = 1; g <= ngeom; ++g)
            if (pa.fit_mspoly(e, g) == 1)
                for (int k = 1; k <= 3; ++k) pa.xmspolyx(e, k, g) = pa.mspoly(e, k, g);
}

}  // namespace vyk
