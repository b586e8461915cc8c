// The errors of a Bayesian chain ("mcmc.bi" N 2 0 1 after a custom local search of the
// thicknesses and compositions, plain chi-square) against the curvature of the chain's own
// figure of merit, computed here by finite differences: the merit (the raw chi-square the chain
// scores, "Partial chisquared" of a simulation with arguments 9 and 10 at 0) at the fitted
// profile and around it in the thickness t and the first molecule's percentage c of one layer
// gives the Hessian H, and the marginal deviations sqrt of the diagonal of (H/2)^-1, the
// widths of exp(-X2/2). Each chain's deviation of t and c lies within a factor 2 of them:
// - Si / 100e15 Si0.8Ge0.2 / Si as a logarithmic SIMS profile (format 33, the measured profile
//   the format-34 simulation times a fixed pattern of +-5 %) and as a linear one (format 34, a
//   charge that makes the signal 2000 in the layer, variance its value);
// - an NRP yield curve of a narrow resonance of 27Al (a Lorentzian of 0.1 keV at 1000 keV, a
//   synthetic table) on 1000e15 Al0.5Si0.5, Poisson counts of about 2000 at the top;
// - the RBS control: 20e15 Au on Si, thickness only.
// A value that the chain never moves is said (the substrate below the SIMS profile); a chain too
// short for errors is said, with its number of states.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

using testing::Outcome;
using testing::run_vyk;
using testing::ScratchFolder;

Outcome run(const ScratchFolder& dir, const std::string& option) {
    return run_vyk(dir.path(), {"run.spc", option, "0", "1", "0", "0", "0", "n", "0", "0"});
}

// Custom fit: local search from the profile file, no geometry value, thicknesses and
// compositions (rows 26 to 28: 0 1 1).
const char* const layers_fit =
    "2\n0 0.05\n0 25\n0 0.5\n0 0.25\n0 0.5\n0.8\n0 0.6\n0.3 10\n100000\n0.1 0.05\n1\n0.5\n0\n10\n"
    "5000\n10\n0\n1\n0\n0\n0\n600\n600\n4000\n0\n1\n1\n";
const char* const thickness_fit =
    "2\n0 0.05\n0 25\n0 0.5\n0 0.25\n0 0.5\n0.8\n0 0.6\n0.3 10\n100000\n0.1 0.05\n1\n0.5\n0\n10\n"
    "5000\n10\n0\n1\n0\n0\n0\n600\n600\n4000\n0\n1\n0\n";

// The rows of three numbers of a result table (channel, depth or energy; data; fit).
std::vector<std::array<double, 3>> table_rows(const std::string& path) {
    std::vector<std::array<double, 3>> rows;
    std::istringstream in(testing::bytes(path));
    for (std::string l; std::getline(in, l);) {
        std::istringstream is(l);
        std::array<double, 3> v{};
        std::string rest;
        if (is >> v[0] >> v[1] >> v[2] && !(is >> rest)) rows.push_back(v);
    }
    return rows;
}

std::vector<double> fit_column(const std::string& path) {
    std::vector<double> v;
    for (const auto& row : table_rows(path)) v.push_back(row[2]);
    return v;
}

// SIMS: the format-34 simulation of the sample with `charge`, times exp(+-5 %) pattern.
void prepare_sims(const ScratchFolder& dir, int format, double charge) {
    const std::string geo_head = "\n\\ regions of interest\n1 100\nGe Ge\n1\n5 0\nI\n0 0\n1.0\n1.0 0.0\n";
    dir.write("s.str", "1 0\n2\nGe\n0 0\n0 0\nSi\n0 0\n0 0\n");
    dir.write("vyk.prf", "3\n100 0 1\n100 0.2 0.8\n100000 0 1\n");
    std::string flat;
    for (int i = 0; i < 100; ++i) flat += std::to_string(i) + " 1\n";
    dir.write("d.dat", flat);
    dir.write("g.geo", "34" + geo_head);
    std::ostringstream line;
    line << "d.dat " << charge << " g s\n";
    dir.write("run.spc", line.str());
    ASSERT_EQ(run(dir, "p").status, 0);
    const std::vector<double> sim = fit_column(dir.file("runf0101.dat"));
    ASSERT_EQ(sim.size(), 100u);
    std::ostringstream data;
    data.precision(9);
    for (int i = 0; i < 100; ++i)
        data << i << " " << sim[std::size_t(i)] * std::exp(0.05 * std::sin(1.7 * i + 0.3)) << "\n";
    dir.write("d.dat", data.str());
    dir.write("g.geo", std::to_string(format) + geo_head);
    dir.write("vyk.tcn", layers_fit);
}

