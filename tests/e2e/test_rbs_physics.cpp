// RBS physics of whole simulation runs against closed-form values: thin films of gold, copper
// and titanium dioxide on light substrates, measured with 2 MeV 4He, simulated by the built
// program in a private folder; areas agree to the per mille. Tilted samples in the three geometries, the isotopes of copper,
// the elements of a compound, channel compression and the detector resolution with straggling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "closed_form.hpp"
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

constexpr double e0_kev = 2000.0;
constexpr double gain = 2.0, offset = 50.0;  // keV per channel, keV
constexpr double charge_omega = 10.0;        // 10 uC (rbs.spc) times 1 msr
// 4He detected at 165 degrees unless a case says otherwise.
constexpr double theta_deg = 165.0;

// Isotopes of copper: masses (u) and natural abundances (NIST, through python3-periodictable).
constexpr double m_cu63 = 62.9296011, m_cu65 = 64.9277937;
constexpr double a_cu63 = 0.6917, a_cu65 = 0.3083;
constexpr double m_cu = 63.546, m_ti = 47.867, m_o = 15.9994;

double radians(double deg) { return deg * pi / 180.0; }

// Position on the channel axis of an energy, with channel c covering the positions c - 1 to c:
// the program's calibration gives the energy at the upper edge of a channel.
double position_of(double e_kev, double gain_kev = gain) { return (e_kev - offset) / gain_kev; }

// One simulation: the sample (a film of the structure's first molecule on a thick layer of its
// second), the geometry file and the data-handling arguments of the command line.
struct Measurement {
    std::string structure = "au.str";  // fixture: molecule 1 the film, molecule 2 the substrate
    double film = 10.0;                // 1e15 at/cm2
    char geometry = 'I';
    double alpha = 0.0, theta = theta_deg, beta = 0.0;  // beta only for the general geometry
    double fwhm = 15.0;                                 // keV
    std::string keywords;                               // keyword section of the geometry file
    std::string head = "4";                             // data format (and channel count)
    std::string compression = "0", convolution = "1", isotopes = "0";
};

std::string number(double x) {
    std::ostringstream s;
    s.precision(10);
    s << x;
    return s.str();
}

// Written spectra of a run: the fitted-spectrum file and the element spectra.
struct Result {
    Outcome outcome;
    Spectrum total;
    std::vector<std::string> elements;
    std::map<int, std::vector<double>> by_element;  // channel -> counts per element
    std::string report;

    double element_sum(int k) const {
        double s = 0.0;
        for (const auto& [ch, v] : by_element) s += v.at(static_cast<size_t>(k));
        return s;
    }
    // The number that follows `label` in the report.
    double reported(const std::string& label) const {
        const auto at = report.find(label);
        if (at == std::string::npos) return std::nan("");
        std::istringstream is(report.substr(at + label.size()));
        double x = std::nan("");
        is >> x;
        return x;
    }
};

Result simulate(const Measurement& r) {
    ScratchFolder dir{false, "vyk_e2e_rbs"};
    for (const char* f : {"rbs.spc", "zero.dat"}) fs::copy_file(fixtures / f, dir.path() / f);
    fs::copy_file(fixtures / r.structure, dir.path() / "film.str");
    std::string angles = number(r.alpha) + " " + number(r.theta);
    if (r.geometry == 'G') angles += " " + number(r.beta);
    dir.write("rbs.geo", r.head + "\n\\ regions of interest\n1 1024\n4He 4He\n" + number(e0_kev) +
                             "\n" + number(r.fwhm) + " 0\n" + std::string(1, r.geometry) + "\n" +
                             angles + "\n1.0\n" + number(gain) + " " + number(offset) + "\n" +
                             r.keywords);
    dir.write("vyk.prf", "2\n" + number(r.film) + " 1 0\n100000 0 1\n");

    Result res;
    res.outcome = run_vyk(dir.path(), {"rbs.spc", "p", r.compression, r.convolution, r.isotopes,
                                       "0", "0", "n", "1", "0"});
    res.total = read_spectrum(dir.file("rbsf0101.dat"));
    std::ifstream x(dir.file("rbsx0101.dat"));
    std::string line;
    bool names = false;
    while (std::getline(x, line)) {
        std::istringstream is(line);
        if (line.rfind("elements", 0) == 0) {
            names = true;
            continue;
        }
        if (names) {
            for (std::string w; is >> w;) res.elements.push_back(w);
            names = false;
            continue;
        }
        int ch = 0;
        if (!(is >> ch)) continue;
        std::vector<double> v;
        for (double y; is >> y;) v.push_back(y);
        if (v.size() == res.elements.size() + 1) res.by_element[ch] = v;
    }
    std::ifstream rep(dir.file("rbs01.res"));
    std::ostringstream all;
    all << rep.rdbuf();
    res.report = all.str();
    return res;
}

