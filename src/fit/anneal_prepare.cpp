#include "fit/anneal_prepare.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "pileup/pileup.hpp"
#include "fit/calib_moves.hpp"
#include "fit/fit_data.hpp"
#include "fit/fit_state.hpp"
#include "fit/merit.hpp"
#include "fit/sample_moves.hpp"
#include "fit/slow_corrections.hpp"
#include "measured/peak_analysis.hpp"
#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "output/results_writer.hpp"
#include "spread/gamma_roughness.hpp"
#include "model/run_settings.hpp"
#include "model/file_names.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "model/interpolation.hpp"
#include "model/layer_helpers.hpp"
#include "util/messages.hpp"
#include "util/random.hpp"

namespace vyk {

namespace {

// The mean uphill change that stands in when none can be measured.
constexpr float standard_deltae = 1040.61f;
// Uphill moves in a row that did not count after which a round of the profile start ends
// although no downhill move came.
constexpr int stuck_uphill_moves = 5000;
// The measured PIXE line groups counted as fitted points: Ka and La (slots counted from 0).
constexpr int counted_pixe_slots[] = {1, 9};

float merit() {
    float chi2 = 0.0f;
    fit_merit(chi2);
    return chi2;
}

// Surface edges, peak analysis, pile-up and thin-film background of every spectrum, and the
// count of the fitted points.
void prepare_spectra() {
    const SpectrumKinds& kind = model.kind;
    SecondaryArrays& sa = secondary_arrays;
    const int s = run_state.current_sample;
    const bool peaks = options.smooth_flag == 1 || batch_tables.batch_sample_count(s) > 0 ||
                       !options.pure_simulation;
    TextWriter& peak_file = peak_analysis.peak_file;
    if (peaks && !peak_file.is_open()) {
        std::string peak_name;
        make_peak_name(peak_name);
        if (!peak_file.open(std::string(trim(peak_name))))
            stop_run(" Cannot write the peak file " + std::string(trim(peak_name)));
    }
    int& points = fit_state.n_fit_points;
    for (int g = 1; g <= sample_geometries(); ++g) {
        run_state.iong = g;
        if (!kind.flag_pixe(g) && !kind.flag_sims(g)) {
            run_state.iloop_deltfoil = 1;
            edge_channels(g);
        }
        if (!kind.flag_pixe(g)) {
            if (peaks) analyse_spectrum_peaks(true, true);
            pileup();
            add_plural_background();
            if (model.ds.flag_ds_recalc(g))
                for (int ch = 1; ch <= kind.nchannels(g); ++ch) sa.back_ds(ch, g) = sa.back(ch, g);
        }
        if (kind.flag_rbs(g) || kind.flag_erda(g) || kind.flag_nra(g)) {
            for (int r = 1; r <= kind.n_roi(g); ++r) points += kind.roi_end(g, r) - kind.roi_start(g, r) + 1;
        } else if (kind.flag_pixe(g)) {
            for (int e = 1; e <= dimension_counts.nels; ++e)
                for (int slot : counted_pixe_slots)
                    if (model.pixe.PIXEDATA(g, e).area[std::size_t(slot)] >= 1.0) ++points;
        } else if (kind.flag_nrp(g)) {
            points = kind.nchannels(g);
        }
    }
    if (peak_file.is_open()) peak_file.close();
}

// The start figure of merit with fresh slow corrections; every spectrum rescored after a
// multiple-scattering refresh.
float start_merit() {
    fit_state.step_fraction = 1.0f;
    init_fit_state();
    set_fit_data();
    depth_resolution_all();
    for (int g = 1; g <= sample_geometries(); ++g) {
        if (model.kind.flag_pixe(g)) continue;
        run_state.iong = g;
        refresh_ds_and_depth_program(g);
    }
    flag_all_spectra();
    float chi2 = merit();
    if (refresh_ms_polynomials(chi2)) {
        flag_all_spectra();
        chi2 = merit();
    }
    return chi2;
}

// One round of trial moves from the start state at temperature T for the profile start: the
// mean of 50 counted uphill changes, or, once 500 moves have not counted (downhill moves and
// uphill moves that did not count alike), of those found up to the next downhill move. A round
// in which no downhill move comes and no uphill move counts (a temperature of 0 or not a
// number, where nothing can count) would never end: it ends, as the 500 do, after
// stuck_uphill_moves uphill moves in a row that did not count, a run that an ordinary round
// past its 500 does not reach.
float profile_round_deltae(float T, bool normalised) {
    FitState& fs = fit_state;
    float dE = 0.0f;
    int G = 0, k = 0, stuck = 0;
    init_fit_state();
    flag_all_spectra();
    const float chi_a = merit();
    save_state();
    const auto round_end = [&]() {
        if (G > 0) return dE / static_cast<float>(G);
        fs.step_fraction /= 5.0f;
        screen_and_log(" Defined deltae");
        return normalised ? chi_a / 10.0f
                          : chi_a / (2.0f * static_cast<float>(fs.n_fit_points) / 2.5f);
    };
    for (;;) {
        transit_mcmc();
        const float chi_b = merit();
        if (chi_b > chi_a) {
            if (std::exp((chi_a - chi_b) / T) > ran_uniform()) {
                dE += chi_b - chi_a;
                stuck = 0;
                if (++G == 50) return dE / 50.0f;
            } else {
                ++k;
                if (++stuck >= stuck_uphill_moves) return round_end();
            }
        } else {
            stuck = 0;
            if (++k >= 500) return round_end();
        }
        restore_state();
    }
}

// The start temperature matched to the depth-profile start.
float profile_start_temperature(float chi0) {
    const bool normalised = options.x2_normalised;
    const float points = static_cast<float>(std::max(fit_state.n_fit_points, 1));
    screen_and_log(" Determining T0 from .PRF:");
    screen_and_log("     iteration    T0         initial_X2      delta_X2       target=1");
    float T = std::min(2.0f * chi0 / static_cast<float>(sample_geometries()), 5000.0f);
    if (!normalised) T /= points;
    fit_state.step_fraction = 0.5f;
    screen_and_log(list_line(0, T, chi0));
    std::array<float, 10> Ts{}, Rs{};
    for (int e = 1;; ++e) {
        const float dE = profile_round_deltae(T, normalised);
        const float R = normalised ? chi0 / (5.0f * dE) : (chi0 / points) / (dE / 2.5f);
        T *= R;
        Ts[std::size_t(e - 1)] = T;
        Rs[std::size_t(e - 1)] = R;
        if (T > 1000.0f) fit_state.step_fraction = 1.0f;
        screen_and_log(list_line(e, T, chi0, dE, R));
        if (e == 10) {
            float a = 0.0f, b = 0.0f;
            linfit_sums(Ts, Rs, 10, b, a);
            const float t = b != 0.0f ? (1.0f - a) / b : 0.0f;
            T = t > 0.0f ? t : Ts[9];
            break;
        }
        const bool off = R < 0.75f || R > 1.25f;
        if (!off || !(T < (normalised ? 1000.0f : 100000.0f))) break;
    }
    // A temperature that is not a number (a round without a change gives 0 / 0) is recalculated
    // as a too high one is.
    if (!(T <= 10000.0f)) {
        screen_and_log(" Too high! Recalculating...");
        float dE = 0.0f;
        define_deltae(dE);
        float t = start_temperature(dE, fit_settings.sa_p0);
        if (!normalised) t /= points;
        T = T < t ? T : t;
    }
    return T;
}

}  // namespace

float checked_deltae(float mean) {
    const float ratio = mean / standard_deltae;
    if (ratio > 10.0f || ratio < 0.1f) {
        screen_and_log(" Corrected deltae");
        return standard_deltae;
    }
    return mean;
}

float start_temperature(float deltae, float p0) { return -deltae / std::log(p0); }

void define_deltae(float& deltae) {
    deltae = 0.0f;
    init_fit_state();
    flag_all_spectra();
    const float chi0 = merit();
    save_state();
    float sum = 0.0f;
    int up = 0, other = 0;
    for (;;) {
        transit_mcmc();
        const float chi2 = merit();
        if (chi2 > chi0) {
            sum += chi2 - chi0;
            if (++up == 50) {
                deltae = checked_deltae(sum / 50.0f);
                return;
            }
        } else if (++other == 150) {
            if (up == 0) {
                deltae = standard_deltae;
                screen_and_log(" Defined deltae");
                return;
            }
            deltae = checked_deltae(sum / static_cast<float>(up));
            return;
        }
        restore_state();
    }
}

int chain_length(int ngeom, bool report) {
    const FitSettings& fs = fit_settings;
    const MoleculeLimits& ml = model.mlim;
    float N = static_cast<float>(dimension_counts.nmols);
    for (int m = 1; m <= dimension_counts.nmols; ++m) {
        if (ml.minconc(m) != 0.0f || ml.maxconc(m) != 1.0f)
            N -= 0.5f - 0.4f * (ml.maxconc(m) - ml.minconc(m));
        // No depth range is held as 0 to 1e32 (the reader's "no limit").
        if (ml.mindepth(m) != 0.0f || ml.maxdepth(m) < 1e32f) N -= 0.25f;
    }
    float L = std::trunc(3.0f * fs.sa_a * N * N);
    L = std::trunc(L + fs.sa_b);
    L = std::trunc(L / std::pow(static_cast<float>(std::max(ngeom, 1)), 0.4f));
    // Compared as a real: a length beyond the integers (large coefficients) is cut to the
    // limit before it is converted.
    if (L > static_cast<float>(fs.sa_nitmax)) {
        if (report && L < 2147483648.0f)
            screen_and_log(list_line("lmarkov =", static_cast<int>(L), " corrected to ", fs.sa_nitmax));
        else if (report)
            screen_and_log(list_line("lmarkov =", L, " corrected to ", fs.sa_nitmax));
        return fs.sa_nitmax;
    }
    // A chain of no trial would leave the annealing with nothing to do.
    if (!(L >= 1.0f)) {
        if (report)
            screen_and_log(list_line("lmarkov =", static_cast<int>(std::max(L, 0.0f)), " corrected to ", 1));
        return 1;
    }
    return static_cast<int>(L);
}

void prepare_annealing() {
    FitSettings& fs = fit_settings;
    init_fit_state();
    flag_layers();
    gamma_roughness_points();
    fit_state.bayes_stage_flag = false;
    fit_state.n_fit_points = 0;
    prepare_spectra();
    fit_ndp_background();
    if (options.fit_method != 1 || options.prf_guess_flag) return;

    // The chain length and the cooling factor come from the settings and the sample's
    // molecules alone; a factor that cannot cool ends the run before anything is simulated.
    // The length is reported (with its correction line) after the start temperature.
    const int L = chain_length(sample_geometries(), false);
    fs.sa_chain_length = L;
    fs.sa_cooling = static_cast<float>(L) * fs.sa_slope / static_cast<float>(fs.sa_nitmax) + fs.sa_offset;
    // Only the fit-control file can give a factor outside 0..1 (the presets give 0.5 to 0.9):
    // at 1 or more the temperature never falls and the annealing would run to its limit of
    // temperatures.
    if (!(fs.sa_cooling > 0.0f && fs.sa_cooling < 1.0f))
        stop_run(" File vyk.tcn: cooling factor " + value_text(fs.sa_cooling) + " (slope " +
                 value_text(fs.sa_slope) + " and offset " + value_text(fs.sa_offset) +
                 " of row 8, chain length " + std::to_string(L) + " of at most " +
                 std::to_string(fs.sa_nitmax) + ") cannot be used (it must be above 0 and below 1)");
    const float chi0 = start_merit();
    write_results(fs.sa_temperature);

    float T;
    if (!options.sa_prf_flag) {
        float dE = 0.0f;
        define_deltae(dE);
        T = start_temperature(dE, fs.sa_p0);
    } else {
        T = profile_start_temperature(chi0);
    }
    fs.sa_temperature = T;
    (void)chain_length(sample_geometries(), true);
    screen_and_log(" t0 = " + fmt_e(T, 10, 3));
    screen_and_log(" LMarkov = " + fmt_i(L, 6));
    screen_and_log(" cooling = " + fmt_f(fs.sa_cooling, 6, 3));

    init_fit_state();
    flag_all_spectra();
    (void)merit();
    merit_settings.layer_norm_ref = 100.0f - fs.sa_f * static_cast<float>(model.lay.nlayers(1));
}

}  // namespace vyk
