// The active-layer thickness file of the example's detector, read free-format by the one table
// reader: a count line, then the points of a thickness and its weight. A damaged line ends the
// run with status 1 naming the file, the line and the word; the sound forms (CRLF, tabs, Fortran
// numbers, words after the count, a trailer after the last point, values run on over lines, a
// note after a point) give the spectrum of the plain file.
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
using testing::run_bad_input_cases;
using testing::simulate_args;

// The example's geometry file has its first keyword line at line 13.
constexpr int keyword_line = 13;
const std::string active_line = "active thick.txt";

BadInputCase thickness_case(const char* what, const std::string& file, const std::string& message) {
    return {what, "demo.geo", keyword_line, active_line, message, simulate_args, {{"thick.txt", file}}};
}

TEST(BadInputDetectorTables, DamagedActiveLayerFilesEndTheRunNamingTheLineAndTheWord) {
    run_bad_input_cases({
        thickness_case("a digit turned into a letter", "2\n10 1\n2O 3\n",
                       " File thick.txt, line 3 (2O 3): thickness 2O cannot be used (it must be a finite "
                       "number of 0 or more): thickness 2 of the 2 the first line gives stands here"),
        thickness_case("two lines joined", "2\n10 1 20 3\n",
                       " File thick.txt, line 2 (10 1 20 3): 20 is one number too many: a point of the "
                       "active-layer thickness file holds 2 numbers (thickness, weight)"),
        thickness_case("a line duplicated", "2\n10 1\n20 3\n20 3\n",
                       " File thick.txt, line 4 (20 3): a thickness beyond the 2 the first line gives"),
        thickness_case("the file cut", "2\n10 1\n",
                       " File thick.txt: the file ends after line 2, before thickness 2 of the 2 the first "
                       "line gives"),
        thickness_case("a negative thickness", "2\n-10 1\n20 3\n",
                       " File thick.txt, line 2 (-10 1): thickness -10 cannot be used (it must be a finite "
                       "number of 0 or more)"),
        thickness_case("a count of 0", "0\n10 1\n",
                       " File thick.txt, line 1 (0): thickness count 0 cannot be used (it must be a finite "
                       "number of 1 or more)"),
    });
}

// The simulated spectrum of the example with the active line and the thickness file, less its
// first line (the time of the run); the run must end with status 0.
std::string spectrum_with(const std::string& thickness_file) {
    testing::ScratchFolder run{false, "vyk_e2e_detector_tables"};
    testing::copy_example(run.path());
    run.write("demo.geo", testing::with_line(testing::examples_folder / "demo.geo", keyword_line, active_line));
    run.write("thick.txt", thickness_file);
    const testing::Outcome r = testing::run_vyk(run.path(), simulate_args);
    EXPECT_EQ(r.status, 0) << r.output;
    if (!fs::exists(run.path() / "demf0101.dat")) return "";
    const std::string text = testing::bytes(run.path() / "demf0101.dat");
    return text.substr(std::min(text.size(), text.find('\n') + 1));
}

TEST(BadInputDetectorTables, SoundActiveLayerFilesGiveThePlainSpectrum) {
    const std::string plain = spectrum_with("2\n10 1\n20 3\n");
    ASSERT_FALSE(plain.empty());
    for (const char* form : {"2\r\n10 1\r\n20 3\r\n", "2 thicknesses\n10\t1\n\n20 3  \n",
                             "2\n1.0D1 .1D1\n+20 3E+00\nend of the distribution\n",
                             // Free-format: values run on over lines, a note after a point.
                             "2\n10\n1\n20\n3\n", "2\n10 1 thin\n20\n3 thick\n"}) {
        SCOPED_TRACE(form);
        EXPECT_EQ(spectrum_with(form), plain);
    }
}

}  // namespace
}  // namespace vyk
