#include "mcmc/mcmc_driver.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "fit/fit_state.hpp"
#include "fit/merit.hpp"
#include "fit/fit_data.hpp"
#include "fit/local_search.hpp"
#include "input/keyword_section.hpp"
#include "input/molecules.hpp"
#include "mcmc/mcmc_keep_undo.hpp"
#include "mcmc/mcmc_lengths.hpp"
#include "mcmc/mcmc_names.hpp"
#include "mcmc/mcmc_results.hpp"
#include "mcmc/mcmc_state.hpp"
#include "mcmc/mcmc_sweep.hpp"
#include "mcmc/perturbl_conditional.hpp"
#include "mcmc/perturbl_cycle.hpp"
#include "mcmc/subdivide_layers.hpp"
#include "model/bayes_switches.hpp"
#include "model/defaults.hpp"
#include "model/dimension_counts.hpp"
#include "model/layer_helpers.hpp"
#include "model/merit_settings.hpp"
#include "model/model_codes.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/structure_settings.hpp"
#include "output/results_writer.hpp"
#include "output/text_files.hpp"
#include "spread/depth_resolution.hpp"
#include "stopping/stopping_tables.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

void full_merit(float& x2) {
    for (int g = 1; g <= sample_geometries(); ++g) secondary_arrays.flag_recalc_geo(g) = true;
    fit_merit(x2);
}

bool not_a_number(float x) { return x != x; }

// Log first, then the screen (the order of most of the analysis's own lines).
void screen_and_log_order(const std::string& line) {
    log_line(line);
    screen(line);
}

// The depth-resolution tables of every non-PIXE spectrum with straggling (and, in the main
// chain's reports, not SIMS).
void refresh_depth_resolution(bool skip_sims) {
    const SpectrumKinds& kind = model.kind;
    for (int g = 1; g <= sample_geometries(); ++g) {
        if (kind.flag_pixe(g) || model.strag.convolution_mode(g) != ConvolutionMode::straggling)
            continue;
        if (skip_sims && kind.flag_sims(g)) continue;
        run_state.iong = g;
        depth_resolution_spectrum();
    }
}

// The fit's settings that the analysis changes for its own chain, put back at its end.
struct SavedSettings {
    float param_min = 0.0f;
    FArray<float, 1> maxdepth;
    float sa_f = 0.0f;
    float step_fraction = 0.0f;
    float relax_probability = 0.0f;
    int layer_count_limit = 0;
    float layer_norm_ref = 0.0f;
    bool calib_moves_on = false;
};

void save_settings(SavedSettings& s) {
    s.param_min = structure_settings.param_min;
    const FArray<float, 1>& md = model.mlim.maxdepth;
    if (md.allocated()) {
        s.maxdepth.allocate("maxdepth_saved", md.extent(1));
        for (long m = 1; m <= md.ubound(1); ++m) s.maxdepth(m) = md(m);
    }
    s.sa_f = fit_settings.sa_f;
    s.step_fraction = fit_state.step_fraction;
    s.relax_probability = fit_state.relax_probability;
    s.layer_count_limit = structure_settings.layer_count_limit;
    s.layer_norm_ref = merit_settings.layer_norm_ref;
    s.calib_moves_on = fit_state.calib_moves_on;
}

void restore_settings(const SavedSettings& s) {
    structure_settings.param_min = s.param_min;
    FArray<float, 1>& md = model.mlim.maxdepth;
    if (s.maxdepth.allocated())
        for (long m = 1; m <= md.ubound(1); ++m) md(m) = s.maxdepth(m);
    fit_settings.sa_f = s.sa_f;
    fit_state.step_fraction = s.step_fraction;
    fit_state.relax_probability = s.relax_probability;
    structure_settings.layer_count_limit = s.layer_count_limit;
    merit_settings.layer_norm_ref = s.layer_norm_ref;
    fit_state.calib_moves_on = s.calib_moves_on;
}

// Something the chain can move.
bool anything_fitted() {
    const FitSettings& fs = fit_settings;
    if (fs.fit_thickness == 1 || fs.fit_comp == 1 || fs.fit_nlayers == 1) return true;
    if (fit_state.fit_moldens || structure_settings.flag_rough_model) return true;
    if (stopping_options.flag_fit_stop || geo_keys.flag_fit_sigma) return true;
    const StructureSettings& st = structure_settings;
    if (structure_switches.structure_has_equation)
        for (int p = 2; p <= std::min(st.n_formula_vars, 11); ++p)
            if (st.formula_fit_flag(p - 1) == 1) return true;
    for (int g = 1; g <= sample_geometries(); ++g) {
        for (int k = ExpPar::first; k <= limits.n_geo_params; ++k)
            if (k != ExpPar::spare && model.rough.fit_par(k, g)) return true;
        for (int e = 1; e <= dimension_counts.nels; ++e)
            if (model.pile.fit_mspoly(e, g) == 1) return true;
    }
    return false;
}

