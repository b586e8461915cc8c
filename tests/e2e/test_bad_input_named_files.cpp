// Files named on a line of the batch list, and the factors that scale a spectrum, each in a copy
// of the example sample. A data, geometry or structure file that cannot be opened ends the run
// with its message and the line of the batch list that names it; a simulated spectrum that is
// not a finite number names where its charge and its detector efficiency were given; the
// measured spectrum's lines of counts hold their numbers, none of them negative; an RBS angle
// below 2 degrees names the geometry file and its line.
#include <gtest/gtest.h>

#include <string>

#include "bad_input_table.hpp"

namespace vyk {
namespace {

using testing::BadInputCase;
using testing::examples_folder;
using testing::run_bad_input_cases;
using testing::with_line;

// The example's geometry file has its first keyword line at line 13.
constexpr int keyword_line = 13;

std::string not_finite(int channel, const std::string& values) {
    return " Geometry demo.geo: the simulated spectrum is not a finite number at channel " +
           std::to_string(channel) + " (" + values + ")";
}

// An efficiency table of the detector (energy in keV, efficiency), its 2000 keV line given.
std::string efficiency_table(const std::string& at_2000) {
    return "500 0.90\n1000 0.95\n1500 0.98\n" + at_2000 + "\n2500 0.97\n3000 0.80\n";
}

TEST(BadInputNamedFiles, FilesOfTheBatchListNameTheirLine) {
    run_bad_input_cases({
        {"a misspelt data file", "demo.spc", 1, "demo.at 10.0 demo demo",
         " Cannot open data file demo.at (named on line 1 of demo.spc)"},
        {"a misspelt data file of a second spectrum", "demo.spc", 0,
         "demo.dat 10.0 demo demo\ndemo.dt 10.0 demo\n",
         " Cannot open data file demo.dt (named on line 2 of demo.spc)"},
        {"a misspelt geometry file", "demo.spc", 1, "demo.dat 10.0 dmo demo",
         " Problem with geometry file dmo.geo              number  1 of sample  1 (named on line 1 of "
         "demo.spc)"},
        {"a structure name cut short", "demo.spc", 1, "demo.dat 10.0 demo s",
         " Structure file s.str does not exist (named on line 1 of demo.spc)"},
        {"a structure file of the second sample", "demo.spc", 0,
         "demo.dat 10.0 demo demo\ndemo.dat 10.0 demo dem\n",
         " Structure file dem.str does not exist (named on line 2 of demo.spc)",
         testing::simulate_args,
         {{"vyk.ord", "0\n1\n"}}},
    });
}

TEST(BadInputNamedFiles, ANonFiniteSpectrumNamesWhereItsFactorsWereGiven) {
    run_bad_input_cases({
        {"a charge of 1e38", "demo.spc", 1, "demo.dat 1e38 demo demo",
         not_finite(19, "charge 1e+38 from line 1 of demo.spc, solid angle 1, live-time correction 0.9836066")},
        // The efficiency over the channels is interpolated from the table's points.
        {"an efficiency of 1e38", "demo.geo", keyword_line, "eff det.eff\nflagvar_co off",
         not_finite(878, "charge 10 from line 1 of demo.spc, solid angle 1, live-time correction 0.9836066, "
                         "detector efficiency up to 9.997067e+37 from det.eff"),
         testing::simulate_args,
         {{"det.eff", efficiency_table("2000 1e38")}}},
    });
}

TEST(BadInputNamedFiles, CountLinesHoldTheirNumbers) {
    const auto data_line = [](int line, const std::string& text) {
        return with_line(examples_folder / "demo.dat", line, text);
    };
    // Lines 32 and 33 of the example's data file joined into one.
    const std::string joined = testing::with_lines(
        examples_folder / "demo.dat",
        {{32, "404 367 414 433 419 410 430 376 422 383 410 412 427 409 382 396"}, {33, ""}});
    run_bad_input_cases({
        {"two lines of counts joined", "demo.dat", 0, joined,
         " File demo.dat, line 32 (404 367 414 433 419 410 430 376 422 383 410 412 427 409 382 396): "
         "the line holds 16 numbers where data format 4 expects 8: the counts of channels 249 to 256"},
    });
    // Words after the counts of a line are not read, and a count of -1 (a spectrum with a
    // background taken away) is read as written: the run goes on.
    BadInputCase words{"a word after the counts of a line", "demo.dat", 43,
                       "400 374 391 397 397 391 397 418 counts", ""};
    BadInputCase negative{"a count of -1", "demo.dat", 0, data_line(43, "400 -1 391 397 397 391 397 418"), ""};
    words.status = negative.status = 0;
    run_bad_input_cases({words, negative});
}

TEST(BadInputNamedFiles, AnRbsAngleBelow2DegreesNamesItsLine) {
    run_bad_input_cases({
        {"a scattering angle of -1", "demo.geo", 9, "0 -1",
         " File demo.geo, line 9 (0 -1): Scattering angles smaller than 2deg not allowed in RBS "
         "(scattering angle -1 degrees)"},
        {"a scattering angle of 1.5", "demo.geo", 9, "0 1.5",
         " File demo.geo, line 9 (0 1.5): Scattering angles smaller than 2deg not allowed in RBS "
         "(scattering angle 1.5 degrees)"},
    });
}

}  // namespace
}  // namespace vyk
