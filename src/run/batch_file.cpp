#include "run/batch_file.hpp"

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "model/file_names.hpp"
#include "input/prescan_geometry.hpp"
#include "input/prescan_structure.hpp"
#include "model/output_kinds.hpp"
#include "model/sample_model.hpp"
#include "output/output_names.hpp"
#include "platform/platform.hpp"
#include "model/run_settings.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/decimal_comma.hpp"
#include "util/messages.hpp"
#include "util/value_domain.hpp"

namespace vyk {

namespace {

const char* const batch_error = "Something is wrong with the batch file";
const char* const link_error = "Something wrong with a link in batch file";

// A spectrum's charge scales its whole simulation: a negative or non-finite one gives no
// spectrum that could be fitted, and one written with a decimal comma would be cut at the
// comma. It is word 2 of the batch line just split.
void check_charge(float charge) {
    refuse_decimal_comma(line_word(2), shared_line.origin);
    require_value(at_least(0), charge, "charge", shared_line.origin);
}

// Why word k of the batch line just split cannot name a file: a NUL byte would end the name
// where the system reads it, so that another file ("dem" for "dem\0o.dat") would be opened.
std::string nul_in_name(int k, const char* what) {
    const std::string w = whole_line_word(k);
    if (w.find('\0') == std::string::npos) return {};
    // The message shows the byte as ^@, as in the line it quotes.
    return " Word " + std::to_string(k) + " (" + w + "), the " + what +
           " file's name, holds a NUL byte, which no file name can hold";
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
        split_batch_words();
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

// A file-name word that the program extends by an extension (".str", ".geo"): no "." of its
// own, and the name with its extension no longer than a file name can be.
bool plain_name(int k, std::string_view extension) {
    return shared_line.word_lengths[k] + static_cast<int>(extension.size()) <= file_name_length &&
           line_word(k).find('.') == std::string_view::npos;
}

// The words of a name longer than a file name can be: the whole name and the limit.
std::string long_name_problem(int k, const char* what, const std::string& name) {
    return " Word " + std::to_string(k) + ", the " + what + " file's name " + name + ", has " +
           std::to_string(name.size()) + " characters; a file name has at most " + std::to_string(file_name_length);
}

// Why word k (the geometry or structure name, `what`) is no plain name.
std::string plain_name_problem(int k, const char* what, const char* extension) {
    const std::string w = whole_line_word(k);
    if (w.find('.') != std::string::npos)
        return " Word " + std::to_string(k) + " (" + w + ") must be the " + what +
               " file's name without its extension " + extension + " and without \".\"";
    return long_name_problem(k, what, w + extension);
}

// Link number of a fourth word: the integer between its first and its last character.
// The geometry number between the first and the last character of a link word; false when
// there is none.
bool link_number(std::string_view word, int& n) {
    n = 0;
    if (word.size() < 3 || read_list_str(word.substr(1, word.size() - 2), n) != io_ok) return false;
    refuse_decimal_comma(word.substr(1, word.size() - 2), shared_line.origin);
    return true;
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
                std::string why;
                if (n < 1 || n > ng)
                    why = "the sample has geometries 1 to " + std::to_string(ng);
                else if (n == g)
                    why = "it links the spectrum to itself";
                else if (table == &b.batch_link1 && n > g)
                    why = "a spectrum is added into an earlier one";
                if (why.empty()) continue;
                const std::string line = batch_line_of(s, g);
                screen(" Spectrum " + std::to_string(g) + " of sample " + std::to_string(s) +
                       (line.empty() ? std::string() : " (" + line + ")") + " links to geometry " +
                       std::to_string(n) + ": " + why);
                stop_run(link_error);
            }
        }
    }
}

// A file the run will read, what it is for the message, and the output of this run whose name
// it may have: a file the run reads and then writes anew under the same name (the fitted
// geometry and structure that the companion list names, the sample's depth profile).
struct KnownInput {
    std::string name, what;
    std::optional<OutputNameParts> rewritten_as;
};

