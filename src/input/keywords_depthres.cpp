#include "input/keywords_depthres.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/platform.hpp"
#include "model/run_settings.hpp"
#include "input/depth_table_file.hpp"
#include "util/decimal_comma.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"
#include "util/table_reader.hpp"
#include "util/value_domain.hpp"

namespace vyk {

namespace {

constexpr int max_depth_rows = 500;  // rows of a DEPTH result table that are read

[[noreturn]] void not_in_structure(const std::string& word, int g) {
    log_and_screen(" Element " + fixed(word, 5) + " given in input file " + fixed(geo_name(g), 20) +
                   " is not in the structure file");
    stop_run("Please correct this");
}

float interpolate(float x1, float y1, float x2, float y2, float x) {
    if (x1 == x2) return (y1 + y2) / 2.0f;
    return y1 + (y2 - y1) * (x - x1) / (x2 - x1);
}

// A depth-resolution line read while the resolution convolution is off is not read: the
// screen and the log say so, naming the line.
void say_convolution_off() {
    screen_and_log(input_place_text(shared_line.origin) +
                   ": the line is not read, since the convolution with the detector resolution is off "
                   "(argument 4 of the command line, or entry 19 of vyk.tcn, is 0): no depth resolution is used");
}

// The numbers that end the words: how many (`last`), and the depth of the row they form, the
// fourth of its five numbers (the first five of them); the row's depth is NaN when fewer than
// five numbers end the words.
double depth_of_ending_row(const std::vector<std::string_view>& words, std::size_t& last) {
    last = 0;
    double value = 0;
    while (last < words.size() && table_number(words[words.size() - 1 - last], false, value)) ++last;
    if (last < 5) return std::nan("");
    table_number(words[words.size() - last + 3], false, value);
    return value;
}

// The depth of the row a line holds: the fourth of the numbers it begins with, or of the
// numbers that end it; NaN when neither are five or more.
double depth_of_row_on(std::string_view line) {
    const std::vector<std::string_view> words = value_words(line);
    std::size_t lead = 0;
    double value = 0;
    while (lead < words.size() && table_number(words[lead], false, value)) ++lead;
    if (lead >= 5) {
        table_number(words[3], false, value);
        return value;
    }
    std::size_t last = 0;
    return depth_of_ending_row(words, last);
}

// The first two lines after the header of the DEPTH file at path that hold any word (fewer
// where the file holds fewer).
std::vector<std::string> lines_after_header(const std::string& path) {
    TextReader peek;
    std::string line;
    std::vector<std::string> lines;
    if (!peek.open(path)) return lines;
    for (int k = 1; k <= 6; ++k)
        if (peek.read_record(line) != io_ok) return lines;
    while (lines.size() < 2 && peek.read_record(line) == io_ok)
        if (!value_words(line).empty()) lines.push_back(line);
    return lines;
}

// What the six header lines of a DEPTH file hold of a row (see read_depth_result), for the
// first one that does; empty when none.
std::string header_row_note(const std::vector<std::string>& headers, const std::string& path) {
    for (std::size_t k = 0; k < headers.size(); ++k) {
        const std::string& header = headers[k];
        const std::vector<std::string_view> words = value_words(header);
        std::size_t last = 0;
        const double depth = depth_of_ending_row(words, last);
        if (last < 5) continue;
        std::string numbers;
        for (std::size_t w = words.size() - last; w < words.size(); ++w)
            numbers += (numbers.empty() ? "" : " ") + std::string(words[w]);
        const std::string line = "header line " + std::to_string(k + 1) + " (" + header + ")";
        double value = 0;
        if (table_number(words.front(), false, value)) {
            if (last == words.size()) return line + " holds the numbers of a row";
            return line + " ends in the numbers of a row, " + numbers + " (a header line and a row joined?)";
        }
        // The two lines after it: the header's next lines, then the table's first ones. The
        // rows' depths (the fourth numbers, a beam energy in a DEPTH result) run one way, falling
        // row by row there: numbers that run on that way into the next two lines are a row
        // joined to the header line; column labels ("columns 1 2 3 4 5") lie off the way.
        std::vector<std::string> after(headers.begin() + long(k) + 1, headers.end());
        if (after.size() < 2)
            for (const std::string& l : lines_after_header(path)) after.push_back(l);
        if (after.size() < 2) continue;
        const double next_depth = depth_of_row_on(after[0]), then_depth = depth_of_row_on(after[1]);
        if ((next_depth - depth) * (then_depth - next_depth) > 0)
            return line + " ends in the numbers of a row, " + numbers + ", whose depth " + value_text(depth) +
                   (depth < next_depth ? " lies below" : " lies above") + " the depth " + value_text(next_depth) +
                   " of the line after it (" + std::string(trim(after[0])) +
                   "): a header line and a row joined, whose row is not read";
    }
    return {};
}

// Reads the DEPTH result file of element j into its depth-resolution table; returns the rows.
int read_depth_result(int g, int j, const std::string& file) {
    SecondaryArrays& sec = secondary_arrays;
    auto missing = [&] {
        log_and_screen(" DEPTH file " + fixed(file, 20) + " given in input file " +
                       fixed(geo_name(g), 20) + " does not exist");
        stop_run("Please correct this");
    };
    TextReader in;
    if (!in.open(platform::native_path(file))) missing();
    // Six header lines, text of any kind. One that holds only numbers, a row's or more, or that
    // begins with a number and ends in a row's numbers after its words, is said: with a header
    // line lost the first row stands there, and with a row joined to a header line of numbers
    // the row stands at its end; either row is not read. A header line that begins with a word
    // and ends in a row's numbers is a row joined to it where that row's depth runs on into the
    // depths of the two lines after it, the way they run (falling, in a DEPTH result), and is
    // said as well; one whose numbers are column labels ("columns 1 2 3 4 5") is text.
    std::vector<std::string> headers;
    for (int k = 1; k <= 6; ++k) {
        std::string header;
        if (in.read_record(header) != io_ok) {
            // The file is there: it ends (or cannot be read on) inside its header.
            log_and_screen(" DEPTH file " + fixed(file, 20) + " given in input file " + fixed(geo_name(g), 20) +
                           (in.record_number() == 0
                                ? std::string(" is empty, where six header lines and then the rows must stand")
                                : " ends after line " + std::to_string(in.record_number()) +
                                      ", inside its six header lines (the rows begin on line 7)"));
            stop_run("Please correct this");
        }
        headers.push_back(header);
    }
    const std::string row_like = header_row_note(headers, platform::native_path(file));
    if (!row_like.empty())
        screen_and_log(" DEPTH file " + file + ": " + row_like +
                       "; the six first lines of the file are its header, and its rows are read from line 7");
    const int rows = static_cast<int>(std::min<long>(max_depth_rows, sec.depth.extent(4)));
    // A row: five numbers, the fifth a full width at half maximum (0 or more), read as
    // util/table_reader.hpp reads a table. A row may continue on the next line; what stands
    // after the fifth number of a row on one line (further columns, a note) is not read, but a
    // line of ten numbers or more is two rows joined, and a row that ran on ends where its
    // numbers end (a note aside): either ends the run naming the line. The whole table is
    // read, so that a damaged line after the rows kept ends the run as well.
    TableLayout layout{"DEPTH result file",
                       {{"first column"}, {"second column"}, {"depth resolution"}, {"depth"},
                        {"FWHM", at_least(0)}}};
    layout.more_numbers = true;
    layout.comment_after = true;
    layout.run_on = true;
    layout.joined_refused = true;
    TableReader table(in);
    std::vector<double> v;
    int n = 0, held = 0;
    while (table.next(layout, v)) {
        ++held;
        if (n >= rows) continue;
        ++n;
        sec.depth(g, j, 3, n) = std::fabs(static_cast<float>(v[2]));
        sec.depth(g, j, 1, n) = static_cast<float>(v[3]);
        const float w = static_cast<float>(v[4]) / 2.35482f;
        sec.de_depth(g, j, 2, n) = w * w;
    }
    // A table of no row would give the element no depth resolution.
    if (held == 0)
        refuse_at(InputPlace{in.path(), 0, ""}, "the file holds no row after its six header lines (a row holds 5 "
                                                "numbers: two columns not read, the depth resolution, the depth "
                                                "and the FWHM)");
    if (held > n)
        screen_and_log(" DEPTH file " + file + " holds " + std::to_string(held) + " rows; the rows after row " +
                       std::to_string(n) + " are not read");
    in.close();
    return n;
}

// Depths and widths equal to a neighbour's are replaced by the interpolation between the two
// neighbours, in two passes, each row complete before the next.
void smooth_repeated_values(int g, int j, int n) {
    SecondaryArrays& sec = secondary_arrays;
    for (int pass = 0; pass < 2; ++pass)
        for (int r = 2; r <= n - 1; ++r) {
            const float x0 = sec.depth(g, j, 1, r - 1), x = sec.depth(g, j, 1, r),
                        x2 = sec.depth(g, j, 1, r + 1);
            float& d = sec.depth(g, j, 3, r);
            if (d == sec.depth(g, j, 3, r - 1) || d == sec.depth(g, j, 3, r + 1))
                d = interpolate(x0, sec.depth(g, j, 3, r - 1), x2, sec.depth(g, j, 3, r + 1), x);
            float& w = sec.de_depth(g, j, 2, r);
            if (w == sec.de_depth(g, j, 2, r - 1) || w == sec.de_depth(g, j, 2, r + 1))
                w = interpolate(x0, sec.de_depth(g, j, 2, r - 1), x2, sec.de_depth(g, j, 2, r + 1), x);
        }
}

}  // namespace

void geo_key_depth_program(int g, bool wdepth) {
    if (options.fwhm_convolution_flag == 0) {
        say_convolution_off();
        return;
    }
    const int nw = shared_line.nwords;
    if (nw < 2) return;  // no input file named
    SampleModel& sm = model;
    const int nels = dimension_counts.nels;
    geo_keys.depth_prog_used = true;
    sm.kind.flag_depthprog(g) = true;
    sm.kind.flag_depthres(g) = true;
    if (wdepth) sm.kind.flag_wdepth(g) = true;
    if (!(sm.strag.convolution_mode(g) == ConvolutionMode::straggling && nw > 2))
        sm.strag.convolution_mode(g) = ConvolutionMode::outside_program;
    sm.text.depth_input_file(g) = file_name_as_written(2, g, "depth-program input file name");
    if (nw == 2) {
        for (int j = 1; j <= nels; ++j)
            sm.strag.convolution_mode_el(g, j) = ElementConvolution::outside_program;
        return;
    }
    std::vector<std::string> words;
    for (int k = 3; k <= nw; ++k) words.push_back(word_text(k));
    int numbers = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (const int j = sample_element(w); j > 0) {
            sm.strag.convolution_mode_el(g, j) = ElementConvolution::outside_program;
            continue;
        }
        if (numbers >= 2) not_in_structure(w, g);
        float v = 0;
        if (read_list_str(w, v) != io_ok)
            geo_key_error(" Something wrong with mult_cte or cte in MDEPTH in geometry file ", g, 40);
        refuse_decimal_comma(w, shared_line.origin);
        for (int j = 1; j <= nels; ++j) {
            if (numbers == 0) sm.strag.f_depth(g, j) = v;
            else sm.strag.cte_depth(g, j) = v;
            if (numbers == 0 && i == 0)
                sm.strag.convolution_mode_el(g, j) = ElementConvolution::outside_program;
        }
        ++numbers;
    }
}

