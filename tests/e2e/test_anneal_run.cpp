// Fit runs by simulated annealing of the built program on the two-layer sample (Au over NiSi on
// Si): the synthetic measured spectrum made by the program's own noise option ("pp"), then
// option 6 with the fit-control file asking for the annealing alone. The console and the log
// show the schedule and one progress line per temperature, the report the annealing's
// parameters; two runs with the same seeds give the same log and results; the input files stay
// as they were; a broken input ends the run with status 1 naming the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fit_run_sample.hpp"

namespace vyk {
namespace {

using namespace fit_run;

TEST(AnnealRun, OptionSixAnnealsEndToEndAndRepeats) {
    ScratchFolder a{false, "vyk_e2e_anneal"}, b{false, "vyk_e2e_anneal"};
    for (const ScratchFolder* d : {&a, &b}) {
        write_sample(*d);
        if (::testing::Test::HasFatalFailure()) return;
    }
    std::vector<std::string> before;
    for (const char* f : inputs) before.push_back(text_of(a.path() / f));

    const Outcome ra = run_vyk(a.path(), fit_args);
    ASSERT_EQ(ra.status, 0) << ra.output;
    const Outcome rb = run_vyk(b.path(), fit_args);
    ASSERT_EQ(rb.status, 0) << rb.output;

    const std::string log = text_of(a.path() / "run01.log");
    for (const std::string& where : {ra.output, log}) {
        EXPECT_NE(where.find(" t0 = "), std::string::npos);
        EXPECT_NE(where.find(" LMarkov =     18"), std::string::npos);
        EXPECT_NE(where.find(" cooling =  0.600"), std::string::npos);
        EXPECT_NE(where.find("Start simulated annealing"), std::string::npos);
        EXPECT_TRUE(std::regex_search(where, std::regex(R"(\n T=[ -]\d\.\d{3}E[+-]\d\d  X2=[ -]\d\.\d{4}E[+-]\d\d  Best=[ -]\d\.\d{4}E[+-]\d\d\n)")))
            << where;
    }
    const std::string report = text_of(a.path() / "run01.res");
    EXPECT_NE(report.find("Custom cooling: T0 ="), std::string::npos) << report;
    EXPECT_NE(report.find("Cooling factor: 0.600"), std::string::npos) << report;
    EXPECT_NE(report.find("Maximum number of functions proposed at each T:    18"), std::string::npos);
    EXPECT_EQ(report.find("WARNING: Fit did not respect"), std::string::npos);

    EXPECT_EQ(timeless_lines(log), timeless_lines(text_of(b.path() / "run01.log")));
    EXPECT_EQ(timeless_lines(report), timeless_lines(text_of(b.path() / "run01.res")));
    EXPECT_EQ(timeless_lines(text_of(a.path() / "run01.prf")), timeless_lines(text_of(b.path() / "run01.prf")));

    for (std::size_t i = 0; i < std::size(inputs); ++i)
        EXPECT_EQ(text_of(a.path() / inputs[i]), before[i]) << inputs[i] << " was changed";
}

// The rows of the layer table that the screen shows after the fit of sample s: layer number,
// thickness (1e15 at/cm²) and the composition columns (% of each molecule).
std::vector<std::vector<double>> screen_layers(const std::string& output, int s) {
    const std::string start = " Fit of sample " + std::to_string(s) + " ended: figure of merit X2 = ";
    std::istringstream is(output.substr(std::min(output.size(), output.find(start))));
    std::vector<std::vector<double>> rows;
    bool in_table = false;
    for (std::string l; std::getline(is, l);) {
        if (l.rfind(" Layer  t (1e15at/cm2) t (nm) r(1e22at/cm3)", 0) == 0) {
            in_table = true;
            continue;
        }
        if (!in_table) continue;
        if (l.rfind("  Total", 0) == 0) break;
        std::istringstream w(l);
        std::vector<double> v;
        for (double x; w >> x;) v.push_back(x);
        rows.push_back({v.at(0), v.at(1), v.at(4), v.at(5), v.at(6)});
    }
    return rows;
}

// A fit run ends each sample with its figure of merit (the best of the fit, as the last
// progress line gives it), its fitted layers (the thickness and composition that the fitted
// profile file holds) and the names of its report and profile, and the run ends naming the
// fitted spectra of both samples.
TEST(AnnealRun, AFitRunShowsItsLayersAndNamesItsFiles) {
    ScratchFolder d{false, "vyk_e2e_anneal"};
    write_sample(d);
    if (::testing::Test::HasFatalFailure()) return;
    d.write("run.spc", "a.dat 2.0 g1 st\na.dat 2.0 g1 st\n");
    const Outcome r = run_vyk(d.path(), fit_args);
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<std::string> lines;
    {
        std::istringstream is(r.output);
        for (std::string l; std::getline(is, l);) lines.push_back(l);
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), " Fitted spectra in runf0101.dat, runf0201.dat");
    const std::regex best(R"( Best=( ?-?\d\.\d{4}E[+-]\d\d))"), merit(R"( ended: figure of merit X2 = (.*))");
    for (int s = 1; s <= 2; ++s) {
        SCOPED_TRACE("sample " + std::to_string(s));
        const std::string code = "0" + std::to_string(s);
        // The last progress line of the sample's annealing before its end lines.
        const std::string start = " Fit of sample " + std::to_string(s) + " ended";
        std::string last_best, shown;
        for (const std::string& l : lines) {
            std::smatch m;
            if (std::regex_search(l, m, best)) last_best = m[1];
            if (l.rfind(start, 0) == 0 && std::regex_search(l, m, merit)) {
                shown = m[1];
                break;
            }
        }
        EXPECT_FALSE(shown.empty()) << r.output;
        EXPECT_EQ(shown, last_best) << r.output;
        EXPECT_TRUE(r.has_line(" Results report run" + code + ".res, fitted profile run" + code + ".prf")) << r.output;
        // The table against the profile file: its rows of thickness and composition.
        std::istringstream prf(text_of(d.path() / ("run" + code + ".prf")));
        int n = 0;
        prf >> n;
        const std::vector<std::vector<double>> rows = screen_layers(r.output, s);
        ASSERT_EQ(int(rows.size()), n) << r.output;
        ASSERT_GT(n, 0);
        for (int j = 0; j < n; ++j) {
            double t = 0, c[3] = {};
            prf >> t >> c[0] >> c[1] >> c[2];
            EXPECT_EQ(rows[j][0], j + 1);
            EXPECT_NEAR(rows[j][1], t, 0.0005 + 1e-6 * t) << "layer " << j + 1;
            for (int m = 0; m < 3; ++m) EXPECT_NEAR(rows[j][2 + m], c[m], 0.00005 + 1e-6 * c[m]) << "layer " << j + 1;
        }
    }
}

TEST(AnnealRun, BrokenStructureEndsTheFitRun) {
    ScratchFolder d{false, "vyk_e2e_anneal"};
    write_sample(d);
    if (::testing::Test::HasFatalFailure()) return;
    d.write("st.str", "0 0\n3\nAu\n0 0\n");
    const Outcome r = run_vyk(d.path(), fit_args);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("st.str"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace vyk
