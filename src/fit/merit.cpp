#include "fit/merit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "input/keyword_section.hpp"
#include "input/structure_file.hpp"
#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "sim/empty_spectrum.hpp"
#include "sim/technique_dispatch.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"
#include "stopping/stopping_tables.hpp"

namespace vyk {

namespace {

// The scored PIXE lines: Ka, La and Ma (slots 1, 9, 21 counted from 0).
constexpr int scored_pixe_slots[] = {1, 9, 21};

// Sum and count of one spectrum's terms, and the number of points compared (those that gave
// a term).
struct SpectrumScore {
    double sum = 0.0;
    long n = 0;
    long compared = 0;
};

// Ends the run because the term of channel ch of spectrum g is not a finite number.
[[noreturn]] void stop_non_finite_term(int g, int ch, double sim, double data, double var) {
    stop_run(spectrum_file_head(g) + "the figure of merit at channel " + std::to_string(ch) +
             " is not a finite number (simulated " + value_text(sim) + ", measured " +
             value_text(data) + ", variance " + value_text(var) + "); the fit cannot go on");
}

// Channel spectra over the fit regions. The logarithmic SIMS form compares the points whose
// compared data hold a signal, the simulated logarithm raised to the lowest value the point is
// compared at (sims_log_simulated). The terms and their sum are in double precision, so that a
// large residual (a count of 1e20) still gives a finite term.
void score_channels(int g, bool log_tail, double c, bool sims_log, SpectrumScore& s) {
    const SpectrumKinds& kind = model.kind;
    const SecondaryArrays& sa = secondary_arrays;
    for (int k = 1; k <= kind.n_roi(g); ++k) {
        const int lo = kind.roi_start_fit(g, k);
        const int hi = kind.roi_end(g, k);
        if (hi < lo) continue;
        s.n += hi - lo + 1;
        for (int ch = lo; ch <= hi; ++ch) {
            if (sims_log && !sims_log_compared(ch, g)) continue;
            const double var = sa.mcmcvar(ch, g);
            if (!(var > 0.0)) continue;  // nothing to measure the residual against
            if (!std::isfinite(sa.totspc(ch, g))) stop_non_finite_simulation(g, ch);
            const double sim = sims_log ? sims_log_simulated(ch, g) : sa.totspc(ch, g);
            const double data = sa.mcmcdata(ch, g);
            const double d = sim - data;
            const double term = merit_term(d * d / var, log_tail, c);
            if (!std::isfinite(term)) stop_non_finite_term(g, ch, sim, data, var);
            s.sum += term;
            ++s.compared;
        }
    }
}

void score_pixe(int g, bool log_tail, double c, SpectrumScore& s) {
    for (int e = 1; e <= dimension_counts.nels; ++e) {
        const PixeLineData& data = model.pixe.PIXEDATA(g, e);
        const PixeLineFit& fit = model.pixe.PIXEFIT(g, e);
        for (int slot : scored_pixe_slots) {
            if (!(data.area[slot] >= 1.0)) continue;
            ++s.n;
            if (!(data.sigma[slot] > 0.0)) continue;
            const double r = (data.area[slot] - fit.yield[slot]) / data.sigma[slot];
            s.sum += merit_term(r * r, log_tail, c);
            ++s.compared;
        }
    }
}

constexpr float worst_score = std::numeric_limits<float>::max();

// A score that is not a finite number (a simulation gone wrong) becomes the worst score, so
// that no fit prefers it.
float finite_score(double v) {
    if (v != v || v > worst_score) return worst_score;
    if (v < 0.0) return 0.0f;
    return static_cast<float>(v);
}

bool channel_kind(int g) {
    const SpectrumKinds& kind = model.kind;
    return kind.flag_rbs(g) || kind.flag_erda(g) || kind.flag_nra(g) || kind.flag_nrp(g) ||
           kind.flag_sims(g);
}

// The terms of spectrum g by its kind, before normalisation and penalty.
SpectrumScore raw_score(int g) {
    const SpectrumKinds& kind = model.kind;
    const bool log_tail = !options.x2_log_tail_off;
    const double c = options.log_cutoff_c;
    SpectrumScore s;
    if (kind.flag_sims(g) && kind.flag_sims_log(g))
        score_channels(g, log_tail, c, true, s);
    else if (channel_kind(g))
        score_channels(g, log_tail, c, false, s);
    else if (kind.flag_pixe(g))
        score_pixe(g, log_tail, c, s);
    return s;
}

// Why no point of spectrum g is compared, when its simulation is not empty: PIXE lines
// without a measured area of 1 or more (or without an uncertainty), or channels without a
// variance above 0.
std::string nothing_compared_message(int g) {
    const std::string file = spectrum_file_head(g);
    if (!channel_kind(g))
        return file + "no Ka, La or Ma line of the PIXE spectrum has a measured area of 1 or more "
                      "with an uncertainty above 0, so the spectrum has no figure of merit";
    return file + "no point of the fitted region has a variance above 0, so the spectrum has no "
                  "figure of merit";
}

// Spectrum g asks to be compared: a channel spectrum with a region of interest, or PIXE.
bool asks_comparison(int g) {
    return model.kind.flag_pixe(g) || (channel_kind(g) && model.kind.n_roi(g) >= 1);
}

// Score of spectrum g: raw while the Bayesian chain runs, else normalised (when asked) and
// multiplied by the layer-count penalty. In a fit a spectrum of which no point is compared
// has no figure of merit: such a state scores the worst score, so that no fit and no chain
// takes it (a logarithmic SIMS profile moved off every measured depth would otherwise score
// 0, the best score of all).
float score_spectrum(int g) {
    const SpectrumScore s = raw_score(g);
    if (s.compared == 0 && options.run_mode != simulate_mode && asks_comparison(g))
        return worst_score;
    const bool pixe = model.kind.flag_pixe(g) && !channel_kind(g);
    const bool log_tail = !options.x2_log_tail_off;
    float chi = finite_score(s.sum);
    if (structure_settings.mcmc_running || chi == worst_score) return chi;

    if (options.x2_normalised && (!pixe || log_tail)) {
        // Nothing scored scores 0; fewer than one independent spectrum counts as one.
        float spectra = merit_settings.n_independent_spectra;
        if (!(spectra >= 1.0f)) spectra = 1.0f;
        const float denominator = static_cast<float>(s.n) * spectra;
        chi = s.n > 0 ? chi / denominator : 0.0f;
    }
    // Layer-count penalty: both sides kept at 1 or more, so the factor stays positive and
    // finite whatever the layer count.
    float ref = merit_settings.layer_norm_ref;
    float now = 100.0f - fit_settings.sa_f * static_cast<float>(model.lay.nlayers(1));
    if (!(ref >= 1.0f)) ref = 1.0f;
    if (!(now >= 1.0f)) now = 1.0f;
    return finite_score(static_cast<double>(chi) * ref / now);
}

// Spectrum k of sample s is linked to spectrum m in one of the three link tables.
bool links_to(int s, int k, int m) {
    const BatchTables& b = batch_tables;
    return b.batch_link1(s, k) == m || b.batch_link2(s, k) == m || b.batch_link3(s, k) == m;
}

}  // namespace

bool sims_log_compared(int ch, int g) {
    const SecondaryArrays& sa = secondary_arrays;
    return !sa.sims_log_no_signal(ch, g) && sa.mcmcvar(ch, g) > 0.0f;
}

void set_sims_log_levels(int g) {
    const SpectrumKinds& kind = model.kind;
    const SecondaryArrays& sa = secondary_arrays;
    prepare_fit_regions(g);
    bool any = false;
    float lowest = 0.0f, highest = 0.0f;
    for (int k = 1; k <= kind.n_roi(g); ++k)
        for (int ch = std::max(1, kind.roi_start_fit(g, k));
             ch <= std::min(kind.nchannels(g), kind.roi_end(g, k)); ++ch) {
            if (!sims_log_compared(ch, g)) continue;
            const float d = sa.mcmcdata(ch, g);
            if (!std::isfinite(d)) continue;
            lowest = any ? std::min(lowest, d) : d;
            highest = any ? std::max(highest, d) : d;
            any = true;
        }
    // ln(1e6): a simulated signal a million times below the smallest compared one; ln(10): a
    // tenth of the highest.
    constexpr float below_smallest = 13.815511f, below_highest = 2.3025851f;
    MeritArrays& m = model.merit;
    m.sims_log_floor(g) = any ? lowest - below_smallest : 0.0f;
    m.sims_log_profile_level(g) = any ? highest - below_highest : 0.0f;
}

float sims_log_lowest(int ch, int g) {
    const SecondaryArrays& sa = secondary_arrays;
    const float d = sa.mcmcdata(ch, g);
    if (d >= model.merit.sims_log_profile_level(g)) return model.merit.sims_log_floor(g);
    return d - sims_log_reach_sd * std::sqrt(sa.mcmcvar(ch, g));
}

float sims_log_simulated(int ch, int g) {
    const SecondaryArrays& sa = secondary_arrays;
    const float lowest = sims_log_lowest(ch, g);
    if (sa.sims_log_underflow_flag(ch, g)) return lowest;
    return std::max(sa.totspc(ch, g), lowest);
}

SimsLogReach sims_log_reach(int g) {
    const SpectrumKinds& kind = model.kind;
    const SecondaryArrays& sa = secondary_arrays;
    SimsLogReach r;
    for (int k = 1; k <= kind.n_roi(g); ++k)
        for (int ch = std::max(1, kind.roi_start_fit(g, k));
             ch <= std::min(kind.nchannels(g), kind.roi_end(g, k)); ++ch) {
            if (!sims_log_compared(ch, g)) continue;
            ++r.compared;
            if (!sa.sims_log_underflow_flag(ch, g) && sa.totspc(ch, g) > sims_log_lowest(ch, g))
                continue;
            if (sa.mcmcdata(ch, g) >= model.merit.sims_log_profile_level(g))
                ++r.missed_in_profile;
            else
                ++r.missed_low;
        }
    return r;
}

std::string spectrum_file_head(int g) {
    return " File " + std::string(trim_right(model.text.data_files(g))) + " (geometry file " +
           geo_name(g) + "): ";
}

std::string sims_log_reach_note(int g) {
    if (!(model.kind.flag_sims(g) && model.kind.flag_sims_log(g))) return {};
    const SimsLogReach r = sims_log_reach(g);
    const long missed = r.missed_low + r.missed_in_profile;
    if (missed == 0) return {};
    std::string text = "the simulated profile does not reach " + std::to_string(missed) +
                       " of the " + std::to_string(r.compared) +
                       " compared points (it is 0 there, or far below the measured value)";
    if (r.missed_low > 0)
        text += "; " + std::to_string(r.missed_low) +
                " below a tenth of the highest measured value (each scored as a misfit of 5 "
                "standard deviations)";
    if (r.missed_in_profile > 0)
        text += "; " + std::to_string(r.missed_in_profile) +
                " at a tenth of the highest measured value or above (each scored as the worst "
                "misfit)";
    return text;
}

double merit_term(double w, bool log_tail, double c) {
    if (!log_tail || w <= c) return w;
    return c + std::log(w + 1.0 - c);
}

void fit_merit(float& chi2) {
    const int s = run_state.current_sample;
    const int n = dimension_counts.ngeom(s);
    for (int k = 1; k <= n; ++k)
        if (secondary_arrays.flag_recalc_geo(k)) ++merit_settings.spectra_simulated;
    simulate_all_spectra();
    // The start of a fit. A spectrum with no point left to compare has nothing to fit (a
    // logarithmic SIMS profile without a measured signal, a PIXE spectrum without a measured
    // line); nor has a logarithmic SIMS profile whose calibration puts every measured depth
    // outside the simulated profile: each point scores the same capped misfit, whatever a move
    // does until the profile reaches one of them. A start simulation without counts where it is
    // scored is a start like any other (the variance comes from the measured
    // counts, so it scores as the misfit it is): the moves of the fit bring the sample, the
    // calibration or the beam energy to the counts, and the screen and the log say where it
    // starts.
    if (merit_settings.check_start_simulation) {
        merit_settings.check_start_simulation = false;
        for (int k = 1; k <= n; ++k) {
            if (batch_tables.batch_link1(s, k) != 0) continue;
            const bool empty = simulation_empty(k, RegionStart::fitted);
            const bool sims_log = model.kind.flag_sims(k) && model.kind.flag_sims_log(k);
            if (asks_comparison(k) && (raw_score(k).compared == 0 || (sims_log && empty)))
                stop_run((empty ? empty_spectrum_message(k, RegionStart::fitted)
                                : nothing_compared_message(k)) +
                         "; a fit cannot start from it");
            if (!empty) continue;
            const std::string why = empty_spectrum_message(k, RegionStart::fitted);
            MeritSettings& m = merit_settings;
            if (m.empty_start_sample == s && m.empty_start_said == why) continue;
            m.empty_start_sample = s;
            m.empty_start_said = why;
            screen_and_log(why + "; the fit starts from it");
        }
    }
    FArray<float, 1>& chig = model.merit.chig;
    float sum = 0.0f;
    int& g = run_state.iong;
    for (g = 1; g <= n; ++g) {
        if (batch_tables.batch_link1(s, g) != 0 &&
            (!options.x2_log_tail_off || options.run_mode != simulate_mode))
            continue;
        if (secondary_arrays.flag_recalc_geo(g)) chig(g) = score_spectrum(g);
        sum += chig(g);
    }
    chi2 = finite_score(sum);
}

void mark_linked_spectra(int g) {
    const int s = run_state.current_sample;
    const int n = dimension_counts.ngeom(s);
    FArray<bool, 1>& recalc = secondary_arrays.flag_recalc_geo;
    const BatchTables& b = batch_tables;

    int L = b.batch_link1(s, g);
    if (L == 0) L = b.batch_link2(s, g);
    if (L == 0) L = b.batch_link3(s, g);
    if (L != 0) {
        recalc(L) = true;
        for (int k = L + 1; k <= n; ++k)
            if (links_to(s, k, L)) recalc(k) = true;
    }
    for (int k = g + 1; k <= n; ++k) {
        if (!links_to(s, k, g)) continue;
        if (recalc(k)) recalc(g) = true;
        if (recalc(g)) recalc(k) = true;
    }
    for (int m = 1; m <= n - 1; ++m) {
        if (!recalc(m)) continue;
        for (int k = m + 1; k <= n; ++k)
            if (links_to(s, k, m)) recalc(k) = true;
    }
}

void total_merit(float& chi2) {
    run_state.iong = 1;
    const FArray<float, 4>& nnstop = secondary_arrays.nnstop;
    const StoppingArrays& st = model.stop;
    const int row = stopping_options.fit_stop_slot;
    // The curve's points stand at grid points 1, 2, ... of the target row.
    int n = geo_keys.n_fitsc;
    if (n > static_cast<int>(nnstop.ubound(2))) n = static_cast<int>(nnstop.ubound(2));
    float sum = 0.0f;
    for (int k = 1; k <= n; ++k) {
        const float err = st.error_fitsc(k);
        if (!(err > 0.0f)) continue;
        const float r = (st.s_fitsc(k) - nnstop(row, k, 1, 1)) / err;
        sum += r * r;
    }
    chi2 = sum;
}

}  // namespace vyk
