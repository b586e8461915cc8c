#include "input/prescan_structure.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "platform/platform.hpp"
#include "model/run_settings.hpp"
#include "stopping/element_data_files.hpp"
#include "stopping/element_table.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"
#include "util/value_domain.hpp"
#include "util/open_problem.hpp"

namespace vyk {

ElementList element_list;
StructureSwitches structure_switches;

void reset_structure_prescan() {
    element_list = ElementList{};
    structure_switches = StructureSwitches{};
}

namespace {

struct StructureScan {
    std::string name;  // the structure file's name without trailing blanks
    TextReader in;
    // Element merge block: an entry made for the formula molecule or an alias molecule is
    // never merged with a later molecule's element of the same name.
    std::array<bool, max_elements + 1> exclusive{};
    // The first element word no element table knows, with its line: refused once every
    // molecule is read, unless an alias molecule of the file is named so.
    std::string unknown_word;
    long unknown_line = 0;
    // An inclusion entry's size line that holds fewer values than the entry needs (they are
    // read on from the lines after it): its line number, 0 when none; the entry's kind.
    long short_size_line = 0;
    bool entry_is_cylinder = false;

    // The file cannot be opened, or a line it needs is missing or cannot be read (status of
    // the read): the run ends with what is wrong, naming the file and the line.
    [[noreturn]] void problem(int status = io_error) const {
        if (!in.is_open()) stop_run(unopened_structure_message());
        if (status == io_end && short_size_line > 0) stop_run(short_size_line_message());
        if (status == io_end)
            stop_run(" Structure file " + name + " ends after line " +
                     std::to_string(in.record_number()) + ", before the lines the structure needs");
        const InputPlace& at = current_input_place();
        stop_run(" Structure file " + name + ", line " + std::to_string(in.record_number()) +
                 (at.file == in.path() && at.line == in.record_number()
                      ? " (" + std::string(trim(at.text)) + ")"
                      : std::string()) +
                 ": the values of the line cannot be read");
    }
    // The file ended after a size line cut short had its values read on from the lines after
    // it: the message names that line, which the shift of the lines after it goes back to.
    std::string short_size_line_message() const;
    void read_line() {
        const int st = read_line_buffer(in);
        if (st != io_ok) problem(st);
    }
    void read_values(int st) const {
        if (st != io_ok) problem(st);
    }
};

// The molecule line begins with the inclusion keyword in one of its three spellings.
bool begins_with_keyword(std::string_view line, std::string_view lower) {
    const std::string_view head = line.substr(0, lower.size());
    if (head.size() < lower.size()) return false;
    std::string cap(lower);
    cap[0] = static_cast<char>(cap[0] - 'a' + 'A');
    return head == lower || head == cap || head == upper_ascii(lower);
}

// Reads past the two value lines after an inclusion entry's definition line as the structure
// reader reads them: the inclusion molecule, then the sizes and the organisation factor (two
// values for a sphere, three for a cylinder), which may run on over the following lines; the
// rest of each read's last line is a note. The status of the reads.
// When short_line is given, it is set to the size line's number when the values were not all
// on it (read on from the lines after it, or the file ended), else to 0.
int skip_inclusion_values(TextReader& in, bool cylinder, long* short_line = nullptr) {
    std::string a, b, c;
    if (const int st = in.read_list(a); st != io_ok) return st;
    const long size_line = in.record_number() + 1;
    const int st = cylinder ? in.read_list(a, b, c) : in.read_list(a, b);
    if (short_line) *short_line = st != io_ok || in.record_number() > size_line ? size_line : 0;
    return st;
}

std::string StructureScan::short_size_line_message() const {
    // The size line, read again for the message.
    std::string text;
    TextReader again;
    if (again.open(in.path()))
        for (long n = 1; n <= short_size_line && again.read_record(text) == io_ok;) ++n;
    const int needed = entry_is_cylinder ? 3 : 2;
    std::string v[3];
    auto holds = [&](int k) {
        return (k == 1   ? read_list_str(text, v[0])
                : k == 2 ? read_list_str(text, v[0], v[1])
                         : read_list_str(text, v[0], v[1], v[2])) == io_ok;
    };
    int held = 0;
    while (held < needed && holds(held + 1)) ++held;
    const long last = in.record_number();
    return " Structure file " + name + ", line " + std::to_string(short_size_line) + " (" +
           std::string(trim(text)) + "): the " + (entry_is_cylinder ? "cylinder" : "sphere") +
           "'s size line holds " + std::to_string(held) + " of its " + std::to_string(needed) +
           " values (" + (entry_is_cylinder ? "radius, height and" : "radius and") +
           " organisation factor), " +
           (last > short_size_line ? "so the lines after it were read for the values it lacks, and the file ends after line " +
                                         std::to_string(last) + ", before the lines the structure needs"
                                   : std::string("and the file ends after it"));
}

// A molecule line's bracket groups must open and close in turn: a "(" word inside an open
// group, a ")" word with no group open, or a group still open at the end of the line ends the
// run, naming the line. The folding below relies on this: with the groups in turn, every word
// it copies moves to an earlier position, so it never writes past the words it has.
void check_brackets(const std::string& file, long line) {
    int open = 0;  // word that opened the current group, 0 when none is open
    auto refuse = [&](const std::string& why) {
        stop_run(" File " + file + ": line " + std::to_string(line) + " cannot be used (" + why +
                 ")");
    };
    for (int i = 1; i <= shared_line.nwords; ++i) {
        const std::string_view w = line_word(i);
        if (w.starts_with('(')) {
            if (open != 0)
                refuse("the \"(\" of word " + std::to_string(i) +
                       " opens a group inside the group opened by word " + std::to_string(open) +
                       "; groups cannot be nested");
            open = i;
        } else if (w.starts_with(')')) {
            if (open == 0)
                refuse("the \")\" of word " + std::to_string(i) + " closes no group");
            open = 0;
        }
    }
    if (open != 0)
        refuse("the \"(\" of word " + std::to_string(open) + " opens a group that is never closed");
}

// Element words of a molecule line (already split): one element for one or two words;
// otherwise the words of the parenthesised groups are folded together first, and the
// elements are every other word of what remains.
std::vector<std::string> molecule_elements(const std::string& file, long line) {
    const SharedLine& s = shared_line;
    const int c = s.nwords;
    std::vector<std::string> out;
    if (c == 0) return out;
    if (c <= 2) {
        out.emplace_back(line_word(1));
        return out;
    }
    check_brackets(file, line);
    std::vector<std::string> w(static_cast<std::size_t>(c) + 1);
    for (int i = 1; i <= c; ++i) w[i] = std::string(line_word(i));
    int k = 1;      // next write position
    int count = c;  // word count after folding
    auto copy_words = [&](int from, int n) {
        // Never reached for brackets in turn (checked above); kept so that no line can make
        // the folding write outside the words it sized.
        if (k < 1 || n < 0 || k + n - 1 > c || from + n - 1 > c)
            stop_run(" File " + file + ": line " + std::to_string(line) +
                     " cannot be used (its bracket groups cannot be read)");
        for (int j = 0; j < n; ++j) w[k + j] = w[from + j];
        k += n;
    };
    for (int p = 1; p <= c - 1; ++p) {
        if (w[p].empty() || w[p][0] != '(') continue;
        int q = 0;
        for (int t = p + 2; t <= c - 1; ++t)
            if (!w[t].empty() && w[t][0] == ')') {
                q = t;
                break;
            }
        if (q == 0) continue;
        const int d = q - p;
        if (d == 2) {
            copy_words(p + 1, 2);
            count -= 2;
        } else if (d == 3) {
            copy_words(p + 1, 2);
            count -= 3;
        } else if (d == 4) {
            stop_run(" File " + file + ": line " + std::to_string(line) +
                     " cannot be used: Sub-mol in a structure file is wrong alloc");
        } else if (d % 2 == 0) {
            copy_words(p + 1, d - 2);
            count -= 4;
        } else {
            copy_words(p + 1, d - 1);
            count -= 3;
        }
    }
    for (int j = 1; j <= count / 2; ++j) out.push_back(w[2 * j - 1]);
    return out;
}

// The word of the molecule line as the file writes it that is `word` but for letter case (the
// compound and alias replacements change the case of the line); `word` itself when the line
// has none, the word then coming from the compound or the alias table.
std::string as_written(const std::string& written_line, const std::string& word) {
    std::string low = word;
    lowercase_str(low);
    std::size_t p = 0;
    while ((p = written_line.find_first_not_of(" \t", p)) != std::string::npos) {
        const std::size_t e = std::min(written_line.find_first_of(" \t", p), written_line.size());
        const std::string w = written_line.substr(p, e - p);
        std::string w_low = w;
        lowercase_str(w_low);
        if (w_low == low) return w;
        p = e;
    }
    return word;
}

// An element word with letters after its symbol is taken for a compound written as one word
// ("SiO2"), which the program would otherwise read as its first element alone.
void check_element_word(const StructureScan& scan, long line, const std::string& written_line,
                        const std::string& word) {
    if (!letters_after_symbol(word)) return;
    const std::string shown = as_written(written_line, word);
    std::size_t p = 0;
    while (p < shown.size() && shown[p] >= '0' && shown[p] <= '9') ++p;
    stop_run(" File " + scan.name + ", line " + std::to_string(line) + ": element name \"" + shown +
             "\" cannot be used (it has letters after the element symbol " + shown.substr(p, 2) +
             "; a compound is written as its elements with their amounts, such as \"Si 1 O 2\", or is "
             "named as in the compound table compound.dat)");
}

// An isotope is written with its mass number before the symbol; a mass number of 0 ("0Au")
// would give an element of no mass, whose spectrum is empty.
void check_mass_number(const StructureScan& scan, long line, const std::string& written_line,
                       const std::string& word) {
    const std::size_t digits = word.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string::npos) return;
    if (word.find_first_not_of('0') < digits) return;
    refuse_at(InputPlace{scan.name, line, std::string(trim_right(written_line))},
              "element name " + as_written(written_line, word) +
                  " cannot be used (the mass number before an isotope's symbol must be at least 1, "
                  "as in 197Au)");
}

void collect_elements(StructureScan& scan, int m, long line, const std::string& written_line) {
    DimensionCounts& dc = dimension_counts;
    const StructureSwitches& sw = structure_switches;
    const bool separate = m == sw.equation_molecule || model.mol.flag_alias(m);
    for (const std::string& word : molecule_elements(scan.name, line)) {
        if (word.size() > 5)
            refuse_at(InputPlace{scan.name, line, std::string(trim_right(written_line))},
                      "element name " + as_written(written_line, word) +
                          " has more than 5 characters (an element or isotope name has 5 at most)");
        check_element_word(scan, line, written_line, word);
        check_mass_number(scan, line, written_line, word);
        if (scan.unknown_word.empty() && element_z_of_name(word) < 0) {
            scan.unknown_word = as_written(written_line, word);
            scan.unknown_line = line;
        }
        std::string name = fixed(word, 5);
        if (text_eq(name, "d") || text_eq(name, "D")) name = fixed("2H", 5);
        if (text_eq(name, "t") || text_eq(name, "T")) name = fixed("3H", 5);
        capitalise_word(name);
        bool found = false;
        if (!separate)
            for (int i = 1; i <= dc.nels && !found; ++i)
                found = !scan.exclusive[i] && element_list.element_names[i] == name;
        if (found) continue;
        if (dc.nels >= max_elements)
            stop_run(" Structure file " + scan.name + " has more than 92 elements alloc");
        ++dc.nels;
        element_list.element_names[dc.nels] = name;
        scan.exclusive[dc.nels] = separate;
    }
}

// The surface block: after a line whose first word begins with "surface", three lines of two
// reals, two reals and two integers; the correction is prepared when the first two reals of
// the first two lines (the second line's first value standing over the first line's second)
// and both integers are positive.
void scan_surface(StructureScan& scan) {
    StructureSwitches& sw = structure_switches;
    sw.flag_surface_roughness = 0;
    while (read_line_buffer(scan.in) == io_ok) {
        lowercase_line();
        split_words();
        const KeywordSpec* k = find_keyword(structure_blocks, line_word(1));
        if (k == nullptr || k->spelling != "surface") continue;
        float a1 = 0, a2 = 0, b2 = 0;
        int i1 = 0, i2 = 0;
        scan.read_values(scan.in.read_list(a1, a2));
        scan.read_values(scan.in.read_list(a2, b2));
        scan.read_values(scan.in.read_list(i1, i2));
        if (a1 > 0 && a2 > 0 && i1 > 0 && i2 > 0) sw.flag_surface_roughness = 1;
        return;
    }
}

// The lines of the file after the reader's position, counted up to `most`.
long lines_after(const TextReader& at, long most) {
    TextReader in;
    if (!in.open(at.path())) return 0;
    for (long k = 0; k < at.record_number(); ++k)
        if (in.skip_record() != io_ok) return 0;
    long n = 0;
    while (n < most && in.skip_record() == io_ok) ++n;
    return n;
}

}  // namespace

