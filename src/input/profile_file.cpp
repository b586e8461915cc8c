#include "input/profile_file.hpp"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "input/clamp_inclusions.hpp"
#include "input/geometry_record.hpp"
#include "input/layer_distribution.hpp"
#include "input/normalise_structure.hpp"
#include "input/structure_file.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "platform/platform.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "model/file_names.hpp"
#include "util/decimal_comma.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"
#include "util/open_problem.hpp"
#include "util/table_reader.hpp"
#include "util/value_domain.hpp"

namespace vyk {

ProfileSettings profile_settings;

void reset_profile_settings() { profile_settings = ProfileSettings{}; }

namespace {

constexpr const char* ord_file = profile_options_file;

struct ProfileShape {
    int nmols = 0;
    bool inclusions = false;  // the structure's last entry is a sphere or cylinder entry
    int line_mode = 0;        // structure_line_mode: 0 or 1 (other values read no layer line)
};

ProfileShape profile_shape() {
    ProfileShape p;
    p.nmols = dimension_counts.nmols;
    p.inclusions = structure_switches.flag_sphere || structure_switches.flag_cylinder;
    p.line_mode = structure_settings.structure_line_mode;
    return p;
}

// After the n layers of the count a line of layer numbers (a thickness and one amount per
// molecule) is a layer the count leaves out: the profile would be simulated without it.
void refuse_uncounted_layer(const std::string& line, long line_number, int n, const ProfileShape& p,
                            const std::string& name) {
    // The line's words as the layer lines' reader splits them ("100000,0,1" is three).
    if (leading_numbers(line) < static_cast<std::size_t>(1 + p.nmols)) return;
    screen_and_log(" Error while reading prf file " + name + ": its first line gives " +
                   std::to_string(n) + (n == 1 ? " layer" : " layers") + ", but line " +
                   std::to_string(line_number) + " (" + std::string(trim(line)) +
                   ") holds one more: give the count of the layers the file lists");
    stop_run(" ");
}

// The default profile: ten layers of 1000 and a thick last one of 100000, every molecule at
// the same concentration, no inclusions and no roughness. With inclusions each line carries
// an inclusion fraction 0 with its switch 0, so that the file reads back in its own form.
void write_default_profile(const std::string& name, const ProfileShape& p) {
    TextWriter out;
    open_output_or_stop(out, name);
    model.lay.nlayers(1) = 11;
    out.write_record(list_item(11));
    for (int i = 1; i <= 11; ++i) {
        Formatted line = i <= 10 ? "1000" : "100000";
        for (int k = 1; k <= p.nmols; ++k) line += " 1";
        if (p.inclusions) line += " 0 0";
        if (p.line_mode != 0) line += " 0 0";
        out.write_record(line);
    }
    normalise_structure();
    out.close();
}

// A fit switch of a layer's quantity: 0 (kept) or 1 (fitted).
ValueDomain fit_switch() { return within(0, 1).whole(); }

// A layer is a point of the layout: a thickness and a concentration per molecule (each 0 or
// more; concentrations are normalised after the reading), with inclusions the inclusion
// fraction (brought into 0..1 later, with a message) and its fit switch, and in line mode 1
// the roughness (0 or more) and its fit switch. The layer's values are read free-format:
// words after them are a note ("100000 0 1 substrate"), and in line mode 0 they may run on
// over the following lines ("100 1", then "0"). A number after them is refused: two layers
// joined would otherwise lose the second without a word where the file goes on after it.
TableLayout layer_layout(const ProfileShape& p, int i, bool roughness) {
    const std::string layer = "layer " + std::to_string(i) + " ";
    TableLayout layout{"profile's layer lines", {{layer + "thickness", at_least(0)}}};
    for (int k = 1; k <= p.nmols; ++k)
        layout.columns.push_back({layer + "concentration of molecule " + std::to_string(k), at_least(0)});
    if (p.inclusions) {
        layout.columns.push_back({layer + "inclusion fraction", finite_number()});
        layout.columns.push_back({layer + "fit switch of the inclusion fraction", fit_switch(), TableNumber::integer});
    }
    if (roughness) {
        layout.columns.push_back({layer + "roughness", at_least(0)});
        layout.columns.push_back({layer + "fit switch of the roughness", fit_switch(), TableNumber::integer});
    }
    layout.run_on = p.line_mode == 0;
    layout.comment_after = true;
    return layout;
}

// The numbers of a layer's point into the profile arrays, from its thickness on: the
// thickness, the concentrations and, with inclusions, the inclusion fraction and its switch.
// Returns the index of the next number.
std::size_t store_layer_values(const std::vector<double>& v, int i, const ProfileShape& p) {
    LayerArrays& la = model.lay;
    RoughnessArrays& ra = model.rough;
    std::size_t at = 0;
    la.thick(i, 1) = static_cast<float>(v[at++]);
    for (int k = 1; k <= p.nmols; ++k) la.layer_comp(k, i, 1) = static_cast<float>(v[at++]);
    if (p.inclusions) {
        ra.fvol_sphere(i) = static_cast<float>(v[at++]);
        ra.fit_fvol(i) = static_cast<int>(v[at++]);
    }
    return at;
}

// The line at `at` begins with a word that is no number where the layout's first number stands.
[[noreturn]] void refuse_first_word(const InputPlace& at, const TableLayout& layout) {
    const TableColumn& first = layout.columns.front();
    refuse_at(at, first.what + " " + std::string(first_table_word(at.text)) + " cannot be used (" +
                      first.domain.rule() + ")");
}

// Where word k (1 = the first) of the line begins, its words separated by blanks and tabs as
// the shared line's words are.
std::size_t word_start(const std::string& line, int k) {
    std::size_t at = 0;
    for (int w = 1;; ++w) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string::npos || w == k) return at == std::string::npos ? line.size() : at;
        at = line.find_first_of(" \t", at);
        if (at == std::string::npos) return line.size();
    }
}

