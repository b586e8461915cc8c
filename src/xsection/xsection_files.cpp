#include "xsection/xsection_files.hpp"

#include <string_view>
#include <vector>

#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"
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
           " is missing";
}

// The text after the keyword at the start of the (lower-cased) line, from wherever the
// keyword stands.
std::string_view after_keyword(std::string_view lower, std::string_view kw) {
    const std::size_t at = lower.find(kw);
    if (at == std::string_view::npos) return {};
    return lower.substr(at + kw.size());
}

[[noreturn]] void r33_number_error(const InputPlace& place, std::string_view kw) {
    refuse_at(place, "the numbers after " + std::string(kw) + " in the R33 file cannot be read");
}

// The items of a record as a free-format read takes them: the runs of characters other than
// blank, tab and comma.
std::vector<std::string_view> list_items(std::string_view line) {
    std::vector<std::string_view> items;
    std::size_t i = 0;
    const auto separator = [&](std::size_t k) {
        return line[k] == ' ' || line[k] == '\t' || line[k] == ',';
    };
    while (i < line.size()) {
        while (i < line.size() && separator(i)) ++i;
        std::size_t j = i;
        while (j < line.size() && !separator(j)) ++j;
        if (j > i) items.push_back(line.substr(i, j - i));
        i = j;
    }
    return items;
}

// Reads the record at `place` (its text) into targets, each from one item of the record alone
// (items after them are not read): an item that is no number of its kind, or a record short of
// the numbers, ends the run naming the file, the line and the word. `layout` says what such a
// line holds ("the energy and the value").
void read_record_numbers(const InputPlace& place, std::initializer_list<ListTarget> targets,
                         std::string_view layout) {
    const std::vector<std::string_view> items = list_items(place.text);
    const std::string rule = " (the line must hold " + std::string(layout) + ")";
    std::size_t k = 0;
    for (const ListTarget& t : targets) {
        if (k >= items.size())
            refuse_at(place, "the line holds " + std::to_string(items.size()) + " of the " +
                                 std::to_string(targets.size()) + " numbers it must give" + rule);
        if (read_list_str_items(items[k], {t}) != io_ok) {
            const char* kind = t.kind == ListTarget::Kind::Int ? "a whole number" : "a number";
            refuse_at(place, "the word " + std::string(items[k]) + " is not " + kind + rule);
        }
        ++k;
    }
}

enum class R33Line { point, no_numbers, end };

