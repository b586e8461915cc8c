#include "input/stopping_parameter_file.hpp"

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

}  // namespace

bool read_stopping_file(const std::string& name) {
    const KeptLine kept;
    const std::string file(trim(name));
    TextReader in;
    if (!in.open(platform::native_path(file)))
        stop_with(" Stopping power parameter file ", file, " doesnt exist");

    std::string first;
    const bool have_first = in.read_record(first, 132) == io_ok;
    in.rewind();
    set_line_buffer(have_first ? first : std::string());
    split_words();
    const int nw = have_first ? shared_line.nwords : 0;

    float a[8] = {};
    if (nw >= 8 && in.read_list(list_array(a, 8)) == io_ok) return true;
    // Otherwise the first line is the first pair of a table, read as the table's own reader
    // reads it: a line that begins with a number and is no pair ends the run naming the word.
    const InputPlace place{in.path(), have_first ? 1 : 0, have_first ? first : std::string()};
    in.close();
    std::vector<double> point;
    const TableLine kind = have_first ? read_table_line(first, pair_table_layout("stopping file"), place, point)
                                      : TableLine::blank;
    if (kind == TableLine::point) return false;
    const std::string_view word = first_table_word(first);
    refuse_at(place, (!have_first ? std::string("the file is empty")
                      : word.empty() ? std::string("the first line holds no number")
                                   : "the first line begins with " + std::string(word) + ", which is no number") +
                         ": a stopping file begins with its coefficients a1 to a8 or with a line of an "
                         "energy and a stopping");
}

}  // namespace vyk
