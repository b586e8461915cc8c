// The double-scattering tail of a thick gold target against a two-collision yield computed here,
// independently of the program: 1 MeV 4He at normal incidence, detector at 165 degrees (exit
// 15 degrees from the normal), two straight-line collisions each deflecting by more than the
// 20 degree cut-off, screened Rutherford cross sections and ZBL stopping. The program's ratio of
// double to single scattering, band by band, is compared with the same ratio of the yields
// computed here, which cancels the charge and the detector's solid angle.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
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

constexpr double e0 = 1000.0;            // keV
constexpr double theta_det = 165.0;      // scattering angle of the detector, degrees
constexpr double cutoff_deg = 20.0;      // both collisions deflect by more than this
constexpr double e_lim = 5.0;            // detection limit: five 1 keV channels
constexpr int nbins = 1024;              // 1 keV channels, offset 0: channel c holds (c - 1, c] keV

// Range of 4He in gold (1e15 at/cm2) as a function of energy from the ZBL stopping, and its
// inverse, so that the energy after any straight path is one look-up: E(s) = R^-1(R(E) - s).
class GoldRange {
public:
    GoldRange() {
        const HeliumStopping stopping;
        // Forward table uniform in ln E. Below the first point the electronic stopping goes as
        // sqrt(E), whose range is 2 E / S.
        const double l0 = std::log(e_lo), l1 = std::log(e_hi);
        dl_ = (l1 - l0) / (n - 1);
        std::vector<double> r(n);
        auto integrand = [&](double le) {  // dR/d ln E = E / S(E)
            const double e = std::exp(le);
            return e / stopping(79, m_au, e);
        };
        r[0] = 2.0 * e_lo / stopping(79, m_au, e_lo);
        for (int i = 1; i < n; ++i) {
            const double a = l0 + (i - 1) * dl_;
            // Simpson's rule over each step.
            r[i] = r[i - 1] + dl_ / 6.0 * (integrand(a) + 4.0 * integrand(a + 0.5 * dl_) + integrand(a + dl_));
        }
        for (int i = 0; i < n; ++i) ln_r_[i] = std::log(r[i]);
        // Inverse table uniform in ln R.
        lr0_ = ln_r_[0];
        dlr_ = (ln_r_[n - 1] - lr0_) / (n - 1);
        int k = 0;
        for (int i = 0; i < n; ++i) {
            const double lr = lr0_ + i * dlr_;
            while (k < n - 2 && ln_r_[k + 1] < lr) ++k;
            const double f = (lr - ln_r_[k]) / (ln_r_[k + 1] - ln_r_[k]);
            ln_e_[i] = l0 + (k + f) * dl_;
        }
    }
    double range(double e) const {
        if (e <= e_lo) return std::exp(ln_r_[0]) * e / e_lo;
        const double x = (std::log(e) - std::log(e_lo)) / dl_;
        const int i = std::min(n - 2, static_cast<int>(x));
        return std::exp(ln_r_[i] + (ln_r_[i + 1] - ln_r_[i]) * (x - i));
    }
    double energy(double r) const {
        if (r <= 0.0) return 0.0;
        const double x = (std::log(r) - lr0_) / dlr_;
        if (x <= 0.0) return e_lo * r / std::exp(lr0_);
        const int i = std::min(n - 2, static_cast<int>(x));
        return std::exp(ln_e_[i] + (ln_e_[i + 1] - ln_e_[i]) * (x - i));
    }
    // Energy after a straight path of `length` starting with `e` (0 once the particle stops).
    double after(double e, double length) const { return energy(range(e) - length); }

private:
    static constexpr int n = 4000;
    static constexpr double e_lo = 0.1, e_hi = 1100.0;
    double dl_ = 0.0, lr0_ = 0.0, dlr_ = 0.0;
    std::array<double, n> ln_r_{}, ln_e_{};
};

