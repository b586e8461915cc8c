/*
 * Turns a beam, a layered sample and a detector geometry into a depth table of energies and
 * spreads, and supplies the text and file helpers for the two programs that print it. load_data
 * must run first, because it fills the file-wide symbols, masses and Chu table that the other
 * functions only read. depth_rows then carries one beam track downwards step by step and, at each
 * depth, starts a new track for the detected particle, which travel takes back to the surface and
 * through the foil. Spreads are held as variances throughout, so independent parts simply add;
 * they become FWHMs only when a row is filled.
 */
#include "depth_standin.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/output_file.hpp"
#include "stopping/chu_coefficients.hpp"
#include "stopping/scoef_tables.hpp"
#include "stopping/straggling.hpp"
#include "stopping/zbl_stopping.hpp"
#include "util/farray.hpp"

namespace standin {

namespace {

constexpr double pi = 3.14159265358979323846;
// 2 sqrt(2 ln 2), the ratio of FWHM to standard deviation of a Gaussian.
constexpr double fwhm_per_sigma = 2.35482;
constexpr double e2_kev_cm = 1.439964e-10;  // e²/(4 pi eps0)
constexpr double bohr_radius_cm = 0.52917721e-8;

// Both tables are indexed directly by atomic number, 1 to 92; slot 0 stays unused.
std::vector<std::string> symbols(93);
std::vector<double> masses(93, 0.0);
vyk::FArray<float, 2> chucoef;

std::string data_file(const char* name) { return std::string(VYK_TARSEL) + "/" + name; }

std::string lower(std::string s) {
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char may hold.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Stopping (keV per 1e15 at/cm²) of ion (z, m) in the mix at E.
double stopping(int z, double m, const std::vector<Component>& mix, double e) {
    if (e <= 0.0) return 0.0;
    double s = 0.0;
    for (const Component& c : mix) {
        const vyk::IonTarget it{z, static_cast<float>(m), c.z, static_cast<float>(c.mass)};
        const float E = static_cast<float>(e);
        s += c.fraction * (vyk::electronic_stopping_zbl00(it, E) + vyk::nuclear_stopping_zbl(it, E));
    }
    return s / 1000.0;
}

// The factor of the corrected straggling model at E for ion (z, m) in element z2.
double correction(int z, double m, int z2, double e) {
    const vyk::IonTarget it{z, static_cast<float>(m), z2, 0.0f};
    const float x = static_cast<float>(e / m);
    const float zeta = vyk::zeta_zbl00(it, x);
    // x is in keV per mass unit; the Chu and Yang fits are called with a thousandth of it, in MeV
    // per mass unit.
    const float u = x / 1000.0f;
    return zeta * zeta * vyk::chu_factor(z2, u, chucoef) + vyk::yang_correlation(u, z, z2);
}

// A particle followed through the sample between two depths (cm along the normal).
struct Track {
    int z;
    double m;
    double e;        // keV
    double var = 0;  // straggling variance, keV²
    double ms = 0;   // projected angular variance, rad²
};

// Moves t from depth `from` to depth `to` through the layers, with path factor f (path per
// unit of depth), in substeps of at most `sub` cm of depth.
void travel(Track& t, const std::vector<Layer>& layers, double from, double to, double f, double sub,
            bool corrections) {
    const double dir = to >= from ? 1.0 : -1.0;
    double x = from;
    while ((to - x) * dir > 1e-30 && t.e > 0.0) {
        // The layer at x, in the direction of travel.
        double top = 0.0;
        const Layer* L = nullptr;
        for (const Layer& l : layers) {
            const double bottom = top + l.thickness;
            // The half-open test picks the layer ahead of the particle. With layers 0 to 2 and 2
            // to 5, a particle at x = 2 is in the second when going down and in the first when
            // going up; otherwise it would get a zero-length step and never advance.
            if (dir > 0 ? (x >= top && x < bottom) : (x > top && x <= bottom)) {
                L = &l;
                break;
            }
            top = bottom;
        }
        if (!L) return;
        const double end = dir > 0 ? std::min(to, top + L->thickness) : std::max(to, top);
        // Rounding up keeps substeps no longer than sub: a distance of 10 with sub 4 gives 3 steps
        // of 3.33. Each stretch ends at a layer boundary, so a substep never mixes two materials.
        const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(end - x) / sub)));
        const double dx = (end - x) / n;
        const double da = L->density * std::fabs(dx) * f;  // at/cm² per substep
        for (int i = 0; i < n && t.e > 0.0; ++i) {
            const double s1 = stopping(t.z, t.m, L->components, t.e);
            // Midpoint rule: the stopping at the start estimates the energy halfway, and the
            // stopping there gives the loss of the whole substep. Stopping is per 1e15 at/cm², so
            // da = 5e16 counts as 50 units; at 0.05 keV each, em lies 1.25 keV below t.e.
            const double em = t.e - 0.5 * s1 * da / 1e15;
            const double s2 = stopping(t.z, t.m, L->components, std::max(em, 0.0));
            double strag = 0.0;
            for (const Component& c : L->components) {
                const double k = corrections ? correction(t.z, t.m, c.z, std::max(em, 0.0)) : 1.0;
                strag += c.fraction * k * vyk::bohr_straggling_constant * t.z * t.z * c.z;
            }
            // The Bohr constant is per 1e18 at/cm², unlike the stopping, hence the different
            // divisor.
            t.var += strag * da / 1e18;
            // The floor on the energy keeps ms_variance from dividing by zero when the particle
            // stops within the substep.
            t.ms += ms_variance(t.z, std::max(em, 1e-3), L->components, da);
            t.e -= s2 * da / 1e15;
        }
        x = end;
    }
    t.e = std::max(t.e, 0.0);
}

