#include "input/geometry_head.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "input/geometry_completion.hpp"
#include "input/geometry_record.hpp"
#include "model/batch_tables.hpp"
#include "model/sample_model.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"
#include "util/table_reader.hpp"
#include "util/unread_numbers.hpp"
#include "util/value_words.hpp"

namespace vyk {

namespace {

// Thrown inside the head reader when a value that the head needs is no number; the run ends
// naming the line. word: the word of the line last read.
struct HeadEnds {
    int word = 0;
};

// Thrown where a head line itself is at fault (a number that no value of the line
// takes): the run ends with the message, which names the line, and no guess at a missing line.
struct LineFault {
    std::string message;
};

// The shared line split again into its values (the first `whole` words kept as they are). A
// value left empty between two commas ends the run where the line reads it (read_word), so a
// note after the values may hold commas of its own.
void split_head_values(int whole = 0) { split_line_values(whole); }

// Next line of the head into the shared line buffer, split; with skip_comments, lines with a
// backslash in column 1 are passed over first. The end of the file ends the run.
void next_head_line(TextReader& geo, const std::string& file, bool skip_comments) {
    for (;;) {
        if (read_line_buffer(geo, skip_comments ? geo_line : LineForm{}) != io_ok)
            stop_run(" Geometry file " + file + ": the file ends inside its head (after line " +
                     std::to_string(geo.record_number()) + ")");
        if (!skip_comments || shared_line.line_buffer[0] != '\\') break;
    }
    split_words();
}

// Word k read as a number, or the head ends here.
template <class T>
void head_word(int k, T& value) {
    if (!read_word(k, value)) throw HeadEnds{k};
}

void set_head_defaults(int g) {
    SampleModel& sm = model;
    clear_value_places();
    sm.kind.n_roi(g) = 1;
    sm.kind.roi_start(g, 1) = 1;
    sm.kind.roi_end(g, 1) = sm.kind.data_format(g) != 0 ? sm.kind.data_format(g) : 1024;
    sm.strag.flag_force_roi(g) = false;
    batch_tables.spectrum_format(g) = 4;
    sm.text.readgeo_file(g) = fixed("", 132);

    const bool nrp = sm.kind.flag_nrp(g);
    const bool sims = sm.kind.flag_sims(g);
    if (!nrp && !sims) sm.kind.flag_rbs(g) = true;
    sm.text.particle_name(g, 1) = fixed("4He", 5);
    sm.text.particle_name(g, 2) = fixed(nrp || sims ? "1H" : "4He", 5);

    FArray<float, 2>& p = sm.geo.exp_par;
    if (nrp) {
        p(ExpPar::beam_energy, g) = sm.reac.emaxnrp(g);
        sm.mdp.md_bes(g) = 1.0f;
        sm.reac.nrp_reswidth(g) = 0.0f;
    } else {
        p(ExpPar::beam_energy, g) = 2000.0f;
    }
    p(ExpPar::fwhm, g) = 15.0f;
    p(ExpPar::fwhm_slope, g) = 0.0f;
    p(ExpPar::theta, g) = 160.0f;
    p(ExpPar::alpha, g) = 0.0f;
    p(ExpPar::beta, g) = 0.0f;
    sm.geo.omega(g) = 1.0f;
    sm.kin.geometry(g) = GeometryType::ibm;

    geometry_read.cal_off = 50.0f;
    geometry_read.cal_conv = 2.0f;
    geometry_read.cal_quad = 0.0f;
}

void read_roi_line(int g, const std::string& file) {
    SampleModel& sm = model;
    int words = shared_line.nwords;
    int first = 1;  // word of the first channel
    if (words % 2 == 1) {
        if (line_word(1).substr(0, 5) == "force") {
            sm.strag.flag_force_roi(g) = true;
            first = 2;
            --words;
        } else {
            stop_run("ROIs wrong in geo file " + line_place(file));
        }
    }
    // Five regions fit the tables; more pairs are refused like a malformed line.
    if (words / 2 > 5) stop_run("ROIs wrong in geo file " + line_place(file));
    sm.kind.n_roi(g) = words / 2;
    geometry_read.roi_place = line_place(file);
    for (int k = 1; k <= sm.kind.n_roi(g); ++k) {
        head_word(first + 2 * k - 2, sm.kind.roi_start(g, k));
        head_word(first + 2 * k - 1, sm.kind.roi_end(g, k));
    }
    if (sm.kind.flag_nrp(g)) {
        const int nch = sm.kind.data_format(g);
        for (int k = 1; k <= sm.kind.n_roi(g); ++k) {
            if (sm.kind.roi_start(g, k) > nch) sm.kind.roi_start(g, k) = nch;
            if (sm.kind.roi_end(g, k) > nch) sm.kind.roi_end(g, k) = nch;
        }
    }
    sm.pile.flag_auto_roi(g) = words == 2 && sm.kind.roi_start(g, 1) == 0 &&
                               sm.kind.roi_end(g, 1) == 1024;
}

void read_particles_line(int g, const std::string& file) {
    SampleModel& sm = model;
    SpectrumKinds& k = sm.kind;
    const int n = shared_line.nwords;
    geometry_read.particles_line = current_input_place();
    if (k.flag_nrp(g) || k.flag_sims(g)) {
        sm.text.particle_name(g, 1) = fixed(line_word(1), 5);
        sm.text.particle_name(g, 2) = fixed(line_word(2), 5);
        return;
    }
    if (n == 2) {
        sm.text.particle_name(g, 1) = fixed(line_word(1), 5);
        sm.text.particle_name(g, 2) = fixed(line_word(2), 5);
        if (line_word(2) == "X" || line_word(2) == "x") {
            sm.text.particle_name(g, 2) = sm.text.particle_name(g, 1);
            k.flag_rbs(g) = false;
            k.flag_pixe(g) = true;
        } else if (sm.text.particle_name(g, 1) == sm.text.particle_name(g, 2)) {
            k.flag_rbs(g) = true;
        } else {
            k.flag_erda(g) = true;
            k.flag_rbs(g) = false;
        }
        k.flag_nra(g) = false;
        return;
    }
    if (n == 6) {
        k.flag_rbs(g) = false;
        k.flag_nra(g) = true;
        for (int w = 1; w <= 4; ++w) sm.text.nra_particle(g, w) = fixed(line_word(w), 5);
        sm.text.nra_particle(g, 5) = fixed(line_word(6), 5);
        const std::string_view ion = line_word(2);
        if (ion == "nn" || ion == "Nn" || ion == "NN") {
            k.flag_ndp(g) = true;
            geometry_read.iong_ndp = g;
        }
        head_word(5, sm.reac.qnra(g));
        return;
    }
    stop_run(" Geometry " + line_place(file) + ": Something wrong with ion in/out");
}

// The line last read from the head, named as the batch names its file (the messages on the
// head's lines all name it so).
InputPlace head_place(const std::string& file) { return {file, shared_line.origin.line, shared_line.origin.text}; }

void read_energy_line(int g, const std::string& file) {
    SampleModel& sm = model;
    if (sm.kind.flag_nrp(g)) {
        sm.geo.exp_par(ExpPar::beam_energy, g) = sm.reac.emaxnrp(g);
        return;
    }
    read_word_or_stop(1, sm.geo.exp_par(ExpPar::beam_energy, g), file);
    if (shared_line.nwords >= 2) {
        head_word(2, sm.fitv.chpar(ExpPar::beam_energy, g));
        if (sm.fitv.chpar(ExpPar::beam_energy, g) > 0.0f) {
            if (sm.kind.flag_pixe(g)) {
                sm.rough.fit_par(ExpPar::beam_energy, g) = false;
                sm.fitv.chpar(ExpPar::beam_energy, g) = 0.0f;
                screen_and_log(" Geometry " + file + ": beam energy cannot change in PIXE");
            } else {
                sm.rough.fit_par(ExpPar::beam_energy, g) = true;
            }
        }
    }
    // The line holds the energy and its fit step; a number after them is read by nothing (two
    // lines joined, a value typed twice): it ends the run. Words after them are a note, and a
    // number in the note ("2000 20 keV 15") is said.
    static constexpr std::string_view holds = "the beam energy and its fit step";
    if (double extra = 0; note_number(line_word(3), extra))
        throw LineFault{unread_number_text(head_place(file), 3, line_word(3), "beam-energy", holds)};
    say_unread_number(head_place(file), 4, "beam-energy", holds);
}

}  // namespace

int leading_value_words(int first) {
    int k = first;
    for (; k <= shared_line.nwords; ++k) {
        // As a step is read: the word's first value, whatever it is (one that is not finite is
        // refused when it is read).
        double v = 0;
        if (read_list_str_items(line_word(k), {ListTarget(v)}, NonFinite::accept) != io_ok) break;
    }
    return k - first;
}

namespace {

// An optional step word: read, and switching the fit on when positive; a word that is no
// number is ignored.
void optional_step(int word, int param, int g) {
    float step = 0.0f;
    if (!read_word(word, step)) return;
    model.fitv.chpar(param, g) = step;
    note_value_place(&model.fitv.chpar(param, g));
    if (step > 0.0f) model.rough.fit_par(param, g) = true;
}

void read_resolution_line(int g, const std::string& file) {
    SampleModel& sm = model;
    const int n = shared_line.nwords;
    if (sm.kind.flag_nrp(g)) {
        read_word_or_stop(1, sm.mdp.md_bes(g), file);
        if (n >= 2) read_word_or_stop(2, sm.reac.nrp_reswidth(g), file);
        else sm.reac.nrp_reswidth(g) = 0.0f;
    }
    head_word(1, sm.geo.exp_par(ExpPar::fwhm, g));
    if (n >= 2) read_word_or_stop(2, sm.geo.exp_par(ExpPar::fwhm_slope, g), file);
    // The steps stand right after the widths: a number after a word of the note ("15 0 FWHM 15
    // keV") is the note's, said below, and frees nothing.
    const int numbers = leading_value_words(1);
    if (n >= 3 && numbers >= 3 && sm.geo.exp_par(ExpPar::fwhm, g) > 0.0f) optional_step(3, 10, g);
    if (n >= 4 && numbers >= 4) optional_step(4, 11, g);
    say_unread_number(head_place(file), std::min(numbers, 4) + 1, "resolution",
                      "the FWHM, the second width, and the fit steps of the two");
}

// The type is the first character of the line's first word (blanks and tabs before it are
// passed over as on every head line). A character that is no type leaves IBM, and says so.
void read_geometry_type_line(int g, const std::string& file) {
    const std::string_view word = line_word(1);
    const char c = word.empty() ? ' ' : word.front();
    int type = GeometryType::ibm;
    if (c == 'C' || c == 'c') type = GeometryType::cornell;
    else if (c == 'G' || c == 'g') type = GeometryType::general;
    else if (c != 'I' && c != 'i')
        screen_and_log(" Geometry file " + line_place(file) + ": " +
                       (word.empty() ? std::string("the line gives no geometry type")
                                     : "the geometry type " + printable_text(std::string(1, c)) + " is none of I, C and G") +
                       " (IBM, Cornell, general): the geometry is IBM");
    model.kin.geometry(g) = type;
}

// The roles of the head's lines from the beam energy on, in their order.
constexpr std::array<std::string_view, 6> head_roles{"beam-energy", "resolution", "geometry-type", "angles",
                                                     "solid-angle", "calibration"};

// The text has the form of a line of the role (see missing_head_line).
bool has_head_form(std::string_view role, std::string_view text, bool pixe) {
    const std::vector<std::string_view> words = blank_separated_words(text);
    int n = 0;  // the numbers the line begins with
    double x = 0;
    while (n < static_cast<int>(words.size()) && table_number(words[std::size_t(n)], true, x)) ++n;
    const int w = static_cast<int>(words.size());
    if (role == "beam-energy") return n >= 1 && n <= 2;
    if (role == "resolution") return n >= 1 && n <= 4;
    if (role == "geometry-type") return w >= 1 && n == 0 && std::isalpha(static_cast<unsigned char>(words[0][0]));
    if (role == "angles") return n >= 2;
    if (role == "solid-angle") return n == 1 && w == 1;
    return pixe ? w >= 1 && n == 0 : n >= 2;  // calibration
}

std::string taken_text(const HeadLineTaken& t) {
    return "line " + std::to_string(t.place.line) + " (" + std::string(trim(t.place.text)) + ")";
}

}  // namespace

std::string missing_head_line(const std::vector<HeadLineTaken>& taken, bool pixe) {
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const HeadLineTaken& t = taken[i];
        const auto at = std::find(head_roles.begin(), head_roles.end(), t.role);
        // An angles line of one angle and a calibration line that begins with a word are as
        // likely damaged lines as the next ones: the lines looked for are the four others.
        if (at == head_roles.end() || at + 1 == head_roles.end() || t.role == "angles" || t.role == "calibration")
            continue;
        const std::string_view next = *(at + 1);
        if (has_head_form(t.role, t.place.text, pixe) || !has_head_form(next, t.place.text, pixe)) continue;
        const std::string next_line = "its " + std::string(next) + " line";
        if (t.role == "resolution") {
            std::string m = "; the head seems to lack its beam-energy line or its resolution line: " +
                            taken_text(t) + ", read as its resolution line, has the form of " + next_line +
                            ", which follows them";
            if (i > 0 && taken[i - 1].role == "beam-energy")
                m += " (" + taken_text(taken[i - 1]) + " was read as its beam-energy line)";
            return m;
        }
        return "; the head seems to lack its " + t.role + " line: " + taken_text(t) + ", read as its " + t.role +
               " line, has the form of " + next_line + ", which follows it";
    }
    return {};
}

