// NRA runs of the built program in a private folder: a thin 7Li film on silicon under 2750 keV
// protons, the 7Li(p,alpha)4He alphas detected at 160 degrees with the reference cross-section
// file. The alpha peak sits at the two-body energy of the reaction; its area is the thin-film
// yield 0.0062415 Q Omega sigma Nt / cos(alpha) with sigma read from the file at the beam
// energy. A missing or damaged cross-section file ends the run naming it, inputs unchanged.
// Double scattering asked of an NRA spectrum leaves an all-zero cache that later runs read.
// The file's table used outside its energies or at another angle is said once per spectrum.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "closed_form.hpp"
#include "fit_run_sample.hpp"
#include "support/one_sample_batch.hpp"
#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::run_vyk;
using testing::ScratchFolder;

const fs::path fixtures = fs::path(VYK_FIXTURES) / "e2e_techniques";
const fs::path li_table = fs::path(VYK_REFERENCE_DATA) / "xsection" / "li7pa0n.r33";

constexpr double pi = 3.14159265358979323846;
constexpr double q_value = 17346.82;  // keV, 7Li(p,alpha)4He
// Atomic masses (u): AME 2020.
constexpr double m_p = 1.00782503, m_li7 = 7.01600343, m_he4 = 4.00260325;

// Energy of the detected alpha at angle theta from the two-body kinematics.
double alpha_energy(double e1, double theta) {
    const double M1 = m_p, M3 = m_he4, M4 = m_he4;
    const double a = std::sqrt(M1 * M3 * e1) * std::cos(theta) / (M3 + M4);
    const double b = (M4 * q_value + (M4 - M1) * e1) / (M3 + M4);
    const double r = a + std::sqrt(a * a + b);
    return r * r;
}

// Cross section of the table at energy e (linear between its points).
double table_sigma(double e) { return closed_form::read_r33_points(li_table.string()).at(e); }

// The reference file's header with its data lines replaced by text that is no number.
std::string damaged_table() {
    std::ifstream in(li_table);
    std::string line, out;
    while (std::getline(in, line)) {
        out += line + "\n";
        if (line.rfind("Data:", 0) == 0) break;
    }
    return out + " abc, def\n";
}

struct RunResult {
    Outcome outcome;
    closed_form::Spectrum spectrum;
};

struct NraCase {
    double alpha = 0.0;
    std::string table = "li7pa0n.r33";
    std::string table_text;  // written instead of the reference file when not empty
    std::string keywords;    // more lines of the geometry's keyword section
    double energy = 2750.0;  // beam energy, keV
    double theta = 160.0;    // detection angle, degrees
};

void prepare_nra(const NraCase& c, ScratchFolder& dir) {
    for (const char* f : {"zero.dat", "li.str"}) fs::copy_file(fixtures / f, dir.path() / f);
    if (c.table_text.empty())
        fs::copy_file(li_table, dir.path() / "li7pa0n.r33");
    else
        dir.write(c.table, c.table_text);
    std::ostringstream a, e, t;
    a << c.alpha;
    e << c.energy;
    t << c.theta;
    dir.write("nra.geo", "4\n\\ regions of interest\n1 1024\n7Li 1H 4He 4He 17346.82 4He\n" + e.str() +
                             "\n20 0\nI\n" + a.str() + " " + t.str() + "\n10.0\n10.0 0.0\n7Li " + c.table +
                             "\n" + c.keywords);
    dir.write("vyk.prf", "2\n50 1 0\n100000 0 1\n");
    dir.write("nra.spc", "zero.dat 10.0 nra li\n");
}

RunResult run_nra(ScratchFolder& dir) {
    RunResult r;
    r.outcome = run_vyk(dir.path(), {"nra.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"});
    r.spectrum = closed_form::read_spectrum(dir.file("nraf0101.dat"));
    return r;
}

