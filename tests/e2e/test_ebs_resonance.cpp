// Elastic backscattering over a narrow resonance, simulated by the built program in a private
// folder: 3100 keV 4He on thick beryllium oxide (BeO, 16O) at 160 degrees, with the reference
// cross-section file of 16O(a,a0)16O at 160 degrees (ratios to Rutherford) and the stopping of
// each element held constant (an energy-stopping table file of one value). With constant
// stopping a particle scattered at beam energy E reaches the detector with
//     E_det = K E - (E0 - E) / cos(beta)      (normal incidence),
// so the 3038 keV resonance sits in the channel of that energy, and the oxygen counts produced
// between E_a and E0 are the thick-target yield
//     0.0062415 Q Omega c_O (integral of ratio(E) Rutherford(E) dE from E_a to E0) / eps,
// eps the stopping per atom of the oxide (Bragg's rule), c_O = 1/2. Beryllium scatters below
// K_Be E0, far under the window, so the window holds oxygen alone. Checked without convolution,
// with the detector resolution and straggling but no cross-section averaging ("nores"), and
// with the averaging of the cross section over the beam's energy spread at each boundary, which
// lowers and widens the resonance peak and keeps its counts.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "closed_form.hpp"
#include "example_sample.hpp"
#include "fixture_constants.hpp"
#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using namespace closed_form;
using testing::Outcome;
using testing::run_vyk;
using testing::ScratchFolder;

const fs::path o16_table =
    fs::path(VYK_REFERENCE_DATA) / "xsection" / "sigmacalc_16O_alpha_alpha_16O_160deg.r33";

// Atomic masses (u): AME 2020.
constexpr double m_o16 = 15.99491462, m_be9 = 9.01218307;
constexpr double e0_kev = 3100.0;
constexpr double e_resonance = 3038.0;  // keV, the table's maximum
constexpr double theta_deg = 160.0;
constexpr double gain = 1.0, offset = 400.0;  // keV per channel, keV (channel c: offset + gain c)
using fixture::charge_omega;                   // ebs.spc and ebs.geo
constexpr double c_oxygen = 0.5;

// The constant stopping (eV per 1e15 at/cm2) of each element: ZBL2000 plus nuclear stopping
// of 4He at the resonance energy, held for every energy.
struct ConstantStopping {
    double be, o;
    double per_atom_kev() const { return (be + o) / 2.0 / 1000.0; }  // Bragg's rule, BeO
};

ConstantStopping constant_stopping() {
    const HeliumStopping zbl;
    return {1000.0 * zbl(4, m_be9, e_resonance), 1000.0 * zbl(8, m_o16, e_resonance)};
}

struct EbsCase {
    const char* what;
    const char* convolution;  // command-line argument 4
    std::string keywords;     // more lines of the geometry's keyword section
};

struct EbsRun {
    Outcome outcome;
    Spectrum spectrum;
    std::string report;
};

EbsRun simulate(const EbsCase& c, const ConstantStopping& s) {
    ScratchFolder dir{false, "vyk_e2e_ebs"};
    fs::copy_file(fs::path(VYK_FIXTURES) / "e2e_rbs" / "zero.dat", dir.path() / "zero.dat");
    fs::copy_file(o16_table, dir.path() / "o16.r33");
    dir.write("be.stp", "0 " + number(s.be) + "\n20000 " + number(s.be) + "\n");
    dir.write("o.stp", "0 " + number(s.o) + "\n20000 " + number(s.o) + "\n");
    // 20000e15 at/cm2 of BeO (3.01 g/cm3): the beam leaves it far below the window's energies.
    dir.write("beo.str", "1 0\n1\nBe 1 16O 1 3.01\n0 0\n0 0\n");
    dir.write("vyk.prf", "1\n20000 1\n");
    dir.write("ebs.spc", "zero.dat 10.0 ebs beo\n");
    dir.write("ebs.geo", "4\n\\ regions of interest\n1 1024\n4He 4He\n" + number(e0_kev) +
                             "\n5 0\nI\n0 " + number(theta_deg) + "\n1.0\n" + number(gain) + " " +
                             number(offset) + "\n16O o16.r33\nelstop 4He Be be.stp\n"
                             "elstop 4He 16O o.stp\n" + c.keywords);
    EbsRun r;
    r.outcome = run_vyk(dir.path(), {"ebs.spc", "p", "0", c.convolution, "0", "0", "0", "n", "1", "0"});
    r.spectrum = read_spectrum(dir.file("ebsf0101.dat"));
    r.report = dir.read("ebs01.res");
    return r;
}