void read_angle_words(int g, int first, int nvalues, const std::string& file, bool strict) {
    SampleModel& sm = model;
    FArray<float, 2>& p = sm.geo.exp_par;
    auto angle = [&](int v, int param) {
        if (strict) read_word_or_stop(first + v - 1, p(param, g), file);
        else if (!read_word(first + v - 1, p(param, g)))
            stop_run(" Geometry " + line_place(file) + ": Something wrong with angles");
    };
    auto step = [&](int v, int param) {
        float value = 0.0f;
        if (strict) read_word_or_stop(first + v - 1, value, file);
        else if (!read_word(first + v - 1, value)) return;
        sm.fitv.chpar(param, g) = value;
        note_value_place(&sm.fitv.chpar(param, g));
        if (value > 0.0f) sm.rough.fit_par(param, g) = true;
    };
    auto to_radians = [&](int param) {
        sm.fitv.chpar(param, g) = sm.fitv.chpar(param, g) * constants.pi_single / 180.0f;
    };
    if (sm.kin.geometry(g) == GeometryType::general) {
        angle(1, 8);
        angle(2, 7);
        angle(3, 9);
        if (nvalues >= 6) {
            step(5, 7);
            step(4, 8);
            step(6, 9);
            to_radians(7);
            to_radians(8);
            to_radians(9);
        }
    } else {
        angle(1, 8);
        angle(2, 7);
        if (nvalues >= 4) {
            step(4, 7);
            step(3, 8);
            to_radians(7);
            to_radians(8);
        }
    }
}

