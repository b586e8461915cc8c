// Numbers that no integer, real or result file can hold, each in a copy of the example sample.
// A real that becomes a count of steps or a channel and does not fit an integer ends the run
// naming the quantity and, where it was read, the file, the line and the value; a channel far
// beyond the spectrum is just beyond it. A spectrum that is not a finite number ends the run
// naming the charge and the solid angle that scale it, and amounts or densities that give a
// material no atoms are refused where they are read. What can be computed is written finite.
// No input file changes, and no result file holds a NaN or an infinity.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "bad_input_table.hpp"

namespace vyk {
namespace {

using testing::BadInputCase;
using testing::bytes;
using testing::run_bad_input_cases;

// The example's geometry file has its first keyword line at line 13 (kept after the new lines).
constexpr int keyword_line = 13;
const std::string first_keyword = "flagvar_co off";

std::string beyond_integers(const std::string& place, const std::string& what) {
    return " File demo.geo, line " + place + ": " + what +
           " does not fit an integer (it must lie between -2147483648 and 2147483647)";
}

std::string not_finite(const std::string& values) {
    return " Geometry demo.geo: the simulated spectrum is not a finite number at channel 19 (" +
           values + ")";
}

TEST(NumbersOutOfReach, ValuesNoIntegerOrSpectrumHoldsEndTheRun) {
    run_bad_input_cases({
        {"a foil of 1e15", "demo.geo", keyword_line, "foil 1e15\nC 1\n" + first_keyword,
         beyond_integers("13 (foil 1e15)",
                         "the number of 50e15 at/cm2 steps through a foil 19999999655936")},
        {"a beam foil of 3e38", "demo.geo", keyword_line, "beamfoil 3e38\nC 1\n" + first_keyword,
         beyond_integers("13 (beamfoil 3e38)",
                         "the number of 50e15 at/cm2 steps through a foil 6e+36")},
        {"a charge of 3e38", "demo.spc", 1, "demo.dat 3e38 demo demo",
         not_finite("charge 3e+38 from line 1 of demo.spc, solid angle 1, live-time correction 0.9836066")},
        {"a solid angle of 1e30", "demo.geo", 10, "1e30",
         not_finite("charge 10 from line 1 of demo.spc, solid angle 1e+30, live-time correction 0.9836066")},
        {"a molecule of density 0", "demo.str", 3, "Au 0",
         " File demo.str, line 3 (Au 0): molecule 1 (Au 0) has the density 0, which cannot be "
         "used (a molecule needs a density above 0)"},
        {"a foil whose amounts sum to 0", "demo.geo", keyword_line,
         "foil 1000\nC 0 H 0\n" + first_keyword,
         " File demo.geo, line 14 (C 0 H 0): the amounts of foil layer 1 (C 0 H 0) sum to 0: a "
         "layer needs an element of an amount above 0"},
    });
}

// The example's geometry with the calibration line `calibration` and the keyword line `keyword`
// before its first one.
std::string geometry_with(const std::string& calibration, const std::string& keyword) {
    const std::string g = testing::with_line(testing::examples_folder / "demo.geo", 11, calibration);
    std::string out, l;
    std::istringstream in(g);
    for (int n = 1; std::getline(in, l); ++n) out += (n == keyword_line ? keyword + "\n" : "") + l + "\n";
    return out;
}

TEST(NumbersOutOfReach, ValuesBeyondTheSpectrumRunSoundly) {
    // Measured counts, so that the pile-up pairs have counts to sum.
    const std::vector<std::string> measured = {"demo.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"};
    std::vector<BadInputCase> cases = {
        {"an offset of -1e30 keV", "demo.geo", 11, "2.0 -1e30", ""},
        {"a substrate of 1e30", "vyk.prf", 0, "1\n1e30 0 1\n", ""},
        // The channels of double scattering and of pile-up sums, far beyond the spectrum.
        {"double scattering with a gain of 1e-30 keV", "demo.geo", 0,
         geometry_with("1e-30 50.0", "ds 100 20 2 1"), ""},
        {"double scattering with an offset of 1e30 keV", "demo.geo", 0,
         geometry_with("2.0 1e30", "ds 100 20 2 1"), ""},
        {"pile-up pairs with an offset of 1e30 keV", "demo.geo", 0,
         geometry_with("2.0 1e30", "pile wg 2e-6"), "", measured},
        {"pile-up pairs with a gain of 1e-30 keV", "demo.geo", 0,
         geometry_with("1e-30 50.0", "pile mg 2e-6"), "", measured},
    };
    for (BadInputCase& c : cases) c.status = 0;
    // A pile-up factor of 1e30 s: its pulses, one for each count, would last far longer than the
    // measurement, and the run ends naming it.
    cases.push_back({"a pile-up factor of 1e30", "demo.geo", keyword_line, "pile wg 1e30\n" + first_keyword,
                     " File demo.geo, line 13 (pile wg 1e30): pile-up factor (word 3 of the pile line) 1e+30 "
                     "cannot be used (pulses of that width for the 306806 counts of the spectrum would last "
                     "3.06806e+35 s, longer than its real time of 915 s: the pulse width is in seconds, 2e-06 "
                     "for 2 microseconds)",
                     measured});
    run_bad_input_cases(cases);
}

// One count of 1e20 in the measured spectrum: the figure of merit is summed in double precision,
// so the fit scores it as the large finite number it is, never as the largest real.
TEST(NumbersOutOfReach, AHugeCountGivesAFiniteFigureOfMerit) {
    testing::ScratchFolder run{false, "vyk_e2e_huge_count"};
    testing::copy_example(run.path());
    run.write("demo.dat", testing::with_line(testing::examples_folder / "demo.dat", 20,
                                             "1e20 432 462 482 401 452 467 457"));
    const std::vector<std::string> search = {"demo.spc", "x", "0", "1", "0",
                                             "0",        "0", "n", "1", "0"};
    const testing::Outcome r = testing::run_vyk(run.path(), search);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("0.3403E+39"), std::string::npos) << r.output;
    const std::string report = bytes(run.path() / "dem01.res");
    EXPECT_EQ(report.find("0.3403E+39"), std::string::npos) << report;
    EXPECT_NE(report.find("Partial chisquared"), std::string::npos) << report;
}

}  // namespace
}  // namespace vyk
