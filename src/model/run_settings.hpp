// Run-wide settings of run control: the command line and option files (Options), the fit
// settings and cooling schedule (FitSettings) and the indices and streams of the running
// batch (RunState). Each has one global instance; members carry the names the rest of the
// program searches for. reset_run_settings() gives all three their initial values (tests).
#pragma once

#include <array>
#include <string>

#include "util/farray.hpp"
#include "util/fortran_io.hpp"

namespace vyk {

constexpr int max_samples = 359;     // samples per batch
constexpr int max_geometries = 359;  // geometries (spectra) per sample
constexpr int n_cmd_args = 10;       // positional command-line arguments used

// Run modes: run_mode is the option character's code minus that of "0".
constexpr int simulate_mode = 0;
constexpr int prf_local_search_mode = 'x' - '0';  // 72
constexpr int custom_fit_mode = 6;

// Command line, run mode, sample selection, figure-of-merit and data-handling switches.
struct Options {
    // The ten positional arguments (132 characters each, blank when not given); index 1..10.
    std::array<std::string, n_cmd_args + 1> cmd_args{};

    std::string batch_file;   // batch list name with ".spc" (132 characters, trailing blanks off)
    std::string spx_file;     // its companion list (.spx)
    char option_char = ' ';   // run option character
    int run_mode = 0;         // option_char - '0' ("x": 72); 0 = simulate mode
    bool pure_simulation = false;  // option "p"
    bool poisson_noise = false;    // second option character "p"
    bool prf_guess_flag = false;   // local search from the depth-profile file
    bool sa_prf_flag = false;      // annealing starting from the depth-profile file
    int fit_method = 1;            // always simulated annealing

    int compression_setting = 32768;  // largest channel count kept; 32768 = no compression
    int fwhm_convolution_flag = 0;
    int isotopic_flag = 0;
    int smooth_flag = 0;
    int pbp_profile_flag = 0;

    FArray<int, 1> sample_flags;   // (1..359): 1 = the sample is run
    bool sample_prf_flag = false;  // per-sample profile files
    bool frontend_flag = false;    // front-end mode

    bool x2_normalised = true;     // figure of merit divided by the channel count
    bool x2_log_tail_off = true;   // plain sum (no logarithmic cut-off)
    float log_cutoff0 = 10.0f;
    float log_cutoff_root = 10.0f;
    float log_cutoff_c = 100.0f;

    // "non_ruth.cor": point-by-point non-Rutherford correction files.
    int nonruth_element = 0;
    std::string nonruth_file;  // 12 characters, no folder part (read_nonruth_cor checks it)
    int nonruth_n1 = 0;
    int nonruth_n2 = 0;

    Options() { sample_flags.allocate("sample_flags", max_samples); }
};

// Fit settings and the cooling schedule of the annealing.
struct FitSettings {
    FArray<int, 1> geo_fit_default;     // (1..5) default fit switches of geometry parameters 1..5
    FArray<float, 1> geo_step_default;  // (1..5) their default steps
    int extra_fit_default = 0;
    float extra_step_default = 0.0f;

    int fit_nlayers = 0;
    int fit_thickness = 0;
    int fit_comp = 0;
    int fit_nlayers_option = 0;
    int fit_thickness_option = 0;
    int fit_comp_option = 0;

    FArray<int, 1> ndpback_fit;     // (1..2)
    FArray<float, 1> ndpback_step;  // (1..2)

    float maxthick = 20000.0f;   // total thickness of the fit's starting structure (1e15 at/cm2)
    float maxthick0 = 20000.0f;
    int nlini = 20;              // layers of the starting structure
    int local_search_flag = 0;   // 0 = no local search after the annealing
    float xdminx = 100.0f;

    // Cooling schedule.
    float sa_p0 = 0.0f;
    float sa_slope = 0.0f;
    float sa_offset = 0.0f;
    float sa_a = 0.0f;
    float sa_b = 0.0f;
    int sa_nitmax = 0;
    float sa_tol = 0.0f;
    float sa_tol2 = 0.0f;
    float sa_tmin = 0.0f;
    float sa_acc = 0.0f;
    float sa_f = 0.0f;
    // The annealing as the results report gives it (set by the fit preparation and the
    // annealing), and the outcome of the profile constraint check.
    float sa_temperature = 0.0f;   // start temperature
    float sa_cooling = 0.0f;       // cooling factor
    int sa_chain_length = 0;       // functions proposed at each temperature
    int constraint_violation = 0;  // 1: the fitted profile breaks the depth and concentration
                                   // range constraints

    FitSettings() {
        geo_fit_default.allocate("geo_fit_default", 5);
        geo_step_default.allocate("geo_step_default", 5);
        ndpback_fit.allocate("ndpback_fit", 2);
        ndpback_step.allocate("ndpback_step", 2);
    }
};

// The running batch: counts, the current sample and geometry, and the fit run's streams.
struct RunState {
    int nspec = 0;            // samples in the batch
    int current_sample = 0;   // the sample being run
    int iong = 0;             // the current geometry
    int path_index = 1;       // path the depth calculation works on: 1 beam, 2 detected particle
    char talk_mode = '0';     // the front end's request from "talk.w": 'r' watch loop (REPEAT)
    int iloop_deltfoil = 1;   // the current active-layer thickness entry of deltfoil (1..)
    int nparallel_sample = 0; // selected samples
    int nparallel_geo = 0;    // mean spectra per selected sample
    bool final_sim_flag = false;
    // On in the final simulation of a sample whose batch integer is 2 or more (partial-spectrum
    // files) and 3 or more (cross-section files).
    bool flag_write_partials = false;
    bool flag_write_xsec = false;
    // False while the depth loop runs only to give the beam energies (no double-scattering
    // or depth-resolution work); true in a normal simulation.
    bool ds_refresh_flag = true;
    float best_chi2 = 0.0f;   // best figure of merit of the fit (that of the current model
                              // when the local search starts)
    // Year, month, day, hour, minute, second, hundredths of the sample's start.
    std::array<short, 7> start_date_time{};
    float ds_refresh_factor = 0.0f;
    float depthres_refresh_factor = 0.0f;
    float ms_refresh_factor = 0.0f;

    TextReader scratch_in;  // "fortspc.01", the scratch copy of the .spx
    TextWriter spx_out;     // the .spx being rewritten
};

extern Options options;
extern FitSettings fit_settings;
extern RunState run_state;

// Fresh options, fit settings and run state (start of a run, and every test).
void reset_run_settings();

}  // namespace vyk
