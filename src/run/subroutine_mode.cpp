#include "run/subroutine_mode.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "fit/calib_moves.hpp"
#include "fit/fit_data.hpp"
#include "input/allocate_sample.hpp"
#include "input/angle_check.hpp"
#include "input/deallocate_sample.hpp"
#include "input/geometry_bounds.hpp"
#include "input/geometry_completion.hpp"
#include "input/geometry_params.hpp"
#include "input/geometry_record.hpp"
#include "input/geometry_setup.hpp"
#include "input/geometry_values.hpp"
#include "input/profile_file.hpp"
#include "input/structure_file.hpp"
#include "measured/data_reader.hpp"
#include "model/batch_tables.hpp"
#include "model/defaults.hpp"
#include "model/dimension_counts.hpp"
#include "model/file_names.hpp"
#include "model/pending_steps.hpp"
#include "model/pixe_release.hpp"
#include "pixe/pixe_interface.hpp"
#include "model/sample_model.hpp"
#include "platform/platform.hpp"
#include "run/batch_file.hpp"
#include "run/main_program.hpp"
#include "run/options.hpp"
#include "run/simulate_mode.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk {

SubroutineInputs subroutine_inputs;
SubroutineState subroutine_state;

void reset_subroutine_mode() {
    subroutine_inputs = SubroutineInputs{};
    subroutine_state = SubroutineState{};
}

namespace {

constexpr int angle_slots[3] = {ExpPar::theta, ExpPar::alpha, ExpPar::beta};

void keep_angles(int g) {
    for (int a = 0; a < 3; ++a)
        subroutine_state.angles_left[static_cast<std::size_t>(g)][static_cast<std::size_t>(a)] =
            model.geo.exp_par(angle_slots[a], g);
}

// Angles the caller did not touch since the mode left them in radians go back to degrees, so
// that the rules, which read degrees, see the same geometry again.
void unchanged_angles_to_degrees(int g) {
    const float to_degrees = 180.0f / constants.pi_single;
    for (int a = 0; a < 3; ++a) {
        float& v = model.geo.exp_par(angle_slots[a], g);
        if (v == subroutine_state.angles_left[static_cast<std::size_t>(g)][static_cast<std::size_t>(a)])
            v *= to_degrees;
    }
}

// Bounds that never clamp: set_exp_par takes the caller's value as given.
void open_parameter_bounds() {
    FArray<float, 3>& x = model.fitv.xparx;
    const float huge = std::numeric_limits<float>::max();
    for (int g = 1; g <= sample_geometries(); ++g)
        for (int k = 1; k <= n_geo_params; ++k) {
            x(g, k, 1) = -huge;
            x(g, k, 2) = huge;
        }
}

[[noreturn]] void refuse(int g, const std::string& what, float v, const std::string& rule) {
    stop_run(" Spectrum " + std::to_string(g) + " (geometry file " + std::string(trim(geo_file_name(g))) +
             "): " + what + " " + value_text(v) + " cannot be used (" + rule + ")");
}

// The highest energy that the stopping and cross-section tables of geometry g reach (keV), set
// up once by init_as_subroutine; 0 for kinds whose beam energy is not checked against them.
float table_top(int g) {
    const SampleModel& sm = model;
    const float stop_top = static_cast<float>(dimension_counts.innstop) * sm.stop.xnnstop(g);
    if (sm.kind.flag_pixe(g)) return stop_top;
    if (sm.kind.flag_rbs(g) || sm.kind.flag_erda(g) || (sm.kind.flag_nra(g) && !sm.kind.flag_ndp(g)))
        return std::min(stop_top, static_cast<float>(dimension_counts.icross) * sm.stop.scross(g));
    return 0.0f;
}

// The caller's parameters of spectrum g: each a finite number; the gain not 0; the beam energy
// above 0 and, with the gain and twice the detector width above it, within the tables.
void check_caller_values(int g) {
    const SampleModel& sm = model;
    const FArray<float, 2>& p = sm.geo.exp_par;
    for (int k = 1; k <= n_geo_params; ++k)
        if (!std::isfinite(p(k, g))) refuse(g, geometry_slot_name(k), p(k, g), "it must be a finite number");
    if (sm.kind.flag_pixe(g) || sm.kind.flag_sims(g)) return;
    if (p(ExpPar::calib_gain, g) == 0.0f)
        refuse(g, geometry_slot_name(ExpPar::calib_gain), 0.0f, "it must be other than 0 keV per channel");
    if (sm.kind.flag_nrp(g) || sm.kind.flag_ndp(g)) return;
    const float e = p(ExpPar::beam_energy, g);
    if (!(e > 0.0f)) refuse(g, geometry_slot_name(ExpPar::beam_energy), e, "it must be above 0 keV");
    const float top = table_top(g);
    const float need = e + std::abs(p(ExpPar::calib_gain, g)) + 2.0f * std::abs(p(ExpPar::fwhm, g));
    if (top > 0.0f && need > top)
        refuse(g, geometry_slot_name(ExpPar::beam_energy), e,
               "with the gain and twice the detector width it must stay within the " + value_text(top) +
                   " keV that the stopping and cross-section tables reach; set the sample up again"
                   " with init_as_subroutine for it");
}

float yield_factor(int g) {
    return model.geo.omega(g) * model.pile.live_real(g) *
           batch_tables.carga(run_state.current_sample, g);
}

}  // namespace