// Highest channel and its counts in [first, last], and the full width at half of it
// (channels, linear between channels).
struct Peak {
    int channel = 0;
    double height = 0.0, fwhm = 0.0;
};

Peak peak_of(const Spectrum& s, int first, int last) {
    Peak p;
    for (int ch = first; ch <= last; ++ch)
        if (s.rows.at(ch).second > p.height) {
            p.height = s.rows.at(ch).second;
            p.channel = ch;
        }
    auto y = [&](int ch) { return s.rows.at(ch).second; };
    const double half = p.height / 2.0;
    int lo = p.channel, hi = p.channel;
    while (lo > first && y(lo) > half) --lo;
    while (hi < last && y(hi) > half) ++hi;
    const double left = lo + (half - y(lo)) / (y(lo + 1) - y(lo));
    const double right = hi - 1 + (y(hi - 1) - half) / (y(hi - 1) - y(hi));
    p.fwhm = right - left;
    return p;
}

TEST(EbsResonance, OxygenYieldOverTheResonanceAndItsChannel) {
    const TabulatedCrossSection ratio = read_r33_points(o16_table.string());
    ASSERT_GT(ratio.points.size(), 300u);
    // The table's maximum below the beam energy is the resonance.
    double top_ratio = 0.0, top_energy = 0.0;
    for (const auto& [e, v] : ratio.points)
        if (e <= e0_kev && v > top_ratio) {
            top_ratio = v;
            top_energy = e;
        }
    ASSERT_EQ(top_energy, e_resonance);

    const double theta = radians(theta_deg);
    const double k = kinematic_factor(m_o16, theta);
    const double exit_path = 1.0 / std::cos(pi - theta);  // IBM, normal incidence
    EXPECT_NEAR(k * e_resonance, 1126.1, 0.05);
    auto detected = [&](double e) { return k * e - (e0_kev - e) * exit_path; };
    auto beam = [&](double e_det) { return (e_det + exit_path * e0_kev) / (k + exit_path); };
    auto position = [](double e) { return (e - offset) / gain; };
    // The exit loss of the resonance's particles: 62 keV of beam loss over cos(20 degrees).
    EXPECT_NEAR(detected(e_resonance), 1126.1 - 66.0, 0.1);

    // The window: from the channel boundary nearest the oxygen signal of 2950 keV (where the
    // ratio varies slowly) to well above the surface edge K E0.
    const int first = static_cast<int>(std::lround(position(detected(2950.0)))) + 1;
    const int last = static_cast<int>(position(k * e0_kev + 60.0));
    const double e_a = beam(offset + gain * (first - 1));
    ASSERT_LT(kinematic_factor(m_be9, theta) * e0_kev, offset + gain * (first - 1) - 300.0);

    const ConstantStopping stopping = constant_stopping();
    std::cout << "constant stopping (eV per 1e15 at/cm2): Be " << stopping.be << ", O " << stopping.o
              << "\n";
    // Simpson's rule over the table's steps (1 keV near the resonance) in 0.05 keV steps.
    const int n = static_cast<int>((e0_kev - e_a) / 0.05) * 2;
    const double h = (e0_kev - e_a) / n;
    double integral = 0.0;
    for (int i = 0; i <= n; ++i) {
        const double e = e_a + i * h;
        const double w = (i == 0 || i == n) ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
        integral += w * ratio.at(e) * rutherford(8.0, m_o16, e, theta);
    }
    integral *= h / 3.0;
    const double want = yield_unit * charge_omega * c_oxygen * integral / stopping.per_atom_kev();

    const EbsCase cases[] = {
        {"no convolution", "0", ""},
        {"resolution and straggling, no averaging", "1", "nores\n"},
        {"resolution, straggling and averaging over the beam's spread", "1", ""},
    };
    Peak peaks[3];
    for (int i = 0; i < 3; ++i) {
        const EbsCase& c = cases[i];
        SCOPED_TRACE(c.what);
        const EbsRun r = simulate(c, stopping);
        ASSERT_EQ(r.outcome.status, 0) << r.outcome.output;
        ASSERT_EQ(r.spectrum.rows.size(), 1024u);
        EXPECT_NE(r.report.find("read from (E,[S]) file o.stp"), std::string::npos);
        if (i == 1) {
            EXPECT_NE(r.report.find("No \"resonance\" resolution convolution"), std::string::npos);
        } else if (i == 2) {
            EXPECT_NE(r.report.find("\"Resonance\" resolution convolution done on 16O"),
                      std::string::npos);
        }
        const double got = r.spectrum.sum_fit(first, last);
        std::cout << c.what << ": oxygen counts " << got << ", closed form " << want << " (ratio "
                  << got / want << ")\n";
        EXPECT_NEAR(got / want, 1.0, 0.01) << got << " " << want;
        peaks[i] = peak_of(r.spectrum, first, last);
        std::cout << c.what << ": peak in channel " << peaks[i].channel << ", height "
                  << peaks[i].height << ", FWHM " << peaks[i].fwhm << " channels\n";
        // The resonance's channel: the detected energy of 3038 keV falls in it (channel c
        // holds the positions c - 1 to c); the resolution moves the maximum by a channel at
        // most, the rising continuum below the peak pulling it down.
        EXPECT_NEAR(peaks[i].channel, position(detected(e_resonance)) + 0.5, i == 0 ? 0.5 : 1.0);
    }
    // Averaging over the beam's spread lowers and widens the peak.
    EXPECT_LT(peaks[2].height, 0.99 * peaks[1].height);
    EXPECT_GT(peaks[2].fwhm, 1.02 * peaks[1].fwhm);
    // The resolution lowers and widens the bare resonance.
    EXPECT_LT(peaks[1].height, peaks[0].height);
    EXPECT_GT(peaks[1].fwhm, peaks[0].fwhm);
}

