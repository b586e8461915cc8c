/*
 * Reads the stopping lines of a geometry file and enters them in the model's per-geometry stopping
 * tables. read_geo_stopping checks each line, copies its words into a StopLine and calls the
 * handler of its keyword for each of the geometry's two ion entries that the line's ion matches.
 * Elements use their own slot number and molecules the slots after nelstot_final, so both share
 * the same file and coefficient arrays. Flags set by one line decide what later lines may still
 * change, which makes the order of lines matter. One stopping at most is taken for fitting, and a
 * nonzero fit_stop_slot marks it as taken.
 */
#include "input/stopping_definitions.hpp"

#include <array>
#include <string>

#include "input/keyword_section.hpp"
#include "input/geometry_record.hpp"
#include "input/stopping_parameter_file.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "stopping/stopping_tables.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/platform.hpp"
#include "model/run_settings.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/value_words.hpp"
#include "util/messages.hpp"
#include "util/value_domain.hpp"

namespace vyk {

namespace {

// The words of one stopping-definition line.
struct StopLine {
    int g;
    std::string ion, target, file;
    InputPlace place;  // the geometry file's line
};

// The 8 ZBL1990 coefficients of a coefficient file.
std::array<float, 8> read_coefficients(const std::string& file, int g) {
    TextReader in;
    if (!in.open(platform::native_path(file))) {
        log_and_screen(" File for stopping power parameterss " + fmt_a(file, 20) + " given in geo file " +
                       fmt_a(geo_name(g), 20) + " does not exist");
        stop_run("Please correct this");
    }
    return read_stopping_coefficients(in);
}

// Opens and reads the file anew for each slot it fills, and a missing file ends the run there. The
// coefficient index is shifted by one: a[0] goes to position 1 of mcoeff, a[7] to position 8.
void store_coefficients(int g, int k, int slot, const std::string& file) {
    const std::array<float, 8> a = read_coefficients(file, g);
    for (int c = 1; c <= 8; ++c) secondary_arrays.mcoeff(g, k, slot, c) = a[c - 1];
}

// The molecules' definition texts without blanks; the current line and its words are kept.
void compact_molecule_texts() {
    // The line is saved, put back and split again, because the stored texts are split through the
    // same shared line.
    const std::string line = shared_line.line_buffer;
    split_stored_lines(model.text.mol_text, dimension_counts.nmols);
    set_line_buffer(line);
    split_words();
}

std::string molecule_text(int b) { return std::string(trim_right(model.text.mol_text(b))); }

// A negative z marks a word that is no known element. The mass must agree exactly as well, so
// another isotope of the same element does not match.
bool ion_is_kind(const ElementWord& ion, int g, int k) {
    return ion.z >= 0 && model.kin.z1(g, k) == ion.z && model.kin.m1(g, k) == ion.mass;
}

// Gives every molecule with the wanted text, in any letter case, the file's stopping. The two file
// forms differ on repeats: coefficients leave an earlier definition in place, while a table
// replaces it.
void molstop(const StopLine& s, int k) {
    SecondaryArrays& sec = secondary_arrays;
    const int g = s.g, nf = dimension_counts.nelstot_final;
    const bool coefficients = read_stopping_file(s.file);
    compact_molecule_texts();
    const std::string wanted = lower_ascii(s.target);
    for (int b = 1; b <= dimension_counts.nmols; ++b) {
        if (lower_ascii(molecule_text(b)) != wanted) continue;
        // With nelstot_final = 12, molecule 2 has slot 14.
        const int slot = nf + b;
        if (coefficients) {
            if (model.stop.flag_molstop(g, k, b)) continue;
            model.stop.flag_molstop(g, k, b) = true;
            stopping_options.flag_molstop_geo[std::size_t(g)] = true;
            molecule_stopping(b);
            sec.elem_stop_files(g, k, slot) = fixed(s.file, 132);
            store_coefficients(g, k, slot, s.file);
        } else {
            // The message names the file being displaced, so it must come before elem_stop_files
            // is overwritten below.
            if (model.stop.flag_molstop(g, k, b))
                log_and_screen(" Stopping of molec. " + substr_f(model.text.mol_text(b), 1, 12) +
                               " in file " + substr_f(sec.elem_stop_files(g, k, slot), 1, 12) +
                               " disregarded");
            else
                model.stop.flag_molstop(g, k, b) = true;
            sec.stop_model(g, k, slot) = StopModel::table;
            sec.elem_stop_files(g, k, slot) = fixed(s.file, 132);
            stopping_options.flag_molstop_geo[std::size_t(g)] = true;
        }
    }
}

// Coefficients go to slots that have no stopping file yet, up to nels_running and so including
// elements added by the geometry files. A table goes to the slots up to nels and replaces whatever
// an earlier line set.
void elstop(const StopLine& s, int k) {
    SecondaryArrays& sec = secondary_arrays;
    const int g = s.g;
    const bool coefficients = read_stopping_file(s.file);
    if (coefficients) {
        const ElementWord e = decode_element(s.target);
        if (e.z < 0) return;
        const int ng = static_cast<int>(sec.scalese.extent(1));
        for (int j = 1; j <= stopping_options.nels_running; ++j) {
            // The search is confined to slot j, so every slot holding the element is served, not
            // just the first one found.
            if (sec.elem_stop_flag(g, k, j) || find_element_slot(e, j, j) != j) continue;
            sec.elem_stop_flag(g, k, j) = true;
            sec.stop_model(g, 1, j) = StopModel::zbl1990;
            sec.stop_model(g, 2, j) = StopModel::zbl1990;
            // A factor still at zero would wipe out the stopping it multiplies, so it becomes 1
            // for all geometries and both ions. A factor already given, say 1.05, is kept.
            for (int gg = 1; gg <= ng; ++gg)
                for (int kk = 1; kk <= 2; ++kk)
                    if (sec.scalese(gg, j, kk) == 0.0f) sec.scalese(gg, j, kk) = 1.0f;
            sec.elem_stop_files(g, k, j) = fixed(s.file, 132);
            store_coefficients(g, k, j, s.file);
        }
    } else {
        std::string target = s.target;
        capitalise_word(target);
        const ElementWord e = decode_element(target);
        if (e.z < 0) return;
        // There is no test of elem_stop_flag here, which is what lets a later table line win.
        for (int j = 1; j <= dimension_counts.nels; ++j) {
            if (find_element_slot(e, j, j) != j) continue;
            sec.stop_model(g, k, j) = StopModel::table;
            sec.elem_stop_flag(g, k, j) = true;
            sec.elem_stop_files(g, k, j) = fixed(s.file, 132);
        }
    }
}

// The first two steps of molfit and elfit: whether this kind goes on to its fit.
// A fit moves the 8 coefficients of the stopping formula, so the file must hold them: a table of
// energy and stopping in their place ends the run rather than leave the fit line unused.
bool fit_allowed(const StopLine& s, int k, const char* keyword, const char* message) {
    // True is returned only for an RBS geometry while no fit has been taken and the file holds
    // coefficients. The file is not read at all when the fit is already taken or the geometry is
    // not RBS.
    const int g = s.g;
    const bool rbs = model.kind.flag_rbs(g);
    if (stopping_options.fit_stop_slot == 0 && rbs) {
        if (read_stopping_file(s.file)) return true;
        refuse_at(s.place, "the stopping file " + s.file + " of the " + keyword +
                               " line holds a table of energy and stopping (a fitted stopping needs a file "
                               "of the 8 coefficients a1 to a8 of the stopping formula)");
    }
    // An accepted RBS line normally comes back for k = 2 after k = 1 has taken the fit. That
    // second call is turned down without a message, since the handler has already copied its
    // result to the second ion.
    if (k == 1 || !rbs) log_and_screen(list_line(message));
    return false;
}

// Takes the molecule's stopping as the run's fitted one, with the file's coefficients stored as
// its values. The fit's geometry, slot and ion are recorded together, so a change to one must keep
// the others in step.
void molfit(const StopLine& s, int k) {
    if (!fit_allowed(s, k, "molfit", "Only [S] of one molecule can be fitted: will take first in GEO file"))
        return;
    SecondaryArrays& sec = secondary_arrays;
    const int g = s.g, nf = dimension_counts.nelstot_final;
    compact_molecule_texts();
    std::string wanted = s.target;
    capitalise_word(wanted);
    for (int b = 1; b <= dimension_counts.nmols; ++b) {
        // A molecule that already has its own stopping in this geometry is passed over, so an
        // earlier molstop line for it keeps the fit from being taken.
        if (molecule_text(b) != wanted || model.stop.flag_molstop(g, k, b)) continue;
        const int slot = nf + b;
        stopping_options.fit_stop_geo = g;
        model.stop.flag_molstop(g, k, b) = true;
        // From here on fit_allowed turns down every later molfit and elfit line, whatever its
        // geometry.
        stopping_options.fit_stop_slot = slot;
        stopping_options.flag_fit_stop = true;
        stopping_options.fit_stop_kind = k;
        stopping_options.flag_molstop_geo[std::size_t(g)] = true;
        molecule_stopping(b);
        sec.elem_stop_files(g, k, slot) = fixed(s.file, 132);
        store_coefficients(g, k, slot, s.file);
        // In RBS the same ion travels in and out, so the second entry gets the flag, file and
        // coefficients of the first.
        if (model.kind.flag_rbs(g)) {
            model.stop.flag_molstop(g, 2, b) = model.stop.flag_molstop(g, 1, b);
            sec.elem_stop_files(g, 2, slot) = sec.elem_stop_files(g, 1, slot);
            for (int c = 1; c <= 8; ++c) sec.mcoeff(g, 2, slot, c) = sec.mcoeff(g, 1, slot, c);
        }
    }
}

// The element counterpart of molfit, sharing its single fit: whichever of the two keywords
// succeeds first shuts out the other. Only slots up to nels are searched, so an element added by
// the geometry files is not fitted.
void elfit(const StopLine& s, int k) {
    if (!fit_allowed(s, k, "elfit", "Only [S] of one molecule can be fitted: will take first in geo file"))
        return;
    SecondaryArrays& sec = secondary_arrays;
    const int g = s.g;
    const ElementWord e = decode_element(s.target);
    if (e.z < 0) return;
    for (int j = 1; j <= dimension_counts.nels; ++j) {
        // An element with a stopping file from an earlier elstop line is skipped, and the fit
        // stays open for another line.
        if (find_element_slot(e, j, j) != j || sec.elem_stop_flag(g, k, j)) continue;
        stopping_options.fit_stop_slot = j;
        sec.elem_stop_flag(g, k, j) = true;
        // Both ions are switched to the formula at once, since the fitted coefficients are copied
        // to the second one below.
        sec.stop_model(g, 1, j) = StopModel::zbl1990;
        sec.stop_model(g, 2, j) = StopModel::zbl1990;
        stopping_options.flag_fit_stop = true;
        stopping_options.fit_stop_geo = g;
        stopping_options.fit_stop_kind = k;
        sec.elem_stop_files(g, k, j) = fixed(s.file, 132);
        store_coefficients(g, k, j, s.file);
        if (model.kind.flag_rbs(g)) {
            sec.elem_stop_flag(g, 2, j) = sec.elem_stop_flag(g, 1, j);
            sec.elem_stop_files(g, 2, j) = sec.elem_stop_files(g, 1, j);
            for (int c = 1; c <= 8; ++c) sec.mcoeff(g, 2, j, c) = sec.mcoeff(g, 1, j, c);
        }
    }
}

// A stopping scale line (ion target factor) for the elements that the geometry files added.
void added_element_scale(int g) {
    // A word of more than five characters is not taken as an element, and the line is then left
    // alone without an error.
    if (shared_line.word_lengths[1] > 5 || shared_line.word_lengths[2] > 5) return;
    const ElementWord ion = decode_element(word_text(1));
    for (int k = 1; k <= 2; ++k) {
        if (!ion_is_kind(ion, g, k)) continue;
        const ElementWord target = decode_element(word_text(2));
        if (target.z < 0) continue;
        // Starts past nels, so factors for the sample's own elements are not touched here.
        for (int j = dimension_counts.nels + 1; j <= stopping_options.nels_running; ++j) {
            if (find_element_slot(target, j, j) != j) continue;
            // The number is written straight into the table and checked there afterwards. As zero
            // is refused, a zero in scalese can stand for a factor not given, which elstop relies
            // on.
            if (!word_real(3, secondary_arrays.scalese(g, j, k)))
                geo_key_error(" There is something wrong with a stopping correction in geometry file ",
                              g, 40);
            require_value(above(0), secondary_arrays.scalese(g, j, k), "stopping factor",
                          shared_line.origin);
        }
    }
}

}  // namespace

// Works on the geometry in run_state.iong and expects geo to be placed at the lines to read. It
// leaves the stream after the first blank line, or at the end of the input.
void read_geo_stopping(TextReader& geo) {
    const int g = run_state.iong;
    std::string raw;
    for (;;) {
        if (read_input_line(geo, raw, geo_keyword_line) != io_ok) return;  // end, error or Ctrl-Z
        if (len_trim(raw) == 0) return;
        // A line starting with a backslash is skipped as a remark; unlike a blank line, it does
        // not end the section.
        if (raw[0] == '\\') continue;
        set_line_buffer(raw);
        split_keyword_line();
        // The line matched as the keyword section matches it (its first word lower-cased), and
        // cut to the words its form reads.
        const KeywordRow* row = match_keyword_words(lower_ascii(word_text(1)), shared_line.nwords, true);
        // The cut comes before any word is used, so the handlers see only the words that belong to
        // the keyword's form.
        if (row != nullptr) cut_to_form(*row, model.kind.flag_pixe(g));
        const KeywordId key = row ? row->id : KeywordId::none;
        if (key == KeywordId::stopping_scale) added_element_scale(g);
        if (key != KeywordId::molfit && key != KeywordId::elfit && key != KeywordId::molstop &&
            key != KeywordId::elstop)
            continue;
        // ion, molecule or element, stopping file; the ion and an element are words of elements
        // or isotopes the program knows, whether the geometry and the sample hold them or not.
        const std::string keyword(row->spellings[0]);
        // The words are checked for the row before they are read. Past the test above, row cannot
        // be null, because a missing row gives KeywordId::none.
        require_row_values(key, word_text(1));
        const ElementWord ion = require_element(word_text(2), word_text(2),
                                                "the ion of the " + keyword + " line", shared_line.origin);
        // Only element targets are checked. A molecule is free text, and one that matches nothing
        // in the sample changes nothing.
        if (key == KeywordId::elstop || key == KeywordId::elfit)
            require_element(word_text(3), word_text(3), "the element of the " + keyword + " line",
                            shared_line.origin);
        const StopLine s{g, word_text(2), word_text(3),
                         std::string(trim_right(file_name_word(4, geo_name(g), "stopping file name"))),
                         shared_line.origin};
        // The ion may match both entries, and the handler then runs twice. Entry 1 must come
        // first, because the fit handlers copy from it to entry 2.
        for (int k = 1; k <= 2; ++k) {
            if (!ion_is_kind(ion, g, k)) continue;
            switch (key) {
            case KeywordId::molstop: molstop(s, k); break;
            case KeywordId::elstop: elstop(s, k); break;
            case KeywordId::molfit: molfit(s, k); break;
            case KeywordId::elfit: elfit(s, k); break;
            default: break;
            }
        }
    }
}

// Fills the molecule's slot from its groups, so that it can stand beside the elements in the
// stopping tables. The elements' vfermi values must be set before this is called.
void molecule_stopping(int b) {
    SampleModel& sm = model;
    SecondaryArrays& sec = secondary_arrays;
    const int M = dimension_counts.nelstot_final + b;
    // The sums start from zero because the same molecule can come here more than once, for example
    // for both ions of one line.
    sm.elem.m(M) = 0.0f;
    sec.vfermi(M) = 0.0f;
    float sum = 0.0f;
    for (int i = 1; i <= sm.mol.ngroups(b); ++i) {
        const float w = sm.mol.molsubcomp(b, i);
        for (int e = 1; e <= sm.mol.nels_group(b, i); ++e) {
            const ElementWord el = decode_element(sm.text.group_el_name(b, i, e));
            const float s = sm.mol.mol_stoich(b, i, e);
            // Only elements in the sample's list add to vfermi, while the mass comes from the
            // decoded word itself.
            for (int k = 1; k <= dimension_counts.nels; ++k)
                if (find_element_slot(el, k, k) == k) sec.vfermi(M) += s * w * sec.vfermi(k);
            // With a group weight of 1, stoichiometries 1 and 2 and masses 28 and 16, the sum is
            // 28 + 32 = 60.
            sm.elem.m(M) += s * el.mass * w;
            sum += static_cast<float>(el.z) * s;
        }
    }
    sm.elem.z2(M) = static_cast<int>(sum + 0.5f);
}

}  // namespace vyk
