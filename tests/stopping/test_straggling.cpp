// Straggling models against independent values: Bohr's variance from 4 pi e^4, Chu's
// correction in Yang's fit and Yang's correlation term evaluated from their closed forms in
// double precision, the effective-charge factor in its high-velocity limit, and the Gaussian
// weights against the normal distribution's truncated fraction and mean.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "stopping/straggling.hpp"
#include "stopping/chu_coefficients.hpp"

using namespace vyk;

namespace {

// Fermi velocities (Bohr velocities) and ion screening-length factors from the ZBL element
// table (SCOEF.88, columns 7 and 8): vF of Si 0.97411, Au 1.2879, Cu 1.0661; lambda of He 1.00,
// C 1.03, Si 0.84.
constexpr float vf_si = 0.97411f;
constexpr float vf_au = 1.2879f;
constexpr float vf_cu = 1.0661f;
constexpr float ambda_he = 1.00f;
constexpr float ambda_c = 1.03f;

FArray<float, 2> chu_table() {
    FArray<float, 2> c;
    c.allocate("chucoef", 4, 92);
    fill_chu_coefficients(c);
    return c;
}

// Standard normal density and distribution function in double.
double phi(double t) { return std::exp(-0.5 * t * t) / std::sqrt(2.0 * M_PI); }
double Phi(double t) { return 0.5 * (1.0 + std::erf(t / std::sqrt(2.0))); }

// Straggling tables of one geometry g = 1 with nels elements, both paths.
struct Tables {
    FArray<float, 2> step;
    FArray<float, 4> zeta, schu2, sdelta2;
    Tables(int ngeom, int nels) {
        const int n = limits.n_stragg_points;
        step.allocate("step_zeta_stragg", ngeom, 2);
        zeta.allocate("zeta_stragg", ngeom, nels, Dim(0, n), 2);
        schu2.allocate("schu2_stragg", ngeom, nels, Dim(0, n), 2);
        sdelta2.allocate("sdelta2_stragg", ngeom, nels, Dim(0, n), 2);
    }
};

struct Elements {
    FArray<int, 1> z2;
    FArray<float, 1> vfermi;
    Elements(std::vector<int> z, std::vector<float> vf) {
        z2.allocate("z2", static_cast<long>(z.size()));
        vfermi.allocate("vfermi", static_cast<long>(z.size()));
        for (std::size_t i = 0; i < z.size(); ++i) {
            z2(i + 1) = z[i];
            vfermi(i + 1) = vf[i];
        }
    }
};

}  // namespace

// ---- Bohr -----------------------------------------------------------------------------------

TEST(BohrStraggling, ConstantIsFourPiEToTheFourth) {
    // Omega^2 = 4 pi (e^2)^2 Z1^2 Z2 N t, e^2 = 1.439964548 eV nm = 1.439964548e-10 keV cm
    // (CODATA), N t = 1e18 atoms/cm2.
    const double e2 = 1.439964548e-10;
    const double four_pi_e4 = 4.0 * M_PI * e2 * e2 * 1e18;
    EXPECT_NEAR(bohr_term(1.0f, 1, 1), four_pi_e4, 0.003 * four_pi_e4);
}

TEST(BohrStraggling, VarianceTable) {
    struct Case {
        int z1, z2;
        float amount, f_strag;
        double expected;  // 0.26 Z1^2 Z2 amount f^2 keV^2
    } cases[] = {
        {2, 14, 1.0f, 1.0f, 14.56},       // 4He in 1e18 Si/cm2
        {1, 14, 1.0f, 1.0f, 3.64},        // protons in Si
        {2, 79, 0.5f, 1.0f, 0.26 * 4 * 79 * 0.5},
        {6, 6, 2.0f, 1.0f, 0.26 * 36 * 6 * 2.0},
        {2, 14, 1.0f, 2.0f, 4 * 14.56},   // f_strag = 2 multiplies the variance by 4
    };
    for (const Case& c : cases) {
        const float v = straggling_variance(1000.0f, c.amount, c.z1, c.z2, c.f_strag, 1.0f);
        EXPECT_NEAR(v, c.expected, 1e-5 * c.expected) << c.z1 << " in " << c.z2;
    }
}

TEST(BohrStraggling, ZeroRules) {
    EXPECT_EQ(straggling_variance(1000.0f, 1.0f, 0, 14, 1.0f, 1.0f), 0.0f);
    EXPECT_EQ(straggling_variance(1000.0f, 1.0f, 2, 0, 1.0f, 1.0f), 0.0f);
    EXPECT_EQ(straggling_variance(0.0f, 1.0f, 2, 14, 1.0f, 1.0f), 0.0f);
    EXPECT_EQ(straggling_variance(-5.0f, 1.0f, 2, 14, 1.0f, 1.0f), 0.0f);
}

// ---- Chu -----------------------------------------------------------------------------------