void say_unread_angles(int g, const InputPlace& place, int first, int numbers) {
    const bool general = model.kin.geometry(g) == GeometryType::general;
    const int angles = general ? 3 : 2;
    const int from = first + (numbers < 2 * angles ? angles : 2 * angles);
    say_unread_number(place, from, "angles",
                      general ? "alpha, theta and beta, and after them their three fit steps, alpha's, theta's "
                                "and beta's, read only all three together: a step not wanted is written 0"
                              : "alpha and theta, and after them their two fit steps, alpha's and theta's, read "
                                "only together: a step not wanted is written 0");
}

namespace {

void read_calibration_line(int g, const std::string& file) {
    SampleModel& sm = model;
    const int n = shared_line.nwords;
    if (sm.kind.flag_pixe(g)) {
        sm.text.effcalib_file(g) = file_name_word(1, file, "efficiency file name");
        geometry_read.efficiency_lines[g] = {head_place(file), comma_cut_note(shared_line.line_buffer, 1)};
        sm.reac.iongpixe(g) = sm.n_pixe_geo;
        ++sm.n_pixe_geo;
        const PixeErrorWord error = read_pixe_error_word(2, sm.reac.errorpixeiong(g));
        if (error == PixeErrorWord::no_number) throw HeadEnds{2};
        sm.kind.flag_errorpixe(g) = error == PixeErrorWord::read;
        say_unread_number(head_place(file), 3, "efficiency-file",
                          "the efficiency file and the relative error of the line areas");
        return;
    }
    if (!read_calibration_words(1, n, file))
        stop_run(" Geometry " + line_place(file) + ": Something wrong with energy calibration");
}

}  // namespace

