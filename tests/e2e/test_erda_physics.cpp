// Elastic recoil detection run by the built program in a private folder: 4He at grazing
// incidence on a thin polyethylene film over silicon, 1H recoils detected at forward angles,
// with and without an absorber foil in front of the detector. The simulated spectra are checked
// against closed-form recoil physics computed here: the recoil kinematic factor with the energy
// lost in film and foil placing the hydrogen peak, the laboratory recoil cross section giving
// its area, and the forward-scattered beam, which an ERDA spectrum leaves out and which a thick
// enough foil stops.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "closed_form.hpp"
#include "fixture_constants.hpp"
#include "stopping/scoef_tables.hpp"
#include "stopping/zbl_stopping.hpp"
#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::run_vyk;
using testing::ScratchFolder;

const fs::path fixtures = fs::path(VYK_FIXTURES) / "e2e_erda";
const char* const sample_files[] = {"erda.spc", "erda.str", "erda.dat", "vyk.prf"};
const char* const spectrum_file = "erdf0101.dat";  // sample 1, spectrum 1 of batch "erda"

// ---- Published constants -------------------------------------------------------------------

using closed_form::e2_mev_fm;
using closed_form::pi;
using closed_form::yield_unit;
constexpr double deg = pi / 180.0;
// Atomic masses of the isotopes (u) and standard atomic weights of the elements.
constexpr double m_4he = 4.00260325, m_1h = 1.00782503, m_35cl = 34.96885268;
constexpr double m_h = 1.00794, m_c = 12.0107, m_o = 15.9994, m_al = 26.9815386, m_si = 28.0855;
constexpr double avogadro = 6.02214076e23;

// The sample (fixtures): 30e15 at/cm2 of CH2 over silicon, 10 uC, solid angle 1 msr, live-time
// fraction 1; the detector resolution is 15 keV FWHM.
constexpr double film = 30.0;
constexpr double film_h = film * 2.0 / 3.0;
using fixture::charge_omega;

// ---- Materials and ZBL stopping ------------------------------------------------------------

struct Component {
    int z;
    double m;
    double amount;  // atoms per formula unit
};
using Material = std::vector<Component>;

const Material polyethylene = {{6, m_c, 1.0}, {1, m_1h, 2.0}};
const Material silicon = {{14, m_si, 1.0}};
const Material mylar = {{6, m_c, 10.0}, {1, m_h, 8.0}, {8, m_o, 4.0}};  // C10H8O4
const Material aluminium = {{13, m_al, 1.0}};

// Areal density (1e15 at/cm2) of a foil of `microns` of a material of mass density `rho`
// (g/cm3): Mylar 1.397, aluminium 2.699.
double foil_thickness(const Material& mat, double rho, double microns) {
    double atoms = 0.0, mass = 0.0;
    for (const Component& c : mat) {
        atoms += c.amount;
        mass += c.amount * c.m;
    }
    return rho * avogadro * atoms / mass * microns * 1e-4 / 1e15;
}

// Stopping (keV per 1e15 at/cm2) of an ion in a material by Bragg's rule: the ZBL2000
// electronic stopping from the reference coefficient tables plus the universal nuclear
// stopping. Both formulas are checked against published stopping by the stopping tests; here
// they only feed the closed-form energies.
class Stopping {
public:
    Stopping() {
        ScoefNeed need;
        need.zbl00_model = true;
        const std::string folder = std::string(VYK_REFERENCE_DATA) + "/stopping/";
        read_scoef_files(folder + "SCOEF.95A", folder + "SCOEF.95B", need);
    }
    double operator()(int z1, double m1, const Material& mat, double e_kev) const {
        double s = 0.0, atoms = 0.0;
        for (const Component& c : mat) {
            const IonTarget it{z1, static_cast<float>(m1), c.z, static_cast<float>(c.m)};
            const float e = static_cast<float>(e_kev);
            s += c.amount * (electronic_stopping_zbl00(it, e) + nuclear_stopping_zbl(it, e));
            atoms += c.amount;
        }
        return s / atoms / 1000.0;
    }
    // Energy after a path of `length` (1e15 at/cm2), midpoint steps; 0 when the ion stops.
    double after(int z1, double m1, const Material& mat, double e_kev, double length) const {
        const int steps = 2000;
        const double h = length / steps;
        for (int i = 0; i < steps; ++i) {
            const double half = e_kev - 0.5 * h * (*this)(z1, m1, mat, e_kev);
            if (half <= 0.0) return 0.0;
            e_kev -= h * (*this)(z1, m1, mat, half);
            if (e_kev <= 0.0) return 0.0;
        }
        return e_kev;
    }
};

