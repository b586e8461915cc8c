// The demo's fit: the example sample (gold on silicon) fitted with the Normal preset, the
// annealing followed by the local search, as `make demo` runs it. Its measured spectrum is a
// synthetic measurement of 110e15 at/cm² Au on Si with counting noise, so the fitted gold must
// come back within three standard errors of 110e15, the error of the amount being that of the
// counts of the gold signal (relative error 1/sqrt(N)), counted here in the measured spectrum.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::run_vyk;
using testing::ScratchFolder;

const fs::path examples = fs::path(VYK_FIXTURES) / ".." / ".." / "examples";

// Counts of the measured spectrum (data format 4: eight channels a line, the first two the
// live and real time) summed over channels lo..hi.
double counts(const fs::path& file, int lo, int hi) {
    std::ifstream in(file);
    double v = 0.0, sum = 0.0;
    for (int ch = 1; in >> v; ++ch)
        if (ch >= lo && ch <= hi) sum += v;
    return sum;
}

// Sum over channels lo..hi of one column (1 = measured, 2 = simulated) of a fitted-curve file
// (a head, then lines of channel, measured, simulated).
double column(const fs::path& file, int col, int lo, int hi) {
    std::ifstream in(file);
    std::string line;
    double sum = 0.0;
    while (std::getline(in, line)) {
        std::istringstream is(line);
        int ch = 0;
        double v[2] = {0.0, 0.0};
        if (!(is >> ch >> v[0] >> v[1])) continue;
        if (ch >= lo && ch <= hi) sum += v[col - 1];
    }
    return sum;
}

// Au amount of a profile file (layer count, then per layer the thickness and the
// concentrations of the structure's molecules, Au first; the program writes them in percent,
// so each is taken as its share of the line's sum).
double gold(const fs::path& file) {
    std::ifstream in(file);
    int n = 0;
    in >> n;
    double sum = 0.0;
    std::string line;
    std::getline(in, line);
    for (int l = 0; l < n && std::getline(in, line); ++l) {
        std::istringstream is(line);
        double thick = 0.0, au = 0.0, total = 0.0;
        is >> thick >> au;
        total = au;
        for (double c; is >> c;) total += c;
        if (total > 0.0) sum += thick * au / total;
    }
    return sum;
}

// The measurement declares 900 s live of 915 s real in its channels 1 and 2; the program scales
// the charge by their ratio, so its own noiseless simulation of the truth (110e15 at/cm² Au on
// Si) must match the counts of the gold peak and of the silicon plateau within their counting
// error. A measurement made without that correction is 1.7 % too high, 4 standard errors.
TEST(DemoFit, MeasurementMatchesTheSimulationOfItsTruthWithItsLiveTime) {
    ScratchFolder dir{false, "vyk_demo_truth"};
    for (const char* f : {"demo.spc", "demo.geo", "demo.str", "demo.dat"})
        fs::copy_file(examples / f, dir.path() / f);
    {
        std::ifstream in(dir.path() / "demo.dat");
        double live = 0.0, real = 0.0;
        in >> live >> real;
        EXPECT_EQ(live, 900.0);
        EXPECT_EQ(real, 915.0);
    }
    std::ofstream(dir.path() / "vyk.prf") << "2\n110 1 0\n100000 0 1\n";
    const Outcome r = run_vyk(dir.path(), {"demo.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"});
    ASSERT_EQ(r.status, 0) << r.output;
    struct Region {
        const char* name;
        int lo, hi;
    };
    // The gold peak, and the silicon plateau below its edge at channel 541.
    for (const Region& g : {Region{"gold", 820, 960}, Region{"silicon", 300, 520}}) {
        const fs::path f = dir.path() / "demf0101.dat";
        const double measured = column(f, 1, g.lo, g.hi), simulated = column(f, 2, g.lo, g.hi);
        ASSERT_GT(simulated, 1000.0) << g.name;
        EXPECT_NEAR(measured / simulated, 1.0, 3.0 / std::sqrt(simulated))
            << g.name << ": " << measured << " measured, " << simulated << " simulated";
    }
}

TEST(DemoFit, NormalPresetFindsTheGoldOfTheSyntheticMeasurement) {
    ScratchFolder dir{false, "vyk_demo_fit"};
    for (const char* f : {"demo.spc", "demo.geo", "demo.str", "demo.dat", "vyk.prf"})
        fs::copy_file(examples / f, dir.path() / f);
    const Outcome r = run_vyk(dir.path(), {"demo.spc", "3", "0", "1", "0", "0", "0", "n", "1", "0"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.has(" Start simulated annealing")) << r.output;
    EXPECT_TRUE(r.has(" Start local grid search")) << r.output;
    EXPECT_TRUE(r.has("X2 = ")) << r.output;
    // 2 MeV 4He at 165 degrees, 2 keV per channel from 50 keV: the gold edge at about 1846 keV
    // (channel 898), the silicon edge at about 1131 keV (channel 541); the gold signal of
    // about 110e15 at/cm² lies between channels 820 and 960, clear of the silicon.
    const double n = counts(dir.path() / "demo.dat", 820, 960);
    ASSERT_GT(n, 1000.0);
    const double want = 110.0, sigma = want / std::sqrt(n);
    EXPECT_NEAR(gold(dir.path() / "dem01.prf"), want, 3.0 * sigma) << n << " counts\n" << r.output;
}

// The annealing from a profile without gold, scored over the gold signal only (channels 850 to
// 950): the start simulation holds no counts there, the annealing brings the gold in. A short
// schedule (chain length 0.3 N² + 10, cooling 0.6) from vyk.tcn.
TEST(DemoFit, AnnealingFromAProfileWithoutGoldFindsTheGold) {
    ScratchFolder dir{false, "vyk_demo_fit"};
    for (const char* f : {"demo.spc", "demo.str", "demo.dat"})
        fs::copy_file(examples / f, dir.path() / f);
    std::ifstream geo(examples / "demo.geo");
    std::string text;
    int n = 0;
    for (std::string l; std::getline(geo, l);) text += (++n == 3 ? "850 950" : l) + "\n";
    dir.write("demo.geo", text);
    dir.write("vyk.prf", "2\n100 0 1\n100000 0 1\n");
    dir.write("vyk.tcn",
              "3\n0 0.05\n0 25\n0 0.5\n0 0.25\n0 0.5\n0.8\n0 0.6\n0.3 10\n100000\n0.1 0.05\n1\n0.5\n"
              "0\n10\n5000\n10\n0\n1\n0\n0\n0\n600\n600\n4000\n");
    const Outcome r = run_vyk(dir.path(), {"demo.spc", "6", "0", "1", "0", "0", "0", "n", "1", "0"});
    ASSERT_EQ(r.status, 0) << r.output;
    // The empty start is said once, however often the fit's preparation scores it.
    std::size_t said = 0;
    for (std::size_t p = r.output.find("; the fit starts from it"); p != std::string::npos;
         p = r.output.find("; the fit starts from it", p + 1))
        ++said;
    EXPECT_EQ(said, 1u) << r.output;
    EXPECT_NEAR(gold(dir.path() / "dem01.prf"), 110.0, 0.03 * 110.0) << r.output;
}

}  // namespace
}  // namespace vyk
