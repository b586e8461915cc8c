#include "run/subroutine_mode.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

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

// The highest energy that the stopping, cross-section and straggling tables of geometry g reach
// (keV), set up once by init_as_subroutine; 0 for kinds whose beam energy is not checked
// against them.
float table_top(int g) {
    const SampleModel& sm = model;
    const float stop_top = static_cast<float>(dimension_counts.innstop) * sm.stop.xnnstop(g);
    if (sm.kind.flag_pixe(g)) return stop_top;
    if (sm.kind.flag_rbs(g) || sm.kind.flag_erda(g) || (sm.kind.flag_nra(g) && !sm.kind.flag_ndp(g)))
        return std::min({stop_top, static_cast<float>(dimension_counts.icross) * sm.stop.scross(g),
                         sm.kin.emax_inout(g, 1)});
    return 0.0f;
}

// The caller's parameters of spectrum g: each a finite number; the gain not 0; the beam energy
// above 0 and, with the gain and twice the detector width above it, within the tables. A sum
// beyond the tables is refused naming the value that changed since the last simulation (the
// beam energy, the detector width or the gain, in that order of looking), with the others and
// the limit.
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
    const float gain = std::abs(p(ExpPar::calib_gain, g)), width = std::abs(p(ExpPar::fwhm, g));
    const float need = e + gain + 2.0f * width;
    if (!(top > 0.0f) || need <= top) return;
    const auto& before = subroutine_state.accepted[static_cast<std::size_t>(g)].par;
    int culprit = ExpPar::beam_energy;
    for (int k : {ExpPar::beam_energy, ExpPar::fwhm, ExpPar::calib_gain})
        if (p(k, g) != before[static_cast<std::size_t>(k)]) {
            culprit = k;
            break;
        }
    refuse(g, geometry_slot_name(culprit), p(culprit, g),
           "the beam energy " + value_text(e) + " keV, the gain " + value_text(gain) +
               " keV and twice the detector FWHM " + value_text(width) + " keV add up to " +
               value_text(need) + " keV, beyond the " + value_text(top) +
               " keV that the stopping and cross-section tables reach; set the sample up again"
               " with init_as_subroutine for it");
}

float yield_factor(int g) {
    return model.geo.omega(g) * model.pile.live_real(g) *
           batch_tables.carga(run_state.current_sample, g);
}

// What a call may change of spectrum g, kept as the set-up or the last simulation left it.
void accept(int g) {
    SampleModel& sm = model;
    SubroutineState::Kept& k = subroutine_state.accepted[static_cast<std::size_t>(g)];
    for (int j = 1; j <= n_geo_params; ++j) {
        k.par[static_cast<std::size_t>(j)] = sm.geo.exp_par(j, g);
        k.parx[static_cast<std::size_t>(j)] = sm.fitv.exp_parx(j, g);
    }
    k.e0_beamfoil = sm.kin.e0_beamfoil(g);
    k.sigma_ndp = sm.reac.sigma_ndp(g);
    k.trans_geo = sm.kin.trans_geo(g);
    k.angles = subroutine_state.angles_left[static_cast<std::size_t>(g)];
}

void accept_all() {
    for (int g = 1; g <= sample_geometries(); ++g) accept(g);
}

// Spectrum g back to what accept(g) kept: after a refused call the parameters are those of the
// last simulation (the caller's refused values replaced by them), so that the next call, with
// or without the same announcement, simulates what the last one did.
void put_back(int g) {
    SampleModel& sm = model;
    const SubroutineState::Kept& k = subroutine_state.accepted[static_cast<std::size_t>(g)];
    for (int j = 1; j <= n_geo_params; ++j) {
        sm.geo.exp_par(j, g) = k.par[static_cast<std::size_t>(j)];
        sm.fitv.exp_parx(j, g) = k.parx[static_cast<std::size_t>(j)];
    }
    sm.kin.e0_beamfoil(g) = k.e0_beamfoil;
    sm.reac.sigma_ndp(g) = k.sigma_ndp;
    sm.kin.trans_geo(g) = k.trans_geo;
    subroutine_state.angles_left[static_cast<std::size_t>(g)] = k.angles;
}

