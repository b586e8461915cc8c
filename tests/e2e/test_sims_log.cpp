// Logarithmic SIMS profiles (format 33) run as a user runs them: Ge in Si / Si0.8Ge0.2 (100e15
// at/cm²) / Si, 100 points at depths 0 to 99 nm. The measured profile is the format-34
// simulation of that sample (the same file compared as it stands) times exp(delta) at every
// point, delta a fixed pattern of +-5 %; points where the simulated profile is 0 are measured
// 0. The figure of merit of the truth is that of the logarithms, sum delta² / (ln 2)² over the
// compared points (every measured logarithm lies below 4: variance (ln 2)²) divided by the 100
// points of the region, whether a simulated signal lies above 1 or below it. A fit from the
// truth stays there; a fit never moves the profile off the measured points (each point of the
// measured profile, a tenth of its peak or more, that the profile leaves scores as the worst
// misfit), so fits from a wrong start come back to the truth; a background or a lone point
// where the profile is 0 costs 25 and pulls no fitted value, only the points of the region
// count, and the end of the fit says how many compared points the profile does not reach; a
// profile that reaches no measured point is said by a simulation and ends a fit before it
// starts, naming its data file.
#include <gtest/gtest.h>

#include <algorithm>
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

std::string geometry(int format, const std::string& calibration,
                     const std::string& region = "1 100") {
    return std::to_string(format) + "\n\\ regions of interest\n" + region +
           "\nGe Ge\n1\n5 0\nI\n0 0\n1.0\n" + calibration + "\n";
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

// The fitted cap, layer and Ge fraction of a fit (lines 2 and 3 of the fitted profile).
struct Fitted {
    double cap = 0, layer = 0, ge = 0;
    double offset = 0;  // the fitted depth offset (nm)
};

// Atoms of silicon per cm² in a layer 1 nm thick (2.329 g/cm³, 28.0855 u), in 1e15: the fitted
// Si cap in nm, less the fitted depth offset, is the depth at which the Ge layer begins.
constexpr double si_per_nm = 4.994;
Fitted fitted_profile(ScratchFolder& dir) {
    Fitted f;
    std::vector<std::string> prf = testing::lines_of(dir.path() / "sim01.prf");
    if (prf.size() < 4) return f;
    std::istringstream cap(prf[1]), layer(prf[2]);
    double skip = 0, ge = 0, si = 0;
    cap >> f.cap >> skip;
    layer >> f.layer >> ge >> si;
    f.ge = ge / (ge + si);
    // Line 10 of the written geometry: the depth calibration, gain and offset.
    std::vector<std::string> geo = testing::lines_of(dir.path() / "simg0101.geo");
    if (geo.size() >= 10) {
        std::istringstream calibration(geo[9]);
        double gain = 0;
        calibration >> gain >> f.offset;
    }
    return f;
}
double layer_top(const Fitted& f) { return f.cap / si_per_nm - f.offset; }

// The measured profile and the merit of the truth, from the format-34 simulation.
struct Measured {
    std::string data;
    double merit = 0.0;
    int compared = 0;
    int below_one = 0;  // compared points whose simulated signal lies below 1
};

Measured measured_profile(const std::string& truth = truth_profile) {
    ScratchFolder dir{false, "vyk_e2e_sims_log"};
    std::string flat;
    for (int i = 0; i < points; ++i) flat += std::to_string(i) + " 1\n";
    dir.write("d.dat", flat);
    dir.write("s.str", structure);
    dir.write("vyk.prf", truth);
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
             const std::string& data = measured().data, const std::string& region = "1 100") {
    dir.write("d.dat", data);
    dir.write("s.str", structure);
    dir.write("vyk.prf", profile);
    dir.write("g.geo", geometry(33, calibration, region));
    dir.write("sims.spc", "d.dat 10.0 g s\n");
}

// The measured values of a profile file, point by point, and the file of such values.
std::vector<double> values_of(const std::string& data) {
    std::vector<double> v;
    std::istringstream in(data);
    for (double z = 0, m = 0; in >> z >> m;) v.push_back(m);
    return v;
}
std::string data_of(const std::vector<double>& v) {
    std::ostringstream out;
    out.precision(9);
    for (std::size_t i = 0; i < v.size(); ++i) out << i << " " << v[i] << "\n";
    return out.str();
}

// The measured profile with a background of the given fraction of its peak at every point
// where the truth is 0 (measured 0), and the number of such points.
struct Background {
    std::string data;
    int points = 0;
};
Background with_background(const std::string& data, double fraction) {
    std::vector<double> v = values_of(data);
    const double peak = *std::max_element(v.begin(), v.end());
    Background b;
    for (double& m : v)
        if (m == 0.0) {
            m = fraction * peak;
            ++b.points;
        }
    b.data = data_of(v);
    return b;
}

// The index of the deepest point with a measured signal.
int last_signal(const std::string& data) {
    const std::vector<double> v = values_of(data);
    int last = -1;
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i] > 0.0) last = static_cast<int>(i);
    return last;
}

