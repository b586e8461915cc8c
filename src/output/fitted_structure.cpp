#include "output/fitted_structure.hpp"

#include <cmath>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "input/molecules.hpp"
#include "input/profile_file.hpp"
#include "input/structure_file.hpp"
#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "output/output_names.hpp"
#include "output/table_headers.hpp"
#include "output/text_files.hpp"
#include "platform/platform.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

constexpr float no_limit = 1e32f;

Formatted e13(float v) { return fmt_e(v, 13, 6); }

// A switch in one column, or in as many as it needs.
Formatted i1(int v) { return v >= 0 && v <= 9 ? fmt_i(v, 1) : fmt_i(v, 0); }

bool has_inclusions() { return structure_switches.flag_sphere || structure_switches.flag_cylinder; }

// ---- Molecule definitions ----------------------------------------------------------------

// The number text of v in Fw.d, or as wide as it needs when it does not fit the field. When that
// text does not read back as v (a stoichiometry of 1/3 in four decimals, a trace amount that
// rounds to zero), the shortest text that does is taken instead, so that the file read again
// describes the same molecule.
Formatted number_text(float v, int w, int d) {
    Formatted s = fmt_f(v, w, d);
    if (s.text().find('*') != std::string::npos) s = fmt_f(v, 0, d);
    float back = 0.0f;
    // The text is this writer's own: a value that is not finite is taken back as it is.
    if (read_list_str_items(s, {ListTarget(back)}, NonFinite::accept) == io_ok && back == v) return s;
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return Formatted::number(std::string(buf, r.ptr), std::isfinite(v));
}

// A value in Fw.d with a blank before it; a value too wide for the field takes the width it
// needs, so that it never runs into the word before it.
Formatted plain_value(float v, int w, int d) {
    const Formatted s = number_text(v, w, d);
    return s.empty() || s.text()[0] != ' ' ? " " + s : s;
}

// A fitted value: " ?=" and the number in Fw.d (or as wide as it needs), with no blank inside.
Formatted fitted_value(float v, int w, int d) {
    const Formatted s = number_text(v, w, d);
    const std::size_t blanks = s.size() - trim_left(s.text()).size();
    return " ?=" + Formatted::number(s.text().substr(blanks), s.finite());
}

bool comp_fitted(int m, int s, int c) {
    const MoleculeArrays& mol = model.mol;
    for (int k = 1; k <= molecule_settings.nmols_comp; ++k) {
        if (mol.imol_comp(k) != m) continue;
        for (int n = 1; n <= mol.nfit_comp(k, s); ++n)
            if (mol.ifit_comp(k, s, n) == c) return true;
    }
    return false;
}

bool dens_fitted(int m, int s) {
    const MoleculeArrays& mol = model.mol;
    for (int k = 1; k <= molecule_settings.nmols_dens; ++k) {
        if (mol.imol_dens(k) != m) continue;
        for (int n = 1; n <= mol.nfit_dens(k); ++n)
            if (mol.ifit_dens(k, n) == s) return true;
    }
    return false;
}

bool subcomp_fitted(int m, int s) {
    const MoleculeArrays& mol = model.mol;
    for (int k = 1; k <= molecule_settings.nmols_subcomp; ++k) {
        if (mol.imol_subcomp(k) != m) continue;
        for (int n = 1; n <= mol.nfit_subcomp(k); ++n)
            if (mol.ifit_subcomp(k, n) == s) return true;
    }
    return false;
}

Formatted density_value(float v, bool fitted) {
    if (fitted) {
        if (v < 10.0f) return fitted_value(v, 8, 6);
        if (v < 100.0f) return fitted_value(v, 7, 4);
        return fitted_value(v, 5, 1);
    }
    if (v < 10.0f) return plain_value(v, 7, 4);
    if (v < 100.0f) return plain_value(v, 7, 3);
    return plain_value(v, 7, 2);
}

