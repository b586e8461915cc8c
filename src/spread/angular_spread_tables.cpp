/*
 * Turns the angular deviations of an outside depth-resolution table into correction factors and
 * looks them up by energy. Each builder averages a quantity over Gaussian-weighted trial angles,
 * divides by its nominal value and stores the ratio per energy in secondary_arrays. The cross
 * section and kinematic factor share averaged_ratio, while the stopping factors use averaged_path.
 * The two lookup functions interpolate in the kinematic and stopping tables, so those must be
 * built first. Builders and lookups act on geometry run_state.iong and do nothing, or return 1,
 * for an element whose tables have another source.
 */
#include "spread/angular_spread_tables.hpp"

#include <algorithm>
#include <cmath>

#include "model/defaults.hpp"
#include "model/dimension_counts.hpp"
#include "model/interpolation.hpp"
#include "model/model_codes.hpp"
#include "model/higher_tier_steps.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

constexpr double pi = 3.14159265358979323846;

bool from_outside_program(int g, int e) {
    return model.strag.convolution_mode_el(g, e) == ElementConvolution::outside_program;
}

// Kinematic factor of element e (mean mass) at scattering angle phi: elastic scattering, or
// the recoil of an ERDA geometry; 0 where the scattering cannot happen.
double kinematic_at(int g, int e, double phi) {
    const double M1 = model.kin.m1(g, 1), M2 = model.elem.m(e);
    if (model.kind.flag_erda(g)) {
        const double c = std::cos(phi);
        return 4.0 * M1 * M2 * c * c / ((M1 + M2) * (M1 + M2));
    }
    const double x = M1 / M2, s = std::sin(phi);
    // Negative only for a projectile heavier than the target: with M1 = 12 and M2 = 4, x is 3 and
    // the root turns negative once sin(phi) exceeds 1/3.
    const double root = 1.0 - x * x * s * s;
    if (root < 0.0) return 0.0;
    const double v = x * std::cos(phi) + std::sqrt(root);
    return v * v / ((x + 1.0) * (x + 1.0));
}

// The angular factor of the lab-frame Rutherford cross section of a target of mass M2.
double rutherford_at(double M1, double M2, double phi) {
    const double s = std::sin(phi);
    const double root = M2 * M2 - M1 * M1 * s * s;
    // A root of exactly 0 is turned away as well, because r is a divisor below.
    if (!(root > 0.0)) return 0.0;
    const double r = std::sqrt(root);
    const double v = M2 * std::cos(phi) + r;
    return 4.0 * v * v / (M2 * s * s * s * s * r);
}

// Average of f over the trial angles theta0 ± k delta (f sees the folded angles), divided by
// f(theta0); 1 for sigma = 0.
template <class F>
double averaged_ratio(double sigma, double theta0, const F& f) {
    const double f0 = f(theta0);
    // A nominal value of 0 has no ratio, so the factor stays neutral instead of dividing by 0.
    if (!(sigma > 0.0) || f0 == 0.0) return 1.0;
    AngleWeights a;
    angle_weights(sigma, a);
    double sum = a.w[0] * f0, norm = a.w[0];
    for (int k = 1; k <= 100; ++k) {
        sum += a.w[k] * (f(fold_scattering_angle(theta0 + k * a.delta)) +
                         f(fold_scattering_angle(theta0 - k * a.delta)));
        norm += 2.0 * a.w[k];
    }
    return sum / norm / f0;
}

