#include <algorithm>

#include "fit/curve_refresh.hpp"
#include "fit/merit.hpp"
#include "input/keyword_section.hpp"
#include "mcmc/mcmc_keep_undo.hpp"
#include "mcmc/mcmc_state.hpp"
#include "mcmc/perturbl_conditional.hpp"
#include "mcmc/perturbl_moves.hpp"
#include "model/bayes_switches.hpp"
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

void point_trial(float& y, float v, int g, int row) {
    y = v;
    recompute_current_geo();
    simulate_current_spectrum();
    perturbl_store_trial(row, g);
}

}  // namespace

// The points of the fitted cross-section curve (not point 1, not above the fitted energy
// range), each judged on the spectra whose beam energies reach the interval between its
// neighbours. Each point starts with no spectrum flagged and no derivative, so that the
// conditional sums only the spectra of that point (and those linked to them). With the shift
// and the check on, each point is kept only when the figure of merit does not rise.
void perturbl_sigma(float& x2) {
    SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    McmcState& ms = mcmc_state;
    screen(list_line("perturbl_sigma xnr(k,mcmc_xnr_el,iong_xnr).ge.mcmc_xnr_emin"));
    bayes_switches.bi_flag = false;
    const int G = dimension_counts.ngeom(run_state.current_sample);
    const int el = geo_keys.sigma_fit_element, gx = geo_keys.sigma_fit_geometry;
    const int n = sm.xs.nnr(el, gx);
    sm.xs.recalc_iong_xnr.fill(false);
    const bool checked = ms.shift_flag && ms.check_flag;
    for (int k = 2; k <= n; ++k) {
        const auto x = [&](int p) { return sm.xs.xnr(p, el, gx); };
        if (x(k) > geo_keys.sigma_fit_emax) continue;
        if (sa.latent_diff.allocated()) sa.latent_diff.fill(0.0f);
        for (int g = 1; g <= G; ++g) sa.flag_recalc_geo(g) = false;
        if (checked) keep_ynr_mcmc(k, k);
        float& y = sm.xs.ynr(k, el, gx);
        const float x0 = y;
        const float u = 0.01f * x0;
        ms.value = x0;
        ms.step_down = u;
        ms.step_up = u;
        ms.shift_min = -0.9f * x0;
        ms.shift_max = 0.9f * x0;
        const float lo = x(std::max(k - 1, 2)), hi = x(std::min(k + 1, n));
        for (int g = 1; g <= G; ++g) {
            if (!(sm.geo.exp_par(ExpPar::beam_energy, g) >= lo && sm.kin.e0min(g) <= hi)) continue;
            run_state.iong = g;
            sa.flag_recalc_geo(g) = true;
            sm.xs.recalc_iong_xnr(k, g) = true;
            point_trial(y, x0 - u, g, 1);
            point_trial(y, x0 + u, g, 3);
            point_trial(y, x0, g, 2);
            perturbl_channel_derivative(g);
        }
        for (int g = 1; g <= G; ++g)
            if (sa.flag_recalc_geo(g)) mark_linked_spectra(g);
        perturbl_conditional();
        sm.xs.dl_ynr(k, el, gx) = ms.shift;
        sm.xs.sl_ynr(k, el, gx) = ms.width;
        if (ms.shift_flag) y = std::max(x0 + ms.shift, 0.0f);
        recompute_geos();
        if (!checked) continue;
        for (int g = 1; g <= G; ++g) sa.flag_recalc_geo(g) = true;
        float x2new = 0.0f;
        fit_merit(x2new);
        if (x2 == x2 && x2new == x2new && x2 >= x2new) {
            keep_ynr_mcmc(k, k);
            x2 = x2new;
        } else {
            undo_ynr_mcmc(k, k);
            recompute_geos();
        }
    }
}

}  // namespace vyk