// Energy of the detected particle after the reaction at beam energy E.
double kinematics(const Setup& s, double e) {
    const double m1 = s.m1, m2 = s.target_mass, m3 = s.m2, m4 = m1 + m2 - m3;
    const double c = std::cos(s.theta * pi / 180.0);
    const double a = std::sqrt(m1 * m3 * e) * c;
    const double d = m1 * m3 * e * c * c + (m4 + m3) * (m4 * s.q + (m4 - m1) * e);
    // A negative root means the reaction cannot occur at this energy and angle. For m1 = m3 = 4,
    // m2 = 12, Q = 0 and 90 degrees, the formula gives (12 - 4) / 16, half the beam energy.
    if (d < 0.0 || m3 + m4 <= 0.0) return 0.0;
    const double r = (a + std::sqrt(d)) / (m3 + m4);
    return r > 0.0 ? r * r : 0.0;
}

// Angle of the outgoing path to the surface normal, radians.
double exit_normal_angle(const Setup& s) {
    // a is the beam's tilt from the normal. At incidence 80 and theta 170, a is 10 degrees: the
    // in-plane case gives an exit angle of 0, while Cornell, with the tilt out of the scattering
    // plane, gives acos(cos² 10°), about 14 degrees.
    const double a = (90.0 - s.incidence) * pi / 180.0;
    const double th = s.theta * pi / 180.0;
    if (s.position == Position::cornell) return std::acos(std::cos(a) * -std::cos(th));
    if (s.theta <= 180.0) return std::fabs(pi - th - a);
    return std::fabs(th - pi + a);
}

}  // namespace

void load_data() {
    vyk::ScoefNeed need;
    need.zbl00_model = true;
    vyk::read_scoef_files(data_file("scoef.95a"), data_file("scoef.95b"), need);
    chucoef.allocate("chucoef", 4, 92);
    vyk::fill_chu_coefficients(chucoef);

    std::ifstream names(data_file("isotopes.dat"));
    std::string line;
    std::getline(names, line);  // header
    for (int z = 1; z <= 92 && std::getline(names, line); ++z) {
        // Takes the text after the last tab; without a tab, npos + 1 wraps to 0 and the whole line
        // is used.
        std::istringstream is(line.substr(line.rfind('\t') + 1));
        is >> symbols[static_cast<std::size_t>(z)];
    }
    std::ifstream iso(data_file("rbssimnew.dat"));
    for (int z = 1; z <= 92; ++z) {
        int zz = 0, n = 0;
        if (!(iso >> zz >> n) || zz != z || n < 1) throw std::runtime_error("rbssimnew.dat cannot be read");
        std::vector<double> ab(static_cast<std::size_t>(n)), ms(static_cast<std::size_t>(n));
        for (double& a : ab) iso >> a;
        for (double& m : ms) iso >> m;
        if (!iso) throw std::runtime_error("rbssimnew.dat ends early");
        double s = 0.0;
        // The sum is not divided by the total abundance, so the file's abundances must be
        // fractions adding up to 1.
        for (std::size_t i = 0; i < ab.size(); ++i) s += ab[i] * ms[i];
        masses[static_cast<std::size_t>(z)] = s;
    }
    if (symbols[92].empty()) throw std::runtime_error("isotopes.dat cannot be read");
}

int atomic_number(const std::string& symbol) {
    const std::string s = lower(symbol);
    for (int z = 1; z <= 92; ++z)
        if (lower(symbols[static_cast<std::size_t>(z)]) == s) return z;
    return 0;
}

double natural_mass(int z) { return z >= 1 && z <= 92 ? masses[static_cast<std::size_t>(z)] : 0.0; }

double ms_variance(int z1, double e_kev, const std::vector<Component>& mix, double areal) {
    double v = 0.0;
    for (const Component& c : mix) {
        // e_kev must be above zero. Here areal is in plain at/cm², whereas bohr_variance takes it
        // in units of 1e18.
        const double b = z1 * c.z * e2_kev_cm / e_kev;
        const double a = 0.8853 * bohr_radius_cm / (std::pow(z1, 0.23) + std::pow(c.z, 0.23));
        v += c.fraction * pi * b * b * std::max(std::log(a / b), 1.0);
    }
    return v * areal;
}

double bohr_variance(int z1, const std::vector<Component>& mix, double areal) {
    double v = 0.0;
    for (const Component& c : mix) v += c.fraction * vyk::bohr_straggling_constant * z1 * z1 * c.z;
    return v * areal;
}