TEST(ChuFactor, HydrogenTargetIsExactlyOne) {
    const FArray<float, 2> c = chu_table();
    for (float u : {1e-4f, 0.01f, 0.5f, 1.0f, 10.0f, 1e4f}) EXPECT_EQ(chu_factor(1, u, c), 1.0f);
}

TEST(ChuFactor, ClosedFormOfYangsFit) {
    // Yang, O'Connor, Wang (1991): H = 1 / (1 + A1 E^A2 + A3 E^A4), E in MeV/u; coefficient rows
    // typed here from the published table.
    struct Case {
        int z2;
        double a1, a2, a3, a4;
        double u;
    } cases[] = {
        {2, -0.3291, -0.8312, 0.2460, -1.022, 0.5},
        {6, -0.5127, -0.8595, 0.5626, -0.8721, 0.25},
        {14, -0.5587, -0.4981, 0.7835, -0.6195, 0.5},   // 2 MeV 4He in Si
        {14, -0.5587, -0.4981, 0.7835, -0.6195, 2.0},
        {29, -0.4861, -0.6508, 0.8712, -0.8432, 1.0},
        {79, -0.3494, -0.3373, 1.455, -0.6765, 0.5},
        {92, -0.4365, -0.2982, 1.608, -0.6080, 3.0},
    };
    const FArray<float, 2> c = chu_table();
    for (const Case& k : cases) {
        const double h = 1.0 / (1.0 + k.a1 * std::pow(k.u, k.a2) + k.a3 * std::pow(k.u, k.a4));
        EXPECT_NEAR(chu_factor(k.z2, static_cast<float>(k.u), c), h, 2e-6 * h)
            << "Z2 " << k.z2 << " u " << k.u;
    }
}

TEST(ChuFactor, TendsToOneAtHighEnergy) {
    // Both energy terms of the fit have negative exponents, so H -> 1 as u grows; the two terms
    // have opposite signs and may cancel on the way, so the approach is not monotone for every
    // target. Heavy targets approach slowest (A2 near -0.3).
    const FArray<float, 2> c = chu_table();
    for (int z2 = 2; z2 <= 92; ++z2) {
        const double d4 = std::fabs(chu_factor(z2, 1e4f, c) - 1.0);
        const double d10 = std::fabs(chu_factor(z2, 1e10f, c) - 1.0);
        EXPECT_LT(d10, 1e-3) << "Z2 " << z2;
        if (d4 > 1e-5) {
            EXPECT_LT(d10, d4) << "Z2 " << z2;
        }
        EXPECT_LT(std::fabs(chu_factor(z2, 1e4f, c) - 1.0), 0.05) << "Z2 " << z2;
    }
}

// ---- Yang ----------------------------------------------------------------------------------

TEST(YangCorrelation, ClosedForm) {
    // Yang et al. (1991): Delta = B1 Gamma / ((eps - B2)^2 + Gamma^2),
    // Gamma = B3 (1 - exp(-B4 eps)); protons: eps = E (MeV/u), B = (0.1955, 0.6941, 2.522,
    // 1.040); heavier ions: eps = E / (Z1^1.5 Z2^0.5), B = (0.01273, 0.03458, 0.3931, 3.812), and
    // Delta scaled by Z1^(4/3) / Z2^(1/3).
    struct Case {
        int z1, z2;
        double u;
    } cases[] = {{1, 14, 0.1}, {1, 14, 0.7}, {1, 79, 2.0}, {1, 6, 0.01}, {2, 14, 0.5},
                 {2, 79, 0.5}, {2, 14, 0.05}, {3, 6, 0.3}, {6, 29, 1.0}, {14, 79, 0.2}};
    for (const Case& c : cases) {
        double eps, b1, b2, b3, b4;
        if (c.z1 == 1) {
            eps = c.u;
            b1 = 0.1955, b2 = 0.6941, b3 = 2.522, b4 = 1.040;
        } else {
            eps = c.u / (std::pow(c.z1, 1.5) * std::sqrt(double(c.z2)));
            b1 = 0.01273, b2 = 0.03458, b3 = 0.3931, b4 = 3.812;
        }
        const double gamma = b3 * (1.0 - std::exp(-b4 * eps));
        double delta = b1 * gamma / ((eps - b2) * (eps - b2) + gamma * gamma);
        if (c.z1 != 1) delta *= std::pow(c.z1, 4.0 / 3.0) / std::cbrt(double(c.z2));
        EXPECT_NEAR(yang_correlation(static_cast<float>(c.u), c.z1, c.z2), delta,
                    1e-5 * delta + 1e-9)
            << c.z1 << " in " << c.z2 << " at " << c.u;
    }
}