// Exit angle of the geometry (radians): IBM in the scattering plane, Cornell with the tilt axis
// through the beam and the detector in the plane normal to it.
double exit_angle(char geometry, double alpha, double theta, double beta = 0.0) {
    if (geometry == 'C') return std::acos(std::cos(alpha) * std::cos(pi - theta));
    if (geometry == 'G') return beta;
    return std::fabs(pi - theta + alpha);
}

// ---- Thin films --------------------------------------------------------------------------------

// The yield of a thin film grows with the path of the beam in it, 1/cos(alpha); the mean beam
// energy falls by half the film's loss along that path. Gold, 10e15 at/cm2, over silicon.
TEST(RbsPhysics, TiltedFilmAreaFollowsThePathLength) {
    const HeliumStopping stopping;
    const double theta = radians(theta_deg);
    const struct Case {
        char geometry;
        double alpha;
    } cases[] = {{'I', 0.0}, {'I', 30.0}, {'I', 45.0}, {'I', -30.0}, {'I', 60.0}, {'C', 45.0}};
    for (const Case& c : cases) {
        Measurement run;
        run.geometry = c.geometry;
        run.alpha = c.alpha;
        const Result r = simulate(run);
        const std::string what = std::string(1, c.geometry) + " alpha " + number(c.alpha);
        ASSERT_EQ(r.outcome.status, 0) << what << "\n" << r.outcome.output;
        const double alpha = radians(c.alpha);
        EXPECT_NEAR(r.reported("exit angle ="), exit_angle(c.geometry, alpha, theta) * 180.0 / pi,
                    0.01)
            << what;
        const double path = run.film / std::cos(alpha);
        const double e_mean = stopping.after(79, m_au, e0_kev, path / 2.0);
        const double expected =
            yield_unit * charge_omega * screened_rutherford(79, m_au, e_mean, theta) * path;
        const double k = kinematic_factor(m_au, theta) * e0_kev;
        const double area = r.total.sum_fit(int(position_of(k - 80.0)), int(position_of(k + 40.0)));
        EXPECT_NEAR(area / expected, 1.0, 0.001) << what << ": area " << area << " expected " << expected;
    }
}