std::vector<Row> depth_rows(const Setup& s) {
    std::vector<Row> rows;
    double total = 0.0;
    for (const Layer& l : s.sample) total += l.thickness;
    // Written as a negated comparison so that NaN is rejected too.
    if (!(s.step > 0.0)) throw std::runtime_error("the iteration step is not positive");
    if (!(s.incidence > 0.0)) throw std::runtime_error("the beam does not enter the sample");
    // Path per unit of depth: at 30 degrees to the surface the beam covers 2 cm for each cm of
    // depth.
    const double f_in = 1.0 / std::sin(s.incidence * pi / 180.0);
    const double beta = exit_normal_angle(s);
    // Near grazing exit the path factor grows without bound, and a negative cosine would mean
    // leaving through the back.
    if (!(std::cos(beta) > 1e-6)) throw std::runtime_error("the detected particles do not leave the sample");
    const double f_out = 1.0 / std::cos(beta);
    const double sub = s.step / 8.0;
    const double foil_thickness = s.foil.empty() ? 0.0 : s.foil.front().thickness;

    Track beam{s.z1, s.m1, s.e0};
    beam.var = std::pow(s.beam_fwhm / fwhm_per_sigma, 2.0);
    const double beam_var0 = beam.var;
    double areal = 0.0;
    for (int k = 0; k < 100000; ++k) {
        const double x = k * s.step;
        if (k > 0) {
            // The atoms per cm² between the last row and this one.
            double top = 0.0;
            for (const Layer& l : s.sample) {
                // Overlap of each layer with the last step: for a step from 4 to 8 across layers 0
                // to 5 and 5 to 10, the lengths are 1 and 3.
                const double lo = std::max(top, x - s.step), hi = std::min(top + l.thickness, x);
                if (hi > lo) areal += l.density * (hi - lo) / 1e15;
                top += l.thickness;
            }
            // The beam keeps its state between rows, so only the newest step is added.
            travel(beam, s.sample, x - s.step, x, f_in, sub, s.corrections);
        }
        if (x > total + 1e-30 || x > s.max_depth || beam.e < s.threshold) break;

        const double e3 = kinematics(s, beam.e);
        // Central difference over 1 keV: how strongly a shift in beam energy moves the detected
        // energy.
        const double slope = (kinematics(s, beam.e + 0.5) - kinematics(s, beam.e - 0.5)) / 1.0;
        Track out{s.z2, s.m2, e3};
        travel(out, s.sample, x, 0.0, f_out, sub, s.corrections);
        // Saved before the foil, so that the foil's straggling can be separated below and its
        // scattering stays out of the exit angle.
        const double var_out = out.var, ms_out = out.ms;
        if (foil_thickness > 0.0) travel(out, s.foil, 0.0, foil_thickness, 1.0, foil_thickness / 50.0, s.corrections);
        if (out.e < s.threshold) break;

        Row r;
        r.depth_nm = x * 1e7;
        r.areal = areal;
        r.beam_energy = beam.e;
        r.beam_fwhm = fwhm_per_sigma * std::sqrt(beam.var);
        r.detected = out.e;
        const double det_var = std::pow(s.detector_fwhm / fwhm_per_sigma, 2.0);
        // The beam's variance is scaled by the slope squared: slope 0.5 turns 100 keV² into 25
        // keV² before the other parts are added.
        r.detected_fwhm = fwhm_per_sigma * std::sqrt(slope * slope * beam.var + out.var + det_var);
        r.straggle_in = fwhm_per_sigma * std::sqrt(std::max(beam.var - beam_var0, 0.0));
        r.straggle_out = fwhm_per_sigma * std::sqrt(var_out);
        r.foil_fwhm = fwhm_per_sigma * std::sqrt(std::max(out.var - var_out, 0.0));
        r.beam_angle = fwhm_per_sigma * std::sqrt(beam.ms) * 180.0 / pi;
        r.exit_angle = fwhm_per_sigma * std::sqrt(ms_out) * 180.0 / pi;
        rows.push_back(r);
        if (rows.size() >= 1000) break;
    }
    return rows;
}

void fail(const std::string& what) { throw std::runtime_error(what); }

std::string trimmed(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// Commas count as blanks, and reading stops after n numbers or at the first text that is not one.
// Anything after the nth number is ignored; on false, v holds those found so far.
bool numbers(const std::string& line, std::vector<double>& v, std::size_t n) {
    std::string t = line;
    std::replace(t.begin(), t.end(), ',', ' ');
    std::istringstream is(t);
    v.clear();
    for (double x; v.size() < n && is >> x;) v.push_back(x);
    return v.size() >= n;
}

void write_file(const std::string& path, const std::string& text) {
    // Replaced whole through the output primitive, never written in place.
    vyk::platform::OutputFile o;
    // The steps short-circuit, so commit runs only after the whole text has been written.
    if (!o.open(path, vyk::platform::OutputMode::replace) || !o.write(text) || !o.commit())
        throw std::runtime_error("cannot write " + path + " (" + std::strerror(errno) + ")");
}

}  // namespace standin
