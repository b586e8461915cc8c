// Sound forms of the tables that files named in a geometry or a profile hold: the efficiency
// table, a user stopping table, charge-state pairs, a distribution section, the coefficients
// a1 to a8 of a stopping file and of a measured stopping curve, the rows of a DEPTH result file.
// Where the format reads a record over as many lines as it needs, the record run on over lines;
// a note after a record's numbers; text after the last point over several lines (the
// efficiency and stopping trailers stand in test_sound_trailers.cpp). Each gives the outputs of
// the plain file.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sound_variant.hpp"

namespace vyk::testing {
namespace {

// The example's geometry with a keyword line added after its own.
std::string demo_geometry_with(const std::string& keyword) {
    return "4 1024\n\\ regions of interest\n100 1000\n4He 4He\n2000 20\n15 0\nI\n\\ alpha theta\n0 165\n1.0\n"
           "2.0 50.0\nflagvar_co off\nflagvar_of off\nflagvar_ch off\n" +
           keyword + "\n";
}

// Effective charges of 4He against the energy it lost (synthetic, of the usual size).
const std::string charges = "0 1.5\n500 1.8\n1000 1.9\n3000 2\n";
std::vector<std::pair<std::string, std::string>> charge_files() {
    return {{"demo.geo", demo_geometry_with("cha_eff in q.txt")}, {"q.txt", charges}};
}

// Coefficients a1 to a8 of the gold's stopping (a synthetic set of the formula's form).
const std::string coefficients = "1 0.5 1 0.5 1000 1 1000 0.01\n";
std::vector<std::pair<std::string, std::string>> coefficient_files() {
    return {{"demo.geo", demo_geometry_with("elstop 4He Au c.dat")}, {"c.dat", coefficients}};
}

// A measured stopping curve (energy, stopping, uncertainty) and the starting coefficients.
const std::string curve = "100 50 0\n200 60 2\n300 70 3\n";
std::vector<std::pair<std::string, std::string>> curve_files() {
    return {{"demo.geo", demo_geometry_with("fitsc curve.dat c.dat")}, {"curve.dat", curve}, {"c.dat", coefficients}};
}
const std::vector<std::string> local_search = {"demo.spc", "x", "0", "1", "0", "0", "0", "n", "1", "0"};
// The fit's report and the fitted curve at the measured energies.
const std::vector<std::pair<std::string, std::string>> fitted_curve = {
    {"dem01.res", "Parameters ZBL90 a1-a8:"}, {"se0101.dat", "   100.000000 "}, {"se0101.dat", "   300.000000 "}};

// The gold's depth resolution from a DEPTH result file (synthetic): six header lines, then rows
// of five numbers (the third a variance of the resolution, the fourth the beam energy in keV,
// falling through the gold, the fifth a FWHM).
const std::string depth_rows = "DEPTH result\n4He in Au\n\n\ncolumns\nx x res depth fwhm\n"
                               "0 0 100 2000 10\n0 0 300 1990 20\n0 0 500 1970 30\n0 0 800 1900 40\n";
std::vector<std::pair<std::string, std::string>> depth_files() {
    return {{"demo.geo", demo_geometry_with("dept Au d.res")}, {"d.res", depth_rows}};
}

const SoundVariant table_variants[] = {
    // The efficiency table of the case "efficiency" (det.eff).
    {"an efficiency point with a note", "efficiency", "det.eff",
     {{"1000 0.95\n", "1000 0.95 from the 2025 calibration\n"}}},
    {"an efficiency point with a tab before its note", "efficiency", "det.eff",
     {{"1500 0.98\n", "1500 0.98\tmeasured twice\n"}}},

    // The user stopping table of the case "stopping" (st.txt, SRIM 2013 of 4He in gold).
    {"a stopping pair with a note", "stopping", "st.txt", {{"100.5408 51.19\n", "100.5408 51.19 from SRIM 2013\n"}}},
    {"a stopping pair with a third column and a note", "stopping", "st.txt",
     {{"100.5408 51.19\n", "100.5408 51.19 0.5 the uncertainty in percent\n"}}},
    {"the first stopping pair with a note of many words", "stopping", "st.txt",
     {{"10.0541 15.8\n", "10.0541 15.8 S(E) of 4He in Au from the SRIM 2013 tables\n"}}},

    // Charge-state pairs of the beam on its way in.
    {"a charge-state pair with a note", "demo", "q.txt", {{"500 1.8\n", "500 1.8 from the 2025 calibration\n"}},
     {}, true, charge_files()},
    {"charge-state pairs with a trailer of two lines", "demo", "q.txt",
     {{"3000 2\n", "3000 2\ncharge notes:\n2 sources, 241Am and 148Gd\n"}}, {}, true, charge_files()},

    // The distribution section of the case "roughness" (d.txt).
    {"a distribution pair run on over two lines", "roughness", "d.txt", {{"\n0 1\n", "\n0\n1\n"}}},
    {"a distribution pair run on over a blank line", "roughness", "d.txt", {{"-10 0.8\n", "-10\n\n0.8\n"}}},
    {"a distribution pair with a note", "roughness", "d.txt", {{"\n0 1\n", "\n0 1 the layer's own thickness\n"}}},
    {"a distribution pair run on with a note after it", "roughness", "d.txt",
     {{"\n20 0.5\n", "\n20\n0.5 from the AFM scan\n"}}},
    {"a distribution section with a trailer of two lines", "roughness", "d.txt",
     {{"\n30 0.2\n", "\n30 0.2\nAFM notes:\n2 scans, 10 and 20 um wide\n"}}},

    // Coefficients a1 to a8 of a stopping file: a note after the eighth.
    {"stopping coefficients with a note", "demo", "c.dat", {{"0.01\n", "0.01 a1 to a8 of 4He in Au\n"}}, {}, true,
     coefficient_files()},

    // A measured stopping curve and its starting coefficients, fitted by a local search: the
    // fitted coefficients and curve depend on where the search starts.
    {"starting coefficients run on over two lines", "demo", "c.dat", {{"0.5 1000", "0.5\n1000"}},
     {"Fitting of a stopping curve"}, true, curve_files(), local_search, fitted_curve},
    {"starting coefficients one a line, a note after the last", "demo", "c.dat",
     {{"1 0.5 1 0.5 1000 1 1000 0.01\n", "1\n0.5\n1\n0.5\n1000\n1\n1000\n0.01 start values\n"}},
     {"Fitting of a stopping curve"}, true, curve_files(), local_search, fitted_curve},
    {"a point of the stopping curve with a note", "demo", "curve.dat", {{"200 60 2\n", "200 60 2 second run\n"}},
     {}, true, curve_files()},

    // Rows of a DEPTH result file.
    {"a DEPTH row run on over two lines", "demo", "d.res", {{"0 0 300 1990 20\n", "0 0 300\n1990 20\n"}}, {}, true,
     depth_files()},
    {"a DEPTH row with a sixth column", "demo", "d.res", {{"0 0 500 1970 30\n", "0 0 500 1970 30 7\n"}}, {}, true,
     depth_files()},
    {"a DEPTH row with a note", "demo", "d.res", {{"0 0 800 1900 40\n", "0 0 800 1900 40 the last depth\n"}}, {}, true,
     depth_files()},
    {"DEPTH rows of seven numbers", "demo", "d.res",
     {{"0 0 500 1970 30\n0 0 800 1900 40\n", "0 0 500 1970 30 1 1\n0 0 800 1900 40 1 1\n"}}, {}, true, depth_files()},
    {"DEPTH header lines with a few numbers", "demo", "d.res",
     {{"4He in Au\n", "4He in Au, E0 2000 keV, theta 170\n"}, {"x x res depth fwhm\n", "x x res depth fwhm 1 2 3\n"}},
     {}, true, depth_files()},
};

INSTANTIATE_TEST_SUITE_P(Tables, SoundVariantTest, ::testing::ValuesIn(table_variants), sound_variant_name);

}  // namespace
}  // namespace vyk::testing