// A Lorentzian resonance of 0.1 keV full width at 1000 keV, 100 mb/sr at its top.
std::string resonance_table() {
    std::ostringstream t;
    t << "0 0\n";
    std::vector<double> e;
    for (int i = 0; i < 8; ++i) e.push_back(980.0 + 2.0 * i);
    for (int i = 0; i < 12; ++i) e.push_back(996.0 + 0.25 * i);
    for (int i = 0; i < 40; ++i) e.push_back(999.0 + 0.05 * i);
    for (int i = 0; i < 16; ++i) e.push_back(1001.0 + 0.25 * i);
    for (int i = 0; i < 13; ++i) e.push_back(1005.0 + 2.0 * i);
    for (double x : e) {
        const double u = (x - 1000.0) / 0.05;
        t << x << " " << 100.0 / (1.0 + u * u) << "\n";
    }
    return t.str();
}

void prepare_nrp(const ScratchFolder& dir) {
    dir.write("res.dat", resonance_table());
    dir.write("s.str", "1 0\n2\n27Al\n0 0\n0 0\nSi\n0 0\n0 0\n");
    dir.write("vyk.prf", "1\n1000 0.5 0.5\n");
    dir.write("g.geo",
              "32\n\\ regions of interest\n1 20\n1H 27Al\n1000\n0.5 0.2\nI\n0 0\n1.0\n1.0 0.0\n27Al res.dat\n");
    std::ostringstream flat;
    for (int i = 0; i < 20; ++i) flat << 996 + i << " 0\n";
    dir.write("d.dat", flat.str());
    dir.write("run.spc", "d.dat 1 g s\n");
    ASSERT_EQ(run(dir, "p").status, 0);
    std::vector<double> sim = fit_column(dir.file("runf0101.dat"));
    ASSERT_EQ(sim.size(), 20u);
    double top = 0.0;
    for (double v : sim) top = std::max(top, v);
    ASSERT_GT(top, 0.0);
    const double charge = 2000.0 / top;
    std::ostringstream line;
    line.precision(9);
    line << "d.dat " << charge << " g s\n";
    dir.write("run.spc", line.str());
    std::mt19937 rng(20261218u);
    std::ostringstream data;
    for (int i = 0; i < 20; ++i) {
        const double m = sim[std::size_t(i)] * charge;
        data << 996 + i << " " << (m > 0.0 ? std::poisson_distribution<long>(m)(rng) : 0) << "\n";
    }
    dir.write("d.dat", data.str());
    dir.write("vyk.tcn", layers_fit);
}

// RBS: 20e15 Au on Si, 2 MeV 4He at 165 degrees, about 1e4 counts in the gold peak.
void prepare_rbs(const ScratchFolder& dir) {
    dir.write("s.str", "0 0\n2\nAu\n0 0\n0 0\nSi\n0 0\n0 0\n");
    dir.write("g.geo", "4 1024\n\\ regions of interest\n860 940\n4He 4He\n2000\n15 0\nI\n0 165\n1.0\n2.0 50.0\n");
    dir.write("vyk.prf", "2\n20 1 0\n100000 0 1\n");
    const auto data_file = [](const std::vector<double>& c) {
        std::ostringstream s;
        for (int ch = 1; ch <= 1024; ++ch) s << c[std::size_t(ch)] << (ch % 8 == 0 ? "\n" : " ");
        return s.str();
    };
    dir.write("a.dat", data_file(std::vector<double>(1025, 0.0)));
    dir.write("run.spc", "a.dat 1 g s\n");
    ASSERT_EQ(run(dir, "p").status, 0);
    std::vector<double> mu(1025, 0.0);
    double area = 0.0;
    for (const auto& row : table_rows(dir.file("runf0101.dat"))) {
        const int ch = static_cast<int>(row[0]);
        if (ch < 1 || ch > 1024) continue;
        mu[std::size_t(ch)] = row[2];
        if (ch >= 860 && ch <= 940) area += row[2];
    }
    ASSERT_GT(area, 0.0);
    const double charge = 1.0e4 / area;
    std::mt19937 rng(20261216u);
    std::vector<double> data(1025, 0.0);
    for (int ch = 3; ch <= 1024; ++ch) {
        const double m = mu[std::size_t(ch)] * charge;
        data[std::size_t(ch)] = m > 0.0 ? static_cast<double>(std::poisson_distribution<long>(m)(rng)) : 0.0;
    }
    dir.write("a.dat", data_file(data));
    std::ostringstream line;
    line.precision(9);
    line << "a.dat " << charge << " g s\n";
    dir.write("run.spc", line.str());
    dir.write("vyk.tcn", thickness_fit);
}

