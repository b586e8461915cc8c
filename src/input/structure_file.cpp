#include "input/structure_file.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "input/geometry_record.hpp"
#include "input/molecules.hpp"
#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "platform/platform.hpp"
#include "model/defaults.hpp"
#include "model/higher_tier_steps.hpp"
#include "model/run_settings.hpp"
#include "stopping/element_data_files.hpp"
#include "util/formula.hpp"
#include "util/table_reader.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"
#include "util/open_problem.hpp"
#include "util/unread_numbers.hpp"
#include "util/value_domain.hpp"

namespace vyk {


void reset_structure_settings() {
    structure_settings = StructureSettings{};
    reset_structure_prescan();
}

namespace {

constexpr float no_limit = 1e32f;

// The line of the structure file that names the equation file, for the messages on that file.
InputPlace equation_file_place;

// The structure file being read: its name without trailing blanks and the open file.
struct StructureReader {
    std::string name;
    TextReader in;

    // A value or a line that cannot be read: the message names the line last read.
    [[noreturn]] void input_error(int status = io_error) const {
        const InputPlace& at = current_input_place();
        if (status == io_end || at.file != in.path() || at.line <= 0)
            stop_run(" Error while reading structure file " + name + ": the file ends after line " +
                     std::to_string(in.record_number()) + ", before the lines the structure needs");
        refuse_at(at, "the values of the line cannot be read (structure file " + name + ")");
    }
    // The next line into the shared line buffer (a missing line is an input error).
    void read_line() {
        const int st = read_line_buffer(in);
        if (st != io_ok) input_error(st);
    }
    // A value of the line last read in its domain; item: the value's place on the line
    // (0: a value read over several lines), to name it as the line writes it.
    void require(const ValueDomain& domain, float v, std::string_view what, int item = 0) const {
        const InputPlace& at = current_input_place();
        if (item > 0) require_listed(domain, v, at.text, item, what, at);
        else require_value(domain, v, what, at);
    }
    // The next line, split into words.
    void read_split_line() {
        read_line();
        split_words();
    }
};

bool begins_with(std::string_view s, std::string_view head) {
    return s.size() >= head.size() && s.substr(0, head.size()) == head;
}

// The text starts with the keyword in lower case, capitalised or upper case.
bool starts_with_keyword(std::string_view text, std::string_view lower) {
    std::string cap(lower);
    cap[0] = static_cast<char>(cap[0] - 'a' + 'A');
    return begins_with(text, lower) || begins_with(text, cap) ||
           begins_with(text, upper_ascii(lower));
}

char first_char_of_word1() {
    const std::string_view w = line_word(1);
    return w.empty() ? ' ' : w[0];
}

// Line 1: the thickness limits.
void read_thickness_limits(StructureReader& r) {
    StructureSettings& st = structure_settings;
    r.read_split_line();
    if (shared_line.nwords == 1) {
        if (read_list_str(line_word(1), st.param_min) != io_ok) r.input_error();
        st.param_max = no_limit;
    } else {
        if (read_list_str(shared_line.line_buffer, st.param_min, st.param_max) != io_ok)
            r.input_error();
        // The first two numbers are the limits; a further one right after them ("10 0 500") is
        // not read.
        say_number_after_values(shared_line.origin, value_words(shared_line.line_buffer), 3, "thickness-limit",
                                "the smallest and the largest thickness of a layer");
        // A largest thickness of 0 is none; any other below the smallest (a smallest below 0
        // counting as 0) would fix every layer at the smallest thickness without a word ("10 5",
        // or "10,5 0" read as 10 and 5), or, negative, be read as none ("10 -50", a sign typed
        // by mistake).
        require_range(current_input_place(), "largest layer thickness", st.param_max, "smallest thickness",
                      std::max(0.0f, st.param_min), "largest");
        if (st.param_max == 0.0f) st.param_max = no_limit;
    }
    // A smallest thickness below 0 is none: it becomes 0, and the screen and the log say so.
    if (st.param_min < 0.0f)
        screen_and_log_held(input_place_text(current_input_place()) + ": smallest layer thickness " +
                            value_text(st.param_min) + " corrected to 0 (a thickness is 0 or more)");
    st.param_min = std::max(0.0f, st.param_min);
    st.param_max = std::max(st.param_max, st.param_min);
    if (st.param_min < 0.1f) thin_layer_rule("STR " + r.name);
}

// Inclusion entry of molecule u: the inclusion molecule and the inclusion's sizes.
// Returns true when the definition line was one.
bool read_inclusion_entry(StructureReader& r, int u, int nmols) {
    StructureSettings& st = structure_settings;
    StructureSwitches& sw = structure_switches;
    const std::string_view text = model.text.mol_text(u);
    const bool sphere = starts_with_keyword(text, "sphere");
    const bool cylinder = !sphere && starts_with_keyword(text, "cylinder");
    if (!sphere && !cylinder) return false;
    if (u != nmols) {
        screen_and_log(" Structure file " + fixed(r.name, 20) + " has a \"" +
                       (sphere ? "sphere" : "cylinder") + "\" not given as last molecule");
        stop_run(" ");
    }
    (sphere ? sw.flag_sphere : sw.flag_cylinder) = true;
    // The inclusions' molecule (0: voids; the entry's own definition line may give one), then
    // on the next line their sizes (nm) and the organisation factor. Each is read free-format:
    // its values may run on over the following lines, and words after them are a note
    // ("5.0 1.2 radius and factor").
    const std::string kind = sphere ? "sphere" : "cylinder";
    TableReader table(r.in);
    std::vector<double> v;
    TableLayout molecule{"inclusion molecule line",
                         {{"molecule of the " + kind + " inclusions", within(0, nmols), TableNumber::integer}}};
    molecule.comment_after = true;
    table.require(molecule, v, "the molecule of the inclusions");
    st.inclusion_molecule = static_cast<int>(v[0]);
    st.flag_void_inclusion = st.inclusion_molecule == 0;
    TableLayout sizes{"inclusion size line", {{kind + " radius", above(0)}}};
    if (cylinder) sizes.columns.push_back({"cylinder height", above(0)});
    sizes.columns.push_back({"organisation factor", at_least(0)});
    sizes.run_on = true;
    sizes.comment_after = true;
    table.require(sizes, v, "the sizes of the inclusions", true);
    st.inclusion_radius = static_cast<float>(v[0]);
    if (cylinder) st.inclusion_height = static_cast<float>(v[1]);
    st.inclusion_k = static_cast<float>(v.back());
    return true;
}

// Limit and concentration lines of molecule u. The inclusion entry keeps its limits (they
// bound the inclusion fraction) but joins none of the molecule lists: it has no
// concentration of its own in the layers.
void read_molecule_limits(StructureReader& r, int u, int nmols, bool inclusion) {
    StructureSettings& st = structure_settings;
    StructureSwitches& sw = structure_switches;
    MoleculeLimits& lim = model.mlim;
    auto append = [inclusion](FArray<int, 1>& list, int& count, int mol) {
        if (inclusion) return;
        list(++count) = mol;
    };

    r.read_split_line();  // limit line
    if (limit_line_asks_formula(line_word(1))) {
        // The formula word stands alone: "f 2" might be meant as limits.
        if (shared_line.nwords > 1)
            refuse_at(shared_line.origin, "the limit line asks for the equation file with " +
                                              std::string(line_word(1)) +
                                              ", which takes no value after it (the word " +
                                              std::string(line_word(2)) + ")");
        if (nmols == 1) {
            screen_and_log("Formula only allowed with more than one element! Check " +
                           fixed(r.name, 40));
            stop_run("");
        }
        r.read_line();
        st.equation_file = fixed(shared_line.line_buffer, 132);
        equation_file_place = InputPlace{r.name, r.in.record_number(),
                                         std::string(trim_right(shared_line.line_buffer))};
        lim.mindepth(u) = 0.0f;
        lim.maxdepth(u) = no_limit;
        lim.minconc(u) = 0.0f;
        lim.maxconc(u) = 0.0f;
        append(lim.mols_mixed, st.n_varied_mols, u);
        sw.structure_has_equation = true;
        sw.equation_molecule = u;
    } else {
        float lo = 0.0f, hi = 0.0f;
        if (read_list_str(shared_line.line_buffer, lo, hi) != io_ok) r.input_error();
        // The first two numbers are the limits; a further one right after them ("0 0.5 200") is
        // not read. Numbers inside the note after them ("0 0 depth range of molecule 1") are
        // the note's.
        say_number_after_values(shared_line.origin, value_words(shared_line.line_buffer), 3, "depth-range",
                                "the smallest and the largest depth of molecule " + std::to_string(u));
        // Depths below the surface; a maximum of 0 is no maximum.
        r.require(at_least(0), lo, "minimum depth of molecule " + std::to_string(u), 1);
        r.require(at_least(0), hi, "maximum depth of molecule " + std::to_string(u), 2);
        require_range(current_input_place(), "maximum depth of molecule " + std::to_string(u), hi, "minimum depth",
                      lo, "maximum");
        lim.mindepth(u) = lo;
        lim.maxdepth(u) = hi;
        st.depth_limit_max = hi != 0.0f ? std::max(st.depth_limit_max, hi) : no_limit;
        if (lo == 0.0f && hi == 0.0f) {
            lim.maxdepth(u) = no_limit;
        } else {
            append(lim.mols_depth_limits, st.n_depth_limited_mols, u);
            if (hi == 0.0f) lim.maxdepth(u) = no_limit;
        }

        r.read_split_line();  // concentration line
        const char c = first_char_of_word1();
        if (c == 'd' || c == 'D') {
            lim.minconc(u) = 0.0f;
            lim.maxconc(u) = 0.0f;
            append(lim.mols_whole_layer, st.n_discrete_mols, u);
        } else if (c == 's' || c == 'S') {
            append(lim.mols_mixed, st.n_varied_mols, u);
            lim.minconc(u) = 0.0f;
            lim.maxconc(u) = 0.0f;
            lim.maxdepth(u) = no_limit;
            st.structure_substrate_flag = true;
            st.substrate_molecule = u;
            st.substrate_place = shared_line.origin;
        } else {
            append(lim.mols_mixed, st.n_varied_mols, u);
            float cmin = 0.0f, cmax = 0.0f;
            if (read_list_str(shared_line.line_buffer, cmin, cmax) != io_ok) r.input_error();
            say_number_after_values(shared_line.origin, value_words(shared_line.line_buffer), 3,
                                    "concentration-range",
                                    "the smallest and the largest concentration of molecule " + std::to_string(u) +
                                        ", and after them d where they apply only in the layers that hold it");
            // Fractions of the layer, 0 to 1; the pair 0 0 is no limit.
            r.require(within(0, 1), cmin, "minimum concentration of molecule " + std::to_string(u), 1);
            r.require(within(0, 1), cmax, "maximum concentration of molecule " + std::to_string(u), 2);
            require_range(current_input_place(), "maximum concentration of molecule " + std::to_string(u), cmax,
                          "minimum concentration", cmin);
            lim.minconc(u) = cmin;
            lim.maxconc(u) = cmax;
            if (shared_line.nwords == 3) {
                const std::string_view w3 = line_word(3);
                if (!w3.empty() && (w3[0] == 'd' || w3[0] == 'D'))
                    lim.flag_conc_limitsindepth(u) = true;
            }
        }
    }
    if (lim.minconc(u) == 0.0f && lim.maxconc(u) == 0.0f)
        lim.maxconc(u) = 1.0f;
    else
        append(lim.mols_conc_limits, st.n_conc_limited_mols, u);
}

// The line of the roughness switches whose switch 4 turns the surface roughness on (line 0:
// none does), and the first line of a surface block that leaves the correction off.
InputPlace surface_switch_place;
InputPlace surface_block_place;

// A block line that cannot be read: the block's message, then the place, the line last read
// (the one that cannot be read, or the file's last line when it ends inside the block).
// integers: the line gives the four roughness switches, so a word that is no integer is named.
[[noreturn]] void block_error(const StructureReader& r, int status, bool surface, bool integers = false) {
    if (surface) screen_and_log("Something wrong with surface roughness in str file");
    else screen("Something wrong with roughness in str file");
    const std::string lines =
        surface ? "two lines of a value and its fit switch, then the first and the last layer"
                : "the four roughness switches, then three lines of a value and its fit switch";
    if (status == io_end)
        stop_run(" File " + r.name + " ends inside its " + (surface ? "surface" : "rough") +
                 " block after line " + std::to_string(r.in.record_number()) + " (it must give " +
                 lines + ")");
    if (integers) {
        // The switches are whole numbers: a real ("1.0") or a word does not read as one.
        for (const std::string_view w : value_words(current_input_place().text)) {
            int v = 0;
            if (read_list_str(w, v) != io_ok)
                refuse_at(current_input_place(),
                          "the word " + std::string(w) + " is not a whole number, as each of the four "
                          "roughness switches is (0, 1, 4 or 6; 0 or 1; 0, 1 or 5; 0 or 1)");
        }
    }
    refuse_at(current_input_place(), std::string("the ") + (surface ? "surface" : "rough") +
                                         " block cannot be read (it must give " + lines + ")");
}

// A "rough" block: the four switches and, when any is on, the model parameters.
void read_rough_block(StructureReader& r) {
    StructureSettings& st = structure_settings;
    StructureSwitches& sw = structure_switches;
    RoughnessArrays& ra = model.rough;
    const int nwords = shared_line.nwords;
    const std::string word2(line_word(2));
    const std::string word3(line_word(3));
    // The rough line's words: the imposed shape, gauss or gamma, and after gamma its recursion
    // limit.
    if (nwords >= 2 && word2 != "gauss" && word2 != "gamma")
        refuse_at(shared_line.origin, "the word " + word2 +
                                          " after rough is not a roughness shape (gauss or gamma)");
    if (nwords == 3 && word2 != "gamma")
        refuse_at(shared_line.origin, "the word " + word3 + " after rough " + word2 +
                                          " is not read (only gamma takes a recursion limit)");

    int s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    if (const int status = r.in.read_list(s1, s2, s3, s4); status != io_ok)
        block_error(r, status, false, true);
    // Each switch names its models; any other value (a sign typed by mistake, -1) would turn
    // the sum, and so the block, off or leave a model half on without a word.
    const auto check_switch = [](int k, int value, std::initializer_list<int> models, const char* rule) {
        if (std::find(models.begin(), models.end(), value) == models.end())
            refuse_value(current_input_place(), "roughness switch " + std::to_string(k), value, rule);
    };
    check_switch(1, s1, {0, 1, 4, 6}, "it must be 0, or 1, 4 or 6: the layer roughness model it turns on");
    check_switch(2, s2, {0, 1}, "it must be 0 or 1: roughness model 2 off or on");
    check_switch(3, s3, {0, 1, 5}, "it must be 0, or 1 or 5: the roughness model 3 or the interdiffusion model 5");
    check_switch(4, s4, {0, 1}, "it must be 0 or 1: the surface roughness off or on");
    st.structure_line_mode = s1;
    st.rough_model2_flag = s2;
    st.rough_model35_flag = s3;
    sw.flag_surface_roughness = s4;
    surface_switch_place = s4 == 1 ? current_input_place() : InputPlace{};
    if (s1 + s2 + s3 + s4 <= 0) return;

    if (nwords == 2 || nwords == 3) {
        if (word2 == "gauss") {
            st.flag_forced_gauss = true;
            screen("User imposed Gaussian roughness");
        } else if (word2 == "gamma") {
            st.flag_forced_gamma = true;
            if (nwords == 3) {
                int n = 0;
                if (read_list_str(word3, n) != io_ok) r.input_error();
                limits.n_gamma_points = n;
                screen(list_line("User imposed gamma roughness, with n_recursive_max=", n));
            } else {
                screen("User imposed gamma roughness");
            }
        }
    }

    if (st.structure_line_mode == 4 || st.structure_line_mode == 6) {
        st.rough_model = st.structure_line_mode;
        st.structure_line_mode = 1;
    } else if (st.structure_line_mode == 1) {
        st.rough_model = 1;
    }
    if (st.rough_model35_flag == 5) {
        st.rough_model35 = 5;
        st.rough_model35_flag = 1;
    } else if (st.rough_model35_flag == 1) {
        st.rough_model35 = 1;
    }

    // Each parameter line: a value that is a spread or a length (0 or more) and its fit
    // switch (0 or 1).
    auto parameter = [&](int k, int j, std::string_view what) {
        if (const int status = r.in.read_list(ra.roughpar(k, j), ra.fit_roughpar(k, j)); status != io_ok)
            block_error(r, status, false);
        r.require(at_least(0), ra.roughpar(k, j), what);
        r.require(within(0, 1), float(ra.fit_roughpar(k, j)), std::string("fit switch of the ") +
                                                                   std::string(what));
    };
    parameter(2, 1, "incidence-angle spread of roughness model 2 (degrees)");
    ra.roughpar(2, 1) *= constants.pi_single / 180.0f;
    parameter(3, 1, "lateral step of roughness models 3 and 5 (nm)");
    parameter(3, 2, "correlation length of roughness models 3 and 5 (nm)");
    st.rough_nlayers = limits.max_layers;

    bool any = false;
    if (st.structure_line_mode == 1) {
        any = true;
        st.flag_rough_model = true;
        if (st.rough_model == 1)
            screen("Layer roughness model (1) on. Layer structure will not change");
        else if (st.rough_model == 4)
            screen("Interfacial roughness model (4) on. Layer structure will not change");
        else if (st.rough_model == 6)
            screen("Density variation model (6) on. Layer structure will not change");
    }
    if (st.rough_model2_flag == 1) {
        any = true;
        st.flag_rough_model = true;
        screen("Roughness model (2) on");
    }
    if (st.rough_model35_flag == 1) {
        any = true;
        st.flag_rough_model = true;
        screen(st.rough_model35 == 1 ? "Roughness model (3) on" : "Interdiffusion model (5) on");
    }
    if (!any) st.flag_rough_model = sw.flag_sphere || sw.flag_cylinder;
}

// A "surface" block: the two surface-roughness values and the layers they cover.
void read_surface_block(StructureReader& r) {
    StructureSettings& st = structure_settings;
    RoughnessArrays& ra = model.rough;
    surface_block_place = shared_line.origin;
    if (const int status = r.in.read_list(ra.roughpar(4, 1), ra.fit_roughpar(4, 1)); status != io_ok)
        block_error(r, status, true);
    if (const int status = r.in.read_list(ra.roughpar(4, 2), ra.fit_roughpar(4, 2)); status != io_ok)
        block_error(r, status, true);
    if (const int status = r.in.read_list(st.surface_layer_first, st.surface_layer_last); status != io_ok)
        block_error(r, status, true);
    // The correction averages the stopping of the layers it names: they must lie in the layer
    // tables of the run.
    const int top = static_cast<int>(model.lay.thick.ubound(1));
    if (st.surface_layer_first > top || st.surface_layer_last > top) {
        stop_run(" File " + line_place(r.name) + ": the surface roughness cannot cover layers " +
                 std::to_string(st.surface_layer_first) + " to " +
                 std::to_string(st.surface_layer_last) + " (the layer tables hold layers 1 to " +
                 std::to_string(top) + ")");
    }
    // A last layer before the first would cover no layer (0 switches the correction off).
    if (st.surface_layer_first > 0 && st.surface_layer_last > 0 && st.surface_layer_last < st.surface_layer_first)
        refuse_value(current_input_place(), "last layer of the surface roughness", st.surface_layer_last,
                     "it must be 0 (no correction) or at least the first layer, " +
                         std::to_string(st.surface_layer_first));
    if (ra.roughpar(4, 1) > 0.0f && ra.roughpar(4, 2) > 0.0f && st.surface_layer_first > 0 &&
        st.surface_layer_last > 0) {
        set_surface_roughness();
        st.flag_rough_model = true;
        structure_switches.flag_surface_roughness = 1;
        surface_switch_place = InputPlace{};
    }
}

// Roughness switch 4 turns the surface-roughness correction on, and only a surface block whose
// values are all above 0 gives the correction what it computes with (and has its tables
// prepared): a switch 4 of 1 without one ends the run at the switches' line.
void require_surface_block() {
    if (surface_switch_place.line == 0) return;
    const std::string block =
        surface_block_place.line == 0
            ? std::string("the file has no surface block, which gives the correction its values")
            : "the surface block of line " + std::to_string(surface_block_place.line) +
                  " leaves the correction off (a value of 0 or less)";
    refuse_at(surface_switch_place,
              "roughness switch 4 is 1, the surface roughness on, but " + block +
                  ": the roughness sigma and d (nm), each with its fit switch, then the first and the last "
                  "layer it covers, all above 0 (or set switch 4 to 0)");
}

// The roughness section: every line to the end of the file, lower-cased; the first "surface"
// block ends the reading.
void read_roughness_section(StructureReader& r) {
    StructureSettings& st = structure_settings;
    st.structure_line_mode = 0;
    st.rough_model2_flag = 0;
    st.rough_model35_flag = 0;
    structure_switches.flag_surface_roughness = 0;
    st.rough_model = 0;
    st.rough_model35 = 0;
    bool after_rough_block = false;
    surface_switch_place = InputPlace{};
    surface_block_place = InputPlace{};
    const int nmols = dimension_counts.nmols + (structure_switches.flag_sphere || structure_switches.flag_cylinder ? 1 : 0);
    while (read_line_buffer(r.in) == io_ok) {
        lowercase_line();
        split_words();
        const KeywordSpec* k = find_keyword(structure_blocks, line_word(1));
        if (k == nullptr) {
            // A note; a line of a molecule's form here is one that the file holds out of its
            // place (one line too many in a molecule above pushes its last line down here).
            if (molecule_form_line(after_rough_block))
                refuse_at(shared_line.origin,
                          "a line of a molecule's form (numbers, or s, d, f or substrate alone) "
                          "stands after the molecules (the file counts " + std::to_string(nmols) +
                              "), where only rough and surface blocks and notes are read");
            continue;
        }
        require_keyword(structure_blocks, line_word(1), line_word(1), shared_line.nwords,
                        shared_line.origin);
        if (k->spelling == "rough") {
            read_rough_block(r);
            after_rough_block = true;
        } else {
            read_surface_block(r);
            break;
        }
    }
    require_surface_block();
}

}  // namespace

void read_structure() {
    StructureSettings& st = structure_settings;
    StructureSwitches& sw = structure_switches;
    MoleculeLimits& lim = model.mlim;
    const int sample = run_state.current_sample;

    // Resets.
    sw.flag_sphere = false;
    sw.flag_cylinder = false;
    st.flag_void_inclusion = false;
    st.flag_rough_model = false;
    sw.structure_has_equation = false;
    st.flag_forced_gauss = false;
    st.flag_forced_gamma = false;
    if (lim.flag_conc_limitsindepth.allocated()) lim.flag_conc_limitsindepth.fill(false);
    st.inclusion_radius = 0.0f;
    st.inclusion_height = 0.0f;
    st.inclusion_k = 0.0f;
    st.depth_limit_max = 0.0f;
    if (model.rough.fvol_sphere.allocated()) model.rough.fvol_sphere.fill(0.0f);
    sw.equation_molecule = -1;

    StructureReader r;
    r.name = std::string(trim(batch_tables.structure_files(sample)));
    if (!r.in.open(platform::native_path(r.name))) {
        screen(" Problem with structure file " + fixed(r.name, 20) + " in sample " +
               fmt_i(sample, 2));
        stop_run(unopened_structure_message());
    }

    read_thickness_limits(r);

    int nmols = 0;
    if (const int rs = r.in.read_list(nmols); rs != io_ok) r.input_error(rs);
    check_molecule_count(r.name, nmols);
    if (nmols > lim.mindepth.extent(1) || nmols + 2 > model.text.mol_text.extent(1))
        stop_run(" Structure file " + r.name + " holds more molecules than the sample's arrays");
    dimension_counts.nmols = nmols;
    st.n_varied_mols = 0;
    st.n_discrete_mols = 0;
    st.n_depth_limited_mols = 0;
    st.n_conc_limited_mols = 0;
    st.structure_substrate_flag = false;

    molecule_settings.text_places.assign(static_cast<std::size_t>(nmols) + 1, InputPlace{});
    for (int u = 1; u <= nmols; ++u) {
        r.read_line();
        molecule_settings.text_places[static_cast<std::size_t>(u)] =
            InputPlace{r.name, r.in.record_number(), shared_line.line_buffer};
        // A control character in a molecule's text (a NUL after its name) would be read as part
        // of the name and written into every output that names the molecule.
        if (const std::size_t c = control_character(shared_line.line_buffer); c != std::string_view::npos)
            refuse_at(molecule_settings.text_places[static_cast<std::size_t>(u)],
                      "the molecule line holds the control character of code " +
                          std::to_string(static_cast<unsigned char>(shared_line.line_buffer[c])) + " at column " +
                          std::to_string(c + 1) + ", which no molecule's text holds");
        std::string& text = model.text.mol_text(u);
        text = shared_line.line_buffer;
        model.text.mol_text_str(u) = fixed(text, 132);
        read_compound_dat(text);
        bool is_alias = false;
        read_element_extra(text, u, is_alias);
        model.mol.flag_alias(u) = is_alias;
        const bool inclusion = read_inclusion_entry(r, u, nmols);
        read_molecule_limits(r, u, nmols, inclusion);
    }

    if (sw.flag_sphere || sw.flag_cylinder) {
        st.flag_rough_model = true;
        dimension_counts.nmols = nmols - 1;
        screen("sphere/cylinder in str only work in simulation or local search from PRF");
    }

    read_roughness_section(r);
    r.in.close();
}

namespace {

// A parameter row: a start value, a lower and an upper bound and a fit switch. Its values may
// run on over the following lines, and words after them are a note ("100 10 1000 0 decay
// length"); a further number after them is refused, as it would be a row lost without a word.
TableLayout equation_row_layout() {
    TableLayout layout{"parameter rows of the equation file",
                       {{"start value", finite_number()},
                        {"lower bound", finite_number()},
                        {"upper bound", finite_number()},
                        {"fit switch", integer_number(), TableNumber::integer}}};
    layout.run_on = true;
    layout.comment_after = true;
    return layout;
}

// The formula has ten parameters a0 to a9, one row each.
constexpr int most_formula_rows = 10;

// Row k of the equation file gives parameter a(k-1). Every parameter the formula reads must
// have its row (else it would read 0, which the file does not say). A row for a parameter the
// formula does not use is read, since a fit may vary it, and the screen and the log say that
// the formula does not use it (a row doubled or one too many shows there).
void check_formula_parameters(const InputPlace& formula_line, const std::vector<InputPlace>& rows) {
    const std::size_t given = rows.size();
    for (std::size_t k = 0; k < most_formula_rows; ++k) {
        const std::string name = "a" + std::to_string(k);
        // Variable 1 is the depth t; parameter a(k) is variable k + 2.
        const bool used = formula_uses_variable(static_cast<int>(k) + 2);
        if (used && k >= given)
            refuse_at(formula_line,
                      "the formula uses the parameter " + name + ", for which the file gives no row (" +
                          (given == 0 ? std::string("it gives no parameter row")
                                      : "its " + std::to_string(given) + (given == 1 ? " row gives" : " rows give") +
                                            " a0" + (given == 1 ? "" : " to a" + std::to_string(given - 1))) +
                          "; the row after the formula's gives a0, the next a1, and so on)");
        if (!used && k < given)
            screen_and_log_held(input_place_text(rows[k]) + ": this row gives the parameter " + name +
                           ", which the formula does not use (the row after the formula's gives a0, the "
                           "next a1, and so on); it is read, and a fit may vary it");
    }
}

}  // namespace

void read_equation_file() {
    StructureSettings& st = structure_settings;
    FormulaValues& fv = formula_values_state;
    free_formula();
    const std::string name(trim(st.equation_file));
    TextReader in;
    if (!in.open(platform::native_path(name))) {
        const std::string why = open_problem(platform::native_path(name));
        refuse_at(equation_file_place, "the equation file " + name + " named here " +
                                           (why.empty() ? "cannot be read" : why));
    }
    std::string line;
    if (in.read_record(line) != io_ok)
        refuse_at(equation_file_place, "the equation file " + name +
                                           " named here holds no formula (it is empty)");
    st.equation_text = fixed(line, 275);
    const InputPlace formula_line{in.path(), 1, line};
    // The compile squeezes the blanks out of the formula: two numbers parted by a blank would
    // become one. Such a line is most likely a parameter row with the formula line lost.
    if (const NumberGap gap = formula_number_gap(std::string_view(line).substr(0, 275));
        !gap.first.empty()) {
        const std::string between = number_gap_separator(gap.between);
        const bool comma = gap.between.find(',') != std::string_view::npos;
        const bool tab = gap.between.find('\t') != std::string_view::npos;
        const bool two = between.find(" and ") != std::string::npos;
        refuse_at(formula_line,
                  between + (two ? " stand" : " stands") + " between the numbers " + std::string(gap.first) +
                      " and " + std::string(gap.second) + " of the formula, " +
                      (comma ? std::string("where a formula holds no comma")
                       : tab ? std::string("where a formula holds no tab")
                             : "which would read them as the one number " + std::string(gap.first) +
                                   std::string(gap.second)) +
                      ": the line holds numbers as a parameter row does (the first line of the file is the "
                      "formula, the rows of a0 to a9 follow it)");
    }

    for (int k = 1; k <= 11; ++k) {
        fv.formula_values[static_cast<std::size_t>(k - 1)] = 0.0f;
        st.formula_vars(k, 2) = 0.0f;
        st.formula_vars(k, 3) = 0.0f;
    }
    st.formula_fit_flag.fill(0);
    // Parameter rows: a start value, a lower and an upper bound and a fit switch each; text
    // after the last row ends them.
    TableReader table(in);
    const TableLayout layout = equation_row_layout();
    std::vector<double> row;
    std::vector<InputPlace> row_lines;
    int i = 1;
    for (; i <= most_formula_rows && table.next(layout, row); ++i) {
        // A fit keeps a fitted parameter within its bounds: crossed bounds would hold it at one
        // of them, or at its start, without a word.
        if (static_cast<int>(row[3]) == 1)
            require_range(table.place(), "upper bound of the fitted parameter a" + std::to_string(i - 1),
                          static_cast<float>(row[2]), "lower bound", static_cast<float>(row[1]));
        fv.formula_values[static_cast<std::size_t>(i)] = static_cast<float>(row[0]);
        st.formula_vars(i + 1, 2) = static_cast<float>(row[1]);
        st.formula_vars(i + 1, 3) = static_cast<float>(row[2]);
        st.formula_fit_flag(i) = static_cast<int>(row[3]);
        row_lines.push_back(table.place());
    }
    // A row after the tenth would give a parameter the formula cannot have.
    if (i > most_formula_rows && table.next(layout, row))
        refuse_at(table.place(), "the file gives more than " + std::to_string(most_formula_rows) +
                                     " parameter rows (a formula has the parameters a0 to a9, one row each)");
    in.close();
    st.n_formula_vars = i;

    std::array<std::string, 11> names;
    names[0] = fixed("t", 10);
    for (int k = 0; k <= 9; ++k) names[static_cast<std::size_t>(k + 1)] = fixed("a" + std::to_string(k), 10);
    std::string text = st.equation_text;
    std::string status;
    parse_formula(text, names, status);
    // A formula that does not compile would leave the molecule without a depth profile.
    if (text_eq(status, "error"))
        refuse_at(formula_line,
                  "the formula cannot be compiled (it may use the depth t, the parameters a0 to a9, "
                  "numbers, + - * / ^, parentheses and the functions sin, cos, tan, asin, acos, "
                  "atan, sinh, cosh, tanh, sind, cosd, tand, log, log10, nint, anint, aint, exp, "
                  "sqrt, abs, floor, erf and erfc)");
    check_formula_parameters(formula_line, row_lines);
    screen(" Equation for molecule " +
           std::string(trim(model.text.mol_text(structure_switches.equation_molecule))) +
           " in file " + name);
    max_user_function(fit_settings.maxthick, fit_settings.xdminx);
}

void load_structure() {
    structure_settings.mcmc_running = false;
    read_structure();
    read_molecules();
    if (structure_switches.structure_has_equation) read_equation_file();
}

void thin_layer_rule(std::string_view label) {
    // From the structure reader the sample's log is not open yet: the line is held for it.
    screen_and_log_held(" Very thin layer in " + std::string(label) +
                   ": the automatic layering it would turn on is disabled in this version, so the"
                   " geometries without AUTOL OFF do not use it");
    const int ngeom = dimension_counts.ngeom(run_state.current_sample);
    for (int g = 1; g <= ngeom; ++g)
        if (!model.kind.flag_autolayer_off(g)) model.kind.flag_autolayer(g) = false;
}

}  // namespace vyk
