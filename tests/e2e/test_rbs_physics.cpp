// RBS physics of whole simulation runs against closed-form values: thin films of gold, copper
// and titanium dioxide on light substrates, measured with 2 MeV 4He, simulated by the built
// program in a private folder: tilted samples in the three geometries, the isotopes of copper,
// the elements of a compound, channel compression, the energy width of a film without and with
// the detector resolution and straggling.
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

// 4He detected at 165 degrees unless a case says otherwise.
using fixture::charge_omega;
using fixture::rbs::e0_kev;
using fixture::rbs::gain;
using fixture::rbs::offset;
using fixture::rbs::theta_deg;

// Isotopes of copper: masses (u) and natural abundances (NIST, through python3-periodictable).
constexpr double m_cu63 = 62.9296011, m_cu65 = 64.9277937;
constexpr double a_cu63 = 0.6917, a_cu65 = 0.3083;
constexpr double m_cu = 63.546, m_ti = 47.867, m_o = 15.9994;

// Position on the channel axis of an energy, with channel c covering the positions c - 1 to c:
// the program's calibration gives the energy at the upper edge of a channel.
double position_of(double e_kev, double gain_kev = gain, double offset_kev = offset) {
    return (e_kev - offset_kev) / gain_kev;
}

// One simulation: the sample (a film of the structure's first molecule on a thick layer of its
// second), the geometry file and the data-handling arguments of the command line.
struct Measurement {
    std::string structure = "au.str";  // fixture: molecule 1 the film, molecule 2 the substrate
    double film = 10.0;                // 1e15 at/cm2
    char geometry = 'I';
    double alpha = 0.0, theta = theta_deg, beta = 0.0;  // beta only for the general geometry
    double fwhm = 15.0;                                 // keV
    double channel_width = gain, zero_offset = offset;  // calibration: keV per channel, keV
    std::string keywords;                               // keyword section of the geometry file
    std::string head = "4";                             // data format (and channel count)
    std::string compression = "0", convolution = "1", isotopes = "0";
    double roughness = -1.0;  // the film's roughness (1e15 at/cm2); negative: no roughness column
    std::string xdmin;        // content of xdmin.txt (the sub-layer step), none when empty
};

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
                             angles + "\n1.0\n" + number(r.channel_width) + " " + number(r.zero_offset) + "\n" +
                             r.keywords);
    if (!r.xdmin.empty()) dir.write("xdmin.txt", r.xdmin + "\n");
    const std::string film_rough = r.roughness >= 0.0 ? " " + number(r.roughness) + " 0" : "";
    const std::string substrate_rough = r.roughness >= 0.0 ? " 0 0" : "";
    dir.write("vyk.prf", "2\n" + number(r.film) + " 1 0" + film_rough + "\n100000 0 1" + substrate_rough + "\n");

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

// Energy loss of the gold film along the way in and out: the surface edge at K E0 and the
// energy of the particles scattered at the film's bottom (keV).
std::pair<double, double> gold_box(const HeliumStopping& stopping, double film, double alpha,
                                   double theta, double beta) {
    const double k = kinematic_factor(m_au, theta);
    const double e_in = stopping.after(79, m_au, e0_kev, film / std::cos(alpha));
    return {k * e0_kev, stopping.after(79, m_au, k * e_in, film / std::cos(beta))};
}

// The first and last channel with counts in [first, last], and the edges of the box they hold
// on the channel axis: an edge channel is filled in proportion to the part of it the box covers,
// at the height of its inner neighbour.
struct Box {
    int low = 0, high = 0;
    double lower = 0.0, upper = 0.0;
};

Box box_of(const Spectrum& s, int first, int last) {
    Box b;
    for (int ch = first; ch <= last; ++ch)
        if (s.rows.at(ch).second > 0.0) {
            if (b.low == 0) b.low = ch;
            b.high = ch;
        }
    auto y = [&](int ch) { return s.rows.at(ch).second; };
    b.lower = b.low - y(b.low) / y(b.low + 1);
    b.upper = b.high - 1 + y(b.high) / y(b.high - 1);
    return b;
}

// Mean and variance (channels) of the simulated counts in [first, last].
std::pair<double, double> moments(const Spectrum& s, int first, int last) {
    double n = 0.0, m1 = 0.0, m2 = 0.0;
    for (int ch = first; ch <= last; ++ch) {
        const double y = s.rows.at(ch).second;
        n += y;
        m1 += ch * y;
        m2 += double(ch) * ch * y;
    }
    return {m1 / n, m2 / n - (m1 / n) * (m1 / n)};
}