TEST(YangChargeStraggling, FullyStrippedAtHighVelocity) {
    // At high velocity the ion is bare: q = 1, zeta0 = 1 and the low-energy bump
    // exp(-(7.6 - ln x)^2) has vanished.
    struct Case {
        int z1, z2;
        float vf, ambda;
    } cases[] = {{1, 14, vf_si, 0.0f}, {2, 14, vf_si, ambda_he}, {2, 79, vf_au, ambda_he},
                 {6, 29, vf_cu, ambda_c}};
    for (const Case& c : cases) {
        EXPECT_NEAR(yang_charge_straggling(2e5f, c.z1, c.z2, c.vf, c.ambda), 1.0f, 1e-4f)
            << c.z1 << " in " << c.z2;
    }
    EXPECT_EQ(yang_charge_straggling(0.0f, 2, 14, vf_si, ambda_he), 0.0f);
    EXPECT_EQ(yang_charge_straggling(1e-11f, 2, 14, vf_si, ambda_he), 0.0f);
}

namespace {
// The effective-charge factor written out in double precision from its closed form
// (ZBL's Brandt-Kitagawa ionisation fraction and screening length with the Z2 term of the
// straggling fit). branch: which of the four screening-length forms applied.
double zeta_reference(double x, int z1i, int z2i, double vf, double ambda, int& branch) {
    const double z1 = z1i, z2 = z2i;
    const double z13 = std::pow(z1, 1.0 / 3.0), z23 = z13 * z13;
    const double v = std::sqrt(x / 25.0) / vf;
    const double vr = v >= 1.0 ? v * vf * (1.0 + 1.0 / (5.0 * v * v))
                               : 0.75 * vf * (1.0 + 2.0 * v * v / 3.0 - std::pow(v, 4) / 15.0);
    const double y = std::max(std::max(vr / z23, 0.13), 1.0 / z23);
    const double X = std::min(
        0.008983 * y * y + 0.38157 * y - 0.803 * std::pow(y, 0.3) + 1.3167 * std::pow(y, 0.6),
        50.0);
    const double q = std::min(1.0, std::max(0.0, 1.0 - std::exp(-X)));
    const double H = std::max(0.0, 0.9 - 0.025 * z1);
    const double J = 0.025 * std::min(z1, 16.0);
    const double F = std::max(0.0, 1.0 - J);
    const double P = std::min(0.43, std::max(0.32, 0.12 + 0.025 * z1)) / z13;
    double l0;
    if (q < 0.2)
        l0 = 0.0, branch = 0;
    else if (H > q)
        l0 = (q - 0.2) * P / std::fabs(H - 0.2000001), branch = 1;
    else if (F > q)
        l0 = P, branch = 2;
    else
        l0 = (1.0 - q) * P / J, branch = 3;
    const double l = std::max(l0, (0.8 - std::min(1.2, 0.6 + z1 / 30.0) * q) / z13 * ambda);
    const double t = 4.0 * vf * l / 1.919;
    const double z0 = q + (1.0 - q) / (2.0 * vf * vf) * std::log(1.0 + t * t);
    const double d = 7.6 - std::max(0.0, std::log(x));
    return z0 * (1.0 + (0.18 + 0.0015 * z2) / (z1 * z1) * std::exp(-d * d));
}
}  // namespace

TEST(YangChargeStraggling, ClosedFormOverItsBranches) {
    struct Case {
        int z1, z2;
        float vf, ambda, x;
    } cases[] = {
        {1, 14, vf_si, 0.0f, 1.0f},     {1, 14, vf_si, 0.0f, 30.0f},
        {1, 79, vf_au, 0.0f, 500.0f},   {2, 14, vf_si, ambda_he, 2.0f},
        {2, 14, vf_si, ambda_he, 20.0f}, {2, 14, vf_si, ambda_he, 500.0f},
        {2, 79, vf_au, ambda_he, 100.0f}, {6, 29, vf_cu, ambda_c, 5.0f},
        {6, 29, vf_cu, ambda_c, 80.0f},  {6, 29, vf_cu, ambda_c, 300.0f},
        {6, 29, vf_cu, ambda_c, 3000.0f}, {14, 79, vf_au, 0.84f, 2000.0f},
        {14, 79, vf_au, 0.84f, 40.0f},
    };
    bool seen[4] = {false, false, false, false};
    for (const Case& c : cases) {
        int branch = -1;
        const double ref = zeta_reference(c.x, c.z1, c.z2, c.vf, c.ambda, branch);
        seen[branch] = true;
        EXPECT_NEAR(yang_charge_straggling(c.x, c.z1, c.z2, c.vf, c.ambda), ref, 2e-5 * ref + 1e-7)
            << c.z1 << " in " << c.z2 << " at " << c.x << " keV/u, branch " << branch;
    }
    for (int b = 0; b < 4; ++b) EXPECT_TRUE(seen[b]) << "screening branch " << b << " not covered";
}

// ---- Tables and lookups ------------------------------------------------------------------