// The state number that starts each line of the chain files: 7 columns, wider for a state
// beyond them.
Formatted state_field(long long state) { return fmt_i(state, state < 10000000 ? 7 : 0); }

// The chain files of one phase: chi-squares (c), geometry parameters (e) and, for a stopping
// curve fitted in an element, the surface-signal height of every spectrum (h).
struct ChainFiles {
    TextWriter c, e, h;
    bool with_h = false;
    int sample = 0;
    long long state = 0;
    long long dumps = 0;  // dump files written in the phase
};

// The chain files grow as the chain runs, written in place: a run that is stopped keeps the
// states it wrote.
void open_phase(ChainFiles& f, bool main, int part) {
    f.c.close();
    f.e.close();
    f.h.close();
    open_output_or_stop(f.c, chain_file_name(main, 'c', f.sample, part), true);
    open_output_or_stop(f.e, chain_file_name(main, 'e', f.sample, part), true);
    if (!f.with_h) return;
    open_output_or_stop(f.h, chain_file_name(main, 'h', f.sample, part), true);
}

void write_h_line(ChainFiles& f) {
    if (!f.with_h) return;
    Formatted line = state_field(f.state);
    for (int g = 1; g <= sample_geometries(); ++g)
        line += " " + fmt_e(mcmc_chain_quantity(g, stopping_options.fit_stop_slot), 12, 5) + " ";
    f.h.write_record(line);
}

void write_c_line(ChainFiles& f, float x2, bool with_merits) {
    const StoppingOptions& so = stopping_options;
    Formatted line = state_field(f.state);
    const auto put = [&line](float v) { line += " " + fmt_e(v, 12, 5); };
    if (so.flag_fit_stop) {
        for (int k = 1; k <= 8; ++k)
            put(secondary_arrays.mcoeff(so.fit_stop_geo, so.fit_stop_kind, so.fit_stop_slot, k));
        put(x2);
        if (with_merits)
            for (int g = 1; g <= sample_geometries(); ++g) put(model.merit.chig(g));
    } else {
        put(x2);
        for (int g = 1; g <= sample_geometries(); ++g) put(model.merit.chig(g));
    }
    f.c.write_record(line);
}

void write_e_line(ChainFiles& f) {
    Formatted line = state_field(f.state);
    for (int g = 1; g <= sample_geometries(); ++g)
        for (int k = 1; k <= limits.n_geo_params; ++k)
            if (model.rough.fit_par(k, g)) line += " " + fmt_e(model.geo.exp_par(k, g), 12, 5);
    line += " ";
    f.e.write_record(line);
}

// The fitted cross-section points of the state, one dump file per state (at most 99999 per
// phase: the five digits of the name run out there).
void write_dump(ChainFiles& f, char phase) {
    constexpr long long max_dumps = 99999;
    if (f.dumps >= max_dumps) {
        if (f.dumps == max_dumps)
            screen_and_log(list_line("dump files stop after", max_dumps, "states"));
        ++f.dumps;
        return;
    }
    ++f.dumps;
    TextWriter out;
    open_output_or_stop(out, dump_file_name(phase, mcmc_state.n_accepted));
    const int el = geo_keys.sigma_fit_element, g = geo_keys.sigma_fit_geometry;
    for (int k = 1; k <= model.xs.nnr(el, g); ++k)
        out.write_record(fmt_f(model.xs.xnr(k, el, g), 8, 2) + " " +
                         fmt_f(model.xs.ynr(k, el, g), 8, 3));
    out.close();
}

// Whether the sweep's state is recorded; "no good transition!" for a stopping or
// cross-section chain that moved without accepting its own group.
bool state_recorded(bool to_log) {
    const McmcState& ms = mcmc_state;
    const bool sigma = geo_keys.flag_fit_sigma, stop = stopping_options.flag_fit_stop;
    bool rec = false;
    if (sigma)
        rec = ms.sigma_accepted;
    if (!rec && stop) rec = ms.stop_accepted;
    if (!sigma && !stop) rec = ms.chain_moved;
    if ((sigma || stop) && !rec && ms.chain_moved) {
        const std::string line = list_line("no good transition!");
        screen(line);
        if (to_log) log_line(line);
    }
    return rec;
}

