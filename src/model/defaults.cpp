#include "model/defaults.hpp"

#include <cstdint>

#include "platform/platform.hpp"
#include "model/run_settings.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"
#include "util/random.hpp"
#include "util/value_domain.hpp"

namespace vyk {

Identity identity;
Constants constants;
Limits limits;
Switches switches;

Options options;
FitSettings fit_settings;
RunState run_state;

void reset_run_settings() {
    options = Options{};
    fit_settings = FitSettings{};
    run_state = RunState{};
}

namespace {

constexpr int default_iseed1 = 12345;
constexpr int default_iseed2 = 67890;

// "pileoff": every line that reads pileoff, dsoff or msoff (any letter case, blanks around it
// ignored) switches that correction off. Returns false when the file cannot be opened.
bool read_pileoff_file() {
    TextReader in;
    if (!in.open("pileoff")) return false;
    std::string line;
    while (in.read_record(line) == io_ok) {
        const std::string word(trim(lower_ascii(line)));
        if (word == "pileoff") switches.pileoff_flag = true;
        if (word == "dsoff") switches.dsoff_flag = true;
        if (word == "msoff") switches.msoff_flag = true;
    }
    in.close();
    return true;
}

// "iseed": the two seeds of the random generator. A product of 0 (as a 32-bit integer) asks
// for seeds from the clock.
void read_iseed_file() {
    TextReader in;
    if (!in.open("iseed")) {
        random_state.iseed1 = default_iseed1;
        random_state.iseed2 = default_iseed2;
        return;
    }
    // The seeds are list-directed, on one line or two: the line each is on names it.
    double seed[2] = {0, 0};
    int found = 0;
    std::string line;
    while (found < 2 && in.read_record(line) == io_ok) {
        const InputPlace at = current_input_place();
        for (int item = 1; found < 2; ++item) {
            if (!read_value(line, item, integer_number(), found == 0 ? "seed 1" : "seed 2", at,
                            seed[found]))
                break;
            ++found;
        }
    }
    in.close();
    if (found < 2) stop_run(" Error reading file iseed: two integer seeds expected");
    int s1 = static_cast<int>(seed[0]);
    int s2 = static_cast<int>(seed[1]);
    // The product wraps to 32 bits as the seed test has always done (computed without
    // signed overflow).
    const std::int64_t product = std::int64_t(s1) * std::int64_t(s2);
    const auto product32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(product));
    if (product32 == 0) {
        const platform::DateTime t = platform::now();
        s1 = t.hour - t.minute + t.second - t.hundredths + default_iseed1;
        s2 = -3 * t.hour - t.minute + t.second + t.hundredths + default_iseed2;
    }
    random_state.iseed1 = s1;
    random_state.iseed2 = s2;
}

// "pilespeed": a power of two of at least 2, anything else gives 0.
void read_pilespeed_file() {
    switches.pilespeed_flag = 0;
    TextReader in;
    if (!in.open("pilespeed")) return;
    int value = 0;
    if (in.read_list(value) == io_ok) switches.pilespeed_flag = value;
    in.close();
    int v = switches.pilespeed_flag;
    if (v <= 1) {
        switches.pilespeed_flag = 0;
        return;
    }
    while (v > 1) {
        if (v % 2 != 0) {
            switches.pilespeed_flag = 0;
            return;
        }
        v /= 2;
    }
}

}  // namespace

void set_defaults() {
    identity = Identity{};
    constants = Constants{};
    limits = Limits{};
    switches = Switches{};

    if (read_pileoff_file()) {
        // A fresh seed starts a fresh stream: no Gaussian deviate from before is kept.
        drop_gauss_pending();
        read_iseed_file();
    } else {
        random_state.iseed1 = default_iseed1;
        random_state.iseed2 = default_iseed2;
    }
    read_pilespeed_file();
}

}  // namespace vyk

