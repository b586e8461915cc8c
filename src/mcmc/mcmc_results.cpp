/*
 * Turns the recorded states of the main chain into means and deviations. Each fitted quantity has
 * a sum of its values and a sum of their squares; clearing zeroes them, every recorded state is
 * added to them, and the final call divides by the number of states and writes reports and files.
 * Adding and evaluating walk the same index lists under the same switches, so the fit settings
 * must not change between clearing and writing. The figures of merit are collected separately and
 * serve to judge how many independent states the chain is worth.
 */
#include "mcmc/mcmc_results.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fit/fit_state.hpp"
#include "input/keyword_section.hpp"
#include "input/molecules.hpp"
#include "mcmc/chain_statistics.hpp"
#include "mcmc/profile_statistics.hpp"
#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/structure_settings.hpp"
#include "stopping/stopping_tables.hpp"
#include "output/text_files.hpp"
#include "mcmc/mcmc_names.hpp"
#include "stopping/zbl_stopping.hpp"
#include "model/bayes_switches.hpp"
#include "model/model_codes.hpp"
#include "util/formula.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

// States added since the last clear (the divisor of every mean).
double n_states = 0.0;

// The figure of merit of every recorded state of the main chain, in order.
std::vector<float> main_chain_merits;

// Whether the main chain holds enough independent states for its deviations to be errors; a
// line that says so, and what its deviations then mean, when it does not.
std::vector<std::string> chain_length_notes() {
    std::vector<std::string> notes;
    const double n = static_cast<double>(main_chain_merits.size());
    const double independent = chain_independent_states(main_chain_merits);
    // An empty list is the sign for a chain that is long enough; write_mcmc_results relies on
    // this.
    if (independent >= chain_states_for_errors) return notes;
    std::string held = " The main chain holds " + value_text(n) + (n == 1.0 ? " state" : " states");
    if (n >= 2.0 && independent < n) {
        char worth[64];
        std::snprintf(worth, sizeof worth, "%.0f", independent < 1.0 ? 1.0 : independent);
        char over[64];
        // Recorded states per independent one: 1000 states worth 40 independent ones are printed
        // as 25.0.
        std::snprintf(over, sizeof over, "%.1f", n / independent);
        held += std::string(", worth about ") + worth + " independent ones (its figure of merit stays correlated over " +
                over + " states)";
    }
    notes.push_back(held + ": too few for errors (at least " + value_text(chain_states_for_errors) +
                    " independent states are needed), so its deviations are not the errors of the values but "
                    "how far this chain moved, and they grow with its length: run a longer chain (mcmc.bi, position 1)");
    return notes;
}

// Accumulators that are not allocated are skipped, so clearing works whatever the run has set up.
template <class A>
void zero(A& a) {
    if (a.allocated()) a.fill(0.0);
}

// The value is widened before it is squared. A deviation taken from these two sums is a small
// difference of large numbers, which float rounding would swamp over a long chain.
void add(double& s, double& s2, float v) {
    const double x = v;
    s += x;
    s2 += x * x;
}

