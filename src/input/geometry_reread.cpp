#include "input/geometry_reread.hpp"

#include <cmath>
#include <string>

#include "fit/geometry_params.hpp"
#include "input/angle_check.hpp"
#include "input/geometry_record.hpp"
#include "input/structure_file.hpp"
#include "model/batch_tables.hpp"
#include "model/sample_model.hpp"
#include "platform/platform.hpp"
#include "run/defaults.hpp"
#include "run/run_settings.hpp"
#include "util/energy_calibration.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

void log_and_screen(const std::string& line) {
    log_line(line);
    screen(line);
}

// The next line that is not a comment (a backslash in column 1), split into the word table.
// The end of the file ends the run.
void next_line(TextReader& in, const std::string& file) {
    std::string line;
    do {
        if (in.read_record(line) != io_ok) stop_run(" Geometry " + file + ": unexpected end of file");
    } while (!line.empty() && line[0] == '\\');
    set_line_buffer(line);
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
    if (w.open("scratch")) {
        w.write_record(joined);
        w.close();
    }
    for (int k = 0; k < n; ++k) out[k] = number_word(first + k, file);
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
    if (!in.open(path)) stop_run(" Problem with geometry file " + fmt_a(file, 20));
    for (int k = 1; k <= n_geo_params; ++k) sm.fitv.exp_parx(k, g) = p(k, g);

    next_line(in, file);
    const std::string w1 = word(1);
    if (w1 == "readgeo" || w1 == "READGEO" || w1 == "Readgeo") next_line(in, file);
    next_line(in, file);  // regions of interest
    next_line(in, file);  // particles

    next_line(in, file);  // beam energy
    p(6, g) = number_word(1, file);
    sm.kin.e0_beamfoil(g) = p(6, g);
    if (sm.kind.flag_nra(g) && sm.kind.flag_ndp(g)) {
        sm.reac.sigma_ndp(g) = p(6, g);
        p(6, g) = 0.025f;
    }

    next_line(in, file);  // resolution
    p(10, g) = number_word(1, file);
    if (shared_line.nwords > 1) p(11, g) = number_word(2, file);
    if (p(10, g) < 0.0f && p(11, g) <= 0.0f) {
        p(10, g) = 0.0f;
        p(11, g) = 0.0f;
    }

    next_line(in, file);  // geometry type
    const char t = shared_line.line_buffer[0];
    if (t == 'I' || t == 'i') sm.kin.geometry(g) = 1;
    if (t == 'C' || t == 'c') sm.kin.geometry(g) = 2;
    if (t == 'G' || t == 'g') sm.kin.geometry(g) = 3;

    next_line(in, file);  // angles
    float a[3] = {0.0f, 0.0f, 0.0f};
    const int nang = sm.kin.geometry(g) == 3 ? 3 : 2;
    read_through_scratch(1, nang, a, file);
    p(8, g) = a[0];
    p(7, g) = a[1];
    if (nang == 3) p(9, g) = a[2];

    const float theta = p(7, g), alpha = p(8, g);
    if (sm.kind.flag_rbs(g)) {
        if (std::fabs(theta) < 2.0f) stop_run("Scattering angles smaller than 2deg not allowed in RBS");
        if (std::fabs(theta) < 15.0f)
            log_and_screen(list_line("Attention! Rutherford+Andersen cross section verified only down to 15deg"));
    }
    bool transmission = false;
    if (sm.kin.geometry(g) == 1 || sm.kin.geometry(g) == 2) {
        float b = 0.0f;
        if (sm.kin.geometry(g) == 1) {
            b = std::fabs(theta - alpha);
            if (b > 180.0f) b = 360.0f - b;
        } else {
            const float r = constants.pi_single / 180.0f;
            b = std::acos(std::cos(theta * r) * std::cos(alpha * r)) / r;
        }
        if (b > 90.0f) {
            p(9, g) = 180.0f - b;
            sm.kin.trans_geo(g) = false;
        } else {
            p(9, g) = b;
            transmission = true;
        }
    } else if (sm.kin.geometry(g) == 3) {
        if (p(9, g) > 90.0f)
            transmission = true;
        else
            sm.kin.trans_geo(g) = false;
    }
    if (transmission) {
        log_and_screen(" Transmission geometry " + fmt_a(file, 20) + " th_scatt,a_in,a_out=" +
                       fmt_f(theta, 7, 2) + fmt_f(alpha, 7, 2) + fmt_f(p(9, g), 7, 2));
        if (structure_settings.structure_substrate_flag)
            stop_run("Transmission geometry not consistent with substrate definition in STR file");
        sm.kin.trans_geo(g) = true;
    }

    next_line(in, file);  // solid angle
    sm.geo.omega(g) = number_word(1, file);
    p(4, g) = sm.geo.omega(g) * sm.pile.live_real(g) * batch_tables.carga(s, g);

    next_line(in, file);  // calibration
    GeometryReadState& c = geometry_read;
    const int saved = run_state.iong;
    run_state.iong = g;
    if (sm.kind.flag_pixe(g)) {
        sm.text.effcalib_file(g) = fixed(word(1), 25);
        sm.kind.flag_errorpixe(g) = false;
        float err = 0.0f;
        if (shared_line.nwords == 2 && read_word(2, err)) {
            sm.reac.errorpixeiong(g) = err;
            sm.kind.flag_errorpixe(g) = true;
        }
    } else {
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
        }
        calibration_state.calib_to_compressed = true;
        float scratch = 0.0f;
        rescale_calibration(c.cal_off, c.cal_conv, c.cal_quad, 0.0f, p(2, g), p(1, g), p(5, g), scratch);
    }
    check_geo_angles();
    run_state.iong = saved;
    for (int k = 1; k <= n_geo_params; ++k)
        if (p(k, g) != sm.fitv.exp_parx(k, g)) set_exp_par(sm.fitv.exp_parx(k, g), k, g);
}

}  // namespace vyk