void record_state(ChainFiles& f, float& x2, bool main_chain) {
    McmcState& ms = mcmc_state;
    ++f.state;
    ++ms.n_accepted;
    write_e_line(f);
    write_c_line(f, x2, main_chain);
    write_h_line(f);
    if (main_chain) {
        mcmc_statistics();
        mcmc_record_merit(x2);
    }
    if (!geo_keys.flag_fit_sigma) return;
    write_dump(f, main_chain ? 'm' : 'b');
    if (ms.sigma_accepted) return;
    float x2r = 0.0f;
    full_merit(x2r);
    const Formatted line = list_line("problem somewhere. Old/real x2 are ", x2, x2r);
    screen(line);
    f.c.write_record(line);
    log_line(line);
    x2 = x2r;
}

void descent_passes(float& x2) {
    McmcState& ms = mcmc_state;
    ms.shift_flag = true;
    ms.check_flag = true;
    for (int pass = 1; pass <= 3; ++pass) {
        perturbl_cycle(x2);
        for (int g = 1; g <= sample_geometries(); ++g) edge_channels(g);
        float x2p = 0.0f;
        full_merit(x2p);
        if (x2 < x2p || not_a_number(x2) || not_a_number(x2p)) {
            restore_state();
            screen_and_log_order(list_line("reverting (yes)"));
            break;
        }
        const float r = std::fabs(x2 - x2p) / x2;
        x2 = x2p;
        save_state();
        if (!(r >= fit_settings.sa_tol2)) break;
    }
}

// The burn-in: cycles of P sweeps, each ended by the cycle's conditional moves, the
// refreshed tables and a results line, until the minimum cycles and states are reached or the
// sweep limit is.
void burn_in(ChainFiles& files, float& x2, const ChainLengths& len, bool fit_stop) {
    McmcState& ms = mcmc_state;
    const int P = len.sweeps_per_cycle;
    int cycle = 1, sweeps = 0, records = 0;
    long long total_sweeps = 0;
    for (;;) {
        ms.shift_flag = false;
        ms.check_flag = false;
        ++sweeps;
        ++total_sweeps;
        mcmc_sweep(x2);
        if (state_recorded(true)) {
            ++records;
            record_state(files, x2, false);
        }
        if (sweeps < P) continue;
        perturbl_cycle(x2);
        save_state();
        merit_settings.layer_norm_ref =
            100.0f - static_cast<float>(model.lay.nlayers(1)) * fit_settings.sa_f;
        if (fit_stop || fit_settings.fit_thickness == 1 || fit_settings.fit_comp == 1)
            refresh_depth_resolution(false);
        const float rate = static_cast<float>(records) / static_cast<float>(sweeps);
        const std::string line = " Burn-in " + fmt_e(rate, 11, 4) + " " + fmt_i(records, 4) +
                                 " " + fmt_i(ms.n_accepted, 6) + " " + fmt_e(x2, 11, 4) +
                                 "     " + fmt_i(model.lay.nlayers(1), 2);
        screen_and_log(line);
        float step = fit_state.step_fraction;
        write_results(step);
        full_merit(x2);
        keep_merits();
        if (cycle >= len.min_cycles && ms.n_accepted >= len.min_burn_in_states) break;
        if (total_sweeps >= len.burn_in_sweep_limit) {
            screen_and_log(list_line("Burn-in ended after", total_sweeps, "sweeps with",
                                     ms.n_accepted, "states recorded"));
            break;
        }
        ++cycle;
        sweeps = 0;
        records = 0;
    }
}

// The main chain: N recorded states (or its sweep limit), in files of 50000 states, with the
// cycle's conditional moves and refreshed tables after every P sweeps.
void main_chain(ChainFiles& files, float& x2, const ChainLengths& len, int N) {
    McmcState& ms = mcmc_state;
    const int P = len.sweeps_per_cycle;
    int sweeps = 0, records = 0;
    long long total_sweeps = 0;
    ms.n_accepted = 0;
    fit_state.relax_probability = 0.001f;
    files.dumps = 0;
    for (;;) {
        if (ms.n_accepted % 50000 == 0)
            open_phase(files, true, ms.n_accepted / 50000);
        ++sweeps;
        ++total_sweeps;
        mcmc_sweep(x2);
        if (state_recorded(false)) {
            ++records;
            record_state(files, x2, true);
        }
        if (ms.n_accepted >= N) break;
        if (total_sweeps >= len.main_sweep_limit) {
            screen_and_log(list_line("Main chain ended after", total_sweeps, "sweeps with",
                                     ms.n_accepted, "states recorded"));
            break;
        }
        if (sweeps < P) continue;
        screen_and_log(list_line("Done ", ms.n_accepted, " transitions out of ", N));
        perturbl_cycle(x2);
        merit_settings.layer_norm_ref =
            100.0f - static_cast<float>(model.lay.nlayers(1)) * fit_settings.sa_f;
        refresh_depth_resolution(true);
        screen_and_log_order(list_line("change nprop etc", records, fit_settings.sa_f,
                                       merit_settings.layer_norm_ref, ms.n_accepted,
                                       model.lay.nlayers(1)));
        sweeps = 0;
        records = 0;
        full_merit(x2);
        keep_merits();
    }
}

}  // namespace