// The definition of molecule m from the model: per group its elements (with their
// stoichiometries when there are several) and its density when one was given; with several
// groups each in brackets followed by its fraction. A value marked "?=" is fitted.
Formatted molecule_definition(int m) {
    const MoleculeArrays& mol = model.mol;
    const int ngroups = mol.ngroups(m);
    const bool groups = ngroups > 1;
    Formatted def;
    for (int s = 1; s <= ngroups; ++s) {
        if (groups) def += " (";
        const int ncomp = mol.nels_group(m, s);
        for (int c = 1; c <= ncomp; ++c) {
            def += " " + std::string(trim(model.text.group_el_name(m, s, c)));
            if (ncomp > 1) {
                const float x = mol.mol_stoich(m, s, c);
                def += comp_fitted(m, s, c) ? fitted_value(x, 8, 6) : plain_value(x, 7, 4);
            }
        }
        if (!mol.flag_dens_elements(m, s)) def += density_value(mol.moldens(m, s), dens_fitted(m, s));
        if (groups) {
            const float w = mol.molsubcomp(m, s);
            def += " )";
            def += subcomp_fitted(m, s) ? fitted_value(w, 8, 6) : plain_value(w, 8, 5);
        }
    }
    return def + " ";
}

// ---- The structure file as its reader takes it --------------------------------------------

// Input lines with a cursor, and the lines written.
struct Copy {
    std::vector<std::string> in;
    std::size_t next = 0;
    std::vector<Formatted> out;

    bool at_end() const { return next >= in.size(); }
    const std::string& peek() const { return in[next]; }
    void copy_line() { out.push_back(verbatim(in[next++])); }

    // The lines of one free-format read of k values (blank-, tab- or comma-separated), from the
    // next line on; copied unless `replace` is given, which is written instead. Returns the
    // values' words (fewer than k when the file ends).
    std::vector<std::string> values(int k, const Formatted* replace = nullptr) {
        std::vector<std::string> words;
        while (static_cast<int>(words.size()) < k && !at_end()) {
            const std::string& line = in[next++];
            if (!replace) out.push_back(verbatim(line));
            std::string w;
            for (char ch : line) {
                if (ch == ' ' || ch == '\t' || ch == ',') {
                    if (!w.empty()) words.push_back(w);
                    w.clear();
                } else {
                    w.push_back(ch);
                }
            }
            if (!w.empty()) words.push_back(w);
        }
        if (replace) out.push_back(*replace);
        return words;
    }
};

std::string first_word(const std::string& line) {
    const std::string_view t = trim_left(line);
    const std::size_t end = t.find_first_of(" \t");
    return std::string(t.substr(0, end));
}

bool begins_with(std::string_view s, std::string_view head) {
    return s.size() >= head.size() && s.substr(0, head.size()) == head;
}

// The structure reader's inclusion entries start with their keyword in lower, capitalised or
// upper case.
bool is_inclusion_entry(const std::string& line, bool& cylinder) {
    const std::string lower = lower_ascii(line);
    cylinder = begins_with(lower, "cylinder");
    return cylinder || begins_with(lower, "sphere");
}

void copy_molecules(Copy& c, int count) {
    const int nmols = dimension_counts.nmols;
    for (int u = 1; u <= count && !c.at_end(); ++u) {
        bool cylinder = false;
        const bool inclusion = is_inclusion_entry(c.peek(), cylinder);
        if (u <= nmols && !inclusion && !model.mol.flag_alias(u)) {
            c.out.push_back(molecule_definition(u));
            ++c.next;
        } else {
            c.copy_line();
        }
        if (inclusion) {
            c.values(1);
            c.values(cylinder ? 3 : 2);
        }
        if (c.at_end()) return;
        // The limit line, then the equation-file line ("f" limit) or the concentration line.
        c.copy_line();
        if (!c.at_end()) c.copy_line();
    }
}

Formatted value_line(float v, int flag) { return e13(v) + " " + i1(flag); }