TEST(NraRun, LithiumFilmPeakAndArea) {
    for (const double alpha : {0.0, 30.0}) {
        SCOPED_TRACE(alpha);
        ScratchFolder dir{false, "vyk_e2e_nra"};
        prepare_nra(NraCase{alpha, "li7pa0n.r33", "", ""}, dir);
        const RunResult r = run_nra(dir);
        ASSERT_EQ(r.outcome.status, 0) << r.outcome.output;
        ASSERT_FALSE(r.spectrum.rows.empty());
        const double E = alpha_energy(2750.0, 160.0 * pi / 180.0);
        EXPECT_NEAR(E, 7553.0, 1.0);
        int top = 0;
        double peak = -1.0;
        for (const auto& [ch, v] : r.spectrum.rows)
            if (v.second > peak) {
                peak = v.second;
                top = ch;
            }
        // Channel ch covers (ch - 1) .. ch times 10 keV; the alpha loses a few keV on its way out.
        EXPECT_NEAR(top, E / 10.0 + 0.5, 1.5);
        const double sigma = table_sigma(2750.0);
        const double want = 0.0062415 * 100.0 * sigma * 50.0 / std::cos(alpha * pi / 180.0);
        EXPECT_NEAR(want, alpha == 0.0 ? 185.6 : 214.3, 0.1);
        EXPECT_NEAR(r.spectrum.sum_fit(1, 1024), want, 0.005 * want);
    }
}

// Double scattering of an NRA spectrum ("ds fast"): nothing is calculated, the cache file holds
// a zero for every channel, the spectrum is the one without "ds", and a second run reads the
// cache back instead of writing it again.
TEST(NraRun, DoubleScatteringCacheIsAllZero) {
    ScratchFolder plain_dir{false, "vyk_e2e_nra"};
    prepare_nra(NraCase{}, plain_dir);
    const RunResult plain = run_nra(plain_dir);
    ASSERT_EQ(plain.outcome.status, 0) << plain.outcome.output;
    ASSERT_EQ(plain.spectrum.rows.size(), 1024u);

    ScratchFolder dir{false, "vyk_e2e_nra"};
    NraCase ds;
    ds.keywords = "ds fast\n";
    prepare_nra(ds, dir);
    const fs::path cache = dir.path() / "nrads0101.dat";
    auto cache_rows = [&] {
        std::vector<std::pair<int, double>> rows;
        std::ifstream in(cache);
        std::string line;
        // The channel lines, before the line that records their check.
        while (std::getline(in, line) && line.rfind("check ", 0) != 0) {
            std::istringstream is(line);
            int ch = 0;
            double v = 0.0;
            EXPECT_TRUE(is >> ch >> v) << line;
            rows.emplace_back(ch, v);
        }
        return rows;
    };
    auto same_spectrum = [&](const RunResult& r, const char* what) {
        ASSERT_EQ(r.spectrum.rows.size(), plain.spectrum.rows.size()) << what;
        for (const auto& [ch, v] : plain.spectrum.rows)
            EXPECT_EQ(r.spectrum.rows.at(ch).second, v.second) << what << " channel " << ch;
    };

    const RunResult first = run_nra(dir);
    ASSERT_EQ(first.outcome.status, 0) << first.outcome.output;
    EXPECT_TRUE(first.outcome.has("writing double scattering file nrads0101.dat"))
        << first.outcome.output;
    EXPECT_FALSE(first.outcome.has(" Reading DS for geo")) << first.outcome.output;
    ASSERT_TRUE(fs::exists(cache));
    const auto rows = cache_rows();
    ASSERT_EQ(rows.size(), 1024u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].first, int(i) + 1);
        EXPECT_EQ(rows[i].second, 0.0) << "channel " << rows[i].first;
    }
    same_spectrum(first, "first run");

    const RunResult second = run_nra(dir);
    ASSERT_EQ(second.outcome.status, 0) << second.outcome.output;
    EXPECT_TRUE(second.outcome.has(" Reading DS for geo nra.geo from file nrads0101.dat"))
        << second.outcome.output;
    EXPECT_FALSE(second.outcome.has("writing double scattering file")) << second.outcome.output;
    EXPECT_EQ(cache_rows(), rows);
    same_spectrum(second, "second run");
}