std::string layer_wanted(int i) {
    return "layer " + std::to_string(i) + " of the " + std::to_string(model.lay.nlayers(1)) +
           " its first line counts";
}

// Line mode 0: the layer's point.
void read_layer_values(TableReader& table, int i, const ProfileShape& p) {
    std::vector<double> v;
    table.require(layer_layout(p, i, false), v, layer_wanted(i));
    store_layer_values(v, i, p);
}

// Line mode 1: a layer's line holds its roughness as a number, or in its place the name of a
// layer distribution file (a word that is no number), which is then read for the layer with
// the roughness 0. The numbers around the name are read by the same layout as the numbers of
// a line with a roughness value.
void read_layer_line(TextReader& in, int i, const ProfileShape& p) {
    std::string line;
    do {
        if (in.read_record(line) != io_ok) {
            const long n = in.record_number();
            refuse_at(InputPlace{in.path(), 0, ""}, "the file ends after line " + std::to_string(n) + ", before " +
                                                        layer_wanted(i));
        }
    } while (line.find_first_not_of(" \t") == std::string::npos);
    const InputPlace at{in.path(), in.record_number(), line};
    const TableLayout with_value = layer_layout(p, i, true);
    const std::size_t rough = with_value.columns.size() - 2;  // the roughness column

    set_line_buffer(line);
    split_words();
    const int word = static_cast<int>(rough) + 1;
    double x = 0;
    const bool named_file = shared_line.nwords >= word && !table_number(line_word(word), true, x);
    RoughnessArrays& ra = model.rough;
    std::vector<double> v;
    if (!named_file) {
        if (read_table_line(line, with_value, at, v) != TableLine::point) refuse_first_word(at, with_value);
        const std::size_t next = store_layer_values(v, i, p);
        ra.roughpar(1, i) = static_cast<float>(v[next]);
        ra.fit_roughpar(1, i) = static_cast<int>(v[next + 1]);
        return;
    }

    // The words before the name and the switch after it, each read as a point of its layout
    // (the place names the whole line).
    const std::string name = file_name_word(word, at.file, "roughness distribution file name");
    const std::string written = whole_line_word(word);
    const std::size_t name_at = word_start(line, word);
    const TableLayout before = layer_layout(p, i, false);
    if (read_table_line(line.substr(0, name_at), before, at, v) != TableLine::point) refuse_first_word(at, before);
    store_layer_values(v, i, p);
    const std::string problem = open_problem(platform::native_path(std::string(trim(name))));
    if (!problem.empty())
        refuse_at(at, "layer " + std::to_string(i) + " roughness " + written +
                          " is no number, and no layer distribution file of that name can be read (it " +
                          problem + ")");
    TableLayout after{"profile's layer lines",
                      {{"layer " + std::to_string(i) + " fit switch of the roughness", fit_switch(), TableNumber::integer}}};
    after.comment_after = true;
    const std::string rest = line.substr(name_at + written.size());
    const TableLine kind = read_table_line(rest, after, at, v);
    if (kind != TableLine::point)
        refuse_at(at, kind == TableLine::blank
                          ? "the fit switch of the roughness of layer " + std::to_string(i) + " is missing after " + written
                          : "layer " + std::to_string(i) + " fit switch of the roughness " + std::string(first_table_word(rest)) +
                                " cannot be used (" + fit_switch().rule() + ")");
    ra.file_roughdist(i) = name;
    ra.fit_roughpar(1, i) = static_cast<int>(v[0]);
    ra.roughpar(1, i) = 0.0f;
    read_roughdist(i);
}

