#include "mcmc/perturbl_conditional.hpp"

#include "fit/merit.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "sim/technique_dispatch.hpp"

namespace vyk {

namespace {

// The scored PIXE lines Ka, La and Ma (slots 2, 10 and 22, at index 1, 9 and 21).
constexpr int scored_slots[] = {1, 9, 21};

// PIXE trial records (g, e, trial 1..3).
FArray<PixeLineFit, 3> pixe_trials;

bool line_scored(int g, int e, int slot) { return model.pixe.PIXEDATA(g, e).area[slot] >= 1.0; }

// First and last channel of the span of spectrum g: the first region's start to the last
// region's end.
void channel_span(int g, int& lo, int& hi) {
    const SpectrumKinds& kind = model.kind;
    lo = kind.roi_start(g, 1);
    hi = kind.roi_end(g, kind.n_roi(g) > 0 ? kind.n_roi(g) : 1);
    if (lo < 1) lo = 1;
    const long top = secondary_arrays.totspc.ubound(1);
    if (hi > top) hi = static_cast<int>(top);
}

void store_one(int k, int g) {
    SecondaryArrays& sa = secondary_arrays;
    if (model.kind.flag_pixe(g)) {
        for (int e = 1; e <= dimension_counts.nels; ++e)
            for (int slot : scored_slots)
                if (line_scored(g, e, slot))
                    pixe_trials(g, e, k).yield[slot] = model.pixe.PIXEFIT(g, e).yield[slot];
        return;
    }
    int lo = 0, hi = 0;
    channel_span(g, lo, hi);
    // A logarithmic SIMS profile keeps the simulated logarithms as the figure of merit compares
    // them (raised to the lowest value each point is compared at), so that the derivative is
    // that of the compared values.
    if (model.kind.flag_sims(g) && model.kind.flag_sims_log(g)) {
        for (int ch = lo; ch <= hi; ++ch)
            sa.partial(k, ch, g) = sims_log_compared(ch, g) ? sims_log_simulated(ch, g) : 0.0f;
        return;
    }
    for (int ch = lo; ch <= hi; ++ch) sa.partial(k, ch, g) = sa.totspc(ch, g);
}

void add_term(float r, float j, float s2, ConditionalSums& sums) {
    robust_variance(r, s2, options.x2_log_tail_off, options.log_cutoff_c);
    sums.add(r, j, s2);
}

void add_pixe_terms(int g, ConditionalSums& sums) {
    for (int e = 1; e <= dimension_counts.nels; ++e) {
        const PixeLineData& data = model.pixe.PIXEDATA(g, e);
        for (int slot : scored_slots) {
            if (!(data.area[slot] >= 1.0)) continue;
            const float sim = static_cast<float>(model.pixe.PIXEFIT(g, e).yield[slot]);
            const float r = static_cast<float>(data.area[slot] - static_cast<double>(sim));
            const float s = static_cast<float>(data.sigma[slot]);
            const float j = static_cast<float>(model.pixe.b_ijk_PIXEtotal(g, e).yield[slot]);
            add_term(r, j, s * s, sums);
        }
    }
}

}  // namespace

void perturbl_prepare() {
    const long G = sample_geometries() > 0 ? sample_geometries() : 1;
    const long nels = dimension_counts.nels > 0 ? dimension_counts.nels : 1;
    if (!pixe_trials.allocated() || pixe_trials.extent(1) != G || pixe_trials.extent(2) != nels)
        pixe_trials.allocate("PIXERESULTS_total", G, nels, 3);
    PixeRecords& px = model.pixe;
    if (!px.b_ijk_PIXEtotal.allocated() || px.b_ijk_PIXEtotal.extent(1) < G ||
        px.b_ijk_PIXEtotal.extent(2) < nels)
        px.b_ijk_PIXEtotal.allocate("b_ijk_PIXEtotal", G, nels);
    // The composition move's visiting order of the molecules starts in order and is only
    // permuted afterwards.
    FArray<int, 1>& order = secondary_arrays.mol_order;
    if (order.allocated() && order(1) == 0)
        for (long i = 1; i <= order.ubound(1); ++i) order(i) = static_cast<int>(i);
}

void perturbl_begin() {
    SecondaryArrays& sa = secondary_arrays;
    if (sa.latent_diff.allocated()) sa.latent_diff.fill(0.0f);
    bayes_switches.bi_flag = false;
    for (int g = 1; g <= sample_geometries(); ++g) sa.flag_recalc_geo(g) = true;
}

void perturbl_store_trial(int k, int g_only) {
    if (g_only > 0) {
        store_one(k, g_only);
        return;
    }
    for (int g = 1; g <= sample_geometries(); ++g) store_one(k, g);
}

void perturbl_channel_derivative(int g) {
    SecondaryArrays& sa = secondary_arrays;
    const McmcState& ms = mcmc_state;
    int lo = 0, hi = 0;
    channel_span(g, lo, hi);
    for (int ch = lo; ch <= hi; ++ch)
        sa.latent_diff(ch, g) = perturbl_slope_blend(sa.partial(1, ch, g), sa.partial(2, ch, g),
                                                     sa.partial(3, ch, g), ms.step_down,
                                                     ms.step_up);
}

void perturbl_derivative() {
    const int g = run_state.iong;
    const McmcState& ms = mcmc_state;
    for (int e = 1; e <= dimension_counts.nels; ++e)
        for (int slot : scored_slots) {
            if (!line_scored(g, e, slot)) continue;
            model.pixe.b_ijk_PIXEtotal(g, e).yield[std::size_t(slot)] = perturbl_slope_blend_line(
                pixe_trials(g, e, 1).yield[slot], pixe_trials(g, e, 2).yield[slot],
                pixe_trials(g, e, 3).yield[slot], ms.step_down, ms.step_up);
        }
}

void perturbl_derivative_step(int g_only) {
    const int first = g_only > 0 ? g_only : 1;
    const int last = g_only > 0 ? g_only : sample_geometries();
    const SpectrumKinds& kind = model.kind;
    for (int g = first; g <= last; ++g) {
        if (mcmc_state.sims_only) {
            if (kind.flag_sims(g)) perturbl_channel_derivative(g);
            continue;
        }
        if (kind.flag_pixe(g)) {
            const int keep = run_state.iong;
            run_state.iong = g;
            perturbl_derivative();
            run_state.iong = keep;
        } else {
            perturbl_channel_derivative(g);
        }
    }
}

void add_channel_terms(int g, float charge, ConditionalSums& sums) {
    const SpectrumKinds& kind = model.kind;
    const SecondaryArrays& sa = secondary_arrays;
    prepare_fit_regions(g);
    const long top = sa.mcmcdata.ubound(1);
    // The points and values that the figure of merit compares. A logarithmic SIMS point enters
    // only where it is compared and the profile reaches it (at the current state: the last
    // simulation for the charge, trial 2 otherwise); a point the profile does not reach scores a
    // fixed misfit that no small move changes, so it has no gradient. A logarithm moves by 1/q
    // with the charge q (ln q S).
    const bool sims_log = kind.flag_sims(g) && kind.flag_sims_log(g);
    for (int m = 1; m <= kind.n_roi(g); ++m) {
        const int lo = kind.roi_start_fit(g, m) < 1 ? 1 : kind.roi_start_fit(g, m);
        const int hi = kind.roi_end(g, m) > top ? static_cast<int>(top) : kind.roi_end(g, m);
        for (int ch = lo; ch <= hi; ++ch) {
            if (sims_log) {
                if (!sims_log_compared(ch, g)) continue;
                const float y = charge > 0.0f ? sims_log_simulated(ch, g) : sa.partial(2, ch, g);
                if (!(y > sims_log_lowest(ch, g))) continue;
                const float j = charge > 0.0f ? 1.0f / charge : sa.latent_diff(ch, g);
                add_term(sa.mcmcdata(ch, g) - y, j, sa.mcmcvar(ch, g), sums);
            } else if (charge > 0.0f) {
                const float y = sa.totspc(ch, g);
                add_term(sa.mcmcdata(ch, g) - y, y / charge, sa.mcmcvar(ch, g), sums);
            } else {
                add_term(sa.mcmcdata(ch, g) - sa.partial(2, ch, g), sa.latent_diff(ch, g),
                         sa.mcmcvar(ch, g), sums);
            }
        }
    }
}

void perturbl_finish_sums(const ConditionalSums& sums) {
    McmcState& ms = mcmc_state;
    conditional_shift_width(sums, ms.shift_min, ms.shift_max, ms.shift, ms.width);
}

void perturbl_spectrum_conditional(int g) {
    perturbl_channel_derivative(g);
    ConditionalSums sums;
    add_channel_terms(g, 0.0f, sums);
    perturbl_finish_sums(sums);
}

void perturbl_conditional() {
    ConditionalSums sums;
    const SpectrumKinds& kind = model.kind;
    const SecondaryArrays& sa = secondary_arrays;
    const int G = sample_geometries();
    int& g = run_state.iong;
    for (g = 1; g <= G; ++g) {
        if (kind.flag_pixe(g)) {
            // The density move sums SIMS spectra only: its PIXE derivatives are not refreshed.
            if (!mcmc_state.sims_only) add_pixe_terms(g, sums);
            continue;
        }
        if (!sa.flag_recalc_geo(g)) continue;
        if (mcmc_state.sims_only && !kind.flag_sims(g)) continue;
        add_channel_terms(g, 0.0f, sums);
    }
    perturbl_finish_sums(sums);
}

}  // namespace vyk
