#include "xsection/screening_integral.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

namespace vyk {

namespace {

// A decimal constant of the program, stored in single precision and widened.
constexpr double sp(float f) { return static_cast<double>(f); }

constexpr long n_table = 500000;             // intervals of the potential table
constexpr double r_max = 10.0;               // table reach (Bohr radii)
constexpr double delta = 10.0 / 500000.0;    // table step (Bohr radii)
constexpr int n_quad = 1024;                 // positive half of a 2048-point Chebyshev rule
constexpr int n_impact = 500;                // impact parameters (j/500)^3, j = 1..500
constexpr int newton_cap = 5000;             // root search gives up here (never met in practice)
// Deflection falls monotonically with the impact parameter for these repulsive potentials:
// once the upper end of an interval lies clearly below the angle, no later interval holds it.
constexpr double monotone_margin = 1e-6;

const double pi_d = sp(3.14159265f);
const double hartree_ev = sp(27.21138f);

// Screening function at the table radii, filled lazily: an entry is computed the first time
// a call needs it and kept while the screening length and letter stay the same. Entries hold
// exactly the values a full rebuild would give.
struct PotentialTable {
    std::vector<double> phi;
    std::vector<double> lnphi;
    std::vector<std::uint32_t> stamp;
    std::uint32_t gen = 0;
    double a = -1.0;
    char letter = 0;

