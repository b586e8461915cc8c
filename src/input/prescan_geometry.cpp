#include "input/prescan_geometry.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_structure.hpp"
#include "input/geometry_head.hpp"
#include "input/geometry_record.hpp"
#include "input/keyword_section.hpp"
#include "model/sample_model.hpp"
#include "platform/platform.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "measured/data_prescan.hpp"
#include "stopping/element_table.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"
#include "util/value_domain.hpp"
#include "util/value_words.hpp"

namespace vyk {

GeometryScan geometry_scan;

void reset_geometry_scan() {
    geometry_scan.nmols_stop.release();
    geometry_scan.flag_fitsc = false;
    geometry_scan.nonruth_lines.clear();
}

namespace {

std::string geo_name(int g) {
    return std::string(trim(batch_tables.geo_files(run_state.current_sample, g)));
}

std::string geo_problem_message(int g, std::size_t name_width) {
    return " Problem with geometry file " + fixed(geo_name(g), name_width) + " number " +
           std::string(fmt_i(g, 2)) + " of sample " + std::string(fmt_i(run_state.current_sample, 2));
}

bool ion_line_is_pixe();

// One geometry file being scanned. Every line read is kept as written (file names keep their
// letter case) and, for matching, put into the shared line lower-cased and split.
struct GeoScan {
    TextReader& in;
    int g;
    std::string raw;
    // The head's lines from the beam energy on, as taken, for the message on a head cut short.
    std::vector<HeadLineTaken> taken = {};
    bool pixe = false;