// Gauss-Legendre nodes and weights on [0, 1].
struct Gauss {
    std::vector<double> x, w;
    explicit Gauss(int m) : x(size_t(m)), w(size_t(m)) {
        for (int i = 0; i < m; ++i) {
            double z = std::cos(pi * (i + 0.75) / (m + 0.5)), dp = 0.0;
            for (int it = 0; it < 100; ++it) {
                double p0 = 1.0, p1 = z;
                for (int k = 2; k <= m; ++k) {
                    const double p2 = ((2.0 * k - 1.0) * z * p1 - (k - 1.0) * p0) / k;
                    p0 = p1;
                    p1 = p2;
                }
                dp = m * (z * p1 - p0) / (z * z - 1.0);
                const double dz = p1 / dp;
                z -= dz;
                if (std::fabs(dz) < 1e-15) break;
            }
            x[size_t(i)] = 0.5 * (1.0 - z);
            w[size_t(i)] = 1.0 / ((1.0 - z * z) * dp * dp);
        }
    }
};

struct Vec {
    double x, y, z;
};
double dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Quadrature sizes of the independent calculation.
struct Resolution {
    int depths = 60;       // first-collision depths
    int azimuths = 12;     // over half a turn around the centre of a half-sphere
    int polar = 16;        // from the cut-off to the half-sphere's border, in ln psi
    double steps_per_e_fold = 24.0;  // points along the intermediate path per e-fold of energy
};

// Yields per 1 keV bin per beam particle and per unit of the detector's solid angle, in
// 1e15 at/cm2 mb/sr: the single scattering N sigma dx, and the double scattering
// N sigma1 dOmega dx N dl sigma2, where N dl sigma2 (1e15 at/cm2 times mb/sr) is 1e-12 per sr.
struct Yields {
    std::vector<double> single = std::vector<double>(nbins + 1, 0.0);
    std::vector<double> twice = std::vector<double>(nbins + 1, 0.0);
    double end_depth = 0.0, end_energy = 0.0;  // where the particle loss uses the beam up
};

void add_to_bin(std::vector<double>& spectrum, double e, double y) {
    if (!(e > 0.0)) return;
    const int c = static_cast<int>(std::ceil(e));
    if (c >= 1 && c <= nbins) spectrum[size_t(c)] += y;
}