// The option and switch files in the working folder that the run reads, those that are there.
std::vector<std::pair<std::string, std::string>> option_files() {
    const std::pair<const char*, const char*> all[] = {
        {"vyk.ord", "the run-order file"},          {"vyk.tcn", "the fit-control file"},
        {"mcmc.bi", "the settings of the Bayesian analysis"}, {"iseed", "the seeds of the random generator"},
        {"pileoff", "the switch file pileoff"},     {"pilespeed", "the switch file pilespeed"},
        {"non_ruth.cor", "the list of non-Rutherford correction files"},
        {talk_w_file, talk_w_role},                 {"xdmin.txt", "the file xdmin.txt"},
    };
    std::vector<std::pair<std::string, std::string>> r;
    for (const auto& [file, what] : all)
        if (platform::file_exists(file)) r.emplace_back(file, what);
    return r;
}

// Every file the run will read, noted before its first write: the batch list, the option files,
// and per sample its data, geometry, structure and profile files.
std::vector<KnownInput> note_run_inputs(int nspec, const std::string& batch_name) {
    std::vector<KnownInput> inputs;
    auto note = [&inputs](const std::string& given, const std::string& what,
                          std::optional<OutputNameParts> rewritten_as = std::nullopt) {
        if (given.empty()) return;
        const std::string name = platform::native_path(given);
        platform::note_file_to_read(name, what);
        inputs.push_back({name, what, rewritten_as});
    };
    auto own = [](OutputKind k, int s, int g = -1) {
        OutputNameParts p;
        p.kind = k;
        p.sample = s;
        p.spectrum = g;
        return std::optional<OutputNameParts>(p);
    };
    // The files that a geometry, structure or profile file names, read once per file however
    // many samples use it.
    std::set<std::string> scanned;
    auto note_named = [&](const std::vector<platform::InputFile>& files) {
        for (const platform::InputFile& f : files) note(f.name, f.what);
    };
    note(batch_name, "the batch list");
    for (const auto& [file, what] : option_files()) note(file, what);
    for (int s = 1; s <= nspec; ++s) {
        const std::string of_sample = " of sample " + std::to_string(s);
        for (int g = 1; g <= dimension_counts.ngeom(s); ++g) {
            const std::string of_spectrum = of_sample + ", spectrum " + std::to_string(g);
            note(std::string(trim(batch_tables.spectrum_files(s, g))), "the data file" + of_spectrum);
            const std::string geo(trim(batch_tables.geo_files(s, g)));
            note(geo, "the geometry file" + of_spectrum, own(OutputKind::fitted_geometry, s, g));
            if (scanned.insert(geo).second)
                note_named(geometry_named_files(geo, " of geometry " + geo + ", sample " + std::to_string(s)));
        }
        const std::string str(trim(batch_tables.structure_files(s)));
        note(str, "the structure file" + of_sample, own(OutputKind::fitted_structure, s));
        if (scanned.insert(str).second)
            note_named(structure_named_files(str, " of structure " + str + ", sample " + std::to_string(s)));
        const std::string prf(trim(profile_file_name(options.batch_file, s)));
        // Under selection p or f the sample's profile is read, and written anew by the results.
        if (options.sample_prf_flag && platform::file_exists(prf)) {
            note(prf, "the depth profile" + of_sample, own(OutputKind::depth_profile, s));
            note_named(profile_named_files(prf, " of depth profile " + prf));
        }
    }
    if (platform::file_exists("vyk.prf")) {
        note("vyk.prf", "the depth profile");
        note_named(profile_named_files("vyk.prf", " of depth profile vyk.prf"));
    }
    return inputs;
}

// The elements of each sample's structure file, as the sample's own pre-scan counts them (the
// compound table and the aliases applied), each file scanned once and only when asked. What
// the pre-scan sets is put back as it was; the sample's pre-scan sets it again when the sample
// is run. A file that the pre-scan refuses counts as holding as many elements as the list can:
// its sample ends the run with that refusal when it comes to it.
class StructureElements {
public:
    int operator()(int sample) {
        const std::string file(trim(batch_tables.structure_files(sample)));
        if (const auto at = counted_.find(file); at != counted_.end()) return at->second;
        const int n = count(sample);
        counted_.emplace(file, n);
        return n;
    }

private:
    static int count(int sample) {
        RunState& rs = run_state;
        DimensionCounts& dc = dimension_counts;
        const int saved_sample = rs.current_sample, saved_nmols = dc.nmols, saved_nels = dc.nels;
        const ElementList saved_list = element_list;
        const StructureSwitches saved_switches = structure_switches;
        rs.current_sample = sample;
        int n = max_elements;
        try {
            prescan_str();
            n = dc.nels;
        } catch (const RunStop&) {
            model.mol.flag_alias.release();
            model.mol.iel_alias.release();
            model.text.mol_text_alias.release();
        }
        rs.current_sample = saved_sample;
        dc.nmols = saved_nmols;
        dc.nels = saved_nels;
        element_list = saved_list;
        structure_switches = saved_switches;
        return n;
    }
    std::map<std::string, int> counted_;
};

