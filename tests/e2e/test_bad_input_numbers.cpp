// What the reading layer does for every reader, each case in a copy of the example sample.
// Numbers that are not finite (nan, inf, and a value too large for its type, which reads as
// infinity) in the readers that have no check of their own are refused with status 1 and a line
// naming the file, the line (with its text, so the keyword) and the value. Names on keyword lines
// are never cut: a name runs whatever its length up to the program's 132 characters, a longer
// name ends the run naming the file and the line. Every valid form
// of the region line runs behind the example's comment line; a UTF-8 byte-order mark at the start
// of a file is skipped. No input file changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bad_input_table.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::BadInputCase;
using testing::bytes;
using testing::run_bad_input_cases;
using testing::simulate_args;

// The example's geometry file has its first keyword line at line 13.
constexpr int keyword_line = 13;

// The line the reading layer ends the run with.
std::string refused(const std::string& file, int line, const std::string& text,
                    const std::string& value) {
    return " File " + file + ", line " + std::to_string(line) + " (" + text + "): the number " +
           value + " cannot be used (it must be a finite number)";
}

BadInputCase keyword_case(const char* what, const std::string& line, const std::string& value) {
    return {what, "demo.geo", keyword_line, line, refused("demo.geo", keyword_line, line, value)};
}

TEST(BadInputNumbers, NonFiniteNumbersEndTheRunNamingTheFileTheLineAndTheValue) {
    std::vector<std::string> log_cutoff_args = simulate_args;
    log_cutoff_args[9] = "nan";
    run_bad_input_cases({
        // Geometry keywords whose readers take the number as it comes.
        keyword_case("a stopping scale of nan", "4He Au nan", "nan"),
        keyword_case("a stopping scale too large for a real", "4He Au 1e39", "1e39"),
        keyword_case("a depth-profile error of nan", "dperror nan", "nan"),
        keyword_case("a straggling factor of inf", "bohr inf", "inf"),
        keyword_case("a straggling factor of -inf", "chu -inf", "-inf"),
        keyword_case("an angular-spread factor of nan", "f_as nan", "nan"),
        // The section matches its lines lower-cased: the value is named so, the line as written.
        keyword_case("an angular-spread factor of infinity", "x_as Infinity", "infinity"),
        keyword_case("an angular-spread factor beyond a real", "s_as 1d40", "1d40"),
        keyword_case("an angular-spread factor of NaN", "k_as NaN", "nan"),
        keyword_case("a factornil of nan", "nil nan", "nan"),
        keyword_case("an active-layer thickness of nan", "active nan", "nan"),
        keyword_case("an active-layer thickness range to inf", "active 10 inf 3", "inf"),
        // Words of a file that a keyword names, read by the file's own list reads.
        {"an active-layer thickness of nan in its file", "demo.geo", keyword_line,
         "active thick.txt", refused("thick.txt", 2, "10 nan", "nan"), simulate_args,
         {{"thick.txt", "2\n10 nan\n20 1\n"}}},
        // Other readers: the measured counts, the structure, the command line.
        {"a measured count of nan", "demo.dat", 5, "900 915 nan 1168 1239 1283 1384 1347",
         refused("demo.dat", 5, "900 915 nan 1168 1239 1283 1384 1347", "nan")},
        {"a thickness limit of inf", "demo.str", 1, "10 inf", refused("demo.str", 1, "10 inf", "inf")},
        {"a logarithmic cut-off of nan", "demo.spc", 1, "demo.dat 10.0 demo demo",
         " Argument 10 (logarithmic cut-off): the number nan cannot be used (it must be a finite "
         "number)",
         log_cutoff_args},
    });
}

TEST(BadInputNumbers, LongNamesAndLinesEndTheRunNamingTheFileAndTheLine) {
    const std::string name(136, 't');
    run_bad_input_cases({
        {"an active-layer thickness file name of 140 characters", "demo.geo", keyword_line,
         "active " + name + ".txt",
         " File demo.geo, line 13: active-layer thickness file name " + name +
             ".txt cannot be used (it has 140 characters; a file name has at most 132)",
         simulate_args,
         {{name + ".txt", "2\n10 1\n20 1\n"}}},
    });
}

// The simulated spectrum of the example with the given files replaced (name, whole text) and
// further files written; the run must end with status 0 and leave every input as it was. Empty
// when the run wrote none.
std::string simulated(const std::map<std::string, std::string>& files) {
    testing::ScratchFolder run{false, "vyk_e2e_numbers"};
    testing::copy_example(run.path());
    for (const auto& [f, text] : files) run.write(f, text);
    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator(run.path())) before[e.path().filename().string()] = bytes(e.path());
    const testing::Outcome r = testing::run_vyk(run.path(), simulate_args);
    EXPECT_EQ(r.status, 0) << r.output;
    for (const auto& [f, b] : before) EXPECT_EQ(bytes(run.path() / f), b) << f << " changed";
    // The spectrum file less its first line, which holds the time of the run.
    if (!fs::exists(run.path() / "demf0101.dat")) return "";
    const std::string text = bytes(run.path() / "demf0101.dat");
    return text.substr(std::min(text.size(), text.find('\n') + 1));
}

std::string example_geo_with(int line, const std::string& text) {
    return testing::with_line(testing::examples_folder / "demo.geo", line, text);
}

TEST(BadInputNumbers, NamesOfAnyLengthUpToTheLimitRunWhole) {
    // A thickness file named with 125 and with 131 characters (its keyword line 138 characters
    // long) gives the spectrum of a short name.
    const std::string table = "2\n10 1\n20 1\n";
    const std::string reference =
        simulated({{"demo.geo", example_geo_with(keyword_line, "active thick.txt")}, {"thick.txt", table}});
    ASSERT_FALSE(reference.empty());
    for (std::size_t n : {125u, 131u}) {
        SCOPED_TRACE(n);
        const std::string name = std::string(n - 4, 'n') + ".txt";
        EXPECT_EQ(simulated({{"demo.geo", example_geo_with(keyword_line, "active " + name)}, {name, table}}),
                  reference);
    }
}

TEST(BadInputNumbers, EveryRegionLineRunsBehindTheCommentLine) {
    // Line 3 of the example, after its comment line "\ regions of interest".
    for (const char* roi : {"100 1000", "force 100 1000", "100 500 600 1000", "force 100 500 600 1000"}) {
        SCOPED_TRACE(roi);
        EXPECT_FALSE(simulated({{"demo.geo", example_geo_with(3, roi)}}).empty());
    }
    // A particles line of neither two nor six words is refused naming the file and the line.
    run_bad_input_cases({{"a particles line of three words", "demo.geo", 4, "4He 4He 4He",
                          "Something wrong with ion in/out line in the geometry file demo.geo, "
                          "line 4 (4He 4He 4He): it must hold 2 or 6 words"}});
}

TEST(BadInputNumbers, ByteOrderMarksAtTheStartOfTheInputsAreSkipped) {
    const std::string mark = "\xEF\xBB\xBF";
    const std::string reference = simulated({});
    ASSERT_FALSE(reference.empty());
    std::map<std::string, std::string> marked;
    for (const char* f : {"demo.spc", "demo.geo", "demo.str", "demo.dat", "vyk.prf"})
        marked[f] = mark + bytes(testing::examples_folder / f);
    EXPECT_EQ(simulated(marked), reference);
}

}  // namespace
}  // namespace vyk
