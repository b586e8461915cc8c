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

}  // namespace

std::array<float, 8> read_stopping_coefficients(TextReader& in) {
    TableReader table(in);
    std::vector<double> point;
    table.require(coefficient_layout(), point, "the coefficients a1 to a8", true);
    std::array<float, 8> a{};
    for (std::size_t c = 0; c < a.size(); ++c) a[c] = static_cast<float>(point[c]);
    return a;
}

bool read_stopping_file(const std::string& name) {
    const std::string file(trim(name));
    TextReader in;
    if (!in.open(platform::native_path(file)))
        stop_with(" Stopping power parameter file ", file, " doesnt exist");

    // The layout is told by the count of the blank-separated words of the first 132 characters
    // of the first line (a slash and what follows it count: "1 2 3 4 5 6 7 / 8" is a line of
    // coefficients cut short); the line is read whole.
    std::string first;
    const bool have_first = in.read_record(first) == io_ok;
    const std::size_t nw = have_first ? blank_separated_words(std::string_view(first).substr(0, 132)).size() : 0;

    // A first line of 8 words or more holds the coefficients, one of fewer words is the first
    // pair of a table (a table's line holds 3 numbers at most); either is read as its own
    // reader reads it: a line that begins with a number and is no point of its layout ends the
    // run naming the word. A first line of 8 words that holds fewer than 8 numbers before its
    // first other word, with a pair of a table on the next line, is the first pair of a table
    // with a note after it ("0 50 S(E) of 4He in gold, SRIM 2013"), as the table reader tells
    // a file of two layouts.
    const InputPlace place{in.path(), have_first ? 1 : 0, have_first ? first : std::string()};
    const TableLayout pairs = pair_table_layout("stopping file");
    if (nw >= 8 && !(leading_numbers(first) < 8 && point_follows(in, pairs))) {
        // The coefficients, read from the file's start as their reader reads them.
        in.rewind();
        read_stopping_coefficients(in);
        in.close();
        return true;
    }
    in.close();
    std::vector<double> point;
    const TableLine kind =
        have_first ? read_table_line(first, pairs, place, point) : TableLine::blank;
    if (kind == TableLine::point) return false;
    const std::string_view word = first_table_word(first);
    refuse_at(place, (!have_first ? std::string("the file is empty")
                      : word.empty() ? std::string("the first line holds no number")
                                   : "the first line begins with " + std::string(word) + ", which is no number") +
                         ": a stopping file begins with its coefficients a1 to a8 or with a line of an "
                         "energy and a stopping");
}

}  // namespace vyk