TEST(StragglingTables, EntriesAndNearestPointLookup) {
    const FArray<float, 2> chu = chu_table();
    Elements el({14, 1}, {vf_si, 1.0f});
    Tables t(2, 2);
    const StragglingParticle he{2, 4.0026f, 3000.0f, ambda_he};
    fill_straggling_path(2, 1, he, 2, el.z2, el.vfermi, chu, t.step, t.zeta, t.schu2, t.sdelta2);
    const int n = limits.n_stragg_points;
    ASSERT_EQ(n, 500);
    const float step = t.step(2, 1);
    EXPECT_FLOAT_EQ(step, 6.0f);
    EXPECT_EQ(t.zeta(2, 1, 0, 1), 0.0f);
    EXPECT_EQ(t.schu2(2, 1, 0, 1), 0.0f);
    EXPECT_EQ(t.sdelta2(2, 1, 0, 1), 0.0f);
    for (int k : {1, 100, 333, 500}) {
        const float x = static_cast<float>(k) * step / 4.0026f;
        EXPECT_EQ(t.schu2(2, 1, k, 1), chu_factor(14, x / 1000.0f, chu));
        EXPECT_EQ(t.zeta(2, 1, k, 1), yang_charge_straggling(x, 2, 14, vf_si, ambda_he));
        EXPECT_EQ(t.sdelta2(2, 1, k, 1), yang_correlation(x / 1000.0f, 2, 14));
        EXPECT_EQ(t.schu2(2, 2, k, 1), 1.0f);  // hydrogen target
    }
    // Nearest point: below half a step reads point 0 (C = 0); half-way goes up; beyond the
    // grid stays at its last point.
    auto C = [&](float E) {
        return straggling_correction(2, 1, 1, E, t.step, t.zeta, t.schu2, t.sdelta2);
    };
    EXPECT_EQ(C(2.99f), 0.0f);
    auto at = [&](int k) {
        const float z = t.zeta(2, 1, k, 1);
        return z * z * t.schu2(2, 1, k, 1) + t.sdelta2(2, 1, k, 1);
    };
    EXPECT_EQ(C(3.0f), at(1));
    EXPECT_EQ(C(2000.0f), at(333));
    EXPECT_EQ(C(2001.5f), at(334));
    EXPECT_EQ(C(3002.9f), at(500));
    EXPECT_EQ(C(1e9f), at(500));
    EXPECT_EQ(C(-10.0f), 0.0f);
    // 2 MeV 4He in Si: the corrected variance lies below Bohr's (the Chu factor is below 1).
    EXPECT_GT(C(2000.0f), 0.5f);
    EXPECT_LT(C(2000.0f), 1.0f);
}

TEST(StragglingTables, PathWithoutParticleIsZero) {
    const FArray<float, 2> chu = chu_table();
    Elements el({14}, {vf_si});
    Tables t(1, 1);
    fill_straggling_path(1, 2, StragglingParticle{}, 1, el.z2, el.vfermi, chu, t.step, t.zeta,
                         t.schu2, t.sdelta2);
    for (int k = 0; k <= limits.n_stragg_points; ++k) {
        EXPECT_EQ(t.zeta(1, 1, k, 2), 0.0f);
        EXPECT_EQ(t.schu2(1, 1, k, 2), 0.0f);
        EXPECT_EQ(t.sdelta2(1, 1, k, 2), 0.0f);
    }
}

TEST(StragglingTables, CorrectionTendsToOneAtHighEnergy) {
    // Protons at 100 GeV/u in Si: bare ion (zeta = 1), H within 2e-3 of 1, Delta negligible.
    const FArray<float, 2> chu = chu_table();
    Elements el({14}, {vf_si});
    Tables t(1, 1);
    const StragglingParticle p{1, 1.00728f, 1.00728f * 1e8f, 0.0f};
    fill_straggling_path(1, 1, p, 1, el.z2, el.vfermi, chu, t.step, t.zeta, t.schu2, t.sdelta2);
    const float c = straggling_correction(1, 1, 1, p.emax_inout, t.step, t.zeta, t.schu2, t.sdelta2);
    EXPECT_NEAR(c, 1.0f, 2e-3f);
}

// ---- Layer variances ---------------------------------------------------------------------

namespace {
struct Layer {
    FArray<float, 3> comp;  // (k, e, p)
    Layer(int nk, std::vector<float> fractions, int k, int p) {
        comp.allocate("sublayer_comp", nk, static_cast<long>(fractions.size()), 2);
        for (std::size_t e = 0; e < fractions.size(); ++e) comp(k, e + 1, p) = fractions[e];
    }
};
}  // namespace

