#include "output/fitted_geometry.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "input/geometry_record.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "output/output_names.hpp"
#include "output/text_files.hpp"
#include "platform/platform.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "stopping/element_table.hpp"
#include "model/energy_calibration.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "model/interpolation.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"
#include "util/value_words.hpp"

namespace vyk {

FileCalibration file_calibration;

void reset_file_calibration() { file_calibration = FileCalibration{}; }

void set_file_calibration() {
    const int g = run_state.iong;
    const FArray<float, 2>& p = model.geo.exp_par;
    calibration_state.calib_to_compressed = false;
    float cubic = 0.0f;
    FileCalibration& c = file_calibration;
    rescale_calibration(p(ExpPar::calib_offset, g), p(ExpPar::calib_gain, g),
                        p(ExpPar::calib_quadratic, g), 0.0f, c.calib_offset, c.calib_gain,
                        c.calib_quadratic, cubic);
}

float file_beam_energy(int g) {
    const FArray<float, 2>& p = model.geo.exp_par;
    if (!model.kind.flag_beamfoil(g)) return p(ExpPar::beam_energy, g);
    const Kinematics& k = model.kin;
    const float e0 = k.e0_beamfoil(g);
    if (!model.rough.fit_par(ExpPar::beam_energy, g)) return e0;
    const float step = model.fitv.chpar(ExpPar::beam_energy, g);
    const float behind = p(ExpPar::beam_energy, g);
    if (behind > k.de_beamfoil(g, 0))
        return linear_interp(k.de_beamfoil(g, 0), e0, k.de_beamfoil(g, 1), e0 + step, behind);
    return linear_interp(k.de_beamfoil(g, 0), e0, k.de_beamfoil(g, -1), e0 - step, behind);
}

namespace {

Formatted e13(float v) { return fmt_e(v, 13, 6); }
Formatted sep_e13(float v) { return " " + e13(v); }

float degrees(float radians) { return radians * 180.0f / constants.pi_single; }

// Keywords of the geometry keyword section that a line of one word can start with. "strag" and
// "co" need two words; "active" must be the whole word; "ndpback" counts only in an NDP
// geometry.
constexpr std::array<std::string_view, 45> one_word_keywords{
    "ebsfiles", "tschalar", "path_sigma", "path_data", "cha_eff", "dperror", "eff",
    "flagvar",  "f_as",     "k_as",       "x_as",      "s_as",    "low_e",   "xml",
    "lld",      "scre",     "nores",      "allres",    "ngr",     "dsms",    "npl",
    "nco",      "wdep",     "mdep",       "dept",      "ds",      "mstar",   "zbl00",
    "srim",     "sr03",     "zbl90",      "molfit",    "elfit",   "molstop", "elstop",
    "fitsc",    "cros",     "bohr",       "chu",       "beamfoil", "foil",   "dead",
    "nil",      "autol",    "pile"};

bool is_keyword(std::string_view word, int g) {
    if (word == "active") return true;
    if (model.kind.flag_ndp(g) && word.starts_with("ndpback")) return true;
    for (std::string_view k : one_word_keywords)
        if (word.starts_with(k)) return true;
    return false;
}

// The lower-cased first 132 characters of a line, split into the shared word table, as the
// keyword section's reader sees it (a comma beside a blank separates: "Au ,", "200, 1.0, 0.5").
void split_as_keyword_line(const std::string& line) {
    set_line_buffer(fixed(line, word_length));
    lowercase_line();
    split_keyword_words();
}

bool ends_section(const std::string& line) {
    return trim_right(fixed(line, word_length)).empty() ||
           (!line.empty() && line[0] == static_cast<char>(26));
}

// The sample element (1..nels) that a one-word line names, 0 when none: the same atomic number,
// mass and alias molecule as the element-name parser gives for the word.
int element_of_word(std::string_view word) {
    std::string name = fixed(word.substr(0, std::min<std::size_t>(word.size(), 5)), 5);
    std::string symbol;
    int z = 0, mass_number = 0, alias = 0;
    float mass = 0.0f;
    parse_element_name(name, symbol, -1, z, mass, mass_number, alias);
    if (z < 0) return 0;
    const ElementTables& el = model.elem;
    int found = 0;
    for (int e = 1; e <= dimension_counts.nels; ++e)
        if (el.z2(e) == z && el.m(e) == mass && el.imol_alias(e) == alias) found = e;
    return found;
}

// A polynomial line that the fitted blocks replace: an integer and four numbers, or an integer
// and two numbers.
bool is_polynomial_line(const std::string& line) {
    split_as_keyword_line(line);
    const int n = shared_line.nwords;
    if (n != 5 && n != 3) return false;
    int kind = 0;
    if (read_list_str(line_word(1), kind) != io_ok) return false;
    for (int k = 2; k <= n; ++k) {
        float v = 0.0f;
        if (read_list_str(line_word(k), v) != io_ok) return false;
    }
    return true;
}

int word_count(const std::string& line) {
    split_as_keyword_line(line);
    return shared_line.nwords;
}

// The polynomial blocks of the geometry's elements: the element's name, then its cut-off
// channel and four coefficients.
void append_polynomials(std::vector<Formatted>& out, int g) {
    const PileupArrays& p = model.pile;
    for (int e = 1; e <= dimension_counts.nels; ++e) {
        if (p.ch_cutoff(e, g) == 0) continue;
        out.push_back(verbatim(trim(element_list.element_names[static_cast<std::size_t>(e)])));
        Formatted line = fmt_i(p.ch_cutoff(e, g), 6);
        for (int c = 1; c <= 4; ++c) line += " " + fmt_e(p.mspoly(e, c, g), 12, 5);
        out.push_back(line);
    }
}

// The lines of the geometry file being copied, the lines of the new one, and the next line to
// take.
struct GeometryCopy {
    std::string input;
    std::vector<std::string> lines;
    std::vector<Formatted> out;
    std::size_t next = 0;