// Path factor averaged over the direction spread sigma about theta0, relative to 1 / cos:
// in-plane deviations on both sides and the out-of-plane one.
double averaged_path(double sigma, double D, double theta0) {
    if (!(sigma > 0.0)) return 1.0;
    AngleWeights a;
    angle_weights(sigma, a);
    // The centre counts four times because every k > 0 adds four paths: one on each in-plane side
    // and the out-of-plane one twice, for its two equal sides.
    double b = 4.0 * a.w[0] * path_factor(D, theta0, theta0), norm = 4.0 * a.w[0];
    const double c0 = std::cos(theta0);
    for (int k = 1; k <= 100; ++k) {
        const double t = k * a.delta;
        // A tilt t out of the plane leaves a direction cosine of cos(t) cos(theta0), hence the
        // acos; for theta0 = 0 it gives back t.
        b += a.w[k] * (path_factor(D, theta0, theta0 + t) + path_factor(D, theta0, theta0 - t) +
                       2.0 * path_factor(D, theta0, std::acos(std::cos(t) * c0)));
        norm += 4.0 * a.w[k];
    }
    // Multiplying by cos(theta0) divides by the nominal path factor 1 / cos(theta0).
    return b / norm * c0;
}

}  // namespace

void angle_weights(double sigma, AngleWeights& a) {
    // Sigma must be above 0, since it divides in the exponent; both averaging functions return 1
    // before calling with anything else.
    const double step = 3.0 * sigma / 100.0;
    a.w[0] = 1.0;
    double s = 1.0;
    for (int k = 1; k <= 100; ++k) {
        const double x = k * step;
        a.w[k] = std::exp(-(x * x) / (2.0 * sigma * sigma));
        // Each k > 0 stands for two angles, the centre for one, so w[0] plus twice the others
        // comes to 1.
        s += 2.0 * a.w[k];
    }
    for (double& w : a.w) w /= s;
    // The step in radians, times pi/2 as the trial-angle grid is built.
    a.delta = step * (pi / 180.0) * (pi / 2.0);
}

double fold_scattering_angle(double phi) {
    while (phi < 0.0) phi += 2.0 * pi;
    while (phi > 2.0 * pi) phi -= 2.0 * pi;
    // Angles beyond pi mirror back: -10 degrees becomes 350, then 10, and the floor below lifts it
    // to 20. The floor keeps the small-angle divisions by sin(phi) in the cross section finite.
    if (phi > pi) phi = 2.0 * pi - phi;
    return std::max(phi, 20.0 * pi / 180.0);
}

double path_factor(double D, double theta0, double phi) {
    if (D == 0.0) return 1.0;
    const double t = pi / 2.0 - 2.0 * pi / 180.0;
    double H = phi;
    // Past 88 degrees the direction is held at 88, or halfway between theta0 and 90 when that is
    // steeper: theta0 = 60 gives 88, theta0 = 87 gives 88.5. The tangent stays finite and H stays
    // beyond theta0.
    if (phi > t) H = theta0 < 0.0 ? t : std::max(t, (theta0 + pi / 2.0) / 2.0);
    else if (phi < -t) H = theta0 > 0.0 ? -t : std::min(-t, (theta0 - pi / 2.0) / 2.0);
    // Near theta0 the quotient below tends to 0 / 0, so its limit 1 / cos(theta0) is returned.
    if (std::fabs(theta0 - H) < pi / 180.0) return 1.0 / std::cos(theta0);
    const double m = std::tan(theta0), u = std::tan(H);
    // The integral of sqrt(1 + s²) is half of s sqrt(1 + s²) + asinh(s); F is twice its difference
    // between the two slopes, which explains the 2 in the divisor.
    const double F = u * std::sqrt(1.0 + u * u) + std::asinh(u) - m * std::sqrt(1.0 + m * m) - std::asinh(m);
    return F / (2.0 * (u - m));
}

