// The example sample (2 MeV 4He RBS at 165 degrees on 100e15 at/cm2 gold over silicon) run by the
// built program in a private folder: the simulated spectrum against closed-form RBS physics, the
// report's layer table against the elements' mass densities, the figure of merit against the
// measured spectrum, Poisson noise, the rewritten input files read back, the input files left as
// they were, and the ends of runs on bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "closed_form.hpp"
#include "fixture_constants.hpp"
#include "support/scratch_folder.hpp"
#include "example_sample.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::bytes;
using testing::lines_of;
using testing::run_vyk;
using testing::ScratchFolder;
using namespace closed_form;

const fs::path& examples = testing::examples_folder;
// The files a run of the example writes for sample 1, spectrum 1.
const char* const spectrum_file = "demf0101.dat";
const char* const report_file = "dem01.res";

// The first numbers of the example's measured spectrum: live time and real time (s).
std::pair<double, double> live_real_times() {
    std::ifstream in(examples / "demo.dat");
    double live = 0.0, real = 0.0;
    in >> live >> real;
    return {live, real};
}

class SimulateRun : public ::testing::Test {
protected:
    ScratchFolder dir{false, "vyk_e2e_sim"};

    void SetUp() override {
        testing::copy_example(dir.path());
    }
    Outcome vyk(const std::string& option, const fs::path& where = {}) {
        return run_vyk(where.empty() ? dir.path() : where,
                       {"demo.spc", option, "0", "1", "0", "0", "0", "n", "1", "0"});
    }
};

// ---- Closed-form RBS of the example, from published constants ---------------------------------

// demo.geo and demo.spc hold the set-up of the e2e_rbs fixtures.
using fixture::charge_omega;
using fixture::rbs::e0_kev;
using fixture::rbs::gain;
using fixture::rbs::offset;
using fixture::rbs::theta_deg;
constexpr double beta_deg = 15.0;            // IBM, normal incidence: exit angle 180 - 165
constexpr double au_thickness = 100.0;       // 1e15 at/cm2 (vyk.prf)

// Channel c collects the energies offset + gain (c - 1) to offset + gain c: an energy's
// position on the channel axis where channel c stands at its middle.
double channel_of(double e_kev) { return (e_kev - offset) / gain + 0.5; }

TEST_F(SimulateRun, AuOnSiAgainstClosedForm) {
    const Outcome r = vyk("p");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.has("Simulated spectra in")) << r.output;
    ASSERT_TRUE(fs::exists(dir.path() / spectrum_file)) << r.output;
    const Spectrum s = read_spectrum(dir.file(spectrum_file));
    ASSERT_EQ(s.rows.size(), 1024u);

    const HeliumStopping stopping;
    const auto [live, real] = live_real_times();
    const double dead_time = live / real;  // the measurement counted during the live time only
    const double theta = theta_deg * pi / 180.0, cos_beta = std::cos(beta_deg * pi / 180.0);

    // Gold: a thin film at the surface, the signal well above the silicon edge.
    const double k_au = kinematic_factor(m_au, theta);
    EXPECT_NEAR(k_au * e0_kev, 1846.4, 0.1);
    const double e_film = stopping.after(79, m_au, e0_kev, au_thickness / 2.0);
    const int first = int(channel_of(k_au * e0_kev - 100.0)), last = int(channel_of(k_au * e0_kev + 60.0));
    double sum = 0.0, moment = 0.0;
    for (const auto& [ch, v] : s.rows)
        if (ch >= first && ch <= last) {
            sum += v.second;
            moment += ch * v.second;
        }
    ASSERT_GT(sum, 0.0);
    // Centroid: K times the mean beam energy in the film, less the loss of half the film on the
    // way out; the detector resolution is symmetric.
    const double e_out = k_au * e_film;
    const double e_centroid = e_out - (e_out - stopping.after(79, m_au, e_out, au_thickness / 2.0 / cos_beta));
    EXPECT_NEAR(moment / sum, channel_of(e_centroid), 1.0);
    // Surface edge: nothing 30 keV (two resolution widths) above K E0.
    EXPECT_LT(s.rows.at(int(channel_of(k_au * e0_kev + 30.0))).second, 1e-4 * sum);
    // Area: Q Omega sigma(mean energy) Nt, at the live-time fraction.
    const double expected = yield_unit * charge_omega * screened_rutherford(79, m_au, e_film, theta) *
                            au_thickness * dead_time;
    EXPECT_NEAR(sum / expected, 1.0, 0.005) << "area " << sum << " expected " << expected;

    // Silicon under the gold: the beam reaches it at E1, the particles leave its surface at
    // K E1 and cross the gold on the way out. Surface height of a thick target:
    // H = Q Omega sigma(E1) gain / [eps], [eps] = K eps(E1) + eps(K E1) / cos(beta), times the
    // widening of the energy interval through the gold (the ratio of the gold stopping at the
    // two ends of the exit path).
    const double k_si = kinematic_factor(m_si, theta);
    const double e1 = stopping.after(79, m_au, e0_kev, au_thickness);
    const double e_exit = k_si * e1;
    const double e_edge = stopping.after(79, m_au, e_exit, au_thickness / cos_beta);
    const double eps = k_si * stopping(14, m_si, e1) + stopping(14, m_si, e_exit) / cos_beta;
    const double widening = stopping(79, m_au, e_edge) / stopping(79, m_au, e_exit);
    const double height = yield_unit * charge_omega * screened_rutherford(14, m_si, e1, theta) *
                          gain / eps * widening * dead_time;
    // The simulated plateau 20 to 60 keV below the edge (clear of the 15 keV resolution), fitted
    // by a line and taken at the edge.
    const double x_edge = channel_of(e_edge);
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int ch = int(x_edge - 30.0); ch <= int(x_edge - 10.0); ++ch) {
        const double y = s.rows.at(ch).second;
        n += 1;
        sx += ch;
        sy += y;
        sxx += double(ch) * ch;
        sxy += ch * y;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double at_edge = sy / n + slope * (x_edge - sx / n);
    EXPECT_NEAR(at_edge / height, 1.0, 0.02) << "height " << at_edge << " expected " << height;
    // Above the edge, nothing but the gold's far tail and the resolution's.
    EXPECT_LT(s.rows.at(int(x_edge + 15.0)).second, 0.01 * height);
}