const Stopping& stopping() {
    static const Stopping s;
    return s;
}

// ---- Closed-form recoil physics ------------------------------------------------------------

// Energy of a recoil of mass m2 at recoil angle phi per unit beam energy of mass m1.
double recoil_factor(double m1, double m2, double phi) {
    const double c = std::cos(phi);
    return 4.0 * m1 * m2 * c * c / ((m1 + m2) * (m1 + m2));
}

// Rutherford cross section of recoils in the laboratory frame, mb/sr:
// [Z1 Z2 e^2 (M1 + M2) / (2 M2 E)]^2 / cos^3 phi.
double recoil_rutherford(double z1, double m1, double z2, double m2, double e_kev, double phi) {
    const double a = z1 * z2 * e2_mev_fm * (m1 + m2) / (2.0 * m2 * e_kev / 1000.0);  // fm
    return 10.0 * a * a / std::pow(std::cos(phi), 3);
}

// Kinematic factor of scattering (the target heavier than the beam).
double scattering_factor(double m1, double m2, double theta) {
    const double x = m1 / m2, s = std::sin(theta), c = std::cos(theta);
    const double r = (std::sqrt(1.0 - x * x * s * s) + x * c) / (1.0 + x);
    return r * r;
}

// Andersen's screening correction (Phys. Rev. A 21 (1980) 1891) at the centre-of-mass energy
// and angle of the recoil: theta_cm = pi - 2 phi. For 4He on 1H it is below 1e-3.
double andersen(double z1, double m1, double z2, double m2, double e_kev, double phi) {
    const double v1 = 0.04873 * z1 * z2 * std::sqrt(std::pow(z1, 2.0 / 3.0) + std::pow(z2, 2.0 / 3.0));
    const double r = v1 / (e_kev * m2 / (m1 + m2));
    const double s = std::sin((pi - 2.0 * phi) / 2.0);
    const double d = 1.0 + r + std::pow(0.5 * r / s, 2.0);
    return (1.0 + 0.5 * r) * (1.0 + 0.5 * r) / (d * d);
}

// The 4He-1H recoil cross section departs from Rutherford's above a few hundred keV. The
// program holds a fit of the measured ratio to Rutherford in the recoil angle phi (below 60
// degrees) and the beam energy; it is 1.0625 at 1 MeV and 1.740 at 2 MeV for phi = 30 degrees,
// and 1 where the fit falls below 1 or phi is 60 degrees or more. Its coefficients:
double he_h_ratio(double e_kev, double phi) {
    if (std::fabs(phi) >= 60.0 * deg) return 1.0;
    const double a = pi / 2.0 - std::fabs(phi), a3 = a * a * a, a6 = a3 * a3, a9 = a6 * a3;
    const double c1 = 0.1447783 * a3 + 0.03116013 * a9 - 0.223653 * a6 - 0.03691933;
    const double c2 = 0.1738669 * a3 + 0.01617323 * a9 - 0.06453791 * a6 - 0.02135376;
    const double c3 = 0.04694758 * a3 - 0.009753001 * a9 + 0.02344481 * a6 - 0.006856547;
    const double f = e_kev / 1000.0;
    const double r = 1.0 + c1 * f + c2 * f * f + c3 * f * f * f;
    return r < 1.0 ? 1.0 : r;
}

// ---- The run ------------------------------------------------------------------------------

