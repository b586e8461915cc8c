/*
 * Turns beam energy, charge and mass into vacancy cross sections per shell, then into line
 * strengths. ionisation_cross_sections builds one Beam and runs shell_sigma nine times (K, L1 to
 * L3, M1 to M5), handing it each shell's own fit. l_production and m_production pass vacancies
 * from inner to outer subshells and apply the fluorescence yields; xrayProdCS spreads the results
 * over the line slots with the ratios R. Nothing is kept between calls, so edges and fck have to
 * belong to the element z2. Beam and edge energies are in keV, masses in atomic mass units.
 */
#include "pixe/lib/pixe_cross_sections.hpp"

#include <cmath>

#include "util/messages.hpp"

namespace vyk::tovax {

namespace {

using Poly = std::array<double, 8>;

// Horner's scheme from the highest power down: c[0] is the constant term and c[7] multiplies x^7,
// so the coefficient tables have to be listed lowest power first.
double poly(const Poly& c, double x) {
    double s = 0.0;
    for (int i = 7; i >= 0; --i) s = s * x + c[std::size_t(i)];
    return s;
}

// theta^p exp(-P(c)).
double universal(double theta, double p, const Poly& coef, double c) {
    // The power is taken through the logarithm, so theta has to be positive.
    return std::exp(p * std::log(theta) - poly(coef, c));
}

double I_binding(double y) {
    if (y <= 0.0) return 0.0;
    if (y <= 0.035) return 2.356194490192345 * std::log(1.0 / (y * y) - 1.0);
    if (y <= 3.1)
        return std::exp(-2.0 * y) /
               (0.031 + 0.21 * std::sqrt(y) + 0.005 * y - 0.069 * std::pow(y, 1.5) + 0.324 * y * y);
    // At y = 11 this tail is down to about 1.2e-11, so returning 0 from there on drops a
    // negligible amount.
    if (y < 11.0) return 2.0 * std::exp(-2.0 * y) * std::pow(y, -1.6);
    return 0.0;
}

double coulomb_B(int n, double a) {
    const double N = n + 1.0;
    const double an = a + N;
    const double an2 = an * an;
    return 1.0 + N / an2 + N * (N - 2.0 * a) / (an2 * an2) + N * (6.0 * a * a - 8.0 * N * a + N * N) / (an2 * an2 * an2);
}

// Like the two L versions below, this starts at 1 for a slow projectile and falls off as 1/x^2 for
// a fast one.
double g_K(double x) {
    return (1 + 9 * x + 31 * x * x + 98 * std::pow(x, 3) + 12 * std::pow(x, 4) + 25 * std::pow(x, 5) +
            4.2 * std::pow(x, 6) + 0.515 * std::pow(x, 7)) /
           std::pow(1 + x, 9);
}
double g_L1(double x) {
    return (1 + 9 * x + 31 * x * x + 49 * std::pow(x, 3) + 162 * std::pow(x, 4) + 63 * std::pow(x, 5) +
            18 * std::pow(x, 6) + 1.97 * std::pow(x, 7)) /
           std::pow(1 + x, 9);
}
double g_L23(double x) {
    return (1 + 10 * x + 45 * x * x + 102 * std::pow(x, 3) + 331 * std::pow(x, 4) + 6.7 * std::pow(x, 5) +
            58 * std::pow(x, 6) + 7.8 * std::pow(x, 7) + 0.888 * std::pow(x, 8)) /
           std::pow(1 + x, 10);
}

enum class ShellKind { K, L1, L23, M };

// v is the speed in atomic units (137.03604 times beta) and mu the reduced mass of projectile and
// target atom in electron masses.
struct Beam {
    int z1;
    int z2;
    double beta, v, mu;
};

struct ShellResult {
    double sigma = 0.0;
    double xi_r = 0.0;
    double theta = 0.0;
};

// Steps 1 to 7 of one shell; F is the shell's universal function of (xi_R, theta).
template <class UF>
ShellResult shell_sigma(const Beam& b, ShellKind kind, double eb, double zs, int ns, int n, UF F) {
    ShellResult r;
    // The negated test also catches a NaN edge. The zeros returned here keep theta out of the
    // divisions below.
    if (!(eb > 0.0)) return r;
    const double theta = 2000.0 * ns * ns * eb / (27.2116 * zs * zs);
    // Twice v over theta times zs / ns: 274.07208 is 2 * 137.03604.
    const double xi = 274.07208 * b.beta / (theta * zs / ns);
    double zeta = 1.0, mr = 1.0, xi_r = xi;
    // M subshells skip this block, so zeta and mr stay 1 and their fit receives the plain xi.
    if (kind != ShellKind::M) {
        const double cs = kind == ShellKind::K ? 1.5 : (kind == ShellKind::L1 ? 3.0 : 2.5);
        const double ks = kind == ShellKind::K ? 0.4 : (kind == ShellKind::L1 ? 0.2 : 0.15);
        const double g = kind == ShellKind::K ? g_K(xi) : (kind == ShellKind::L1 ? g_L1(xi) : g_L23(xi));
        // g raises zeta (tighter binding), h lowers it (polarisation). For slow projectiles h
        // vanishes: in the K shell cs / xi reaches 11 at xi = 0.136, where I_binding becomes 0.
        const double h = 2.0 * ns * I_binding(cs / xi) / (theta * xi * xi * xi);
        zeta = 1.0 + 2.0 * b.z1 * (g - h) / (theta * zs);
        const double delta = ks * zs * zs * zeta / (18778.876258881603 * xi);
        // With delta = 0.1, mr is 1.105 and xi_r lies about 5 % above xi.
        mr = std::sqrt(1.0 + 1.1 * delta * delta) + delta;
        xi_r = xi * std::sqrt(mr);
    }
    // Stored before the threshold test, so a shell that cannot be ionised at this energy still
    // reports its reduced velocity.
    r.xi_r = xi_r;
    r.theta = theta;
    // Below the threshold of the energy-loss correction z has no real value: no ionisation.
    const double zz = 1.0 - 4.0 * zeta / (b.mu * theta * xi * xi * mr);
    if (!(zz > 0.0)) return r;
    const double z = std::sqrt(zz);
    // z stands in the denominator: close to threshold A grows without bound and exp(-A) takes
    // sigma smoothly to the 0 of the early return.
    const double A = 6283.185307179586 * b.z1 * b.z2 * eb * zeta /
                     ((1.0 + z) * z * b.v * b.v * 3728.9699060640005 * b.mu * b.beta);
    const double q = theta * xi_r / (2.0 * ns);
    const double f = F(xi_r, theta);
    r.sigma = 703788032.8688576 * (b.z1 / zs) * (b.z1 / zs) * n * f * std::exp(-A) * coulomb_B(n, A) /
              ((A + n + 1.0) * theta * q * q);
    // A negative screened charge with an edge present, such as z2 - 21.15 for z2 = 20, makes the
    // fit take the root of a negative number; the NaN ends here as 0 instead of spreading through
    // the Coster-Kronig sums.
    if (!std::isfinite(r.sigma) || r.sigma < 0.0) r.sigma = 0.0;
    return r;
}

void check_projectile(int z1) {
    if (z1 != 1 && z1 != 2)
        pixe_error("\nERROR: Calculations for projectiles different from H or He are not yet possible.\n");
}

// Any z1 other than 1 gets the helium mass, so check_projectile has to run first. A 3000 keV
// proton has gamma = 1.0032, beta = 0.0798 and v = 10.9.
Beam beam_of(int z1, int z2, double m2, double e) {
    const double m1 = z1 == 1 ? 1.00727646677 : 4.001506179127;
    const double gamma = 1.0 + 0.001 * e / (931.52181 * m1);
    const double beta = std::sqrt(1.0 - 1.0 / (gamma * gamma));
    return {z1, z2, beta, 137.03604 * beta, 1822.887 * m1 / (m1 / m2 + 1.0)};
}

// Coefficients of P for universal(), where a larger P means a smaller cross section. The hi and lo
// tables of L1 and M1 cover the two sides of a switch in c, at 1.35 and 1.55.
const Poly k_H = {6.3229592575, 0.7703784707, -1.1108067185, 16.3179038015, -15.111005462, 6.0564147134,
                  -1.1520523858, 0.0840960548};
const Poly k_He = {23.1982474147, -81.0428764179, 139.1171157182, -108.2345630816, 48.5008215758,
                   -12.761742155, 1.827484424, -0.1097155512};
const Poly l1_hi = {-639.8583961001, 2165.8185659768, -3011.2665878063, 2282.1494089021, -1017.8878124518,
                    267.8563648721, -38.5828930119, 2.3503951259};
const Poly l1_lo = {-436.8250293986, 3159.2058670626, -9530.0446140527, 15756.883606161, -15373.3353897863,
                    8839.690626344, -2765.5612917805, 361.6587014237};
const Poly l2 = {9.4627555023, -29.2426315356, 74.975916602, -75.8409676224, 44.7999801325, -15.3292939975,
                 2.7936155284, -0.209242464};
const Poly l3_H = {14.8533692776, -45.5193258322, 102.2102188732, -102.1417289434, 59.4397213207,
                   -20.0019422548, 3.5960309402, -0.266984058};
const Poly l3_He = {16.5662212138, -55.3481381978, 111.6376906641, -100.7602992145, 52.8351159276,
                    -16.1197905966, 2.6440806681, -0.1800106374};
const Poly m1_hi = {18960.7026915645, -61901.8187537211, 85755.8327740529, -65339.2989595359, 29591.5200404446,
                    -7970.7461695478, 1182.996057551, -74.6673617955};
const Poly m1_lo = {273.2811152565, -2082.9030957469, 6832.6238222042, -12125.3297104949, 12547.0102221068,
                    -7545.6495150664, 2440.5793893631, -327.8696048707};
const Poly m2p = {-19.3032617394, 162.4889234855, -414.1290897664, 561.7207849555, -417.3451966095,
                  172.329615436, -37.1283921263, 3.2557924758};
const Poly m3p = {-14.5226110476, 135.8535328558, -331.670188464, 432.6175954277, -308.2058772968,
                  121.8414099151, -25.1229785618, 2.1093747715};
const Poly m4p = {22.8520799108, -77.9308005626, 182.6729987502, -201.8905874954, 125.5548133832,
                  -43.9527679606, 8.0710516244, -0.603819796};
const Poly m5p = {21.0251379002, -63.2951932146, 148.1231462956, -158.2779532376, 93.8561574567,
                  -30.7094667261, 5.1205995416, -0.3325172832};

// Unlike the tables above, these polynomials give a factor directly, with no exponential, and
// their argument is 1/xi_R.
const Poly k1_corr = {0.7800031227, 0.5779760376, 0.01209015664, 1.38207225, -2.555731314, 1.534786106,
                      -0.3844825563, 0.03457310793};
const Poly k2_corr = {-4.910259919, 27.43184219, -50.44519949, 48.46725025, -26.40954176, 8.230146858,
                      -1.365807669, 0.0933254771};
const Poly k3_corr_a = {4.980374404, -18.84795179, 37.53135546, -39.83029409, 23.94060788, -8.048533664,
                        1.397129084, -0.09706728869};
const Poly k3_corr_b = {-1.859600742, 12.30009972, -21.6792061, 20.3850554, -11.17032345, 3.60452125,
                        -0.6347055945, 0.04676377726};

}  // namespace

// c grows as the projectile slows, so the hi table serves slow beams. Only L3 has separate proton
// and helium fits, and only there does another z1 give a warning and 0; L1 and L2 ignore z1. Both
// xi_r and theta have to be positive.
double lShellFit(int z1, int subshell, double xi_r, double theta) {
    switch (subshell) {
    case 1: {
        const double c = 1.0 / std::sqrt(xi_r * std::pow(theta, 0.3));
        return universal(theta, -3.8, c >= 1.35 ? l1_hi : l1_lo, c);
    }
    case 2: return universal(theta, -2.5, l2, 1.0 / std::sqrt(xi_r * std::pow(theta, 0.2)));
    case 3: {
        const double c = 1.0 / std::sqrt(xi_r * std::pow(theta, 0.32));
        if (z1 == 1) return universal(theta, -5.0, l3_H, c);
        if (z1 == 2) return universal(theta, -3.5, l3_He, c);
        screen("\n\n****WARNING - ERROR: Zpr>2*****\n\n");
        return 0.0;
    }
    default: return 0.0;
    }
}

double mShellFit(int subshell, double xi, double theta) {
    switch (subshell) {
    case 1: {
        const double c = 1.0 / std::sqrt(xi * std::pow(theta, 0.2));
        return universal(theta, -2.0, c >= 1.55 ? m1_hi : m1_lo, c);
    }
    case 2: return universal(theta, -2.0, m2p, 1.0 / std::sqrt(xi * std::pow(theta, 0.2)));
    case 3: return universal(theta, -4.0, m3p, 1.0 / std::sqrt(xi * std::pow(theta, 0.32)));
    case 4: return universal(theta, -8.0, m4p, 1.0 / std::sqrt(xi * std::pow(theta, 0.4)));
    case 5: return universal(theta, -9.0, m5p, 1.0 / std::sqrt(xi * std::pow(theta, 0.4)));
    default: return 0.0;
    }
}

IonisationCS ionisation_cross_sections(const AbsRecord& edges, double e, int z1, int z2, double m2) {
    check_projectile(z1);
    const Beam b = beam_of(z1, z2, m2, e);
    IonisationCS out;
    out.K = shell_sigma(b, ShellKind::K, edges.edge[edge_K], z2 - 0.3, 1, 9, [&](double xr, double th) {
                return z1 == 1 ? universal(th, -9.0, k_H, 1.0 / std::sqrt(xr))
                               : universal(th, -4.5, k_He, 1.0 / std::sqrt(xr * std::pow(th, 0.2)));
            }).sigma;
    const double zl = z2 - 4.15;
    for (int i = 1; i <= 3; ++i) {
        // The loop index doubles as the position in edges.edge, which relies on L1, L2 and L3
        // standing at 1, 2 and 3.
        const ShellResult r = shell_sigma(b, i == 1 ? ShellKind::L1 : ShellKind::L23, edges.edge[std::size_t(i)], zl,
                                          2, i == 1 ? 9 : 11,
                                          [&](double xr, double th) { return lShellFit(z1, i, xr, th); });
        out.L[std::size_t(i - 1)] = r.sigma;
        // The comparison is also false for the NaN that a beam energy of 0 produces, so that case
        // gives 0 as well.
        out.L_inverse_xi[std::size_t(i - 1)] = r.xi_r > 0.0 ? 1.0 / r.xi_r : 0.0;
    }
    // 9 for s, 11 for p and 13 for d subshells, matching the 9 and 11 used for K and L.
    static constexpr std::array<int, 5> m_n = {9, 11, 11, 13, 13};
    for (int j = 1; j <= 5; ++j) {
        const double zm = j <= 3 ? z2 - 11.25 : z2 - 21.15;
        out.M[std::size_t(j - 1)] =
            shell_sigma(b, ShellKind::M, edges.edge[std::size_t(edge_M1 + j - 1)], zm, 3, m_n[std::size_t(j - 1)],
                        [&](double xr, double th) { return mShellFit(j, xr, th); })
                .sigma;
    }
    return out;
}

namespace {

std::array<double, 3> l_production(const IonisationCS& s, const FckRecord& fck, int z1, int z2) {
    // A factor stays 1 outside its window of 1/xi_R and z2. For protons on z2 = 60 with all three
    // velocities inside, L1 stays uncorrected, L2 uses k2_corr and L3 uses k3_corr_a.
    std::array<double, 3> k = {1.0, 1.0, 1.0};
    if (z1 == 1) {
        const auto in = [](double w) { return w >= 0.6 && w <= 2.6; };
        const auto& w = s.L_inverse_xi;
        if (in(w[0]) && z2 >= 62 && z2 <= 71) k[0] = poly(k1_corr, w[0]);
        if (in(w[1]) && z2 >= 55 && z2 <= 74) k[1] = poly(k2_corr, w[1]);
        if (in(w[2]) && z2 >= 30 && z2 <= 63) k[2] = poly(k3_corr_a, w[2]);
        if (in(w[2]) && z2 >= 64) k[2] = poly(k3_corr_b, w[2]);
    }
    const double f12 = fck.fL[0], f13 = fck.fL[1], f23 = fck.fL[2];
    // The factors k scale the finished sums, so the L1 correction does not carry over into L2 or
    // L3. L1 vacancies reach L3 directly and by way of L2: f12 = 0.1, f13 = 0.5 and f23 = 0.1 move
    // 0.51 of them.
    return {k[0] * fck.wL[0] * s.L[0], k[1] * fck.wL[1] * (s.L[1] + f12 * s.L[0]),
            k[2] * fck.wL[2] * (s.L[2] + f23 * s.L[1] + (f13 + f12 * f23) * s.L[0])};
}

std::array<double, 5> m_production(const IonisationCS& s, const FckRecord& fck) {
    const auto& f = fck.fM;  // f12, f13, f23, f14, f24, f34, f15, f25, f35, f45
    std::array<double, 5> V{};
    // Each V already holds what was fed in from further inside, so the order M1 to M5 matters and
    // indirect paths need no terms of their own.
    V[0] = s.M[0];
    V[1] = s.M[1] + f[0] * V[0];
    V[2] = s.M[2] + f[1] * V[0] + f[2] * V[1];
    V[3] = s.M[3] + f[3] * V[0] + f[4] * V[1] + f[5] * V[2];
    V[4] = s.M[4] + f[6] * V[0] + f[7] * V[1] + f[8] * V[2] + f[9] * V[3];
    // Yields come last: applied earlier, they would shrink the vacancies handed on to the outer
    // subshells.
    for (std::size_t j = 0; j < 5; ++j) V[j] *= fck.wM[j];
    return V;
}

}  // namespace

void kShellIonisCS(const AbsRecord& edges, const FckRecord& fck, double e, int z1, int z2, double m2, double& out) {
    // All nine shells are computed and only K is kept, so calling the three shell functions in
    // turn repeats the whole work three times.
    out = fck.wK * ionisation_cross_sections(edges, e, z1, z2, m2).K;
}

void lShellIonisCS(const AbsRecord& edges, const FckRecord& fck, double e, int z1, int z2, double m2,
                   std::array<double, 3>& out) {
    out = l_production(ionisation_cross_sections(edges, e, z1, z2, m2), fck, z1, z2);
}

void mShellIonisCS(const AbsRecord& edges, const FckRecord& fck, double e, int z1, int z2, double m2,
                   std::array<double, 5>& out) {
    out = m_production(ionisation_cross_sections(edges, e, z1, z2, m2), fck);
}

int xrayProdCS(const AbsRecord& edges, const FckRecord& fck, int z1, int z2, double m2, double e, LineSet& out) {
    // For z2 outside 11 to 92 these zeros are the result, and the projectile is not checked
    // either.
    out.fill(0.0);
    const LineSet& R = fck.R;
    if (z2 >= 11 && z2 <= 29) {
        double k = 0.0;
        kShellIonisCS(edges, fck, e, z1, z2, m2, k);
        out[1] = R[1] * k * 1e-9;
        out[2] = R[2] * k * 1e-9;
    } else if (z2 >= 30 && z2 <= 92) {
        // One evaluation of the ionisation cross sections serves every shell.
        const IonisationCS cs = ionisation_cross_sections(edges, e, z1, z2, m2);
        const double k = fck.wK * cs.K;
        const std::array<double, 3> l = l_production(cs, fck, z1, z2);
        const std::array<double, 5> m = m_production(cs, fck);
        // out and R share their slot numbers, so a line's ratio is found at its own slot.
        for (int s : k_slots) out[std::size_t(s)] = R[std::size_t(s)] * k * 1e-9;
        for (int s = 9; s <= 11; ++s) out[std::size_t(s)] = R[std::size_t(s)] * l[2] * 1e-9;
        for (int s = 13; s <= 15; ++s) out[std::size_t(s)] = R[std::size_t(s)] * l[1] * 1e-9;
        for (int s = 17; s <= 19; ++s) out[std::size_t(s)] = R[std::size_t(s)] * l[0] * 1e-9;
        // M1 and M2 have no line here; they count only through the vacancies they pass on to M3,
        // M4 and M5.
        out[21] = R[21] * m[4] * 1e-9;
        out[22] = R[22] * m[3] * 1e-9;
        out[23] = R[23] * m[2] * 1e-9;
    }
    return 0;
}

}  // namespace vyk::tovax