// The report's layer table: thickness as given, nm and atomic density from the elements' mass
// densities (Au 19.32, Si 2.329 g/cm3), composition in percent.
TEST_F(SimulateRun, ReportLayerTable) {
    const Outcome r = vyk("p");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<std::string> report = lines_of(dir.path() / report_file);
    size_t head = 0;
    while (head < report.size() && report[head].rfind("Layer  t (1e15at/cm2)", 0) != 0) ++head;
    ASSERT_LT(head + 2, report.size()) << "no layer table in " << report_file;
    EXPECT_NE(report[head].find("Au"), std::string::npos);
    EXPECT_NE(report[head].find("Si"), std::string::npos);
    constexpr double avogadro = 6.02214076e23;
    struct Row {
        double thickness, mass_density, mass, au, si;
    } rows[] = {{100.0, 19.32, m_au, 100.0, 0.0}, {100000.0, 2.329, m_si, 0.0, 100.0}};
    for (int l = 1; l <= 2; ++l) {
        const Row& want = rows[l - 1];
        std::istringstream is(report[head + l]);
        int layer = 0;
        double t = 0, nm = 0, density = 0, au = -1, si = -1;
        ASSERT_TRUE(is >> layer >> t >> nm >> density >> au >> si) << report[head + l];
        EXPECT_EQ(layer, l);
        EXPECT_NEAR(t, want.thickness, 1e-3 * want.thickness);
        const double atoms = want.mass_density * avogadro / want.mass / 1e22;  // 1e22 at/cm3
        EXPECT_NEAR(density / atoms, 1.0, 0.005) << report[head + l];
        EXPECT_NEAR(nm / (want.thickness / atoms), 1.0, 0.005) << report[head + l];
        EXPECT_NEAR(au, want.au, 1e-3);
        EXPECT_NEAR(si, want.si, 1e-3);
    }
}

TEST_F(SimulateRun, PoissonNoiseGivesWholeCountsAndKeepsTheData) {
    const std::string data_before = bytes(dir.path() / "demo.dat");
    Outcome r = vyk("p");
    ASSERT_EQ(r.status, 0) << r.output;
    const Spectrum plain = read_spectrum(dir.file(spectrum_file));
    r = vyk("pp");
    ASSERT_EQ(r.status, 0) << r.output;
    const Spectrum noisy = read_spectrum(dir.file(spectrum_file));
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
    for (const char* f : {"demo.spc", "demo.geo", "demo.str", "demo.dat", "vyk.prf"})
        before[f] = bytes(dir.path() / f);
    const Outcome r = vyk("0");
    ASSERT_EQ(r.status, 0) << r.output;
    for (const auto& [f, b] : before) EXPECT_EQ(bytes(dir.path() / f), b) << f;
    EXPECT_FALSE(fs::exists(dir.path() / "talk.w"));
    EXPECT_FALSE(fs::exists(dir.path() / "talk.n"));
    EXPECT_TRUE(fs::exists(dir.path() / report_file)) << r.output;
}

