// Values outside what they can mean, each in a copy of the example sample: a negative stopping
// factor, live or real time or cross section, an R33 data line short of its values, a particle
// that the element table does not know, an efficiency file that is not there and an active layer
// of more thicknesses than the program simulates end the run with status 1 and one line naming
// the file, the line and the value. Where the input has a meaning of its own (an isotope of no
// tabulated mass, an efficiency file without a pair) the run goes on and says what it did. A
// run-order flag that is no integer ends the run naming its line; layer distribution weights
// are taken at any size and refused when negative.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bad_input_table.hpp"

namespace vyk {
namespace {

using testing::BadInputCase;
using testing::bytes;
using testing::examples_folder;
using testing::refused;
using testing::run_bad_input_cases;

// The example's geometry file has its particles on line 4 and its first keyword line at 13.
constexpr int particles_line = 4;
constexpr int keyword_line = 13;

BadInputCase keyword_case(const char* what, const std::string& line, const std::string& message) {
    return {what, "demo.geo", keyword_line, line, message};
}

// Line 1 of the example's data file (format 4: live time, real time, then the counts) with its
// first two numbers replaced.
std::string data_line_with_times(const std::string& live, const std::string& real) {
    std::istringstream in(bytes(examples_folder / "demo.dat"));
    std::string first, w;
    std::getline(in, first);
    std::istringstream words(first);
    std::string out = live + " " + real;
    words >> w >> w;
    while (words >> w) out += " " + w;
    return out;
}

// A small R33 file of ratios to Rutherford for silicon, its data lines given.
std::string r33_ratios(const std::string& data) {
    return "Comment: ratios to Rutherford\nSource: test\nReaction: 28Si(a,a)28Si\n"
           "Masses: 4.000, 28.000, 4.000, 28.000\nZeds: 2, 14, 2, 14\n"
           "Qvalue: 0.0, 0.0, 0.0, 0.0, 0.0\nDistribution: Angle\nTheta: 165.0\nUnits: rr\n"
           "Data:\n" + data + "EndData:\n";
}

BadInputCase r33_case(const char* what, const std::string& data, const std::string& message,
                      int status = 1) {
    BadInputCase c = keyword_case(what, "Si si.r33", message);
    c.extra = {{"si.r33", r33_ratios(data)}};
    c.status = status;
    return c;
}

TEST(BadInputDomains, ValuesOutsideTheirMeaningEndTheRunNamingFileLineAndValue) {
    const std::string above_0 = "it must be a finite number above 0";
    const std::string at_least_0 = "it must be a finite number of 0 or more";
    const std::string live_negative = data_line_with_times("-900", "915");
    const std::string real_negative = data_line_with_times("900", "-915");
    BadInputCase active_file =
        keyword_case("an active-layer distribution file of 5000 thicknesses", "active thick.dat",
                     refused("thick.dat, line 1 (5000)", "number of active-layer thicknesses",
                             "5000", "it must be a whole number from 1 to 1000"));
    active_file.extra = {{"thick.dat", "5000\n10 1\n20 1\n"}};
    active_file.seconds = 30;
    BadInputCase active_many = keyword_case(
        "an active layer of 100000 thicknesses", "active 10 20 100000",
        refused("demo.geo, line 13 (active 10 20 100000)", "number of active-layer thicknesses",
                "100000", "it must be a whole number from 1 to 1000"));
    active_many.seconds = 30;
    BadInputCase active_more = keyword_case(
        "an active layer of 10000000 thicknesses", "active 10 20 10000000",
        refused("demo.geo, line 13 (active 10 20 10000000)", "number of active-layer thicknesses",
                "10000000", "it must be a whole number from 1 to 1000"));
    active_more.seconds = 30;
    run_bad_input_cases({
        keyword_case("a negative stopping factor", "4He Au -1",
                     refused("demo.geo, line 13 (4He Au -1)", "stopping factor", "-1", above_0)),
        keyword_case("a stopping factor of 0", "4He Si 0",
                     refused("demo.geo, line 13 (4He Si 0)", "stopping factor", "0", above_0)),
        {"a negative live time", "demo.dat", 1, live_negative,
         refused("demo.dat, line 1 (" + live_negative + ")", "live time", "-900", at_least_0)},
        {"a negative real time", "demo.dat", 1, real_negative,
         refused("demo.dat, line 1 (" + real_negative + ")", "real time", "-915", at_least_0)},
        r33_case("a negative R33 ratio", "500 0 1 0\n1000 0 1 0\n1500 0 -5 0\n3000 0 1 0\n",
                 refused("si.r33, line 13 (1500 0 -5 0)", "R33 cross-section value", "-5",
                         at_least_0)),
        // Read four values at a time across lines, the ratio would be the next line's energy.
        r33_case("an R33 data section of two columns", "500 1\n1000 1\n3000 1\n",
                 " File si.r33, line 11 (500 1): the line holds 2 numbers, a point of the R33 data "
                 "holds 3 numbers (R33 energy, R33 second number, R33 cross-section value)"),
        r33_case("an R33 data section of three columns runs", "500 0 1\n1000 0 1\n3000 0 1\n",
                 "", 0),
        {"an ion the element table does not know", "demo.geo", particles_line, "Xx Xx",
         " File demo.geo, line 4 (Xx Xx): the particle Xx cannot be used (it is no element or "
         "isotope that the element table knows)"},
        {"a detected particle the element table does not know", "demo.geo", particles_line,
         "4He Qq",
         " File demo.geo, line 4 (4He Qq): the particle Qq cannot be used (it is no element or "
         "isotope that the element table knows)"},
        // An isotope of no tabulated mass takes its mass number as its mass.
        {"an isotope of no tabulated mass", "demo.geo", particles_line, "300U 300U",
         " File demo.geo, line 4 (300U 300U): no isotope of the element table lies within 0.3 u "
         "of particle 300U, its mass is taken as 300 u",
         testing::simulate_args, {}, 120, 0},
        keyword_case("an efficiency file that is not there", "eff nofile.eff",
                     " File demo.geo, line 13 (eff nofile.eff): the efficiency file nofile.eff "
                     "cannot be opened for reading"),
        {"an efficiency file without a pair", "demo.geo", keyword_line, "eff empty.eff",
         " Efficiency file empty.eff of geometry file demo.geo holds no energy and efficiency "
         "pair: the efficiency table is left as it was",
         testing::simulate_args, {{"empty.eff", "energy efficiency\n"}}, 120, 0},
        active_many,
        active_more,
        active_file,
    });
}

// The example's structure with roughness model 1, so that a profile line may name a layer
// distribution file in place of its roughness, and a profile whose gold layer does.
const std::string rough_structure =
    "10 0\n2\nAu\n0 0\n0 0\nSi\n0 0\ns\nrough\n1 0 0 0\n0 0\n0 0\n0 0\n";
const std::string rough_profile = "2\n100 1 0 d.txt 0\n100000 0 1 0 0\n";

// The simulated spectrum of the example whose gold layer has the distribution file `dist`,
// without its first line (the time of the run).
std::string spectrum_with_distribution(const std::string& dist) {
    testing::ScratchFolder run{false, "vyk_e2e_roughdist"};
    testing::copy_example(run.path());
    run.write("demo.str", rough_structure);
    run.write("vyk.prf", rough_profile);
    run.write("d.txt", dist);
    const testing::Outcome r = testing::run_vyk(run.path(), testing::simulate_args);
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string f = bytes(run.path() / "demf0101.dat");
    return f.substr(std::min(f.size(), f.find('\n') + 1));
}

// Distribution weights are relative: three equal weights near the largest real give the
// spectrum that three weights of 1 give (summed in single precision they overflowed, every
// weight became 0 and the gold signal was lost: 84890 counts instead of about 303600). A
// negative weight is none, and ends the run naming the file, the line and the value.
TEST(BadInputDomains, DistributionWeightsAreTakenAtAnySizeAndNegativeOnesRefused) {
    const std::string ones = spectrum_with_distribution("mode n\ndistribution\n-20 1\n0 1\n20 1\n");
    EXPECT_NE(ones.find("integral  0.30862E+06  0.3036"), std::string::npos) << ones.substr(0, 300);
    EXPECT_EQ(spectrum_with_distribution("mode n\ndistribution\n-20 3e38\n0 3e38\n20 3e38\n"), ones);
    BadInputCase negative{"a negative distribution weight", "vyk.prf", 0, rough_profile,
                          refused("d.txt, line 4 (0 -1)", "weight", "-1",
                                  "it must be a finite number of 0 or more")};
    negative.extra = {{"demo.str", rough_structure},
                      {"d.txt", "mode n\ndistribution\n-20 1\n0 -1\n20 1\n"}};
    run_bad_input_cases({negative});
}

// The run-order file: a line whose flag is no integer ends the run naming the line and the
// word; taken as the end of the list it would run samples 1 to 99 that the file does not list.
TEST(BadInputDomains, RunOrderFlagsThatAreNoIntegerEndTheRunNamingTheLine) {
    const std::vector<std::string> ordered = {"demo.spc", "p", "0", "1", "0", "0", "0", "o", "1", "0"};
    const std::string rule = "it must be a whole number from -2147483648 to 2147483647";
    auto ord_case = [&](const char* what, const char* flag, const std::string& message) {
        return BadInputCase{what, "vyk.ord", 0, std::string("1\n") + flag + "\n", message, ordered};
    };
    run_bad_input_cases({
        ord_case("a flag of 1e38", "1e38",
                 refused("vyk.ord, line 2 (1e38)", "run-order flag", "1e38", rule)),
        ord_case("a flag that is a word", "yes",
                 refused("vyk.ord, line 2 (yes)", "run-order flag", "yes", rule)),
        ord_case("a flag of nan", "nan",
                 " File vyk.ord, line 2 (nan): the number nan cannot be used (it must be a finite "
                 "number)"),
    });
}

}  // namespace
}  // namespace vyk