void geo_key_dept(int g) {
    const int nw = shared_line.nwords;
    if (nw < 3) {
        log_and_screen(" Something wrong with DEPTH correction given in input file " +
                       fixed(geo_name(g), 20) + ": not enough parameters");
        stop_run("Please correct this");
    }
    if (options.fwhm_convolution_flag == 0) {
        say_convolution_off();
        return;
    }
    SampleModel& sm = model;
    SecondaryArrays& sec = secondary_arrays;
    geo_keys.depth_prog_used = true;
    const std::string w2 = word_text(2);
    const int j = sample_element(w2);
    if (j == 0) not_in_structure(w2, g);
    sm.text.depth_file(g, j) = file_name_as_written(3, g, "depth-resolution file name");
    const std::string file(trim_right(sm.text.depth_file(g, j)));
    sm.strag.convolution_mode_el(g, j) = ElementConvolution::file_table;
    sm.strag.convolution_mode(g) = std::max(sm.strag.convolution_mode(g), 2);
    sm.kind.flag_depthres(g) = true;

    const int n = read_depth_result(g, j, file);
    sm.strag.depthres_nrows(g, j) = n;
    smooth_repeated_values(g, j, n);

    if (nw >= 4) {
        float m = 0, c = 0;
        if (!word_real(4, m) || (nw == 5 && !word_real(5, c)))
            geo_key_error(" Something wrong with mult_cte or cte in DEPTH in geometry file ", g, 40);
        sm.strag.f_depth(g, j) = m;
        sm.strag.cte_depth(g, j) = c;
        if (n >= 1) {
            const float x1 = sec.depth(g, j, 3, 1);
            for (int r = 2; r <= n; ++r)
                sec.depth(g, j, 3, r) = std::max(0.001f, (sec.depth(g, j, 3, r) - x1) * m + x1 + c);
            sec.depth(g, j, 3, 1) = std::max(0.001f, x1 + c);
        }
    }
    extend_depth_tables(j);
}

void geo_key_angular_spread(int g, KeywordId id) {
    XsecArrays& xs = model.xs;
    const bool two = shared_line.nwords == 2;
    switch (id) {
    case KeywordId::s_as:
        xs.flag_s_as(g) = true;
        if (two) word_real(2, xs.factor_s_as(g));
        break;
    case KeywordId::x_as:
        xs.flag_x_as(g) = true;
        if (two) word_real(2, xs.factor_x_as(g));
        break;
    case KeywordId::k_as:
        xs.flag_k_as(g) = true;
        if (two) word_real(2, xs.factor_x_as(g));
        break;
    case KeywordId::f_as:
        xs.flag_s_as(g) = true;
        xs.flag_x_as(g) = true;
        xs.flag_k_as(g) = true;
        if (two) word_real(2, xs.factor_x_as(g));
        xs.factor_s_as(g) = xs.factor_x_as(g);
        break;
    default: break;
    }
}

}  // namespace vyk
