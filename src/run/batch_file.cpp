#include "run/batch_file.hpp"

#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "model/file_names.hpp"
#include "model/sample_model.hpp"
#include "output/output_names.hpp"
#include "platform/platform.hpp"
#include "model/run_settings.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

const char* const batch_error = "Something is wrong with the batch file";
const char* const link_error = "Something wrong with a link in batch file";

// A spectrum's charge scales its whole simulation: a negative or non-finite one gives no
// spectrum that could be fitted.
void check_charge(float charge) {
    if (!std::isfinite(charge) || charge < 0.0f)
        stop_bad_value(std::string(trim(options.batch_file)), "charge", charge,
                       "it must be a finite number of 0 or more");
}

// Copies a text file line by line, each line whole.
void copy_list_file(const std::string& from, const std::string& to) {
    TextReader in;
    if (!in.open(from)) stop_run(" A problem with batch file SPC");
    TextWriter out;
    if (!out.open(to)) stop_run(" Problem with batch the file SPX: " + to + " cannot be written");
    std::string line;
    while (in.read_record(line) == io_ok) out.write_record(verbatim(line));
    out.close();
    in.close();
}

// The samples of a list as its counting pass sees them: spectra per sample, in order. Every
// line read is shown on the screen. valid is false when a geometry line comes before the
// first sample line (such a list matches no batch list).
struct ListCount {
    std::vector<int> ngeom;
    bool valid = true;
};

ListCount count_list(const std::string& path) {
    TextReader in;
    if (!in.open(path)) stop_run(" A problem with batch file SPC");
    ListCount c;
    while (read_line_buffer(in) == io_ok) {
        split_words();
        screen(trim(shared_line.line_buffer));
        const BatchLine kind = classify_batch_line();
        if (kind == BatchLine::other) break;
        if (kind == BatchLine::sample) {
            c.ngeom.push_back(1);
        } else if (c.ngeom.empty()) {
            c.valid = false;
            break;
        } else {
            ++c.ngeom.back();
        }
    }
    in.close();
    return c;
}

// A file-name word that the program extends by an extension: at most 129 characters, no ".".
bool plain_name(int k) {
    return shared_line.word_lengths[k] <= file_name_length - 3 &&
           line_word(k).find('.') == std::string_view::npos;
}

// Why word k (the geometry or structure name, `what`) is no plain name.
std::string plain_name_problem(int k, const char* what, const char* extension) {
    const std::string w(line_word(k));
    if (w.find('.') != std::string::npos)
        return " Word " + std::to_string(k) + " (" + w + ") must be the " + what +
               " file's name without its extension " + extension + " and without \".\"";
    return " Word " + std::to_string(k) + " (the " + what + " file's name) has " +
           std::to_string(w.size()) + " characters, at most " +
           std::to_string(file_name_length - 3) + " can be used";
}

// Link number of a fourth word: the integer between its first and its last character.
int link_number(std::string_view word) {
    int n = 0;
    if (word.size() < 3 || read_list_str(word.substr(1, word.size() - 2), n) != io_ok)
        stop_run(link_error);
    return n;
}

// Each link of a sample names another geometry of the same sample; a spectrum added into
// another (batch_link1) must be added into an earlier one.
void check_links(int nspec) {
    const BatchTables& b = batch_tables;
    for (int s = 1; s <= nspec; ++s) {
        const int ng = dimension_counts.ngeom(s);
        for (int g = 1; g <= ng; ++g) {
            for (const FArray<int, 2>* table : {&b.batch_link1, &b.batch_link2, &b.batch_link3}) {
                const int n = (*table)(s, g);
                if (n == 0) continue;
                if (n < 1 || n > ng || n == g) stop_run(link_error);
                if (table == &b.batch_link1 && n > g) stop_run(link_error);
            }
        }
    }
}