bool limit_line_asks_formula(std::string_view first_word) {
    return !first_word.empty() && (first_word[0] == 'f' || first_word[0] == 'F');
}

bool molecule_form_line(bool after_rough_block) {
    const int n = shared_line.nwords;
    if (n == 1) {
        for (std::string_view w : {"s", "d", "f", "substrate"})
            if (line_word(1) == w) return true;
    }
    if (after_rough_block || n < 1 || n > 3) return false;
    for (int k = 1; k <= n; ++k) {
        float v = 0;
        if (k == 3 && line_word(3).starts_with('d')) continue;  // concentration limits in depth
        if (read_list_str(line_word(k), v) != io_ok) return false;
    }
    return true;
}

void check_molecule_count(const std::string& file, int nmols) {
    if (nmols >= 1) return;
    // The count was the value just read: the message names its line.
    const InputPlace& at = current_input_place();
    if (at.line > 0) refuse_value(at, "molecule count", nmols, "at least 1 molecule is needed");
    stop_bad_value(file, "molecule count", nmols, "at least 1 molecule is needed");
}

std::string unopened_structure_message() {
    const int s = run_state.current_sample;
    const std::string name(trim(batch_tables.structure_files(s)));
    const std::string why = open_problem(platform::native_path(name));
    return " Structure file " + name + " " + (why.empty() ? "cannot be read" : why) + named_on_batch_line(s, 1);
}