// No file the run will read may be one that it writes: a data file named as a sample's fitted
// spectrum would have the measured spectrum overwritten by the fit, a geometry file that is a
// link to the log would be emptied when the log is opened. The run ends before anything is
// written when an input has the name of an output the run may write for this batch (of any
// kind, whatever the technique), or when an output that exists is an input under another name
// or through a link. A file the run reads and writes anew may have its own output's name.
// Each name is read once against the output patterns.
void check_inputs_not_written(int nspec, const std::string& batch_name, const std::string& spx_name) {
    namespace fs = std::filesystem;
    const std::vector<KnownInput> inputs = note_run_inputs(nspec, batch_name);
    std::vector<int> spectra(static_cast<std::size_t>(nspec), 0);
    for (int s = 1; s <= nspec; ++s)
        if (options.sample_flags(s) == 1) spectra[static_cast<std::size_t>(s - 1)] = dimension_counts.ngeom(s);
    const BatchOutputs outputs(options.batch_file, trim(options.nonruth_file), std::move(spectra),
                               StructureElements{});

    // Names compared as the platform's one notion of the same file has them: the outputs are
    // written in the working folder under their bare names.
    const fs::path here = fs::path(platform::current_folder());
    const platform::FileIdentity companion = platform::file_identity(spx_name);
    const auto refuse = [&batch_name](const KnownInput& in, const std::string& out_name, const std::string& out_what) {
        stop_run(" Batch file " + batch_name + ": " + in.what + " (" + in.name + ") would be overwritten by " +
                 out_what + " (" + out_name + ") that the run writes; give the input another name");
    };
    const auto rewritten = [](const KnownInput& in, const OutputNameParts& out) {
        return in.rewritten_as && in.rewritten_as->kind == out.kind && in.rewritten_as->sample == out.sample &&
               in.rewritten_as->spectrum == out.spectrum;
    };

    // An input under an output's name.
    for (const KnownInput& in : inputs) {
        const platform::FileIdentity id = platform::file_identity(in.name);
        if (platform::same_file(id, companion)) refuse(in, spx_name, "the batch companion list");
        const fs::path p(id.path);
        if (p.parent_path() != here) continue;
        const std::string file = p.filename().string();
        const std::optional<OutputNameParts> out = outputs.parts(file);
        if (!out) continue;
        if (!rewritten(in, *out)) refuse(in, file, BatchOutputs::what(*out));
        // Read under its own output's name and written anew (the fitted files that the
        // companion list names, the sample's profile): the writer may replace it.
        platform::note_file_rewritten(in.name);
    }
    // An output that exists and is an input under another name or through a link.
    const auto find_input = [&inputs](const std::string& name) -> const KnownInput* {
        for (const KnownInput& in : inputs)
            if (in.name == name) return &in;
        return nullptr;
    };
    const auto check_output = [&](const std::string& out_name, const std::string& out_what,
                                  const std::optional<OutputNameParts>& out) {
        const std::optional<platform::InputFile> at = platform::input_file_at(out_name);
        if (!at) return;
        const KnownInput* in = find_input(at->name);
        // Read under its own output's name (not through a link): the writer may replace it.
        if (in && out && rewritten(*in, *out) &&
            platform::file_identity(in->name).path == platform::file_identity(out_name).path)
            return;
        refuse(in ? *in : KnownInput{at->name, at->what, std::nullopt}, out_name, out_what);
    };
    check_output(spx_name, "the batch companion list", std::nullopt);
    for (const std::string& file : platform::folder_entries(""))
        if (const std::optional<OutputNameParts> out = outputs.parts(file))
            check_output(file, BatchOutputs::what(*out), out);
}