Yields independent_yields(const GoldRange& gold, const Resolution& res) {
    Yields out;
    const double cut = radians(cutoff_deg);
    const double exit_tilt = pi - radians(theta_det);  // exit angle from the outward normal
    const double cos_exit = std::cos(exit_tilt);
    const double k_det = kinematic_factor(m_au, radians(theta_det));
    // z: outward normal. The beam runs along -z; the detector direction lies in the x-z plane.
    const Vec beam{0.0, 0.0, -1.0};
    const Vec det{std::sin(exit_tilt), 0.0, cos_exit};

    // Particle loss: every beam particle that a collision turns by more than the cut-off is
    // lost, with the unscreened Rutherford cross section integrated over that part of the
    // sphere (mb at 1 MeV, scaling as 1/E^2), as the program does; the beam is thinned
    // linearly and ends where nothing is left.
    double sigma_loss_1mev = 0.0;
    {
        const Gauss g(64);
        const double a = std::log(cut), b = std::log(pi);
        for (size_t i = 0; i < g.x.size(); ++i) {
            const double psi = std::exp(a + (b - a) * g.x[i]);
            sigma_loss_1mev += g.w[i] * (b - a) * psi * 2.0 * pi * std::sin(psi) * rutherford(79, m_au, 1000.0, psi);
        }
    }
    // Beam particles lost per 1e15 at/cm2 at the energy e.
    auto loss_rate = [&](double e) { return 1e-12 * sigma_loss_1mev * (1000.0 / e) * (1000.0 / e); };
    // Depth of the beam's end: survival 1 - int N sigma dx = 0 (or the end of its range), in
    // steps of 1e15 at/cm2.
    {
        double lost = 0.0, x = 0.0;
        const double range0 = gold.range(e0);
        for (;; x += 1.0) {
            const double e = gold.after(e0, x + 0.5);
            if (!(e > e_lim) || x >= range0) break;
            const double d = loss_rate(e);
            if (lost + d >= 1.0) {
                x += (1.0 - lost) / d;
                break;
            }
            lost += d;
        }
        out.end_depth = x;
        out.end_energy = gold.after(e0, x);
    }

    // Single scattering: N sigma(E1, 165) dx1 into the bin of the exit energy, down to the end
    // of the beam's range (no particle loss), 1e15 at/cm2 steps of 0.25.
    {
        const double range0 = gold.range(e0);
        const double h = 0.25;
        for (double x = 0.5 * h; x < range0; x += h) {
            const double e1 = gold.after(e0, x);
            if (!(e1 > 0.0)) break;
            const double e3 = gold.after(k_det * e1, x / cos_exit);
            add_to_bin(out.single, e3, screened_rutherford(79, m_au, e1, radians(theta_det)) * h);
        }
    }

    // Double scattering. The sphere of intermediate directions is split by the plane that
    // bisects the beam and detector directions: the half around the detector direction is
    // integrated in polar coordinates centred on it (psi2 from the cut-off), the half around
    // the beam direction in coordinates centred on the beam (psi1 from the cut-off), so that
    // the steep rise of each cross section at the edge of its cut-off cone is resolved. Each
    // cone lies wholly in its own half. Both halves are symmetric about the scattering plane:
    // the azimuth runs over half a turn, counted twice.
    struct Direction {
        Vec n;
        double weight;  // solid angle, sr
    };
    std::vector<Direction> dirs;
    {
        const Gauss ga(res.azimuths), gp(res.polar);
        for (int half = 0; half < 2; ++half) {
            const Vec c = half == 0 ? det : beam;    // centre of the half
            const Vec o = half == 0 ? beam : det;    // the other centre
            const double co = dot(c, o);
            // e1: unit vector normal to c towards o; e2 = c x e1.
            Vec e1{o.x - co * c.x, o.y - co * c.y, o.z - co * c.z};
            const double ne = std::sqrt(dot(e1, e1));
            e1 = {e1.x / ne, e1.y / ne, e1.z / ne};
            const Vec e2{c.y * e1.z - c.z * e1.y, c.z * e1.x - c.x * e1.z, c.x * e1.y - c.y * e1.x};
            const double oe = dot(o, e1);
            for (size_t ia = 0; ia < ga.x.size(); ++ia) {
                const double chi = pi * ga.x[ia];
                // Border of the half: n.c = n.o, i.e. cos psi (1 - c.o) = sin psi cos chi (o.e1).
                const double psi_max = std::atan2(1.0 - co, oe * std::cos(chi));
                const double a = std::log(cut), b = std::log(psi_max);
                for (size_t ip = 0; ip < gp.x.size(); ++ip) {
                    const double psi = std::exp(a + (b - a) * gp.x[ip]);
                    const double s = std::sin(psi), cpsi = std::cos(psi);
                    const Vec n{cpsi * c.x + s * (std::cos(chi) * e1.x + std::sin(chi) * e2.x),
                                cpsi * c.y + s * (std::cos(chi) * e1.y + std::sin(chi) * e2.y),
                                cpsi * c.z + s * (std::cos(chi) * e1.z + std::sin(chi) * e2.z)};
                    const double w = 2.0 * pi * ga.w[ia] * (b - a) * gp.w[ip] * psi * s;
                    dirs.push_back({n, w});
                }
            }
        }
    }

    // First-collision depths: midpoints of equal steps down to the beam's end.
    const double hx = out.end_depth / res.depths;
    double lost = 0.0;
    for (int ix = 0; ix < res.depths; ++ix) {
        const double x1 = (ix + 0.5) * hx;
        const double e1 = gold.after(e0, x1);
        // Survival at x1: the loss over [0, x1] by the midpoint rule on a finer grid; the
        // second half of this step's loss comes before the next depth.
        auto lose_half_step = [&](double xa) {
            constexpr int sub = 8;
            const double h = 0.5 * hx / sub;
            for (int k = 0; k < sub; ++k) {
                const double e = gold.after(e0, xa + (k + 0.5) * h);
                if (e > 0.0) lost += loss_rate(e) * h;
            }
        };
        lose_half_step(ix * hx);
        const double survival = std::max(0.0, 1.0 - lost);
        lose_half_step(x1);
        if (!(survival > 0.0) || !(e1 > e_lim)) continue;
        for (const Direction& d : dirs) {
            const double psi1 = std::acos(std::clamp(dot(d.n, beam), -1.0, 1.0));
            const double psi2 = std::acos(std::clamp(dot(d.n, det), -1.0, 1.0));
            const double first = survival * hx * screened_rutherford(79, m_au, e1, psi1) * d.weight;
            const double k2 = kinematic_factor(m_au, psi2);
            const double e_start = kinematic_factor(m_au, psi1) * e1;
            if (!(e_start > e_lim)) continue;
            // The path runs until the particle falls to the detection limit or, outwards, until
            // it reaches the surface.
            const double cos_n = d.n.z;  // > 0: outwards
            const double r_start = gold.range(e_start);
            double l_max = r_start - gold.range(e_lim);
            if (cos_n > 0.0) l_max = std::min(l_max, x1 / cos_n);
            if (!(l_max > 0.0)) continue;
            const double e_end = gold.energy(r_start - l_max);
            // Points along the path uniform in ln E2; each step's second collisions at its mid
            // energy, the step's path length from the range.
            const int m = std::max(6, static_cast<int>(std::ceil(res.steps_per_e_fold * std::log(e_start / e_end))));
            double l_prev = 0.0;
            for (int i = 1; i <= m; ++i) {
                const double e_b = e_start * std::pow(e_end / e_start, double(i) / m);
                const double l_b = i == m ? l_max : r_start - gold.range(e_b);
                const double e_mid = e_start * std::pow(e_end / e_start, (i - 0.5) / m);
                const double l_mid = r_start - gold.range(e_mid);
                const double depth = x1 - l_mid * cos_n;
                const double e3 = gold.after(k2 * e_mid, std::max(0.0, depth) / cos_exit);
                // N dl sigma2: 1e15 at/cm2 times mb/sr is 1e-12 per sr. A particle that leaves
                // with no more than the detection limit is not counted.
                if (e3 > e_lim)
                    add_to_bin(out.twice, e3,
                               first * 1e-12 * (l_b - l_prev) * screened_rutherford(79, m_au, e_mid, psi2));
                l_prev = l_b;
            }
        }
    }
    return out;
}