// The fit switches of layer i in the options file: the thickness's, one per molecule, the
// inclusion fraction's with inclusions and the roughness's in line mode 1, each 0 or 1, read
// free-format: they may run on over the following lines, and words after them are a note.
TableLayout switch_layout(const ProfileShape& p, int i) {
    const std::string layer = "layer " + std::to_string(i) + " ";
    TableLayout layout{"options file", {{layer + "fit switch of the thickness", fit_switch(), TableNumber::integer}}};
    for (int k = 1; k <= p.nmols; ++k)
        layout.columns.push_back(
            {layer + "fit switch of molecule " + std::to_string(k), fit_switch(), TableNumber::integer});
    if (p.inclusions) layout.columns.push_back({layer + "fit switch of the inclusion fraction", fit_switch(), TableNumber::integer});
    if (p.line_mode == 1)
        layout.columns.push_back({layer + "fit switch of the roughness", fit_switch(), TableNumber::integer});
    layout.run_on = true;
    layout.comment_after = true;
    return layout;
}

// Reads the options file; false when it must be written anew: it does not exist or is empty,
// its first line marks it "auto" (the form the program writes), or its first line counts
// other layers than the profile. A first line that gives no count of 1 or more, or numbers
// after its count (a layer's switches where the count line was lost), ends the run naming it.
// A file that counts the profile's layers holds the user's own switches: its first word is the
// count, then the switches of each layer, on one line as the program writes them or run on
// over lines; a damaged line (a switch that is not 0 or 1, a word where a switch stands, two
// layers joined, a layer missing or one more than the count) ends the run naming the file and
// the line, since writing the file anew would drop the user's switches without a word.
bool read_options_file(int n, const ProfileShape& p) {
    FitVariants& fv = model.fitv;
    RoughnessArrays& ra = model.rough;
    TextReader in;
    if (!in.open(ord_file)) return false;
    std::string first;
    if (in.read_record(first) != io_ok) return false;
    set_line_buffer(first);
    split_words();
    if (shared_line.nwords >= 2 && line_word(2).starts_with("auto")) return false;
    const InputPlace at{in.path(), in.record_number(), first};
    TableLayout count_layout{"options file's first line", {{"layer count", integer_number(), TableNumber::integer}}};
    count_layout.more_numbers = true;
    count_layout.comment_after = true;
    std::vector<double> v;
    const TableLine kind = read_table_line(first, count_layout, at, v);
    if (kind == TableLine::text) refuse_first_word(at, count_layout);
    const std::string count_rule = "the count of the profile's layers, with the word auto after it where the "
                                   "program is to write the file anew";
    if (kind == TableLine::blank) refuse_at(at, "the first line holds no layer count (" + count_rule + ")");
    // A first line of several numbers is a line of a layer's switches where the count should
    // stand (the count line lost), and a count below 1 counts no profile: the file cannot be
    // read, and writing it anew would drop the user's switches.
    if (const std::size_t numbers = leading_numbers(first); numbers > 1)
        refuse_at(at, "the first line holds " + std::to_string(numbers) + " numbers where it gives the layer count "
                      "alone (" + count_rule + "): it reads as a line of a layer's switches, the count line lost; "
                      "the file is not written anew, which would drop its switches");
    if (v[0] < 1)
        refuse_at(at, "layer count " + std::string(first_table_word(first)) + " cannot be used (" + count_rule +
                          ", 1 or more); the file is not written anew, which would drop its switches");
    if (static_cast<int>(v[0]) != n) return false;

    TableReader table(in);
    for (int i = 1; i <= n; ++i) {
        table.require(switch_layout(p, i), v,
                      "the switches of layer " + std::to_string(i) + " of the " + std::to_string(n) +
                          " its first line counts",
                      true);
        std::size_t k = 0;
        fv.fit_thick_layer(i) = static_cast<int>(v[k++]);
        for (int m = 1; m <= p.nmols; ++m) fv.fit_amnt_layer(m, i) = static_cast<int>(v[k++]);
        if (p.inclusions) ra.fit_fvol_options(i) = static_cast<int>(v[k++]);
        if (p.line_mode == 1) ra.fit_rough_options(i) = static_cast<int>(v[k++]);
    }
    if (table.next(switch_layout(p, n + 1), v))
        refuse_at(table.place(), "its first line counts " + std::to_string(n) + (n == 1 ? " layer" : " layers") +
                                     ", and this line holds the switches of one more: give the count of the "
                                     "layers the file lists");
    return true;
}

