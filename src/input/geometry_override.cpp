/*
 * Applies the keyword lines of a small override file on top of values the geometry already holds.
 * The main loop brings each line into the shared line buffer, finds its keyword in a table, splits
 * the values as that keyword needs, checks the line against the table and calls the keyword's
 * reader. The readers take their words from the shared line and store them straight into the model
 * for geometry g, so a line must be used up before the next is read. A value that cannot be read
 * stops the run, but an mspoly line without its number line merely ends the reading and keeps what
 * was applied before.
 */
#include "input/geometry_override.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "input/geometry_head.hpp"
#include "input/geometry_record.hpp"
#include "input/keyword_line.hpp"
#include "model/dimension_counts.hpp"
#include "platform/platform.hpp"
#include "model/sample_model.hpp"
#include "model/run_settings.hpp"
#include "stopping/element_table.hpp"
#include "util/decimal_comma.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"
#include "util/open_problem.hpp"
#include "util/value_words.hpp"
#include "util/value_domain.hpp"

namespace vyk {

namespace {

// Thrown when the reading of the whole override file ends early.
struct OverrideEnds {};

// The keywords of the override file and the values each takes: "roi" must be the whole word,
// the others are taken by their beginning ("calibration" is calib).
constexpr KeywordSpec override_keywords[] = {
    {"roi", KeyMatch::whole, 0, -1},     // ["force"] low high, pair after pair (its own message
                                         // for no pair)
    {"energy", KeyMatch::begins, 1, 2},  // energy [step]
    {"fwhm", KeyMatch::begins, 1, 4},    // fwhm [second width [steps]]
    {"angles", KeyMatch::begins, 2, 6},  // as the head's angles line, steps after them
    {"solid", KeyMatch::begins, 1, 1},   // solid angle
    {"calib", KeyMatch::begins, 1, -1},  // gain offset, quadratic gain offset; PIXE: file [error]
                                         // (other counts: the calibration's own message)
    {"mspoly", KeyMatch::begins, 1, 1},  // element; its numbers on the next line
};
constexpr FileKeywords override_table{"the override file", override_keywords};

// The parity of the value count decides whether "force" is looked for. "roi force 100 200" has
// three values: the word is taken off, two remain, and region 1 is read from words 3 and 4. An
// even count clears the force flag, even if it was set before this line.
void override_roi(int g, const std::string& file) {
    SampleModel& sm = model;
    int values = shared_line.nwords - 1;
    int first = 2;
    if (values % 2 == 1) {
        if (line_word(2).substr(0, 5) == "force") {
            sm.strag.flag_force_roi(g) = true;
            first = 3;
            --values;
        } else {
            sm.strag.flag_force_roi(g) = false;
            stop_run("ROIs wrong in readgeo file " + line_place(file) + ": it gives " +
                     std::to_string(values) + (values == 1 ? " value" : " values") +
                     "; a region is a pair of its first and last channel (force may come first)");
        }
    } else {
        sm.strag.flag_force_roi(g) = false;
    }
    // Tested before n_roi is stored, so the loop below cannot index a sixth region.
    if (values / 2 > 5)
        stop_run("ROIs wrong in readgeo file " + line_place(file) + ": it gives " +
                 std::to_string(values / 2) + " regions; a geometry holds at most 5");
    sm.kind.n_roi(g) = values / 2;
    geometry_read.roi_place = line_place(file);
    for (int k = 1; k <= sm.kind.n_roi(g); ++k) {
        read_word_or_stop(first + 2 * k - 2, sm.kind.roi_start(g, k), file);
        read_word_or_stop(first + 2 * k - 1, sm.kind.roi_end(g, k), file);
    }
}

// With flag_nrp set, the beam energy comes from emaxnrp and the numbers on the line are not used.
// Otherwise a positive step also switches the fit of the energy on; a zero or absent step leaves
// the fit flag as it was.
void override_energy(int g, const std::string& file) {
    SampleModel& sm = model;
    if (sm.kind.flag_nrp(g)) {
        sm.geo.exp_par(ExpPar::beam_energy, g) = sm.reac.emaxnrp(g);
        return;
    }
    read_word_or_stop(2, sm.geo.exp_par(ExpPar::beam_energy, g), file);
    if (shared_line.nwords - 1 >= 2) {
        read_word_or_stop(3, sm.fitv.chpar(ExpPar::beam_energy, g), file);
        if (sm.fitv.chpar(ExpPar::beam_energy, g) > 0.0f)
            sm.rough.fit_par(ExpPar::beam_energy, g) = true;
    }
}

void override_fwhm(int g, const std::string& file) {
    SampleModel& sm = model;
    const int values = shared_line.nwords - 1;
    // Here the same two words serve twice: word 2 goes to md_bes and, below, to the fwhm
    // parameter; word 3 goes to nrp_reswidth and to fwhm_slope. Without a second value
    // nrp_reswidth becomes 0, while fwhm_slope keeps what it had.
    if (sm.kind.flag_nrp(g)) {
        read_word_or_stop(2, sm.mdp.md_bes(g), file);
        if (values >= 2) read_word_or_stop(3, sm.reac.nrp_reswidth(g), file);
        else sm.reac.nrp_reswidth(g) = 0.0f;
    }
    read_word_or_stop(2, sm.geo.exp_par(ExpPar::fwhm, g), file);
    if (values >= 2) read_word_or_stop(3, sm.geo.exp_par(ExpPar::fwhm_slope, g), file);
    // The step of the width is taken only when the width itself is positive; with a width of 0 the
    // third value is passed over and no fit is switched on by it.
    if (values >= 3 && sm.geo.exp_par(ExpPar::fwhm, g) > 0.0f) {
        read_word_or_stop(4, sm.fitv.chpar(ExpPar::fwhm, g), file);
        if (sm.fitv.chpar(ExpPar::fwhm, g) > 0.0f) sm.rough.fit_par(ExpPar::fwhm, g) = true;
    }
    if (values >= 4) {
        read_word_or_stop(5, sm.fitv.chpar(ExpPar::fwhm_slope, g), file);
        if (sm.fitv.chpar(ExpPar::fwhm_slope, g) > 0.0f)
            sm.rough.fit_par(ExpPar::fwhm_slope, g) = true;
    }
}

// The meaning of the words depends on the kind of geometry: PIXE takes an efficiency file name and
// an optional error and returns early, the other kinds take channel calibration numbers.
void override_calib(int g, const std::string& file) {
    SampleModel& sm = model;
    const int values = shared_line.nwords - 1;
    if (sm.kind.flag_pixe(g)) {
        if (values < 1) stop_run(" Readgeo file " + file + ": the efficiency file is missing");
        sm.text.effcalib_file(g) = file_name_word(2, file, "efficiency file name");
        geometry_read.efficiency_lines[g] = {shared_line.origin, comma_cut_note(shared_line.line_buffer, 2)};
        const PixeErrorWord error = read_pixe_error_word(3, sm.reac.errorpixeiong(g));
        // Word 3 has already been found to be no number; reading it again with the stopping reader
        // is what produces the message and ends the run. An absent error is the case none, which
        // clears flag_errorpixe.
        if (error == PixeErrorWord::no_number) read_word_or_stop(3, sm.reac.errorpixeiong(g), file);
        sm.kind.flag_errorpixe(g) = error != PixeErrorWord::none;
        return;
    }
    if (!read_calibration_words(2, values, file))
        stop_run(" Readgeo file " + file + ": Something wrong with the energy calibration");
}

[[noreturn]] void ps_corr_stop(const std::string& file) {
    stop_run(" There is something wrong with PS corr readgeo file " + fixed(file, 20) + ": iel=0");
}

// The element of the sample that an element word names: atomic number, mass and alias all
// equal to what the name parser gives; the last one when several do.
int sample_element(std::string word, const std::string& file) {
    // Kept for the message, since the parser is handed the word itself.
    const std::string written(trim_right(word));
    std::string symbol;
    int z = 0, mass_number = 0, alias = 0;
    float mass = 0.0f;
    parse_element_name(word, symbol, -1, z, mass, mass_number, alias);
    // A z of -1 means the name is no element at all; a known element that the sample does not
    // contain gets through here and is stopped below, when found is still 0.
    if (z == -1)
        stop_run(" Something wrong with readgeo file " + file + ":" + written +
                 " element not recognised");
    const ElementTables& el = model.elem;
    int found = 0;
    for (int e = 1; e <= dimension_counts.nels; ++e)
        if (el.z2(e) == z && el.m(e) == mass && el.imol_alias(e) == alias) found = e;
    if (found == 0) ps_corr_stop(file);
    return found;
}

void override_mspoly(TextReader& in, int g, const std::string& file) {
    SampleModel& sm = model;
    PileupArrays& pa = sm.pile;
    // Copied out of the shared line because reading the number line below replaces that line, and
    // the word is still needed for a message.
    const std::string element_word(line_word(2));
    const int e = sample_element(element_word, file);

    // The file's end, a blank line or a control-Z in place of the numbers ends the whole override
    // file, not just this block. This happens before anything of the block is stored.
    if (read_line_buffer(in) != io_ok) throw OverrideEnds{};
    if (len_trim(shared_line.line_buffer) == 0 || shared_line.line_buffer[0] == char(26))
        throw OverrideEnds{};
    // The main loop prepared only the keyword line, so the number line has to be lower-cased and
    // split here before its words are counted.
    lowercase_line();
    split_value_words();
    const std::string_view line = trim_right(shared_line.line_buffer);

    // References into the model: the list reads below store directly into the arrays of element e
    // and geometry g.
    int& x = pa.ch_cutoff(e, g);
    float& c1 = pa.mspoly(e, 1, g);
    float& c2 = pa.mspoly(e, 2, g);
    float& c3 = pa.mspoly(e, 3, g);
    float& c4 = pa.mspoly(e, 4, g);
    float& value = pa.val_cutoff(e, g);
    auto table = [&](int w, int k) -> int& { return pa.roi_mstov(w, k, g); };
    // A number line that cannot be read ends the run naming its first word that is no number.
    const InputPlace place = shared_line.origin;
    // A list read reports only that it failed, so after a failure the words are read again one by
    // one to find the culprit, their values being thrown away. If each word passes as a finite
    // number by itself, the general message after the loop still ends the run. A successful read
    // is checked for decimal commas as well.
    auto read_or_end = [&](int status) {
        if (status == io_ok) {
            refuse_decimal_comma(line, place);
            return;
        }
        double v = 0;
        for (int i = 1; i <= shared_line.nwords; ++i)
            read_value(line, i, finite_number(), "the number", place, v);
        refuse_at(place, "the numbers of the mspoly block cannot be read");
    };

    // The number of words alone selects the form, so a missing or extra number can turn the line
    // into another form or into the error at the end.
    const int n = shared_line.nwords;
    if (n == 5) {
        read_or_end(read_list_str(line, x, c1, c2, c3, c4));
        const float xf = static_cast<float>(x);
        // The polynomial c1 + c2 x + c3 x^2 + c4 x^3 at the point, so that the stored value agrees
        // with the coefficients. With x = 2 and coefficients 1, 0.5, 0.25, 0 it gives 3.
        value = ((c4 * xf + c3) * xf + c2) * xf + c1;
    } else if (n == 3) {
        read_or_end(read_list_str(line, x, c1, value));
        // The derived coefficients divide by the pinning point, as in the geometry file's block.
        if (x == 0)
            refuse_value(place, "pinning point of the mspoly polynomial", x,
                         "the three-number form divides by it: it must not be 0");
        const float xf = static_cast<float>(x);
        pa.type_mspoly(e, g) = value != 1.0f ? 2 : 1;
        // The cubic starts at c1 and is made to pass through value at x, with c4 fixed. The 7.5e-9
        // in c3 is -1.5 times c4, so the two constants must change together, and c2 needs c3
        // first. For x = 100, c1 = 1.5 and value = 1, c3 is 5.075e-5 and c2 is -0.010025, which
        // gives 1 at x = 100 again.
        c4 = -5.0e-9f;
        c3 = (c1 - value) / (xf * xf) + 7.5e-9f * xf;
        // This is a setting of the whole fit, not of element e or geometry g.
        fit_settings.extra_step_default = 1000.0f;
        c2 = (value - c1) / xf - c3 * xf - c4 * xf * xf;
    } else if (n == 8) {
        read_or_end(read_list_str(line, x, value, table(1, 1), table(1, 2), table(2, 1),
                                  table(2, 2), table(3, 1), table(3, 2)));
        // The table of channel pairs and ms_roi_element have no element index: a geometry holds
        // one set, and a later mspoly line of this kind for another element replaces it.
        pa.type_mspoly(e, g) = value != 1.0f ? 2 : 1;
        pa.ms_roi_element(g) = e;
        pa.flag_ms_recalc(g) = true;
        pa.flag_val_cutoff(g) = true;
        c1 = value;
        c2 = 0.0f;
        c3 = 0.0f;
    } else if (n == 7) {
        read_or_end(read_list_str(line, x, table(1, 1), table(1, 2), table(2, 1), table(2, 2),
                                  table(3, 1), table(3, 2)));
        // No value is given in this form, so the type is 2 without a test, flag_val_cutoff is
        // cleared and the polynomial starts from a constant 1.
        pa.type_mspoly(e, g) = 2;
        pa.flag_val_cutoff(g) = false;
        pa.ms_roi_element(g) = e;
        pa.flag_ms_recalc(g) = true;
        c1 = 1.0f;
        c2 = 0.0f;
        c3 = 0.0f;
    } else {
        refuse_at(place, "the number line of mspoly " + element_word + " holds " +
                             std::to_string(n) + (n == 1 ? " value" : " values") +
                             " (it takes 5: the point and four coefficients; 3: the point, the first "
                             "coefficient and the value there; 8 or 7: the point, [the value,] three "
                             "pairs of channels)");
    }
    // Only the two polynomial forms can have their fit switched on here; the forms with channel
    // pairs leave fit_mspoly alone.
    if ((n == 5 || n == 3) && fit_settings.extra_fit_default == 1) pa.fit_mspoly(e, g) = 1;
    pa.readgeo_mspoly(e) = true;
}

}  // namespace

void read_geo_override() {
    const int g = run_state.iong;
    SampleModel& sm = model;
    // The marks are kept per element without a geometry index, so they are cleared before the
    // early returns; otherwise those of the geometry read before would still stand.
    for (int e = 1; e <= dimension_counts.nels; ++e) sm.pile.readgeo_mspoly(e) = false;

    const std::string file(trim_right(sm.text.readgeo_file(g)));
    if (file.empty()) return;
    TextReader in;
    if (!in.open(platform::native_path(file))) {
        // Nothing is overridden; the screen and the log say so, since the file was named.
        const std::string why = open_problem(platform::native_path(file));
        screen_and_log(" Readgeo file " + file + " named in " + geo_file_name(g) + " " +
                       (why.empty() ? "cannot be read" : why) + ": nothing of the geometry is overridden");
        return;
    }

    try {
        std::string raw;
        while (read_input_line(in, raw, geo_line) == io_ok) {
            set_line_buffer(raw);
            lowercase_line();
            if (shared_line.line_buffer[0] == '\\') continue;
            split_words();
            // Taken from the raw line, so the keyword is also at hand in the case in which it was
            // written.
            const std::vector<std::string_view> written = blank_separated_words(raw);
            if (shared_line.nwords == 0 || written.empty()) continue;
            // The values after the keyword, as a list read separates them; an element and a
            // PIXE efficiency file's name are taken as they stand.
            const KeywordSpec* spec = find_keyword(override_table, line_word(1));
            const std::string_view spelling = spec != nullptr ? spec->spelling : std::string_view();
            // The keyword must be known before the split, because it decides how many leading
            // words stay whole, and the split must come before require_keyword, which is given the
            // resulting word count. That is why the keyword is looked up twice.
            split_line_values(spelling == "mspoly" || (spelling == "calib" && sm.kind.flag_pixe(g)) ? 2 : 1);
            const std::string_view key =
                require_keyword(override_table, line_word(1), written.front(), shared_line.nwords,
                                shared_line.origin)
                    .spelling;
            if (key == "roi") override_roi(g, file);
            else if (key == "energy") override_energy(g, file);
            else if (key == "fwhm") override_fwhm(g, file);
            else if (key == "angles") {
                read_angle_words(g, 2, shared_line.nwords - 1, file, true);
                say_unread_angles(g, shared_line.origin, 2, shared_line.nwords - 1);
            }
            else if (key == "solid") read_word_or_stop(2, sm.geo.omega(g), file);
            else if (key == "calib") override_calib(g, file);
            else if (key == "mspoly") override_mspoly(in, g, file);
        }
    } catch (const OverrideEnds&) {
        // The rest of the file is not read.
    }
    in.close();
}

}  // namespace vyk
