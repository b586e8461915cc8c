// NRA runs of the built program in a private folder: a thin 7Li film on silicon under 2750 keV
// protons, the 7Li(p,alpha)4He alphas detected at 160 degrees with the reference cross-section
// file. The alpha peak sits at the two-body energy of the reaction; its area is the thin-film
// yield 0.0062415 Q Omega sigma Nt / cos(alpha) with sigma read from the file at the beam
// energy. A missing or damaged cross-section file ends the run naming it, inputs unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "closed_form.hpp"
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
double table_sigma(double e) {
    std::ifstream in(li_table);
    std::string line;
    bool data = false;
    double e0 = 0, s0 = 0;
    while (std::getline(in, line)) {
        if (line.rfind("Data:", 0) == 0) {
            data = true;
            continue;
        }
        if (!data) continue;
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream is(line);
        double x, dx, s;
        if (!(is >> x >> dx >> s)) continue;
        if (x >= e && e0 > 0) return s0 + (s - s0) * (e - e0) / (x - e0);
        e0 = x;
        s0 = s;
    }
    return std::nan("");
}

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
};

void prepare_nra(const NraCase& c, ScratchFolder& dir) {
    for (const char* f : {"zero.dat", "li.str"}) fs::copy_file(fixtures / f, dir.path() / f);
    if (c.table_text.empty())
        fs::copy_file(li_table, dir.path() / "li7pa0n.r33");
    else
        dir.write(c.table, c.table_text);
    std::ostringstream a;
    a << c.alpha;
    dir.write("nra.geo", "4\n\\ regions of interest\n1 1024\n7Li 1H 4He 4He 17346.82 4He\n2750\n20 0\nI\n" +
                             a.str() + " 160\n10.0\n10.0 0.0\n7Li " + c.table + "\n");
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
        prepare_nra(NraCase{alpha}, dir);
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

TEST(NraRun, MissingOrDamagedCrossSectionFile) {
    struct Case {
        const char* what;
        NraCase c;
    };
    const Case cases[] = {
        {"missing", NraCase{0.0, "nothere.r33", ""}},
        {"damaged", NraCase{0.0, "bad.r33", damaged_table()}},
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

}  // namespace
}  // namespace vyk