// Writes the options file from the profile just read, marked "auto".
void write_options_file(int n, const ProfileShape& p) {
    FitVariants& fv = model.fitv;
    RoughnessArrays& ra = model.rough;
    TextWriter out;
    open_output_or_stop(out, ord_file);
    out.write_record(fmt_i(n, 3) + " auto");
    for (int i = 1; i <= n; ++i) {
        if (p.inclusions) ra.fit_fvol(i) = (ra.fvol_sphere(i) > 0.0f && ra.fit_fvol(i) != 0) ? 1 : 0;
        if (p.line_mode == 1) ra.fit_roughpar(1, i) = ra.fit_roughpar(1, i) != 0 ? 1 : 0;
        Formatted line = fmt_i(1, 2);
        for (int k = 1; k <= p.nmols; ++k) {
            fv.fit_amnt_layer(k, i) = model.lay.layer_comp(k, i, 1) > 0.0f ? 1 : 0;
            line += " " + fmt_i(fv.fit_amnt_layer(k, i), 1);
        }
        if (p.inclusions) line += " " + fmt_i(ra.fit_fvol(i), 1);
        if (p.line_mode == 1) line += " " + fmt_i(ra.fit_roughpar(1, i), 1);
        out.write_record(line);
    }
    for (int i = fv.fit_thick_layer.lbound(1); i <= fv.fit_thick_layer.ubound(1); ++i)
        fv.fit_thick_layer(i) = 1;
    out.close();
    model.flag_prf_ord = true;
}

void set_all_fit_switches() {
    model.fitv.fit_thick_layer.fill(1);
    model.fitv.fit_amnt_layer.fill(1);
}

}  // namespace

