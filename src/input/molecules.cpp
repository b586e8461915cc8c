#include "input/molecules.hpp"

#include <string>
#include <string_view>

#include "input/keyword_line.hpp"
#include "model/batch_tables.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"
#include "util/value_domain.hpp"


namespace vyk {

MoleculeSettings molecule_settings;

void reset_molecule_settings() { molecule_settings = MoleculeSettings{}; }

namespace {

std::string structure_name() {
    const BatchTables& t = batch_tables;
    const int s = run_state.current_sample;
    if (!t.structure_files.allocated() || s < 1 || s > t.structure_files.extent(1)) return {};
    return std::string(trim(t.structure_files(s)));
}

// The structure-file line of the molecule being read, as the messages name it: ": file
// demo.str, line 3 (Au x Si 1)"; empty when the line is not known.
std::string molecule_place() {
    const InputPlace& at = current_input_place();
    if (at.file.empty() || at.line <= 0) return {};
    return ": file " + at.file + ", line " + std::to_string(at.line) + " (" +
           std::string(trim(at.text)) + ")";
}

[[noreturn]] void composition_error() {
    stop_run("Molecule composition wrong in a structure file" + molecule_place());
}
[[noreturn]] void density_error(std::string_view detail = {}) {
    stop_run("Molecule density wrong in a structure file" + molecule_place() + std::string(detail));
}
[[noreturn]] void zero_stoichiometry_error() {
    stop_run("Molecule with stoichiometry 0 in a structure file" + molecule_place());
}
[[noreturn]] void input_error() {
    const std::string at = molecule_place();
    stop_run(" Error while reading the molecules of structure file " +
             (at.empty() ? structure_name() : at.substr(7)));
}

// The molecule being parsed and its entries in the three fit lists (0: not yet registered).
struct MoleculeParse {
    int m = 0;
    int comp_entry = 0;
    int dens_entry = 0;
    int subcomp_entry = 0;
};

// A "?" stoichiometry at position k of group s.
void register_comp(MoleculeParse& p, int s, int k) {
    MoleculeArrays& mol = model.mol;
    if (p.comp_entry == 0) {
        p.comp_entry = ++molecule_settings.nmols_comp;
        mol.imol_comp(p.comp_entry) = p.m;
        for (int g = 1; g <= mol.nfit_comp.extent(2); ++g) mol.nfit_comp(p.comp_entry, g) = 0;
    }
    const int n = ++mol.nfit_comp(p.comp_entry, s);
    mol.ifit_comp(p.comp_entry, s, n) = k;
}

// Group s added to molecule m's entry in a list of fitted group values (molecules imol, group
// counts nfit, groups ifit; nlist entries). An entry of 0 means the molecule is not in the list
// yet: it becomes the list's next entry.
void register_group(int m, int s, int& entry, int& nlist, FArray<int, 1>& imol,
                    FArray<int, 1>& nfit, FArray<int, 2>& ifit) {
    if (entry == 0) {
        entry = ++nlist;
        imol(entry) = m;
        nfit(entry) = 0;
    }
    const int n = ++nfit(entry);
    ifit(entry, n) = s;
}

// A "?" density of group s.
void register_dens(MoleculeParse& p, int s) {
    MoleculeArrays& mol = model.mol;
    register_group(p.m, s, p.dens_entry, molecule_settings.nmols_dens, mol.imol_dens,
                   mol.nfit_dens, mol.ifit_dens);
}

// A "?" weight of group s.
void register_subcomp(MoleculeParse& p, int s) {
    MoleculeArrays& mol = model.mol;
    register_group(p.m, s, p.subcomp_entry, molecule_settings.nmols_subcomp, mol.imol_subcomp,
                   mol.nfit_subcomp, mol.ifit_subcomp);
}

bool starts_with_question(std::string_view w) { return !w.empty() && w[0] == '?'; }

// Word w from its third character on, read as a number: io_ok, io_end (nothing there) or
// io_error.
int read_after_marker(std::string_view w, float& x) {
    return read_list_str(w.size() > 2 ? w.substr(2) : std::string_view{}, x);
}

// The density word of group s: "?" followed by one character and a number (fitted), or a
// number. In the two-word form a "?" needs its number; after element pairs a bare "?" keeps
// the density 0.
void read_density_word(MoleculeParse& p, int s, std::string_view w, bool two_word_form) {
    MoleculeArrays& mol = model.mol;
    float x = mol.moldens(p.m, s);
    if (starts_with_question(w)) {
        register_dens(p, s);
        const int st = read_after_marker(w, x);
        if (two_word_form) {
            if (st != io_ok) input_error();
        } else if (st == io_error) {
            density_error();
        }
    } else if (read_list_str(w, x) != io_ok) {
        // After pairs of element and amount the odd last word is the density: a word that is
        // none is most often an element whose amount is missing ("Si 1 O").
        if (two_word_form) density_error();
        // The text is folded to lower case by now: an element is shown as a symbol is written.
        const bool element = names_element(w);
        std::string shown(w);
        if (element) capitalise_word(shown);
        density_error(": its last word " + shown +
                      ", after the pairs of element and amount, is read as the density and is no number" +
                      (element ? " (" + shown + " is an element: its amount is missing after it)" : std::string()));
    } else if (!(x > 0.0f)) {
        // A density written as 0 or less holds no atoms: every depth of the layer would be
        // infinite or negative. The message names the molecule's line and the word.
        const InputPlace& at = current_input_place();
        const std::string what = "molecule " + std::to_string(p.m) + " (" +
                                 std::string(trim(model.text.mol_text(p.m))) + ") has the density";
        if (at.file.empty() || at.line <= 0)
            stop_bad_value(structure_name(), what, x, "a molecule needs a density above 0");
        refuse_at(at, what + " " + std::string(w) + ", which cannot be used (a molecule needs a "
                                                  "density above 0)");
    }
    mol.moldens(p.m, s) = x;
    mol.flag_dens_elements(p.m, s) = false;
}

// Group s of molecule p.m from its text: one element; an element and its density; or pairs of
// element and stoichiometry with an optional density last.
void parse_group(MoleculeParse& p, int s, std::string_view text) {
    MoleculeArrays& mol = model.mol;
    SampleTexts& tx = model.text;
    const int m = p.m;
    set_line_buffer(text);
    split_words();
    const int n = shared_line.nwords;
    if (n == 0) zero_stoichiometry_error();
    if (n <= 2) {
        mol.nels_group(m, s) = 1;
        tx.group_el_name(m, s, 1) = fixed(line_word(1), 5);
        mol.mol_stoich(m, s, 1) = 1.0f;
        if (n == 2) read_density_word(p, s, std::string(line_word(2)), true);
        return;
    }
    const int npairs = n / 2;
    if (npairs > mol.mol_stoich.extent(3))
        stop_run(" Molecule " + std::to_string(m) + " of structure file " + structure_name() +
                 " has more element positions in a group than the sample's arrays hold");
    mol.nels_group(m, s) = npairs;
    // Copies of the words: registering a value does not touch the word table, but reading a
    // density may be followed by other splits.
    std::array<std::string, max_line_words + 1> words;
    for (int k = 1; k <= n; ++k) words[static_cast<std::size_t>(k)] = std::string(line_word(k));
    float sum = 0.0f;
    for (int k = 1; k <= npairs; ++k) {
        const std::string& el = words[static_cast<std::size_t>(2 * k - 1)];
        if (shared_line.word_lengths[static_cast<std::size_t>(2 * k - 1)] > 5)
            refuse_at(shared_line.origin, "Element name in structure file with more than 5 characters");
        std::string name = el;
        if (name == "d" || name == "D") name = "2H";
        if (name == "t" || name == "T") name = "3H";
        tx.group_el_name(m, s, k) = fixed(name, 5);

        const std::string& w = words[static_cast<std::size_t>(2 * k)];
        float x = 0.0f;
        if (starts_with_question(w)) {
            register_comp(p, s, k);
            if (w.size() == 1)
                x = 1.0f;
            else if (w.size() == 2 || read_after_marker(w, x) != io_ok)
                composition_error();
        } else if (read_list_str(w, x) != io_ok) {
            composition_error();
        }
        // An amount is a share of the group: below 0 it is none.
        require_value(at_least(0), x, "amount of " + std::string(trim(el)) + " (molecule " +
                                          std::to_string(m) + ")",
                      place_of_text(w));
        mol.mol_stoich(m, s, k) = x;
        sum += x;
    }
    if (sum == 0.0f) zero_stoichiometry_error();
    for (int k = 1; k <= npairs; ++k) mol.mol_stoich(m, s, k) /= sum;
    if (n % 2 == 1) read_density_word(p, s, words[static_cast<std::size_t>(n)], false);
}

// The weight after the ")" of group s: the first word of the text that starts two characters
// after it.
void read_group_weight(MoleculeParse& p, int s, std::string_view rest) {
    MoleculeArrays& mol = model.mol;
    set_line_buffer(rest);
    split_words();
    if (shared_line.nwords < 1) input_error();
    const std::string w(line_word(1));
    float x = mol.molsubcomp(p.m, s);
    if (starts_with_question(w)) {
        register_subcomp(p, s);
        if (read_after_marker(w, x) == io_error) composition_error();
    } else if (read_list_str(w, x) != io_ok) {
        input_error();
    }
    require_value(at_least(0), x,
                  "amount of group " + std::to_string(s) + " (molecule " + std::to_string(p.m) + ")",
                  place_of_text(w));
    mol.molsubcomp(p.m, s) = x;
}

// Characters i..j (0-based, inclusive) of text; empty when j < i.
std::string_view chars(std::string_view text, std::size_t i, std::ptrdiff_t j) {
    if (j < static_cast<std::ptrdiff_t>(i) || i >= text.size()) return {};
    const std::size_t end = std::min(text.size(), static_cast<std::size_t>(j) + 1);
    return text.substr(i, end - i);
}

void parse_molecule(int m) {
    MoleculeArrays& mol = model.mol;
    const int max_submol = limits.max_submol;
    const int nsub_extent = mol.molsubcomp.extent(2);
    for (int s = 1; s <= nsub_extent; ++s) {
        mol.molsubcomp(m, s) = 1.0f;
        mol.flag_dens_elements(m, s) = true;
        mol.moldens(m, s) = 0.0f;
    }
    mol.ngroups(m) = 0;
    MoleculeParse p;
    p.m = m;
    // The values of the text are read long after its line: they name that line.
    const auto& places = molecule_settings.text_places;
    const InputPlaceScope place(static_cast<std::size_t>(m) < places.size()
                                    ? places[static_cast<std::size_t>(m)]
                                    : current_input_place());
    const std::string text = model.text.mol_text(m);
    std::size_t pos = 0;
    for (;;) {
        const std::size_t open = text.find('(', pos);
        if (open == std::string::npos) {
            if (mol.ngroups(m) > 0) break;
            mol.ngroups(m) = 1;
            mol.flag_groups(m) = false;
            parse_group(p, 1, trim_right(text));
            break;
        }
        const int s = ++mol.ngroups(m);
        mol.flag_groups(m) = true;
        if (s > max_submol || s > nsub_extent) {
            screen_and_log(" The maximum number of sub-molecules in a given molecule is " +
                           fmt_i(max_submol, 2));
            stop_run("");
        }
        const std::size_t close = text.find(')', open);
        if (close == std::string::npos) input_error();
        parse_group(p, s,
                    chars(text, open + 2, static_cast<std::ptrdiff_t>(close) - 2));
        read_group_weight(p, s, close + 2 < text.size() ? std::string_view(text).substr(close + 2)
                                                         : std::string_view{});
        pos = close + 1;
    }
    if (mol.flag_groups(m)) {
        float sum = 0.0f;
        for (int s = 1; s <= mol.ngroups(m); ++s) sum += mol.molsubcomp(m, s);
        if (sum == 0.0f) composition_error();
        for (int s = 1; s <= mol.ngroups(m); ++s) mol.molsubcomp(m, s) /= sum;
    }
}

// The element list: every element of every group in order, merged by name unless it belongs
// to the equation molecule or an alias molecule.
void build_element_list(int nmols) {
    MoleculeArrays& mol = model.mol;
    MoleculeSettings& ms = molecule_settings;
    const StructureSwitches& sw = structure_switches;
    int& nels = dimension_counts.nels;
    nels = 0;
    for (int m = 1; m <= nmols; ++m) {
        const bool separate =
            (sw.structure_has_equation && m == sw.equation_molecule) || mol.flag_alias(m);
        for (int s = 1; s <= mol.ngroups(m); ++s) {
            for (int k = 1; k <= mol.nels_group(m, s); ++k) {
                const std::string& name = model.text.group_el_name(m, s, k);
                int found = 0;
                if (!separate)
                    for (int e = 1; e <= nels && found == 0; ++e)
                        if (!ms.element_exclusive[static_cast<std::size_t>(e)] &&
                            element_list.element_names[static_cast<std::size_t>(e)] == name)
                            found = e;
                if (found == 0) {
                    if (nels >= max_elements)
                        stop_run(" Structure file " + structure_name() +
                                 " has more than 92 elements");
                    found = ++nels;
                    element_list.element_names[static_cast<std::size_t>(found)] = name;
                    ms.element_exclusive[static_cast<std::size_t>(found)] = separate;
                    if (mol.flag_alias(m)) mol.iel_alias(m) = found;
                }
                mol.iel_group(m, s, k) = found;
            }
        }
    }
}

}  // namespace

void read_molecules() {
    MoleculeSettings& ms = molecule_settings;
    ms.element_exclusive.fill(false);
    ms.nmols_comp = 0;
    ms.nmols_subcomp = 0;
    ms.nmols_dens = 0;
    const int nmols = dimension_counts.nmols;

    for (int m = 1; m <= nmols; ++m) parse_molecule(m);
    for (int m = 1; m <= nmols; ++m)
        for (int s = 1; s <= model.mol.ngroups(m); ++s)
            for (int k = 1; k <= model.mol.nels_group(m, s); ++k) {
                std::string& name = model.text.group_el_name(m, s, k);
                capitalise_word(name);
                name = fixed(name, 5);
            }
    build_element_list(nmols);

    read_mcmc_bi();
    FArray<int, 1>& order = secondary_arrays.mol_order;
    if (bayes_switches.bi_flag && order.allocated())
        for (int m = 1; m <= nmols && m <= order.extent(1); ++m) order(m) = m;
}

}  // namespace vyk
