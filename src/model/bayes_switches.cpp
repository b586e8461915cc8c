/*
 * Reads the four integers of mcmc.bi into the run-wide switches, in fit runs only. The values
 * gather in a local array and reach the shared table once all four have been read, so the table
 * never holds half a file. A missing file just returns false, while one that cannot be opened,
 * holds a bad word or ends early stops the run.
 */
#include "model/bayes_switches.hpp"

#include <string>
#include <string_view>

#include "model/run_settings.hpp"
#include "platform/platform.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"

namespace vyk {

BayesSwitches bayes_switches;

void reset_bayes_switches() { bayes_switches = BayesSwitches{}; }

namespace {

constexpr const char* bi_file = "mcmc.bi";
constexpr const char* bi_contents =
    "it must hold four integers: the states of the main chain, the search type, raw or fake "
    "data, the error source";

// A word of the file as a message shows it: cut (the message shows a control character as
// every message does, ^@ for a NUL byte).
std::string shown(std::string_view w) {
    std::string out(w.substr(0, 40));
    if (w.size() > 40) out += "...";
    return out;
}

}  // namespace

bool bayesian_analysis_possible() { return options.run_mode != simulate_mode; }

bool read_mcmc_bi_file() {
    if (!bayesian_analysis_possible() || !platform::file_exists(bi_file)) return false;
    TextReader in;
    if (!in.open(bi_file)) stop_run(" File mcmc.bi: it cannot be opened for reading (" + std::string(bi_contents) + ")");
    int values[4] = {0, 0, 0, 0};
    int n = 0;
    std::string line;
    while (n < 4 && in.read_record(line) == io_ok) {
        // Words are separated by blanks, tabs and commas, as in a list-directed read.
        std::size_t p = 0;
        // A run of separators counts as one, so "5000,,1" gives 5000 and 1 with no empty value
        // between them; whatever follows the fourth value is ignored.
        while (n < 4) {
            p = line.find_first_not_of(" \t,", p);
            if (p == std::string::npos) break;
            // For the last word of a line the search finds no separator and returns npos, which
            // the minimum turns into the line's length.
            const std::size_t e = std::min(line.find_first_of(" \t,", p), line.size());
            const std::string_view word = std::string_view(line).substr(p, e - p);
            if (read_list_str(word, values[n]) != io_ok)
                stop_run(" File mcmc.bi: value " + std::to_string(n + 1) + " \"" + shown(word) +
                         "\" on line " + std::to_string(in.record_number()) +
                         " cannot be read as an integer (" + bi_contents + ")");
            ++n;
            p = e;
        }
    }
    in.close();
    if (n < 4)
        stop_run(" File mcmc.bi: it ends after " + std::to_string(n) + (n == 1 ? " value" : " values") +
                 " (" + bi_contents + ")");
    // The table counts from 1, the local array from 0.
    for (int k = 1; k <= 4; ++k) bayes_switches.mcmc_bi_values(k) = values[k - 1];
    return true;
}

}  // namespace vyk