// Without convolution a gold film (100e15 at/cm2) is a box from the energy of the particles
// scattered at its bottom up to K E0: the exit path depends on the geometry.
TEST(RbsPhysics, FilmIsABoxOfTheEnergyLossInEachGeometry) {
    const HeliumStopping stopping;
    const struct Case {
        char geometry;
        double alpha, theta, beta;
    } cases[] = {{'I', 0.0, 165.0, 0.0},  {'I', 45.0, 165.0, 0.0}, {'C', 45.0, 165.0, 0.0},
                 {'C', 60.0, 170.0, 0.0}, {'G', 30.0, 165.0, 50.0}, {'I', 20.0, 150.0, 0.0}};
    for (const Case& c : cases) {
        Measurement run;
        run.film = 100.0;
        run.convolution = "0";
        run.geometry = c.geometry;
        run.alpha = c.alpha;
        run.theta = c.theta;
        run.beta = c.beta;
        const Result r = simulate(run);
        const std::string what = std::string(1, c.geometry) + " " + number(c.alpha) + " " +
                                 number(c.theta) + " " + number(c.beta);
        ASSERT_EQ(r.outcome.status, 0) << what << "\n" << r.outcome.output;
        const double alpha = radians(c.alpha), theta = radians(c.theta);
        const double beta = exit_angle(c.geometry, alpha, theta, radians(c.beta));
        EXPECT_NEAR(r.reported("exit angle ="), beta * 180.0 / pi, 0.01) << what;
        const auto [top, bottom] = gold_box(stopping, run.film, alpha, theta, beta);
        const Box b = box_of(r.total, int(position_of(bottom - 40.0)), int(position_of(top + 40.0)));
        ASSERT_GT(b.high - b.low, 4) << what;
        for (int ch = b.low; ch <= b.high; ++ch) EXPECT_GT(r.total.rows.at(ch).second, 0.0) << what;
        EXPECT_NEAR(b.upper, position_of(top), 0.05) << what;
        EXPECT_NEAR((b.upper - b.lower) * gain / (top - bottom), 1.0, 0.002)
            << what << ": width " << (b.upper - b.lower) * gain << " keV, expected " << top - bottom;
        // The whole film's yield is in the box.
        const double e_mean = stopping.after(79, m_au, e0_kev, run.film / 2.0 / std::cos(alpha));
        const double expected = yield_unit * charge_omega * screened_rutherford(79, m_au, e_mean, theta) *
                                run.film / std::cos(alpha);
        EXPECT_NEAR(r.total.sum_fit(b.low, b.high) / expected, 1.0, 0.002) << what;
    }
}

// Bohr's straggling variance, keV^2 per 1e15 at/cm2 of a target of atomic number z2 for 4He:
// 4 pi e^4 Z1^2 Z2.
double bohr_variance(double z2) {
    const double e2_kev_cm = e2_mev_fm * 1e3 * 1e-13;
    return 4.0 * pi * e2_kev_cm * e2_kev_cm * z_he * z_he * z2 * 1e15;
}

