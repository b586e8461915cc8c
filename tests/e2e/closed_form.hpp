// Closed-form RBS of 4He beams from published constants, for end-to-end checks of the simulated
// spectra: kinematic factor, screened Rutherford cross section, ZBL2000 stopping of 4He from the
// reference coefficient tables, the points of a tabulated cross section, and the reader of the
// written spectrum files.
#pragma once

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "stopping/scoef_tables.hpp"
#include "stopping/zbl_stopping.hpp"

namespace vyk::closed_form {

constexpr double pi = 3.14159265358979323846;
constexpr double e2_mev_fm = 1.43996448;  // e^2/(4 pi eps0), MeV fm
constexpr double m_he = 4.002602;         // standard atomic weights (u)
constexpr double m_au = 196.966570;
constexpr double m_si = 28.0855;
constexpr double z_he = 2.0;
// Counts per uC msr mb 1e15 at/cm2: 1e-6 C / e * 1e-3 sr * 1e-27 cm2 * 1e15 cm-2.
constexpr double yield_unit = 6.2415091e-3;

inline double kinematic_factor(double m2, double theta) {
    const double x = m_he / m2, s = std::sin(theta), c = std::cos(theta);
    const double r = (std::sqrt(1.0 - x * x * s * s) + x * c) / (1.0 + x);
    return r * r;
}

inline double radians(double deg) { return deg * pi / 180.0; }

// A number as the input files take it (up to 10 significant digits).
inline std::string number(double x) {
    std::ostringstream s;
    s.precision(10);
    s << x;
    return s.str();
}

// Rutherford cross section of 4He in the laboratory frame, mb/sr.
inline double rutherford(double z2, double m2, double e_kev, double theta) {
    const double x = m_he / m2, s = std::sin(theta), c = std::cos(theta);
    const double root = std::sqrt(1.0 - x * x * s * s);
    const double a = z_he * z2 * e2_mev_fm / (4.0 * e_kev / 1000.0);  // fm
    return 10.0 * a * a * 4.0 / std::pow(s, 4) * (root + c) * (root + c) / root;
}

// The Rutherford cross section times Andersen's screening correction (Phys. Rev. A 21 (1980)
// 1891; centre-of-mass energy and angle).
inline double screened_rutherford(double z2, double m2, double e_kev, double theta) {
    const double x = m_he / m2, s = std::sin(theta);
    const double v1 = 0.04873 * z_he * z2 *
                      std::sqrt(std::pow(z_he, 2.0 / 3.0) + std::pow(z2, 2.0 / 3.0));  // keV
    const double r = v1 / (e_kev * m2 / (m_he + m2));
    const double theta_cm = theta + std::asin(x * s);
    const double d = 1.0 + r + std::pow(0.5 * r / std::sin(theta_cm / 2.0), 2.0);
    return rutherford(z2, m2, e_kev, theta) * (1.0 + 0.5 * r) * (1.0 + 0.5 * r) / (d * d);
}

// Stopping of 4He (keV per 1e15 at/cm2): the ZBL2000 electronic stopping from the reference
// coefficient tables plus the universal nuclear stopping. Both formulas are checked against
// published stopping by the stopping tests; here they only feed the closed-form yields.
class HeliumStopping {
public:
    HeliumStopping() {
        ScoefNeed need;
        need.zbl00_model = true;
        const std::string folder = std::string(VYK_REFERENCE_DATA) + "/stopping/";
        read_scoef_files(folder + "SCOEF.95A", folder + "SCOEF.95B", need);
    }
    double operator()(int z2, double m2, double e_kev) const {
        const IonTarget it{2, static_cast<float>(m_he), z2, static_cast<float>(m2)};
        const float e = static_cast<float>(e_kev);
        return (electronic_stopping_zbl00(it, e) + nuclear_stopping_zbl(it, e)) / 1000.0;
    }
    // Energy after a path of `length` (1e15 at/cm2) through element z2, in 100 steps.
    double after(int z2, double m2, double e_kev, double length) const {
        for (int i = 0; i < 100; ++i) e_kev -= (*this)(z2, m2, e_kev) * length / 100.0;
        return e_kev;
    }
};

// The points (energy, value) of a cross-section file in R33 form: the lines after "Data:" up
// to "EndData:", each "energy, energy error, value, ..." with blanks or commas between.
struct TabulatedCrossSection {
    std::vector<std::pair<double, double>> points;
    // Linear between the points; NaN outside them.
    double at(double e) const {
        for (std::size_t i = 1; i < points.size(); ++i)
            if (points[i].first >= e && points[i - 1].first <= e) {
                const auto [e0, s0] = points[i - 1];
                const auto [e1, s1] = points[i];
                return s0 + (s1 - s0) * (e - e0) / (e1 - e0);
            }
        return std::nan("");
    }
};

inline TabulatedCrossSection read_r33_points(const std::string& path) {
    TabulatedCrossSection t;
    std::ifstream in(path);
    std::string line;
    bool data = false;
    while (std::getline(in, line)) {
        if (line.rfind("Data:", 0) == 0) {
            data = true;
            continue;
        }
        if (line.rfind("EndData:", 0) == 0) break;
        if (!data) continue;
        for (char& c : line)
            if (c == ',') c = ' ';
        std::istringstream is(line);
        double x, dx, v;
        if (is >> x >> dx >> v) t.points.emplace_back(x, v);
    }
    return t;
}

// Column `column` (1 = the first after the channel number) of a file of numbered channel lines,
// in file order, up to the first line that does not start with a channel number.
inline std::vector<double> read_columns(const std::string& p, int column) {
    std::vector<double> v;
    std::ifstream in(p);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream is(line);
        int ch = 0;
        if (!(is >> ch)) break;
        double x = 0.0;
        for (int k = 1; k <= column; ++k) is >> x;
        v.push_back(x);
    }
    return v;
}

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

inline Spectrum read_spectrum(const std::string& path) {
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

}  // namespace vyk::closed_form