    const std::string& take() {
        if (next >= lines.size())
            stop_run(" Geometry file " + input + ": the file ends inside its head");
        return lines[next++];
    }
    // The next head line, after the comment lines before it (copied).
    const std::string& take_head_line() {
        for (;;) {
            const std::string& l = take();
            if (l.empty() || l[0] != '\\') return l;
            out.push_back(verbatim(l));
        }
    }
};

// Reads the geometry file the fitted one starts from: the batch's file, or with the front end
// the fitted file itself.
void read_geometry_lines(GeometryCopy& c, const std::string& new_name) {
    const int g = run_state.iong;
    const int s = run_state.current_sample;
    const std::string batch_name(trim(batch_tables.geo_files(s, g)));
    c.input = options.frontend_flag ? new_name : platform::native_path(batch_name);
    if (!read_text_lines(c.input, c.lines)) {
        // In front-end mode the file looked for is the fitted one, which the batch names not.
        const std::string where = " number " + fmt_i(g, 2) + " of sample " + fmt_i(s, 2);
        screen_and_log(options.frontend_flag
                           ? " Problem in geo file " + new_name + where +
                                 earlier_fitted_file_problem(new_name, "geometry")
                           : " Problem in geo file " + batch_name + where);
        stop_run(" ");
    }
}

// Override line and data-format line, region of interest and particles, copied.
void copy_first_lines(GeometryCopy& c) {
    const std::string& first = c.take();
    split_as_keyword_line(first);
    c.out.push_back(verbatim(first));
    if (is_readgeo_word(line_word(1))) c.out.push_back(verbatim(c.take()));
    c.out.push_back(verbatim(c.take_head_line()));
    c.out.push_back(verbatim(c.take_head_line()));
}

// The beam-energy, resolution, geometry-type, angle and solid-angle lines, with the fitted
// values: beam energy [step]; resolution [second width, the two steps]; the geometry type as it
// was; angles in degrees, incidence, scattering [, exit], then their steps; the solid angle.
void write_parameter_lines(GeometryCopy& c) {
    const int g = run_state.iong;
    const SampleModel& sm = model;
    const FArray<float, 2>& p = sm.geo.exp_par;
    const FArray<float, 2>& step = sm.fitv.chpar;
    const FArray<bool, 2>& fitted = sm.rough.fit_par;

    c.take_head_line();
    Formatted line = e13(file_beam_energy(g));
    if (fitted(ExpPar::beam_energy, g)) line += sep_e13(step(ExpPar::beam_energy, g));
    c.out.push_back(line);

    c.take_head_line();
    line = sep_e13(p(ExpPar::fwhm, g));
    if (fitted(ExpPar::fwhm, g) || p(ExpPar::fwhm_slope, g) != 0.0f)
        line += sep_e13(p(ExpPar::fwhm_slope, g)) + sep_e13(step(ExpPar::fwhm, g)) +
                sep_e13(step(ExpPar::fwhm_slope, g));
    c.out.push_back(line + " ");

    c.out.push_back(verbatim(c.take_head_line()));

    c.take_head_line();
    const bool general = sm.kin.geometry(g) == GeometryType::general;
    line = sep_e13(degrees(p(ExpPar::alpha, g))) + sep_e13(degrees(p(ExpPar::theta, g)));
    if (general) line += sep_e13(degrees(p(ExpPar::beta, g)));
    if (step(ExpPar::theta, g) + step(ExpPar::alpha, g) + step(ExpPar::beta, g) > 0.0f) {
        line += sep_e13(degrees(step(ExpPar::alpha, g))) + sep_e13(degrees(step(ExpPar::theta, g)));
        if (general) line += sep_e13(degrees(step(ExpPar::beta, g)));
    }
    c.out.push_back(line + " ");

    c.take_head_line();
    c.out.push_back(e13(sm.geo.omega(g)));
}

// The calibration line in data-file channels; a PIXE spectrum's efficiency line is kept.
void write_calibration_line(GeometryCopy& c) {
    const std::string& cal = c.take_head_line();
    const FileCalibration& f = file_calibration;
    if (model.kind.flag_pixe(run_state.iong))
        c.out.push_back(verbatim(cal));
    else if (f.calib_quadratic != 0.0f)
        c.out.push_back(e13(f.calib_quadratic) + sep_e13(f.calib_gain) + sep_e13(f.calib_offset));
    else
        c.out.push_back(e13(f.calib_gain) + sep_e13(f.calib_offset));
}

// Keyword section: the old polynomial blocks of the sample's elements are dropped, and the
// current ones are written where the section ends; the lines after the section are copied.
void copy_keyword_section(GeometryCopy& c) {
    const int g = run_state.iong;
    const std::vector<std::string>& lines = c.lines;
    std::size_t& next = c.next;
    bool appended = false;
    auto append_here = [&] {
        if (!appended) append_polynomials(c.out, g);
        appended = true;
    };
    while (next < lines.size()) {
        const std::string& l = lines[next];
        if (!l.empty() && l[0] == '\\') {
            c.out.push_back(verbatim(l));
            ++next;
            continue;
        }
        if (ends_section(l)) break;
        split_as_keyword_line(l);
        const std::string word(line_word(1));
        const int element =
            shared_line.nwords == 1 && !is_keyword(word, g) ? element_of_word(word) : 0;
        if (element == 0) {
            c.out.push_back(verbatim(l));
            ++next;
            continue;
        }
        // An element block: the element line and its number line.
        if (next + 1 >= lines.size() || ends_section(lines[next + 1])) {
            // No number line: the block ends the section here.
            append_here();
            break;
        }
        const std::string& numbers = lines[next + 1];
        if (is_polynomial_line(numbers)) {
            next += 2;
            continue;
        }
        c.out.push_back(verbatim(l));
        ++next;
        const int n = word_count(numbers);
        if (n == 8 || n == 7) {
            c.out.push_back(verbatim(numbers));
            ++next;
        }
        // Any other number line is read again as a line of the section.
    }
    append_here();
    for (; next < lines.size(); ++next) c.out.push_back(verbatim(lines[next]));
}

}  // namespace

void write_fitted_geometry(const std::string& fit_name) {
    const std::string new_name(trim(fitted_geometry_name(fit_name)));
    GeometryCopy c;
    read_geometry_lines(c, new_name);
    copy_first_lines(c);
    write_parameter_lines(c);
    write_calibration_line(c);
    copy_keyword_section(c);

    TextWriter w;
    if (!w.open(new_name)) stop_run(" Could not write the fitted geometry file " + new_name);
    for (const Formatted& o : c.out) w.write_record(o);
    w.close();
}

}  // namespace vyk