// The peak of a thin gold film with the detector resolution: its variance is the detector's
// Gaussian, the box of the film's energy loss, the straggling averaged over the film, and twice
// the spread of energies within a channel (a piece of yield lies anywhere in its channel, and
// the kernel is the Gaussian integrated over channels). Bohr straggling is known in closed
// form; the default (Chu's correction of Bohr's value) lies below it for 4He in gold at 2 MeV.
// The resolution is interpolated in FWHM between the rows of the depth-resolution table, which
// is exact while the detector dominates; where straggling dominates (the 1 keV detector) it
// takes the straggling a few per cent low, hence the wider tolerance of that case.
TEST(RbsPhysics, ThinFilmPeakWidth) {
    const HeliumStopping stopping;
    const double theta = radians(theta_deg), beta = exit_angle('I', 0.0, theta);
    const struct Case {
        double fwhm, film, gain, offset;
        bool bohr;
        double tolerance;  // of the width
    } cases[] = {{15.0, 10.0, 2.0, 50.0, true, 0.005},
                 {5.0, 50.0, 2.0, 50.0, true, 0.005},
                 {1.0, 20.0, 0.5, 1400.0, true, 0.02},
                 {5.0, 50.0, 2.0, 50.0, false, 0.0}};
    for (const Case& c : cases) {
        Measurement run;
        run.fwhm = c.fwhm;
        run.film = c.film;
        run.channel_width = c.gain;
        run.zero_offset = c.offset;
        if (c.bohr) run.keywords = "bohr 1\n";
        const Result r = simulate(run);
        const std::string what = "FWHM " + number(c.fwhm) + " film " + number(c.film) +
                                 (c.bohr ? " Bohr" : " Chu");
        ASSERT_EQ(r.outcome.status, 0) << what << "\n" << r.outcome.output;
        EXPECT_NE(r.report.find(c.bohr ? "Bohr straggling" : "Chu straggling"), std::string::npos)
            << what;
        const auto [top, bottom] = gold_box(stopping, run.film, 0.0, theta, beta);
        const double k = kinematic_factor(m_au, theta);
        const double detector = std::pow(c.fwhm / (2.0 * std::sqrt(2.0 * std::log(2.0))), 2);
        const double box = (top - bottom) * (top - bottom) / 12.0;
        const double channels = 2.0 * c.gain * c.gain / 12.0;
        const double bohr = bohr_variance(79.0) * run.film * (k * k + 1.0 / std::cos(beta)) / 2.0;
        auto at = [&](double e) { return position_of(e, c.gain, c.offset); };
        const auto [mean, variance] =
            moments(r.total, int(at(bottom - 6.0 * c.fwhm - 10.0)), int(at(top + 6.0 * c.fwhm + 10.0)));
        const double measured = variance * c.gain * c.gain;
        EXPECT_NEAR(mean, at((top + bottom) / 2.0) + 0.5, 0.1) << what;
        if (c.bohr) {
            const double expected = detector + box + channels + bohr;
            EXPECT_NEAR(std::sqrt(measured / expected), 1.0, c.tolerance)
                << what << ": variance " << measured << " keV2, expected " << expected;
        } else {
            const double straggling = measured - detector - box - channels;
            EXPECT_GT(straggling, 0.3 * bohr) << what;
            EXPECT_LT(straggling, bohr) << what;
        }
    }
}

// Compressed channels sum the data channels: the simulation into 512 and 256 channels, asked by
// the run's compression argument or by the channel count of the geometry head, keeps the counts
// and puts the gold peak and the silicon edge at the energies of the full spectrum.
TEST(RbsPhysics, ChannelCompressionKeepsCountsAndEnergies) {
    Measurement run;
    run.film = 100.0;
    struct Shape {
        double counts, gold, silicon;  // counts above 250 keV; gold centroid, silicon half height (keV)
    };
    auto shape = [](const Spectrum& s, double width) {
        Shape sh{0.0, 0.0, 0.0};
        // Channel c holds the energies offset + width (c - 1) to offset + width c.
        auto centre = [&](int ch) { return offset + width * (ch - 0.5); };
        double n = 0.0, m = 0.0;
        for (const auto& [ch, v] : s.rows) {
            const double e = centre(ch);
            if (e > 250.0) sh.counts += v.second;
            if (e > 1700.0 && e < 1950.0) {
                n += v.second;
                m += e * v.second;
            }
        }
        sh.gold = m / n;
        // The silicon plateau just below its edge (1000 to 1060 keV), and the energy above it
        // where the counts per keV fall through half of it.
        double plateau = 0.0;
        int used = 0;
        for (const auto& [ch, v] : s.rows)
            if (centre(ch) > 1000.0 && centre(ch) < 1060.0) {
                plateau += v.second / width;
                ++used;
            }
        plateau /= used;
        for (const auto& [ch, v] : s.rows) {
            if (centre(ch) < 1060.0 || centre(ch) > 1300.0) continue;
            const double y = v.second / width, y0 = s.rows.at(ch - 1).second / width;
            if (y0 >= plateau / 2.0 && y < plateau / 2.0) {
                sh.silicon = centre(ch - 1) + width * (y0 - plateau / 2.0) / (y0 - y);
                break;
            }
        }
        return sh;
    };
    const Result full = simulate(run);
    ASSERT_EQ(full.outcome.status, 0) << full.outcome.output;
    ASSERT_EQ(full.total.rows.size(), 1024u);
    const Shape want = shape(full.total, gain);
    ASSERT_GT(want.silicon, 1100.0);
    const struct Case {
        const char* argument;
        const char* head;
        int channels;
    } cases[] = {{"3", "4", 512}, {"2", "4", 256}, {"0", "4 256", 256}, {"0", "4 512", 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.argument) + ", head " + c.head);
        run.compression = c.argument;
        run.head = c.head;
        const Result r = simulate(run);
        ASSERT_EQ(r.outcome.status, 0) << r.outcome.output;
        ASSERT_EQ(r.total.rows.size(), size_t(c.channels));
        const double width = gain * 1024 / c.channels;
        EXPECT_EQ(r.reported("Compressed to"), c.channels);
        // The report gives the calibration of the data file's channels.
        EXPECT_NE(r.report.find("E = 0.20000E+01 ch + 0.50000E+02 keV"), std::string::npos);
        const Shape got = shape(r.total, width);
        EXPECT_NEAR(got.counts / want.counts, 1.0, 1e-3) << c.channels;
        EXPECT_NEAR(got.gold, want.gold, 0.3) << c.channels;
        EXPECT_NEAR(got.silicon, want.silicon, 0.5) << c.channels;
    }
}

