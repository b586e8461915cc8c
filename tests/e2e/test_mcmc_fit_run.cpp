// The Bayesian error analysis at the end of a whole fit run of the built program: a thin gold
// film (20e15 at/cm²) on silicon, 2 MeV 4He at 165°, 15 keV resolution (the film is thin against
// it, so the peak area carries the thickness). The test simulates the true sample without
// noise, scales the charge to about 1e4 counts in the gold peak and draws the measured spectrum
// from it with Poisson noise and a fixed seed. The fit is custom (option 6): a local search from
// the profile file (20 % thin), thicknesses only, no geometry parameter, the plain chi-square
// (arguments 9 and 10 are 0), then "mcmc.bi" 4000 2 0 1. The film's mean thickness in
// "mcmc01.dat" must agree with the truth within three of its deviations, and the deviation must
// be the Poisson one of the peak area (1/sqrt(N) relative, within 30 %); one progress line at
// each end of a burn-in cycle and at each report of the main chain. The same fit without the
// analysis writes the same first line of the fitted structure file. The Bayesian example run
// with the chain on fake data ("mcmc.bi" 300 2 1 1) ends with the chain's results, and its
// chain scores fake data drawn around the fitted simulation. The Bayesian example with the
// stopping of its gold fitted from coefficients near where the stopping leaves single precision
// keeps it finite in the local search, the annealing and the chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bad_input_table.hpp"
#include "closed_form.hpp"
#include "example_sample.hpp"
#include "support/scratch_folder.hpp"
#include "support/mcmc_result_file.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

using testing::Outcome;
using testing::run_vyk;
using testing::ScratchFolder;

const char* const structure = "0 0\n2\nAu\n0 0\n0 0\nSi\n0 0\n0 0\n";
const char* const geometry =
    "4 1024\n\\ regions of interest\n860 940\n4He 4He\n2000\n15 0\nI\n0 165\n1.0\n2.0 50.0\n";
const char* const true_profile = "2\n20 1 0\n100000 0 1\n";
const char* const start_profile = "2\n16 1 0\n100000 0 1\n";
// Local search from the profile file (row 1 = 2), no geometry parameter fitted, the layer count
// and the compositions held (rows 26 to 28: 0 1 0).
const char* const thickness_only =
    "2\n0 0.05\n0 25\n0 0.5\n0 0.25\n0 0.5\n0.8\n0 0.6\n0.3 10\n100000\n0.1 0.05\n1\n0.5\n0\n10\n"
    "5000\n10\n0\n1\n0\n0\n0\n600\n600\n4000\n0\n1\n0\n";
constexpr int first_roi = 860, last_roi = 940, channels = 1024;
constexpr double truth = 20.0;

const std::vector<std::string> simulate_args = {"run.spc", "p", "0", "1", "0", "0", "0", "n", "0", "0"};
const std::vector<std::string> fit_args = {"run.spc", "6", "0", "1", "0", "0", "0", "n", "0", "0"};

std::string charge_line(double charge) {
    std::ostringstream s;
    s.precision(9);
    s << "a.dat " << charge << " g1 st\n";
    return s.str();
}

// Format 4: eight channels a line.
std::string data_file(const std::vector<double>& counts) {
    std::ostringstream s;
    for (int ch = 1; ch <= channels; ++ch)
        s << counts[static_cast<std::size_t>(ch)] << (ch % 8 == 0 ? "\n" : " ");
    return s.str();
}

// The simulated spectrum of the true sample with the given charge (no noise).
std::vector<double> simulate(const ScratchFolder& dir, double charge) {
    std::vector<double> sim(channels + 1, 0.0);
    dir.write("run.spc", charge_line(charge));
    dir.write("vyk.prf", true_profile);
    dir.write("a.dat", data_file(sim));
    const Outcome r = run_vyk(dir.path(), simulate_args);
    EXPECT_EQ(r.status, 0) << r.output;
    const closed_form::Spectrum s = closed_form::read_spectrum(dir.file("runf0101.dat"));
    for (const auto& [ch, row] : s.rows)
        if (ch >= 1 && ch <= channels) sim[static_cast<std::size_t>(ch)] = row.second;
    return sim;
}

double roi_sum(const std::vector<double>& v) {
    double a = 0.0;
    for (int ch = first_roi; ch <= last_roi; ++ch) a += v[static_cast<std::size_t>(ch)];
    return a;
}