// Whether the companion list is to be made anew as a copy of the batch list: it must match
// the list sample by sample. Where it does not, front-end mode (which would read it) is
// switched off. The spectra per sample of the companion are kept in ngeom_aux.
bool companion_to_copy(const std::string& spx_name, const std::string& batch_name) {
    Options& o = options;
    if (!platform::file_exists(spx_name)) {
        if (o.frontend_flag) {
            screen(" SPX bath " + spx_name + " does not exist, created one equal to SPC " +
                   batch_name);
            o.frontend_flag = false;
        }
        return true;
    }
    BatchTables& b = batch_tables;
    const ListCount spx = count_list(spx_name);
    const ListCount spc = count_list(batch_name);
    const int n_tab = static_cast<int>(b.ngeom_aux.size());
    for (int s = 1; s <= n_tab; ++s)
        b.ngeom_aux(s) = s <= static_cast<int>(spx.ngeom.size()) ? spx.ngeom[s - 1] : 0;
    if (spx.valid && spc.valid && spx.ngeom == spc.ngeom) return false;
    if (o.frontend_flag) {
        screen(" SPX bath " + spx_name +
               " does not have the same number of samples or spectra as SPC " + batch_name);
        o.frontend_flag = false;
    }
    return true;
}

// The reading pass over a batch list: the list's name, the line being read, the samples so
// far. The tables were sized by the batch pre-scan; a list that has grown since (the front end
// may write it) is refused rather than written past them.
struct BatchReading {
    std::string file;
    int line_number = 0;
    int nspec = 0;
    int ns_tab = static_cast<int>(dimension_counts.ngeom.size());
    int ng_tab = dimension_counts.ngeom_max;

    // A line that cannot be taken: the file and the line are named before the message, so
    // that a user of a long batch list finds it.
    // What is wrong with the line, when it is said, stands on the line that names it:
    // " Batch file demo.spc, line 1 (demo.dat 10.0 demo.geo demo): word 3 (demo.geo) must ...".
    [[noreturn]] void line_error(const std::string& message, const std::string& why = {}) const {
        const std::string place = " Batch file " + file + ", line " + std::to_string(line_number);
        const std::string text(trim(shared_line.line_buffer));
        if (why.empty()) {
            screen(place + ": " + text);
        } else {
            std::string w(trim(why));
            if (w.starts_with("Word ")) w[0] = 'w';
            screen(place + " (" + text + "): " + w);
        }
        stop_run(message);
    }
};

// A geometry line: one more spectrum of the current sample, with its links (word 4) to
// other geometries of the sample. Returns the spectrum's number within the sample.
int read_geometry_line(const BatchReading& r) {
    BatchTables& b = batch_tables;
    DimensionCounts& dc = dimension_counts;
    const int nspec = r.nspec;
    if (nspec == 0) stop_run(batch_error);
    const int g = dc.ngeom(nspec) + 1;
    if (g > max_geometries) stop_run("A maximum of 359 geometries per sample are allowed");
    if (g > r.ng_tab) stop_run(batch_error);
    dc.ngeom(nspec) = g;
    int l1 = 0, l2 = 0, l3 = 0;
    if (shared_line.nwords >= 4) {
        const std::string_view w4 = line_word(4);
        int n = 0;
        if (!link_number(w4, n))
            r.line_error(link_error, " " + std::string(w4) +
                                         " holds no whole geometry number between its first "
                                         "and last characters");
        if (w4.find('(') != std::string_view::npos) {
            l1 = l2 = n;
        } else if (w4.find('<') != std::string_view::npos) {
            l1 = l2 = l3 = n;
        } else if (w4.find('{') != std::string_view::npos) {
            l3 = n;
        } else {
            l2 = n;
        }
        b.sample_linked(nspec) = true;
    }
    b.batch_link1(nspec, g) = l1;
    b.batch_link2(nspec, g) = l2;
    b.batch_link3(nspec, g) = l3;
    return g;
}