// Against the measured spectrum (a simulation of a 10 % thicker gold film with counting noise)
// the report gives the figure of merit of the final simulation, which covers the whole spectrum
// above the low margin that the detector resolution's kernel leaves (a few resolution widths):
// the mean over channels m..1024 of (simulated - measured)^2 / max(measured, 4).
TEST_F(SimulateRun, ReportGivesTheFigureOfMerit) {
    const Outcome r = vyk("0");
    ASSERT_EQ(r.status, 0) << r.output;
    double reported = -1.0;
    for (const std::string& l : lines_of(dir.path() / report_file)) {
        std::istringstream is(l);
        std::string w1, w2;
        if (is >> w1 >> w2 && w1 == "Partial" && w2 == "chisquared") is >> reported;
    }
    ASSERT_GT(reported, 1.5) << "the model's film is thinner than the measured one";
    const Spectrum s = read_spectrum(dir.file(spectrum_file));
    const int widest_margin = int(3.0 * 15.0 / gain);
    int margin = -1;
    for (int m = 0; m <= widest_margin && margin < 0; ++m) {
        double sum = 0.0;
        int n = 0;
        for (int ch = 1 + m; ch <= 1024; ++ch, ++n) {
            const auto [data, fit] = s.rows.at(ch);
            sum += (fit - data) * (fit - data) / std::max(data, 4.0);
        }
        if (std::abs(sum / n - reported) <= 1e-3 * reported) margin = m;
    }
    EXPECT_GE(margin, 0) << "no channel range gives the reported " << reported;
}

// The fitted geometry, structure and profile files that a simulation writes, given back to the
// program as its input, describe the same sample: the second run simulates the same spectrum
// and writes the same files again.
TEST_F(SimulateRun, RewrittenInputFilesReadBackAsTheSameSample) {
    const Outcome first = vyk("0");
    ASSERT_EQ(first.status, 0) << first.output;
    ScratchFolder again{false, "vyk_e2e_again"};
    fs::copy_file(examples / "demo.spc", again.path() / "demo.spc");
    fs::copy_file(examples / "demo.dat", again.path() / "demo.dat");
    fs::copy_file(dir.path() / "demg0101.geo", again.path() / "demo.geo");
    fs::copy_file(dir.path() / "dems01.str", again.path() / "demo.str");
    fs::copy_file(dir.path() / "dem01.prf", again.path() / "vyk.prf");
    const Outcome second = vyk("0", again.path());
    ASSERT_EQ(second.status, 0) << second.output;

    const Spectrum a = read_spectrum(dir.file(spectrum_file));
    const Spectrum b = read_spectrum(again.file(spectrum_file));
    ASSERT_EQ(a.rows.size(), 1024u);
    ASSERT_EQ(b.rows.size(), a.rows.size());
    for (const auto& [ch, v] : a.rows) {
        EXPECT_EQ(b.rows.at(ch).first, v.first) << "channel " << ch;
        EXPECT_NEAR(b.rows.at(ch).second, v.second, 1e-4 * (1.0 + v.second)) << "channel " << ch;
    }
    for (const char* f : {"demg0101.geo", "dems01.str"})
        EXPECT_EQ(bytes(again.path() / f), bytes(dir.path() / f)) << f;
    // The profile file ends with the program's own head line (version and run time) and the
    // molecules as the structure file spelt them, which the rewritten file spaces out.
    auto body = [](const fs::path& p) {
        std::vector<std::string> kept;
        for (const std::string& l : lines_of(p)) {
            if (l.rfind("VYK v", 0) == 0) continue;
            std::istringstream is(l);
            std::string w, words;
            while (is >> w) words += w + " ";
            kept.push_back(words);
        }
        return kept;
    };
    EXPECT_EQ(body(again.path() / "dem01.prf"), body(dir.path() / "dem01.prf"));
}