// The geometry rules for spectrum g on its parameters, and every check of them; what they
// write is the parameter column, exp_parx, the beam energy before the foil, the NDP cross
// section and the transmission switch, all of which put_back restores. The angles stay in
// degrees (geometry_commit converts them).
void geometry_rules_and_checks(int g) {
    SampleModel& sm = model;
    FArray<float, 2>& p = sm.geo.exp_par;
    unchanged_angles_to_degrees(g);
    for (int k = 1; k <= n_geo_params; ++k) sm.fitv.exp_parx(k, g) = p(k, g);

    sm.kin.e0_beamfoil(g) = p(ExpPar::beam_energy, g);
    if (sm.kind.flag_nra(g) && sm.kind.flag_ndp(g)) {
        sm.reac.sigma_ndp(g) = p(ExpPar::beam_energy, g);
        p(ExpPar::beam_energy, g) = 0.025f;
    }
    apply_resolution_rule(g, geo_file_name(g));
    if (sm.kind.flag_rbs(g)) check_rbs_scattering_angle(g, false);
    exit_angle_and_transmission(g, fmt_a(geo_file_name(g), 20));
    p(ExpPar::yield_factor, g) = yield_factor(g);
    check_caller_values(g);
    refuse_impossible_angles(g);
}

// The checked parameters of spectrum g put to use: the angles in radians (with the roughness
// angles), and set_exp_par for every entry that the rules changed.
void geometry_commit(int g) {
    SampleModel& sm = model;
    FArray<float, 2>& p = sm.geo.exp_par;
    // An angle the caller left as the mode left it comes back to the very value it had, not to
    // its round trip through degrees.
    const float to_degrees = 180.0f / constants.pi_single;
    const auto& left = subroutine_state.angles_left[static_cast<std::size_t>(g)];
    bool untouched[3];
    for (int a = 0; a < 3; ++a) untouched[a] = p(angle_slots[a], g) == left[static_cast<std::size_t>(a)] * to_degrees;
    const std::array<float, 3> radians = left;
    const int saved = run_state.iong;
    run_state.iong = g;
    check_geo_angles();
    run_state.iong = saved;
    for (int a = 0; a < 3; ++a)
        if (untouched[a]) p(angle_slots[a], g) = radians[static_cast<std::size_t>(a)];
    keep_angles(g);
    for (int k = 1; k <= n_geo_params; ++k)
        if (p(k, g) != sm.fitv.exp_parx(k, g)) set_exp_par(sm.fitv.exp_parx(k, g), k, g);
    keep_angles(g);
}

// The yield factors of every spectrum from the caller's charges, solid angles and live times,
// each checked before any is written.
void charge_checks(std::vector<float>& q) {
    q.assign(static_cast<std::size_t>(sample_geometries()) + 1, 0.0f);
    for (int g = 1; g <= sample_geometries(); ++g) {
        q[static_cast<std::size_t>(g)] = yield_factor(g);
        if (!std::isfinite(q[static_cast<std::size_t>(g)]))
            refuse(g, geometry_slot_name(ExpPar::yield_factor), q[static_cast<std::size_t>(g)],
                   "it must be a finite number");
    }
}

// The profile file must exist before anything changes.
void profile_check() {
    const std::string name(trim(profile_settings.prf_file));
    if (!platform::file_exists(name)) {
        screen_and_log(" File " + name + " did not exist");
        stop_run("");
    }
}