    // Next line; with skip_comments, lines starting with a backslash are passed over. A keyword
    // line is taken as the keyword section takes it.
    bool next(bool skip_comments, bool keywords = false) {
        const LineForm form = keywords ? geo_keyword_line : skip_comments ? geo_line : LineForm{};
        while (true) {
            if (read_input_line(in, raw, form) != io_ok) return false;
            if (!(skip_comments && !raw.empty() && raw[0] == '\\')) return true;
        }
    }
    void split_as_written() {
        set_line_buffer(raw);
        split_words();
    }
    void split_lower() {
        set_line_buffer(raw);
        lowercase_line();
        split_words();
    }
    // A keyword line, or a line a keyword reads after its own, split as the keyword section
    // splits it (lower-cased for matching, or as written).
    void split_keyword(bool lower) {
        set_line_buffer(raw);
        if (lower) lowercase_line();
        split_keyword_words();
    }
    // A head line, `what` it gives: the end of the file inside the head ends the run naming
    // the last line the file holds and the line that is missing.
    void head_line(bool skip_comments, const char* what) {
        if (!next(skip_comments)) {
            const long last = in.record_number();
            const std::string after =
                last > 0 ? "after line " + std::to_string(last) : "before its first line";
            // A missing line before shows as a line taken that has the form of the next one.
            const std::string missing = missing_head_line(taken, pixe);
            stop_run(geo_problem_message(g, 20) + ": the file ends " + after + " inside its head, which lacks " +
                     (missing.empty() ? "its " + std::string(what) + " line" : "a line" + missing));
        }
        split_as_written();
    }
    // The head, comment lines skipped where the geometry reader skips them (everywhere except
    // on the first line and on the line after a "readgeo" line): [readgeo,] data format,
    // regions of interest, particles, six more lines. The particles line's words are in the
    // shared line when `particles` is called with the line's number in the file.
    template <class F>
    void head(F&& particles) {
        head_line(false, "data-format");
        if (shared_line.nwords >= 1 && is_readgeo_word(line_word(1))) head_line(false, "data-format");
        head_line(true, "region-of-interest");
        head_line(true, "particles");
        particles(in.record_number());
        pixe = ion_line_is_pixe();
        for (const char* what : {"beam-energy", "resolution", "geometry-type", "angles",
                                 "solid-angle", "calibration"}) {
            head_line(true, what);
            taken.push_back({what, InputPlace{geo_name(g), in.record_number(), raw}});
        }
    }
    // A keyword line; false at the end of the keyword section (end of file, a read error or
    // an empty line; a Ctrl-Z ends the file).
    bool keyword_line() {
        if (!next(true, true)) return false;
        if (len_trim(raw) == 0) return false;
        split_keyword(true);
        split_keyword_line();
        return true;
    }
    // Word k of the current line as written (file and folder names).
    std::string word_as_written(int k) const { return line_word_in(raw, k); }
};

// The row of the geometry keyword table that the current line (in the shared line, lower-cased)
// matches; none for a line that the keyword section passes over. The line is cut to the words
// its form reads, as the keyword section cuts it, in a PIXE geometry when `pixe` is set. A line
// that no form reads as it was meant is passed over: the keyword section ends the run on it, and
// nothing is sized or looked for by it before (the missing cross-section file "4" of "O 4").
KeywordId line_keyword(bool pixe) {
    const KeywordRow* r = match_keyword_words(line_word(1), shared_line.nwords, true);
    if (r == nullptr) return KeywordId::none;
    const KeywordLineForm form = keyword_line_form(*r, pixe);
    if (!form.refusal.empty()) return KeywordId::none;
    shared_line.nwords = form.words;
    return r->id;
}

// Words 2 and more of a particles line: two words (ion, detected) or six (a reaction).
bool ion_line_is_pixe() {
    return shared_line.nwords == 2 && !line_word(2).empty() &&
           (line_word(2)[0] == 'X' || line_word(2)[0] == 'x');
}
// A particles line (line `line` of the file of geometry g, in the shared line) of neither two
// nor six words.
[[noreturn]] void ion_line_error(int g, long line) {
    stop_run("Something wrong with ion in/out line in the geometry file " + geo_name(g) +
             ", line " + std::to_string(line) + " (" +
             std::string(trim(shared_line.line_buffer)) + "): it must hold 2 or 6 words");
}

// ---- Keyword pre-scan ------------------------------------------------------------------

struct ElementAppender {
    int g;
    // Appends without looking for the name first.
    void append_always(const std::string& name) {
        DimensionCounts& dc = dimension_counts;
        if (dc.nelstot_final >= max_elements)
            stop_run(" Geometry file " + geo_name(g) +
                     " brings the sample to more than 92 elements alloc");
        ++dc.nelstot_final;
        element_list.element_names[dc.nelstot_final] = name;
    }
    // Appends a name that is not in the list yet; true when it was new.
    bool append(std::string_view word) {
        std::string name = fixed(word, 5);
        capitalise_word(name);
        for (int i = 1; i <= dimension_counts.nelstot_final; ++i)
            if (element_list.element_names[i] == name) return false;
        append_always(name);
        return true;
    }
    // Words first, first + 2, ... of the line, as many as half its word count.
    void append_pairs(int first) {
        const int n = shared_line.nwords / 2;
        std::vector<std::string> words;
        for (int j = 0; j < n; ++j) words.emplace_back(line_word(first + 2 * j));
        for (const std::string& w : words) append(w);
    }
};

void keys_of_geometry(int g) {
    DimensionCounts& dc = dimension_counts;
    TextReader in;
    if (!in.open(platform::native_path(geo_name(g)))) stop_unopened_geometry(g, 20);
    GeoScan f{in, g, {}};

    bool pixe = false;
    f.head([&](long line) {
        if (shared_line.nwords != 2 && shared_line.nwords != 6) ion_line_error(g, line);
        pixe = ion_line_is_pixe();
    });

    ElementAppender add{g};
    while (f.keyword_line()) {
        const KeywordId key = line_keyword(pixe);
        const int nw = shared_line.nwords;
        switch (key) {
        case KeywordId::molfit:
        case KeywordId::molstop: ++geometry_scan.nmols_stop(g); break;
        case KeywordId::beamfoil:
            if (!f.next(true)) return;
            f.split_keyword(false);
            add.append_pairs(1);
            break;
        case KeywordId::foil:
            if (pixe) {
                int nlay = 0;
                if (nw < 2 || read_list_str(line_word(2), nlay) != io_ok) return;
                for (int l = 1; l <= nlay; ++l) {
                    if (!f.next(true)) return;
                    f.split_keyword(false);
                    add.append_pairs(2);
                }
            } else {
                if (!f.next(true)) return;
                f.split_keyword(false);
                add.append_pairs(1);
            }
            break;
        case KeywordId::dead: {
            if (!f.next(true)) return;
            f.split_keyword(false);
            const int n = shared_line.nwords / 2;
            std::vector<std::string> words;
            for (int j = 0; j < n; ++j) words.emplace_back(line_word(1 + 2 * j));
            // A dead layer sits on the silicon of the detector: each new element brings it.
            for (const std::string& w : words)
                if (add.append(w)) add.append_always(fixed("Si", 5));
            break;
        }
        case KeywordId::active: {
            add.append("Si");
            int value = 0;
            bool have = false;
            if (nw == 2) {
                TextReader dist;
                if (dist.open(platform::native_path(f.word_as_written(2)))) have = dist.read_list(value) == io_ok;
            } else if (nw == 4) {
                have = read_list_str(line_word(4), value) == io_ok;
            }
            // The count sizes the thickness tables: beyond the program's bound the run ends here,
            // naming the line that gives it, before anything is sized by it.
            if (have && value > limits.max_active_thicknesses)
                require_value(within(1, limits.max_active_thicknesses).whole(), value,
                              "number of active-layer thicknesses",
                              nw == 2 ? current_input_place() : shared_line.origin);
            if (have) dc.nmols_stop_count = std::max(dc.nmols_stop_count, value);
            break;
        }
        case KeywordId::nil: add.append("Si"); break;
        case KeywordId::element_block:
            if (!f.next(true)) return;  // its number line
            break;
        default: break;  // nothing that sizes the sample
        }
    }
    in.close();
}

// ---- Foil and non-Rutherford pre-scan ----------------------------------------------------

// Atomic data of the structure's elements, to match the element names of a geometry file.
struct ElementKey {
    int z = -1;
    float mass = 0;
    int alias = 0;
};

ElementKey element_key(std::string_view word, int element_index) {
    std::string name = fixed(word, 5), symbol;
    ElementKey k;
    int a = 0;
    parse_element_name(name, symbol, element_index, k.z, k.mass, a, k.alias);
    return k;
}

// The structure element a name stands for (the last one that matches), 0 when none.
int match_element(std::string_view word, const std::vector<ElementKey>& keys) {
    const ElementKey k = element_key(word, -1);
    if (k.z < 0) return 0;
    int match = 0;
    for (std::size_t i = 1; i < keys.size(); ++i)
        if (keys[i].z == k.z && keys[i].mass == k.mass && keys[i].alias == k.alias)
            match = static_cast<int>(i);
    return match;
}

void reset_geometry_defaults(int g) {
    SampleModel& sm = model;
    const int nels = dimension_counts.nels;
    sm.strag.strag_shape(g) = StragShape::gaussian;
    sm.xs.factor_x_as(g) = 1.0f;
    sm.xs.factor_s_as(g) = 1.0f;
    sm.strag.factornil(g) = 1.0f;
    sm.ds.ds_corr(g) = 1.0f;
    sm.ds.ds_co(g) = 1.5f;
    sm.text.screening_option(g) = "a";
    for (int i = 1; i <= 92; ++i) sm.ds.calc_ds(g, i) = 1;
    for (int l = 1; l <= limits.max_foil_layers; ++l) sm.geo.nelsfoil(g, l) = 0;
    sm.strag.flag_lowe(g) = false;
    sm.ds.flag_ds_recalc(g) = false;
    sm.kind.flag_wdepth(g) = false;
    sm.pile.pilupfct(g) = 0.0f;
    sm.xs.flag_nores(g) = false;
    sm.xs.flag_allres(g) = false;
    sm.kind.flag_autolayer(g) = false;
    sm.kind.flag_autolayer_off(g) = false;
    sm.kind.flag_foil(g) = false;
    sm.kind.flag_beamfoil(g) = false;
    sm.geo.nlayfoil(g) = 0;
    sm.geo.nlaybeamfoil(g) = 0;
    for (FArray<bool, 1>* flag : {&sm.kind.flag_pixe, &sm.kind.flag_rbs, &sm.kind.flag_erda,
                                  &sm.kind.flag_nra, &sm.kind.flag_ndp, &sm.kind.flag_nrp,
                                  &sm.kind.flag_sims})
        (*flag)(g) = false;
    for (int i = 1; i <= nels; ++i) {
        sm.xs.flag_nores_el(i, g) = false;
        sm.xs.flag_allres_el(i, g) = false;
    }
    // The geometry reader's other per-geometry switches start off as well.
    for (FArray<bool, 1>* flag :
         {&sm.ds.flag_ds_file, &sm.ds.flag_ds_no_particle_loss, &sm.ds.flag_ds_no_path_cutoff,
          &sm.ds.flag_ds_ms_thin_film, &sm.ds.flag_ds_no_small_angles, &sm.ds.flag_ds_from_file,
          &sm.ds.flag_foil_recoils, &sm.xs.flag_k_as, &sm.xs.flag_x_as, &sm.xs.flag_s_as})
        (*flag)(g) = false;
    geometry_scan.flag_fitsc = false;
}

// Element names after the keyword of a "nores" or "allres" line set the element's flag.
void flag_named_elements(FArray<bool, 2>& flags, int g, const std::vector<ElementKey>& keys) {
    std::vector<std::string> words;
    for (int k = 2; k <= shared_line.nwords; ++k) words.emplace_back(line_word(k));
    for (const std::string& w : words)
        if (const int i = match_element(w, keys); i > 0) flags(i, g) = true;
}

void foils_of_geometry(int g, const std::vector<ElementKey>& keys) {
    SampleModel& sm = model;
    const int nels = dimension_counts.nels;
    run_state.iong = g;
    reset_geometry_defaults(g);
    prescan_spectrum();

    TextReader in;
    if (!in.open(platform::native_path(geo_name(g)))) stop_unopened_geometry(g, 12);
    GeoScan f{in, g, {}};
    std::erase_if(geometry_scan.nonruth_lines, [g](const auto& e) { return e.first.second == g; });
    prescan_geo_head(in);

    // A block of value lines may end at a line that is the next keyword line.
    bool have_line = false;
    while (have_line || f.keyword_line()) {
        if (have_line) split_keyword_line();
        have_line = false;
        const KeywordId key = line_keyword(sm.kind.flag_pixe(g));
        const int nw = shared_line.nwords;
        switch (key) {
        case KeywordId::path_sigma:
            sm.text.path_sigma(g) = whole_file_name(f.word_as_written(2), geo_name(g), "cross-section folder name");
            break;
        case KeywordId::path_data:
            sm.text.path_data(g) = whole_file_name(f.word_as_written(2), geo_name(g), "data folder name");
            break;
        case KeywordId::nores:
            if (nw == 1) {
                sm.xs.flag_nores(g) = true;
                for (int i = 1; i <= nels; ++i) sm.xs.flag_nores_el(i, g) = true;
            } else {
                flag_named_elements(sm.xs.flag_nores_el, g, keys);
            }
            break;
        case KeywordId::allres:
            sm.kind.flag_autolayer(g) = false;
            if (nw == 1) {
                sm.xs.flag_allres(g) = true;
                for (int i = 1; i <= nels; ++i) sm.xs.flag_allres_el(i, g) = true;
            } else {
                flag_named_elements(sm.xs.flag_allres_el, g, keys);
            }
            break;
        case KeywordId::beamfoil:
            if (nw != 2) break;
            sm.geo.nlaybeamfoil(g) = 1;
            sm.kind.flag_beamfoil(g) = true;
            if (!f.next(true)) return;
            if (len_trim(f.raw) == 0) break;  // an empty line only ends the block
            f.split_keyword(true);
            if (shared_line.nwords % 2 == 0) sm.geo.nelsbeamfoil(g, 1) = shared_line.nwords / 2;
            else have_line = true;
            break;
        case KeywordId::foil:
            if (nw != 2 && nw != 3) break;
            if (!sm.kind.flag_pixe(g)) {
                sm.geo.nlayfoil(g) = 1;
                sm.kind.flag_foil(g) = true;
                if (!f.next(true)) return;
                if (len_trim(f.raw) == 0) break;
                f.split_keyword(true);
                if (shared_line.nwords % 2 == 0) sm.geo.nelsfoil(g, 1) = shared_line.nwords / 2;
                else have_line = true;
            } else {
                sm.kind.flag_foil(g) = true;
                int nlay = 0;
                if (read_list_str(line_word(2), nlay) != io_ok || nlay < 0) return;
                if (nlay > limits.max_foil_layers)
                    stop_run("Maximum of 10 layers in foil+dead layer allowed");
                sm.geo.nlayfoil(g) = nlay;
                for (int l = 1; l <= nlay; ++l) {
                    if (!f.next(true)) return;
                    if (len_trim(f.raw) == 0) break;
                    f.split_keyword(true);
                    if (shared_line.nwords % 2 == 1) {
                        sm.geo.nelsfoil(g, l) = shared_line.nwords / 2;
                    } else {
                        have_line = true;
                        break;
                    }
                }
            }
            break;
        case KeywordId::dead:
            if (!f.next(true)) return;
            break;
        case KeywordId::autol:
            if (nw == 2 && line_word(2).starts_with("off")) {
                sm.kind.flag_autolayer_off(g) = true;
            } else if (nw == 1) {
                // A lone "autol" asks for automatic layering, as the geometry reader reads it,
                // so that the sample is sized for it.
                sm.kind.flag_autolayer(g) = true;
            }
            break;
        case KeywordId::element_file: {
            // A first word longer than an element name is no element's line: the keyword
            // section ends the run there, and no file is noted for it.
            const bool element_word = line_word(1).size() <= element_word_length;
            if (const int i = element_word ? match_element(line_word(1), keys) : 0; i > 0) {
                const std::string file = f.word_as_written(2);
                sm.text.nonruth_files(i, g, 1) = whole_file_name(file, geo_name(g), "cross-section file name");
                const InputPlace place{geo_name(g), in.record_number(), f.raw};
                geometry_scan.nonruth_lines[{i, g}] = place;
                // A name the comma rule cut (",o16aa.r33" read as o16aa.r33) that opens no file: the
                // line is named with the rule, before the file is looked for.
                if (const std::string cut = comma_cut_note(f.raw, 2); !cut.empty()) {
                    const std::string folder(trim(sm.text.path_sigma(g)));
                    const std::string path =
                        file.find_first_of("\\/") == std::string::npos ? folder + file : file;
                    if (!TextReader().open(platform::native_path(path)))
                        refuse_at(place, "the cross-section file " + path + " of " + f.word_as_written(1) +
                                             " cannot be opened" + cut);
                }
                sm.xs.flag_allres_el(i, g) = true;
            }
            break;
        }
        case KeywordId::element_block:
            if (!f.next(true)) return;  // its number line
            break;
        default: break;  // nothing that the pre-scan sets
        }
    }
    in.close();
}

// Files that the head and the keyword section of one geometry file name.
struct NamedFiles {
    std::vector<platform::InputFile>& files;
    std::string of;
    void add(const std::string& name, const std::string& what) {
        if (!name.empty()) files.push_back({platform::native_path(name), what + of});
    }
};

bool is_number(std::string_view w) {
    float v = 0.0f;
    return read_list_str(w, v) == io_ok;
}

// The efficiency file that the calibration line of a PIXE geometry's override file names.
void override_named_files(const std::string& file, NamedFiles& named) {
    TextReader in;
    if (!in.open(platform::native_path(file))) return;
    std::string raw;
    while (read_input_line(in, raw, geo_line) == io_ok) {
        if (!raw.empty() && raw[0] == '\\') continue;
        // Split as the override reader splits a PIXE calibration line (keyword and file whole).
        set_line_buffer(raw);
        split_line_values(2);
        if (shared_line.nwords >= 2 && lower_ascii(line_word(1)).starts_with("calib"))
            named.add(line_word_in(raw, 2), "the efficiency file of override file " + file);
    }
}

}  // namespace

std::vector<platform::InputFile> geometry_named_files(const std::string& geo, const std::string& of) {
    std::vector<platform::InputFile> files;
    NamedFiles named{files, of};
    TextReader in;
    if (!in.open(platform::native_path(geo))) return files;
    GeoScan f{in, 0, {}};

    // Head: [readgeo,] data format, regions of interest, particles, six more lines, the last
    // the calibration line, whose first word is a PIXE geometry's efficiency file.
    if (!f.next(false)) return files;
    f.split_lower();
    std::string override_file;
    if (shared_line.nwords >= 1 && is_readgeo_word(line_word(1))) {
        override_file = f.word_as_written(2);
        named.add(override_file, "the override file");
        if (!f.next(false)) return files;
    }
    bool pixe = false;
    for (int k = 1; k <= 8; ++k) {
        if (!f.next(true)) return files;
        if (k == 2) {
            f.split_as_written();
            pixe = ion_line_is_pixe();
        }
    }
    if (pixe) {
        if (!override_file.empty()) override_named_files(override_file, named);
        // The calibration line's first word, kept whole as the head reader keeps it.
        f.split_keyword(false);
        named.add(f.word_as_written(1), "the efficiency file");
    }

    // Keyword section, its value lines passed over as the keyword pre-scan passes them.
    std::string sigma_folder;
    while (f.keyword_line()) {
        const KeywordId key = line_keyword(pixe);
        const int nw = shared_line.nwords;
        switch (key) {
        case KeywordId::path_sigma: sigma_folder = f.word_as_written(2); break;
        case KeywordId::eff:
            if (nw >= 2 && !is_number(line_word(2))) named.add(f.word_as_written(2), "the efficiency file");
            break;
        case KeywordId::cha_eff:
            if (nw >= 3 && line_word(2).starts_with("in")) named.add(f.word_as_written(3), "the charge-state file");
            break;
        case KeywordId::wdep:
        case KeywordId::mdep: named.add(f.word_as_written(2), "the depth-program input file"); break;
        case KeywordId::dept:
            named.add(f.word_as_written(3), "the depth-resolution file of " + f.word_as_written(2));
            break;
        case KeywordId::ds:
            if (nw >= 2 && nw != 5 && !is_ds_mode_word(line_word(2)))
                named.add(f.word_as_written(2), "the double-scattering file");
            break;
        case KeywordId::fitsc:
            named.add(f.word_as_written(2), "the stopping curve file");
            named.add(f.word_as_written(3), "the stopping coefficient file");
            break;
        case KeywordId::molfit:
        case KeywordId::molstop:
        case KeywordId::elfit:
        case KeywordId::elstop:
            if (nw >= 4) named.add(f.word_as_written(4), "the stopping file of " + f.word_as_written(3));
            break;
        case KeywordId::active:
            if (nw == 2) named.add(f.word_as_written(2), "the active-layer thickness file");
            break;
        case KeywordId::beamfoil:
        case KeywordId::dead:
            if (!f.next(true)) return files;
            break;
        case KeywordId::foil:
            if (!pixe) {
                if (!f.next(true)) return files;
            } else {
                int nlay = 0;
                if (nw < 2 || read_list_str(line_word(2), nlay) != io_ok) return files;
                for (int l = 1; l <= nlay; ++l)
                    if (!f.next(true)) return files;
            }
            break;
        case KeywordId::element_file:
            if (line_word(1).size() <= element_word_length && element_z_of_name(line_word(1)) >= 0) {
                // An element's cross-section file; a name without a folder of its own is in the
                // cross-section folder.
                std::string file = f.word_as_written(2);
                if (!sigma_folder.empty() && file.find_first_of("\\/") == std::string::npos) file = sigma_folder + file;
                named.add(file, "the " + f.word_as_written(1) + " cross section");
            }
            break;
        case KeywordId::element_block:
            if (!f.next(true)) return files;  // its number line
            break;
        default: break;  // no file
        }
    }
    return files;
}

void prescan_geo_head(TextReader& in) {
    const int g = run_state.iong;
    GeoScan f{in, g, {}};
    f.head([g](long line) {
        SpectrumKinds& k = model.kind;
        if (k.flag_sims(g) || k.flag_nrp(g)) return;
        if (shared_line.nwords == 2) {
            if (ion_line_is_pixe()) k.flag_pixe(g) = true;
            else if (line_word(1) == line_word(2)) k.flag_rbs(g) = true;
            else k.flag_erda(g) = true;
            k.flag_nra(g) = false;
        } else if (shared_line.nwords == 6) {
            // The geometry reader marks a reaction; the pre-scans size nothing by it.
            k.flag_nra(g) = false;
        } else {
            ion_line_error(g, line);
        }
    });
}

void prescan_geo_keys() {
    DimensionCounts& dc = dimension_counts;
    const int ng = dc.ngeom(run_state.current_sample);
    geometry_scan.nmols_stop.allocate("nmols_stop", ng);
    dc.nmols_stop_count = 1;
    for (int g = 1; g <= ng; ++g) {
        run_state.iong = g;
        keys_of_geometry(g);
    }
}

void prescan_geo_foils() {
    SampleModel& sm = model;
    const int ng = dimension_counts.ngeom(run_state.current_sample);
    const int nels = dimension_counts.nels;
    for (int g = 1; g <= ng; ++g)
        for (int i = 1; i <= nels; ++i) {
            sm.xs.flag_nonruth(i, g) = false;
            sm.text.nonruth_files(i, g, 1) = std::string(file_name_length, ' ');
            sm.text.nonruth_files(i, g, 2) = std::string(file_name_length, ' ');
        }
    std::vector<ElementKey> keys(static_cast<std::size_t>(nels) + 1);
    for (int i = 1; i <= nels; ++i) keys[i] = element_key(element_list.element_names[i], i);
    for (int g = 1; g <= ng; ++g) foils_of_geometry(g, keys);
}

}  // namespace vyk