double partial_chi2(const ScratchFolder& dir) {
    const std::string res = testing::bytes(dir.path() / "run01.res");
    std::smatch m;
    if (!std::regex_search(res, m, std::regex(R"(Partial chisquared +([-0-9.E+]+))"))) return -1.0;
    return std::stod(m[1]);
}

// The profile the fit wrote (thickness, then the molecules' percentages per layer).
std::vector<std::vector<double>> fitted_profile(const ScratchFolder& dir) {
    std::istringstream in(testing::bytes(dir.path() / "run01.prf"));
    int n = 0;
    in >> n;
    std::vector<std::vector<double>> p(std::size_t(n), std::vector<double>(3, 0.0));
    for (auto& l : p) in >> l[0] >> l[1] >> l[2];
    return p;
}

// The merit with layer L moved by dt in thickness and dc in the first molecule's percentage.
double merit_at(const ScratchFolder& dir, std::vector<std::vector<double>> p, int L, double dt, double dc) {
    p[std::size_t(L)][0] += dt;
    p[std::size_t(L)][1] += dc;
    p[std::size_t(L)][2] -= dc;
    std::ostringstream prf;
    prf.precision(10);
    prf << p.size() << "\n";
    for (const auto& l : p) prf << l[0] << " " << l[1] << " " << l[2] << "\n";
    dir.write("vyk.prf", prf.str());
    EXPECT_EQ(run(dir, "0").status, 0);
    return partial_chi2(dir);
}

// Marginal deviations of t and c of layer L from the Hessian of the merit (steps ht, hc; c
// held when hc is 0).
void curvature_widths(const ScratchFolder& dir, int L, double ht, double hc, double& st, double& sc) {
    const std::vector<std::vector<double>> p = fitted_profile(dir);
    ASSERT_GT(static_cast<int>(p.size()), L);
    const double f0 = merit_at(dir, p, L, 0, 0);
    const double htt = (merit_at(dir, p, L, ht, 0) + merit_at(dir, p, L, -ht, 0) - 2 * f0) / (ht * ht);
    ASSERT_GT(htt, 0.0);
    if (hc == 0.0) {
        st = std::sqrt(2.0 / htt);
        sc = 0.0;
        return;
    }
    const double hcc = (merit_at(dir, p, L, 0, hc) + merit_at(dir, p, L, 0, -hc) - 2 * f0) / (hc * hc);
    const double htc = (merit_at(dir, p, L, ht, hc) - merit_at(dir, p, L, ht, -hc) - merit_at(dir, p, L, -ht, hc) +
                        merit_at(dir, p, L, -ht, -hc)) /
                       (4 * ht * hc);
    const double det = htt * hcc - htc * htc;
    ASSERT_GT(det, 0.0);
    st = std::sqrt(2.0 * hcc / det);
    sc = std::sqrt(2.0 * htt / det);
}

// Thickness and first molecule's deviation of layer L (from 0) in the layer-form result file.
bool chain_deviations(const std::string& text, int L, double& st, double& sc) {
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    for (int l = 0; l <= L; ++l)
        if (!std::getline(in, line)) return false;
    static const std::regex pair(R"(([-+0-9.E]+)\(\s*([-+0-9.E]+)\))");
    std::vector<double> sd;
    for (std::sregex_iterator it(line.begin(), line.end(), pair), end; it != end; ++it)
        sd.push_back(std::stod((*it)[2]));
    if (sd.size() < 2) return false;
    st = sd[0];
    sc = sd[1];
    return true;
}

