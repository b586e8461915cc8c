// Fits of the example sample (Au on Si, 2 MeV 4He RBS) and of a SIMS profile that end where
// their input lets them and say what held them: bounds of `0 0` are no limits for a fitted value
// in every fit, a local search's figure of merit never rises from sweep to sweep, a fit that
// frees nothing says so, and a region that the measurement fills and the simulation leaves empty
// is named at the end of a simulation and of a fit.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "example_sample.hpp"
#include "fit_run_sample.hpp"
#include "support/search_progress.hpp"

namespace vyk {
namespace {

using namespace fit_run;

std::vector<std::string> args(const std::string& batch, const std::string& option) {
    return {batch, option, "0", "1", "0", "0", "0", "n", "1", "0"};
}

// Gold following the equation a0 exp(-t/a1) in a layer of 100e15 at/cm² over the silicon.
void equation_sample(const ScratchFolder& d, const std::string& rows) {
    testing::copy_example(d.path());
    d.write("demo.str", "10 0\n2\nAu\nf\neq.txt\nSi\n0 0\ns\n");
    d.write("eq.txt", "a0*exp(-t/a1)\n" + rows);
    d.write("vyk.prf", "2\n100 0 1\n100000 0 1\n");
}

// The value of equation parameter a<i> in the results report ("  a 0= 0.97150E+00").
double equation_parameter(const ScratchFolder& d, int i) {
    std::smatch m;
    const std::string res = text_of(d.path() / "dem01.res");
    if (!std::regex_search(res, m, std::regex("a " + std::to_string(i) + R"(= +(\S+))"))) return -1.0;
    return std::stod(m[1]);
}

// a0 fitted with bounds `0 0` (no limits), a1 held: the gold of the equation is far too little
// for a0 = 0.3, and a0 rises to about 0.97 in the annealing (option 1, the fastest schedule,
// then the local search) as in the local search alone. Read as the bounds 0 to 0, both pinned
// a0 at 0 (the annealing's first move, X2 69.7) or left it at its start (the local search,
// X2 66.0).
TEST(FitLimits, BoundsOfZeroAndZeroAreNoLimitsForAFittedEquationParameter) {
    for (const char* option : {"1", "x"}) {
        SCOPED_TRACE(option);
        ScratchFolder d{false, "vyk_e2e_limits"};
        equation_sample(d, "0.3 0 0 1\n100 90 110 0\n");
        const Outcome r = run_vyk(d.path(), args("demo.spc", option));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NEAR(equation_parameter(d, 0), 0.97, 0.02) << r.output;
        EXPECT_DOUBLE_EQ(equation_parameter(d, 1), 100.0);
    }
}

// A format-34 SIMS profile of Si / 100e15 Si0.8Ge0.2 / Si measured with a sensitivity of 1 (the
// program's own simulation of it) and fitted with the sensitivity c1 + 0.5 c + 0.3 c², c1 fitted
// with bounds `0 0`, started at 0.888, where the function is 1 at the layer's 20 % of Ge (0.888 +
// 0.1 + 0.012). The fit stays there; read as bounds 0 to 0, c1 fell to 0 and the Ge fraction rose
// to 53 % to make up for it.
TEST(FitLimits, BoundsOfZeroAndZeroAreNoLimitsForAFittedSensitivityCoefficient) {
    ScratchFolder d{false, "vyk_e2e_limits"};
    std::string flat;
    for (int i = 0; i < 100; ++i) flat += std::to_string(i) + " 1\n";
    const std::string geometry = "34\n\\ regions of interest\n1 100\nGe Ge\n1\n5 0\nI\n0 0\n1.0\n1.0 0.0\n";
    d.write("d.dat", flat);
    d.write("s.str", "1 0\n2\nGe\n0 0\n0 0\nSi\n0 0\n0 0\n");
    d.write("vyk.prf", "3\n100 0 1\n100 0.2 0.8\n100000 0 1\n");
    d.write("g.geo", geometry);
    d.write("sims.spc", "d.dat 10.0 g s\n");
    const Outcome sim = run_vyk(d.path(), args("sims.spc", "p"));
    ASSERT_EQ(sim.status, 0) << sim.output;
    std::istringstream table(text_of(d.path() / "simf0101.dat"));
    std::string measured;
    int point = 0;
    for (std::string l; std::getline(table, l);) {
        std::istringstream w(l);
        double z = 0, data = 0, fit = 0;
        if (w >> z >> data >> fit) measured += std::to_string(point++) + " " + value_text(fit) + "\n";
    }
    ASSERT_EQ(point, 100);
    d.write("d.dat", measured);
    d.write("g.geo", geometry + "Ge s.fun\n");
    d.write("s.fun", "function\n0.888 0 0 1\n0.5 0 0 0\n0.3 0 0 0\n");
    const Outcome r = run_vyk(d.path(), args("sims.spc", "x"));
    ASSERT_EQ(r.status, 0) << r.output;
    std::smatch m;
    const std::string res = text_of(d.path() / "sim01.res");
    ASSERT_TRUE(std::regex_search(res, m, std::regex(R"(function params +(\S+))"))) << res;
    EXPECT_NEAR(std::stod(m[1]), 0.888, 0.005);
    std::vector<std::string> prf = testing::lines_of(d.path() / "sim01.prf");
    ASSERT_GE(prf.size(), 3u);
    std::istringstream layer(prf[2]);
    double t = 0, ge = 0, si = 0;
    layer >> t >> ge >> si;
    EXPECT_NEAR(ge / (ge + si), 0.20, 0.005) << prf[2];
}

// The local search of a0 (0 to 1, a1 held) from a gold-free layer: each sweep ends with the
// figure of merit of its own state (the depth-resolution tables and the division of the layers
// follow the equation), so it never rises from one sweep to the next, and no warning is given.
// With the tables of the state before, the first sweep reported 45.58 and the second 45.79, with
// the warning "x2 increased".
TEST(FitLimits, EquationSearchNeverRaisesTheFigureOfMerit) {
    ScratchFolder d{false, "vyk_e2e_limits"};
    equation_sample(d, "0.5 0 1 1\n100 10 1000 0\n");
    const Outcome r = run_vyk(d.path(), args("demo.spc", "x"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("x2 increased"), std::string::npos) << r.output;
    const std::vector<double> x2 = testing::search_progress(r.output);
    ASSERT_GE(x2.size(), 3u) << r.output;
    EXPECT_NEAR(x2.front(), 73.32, 0.01);
    for (std::size_t i = 1; i < x2.size(); ++i) EXPECT_LE(x2[i], x2[i - 1]) << r.output;
    EXPECT_NEAR(x2.back(), 45.8, 0.1);
}

// A custom fit with nothing free (the layer count, thicknesses and compositions held in vyk.tcn
// rows 26 to 28, the calibration and the charge in rows 2 to 5, the beam energy without a step)
// says so after its end; the same fit with the thicknesses free says nothing of it.
TEST(FitLimits, FitWithNothingFreeSaysSo) {
    const std::string note =
        " Nothing is free in the fit of sample 1 (no layer count, thickness or composition, and no value of a "
        "geometry, equation, sensitivity or other file is fitted): it ends at its start\n";
    for (const bool thickness : {false, true}) {
        SCOPED_TRACE(thickness ? "thicknesses free" : "nothing free");
        ScratchFolder d{false, "vyk_e2e_limits"};
        testing::copy_example(d.path());
        std::string tcn = text_of(testing::examples_folder / "bayes" / "vyk.tcn");
        if (!thickness) tcn = std::regex_replace(tcn, std::regex("\n1        row 27"), "\n0        row 27");
        d.write("vyk.tcn", tcn);
        d.write("demo.geo", std::regex_replace(text_of(d.path() / "demo.geo"), std::regex("\n2000 20\n"), "\n2000\n"));
        const Outcome r = run_vyk(d.path(), args("demo.spc", "6"));
        ASSERT_EQ(r.status, 0) << r.output;
        for (const std::string& text : {r.output, text_of(d.path() / "dem01.log")})
            EXPECT_EQ(text.find(note) != std::string::npos, !thickness) << text;
        if (!thickness) {  // the fitted profile is the start, 100e15 at/cm² of gold
            EXPECT_NE(text_of(d.path() / "dem01.prf").find("\n 0.100000E+03  0.100000E+03  0.000000E+00\n"),
                      std::string::npos);
        }
    }
}

// The gold of the example buried under 100000e15 at/cm² of silicon gives no counts in the
// channels of its signal (700 to 1000), where the measurement holds 55793: the region is named at
// the end of a simulation, where the spectrum has counts in its other region (the silicon's, 100
// to 600), and at the end of a fit, also where the region is the spectrum's only one. The
// example's own profile leaves no region empty and names none.
TEST(FitLimits, RegionTheMeasurementFillsAndTheSimulationLeavesEmptyIsNamed) {
    const std::string line =
        " File demo.dat (geometry file demo.geo): the simulated spectrum is 0 in every channel of region ";
    const struct {
        const char* what;
        const char* option;
        const char* regions;
        bool buried;
        std::string named;  // after `line`; empty: none
    } cases[] = {
        {"simulation, two regions", "0", "100 600 700 1000", true,
         "2 (channels 700 to 1000, 1450 to 2052 keV), where 55793 counts are measured"},
        {"fit, two regions", "x", "100 600 700 1000", true,
         "2 (channels 700 to 1000, 1450 to 2052 keV), where 55793 counts are measured"},
        {"fit, one region", "x", "700 1000", true,
         "1 (channels 700 to 1000, 1450 to 2052 keV), where 55793 counts are measured"},
        {"fit of the example's profile", "x", "100 600 700 1000", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder d{false, "vyk_e2e_limits"};
        testing::copy_example(d.path());
        if (c.buried) d.write("vyk.prf", "2\n100000 0 1\n100 1 0\n");
        d.write("demo.geo", std::regex_replace(text_of(d.path() / "demo.geo"), std::regex("\n100 1000\n"),
                                               std::string("\n") + c.regions + "\n"));
        const Outcome r = run_vyk(d.path(), args("demo.spc", c.option));
        ASSERT_EQ(r.status, 0) << r.output;
        for (const std::string& text : {r.output, text_of(d.path() / "dem01.log")}) {
            if (c.named.empty())
                EXPECT_EQ(text.find(line), std::string::npos) << text;
            else
                EXPECT_NE(text.find(line + c.named + "\n"), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace vyk