void xsection_angular_spread(int e) {
    const int g = run_state.iong;
    SampleModel& sm = model;
    SecondaryArrays& s = secondary_arrays;
    if (!from_outside_program(g, e) || sm.xs.flag_nonruth(e, g)) return;
    const int n = sm.strag.depthres_nrows(g, e);
    if (n < 1) return;
    const double theta = sm.geo.exp_par(ExpPar::theta, g);
    const double Z1 = sm.kin.z1(g, 1), M1 = sm.kin.m1(g, 1);
    const double Z2 = sm.elem.z2(e), M2 = sm.elem.m(e);
    const double zz = 48.73 * Z1 * Z2 * std::sqrt(std::pow(Z1, 2.0 / 3.0) + std::pow(Z2, 2.0 / 3.0));
    auto x = [&](int r) { return static_cast<double>(s.depth(g, e, 1, r)); };
    // The row index carries over between energies: E rises with i while row energies fall with the
    // row number, so the search only moves towards row 1.
    int I = n;
    double sigma = 0.0;
    for (int i = 1; i <= dimension_counts.icross; ++i) {
        const double E = i * static_cast<double>(sm.stop.scross(g));
        if (E < x(n)) {
            sigma = s.d_ascatt(g, e, n);
        } else if (E > x(1)) {
            sigma = s.d_ascatt(g, e, 1);
        } else {
            bool found = false;
            for (; I >= 2; --I) {
                if (x(I) <= E && E <= x(I - 1)) {
                    sigma = linear_interp(s.depth(g, e, 1, I), s.d_ascatt(g, e, I), s.depth(g, e, 1, I - 1),
                                          s.d_ascatt(g, e, I - 1), static_cast<float>(E));
                    found = true;
                    break;
                }
            }
            // No row pair encloses E: sigma keeps the value of the previous energy, and the search
            // starts again from the last row.
            if (!found) {
                screen(" bleurk");
                I = n;
            }
        }
        // Scales the lab energy to the centre of mass: E = 2000 with M1 = 4 and M2 = 28 gives
        // 1750000 after the factor 1000. The mean mass is used here, the isotope mass only in
        // rutherford_at.
        const double P = zz / (1000.0 * E / (M1 / M2 + 1.0));
        auto screening = [&](double phi) {
            const double q = P / (2.0 * std::sin(phi / 2.0));
            const double d = 1.0 + P + q * q;
            return std::max(0.0, (1.0 + P / 2.0) * (1.0 + P / 2.0) / (d * d));
        };
        for (int J = 1; J <= sm.elem.n_isotopes(e); ++J) {
            const double MJ = sm.elem.MIST(e, J);
            s.x_as(e, J, i, g) = static_cast<float>(averaged_ratio(
                sigma, theta, [&](double phi) { return rutherford_at(M1, MJ, phi) * screening(phi); }));
        }
    }
    for (int J = 1; J <= sm.elem.n_isotopes(e); ++J) sm.strag.f_d_ascatt(e, J, g) = true;
}

void kinematic_angular_spread(int e) {
    const int g = run_state.iong;
    SecondaryArrays& s = secondary_arrays;
    if (!from_outside_program(g, e)) return;
    const int n = model.strag.depthres_nrows(g, e);
    // The last row copies the one above it, so at least two rows are needed.
    if (n < 2) return;
    const double theta = model.geo.exp_par(ExpPar::theta, g);
    for (int r = 1; r <= n - 1; ++r) {
        s.k_as(e, r, g, 1) = s.depth(g, e, 1, r);
        s.k_as(e, r, g, 2) = static_cast<float>(
            averaged_ratio(s.d_ascatt(g, e, r), theta, [&](double phi) { return kinematic_at(g, e, phi); }));
    }
    s.k_as(e, n, g, 1) = 0.0f;  // the last factor holds down to zero energy
    s.k_as(e, n, g, 2) = s.k_as(e, n - 1, g, 2);
}