// A gamma-rough gold film: 800e15 at/cm2 on silicon with a roughness (standard deviation of
// the thickness) of 100e15 at/cm2, against the same film without roughness; no convolution,
// and sub-layers of 20e15 at/cm2, which set the spacing of the thickness points. The thickness
// points keep the film's mean, so the peak area stays; the low edge of the peak, made by the
// particles scattered at the film's bottom, widens by the spread of the bottom's energy,
// [eps] times the roughness, [eps] the energy-loss factor there. The edge is measured by the
// moments of the rise of the gold spectrum (the difference of neighbouring channels) up to
// the middle of the peak.
TEST(RbsPhysics, GammaRoughFilmWidensTheLowEdge) {
    const HeliumStopping stopping;
    const double theta = radians(theta_deg), beta = exit_angle('I', 0.0, theta);
    Measurement run;
    run.structure = "au_rough.str";
    run.film = 800.0;
    run.convolution = "0";
    run.xdmin = "20";
    run.roughness = 0.0;
    const Result smooth = simulate(run);
    ASSERT_EQ(smooth.outcome.status, 0) << smooth.outcome.output;
    EXPECT_FALSE(smooth.outcome.has("Number of points in gamma distribution of layer"));
    const double sigma = 100.0;
    run.roughness = sigma;
    const Result rough = simulate(run);
    ASSERT_EQ(rough.outcome.status, 0) << rough.outcome.output;
    EXPECT_TRUE(rough.outcome.has("Number of points in gamma distribution of layer"))
        << rough.outcome.output;
    ASSERT_EQ(rough.elements.front(), "Au");

    auto gold = [](const Result& r, int ch) {
        const auto it = r.by_element.find(ch);
        return it == r.by_element.end() ? 0.0 : it->second.front();
    };
    double area_smooth = 0.0, area_rough = 0.0;
    for (const auto& [ch, v] : smooth.by_element) area_smooth += v.front();
    for (const auto& [ch, v] : rough.by_element) area_rough += v.front();
    EXPECT_NEAR(area_rough / area_smooth, 1.0, 5e-3);

    // Energy of the particles scattered at depth t (1e15 at/cm2) of the gold, and [eps] at the
    // film's bottom.
    const double k = kinematic_factor(m_au, theta);
    auto bottom_energy = [&](double t) {
        return stopping.after(79, m_au, k * stopping.after(79, m_au, e0_kev, t), t / std::cos(beta));
    };
    const double eps = (bottom_energy(run.film - 10.0) - bottom_energy(run.film + 10.0)) / 20.0;
    const double low = bottom_energy(run.film);
    const int first = int(position_of(low - 150.0)), mid = int(position_of((low + k * e0_kev) / 2.0));
    auto edge_variance = [&](const Result& r) {
        double n = 0.0, m1 = 0.0, m2 = 0.0;
        for (int ch = first; ch <= mid; ++ch) {
            const double d = gold(r, ch) - gold(r, ch - 1);
            n += d;
            m1 += ch * d;
            m2 += double(ch) * ch * d;
        }
        return (m2 / n - (m1 / n) * (m1 / n)) * gain * gain;
    };
    const double grown = edge_variance(rough) - edge_variance(smooth);
    const double expected = (eps * sigma) * (eps * sigma);
    EXPECT_NEAR(grown / expected, 1.0, 0.05) << "variance grew by " << grown << " keV2, expected " << expected;
}

}  // namespace
}  // namespace vyk
