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

[[noreturn]] void profile_error(const std::string& what, const std::string& name) {
    // The line last read says where: the file's end before the layers its first line counts,
    // or a line whose values cannot be read.
    const InputPlace& at = current_input_place();
    std::string where;
    if (at.file == name && at.line > 0)
        where = ": line " + std::to_string(at.line) + " (" + std::string(trim(at.text)) + ")";
    screen_and_log(" Error" + what + " while reading prf file " + name + where);
    stop_run(" ");
}

// The file ends before layer i of the n its first line counts.
[[noreturn]] void profile_ends(const std::string& name, int i, int n) {
    screen_and_log(" Error while reading prf file " + name + ": its first line gives " +
                   std::to_string(n) + (n == 1 ? " layer" : " layers") + ", but the file ends before layer " +
                   std::to_string(i));
    stop_run(" ");
}

// After the n layers of the count a line of layer numbers (a thickness and one amount per
// molecule) is a layer the count leaves out: the profile would be simulated without it.
void refuse_uncounted_layer(const std::string& line, long line_number, int n, const ProfileShape& p,
                            const std::string& name) {
    set_line_buffer(line);
    split_words();
    if (shared_line.nwords < 1 + p.nmols) return;
    for (int k = 1; k <= 1 + p.nmols; ++k) {
        float x = 0.0f;
        if (read_list_str(line_word(k), x) != io_ok) return;
    }
    screen_and_log(" Error while reading prf file " + name + ": its first line gives " +
                   std::to_string(n) + (n == 1 ? " layer" : " layers") + ", but line " +
                   std::to_string(line_number) + " (" + std::string(trim(line)) +
                   ") holds one more: give the count of the layers the file lists");
    stop_run(" ");
}

