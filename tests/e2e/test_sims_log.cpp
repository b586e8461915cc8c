// Logarithmic SIMS profiles (format 33) run as a user runs them: Ge in Si / Si0.8Ge0.2 (100e15
// at/cm²) / Si, 100 points at depths 0 to 99 nm. The measured profile is the format-34
// simulation of that sample (the same file compared as it stands) times exp(delta) at every
// point, delta a fixed pattern of +-5 %; points where the simulated profile is 0 are measured
// 0. The figure of merit of the truth is that of the logarithms, sum delta² / (ln 2)² over the
// compared points (every measured logarithm lies below 4: variance (ln 2)²) divided by the 100
// points of the region, whether a simulated signal lies above 1 or below it. A fit from the
// truth stays there; a fit never takes a state where no point is compared (it would score 0);
// a profile that compares no point is said by a simulation and ends a fit before it starts,
// naming its data file.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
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

constexpr int points = 100;
const std::string structure = "1 0\n2\nGe\n0 0\n0 0\nSi\n0 0\n0 0\n";
const std::string truth_profile = "3\n100 0 1\n100 0.2 0.8\n100000 0 1\n";

std::string geometry(int format, const std::string& calibration) {
    return std::to_string(format) + "\n\\ regions of interest\n1 100\nGe Ge\n1\n5 0\nI\n0 0\n1.0\n" +
           calibration + "\n";
}

double delta(int i) { return 0.05 * std::sin(1.7 * i + 0.3); }

// Rows of three numbers of a result table (depth, data, fit), and the rows with two (no fit).
struct Table {
    std::vector<std::array<double, 3>> with_fit;
    int without_fit = 0;
};
Table read_table(const std::string& path) {
    Table t;
    std::ifstream in(path);
    std::string line;
    bool body = false;
    while (std::getline(in, line)) {
        if (line.find("depth data fit") != std::string::npos) {
            body = true;
            continue;
        }
        if (!body) continue;
        std::istringstream is(line);
        std::array<double, 3> v{};
        if (!(is >> v[0] >> v[1])) continue;
        if (is >> v[2]) t.with_fit.push_back(v);
        else ++t.without_fit;
    }
    return t;
}

Outcome run(ScratchFolder& dir, const std::string& option) {
    return run_vyk(dir.path(), {"sims.spc", option, "0", "1", "0", "0", "0", "n", "1", "0"});
}

double partial_chi2(ScratchFolder& dir) {
    std::ifstream in(dir.file("sim01.res"));
    std::stringstream s;
    s << in.rdbuf();
    const std::string res = s.str();
    std::smatch m;
    if (!std::regex_search(res, m, std::regex(R"(Partial chisquared +([-0-9.E+]+))"))) return -1.0;
    return std::stod(m[1]);
}

// The measured profile and the merit of the truth, from the format-34 simulation.
struct Measured {
    std::string data;
    double merit = 0.0;
    int compared = 0;
    int below_one = 0;  // compared points whose simulated signal lies below 1
};

Measured measured_profile() {
    ScratchFolder dir{false, "vyk_e2e_sims_log"};
    std::string flat;
    for (int i = 0; i < points; ++i) flat += std::to_string(i) + " 1\n";
    dir.write("d.dat", flat);
    dir.write("s.str", structure);
    dir.write("vyk.prf", truth_profile);
    dir.write("g.geo", geometry(34, "1.0 0.0"));
    dir.write("sims.spc", "d.dat 10.0 g s\n");
    const Outcome out = run(dir, "p");
    EXPECT_EQ(out.status, 0) << out.output;
    const Table t = read_table(dir.file("simf0101.dat"));
    EXPECT_EQ(t.with_fit.size(), static_cast<std::size_t>(points));
    Measured m;
    std::ostringstream data;
    data.precision(9);
    const double ln2 = std::log(2.0);
    for (std::size_t i = 0; i < t.with_fit.size(); ++i) {
        const double s = t.with_fit[i][2];
        const int k = static_cast<int>(i);
        if (s > 0.0) {
            data << k << " " << s * std::exp(delta(k)) << "\n";
            m.merit += delta(k) * delta(k) / (ln2 * ln2);
            ++m.compared;
            if (s < 1.0) ++m.below_one;
        } else {
            data << k << " 0\n";
        }
    }
    m.merit /= points;
    m.data = data.str();
    return m;
}

const Measured& measured() {
    static const Measured m = measured_profile();
    return m;
}

void prepare(ScratchFolder& dir, const std::string& profile, const std::string& calibration,
             const std::string& data = measured().data) {
    dir.write("d.dat", data);
    dir.write("s.str", structure);
    dir.write("vyk.prf", profile);
    dir.write("g.geo", geometry(33, calibration));
    dir.write("sims.spc", "d.dat 10.0 g s\n");
}