TEST(NraRun, MissingOrDamagedCrossSectionFile) {
    struct Case {
        const char* what;
        NraCase c;
    };
    const Case cases[] = {
        {"missing", NraCase{0.0, "nothere.r33", "", ""}},
        {"damaged", NraCase{0.0, "bad.r33", damaged_table(), ""}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ScratchFolder dir{false, "vyk_e2e_nra"};
        prepare_nra(k.c, dir);
        auto contents = [&] {
            std::map<std::string, std::string> m;
            for (const auto& f : fs::directory_iterator(dir.path())) {
                std::ifstream in(f.path());
                std::ostringstream all;
                all << in.rdbuf();
                m[f.path().filename().string()] = all.str();
            }
            return m;
        };
        const auto before = contents();
        const RunResult r = run_nra(dir);
        EXPECT_EQ(r.outcome.status, 1) << r.outcome.output;
        EXPECT_TRUE(r.outcome.has(k.c.table)) << r.outcome.output;
        const auto after = contents();
        for (const auto& [name, text] : before) {
            ASSERT_TRUE(after.count(name)) << name;
            EXPECT_EQ(after.at(name), text) << name;
        }
    }
}

// The reference file with its units line replaced by `units`.
std::string table_with_units(const std::string& units) {
    std::ifstream in(li_table);
    std::string line, out;
    while (std::getline(in, line)) out += (line.rfind("Units:", 0) == 0 ? units : line) + "\n";
    return out;
}

// A reaction's cross section is absolute: the table in mb/sr gives the thin-film yield, and a
// units line that says the values are ratios to Rutherford (which RBS and ERDA take) ends the
// run naming the file and the line, where it gave the same 185.6 counts as mb/sr.
TEST(NraRun, RatioToRutherfordTableIsRefused) {
    ScratchFolder mb_dir{false, "vyk_e2e_nra"};
    prepare_nra(NraCase{0.0, "li7pa0n.r33", table_with_units("Units:  mb"), ""}, mb_dir);
    const RunResult mb = run_nra(mb_dir);
    ASSERT_EQ(mb.outcome.status, 0) << mb.outcome.output;
    EXPECT_NEAR(mb.spectrum.sum_fit(1, 1024), 185.6, 0.005 * 185.6);

    ScratchFolder dir{false, "vyk_e2e_nra"};
    prepare_nra(NraCase{0.0, "li7pa0n.r33", table_with_units("Units: rr"), ""}, dir);
    const RunResult rr = run_nra(dir);
    EXPECT_EQ(rr.outcome.status, 1) << rr.outcome.output;
    EXPECT_TRUE(rr.outcome.has_line(
        " File li7pa0n.r33, line 23 (Units: rr): the units line gives ratios to the Rutherford cross section "
        "(rr), which have no meaning for the nuclear reaction of geometry file nra.geo: its cross sections are "
        "absolute (Units: mb for mb/sr, Units: tot for total cross sections)"))
        << rr.outcome.output;
}

// The reference file with only its points up to 2000 keV (the last at 1998 keV).
std::string table_to_2000_kev() {
    std::ifstream in(li_table);
    std::string line, out;
    bool data = false;
    while (std::getline(in, line)) {
        if (data && line.rfind("EndData:", 0) != 0 && std::stod(line) > 2000.0) continue;
        if (line.rfind("Data:", 0) == 0) data = true;
        out += line + "\n";
    }
    return out;
}

int lines_with(const std::string& text, const std::string& what) {
    int n = 0;
    std::istringstream is(text);
    for (std::string l; std::getline(is, l);) n += l.find(what) != std::string::npos;
    return n;
}

// A table used below its first energy, above its last, or measured at another angle is used as
// it stands and said once on the screen and in the log, with the table's range and the energies
// taken; a table that covers the run says nothing.
TEST(NraRun, CrossSectionTableOutsideItsRange) {
    const std::string file = " Cross section file li7pa0n.r33 of element 7Li in spectrum 1 (geometry file nra.geo)";
    struct Case {
        const char* what;
        NraCase c;
        std::vector<std::string> says;  // pieces of the one line said; none: no line
    };
    NraCase below, above, angle;
    below.energy = 1000.0;
    above.energy = 2500.0;
    above.table_text = table_to_2000_kev();
    angle.theta = 150.0;
    const Case cases[] = {
        {"covered", NraCase{}, {}},
        {"below", below,
         {file + ": its table runs from 1498 to 6999 keV, the run takes it at 99",
          " to 1000 keV: below 1498 keV the cross section is taken as falling linearly to 0 at 0 keV"}},
        {"above", above,
         {file + ": its table runs from 1498 to 1998 keV, the run takes it at 249",
          " to 2500 keV: above 1998 keV its last value 3.5 is held"}},
        {"angle", angle,
         {file + " is given for a scattering angle of 160 degrees, the geometry's is 150 degrees: it is "
                 "used as it stands"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ScratchFolder dir{false, "vyk_e2e_nra"};
        prepare_nra(k.c, dir);
        const RunResult r = run_nra(dir);
        ASSERT_EQ(r.outcome.status, 0) << r.outcome.output;
        const std::string log = testing::file_text(dir.file("nra01.log"));
        for (const std::string& where : {r.outcome.output, log}) {
            EXPECT_EQ(lines_with(where, " Cross section file"), k.says.empty() ? 0 : 1) << where;
            for (const std::string& piece : k.says) EXPECT_EQ(lines_with(where, piece), 1) << piece << "\n" << where;
        }
    }
}

// Once per file and spectrum: a local search from the profile simulates each of two spectra of
// one geometry many times, and each spectrum says its line once.
TEST(NraRun, CrossSectionRangeSaidOncePerFileAndSpectrum) {
    ScratchFolder dir{false, "vyk_e2e_nra"};
    NraCase below;
    below.energy = 1000.0;
    prepare_nra(below, dir);
    // The data: the film's spectrum with counting noise, ten times its counts, in format 4.
    const Outcome sim = run_vyk(dir.path(), {"nra.spc", "pp", "0", "1", "0", "0", "0", "n", "1", "0"});
    ASSERT_EQ(sim.status, 0) << sim.output;
    dir.write("d.dat", fit_run::format4_data(closed_form::read_spectrum(dir.file("nraf0101.dat")), 1024, 10.0));
    for (const char* f : {"nra.spx", "nraf0101.dat", "nra01.log"}) fs::remove(dir.path() / f);
    dir.write("nra.spc", "d.dat 10.0 nra li\nd.dat 10.0 nra\n");
    dir.write("vyk.prf", "2\n40 1 0\n100000 0 1\n");
    const Outcome fit = run_vyk(dir.path(), {"nra.spc", "x", "0", "1", "0", "0", "0", "n", "1", "0"});
    ASSERT_EQ(fit.status, 0) << fit.output;
    EXPECT_GE(lines_with(fit.output, "X2 ="), 2) << fit.output;
    const std::string log = testing::file_text(dir.file("nra01.log"));
    for (const std::string& where : {fit.output, log}) {
        EXPECT_EQ(lines_with(where, " Cross section file"), 2) << where;
        for (const char* spectrum : {"in spectrum 1 ", "in spectrum 2 "})
            EXPECT_EQ(lines_with(where, std::string(" Cross section file li7pa0n.r33 of element 7Li ") + spectrum),
                      1)
                << where;
    }
}

}  // namespace
}  // namespace vyk

namespace vyk {
namespace {

// A run of one sample in dir from its files: geometry g.geo, structure s.str, profile, data
// file d.dat, batch <name>.spc; returns the run and its fitted-spectrum table.
RunResult run_sample(ScratchFolder& dir, const std::string& batch, const std::string& geometry,
                     const std::string& structure, const std::string& profile,
                     const std::string& data) {
    dir.write("g.geo", geometry);
    dir.write("s.str", structure);
    dir.write("vyk.prf", profile);
    dir.write("d.dat", data);
    dir.write(batch + ".spc", "d.dat 10.0 g s\n");
    RunResult r;
    r.outcome = run_vyk(dir.path(), {batch + ".spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"});
    r.spectrum = closed_form::read_spectrum(dir.file(batch.substr(0, 3) + "f0101.dat"));
    return r;
}

// Energy, data and fit columns of an NRP or SIMS table ("energy data fit", "depth data fit").
std::vector<std::array<double, 3>> read_curve(const std::string& path) {
    std::vector<std::array<double, 3>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream is(line);
        std::array<double, 3> v{};
        if (is >> v[0] >> v[1] >> v[2]) rows.push_back(v);
    }
    return rows;
}

// A Lorentzian resonance at 1000 keV, 0.1 keV wide (peak 100), tabulated finely near its
// centre and every keV further out (about 300 points, within the reader's table size).
std::string resonance_table() {
    std::ostringstream t;
    t << "0 0\n";
    auto put = [&](double e) {
        const double x = (e - 1000.0) / 0.05;
        t << e << " " << 100.0 / (1.0 + x * x) << "\n";
    };
    for (double e = 900.0; e < 995.0; e += 1.0) put(e);
    for (double e = 995.0; e < 998.0; e += 0.25) put(e);
    for (double e = 998.0; e < 1002.0; e += 0.05) put(e);
    for (double e = 1002.0; e < 1005.0; e += 0.25) put(e);
    for (double e = 1005.0; e <= 1100.0; e += 1.0) put(e);
    return t.str();
}

std::string zero_spectrum() { return testing::file_text((fixtures / "zero.dat").string()); }

// NRA in transmission: the 7Li film on a carbon backing, the alphas detected behind the sample
// at 30 degrees (exit 30 degrees from the back's normal). Every alpha crosses the whole
// backing, so the peak moves down by the alphas' loss on a path of t / cos(30 degrees) through
// carbon, computed in the test from the ZBL stopping; the yield stays that of the film.
TEST(TechniqueRuns, NraTransmissionBackingLowersTheExitEnergy) {
    const closed_form::HeliumStopping stopping;
    const double theta = 30.0 * pi / 180.0;
    // 5 keV per channel from 10 MeV; the alphas of 2750 keV protons at 30 degrees near 12.2 MeV.
    const std::string geometry = "4\n\\ regions of interest\n1 1024\n7Li 1H 4He 4He 17346.82 4He\n"
                                 "2750\n20 0\nI\n0 30\n10.0\n5.0 10000.0\n7Li li7pa0n.r33\n";
    auto centroid_energy = [](const closed_form::Spectrum& s) {
        double w = 0.0, m = 0.0;
        for (const auto& [ch, v] : s.rows) {
            w += v.second;
            m += v.second * (10000.0 + 5.0 * (ch - 0.5));
        }
        return w > 0.0 ? m / w : 0.0;
    };
    double e_bare = 0.0;
    for (const double t : {0.0, 10000.0, 20000.0}) {
        SCOPED_TRACE(t);
        ScratchFolder dir{false, "vyk_e2e_trans"};
        fs::copy_file(li_table, dir.path() / "li7pa0n.r33");
        std::ifstream zero(fixtures / "zero.dat");
        std::ostringstream data;
        data << zero.rdbuf();
        std::ostringstream profile;
        profile << "2\n50 1 0\n" << t << " 0 1\n";
        const RunResult r = run_sample(dir, "nra", geometry, "0 0\n2\n7Li\n0 0\n0 0\nC\n0 0\n0 0\n",
                                       profile.str(), data.str());
        ASSERT_EQ(r.outcome.status, 0) << r.outcome.output;
        ASSERT_TRUE(r.outcome.has("Transmission geometry")) << r.outcome.output;
        // The film's yield does not depend on the backing (thin film at the beam energy).
        const double want = 0.0062415 * 100.0 * table_sigma(2750.0) * 50.0;
        EXPECT_NEAR(r.spectrum.sum_fit(1, 1024), want, 0.005 * want);
        const double e = centroid_energy(r.spectrum);
        if (t == 0.0) {
            e_bare = e;
            EXPECT_NEAR(e, alpha_energy(2750.0, theta), 10.0);
            continue;
        }
        const double e_alpha = alpha_energy(2750.0, theta);
        const double loss = e_alpha - stopping.after(6, 12.011, e_alpha, t / std::cos(theta));
        EXPECT_GT(loss, 50.0);
        EXPECT_NEAR(e_bare - e, loss, 0.02 * loss) << "peak " << e << " bare " << e_bare;
    }
}

// NDP: thermal neutrons on a 10B film; the alphas of 10B(n,alpha)7Li (ground state, Q = 2792
// keV) leave with Q m(7Li) / (m(4He) + m(7Li)), the yield follows the atoms alone. The detector
// faces the surface (180 degrees, exit along the normal); at 0 degrees it would sit behind the
// silicon, which stops the alphas.
TEST(TechniqueRuns, NdpSpectrum) {
    ScratchFolder dir{false, "vyk_e2e_ndp"};
    const RunResult r = run_sample(
        dir, "ndp",
        "4\n\\ regions of interest\n1 1024\n10B nn 7Li 4He 2792 4He\n3840\n10 0\nI\n0 180\n1.0\n"
        "2.0 0.0\n",
        "1 0\n2\n10B\n0 0\n0 0\nSi\n0 0\n0 0\n", "2\n20 1 0\n100000 0 1\n", zero_spectrum());
    ASSERT_EQ(r.outcome.status, 0) << r.outcome.output;
    const double m_li = 7.01600343, m_he = 4.00260325;
    const double E = 2792.0 * m_li / (m_he + m_li);
    int top = 0;
    double peak = -1.0;
    for (const auto& [ch, v] : r.spectrum.rows)
        if (v.second > peak) {
            peak = v.second;
            top = ch;
        }
    EXPECT_NEAR(top, E / 2.0 + 0.5, 3.0);
    // 0.0062415 Q Omega sigma N: 10 uC, 1 msr, 3840 mb/sr, 20e15 at/cm².
    const double want = 0.0062415 * 10.0 * 3840.0 * 20.0;
    EXPECT_NEAR(r.spectrum.sum_fit(1, 1024), want, 0.01 * want);
}

// A measured NRP curve of 100 points from 990 keV in steps of 0.5 keV, all 0.
std::string nrp_curve() {
    std::ostringstream d;
    for (int i = 0; i < 100; ++i) d << 990.0 + 0.5 * i << " 0\n";
    return d.str();
}

// A measured SIMS profile of 100 points 2 nm apart, all 1.
std::string sims_profile() {
    std::ostringstream d;
    for (int i = 0; i < 100; ++i) d << 2.0 * i << " 1\n";
    return d.str();
}

// NRP: a 100-point yield curve over a narrow tabulated resonance of 27Al; the curve rises from
// below the resonance to the thick-target plateau above it.
TEST(TechniqueRuns, NrpYieldCurve) {
    ScratchFolder dir{false, "vyk_e2e_nrp"};
    dir.write("res.dat", resonance_table());
    const RunResult r = run_sample(dir, "nrp",
                                   "32\n\\ regions of interest\n1 100\n1H 27Al\n1000\n0.5 0.2\nI\n0 0\n"
                                   "1.0\n1.0 0.0\n27Al res.dat\n",
                                   "1 0\n1\n27Al\n0 0\n0 0\n", "1\n5000 1\n", nrp_curve());
    ASSERT_EQ(r.outcome.status, 0) << r.outcome.output;
    const auto curve = read_curve(dir.file("nrpf0101.dat"));
    ASSERT_EQ(curve.size(), 100u);
    EXPECT_NEAR(curve.front()[0], 990.0, 1e-3);
    EXPECT_LT(curve.front()[2], 0.05 * curve.back()[2]);
    EXPECT_GT(curve.back()[2], 0.0);
}

// SIMS: 30Si in the first 100 nm of a silicon sample; the simulated profile is the layer's
// plateau near the surface and falls to zero below it.
TEST(TechniqueRuns, SimsProfile) {
    ScratchFolder dir{false, "vyk_e2e_sims"};
    const RunResult r = run_sample(dir, "sims",
                                   "34\n\\ regions of interest\n1 100\nCs 30Si\n1\n5 0\nI\n0 0\n1.0\n"
                                   "1.0 0.0\n",
                                   "1 0\n2\n30Si\n0 0\n0 0\nSi\n0 0\n0 0\n",
                                   "2\n500 0.5 0.5\n100000 0 1\n", sims_profile());
    ASSERT_EQ(r.outcome.status, 0) << r.outcome.output;
    const auto curve = read_curve(dir.file("simf0101.dat"));
    ASSERT_EQ(curve.size(), 100u);
    EXPECT_GT(curve[10][2], 0.0);                        // 20 nm: inside the 30Si layer
    EXPECT_NEAR(curve[90][2], 0.0, 1e-3 * curve[10][2]);  // 180 nm: far below it
}

// The efficiency of an NRP geometry (`eff v`) is the fraction of what reaches the detector that
// it counts: 0.5 halves every point of the curve; 50 (percent written for 0.5) would make the
// yields 100 times those of 0.5 and ends the run naming the line. A cross-section table whose
// units line gives ratios to Rutherford has no meaning for the reaction and ends the run too.
TEST(TechniqueRuns, NrpEfficiencyAndTableUnitsAreChecked) {
    const std::string head = "32\n\\ regions of interest\n1 100\n1H 27Al\n1000\n0.5 0.2\nI\n0 0\n1.0\n1.0 0.0\n";
    std::vector<std::array<double, 3>> curves[2];
    for (int k = 0; k < 2; ++k) {
        ScratchFolder dir{false, "vyk_e2e_nrp_eff"};
        dir.write("res.dat", resonance_table());
        const RunResult r = run_sample(dir, "nrp", head + "27Al res.dat\n" + (k == 1 ? "eff 0.5\n" : ""),
                                       "1 0\n1\n27Al\n0 0\n0 0\n", "1\n5000 1\n", nrp_curve());
        ASSERT_EQ(r.outcome.status, 0) << r.outcome.output;
        curves[k] = read_curve(dir.file("nrpf0101.dat"));
        ASSERT_EQ(curves[k].size(), 100u);
    }
    ASSERT_GT(curves[0].back()[2], 0.0);
    for (std::size_t i = 0; i < 100; ++i) EXPECT_NEAR(curves[1][i][2], 0.5 * curves[0][i][2], 1e-4 * curves[0].back()[2]);

    struct Case {
        const char* what;
        std::string keywords;
        std::string message;
    };
    const Case cases[] = {
        {"an efficiency in percent", "27Al res.dat\neff 50\n",
         " File g.geo, line 12 (eff 50): detector efficiency (word 2 of the eff line) 50 cannot be used (it is the "
         "fraction of what reaches the detector that it counts, from 0 to 1, 0 standing for none given (taken as "
         "1): an efficiency of 50 % is 0.5)"},
        {"a table of ratios to Rutherford", "27Al res.r33\n",
         " File res.r33, line 23 (Units: rr): the units line gives ratios to the Rutherford cross section (rr), "
         "which have no meaning for the nuclear reaction of geometry file g.geo: its cross sections are absolute "
         "(Units: mb for mb/sr, Units: tot for total cross sections)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder dir{false, "vyk_e2e_nrp_eff"};
        dir.write("res.dat", resonance_table());
        dir.write("res.r33", table_with_units("Units: rr"));
        const RunResult r = run_sample(dir, "nrp", head + c.keywords, "1 0\n1\n27Al\n0 0\n0 0\n", "1\n5000 1\n",
                                       nrp_curve());
        EXPECT_EQ(r.outcome.status, 1) << r.outcome.output;
        EXPECT_TRUE(r.outcome.has_line(c.message)) << r.outcome.output;
    }
}

// NRP names its resonant element as the second word of line 3; one the structure does not hold
// ends the run naming it (the message named no element: the detected particle had become 1H).
TEST(TechniqueRuns, NrpResonantElementTheStructureLacksIsNamed) {
    ScratchFolder dir{false, "vyk_e2e_nrp_element"};
    dir.write("res.dat", resonance_table());
    const RunResult r = run_sample(dir, "nrp",
                                   "32\n\\ regions of interest\n1 100\n1H 7Li\n1000\n0.5 0.2\nI\n0 0\n"
                                   "1.0\n1.0 0.0\n",
                                   "1 0\n1\nLi 1 F 1\n0 0\n0 0\n", "1\n5000 1\n", nrp_curve());
    EXPECT_EQ(r.outcome.status, 1) << r.outcome.output;
    EXPECT_TRUE(r.outcome.has(" Element 7Li is not in STR file s.str but is in GEO file g.geo (the structure "
                              "holds Li and F)"))
        << r.outcome.output;
}

// A SIMS profile reads its angles lines and uses neither: angles 0 0 over a structure that ends in a
// substrate are no transmission geometry, and the profile is the one of the same sample without it.
TEST(TechniqueRuns, SimsAnglesMakeNoTransmissionGeometry) {
    std::vector<std::array<double, 3>> curves[2];
    for (const bool substrate : {false, true}) {
        ScratchFolder dir{false, "vyk_e2e_sims_angles"};
        const RunResult r = run_sample(dir, "sims",
                                       "34\n\\ regions of interest\n1 100\nCs 30Si\n1\n5 0\nI\n0 0\n1.0\n"
                                       "1.0 0.0\n",
                                       std::string("1 0\n2\n30Si\n0 0\n0 0\nSi\n0 0\n") + (substrate ? "s\n" : "0 0\n"),
                                       "2\n500 0.5 0.5\n100000 0 1\n", sims_profile());
        ASSERT_EQ(r.outcome.status, 0) << r.outcome.output;
        EXPECT_FALSE(r.outcome.has("Transmission geometry")) << r.outcome.output;
        curves[substrate ? 1 : 0] = read_curve(dir.file("simf0101.dat"));
    }
    ASSERT_EQ(curves[0].size(), 100u);
    EXPECT_EQ(curves[0], curves[1]);
}

}  // namespace
}  // namespace vyk
