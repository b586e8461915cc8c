// Point-by-point depth profiles, the non-Rutherford correction file and the cross-section tables
// of whole runs of the built program: gold on silicon measured with 2 MeV 4He at 165 degrees, the
// measured spectrum being the program's own noiseless simulation (so the profile must give back
// the sample), and thick silicon whose measured spectrum is the closed-form surface height.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "closed_form.hpp"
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

const fs::path fixtures = fs::path(VYK_FIXTURES) / "e2e_rbs";

using fixture::charge_omega;
using namespace fixture::rbs;
// Gold: 19.32 g/cm³ and 196.96657 u give 5.9072 1e22 at/cm³.
constexpr double au_density = 19.32 / m_au * 6.02214076e23 / 1e22;

struct Row {
    double X, c, c_clipped, nm;
};

std::vector<Row> profile_rows(const std::string& path) {
    std::vector<Row> rows;
    std::ifstream in(path);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        if (++n <= 7) continue;
        std::istringstream is(line);
        Row r{};
        if (is >> r.X >> r.c >> r.c_clipped >> r.nm) rows.push_back(r);
    }
    return rows;
}

std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// A measured spectrum in data format 4: 1024 channels, 8 a line, channels 1 and 2 the live and
// real time (1000 s each).
std::string format4(const std::vector<double>& counts) {
    std::ostringstream s;
    s.precision(9);
    for (int ch = 1; ch <= 1024; ++ch) {
        const double v = ch <= 2 ? 1000.0 : counts[static_cast<std::size_t>(ch)];
        s << v << (ch % 8 == 0 ? "\n" : " ");
    }
    return s.str();
}

// One sample in a private folder: batch rbs.spc with data.dat, rbs.geo, film.str, vyk.prf.
class ProfileRun : public ::testing::Test {
protected:
    ScratchFolder dir{false, "vyk_e2e_pbp"};

    void write_sample(const std::string& structure, const std::string& profile, int batch_integer,
                      const std::vector<double>& data) {
        dir.write("rbs.spc", "data.dat 10.0 rbs film" +
                                 (batch_integer > 0 ? " " + std::to_string(batch_integer) : "") + "\n");
        dir.write("rbs.geo", "4\n\\ regions of interest\n1 1024\n4He 4He\n" + number(e0_kev) + "\n" +
                                 number(fwhm_kev) + " 0\nI\n0 " + number(theta_deg) + "\n1.0\n" +
                                 number(gain) + " " + number(offset) + "\n");
        dir.write("film.str", structure);
        dir.write("vyk.prf", profile);
        dir.write("data.dat", format4(data));
    }
    Outcome vyk(const std::string& option, const std::string& convolution, const std::string& pbp) {
        return run_vyk(dir.path(), {"rbs.spc", option, "0", convolution, "0", "0", pbp, "n", "1", "0"});
    }
    // The noiseless simulation of the sample as the measured spectrum.
    void measure_own_simulation(const std::string& convolution) {
        const Outcome r = vyk("p", convolution, "0");
        ASSERT_EQ(r.status, 0) << r.output;
        const Spectrum s = read_spectrum(dir.file("rbsf0101.dat"));
        std::vector<double> counts(1025, 0.0);
        for (const auto& [ch, v] : s.rows) counts[static_cast<std::size_t>(ch)] = v.second;
        dir.write("data.dat", format4(counts));
    }
};

const char* const au_si = "1 0\n2\nAu\n0 0\n0 0\nSi\n0 0\n0 0\n";
const char* const au_500 = "2\n500 1 0\n100000 0 1\n";

// Depth step of the rows inside [lo, hi].
double row_step(const std::vector<Row>& rows, double lo, double hi) {
    double step = 0.0;
    for (std::size_t k = 1; k < rows.size(); ++k)
        if (rows[k].X > lo && rows[k].X < hi) step = std::max(step, rows[k].X - rows[k - 1].X);
    return step;
}

