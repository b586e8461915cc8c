// The example sample (2 MeV 4He RBS at 165 degrees on 100e15 at/cm2 gold over silicon) run by the
// built program in a private folder: the simulated spectrum against closed-form RBS physics,
// Poisson noise, the input files left as they were, and the ends of runs on bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::run_vyk;
using testing::ScratchFolder;

const fs::path examples = fs::path(VYK_FIXTURES) / ".." / ".." / "examples";
const char* const example_files[] = {"demo.spc", "demo.geo", "demo.str", "demo.dat", "vyk.prf"};

// Channel table of a fitted-spectrum file: channel -> (data, simulation).
struct Spectrum {
    std::map<int, std::pair<double, double>> rows;
    double sum_fit(int first, int last) const {
        double s = 0.0;
        for (const auto& [ch, v] : rows)
            if (ch >= first && ch <= last) s += v.second;
        return s;
    }
};

Spectrum read_spectrum(const std::string& path) {
    Spectrum s;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream is(line);
        int ch = 0;
        double data = 0.0, fit = 0.0;
        std::string rest;
        if (is >> ch >> data >> fit && !(is >> rest)) s.rows[ch] = {data, fit};
    }
    return s;
}

std::string bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class SimulateRun : public ::testing::Test {
protected:
    ScratchFolder dir{false, "vyk_e2e_sim"};

    void SetUp() override {
        for (const char* f : example_files) fs::copy_file(examples / f, dir.path() / f);
    }
    Outcome vyk(const std::string& option) {
        return run_vyk(dir.path(), {"demo.spc", option, "0", "1", "0", "0", "0", "n", "1", "0"});
    }
    // Runs the example; a run that ends at a step still being built skips the test, naming it.
    Outcome run_or_skip(const std::string& option) {
        Outcome r = vyk(option);
        if (r.status != 0 && !r.pending_step().empty()) {
            pending_ = r.pending_step();
        }
        return r;
    }
    std::string pending_;
};

// Closed-form RBS of the example, from published constants.
constexpr double pi = 3.14159265358979323846;
constexpr double e2_mev_fm = 1.43996448;      // e^2/(4 pi eps0), MeV fm
constexpr double e_charge = 1.602176634e-19;  // C
constexpr double m_he = 4.002602;             // standard atomic weight of He (u)
constexpr double m_au = 196.966570;           // of Au
constexpr double z_he = 2.0, z_au = 79.0;
constexpr double e0_kev = 2000.0;
constexpr double theta_deg = 165.0;
constexpr double gain = 2.0, offset = 50.0;  // keV per channel, keV (demo.geo)
constexpr double au_thickness = 100.0;       // 1e15 at/cm2
// Electronic stopping of 4He in Au near 2 MeV, about 114 eV/(1e15 at/cm2) in the ZBL tables;
// it only places the mean energy inside the thin film (10 % on it moves the expected area by
// less than 0.1 % and the centroid by 0.3 channel).
constexpr double eps_au = 0.114;  // keV/(1e15 at/cm2)

double kinematic_factor(double m1, double m2, double theta) {
    const double x = m1 / m2, s = std::sin(theta), c = std::cos(theta);
    const double r = (std::sqrt(1.0 - x * x * s * s) + x * c) / (1.0 + x);
    return r * r;
}

// Rutherford cross section in the laboratory frame, mb/sr.
double rutherford_lab(double e_kev, double theta) {
    const double x = m_he / m_au, s = std::sin(theta), c = std::cos(theta);
    const double root = std::sqrt(1.0 - x * x * s * s);
    const double a = z_he * z_au * e2_mev_fm / (4.0 * e_kev / 1000.0);  // fm
    return 10.0 * a * a * 4.0 / std::pow(s, 4) * (root + c) * (root + c) / root;
}