TEST(LayerStraggling, BohrOfSiliconDioxide) {
    // 1000e15 atoms/cm2 of SiO2 at normal incidence (factg1 = 0.001): 1e18 atoms/cm2 of which a
    // third is Si; 4He: 0.26 * 4 * (14/3 + 2 * 8/3) = 10.4 keV^2.
    Elements el({14, 8, 0}, {vf_si, 1.0f, 0.0f});
    Layer l(3, {1.0f / 3.0f, 2.0f / 3.0f, 0.5f}, 2, 1);  // third element has Z2 = 0: no share
    const float path = 1000.0f * 0.001f;
    EXPECT_NEAR(bohr_layer_variance(2000.0f, 2, 1, 2, 1.0f, path, 3, el.z2, l.comp), 10.4f, 1e-4f);
    EXPECT_NEAR(bohr_layer_variance(2000.0f, 2, 1, 2, 2.0f, path, 3, el.z2, l.comp), 41.6f, 4e-4f);
    EXPECT_EQ(bohr_layer_variance(2000.0f, 2, 1, 0, 1.0f, path, 3, el.z2, l.comp), 0.0f);
    EXPECT_EQ(bohr_layer_variance(0.0f, 2, 1, 2, 1.0f, path, 3, el.z2, l.comp), 0.0f);
    EXPECT_EQ(bohr_layer_variance(2000.0f, 1, 1, 2, 1.0f, path, 3, el.z2, l.comp), 0.0f);
}

TEST(LayerStraggling, CorrectedSumsElementsWithTheirFactors) {
    const FArray<float, 2> chu = chu_table();
    Elements el({14, 8}, {vf_si, 1.0f});
    Tables t(1, 2);
    const StragglingParticle he{2, 4.0026f, 3000.0f, ambda_he};
    fill_straggling_path(1, 2, he, 2, el.z2, el.vfermi, chu, t.step, t.zeta, t.schu2, t.sdelta2);
    Layer l(3, {1.0f / 3.0f, 2.0f / 3.0f}, 2, 2);
    const float E = 1500.0f, factor = 0.8f;
    const float c1 = straggling_correction(1, 1, 2, E, t.step, t.zeta, t.schu2, t.sdelta2);
    const float c2 = straggling_correction(1, 2, 2, E, t.step, t.zeta, t.schu2, t.sdelta2);
    const double expected = 0.26 * 4 * factor * (14.0 / 3.0 * c1 + 8.0 * 2.0 / 3.0 * c2);
    auto v = [&](float e, bool bohr, int z1) {
        return corrected_layer_variance(e, 1, 2, 2, factor, z1, 1.0f, bohr, 2, el.z2, l.comp,
                                        t.step, t.zeta, t.schu2, t.sdelta2);
    };
    EXPECT_NEAR(v(E, false, 2), expected, 1e-5 * expected);
    // Bohr's model: C = 1, whatever the energy.
    const double bohr = 0.26 * 4 * factor * (14.0 / 3.0 + 8.0 * 2.0 / 3.0);
    EXPECT_NEAR(v(E, true, 2), bohr, 1e-5 * bohr);
    EXPECT_NEAR(v(1.0f, true, 2), bohr, 1e-5 * bohr);
    // Below half a grid step the corrected model gives 0, Bohr's does not.
    EXPECT_EQ(v(1.0f, false, 2), 0.0f);
    EXPECT_EQ(v(E, false, 0), 0.0f);
    EXPECT_EQ(v(-1.0f, true, 2), 0.0f);
}

// ---- Gaussian weights ------------------------------------------------------------------------

TEST(GaussWeights, WhollyAboveZeroOrNoWidth) {
    GaussWeights w;
    gauss_weights_of(1.0f, 10.0f, w);
    EXPECT_FALSE(w.sampled);
    EXPECT_EQ(w.mean, 10.0f);
    EXPECT_EQ(w.norm, 1.0f);
    gauss_weights_of(0.0f, 0.5f, w);
    EXPECT_FALSE(w.sampled);
    EXPECT_EQ(w.mean, 0.5f);
    EXPECT_EQ(w.norm, 1.0f);
    gauss_weights_of(-1.0f, 0.5f, w);
    EXPECT_EQ(w.norm, 1.0f);
}