// 500e15 at/cm² of gold on silicon measured as its own simulation: without the detector
// convolution every row inside the film gives 100 % gold, every row below it 100 % silicon;
// the interface comes back at 500e15 at/cm²; the nm depth uses gold's density.
TEST_F(ProfileRun, GoldOnSiliconComesBackWithoutConvolution) {
    write_sample(au_si, au_500, 0, std::vector<double>(1025, 0.0));
    measure_own_simulation("0");
    const Outcome r = vyk("0", "0", "1");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<Row> au = profile_rows(dir.file("rb010101.dat"));
    const std::vector<Row> si = profile_rows(dir.file("rb010102.dat"));
    ASSERT_GT(au.size(), 50u);
    ASSERT_GT(si.size(), 50u);
    // Rows from the high channels down: depth grows, the first rows lie above the surface.
    EXPECT_LT(au.front().X, 0.0);
    for (std::size_t k = 1; k < au.size(); ++k) EXPECT_GT(au[k].X, au[k - 1].X) << k;

    const double step = row_step(au, 0.0, 500.0);
    ASSERT_GT(step, 1.0);
    int inside = 0;
    for (const Row& row : au) {
        if (row.X < step || row.X > 500.0 - step) continue;
        ++inside;
        EXPECT_NEAR(row.c, 100.0, 1.0) << "Au at " << row.X;
        EXPECT_NEAR(row.nm * au_density / row.X, 1.0, 0.005) << "Au at " << row.X;
    }
    EXPECT_GT(inside, 40);
    // The interface: where gold falls through 50 %.
    double half = 0.0;
    for (std::size_t k = 1; k < au.size(); ++k)
        if (au[k - 1].c >= 50.0 && au[k].c < 50.0 && au[k].X > 250.0) {
            const double w = (au[k - 1].c - 50.0) / (au[k - 1].c - au[k].c);
            half = au[k - 1].X + w * (au[k].X - au[k - 1].X);
            break;
        }
    EXPECT_NEAR(half, 500.0, step);

    const double si_step = row_step(si, 500.0, 1500.0);
    int below = 0;
    for (const Row& row : si) {
        if (row.X < 500.0 + si_step || row.X > 1500.0) continue;
        ++below;
        EXPECT_NEAR(row.c, 100.0, 1.0) << "Si at " << row.X;
    }
    EXPECT_GT(below, 20);
    for (const Row& row : si) {
        if (row.X > si_step && row.X < 500.0 - si_step) {
            EXPECT_NEAR(row.c, 0.0, 1.0) << "Si at " << row.X;
        }
    }
}

// With the detector convolution, rows two resolution widths from an edge within 2 %.
TEST_F(ProfileRun, GoldOnSiliconComesBackWithConvolution) {
    write_sample(au_si, au_500, 0, std::vector<double>(1025, 0.0));
    measure_own_simulation("1");
    const Outcome r = vyk("0", "1", "1");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<Row> au = profile_rows(dir.file("rb010101.dat"));
    const std::vector<Row> si = profile_rows(dir.file("rb010102.dat"));
    // A resolution width in depth: the FWHM over the depth scale (keV per 1e15 at/cm²) of the
    // rows, one channel's energy over one row's depth step.
    const double width = fwhm_kev / (gain / row_step(au, 0.0, 500.0));
    const double si_width = fwhm_kev / (gain / row_step(si, 500.0, 1500.0));
    int n = 0;
    for (const Row& row : au)
        if (row.X > 2 * width && row.X < 500.0 - 2 * width) {
            ++n;
            EXPECT_NEAR(row.c, 100.0, 2.0) << "Au at " << row.X;
        }
    EXPECT_GT(n, 20);
    n = 0;
    for (const Row& row : si)
        if (row.X > 500.0 + 2 * si_width && row.X < 1500.0) {
            ++n;
            EXPECT_NEAR(row.c, 100.0, 2.0) << "Si at " << row.X;
        }
    EXPECT_GT(n, 10);
}