    void prepare(double a_new, char letter_new) {
        if (phi.empty()) {
            phi.assign(n_table + 1, 0.0);
            lnphi.assign(n_table + 1, 0.0);
            stamp.assign(n_table + 1, 0);
        }
        if (a_new == a && letter_new == letter && gen != 0) return;
        a = a_new;
        letter = letter_new;
        if (++gen == 0) {  // wrapped: forget every entry
            stamp.assign(n_table + 1, 0);
            gen = 1;
        }
    }
    void ensure(long i) {
        if (stamp[i] == gen) return;
        const double x = (static_cast<double>(i) * delta) / a;
        const double v = screening_function(letter, x);
        phi[i] = v;
        // A value that underflows to zero would give an infinite logarithm.
        lnphi[i] = std::log(v > 1e-300 ? v : 1e-300);
        stamp[i] = gen;
    }
};

PotentialTable& potential_table() {
    static PotentialTable t;
    return t;
}

struct Quadrature {
    double u[n_quad + 1];
    double w[n_quad + 1];
    Quadrature() {
        // Nodes cos((2n-1) pi/4096), weights (pi/2048) sin((2n-1) pi/4096), generated from the
        // first node by rotations through pi/2048.
        const double cr = 0.9999988234516364;      // cos(pi/2048)
        const double sr = 0.0015339802290061514;   // sin(pi/2048)
        double c = std::cos(pi_d / 4096.0);
        double s = std::sin(pi_d / 4096.0);
        for (int n = 1; n <= n_quad; ++n) {
            u[n] = c;
            w[n] = (pi_d / 2048.0) * s;
            const double cn = c * cr - s * sr;
            const double sn = s * cr + c * sr;
            c = cn;
            s = sn;
        }
    }
};

const Quadrature& quadrature() {
    static const Quadrature q;
    return q;
}

// Nearest integer of a non-negative value, ties away from zero.
inline long nint_pos(double q) {
    long s = static_cast<long>(q);
    if (q - static_cast<double>(s) >= 0.5) ++s;
    return s;
}

// Z1 Z2 phi(r)/r with phi interpolated linearly in its logarithm between the nearest node
// and the one above it.
inline double potential(PotentialTable& t, double zz, double r) {
    if (r > r_max) return 0.0;
    const long s = nint_pos(r / delta);
    if (s >= n_table) return 0.0;
    t.ensure(s);
    t.ensure(s + 1);
    const double f = (r - static_cast<double>(s) * delta) / delta;
    const double ph = std::exp(t.lnphi[s] + f * (t.lnphi[s + 1] - t.lnphi[s]));
    return zz / r * ph;
}

// Potential and its derivative (the derivative from the nodes, not interpolated).
inline void potential_and_slope(PotentialTable& t, double zz, double r, double& v, double& dv) {
    v = 0.0;
    dv = 0.0;
    if (r > r_max) return;
    const long s = nint_pos(r / delta);
    if (s >= n_table) return;
    t.ensure(s);
    t.ensure(s + 1);
    const double f = (r - static_cast<double>(s) * delta) / delta;
    const double ph = std::exp(t.lnphi[s] + f * (t.lnphi[s + 1] - t.lnphi[s]));
    v = zz / r * ph;
    dv = zz * (-t.phi[s] / (r * r) + (t.phi[s + 1] - t.phi[s]) / (r * delta));
}

// Distance of closest approach: root of g(r) = r^2 (1 - V/Ecm) - p^2 by Newton's method.
double closest_approach(PotentialTable& t, double zz, double ecm, double b0, double p) {
    double r = std::sqrt(b0 * b0 + p * p);
    double g_prev = 0.0;
    bool have_prev = false;
    for (int step = 1;; ++step) {
        double v, dv;
        potential_and_slope(t, zz, r, v, dv);
        const double g = r * r * (1.0 - v / ecm) - p * p;
        const double gp = 2.0 * r * (1.0 - v / ecm) - r * r * dv / ecm;
        if (gp == 0.0 || !std::isfinite(gp) || !std::isfinite(g)) break;
        double rn = r - g / gp;
        if (!(rn > 0.0)) rn = 0.5 * r;  // a step past the origin: halve instead
        const double rel = std::fabs((rn - r) / rn);
        r = rn;
        if (rel < 1e-14 && step > 10) break;
        if (step > 1000 && have_prev && ((g > 0.0) != (g_prev > 0.0))) break;
        if (step >= newton_cap) break;
        g_prev = g;
        have_prev = true;
    }
    return r;
}

}  // namespace

double screening_function(char letter, double x) {
    switch (letter) {
        case 'b':
            return std::exp(-x);
        case 'l':
            return sp(0.7466f) * std::exp(-sp(1.038f) * x) +
                   sp(0.2433f) * std::exp(-sp(0.3876f) * x) +
                   sp(0.01018f) * std::exp(-sp(0.206f) * x);
        case 'm':
            return sp(0.35f) * std::exp(-sp(0.3f) * x) + sp(0.55f) * std::exp(-sp(1.2f) * x) +
                   sp(0.10f) * std::exp(-6.0 * x);
        default:
            return sp(0.18175f) * std::exp(-sp(3.1998f) * x) +
                   sp(0.50986f) * std::exp(-sp(0.94229f) * x) +
                   sp(0.28022f) * std::exp(-sp(0.4029f) * x) +
                   sp(0.028171f) * std::exp(-sp(0.20162f) * x);
    }
}

double screening_length(char letter, int z1, int z2, float gamma2) {
    const double third = sp(1.0f / 3.0f);
    const double two_thirds = sp(2.0f / 3.0f);
    const double zz2 = static_cast<double>(z2);
    if (letter == 'b') return sp(0.8854f) / std::pow(zz2, third);
    const float g = gamma2 > 0.0f ? gamma2 : 0.0f;
    const double zz1 = static_cast<double>(z1);
    const double z1eff = static_cast<double>(std::sqrt(g)) * zz1;
    double n1 = zz1 - z1eff;
    if (n1 < 0.0) n1 = 0.0;  // an effective charge above the nuclear charge counts as bare
    return sp(0.8854f) / std::sqrt(std::pow(n1, two_thirds) + std::pow(zz2, two_thirds));
}

ScreeningIntegralResult screening_integral_ratio(int z1, double m1, int z2, double m2,
                                                 float gamma2, float energy, float angle,
                                                 char letter) {
    ScreeningIntegralResult res;
    if (energy == 0.0f) {
        res.ratio = 0.0f;
        res.covered = true;
        return res;
    }
    const double zz = static_cast<double>(z1) * static_cast<double>(z2);
    const double a = screening_length(letter, z1, z2, gamma2);
    PotentialTable& t = potential_table();
    t.prepare(a, letter);
    const Quadrature& q = quadrature();

    const double e_h = static_cast<double>(energy) * 1000.0 / hartree_ev;
    const double ecm = e_h * m2 / (m1 + m2);
    const double b0 = zz / ecm;
    const double r0_ruth = (zz / (4.0 * ecm)) * (zz / (4.0 * ecm));
    const double ang = static_cast<double>(angle);

    double p_prev = 0.0;
    double th_prev = pi_d;
    double ratio = 1.0;
    bool found = false;
    for (int j = 1; j <= n_impact; ++j) {
        if (th_prev < ang - monotone_margin) break;
        const double pj = static_cast<double>(j) / n_impact;
        const double p = pj * pj * pj;
        const double r0 = closest_approach(t, zz, ecm, b0, p);
        double sum = 0.0;
        for (int n = 1; n <= n_quad; ++n) {
            const double u = q.u[n];
            const double pu = p * u;
            const double den = (r0 + pu) * (r0 - pu) - r0 * r0 * potential(t, zz, r0 / u) / ecm;
            if (den > 0.0) sum += q.w[n] / std::sqrt(den);
        }
        const double th = pi_d - 2.0 * p * sum;
        if (th <= ang && ang <= th_prev && th_prev != th) {
            const double thm = sp(0.6f) * 2.0 / (1.0 / th_prev + 1.0 / th) +
                               sp(0.2f) * (th_prev + th);
            const double dsig =
                std::fabs((p - p_prev) * ((p_prev + p) / 2.0 / std::sin(thm)) / (th_prev - th));
            const double s2 = std::sin(thm / 2.0);
            const double s4 = s2 * s2 * s2 * s2;
            ratio = dsig / (r0_ruth / s4);
            found = true;
        }
        p_prev = p;
        th_prev = th;
    }
    res.covered = found;
    res.ratio = found ? static_cast<float>(ratio) : 1.0f;
    return res;
}

}  // namespace vyk