TEST(GaussWeights, TruncatedNormalFractionAndMean) {
    // For N(E, s) on [0, b], b = E + 4.798526 s, with a = -E/s and c = 4.798526:
    //   fraction Z = Phi(c) - Phi(a), mean = E + s (phi(a) - phi(c)) / Z.
    // The weights place each interval's share at its midpoint, which shifts the mean by the
    // midpoint rule's moment error (h^2 / 12) (f(0) - f(b)) / Z, f the normalised density.
    struct Case {
        double E, s;
    } cases[] = {{2.0, 1.0}, {0.0, 1.0}, {1.0, 0.5}, {0.5, 2.0}, {3.0, 1.0}, {-1.0, 1.0},
                 {40.0, 12.0}};
    const double c = 4.798526;
    for (const Case& k : cases) {
        GaussWeights w;
        gauss_weights_of(static_cast<float>(k.s * k.s), static_cast<float>(k.E), w);
        ASSERT_TRUE(w.sampled);
        const double a = -k.E / k.s;
        const double Z = Phi(c) - Phi(a);
        const double mean = k.E + k.s * (phi(a) - phi(c)) / Z;
        const double h = (k.E + c * k.s) / 20.0;
        const double bias = h * h / 12.0 * (phi(a) - phi(c)) / k.s / Z;
        EXPECT_NEAR(w.norm, Z, 2e-5) << k.E << " " << k.s;
        EXPECT_NEAR(w.mean, mean + bias, 2e-4 * k.s) << k.E << " " << k.s;
        EXPECT_NEAR(w.mean, mean, 1e-2 * k.s) << k.E << " " << k.s;
        double sum = 0.0;
        for (float x : w.weights) sum += x;
        EXPECT_NEAR(sum, w.norm, 1e-6);
        EXPECT_FLOAT_EQ(w.samples[0], static_cast<float>(std::exp(-k.E * k.E / (2 * k.s * k.s))));
        EXPECT_NEAR(w.samples[40], 1e-5, 1e-7);  // the upper cut-off
    }
    // E = 2 keV, sigma = 1 keV: the part below zero is lost, the mean moves up.
    GaussWeights w;
    gauss_weights_of(1.0f, 2.0f, w);
    EXPECT_LT(w.norm, 1.0f);
    EXPECT_GT(w.norm, 0.97f);
    EXPECT_GT(w.mean, 2.0f);
}

TEST(GaussWeights, WhollyBelowZeroLeavesNothing) {
    GaussWeights w;
    gauss_weights_of(1.0f, -6.0f, w);
    EXPECT_TRUE(w.sampled);
    EXPECT_EQ(w.norm, 0.0f);
    EXPECT_EQ(w.mean, 0.0f);
    for (float x : w.weights) EXPECT_EQ(x, 0.0f);
}

// ---- The routines over the sample model --------------------------------------------------------

namespace {

// A hand-built model of two geometries, three elements (Si, O, and a foil element Au in slot
// nels + 1) and three sub-layers. Geometry 2 is the current one; its beam is 4He and its
// detected particle a proton.
class ModelStraggling : public ::testing::Test {
protected:
    static constexpr int G = 2, nels = 2, nelstot = 3, L = 4;

    void SetUp() override {
        reset_run_settings();
        reset_dimension_counts();
        reset_sample_model();
        dimension_counts.nels = nels;
        dimension_counts.nelstot_final = nelstot;
        run_state.iong = 2;
        run_state.path_index = 1;

        const int n = limits.n_stragg_points;
        Kinematics& kin = model.kin;
        kin.z1.allocate("z1", G, 2);
        kin.m1.allocate("m1", G, 2);
        kin.emax_inout.allocate("emax_inout", G, 2);
        kin.factg1.allocate("factg1", G);
        model.stop.ambda.allocate("ambda", G, 2);
        model.strag.chucoef.allocate("chucoef", 4, 92);
        fill_chu_coefficients(model.strag.chucoef);
        model.strag.f_strag.allocate("f_strag", G);
        model.strag.flag_bohr_strag.allocate("flag_bohr_strag", G);
        model.kind.flag_nrp.allocate("flag_nrp", G);
        model.elem.z2.allocate("z2", nelstot);
        kin.z1(2, 1) = 2;
        kin.m1(2, 1) = 4.0026f;
        kin.emax_inout(2, 1) = 3000.0f;
        kin.z1(2, 2) = 1;
        kin.m1(2, 2) = 1.00728f;
        kin.emax_inout(2, 2) = 2500.0f;
        kin.factg1(2) = 0.001f / std::cos(0.3f);
        model.stop.ambda(2, 1) = ambda_he;
        model.stop.ambda(2, 2) = 1.0f;
        model.strag.f_strag(2) = 1.5f;
        model.elem.z2(1) = 14;
        model.elem.z2(2) = 8;
        model.elem.z2(3) = 79;

        SecondaryArrays& s = secondary_arrays;
        s.vfermi.allocate("vfermi", nelstot);
        s.vfermi(1) = vf_si;
        s.vfermi(2) = 1.0f;
        s.vfermi(3) = vf_au;
        s.step_zeta_stragg.allocate("step_zeta_stragg", G, 2);
        s.zeta_stragg.allocate("zeta_stragg", G, nelstot, Dim(0, n), 2);
        s.schu2_stragg.allocate("schu2_stragg", G, nelstot, Dim(0, n), 2);
        s.sdelta2_stragg.allocate("sdelta2_stragg", G, nelstot, Dim(0, n), 2);
        s.sublayer_comp.allocate("sublayer_comp", L, 92, 2);
        s.sublayer_thick.allocate("sublayer_thick", G, L, 2);
        s.lowe_strag.allocate("lowe_strag", nels, L);
        s.aux_rj.allocate("aux_rj", Dim(0, 41));
        s.dsigmad.allocate("dsigmad", Dim(0, 20), G);
        for (int p = 1; p <= 2; ++p) {
            s.sublayer_comp(3, 1, p) = 1.0f / 3.0f;
            s.sublayer_comp(3, 2, p) = 2.0f / 3.0f;
            s.sublayer_thick(2, 3, p) = 800.0f + 100.0f * static_cast<float>(p);
        }
    }