// Thick silicon, measured spectrum the closed-form surface height H = 0.0062415 Q Omega
// sigma(E0) G / [eps] over 50 channels below the edge: the rows near the surface give 100 %
// within 2 %; the report's signal area is the data summed where silicon's simulated spectrum
// has counts.
TEST_F(ProfileRun, ThickSiliconSurfaceHeight) {
    const HeliumStopping stopping;
    const double theta = radians(theta_deg);
    const double K = kinematic_factor(m_si, theta);
    const double eps = K * stopping(14, m_si, e0_kev) + stopping(14, m_si, K * e0_kev) / std::cos(pi - theta);
    const double H = yield_unit * charge_omega * screened_rutherford(14, m_si, e0_kev, theta) * gain / eps;
    const double edge = (K * e0_kev - offset) / gain;  // position on the channel axis
    const int top = int(std::floor(edge));
    std::vector<double> data(1025, 0.0);
    for (int ch = top - 49; ch <= top; ++ch) data[static_cast<std::size_t>(ch)] = H;
    data[static_cast<std::size_t>(top + 1)] = H * (edge - top);
    write_sample("1 0\n1\nSi\n0 0\n0 0\n", "1\n100000 1\n", 0, data);
    const Outcome r = vyk("0", "0", "1");
    ASSERT_EQ(r.status, 0) << r.output;

    const std::vector<Row> si = profile_rows(dir.file("rb010101.dat"));
    const double step = row_step(si, 0.0, 200.0);
    int n = 0;
    for (const Row& row : si)
        if (row.X > 1.5 * step && row.X < 10.0 * step) {
            ++n;
            EXPECT_NEAR(row.c, 100.0, 2.0) << "Si at " << row.X;
        }
    EXPECT_GE(n, 7);

    // The simulated spectrum of silicon (the element file) and the area the test sums.
    std::ifstream x(dir.file("rbsx0101.dat"));
    double area = 0.0;
    for (std::string line; std::getline(x, line);) {
        std::istringstream is(line);
        int ch = 0;
        double total = 0.0, el = 0.0;
        if (!(is >> ch >> el >> total)) continue;
        if (ch >= 3 && ch <= 1024 && el > 0.1) area += data[static_cast<std::size_t>(ch)];
    }
    ASSERT_GT(area, 0.0);
    const std::vector<std::string> report = lines_of(dir.file("rbs01.res"));
    double reported = -1.0;
    for (std::size_t k = 0; k + 2 < report.size(); ++k)
        if (report[k].rfind("Signal areas (in counts) - Data", 0) == 0) {
            std::istringstream is(report[k + 2]);
            int g = 0;
            is >> g >> reported;
            break;
        }
    EXPECT_NEAR(reported / area, 1.0, 1e-3) << "reported " << reported << " summed " << area;
}

// "non_ruth.cor" for gold, leaving out 2 and 3 pairs: the correction file in ascending energy
// with n - 5 pairs, n the gold rows with counts; on Rutherford data every ratio is 1.
TEST_F(ProfileRun, NonRutherfordCorrectionFileOnRutherfordData) {
    write_sample(au_si, au_500, 0, std::vector<double>(1025, 0.0));
    measure_own_simulation("0");
    dir.write("non_ruth.cor", "1\nnrc\n2 3\n");
    const Outcome r = vyk("0", "0", "0");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.has("Non-Rutherford correction for element")) << r.output;
    const std::vector<Row> au = profile_rows(dir.file("rb010101.dat"));
    // Gold's counts: the rows with a concentration down to the film's bottom (below it the
    // silicon data less silicon's simulated spectrum leave only the rounding of the data file,
    // where gold's own spectrum is empty).
    const double step = row_step(au, 0.0, 500.0);
    const long n = std::count_if(au.begin(), au.end(), [step](const Row& row) {
        return row.c > 0.0 && row.X < 500.0 + 2.0 * step;
    });
    const std::vector<std::string> pairs = lines_of(dir.file("nrc0101.dat"));
    ASSERT_EQ(long(pairs.size()), n - 5);
    double last = -1.0;
    for (const std::string& l : pairs) {
        std::istringstream is(l);
        double E = 0.0, ratio = 0.0;
        ASSERT_TRUE(is >> E >> ratio) << l;
        EXPECT_GT(E, last);
        last = E;
        EXPECT_NEAR(ratio, 1.0, 0.005) << "at " << E;
    }
    EXPECT_GT(last, 1900.0);
    EXPECT_LT(last, e0_kev);
}

// A stem that names another folder ends the run, naming non_ruth.cor; the inputs stay.
TEST_F(ProfileRun, NonRutherfordStemOutsideTheFolderIsRefused) {
    write_sample(au_si, au_500, 0, std::vector<double>(1025, 0.0));
    dir.write("non_ruth.cor", "1\n../nrc\n");
    const Outcome r = vyk("0", "0", "0");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(r.has("non_ruth.cor")) << r.output;
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "nrc0101.dat"));
}