// The folder of a fit: the measured spectrum drawn from the noiseless simulation of 1e4 peak
// counts, the start profile and the custom fit; returns the net peak counts N.
double write_fit_sample(const ScratchFolder& dir, const char* bayes) {
    dir.write("st.str", structure);
    dir.write("g1.geo", geometry);
    dir.write("mcmc.bi", "0 0 0 1\n");
    const double area = roi_sum(simulate(dir, 1.0));
    EXPECT_GT(area, 0.0);
    const double charge = 1.0e4 / area;
    const std::vector<double> mu = simulate(dir, charge);
    std::mt19937 rng(20261216u);
    std::vector<double> data(channels + 1, 0.0);
    for (int ch = 1; ch <= channels; ++ch) {
        const double m = mu[static_cast<std::size_t>(ch)];
        data[static_cast<std::size_t>(ch)] =
            m > 0.0 ? static_cast<double>(std::poisson_distribution<long>(m)(rng)) : 0.0;
    }
    // Channels 1 and 2 of this format are also read as the live and real time: 0 for none, as
    // in the simulation.
    data[1] = data[2] = 0.0;
    dir.write("a.dat", data_file(data));
    dir.write("run.spc", charge_line(charge));
    dir.write("vyk.prf", start_profile);
    dir.write("vyk.tcn", thickness_only);
    dir.write("mcmc.bi", bayes);
    return roi_sum(data);
}

int count_lines_starting(const std::string& text, const std::string& head) {
    std::istringstream in(text);
    int n = 0;
    for (std::string l; std::getline(in, l);) n += l.rfind(head, 0) == 0 ? 1 : 0;
    return n;
}

std::string first_line(const std::string& path) {
    const std::vector<std::string> l = testing::lines_of(path);
    return l.empty() ? std::string() : l.front();
}

TEST(McmcFitRun, ThinFilmGetsThePoissonErrorOfItsArea) {
    ScratchFolder with{false, "vyk_e2e_mcmc"}, without{false, "vyk_e2e_mcmc"};
    const double counts = write_fit_sample(with, "4000 2 0 1\n");
    write_fit_sample(without, "0 2 0 1\n");
    if (::testing::Test::HasFailure()) return;

    const Outcome r = run_vyk(with.path(), fit_args);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Start MCMC error calculation"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Done "), std::string::npos) << r.output;
    EXPECT_EQ(r.pending_step(), "");
    // N = 4000 gives two burn-in cycles of P = 500 sweeps (at least 1000 states, each sweep one
    // state) and a report after every 500 states of the main chain but its last: one progress
    // line at each cycle end and each report, on the screen and in the log.
    const std::string log = testing::bytes(with.path() / "run01.log");
    for (const std::string& where : {r.output, log}) {
        EXPECT_EQ(count_lines_starting(where, " Burn-in "), 2) << where;
        EXPECT_EQ(count_lines_starting(where, " Done "), 7) << where;
    }
    const std::string result = testing::bytes(with.path() / "mcmc01.dat");
    double mean = 0.0, sd = 0.0;
    ASSERT_TRUE(testing::first_layer_thickness(result, mean, sd)) << result << r.output;
    EXPECT_LT(std::fabs(mean - truth), 3.0 * sd) << result;
    const double expected = 1.0 / std::sqrt(counts);
    EXPECT_NEAR(sd / mean, expected, 0.3 * expected) << result << " counts " << counts;
    std::cout << "fit run: film " << mean << " +- " << sd << " (1e15 at/cm2), sd/mean "
              << sd / mean << ", 1/sqrt(N) " << expected << " (N = " << counts << ")\n";

    const Outcome plain = run_vyk(without.path(), fit_args);
    ASSERT_EQ(plain.status, 0) << plain.output;
    EXPECT_EQ(plain.output.find("Start MCMC error calculation"), std::string::npos);
    const std::string fitted = first_line(with.file("runs01.str"));
    EXPECT_FALSE(fitted.empty());
    EXPECT_EQ(fitted, first_line(without.file("runs01.str")));
}