    void TearDown() override {
        release_secondary_arrays();
        reset_sample_model();
        reset_dimension_counts();
        reset_run_settings();
    }

    // The explicit-argument tables of path p of geometry 2, for comparison.
    Tables reference_tables(int p) {
        Tables t(G, nelstot);
        const Kinematics& kin = model.kin;
        const StragglingParticle ion{kin.z1(2, p), kin.m1(2, p), kin.emax_inout(2, p),
                                     model.stop.ambda(2, p)};
        fill_straggling_path(2, p, ion, nelstot, model.elem.z2, secondary_arrays.vfermi,
                             model.strag.chucoef, t.step, t.zeta, t.schu2, t.sdelta2);
        return t;
    }
};

}  // namespace

TEST_F(ModelStraggling, TablesOfBothPathsMatchTheExplicitBuilder) {
    straggling_tables();
    const SecondaryArrays& s = secondary_arrays;
    for (int p = 1; p <= 2; ++p) {
        const Tables t = reference_tables(p);
        EXPECT_EQ(s.step_zeta_stragg(2, p), t.step(2, p));
        // The foil element (slot nels + 1) gets its factors too: beam-foil straggling reads them.
        for (int e = 1; e <= nelstot; ++e)
            for (int k : {0, 1, 250, 500}) {
                EXPECT_EQ(s.zeta_stragg(2, e, k, p), t.zeta(2, e, k, p)) << e << " " << k;
                EXPECT_EQ(s.schu2_stragg(2, e, k, p), t.schu2(2, e, k, p)) << e << " " << k;
                EXPECT_EQ(s.sdelta2_stragg(2, e, k, p), t.sdelta2(2, e, k, p)) << e << " " << k;
            }
    }
    EXPECT_GT(s.schu2_stragg(2, 3, 250, 1), 0.0f);
    // Geometry 1 is not touched.
    EXPECT_EQ(s.step_zeta_stragg(1, 1), 0.0f);
    EXPECT_EQ(s.zeta_stragg(1, 1, 250, 1), 0.0f);
}

TEST_F(ModelStraggling, NrpBuildsOnlyTheBeamPathAndBohrBuildsNothing) {
    model.kind.flag_nrp(2) = true;
    straggling_tables();
    const SecondaryArrays& s = secondary_arrays;
    EXPECT_GT(s.step_zeta_stragg(2, 1), 0.0f);
    EXPECT_EQ(s.step_zeta_stragg(2, 2), 0.0f);
    EXPECT_EQ(s.zeta_stragg(2, 1, 250, 2), 0.0f);

    model.kind.flag_nrp(2) = false;
    secondary_arrays.step_zeta_stragg.fill(0.0f);
    secondary_arrays.zeta_stragg.fill(0.0f);
    model.strag.flag_bohr_strag(2) = 1;
    straggling_tables();
    EXPECT_EQ(s.step_zeta_stragg(2, 1), 0.0f);
    EXPECT_EQ(s.zeta_stragg(2, 1, 250, 1), 0.0f);
}

TEST_F(ModelStraggling, VariancesMatchTheExplicitFunctions) {
    straggling_tables();
    const SecondaryArrays& s = secondary_arrays;
    const float f = model.strag.f_strag(2);
    for (int bohr = 0; bohr <= 1; ++bohr) {
        model.strag.flag_bohr_strag(2) = bohr;
        for (int p = 1; p <= 2; ++p) {
            run_state.path_index = p;
            const int z1 = model.kin.z1(2, p);
            for (float E : {1.0f, 700.0f, 1800.0f}) {
                for (int e = 1; e <= nelstot; ++e) {
                    const float c = bohr ? 1.0f
                                         : straggling_correction(2, e, p, E, s.step_zeta_stragg,
                                                                 s.zeta_stragg, s.schu2_stragg,
                                                                 s.sdelta2_stragg);
                    EXPECT_EQ(straggling_element(E, 0.4f, e),
                              straggling_variance(E, 0.4f, z1, model.elem.z2(e), f, c))
                        << bohr << " " << p << " " << E << " " << e;
                }
                // The incoming path's factor also on the outgoing path.
                const float path = s.sublayer_thick(2, 3, p) * model.kin.factg1(2);
                EXPECT_EQ(bohr_straggling_layer(E, 3),
                          bohr_layer_variance(E, 3, p, z1, f, path, nels, model.elem.z2,
                                              s.sublayer_comp));
                EXPECT_EQ(corrected_straggling_layer(E, 3, 0.7f),
                          corrected_layer_variance(E, 2, 3, p, 0.7f, z1, f, bohr == 1, nels,
                                                   model.elem.z2, s.sublayer_comp,
                                                   s.step_zeta_stragg, s.zeta_stragg,
                                                   s.schu2_stragg, s.sdelta2_stragg));
            }
        }
    }
    // Independent values: Bohr's model, 4He through 0.9e18 at/cm2 (along the normal) of SiO2
    // seen along the beam: 0.26 f² 4 (14/3 + 2 · 8/3) · 900 · factg1.
    model.strag.flag_bohr_strag(2) = 1;
    run_state.path_index = 1;
    const double expected = 0.26 * f * f * 4.0 * (14.0 / 3.0 + 16.0 / 3.0) * 900.0 *
                            static_cast<double>(model.kin.factg1(2));
    EXPECT_NEAR(bohr_straggling_layer(2000.0f, 3), expected, 1e-5 * expected);
    EXPECT_NEAR(corrected_straggling_layer(2000.0f, 3, 900.0f * model.kin.factg1(2)), expected,
                1e-5 * expected);
    EXPECT_EQ(bohr_straggling_layer(2000.0f, 2), 0.0f);  // empty sub-layer
}