// The inputs that the batch list names must not be files that the run writes: a data file
// named as a sample's fitted spectrum would have the measured spectrum overwritten by the fit,
// a geometry file that is a link to the log would be emptied when the log is opened. Every
// output is named by the functions that name it. The batch list and the data files may be no
// output at all; a geometry, structure or profile file may be one under that output's own
// name only, since the front end's companion list names the fitted geometry and structure of
// the last run, which this run reads and then writes anew.
void check_inputs_not_written(int nspec, const std::string& batch_name, const std::string& spx_name) {
    namespace fs = std::filesystem;
    struct Output {
        platform::FileIdentity id;
        std::string name, what;
    };
    std::vector<Output> outputs;
    auto output = [&outputs](const std::string& name, std::string what) {
        outputs.push_back({platform::file_identity(name), name, std::move(what)});
    };
    output(spx_name, "the batch companion list");
    output("fortspc.01", "the scratch copy of the batch companion list");
    for (int s = 1; s <= nspec; ++s) {
        if (options.sample_flags(s) != 1) continue;
        for (const SampleOutputFile& f :
             sample_output_files(options.batch_file, s, dimension_counts.ngeom(s)))
            output(f.name, f.what);
    }
    // The numbered outputs that are in the working folder already (a link among them may name
    // an input).
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(".", ec)) {
        const std::string file = e.path().filename().string();
        for (int s = 1; s <= nspec; ++s) {
            if (options.sample_flags(s) != 1) continue;
            const std::string what = sample_output_named(options.batch_file, s, dimension_counts.ngeom(s), file);
            if (!what.empty()) output(file, what);
        }
    }
    const fs::path here = fs::path(platform::current_folder()).lexically_normal();
    const auto lexical = [](const std::string& name) {
        std::error_code ec;
        const fs::path p = fs::absolute(name, ec);
        return ec ? fs::path(name) : p.lexically_normal();
    };
    auto check = [&](const std::string& name, const std::string& what, bool own_name_allowed) {
        const platform::FileIdentity id = platform::file_identity(name);
        const fs::path own = lexical(name);
        auto refuse = [&](const std::string& out_name, const std::string& out_what) {
            if (own_name_allowed && lexical(out_name) == own) return;
            stop_run(" Batch file " + batch_name + ": " + what + " (" + name + ") would be overwritten by " +
                     out_what + " (" + out_name + ") that the run writes; give the input another name");
        };
        for (const Output& out : outputs)
            if (platform::same_file(id, out.id)) refuse(out.name, out.what);
        // The numbered outputs, by the name the input has in the working folder, as given or
        // through its links.
        for (const fs::path& p : {own, fs::path(id.path)}) {
            if (p.parent_path() != here) continue;
            const std::string file = p.filename().string();
            for (int s = 1; s <= nspec; ++s) {
                if (options.sample_flags(s) != 1) continue;
                const std::string out_what =
                    sample_output_named(options.batch_file, s, dimension_counts.ngeom(s), file);
                if (!out_what.empty()) refuse(file, out_what);
            }
        }
    };
    check(batch_name, "the batch list", false);
    for (int s = 1; s <= nspec; ++s) {
        const std::string of_sample = " of sample " + std::to_string(s);
        for (int g = 1; g <= dimension_counts.ngeom(s); ++g) {
            const std::string of_spectrum = of_sample + ", spectrum " + std::to_string(g);
            check(std::string(trim(batch_tables.spectrum_files(s, g))), "the data file" + of_spectrum, false);
            check(std::string(trim(batch_tables.geo_files(s, g))), "the geometry file" + of_spectrum, true);
        }
        check(std::string(trim(batch_tables.structure_files(s))), "the structure file" + of_sample, true);
        const std::string prf = std::string(trim(profile_file_name(options.batch_file, s)));
        if (platform::file_exists(prf)) check(prf, "the depth profile" + of_sample, true);
    }
    if (platform::file_exists("vyk.prf")) check("vyk.prf", "the depth profile", true);
}

}  // namespace