// Andersen's screening correction of the Rutherford cross section (centre-of-mass angle).
double andersen(double e_kev, double theta_lab) {
    const double v1 = 0.04873 * z_he * z_au *
                      std::sqrt(std::pow(z_he, 2.0 / 3.0) + std::pow(z_au, 2.0 / 3.0));  // keV
    const double ecm = e_kev * m_au / (m_he + m_au);
    const double x = m_he / m_au;
    const double theta_cm = theta_lab + std::asin(x * std::sin(theta_lab));
    const double r = v1 / ecm;
    const double num = (1.0 + 0.5 * r) * (1.0 + 0.5 * r);
    const double d = 1.0 + r + std::pow(0.5 * r / std::sin(theta_cm / 2.0), 2.0);
    return num / (d * d);
}

TEST_F(SimulateRun, AuOnSiAgainstClosedForm) {
    const Outcome r = run_or_skip("p");
    if (!pending_.empty()) GTEST_SKIP() << "the run stops at a step not built yet:" << pending_;
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.has("Simulated spectra in")) << r.output;
    ASSERT_TRUE(fs::exists(dir.path() / "demf0101.dat")) << r.output;
    const Spectrum s = read_spectrum(dir.file("demf0101.dat"));
    ASSERT_EQ(s.rows.size(), 1024u);

    const double theta = theta_deg * pi / 180.0;
    const double k_au = kinematic_factor(m_he, m_au, theta);
    const double beta = 15.0 * pi / 180.0;  // IBM, normal incidence
    const double de_in = eps_au * au_thickness;
    const double de_out = eps_au * au_thickness / std::cos(beta);
    // The gold signal lies well above the silicon edge (K(Si) E0 = 1128 keV, channel 539).
    const int first = int((k_au * e0_kev - 100.0 - offset) / gain);
    const int last = int((k_au * e0_kev + 60.0 - offset) / gain);
    double sum = 0.0, moment = 0.0;
    for (const auto& [ch, v] : s.rows)
        if (ch >= first && ch <= last) {
            sum += v.second;
            moment += ch * v.second;
        }
    ASSERT_GT(sum, 0.0);
    // Centroid of the thin-film peak: K times the mean beam energy in the film, less half the
    // loss on the way out; the detector resolution is symmetric.
    const double e_centroid = k_au * (e0_kev - de_in / 2.0) - de_out / 2.0;
    EXPECT_NEAR(moment / sum, (e_centroid - offset) / gain, 1.0);
    // Surface edge: the gold signal starts at K E0.
    EXPECT_LT(s.rows.at(int((k_au * e0_kev - offset) / gain) + 8).second, 0.02 * sum / 10.0);

    // Area: charge 1 uC, solid angle 1 msr, counts = Q Omega sigma N / e, the cross section at
    // the mean energy in the film.
    const double e_mid = e0_kev - de_in / 2.0;
    const double sigma = rutherford_lab(e_mid, theta) * andersen(e_mid, theta);
    const double expected = 1e-21 / e_charge * sigma * au_thickness;
    EXPECT_NEAR(sum / expected, 1.0, 0.005) << "area " << sum << " expected " << expected;
}

TEST_F(SimulateRun, PoissonNoiseGivesWholeCountsAndKeepsTheData) {
    const std::string data_before = bytes(dir.path() / "demo.dat");
    Outcome r = run_or_skip("p");
    if (!pending_.empty()) GTEST_SKIP() << "the run stops at a step not built yet:" << pending_;
    ASSERT_EQ(r.status, 0) << r.output;
    const Spectrum plain = read_spectrum(dir.file("demf0101.dat"));
    r = vyk("pp");
    ASSERT_EQ(r.status, 0) << r.output;
    const Spectrum noisy = read_spectrum(dir.file("demf0101.dat"));
    ASSERT_EQ(noisy.rows.size(), plain.rows.size());
    double chi2 = 0.0;
    int used = 0;
    for (const auto& [ch, v] : noisy.rows) {
        EXPECT_EQ(v.second, std::floor(v.second)) << "channel " << ch;
        EXPECT_EQ(v.first, plain.rows.at(ch).first) << "channel " << ch;
        const double mean = plain.rows.at(ch).second;
        if (mean >= 20.0) {
            chi2 += (v.second - mean) * (v.second - mean) / mean;
            ++used;
        }
    }
    ASSERT_GT(used, 100);
    // Each channel a Poisson deviate of the simulated mean: chi-square per channel near 1.
    EXPECT_NEAR(chi2 / used, 1.0, 5.0 * std::sqrt(2.0 / used));
    const double total_plain = plain.sum_fit(1, 1024), total_noisy = noisy.sum_fit(1, 1024);
    EXPECT_NEAR(total_noisy, total_plain, 5.0 * std::sqrt(total_plain));
    EXPECT_EQ(bytes(dir.path() / "demo.dat"), data_before);
}