// The EBS example's 16O table (1769 to 6890 keV) taken below its first energy by a 1500-keV
// beam: the simulation notes the energies of the element that takes a table, and the run says
// the range line once, on the screen and in the log; at the example's 3040 keV the table
// covers the run and nothing is said (nor of silicon, which has no table).
TEST(EbsResonance, TableBelowItsFirstEnergyIsSaid) {
    const std::string line =
        " Cross section file o16aa.r33 of element 16O in spectrum 1 (geometry file ebs.geo): its table "
        "runs from 1769 to 6890 keV, the run takes it at 1485.7 to 1500 keV: below 1769 keV the ratio to "
        "Rutherford is taken as running linearly to 1 at 0 keV";
    for (const char* energy : {"3040", "1500"}) {
        SCOPED_TRACE(energy);
        ScratchFolder dir{false, "vyk_e2e_ebs_range"};
        const fs::path ebs = testing::examples_folder / "ebs";
        for (const auto& e : fs::directory_iterator(ebs)) fs::copy_file(e.path(), dir.path() / e.path().filename());
        std::istringstream in(testing::bytes(ebs / "ebs.geo"));
        std::string geo;
        for (std::string l; std::getline(in, l);) geo += (l == "3040" ? std::string(energy) : l) + "\n";
        dir.write("ebs.geo", geo);
        const Outcome r = run_vyk(dir.path(), {"ebs.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"});
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string log = testing::bytes(dir.path() / "ebs01.log");
        if (std::string(energy) == "3040") {
            EXPECT_FALSE(r.has(" Cross section file")) << r.output;
            EXPECT_EQ(log.find(" Cross section file"), std::string::npos) << log;
            continue;
        }
        EXPECT_TRUE(r.has_line(line)) << r.output;
        EXPECT_EQ(r.output.find(" Cross section file"), r.output.rfind(" Cross section file")) << r.output;
        EXPECT_NE(log.find(line + "\n"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace vyk