struct Foil {
    const char* text = nullptr;  // composition line; nullptr: no foil
    const Material* material = nullptr;
    double thickness = 0.0;  // 1e15 at/cm2
};

struct Beam {
    const char* name;
    int z;
    double m;
};
const Beam helium{"4He", 2, m_4he};
const Beam chlorine{"35Cl", 17, m_35cl};

struct Geometry {
    Beam beam;
    double e0;              // keV
    double alpha, theta, beta;  // degrees, general geometry (reflection: beta below 90)
    double gain;            // keV per channel, offset 0
    Foil foil;
    const char* detected = "1H";
};

std::string fmt(double v) {
    std::ostringstream s;
    s.precision(10);
    s << v;
    return s.str();
}

std::string geometry_text(const Geometry& g) {
    std::string t = "4 1024\n\\ regions of interest\n1 1024\n";
    t += std::string(g.beam.name) + " " + g.detected + "\n" + fmt(g.e0) + "\n15\nG\n";
    t += fmt(g.alpha) + " " + fmt(g.theta) + " " + fmt(g.beta) + "\n1.0\n" + fmt(g.gain) + " 0.0\n";
    if (g.foil.text) t += "foil " + fmt(g.foil.thickness) + "\n" + g.foil.text + "\n";
    // The hydrogen cross section without the resonance convolution of its energy spread.
    t += "nores\n";
    return t;
}

// The simulated counts of a fitted-spectrum file, by channel.
using Spectrum = std::map<int, double>;

Spectrum read_spectrum(const std::string& path) {
    Spectrum s;
    for (const auto& [ch, v] : closed_form::read_spectrum(path).rows) s[ch] = v.second;
    return s;
}

// Channel c collects the energies gain (c - 1) to gain c: an energy's position on the
// channel axis where channel c stands at its middle.
double channel_of(double e_kev, double gain) { return e_kev / gain + 0.5; }

struct Window {
    double sum = 0.0, centroid = 0.0;
};

Window window(const Spectrum& s, double gain, double e_lo, double e_hi) {
    Window w;
    double moment = 0.0;
    for (const auto& [ch, y] : s)
        if (ch >= channel_of(e_lo, gain) && ch <= channel_of(e_hi, gain)) {
            w.sum += y;
            moment += ch * y;
        }
    if (w.sum > 0.0) w.centroid = moment / w.sum;
    return w;
}

double total(const Spectrum& s) {
    double t = 0.0;
    for (const auto& [ch, y] : s) t += y;
    return t;
}

class ErdaRun : public ::testing::Test {
protected:
    ScratchFolder dir{false, "vyk_e2e_erda"};

    void SetUp() override {
        for (const char* f : sample_files) fs::copy_file(fixtures / f, dir.path() / f);
    }
    // Simulates the sample in the geometry; the spectrum, empty when the run failed.
    Spectrum simulate(const Geometry& g, Outcome& r) {
        dir.write("erda.geo", geometry_text(g));
        fs::remove(dir.path() / spectrum_file);
        r = run_vyk(dir.path(), {"erda.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"});
        return read_spectrum(dir.file(spectrum_file));
    }
};

const Foil no_foil{};
const Foil mylar_10um{"C 10 H 8 O 4", &mylar, foil_thickness(mylar, 1.397, 10.0)};
const Foil aluminium_10um{"Al 1", &aluminium, foil_thickness(aluminium, 2.699, 10.0)};

