#include "input/geometry_completion.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "input/geometry_override.hpp"
#include "input/geometry_record.hpp"
#include "input/geometry_values.hpp"
#include "input/structure_file.hpp"
#include "model/dimension_counts.hpp"
#include "model/pixe_release.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "platform/platform.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "stopping/element_data_files.hpp"
#include "stopping/element_table.hpp"
#include "model/energy_calibration.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/math_functions.hpp"
#include "util/messages.hpp"
#include "util/value_domain.hpp"

namespace vyk {

namespace {

// "d"/"D" -> "2H", "t"/"T" -> "3H", then capitalised (4HE -> 4He).
void normalise_particle(std::string& name) {
    if (text_eq(name, "d") || text_eq(name, "D")) name = fixed("2H", 5);
    if (text_eq(name, "t") || text_eq(name, "T")) name = fixed("3H", 5);
    capitalise_word(name);
}

// Atomic number and mass of a particle name. No element slot selects an alias molecule here:
// a particle is named by its own symbol or isotope.
void particle_z_mass(const std::string& name, int& z, float& mass) {
    std::string copy = name;
    std::string symbol;
    int mass_number = 0;
    int alias = 0;
    parse_element_name(copy, symbol, -1, z, mass, mass_number, alias);
}

// A particle that the element table does not know has no mass nor stopping, and its spectrum
// would be empty: the run ends naming the particles line and the name. An isotope whose mass
// number matches none of the element's isotopes in the table takes its mass number as its
// mass; the screen and the log say so.
void require_known_particle(const std::string& name, int z, float mass) {
    const std::string word(trim(name));
    if (z < 0 || !(mass > 0.0f))
        refuse_at(geometry_read.particles_line,
                  "the particle " + word +
                      " cannot be used (it is no element or isotope that the element table knows)");
    if (z == 0 || word.empty() || !std::isdigit(static_cast<unsigned char>(word[0]))) return;
    const IsotopeRecord rec = read_isotope_record(
        z, " Can't find RBSSIMnew.DAT. Is it in the right directory? Is the path OK?");
    for (int j = 0; j < rec.n; ++j)
        if (std::fabs(rec.mass[j] - mass) < 0.3f) return;
    screen_and_log(input_place_text(geometry_read.particles_line) +
                   ": no isotope of the element table lies within 0.3 u of particle " + word +
                   ", its mass is taken as " + value_text(mass) + " u");
}

void order_regions(int g, const std::string& file) {
    SpectrumKinds& k = model.kind;
    const int n = k.n_roi(g);
    for (int r = 2; r <= n; ++r) {
        if (k.roi_start(g, r) < k.roi_start(g, 1)) {
            k.roi_start(g, r) = k.roi_start(g, 1);
            screen_and_log(" " + file + " start ROI " + fmt_i(r, 5) + " corrected to " +
                           fmt_i(k.roi_start(g, r), 5));
        }
    }
    for (int r = 1; r <= n - 1; ++r) {
        if (k.roi_end(g, r) > k.roi_end(g, n)) {
            k.roi_end(g, r) = k.roi_end(g, n);
            screen_and_log(" " + file + " end ROI " + fmt_i(r, 5) + " corrected to " +
                           fmt_i(k.roi_end(g, r), 5));
        }
    }
}

// A name with a mass number after its element symbol ("Cl35", "Cl-35"): the name parser
// reads the symbol and passes over what follows it, so the particle is the natural element.
bool digits_after_symbol(std::string_view word) {
    std::size_t i = 0;
    while (i < word.size() && std::isdigit(static_cast<unsigned char>(word[i]))) ++i;
    const std::size_t symbol = i;
    while (i < word.size() && i - symbol < 2 && std::isalpha(static_cast<unsigned char>(word[i]))) ++i;
    if (i == symbol) return false;
    return std::any_of(word.begin() + long(i), word.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// The digits of text ("35" of "-35").
std::string mass_digits(std::string_view text) {
    std::string digits;
    for (const char c : text)
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    return digits;
}

// The particles line names an isotope with its mass number after the symbol ("4He Cl35" for a
// 35Cl beam): the particle is read as the natural element, which the screen and the log say,
// naming the line and the word.
void say_natural_particles(int g) {
    const SampleModel& sm = model;
    std::vector<std::string> words;
    if (sm.kind.flag_nra(g))
        for (int w = 1; w <= 5; ++w) words.emplace_back(trim(sm.text.nra_particle(g, w)));
    else
        for (int w = 1; w <= 2; ++w) words.emplace_back(trim(sm.text.particle_name(g, w)));
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (!digits_after_symbol(w) || std::find(words.begin(), words.begin() + long(i), w) != words.begin() + long(i))
            continue;
        int z = 0;
        float mass = 0.0f;
        particle_z_mass(fixed(w, 5), z, mass);
        if (z < 1) continue;
        std::size_t digits = 0;
        while (std::isdigit(static_cast<unsigned char>(w[digits]))) ++digits;
        std::size_t end = digits;
        while (end < w.size() && end - digits < 2 && std::isalpha(static_cast<unsigned char>(w[end]))) ++end;
        const std::string symbol = w.substr(digits, end - digits);
        screen_and_log(input_place_text(geometry_read.particles_line) + ": the particle " + w + " is read as " +
                       symbol + ", the natural element of mean mass " + value_text(mass) +
                       " u: digits after an element's symbol are not read, an isotope is written with its "
                       "mass number first (" + mass_digits(w.substr(end)) + symbol + ")");
    }
}

// The Q value of an NRA line against the ground-state Q that its isotope masses give. A
// reaction to excited final states releases less than the ground states, never more, so a Q
// above the masses' Q is said; so is one below a hundredth of it, which an excited final
// state gives as well as a Q written in MeV: the masses cannot tell the two apart, and the
// line says both. Either is said on the screen and in the log, naming the line, and used as it
// stands. Natural elements (mean masses) and the neutron give no Q to compare with, nor does a
// line whose charges or mass numbers do not balance.
void say_far_q_value(int g) {
    const SampleModel& sm = model;
    const FArray<std::string, 2>& names = sm.text.nra_particle;
    int z[5] = {};
    float m[5] = {};
    for (int w = 1; w <= 4; ++w) {
        const std::string word(trim(names(g, w)));
        if (word.empty() || !std::isdigit(static_cast<unsigned char>(word[0]))) return;
        particle_z_mass(names(g, w), z[w], m[w]);
        if (z[w] < 1 || !(m[w] > 0.0f)) return;
    }
    if (z[1] + z[2] != z[3] + z[4]) return;
    if (std::lround(m[1]) + std::lround(m[2]) != std::lround(m[3]) + std::lround(m[4])) return;
    constexpr double kev_per_u = 931494.10242;
    const double q_masses = (double(m[1]) + double(m[2]) - double(m[3]) - double(m[4])) * kev_per_u;
    const double q = sm.reac.qnra(g);
    const double margin = 50.0 + 0.01 * std::fabs(q_masses);
    // The line's Q read as MeV lies at or below the ground states' Q: a Q in MeV is possible.
    const bool mev_possible = q != 0.0 && q * 1000.0 <= q_masses + margin;
    std::string why;
    if (q > q_masses + margin) {
        why = std::string("no final state releases more than the ground states") + (mev_possible ? " (MeV meant?)." : ".");
    } else if (std::fabs(q_masses) > 1000.0 && std::fabs(q) < std::fabs(q_masses) / 100.0) {
        const std::string level =
            "an excited final state " + std::to_string(std::lround(q_masses - q)) + " keV above the ground state";
        if (mev_possible) why = "an excited final state, or MeV meant?";
        else if (q == 0.0) why = level + "?";
        else why = level + " (" + value_text(q) + " MeV would release more than the ground states)?";
    }
    if (why.empty()) return;
    const auto name = [&](int w) { return std::string(trim(names(g, w))); };
    screen_and_log(input_place_text(geometry_read.particles_line) + ": Q " + value_text(q) +
                   " keV, the ground-state Q of the masses of " + name(2) + " + " + name(1) + " -> " + name(3) +
                   " + " + name(4) + " is " + std::to_string(std::lround(q_masses)) + " keV: " + why +
                   " It is used as it stands");
}

void resolve_reaction(int g) {
    SampleModel& sm = model;
    FArray<std::string, 2>& names = sm.text.nra_particle;
    for (int w = 1; w <= 5; ++w) normalise_particle(names(g, w));
    if (sm.kind.flag_ndp(g)) geometry_read.iong_ndp = g;
    int z = 0;
    float mass = 0.0f;
    particle_z_mass(names(g, 2), z, mass);
    sm.reac.mnra(g, 1) = mass;
    particle_z_mass(names(g, 1), z, mass);
    sm.reac.mnra(g, 2) = mass;
    particle_z_mass(names(g, 3), z, mass);
    sm.reac.mnra(g, 3) = mass;

    auto set_products = [&](int detected, int other) {
        particle_z_mass(names(g, detected), sm.reac.znra(g, 3), sm.reac.mnra(g, 3));
        particle_z_mass(names(g, other), sm.reac.znra(g, 4), sm.reac.mnra(g, 4));
    };
    if (names(g, 5) == names(g, 3)) set_products(3, 4);
    else if (names(g, 5) == names(g, 4)) set_products(4, 3);

    sm.text.particle_name(g, 1) = names(g, 2);
    sm.text.particle_name(g, 2) = names(g, 5);
    capitalise_word(sm.text.particle_name(g, 1));
    capitalise_word(sm.text.particle_name(g, 2));
}

}  // namespace

void check_rbs_scattering_angle(int g, bool from_file) {
    const float& angle = model.geo.exp_par(ExpPar::theta, g);
    const float theta = std::fabs(angle);
    if (theta < 2.0f) {
        const std::string message = "Scattering angles smaller than 2deg not allowed in RBS";
        if (!from_file) stop_run(message);
        refuse_at(value_place(&angle, geo_file_name(g)),
                  message + " (scattering angle " + value_text(angle) + " degrees)");
    }
    if (theta < 15.0f)
        screen_and_log(
            list_line("Attention! Rutherford+Andersen cross section verified only down to 15deg"));
}

void exit_angle_and_transmission(int g, const std::string& file) {
    SampleModel& sm = model;
    FArray<float, 2>& p = sm.geo.exp_par;
    const float theta = p(ExpPar::theta, g);
    const float alpha = p(ExpPar::alpha, g);
    bool transmission = false;
    const int type = sm.kin.geometry(g);
    if (type == GeometryType::ibm || type == GeometryType::cornell) {
        p(ExpPar::beta, g) = exit_angle_of_geometry(type == GeometryType::cornell, theta, alpha, transmission);
    } else if (type == GeometryType::general) {
        transmission = p(ExpPar::beta, g) > 90.0f;
    }
    // A SIMS profile uses no angle: its geometry is never one of transmission, whatever the
    // angles lines it reads and does not use give.
    if (!transmission || sm.kind.flag_sims(g)) {
        sm.kin.trans_geo(g) = false;
        return;
    }
    screen_and_log(" Transmission geometry " + file +
                   " th_scatt,a_in,a_out=" + fmt_f(p(ExpPar::theta, g), 7, 2) +
                   fmt_f(p(ExpPar::alpha, g), 7, 2) + fmt_f(p(ExpPar::beta, g), 7, 2));
    if (structure_settings.structure_substrate_flag) {
        // Both lines are named: the angles that put the detector behind the sample, and the
        // structure line that makes a molecule a substrate, which nothing crosses.
        const int angle = type == GeometryType::general ? ExpPar::beta : ExpPar::theta;
        const StructureSettings& st = structure_settings;
        stop_run("Transmission geometry not consistent with substrate definition in STR file:" +
                 input_place_text(value_place(&p(angle, g), std::string(trim(file)))) + " gives an exit angle of " +
                 value_text(p(ExpPar::beta, g)) + " degrees (a detector behind the sample), and" +
                 input_place_text(st.substrate_place) + " makes molecule " +
                 std::to_string(st.substrate_molecule) +
                 " a substrate, which no particle crosses");
    }
    sm.kin.trans_geo(g) = true;
}

void complete_geo_head() {
    const int g = run_state.iong;
    const std::string file = geo_file_name(g);
    SampleModel& sm = model;
    SpectrumKinds& kind = sm.kind;
    FArray<float, 2>& p = sm.geo.exp_par;

    read_geo_override();
    // A value may come from the head or from the override file: a refusal names both.
    const std::string over(trim_right(sm.text.readgeo_file(g)));
    const std::string values_from =
        over.empty() || !platform::file_exists(platform::native_path(over))
            ? file
            : file + " (or its readgeo file " + over + ")";
    check_geometry_values(g, values_from);
    check_regions_given(g);

    if (sm.strag.flag_force_roi(g)) {
        sm.cmpr.roi_start_force(g) = kind.roi_start(g, 1);
        kind.roi_start(g, 1) = 1;
    }
    order_regions(g, file);

    normalise_particle(sm.text.particle_name(g, 1));
    normalise_particle(sm.text.particle_name(g, 2));

    if (kind.flag_pixe(g)) pixe_interface.pixe_call_mode = 0;
    say_natural_particles(g);
    if (kind.flag_nra(g)) {
        resolve_reaction(g);
        say_far_q_value(g);
    }

    particle_z_mass(sm.text.particle_name(g, 1), sm.kin.z1(g, 1), sm.kin.m1(g, 1));
    require_known_particle(sm.text.particle_name(g, 1), sm.kin.z1(g, 1), sm.kin.m1(g, 1));
    check_beam_energy_range(g, file);
    if (kind.flag_pixe(g) && sm.kin.z1(g, 1) > 2)
        stop_run(" Geometry " + file + ": PIXE implemented in TOVAX only for H and He");

    if (kind.flag_nrp(g)) {
        // The second word names the resonant element; it is kept as the reaction's target, so
        // that the messages on it name it after the detected particle has become 1H.
        sm.text.nra_particle(g, 1) = sm.text.particle_name(g, 2);
        int z = 0;
        particle_z_mass(sm.text.particle_name(g, 2), z, sm.reac.mnra(g, 2));
        sm.text.particle_name(g, 2) = fixed("1H", 5);
        capitalise_word(sm.text.particle_name(g, 2));
    }
    particle_z_mass(sm.text.particle_name(g, 2), sm.kin.z1(g, 2), sm.kin.m1(g, 2));
    require_known_particle(sm.text.particle_name(g, 2), sm.kin.z1(g, 2), sm.kin.m1(g, 2));
    check_recoil_angle(g, values_from);

    if (kind.flag_erda(g)) {
        const float m_ion = sm.kin.m1(g, 1);
        const float m_recoil = sm.kin.m1(g, 2);
        if (m_ion > 3.99f && m_ion < 4.01f && sm.kin.z1(g, 1) == 2 && sm.kin.z1(g, 2) == 1) {
            kind.flag_erda_h(g) = m_recoil > 0.9f && m_recoil < 1.1f;
            kind.flag_erda_d(g) = !kind.flag_erda_h(g) && m_recoil > 1.9f && m_recoil < 2.1f;
        } else {
            kind.flag_erda_h(g) = false;
            kind.flag_erda_d(g) = false;
        }
    }

    if (!kind.flag_nrp(g)) {
        sm.kin.e0_beamfoil(g) = p(ExpPar::beam_energy, g);
        if (kind.flag_nra(g) && kind.flag_ndp(g)) {
            sm.reac.sigma_ndp(g) = p(ExpPar::beam_energy, g);
            p(ExpPar::beam_energy, g) = 0.025f;  // thermal neutrons
        }
    }

    apply_resolution_rule(g, file);

    const int conv = options.fwhm_convolution_flag;
    sm.strag.convolution_mode(g) = (conv == 0 || kind.flag_pixe(g)) ? ConvolutionMode::none
                                                                     : ConvolutionMode::straggling;
    for (int e = 1; e <= dimension_counts.nels; ++e) {
        const bool off =
            conv == 0 || (p(ExpPar::fwhm, g) == 0.0f && conv == 1) || kind.flag_pixe(g);
        sm.strag.convolution_mode_el(g, e) =
            off ? ElementConvolution::none : ElementConvolution::straggling;
    }

    if (kind.flag_rbs(g)) check_rbs_scattering_angle(g);

    exit_angle_and_transmission(g, file);

    // The calibration was read for data-file channels; the model works on compressed ones.
    const float a = sm.cmpr.xcmprfct(g);
    const GeometryReadState& c = geometry_read;
    p(ExpPar::calib_offset, g) = c.cal_off;
    p(ExpPar::calib_quadratic, g) = c.cal_quad;
    p(ExpPar::calib_gain, g) = c.cal_conv;
    calibration_state.calib_to_compressed = true;
    float cubic = 0.0f;
    rescale_calibration(p(ExpPar::calib_offset, g), p(ExpPar::calib_gain, g),
                        p(ExpPar::calib_quadratic, g), 0.0f, p(ExpPar::calib_offset, g),
                        p(ExpPar::calib_gain, g), p(ExpPar::calib_quadratic, g), cubic);

    if (!kind.flag_nrp(g)) {
        for (int r = 1; r <= kind.n_roi(g); ++r) {
            kind.roi_start(g, r) =
                std::max(1, static_cast<int>(static_cast<float>(kind.roi_start(g, r)) / a + 0.25f));
            kind.roi_end(g, r) =
                std::max(1, static_cast<int>(static_cast<float>(kind.roi_end(g, r)) / a + 0.25f));
        }
        for (int r = 1; r <= kind.n_roi(g); ++r) {
            if (kind.roi_end(g, r) > kind.nchannels(g)) {
                kind.roi_end(g, r) = kind.nchannels(g);
                screen_and_log(" " + file + " last channel in fit ROI corrected to maximum value " +
                               fmt_i(kind.nchannels(g), 5));
            }
        }
    }

    check_resolution_width(g, values_from);

    if (kind.flag_rbs(g) || kind.flag_erda(g))
        sm.strag.strag_shape(g) = p(ExpPar::calib_gain, g) / a > p(ExpPar::fwhm, g)
                                      ? StragShape::gamma
                                      : StragShape::gaussian;
    else if (!kind.flag_pixe(g))
        sm.strag.strag_shape(g) = StragShape::gaussian;
}

}  // namespace vyk
