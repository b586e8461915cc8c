#include "input/geometry_reread.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "input/geometry_params.hpp"
#include "input/angle_check.hpp"
#include "input/geometry_completion.hpp"
#include "input/geometry_record.hpp"
#include "input/geometry_values.hpp"
#include "input/structure_file.hpp"
#include "model/batch_tables.hpp"
#include "model/sample_model.hpp"
#include "pixe/pixe_interface.hpp"
#include "platform/platform.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "model/energy_calibration.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"
#include "util/open_problem.hpp"
#include "util/value_words.hpp"

namespace vyk {

namespace {

void log_and_screen(const std::string& line) {
    log_line(line);
    screen(line);
}

// The next line that is not a comment (a backslash in column 1), split into the word table.
// The end of the file ends the run.
void next_line(TextReader& in, const std::string& file) {
    do {
        if (read_line_buffer(in, geo_line) != io_ok)
            stop_run(" Geometry " + file + ": unexpected end of file");
    } while (shared_line.line_buffer[0] == '\\');
    split_words();
}

std::string word(int k) { return std::string(trim_right(shared_line.line_words[static_cast<std::size_t>(k)])); }

float number_word(int k, const std::string& file) {
    float v = 0.0f;
    read_word_or_stop(k, v, file);
    return v;
}

// The words first..first+n-1 joined by blanks, read back as n reals through the file "scratch".
void read_through_scratch(int first, int n, float* out, const std::string& file) {
    std::string joined;
    for (int k = first; k < first + n; ++k) joined += (k > first ? " " : "") + word(k);
    TextWriter w;
    open_output_or_stop(w, "scratch");
    w.write_record(verbatim(joined));
    w.close();
    for (int k = 0; k < n; ++k) out[k] = number_word(first + k, file);
}

// Beam energy: the beam-foil value too; an NDP spectrum keeps it as its cross-section energy and
// simulates thermal neutrons.
void reread_beam_energy(int g, const std::string& file) {
    SampleModel& sm = model;
    FArray<float, 2>& p = sm.geo.exp_par;
    p(ExpPar::beam_energy, g) = number_word(1, file);
    note_value_place(&p(ExpPar::beam_energy, g));
    sm.kin.e0_beamfoil(g) = p(ExpPar::beam_energy, g);
    if (sm.kind.flag_nra(g) && sm.kind.flag_ndp(g)) {
        sm.reac.sigma_ndp(g) = p(ExpPar::beam_energy, g);
        p(ExpPar::beam_energy, g) = 0.025f;
    }
}

// Detector FWHM [and second width]; a negative FWHM without a positive second width is none.
void reread_resolution(int g, const std::string& file) {
    FArray<float, 2>& p = model.geo.exp_par;
    p(ExpPar::fwhm, g) = number_word(1, file);
    note_value_place(&p(ExpPar::fwhm, g));
    if (shared_line.nwords > 1) {
        p(ExpPar::fwhm_slope, g) = number_word(2, file);
        note_value_place(&p(ExpPar::fwhm_slope, g));
    }
    apply_resolution_rule(g, file);
}

// Geometry type by its first letter; any other letter keeps the type.
void reread_geometry_type(int g) {
    const char t = shared_line.line_buffer[0];
    if (t == 'I' || t == 'i') model.kin.geometry(g) = GeometryType::ibm;
    if (t == 'C' || t == 'c') model.kin.geometry(g) = GeometryType::cornell;
    if (t == 'G' || t == 'g') model.kin.geometry(g) = GeometryType::general;
}

// Incidence and scattering angle (and exit angle of the general geometry), the RBS limits of
// the scattering angle, then the exit angle and transmission of the geometry.
void reread_angles(int g, const std::string& file) {
    SampleModel& sm = model;
    FArray<float, 2>& p = sm.geo.exp_par;
    float a[3] = {0.0f, 0.0f, 0.0f};
    const int nang = sm.kin.geometry(g) == GeometryType::general ? 3 : 2;
    read_through_scratch(1, nang, a, file);
    p(ExpPar::alpha, g) = a[0];
    p(ExpPar::theta, g) = a[1];
    if (nang == 3) p(ExpPar::beta, g) = a[2];
    for (int k : {ExpPar::alpha, ExpPar::theta, ExpPar::beta}) note_value_place(&p(k, g));
    if (sm.kind.flag_rbs(g)) check_rbs_scattering_angle(g);
    exit_angle_and_transmission(g, fmt_a(file, 20));
}

// Solid angle, and the charge-solid angle product of the spectrum.
void reread_solid_angle(int g, const std::string& file) {
    SampleModel& sm = model;
    sm.geo.omega(g) = number_word(1, file);
    note_value_place(&sm.geo.omega(g));
    sm.geo.exp_par(ExpPar::yield_factor, g) = yield_factor_of(
        g, batch_tables.carga(run_state.current_sample, g), sm.geo.omega(g), sm.pile.live_real(g));
}

// Calibration line: a PIXE spectrum's efficiency file [and error]; otherwise gain and offset
// (or quadratic term, gain and offset), re-expressed on the compressed channel scale of
// geometry run_state.iong. Another count of values keeps the last calibration read.
void reread_calibration(int g, const std::string& file) {
    SampleModel& sm = model;
    FArray<float, 2>& p = sm.geo.exp_par;
    if (sm.kind.flag_pixe(g)) {
        sm.text.effcalib_file(g) = file_name_word(1, file, "efficiency file name");
        float err = 0.0f;
        sm.kind.flag_errorpixe(g) = read_pixe_error_word(2, err) == PixeErrorWord::read;
        if (sm.kind.flag_errorpixe(g)) sm.reac.errorpixeiong(g) = err;
        return;
    }
    GeometryReadState& c = geometry_read;
    c.cal_quad = 0.0f;
    const int nw = shared_line.nwords;
    if (nw == 2 || nw == 3) {
        float v[3] = {0.0f, 0.0f, 0.0f};
        bool ok = true;
        for (int k = 1; k <= nw; ++k) ok = ok && read_word(k, v[k - 1]);
        if (!ok) {
            log_and_screen(" Geometry " + file + ": something wrong with energy calibration");
            stop_run("");
        }
        read_through_scratch(1, 0, v, file);
        if (nw == 2) {
            c.cal_conv = v[0];
            c.cal_off = v[1];
        } else {
            c.cal_quad = v[0];
            c.cal_conv = v[1];
            c.cal_off = v[2];
        }
        for (const float* v : {&c.cal_quad, &c.cal_conv, &c.cal_off}) note_value_place(v);
    }
    calibration_state.calib_to_compressed = true;
    float scratch = 0.0f;
    rescale_calibration(c.cal_off, c.cal_conv, c.cal_quad, 0.0f, p(ExpPar::calib_offset, g),
                        p(ExpPar::calib_gain, g), p(ExpPar::calib_quadratic, g), scratch);
}

}  // namespace

void reread_geo(int g) {
    SampleModel& sm = model;
    FArray<float, 2>& p = sm.geo.exp_par;
    const int s = run_state.current_sample;
    const std::string path(trim_right(batch_tables.geo_files(s, g)));
    const std::string file = geo_file_name(g);
    if (platform::file_open_elsewhere(path)) {
        platform::sleep_ms(50);
        if (platform::file_open_elsewhere(path)) {
            log_and_screen(" Geo file was already open, could not write");
            return;
        }
    }
    TextReader in;
    if (!in.open(path)) {
        tell_open_problem("Geometry file", file, path);
        stop_run(" Problem with geometry file " + fmt_a(file, 20) + named_on_batch_line(s, g));
    }
    for (int k = 1; k <= n_geo_params; ++k) sm.fitv.exp_parx(k, g) = p(k, g);
    clear_value_places();

    next_line(in, file);
    const std::string w1 = word(1);
    if (is_readgeo_word(w1)) next_line(in, file);
    next_line(in, file);  // regions of interest
    next_line(in, file);  // particles
    // The value lines are split as the head reader splits them (blanks around a comma are one
    // separator), so that a watched file reads as it was read at the start.
    next_line(in, file);
    split_line_values(0);
    reread_beam_energy(g, file);
    next_line(in, file);
    split_line_values(0);
    reread_resolution(g, file);
    next_line(in, file);
    reread_geometry_type(g);
    next_line(in, file);
    split_line_values(0);
    reread_angles(g, file);
    next_line(in, file);
    split_line_values(0);
    reread_solid_angle(g, file);
    next_line(in, file);
    split_line_values(sm.kind.flag_pixe(g) ? 1 : 0);
    const int saved = run_state.iong;
    run_state.iong = g;
    reread_calibration(g, file);
    // The regions and steps are not read again: they hold what the set-up made of them.
    check_geometry_values(g, file, false);
    check_recoil_angle(g, file);
    check_resolution_width(g, file);
    check_geo_angles();
    run_state.iong = saved;

    // Every parameter that changed goes through the fit's setter, which keeps what depends on it.
    // A value beyond the bounds set when the sample was read is held at its bound: the screen
    // and the log say so, since the simulation then differs from the file.
    for (int k = 1; k <= n_geo_params; ++k) {
        if (p(k, g) == sm.fitv.exp_parx(k, g)) continue;
        const float read = p(k, g);
        set_exp_par(sm.fitv.exp_parx(k, g), k, g);
        // (A bound computed from the value itself may differ from it in its last digit.)
        if (std::fabs(p(k, g) - read) > 1e-5f * std::max(1.0f, std::fabs(read)))
            screen_and_log(" Geometry file " + file + ": the " + geometry_slot_name(k) + " read, " +
                           value_text(read) + ", is held at its bound " + value_text(p(k, g)) +
                           " (the bounds set when the sample was read hold while the files are "
                           "watched)");
    }
    // The PIXE calculation takes its beam, angles and efficiency file at its set-up.
    if (sm.kind.flag_pixe(g)) set_up_pixe_again(g);
}

}  // namespace vyk