// What read_profile writes, kept to be put back when the file it reads is refused halfway.
class ProfileKept {
public:
    ProfileKept() {
        each([](const auto& a, auto& v) {
            v.clear();
            if (a.allocated()) v.assign(a.data(), a.data() + a.size());
        });
        prf_ord_ = model.flag_prf_ord;
        settings_ = profile_settings;
    }
    void put_back() {
        each([](auto& a, const auto& v) {
            if (a.allocated() && v.size() == a.size()) std::copy(v.begin(), v.end(), a.data());
        });
        model.flag_prf_ord = prf_ord_;
        profile_settings = settings_;
    }

private:
    // f(array, its copy) for every array the profile reader writes.
    template <class F>
    void each(F&& f) {
        SampleModel& sm = model;
        f(sm.lay.thick, thick_);
        f(sm.lay.layer_comp, comp_);
        f(sm.lay.nlayers, nlayers_);
        f(sm.rough.roughpar, roughpar_);
        f(sm.rough.fvol_sphere, fvol_);
        f(sm.rough.fit_roughpar, fit_roughpar_);
        f(sm.rough.fit_fvol, fit_fvol_);
        f(sm.rough.fit_fvol_options, fit_fvol_options_);
        f(sm.rough.fit_rough_options, fit_rough_options_);
        f(sm.rough.file_roughdist, roughdist_);
        f(sm.fitv.fit_thick_layer, fit_thick_);
        f(sm.fitv.fit_amnt_layer, fit_amnt_);
        f(sm.kind.flag_autolayer, autolayer_);
    }
    std::vector<float> thick_, comp_, roughpar_, fvol_;
    std::vector<int> nlayers_, fit_roughpar_, fit_fvol_, fit_fvol_options_, fit_rough_options_,
        fit_thick_, fit_amnt_;
    std::vector<std::string> roughdist_;
    std::vector<char> autolayer_;  // flag_autolayer, one char per entry
    bool prf_ord_ = false;
    ProfileSettings settings_;
};

// The profile file read into the model; refused halfway, the profile stays as it was.
void read_profile_or_put_back() {
    ProfileKept kept;
    try {
        read_profile();
    } catch (const RunStop&) {
        kept.put_back();
        throw;
    }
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
    // The caller may raise the beam energy up to twice the first one without a new set-up.
    setup_geometries(true);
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
    accept_all();
    subroutine_state.sample_set_up = true;
}

void simulate_as_subroutine() {
    if (!subroutine_state.sample_set_up)
        stop_run(" simulate_as_subroutine: no sample is set up (init_as_subroutine first, and not"
                 " after release_as_subroutine)");
    const SubroutineInputs& in = subroutine_inputs;
    const int G = sample_geometries();
    const auto changed = [&in](int g) { return in.input_geo_changed[static_cast<std::size_t>(g)]; };
    // Every check of the three steps comes before anything they change is put to use; a
    // refusal puts back what the checks wrote, so that a refused call changes nothing.
    std::vector<float> q;
    try {
        if (in.input_profile_changed) profile_check();
        for (int g = 1; g <= G; ++g)
            if (changed(g)) geometry_rules_and_checks(g);
        if (in.input_charge_changed) charge_checks(q);
        if (in.input_profile_changed) read_profile_or_put_back();
    } catch (const RunStop&) {
        for (int g = 1; g <= G; ++g) put_back(g);
        throw;
    }
    for (int g = 1; g <= G; ++g)
        if (changed(g)) geometry_commit(g);
    if (in.input_charge_changed)
        for (int g = 1; g <= G; ++g) model.geo.exp_par(ExpPar::yield_factor, g) = q[static_cast<std::size_t>(g)];
    simulate_and_write();
    accept_all();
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
    std::vector<float> q;
    charge_checks(q);
    for (int g = 1; g <= sample_geometries(); ++g)
        model.geo.exp_par(ExpPar::yield_factor, g) = q[static_cast<std::size_t>(g)];
}

void geometry_step_sub(int g) {
    try {
        geometry_rules_and_checks(g);
    } catch (const RunStop&) {
        put_back(g);
        throw;
    }
    geometry_commit(g);
}

void profile_step_sub() {
    profile_check();
    read_profile_or_put_back();
}

void empty_stub_d() {}

}  // namespace vyk
