#include "xsection/xsection_files.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "model/run_settings.hpp"
#include "util/fit_bounds.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"
#include "util/table_reader.hpp"
#include "util/value_domain.hpp"

namespace vyk {

const std::array<const char*, 12> r33_keywords = {
    "comment:", "source:", "name:",   "reaction:", "masses:",  "zeds:",
    "qvalue:",  "distribution:", "theta:", "energy:", "nvalues:", "data:",
};

namespace {

const std::string equals_line(77, '=');

std::string tname(const std::string& s) { return std::string(trim(s)); }

bool starts_with(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(0, p.size()) == p;
}

void open_existing(TextReader& in, const XsecFileContext& ctx, const std::string& missing) {
    if (!in.open(tname(ctx.file_name))) stop_run(missing);
}

std::string missing_message(const XsecFileContext& ctx) {
    return " Non-Rutherford file " + tname(ctx.file_name) + " in " + tname(ctx.geo_file) +
           " is missing" + (ctx.named_at.empty() ? std::string()
                                                 : ":" + ctx.named_at + " names it, and no file "
                                                   "of that name can be opened");
}

// The text after the keyword at the start of the (lower-cased) line, from wherever the
// keyword stands.
std::string_view after_keyword(std::string_view lower, std::string_view kw) {
    const std::size_t at = lower.find(kw);
    if (at == std::string_view::npos) return {};
    return lower.substr(at + kw.size());
}

// kw: the keyword; numbers: what the line must give after it ("four numbers").
[[noreturn]] void r33_number_error(const InputPlace& place, std::string_view kw, std::string_view numbers) {
    refuse_at(place, "the numbers after " + std::string(kw) + " in the R33 file cannot be read (the line must give " +
                         std::string(numbers) + " after its keyword)");
}

// The first blank-separated word of a line, as the file holds it.
std::string_view first_word_of(std::string_view line) {
    const auto w = blank_separated_words(line);
    return w.empty() ? std::string_view{} : w[0];
}

bool begins_with_number(std::string_view line) { return leading_numbers(line) > 0; }

// A keyword of the lines an R33 reader takes before the data (lower case, the whole first word).
bool is_r33_header_keyword(std::string_view word) {
    for (const char* k : r33_keywords)
        if (word == k) return true;
    for (const char* k : {"units:", "sigfactors:", "enfactors:"})
        if (word == k) return true;
    return false;
}

// The points of an R33 data section: the energy, a second number that is not used and the
// value, further numbers on the line not read. A value below 0 no cross section nor ratio to
// Rutherford can be. The energies rise: a line whose energy falls below the one before is a
// damaged line (a column joined before its energy), which would give a point of another energy
// and lose its own; two points of one energy are kept (the table's sort parts them).
const TableLayout& r33_layout() {
    static const TableLayout layout{
        "R33 data",
        {{"R33 energy", finite_number()},
         {"R33 second number", finite_number()},
         {"R33 cross-section value", at_least(0)}},
        0,
        true,
        false,
        true};
    return layout;
}

// The points of a plain table: the energy and the value, or these and a fit switch.
TableLayout plain_layout(bool fit_switches) {
    TableLayout layout{"cross-section table",
                       {{"energy of the cross-section table", at_least(0)},
                        {"value of the cross-section table", at_least(0)}}};
    if (fit_switches)
        layout.columns.push_back({"fit switch of the cross-section table", within(0, 1).whole(),
                                  TableNumber::integer});
    return layout;
}

void print_cut_message(const std::string& name, int entries, int kept) {
    for (int i = 0; i < 3; ++i) screen(equals_line);
    screen(" File " + name + " has " + fmt_i(entries, 5) + " cross section entries, only first " +
           fmt_i(kept, 5) + " actually read");
    for (int i = 0; i < 3; ++i) screen(equals_line);
}

}  // namespace

bool is_sigma_function_file(const XsecFileContext& ctx) {
    TextReader in;
    open_existing(in, ctx, missing_message(ctx));
    std::string line;
    if (in.read_record(line) != io_ok) return false;
    const std::string lower = lower_ascii(line);
    const auto w = blank_separated_words(lower);
    return !w.empty() && w[0].find("function") != std::string_view::npos;
}

void check_sigma_function(const XsecFileContext& ctx, SigmaFunctionParams& par) {
    const std::string bad = " Non-Rutherford file " + tname(ctx.file_name) + " in " +
                            tname(ctx.geo_file) + " does not have the required function params";
    TextReader in;
    open_existing(in, ctx, bad);
    if (in.skip_record() != io_ok) stop_run(bad);
    // Lines 2 to 4 each give a parameter (blank lines passed over): its value, lower bound,
    // upper bound and fit switch.
    static const TableLayout layout{"function file",
                                    {{"function parameter value", finite_number()},
                                     {"function parameter lower bound", finite_number()},
                                     {"function parameter upper bound", finite_number()},
                                     {"function parameter fit switch", within(0, 1).whole(),
                                      TableNumber::integer}}};
    TableReader rows(in);
    std::vector<double> row;
    std::array<InputPlace, 3> row_lines;
    for (int k = 0; k < 3; ++k) {
        if (!rows.next(layout, row)) {
            if (rows.place().text.empty())
                stop_run(bad + " (the file ends after line " + std::to_string(in.record_number()) +
                         "; lines 2 to 4 each give a parameter)");
            refuse_at(rows.place(), "the word " + std::string(first_table_word(rows.place().text)) +
                                        " is not a number: the line must give parameter " +
                                        std::to_string(k + 1) + " of the function (its value, "
                                        "lower bound, upper bound and fit switch)");
        }
        row_lines[std::size_t(k)] = rows.place();
        const float v = static_cast<float>(row[0]), lo = static_cast<float>(row[1]),
                    hi = static_cast<float>(row[2]);
        const int sw = static_cast<int>(row[3]);
        par.vals[k][0] = v;
        par.vals[k][1] = lo;
        par.vals[k][2] = hi;
        par.change[k] = sw;
        if (k < 2 && par.vals[k][0] < 0.0f) {
            screen("vals_sigma_function 1 and 2 must be positive");
            par.vals[k][0] = 0.0f;
            par.vals[k][1] = 0.0f;
        }
    }
    // A fit keeps a fitted parameter within its bounds: crossed bounds would move it to one of
    // them without a word. A held parameter keeps its value, whatever its bounds.
    for (std::size_t k = 0; k < 3; ++k)
        if (par.change[k] == 1)
            require_range(row_lines[k], "upper bound of function parameter " + std::to_string(k + 1), par.vals[k][2],
                          "lower bound", par.vals[k][1]);
    // The start values are those of the simulation and of a fit's first state: the function
    // they give must not fall towards c = 1, as every fit step keeps it.
    // A fit keeps it within the bounds of the fitted ones, which must leave room for it.
    float(&v)[3][3] = par.vals;
    const bool fit2 = par.change[1] == 1, fit3 = par.change[2] == 1;
    float b2 = fit2 ? within_fit_bounds(v[1][0], v[1][1], v[1][2]) : v[1][0];
    float b3 = fit3 ? within_fit_bounds(v[2][0], v[2][1], v[2][2]) : v[2][0];
    // Only a fit keeps the coefficients within their bounds: a simulation takes the values, and
    // where the bounds leave no room the function is raised as when both are held.
    const bool fitting = options.run_mode != simulate_mode;
    if (fitting && !keep_sensitivity_rising({b2, v[1][1], v[1][2], fit2}, {b3, v[2][1], v[2][2], fit3}))
        refuse_at(row_lines[2], "the function c1 + c2 c + c3 c^2 falls towards c = 1 (c3 " + value_text(b3) +
                                    " is below -0.5 c2, c2 " + value_text(b2) + " of line " +
                                    std::to_string(row_lines[1].line) +
                                    "), and the upper bounds of its fitted coefficients keep it falling: c3 must be "
                                    "at least -0.5 c2");
    const float c2 = v[1][0], c3 = v[2][0];
    if (!keep_sensitivity_rising({v[1][0], v[1][1], v[1][2], fit2}, {v[2][0], v[2][1], v[2][2], fit3}))
        v[2][0] = -0.5f * v[1][0];
    const std::string rule = ", so that the function c1 + c2 c + c3 c^2 does not fall towards c = 1 (c3 of at least -0.5 c2)";
    if (v[2][0] != c3)
        screen_and_log(input_place_text(row_lines[2]) + ": the sensitivity coefficient c3 " + value_text(c3) +
                       " is raised to " + value_text(v[2][0]) + rule + ", c2 being " + value_text(v[1][0]));
    if (v[1][0] != c2)
        screen_and_log(input_place_text(row_lines[1]) + ": the fitted sensitivity coefficient c2 " + value_text(c2) +
                       " is raised to " + value_text(v[1][0]) + rule + ", the held c3 being " + value_text(v[2][0]));
}

bool keep_sensitivity_rising(SensitivityCoefficient c2, SensitivityCoefficient c3) {
    auto falls = [&] { return c3.value < -0.5f * c2.value; };
    if (!falls()) return true;
    if (c3.fitted) c3.value = std::max(c3.value, up_to_fit_bound(-0.5f * c2.value, c3.lo, c3.hi));
    if (falls() && c2.fitted) c2.value = std::max(c2.value, up_to_fit_bound(-2.0f * c3.value, c2.lo, c2.hi));
    if (falls() && !c2.fitted && !c3.fitted) c3.value = -0.5f * c2.value;
    return !falls();
}

bool check_r33_header(const XsecFileContext& ctx) {
    const std::string name = tname(ctx.file_name);
    std::array<bool, 12> found{};
    std::array<InputPlace, 12> where{};  // the line of each keyword found
    TextReader in;
    open_existing(in, ctx, missing_message(ctx));
    int nfound = 0;
    // The lines that decide what a file of no form is named by: its first line that begins
    // with a number (the first data line), the line before it, and its last line.
    InputPlace first_number, before_number, last;
    std::string line;
    while (in.read_record(line) == io_ok) {
        const std::string lower = lower_ascii(line);
        const auto w = blank_separated_words(lower);
        if (w.empty()) continue;
        const InputPlace place{in.path(), in.record_number(), line};
        if (first_number.line == 0) {
            if (begins_with_number(line)) first_number = place;
            else before_number = place;
        }
        last = place;
        if (nfound == 12) continue;
        std::string_view first = w[0];
        const std::size_t colon = first.find(':');
        if (colon != std::string_view::npos) first = first.substr(0, colon + 1);
        for (int k = 0; k < 12; ++k) {
            if (first != r33_keywords[k]) continue;
            if (found[k]) {
                screen(" keyword " + std::string(r33_keywords[k]) + " found twice in file " +
                       name + " so it cant be R33");
                refuse_at(place, "the keyword " + std::string(r33_keywords[k]) +
                                     " stands a second time (first on line " +
                                     std::to_string(where[k].line) + ")");
            }
            if (nfound == 0) screen(" File seems to be R33:" + name);
            found[k] = true;
            where[k] = place;
            ++nfound;
            break;
        }
    }
    in.close();

    auto q = [](int k) { return "\"" + std::string(r33_keywords[k]) + "\""; };
    for (auto [a, b] : {std::pair{8, 9}, std::pair{10, 11}}) {
        if (found[a] && found[b]) {
            screen(" mutually exclusive keywords " + q(a) + " and " + q(b) + " found in file " +
                   name + " so it cant be R33");
            const bool b_later = where[b].line > where[a].line;
            refuse_at(b_later ? where[b] : where[a],
                      "the keywords " + std::string(r33_keywords[a]) + " and " +
                          std::string(r33_keywords[b]) + " exclude each other");
        }
    }
    // The line where the data begin: the data keyword line, else the first data line, else the
    // last line.
    const InputPlace& data_start = found[11]   ? where[11]
                                   : found[10] ? where[10]
                                   : first_number.line ? first_number
                                                       : last;

    const int required[] = {0, 1, 3, 4, 5, 6, 7};
    int nrequired = 0;
    int first_missing = -1;
    for (int k : required) {
        if (found[k]) {
            ++nrequired;
            continue;
        }
        if (first_missing < 0) first_missing = k;
        if (nfound > 0)
            screen(" keyword " + q(k) + " not found in file " + name + " so it cant be R33");
    }
    if (nrequired == 0) return false;  // no R33 file: a plain table
    if (nrequired < 7)
        refuse_at(data_start, "the R33 file gives no " + q(first_missing) + " line before its data");
    if (!found[8] && !found[9]) {
        screen(" neither of keywords \"" + fixed(r33_keywords[8], 13) + "\" \"" +
               fixed(r33_keywords[9], 13) + "\" found in file " + fixed(ctx.file_name, 132) +
               " so it cant be R33");
        refuse_at(data_start, "the R33 file gives neither " + q(8) + " nor " + q(9) +
                                  " before its data");
    }
    if (!found[10] && !found[11]) {
        screen(" neither of keywords " + q(10) + " " + q(11) + " found in file " + name +
               " so it cant be R33");
        const std::string rule = "the R33 file has no data section (its data lines must follow "
                                 "a line \"Data:\" or \"Nvalues: n\")";
        // The line before the data names the keyword mistyped, unless it is a keyword line of
        // the header: then the data lines stand with no keyword line before them.
        if (first_number.line != 0 && before_number.line != 0) {
            const std::string word(first_word_of(before_number.text));
            if (!is_r33_header_keyword(lower_ascii(word)))
                refuse_at(before_number, "the word " + word + " is not " + q(11) + " nor " + q(10) +
                                             ": " + rule);
        }
        refuse_at(first_number.line != 0 ? first_number : last, rule);
    }
    if (found[8]) return true;
    screen(" VYK requires keyword theta: which is not found in file " + name);
    refuse_at(where[9], "the R33 file gives its cross sections over angles at one energy (" +
                            q(9) + "); the program reads R33 cross sections over energies at one "
                            "angle (" + q(8) + ")");
}

XsecForm read_xsec_file(const XsecFileContext& ctx, XsecTable& t) {
    if (is_sigma_function_file(ctx)) {
        t.nr_npoints = 0;
        return XsecForm::function;
    }
    if (check_r33_header(ctx)) {
        read_r33(ctx, t);
        return XsecForm::r33;
    }
    read_nonruth_table(ctx, t);
    return XsecForm::table;
}

void read_r33(const XsecFileContext& ctx, XsecTable& t) {
    t.nr_npoints = 0;
    t.ratio_units_line = InputPlace{};
    const std::string cant = " Could not read well R33 file " + fixed(tname(ctx.file_name), 20) +
                             " in geo " + fixed(tname(ctx.geo_file), 20);
    TextReader in;
    open_existing(in, ctx,
                  " R33 file " + fixed(tname(ctx.file_name), 20) + " in " +
                      fixed(tname(ctx.geo_file), 20) + " is missing");
    float e_mult = 1.0f, e_offset = 0.0f, v_factor = 1.0f;
    int n = 0;
    std::string line;
    InputPlace at;  // the line last read
    for (;;) {
        if (in.read_record(line) != io_ok) stop_run(cant);
        at = InputPlace{in.path(), in.record_number(), line};
        const std::string lower = lower_ascii(line);
        const auto w = blank_separated_words(lower);
        if (w.empty()) continue;
        const std::string_view first = w[0];
        if (starts_with(first, "theta:")) {
            // The angle is compared with the geometry's; a line that does not read gives none.
            float theta = 0.0f;
            if (read_list_str(after_keyword(lower, "theta:"), theta) == io_ok) t.r33_theta = theta;
        } else if (starts_with(first, "zeds:")) {
            float z[4];
            if (read_list_str(after_keyword(lower, "zeds:"), list_array(z, 4)) != io_ok)
                r33_number_error(at, "zeds:", "four numbers");
        } else if (starts_with(first, "sigfactors:")) {
            if (read_list_str(after_keyword(lower, "sigfactors:"), v_factor) != io_ok)
                r33_number_error(at, "sigfactors:", "at least one number, the factor of the values");
            require_value(above(0), v_factor, "R33 value factor (sigfactors:)", at);
        } else if (starts_with(first, "enfactors:")) {
            float unused = 0.0f;
            if (read_list_str(after_keyword(lower, "enfactors:"), e_mult, unused, e_offset) !=
                io_ok)
                r33_number_error(at, "enfactors:", "at least three numbers: the energy multiplier, a number "
                                 "that is not used and the energy offset");
            require_value(above(0), e_mult, "R33 energy multiplier (enfactors:)", at);
        } else if (starts_with(first, "units:")) {
            // mb: mb/sr (flag 3 cleared); tot: total cross sections (flag 1); rr: ratios to
            // Rutherford, as the flags stand. Any other word would be read as ratios.
            const std::string units_rule =
                " (mb for mb/sr, rr for ratios to Rutherford, tot for total cross sections)";
            // The unit is the word after the keyword (also when no blank parts them), as the
            // file holds it.
            const std::size_t from = lower.find("units:") + 6;
            const auto unit_words = blank_separated_words(std::string_view(line).substr(from));
            if (unit_words.empty()) refuse_at(at, "the units line gives no unit" + units_rule);
            const std::string unit = lower_ascii(unit_words[0]);
            if (starts_with(unit, "mb")) t.nr_form_flags[2] = false;
            else if (starts_with(unit, "tot")) t.nr_form_flags[0] = false;
            else if (starts_with(unit, "rr")) t.ratio_units_line = at;
            else
                refuse_at(at, "the word " + std::string(unit_words[0]) +
                                  " is not a unit of R33 cross sections" + units_rule);
        } else if (starts_with(first, "nvalues:")) {
            int count = 0;
            if (read_list_str(after_keyword(lower, "nvalues:"), count) != io_ok)
                r33_number_error(at, "nvalues:", "one number, the count of its data lines");
            require_value(at_least(1), count, "number of R33 values (nvalues:)", at);
            // A count beyond the table is cut at the table's size.
            const int keep = std::min(count, ctx.max_points);
            TableReader data(in);
            std::vector<double> p;
            for (int h = 1; h <= keep; ++h) {
                if (!data.next(r33_layout(), p)) {
                    const std::string read = std::to_string(h - 1) + " of its " +
                                             std::to_string(count) + " values";
                    if (data.place().text.empty()) stop_run(cant + ": the file ends after " + read);
                    refuse_at(data.place(), "the word " +
                                                std::string(first_table_word(data.place().text)) +
                                                " is not a number: the R33 data line must hold "
                                                "the energy, a second number and the value (" +
                                                read + " are read)");
                }
                t.xnr[h] = static_cast<float>(p[0]);
                t.ynr[h] = static_cast<float>(p[2]);
            }
            if (count > keep) {
                print_cut_message(tname(ctx.file_name), count, ctx.max_points);
            } else if (data.next(r33_layout(), p)) {
                refuse_at(data.place(), "the R33 file holds more data lines than the " +
                                            std::to_string(count) + " its Nvalues: line gives");
            }
            n = keep;
            break;
        } else if (starts_with(first, "data:")) {
            // The data end at the first line of text (EndData:) or at the end of the file.
            TableReader data(in);
            std::vector<double> p;
            while (data.next(r33_layout(), p)) {
                if (n == ctx.max_points) {
                    // The file holds at least one point more than the table.
                    print_cut_message(tname(ctx.file_name), ctx.max_points + 1, ctx.max_points);
                    break;
                }
                ++n;
                t.xnr[n] = static_cast<float>(p[0]);
                t.ynr[n] = static_cast<float>(p[2]);
            }
            if (n == 0) stop_run(cant);
            break;
        }
    }
    t.nr_npoints = n;
    for (int h = 1; h <= n; ++h) {
        t.xnr[h] = t.xnr[h] * e_mult + e_offset;
        t.ynr[h] = t.ynr[h] * v_factor;
    }
}

void read_nonruth_table(const XsecFileContext& ctx, XsecTable& t) {
    t.nr_npoints = 0;
    const std::string name = tname(ctx.file_name);
    TextReader in;
    open_existing(in, ctx, missing_message(ctx));
    float scale = 1.0f;
    std::string line;
    InputPlace header;  // the last header line
    const auto no_line = [&] {
        // A Ctrl-Z at the start of a line ends a text file there.
        if (in.ended_at_ctrl_z())
            stop_run(" File " + in.path() + " ends at the Ctrl-Z that begins line " +
                     std::to_string(in.record_number() + 1) +
                     ", with no line before it that is not blank: it is no cross-section file");
        stop_run(" File " + in.path() + " holds no line that is not blank: it is no cross-section "
                                        "file");
    };

    // Optional scale line.
    if (in.read_record(line) != io_ok) no_line();
    bool has_scale = false;
    {
        const std::string lower = lower_ascii(line);
        const auto w = blank_separated_words(lower);
        if (!w.empty() && starts_with(w[0], "scale")) {
            const InputPlace place{in.path(), in.record_number(), line};
            if (w.size() < 2) refuse_at(place, "the scale line gives no scale factor");
            if (read_list_str(w[1], scale) != io_ok)
                refuse_at(place, "the word " + std::string(w[1]) + " is not a scale factor");
            require_value(at_least(0), scale, "scale factor of the cross-section table", place);
            has_scale = true;
            header = place;
        } else {
            in.rewind();
        }
    }
    // Optional conversion line: t total, c centre of mass, m absolute mb/sr.
    bool has_conversion = false;
    if (in.read_record(line) == io_ok) {
        const std::string lower = lower_ascii(line);
        const auto w = blank_separated_words(lower);
        const char c0 = w.empty() ? ' ' : w[0][0];
        if (w.size() <= 4 && (c0 == 't' || c0 == 'c' || c0 == 'm')) {
            for (std::string_view word : w) {
                if (word[0] == 't') t.nr_form_flags[0] = false;
                if (word[0] == 'c') t.nr_form_flags[1] = false;
                if (word[0] == 'm') t.nr_form_flags[2] = false;
            }
            has_conversion = true;
            header = InputPlace{in.path(), in.record_number(), line};
        }
    }
    const auto after_header = [&] {
        in.rewind();
        if (has_scale) in.skip_record();
        if (has_conversion) in.skip_record();
    };

    // The first line after the header decides the number of columns: two, or three with the
    // fit switches. A line of text there is the table's first line of text.
    after_header();
    bool blank = true;
    while (blank && in.read_record(line) == io_ok) blank = blank_separated_words(line).empty();
    if (blank) {
        if (header.line == 0) no_line();
        refuse_at(header, "the file ends after the header lines of a cross-section table, with no "
                          "point (the energy and the value)");
    }
    const std::size_t ncols = leading_numbers(line);
    if (ncols != 0 && ncols != 2 && ncols != 3)
        refuse_at({in.path(), in.record_number(), line},
                  "the line holds " + std::to_string(ncols) + (ncols == 1 ? " word" : " words") +
                      " where a line of a cross-section table holds the energy and the value, "
                      "or these and a fit switch");
    after_header();

    const TableLayout layout = plain_layout(ncols == 3);
    TableReader table(in);
    std::vector<double> p;
    int n = 0;
    int not_rising = 0;
    bool any = false;
    for (int h = 1; table.next(layout, p); ++h) {
        any = true;
        if (h - 1 == ctx.max_points) {
            // The file holds at least one point more than the table.
            screen_and_log("Maximum n points in non-Ruth file is " + std::to_string(ctx.max_points));
            screen(" File " + name + " has " + fmt_i(h, 5) + " cross section entries, only " +
                   fmt_i(ctx.max_points, 5) + " actually read");
            break;
        }
        if (h > ctx.icross) break;
        t.xnr[h] = static_cast<float>(p[0]);
        t.ynr[h] = static_cast<float>(p[1]);
        if (ncols == 3) {
            t.change_sigma_function[(h - 1) * t.change_stride] = static_cast<int>(p[2]);
            t.flag_fit_sigma_data = true;
        }
        n = h;
        if (h >= 2 && !(t.xnr[h] > t.xnr[h - 1])) {
            screen_and_log(" Check point #" + fmt_i(h, 3) + " energy " + fmt_f(t.xnr[h], 10, 2) +
                           " keV in file " + fixed(name, 40));
            ++not_rising;
        }
    }
    // The lines above name the points; one line says why they are named and what is done.
    if (not_rising > 0)
        screen_and_log(" File " + name + ": " +
                       (not_rising == 1
                            ? std::string("the energy of 1 point (the Check point line above) is not above the "
                                          "energy of the point before it")
                            : "the energies of " + std::to_string(not_rising) +
                                  " points (the Check point lines above) are not above the energies of the "
                                  "points before them") +
                       ": the points are sorted by energy before they are used (a table lists its points "
                       "with rising energies)");
    // A file of text alone: no form of a cross-section file.
    if (!any)
        refuse_at(table.place(), "the word " + std::string(first_table_word(table.place().text)) +
                                     " is not a number: the file is neither an R33 file nor a "
                                     "function file, and as a table of the energy and the value "
                                     "it holds no point");
    t.nr_npoints = n;
    if (scale != 1.0f)
        for (int h = 1; h <= n; ++h) t.ynr[h] *= scale;
}

}  // namespace vyk