void prescan_str() {
    DimensionCounts& dc = dimension_counts;
    StructureSwitches& sw = structure_switches;
    sw.flag_sphere = false;
    sw.flag_cylinder = false;
    // The structure reader sets the switch again when it compiles the formula; the pre-scan
    // sets it only for a formula molecule it finds.
    sw.structure_has_equation = false;
    sw.equation_molecule = -1;

    StructureScan scan;
    scan.name = std::string(trim(batch_tables.structure_files(run_state.current_sample)));
    if (!scan.in.open(platform::native_path(scan.name))) scan.problem();
    scan.read_line();
    int nmols = 0;
    scan.read_values(scan.in.read_list(nmols));
    const InputPlace count_line = current_input_place();
    check_molecule_count(scan.name, nmols);
    // Each molecule takes three lines at least: its line, its limit line and one more. A count
    // the file cannot hold is a file that ends inside its molecules, found before anything is
    // sized from the count.
    const long needed = 3L * nmols;
    const long left = lines_after(scan.in, needed);
    if (left < needed) {
        refuse_value(count_line, "molecule count", nmols,
                     "the lines after it hold at most " + std::to_string(left / 3) +
                         " molecules of three lines each");
    }
    dc.nmols = nmols;

    // Work arrays of the alias lookup, released before the model is created.
    MoleculeArrays& mol = model.mol;
    mol.flag_alias.allocate("flag_alias", nmols);
    mol.iel_alias.allocate("iel_alias", nmols);
    model.text.mol_text_alias.allocate("mol_text_alias", nmols + 2);
    model.text.mol_text_alias.fill(std::string(line_length, ' '));
    dc.nels = 0;
    element_list = ElementList{};

    for (int m = 1; m <= nmols; ++m) {
        scan.read_line();
        const long molecule_record = scan.in.record_number();
        std::string text = shared_line.line_buffer;
        const std::string written_line = text;
        read_compound_dat(text);
        bool is_alias = false;
        read_element_extra(text, m, is_alias);
        mol.flag_alias(m) = is_alias;
        set_line_buffer(text);
        const std::string_view line(shared_line.line_buffer);

        for (const char* kind : {"sphere", "cylinder"}) {
            if (!begins_with_keyword(line, kind)) continue;
            if (m != nmols) {
                const std::string msg = " Structure file " + fixed(scan.name, 20) + " has a \"" +
                                        kind + "\" not given as last molecule alloc";
                log_line(msg);
                stop_run(msg);
            }
            (kind[0] == 's' ? sw.flag_sphere : sw.flag_cylinder) = true;
            scan.entry_is_cylinder = kind[0] == 'c';
            scan.read_values(skip_inclusion_values(scan.in, scan.entry_is_cylinder, &scan.short_size_line));
        }
        const std::string molecule_line = shared_line.line_buffer;

        scan.read_line();  // limit line
        split_words();
        if (limit_line_asks_formula(line_word(1))) {
            sw.structure_has_equation = true;
            sw.equation_molecule = m;
        }
        scan.read_line();  // one further line, not used here

        if (!sw.flag_sphere && !sw.flag_cylinder) {
            set_line_buffer(molecule_line);
            split_words();
            collect_elements(scan, m, molecule_record, written_line);
        }
    }

    if (!scan.unknown_word.empty()) {
        // An alias molecule (element_extra.dat) of the file may be named in other molecules.
        std::string cap = fixed(scan.unknown_word, 5);
        capitalise_word(cap);
        bool alias = false;
        for (int m = 1; m <= nmols && !alias; ++m)
            alias = mol.flag_alias(m) && text_eq(model.text.mol_text_alias(m), cap);
        if (!alias)
            stop_run(" Element name " + scan.unknown_word + " in line " +
                     std::to_string(scan.unknown_line) + " of " + scan.name +
                     " is not an element (nor an isotope such as 28Si, D or T)");
    }

    scan_surface(scan);
    scan.in.close();
    mol.flag_alias.release();
    mol.iel_alias.release();
    model.text.mol_text_alias.release();
}

}  // namespace vyk