void stopping_angular_spread(int e) {
    const int g = run_state.iong;
    SecondaryArrays& s = secondary_arrays;
    if (!from_outside_program(g, e)) return;
    const int n = model.strag.depthres_nrows(g, e);
    if (n < 1) return;
    model.xs.n_s_as(g) = n;
    s.s_as(e, 1, g, 1) = s.depth(g, e, 1, 1);
    s.s_as(e, 1, g, 2) = 1.0f;
    s.s_as(e, 1, g, 3) = 1.0f;
    if (n - 1 <= 1) return;
    const double alpha = model.geo.exp_par(ExpPar::alpha, g);
    const double beta = model.geo.exp_par(ExpPar::beta, g);
    // Incoming: the average over the path down to depth D turned into the local factor at D.
    double G = 1.0, N = 0.0, A = 1.0;
    for (int r = 2; r <= n - 1; ++r) {
        s.s_as(e, r, g, 1) = s.depth(g, e, 1, r);
        const double D = s.depth_nm(g, e, r);
        const double B = averaged_path(s.fi1(g, r), D, alpha);
        // B is the mean factor from the surface to D, so the stretch from N to D must supply D B -
        // G N. With N = 100, G = 1.00, D = 200 and B = 1.01, L = (202 - 100) / 100 = 1.02. D > N
        // also keeps the divisor above 0.
        if (B - G > 0.0005 * G && D > N) {
            const double L = (D * B - G * N) / (D - N);
            s.s_as(e, r, g, 2) = static_cast<float>(L);
            N = D;
            A = L / B;
            G = B;
        } else {
            // A rise of 0.05 % or less is not differenced; the mean is scaled by the last
            // local-to-mean ratio. G and N stay put, so small rises add up until one passes the
            // test.
            s.s_as(e, r, g, 2) = static_cast<float>(B * A);
        }
    }
    for (int r = 2; r <= n - 1; ++r)
        s.s_as(e, r, g, 3) = static_cast<float>(averaged_path(s.fi2(g, r), s.depth_nm(g, e, r), beta));
    // The end row at energy 0 repeats the factors above it, so energies below row n - 1 still find
    // a value.
    s.s_as(e, n, g, 1) = 0.0f;
    s.s_as(e, n, g, 2) = s.s_as(e, n - 1, g, 2);
    s.s_as(e, n, g, 3) = s.s_as(e, n - 1, g, 3);
}

namespace {

// Factor of column c of table T (energies in column 1) at energy E over rows 1..N, the search
// starting at row hint and leaving it at the row found. A factor that is not positive is
// returned as it is, after a line on the screen and in the log (auxs: stopping, auxk: kinematic).
template <class Table>
float table_lookup(const Table& T, int N, int c, float E, int& hint, bool stopping) {
    // Rows before the hint are not searched again, so calls sharing a hint should come with
    // falling energies; a hint of 0 starts over at row 1.
    if (hint < 1 || hint > N) hint = 1;
    int i = hint;
    float v;
    if (E >= T(i, 1)) {
        v = T(i, c);
    } else if (E <= T(N, 1)) {
        v = T(N, c);
    } else {
        while (i < N - 1 && !(T(i, 1) >= E && E >= T(i + 1, 1))) ++i;
        // Only an interpolated lookup moves the hint; the two end cases leave it alone.
        hint = i;
        v = linear_interp(T(i, 1), T(i, c), T(i + 1, 1), T(i + 1, c), E);
    }
    // The negated test reports NaN too.
    if (!(v > 0.0f)) {
        // On the last row the message shows that row twice instead of reading past the table.
        const int j = std::min(i + 1, N);
        const std::string line =
            stopping ? list_line("auxs 0:", c - 1, T(i, 1), T(i, c), T(j, 1), T(j, c), E)
                     : list_line("auxk 0:", T(i, 1), T(i, c), T(j, 1), T(j, c), E);
        screen_and_log(line);
    }
    return v;
}

}  // namespace

float lookup_stopping_spread(int e, float E, int p, int& hint) {
    const int g = run_state.iong;
    if (!from_outside_program(g, e)) return 1.0f;
    const int N = model.strag.depthres_nrows(g, e);
    if (N < 1) return 1.0f;
    const FArray<float, 4>& s = secondary_arrays.s_as;
    // Column 1 is the energy, so path 1 reads column 2 and path 2 column 3.
    return table_lookup([&](int r, int c) { return s(e, r, g, c); }, N, p + 1, E, hint, true);
}

float lookup_kinematic_spread(int e, float E, int& hint) {
    const int g = run_state.iong;
    if (!from_outside_program(g, e)) return 1.0f;
    const int N = model.strag.depthres_nrows(g, e);
    if (N < 1) return 1.0f;
    const FArray<float, 4>& k = secondary_arrays.k_as;
    return table_lookup([&](int r, int c) { return k(e, r, g, c); }, N, 2, E, hint, false);
}

}  // namespace vyk