TEST_F(ModelStraggling, GaussWeightsWriteTheSharedScratch) {
    SecondaryArrays& s = secondary_arrays;
    s.aux_rj.fill(-1.0f);
    s.dsigmad.fill(-1.0f);
    // Wholly above zero: mean E, norm 1, scratch untouched.
    s.lowe_strag(1, 3) = 1.0f;
    float mean = 0.0f, norm = 0.0f;
    gauss_weights(1, 3, 10.0f, mean, norm);
    EXPECT_EQ(mean, 10.0f);
    EXPECT_EQ(norm, 1.0f);
    EXPECT_EQ(s.aux_rj(1), -1.0f);
    EXPECT_EQ(s.dsigmad(1, 2), -1.0f);

    // Reaching below zero: the samples and weights of the explicit function, in aux_rj(1..41)
    // and dsigmad(1..20, g); index 0 and the other geometry untouched.
    s.lowe_strag(2, 3) = 1.0f;
    gauss_weights(2, 3, 2.0f, mean, norm);
    GaussWeights w;
    gauss_weights_of(1.0f, 2.0f, w);
    EXPECT_EQ(mean, w.mean);
    EXPECT_EQ(norm, w.norm);
    for (int j = 1; j <= 41; ++j) EXPECT_EQ(s.aux_rj(j), w.samples[j - 1]) << j;
    for (int i = 1; i <= 20; ++i) EXPECT_EQ(s.dsigmad(i, 2), w.weights[i - 1]) << i;
    EXPECT_EQ(s.aux_rj(0), -1.0f);
    EXPECT_EQ(s.dsigmad(0, 2), -1.0f);
    EXPECT_EQ(s.dsigmad(1, 1), -1.0f);
    // Independent: the part of N(2, 1) above zero is Phi(2).
    EXPECT_NEAR(norm, Phi(2.0), 2e-4);
}

// The sample allocation leaves room for the 41 samples and 20 weights even for a spectrum of a
// few channels, and gives the Chu table its path dimension.
TEST_F(ModelStraggling, AllocationGivesTheFixedCounts) {
    release_secondary_arrays();
    SecondaryExtents e;
    e.G = 2;
    e.nch = 3;
    e.nels = 2;
    e.nmols = 1;
    e.E = 4;
    e.inlays = 3;
    e.icross = 4;
    e.innstop = 4;
    e.max_isotopes = 2;
    e.max_layers = 2;
    e.max_submol = 2;
    e.max_nonruth_points = 4;
    e.n_rough_params = 4;
    e.n_stragg_points = limits.n_stragg_points;
    AllocateArrays create;
    visit_xsec_group(secondary_arrays, create, e);
    const SecondaryArrays& s = secondary_arrays;
    EXPECT_EQ(s.aux_rj.lbound(1), 0);
    EXPECT_GE(s.aux_rj.ubound(1), 41);
    EXPECT_EQ(s.dsigmad.lbound(1), 0);
    EXPECT_GE(s.dsigmad.ubound(1), 20);
    EXPECT_EQ(s.dsigmad.extent(2), 2);
    for (const FArray<float, 4>* t : {&s.zeta_stragg, &s.schu2_stragg, &s.sdelta2_stragg}) {
        EXPECT_EQ(t->extent(1), 2);
        EXPECT_EQ(t->extent(2), 4);
        EXPECT_EQ(t->lbound(3), 0);
        EXPECT_EQ(t->ubound(3), limits.n_stragg_points);
        EXPECT_EQ(t->extent(4), 2);
    }
}
