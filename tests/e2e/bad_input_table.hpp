// A table of spoiled inputs, each run on a copy of the example sample: the run must end with
// status 1 and the line that names the file and the value (or, for an input that runs, with
// status 0 and its warning), never with a signal, a hang or an internal error, write no NaN or
// infinity into a result file nor a field of stars into a results report, and change no input
// file.
// Each area of the program keeps its own table of cases (tests/e2e/test_bad_input*.cpp) and
// runs it through run_bad_input_cases.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "example_sample.hpp"
#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk::testing {

// The file with the given lines (1-based) replaced.
inline std::string with_lines(const std::filesystem::path& file,
                              const std::map<int, std::string>& lines) {
    std::istringstream in(bytes(file));
    std::string out, l;
    for (int n = 1; std::getline(in, l); ++n) {
        const auto it = lines.find(n);
        out += (it != lines.end() ? it->second : l) + "\n";
    }
    return out;
}
// The file with line `line` (1-based) replaced by `text`.
inline std::string with_line(const std::filesystem::path& file, int line, const std::string& text) {
    return with_lines(file, {{line, text}});
}

// The line a refused value gives: " File <place>: <what> <value> cannot be used (<rule>)".
inline std::string refused(const std::string& place, const std::string& what,
                           const std::string& value, const std::string& rule) {
    return " File " + place + ": " + what + " " + value + " cannot be used (" + rule + ")";
}

// The simulation command line; fit cases give their own.
inline const std::vector<std::string> simulate_args = {"demo.spc", "p", "0", "1", "0",
                                                       "0",        "0", "n", "1", "0"};

struct BadInputCase {
    const char* what;
    const char* file;      // the file spoiled (an example file, or a new one such as vyk.tcn)
    int line;              // the line of the example file replaced; 0: `text` is the whole file
    std::string text;      // the new line (without its newline) or the whole file
    std::string message;   // a line the run must print (whole line)
    std::vector<std::string> args = simulate_args;
    // Further files written before the run (name, whole text), e.g. a vyk.tcn beside a spoiled
    // mcmc.bi.
    std::vector<std::pair<std::string, std::string>> extra = {};
    double seconds = 120;  // the run is stopped (and the case fails) after this long
    int status = 1;        // the exit status; 0 for an input that runs (its message, if any,
                           // then a warning)
};

// True when a results file holds a NaN or an infinity as gfortran or printf writes them.
inline bool holds_non_finite(const std::string& text) {
    for (const char* w : {"NaN", "nan", "Infinity", "inf", "Inf"}) {
        for (std::size_t p = text.find(w); p != std::string::npos; p = text.find(w, p + 1)) {
            const bool before_ok = p == 0 || !std::isalpha(static_cast<unsigned char>(text[p - 1]));
            const std::size_t e = p + std::char_traits<char>::length(w);
            const bool after_ok = e >= text.size() || !std::isalpha(static_cast<unsigned char>(text[e]));
            if (before_ok && after_ok) return true;
        }
    }
    return false;
}

inline void run_bad_input_cases(const std::vector<BadInputCase>& cases) {
    namespace fs = std::filesystem;
    for (const BadInputCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder run{false, "vyk_e2e_badinput"};
        copy_example(run.path());
        const fs::path example = examples_folder / c.file;
        run.write(c.file, c.line == 0 || !fs::exists(example) ? c.text
                                                              : with_line(example, c.line, c.text));
        for (const auto& [name, text] : c.extra) run.write(name, text);
        std::map<std::string, std::string> before;
        for (const auto& e : fs::directory_iterator(run.path()))
            if (e.is_regular_file()) before[e.path().filename().string()] = bytes(e.path());
        RunningVyk p(run.path(), c.args);
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(static_cast<long>(c.seconds * 1000));
        bool ended = false;
        while (!(ended = p.ended()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const Outcome r = p.wait_or_stop();
        EXPECT_TRUE(ended) << "still running after " << c.seconds << " s\n" << r.output;
        EXPECT_EQ(r.status, c.status) << r.output;
        if (c.status != 0 || !c.message.empty()) {
            EXPECT_TRUE(r.has_line(c.message)) << "expected: " << c.message << "\n" << r.output;
        }
        EXPECT_FALSE(r.has("internal error")) << r.output;
        for (const auto& [f, b] : before) EXPECT_EQ(bytes(run.path() / f), b) << f << " changed";
        for (const auto& e : fs::directory_iterator(run.path())) {
            const std::string name = e.path().filename().string();
            // The log repeats the message, which names the value, and the batch companion list
            // starts as a copy of the batch list.
            const bool copy = e.path().extension() == ".log" || e.path().extension() == ".spx";
            if (e.is_regular_file() && !before.count(name) && name[0] != '.' && !copy) {
                EXPECT_FALSE(holds_non_finite(bytes(e.path()))) << name << " holds NaN or inf";
                if (e.path().extension() == ".res") {
                    EXPECT_EQ(bytes(e.path()).find("***"), std::string::npos)
                        << name << " holds a field of stars";
                }
            }
        }
    }
}

}  // namespace vyk::testing