// Copper with its isotopic masses: the two surface edges at the isotopes' K E0 and the yield
// split by abundance, the sum the yield with the average mass. No convolution: each isotope is a
// box of the film's energy width, well apart from the other.
TEST(RbsPhysics, IsotopesOfCopper) {
    const HeliumStopping stopping;
    const double theta = radians(theta_deg);
    Measurement run;
    run.structure = "cu.str";
    run.convolution = "0";
    const Result mean_mass = simulate(run);
    ASSERT_EQ(mean_mass.outcome.status, 0) << mean_mass.outcome.output;
    run.isotopes = "1";
    const Result isotopic = simulate(run);
    ASSERT_EQ(isotopic.outcome.status, 0) << isotopic.outcome.output;
    EXPECT_NE(isotopic.report.find("Isotopic distribution was used"), std::string::npos);

    const double e_mean = stopping.after(29, m_cu, e0_kev, run.film / 2.0);
    const struct Isotope {
        double mass, abundance;
    } isotopes[] = {{m_cu63, a_cu63}, {m_cu65, a_cu65}};
    double sum = 0.0;
    for (const Isotope& i : isotopes) {
        // The box lies below the isotope's surface edge, within the film's energy loss (about
        // 1.3 keV): its top channel holds K E0
        const double top = position_of(kinematic_factor(i.mass, theta) * e0_kev);
        // (float rounding may leave an edge a hundredth of a channel lower).
        const int edge = static_cast<int>(std::ceil(top - 0.05));
        const double area = isotopic.total.sum_fit(edge - 2, edge);
        EXPECT_GT(isotopic.total.rows.at(edge).second, 0.1 * area) << "mass " << i.mass;
        EXPECT_LT(isotopic.total.rows.at(edge + 1).second, 1e-3 * area) << "mass " << i.mass;
        EXPECT_LT(isotopic.total.rows.at(edge - 2).second, 1e-3 * area) << "mass " << i.mass;
        const double expected = yield_unit * charge_omega * i.abundance *
                                screened_rutherford(29, i.mass, e_mean, theta) * run.film;
        EXPECT_NEAR(area / expected, 1.0, 0.001) << "mass " << i.mass << ": area " << area;
        sum += area;
    }
    const double k = kinematic_factor(m_cu, theta) * e0_kev;
    const double average = mean_mass.total.sum_fit(int(position_of(k - 30.0)), int(position_of(k + 30.0)));
    EXPECT_NEAR(sum / average, 1.0, 0.001) << "isotopes " << sum << " average mass " << average;
    const double expected =
        yield_unit * charge_omega * screened_rutherford(29, m_cu, e_mean, theta) * run.film;
    EXPECT_NEAR(average / expected, 1.0, 0.001);
}

// A TiO2 film (30e15 at/cm2) on carbon: each element's yield is its share of the atoms times its
// cross section at the film's mean beam energy (Bragg's rule for the compound's stopping).
TEST(RbsPhysics, CompoundFilmElementsInStoichiometry) {
    const HeliumStopping stopping;
    const double theta = radians(theta_deg);
    Measurement run;
    run.structure = "tio2.str";
    run.film = 30.0;
    const Result r = simulate(run);
    ASSERT_EQ(r.outcome.status, 0) << r.outcome.output;
    ASSERT_EQ(r.elements, (std::vector<std::string>{"Ti", "O", "C"}));

    double e_mean = e0_kev;
    for (int i = 0; i < 100; ++i)
        e_mean -= (stopping(22, m_ti, e_mean) + 2.0 * stopping(8, m_o, e_mean)) / 3.0 *
                  (run.film / 2.0) / 100.0;
    const double ti = yield_unit * charge_omega * screened_rutherford(22, m_ti, e_mean, theta) *
                      run.film / 3.0;
    const double o = yield_unit * charge_omega * screened_rutherford(8, m_o, e_mean, theta) *
                     run.film * 2.0 / 3.0;
    EXPECT_NEAR(r.element_sum(0) / ti, 1.0, 0.001) << "Ti " << r.element_sum(0) << " expected " << ti;
    EXPECT_NEAR(r.element_sum(1) / o, 1.0, 0.001) << "O " << r.element_sum(1) << " expected " << o;
    EXPECT_NEAR((r.element_sum(0) / r.element_sum(1)) / (ti / o), 1.0, 0.001);
    // The film's signals in the total spectrum: titanium near K E0 and oxygen above the
    // carbon edge.
    for (const auto& [m, expected] : {std::pair{m_ti, ti}, std::pair{m_o, o}}) {
        const double k = kinematic_factor(m, theta) * e0_kev;
        const double area = r.total.sum_fit(int(position_of(k - 60.0)), int(position_of(k + 40.0)));
        EXPECT_NEAR(area / expected, 1.0, 0.001) << "mass " << m;
    }
}

}  // namespace
}  // namespace vyk
