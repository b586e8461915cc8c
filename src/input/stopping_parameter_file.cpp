#include "input/stopping_parameter_file.hpp"

#include <string>
#include <vector>

#include "input/keyword_section.hpp"
#include "platform/platform.hpp"
#include "model/run_settings.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"
#include "util/table_reader.hpp"
#include "util/value_domain.hpp"
#include "stopping/stopping_tables.hpp"

namespace vyk {

namespace {

// The caller's line: its first 132 characters are kept and its words made again on the way out.
struct KeptLine {
    std::string text = std::string(std::string_view(shared_line.line_buffer).substr(0, 132));
    ~KeptLine() {
        set_line_buffer(text);
        split_words();
    }
};

[[noreturn]] void stop_with(const std::string& what, const std::string& name, const std::string& tail) {
    log_and_screen(what + fmt_a(trim(name), 20) + " given in geo file " +
                   fmt_a(geo_name(run_state.iong), 20) + tail);
    stop_run("Please correct this");
}

// a1 to a8: coefficients of a formula, any finite numbers (an a7 of 0 or less gives no
// stopping, as the formula says), read free-format: they may run on over several lines, and
// what stands after the eighth on its line, and the lines after it, are not read.
TableLayout coefficient_layout() {
    TableLayout layout{"stopping coefficient file", {}};
    for (int c = 1; c <= 8; ++c) layout.columns.push_back({"a" + std::to_string(c), finite_number()});
    layout.more_numbers = true;
    layout.comment_after = true;
    layout.run_on = true;
    return layout;
}

// How many of the shared line's words, from its first, are numbers.
int leading_numbers() {
    int k = 0;
    double v = 0;
    while (k < shared_line.nwords && table_number(line_word(k + 1), false, v)) ++k;
    return k;
}

// True when the next line of in that is not blank begins with two numbers (the shared line's
// words are made from it).
bool pair_follows(TextReader& in) {
    std::string line;
    while (in.read_record(line) == io_ok) {
        set_line_buffer(line.substr(0, 132));
        split_words();
        if (shared_line.nwords == 0) continue;
        return leading_numbers() >= 2;
    }
    return false;
}

}  // namespace

std::array<float, 8> read_stopping_coefficients(TextReader& in) {
    TableReader table(in);
    std::vector<double> point;
    table.require(coefficient_layout(), point, "the coefficients a1 to a8");
    std::array<float, 8> a{};
    for (std::size_t c = 0; c < a.size(); ++c) a[c] = static_cast<float>(point[c]);
    return a;
}

bool read_stopping_file(const std::string& name) {
    const KeptLine kept;
    const std::string file(trim(name));
    TextReader in;
    if (!in.open(platform::native_path(file)))
        stop_with(" Stopping power parameter file ", file, " doesnt exist");

    // The layout is told by the words of the first 132 characters of the first line; the line
    // is read whole.
    std::string first;
    const bool have_first = in.read_record(first) == io_ok;
    set_line_buffer(have_first ? first.substr(0, 132) : std::string());
    split_words();
    const int nw = have_first ? shared_line.nwords : 0;

    // A first line of 8 words or more holds the coefficients, one of fewer words is the first
    // pair of a table (a table's line holds 3 numbers at most); either is read as its own
    // reader reads it: a line that begins with a number and is no point of its layout ends the
    // run naming the word. A first line of 8 words that holds fewer than 8 numbers before its
    // first other word, with a pair of a table on the next line, is the first pair of a table
    // with a note after it ("0 50 S(E) of 4He in gold, SRIM 2013").
    const InputPlace place{in.path(), have_first ? 1 : 0, have_first ? first : std::string()};
    if (nw >= 8 && !(leading_numbers() < 8 && pair_follows(in))) {
        // The coefficients, read from the file's start as their reader reads them.
        in.rewind();
        read_stopping_coefficients(in);
        in.close();
        return true;
    }
    in.close();
    std::vector<double> point;
    const TableLine kind =
        have_first ? read_table_line(first, pair_table_layout("stopping file"), place, point) : TableLine::blank;
    if (kind == TableLine::point) return false;
    const std::string_view word = first_table_word(first);
    refuse_at(place, (!have_first ? std::string("the file is empty")
                      : word.empty() ? std::string("the first line holds no number")
                                   : "the first line begins with " + std::string(word) + ", which is no number") +
                         ": a stopping file begins with its coefficients a1 to a8 or with a line of an "
                         "energy and a stopping");
}

}  // namespace vyk