// Spectrum smoothed with a Gaussian detector response of the given FWHM (channels); what it
// spreads outside the spectrum is lost. The program smooths its double scattering with a width
// that falls linearly from three times the FWHM at the first channel to once at the last
// (widening), and never narrower than one channel: the same here when asked for.
std::vector<double> smoothed(const std::vector<double>& s, double fwhm_channels, bool widening) {
    std::vector<double> out(s.size(), 0.0);
    const int n = int(s.size()) - 1;
    for (int c = 1; c <= n; ++c) {
        if (s[size_t(c)] == 0.0) continue;
        const double f = widening ? 3.0 - 2.0 * (c - 1) / double(n - 1) : 1.0;
        double sigma = f * fwhm_channels / (2.0 * std::sqrt(2.0 * std::log(2.0)));
        if (widening) sigma = std::max(sigma, 1.0);
        const int reach = static_cast<int>(5.0 * sigma) + 1;
        double norm = 0.0;
        for (int d = -reach; d <= reach; ++d) norm += std::exp(-0.5 * d * d / (sigma * sigma));
        for (int d = -reach; d <= reach; ++d)
            if (c + d >= 1 && c + d <= n)
                out[size_t(c + d)] += s[size_t(c)] * std::exp(-0.5 * d * d / (sigma * sigma)) / norm;
    }
    return out;
}

double band_sum(const std::vector<double>& s, int lo, int hi) {
    double t = 0.0;
    for (int c = lo; c <= hi && c < int(s.size()); ++c) t += s[size_t(c)];
    return t;
}

// The program's thick-gold run, the detector's FWHM given: the double-scattering cache and the
// fitted-spectrum file, whose simulation is the single plus the double scattering.
struct ProgramSpectra {
    testing::Outcome outcome;
    std::vector<double> ds, ss;  // per 1 keV channel, index = channel
};

ProgramSpectra run_thick_gold(double fwhm) {
    testing::ScratchFolder dir{false, "vyk_e2e_dsmodel"};
    const fs::path fixtures = fs::path(VYK_FIXTURES) / "e2e_rbs";
    for (const char* f : {"rbs.spc", "zero.dat"}) fs::copy_file(fixtures / f, dir.path() / f);
    dir.write("film.str", "1 0\n2\nAu\n0 0\n0 0\nSi\n0 0\n0 0\n");
    dir.write("rbs.geo", "4\n\\ regions of interest\n1 1024\n4He 4He\n" + number(e0) + "\n" + number(fwhm) +
                             " 0\nI\n0 " + number(theta_det) + "\n1.0\n1 0\nds 1000 20 2 1\n");
    dir.write("vyk.prf", "1\n20000 1 0\n");
    ProgramSpectra p;
    p.outcome = testing::run_vyk(dir.path(), {"rbs.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"});
    if (p.outcome.status != 0) return p;
    const std::vector<double> ds = read_columns(dir.path() / "rbsds0101.dat", 1);
    p.ds.assign(nbins + 1, 0.0);
    for (size_t c = 1; c <= ds.size() && c <= size_t(nbins); ++c) p.ds[c] = ds[c - 1];
    const Spectrum total = read_spectrum(dir.file("rbsf0101.dat"));
    p.ss.assign(nbins + 1, 0.0);
    for (int c = 1; c <= nbins; ++c)
        if (total.rows.count(c)) p.ss[size_t(c)] = total.rows.at(c).second - p.ds[size_t(c)];
    return p;
}

