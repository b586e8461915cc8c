#include <algorithm>
#include <cmath>

#include "fit/layer_rules.hpp"
#include "input/normalise_structure.hpp"
#include "mcmc/mcmc_state.hpp"
#include "mcmc/perturbl_conditional.hpp"
#include "mcmc/perturbl_fraction.hpp"
#include "mcmc/perturbl_moves.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "model/layer_helpers.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/structure_settings.hpp"
#include "sim/element_range.hpp"
#include "sim/inclusion_composition.hpp"
#include "sim/technique_dispatch.hpp"
#include "util/random.hpp"

// The composition move takes the channel spectra as linear in the element amounts of the
// layers: one simulation with the latent partial spectra (per unit amount of each element in
// each layer) gives the model spectrum and its derivative for every molecule fraction; PIXE
// spectra are differentiated by a trial change of each element's amount.
namespace vyk {

namespace {

// Scored PIXE lines Ka, La, Ma.
constexpr int scored_slots[] = {1, 9, 21};

void random_transpositions(FArray<int, 1>& order, int n, int count) {
    for (int s = 0; s < count; ++s) {
        const float u1 = ran_uniform();
        const float u2 = ran_uniform();
        const int a = static_cast<int>(static_cast<float>(n) * u1) + 1;
        const int b = static_cast<int>(static_cast<float>(n) * u2) + 1;
        if (a != b) std::swap(order(a), order(b));
    }
}

// The fractions of layer L divided by their sum, or equal shares when they sum to nothing.
void renormalise_layer(int L) {
    FArray<float, 3>& c = model.lay.layer_comp;
    const int nmols = dimension_counts.nmols;
    float s = 0.0f;
    for (int i = 1; i <= nmols; ++i) s += c(i, L, 1);
    for (int i = 1; i <= nmols; ++i) c(i, L, 1) = s > 0.0f ? c(i, L, 1) / s : 1.0f / static_cast<float>(nmols);
}

void layer_limits(int L) {
    const FArray<float, 2>& ti = model.lay.thick_int;
    apply_conc_limits(L, ti(L - 1, 1), ti(L, 1));
    if (structure_settings.n_depth_limited_mols > 0) apply_depth_limits(L);
}

// Channel spectra that the model rebuilds from the latent partial spectra: RBS and ERDA, whose
// partial spectra the engine keeps per unit amount of each element in each layer. An NRA
// spectrum, an NRP yield curve and a SIMS profile are no such sums on the scale they are
// compared (a logarithmic profile least of all): their derivative comes from trial simulations.
bool latent_spectrum(int g) {
    const SpectrumKinds& kind = model.kind;
    return !kind.flag_pixe(g) && !kind.flag_nrp(g) && !kind.flag_sims(g) &&
           (kind.flag_rbs(g) || kind.flag_erda(g));
}

bool trial_spectrum(int g) { return !model.kind.flag_pixe(g) && !latent_spectrum(g); }

bool any_trial_spectrum() {
    for (int g = 1; g <= sample_geometries(); ++g)
        if (trial_spectrum(g)) return true;
    return false;
}

// Derivative of the scored lines of each element of PIXE spectrum g with respect to its
// amount in layer L, by a trial change of 0.01.
void pixe_layer_derivatives(int g, int L) {
    SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    FArray<float, 3>& amnt = sm.lay.amnt;
    const int nels = dimension_counts.nels;
    run_state.iong = g;
    for (int h = 1; h <= sample_geometries(); ++h) sa.flag_recalc_geo(h) = true;
    for (int k = 1; k <= nels; ++k) {
        for (int e = 1; e <= nels; ++e) sa.amnt_old(e) = amnt(e, L, 1);
        const float c = amnt(k, L, 1);
        amnt(k, L, 1) = c < 0.5f ? c + 0.01f : c - 0.01f;
        float s = 0.0f;
        for (int e = 1; e <= nels; ++e) s += amnt(e, L, 1);
        for (int e = 1; e <= nels; ++e)
            amnt(e, L, 1) = s > 0.0f ? amnt(e, L, 1) / s : 1.0f / static_cast<float>(nels);
        const float delta = amnt(k, L, 1) - sa.amnt_old(k);
        simulate_current_spectrum();
        std::array<double, 3> trial{};
        for (int i = 0; i < 3; ++i) trial[std::size_t(i)] = sm.pixe.PIXEFIT(g, k).yield[scored_slots[i]];
        for (int e = 1; e <= nels; ++e) amnt(e, L, 1) = sa.amnt_old(e);
        simulate_current_spectrum();
        PixeResultRecord& d = sm.pixe.b_ijk_PIXElay(g, k, L);
        for (int i = 0; i < 3; ++i) {
            const int slot = scored_slots[i];
            if (!(sm.pixe.PIXEDATA(g, k).area[slot] >= 1.0)) continue;
            d.yield[std::size_t(slot)] =
                delta != 0.0f ? (trial[std::size_t(i)] - sm.pixe.PIXEFIT(g, k).yield[slot]) / static_cast<double>(delta)
                              : 0.0;
        }
    }
}

// The model spectrum of every channel spectrum rebuilt from its background and the latent
// partial spectra with the current element amounts.
void rebuild_latent_spectra() {
    SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    const int n = sm.lay.nlayers(1);
    for (int g = 1; g <= sample_geometries(); ++g) {
        if (!latent_spectrum(g)) continue;
        const int lo = std::max(1, sm.kind.roi_start(g, 1));
        const int hi = std::min(static_cast<int>(sa.y_lat.ubound(1)),
                                sm.kind.roi_end(g, std::max(1, sm.kind.n_roi(g))));
        for (int ch = lo; ch <= hi; ++ch) sa.y_lat(ch, g) = sa.back(ch, g);
        int first = 1, last = dimension_counts.nels;
        run_state.iong = g;
        data_point_range(first, last);
        for (int e = first; e <= last; ++e)
            for (int k = 1; k <= n; ++k) {
                if (k != n && !sa.b_ijk_flag(g, e, k)) continue;
                const float a = sm.lay.amnt(e, k, 1);
                if (!(a > 0.0f)) continue;
                const int c1 = std::max(1, sa.b_ijk_index(g, e, k, 1));
                const int c2 = std::min(static_cast<int>(sa.y_lat.ubound(1)), sa.b_ijk_index(g, e, k, 2));
                for (int ch = c1; ch <= c2; ++ch) sa.y_lat(ch, g) += a * sa.b_ijk(g, e, k, ch);
            }
    }
}

void add_term(float r, float j, float s2, ConditionalSums& sums) {
    robust_variance(r, s2, options.x2_log_tail_off, options.log_cutoff_c);
    sums.add(r, j, s2);
}

// Sums of the fraction c of molecule m in layer L over the spectra without latent partial
// spectra: three simulations with the fraction at c - u, c + v and c, each through the layer's
// chain (the other fractions renormalised, the concentration limits applied), the derivative of
// every compared point and the terms as the figure of merit compares them. The layer and the
// simulated spectra end as they were (the third trial is at c).
ConditionalSums trial_sums(int m, int L, float c) {
    ConditionalSums sums;
    if (!any_trial_spectrum()) return sums;
    SecondaryArrays& sa = secondary_arrays;
    FArray<float, 3>& comp = model.lay.layer_comp;
    const int nmols = dimension_counts.nmols;
    fraction_steps(c);
    const McmcState& ms = mcmc_state;
    const auto place = [&](float x, int k) {
        for (int i = 1; i <= nmols; ++i) comp(i, L, 1) = sa.perturb_layer_work(i);
        if (x != c) {
            comp(m, L, 1) = std::max(x, 0.0f);
            renormalise_layer(L);
            layer_limits(L);
        }
        simulate_all_spectra_moves();
        perturbl_store_trial(k, 0);
    };
    place(c - ms.step_down, 1);
    place(c + ms.step_up, 3);
    place(c, 2);
    for (int g = 1; g <= sample_geometries(); ++g) {
        if (!trial_spectrum(g)) continue;
        perturbl_channel_derivative(g);
        add_channel_terms(g, 0.0f, sums);
    }
    return sums;
}

// Sums of the conditional of the fraction of the layer's moved molecule, from didj.
ConditionalSums composition_sums(int L) {
    SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    MoleculeArrays& mol = sm.mol;
    ConditionalSums sums;
    const int nmols = dimension_counts.nmols;
    for (int g = 1; g <= sample_geometries(); ++g) {
        const bool pixe = sm.kind.flag_pixe(g);
        if (!pixe && !latent_spectrum(g)) continue;
        const int E = sm.kind.roi_start(g, 1) + sm.strag.ch_low_margin(g);
        for (int i = 1; i <= nmols; ++i) {
            const float di = sa.didj(i);
            if (!pixe && !(std::fabs(di) >= 1e-5f)) continue;
            for (int j = 1; j <= mol.ngroups(i); ++j)
                for (int k = 1; k <= mol.nels_group(i, j); ++k) {
                    const int e = mol.iel_group(i, j, k);
                    const float a = di * mol.molsubcomp(i, j) * mol.mol_stoich(i, j, k);
                    if (pixe) {
                        const PixeLineData& data = sm.pixe.PIXEDATA(g, e);
                        for (int slot : scored_slots) {
                            if (!(data.area[slot] >= 1.0)) continue;
                            const float J = a * static_cast<float>(sm.pixe.b_ijk_PIXElay(g, e, L).yield[slot]);
                            const float sim = static_cast<float>(sm.pixe.PIXEFIT(g, e).yield[slot]);
                            const float r = static_cast<float>(data.area[slot] - static_cast<double>(sim));
                            const float s = static_cast<float>(data.sigma[slot]);
                            add_term(r, J, s * s, sums);
                        }
                        continue;
                    }
                    if (!sa.b_ijk_flag(g, e, L)) continue;
                    const int c1 = std::max({1, sa.b_ijk_index(g, e, L, 1), E});
                    const int c2 = std::min(static_cast<int>(sa.mcmcdata.ubound(1)), sa.b_ijk_index(g, e, L, 2));
                    for (int ch = c1; ch <= c2; ++ch)
                        add_term(sa.mcmcdata(ch, g) - sa.y_lat(ch, g), a * sa.b_ijk(g, e, L, ch),
                                 sa.mcmcvar(ch, g), sums);
                }
        }
    }
    return sums;
}

void perturbl_comp_layer(int L) {
    SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    FArray<float, 3>& comp = sm.lay.layer_comp;
    const int nmols = dimension_counts.nmols;
    const int nels = dimension_counts.nels;
    random_transpositions(sa.mol_order, nmols, nmols);
    for (int q = 1; q <= nmols; ++q) {
        const int m = sa.mol_order(q);
        const float c = comp(m, L, 1);
        for (int i = 1; i <= nmols; ++i) sa.perturb_layer_work(i) = comp(i, L, 1);
        for (int e = 1; e <= nels; ++e) sa.amnt_old(e) = sm.lay.amnt(e, L, 1);
        rebuild_latent_spectra();
        const ConditionalSums trials = trial_sums(m, L, c);
        float delta = c < 0.5f ? 0.01f : -0.01f;
        float shift = 0.0f, width = 0.0f;
        bool converged = false;
        for (int pass = 1; pass <= 4 && !converged; ++pass) {
            if (pass > 1) delta = shift;
            if (c + delta > 1.0f)
                delta = 1.0f - c;
            else if (c + delta < 0.0f)
                delta = -c;
            if (delta == 0.0f) {
                for (int i = 1; i <= nmols; ++i) sa.didj(i) = 0.0f;
            } else {
                comp(m, L, 1) = std::max(c + delta, 0.0f);
                renormalise_layer(L);
                layer_limits(L);
                for (int i = 1; i <= nmols; ++i) {
                    sa.didj(i) = (comp(i, L, 1) - sa.perturb_layer_work(i)) / delta;
                    comp(i, L, 1) = sa.perturb_layer_work(i);
                }
            }
            composition_shift_width(composition_sums(L) + trials, c, shift, width);
            converged = composition_pass_converged(delta, shift, c);
        }
        if (!converged) shift = 0.0f;
        sm.lay.dl_comp(m, L) = shift;
        sm.lay.sl_comp(m, L) = std::min(width, 0.25f);
        if (mcmc_state.shift_flag) {
            comp(m, L, 1) = std::max(c + shift, 0.0f);
            renormalise_layer(L);
            layer_limits(L);
            rebuild_layer_sums(L);
        }
    }
}

}  // namespace

void perturbl_comp() {
    SampleModel& sm = model;
    SecondaryArrays& sa = secondary_arrays;
    FArray<float, 3>& comp = sm.lay.layer_comp;
    const int nmols = dimension_counts.nmols;
    const int n = sm.lay.nlayers(1);
    for (int g = 1; g <= sample_geometries(); ++g) sa.flag_recalc_geo(g) = true;
    for (int l = 1; l <= n; ++l)
        for (int i = 1; i <= nmols; ++i) sa.perturb_comp_work(i, l) = comp(i, l, 1);
    bool raised = false;
    for (int l = 1; l <= n; ++l) {
        bool here = false;
        for (int i = 1; i <= nmols; ++i)
            if (comp(i, l, 1) < 0.001f) {
                comp(i, l, 1) = 0.001f;
                here = true;
            }
        if (here) renormalise_layer(l);
        raised = raised || here;
    }
    bayes_switches.bi_flag = true;
    simulate_all_spectra_moves();
    bayes_switches.bi_flag = false;
    if (raised) {
        for (int l = 1; l <= n; ++l)
            for (int i = 1; i <= nmols; ++i) comp(i, l, 1) = sa.perturb_comp_work(i, l);
        inclusion_composition();
    }
    FArray<int, 1>& order = sa.layer_order;
    for (int p = 1; p <= n; ++p) order(p) = p;
    random_transpositions(order, n, std::max(1, n / 3));
    for (int p = 1; p <= n; ++p) {
        const int L = order(p);
        for (int g = 1; g <= sample_geometries(); ++g)
            if (sm.kind.flag_pixe(g)) pixe_layer_derivatives(g, L);
        perturbl_comp_layer(L);
    }
    normalise_structure();
}

}  // namespace vyk