// The hydrogen of the film: the peak sits where recoils from the middle of the film arrive
// (K times the beam energy there, less the half film on the way out and the foil), and its
// area is Q Omega sigma(E) N_H / cos alpha.
TEST_F(ErdaRun, HydrogenPeakAgainstClosedForm) {
    // The ratio fit is the one the test evaluates; check its documented values first.
    EXPECT_NEAR(he_h_ratio(1000.0, 30.0 * deg), 1.0625, 5e-4);
    EXPECT_NEAR(he_h_ratio(2000.0, 30.0 * deg), 1.740, 5e-4);
    EXPECT_NEAR(he_h_ratio(3000.0, 30.0 * deg), 3.41, 5e-3);
    EXPECT_EQ(he_h_ratio(500.0, 30.0 * deg), 1.0);

    struct Case {
        const char* name;
        Geometry g;
    } cases[] = {
        {"2 MeV, 30 deg", {helium, 2000.0, 75.0, 30.0, 75.0, 1.0, no_foil}},
        {"2 MeV, 30 deg, 10 um Mylar", {helium, 2000.0, 75.0, 30.0, 75.0, 1.0, mylar_10um}},
        {"2 MeV, 30 deg, 10 um Al", {helium, 2000.0, 75.0, 30.0, 75.0, 1.0, aluminium_10um}},
        {"2 MeV, 40 deg, 10 um Mylar", {helium, 2000.0, 70.0, 40.0, 70.0, 1.0, mylar_10um}},
        // Recoil angle of 60 degrees: Rutherford (the fit holds below 60 degrees).
        {"2 MeV, 60 deg", {helium, 2000.0, 75.0, 60.0, 45.0, 1.0, no_foil}},
        // 600 keV: Rutherford (the measured ratio is 1 within the fit's accuracy).
        {"600 keV, 30 deg", {helium, 600.0, 75.0, 30.0, 75.0, 0.5, no_foil}},
        // Heavy-ion recoil detection: the screened Rutherford cross section.
        {"10 MeV 35Cl, 30 deg", {chlorine, 10000.0, 75.0, 30.0, 75.0, 1.0, no_foil}},
        {"10 MeV 35Cl, 30 deg, 10 um Mylar", {chlorine, 10000.0, 75.0, 30.0, 75.0, 1.0, mylar_10um}},
    };
    const Stopping& S = stopping();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r;
        const Spectrum s = simulate(c.g, r);
        ASSERT_EQ(r.status, 0) << r.output;
        ASSERT_EQ(s.size(), 1024u) << r.output;

        const double alpha = c.g.alpha * deg, phi = c.g.theta * deg, beta = c.g.beta * deg;
        const Beam& b = c.g.beam;
        const double e_mid = S.after(b.z, b.m, polyethylene, c.g.e0, film / 2.0 / std::cos(alpha));
        const double k = recoil_factor(b.m, m_1h, phi);
        double e = S.after(1, m_1h, polyethylene, k * e_mid, film / 2.0 / std::cos(beta));
        if (c.g.foil.material) e = S.after(1, m_1h, *c.g.foil.material, e, c.g.foil.thickness);
        ASSERT_GT(e, 100.0) << "the recoils cross the foil";

        const Window w = window(s, c.g.gain, e - 120.0, e + 120.0);
        ASSERT_GT(w.sum, 0.0);
        // A 4He beam on 1H takes the fitted ratio (which holds the screening); other beams
        // take Andersen's screening.
        const bool he_on_h = b.z == 2;
        const double xs = recoil_rutherford(b.z, b.m, 1, m_1h, e_mid, phi) *
                          (he_on_h ? he_h_ratio(e_mid, phi) : andersen(b.z, b.m, 1, m_1h, e_mid, phi));
        const double expected_area = yield_unit * charge_omega * xs * film_h / std::cos(alpha);
        EXPECT_NEAR(w.sum / expected_area, 1.0, 0.005)
            << "area " << w.sum << " expected " << expected_area;
        EXPECT_NEAR(w.centroid, channel_of(e, c.g.gain), 0.5 / c.g.gain)
            << "peak at " << (w.centroid - 0.5) * c.g.gain << " keV, expected " << e;
        // Everything else of the spectrum is the hydrogen's tails.
        EXPECT_LT(total(s) - w.sum, 1e-3 * w.sum);
    }
}