// The front end keeps the program simulating: with "r" in talk.w the program simulates, waits,
// simulates again when the profile or the batch list changes, and ends on "t", leaving "talk.n"
// for the front end.
// Generous deadlines only guard against a program that hangs; nothing here is timed.
TEST_F(SimulateRun, RepeatLoopFollowsTheFrontEnd) {
    using namespace std::chrono_literals;
    // A file the front end rewrites: its time moves on by a second, whatever the file system's
    // time resolution. The new text is written beside it and renamed over it, so the program,
    // which polls the file's time, never sees it half written or changed twice.
    auto rewrite = [&](const char* name, const std::string& text) {
        const fs::path p = dir.path() / name;
        const fs::path next = dir.path() / (std::string(name) + ".next");
        const auto before = fs::last_write_time(p);
        std::ofstream(next, std::ios::binary) << text;
        fs::last_write_time(next, before + 1s);
        fs::rename(next, p);
    };
    const fs::path screen = dir.path() / ".stdout";
    auto count = [&](const std::string& text) {
        const std::string out = bytes(screen);
        int n = 0;
        for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
        return n;
    };
    auto await = [&](const std::string& text, int times) {
        for (int i = 0; i < 1200 && count(text) < times; ++i) std::this_thread::sleep_for(100ms);
        return count(text) >= times;
    };
    const std::string waiting = "...waiting for PRF, GEO or SPC file to change";

    dir.write("talk.w", "r\n");
    testing::RunningVyk run(dir.path(), {"demo.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(await(waiting, 1)) << bytes(screen);
    const double au_before = read_spectrum(dir.file(spectrum_file)).sum_fit(840, 930);

    rewrite("vyk.prf", "2\n120 1 0\n100000 0 1\n");
    ASSERT_TRUE(await(waiting, 2)) << bytes(screen);
    EXPECT_EQ(count("...PRF file changed, perform new simulation"), 1);
    const double au_after = read_spectrum(dir.file(spectrum_file)).sum_fit(840, 930);
    EXPECT_NEAR(au_after / au_before, 1.2, 0.01);  // the gold film is 20 % thicker

    // The batch line read whole: a charge of 12.5 that runs over column 132.
    std::string batch_line = "demo.dat";
    batch_line.resize(130, ' ');
    rewrite("demo.spc", batch_line + "12.5 demo demo\n");
    ASSERT_TRUE(await(waiting, 3)) << bytes(screen);
    EXPECT_EQ(count("...SPC file changed, perform new simulation"), 1);
    const double au_charged = read_spectrum(dir.file(spectrum_file)).sum_fit(840, 930);
    EXPECT_NEAR(au_charged / au_after, 1.25, 0.005);  // the charge was 10

    // A beam energy beyond its fit bound (2000 keV with a step of 20) is held at the bound, and
    // the screen and the log say so.
    std::istringstream geo(dir.read("demo.geo"));
    std::string geo_text;
    int n = 0;
    for (std::string l; std::getline(geo, l);) geo_text += (++n == 5 ? std::string("2500 20") : l) + "\n";
    rewrite("demo.geo", geo_text);
    ASSERT_TRUE(await(waiting, 4)) << bytes(screen);
    const std::string held =
        " Geometry file demo.geo: the beam energy read, 2500, is held at its bound 2020 (the "
        "bounds set when the sample was read hold while the files are watched)";
    EXPECT_EQ(count(held), 1) << bytes(screen);
    EXPECT_EQ(count("is held at its bound"), 1) << bytes(screen);  // nothing else moved
    EXPECT_NE(dir.read("dem01.log").find(held), std::string::npos);

    rewrite("talk.w", "t\n");
    const Outcome r = run.wait();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.has("...repeat terminated by user, exit")) << r.output;
    EXPECT_EQ(dir.read("talk.n").substr(0, 1), "n");
    EXPECT_FALSE(fs::exists(dir.path() / "talk.w"));
}

// A missing or damaged input file ends the run with status 1 and a message naming the file (a
// data line with text where a count stands names the word); a spectrum file that ends early is
// read as far as it goes, with a warning that names it. No input file is changed.
TEST_F(SimulateRun, BadInputEndsNamingTheFile) {
    struct Case {
        const char* file;
        const char* content;  // nullptr: the file is removed
        const char* named;
        int status = 1;
    } cases[] = {
        {"demo.str", nullptr, "demo.str"},
        {"demo.str", "2\nAu\n", "demo.str"},
        {"demo.geo", nullptr, "demo.geo"},
        {"demo.geo", "4 1024\n\\ regions of interest\n100 x\n", "demo.geo"},
        {"demo.dat", nullptr, "demo.dat"},
        {"demo.dat", "12 demo.dat\n", "demo.dat is not a number", 1},
        {"demo.dat", "900 915 1 2 3 4 5 6\n", "WARNING: Problem with data file demo.dat", 0},
        {"vyk.prf", "2\n100 1 0\n", "vyk.prf"},
        {"demo.spc", "demo.dat x demo demo\n", "demo.spc"},
    };
    for (const Case& c : cases) {
        ScratchFolder run{false, "vyk_e2e_bad"};
        testing::copy_example(run.path());
        if (c.content) run.write(c.file, c.content);
        else fs::remove(run.path() / c.file);
        const std::map<std::string, std::string> before = testing::example_inputs(run.path());
        const Outcome r = vyk("0", run.path());
        const std::string what = std::string(c.file) + (c.content ? " damaged" : " missing");
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.output;
        EXPECT_TRUE(r.has(c.named)) << what << "\n" << r.output;
        for (const auto& [f, b] : before) EXPECT_EQ(bytes(run.path() / f), b) << what << ": " << f;
    }

    // A missing batch list.
    ScratchFolder empty{false, "vyk_e2e_bad"};
    const Outcome r =
        run_vyk(empty.path(), {"nothere.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(r.has("nothere")) << r.output;
}

}  // namespace
}  // namespace vyk