// Andersen's screening factor of 4He on element z2 (mass m2) at energy E and angle theta.
double andersen(double z2, double m2, double e_kev, double theta) {
    const double x = m_he / m2;
    const double v1 = 0.04873 * z_he * z2 * std::sqrt(std::pow(z_he, 2.0 / 3.0) + std::pow(z2, 2.0 / 3.0));
    const double r = v1 / (e_kev * m2 / (m_he + m2));
    const double theta_cm = theta + std::asin(x * std::sin(theta));
    const double d = 1.0 + r + std::pow(0.5 * r / std::sin(theta_cm / 2.0), 2.0);
    return (1.0 + 0.5 * r) * (1.0 + 0.5 * r) / (d * d);
}

// Columns of a cross-section table row (after the layer and int_lay columns: 0 layer, 1 layer
// thickness, 2 concentration, 3 int_lay, 4 thickness, 5 depth, 6 amount, ... 11 e_scatter_av,
// ... 14 yield, ... 19 screen).
std::vector<std::vector<double>> table_rows(const std::string& path) {
    std::vector<std::vector<double>> rows;
    const std::vector<std::string> lines = lines_of(path);
    for (std::size_t k = 4; k < lines.size(); ++k) {
        std::istringstream is(lines[k]);
        std::vector<double> v;
        for (double y; is >> y;) v.push_back(y);
        if (v.size() == 22) rows.push_back(v);
    }
    return rows;
}

// Batch integer 3 on 100e15 at/cm² of gold: one table per element and isotope; the gold yields
// sum to the thin-film Rutherford yield with Andersen screening; the screen column is that
// factor at the row's mean energy; the deepest gold row ends at 100e15 at/cm². Batch integer 2
// writes none.
TEST_F(ProfileRun, CrossSectionTables) {
    write_sample(au_si, "2\n100 1 0\n100000 0 1\n", 3, std::vector<double>(1025, 0.0));
    const Outcome r = vyk("p", "0", "0");
    if (r.status != 0 && r.pending_step().find("partial spectra") != std::string::npos)
        GTEST_SKIP() << "batch integers from 2 need the latent partial spectra: " << r.pending_step();
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<std::string> au = lines_of(dir.file("rbsc01010101.dat"));
    ASSERT_GE(au.size(), 4u);
    EXPECT_NE(au[0].find("Filename: rbsc01010101.dat"), std::string::npos) << au[0];
    EXPECT_EQ(au[1].rfind("Element: Au    isotope mass: ", 0), 0u) << au[1];
    EXPECT_EQ(au[2], "");
    EXPECT_EQ(au[3].rfind("layer  thickness concentra.  int_lay", 0), 0u) << au[3];
    EXPECT_TRUE(fs::exists(dir.path() / "rbsc01010201.dat"));

    const HeliumStopping stopping;
    const double theta = radians(theta_deg);
    const double e_mean = stopping.after(79, m_au, e0_kev, 50.0);
    const double expected = yield_unit * charge_omega * screened_rutherford(79, m_au, e_mean, theta) * 100.0;
    double sum = 0.0, deepest = 0.0;
    for (const std::vector<double>& row : table_rows(dir.file("rbsc01010101.dat"))) {
        if (row[6] <= 0.0) continue;
        sum += row[14];
        deepest = std::max(deepest, row[5] + row[4] / 2.0);
        EXPECT_NEAR(row[19], andersen(79, m_au, row[11], theta), 2e-4) << "at " << row[11];
    }
    EXPECT_NEAR(sum / expected, 1.0, 0.005) << "sum " << sum << " expected " << expected;
    EXPECT_NEAR(deepest, 100.0, 0.01);

    write_sample(au_si, "2\n100 1 0\n100000 0 1\n", 2, std::vector<double>(1025, 0.0));
    fs::remove(dir.path() / "rbsc01010101.dat");
    const Outcome two = vyk("p", "0", "0");
    ASSERT_EQ(two.status, 0) << two.output;
    EXPECT_FALSE(fs::exists(dir.path() / "rbsc01010101.dat"));
}

}  // namespace
}  // namespace vyk