// Name of entry `entry` of the result files of kind `kind`.
std::string result_name(int kind, int entry) {
    FArray<std::string, 1> names;
    // mcmc_file_name writes by element or molecule number, so the scratch list has to reach the
    // largest number it may address, not only the requested entry.
    const int n = std::max({entry, dimension_counts.nmols, dimension_counts.nels, dimension_counts.nelstot_final, 1});
    names.allocate("mcmc_result_names", n);
    // Twelve characters hold the longest form, a stem of four, two codes of two and ".dat" (4 + 2
    // + 2 + 4). An entry that stays blank gives an empty name below.
    for (int i = 1; i <= n; ++i) names(i) = std::string(12, ' ');
    mcmc_file_name(names, kind, 12);
    std::string name = names(entry);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

// The fitted stopping curve of the best state beside the chain's mean and deviation of the
// incoming particle's table.
void write_stop_result(double n) {
    const StoppingOptions& so = stopping_options;
    SecondaryArrays& sa = secondary_arrays;
    const int g = so.fit_stop_geo, t = so.fit_stop_slot;
    // The working coefficients are overwritten with the saved set before the curve is evaluated,
    // and they keep these values after the function returns.
    for (int k = 1; k <= 8; ++k)
        sa.mcoeff(g, so.fit_stop_kind, t, k) = fit_state.mcoeffx[std::size_t(k)];
    // The stopping functions are not handed a geometry as an argument, so the run-wide current one
    // is set to g before they are called. It is not put back afterwards.
    run_state.iong = g;
    TextWriter out;
    open_output_or_stop(out, result_name(2, t));
    const int z = model.kin.z1(g, 1);
    for (int k = 1; k <= dimension_counts.innstop; ++k) {
        // Row k belongs to the energy k times the table step, the same row that mcmc_statistics
        // summed: with a step of 2, row 50 is energy 100.
        const float E = static_cast<float>(k) * model.stop.xnnstop(g);
        float S = 0.0f;
        // The charge number of the incoming particle picks the formula; a value below 1 leaves S
        // at 0.
        if (z == 1)
            stop_proton_zbl90(S, t, E, 1);
        else if (z == 2)
            stop_helium_zbl90(S, t, E, 1);
        else if (z > 2)
            stop_heavy_zbl90(S, t, E, 1);
        float mean = 0.0f, sd = 0.0f;
        chain_mean_sd(sa.erc_stop(k), sa.erc2_stop(k), n, mean, sd);
        // The columns are the energy, the best state's curve, the chain mean, and the mean minus
        // and plus one deviation.
        out.write_record(fmt_e(E, 15, 8) + " " + fmt_e(S, 15, 8) + " " + fmt_e(mean, 15, 8) + " " +
                         fmt_e(mean - sd, 15, 8) + " " + fmt_e(mean + sd, 15, 8) + " ");
    }
    out.close();
}

// The fitted cross-section points of the best state beside their chain means and deviations.
void write_xsec_result(double n) {
    SecondaryArrays& sa = secondary_arrays;
    const int el = geo_keys.sigma_fit_element, g = geo_keys.sigma_fit_geometry;
    const int np = model.xs.nnr(el, g);
    // The saved points go into the working table first, from which the second-last loop index of
    // the output is read back below; points beyond the size of ynrx keep their current value.
    for (int k = 1; k <= np && k <= model.xs.ynrx.ubound(1); ++k) model.xs.ynr(k, el, g) = model.xs.ynrx(k);
    TextWriter out;
    open_output_or_stop(out, result_name(3, el));
    // mcmc_statistics sums no points beyond the size of the accumulator, so none beyond it are
    // written.
    for (int k = 1; k <= np && k <= sa.erc_xnr.ubound(1); ++k) {
        float mean = 0.0f, sd = 0.0f;
        chain_mean_sd(sa.erc_xnr(k), sa.erc2_xnr(k), n, mean, sd);
        out.write_record(fmt_e(model.xs.xnr(k, el, g), 13, 6) + " " + fmt_e(model.xs.ynr(k, el, g), 13, 6) +
                         " " + fmt_e(mean, 13, 6) + " " + fmt_e(mean - sd, 13, 6) + " " +
                         fmt_e(mean + sd, 13, 6) + " ");
    }
    out.close();
}

}  // namespace

// Divides the cross section at the beam energy by the energy loss factor of the surface. The cross
// section is the sum over the isotopes weighted by abundance, times a tabulated correction, over
// the energy squared; both stopping values are sums over the elements weighted by their share in
// one sublayer.
float mcmc_chain_quantity(int g, int e) {
    const SampleModel& sm = model;
    const SecondaryArrays& sa = secondary_arrays;
    const float E0 = sm.geo.exp_par(ExpPar::beam_energy, g);
    const float K = sm.kin.recoi(e, g);
    // Written as a negation so that a NaN energy is caught too, before the division by E0 squared.
    if (!(E0 > 0.0f)) return 0.0f;
    // Table rows of a moved beam energy kept within the tables.
    const auto row = [](float x, float step, int top) {
        // Rounds to the nearest row: x = 1000.8 with a step of 2 gives 500.4, plus 0.5, cut to
        // 500. A step that is not positive selects row 0.
        const int i = step > 0.0f ? static_cast<int>(x / step + 0.5f) : 0;
        return std::clamp(i, 0, top);
    };
    float sigma = 0.0f;
    for (int k = 1; k <= sm.elem.n_isotopes(e); ++k) sigma += sm.kin.sigfact(e, k, g) * sm.elem.ABUN(e, k);
    sigma *= sm.kin.cinc(g) * sa.nonrutcs(e, row(E0, sm.stop.scross(g), dimension_counts.icross), g) / (E0 * E0);
    // The incoming particle meets the surface with E0 and the scattered one leaves it with K * E0,
    // so each needs its own row: E0 = 2000, K = 0.5 and a step of 10 give rows 200 and 100, if the
    // table reaches that far.
    const int i_in = row(E0, sm.stop.xnnstop(g), dimension_counts.innstop);
    const int i_out = row(K * E0, sm.stop.xnnstop(g), dimension_counts.innstop);
    float s_in = 0.0f, s_out = 0.0f;
    for (int j = 1; j <= dimension_counts.nels; ++j) {
        const float c = sa.sublayer_comp(2, j, 1);
        s_in += sa.nnstop(j, i_in, g, 1) * c;
        s_out += sa.nnstop(j, i_out, g, 2) * c;
    }
    // The loss on the way in is multiplied by K because the collision scales every energy
    // difference that exists before it; the loss on the way out counts in full.
    const float d = K * sm.kin.factg1(g) * s_in + sm.kin.factg2(g) * s_out;
    return d != 0.0f ? sigma / d : 0.0f;
}