// The Bayesian example with the chain on fake data: the custom fit of the gold layer on the
// measured counts, then 300 states of a chain on fake data. Fake counts drawn around the fitted
// simulation s from the measured counts d (s + P - d, P Poisson of mean d) score, with the
// variance max(d, 4) of the example ("error from data"), a chi-square of mean sum d / max(d, 4)
// over the region of interest and of deviation sqrt(sum (d + 2 d^2) / max(d, 4)^2); drawn
// around zeros (the simulation before the fit's first) they would score about the sum of the
// counts, 5.6e4. The chain's mean chi-square lies within four deviations of that mean (plus a
// few for the refitted thickness), and the gold layer's mean within three of its deviations of
// the fitted thickness.
TEST(McmcFitRun, ChainOnFakeDataOfTheExampleScoresThemAroundTheFit) {
    namespace fs = std::filesystem;
    ScratchFolder dir{false, "vyk_e2e_mcmc"};
    for (const auto& e : fs::directory_iterator(testing::examples_folder / "bayes"))
        if (e.is_regular_file()) fs::copy_file(e.path(), dir.path() / e.path().filename());
    dir.write("mcmc.bi", "300 2 1 1\n");
    const Outcome r = run_vyk(dir.path(), {"bay.spc", "6", "0", "1", "0", "0", "0", "o", "0", "0"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Markov Chain fake data"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Done "), std::string::npos) << r.output;

    // The example's region of interest (au.geo) and its measured counts, as the fit wrote them.
    constexpr int roi_first = 820, roi_last = 960;
    const closed_form::Spectrum fitted = closed_form::read_spectrum(dir.file("bayf0101.dat"));
    double mean_x2 = 0.0, var_x2 = 0.0;
    int channels_read = 0;
    for (const auto& [ch, row] : fitted.rows) {
        if (ch < roi_first || ch > roi_last) continue;
        const double d = row.first, v = std::max(d, 4.0);
        mean_x2 += d / v;
        var_x2 += (d + 2.0 * d * d) / (v * v);
        ++channels_read;
    }
    ASSERT_EQ(channels_read, roi_last - roi_first + 1);

    const std::vector<std::string> chain = testing::lines_of(dir.path() / "mainc0100.dat");
    ASSERT_EQ(chain.size(), 300u);
    EXPECT_FALSE(testing::lines_of(dir.path() / "burnc01.dat").empty());
    double chain_x2 = 0.0;
    for (const std::string& l : chain) {
        std::istringstream in(l);
        int state = 0;
        double x2 = 0.0;
        ASSERT_TRUE(in >> state >> x2) << l;
        chain_x2 += x2 / static_cast<double>(chain.size());
    }
    EXPECT_NEAR(chain_x2, mean_x2, 4.0 * std::sqrt(var_x2) + 3.0)
        << "chain chi-square " << chain_x2 << ", fake data around the fit " << mean_x2;

    // The fitted gold thickness: the first value of the fitted profile's first layer.
    const std::vector<std::string> profile = testing::lines_of(dir.path() / "bay01.prf");
    ASSERT_GE(profile.size(), 2u);
    const double fit_thickness = std::stod(profile[1]);
    double mean = 0.0, sd = 0.0;
    const std::string result = testing::bytes(dir.path() / "mcmc01.dat");
    ASSERT_TRUE(testing::first_layer_thickness(result, mean, sd)) << result;
    EXPECT_GT(sd, 0.0) << result;
    EXPECT_LT(std::fabs(mean - fit_thickness), 3.0 * sd) << result << " fit " << fit_thickness;
}

// The Bayesian example with the stopping of its gold fitted (molfit) from coefficients of the
// formula's form whose low-energy part (a3 = 1.6351e35) brings the product of the two parts of
// the helium rule close to the largest single-precision number at the lowest energies: a small
// move of a coefficient makes the stopping infinite there, beyond what the gold peak sees, so
// that the spectrum and the figure of merit stay finite. The local search (option x, no
// "mcmc.bi"), the annealing (the custom fit, annealing only) and the local search followed by a
// chain of 300 states each put back every move to where the stopping is not finite: every run
// ends with status 0 and no file it writes holds a value that is not a number or infinite (a
// kept move ended the run on the fitted stopping curve's file sm0101.dat).
TEST(McmcFitRun, FittedStoppingOfTheExampleStaysFiniteInTheSearchTheAnnealingAndTheChain) {
    namespace fs = std::filesystem;
    const struct {
        const char* what;
        const char* option;
        const char* bayes;  // "mcmc.bi", none when empty
        bool annealing;     // vyk.tcn row 1: 0, annealing only
    } cases[] = {
        {"local search", "x", "", false},
        {"annealing", "6", "", true},
        {"local search and chain", "x", "300 2 0 1\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder dir{false, "vyk_e2e_mcmc"};
        for (const auto& e : fs::directory_iterator(testing::examples_folder / "bayes"))
            if (e.is_regular_file()) fs::copy_file(e.path(), dir.path() / e.path().filename());
        dir.write("au.coef", "2.0035097 .0040430629 1.6351e+35 0.3560990 2232 0.8883581 3966.5437 .012838852\n");
        dir.write("au.geo", testing::bytes(dir.path() / "au.geo") + "molfit 4He Au au.coef\n");
        fs::remove(dir.path() / "mcmc.bi");
        if (*c.bayes) dir.write("mcmc.bi", c.bayes);
        if (c.annealing) {
            std::string tcn = testing::bytes(dir.path() / "vyk.tcn");
            ASSERT_EQ(tcn.substr(0, 2), "2 ");
            dir.write("vyk.tcn", "0" + tcn.substr(1));
        }
        const Outcome r = run_vyk(dir.path(), {"bay.spc", c.option, "0", "1", "0", "0", "0", "o", "0", "0"});
        ASSERT_EQ(r.status, 0) << r.output;
        ASSERT_TRUE(fs::exists(dir.path() / "sm0101.dat"));
        if (*c.bayes) {
            EXPECT_TRUE(fs::exists(dir.path() / "mcmc01.dat"));
        }
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            if (name.rfind("bay", 0) != 0 && name.rfind("sm", 0) != 0 && name.rfind("mcmc01", 0) != 0 &&
                name.rfind("main", 0) != 0 && name.rfind("burn", 0) != 0 && name.rfind("stop", 0) != 0)
                continue;
            EXPECT_FALSE(testing::holds_non_finite(testing::bytes(e.path()))) << name;
        }
    }
}

}  // namespace
}  // namespace vyk