namespace {

// The head's lines into the geometry record; the lines read from the beam energy on are added
// to `taken`.
void read_head_lines(TextReader& geo, const std::string& file, std::vector<HeadLineTaken>& taken) {
    const int g = run_state.iong;
    SampleModel& sm = model;
    // What the head line being read gives, for the message on a word it cannot take.
    std::string role = "data-format line of the head, which no comment line may stand before";
    auto next_line = [&](const char* what) {
        next_head_line(geo, file, true);
        const InputPlace& at = current_input_place();
        taken.push_back({what, InputPlace{file, at.line, at.text}});
    };
    try {
        // Override line and data-format line; neither may be a comment.
        next_head_line(geo, file, false);
        lowercase_line();
        split_words();
        if (is_readgeo_word(line_word(1))) {
            sm.text.readgeo_file(g) = file_name_word(2, file, "readgeo file name");
            next_head_line(geo, file, false);
        }
        split_head_values();
        head_word(1, batch_tables.spectrum_format(g));
        if (shared_line.nwords >= 2) head_word(2, sm.kind.nchannels_geo(g));

        role = "region-of-interest line of the head";
        next_head_line(geo, file, true);
        split_head_values();
        read_roi_line(g, file);
        role = "particles line of the head";
        next_head_line(geo, file, true);
        read_particles_line(g, file);
        role = "beam-energy line of the head";
        next_line("beam-energy");
        split_head_values();
        read_energy_line(g, file);
        role = "resolution line of the head";
        next_line("resolution");
        split_head_values();
        read_resolution_line(g, file);
        next_line("geometry-type");
        read_geometry_type_line(g, file);
        next_line("angles");
        split_head_values();
        {
            // The steps stand right after the angles: numbers after a word of the note ("0 165
            // IBM, 2 detectors") are the note's, said, and free nothing.
            const int numbers = leading_value_words(1);
            read_angle_words(g, 1, numbers, file, false);
            say_unread_angles(g, head_place(file), 1, numbers);
        }
        next_line("solid-angle");
        split_head_values();
        read_word_or_stop(1, sm.geo.omega(g), file);
        say_unread_number(head_place(file), 2, "solid-angle", "the solid angle");
        // A PIXE head's last line names the efficiency file instead of a calibration.
        role = sm.kind.flag_pixe(g) ? "efficiency-file line of the head" : "calibration line of the head";
        next_line("calibration");
        // A PIXE line begins with the efficiency file's name, taken as it stands.
        split_head_values(sm.kind.flag_pixe(g) ? 1 : 0);
        read_calibration_line(g, file);
    } catch (const HeadEnds& e) {
        // The head's lines come in a fixed order: a head cut short here would read its later
        // lines as keywords and blame one of them, so the run ends naming this line and word.
        const std::string word(line_word(e.word));
        if (word.empty())
            stop_run(" Geometry file " + line_place(file) + ": the line holds no word " +
                     std::to_string(e.word) + ", a number it must give (it is the " + role + ")");
        stop_run(" Geometry file " + line_place(file) + ": word " + std::to_string(e.word) + " (" +
                 word + ") is not a number this line can take (it is the " + role + ")");
    }
}

}  // namespace

void read_geo_head(TextReader& geo) {
    const int g = run_state.iong;
    const std::string file = geo_file_name(g);
    set_head_defaults(g);
    std::vector<HeadLineTaken> taken;
    try {
        read_head_lines(geo, file, taken);
    } catch (const LineFault& fault) {
        stop_run(fault.message);
    } catch (const MissingValue&) {
        throw;  // the line itself lost a value between commas
    } catch (const RunStop& stop) {
        // A line that cannot be read in its role may be the next line's: one is missing before.
        const std::string missing = missing_head_line(taken, model.kind.flag_pixe(g));
        if (stop.status() == 0 || missing.empty()) throw;
        throw RunStop(stop.what() + missing, stop.status());
    }
    complete_geo_head();
}

}  // namespace vyk