void clear_mcmc_statistics() {
    SecondaryArrays& sa = secondary_arrays;
    clear_profile_statistics();
    zero(sa.erc_comp);
    zero(sa.erc2_comp);
    zero(sa.erc_subcomp);
    zero(sa.erc2_subcomp);
    zero(sa.erc_moldens);
    zero(sa.erc2_moldens);
    zero(sa.erc_stop);
    zero(sa.erc2_stop);
    zero(sa.erc_xnr);
    zero(sa.erc2_xnr);
    zero(sa.erc_rough);
    zero(sa.erc2_rough);
    zero(sa.erc_formula);
    zero(sa.erc2_formula);
    // The count has to go with the sums, since a leftover count would divide the new sums by too
    // many states. Merits left over would likewise distort the number of independent states.
    n_states = 0.0;
    main_chain_merits.clear();
}

// The list grows independently of n_states: the means divide by the calls of mcmc_statistics,
// while the notes on the chain length count the calls made here. Both have to be called for the
// same states.
void mcmc_record_merit(float x2) { main_chain_merits.push_back(x2); }

void mcmc_statistics() {
    SecondaryArrays& sa = secondary_arrays;
    MoleculeArrays& mol = model.mol;
    // Counted once per call and outside all switches, because this one number divides every sum.
    n_states += 1.0;
    if (fit_settings.fit_comp == 1) {
        // Sums are stored under the molecule number m, not under the list index i. All members of
        // a group are summed, not only those with a step of their own, since the sweep normalises
        // the whole group after a step.
        for (int i = 1; i <= molecule_settings.nmols_comp; ++i) {
            const int m = mol.imol_comp(i);
            for (int s = 1; s <= mol.ngroups(m); ++s)
                for (int c = 1; c <= mol.nels_group(m, s); ++c)
                    add(sa.erc_comp(m, s, c), sa.erc2_comp(m, s, c), mol.mol_stoich(m, s, c));
        }
        for (int i = 1; i <= molecule_settings.nmols_subcomp; ++i) {
            const int m = mol.imol_subcomp(i);
            for (int s = 1; s <= mol.ngroups(m); ++s)
                add(sa.erc_subcomp(m, s), sa.erc2_subcomp(m, s), mol.molsubcomp(m, s));
        }
    }
    if (fit_state.fit_moldens)
        for (int i = 1; i <= molecule_settings.nmols_dens; ++i) {
            const int m = mol.imol_dens(i);
            // Densities are summed for the fitted entries alone, which ifit_dens lists;
            // write_mcmc_results has to use the same list.
            for (int j = 1; j <= mol.nfit_dens(i); ++j) {
                const int s = mol.ifit_dens(i, j);
                add(sa.erc_moldens(m, s), sa.erc2_moldens(m, s), mol.moldens(m, s));
            }
        }
    add_profile_statistics();
    const StoppingOptions& so = stopping_options;
    // The stopping table itself is summed, not its eight coefficients, so the deviation written
    // later is that of the curve at each energy and includes the correlation between the
    // coefficients.
    if (so.flag_fit_stop)
        for (int k = 1; k <= dimension_counts.innstop; ++k)
            add(sa.erc_stop(k), sa.erc2_stop(k), sa.nnstop(so.fit_stop_slot, k, so.fit_stop_geo, 1));
    if (geo_keys.flag_fit_sigma) {
        const int e = geo_keys.sigma_fit_element, g = geo_keys.sigma_fit_geometry;
        for (int k = 1; k <= model.xs.nnr(e, g) && k <= sa.erc_xnr.ubound(1); ++k)
            add(sa.erc_xnr(k), sa.erc2_xnr(k), model.xs.ynr(k, e, g));
    }
    if (structure_settings.flag_rough_model) {
        // The layer count can change along the chain, so the number of rough layers is refreshed
        // from it before the loops run.
        if (rough_fit_flag(1) == 1) structure_settings.rough_nlayers = model.lay.nlayers(1);
        for (int p = 1; p <= 4 && p <= sa.erc_rough.ubound(1); ++p) {
            if (rough_fit_flag(p) != 1) continue;
            for (int l = 1; l <= rough_fit_count(p) && l <= sa.erc_rough.ubound(2); ++l)
                add(sa.erc_rough(p, l), sa.erc2_rough(p, l), model.rough.roughpar(p, l));
        }
    }
    const StructureSettings& st = structure_settings;
    // Variable k has its flag and its value at index k - 1 but its sums at k. The cap of 11 keeps
    // the value index at 10, the last of the array; variable 1 is not summed.
    for (int k = 2; k <= std::min(st.n_formula_vars, 11); ++k)
        if (st.formula_fit_flag(k - 1) == 1)
            add(sa.erc_formula(k), sa.erc2_formula(k),
                formula_values_state.formula_values[std::size_t(k - 1)]);
}