// The roughness section: every "rough" block's value lines and the "surface" block's two value
// lines get the current values; the reader stops after the surface block.
void copy_roughness(Copy& c) {
    const RoughnessArrays& r = model.rough;
    while (!c.at_end()) {
        const std::string word = lower_ascii(first_word(c.peek()));
        c.copy_line();
        if (begins_with(word, "rough")) {
            const std::vector<std::string> sw = c.values(4);
            int sum = 0;
            for (const std::string& w : sw) {
                int v = 0;
                if (read_list_str(w, v) == io_ok) sum += v;
            }
            if (sum <= 0) continue;
            const Formatted lines[3] = {
                value_line(r.roughpar(2, 1) * 180.0f / constants.pi_single, r.fit_roughpar(2, 1)),
                value_line(r.roughpar(3, 1), r.fit_roughpar(3, 1)),
                value_line(r.roughpar(3, 2), r.fit_roughpar(3, 2))};
            for (const Formatted& l : lines) {
                if (c.at_end()) return;
                c.values(2, &l);
            }
        } else if (begins_with(word, "surface")) {
            const Formatted lines[2] = {value_line(r.roughpar(4, 1), r.fit_roughpar(4, 1)),
                                          value_line(r.roughpar(4, 2), r.fit_roughpar(4, 2))};
            for (const Formatted& l : lines) {
                if (c.at_end()) return;
                c.values(2, &l);
            }
            break;
        }
    }
    while (!c.at_end()) c.copy_line();
}

}  // namespace

void write_layer_table(const std::string& prf_name) {
    const LayerArrays& lay = model.lay;
    const RoughnessArrays& r = model.rough;
    const int nlayers = lay.nlayers(1);
    const int nmols = dimension_counts.nmols;
    const bool inclusions = has_inclusions();
    const bool layer_roughness = structure_settings.structure_line_mode == 1;
    const std::string name(trim(prf_name));

    TextWriter out;
    open_output_or_stop(out, name);
    out.write_record(fmt_i(nlayers, 3));
    for (int l = 1; l <= nlayers; ++l) {
        Formatted line = e13(lay.thick(l, 1));
        for (int j = 1; j <= nmols; ++j) line += " " + e13(100.0f * lay.layer_comp(j, l, 1));
        if (inclusions) line += " " + e13(r.fvol_sphere(l)) + " " + i1(r.fit_fvol(l));
        if (layer_roughness) {
            if (r.flag_roughdist(l))
                line += " " + std::string(trim(r.file_roughdist(l)));
            else
                line += " " + e13(r.roughpar(1, l));
            line += " " + i1(r.fit_roughpar(1, l));
        }
        out.write_record(line);
    }
    // The roughness switches of this profile replace those of the options file on reading.
    if (!profile_settings.prf_rough_from_ord) out.write_record("rough");
    out.write_record(list_line("thickness(1e15at/cm2), comp_molecules..."));
    write_molecule_header(out);
    write_file_header(out, static_cast<int>(prf_name.size()), prf_name);
    write_title_line(out);
    write_sample_line(out);
    out.close();
}

void write_fitted_structure(const std::string& prf_name) {
    const int s = run_state.current_sample;
    const std::string new_name(trim(fitted_structure_name(prf_name)));
    const std::string batch_name(trim(batch_tables.structure_files(s)));
    const std::string input = options.frontend_flag ? new_name : platform::native_path(batch_name);

    Copy c;
    if (!read_text_lines(input, c.in)) {
        // In front-end mode the file looked for is the fitted one, which the batch names not.
        screen_and_log(options.frontend_flag
                           ? " Problem in str file " + new_name + " of sample " + fmt_i(s, 2) +
                                 earlier_fitted_file_problem(new_name, "structure")
                           : " Problem in str file " + batch_name + " of sample " + fmt_i(s, 2));
        stop_run(" ");
    }

    // Thickness limits (a negative minimum is written as 0).
    const StructureSettings& st = structure_settings;
    const float pmin = st.param_min < 0.0f ? 0.0f : st.param_min;
    const Formatted limits_line =
        st.param_max == no_limit ? e13(pmin) : e13(pmin) + " " + e13(st.param_max);
    if (!c.at_end()) {
        ++c.next;
        c.out.push_back(limits_line);
    }

    // Molecule count, then the molecules.
    const std::vector<std::string> count_words = c.values(1);
    int count = 0;
    if (!count_words.empty()) read_list_str(count_words[0], count);
    copy_molecules(c, count);
    copy_roughness(c);

    TextWriter out;
    open_output_or_stop(out, new_name);
    for (const Formatted& l : c.out) out.write_record(l);
    out.close();
}

}  // namespace vyk
