// Inputs of the fit that no fit can use, each in a copy of the example sample: the fit-control
// file vyk.tcn, the Bayesian switch file "mcmc.bi", a profile of no layers, a batch list of far
// too many samples, a companion list that cannot be written and stopping coefficients that give
// no stopping. Each run ends at once with status 1 and a line naming the file, the row or line
// and the value; none of them starts a fit that would run for hours or for ever, and none
// changes an input file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bad_input_table.hpp"

namespace vyk {
namespace {

using testing::BadInputCase;
using testing::run_bad_input_cases;

const std::vector<std::string> fit_args = {"demo.spc", "6", "0", "1", "0", "0", "0", "n", "1", "0"};
const std::vector<std::string> search_args = {"demo.spc", "x", "0", "1", "0", "0", "0", "n", "1", "0"};

// A short custom schedule for the example: annealing only, nothing of the geometry fitted,
// chain length 3 0.3 N^2 + 10, cooling 0.6, minimum temperature 1.
const std::vector<std::string> tcn_rows = {
    "0",    "0 0.05", "0 25", "0 0.5", "0 0.25", "0 0.5", "0.8", "0 0.6", "0.3 10", "100000",
    "0.1 0.05", "1",  "0.5",  "0",     "10",     "5000",  "10",  "0",     "1",      "0",
    "0",    "0",      "600",  "600",   "4000"};

// The fit-control file with row `row` (from 1) replaced by `text`; row 0 changes nothing.
std::string tcn_with(int row = 0, const std::string& text = {}) {
    std::string t;
    for (std::size_t r = 1; r <= tcn_rows.size(); ++r)
        t += (static_cast<int>(r) == row ? text : tcn_rows[r - 1]) + "\n";
    return t;
}

// The first n rows of the fit-control file.
std::string tcn_rows_up_to(std::size_t n) {
    std::string t;
    for (std::size_t r = 0; r < n; ++r) t += tcn_rows[r] + "\n";
    return t;
}

BadInputCase tcn_case(const char* what, int row, const std::string& text, const std::string& message) {
    return {what, "vyk.tcn", 0, tcn_with(row, text), message, fit_args, {}, 60};
}

BadInputCase bi_case(const char* what, const std::string& text, const std::string& message) {
    return {what, "mcmc.bi", 0, text, message, fit_args, {{"vyk.tcn", tcn_with()}}, 60};
}

const std::string bi_rule =
    " (it must hold four integers: the states of the main chain, the search type, raw or fake "
    "data, the error source)";

TEST(BadInputFit, FitControlFileValuesNoFitCanUseEndTheRunNamingTheRowAndTheValue) {
    run_bad_input_cases({
        // The start temperature -deltae / ln(p0) needs 0 < p0 < 1.
        tcn_case("an acceptance probability of nan", 7, "nan",
                 " File vyk.tcn, line 7 (nan): the number nan cannot be used (it must be a "
                 "finite number)"),
        tcn_case("an acceptance probability of 1", 7, "1",
                 " File vyk.tcn, line 7 (1): initial acceptance probability 1 cannot be used (it must "
                 "be a finite number above 0 and below 1)"),
        tcn_case("a cooling offset of nan", 8, "0.28 nan",
                 " File vyk.tcn, line 8 (0.28 nan): the number nan cannot be used (it must be a "
                 "finite number)"),
        // A cooling factor of 1 never cools: slope 0 and offset 1.
        tcn_case("a cooling factor of 1", 8, "0 1",
                 " File vyk.tcn: cooling factor 1 (slope 0 and offset 1 of row 8, chain length 13 "
                 "of at most 100000) cannot be used (it must be above 0 and below 1)"),
        tcn_case("an infinite chain-length coefficient", 9, "inf 10",
                 " File vyk.tcn, line 9 (inf 10): the number inf cannot be used (it must be a "
                 "finite number)"),
        tcn_case("a negative chain-length limit", 10, "-5",
                 " File vyk.tcn, line 10 (-5): chain-length limit -5 cannot be used (it must be a whole "
                 "number from 1 to 1000000)"),
        tcn_case("a chain-length limit of 2e9", 10, "2000000000",
                 " File vyk.tcn, line 10 (2000000000): chain-length limit 2000000000 cannot be used (it must be "
                 "a whole number from 1 to 1000000)"),
        tcn_case("a chain-length limit of nan", 10, "nan",
                 " File vyk.tcn, line 10 (nan): the number nan cannot be used (it must be a finite "
                 "number)"),
        tcn_case("a tolerance of 0", 11, "0 0.005",
                 " File vyk.tcn, line 11 (0 0.005): tolerance 0 cannot be used (it must be a finite number "
                 "above 0)"),
        tcn_case("a minimum temperature of nan", 12, "nan",
                 " File vyk.tcn, line 12 (nan): the number nan cannot be used (it must be a "
                 "finite number)"),
        tcn_case("a negative minimum temperature", 12, "-1",
                 " File vyk.tcn, line 12 (-1): minimum temperature -1 cannot be used (it must be a "
                 "finite number above 0)"),
        tcn_case("an accepted share of nan", 13, "nan",
                 " File vyk.tcn, line 13 (nan): the number nan cannot be used (it must be a "
                 "finite number)"),
        tcn_case("a negative layer-count factor", 14, "-1",
                 " File vyk.tcn, line 14 (-1): layer-count factor -1 cannot be used (it must be a finite "
                 "number of 0 or more)"),
        tcn_case("an xdminx of nan", 15, "nan",
                 " File vyk.tcn, line 15 (nan): the number nan cannot be used (it must be a "
                 "finite number)"),
        tcn_case("a maxthick of nan", 16, "nan",
                 " File vyk.tcn, line 16 (nan): the number nan cannot be used (it must be a "
                 "finite number)"),
        tcn_case("a fit step of inf", 2, "1 inf",
                 " File vyk.tcn, line 2 (1 inf): the number inf cannot be used (it must be a "
                 "finite number)"),
        // The arrays sized by rows 23 and 24 would take more than 1 GiB beyond the bounds.
        tcn_case("an internal-layer count of 1e9", 23, "1000000000",
                 " File vyk.tcn, line 23 (1000000000): internal-layer count 1000000000 cannot be used (it "
                 "must be at most 1000000, beyond which the arrays it sizes take more than 1 "
                 "GiB)"),
        tcn_case("a cross-section value count of 1e9", 24, "1000000000",
                 " File vyk.tcn, line 24 (1000000000): cross-section value count 1000000000 cannot be used "
                 "(it must be at most 2000000, beyond which the arrays it sizes take more than "
                 "1 GiB)"),
        {"a file of five rows", "vyk.tcn", 0, tcn_rows_up_to(5),
         " File vyk.tcn: the file ends after line 5, before row 6 (an integer and a real)", fit_args, {},
         60},
    });
}

// Rows 23 to 30 may be left out and text may follow the last row given, but a row that cannot be
// read with rows after it, or a number that is none, ends the run naming the file and the line:
// taken as the end of the rows, rows 25 to 28 would keep their defaults and the fit would vary
// what the file holds fixed.
TEST(BadInputFit, FitControlRowsThatCannotBeReadEndTheRunNamingTheFileAndTheLine) {
    const std::string layer_rows = "0\n1\n0\n";
    run_bad_input_cases({
        {"a letter after row 25's digits", "vyk.tcn", 0, tcn_with(25, "2000a") + layer_rows,
         " File vyk.tcn, line 25 (2000a): row 25 value 2000a cannot be used (it must be a whole number "
         "from -2147483648 to 2147483647): text may stand only after the last point of the fit-control "
         "file, and line 26 after it holds one",
         fit_args, {}, 60},
        {"nan in row 25", "vyk.tcn", 0, tcn_with(25, "nan") + layer_rows,
         " File vyk.tcn, line 25 (nan): the number nan cannot be used (it must be a finite number)",
         fit_args, {}, 60},
        {"a word in row 12", "vyk.tcn", 0, tcn_with(12, "one"),
         " File vyk.tcn, line 12 (one): row 12 value one cannot be used (it must be a finite number): "
         "row 12 (a real) stands here",
         fit_args, {}, 60},
    });
}

TEST(BadInputFit, BayesianSwitchFileThatCannotBeReadInFullEndsTheRun) {
    run_bad_input_cases({
        bi_case("nan", "nan\n",
                " File mcmc.bi: value 1 \"nan\" on line 1 cannot be read as an integer" + bi_rule),
        bi_case("binary bytes", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10),
                " File mcmc.bi: value 1 \"^?ELF^B^A^A^@^@^@\" on line 1 cannot be read as an integer" + bi_rule),
        bi_case("a number beyond the integers", "99999999999\n",
                " File mcmc.bi: value 1 \"99999999999\" on line 1 cannot be read as an integer" +
                    bi_rule),
        bi_case("the second value unreadable", "1000\nx 0 1\n",
                " File mcmc.bi: value 2 \"x\" on line 2 cannot be read as an integer" + bi_rule),
        bi_case("a first value alone", "50\n", " File mcmc.bi: it ends after 1 value" + bi_rule),
        bi_case("an empty file", "", " File mcmc.bi: it ends after 0 values" + bi_rule),
    });
}

TEST(BadInputFit, ProfileOfNoLayersEndsTheRun) {
    const std::string message =
        " File vyk.prf, line 1 (0): layer count 0 cannot be used (a profile needs at least 1 layer)";
    run_bad_input_cases({
        {"a local search from no layer", "vyk.prf", 0, "0\n", message, search_args, {}, 60},
        {"a simulation of no layer", "vyk.prf", 0, "0\n", message},
    });
}

// Stopping coefficients of a file that give no finite stopping (gold's published a1 to a8 with
// a7 and a8 set to 0: the helium rule's ln 0) end a local search, with the coefficients kept
// (molstop) or fitted (molfit), and an element's (elstop), before its first simulation, naming
// the file and the first energy, where the simulation ended on a detected energy that was not a
// number and named no file; those of a measured stopping curve (fitsc) name the first energy
// of the curve.
TEST(BadInputFit, StoppingCoefficientsWithoutFiniteStoppingEndTheRunNamingTheFile) {
    const std::string gold = "2.0035097 .0040430629 7.4882362 0.3560990 4464.3312 0.8883581 0 0\n";
    auto message = [](const std::string& target) {
        return " File au.coef: its stopping coefficients a1 to a8 (4He in " + target +
               ", geometry file demo.geo) give no finite stopping at 0.1036 keV (nan), within the "
               "energies the run needs (0 to 2072 keV)";
    };
    run_bad_input_cases({
        {"molstop", "demo.geo", 15, "flagvar_ch off\nmolstop 4He Au au.coef", message("molecule Au"),
         search_args, {{"au.coef", gold}}, 60},
        {"molfit", "demo.geo", 15, "flagvar_ch off\nmolfit 4He Au au.coef", message("molecule Au"),
         search_args, {{"au.coef", gold}}, 60},
        {"elstop", "demo.geo", 15, "flagvar_ch off\nelstop 4He Au au.coef", message("Au"), search_args,
         {{"au.coef", gold}}, 60},
        // The starting coefficients of a measured stopping curve, where the search printed
        // X2 = NaN and the run ended on the fitted curve's file.
        {"fitsc", "demo.geo", 15, "flagvar_ch off\nfitsc curve.dat au.coef",
         " File au.coef: its stopping coefficients a1 to a8 (4He in molecule Au, geometry file demo.geo) "
         "give no finite stopping at 100 keV (nan), within the energies of the stopping curve curve.dat (100 "
         "to 300 keV)",
         search_args, {{"au.coef", gold}, {"curve.dat", "100 50 0\n200 60 2\n300 70 3\n"}}, 60},
    });
}

TEST(BadInputFit, BatchListOfTooManySamplesEndsAtTheFirstSampleBeyondTheLimit) {
    std::string many;
    for (int k = 0; k < 1000000; ++k) many += "demo.dat 10.0 demo demo\n";
    std::string geometries = "demo.dat 10.0 demo demo\n";
    for (int k = 0; k < 1000000; ++k) geometries += "demo.dat 10.0 demo\n";
    run_bad_input_cases({
        {"a million samples", "demo.spc", 0, many, " A maximum of 359 samples are allowed",
         testing::simulate_args, {}, 60},
        {"a sample of a million spectra", "demo.spc", 0, geometries,
         "A maximum of 359 geometries per sample are allowed", testing::simulate_args, {}, 60},
    });
}

// The companion list demo.spx is made as a copy of the batch list; where it cannot be written
// the message names it. A folder at its name stands for a file that cannot be written (a test
// run as root may write into any folder); when the test is not run as root the folder itself
// is also made read-only.
TEST(BadInputFit, CompanionListThatCannotBeWrittenIsNamed) {
    namespace fs = std::filesystem;
    const std::string message = " Problem with batch the file SPX: demo.spx cannot be written";
    {
        testing::ScratchFolder run{false, "vyk_e2e_badinput"};
        testing::copy_example(run.path());
        fs::create_directory(run.path() / "demo.spx");
        const testing::Outcome r = testing::run_vyk(run.path(), testing::simulate_args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(r.has_line(message)) << r.output;
        EXPECT_TRUE(fs::is_directory(run.path() / "demo.spx"));
    }
    if (::geteuid() != 0) {
        testing::ScratchFolder run{false, "vyk_e2e_badinput"};
        testing::copy_example(run.path());
        fs::permissions(run.path(), fs::perms::owner_read | fs::perms::owner_exec);
        const testing::Outcome r = testing::run_vyk(run.path(), testing::simulate_args);
        fs::permissions(run.path(), fs::perms::owner_all);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(r.has_line(message)) << r.output;
    }
}

}  // namespace
}  // namespace vyk