void write_mcmc_results() {
    SecondaryArrays& sa = secondary_arrays;
    MoleculeArrays& mol = model.mol;
    // From here on the lists of mcmc_statistics are walked again, each pair of sums giving one
    // mean and one deviation. All of them share this divisor.
    const double n = n_states;
    if (fit_settings.fit_comp == 1) {
        for (int i = 1; i <= molecule_settings.nmols_comp; ++i) {
            const int m = mol.imol_comp(i);
            for (int s = 1; s <= mol.ngroups(m); ++s)
                for (int c = 1; c <= mol.nels_group(m, s); ++c)
                    chain_mean_sd(sa.erc_comp(m, s, c), sa.erc2_comp(m, s, c), n,
                                  sa.mcm_comp(m, s, c), sa.mcs_comp(m, s, c));
        }
        for (int i = 1; i <= molecule_settings.nmols_subcomp; ++i) {
            const int m = mol.imol_subcomp(i);
            for (int s = 1; s <= mol.ngroups(m); ++s)
                chain_mean_sd(sa.erc_subcomp(m, s), sa.erc2_subcomp(m, s), n,
                              sa.mcm_subcomp(m, s), sa.mcs_subcomp(m, s));
        }
    }
    if (fit_state.fit_moldens)
        for (int i = 1; i <= molecule_settings.nmols_dens; ++i) {
            const int m = mol.imol_dens(i);
            for (int j = 1; j <= mol.nfit_dens(i); ++j) {
                const int s = mol.ifit_dens(i, j);
                chain_mean_sd(sa.erc_moldens(m, s), sa.erc2_moldens(m, s), n,
                              sa.mcm_moldens(m, s), sa.mcs_moldens(m, s));
            }
        }
    // The verdict on the chain length comes first, because whether this list is empty decides how
    // the values of the profile are judged next.
    std::vector<std::string> notes = chain_length_notes();
    // notes.empty() is evaluated once, before the first line is appended, so the appended lines do
    // not alter the verdict.
    for (std::string& note : profile_values_without_error(notes.empty())) notes.push_back(std::move(note));
    write_profile_statistics(notes);
    for (const std::string& note : notes) screen_and_log(note);
    // These two calls do more than write files: they also put the saved coefficients and
    // cross-section points back into the working tables.
    if (stopping_options.flag_fit_stop) write_stop_result(n);
    if (geo_keys.flag_fit_sigma) write_xsec_result(n);
    if (structure_settings.flag_rough_model) {
        if (rough_fit_flag(1) == 1) structure_settings.rough_nlayers = model.lay.nlayers(1);
        for (int p = 1; p <= 4 && p <= sa.erc_rough.ubound(1); ++p) {
            if (rough_fit_flag(p) != 1) continue;
            for (int l = 1; l <= rough_fit_count(p) && l <= sa.erc_rough.ubound(2); ++l)
                chain_mean_sd(sa.erc_rough(p, l), sa.erc2_rough(p, l), n,
                              model.rough.mcmrough(p, l), model.rough.mcsrough(p, l));
        }
    }
    // Every fitted formula parameter gets its mean and deviation, also a single one.
    const StructureSettings& st = structure_settings;
    for (int k = 2; k <= std::min(st.n_formula_vars, 11); ++k)
        if (st.formula_fit_flag(k - 1) == 1)
            chain_mean_sd(sa.erc_formula(k), sa.erc2_formula(k), n, model.rough.mcmformula(k),
                          model.rough.mcsformula(k));
}

}  // namespace vyk