// A sample line: a new sample, its option count (word 5) and its structure file (word 4),
// and its first spectrum. Returns that spectrum's number, 1.
int read_sample_line(BatchReading& r) {
    BatchTables& b = batch_tables;
    const int nspec = ++r.nspec;
    if (nspec > max_samples) stop_run(" A maximum of 359 samples are allowed");
    if (nspec > r.ns_tab) stop_run(batch_error);
    b.sample_linked(nspec) = false;
    int count = 0;
    if (shared_line.nwords == 5 && read_list_str(line_word(5), count) != io_ok)
        r.line_error("Something wrong with the sample option in batch file");
    if (shared_line.nwords == 5) refuse_decimal_comma(line_word(5), shared_line.origin);
    b.batch_sample_count(nspec) = count;
    dimension_counts.ngeom(nspec) = 1;
    b.batch_link1(nspec, 1) = 0;
    b.batch_link2(nspec, 1) = 0;
    b.batch_link3(nspec, 1) = 0;
    if (!plain_name(4, ".str"))
        r.line_error("Something wrong with a parameter file name in batch file",
                     plain_name_problem(4, "structure", ".str"));
    b.structure_files(nspec) = fixed(std::string(line_word(4)) + ".str", file_name_length);
    return 1;
}

// The words every spectrum line holds, sample line or geometry line: the data file (word 1),
// the charge (word 2) and the geometry file (word 3) of spectrum g of the current sample.
void read_spectrum_words(const BatchReading& r, BatchLine kind, int g) {
    BatchTables& b = batch_tables;
    const int nspec = r.nspec;
    if (shared_line.word_lengths[1] > file_name_length)
        r.line_error("Something wrong with a file name in batch file",
                     long_name_problem(1, "data", whole_line_word(1)));
    static constexpr std::pair<int, const char*> names[] = {
        {1, "data"}, {3, "geometry"}, {4, "structure"}};
    for (const auto& [k, what] : names) {
        if (k == 4 && kind != BatchLine::sample) continue;
        if (const std::string why = nul_in_name(k, what); !why.empty())
            r.line_error("Something wrong with a file name in batch file", why);
    }
    b.batch_lines(nspec, g) = r.line_number;
    b.spectrum_files(nspec, g) = fixed(line_word(1), file_name_length);
    float charge = 0.0f;
    if (read_list_str(line_word(2), charge) != io_ok)
        r.line_error("Something wrong with a charge in batch file");
    check_charge(charge);
    b.carga(nspec, g) = charge;
    if (!plain_name(3, ".geo"))
        r.line_error("Something wrong with a geometry file name in batch file",
                     plain_name_problem(3, "geometry", ".geo"));
    b.geo_files(nspec, g) = fixed(std::string(line_word(3)) + ".geo", file_name_length);
}

// Reads the spectrum lines of the open list named file, up to the first line that is none.
// Returns the number of samples; a list without one ends the run.
int read_batch_lines(TextReader& in, const std::string& file) {
    BatchReading r;
    r.file = file;
    while (read_line_buffer(in) == io_ok) {
        ++r.line_number;
        split_batch_words();
        const BatchLine kind = classify_batch_line();
        if (kind == BatchLine::other) break;
        const int g = kind == BatchLine::geometry ? read_geometry_line(r) : read_sample_line(r);
        read_spectrum_words(r, kind, g);
    }
    if (r.nspec < 1) stop_run(batch_error);
    return r.nspec;
}

}  // namespace

void read_batch() {
    Options& o = options;
    const std::string spx_name(trim(o.spx_file));
    const std::string batch_name(trim(o.batch_file));

    // The copy is written once the list has been read and found to name no file that the run
    // writes.
    const bool copy_to_companion = companion_to_copy(spx_name, batch_name);

    TextReader in;
    if (o.frontend_flag) {
        if (!in.open(spx_name)) stop_run(" Problem with batch the file SPX: " + spx_name + " cannot be read");
    } else {
        if (!in.open(batch_name)) stop_run(" Problem with batch the file SPC: " + batch_name + " cannot be read");
    }
    const std::string read_name = o.frontend_flag ? spx_name : batch_name;
    batch_tables.list_read = read_name;
    const int nspec = read_batch_lines(in, read_name);
    in.close();
    run_state.nspec = nspec;
    check_links(nspec);
    // The companion list is read (above, and again by a fit run) and written anew.
    platform::note_file_rewritten(spx_name);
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
        split_batch_words();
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