void read_profile() {
    ProfileSettings& ps = profile_settings;
    LayerArrays& la = model.lay;
    RoughnessArrays& ra = model.rough;
    const ProfileShape p = profile_shape();

    // Name.
    if (options.sample_prf_flag) {
        ps.prf_file = fixed(profile_file_name(options.batch_file, run_state.current_sample), 12);
        screen_and_log(" Reading initial/simulated depth profile from " + fixed(ps.prf_file, 9));
    } else {
        ps.prf_file = fixed("vyk.prf", 12);
        screen_and_log(" Reading initial/simulated depth profile from vyk.prf");
    }
    const std::string name(trim(ps.prf_file));

    // The front end may be writing it.
    if (platform::file_open_elsewhere(name)) {
        platform::sleep_ms(100);
        if (platform::file_open_elsewhere(name)) {
            screen_and_log("Profile file was already open, could not write");
            return;
        }
    }

    // Only a profile that does not exist is made; a folder or a file that cannot be read
    // under its name is named as what it is.
    std::string problem = open_problem(name);
    if (problem == "does not exist") {
        screen_and_log(" File " + name + " did not exist, created by VYK");
        write_default_profile(name, p);
        problem = open_problem(name);
    }

    ps.prf_rough_from_ord = true;
    TextReader in;
    if (!problem.empty() || !in.open(name)) {
        screen_and_log(" Profile file " + name + " " + (problem.empty() ? "cannot be read" : problem));
        stop_run(" ");
    }

    // The count line: the number of layers, words after it not read.
    TableReader table(in);
    std::vector<double> count;
    TableLayout count_layout{"profile's count line", {{"layer count", integer_number(), TableNumber::integer}}};
    count_layout.comment_after = true;
    table.require(count_layout, count, "the layer count");
    const int n = static_cast<int>(count[0]);
    // No sample is made of no layer: a simulation would give empty spectra and a fit would
    // have nothing to vary.
    if (n < 1) refuse_value(current_input_place(), "layer count", n, "a profile needs at least 1 layer");
    if (n > limits.max_layers || n > la.thick.ubound(1)) {
        screen_and_log(" Error while reading prf file " + name + ": " + std::to_string(n) +
                       " layers, at most " + std::to_string(limits.max_layers) + " allowed");
        stop_run(" ");
    }
    la.nlayers(1) = n;
    for (int i = ra.fit_fvol.lbound(1); i <= ra.fit_fvol.ubound(1); ++i) {
        ra.fit_roughpar(1, i) = -1;
        ra.fit_fvol(i) = -1;
    }

    const bool lines_read = p.line_mode == 0 || p.line_mode == 1;
    for (int i = 1; i <= n && lines_read; ++i) {
        try {
            if (p.line_mode == 0)
                read_layer_values(table, i, p);
            else
                read_layer_line(in, i, p);
        } catch (const RunStop& stop) {
            // A layer line refused that holds a number written with a decimal comma ("100,5",
            // read as the two values 100 and 5) is refused for that.
            if (stop.status() != 0) {
                const InputPlace at = current_input_place();
                refuse_decimal_comma(at.text, at);
            }
            throw;
        }
        fill_layer_around_equation(i);
        clamp_inclusions(i);
    }

    if (lines_read) {
        std::string line;
        const bool more = in.read_record(line) == io_ok;
        if (p.line_mode == 1 && more && fixed(line, 5) == "rough") {
            ps.prf_rough_from_ord = false;
        } else if (more) {
            refuse_uncounted_layer(line, in.record_number(), n, p, name);
        }
    }
    if (p.line_mode == 1) {
        if (structure_settings.flag_forced_gauss)
            for (int i = 1; i <= n; ++i)
                if (ra.roughpar(1, i) > 0.5f * la.thick(i, 1))
                    screen_and_log("Maximum Gaussian roughness in model 1 is 50% of layer "
                                   "thickness   DISABLE DISABLED");
    }
    in.close();

    // Fit switches.
    model.flag_prf_ord = false;
    set_all_fit_switches();
    if (options.prf_guess_flag || options.run_mode == simulate_mode) {
        if (read_options_file(n, p)) {
            model.flag_prf_ord = true;
            if (ps.prf_rough_from_ord)
                for (int i = 1; i <= n; ++i) {
                    if (p.line_mode == 1) ra.fit_roughpar(1, i) = ra.fit_rough_options(i);
                    if (p.inclusions) ra.fit_fvol(i) = ra.fit_fvol_options(i);
                }
        } else {
            write_options_file(n, p);
        }
    }

    // Thin layer.
    for (int i = 1; i <= n; ++i) {
        if (!(la.thick(i, 1) < 0.1f)) continue;
        thin_layer_rule(name);
        break;
    }
}

}  // namespace vyk