// The next data line of an R33 file, blank lines passed over: the energy, a second number that
// is not used and the value; further numbers are ignored. A line that does not begin with a
// number (the end-of-data keyword line) gives no_numbers, with the line in `at`; the end of the
// file end. A line that begins with a number but holds fewer than the three, which a read across
// lines would complete with the next line's energy, ends the run naming the file and the line;
// so does a value below 0, which no cross section nor ratio to Rutherford can be.
R33Line read_r33_point(TextReader& in, float& e, float& v, InputPlace& at) {
    std::string line;
    do {
        if (in.read_record(line) != io_ok) return R33Line::end;
    } while (blank_separated_words(line).empty());
    const InputPlace place{in.path(), in.record_number(), line};
    at = place;
    float first = 0.0f;
    if (read_list_str(line, first) != io_ok) return R33Line::no_numbers;
    float unused = 0.0f;
    if (read_list_str(line, e, unused, v) != io_ok)
        refuse_at(place, "the R33 data line cannot be used (it must hold the energy, a second "
                         "number and the value)");
    require_value(at_least(0), v, "R33 cross-section value", place);
    return R33Line::point;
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
    for (int k = 0; k < 3; ++k) {
        float v = 0.0f, lo = 0.0f, hi = 0.0f;
        int sw = 0;
        // Each parameter on a line of its own (blank lines passed over): a line short of its
        // numbers is not completed from the next one.
        std::string line;
        do {
            if (in.read_record(line) != io_ok)
                stop_run(bad + " (the file ends after line " + std::to_string(in.record_number()) +
                         "; lines 2 to 4 each give a parameter)");
        } while (blank_separated_words(line).empty());
        read_record_numbers({in.path(), in.record_number(), line}, {v, lo, hi, sw},
                            "a function parameter's value, lower bound, upper bound and fit switch");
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
    if (par.vals[2][0] < 0.0f) {
        screen("vals_sigma_function 3 corrected");
        const float floor3 = -0.5f * par.vals[1][0];
        if (par.vals[2][0] < floor3) par.vals[2][0] = floor3;
    }
}

bool check_r33_header(const XsecFileContext& ctx) {
    const std::string name = tname(ctx.file_name);
    std::array<bool, 12> found{};
    TextReader in;
    open_existing(in, ctx, missing_message(ctx));
    int nfound = 0;
    std::string line;
    while (nfound < 12 && in.read_record(line) == io_ok) {
        const std::string lower = lower_ascii(line);
        const auto w = blank_separated_words(lower);
        if (w.empty()) continue;
        std::string_view first = w[0];
        const std::size_t colon = first.find(':');
        if (colon != std::string_view::npos) first = first.substr(0, colon + 1);
        for (int k = 0; k < 12; ++k) {
            if (first != r33_keywords[k]) continue;
            if (found[k])
                stop_run(" keyword " + std::string(r33_keywords[k]) + " found twice in file " +
                         name + " so it cant be R33");
            if (nfound == 0) screen(" File seems to be R33:" + name);
            found[k] = true;
            ++nfound;
            break;
        }
    }
    in.close();

    auto q = [](int k) { return "\"" + std::string(r33_keywords[k]) + "\""; };
    // Messages of a fatal header: all printed, the last one as the run's closing message.
    std::vector<std::string> fatal;
    for (auto [a, b] : {std::pair{8, 9}, std::pair{10, 11}}) {
        if (found[a] && found[b])
            fatal.push_back(" mutually exclusive keywords " + q(a) + " and " + q(b) +
                            " found in file " + name + " so it cant be R33");
    }
    auto stop_with = [](const std::vector<std::string>& msgs) {
        for (std::size_t i = 0; i + 1 < msgs.size(); ++i) screen(msgs[i]);
        stop_run(msgs.back());
    };
    if (!fatal.empty()) stop_with(fatal);

    const int required[] = {0, 1, 3, 4, 5, 6, 7};
    int nrequired = 0;
    std::vector<std::string> missing;
    for (int k : required) {
        if (found[k]) ++nrequired;
        else missing.push_back(" keyword " + q(k) + " not found in file " + name +
                               " so it cant be R33");
    }
    if (nrequired < 7) {
        if (nrequired == 0) {
            if (nfound > 0)
                for (const std::string& m : missing) screen(m);
            return false;
        }
        stop_with(missing);
    }
    if (!found[8] && !found[9]) {
        screen(" neither of keywords \"" + fixed(r33_keywords[8], 13) + "\" \"" +
               fixed(r33_keywords[9], 13) + "\" found in file " + fixed(ctx.file_name, 132) +
               " so it cant be R33");
        return false;
    }
    if (!found[10] && !found[11]) {
        screen(" neither of keywords " + q(10) + " " + q(11) + " found in file " + name +
               " so it cant be R33");
        return false;
    }
    if (found[8]) return true;
    screen(" VYK requires keyword theta: which is not found in file " + name);
    return false;
}

void read_r33(const XsecFileContext& ctx, XsecTable& t) {
    t.nr_npoints = 0;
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
        if (starts_with(first, "zeds:")) {
            float z[4];
            if (read_list_str(after_keyword(lower, "zeds:"), list_array(z, 4)) != io_ok)
                r33_number_error(at, "zeds:");
        } else if (starts_with(first, "sigfactors:")) {
            if (read_list_str(after_keyword(lower, "sigfactors:"), v_factor) != io_ok)
                r33_number_error(at, "sigfactors:");
        } else if (starts_with(first, "enfactors:")) {
            float unused = 0.0f;
            if (read_list_str(after_keyword(lower, "enfactors:"), e_mult, unused, e_offset) !=
                io_ok)
                r33_number_error(at, "enfactors:");
        } else if (starts_with(first, "units:")) {
            if (w.size() >= 2) {
                if (starts_with(w[1], "mb")) t.nr_form_flags[2] = false;
                else if (starts_with(w[1], "tot")) t.nr_form_flags[0] = false;
            }
        } else if (starts_with(first, "nvalues:")) {
            int count = 0;
            if (read_list_str(after_keyword(lower, "nvalues:"), count) != io_ok)
                r33_number_error(at, "nvalues:");
            require_value(at_least(0), count, "number of R33 values (nvalues:)", at);
            // A count beyond the table is cut at the table's size.
            const int keep = count < ctx.max_points ? count : ctx.max_points;
            for (int h = 1; h <= keep; ++h) {
                float e = 0.0f, v = 0.0f;
                const R33Line got = read_r33_point(in, e, v, at);
                if (got == R33Line::end)
                    stop_run(cant + ": the file ends after " + std::to_string(h - 1) + " of its " +
                             std::to_string(count) + " values");
                if (got == R33Line::no_numbers)
                    refuse_at(at, "the R33 data line cannot be used (it must hold the energy, a "
                                  "second number and the value; " + std::to_string(h - 1) +
                                  " of the " + std::to_string(count) + " values are read)");
                t.xnr[h] = e;
                t.ynr[h] = v;
            }
            if (count > keep) {
                for (int i = 0; i < 3; ++i) screen(equals_line);
                screen(" File " + tname(ctx.file_name) + " has " + fmt_i(count, 5) +
                       " cross section entries, only first " + fmt_i(ctx.max_points, 5) +
                       " actually read");
                for (int i = 0; i < 3; ++i) screen(equals_line);
            }
            n = keep;
            break;
        } else if (starts_with(first, "data:")) {
            for (;;) {
                float e = 0.0f, v = 0.0f;
                const R33Line got = read_r33_point(in, e, v, at);
                if (got == R33Line::end) break;
                if (got == R33Line::no_numbers) {
                    // The data end at a keyword line (EndData:); other text is no part of the
                    // format.
                    const std::vector<std::string_view> w = list_items(at.text);
                    if (w.empty() || w[0].back() != ':')
                        refuse_at(at, "the R33 data line cannot be used (it must hold the energy, "
                                      "a second number and the value, or the data end at a "
                                      "keyword line such as EndData:)");
                    break;
                }
                if (n == ctx.max_points) {
                    // The file holds at least one point more than the table.
                    for (int i = 0; i < 3; ++i) screen(equals_line);
                    screen(" File " + tname(ctx.file_name) + " has " +
                           fmt_i(ctx.max_points + 1, 5) + " cross section entries, only first " +
                           fmt_i(ctx.max_points, 5) + " actually read");
                    for (int i = 0; i < 3; ++i) screen(equals_line);
                    break;
                }
                ++n;
                t.xnr[n] = e;
                t.ynr[n] = v;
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
    const std::string header_error = " Could not read a header line of non-Rutherford file " + name;
    TextReader in;
    open_existing(in, ctx, missing_message(ctx));
    float scale = 1.0f;
    std::string line;

    // Optional scale line.
    if (in.read_record(line) != io_ok) stop_run(header_error);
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
        } else {
            in.rewind();
        }
    }
    // Optional conversion line: t total, c centre of mass, m absolute mb/sr.
    bool has_conversion = false;
    if (in.read_record(line) != io_ok) stop_run(header_error);
    {
        const std::string lower = lower_ascii(line);
        const auto w = blank_separated_words(lower);
        if (!w.empty() && w.size() <= 4) {
            for (std::string_view word : w) {
                if (word[0] == 't') t.nr_form_flags[0] = false;
                if (word[0] == 'c') t.nr_form_flags[1] = false;
                if (word[0] == 'm') t.nr_form_flags[2] = false;
            }
            const char c0 = w[0][0];
            has_conversion = c0 == 't' || c0 == 'c' || c0 == 'm';
        }
    }
    // The next line decides the number of columns: two, or three with the fit switches.
    if (in.read_record(line) != io_ok) return;
    std::size_t ncols = list_items(line).size();
    while (ncols == 0 && in.read_record(line) == io_ok) ncols = list_items(line).size();
    if (ncols != 0 && ncols != 2 && ncols != 3)
        refuse_at({in.path(), in.record_number(), line},
                  "the line holds " + std::to_string(ncols) + (ncols == 1 ? " word" : " words") +
                      " where a line of a cross-section table holds the energy and the value, "
                      "or these and a fit switch");
    in.rewind();
    if (has_scale) in.skip_record();
    if (has_conversion) in.skip_record();

    // One point a line, blank lines passed over: every line begins with the columns of the
    // table, numbers all, so that no line is completed from the next one and no text ends the
    // table early as if the file ended there.
    const char* layout = ncols == 3 ? "the energy, the value and a fit switch"
                                    : "the energy and the value";
    int n = 0;
    for (int h = 1;; ++h) {
        float e = 0.0f, v = 0.0f;
        int sw = 0;
        bool ended = false;
        do {
            ended = in.read_record(line) != io_ok;
        } while (!ended && list_items(line).empty());
        if (ended) break;
        const InputPlace place{in.path(), in.record_number(), line};
        if (ncols == 3) read_record_numbers(place, {e, v, sw}, layout);
        else read_record_numbers(place, {e, v}, layout);
        require_value(at_least(0), e, "energy of the cross-section table", place);
        require_value(at_least(0), v, "value of the cross-section table", place);
        if (h - 1 == ctx.max_points) {
            // The file holds at least one point more than the table.
            screen_and_log("Maximum n points in non-Ruth file is " + std::to_string(ctx.max_points));
            screen(" File " + name + " has " + fmt_i(h, 5) + " cross section entries, only " +
                   fmt_i(ctx.max_points, 5) + " actually read");
            break;
        }
        if (h > ctx.icross) break;
        t.xnr[h] = e;
        t.ynr[h] = v;
        if (ncols == 3) {
            t.change_sigma_function[(h - 1) * t.change_stride] = sw;
            t.flag_fit_sigma_data = true;
        }
        n = h;
        if (h >= 2 && !(t.xnr[h] > t.xnr[h - 1]))
            screen_and_log(" Check point #" + fmt_i(h, 3) + " energy " + fmt_f(e, 10, 2) +
                           " keV in file " + fixed(name, 40));
    }
    t.nr_npoints = n;
    if (scale != 1.0f)
        for (int h = 1; h <= n; ++h) t.ynr[h] *= scale;
}

}  // namespace vyk