struct ChainCase {
    const char* name;
    std::function<void(const ScratchFolder&)> prepare;
    const char* bayes;
    int layer;
    double ht, hc;         // finite-difference steps: 1e15 at/cm², percent (0: thickness only)
    std::string no_error;  // a value the chain never moves, said
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

const ChainCase chain_cases[] = {
    {"SimsLogarithmic", [](const ScratchFolder& d) { prepare_sims(d, 33, 10.0); }, "1000 2 0 1\n", 1, 1.0, 1.0,
     "The chain gives no error for the thickness of layer 3 (100000 1e15 at/cm2 in each of its 1000 states)"},
    {"SimsLinear", [](const ScratchFolder& d) { prepare_sims(d, 34, 1.0e4); }, "1000 2 0 1\n", 1, 0.3, 0.1,
     "The chain gives no error for the thickness of layer 3"},
    {"NrpYieldCurve", prepare_nrp, "300 2 0 1\n", 0, 4.0, 0.5, ""},
    {"RbsControl", prepare_rbs, "1000 2 0 1\n", 0, 0.3, 0.0, ""},
};

class McmcChainErrors : public ::testing::TestWithParam<ChainCase> {};

TEST_P(McmcChainErrors, EveryFreeValueGetsTheErrorOfTheCurvatureOfTheMerit) {
    const ChainCase& c = GetParam();
    ScratchFolder dir{false, "vyk_e2e_chain_errors"};
    c.prepare(dir);
    if (::testing::Test::HasFailure()) return;
    dir.write("mcmc.bi", c.bayes);
    const Outcome r = run(dir, "6");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string result = testing::bytes(dir.path() / "mcmc01.dat");
    double chain_t = 0, chain_c = 0;
    ASSERT_TRUE(chain_deviations(result, c.layer, chain_t, chain_c)) << result;
    EXPECT_FALSE(r.has("too few for errors")) << r.output;
    if (!c.no_error.empty()) {
        EXPECT_TRUE(r.has(c.no_error)) << r.output;
        EXPECT_NE(result.find(c.no_error), std::string::npos) << result;
    }
    std::filesystem::remove(dir.path() / "mcmc.bi");
    double curve_t = 0, curve_c = 0;
    curvature_widths(dir, c.layer, c.ht, c.hc, curve_t, curve_c);
    EXPECT_GT(chain_t, 0.5 * curve_t) << result << " curvature " << curve_t;
    EXPECT_LT(chain_t, 2.0 * curve_t) << result << " curvature " << curve_t;
    if (c.hc > 0.0) {
        EXPECT_GT(chain_c, 0.5 * curve_c) << result << " curvature " << curve_c;
        EXPECT_LT(chain_c, 2.0 * curve_c) << result << " curvature " << curve_c;
    }
    std::cout << c.name << ": chain " << chain_t << " " << chain_c << ", curvature " << curve_t << " " << curve_c
              << "\n";
}

INSTANTIATE_TEST_SUITE_P(Chains, McmcChainErrors, ::testing::ValuesIn(chain_cases),
                         [](const ::testing::TestParamInfo<ChainCase>& i) { return std::string(i.param.name); });

// A chain of 1 or 10 states says that it is too short for errors, with its number of states.
TEST(McmcChainLength, ChainTooShortForErrorsIsSaid) {
    for (const int states : {1, 10}) {
        SCOPED_TRACE(states);
        ScratchFolder dir{false, "vyk_e2e_chain_errors"};
        prepare_sims(dir, 33, 10.0);
        if (::testing::Test::HasFailure()) return;
        dir.write("mcmc.bi", std::to_string(states) + " 2 0 1\n");
        const Outcome r = run(dir, "6");
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string said = " The main chain holds " + std::to_string(states) + (states == 1 ? " state" : " states");
        EXPECT_TRUE(r.has(said)) << r.output;
        EXPECT_TRUE(r.has("too few for errors (at least 20 independent states are needed), so its deviations are "
                          "not the errors of the values but how far this chain moved"))
            << r.output;
        EXPECT_NE(testing::bytes(dir.path() / "mcmc01.dat").find(said), std::string::npos);
        EXPECT_NE(testing::bytes(dir.path() / "run01.log").find(said), std::string::npos);
    }
}

}  // namespace
}  // namespace vyk