// A thick polyethylene layer (6000e15 at/cm2) over silicon: the hydrogen signal is a plateau
// from the surface edge down to the recoils from the interface. Recoils from depth x reach the
// detector with E_d(x): the beam slowed over x / cos alpha, K times that energy, slowed over
// x / cos beta and through the foil. The counts between two detected energies are then
// Q Omega n_H / cos alpha times the integral of sigma(E(x)) dx between the two depths: the
// energy-depth scale and the foil's stretching of energy intervals, without a plateau shape to
// assume. The interface edge lies where the recoils from the bottom of the layer arrive.
TEST_F(ErdaRun, ThickLayerDepthScaleThroughTheFoil) {
    const double thick = 6000.0;
    dir.write("vyk.prf", "2\n" + fmt(thick) + " 1 0\n100000 0 1\n");
    const Stopping& S = stopping();
    const double e0 = 2000.0, gain = 1.0;
    const double alpha = 75.0 * deg, phi = 30.0 * deg, beta = 75.0 * deg;
    const double k = recoil_factor(m_4he, m_1h, phi);
    for (const Foil& f : {no_foil, mylar_10um, aluminium_10um}) {
        SCOPED_TRACE(f.text ? f.text : "no foil");
        Outcome r;
        const Spectrum s = simulate({helium, e0, 75.0, 30.0, 75.0, gain, f}, r);
        ASSERT_EQ(r.status, 0) << r.output;
        ASSERT_EQ(s.size(), 1024u) << r.output;

        auto beam_at = [&](double x) { return S.after(2, m_4he, polyethylene, e0, x / std::cos(alpha)); };
        auto detected = [&](double x) {
            double e = S.after(1, m_1h, polyethylene, k * beam_at(x), x / std::cos(beta));
            return f.material ? S.after(1, m_1h, *f.material, e, f.thickness) : e;
        };
        // Depth whose recoils arrive with e_d (bisection; E_d falls with depth).
        auto depth_of = [&](double e_d) {
            double lo = 0.0, hi = thick;
            for (int i = 0; i < 40; ++i) {
                const double mid = 0.5 * (lo + hi);
                (detected(mid) > e_d ? lo : hi) = mid;
            }
            return 0.5 * (lo + hi);
        };
        // The recoils from the interface may not cross the foil (e_back 0).
        const double e_edge = detected(0.0), e_back = detected(thick);

        // A window of the plateau 60 keV clear of both ends (resolution and foil straggling).
        // Where the foil stops the deepest recoils the spectrum runs down to 0 keV, and the
        // foil's straggling of recoils that barely cross it (which this count leaves out) is
        // widest: there the window begins at 150 keV.
        const double e_lo = e_back > 0.0 ? e_back + 60.0 : 150.0, e_hi = e_edge - 60.0;
        ASSERT_GT(e_hi - e_lo, 50.0);
        const double x_hi = depth_of(e_lo), x_lo = depth_of(e_hi);
        double integral = 0.0;  // Simpson over the depth interval
        const int n = 20;
        for (int i = 0; i <= n; ++i) {
            const double x = x_lo + (x_hi - x_lo) * i / n;
            const double e = beam_at(x);
            const double w = (i == 0 || i == n) ? 1.0 : (i % 2 ? 4.0 : 2.0);
            integral += w * recoil_rutherford(2, m_4he, 1, m_1h, e, phi) * he_h_ratio(e, phi);
        }
        integral *= (x_hi - x_lo) / (3.0 * n);
        const double expected = yield_unit * charge_omega * (2.0 / 3.0) / std::cos(alpha) * integral;
        // The window's whole channels, the two end channels in part.
        double got = 0.0;
        const double c_lo = channel_of(e_lo, gain) - 0.5, c_hi = channel_of(e_hi, gain) - 0.5;
        for (int ch = int(c_lo) + 1; ch <= int(c_hi); ++ch) got += s.at(ch);
        got += s.at(int(c_lo) + 1) * (int(c_lo) + 1 - c_lo - 1.0);
        got += s.at(int(c_hi) + 1) * (c_hi - int(c_hi));
        EXPECT_NEAR(got / expected, 1.0, 0.005) << "counts " << got << " expected " << expected;

        if (e_back <= 0.0) continue;
        // Interface at half the plateau above it.
        const int ch_back = int(channel_of(e_back, gain));
        double level = 0.0;
        for (int ch = ch_back + 40; ch < ch_back + 50; ++ch) level += s.at(ch) / 10.0;
        int half = ch_back + 40;
        while (half > ch_back - 40 && s.at(half - 1) > 0.5 * level) --half;
        const double y0 = s.at(half), y1 = s.at(half - 1);
        const double at_half = half - (y0 - 0.5 * level) / (y0 - y1);
        EXPECT_NEAR(at_half, channel_of(e_back, gain), 3.0 / gain)
            << "interface at " << (at_half - 0.5) * gain << " keV, expected " << e_back;
        // Nothing below the interface but its tail: the silicon holds no hydrogen, and no
        // recoil that the foil stops is counted.
        EXPECT_LT(window(s, gain, 0.0, e_back - 60.0).sum, 1e-3 * total(s));
    }
}

