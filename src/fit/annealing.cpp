/*
 * Supplies the sample-specific side of simulated annealing, while annealing_order and
 * annealing_chain drive the sequence. SampleAnnealing hands the order its scoring, moves, saved
 * states and slow corrections, and run_chain gives the chain three callbacks: try a move, keep a
 * best state, undo. The free functions hold the numeric rules for cooling, step size and layer
 * limit. State is shared through fit_state, run_state and merit_settings, so a change to the
 * sample must be followed by a fresh figure of merit before values are compared.
 */
#include "fit/annealing.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "fit/annealing_chain.hpp"
#include "fit/annealing_driver.hpp"
#include "fit/calib_moves.hpp"
#include "fit/fit_state.hpp"
#include "fit/layer_rules.hpp"
#include "fit/merit.hpp"
#include "fit/sample_moves.hpp"
#include "fit/slow_corrections.hpp"
#include "input/structure_file.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "output/results_writer.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "model/layer_helpers.hpp"
#include "util/formula.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"
#include "util/random.hpp"

namespace vyk {

namespace {

float merit_all() {
    flag_all_spectra();
    float chi2 = 0.0f;
    fit_merit(chi2);
    return chi2;
}

void set_log_cutoff(float T) {
    if (options.x2_log_tail_off) return;
    // The cutoff follows the temperature down but stops at log_cutoff0: T = 50 gives 500 unless
    // log_cutoff0 is larger. Root and square are set together so that they agree.
    options.log_cutoff_root = std::max(options.log_cutoff0, 10.0f * T);
    options.log_cutoff_c = options.log_cutoff_root * options.log_cutoff_root;
}

float layer_norm_now() {
    return 100.0f - fit_settings.sa_f * static_cast<float>(model.lay.nlayers(1));
}

// The trials of one temperature on the sample.
AnnealingChainResult run_chain(float T, float& chi2, bool late) {
    FitSettings& fs = fit_settings;
    FitState& st = fit_state;
    FArray<bool, 1>& recalc = secondary_arrays.flag_recalc_geo;
    const int G = sample_geometries();
    const AnnealingChainResult r = annealing_chain(
        T, chi2, run_state.best_chi2, late, fs.sa_chain_length, fs.sa_acc, st.step_fraction,
        [&] {
            // The save must precede the moves, because the undo callback returns to this state.
            // Clearing the flags next keeps marks of an earlier trial from carrying over.
            save_state();
            for (int g = 1; g <= G; ++g) recalc(g) = false;
            transit_mcmc();
            if (st.calib_moves_on) transit_calib();
            float chin = 0.0f;
            fit_merit(chin);
            return chin;
        },
        [&] {
            // Moves can change the number of layers, so the reference is brought up to date before
            // the best state is stored.
            merit_settings.layer_norm_ref = layer_norm_now();
            save_best_state();
        },
        [] { restore_state(); });
    return r;
}

}  // namespace

void write_anneal_progress(float temperature, float chi2) {
    screen_and_log(" T=" + fmt_e(temperature, 10, 3) + "  X2=" + fmt_e(chi2, 11, 4) +
                   "  Best=" + fmt_e(run_state.best_chi2, 11, 4));
}

float annealing_step_fraction(float a, float chi2) {
    // The floor keeps the logarithm finite when the figure of merit is 0.
    const float y = std::log10(std::max(chi2, 1e-30f));
    const float p = 0.0609523f * y * y * y * y - 0.187362f * y * y * y + 0.217584f * y * y -
                    0.0619655f * y + 0.0310419f;
    const float q = std::min(1.0f, std::max(0.03f, p));
    // Full acceptance with chi2 = 1000 gives q = 1 and a factor of 1; no acceptance with the same
    // chi2 gives about 0.37. The lower bound of 0.05 keeps moves from shrinking to nothing.
    return std::max(0.05f, ((std::sqrt(a) - 0.05f) * a + 0.5f * q + 0.05f) / 1.5f);
}

int annealing_layer_limit(float a, int nlini, int max_layers_b) {
    // Low acceptance allows many layers and high acceptance holds the count near the start value.
    // With nlini = 10, a = 0.2 gives 46, a = 0.7 gives 22 and a = 0.9 gives 11, before the cap.
    // The middle branch is a line from 34 to n.
    const float n = 1.1f * static_cast<float>(nlini);
    int limit;
    if (a < 0.5f)
        limit = std::max(static_cast<int>(n), 54 - static_cast<int>(40.0f * a));
    else if (a < 0.9f)
        limit = std::max(1, static_cast<int>(34.0f + (n - 34.0f) / 0.4f * (a - 0.5f)));
    else
        limit = static_cast<int>(n);
    return std::min(limit, max_layers_b);
}

float cooled_temperature(float T, float chi2, float best, float previous, float c) {
    // A ratio of 1.5 or more means the figure of merit fell by at least a third since the previous
    // temperature; near the best state this selects the slower cooling.
    const float r = previous / chi2;
    // The wider gap must be tested first, as it also satisfies the next test. Exponents below 1
    // cool more slowly: c = 0.8 gives a factor of 0.89 here, 0.86 in the next case and 0.8 in the
    // default.
    if (chi2 >= 10.0f * best) return std::sqrt(c) * T;
    if (chi2 >= 5.0f * best) return std::pow(c, 0.7f) * T;
    if (chi2 <= 1.02f * best) {
        T *= r >= 1.5f ? c : c * c;
        // One time in ten the temperature is raised by a factor of up to 2.5, which can outweigh
        // the cooling. The second deviate is drawn only then, so the random sequence depends on
        // the branch.
        if (ran_uniform() < 0.1f) T *= 1.0f + 1.5f * ran_uniform();
        return T;
    }
    if (chi2 <= 1.1f * best) {
        T *= r >= 1.5f ? std::pow(c, 1.1f) : std::pow(c, 1.3f);
        if (ran_uniform() < 0.1f) T *= 1.0f + ran_uniform();
        return T;
    }
    return c * T;
}

namespace {

// The sample's side of the annealing order: its figure of merit, copies, moves, corrections
// and output.
struct SampleAnnealing {
    float chi_ds = 0.0f, chi_dp = 0.0f, chi_ms = 0.0f;  // best at the last refresh of each