void read_batch() {
    Options& o = options;
    BatchTables& b = batch_tables;
    DimensionCounts& dc = dimension_counts;
    const std::string spx_name(trim(o.spx_file));
    const std::string batch_name(trim(o.batch_file));

    // The companion list must match the batch list sample by sample; otherwise it is made
    // anew as a copy, and front-end mode (which would read it) is switched off. The copy is
    // written once the list has been read and found to name no file that the run writes.
    bool copy_to_companion = false;
    if (!platform::file_exists(spx_name)) {
        copy_to_companion = true;
        if (o.frontend_flag) {
            screen(" SPX bath " + spx_name + " does not exist, created one equal to SPC " +
                   batch_name);
            o.frontend_flag = false;
        }
    } else {
        const ListCount spx = count_list(spx_name);
        const ListCount spc = count_list(batch_name);
        const int n_tab = static_cast<int>(b.ngeom_aux.size());
        for (int s = 1; s <= n_tab; ++s)
            b.ngeom_aux(s) = s <= static_cast<int>(spx.ngeom.size()) ? spx.ngeom[s - 1] : 0;
        if (!spx.valid || !spc.valid || spx.ngeom != spc.ngeom) {
            copy_to_companion = true;
            if (o.frontend_flag) {
                screen(" SPX bath " + spx_name +
                       " does not have the same number of samples or spectra as SPC " +
                       batch_name);
                o.frontend_flag = false;
            }
        }
    }

    TextReader in;
    if (o.frontend_flag) {
        if (!in.open(spx_name)) stop_run(" Problem with batch the file SPX: " + spx_name + " cannot be read");
    } else {
        if (!in.open(batch_name)) stop_run(" Problem with batch the file SPC: " + batch_name + " cannot be read");
    }

    // Reading pass. The tables were sized by the batch pre-scan; a list that has grown since
    // (the front end may write it) is refused rather than written past them.
    const int ns_tab = static_cast<int>(dc.ngeom.size());
    const int ng_tab = dc.ngeom_max;
    int nspec = 0;
    int line_number = 0;
    // A line that cannot be taken: the file and the line are named before the message, so that
    // a user of a long batch list finds it.
    const std::string read_name = o.frontend_flag ? spx_name : batch_name;
    auto line_error = [&](const std::string& message, const std::string& why = {}) {
        screen(" Batch file " + read_name + ", line " + std::to_string(line_number) + ": " +
               std::string(trim(shared_line.line_buffer)));
        if (!why.empty()) screen(why);
        stop_run(message);
    };
    while (read_line_buffer(in) == io_ok) {
        ++line_number;
        split_words();
        const BatchLine kind = classify_batch_line();
        if (kind == BatchLine::other) break;
        int g = 0;
        if (kind == BatchLine::geometry) {
            if (nspec == 0) stop_run(batch_error);
            g = dc.ngeom(nspec) + 1;
            if (g > max_geometries) stop_run("A maximum of 359 geometries per sample are allowed");
            if (g > ng_tab) stop_run(batch_error);
            dc.ngeom(nspec) = g;
            int l1 = 0, l2 = 0, l3 = 0;
            if (shared_line.nwords >= 4) {
                const std::string_view w4 = line_word(4);
                if (w4.find('(') != std::string_view::npos) {
                    l1 = l2 = link_number(w4);
                } else if (w4.find('<') != std::string_view::npos) {
                    l1 = l2 = l3 = link_number(w4);
                } else if (w4.find('{') != std::string_view::npos) {
                    l3 = link_number(w4);
                } else {
                    l2 = link_number(w4);
                }
                b.sample_linked(nspec) = true;
            }
            b.batch_link1(nspec, g) = l1;
            b.batch_link2(nspec, g) = l2;
            b.batch_link3(nspec, g) = l3;
        } else {
            ++nspec;
            if (nspec > max_samples) stop_run(" A maximum of 359 samples are allowed");
            if (nspec > ns_tab) stop_run(batch_error);
            b.sample_linked(nspec) = false;
            int count = 0;
            if (shared_line.nwords == 5 && read_list_str(line_word(5), count) != io_ok)
                line_error("Something wrong with the sample option in batch file");
            b.batch_sample_count(nspec) = count;
            g = 1;
            dc.ngeom(nspec) = 1;
            b.batch_link1(nspec, 1) = 0;
            b.batch_link2(nspec, 1) = 0;
            b.batch_link3(nspec, 1) = 0;
            if (!plain_name(4))
                line_error("Something wrong with a parameter file name in batch file",
                           plain_name_problem(4, "structure", ".str"));
            b.structure_files(nspec) = fixed(std::string(line_word(4)) + ".str", file_name_length);
        }

        if (shared_line.word_lengths[1] > file_name_length)
            line_error("Something wrong with a file name in batch file");
        b.spectrum_files(nspec, g) = fixed(line_word(1), file_name_length);
        float charge = 0.0f;
        if (read_list_str(line_word(2), charge) != io_ok)
            line_error("Something wrong with a charge in batch file");
        check_charge(charge);
        b.carga(nspec, g) = charge;
        if (!plain_name(3))
            line_error("Something wrong with a geometry file name in batch file",
                       plain_name_problem(3, "geometry", ".geo"));
        b.geo_files(nspec, g) = fixed(std::string(line_word(3)) + ".geo", file_name_length);
    }
    if (nspec < 1) stop_run(batch_error);
    in.close();
    run_state.nspec = nspec;
    check_links(nspec);
    check_inputs_not_written(nspec, batch_name, spx_name);
    if (copy_to_companion) copy_list_file(batch_name, spx_name);

    if (o.run_mode != simulate_mode) {
        screen(nspec == 1 ? std::string("Will fit 1 sample")
                          : " Will fit " + fmt_i(nspec, 3) + " samples");
    } else {
        screen(nspec == 1 ? std::string("Will generate spectra for 1 sample")
                          : " Will generate spectra for " + std::to_string(nspec) + " samples");
    }
}

void read_batch_repeat() {
    const std::string batch_name(trim(options.batch_file));
    if (platform::file_open_elsewhere(batch_name)) {
        platform::sleep_ms(50);
        if (platform::file_open_elsewhere(batch_name)) {
            screen_and_log("Batch file was already open, could not write");
            return;
        }
    }
    auto fail = [](const char* message) {
        log_line(message);
        stop_run(message);
    };
    TextReader in;
    if (!in.open(batch_name)) fail("Error on opening SPC for repeat calculation");
    const int s = run_state.current_sample;
    for (int k = 1; k < s; ++k)
        for (int g = 1; g <= dimension_counts.ngeom(k); ++g)
            if (in.skip_record() != io_ok) fail("Error on reading SPC for repeat calculation");
    for (int g = 1; g <= dimension_counts.ngeom(s); ++g) {
        if (read_line_buffer(in) != io_ok) fail("Error on reading SPC for repeat calculation");
        split_words();
        float charge = 0.0f;
        if (read_list_str(line_word(2), charge) != io_ok)
            fail("Error with a charge in batch file for repeat calculation");
        check_charge(charge);
        batch_tables.carga(s, g) = charge;
        model.geo.exp_par(ExpPar::yield_factor, g) =
            model.geo.omega(g) * model.pile.live_real(g) * charge;
    }
    in.close();
}

}  // namespace vyk
