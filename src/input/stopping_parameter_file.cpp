#include "input/stopping_parameter_file.hpp"

#include "input/keyword_section.hpp"
#include "platform/platform.hpp"
#include "model/run_settings.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"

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
    // After a failed attempt at 8 numbers the 2 numbers are read on from where it stopped.
    if (nw >= 2 && in.read_list(list_array(a, 2)) == io_ok) return false;
    in.close();
    stop_with(" Stopping power file ", file, " is not a1-a8 nor S(E)");
}

}  // namespace vyk
