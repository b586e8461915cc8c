// Angle functions, kinematic and Rutherford factors, reaction kinematics, the resolution kernel
// and the built-in cross-section tables, checked against values computed independently here.
#include <cmath>

#include "input/builtin_xsections.hpp"
#include "input/kinematics.hpp"
#include "input/resolution_kernel.hpp"
#include "model/secondary_arrays.hpp"
#include "support/reference_physics.hpp"
#include "test_geometry_fixture.hpp"

namespace vyk::testing {
namespace {

// Atomic masses (u) used only by the independent checks.
constexpr double m_4he = 4.002603254;
constexpr double m_3he = 3.016029322;
constexpr double m_d = 2.014101778;
constexpr double m_p = 1.007825032;

// The routines under test take no sample argument: they read and write the shared globals model,
// secondary_arrays and run_state. A test therefore fills those first, runs geo_trig for the angles
// and then the tables that build on them, and compares what was left in model.
class KinematicsTest : public GeometryTest {
protected:
    void TearDown() override {
        // Goes before the base TearDown, and a test that builds several samples calls it itself
        // between cases, since rbs_sample allocates sith2_cm anew each time.
        release_secondary_arrays();
        GeometryTest::TearDown();
    }
    // One RBS or ERDA geometry with 4He on the given elements, each taken with its mean mass.
    void rbs_sample(const std::vector<std::string>& elements, float theta_deg, float alpha_deg,
                    int type = 1) {
        make_sample(1, elements);
        // Read only after make_sample, because the element count it gives sizes sith2_cm and
        // bounds the isotope loop below.
        const int nels = dimension_counts.nels;
        secondary_arrays.sith2_cm.allocate("sith2_cm", 1, nels);
        run_state.iong = 1;
        model.kind.flag_rbs(1) = true;
        model.text.screening_option(1) = "n";
        model.kin.geometry(1) = type;
        // Starts as true so that a test expecting false shows that geo_trig cleared it, not that
        // it was never set.
        model.kin.trans_geo(1) = true;
        model.kin.m1(1, 1) = static_cast<float>(m_4he);
        model.kin.z1(1, 1) = 2;
        model.geo.exp_par(ExpPar::beam_energy, 1) = 2000.0f;
        model.geo.exp_par(ExpPar::theta, 1) = deg(theta_deg);
        model.geo.exp_par(ExpPar::alpha, 1) = deg(alpha_deg);
        // A single isotope at the mean mass with abundance 1 makes the isotope shifts zero; a test
        // that wants shifts overwrites these entries before the tables are built.
        for (int e = 1; e <= nels; ++e) {
            model.elem.n_isotopes(e) = 1;
            model.elem.MIST(e, 1) = model.elem.m(e);
            model.elem.ABUN(e, 1) = 1.0f;
        }
    }
};

TEST_F(KinematicsTest, RbsKinematicFactorsAndRutherfordFactorsOfAuSi) {
    rbs_sample({"Au", "Si"}, 165.0f, 0.0f);
    geo_trig();
    kinematic_tables();
    const double th = 165.0 * M_PI / 180.0;
    EXPECT_NEAR(model.kin.recoi(1, 1), 0.92320, 5e-5);
    EXPECT_NEAR(model.kin.recoi(1, 1), elastic_kinematic_factor(m_4he, model.elem.m(1), th), 2e-6);
    // The factor times the beam energy is the energy after scattering at the surface: 0.92320 *
    // 2000 keV = 1846.4 keV for Au.
    EXPECT_NEAR(model.kin.recoi(1, 1) * model.geo.exp_par(ExpPar::beam_energy, 1), 1846.4, 0.1);
    EXPECT_NEAR(model.kin.recoi(2, 1), 0.5688, 1e-4);
    // kmax is the largest factor of the geometry. Here that is the heavy Au with 0.923 against
    // 0.569 for Si.
    EXPECT_NEAR(model.kin.kmax(1), model.kin.recoi(1, 1), 1e-7);
    EXPECT_FLOAT_EQ(kinematic_factor(1), model.kin.recoi(1, 1));
    EXPECT_FLOAT_EQ(kinematic_factor(2), model.kin.recoi(2, 1));
    // sigfact / E^2 times 1e21 e is the Rutherford cross section in mb/sr.
    for (int e = 1; e <= 2; ++e) {
        const double expect = rutherford_lab_mb(2, m_4he, model.elem.z2(e), model.elem.m(e), 2000.0, th);
        const double got = model.kin.sigfact(e, 1, 1) * 1e21 * 1.6021766e-19 / (2000.0 * 2000.0);
        EXPECT_NEAR(got / expect, 1.0, 2e-4) << e;
        // The angular factor holds no charges, so they are multiplied in here: the bare 4 is the
        // square of the beam's charge number 2.
        EXPECT_NEAR(rutherford_angular_factor(e, 1) * 8088.6f * 4 * model.elem.z2(e) * model.elem.z2(e),
                    model.kin.sigfact(e, 1, 1), 1e-3 * model.kin.sigfact(e, 1, 1));
        EXPECT_TRUE(model.kin.fsigfact(e, 1, 1));
        EXPECT_TRUE(model.kin.flag_calc_el(e, 1));
    }
    // The sole isotope of each element has the mean mass, so no isotope lies below the mean-mass
    // factor.
    EXPECT_FLOAT_EQ(model.kin.mindk(1), 0.0f);
    // IBM at 165 degrees, alpha 0: exit angle 15 degrees, no longer a transmission geometry.
    EXPECT_NEAR(model.geo.exp_par(ExpPar::beta, 1), deg(15.0f), 1e-6);
    EXPECT_FALSE(model.kin.trans_geo(1));
}

TEST_F(KinematicsTest, IsotopeShiftsAndTheLimitAngle) {
    rbs_sample({"Si", "H"}, 120.0f, 0.0f);
    // Si with two isotopes; hydrogen lighter than the beam cannot scatter it back.
    model.elem.n_isotopes(1) = 2;
    // The mean mass m(1) stays as it was, and the shifts are measured from its factor. At 120
    // degrees that factor is about 0.650; the lighter isotope shifts it by about -0.001 and the
    // heavier by about +0.018, so mindk takes the first and maxdk the second.
    model.elem.MIST(1, 1) = 27.9769f;
    model.elem.ABUN(1, 1) = 0.95f;
    model.elem.MIST(1, 2) = 29.9738f;
    model.elem.ABUN(1, 2) = 0.05f;
    geo_trig();
    kinematic_tables();
    const double th = 120.0 * M_PI / 180.0;
    const double k0 = elastic_kinematic_factor(m_4he, model.elem.m(1), th);
    EXPECT_NEAR(model.kin.deltak(1, 1, 1), elastic_kinematic_factor(m_4he, 27.9769, th) - k0, 2e-6);
    EXPECT_NEAR(model.kin.maxdk(1, 1), elastic_kinematic_factor(m_4he, 29.9738, th) - k0, 2e-6);
    EXPECT_NEAR(model.kin.mindk(1), elastic_kinematic_factor(m_4he, 27.9769, th) - k0, 2e-6);
    // Hydrogen deflects 4He by at most asin(m2 / m1), about 14.6 degrees, so 120 degrees is out of
    // reach. Both flags are cleared, and they alone tell this, as recoi still holds a positive
    // number.
    EXPECT_FALSE(model.kin.fsigfact(2, 1, 1));
    EXPECT_FALSE(model.kin.flag_calc_el(2, 1));
    const double C = m_4he / model.elem.m(2);
    // Beyond the limit angle the square root of the kinematic formula has a negative argument; the
    // expected value is the formula with that root taken as 0, here (3.97 * -0.5 / 4.97)^2, about
    // 0.16.
    EXPECT_NEAR(model.kin.recoi(2, 1), std::pow(C * std::cos(th) / (1 + C), 2), 1e-5);
}

TEST_F(KinematicsTest, AngleFunctionsByGeometryType) {
    // Types 1 and 2 have beta computed from theta and alpha, whereas type 3 keeps the beta it is
    // given. With alpha 0, type 1 takes the distance of theta from 180 degrees and folds it below
    // 90: 160 and 200 both give 20, and 30 gives 150, folded to 30 and marked as transmission.
    // Type 2 combines the angles through cos(alpha) * cos(theta): 170 and 10 give about 14.1
    // degrees.
    struct Case {
        int type;
        float theta, alpha, beta;  // degrees
        float beta_out;            // degrees
        bool trans_out;
        float factg2;
    } cases[] = {
        {1, 160, 0, 0, 20, false, static_cast<float>(0.001 / std::cos(20 * M_PI / 180))},
        {1, 30, 0, 0, 30, true, static_cast<float>(0.001 / std::cos(30 * M_PI / 180))},
        {1, 200, 0, 0, 20, false, static_cast<float>(std::fabs(0.001 / std::cos(200 * M_PI / 180)))},
        {2, 170, 10, 0,
         static_cast<float>(180 - std::acos(std::cos(10 * M_PI / 180) * std::cos(170 * M_PI / 180)) * 180 / M_PI),
         false, static_cast<float>(0.001 / (std::cos(M_PI - 170 * M_PI / 180) * std::cos(10 * M_PI / 180)))},
        {2, 30, 0, 0, 30, true, static_cast<float>(0.001 / std::cos(M_PI - 30 * M_PI / 180))},
        {3, 150, 10, 95, 95, true, static_cast<float>(std::fabs(0.001 / std::cos(95 * M_PI / 180)))},
    };
    for (const Case& c : cases) {
        rbs_sample({"Au"}, c.theta, c.alpha, c.type);
        // Set after rbs_sample, which leaves beta alone, and before geo_trig, which needs it as
        // input for type 3.
        model.geo.exp_par(ExpPar::beta, 1) = deg(c.beta);
        geo_trig();
        EXPECT_NEAR(model.geo.exp_par(ExpPar::beta, 1), deg(c.beta_out), 2e-5)
            << c.type << " " << c.theta;
        EXPECT_EQ(model.kin.trans_geo(1), c.trans_out) << c.type << " " << c.theta;
        // The type 2 row at 30 degrees expects a negative factor, about -0.00115, so the tolerance
        // is taken from the magnitude; a negative tolerance could never be met.
        EXPECT_NEAR(model.kin.factg2(1), c.factg2, 1e-5 * std::fabs(c.factg2));
        EXPECT_NEAR(model.kin.cinc(1), 1.0 / std::cos(deg(c.alpha)), 1e-6);
        EXPECT_NEAR(model.kin.sith24(1), std::pow(std::sin(deg(c.theta) / 2), -4), 1e-3);
        release_secondary_arrays();
        fresh();
    }
    // Only types 1 to 3 are defined; another number ends the run with a message instead of leaving
    // the angles unset.
    rbs_sample({"Au"}, 160, 0, 4);
    EXPECT_EQ(stop_message_of([] { geo_trig(); }), "Geometry is undefined");
}

TEST_F(KinematicsTest, ErdaRecoilFactors) {
    rbs_sample({"Si", "H"}, 30.0f, 75.0f);
    // rbs_sample marks the geometry as RBS, so that flag is cleared before the ERDA one is set.
    model.kind.flag_rbs(1) = false;
    model.kind.flag_erda(1) = true;
    model.elem.iel_recoil(1) = 2;
    geo_trig();
    kinematic_tables();
    const double phi = 30.0 * M_PI / 180.0;
    const double m2 = model.elem.m(2);
    // For a recoil at 30 degrees this gives about 0.482, so a 2000 keV beam ejects surface
    // hydrogen with about 964 keV.
    const double k = 4 * m_4he * m2 * std::pow(std::cos(phi), 2) / std::pow(m_4he + m2, 2);
    EXPECT_NEAR(model.kin.recoi(2, 1), k, 1e-6);
    EXPECT_NEAR(kinematic_factor(2), k, 1e-6);
    // The recoil element chosen through iel_recoil is also entered as the target of the geometry.
    EXPECT_EQ(model.elem.iel_target(1), 2);
    // Recoil Rutherford cross section: (Z1 Z2 e^2 / 2E)^2 (1 + M1/M2)^2 / cos^3 phi.
    const double a = 2 * 1 * 1.439964 / (2.0 * 2.0);  // fm at E = 2 MeV
    // The leading 10 turns fm^2 into mb. With a = 0.72 fm the result is about 197 mb/sr.
    const double expect = 10.0 * a * a * std::pow(1 + m_4he / m2, 2) / std::pow(std::cos(phi), 3);
    const double got = model.kin.sigfact(2, 1, 1) * 1e21 * 1.6021766e-19 / (2000.0 * 2000.0);
    EXPECT_NEAR(got / expect, 1.0, 2e-4);
}

TEST_F(KinematicsTest, D3HeReactionGives1330KeVProtonsAt135Degrees) {
    rbs_sample({"D"}, 135.0f, 0.0f);
    model.kind.flag_rbs(1) = false;
    model.kind.flag_nra(1) = true;
    ReactionSettings& r = model.reac;
    // The four masses run projectile, target, detected particle, residual nucleus. The Q value is
    // in keV here, while the check below works in MeV.
    r.mnra(1, 1) = static_cast<float>(m_3he);
    r.mnra(1, 2) = model.elem.m(1);
    r.mnra(1, 3) = static_cast<float>(m_p);
    r.mnra(1, 4) = static_cast<float>(m_4he);
    r.qnra(1) = 18352.0f;
    geo_trig();
    reaction_kinematics();
    EXPECT_EQ(r.iel_reaction(1), 1);
    // Two-body kinematics, non-relativistic: sqrt(E3) from the quadratic of momentum balance.
    const double E1 = 0.7, Q = 18.352, th = 135.0 * M_PI / 180.0;
    const double m1 = m_3he, m3 = m_p, m4 = m_4he;
    const double b = std::sqrt(m1 * m3 * E1) * std::cos(th) / (m3 + m4);
    const double c = (m4 * Q + E1 * (m4 - m1)) / (m3 + m4);
    const double e3 = std::pow(b + std::sqrt(b * b + c), 2);
    EXPECT_NEAR(e3, 13.30, 0.01);
    const float x = 0.7f;
    // The beam energy enters only through x, in MeV: the coefficients hold masses, angle and Q
    // value. Compared with b and c above, anra stands for b without its sqrt(E1), about -0.246,
    // bnra for the Q term, about 14.66, and cnra for the factor of E1, about 0.197.
    const float se3 = r.anra(1) * std::sqrt(x) + std::sqrt(r.anra(1) * r.anra(1) * x + r.bnra(1) + r.cnra(1) * x);
    EXPECT_NEAR(se3 * se3, e3, 2e-4);
}

TEST_F(KinematicsTest, NraTargetMissingFromTheStructureStops) {
    rbs_sample({"Si"}, 150.0f, 0.0f);
    model.kind.flag_rbs(1) = false;
    model.kind.flag_nra(1) = true;
    // The sample holds only Si, so no element matches this target mass. The name D in the message
    // comes from nra_particle, and the structure file's name has to be allocated because the
    // message quotes it.
    model.reac.mnra(1, 2) = 2.014f;
    model.text.nra_particle(1, 1) = fixed("D", 5);
    batch_tables.structure_files.allocate("structure_files", 1);
    batch_tables.structure_files(1) = fixed("ausi.str", 132);
    geo_trig();
    try {
        reaction_kinematics();
        // Reached only if reaction_kinematics returns, which would otherwise let the test pass
        // without a stop.
        ADD_FAILURE() << "no stop";
    } catch (const RunStop& s) {
        EXPECT_EQ(s.status(), 1);
    }
    EXPECT_NE(screen_text.str().find(" Element D is not in STR file ausi.str but is in GEO file g1.geo"),
              std::string::npos)
        << screen_text.str();
}

TEST_F(KinematicsTest, ResolutionKernel) {
    // sigma is in channels: 15 / 2.35482 / 2 = 3.185, and the half-width 16 is about five of them.
    // A zero resolution gets a sigma of 0.001 and a half-width of 5, and a spectrum of 4 channels
    // limits the half-width to 3.
    struct Case {
        float fwhm, gain;
        int nchannels;
        float sigma;
        int h;
    } cases[] = {
        {15.0f, 2.0f, 1024, 15.0f / 2.35482f / 2.0f, 16},
        {0.0f, 2.0f, 1024, 0.001f, 5},
        {15.0f, 2.0f, 4, 15.0f / 2.35482f / 2.0f, 3},
    };
    for (const Case& c : cases) {
        make_sample(1);
        secondary_arrays.dsigmad.allocate("dsigmad", Dim(0, 2048), 1);
        secondary_arrays.aux_rj.allocate("aux_rj", Dim(0, 4097));
        run_state.iong = 1;
        model.kind.nchannels(1) = c.nchannels;
        model.geo.exp_par(ExpPar::fwhm, 1) = c.fwhm;
        model.geo.exp_par(ExpPar::calib_gain, 1) = c.gain;
        resolution_kernel();
        EXPECT_NEAR(model.strag.sigfwhm(1), c.sigma, 1e-5);
        EXPECT_EQ(model.strag.kernel_halfwidth(1), c.h);
        const int h = c.h;
        // Only the centre and one side of the symmetric kernel are stored, so channel 0 counts
        // once and the others twice.
        double total = secondary_arrays.dsigmad(0, 1);
        for (int j = 1; j <= h; ++j) total += 2 * secondary_arrays.dsigmad(j, 1);
        // With a sigma of 0.001 the whole weight falls into channel 0. The 4-channel case is left
        // out of the sum check, since 3.5 channels to each side cover only about 73 percent of a
        // Gaussian with sigma 3.185.
        if (c.fwhm == 0.0f) {
            EXPECT_FLOAT_EQ(secondary_arrays.dsigmad(0, 1), 1.0f);
            EXPECT_FLOAT_EQ(secondary_arrays.dsigmad(1, 1), 0.0f);
        } else if (c.nchannels > 100) {
            // Channel j holds the integral of the normalised Gaussian over [j - 1/2, j + 1/2].
            EXPECT_NEAR(total, 1.0, 1e-4);
            for (int j = 0; j <= 3; ++j) {
                const double s = c.sigma * std::sqrt(2.0);
                const double w = 0.5 * (std::erf((j + 0.5) / s) - std::erf((j - 0.5) / s));
                EXPECT_NEAR(secondary_arrays.dsigmad(j, 1), w, 2e-4) << j;
            }
        }
        release_secondary_arrays();
        fresh();
    }
}

// A grid for the built-in tables: 2000 points up to 4000 keV (2 keV apart).
void builtin_grid() {
    dimension_counts.icross = 100;
    // Call after rbs_sample: the arrays are sized by its element count, and their index range of 0
    // to 100 has to agree with icross.
    secondary_arrays.indexnr.allocate("indexnr", Dim(0, 100), dimension_counts.nels, 1);
    secondary_arrays.nonrutcs.allocate("nonrutcs", dimension_counts.nels, Dim(0, 100), 1);
    model.stop.scross(1) = 40.0f;
    model.geo.exp_par(ExpPar::beam_energy, 1) = 3978.0f;
    model.geo.exp_par(ExpPar::calib_gain, 1) = 2.0f;
    model.geo.exp_par(ExpPar::fwhm, 1) = 10.0f;
    model.fitv.chpar(ExpPar::beam_energy, 1) = 0.0f;
}

// Point i lies at 2 * i keV, and the added half rounds to the nearest point: 2130 keV reads point
// 1065. Valid only on the grid of builtin_grid, for energies from 2 to 4000 keV.
float ratio_at(int e, float E) { return model.xs.ynr(static_cast<int>(E / 2.0f + 0.5f), e, 1); }

TEST_F(KinematicsTest, BuiltInErdaRatiosOfHydrogenAndDeuterium) {
    for (int kind = 0; kind < 2; ++kind) {
        rbs_sample({"Si", kind == 0 ? "H" : "D"}, 30.0f, 75.0f);
        model.kind.flag_rbs(1) = false;
        model.kind.flag_erda(1) = true;
        (kind == 0 ? model.kind.flag_erda_h : model.kind.flag_erda_d)(1) = true;
        model.elem.iel_recoil(1) = 2;
        builtin_grid();
        choose_xsec_model();
        EXPECT_EQ(model.xs.nnr(2, 1), 2000);
        EXPECT_FLOAT_EQ(model.xs.xnr(2000, 2, 1), 4000.0f);
        EXPECT_TRUE(model.xs.flag_nonruth(2, 1));
        EXPECT_TRUE(model.xs.flag_resonance(2, 1));
        for (int k = 1; k <= 3; ++k) EXPECT_TRUE(model.kind.flag_nonruth_form(2, 1, k));
        if (kind == 0) {
            EXPECT_FLOAT_EQ(ratio_at(2, 500), 1.0f);
            EXPECT_NEAR(ratio_at(2, 1000), 1.0625, 2e-3);
            EXPECT_NEAR(ratio_at(2, 2000), 1.740, 2e-3);
            EXPECT_NEAR(ratio_at(2, 3000), 3.41, 1e-2);
        } else {
            EXPECT_NEAR(ratio_at(2, 1000), 2.134, 2e-3);
            // The tolerance grows with the steep ratio; 0.05 is about 0.25 percent of 20.18.
            EXPECT_NEAR(ratio_at(2, 2130), 20.18, 0.05);
        }
        release_secondary_arrays();
        fresh();
    }
    // At 60 degrees or more every ratio is 1.
    rbs_sample({"Si", "H"}, 60.0f, 75.0f);
    model.kind.flag_rbs(1) = false;
    model.kind.flag_erda(1) = true;
    model.kind.flag_erda_h(1) = true;
    model.elem.iel_recoil(1) = 2;
    builtin_grid();
    choose_xsec_model();
    // The step of 97 takes 21 points spread from 2 to 3882 keV.
    for (int i = 1; i <= 2000; i += 97) EXPECT_FLOAT_EQ(model.xs.ynr(i, 2, 1), 1.0f);
}

TEST_F(KinematicsTest, BuiltInRatioTableFileWithBatchIntegerThree) {
    rbs_sample({"Si", "H"}, 30.0f, 75.0f);
    model.kind.flag_rbs(1) = false;
    model.kind.flag_erda(1) = true;
    model.kind.flag_erda_h(1) = true;
    model.elem.iel_recoil(1) = 2;
    builtin_grid();
    run_state.current_sample = 1;
    // Set before the table is built, as this value asks for the table to be written to a file as
    // well.
    batch_tables.batch_sample_count(1) = 3;
    choose_xsec_model();
    xsec_file_names(2, 1);
    EXPECT_EQ(trim_right(model.text.nonruth_files(2, 1, 1)), "xh0101.dat");
    const std::string text = dir.read("xh0101.dat");
    int lines = 0;
    for (char ch : text) lines += ch == '\n';
    EXPECT_EQ(lines, 500);
    // The first line is the first grid point, 2 keV with ratio 1, as two 12- and 13-character
    // columns and a line end, 26 characters in all.
    EXPECT_EQ(text.substr(0, 26), " 0.20000E+01  0.10000E+01\n");
    // The file's name now stands for the element: the table is not built again.
    model.xs.ynr(1, 2, 1) = 7.0f;
    choose_xsec_model();
    EXPECT_FLOAT_EQ(model.xs.ynr(1, 2, 1), 7.0f);
}

}  // namespace
}  // namespace vyk::testing