std::string not_reached(int k, int of) {
    return "the simulated profile does not reach " + std::to_string(k) + " of the " +
           std::to_string(of) + " compared points (it is 0 there, or far below the measured "
           "value); " + std::to_string(k) + " below a tenth of the highest measured value (each "
           "scored as a misfit of 5 standard deviations)";
}

// The number of compared points that the profile does not reach, as the end of a fit of M
// compared points says it on the screen and in the report (all of them below a tenth of the
// highest measured value); -1 when it is not said so.
int not_reached_count(ScratchFolder& dir, const Outcome& out, int of) {
    std::smatch m;
    const std::regex said("the simulated profile does not reach ([0-9]+) of the " +
                          std::to_string(of) + " compared points");
    if (!std::regex_search(out.output, m, said)) return -1;
    const int k = std::stoi(m[1]);
    if (!out.has(" File d.dat (geometry file g.geo): " + not_reached(k, of))) return -1;
    if (testing::bytes(dir.path() / "sim01.res").find("In the figure of merit " +
                                                      not_reached(k, of)) == std::string::npos)
        return -1;
    return k;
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
    ASSERT_GE(testing::lines_of(dir.path() / "sim01.prf").size(), 4u);
    const Fitted f = fitted_profile(dir);
    EXPECT_NEAR(f.cap, 100.0, 5.0);
    EXPECT_NEAR(f.layer, 100.0, 5.0);
    EXPECT_NEAR(f.ge, 0.2, 0.01);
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

// From a wrong start (a cap three times too thick; a cap 400 and a layer 50 of 50 % Ge for a
// truth of 250 and 100 of 20 %) the search could gain by moving the Ge layer off the measured
// points, were the points it leaves not scored: each point of the measured profile itself (a
// tenth of the peak or more) that the profile leaves scores as the worst misfit, so the fit
// comes back to the truth, with or without a background of 1e-5 or 1e-2 of the peak where the
// truth is 0 (each background point costs a fixed 25 and draws nothing). The fitted cap and
// depth offset trade against each other; the depth at which the Ge layer begins (the cap in nm
// less the offset) is asserted. With a background the Ge fraction is asserted within three of
// its errors from the curvature of the merit (+-2.7 %). The profile reaches every point of the
// measured profile (the note counts background points only).
TEST(SimsLog, FitNeverTakesAStateThatComparesNothing) {
    struct Case {
        const char* what;
        std::string truth, start;
        double cap;
        double background;  // of the peak, where the truth is 0; 0 for none
        double ge_tolerance;
    };
    const std::string cap_300 = "3\n300 0 1\n100 0.2 0.8\n100000 0 1\n";
    const std::string truth_250 = "3\n250 0 1\n100 0.2 0.8\n100000 0 1\n";
    const std::string start_400 = "3\n400 0 1\n50 0.5 0.5\n100000 0 1\n";
    const Case cases[] = {
        {"cap three times too thick", truth_profile, cap_300, 100, 0, 0.02},
        {"cap three times too thick, background 1e-5", truth_profile, cap_300, 100, 1e-5, 0.08},
        {"cap three times too thick, background 1e-2", truth_profile, cap_300, 100, 1e-2, 0.08},
        {"cap 400 and layer 50 of 50 % for 250 and 100 of 20 %", truth_250, start_400, 250, 0,
         0.02},
        {"cap 400 and layer 50 of 50 %, background 1e-5", truth_250, start_400, 250, 1e-5, 0.08},
        {"cap 400 and layer 50 of 50 %, background 1e-2", truth_250, start_400, 250, 1e-2, 0.08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Measured m = c.truth == truth_profile ? measured() : measured_profile(c.truth);
        const Background b = c.background > 0 ? with_background(m.data, c.background)
                                               : Background{m.data, 0};
        ScratchFolder dir{false, "vyk_e2e_sims_log"};
        prepare(dir, c.start, "1.0 0.0", b.data);
        const Outcome out = run(dir, "x");
        ASSERT_EQ(out.status, 0) << out.output;
        const Fitted f = fitted_profile(dir);
        EXPECT_NEAR(layer_top(f), c.cap / si_per_nm, 2.0) << out.output;
        EXPECT_NEAR(f.layer, 100.0, 5.0) << out.output;
        EXPECT_NEAR(f.ge, 0.2, c.ge_tolerance) << out.output;
        EXPECT_GT(partial_chi2(dir), 0.0);
        if (b.points > 0) {
            const int k = not_reached_count(dir, out, points);
            EXPECT_LE(k, b.points) << out.output;
            EXPECT_GE(k, b.points - 2) << out.output;
        } else {
            EXPECT_EQ(read_table(dir.file("simf0101.dat")).with_fit.size(),
                      static_cast<std::size_t>(m.compared));
            EXPECT_FALSE(out.has("compared points")) << out.output;
        }
    }
}

// A background b of the peak at every point where the truth is 0 (58 points), or lone points
// there (one of 1e-4 three points, 3 nm, past the last measured signal; two of 1e-2 of the peak
// at 0 and 99 nm): a fit started at the truth stays within two of its errors from the
// curvature of the merit (cap +-0.66e15, layer +-1.56e15, Ge +-2.7 %; the Ge fraction within
// 1 %). Each point the profile does not reach scores 25 (the merit is that of the truth plus
// 25 / 100 for each), and the end of the fit says, on the screen and in the report, how many
// of the compared points the profile does not reach. At a background of 1e-5, the level of the
// last point of the profile's tail, the fit may take in a point or two of it.
TEST(SimsLog, BackgroundOrLonePointsWhereTheProfileIsZeroPullNoFittedValue) {
    const std::string& base = measured().data;
    const int after = last_signal(base) + 3;
    ASSERT_LT(after, points);
    struct Case {
        std::string what;
        Background data;
    };
    std::vector<Case> cases;
    for (const char* b : {"1e-7", "1e-5", "1e-3", "1e-2"})
        cases.push_back({std::string("background ") + b + " of the peak",
                         with_background(base, std::stod(b))});
    {
        std::vector<double> v = values_of(base);
        v[std::size_t(after)] = 1e-4;
        cases.push_back({"one point of 1e-4 3 nm past the profile", {data_of(v), 1}});
        std::vector<double> w = values_of(base);
        const double peak = *std::max_element(w.begin(), w.end());
        ASSERT_EQ(w.front(), 0.0);
        ASSERT_EQ(w.back(), 0.0);
        w.front() = w.back() = 1e-2 * peak;
        cases.push_back({"two points of 1e-2 of the peak at 0 and 99 nm", {data_of(w), 2}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder dir{false, "vyk_e2e_sims_log"};
        prepare(dir, truth_profile, "1.0 0.0", c.data.data);
        const Outcome out = run(dir, "x");
        ASSERT_EQ(out.status, 0) << out.output;
        const Fitted f = fitted_profile(dir);
        EXPECT_NEAR(f.cap, 100.0, 1.3) << out.output;
        EXPECT_NEAR(f.layer, 100.0, 3.2) << out.output;
        EXPECT_NEAR(f.ge, 0.2, 0.01) << out.output;
        const int of = measured().compared + c.data.points;
        const int k = not_reached_count(dir, out, of);
        EXPECT_LE(k, c.data.points) << out.output;
        EXPECT_GE(k, c.data.points - 2) << out.output;
        EXPECT_NEAR(partial_chi2(dir), measured().merit + 25.0 * k / points, 0.1);
    }
}

// Only the points of the region of interest enter the figure of merit: with the region 1 to
// 60, a background of 1e-3 of the peak where the truth is 0 and a point far below every other
// at 90 nm (1e-12) outside the region, the merit and the note are those of the region alone,
// the same with or without the point outside.
TEST(SimsLog, PointsOutsideTheRegionChangeNothing) {
    const Background b = with_background(measured().data, 1e-3);
    std::vector<double> v = values_of(b.data);
    v[89] = 1e-12;
    const int inside = 60;
    int inside_set = 0;
    const std::vector<double> truth = values_of(measured().data);
    for (int i = 0; i < inside; ++i)
        if (truth[std::size_t(i)] == 0.0) ++inside_set;
    ASSERT_GT(inside_set, 0);
    double merits[2] = {0, 0};
    const std::string files[2] = {b.data, data_of(v)};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "without the point at 90 nm" : "with the point at 90 nm");
        ScratchFolder dir{false, "vyk_e2e_sims_log"};
        prepare(dir, truth_profile, "1.0 0.0", files[k], "1 60");
        const Outcome out = run(dir, "x");
        ASSERT_EQ(out.status, 0) << out.output;
        merits[k] = partial_chi2(dir);
        const Fitted f = fitted_profile(dir);
        EXPECT_NEAR(f.cap, 100.0, 1.3) << out.output;
        EXPECT_NEAR(f.layer, 100.0, 3.2) << out.output;
        EXPECT_NEAR(f.ge, 0.2, 0.01) << out.output;
        EXPECT_EQ(not_reached_count(dir, out, inside), inside_set) << out.output;
    }
    EXPECT_EQ(merits[0], merits[1]);
}

// A short chain on fake data ("mcmc.bi" 300 2 1 1) after a fit from the truth: the fake data
// are the fitted simulation with the scatter of the variance the merit divides by, so the
// chain starts at a chi-square of about the number of compared points (42, deviation
// sqrt(84)), not at thousands, and the chain's Ge amount comes back to the truth (20e15
// at/cm²) within three of its deviations, a deviation near that of the chain on the measured
// data (2.1e15, the layer's Ge fraction moved by the chain as well: each measured logarithm
// has the variance (ln 2)², so 20 % Ge is known to about 2.3 %).
TEST(SimsLog, ChainOnFakeDataRecoversTheTruth) {
    ScratchFolder dir{false, "vyk_e2e_sims_log"};
    prepare(dir, truth_profile, "1.0 0.0");
    dir.write("mcmc.bi", "300 2 1 1\n");
    const Outcome out = run(dir, "x");
    ASSERT_EQ(out.status, 0) << out.output;
    ASSERT_TRUE(out.has("Markov Chain fake data")) << out.output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out.output, m, std::regex(R"(initial X2 +([-0-9.E+]+))")))
        << out.output;
    const double n = measured().compared;
    EXPECT_NEAR(std::stod(m[1]), n, 4.0 * std::sqrt(2.0 * n)) << out.output;
    const std::string result = testing::bytes(dir.path() / "mcmc01.dat");
    ASSERT_TRUE(std::regex_search(
        result, m, std::regex(R"(total \(1e15 /cm2\) *: *([-0-9.E+]+)\( *([-0-9.E+]+)\))")))
        << result;
    const double ge = std::stod(m[1]), sd = std::stod(m[2]);
    EXPECT_GT(sd, 1.0) << result;
    EXPECT_LT(sd, 4.0) << result;
    EXPECT_LT(std::fabs(ge - 20.0), 3.0 * sd) << result;
}

const std::string none_compared =
    " File d.dat (geometry file g.geo): no point of the logarithmic SIMS profile is compared "
    "with the simulation, so the spectrum has no figure of merit (points 1 to 100 at depths ";
const std::string none_reached =
    " File d.dat (geometry file g.geo): the simulated logarithmic SIMS profile reaches no point "
    "with a measured signal, so each of them scores the fixed misfit of a point the profile "
    "does not reach (points 1 to 100 at depths ";

// A calibration that puts every measured depth below the profile, or a profile measured 0
// everywhere: a simulation says so, naming the data file; a fit ends before it starts (from
// the first, every point scores the same misfit whatever a move does until the profile reaches
// one).
TEST(SimsLog, ProfileThatComparesNoPointIsSaid) {
    std::string zeros;
    for (int i = 0; i < points; ++i) zeros += std::to_string(i) + " 0\n";
    struct Case {
        const char* what;
        std::string calibration, data, said;
    };
    const Case cases[] = {
        {"offset 400 nm", "1.0 400.0", measured().data,
         none_reached + "400 to 499 nm; depth calibration: gain 1 nm, offset 400 nm): the "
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
