#include "measured/pixe_result_files.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "stopping/element_table.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"
#include "util/table_reader.hpp"
#include "util/value_domain.hpp"

namespace vyk {
namespace {

constexpr std::size_t pixe_line_width = 132;

PixeLineData& record(PixeRead& p, int i) {
    return p.records[std::size_t(i - 1) * std::size_t(p.record_stride)];
}

void clear_records(PixeRead& p) {
    for (int i = 1; i <= p.nels; ++i) record(p, i) = PixeLineData{};
}

// The sample element a symbol of the file belongs to: 0 when the symbol is no element (no
// message) or when the sample has no element of that atomic number and mass (a warning that
// ends with `from`).
int match_element(PixeRead& p, const std::string& symbol, const char* from) {
    std::string name = fixed(symbol, 5);
    std::string normalised;
    int z = -1, mass_number = 0, alias_molecule = 0;
    float mass = 0.0f;
    parse_element_name(name, normalised, 0, z, mass, mass_number, alias_molecule);
    if (z == -1) return 0;
    for (int i = 1; i <= p.nels; ++i) {
        if (p.z2[i - 1] == z && p.m[i - 1] == mass) {
            record(p, i).atomic_number = z;
            return i;
        }
    }
    screen_and_log(" Element " + fixed(normalised, 2) + from);
    return 0;
}

// A free-format number in columns i to j of a line; false when the stretch holds none.
bool number_in(const std::string& line, std::size_t i, std::size_t j, double& v) {
    return read_list_str(substr_f(line, i, j), v) == io_ok;
}

bool blank(const std::string& s) { return len_trim(s) == 0; }

// True when text, which stands where a number is read, is a damaged number rather than a
// blank or a word: it holds a control character (a NUL byte), or its first word begins as a
// number does and the text is not that one number ("29x098", "2,9098", "29 098"). Read as 0 or
// as the end of the table it would lose the value without a word.
bool damaged_number(std::string_view text) {
    if (control_character(text) != std::string_view::npos) return true;
    const std::vector<std::string_view> words = value_words(text);
    if (words.empty() || !begins_as_number(words.front())) return false;
    double value = 0.0;
    return words.size() > 1 || !table_number(words.front(), false, value);
}

// Ends the run naming the line (the record last read) when text is a damaged number: where it
// stands and what it is, "word 6 of ... holds" "the area of the Fe KA line".
void refuse_damaged_number(std::string_view text, const std::string& what, const std::string& where) {
    if (!damaged_number(text)) return;
    refuse_at(current_input_place(), std::string(trim(text)) + " is not a number (" + where + " " + what + ")");
}

// A number in columns i to j of the line last read, as number_in reads it; a damaged number
// there ends the run naming the line.
bool field_number(const std::string& line, std::size_t i, std::size_t j, const std::string& what,
                  const std::string& layout, double& v) {
    const std::string stretch = substr_f(line, i, j);
    refuse_damaged_number(stretch, what,
                          "columns " + std::to_string(i) + " to " + std::to_string(j) + " of " + layout + " hold");
    return number_in(line, i, j, v);
}

// How a reader ended: what it looked for and did not find before its table (empty when it
// found the table), and the line after which its table began.
struct TableSearch {
    std::string missing;
    long table_after = 0;
};

// Only the alpha lines keep an area; every positive area gets its uncertainty. An area or an
// uncertainty that is not a finite number ends the run naming the file and the element.
void finish_records(PixeRead& p, bool axil, const std::string& file) {
    for (int i = 1; i <= p.nels; ++i) {
        PixeLineData& r = record(p, i);
        for (int s = 0; s < pixe_line_slots; ++s) {
            for (double v : {r.area[s], r.second_value[s], r.fit_error[s]})
                if (!std::isfinite(v))
                    stop_bad_value(file,
                                   "line area or its uncertainty of element Z=" +
                                       std::to_string(r.atomic_number),
                                   v, "it must be a finite number");
            if (r.area[s] < 0.0) r.area[s] = 0.0;
            if (s != slot_ka && s != slot_la && s != slot_ma) r.area[s] = 0.0;
            if (r.area[s] > 0.0) {
                double v;
                if (axil) {
                    // A negative sum (a negative count on the record's second line) gets the
                    // smallest uncertainty.
                    const double sum =
                        r.area[s] + r.second_value[s] + r.fit_error[s] * r.fit_error[s];
                    v = sum > 0.0 ? std::sqrt(sum) : 0.0;
                } else {
                    v = r.second_value[s];
                }
                r.sigma[s] = std::max(2.0, v);
            }
        }
    }
}

// AXIL line names (columns 11 to 14) and their slots.
int axil_slot(const std::string& name) {
    struct Name {
        const char* text;
        int slot;
    };
    static const Name names[] = {
        {"KA1 ", slot_ka},  {"KA2 ", slot_ka},  {"KB1 ", slot_kb1}, {"KB3 ", slot_kb1},
        {"KB2 ", slot_kb2}, {"L3M5", slot_la},  {"L3M4", slot_la},  {"L3N5", slot_lb2},
        {"L3N4", slot_lb2}, {"L3M1", slot_ll},  {"L2M4", slot_lb1}, {"L2N4", slot_lg1},
        {"L2M1", slot_le},  {"L1M3", slot_lb3}, {"L1M2", slot_lb4}, {"L1N3", slot_lg3},
        {"M5N7", slot_ma},
    };
    for (const Name& n : names)
        if (name == n.text) return n.slot;
    return -1;
}

TableSearch read_axil_lines(TextReader& in, PixeRead& p) {
    std::string line;
    TableSearch search;
    // Header: up to and including the first line blank in columns 7 to 71.
    for (;;) {
        if (in.read_record(line, pixe_line_width) != io_ok) {
            search.missing = "no line blank in columns 7 to 71 (an empty line), which ends the header of an "
                             "AXIL result file";
            return search;
        }
        if (blank(substr_f(line, 7, 71))) break;
    }
    search.table_after = in.record_number();
    const std::string first_line = "the first line of an AXIL line record";
    const auto of_line = [](const std::string& name) { return " of line " + std::string(trim(name)); };
    int current = 0;
    while (in.read_record(line, pixe_line_width) == io_ok) {
        if (substr_f(line, 9, 9) != " ") {
            current = match_element(p, substr_f(line, 11, 12), " from AXIL file not in STR file");
            continue;
        }
        if (current == 0) continue;
        if (substr_f(line, 15, 18) == "-esc") {
            if (in.skip_record() != io_ok) return search;
            continue;
        }
        const std::string name = substr_f(line, 11, 14);
        if (blank(name)) continue;
        const int slot = axil_slot(name);
        if (slot < 0) {
            if (in.skip_record() != io_ok) return search;
            continue;
        }
        double area = 0.0, error = 0.0, aux = 0.0;
        if (!field_number(line, 38, 49, "the area" + of_line(name), first_line, area)) return search;
        if (name != "L2N4" && !field_number(line, 53, 59, "the error of the area" + of_line(name), first_line, error))
            return search;
        if (in.read_record(line, pixe_line_width) != io_ok) return search;
        if (!field_number(line, 38, 49, "the background count" + of_line(name),
                          "the second line of an AXIL line record", aux))
            return search;
        PixeLineData& r = record(p, current);
        r.area[slot] += area;
        r.fit_error[slot] += error;
        r.second_value[slot] += aux;
    }
    return search;
}

// The words of a line as texts of their own.
std::vector<std::string> words_of(std::string_view line) {
    const std::vector<std::string_view> w = blank_separated_words(line);
    return std::vector<std::string>(w.begin(), w.end());
}

// GUPIX line names after lower-casing (new layout, columns 7 and 8).
int gupix_new_slot(const std::string& name) {
    if (name == "k " || name == "ka") return slot_ka;
    if (name == "m " || name == "ma") return slot_ma;
    if (name == "la" || name == "l3") return slot_la;
    return -1;
}

// GUPIX line names as written (old layout, word 3).
int gupix_old_slot(const std::string& name) {
    if (name == "K" || name == "KA" || name == "k" || name == "ka") return slot_ka;
    if (name == "M" || name == "MA" || name == "m" || name == "ma") return slot_ma;
    if (name == "LA" || name == "L3" || name == "la" || name == "l3") return slot_la;
    return -1;
}

// A line of the new GUPIX layout that reads as a table line moved by one column (a blank
// added before it or lost): its atomic number, element symbol and a scored line name stand one
// column to the right or left of their columns. Read by the layout's columns, it would end the
// table or be passed over, and its area would be lost without a word. The shift (+1 to the
// right, -1 to the left), or 0 for a line that reads as no table line.
int shifted_table_line(const std::string& low) {
    for (int s : {1, -1}) {
        const std::size_t c = std::size_t(s + 2);  // columns 3 + s .. 8 + s from column c + 1
        if (gupix_new_slot(substr_f(low, c + 5, c + 6)) < 0) continue;
        const std::string number(trim(substr_f(low, c + 1, c + 2)));
        if (number.empty() || !std::all_of(number.begin(), number.end(), [](char d) { return d >= '0' && d <= '9'; }))
            continue;
        const int z = element_z_of_name(substr_f(low, c + 3, c + 4));
        if (z > 0 && z == std::stoi(number)) return s;
    }
    return 0;
}

// Ends the run naming the line last read when it is a table line moved by one column.
void refuse_shifted_table_line(const std::string& low, const char* read_as) {
    const int s = shifted_table_line(low);
    if (s == 0) return;
    refuse_at(current_input_place(),
              std::string("the line reads as a table line of the new GUPIX layout moved one column to the ") +
                  (s > 0 ? "right" : "left") + " (its element symbol in columns " + std::to_string(5 + s) + " to " +
                  std::to_string(6 + s) + ", where the layout has it in columns 5 to 6, its area in columns 11 to " +
                  "18): read by the layout's columns, " + read_as + ", and its area would be lost");
}

// A table line of an element of one-digit atomic number ("   8O Ka"): its number stands alone
// in column 4 below the two digits of the others, so its column 3 is blank, which ends the table
// of any other line. Read as the end, it would lose every line after it.
bool one_digit_table_line(const std::string& low) {
    if (!blank(substr_f(low, 1, 3))) return false;
    const char digit = low.size() >= 4 ? low[3] : ' ';
    if (digit < '1' || digit > '9') return false;
    return element_z_of_name(substr_f(low, 5, 6)) == digit - '0';
}

TableSearch read_gupix_new(TextReader& in, PixeRead& p) {
    std::string line;
    TableSearch search;
    for (;;) {
        if (in.read_record(line, pixe_line_width) != io_ok) {
            search.missing = "the file holds the text \"Windows GUPIX\" of the new GUPIX layout, but no line "
                             "\"- ---  -  ------\", after which the table of line areas begins";
            return search;
        }
        if (line.find("- ---  -  ------") != std::string::npos) break;
    }
    search.table_after = in.record_number();
    const std::string table_line = "a table line of the new GUPIX layout";
    while (in.read_record(line, pixe_line_width) == io_ok) {
        if (line.compare(0, 10, "----------") == 0 || line.compare(0, 14, " In the matrix") == 0)
            return search;
        const std::string low = lower_ascii(line);
        if ((substr_f(line, 3, 3) == " " && !one_digit_table_line(low)) || substr_f(line, 5, 5) == " ") {
            refuse_shifted_table_line(low, "it would end the table (its column 3 or 5 is blank)");
            return search;
        }
        if (element_z_of_name(substr_f(low, 5, 6)) < 0)
            refuse_shifted_table_line(low, "it would be passed over (its columns 5 to 6 name no element)");
        const int i = match_element(p, substr_f(low, 5, 6), " from new GUPIX file not in STR file");
        if (i == 0) continue;
        const int slot = gupix_new_slot(substr_f(low, 7, 8));
        if (slot < 0) continue;
        // A field that holds no number counts as 0; a damaged number there ends the run.
        const std::string of =
            " of the " + std::string(trim(substr_f(line, 5, 6))) + " " + std::string(trim(substr_f(line, 7, 8))) + " line";
        double area = 0.0, e1 = 0.0, e2 = 0.0;
        if (!field_number(line, 11, 18, "the area" + of, table_line, area)) area = 0.0;
        if (!field_number(line, 53, 60, "the first error (percent)" + of, table_line, e1)) e1 = 0.0;
        if (!field_number(line, 61, 67, "the second error (percent)" + of, table_line, e2)) e2 = 0.0;
        const double rel = std::sqrt(e1 * e1 + e2 * e2);
        PixeLineData& r = record(p, i);
        r.area[slot] = area;
        r.second_value[slot] = area * rel / 100.0;
    }
    return search;
}

TableSearch read_gupix_old(TextReader& in, PixeRead& p) {
    std::string line;
    TableSearch search;
    for (;;) {
        if (in.read_record(line, pixe_line_width) != io_ok) {
            search.missing = "the file holds neither the text \"Windows GUPIX\" of a result file of the new GUPIX "
                             "layout nor, as a file of the old layout does, a line whose first word is \"element\", "
                             "after which the table of line areas begins";
            return search;
        }
        const std::vector<std::string> w = words_of(lower_ascii(line));
        if (!w.empty() && w[0] == "element") break;
    }
    search.table_after = in.record_number();
    while (in.read_record(line, pixe_line_width) == io_ok) {
        std::vector<std::string> w = words_of(line);
        w.resize(std::max<std::size_t>(w.size(), 8));
        const int i = match_element(p, w[1], " from old GUPIX file not in STR file");
        if (i == 0) continue;
        // A word that is no number ends the table; a damaged number ends the run.
        const std::string of = " of the " + w[1] + " " + w[2] + " line";
        refuse_damaged_number(w[5], "the area" + of, "word 6 of a table line of the old GUPIX layout holds");
        refuse_damaged_number(w[7], "the error (percent)" + of, "word 8 of a table line of the old GUPIX layout holds");
        double area = 0.0, rel = 0.0;
        if (read_list_str(w[5], area) != io_ok || read_list_str(w[7], rel) != io_ok) return search;
        const int slot = gupix_old_slot(w[2]);
        if (slot < 0) continue;
        PixeLineData& r = record(p, i);
        r.area[slot] = area;
        r.second_value[slot] = area * rel / 100.0;
    }
    return search;
}

// A result file from which no line area of the sample was read gives the spectrum nothing to
// compare: the run ends naming the file and what the reader looked for.
void require_line_areas(const PixeRead& p, const TableSearch& search, const std::string& file,
                        const char* kind) {
    for (int i = 1; i <= p.nels; ++i) {
        const PixeLineData& r = p.records[std::size_t(i - 1) * std::size_t(p.record_stride)];
        for (int s : {slot_ka, slot_la, slot_ma})
            if (r.area[s] > 0.0) return;
    }
    std::string why = search.missing;
    if (why.empty())
        why = "its table (after line " + std::to_string(search.table_after) + ") gives no area above 0 of a Ka, " +
              "La or Ma line of an element of the structure (the same atomic number and mass)";
    stop_run(" File " + file + ": no line area was read from this " + kind + " result file: " + why);
}

}  // namespace

void read_axil(TextReader& in, PixeRead& pixe) {
    clear_records(pixe);
    const TableSearch search = read_axil_lines(in, pixe);
    finish_records(pixe, true, in.path());
    require_line_areas(pixe, search, in.path(), "AXIL");
}

void read_gupix(TextReader& in, PixeRead& pixe) {
    clear_records(pixe);
    bool new_layout = false;
    std::string line;
    while (in.read_record(line, pixe_line_width) == io_ok) {
        if (line.find("Windows GUPIX") != std::string::npos) {
            new_layout = true;
            break;
        }
    }
    in.rewind();
    const TableSearch search = new_layout ? read_gupix_new(in, pixe) : read_gupix_old(in, pixe);
    finish_records(pixe, false, in.path());
    require_line_areas(pixe, search, in.path(), "GUPIX");
}

}  // namespace vyk