// Thick gold (deeper than the beam's range), 1000 intermediate directions, coarseness 1, run
// with a detector FWHM of 1 keV (next to no smoothing) and of 15 keV. In every band from 6 keV
// to the edge the program's double/single ratio is 0.92 to 0.95 of the one computed here, the
// same in all bands: the program's direction cells at the edges of the cut-off cones converge
// from below (2000 directions give 0.93 to 0.96, 4000 directions with coarseness 0.5 give 0.96
// to 1.00). The single scattering is the program's in absolute counts.
TEST(DoubleScatteringModel, ThickGoldTailAgreesWithAnIndependentTwoCollisionIntegral) {
    const GoldRange gold;
    const Yields y = independent_yields(gold, Resolution{});
    std::cout << "the particle loss uses the beam up at "
              << y.end_depth << "e15 at/cm2, " << y.end_energy << " keV\n";
    // The quadrature resolves the cone edges: doubling every node count changes no band below
    // by more than 0.2 %. Its single scattering must be the program's in absolute counts too:
    // 10 uC msr (rbs.spc and the geometry's solid angle).
    const double counts = yield_unit * 10.0;

    struct Band {
        int lo, hi;  // channels
    };
    const Band bands[] = {{6, 15}, {16, 29}, {30, 60}, {61, 100}, {101, 208}, {209, 400}, {401, 890}};
    for (const double fwhm : {1.0, 15.0}) {
        const ProgramSpectra p = run_thick_gold(fwhm);
        ASSERT_EQ(p.outcome.status, 0) << p.outcome.output;
        const std::vector<double> i_ss = smoothed(y.single, fwhm, false), i_ds = smoothed(y.twice, fwhm, true);
        double r_min = 1e30, r_max = 0.0;
        for (const Band& b : bands) {
            const double p_ds = band_sum(p.ds, b.lo, b.hi), p_ss = band_sum(p.ss, b.lo, b.hi);
            const double q_ds = band_sum(i_ds, b.lo, b.hi), q_ss = band_sum(i_ss, b.lo, b.hi);
            const double r = (p_ds / p_ss) / (q_ds / q_ss);
            std::cout << "FWHM " << fwhm << " keV, channels " << b.lo << "-" << b.hi << ": double/single program "
                      << p_ds / p_ss << ", independent " << q_ds / q_ss << " (program/independent " << r
                      << "); single scattering program/independent " << p_ss / (counts * q_ss) << "\n";
            ASSERT_GT(q_ds, 0.0);
            // Below 30 keV the wide smoothing of the single scattering reaches below the spectrum.
            if (fwhm == 1.0 || b.lo >= 30) {
                EXPECT_NEAR(p_ss / (counts * q_ss), 1.0, 0.01) << b.lo << "-" << b.hi;
            }
            EXPECT_NEAR(r, 1.0, 0.10) << "FWHM " << fwhm << ", channels " << b.lo << "-" << b.hi;
            r_min = std::min(r_min, r);
            r_max = std::max(r_max, r);
        }
        // The shape of the tail: the bands' ratios agree with each other within 5 %.
        EXPECT_LT(r_max / r_min, 1.05) << "FWHM " << fwhm;
        const double p_lo = band_sum(p.ds, 30, 208) / band_sum(p.ss, 30, 208);
        const double q_lo = band_sum(i_ds, 30, 208) / band_sum(i_ss, 30, 208);
        std::cout << "FWHM " << fwhm << " keV, channels 30-208: double/single program " << p_lo
                  << ", independent " << q_lo << "\n";
    }
}

}  // namespace
}  // namespace vyk
