// Runs of the built program on the example sample that show what a fit reads and what it says
// at its end: a measured stopping curve fitted behind keywords that add elements (a foil, "nil"),
// a profile layer whose equation molecule's column holds a value, read the same way by a
// simulation and by a fit, and the values that a fit leaves at a bound of their range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "example_sample.hpp"
#include "fit_run_sample.hpp"
#include "support/search_progress.hpp"
#include "util/messages.hpp"

namespace vyk {
namespace {

using namespace fit_run;

const std::vector<std::string> local_search = {"demo.spc", "x", "0", "1", "0", "0", "0", "n", "1", "0"};

// The electronic stopping of 4He by the ZBL helium rule (Ziegler, Biersack and Littmark, The
// Stopping and Range of Ions in Solids, 1985) for the proton coefficients a1..a8 of a target of
// atomic number z2, at E keV; eV/(1e15 at/cm2). Written here from the published rule, not from
// the program.
double zbl_helium(const double a[8], int z2, double E) {
    const double x = E / 4.002603;  // keV per nucleon (u)
    const double xc = std::max(1.0, x);
    auto proton = [&](double ep) {
        const double slow = a[0] * std::pow(ep, a[1]) + a[2] * std::pow(ep, a[3]);
        const double shigh = a[4] / std::pow(ep, a[5]) * std::log(a[6] / ep + a[7] * ep);
        return slow * shigh / (slow + shigh);
    };
    double sp = proton(std::max(25.0, xc));
    if (xc <= 25.0) sp *= std::pow(xc / 25.0, z2 <= 6 ? 0.25 : 0.45);
    const double b = std::log(xc);
    const double A = 0.2865 + 0.1266 * b - 0.001429 * b * b + 0.02402 * std::pow(b, 3) -
                     0.01135 * std::pow(b, 4) + 0.001475 * std::pow(b, 5);
    double s = 4.0 * (1.0 - std::exp(-std::min(A, 30.0))) * sp;
    if (x <= 1.0) s *= std::sqrt(x);
    return s;
}

// A stopping curve of 4He in gold (molecule 1 of the example) made by the ZBL helium rule from
// the coefficients of the starting file, 1 % uncertainties: the fit starts at X2 near 0 and stays
// there. Energies up to 100 keV lie below 25 keV/u, where the rule depends on the target's atomic
// number. A foil of C and H, or the Si that "nil" adds, leave the fit as it is without them: the
// fitted stopping is the gold's, not that of the first added element.
TEST(FitReading, StoppingCurveFitIsTheSameBehindKeywordsThatAddElements) {
    const double a[8] = {1, 0.5, 1, 0.5, 1000, 1, 1000, 0.01};
    std::string curve;
    for (const double E : {40.0, 60.0, 80.0, 100.0, 400.0, 1000.0, 2000.0}) {
        const double S = zbl_helium(a, 79, E);
        curve += value_text(E) + " " + value_text(S) + " " + value_text(0.01 * S) + "\n";
    }
    const std::string geometry = text_of(testing::examples_folder / "demo.geo");
    for (const std::string added : {"", "foil 1000\nC 1 H 1\n", "nil\n", "foil 1000\nC 1 H 1\nnil\n"}) {
        SCOPED_TRACE(added);
        ScratchFolder d{false, "vyk_e2e_fitsc"};
        testing::copy_example(d.path());
        d.write("demo.geo", geometry + added + "fitsc curve.dat c.dat\n");
        d.write("curve.dat", curve);
        d.write("c.dat", "1 0.5 1 0.5 1000 1 1000 0.01\n");
        const Outcome r = run_vyk(d.path(), local_search);
        ASSERT_EQ(r.status, 0) << r.output;
        const std::vector<double> x2 = testing::search_progress(r.output);
        ASSERT_GE(x2.size(), 1u) << r.output;
        EXPECT_LT(x2.front(), 1e-3) << r.output;
        EXPECT_LE(x2.back(), x2.front()) << r.output;
        const std::string res = text_of(d.path() / "dem01.res");
        EXPECT_NE(res.find("Parameters ZBL90 a1-a8:  0.10000E+01  0.50000E+00  0.10000E+01  0.50000E+00  "
                           "0.10000E+04  0.10000E+01  0.10000E+04  0.10000E-01"),
                  std::string::npos)
            << res;
    }
}

// A stopping-curve fit whose low-energy exponent a2 starts at 19, a step below where the
// stopping at 300 keV leaves single precision (about 19.9; a2 of 20 gives no finite stopping
// there, and the run refuses such a start): the search's step of a2 towards that edge gives
// tables without finite values, and it is put back before the figure of merit is taken; the
// search then goes the other way and ends with a2 near 18.05 (X2 9.419). Scored on tables
// without finite values, the step would have counted as worse and the search would have ended
// at 19.03 (X2 9.429).
TEST(FitReading, StoppingCurveSearchPutsBackAStepWithoutFiniteStopping) {
    ScratchFolder d{false, "vyk_e2e_fitsc"};
    testing::copy_example(d.path());
    d.write("demo.geo", text_of(testing::examples_folder / "demo.geo") + "fitsc curve.dat c.dat\n");
    d.write("curve.dat", "100 50 0\n200 60 2\n300 70 3\n");
    d.write("c.dat", "1 19 1 0.5 1000 1 1000 0.01\n");
    const Outcome r = run_vyk(d.path(), local_search);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string res = text_of(d.path() / "dem01.res");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(res, m, std::regex(R"(Parameters ZBL90 a1-a8: +\S+ +(\S+))"))) << res;
    EXPECT_NEAR(std::stod(m[1]), 18.05, 0.05) << res;
}

// The counts of the gold in the spectrum of elements (column 2 of <p>x<SS><GG>.dat).
double gold_counts(const fs::path& file) {
    std::istringstream in(text_of(file));
    double sum = 0.0;
    for (std::string l; std::getline(in, l);) {
        std::istringstream w(l);
        int ch = 0;
        double au = 0.0;
        if (w >> ch >> au) sum += au;
    }
    return sum;
}

// Gold following the equation a0 exp(-t/a1) (a0 = 0.5, a1 = 100, both held) in a 400e15 at/cm²
// layer over silicon. The gold's column of the layer is not read (its concentration comes from
// the formula) and the silicon fills the rest of the layer: `400 1 0` gives the spectrum and the
// layer of `400 0 1`, in a simulation and at the start of a fit that frees nothing (a custom fit,
// row 1 = 2, rows 26 to 28 = 0), where the two paths read it differently (50 % Au and Si against
// 0 % Au and 50 % Si, a layer only half filled).
TEST(FitReading, EquationMoleculesColumnIsReadOneWayBySimulationAndFit) {
    const std::string tcn = [] {
        std::string t = text_of(testing::examples_folder / "bayes" / "vyk.tcn");
        t.replace(0, t.find('\n'), "2");
        return std::regex_replace(t, std::regex("\n1        row 27"), "\n0        row 27");
    }();
    double counts[2][2] = {};  // [layer][simulation, fit]
    const char* const layers[] = {"400 1 0", "400 0 1"};
    for (int i = 0; i < 2; ++i)
        for (int fit = 0; fit < 2; ++fit) {
            SCOPED_TRACE(std::string(layers[i]) + (fit ? ", fit" : ", simulation"));
            ScratchFolder d{false, "vyk_e2e_equation"};
            testing::copy_example(d.path());
            d.write("demo.str", "10 0\n2\nAu\nf\neq.txt\nSi\n0 0\ns\n");
            d.write("eq.txt", "a0*exp(-t/a1)\n0.5 0 1 0\n100 10 1000 0\n");
            d.write("vyk.prf", std::string("2\n") + layers[i] + "\n100000 0 1\n");
            d.write("vyk.tcn", tcn);
            std::vector<std::string> args = local_search;
            args[1] = fit ? "6" : "0";
            const Outcome r = run_vyk(d.path(), args);
            ASSERT_EQ(r.status, 0) << r.output;
            counts[i][fit] = gold_counts(d.path() / "demx0101.dat");
            const std::string res = text_of(d.path() / "dem01.res");
            EXPECT_TRUE(std::regex_search(res, std::regex(R"(\n   1      400\.000 .* 0\.0000  100\.0000\n)"))) << res;
        }
    ASSERT_GT(counts[1][0], 1000.0);
    EXPECT_DOUBLE_EQ(counts[0][0], counts[1][0]);
    EXPECT_DOUBLE_EQ(counts[0][1], counts[1][1]);
}

// A local search of the example whose batch gives the charge as 7 µC where the measurement took
// 10: the charge, free within ±25 %, ends at its upper bound, 8.75 µC, and the gold thickness
// makes up for the rest (about 117e15 at/cm² for 110). The screen, the log and the results
// report say so; the example's own search ends with no value at a bound.
TEST(FitReading, FitNamesTheValuesItLeavesAtABound) {
    const std::string geometry = std::regex_replace(text_of(testing::examples_folder / "demo.geo"),
                                                    std::regex("flagvar_c[ho] off\n"), "");
    const std::regex line(R"(The charge of spectrum 1 \(demo\.geo\) ends at ([0-9.]+) µC, at the upper bound of its )"
                          R"(range 5\.25 to 8\.75 µC\n)");
    for (const bool off : {true, false}) {
        SCOPED_TRACE(off ? "charge 7 for 10" : "the example");
        ScratchFolder d{false, "vyk_e2e_bounds"};
        testing::copy_example(d.path());
        if (off) {
            d.write("demo.geo", geometry);
            d.write("demo.spc", std::regex_replace(text_of(d.path() / "demo.spc"), std::regex("demo.dat 10.0"),
                                                   "demo.dat 7.0"));
        }
        const Outcome r = run_vyk(d.path(), local_search);
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string log = text_of(d.path() / "dem01.log");
        const std::string res = text_of(d.path() / "dem01.res");
        for (const std::string* where : {&r.output, &log, &res}) {
            if (!off) {
                EXPECT_EQ(where->find(" bound of its range "), std::string::npos) << *where;
                continue;
            }
            std::smatch m;
            ASSERT_TRUE(std::regex_search(*where, m, line)) << *where;
            EXPECT_NEAR(std::stod(m[1]), 8.75, 8.75e-3);
        }
    }
}

// Local searches of the example whose bound holds a value: the search's steps stop at the bound,
// and its last step takes the value back inside by a part of that step, 0.01 % to 7 % of the
// range's width, so that no fixed share of the width names them all. Each is named, with the
// value the search ends at. The charge's range is ±25 % of the batch's charge (the truth is 10
// µC), a head value's range is its start ± its step, the offset's ±25 channels of 2 keV; the
// equation gives the gold of a 100e15 at/cm² layer over the silicon, a0 exp(-t/a1), too little
// gold for any a0 of its range.
TEST(FitReading, FitNamesAValueItsBoundHeldThoughTheSearchEndsInside) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> geometry;  // regex, replacement in demo.geo
        std::string charge;                                         // the batch's charge
        std::string line;                                           // the line's text up to the value
        double value;                                               // where the search ends (±0.05 %)
        std::string rest;                                           // the line after the value
        std::vector<std::pair<std::string, std::string>> files = {};  // files written over the example's
    };
    const std::string ch = "flagvar_ch off\n";
    const auto charge = [&](const char* q, double v, const char* range) {
        return Case{q, {{ch, ""}}, q, " The charge of spectrum 1 (demo.geo) ends at ", v, range};
    };
    const Case cases[] = {
        charge("15.0", 11.2575, " µC, at the lower bound of its range 11.25 to 18.75 µC"),
        charge("15.5", 11.6328, " µC, at the lower bound of its range 11.625 to 19.375 µC"),
        charge("20.0", 15.0238, " µC, at the lower bound of its range 15 to 25 µC"),
        charge("20.5", 15.3994, " µC, at the lower bound of its range 15.375 to 25.625 µC"),
        charge("13.5", 10.134, " µC, at the lower bound of its range 10.125 to 16.875 µC"),
        charge("5.0", 6.2456, " µC, at the upper bound of its range 3.75 to 6.25 µC"),
        {"theta 150 with step 1", {{"\n0 165\n", "\n0 150 0 1\n"}}, "10.0",
         " The scattering angle of spectrum 1 (demo.geo) ends at ", 150.995,
         " degrees, at the upper bound of its range 149 to 151 degrees"},
        {"offset 120 keV, the beam energy held",
         {{"flagvar_of off\n", ""}, {"\n2.0 50.0\n", "\n2.0 120.0\n"}, {"\n2000 20\n", "\n2000\n"}},
         "10.0",
         " The calibration offset of spectrum 1 (demo.geo) ends at ", 70.1425,
         " keV, at the lower bound of its range 70 to 170 keV"},
        {"beam energy 1990 with step 1", {{"\n2000 20\n", "\n1990 1\n"}}, "10.0",
         " The beam energy of spectrum 1 (demo.geo) ends at ", 1990.97,
         " keV, at the upper bound of its range 1989 to 1991 keV"},
        {"equation a0 0.3 of 0.29 to 0.31", {}, "10.0", " The equation parameter a0 (eq.txt) ends at ", 0.308594,
         ", at the upper bound of its range 0.29 to 0.31",
         {{"demo.str", "10 0\n2\nAu\nf\neq.txt\nSi\n0 0\ns\n"},
          {"eq.txt", "a0*exp(-t/a1)\n0.3 0.29 0.31 1\n100 90 110 0\n"},
          {"vyk.prf", "2\n100 0 1\n100000 0 1\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder d{false, "vyk_e2e_bounds"};
        testing::copy_example(d.path());
        std::string geometry = text_of(testing::examples_folder / "demo.geo");
        for (const auto& [from, to] : c.geometry) geometry = std::regex_replace(geometry, std::regex(from), to);
        d.write("demo.geo", geometry);
        d.write("demo.spc", std::regex_replace(text_of(d.path() / "demo.spc"), std::regex("demo.dat 10.0"),
                                               "demo.dat " + c.charge));
        for (const auto& [name, text] : c.files) d.write(name, text);
        const Outcome r = run_vyk(d.path(), local_search);
        ASSERT_EQ(r.status, 0) << r.output;
        const std::size_t at = r.output.find(c.line);
        ASSERT_NE(at, std::string::npos) << r.output;
        std::size_t used = 0;
        const std::string from_value = r.output.substr(at + c.line.size());
        EXPECT_NEAR(std::stod(from_value, &used), c.value, 5e-4 * c.value);
        EXPECT_EQ(from_value.substr(used, c.rest.size()), c.rest);
        // One value named, and in the log and the report too (the report without the line's blank).
        EXPECT_EQ(r.output.find(" bound of its range ", at + c.line.size() + used + c.rest.size()), std::string::npos)
            << r.output;
        for (const char* f : {"dem01.log", "dem01.res"})
            EXPECT_NE(text_of(d.path() / f).find(c.line.substr(1)), std::string::npos) << f;
    }
}

}  // namespace
}  // namespace vyk