// The beam scattered forward to the recoil detector. An ERDA spectrum holds the recoils only,
// with or without a foil; the scattered 4He is what an RBS spectrum at the same angle shows:
// without a foil the silicon edge at K_Si times the beam energy behind the film (less the
// film on the way out), with a foil
// that the scattered 4He cannot cross, nothing at all (not even at 0 keV: the calibration here
// starts at 0 keV, so no cut-off hides particles that the foil stops).
TEST_F(ErdaRun, ScatteredBeamAndTheRangeFoil) {
    const Stopping& S = stopping();
    const double alpha = 75.0 * deg, phi = 30.0 * deg, e0 = 2000.0, gain = 2.0;
    const double k_si = scattering_factor(m_4he, m_si, phi);
    // Behind the film on the way in, through it again on the way out (beta = alpha here).
    const double e_si = S.after(2, m_4he, polyethylene,
                                k_si * S.after(2, m_4he, polyethylene, e0, film / std::cos(alpha)),
                                film / std::cos(alpha));
    for (const Foil* f : {&mylar_10um, &aluminium_10um})
        ASSERT_EQ(S.after(2, m_4he, *f->material, k_si * e0, f->thickness), 0.0)
            << "the foil stops the scattered beam";

    struct Case {
        const char* name;
        const char* detected;
        Foil foil;
    } cases[] = {
        {"recoils, no foil", "1H", no_foil},
        {"scattered beam, no foil", "4He", no_foil},
        {"scattered beam, 10 um Mylar", "4He", mylar_10um},
        {"scattered beam, 10 um Al", "4He", aluminium_10um},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r;
        const Spectrum s = simulate({helium, e0, 75.0, 30.0, 75.0, gain, c.foil, c.detected}, r);
        ASSERT_EQ(r.status, 0) << r.output;
        ASSERT_EQ(s.size(), 1024u) << r.output;
        if (std::string(c.detected) == "1H") {
            // Nothing of the scattered beam: the recoils below 1 MeV are all there is.
            EXPECT_EQ(window(s, gain, 1100.0, 2048.0).sum, 0.0);
            EXPECT_GT(window(s, gain, 900.0, 1000.0).sum, 0.0);
            continue;
        }
        if (c.foil.material) {
            EXPECT_EQ(total(s), 0.0) << "counts in channel 1: " << s.at(1);
            continue;
        }
        // Silicon: the edge at half its height within a channel, nothing 30 keV above it.
        const int ch_edge = int(channel_of(e_si, gain));
        double plateau = 0.0;
        for (int ch = ch_edge - 20; ch < ch_edge - 10; ++ch) plateau += s.at(ch) / 10.0;
        ASSERT_GT(plateau, 0.0);
        int half = ch_edge - 10;
        while (half < ch_edge + 20 && s.at(half + 1) > 0.5 * plateau) ++half;
        const double y0 = s.at(half), y1 = s.at(half + 1);
        const double at_half = half + (y0 - 0.5 * plateau) / (y0 - y1);
        EXPECT_NEAR(at_half, channel_of(e_si, gain), 1.0) << "silicon edge";
        EXPECT_LT(s.at(int(channel_of(e_si + 30.0, gain))), 0.01 * plateau);
    }
}

}  // namespace
}  // namespace vyk