void init_as_subroutine() {
    subroutine_state.sample_set_up = false;
    platform::set_flush_to_zero();
    set_defaults();
    init_screen_stub(0, 0, 640, 480);
    print_banner();
    startup_stub();
    read_options();
    screen(x2_line());

    prescan_batch();
    options.spx_file = companion_file_name(options.batch_file);
    read_batch();
    int selected = 0;
    for (int s = 1; s <= run_state.nspec; ++s)
        if (options.sample_flags(s) == 1) {
            ++selected;
            run_state.current_sample = s;
        }
    if (selected != 1)
        stop_run("One and only one spectrum can be in .ORD when simulating with VK as subroutine");
    count_selected_samples();
    if (options.run_mode != simulate_mode)
        stop_run(" Subroutine mode only simulates: the run option must be 0 or p");

    set_start_date_time();
    allocate_sample();
    load_structure();
    std::string log_name;
    make_log_names(log_name, model.text.depthprofile_file);
    setup_geometries();
    read_spectra();
    // The geometry parameters are open to the caller's values: no bound holds them (a value
    // the model cannot use ends the call instead, see check_caller_values).
    init_geo_steps();
    init_geo_bounds();
    open_parameter_bounds();
    setup_pixe();
    init_pixe_library();
    prepare_spectra_backgrounds(false);
    fit_ndp_background();
    read_profile();
    set_fit_data();
    for (int g = 1; g <= sample_geometries(); ++g) keep_angles(g);
    subroutine_state.sample_set_up = true;
}

void simulate_as_subroutine() {
    if (!subroutine_state.sample_set_up)
        stop_run(" simulate_as_subroutine: no sample is set up (init_as_subroutine first, and not"
                 " after release_as_subroutine)");
    const SubroutineInputs& in = subroutine_inputs;
    if (in.input_profile_changed) profile_step_sub();
    for (int g = 1; g <= sample_geometries(); ++g)
        if (in.input_geo_changed[static_cast<std::size_t>(g)]) geometry_step_sub(g);
    if (in.input_charge_changed) charge_step_sub();
    simulate_and_write();
}

void release_as_subroutine() {
    if (!subroutine_state.sample_set_up)
        stop_run(" release_as_subroutine: no sample is set up");
    subroutine_state.sample_set_up = false;
    release_tovax();
    deallocate_sample();
    deallocate_batch();
}

void charge_step_sub() {
    for (int g = 1; g <= sample_geometries(); ++g) {
        const float q = yield_factor(g);
        if (!std::isfinite(q))
            refuse(g, geometry_slot_name(ExpPar::yield_factor), q, "it must be a finite number");
        model.geo.exp_par(ExpPar::yield_factor, g) = q;
    }
}

void geometry_step_sub(int g) {
    SampleModel& sm = model;
    FArray<float, 2>& p = sm.geo.exp_par;
    unchanged_angles_to_degrees(g);
    for (int k = 1; k <= n_geo_params; ++k) sm.fitv.exp_parx(k, g) = p(k, g);

    sm.kin.e0_beamfoil(g) = p(ExpPar::beam_energy, g);
    if (sm.kind.flag_nra(g) && sm.kind.flag_ndp(g)) {
        sm.reac.sigma_ndp(g) = p(ExpPar::beam_energy, g);
        p(ExpPar::beam_energy, g) = 0.025f;
    }
    if (p(ExpPar::fwhm, g) < 0.0f && p(ExpPar::fwhm_slope, g) <= 0.0f) {
        p(ExpPar::fwhm, g) = 0.0f;
        p(ExpPar::fwhm_slope, g) = 0.0f;
    }
    if (sm.kind.flag_rbs(g)) check_rbs_scattering_angle(g);
    exit_angle_and_transmission(g, fmt_a(geo_file_name(g), 20));
    p(ExpPar::yield_factor, g) = yield_factor(g);
    check_caller_values(g);

    const int saved = run_state.iong;
    run_state.iong = g;
    check_geo_angles();
    run_state.iong = saved;
    keep_angles(g);

    for (int k = 1; k <= n_geo_params; ++k)
        if (p(k, g) != sm.fitv.exp_parx(k, g)) set_exp_par(sm.fitv.exp_parx(k, g), k, g);
    keep_angles(g);
}

void profile_step_sub() {
    const std::string name(trim(profile_settings.prf_file));
    TextReader in;
    if (!in.open(name)) {
        screen_and_log(" File " + name + " did not exist");
        stop_run("");
    }
    in.close();
    read_profile();
}

void empty_stub_d() {}

}  // namespace vyk