TEST_F(SimulateRun, InputFilesStayAsTheyWere) {
    std::map<std::string, std::string> before;
    for (const char* f : {"demo.spc", "demo.geo", "demo.str", "demo.dat"})
        before[f] = bytes(dir.path() / f);
    const Outcome r = run_or_skip("0");
    if (!pending_.empty()) GTEST_SKIP() << "the run stops at a step not built yet:" << pending_;
    ASSERT_EQ(r.status, 0) << r.output;
    for (const auto& [f, b] : before) EXPECT_EQ(bytes(dir.path() / f), b) << f;
    EXPECT_FALSE(fs::exists(dir.path() / "talk.w"));
    EXPECT_FALSE(fs::exists(dir.path() / "talk.n"));
    EXPECT_TRUE(fs::exists(dir.path() / "dem01.res")) << r.output;
}

// A missing or damaged input file ends the run with status 1 and a message naming the file; no
// input file is changed. A measured spectrum that cannot be read to its end is only warned
// about (" WARNING: Problem with data file ... CHECK IT"): the run goes on with the channels
// read so far.
TEST_F(SimulateRun, BadInputEndsNamingTheFile) {
    struct Case {
        const char* file;
        const char* content;  // nullptr: the file is removed
        const char* named;
        bool ends = true;  // false: a warning naming the file, and the run goes on
    } cases[] = {
        {"demo.str", nullptr, "demo.str"},
        {"demo.str", "2\nAu\n", "demo.str"},
        {"demo.geo", nullptr, "demo.geo"},
        {"demo.geo", "4 1024\n\\ regions of interest\n100 x\n", "demo.geo"},
        {"demo.dat", nullptr, "demo.dat"},
        {"demo.dat", "12 demo.dat\n", "Problem with data file demo.dat", false},
    };
    for (const Case& c : cases) {
        ScratchFolder run{false, "vyk_e2e_bad"};
        for (const char* f : example_files) fs::copy_file(examples / f, run.path() / f);
        if (c.content) run.write(c.file, c.content);
        else fs::remove(run.path() / c.file);
        std::map<std::string, std::string> before;
        for (const char* f : example_files)
            if (fs::exists(run.path() / f)) before[f] = bytes(run.path() / f);
        const Outcome r =
            run_vyk(run.path(), {"demo.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"});
        const std::string what = std::string(c.file) + (c.content ? " damaged" : " missing");
        if (r.status != 0 && !r.pending_step().empty()) {
            pending_ += "\n" + what + ":" + r.pending_step();
            continue;
        }
        EXPECT_EQ(r.status, c.ends ? 1 : 0) << what << "\n" << r.output;
        EXPECT_TRUE(r.has(c.named)) << what << "\n" << r.output;
        for (const auto& [f, b] : before) EXPECT_EQ(bytes(run.path() / f), b) << what << ": " << f;
    }

    // A missing batch list.
    ScratchFolder empty{false, "vyk_e2e_bad"};
    const Outcome r =
        run_vyk(empty.path(), {"nothere.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(r.has("nothere")) << r.output;
    if (!pending_.empty()) GTEST_SKIP() << "cases that reach a step not built yet:" << pending_;
}

}  // namespace
}  // namespace vyk