namespace vyk {

std::vector<platform::InputFile> structure_named_files(const std::string& str, const std::string& of) {
    std::vector<platform::InputFile> files;
    TextReader in;
    if (!in.open(platform::native_path(str))) return files;
    int nmols = 0;
    if (read_line_buffer(in) != io_ok || in.read_list(nmols) != io_ok) return files;
    // Each molecule: its line (an inclusion entry's value reads after it), its limit
    // line and one more, which is the equation file's name when the limit line asks for a
    // formula.
    for (int m = 1; m <= nmols; ++m) {
        if (read_line_buffer(in) != io_ok) break;
        const std::string_view line(shared_line.line_buffer);
        const bool cylinder = begins_with_keyword(line, "cylinder");
        if ((cylinder || begins_with_keyword(line, "sphere")) && skip_inclusion_values(in, cylinder) != io_ok) break;
        if (read_line_buffer(in) != io_ok) break;
        split_words();
        const bool formula = limit_line_asks_formula(line_word(1));
        if (read_line_buffer(in) != io_ok) break;
        if (formula)
            files.push_back({platform::native_path(std::string(trim(shared_line.line_buffer))),
                             "the equation file of molecule " + std::to_string(m) + of});
    }
    return files;
}

std::vector<platform::InputFile> profile_named_files(const std::string& prf, const std::string& of) {
    std::vector<platform::InputFile> files;
    TextReader in;
    if (!in.open(platform::native_path(prf))) return files;
    int nlayers = 0;
    if (in.read_list(nlayers) != io_ok) return files;
    // A layer line holds numbers but for a layer distribution file in place of its roughness:
    // its first word after the thickness that is no number (the words after it are its fit
    // switch and a note).
    for (int i = 1; i <= nlayers; ++i) {
        if (read_line_buffer(in) != io_ok) break;
        const std::vector<std::string_view> words = blank_separated_words(shared_line.line_buffer);
        for (std::size_t k = 1; k < words.size(); ++k) {
            float v = 0.0f;
            if (read_list_str(words[k], v) == io_ok) continue;
            files.push_back({platform::native_path(std::string(words[k])),
                             "the distribution file of layer " + std::to_string(i) + of});
            break;
        }
    }
    return files;
}

}  // namespace vyk