void mcmc_error_calculation() {
    McmcState& ms = mcmc_state;
    structure_settings.mcmc_running = true;
    SavedSettings saved;
    save_settings(saved);
    const int G = sample_geometries();
    ms.width_divisor = std::cbrt(static_cast<float>(G > 0 ? G : 1));
    screen_and_log_order(list_line("Start MCMC error calculation"));
    perturbl_prepare();

    for (int g = 1; g <= G; ++g) model.merit.chig0x(g) = model.merit.chig(g);
    refresh_depth_resolution(false);
    // Fake data are drawn around the simulation of the fitted sample, and the variance from
    // the misfit is that of the fitted sample: the last simulation of the fit may be a trial
    // it refused, so the fitted state is simulated first.
    const bool fake = bayes_switches.mcmc_bi_values(3) != 0;
    if (fake || bayes_switches.mcmc_bi_values(4) == 0) {
        float fitted = 0.0f;
        full_merit(fitted);
    }
    set_fit_data(fake ? FitDataSource::fake : FitDataSource::measured);
    save_best_state();
    const int nlayers_best = model.lay.nlayers(1);
    subdivide_layers();
    float x2 = 0.0f;
    full_merit(x2);
    save_state();

    const int N = bayes_switches.mcmc_bi_values(1);
    const bool fit_stop = stopping_options.flag_fit_stop;
    const bool fit_sigma = geo_keys.flag_fit_sigma;
    const ChainLengths len =
        mcmc_chain_lengths(N, bayes_switches.bi_profile_search, fit_stop, fit_sigma);
    fit_state.relax_probability = len.relax_probability;
    screen_and_log_order(" Minimum number of burn-in LM =" + fmt_i(len.min_burn_in_states, 6) +
                         " Minimum number of burn-in cycles =" + fmt_i(len.min_cycles, 3) +
                         " Proposed per cycle =" + fmt_i(len.sweeps_per_cycle, 5));

    const bool chain = anything_fitted();
    if (!chain) screen_and_log_order(list_line("Nothing is fitted: no Markov chain is run"));

    fit_state.calib_moves_on = true;
    ms.n_accepted = 0;
    ChainFiles files;
    files.sample = run_state.current_sample;

    // The h file follows a stopping curve of an element row (not of a molecule).
    files.with_h = fit_stop && stopping_options.fit_stop_slot <= dimension_counts.nelstot_final;
    if (chain) {
        open_phase(files, false, -1);
        if (fit_stop) {
            local_relax();
            refresh_depth_resolution(false);
            // The widths that adapt_proposal tuned stay (they are what it tuned them for);
            // a coefficient it could not tune takes 5 % of its value.
            for (int k = 1; k <= 8; ++k) {
                if (ms.dmcoeff_tuned[std::size_t(k)]) continue;
                const StoppingOptions& so = stopping_options;
                ms.dmcoeff[std::size_t(k)] =
                    0.05f * secondary_arrays.mcoeff(so.fit_stop_geo, so.fit_stop_kind, so.fit_stop_slot, k);
            }
            full_merit(x2);
            save_state();
        }
        screen_and_log_order(list_line("initial X2 ", x2));
        descent_passes(x2);
        screen_and_log_order(list_line("initial X2 ", x2));

        burn_in(files, x2, len, fit_stop);
        main_chain(files, x2, len, N);
        files.c.close();
        files.e.close();
        files.h.close();
        write_mcmc_results();
    }

    // The rest of the run (the final simulation and its report) scores the measured counts.
    if (fake) use_measured_data();
    for (int g = 1; g <= G; ++g) model.merit.chig(g) = model.merit.chig0x(g);
    // The best state's layer count (the split of the profile search is undone with it).
    model.lay.nlayers(1) = nlayers_best;
    restore_best_state();
    restore_settings(saved);
    refresh_depth_resolution(false);
    structure_settings.mcmc_running = false;
}

}  // namespace vyk