// The merit of the truth is that of ln s - ln m, the points below 1 as well as above.
TEST(SimsLog, MeritOfTheTruthIsThatOfTheLogarithms) {
    const Measured& m = measured();
    ASSERT_GT(m.compared, 20);
    ASSERT_GT(m.below_one, 10);  // the edges of the layer and the tails
    ASSERT_LT(m.below_one, m.compared);
    ScratchFolder dir{false, "vyk_e2e_sims_log"};
    prepare(dir, truth_profile, "1.0 0.0");
    const Outcome out = run(dir, "p");
    ASSERT_EQ(out.status, 0) << out.output;
    EXPECT_NEAR(partial_chi2(dir), m.merit, 1e-3 * m.merit);
    const Table t = read_table(dir.file("simf0101.dat"));
    EXPECT_EQ(t.with_fit.size(), static_cast<std::size_t>(m.compared));
    EXPECT_EQ(t.without_fit, points - m.compared);
}

// A local search from the truth stays there, the figure of merit still that of the truth.
TEST(SimsLog, FitFromTheTruthStaysThere) {
    ScratchFolder dir{false, "vyk_e2e_sims_log"};
    prepare(dir, truth_profile, "1.0 0.0");
    const Outcome out = run(dir, "x");
    ASSERT_EQ(out.status, 0) << out.output;
    std::vector<std::string> prf = testing::lines_of(dir.path() / "sim01.prf");
    ASSERT_GE(prf.size(), 4u);
    std::istringstream cap(prf[1]), layer(prf[2]);
    double t_cap = 0, t = 0, ge = 0, si = 0, skip = 0;
    cap >> t_cap >> skip;
    layer >> t >> ge >> si;
    EXPECT_NEAR(t_cap, 100.0, 5.0);
    EXPECT_NEAR(t, 100.0, 5.0);
    EXPECT_NEAR(ge / (ge + si), 0.2, 0.01);
    EXPECT_LE(partial_chi2(dir), 1.001 * measured().merit);
    EXPECT_GT(partial_chi2(dir), 0.0);
    // The depth calibration (line 10 of the written geometry: gain, offset) stays as well.
    std::vector<std::string> geo = testing::lines_of(dir.path() / "simg0101.geo");
    ASSERT_GE(geo.size(), 10u);
    std::istringstream calibration(geo[9]);
    double gain = 0, offset = 0;
    calibration >> gain >> offset;
    EXPECT_NEAR(gain, 1.0, 1e-6);
    EXPECT_NEAR(offset, 0.0, 1.0);
    EXPECT_EQ(read_table(dir.file("simf0101.dat")).with_fit.size(),
              static_cast<std::size_t>(measured().compared));
}

// From a cap three times too thick the search could move the Ge layer (or the depth offset)
// away from every measured point, where nothing is compared and the merit would be 0: it
// never does, and it reports the merit of the points it compares.
TEST(SimsLog, FitNeverTakesAStateThatComparesNothing) {
    ScratchFolder dir{false, "vyk_e2e_sims_log"};
    prepare(dir, "3\n300 0 1\n100 0.2 0.8\n100000 0 1\n", "1.0 0.0");
    const Outcome out = run(dir, "x");
    ASSERT_EQ(out.status, 0) << out.output;
    EXPECT_FALSE(out.has("X2 =  0.0000E+00")) << out.output;
    EXPECT_GT(partial_chi2(dir), 0.0);
    EXPECT_FALSE(read_table(dir.file("simf0101.dat")).with_fit.empty());
}

const std::string none_compared =
    " File d.dat (geometry file g.geo): no point of the logarithmic SIMS profile is compared "
    "with the simulation, so the spectrum has no figure of merit (points 1 to 100 at depths ";

// A calibration that puts every measured depth below the profile, or a profile measured 0
// everywhere: a simulation says so, naming the data file; a fit ends before it starts.
TEST(SimsLog, ProfileThatComparesNoPointIsSaid) {
    std::string zeros;
    for (int i = 0; i < points; ++i) zeros += std::to_string(i) + " 0\n";
    struct Case {
        const char* what;
        std::string calibration, data, said;
    };
    const Case cases[] = {
        {"offset 400 nm", "1.0 400.0", measured().data,
         none_compared + "400 to 499 nm; depth calibration: gain 1 nm, offset 400 nm): the "
                         "simulated profile is 0 at the depths of the " +
             std::to_string(measured().compared) +
             " points whose measured value is above 0 (the sample holds the measured element "
             "from "},
        {"measured 0 everywhere", "1.0 0.0", zeros,
         none_compared + "0 to 99 nm; depth calibration: gain 1 nm, offset 0 nm): every "
                         "measured value there is 0 or less"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder dir{false, "vyk_e2e_sims_log"};
        prepare(dir, truth_profile, c.calibration, c.data);
        const Outcome sim = run(dir, "p");
        EXPECT_EQ(sim.status, 0) << sim.output;
        EXPECT_TRUE(sim.has(c.said)) << sim.output;
        const Outcome fit = run(dir, "x");
        EXPECT_EQ(fit.status, 1) << fit.output;
        EXPECT_TRUE(fit.has(c.said)) << fit.output;
        EXPECT_TRUE(fit.has("; a fit cannot start from it")) << fit.output;
        EXPECT_FALSE(fit.has("X2 =")) << fit.output;
    }
}

}  // namespace
}  // namespace vyk
