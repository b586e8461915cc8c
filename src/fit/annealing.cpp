#include "fit/annealing.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "fit/annealing_chain.hpp"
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

int sample_geometries() { return dimension_counts.ngeom(run_state.current_sample); }

float merit_all() {
    flag_all_spectra();
    float chi2 = 0.0f;
    fit_merit(chi2);
    return chi2;
}

void set_log_cutoff(float T) {
    if (options.x2_log_tail_off) return;
    options.log_cutoff_root = std::max(options.log_cutoff0, 10.0f * T);
    options.log_cutoff_c = options.log_cutoff_root * options.log_cutoff_root;
}

float layer_norm_now() {
    return 100.0f - fit_settings.sa_f * static_cast<float>(model.lay.nlayers(1));
}

// The trials of one temperature; returns the acceptance ratio and leaves the lowest trial
// figure of merit in lowest.
float run_chain(float T, float& chi2, bool late, float& lowest) {
    FitSettings& fs = fit_settings;
    FitState& st = fit_state;
    FArray<bool, 1>& recalc = secondary_arrays.flag_recalc_geo;
    const int G = sample_geometries();
    const AnnealingChainResult r = annealing_chain(
        T, chi2, run_state.best_chi2, late, fs.sa_chain_length, fs.sa_acc, st.step_fraction,
        [&] {
            save_state();
            for (int g = 1; g <= G; ++g) recalc(g) = false;
            transit_mcmc();
            if (st.calib_moves_on) transit_calib();
            float chin = 0.0f;
            fit_merit(chin);
            return chin;
        },
        [&] {
            merit_settings.layer_norm_ref = layer_norm_now();
            save_best_state();
        },
        [] { restore_state(); });
    lowest = r.lowest;
    return r.acceptance;
}

bool stop_test(const std::array<float, 3>& h, float tol, bool late, float a) {
    const float d01 = std::abs(h[0] - h[1]), d12 = std::abs(h[1] - h[2]);
    if (d01 < tol * h[0] && d12 < tol * h[1]) return true;
    return d01 < 3.0f * tol * h[0] && d12 < 3.0f * tol * h[1] && late && a < 0.001f;
}

}  // namespace

void write_anneal_progress(float temperature, float chi2) {
    screen_and_log(" T=" + fmt_e(temperature, 10, 3) + "  X2=" + fmt_e(chi2, 11, 4) +
                   "  Best=" + fmt_e(run_state.best_chi2, 11, 4));
}

float annealing_step_fraction(float a, float chi2) {
    const float y = std::log10(std::max(chi2, 1e-30f));
    const float p = 0.0609523f * y * y * y * y - 0.187362f * y * y * y + 0.217584f * y * y -
                    0.0619655f * y + 0.0310419f;
    const float q = std::min(1.0f, std::max(0.03f, p));
    return std::max(0.05f, ((std::sqrt(a) - 0.05f) * a + 0.5f * q + 0.05f) / 1.5f);
}

int annealing_layer_limit(float a, int nlini, int max_layers_b) {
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
    const float r = previous / chi2;
    if (chi2 >= 10.0f * best) return std::sqrt(c) * T;
    if (chi2 >= 5.0f * best) return std::pow(c, 0.7f) * T;
    if (chi2 <= 1.02f * best) {
        T *= r >= 1.5f ? c : c * c;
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

void simulated_annealing(float& T) {
    FitSettings& fs = fit_settings;
    FitState& st = fit_state;
    float& best = run_state.best_chi2;
    const float c = fs.sa_cooling;
    screen_and_log(" Start simulated annealing");
    flag_all_spectra();
    std::array<float, 3> hist = {1.0f, 2.0f, 3.0f};
    T = fs.sa_temperature;
    set_log_cutoff(T);
    st.calib_moves_on = false;
    depth_resolution_all();
    float chi2 = merit_all();
    best = chi2;
    save_best_state();
    int refresh_count = 0;
    float chi_ds = best, chi_dp = best, chi_ms = best;
    float a = 1.0f;
    bool late = false, second_pass = false;
    int limit = 0, steps = 0, temperatures = 0;
    for (;;) {
        bool end = false;
        if (++steps > max_temperature_steps) {
            screen_and_log(list_line("Annealing ended after", max_temperature_steps, "temperatures"));
            end = true;
        }
        if (!end) {
            ++refresh_count;
            ++temperatures;
            merit_settings.layer_norm_ref = layer_norm_now();
            if (structure_switches.structure_has_equation) max_user_function();
            if (!late) st.step_fraction = annealing_step_fraction(a, chi2);
            const int now = annealing_layer_limit(a, fs.nlini, limits.max_layers_b);
            limit = temperatures > 1 ? std::max(limit, now) : now;
            structure_settings.layer_count_limit = limit;
            if (a < 0.2f && fs.fit_nlayers == 1 && structure_settings.structure_line_mode != 1 &&
                !options.prf_guess_flag)
                merge_equal_layers();
            write_anneal_progress(T, chi2);
            float lowest = 0.0f;
            a = run_chain(T, chi2, late, lowest);
            if (st.step_fraction < 0.001f) {
                if (T < 10.0f * fs.sa_tmin) {
                    end = true;
                } else {
                    st.step_fraction = T >= 10000.0f * fs.sa_tmin ? 0.5f : T >= 100.0f * fs.sa_tmin ? 0.1f : 0.001f;
                    for (int i = 0; i < 3; ++i) transit_mcmc();
                    transit_calib();
                    chi2 = merit_all();
                }
            }
            if (!end) {
                T = cooled_temperature(T, chi2, best, hist[2], c);
                hist = {hist[1], hist[2], chi2};
                set_log_cutoff(T);
                if (T < fs.sa_tmin && stop_test(hist, fs.sa_tol, late, a)) end = true;
            }
            if (!end) {
                if (lowest > 2.0f * best) T /= 5.0f;
                restore_best_state();
                depth_resolution_all();
                if (std::abs(chi_ds - best) > run_state.ds_refresh_factor * best && refresh_double_scattering())
                    chi_ds = best;
                if (std::abs(chi_dp - best) > run_state.depthres_refresh_factor * best && refresh_depth_programs())
                    chi_dp = best;
                chi2 = merit_all();
                if (std::abs(chi_ms - best) > run_state.ms_refresh_factor * best || refresh_count == 5) {
                    refresh_count = 0;
                    if (refresh_ms_polynomials(chi2)) {
                        chi2 = merit_all();
                        chi_ms = chi2;
                    }
                }
                best = chi2;
                write_results(T);
                if (a <= 0.15f) late = true;
                if (a <= 0.8f || T < fs.sa_temperature / 100.0f) st.calib_moves_on = true;
                continue;
            }
        }
        // The end of a pass.
        restore_best_state();
        depth_resolution_all();
        if (!second_pass && fs.local_search_flag == 0) {
            second_pass = true;
            steps = 0;
            T /= std::pow(c, 5.0f);
            fs.sa_tol = fs.sa_tol2;
            hist[1] = 10.0f * best;
            hist[2] = best;
            refresh_depth_programs();
            chi2 = merit_all();
            continue;
        }
        if (second_pass) refresh_depth_programs();
        chi2 = merit_all();
        best = chi2;
        write_results(T);
        write_anneal_progress(T, chi2);
        st.final_temperature = T;
        return;
    }
}

}  // namespace vyk