// The numbers of layer i that no simulation can use end the run naming the file and the value:
// a thickness, a concentration or a roughness that is negative or not finite (a value too
// large for single precision reads as infinite), an inclusion fraction that is not finite, a
// fit switch other than 0 and 1. A
// thickness of 0 is a very thin layer, and inclusion fractions outside 0..1 are corrected
// later with a message.
// `at` is the line the values were read from (the last one, for values that run on).
void check_layer_values(int i, const ProfileShape& p, const InputPlace& at) {
    const LayerArrays& la = model.lay;
    const std::string layer = "layer " + std::to_string(i) + " ";
    require_value(at_least(0), la.thick(i, 1), layer + "thickness", at);
    for (int k = 1; k <= p.nmols; ++k)
        require_value(at_least(0), la.layer_comp(k, i, 1),
                      layer + "concentration of molecule " + std::to_string(k), at);
    // A fit switch is 0 (kept) or 1 (fitted); a roughness is a width, 0 or more.
    const ValueDomain fit_switch = within(0, 1).whole();
    if (p.inclusions) {
        require_value(finite_number(), model.rough.fvol_sphere(i), layer + "inclusion fraction", at);
        require_value(fit_switch, model.rough.fit_fvol(i), layer + "fit switch of the inclusion fraction", at);
    }
    if (p.line_mode == 1) {
        require_value(at_least(0), model.rough.roughpar(1, i), layer + "roughness", at);
        require_value(fit_switch, model.rough.fit_roughpar(1, i), layer + "fit switch of the roughness", at);
    }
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

// Line modes 1: one line per layer, read as numbers or, when that fails, word by word with a
// layer distribution file in place of the roughness value.
void read_layer_line_words(TextReader& in, int i, const ProfileShape& p, const std::string& name) {
    LayerArrays& la = model.lay;
    RoughnessArrays& ra = model.rough;
    const int read = read_line_buffer(in);
    if (read == io_end) profile_ends(name, i, model.lay.nlayers(1));
    if (read != io_ok) profile_error("", name);
    const std::string line = shared_line.line_buffer;
    // The distribution file read below takes the shared line and the place of the last read.
    const InputPlace at = shared_line.origin;
    int status = 0;
    if (p.inclusions)
        status = read_list_str_items(line, {ListTarget(la.thick(i, 1)),
                                            list_array(&la.layer_comp(1, i, 1), std::size_t(p.nmols)),
                                            ListTarget(ra.fvol_sphere(i)), ListTarget(ra.fit_fvol(i)),
                                            ListTarget(ra.roughpar(1, i)),
                                            ListTarget(ra.fit_roughpar(1, i))});
    else
        status = read_list_str_items(line, {ListTarget(la.thick(i, 1)),
                                            list_array(&la.layer_comp(1, i, 1), std::size_t(p.nmols)),
                                            ListTarget(ra.roughpar(1, i)),
                                            ListTarget(ra.fit_roughpar(1, i))});
    if (status == io_ok) {
        check_layer_values(i, p, at);
        return;
    }

    split_words();
    if (read_list_str(line_word(1), la.thick(i, 1)) != io_ok) profile_error(" thick", name);
    for (int k = 1; k <= p.nmols; ++k)
        if (read_list_str(line_word(k + 1), la.layer_comp(k, i, 1)) != io_ok)
            profile_error(" molamnt", name);
    int w = p.nmols + 2;
    if (p.inclusions) {
        if (read_list_str(line_word(w), ra.fvol_sphere(i)) != io_ok ||
            read_list_str(line_word(w + 1), ra.fit_fvol(i)) != io_ok)
            profile_error(" roughvar", name);
        w += 2;
    }
    ra.file_roughdist(i) = file_name_word(w, name, "roughness distribution file name");
    if (read_list_str(line_word(w + 1), ra.fit_roughpar(1, i)) != io_ok)
        profile_error(" roughvar", name);
    ra.roughpar(1, i) = 0.0f;
    check_layer_values(i, p, at);
    read_roughdist(i);
}

// Line mode 0: a layer is one line of its numbers, a point of the layout: a thickness and a
// concentration per molecule (each 0 or more), and with inclusions the inclusion fraction and
// its fit switch. A line short of them (a doubled count line) is not read on into the next.
TableLayout layer_layout(const ProfileShape& p, int i) {
    const std::string layer = "layer " + std::to_string(i) + " ";
    TableLayout layout{"profile's layer lines", {{layer + "thickness", at_least(0)}}};
    for (int k = 1; k <= p.nmols; ++k)
        layout.columns.push_back({layer + "concentration of molecule " + std::to_string(k), at_least(0)});
    if (p.inclusions) {
        layout.columns.push_back({layer + "inclusion fraction", finite_number()});
        layout.columns.push_back({layer + "inclusion fit switch", integer_number(), TableNumber::integer});
    }
    return layout;
}

void read_layer_values(TableReader& table, int i, const ProfileShape& p) {
    LayerArrays& la = model.lay;
    RoughnessArrays& ra = model.rough;
    std::vector<double> v;
    table.require(layer_layout(p, i), v, "layer " + std::to_string(i) + " of the " +
                                          std::to_string(la.nlayers(1)) + " its first line counts");
    la.thick(i, 1) = static_cast<float>(v[0]);
    for (int k = 1; k <= p.nmols; ++k) la.layer_comp(k, i, 1) = static_cast<float>(v[static_cast<std::size_t>(k)]);
    if (p.inclusions) {
        ra.fvol_sphere(i) = static_cast<float>(v[static_cast<std::size_t>(p.nmols + 1)]);
        ra.fit_fvol(i) = static_cast<int>(v[static_cast<std::size_t>(p.nmols + 2)]);
    }
}

// Reads the options file; false when it must be rewritten.
bool read_options_file(int n, const ProfileShape& p) {
    FitVariants& fv = model.fitv;
    RoughnessArrays& ra = model.rough;
    TextReader in;
    if (!in.open(ord_file)) return false;
    if (read_line_buffer(in) != io_ok) return false;
    split_words();
    if (shared_line.nwords >= 2 && line_word(2).starts_with("auto")) return false;
    int count = 0;
    if (read_list_str(line_word(1), count) != io_ok || count != n) return false;
    for (int i = 1; i <= n; ++i) {
        int status = 0;
        if (p.inclusions && p.line_mode == 1)
            status = in.read_list_items({ListTarget(fv.fit_thick_layer(i)),
                                         list_array(&fv.fit_amnt_layer(1, i), std::size_t(p.nmols)),
                                         ListTarget(ra.fit_fvol_options(i)),
                                         ListTarget(ra.fit_rough_options(i))});
        else if (p.inclusions)
            status = in.read_list_items({ListTarget(fv.fit_thick_layer(i)),
                                         list_array(&fv.fit_amnt_layer(1, i), std::size_t(p.nmols)),
                                         ListTarget(ra.fit_fvol_options(i))});
        else if (p.line_mode == 1)
            status = in.read_list_items({ListTarget(fv.fit_thick_layer(i)),
                                         list_array(&fv.fit_amnt_layer(1, i), std::size_t(p.nmols)),
                                         ListTarget(ra.fit_rough_options(i))});
        else
            status = in.read_list_items({ListTarget(fv.fit_thick_layer(i)),
                                         list_array(&fv.fit_amnt_layer(1, i), std::size_t(p.nmols))});
        if (status != io_ok) return false;
    }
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
        if (p.line_mode == 0)
            read_layer_values(table, i, p);
        else
            read_layer_line_words(in, i, p, name);
        if (structure_switches.structure_has_equation)
            la.layer_comp(structure_switches.equation_molecule, i, 1) = 0.0f;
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
