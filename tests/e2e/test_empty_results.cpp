// Spectra that hold no counts where they are shown or fitted, each in a copy of the example
// sample. A simulation writes its empty spectrum with a line that names the geometry and the
// cause (the charge, the calibration, the beam energy); a fit whose data hold no counts in the
// region of interest, or whose region keeps no channel, ends with status 1 before it starts,
// never with a figure of merit of 0, while a fit whose start simulation is empty there says so
// and runs. A beam energy beyond the stopping models ends the run; a beam energy
// within them but wider than its results field is written whole. No input file changes.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bad_input_table.hpp"

namespace vyk {
namespace {

using testing::BadInputCase;
using testing::bytes;
using testing::run_bad_input_cases;

const std::vector<std::string> search_args = {"demo.spc", "x", "0", "1", "0",
                                              "0",        "0", "n", "1", "0"};

// The example data file with every number after its first line (the live and real times and
// the first channels) replaced by 0, or negated: same lines, same channel count.
std::string rewritten_counts(bool negate) {
    const std::string text = bytes(testing::examples_folder / "demo.dat");
    const std::size_t first_line = text.find('\n') + 1;
    std::string out = text.substr(0, first_line);
    bool in_number = false;
    for (const char c : text.substr(first_line)) {
        const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
        if (!digit) out += c;
        else if (negate) out += std::string(!in_number && c != '0' ? "-" : "") + c;
        else if (!in_number) out += '0';
        in_number = digit;
    }
    return out;
}
std::string zero_counts() { return rewritten_counts(false); }
// The counts of the example's region of interest, channels 100 to 1000 (channel 1 is the first
// number of the file).
long region_counts() {
    std::istringstream in(bytes(testing::examples_folder / "demo.dat"));
    long sum = 0, v = 0;
    for (int ch = 1; in >> v; ++ch)
        if (ch >= 100 && ch <= 1000) sum += v;
    return sum;
}
std::string negated_counts() { return rewritten_counts(true); }

// Simulations that run: status 0, and the message when one is given.
void run_sound_cases(std::vector<BadInputCase> cases) {
    for (BadInputCase& c : cases) c.status = 0;
    run_bad_input_cases(cases);
}

const std::string empty_roi =
    " Geometry demo.geo: the simulated spectrum holds no counts in its region of interest";

TEST(EmptyResults, SimulationOfAnEmptySpectrumSaysWhy) {
    run_sound_cases({
        {"a charge of 0", "demo.spc", 1, "demo.dat 0 demo demo",
         empty_roi + " (channels 100 to 1000, 250 to 2052 keV): the charge times the solid angle "
                     "is 0"},
        {"an offset of -5000 keV", "demo.geo", 11, "2.0 -5000",
         empty_roi + " (channels 100 to 1000, -4800 to -2998 keV): the calibration gives these "
                     "channels no energy above 0 keV (gain 2 keV per channel, offset -5000 keV)"},
        {"a gain of 1e-30", "demo.geo", 11, "1e-30 50.0",
         empty_roi + " (channels 100 to 1000, 50 to 50 keV): the calibration gives every channel "
                     "of the region the same energy (gain 1e-30 keV per channel, offset 50 keV)"},
        {"a beam of 1e-3 keV", "demo.geo", 5, "1e-3",
         empty_roi + " (channels 100 to 1000, 250 to 2052 keV): the beam energy 0.001 keV lies "
                     "below the lowest energy of the region"},
        // 1 GeV does not fit the beam energy's field of the results file: it is written whole.
        {"a beam of 1e6 keV", "demo.geo", 5, "1e6", ""},
    });
}

TEST(EmptyResults, FitOfAnEmptySpectrumEndsBeforeItStarts) {
    const auto fit_case = [](const char* what, const char* file, int line, std::string text,
                             std::string message) {
        return BadInputCase{what, file, line, std::move(text), std::move(message), search_args};
    };
    run_bad_input_cases({
        fit_case("a gain of 1e-30: no channel is left to fit", "demo.geo", 11, "1e-30 50.0",
                 empty_roi + ": no channel of the region is left to fit (gain 1e-30 keV per "
                             "channel, offset 50 keV); a fit cannot start from it"),
        fit_case("an empty data file", "demo.dat", 0, "",
                 " File demo.dat: the measured spectrum of geometry file demo.geo holds no "
                 "counts in its region of interest (channels 100 to 1000): a fit has nothing to "
                 "fit"),
        // Words where counts stand are no empty spectrum: the first is named.
        fit_case("a data file of words", "demo.dat", 0, "these are no counts\nat all\n",
                 " File demo.dat, line 1 (these are no counts): these is not a number (data "
                 "format 4 expects 8 numbers on this line: the counts of channels 1 to 8)"),
        fit_case("a data file of zeros", "demo.dat", 0, zero_counts(),
                 " File demo.dat: the measured spectrum of geometry file demo.geo holds no "
                 "counts in its region of interest (channels 100 to 1000): a fit has nothing to "
                 "fit"),
        // Negative counts are read as written (a spectrum with a background taken away); a
        // region of interest whose counts sum to less than 0 has nothing to fit.
        fit_case("a data file of negated counts", "demo.dat", 0, negated_counts(),
                 " File demo.dat: the measured spectrum of geometry file demo.geo holds no "
                 "counts in its region of interest (channels 100 to 1000; they sum to -" +
                     std::to_string(region_counts()) + "): a fit has nothing to fit"),
    });
}

// A start simulation without counts where the fit scores is a start: the run says so and fits.
TEST(EmptyResults, FitFromAStartWithoutCountsInItsRegionRuns) {
    std::vector<BadInputCase> cases = {
        {"a charge of 0", "demo.spc", 1, "demo.dat 0 demo demo",
         empty_roi + " (channels 110 to 1000, 270 to 2052 keV): the charge times the solid angle "
                     "is 0; the fit starts from it",
         search_args},
        // The example fits the beam energy (step 20 keV): it starts below the region.
        {"a fitted beam energy of 200 keV", "demo.geo", 5, "200 20",
         empty_roi + " (channels 110 to 1000, 270 to 2052 keV): the beam energy 200 keV lies "
                     "below the lowest energy of the region; the fit starts from it",
         search_args},
    };
    run_sound_cases(cases);
}

TEST(EmptyResults, BeamEnergyBeyondTheStoppingModelsEndsTheRun) {
    run_bad_input_cases({
        {"a beam of 1e9 keV", "demo.geo", 5, "1e9 0",
         " File demo.geo, line 5 (1e9 0): beam energy 1000000000 cannot be used (it must be at "
         "most 7204686 keV "
         "for this ion of mass 4.002603 u: the stopping models hold up to 1800000 keV per mass "
         "unit)"},
    });
}

// A value wider than its field of the results report takes the width it needs with the
// decimals its format gives: a beam of 1e6 keV in the F8.1 field is "1000000.0", not the one
// significant digit of "0.1E+07".
TEST(EmptyResults, ReportFieldsGrowToTheirValues) {
    testing::ScratchFolder run{false, "vyk_e2e_wide_field"};
    testing::copy_example(run.path());
    run.write("demo.geo", testing::with_line(testing::examples_folder / "demo.geo", 5, "1e6"));
    const testing::Outcome r = testing::run_vyk(run.path(), testing::simulate_args);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string report = bytes(run.path() / "dem01.res");
    EXPECT_NE(report.find(": 1000000.0 keV"), std::string::npos) << report;
    EXPECT_EQ(report.find("0.1E+07"), std::string::npos) << report;
}

// A PIXE spectrum none of whose Ka, La and Ma lines has a measured area of 1 or more gives a
// fit nothing to compare: the fit ends before it starts, naming the result file, where it
// would otherwise return its start with a figure of merit of 0.
TEST(EmptyResults, PixeFitWithoutAMeasuredLineEndsBeforeItStarts) {
    testing::ScratchFolder run{false, "vyk_e2e_pixe_no_line"};
    std::filesystem::copy(testing::examples_folder / "pixe", run.path());
    std::string gup = bytes(testing::examples_folder / "pixe" / "pix.gup");
    for (const char* area : {" 29098 ", "  3483 ", " 90002 "}) {
        const std::size_t at = gup.find(area);
        ASSERT_NE(at, std::string::npos) << area;
        gup.replace(at, 7, "   0.5 ");
    }
    run.write("pix.gup", gup);
    const testing::Outcome r = testing::run_vyk(
        run.path(), {"pix.spc", "x", "0", "1", "0", "0", "0", "n", "1", "0"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(r.has_line(" File pix.gup (geometry file pix.geo): no Ka, La or Ma line of the "
                           "PIXE spectrum has a measured area of 1 or more with an uncertainty "
                           "above 0, so the spectrum has no figure of merit; a fit cannot start "
                           "from it"))
        << r.output;
    EXPECT_FALSE(r.has("X2 =")) << r.output;
}

}  // namespace
}  // namespace vyk