    float& best() { return run_state.best_chi2; }
    float& step_fraction() { return fit_state.step_fraction; }
    // The vyk:: qualifier is needed here and in the like-named methods below; without it the
    // method would call itself.
    float merit_all() { return vyk::merit_all(); }
    void set_log_cutoff(float T) { vyk::set_log_cutoff(T); }
    void refresh_resolution() { depth_resolution_all(); }
    void start_best() {
        save_best_state();
        // All three corrections start from the same reference, so none is refreshed until the best
        // value has moved away from it.
        chi_ds = chi_dp = chi_ms = run_state.best_chi2;
    }
    void restore_best() { restore_best_state(); }
    void before_temperature() {
        merit_settings.layer_norm_ref = layer_norm_now();
        if (structure_switches.structure_has_equation) max_user_function();
    }
    int layer_limit(float a) { return annealing_layer_limit(a, fit_settings.nlini, limits.max_layers_b); }
    void set_layer_limit(int n) { structure_settings.layer_count_limit = n; }
    bool merge_allowed() {
        return fit_settings.fit_nlayers == 1 && structure_settings.structure_line_mode != 1 && !options.prf_guess_flag;
    }
    void merge_layers() { merge_equal_layers(); }
    void progress(float T, float chi2) { write_anneal_progress(T, chi2); }
    AnnealingChainResult chain(float T, float& chi2, bool late) { return run_chain(T, chi2, late); }
    // Moves the geometry parameters even while calib_moves_on is false. Nothing is scored or saved
    // here, which leaves both to the caller.
    void kick() {
        for (int i = 0; i < 3; ++i) transit_mcmc();
        transit_calib();
    }
    float refresh_corrections(float best, int& refresh_count) {
        // With a factor of 0.2 and chi_ds = 100, a best of 90 changes nothing (10 against 18),
        // while 80 triggers the refresh (20 against 16). The reference moves only if the refresh
        // reports true; otherwise the next call tries again.
        if (std::abs(chi_ds - best) > run_state.ds_refresh_factor * best && refresh_double_scattering())
            chi_ds = best;
        if (std::abs(chi_dp - best) > run_state.depthres_refresh_factor * best && refresh_depth_programs())
            chi_dp = best;
        // Scored after both refreshes, since the multiple-scattering step below receives this
        // value.
        float chi2 = vyk::merit_all();
        // A count of 5 forces this refresh however little the best has changed. The count is reset
        // here but advanced by the caller.
        if (std::abs(chi_ms - best) > run_state.ms_refresh_factor * best || refresh_count == 5) {
            refresh_count = 0;
            if (refresh_ms_polynomials(chi2)) {
                chi2 = vyk::merit_all();
                // Unlike the other two references, this one takes the newly scored value, not the
                // best passed in.
                chi_ms = chi2;
            }
        }
        return chi2;
    }
    void write_results(float T) { vyk::write_results(T); }
    void calib_moves_on() { fit_state.calib_moves_on = true; }
    void second_pass_refresh() { refresh_depth_programs(); }
    void steps_exceeded() {
        screen_and_log(list_line("Annealing ended after", max_temperature_steps, "temperatures"));
    }
};

}  // namespace

void simulated_annealing(float& T) {
    FitSettings& fs = fit_settings;
    screen_and_log(" Start simulated annealing");
    flag_all_spectra();
    // Geometry moves stay off until the order switches them on through calib_moves_on().
    fit_state.calib_moves_on = false;
    AnnealingOrder o;
    o.T0 = fs.sa_temperature;
    o.c = fs.sa_cooling;
    o.tmin = fs.sa_tmin;
    o.tol = fs.sa_tol;
    o.tol2 = fs.sa_tol2;
    o.local_search = fs.local_search_flag != 0;
    SampleAnnealing sample;
    annealing_order(T, o, sample);
    // The tolerance is copied back, so a change made to it during annealing outlasts this call.
    fs.sa_tol = o.tol;
    fit_state.final_temperature = T;
}

}  // namespace vyk
