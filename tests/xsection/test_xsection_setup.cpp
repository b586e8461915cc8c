// The cross-section set-up of one geometry: its energy grids per kind of spectrum, the source
// of each element's cross section, the screening on the grid, the SigmaCalc index and the
// resonance flags.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "util/messages.hpp"
#include "xsec_model_fixture.hpp"
#include "xsection/rutherford.hpp"
#include "xsection/xsection_setup.hpp"

namespace {

using namespace vyk;

constexpr double pi = 3.14159265358979323846;
constexpr double deg = pi / 180.0;
// Masses in u. They are floats, as the model stores them, so that the expected values start from
// the same rounding.
constexpr float m_he = 4.0026f, m_au = 196.9666f, m_si = 28.0855f, m_o = 15.9994f;
const std::string fixtures = std::string(VYK_FIXTURES) + "/xsection";
const std::string o16_file =
    std::string(VYK_REFERENCE_DATA) + "/xsection/sigmacalc_16O_alpha_alpha_16O_160deg.r33";
// Written to the scratch folder under a name ending in .fun, this text makes the set-up treat the
// file as function data: flag_function_data is raised, next to flag_nonruth of the element that
// named it.
const std::string function_file = "function of the cross section\n1 0 2 0\n2 0 3 0\n0.5 0 1 0\n";

// Each test fills the shared model for geometry 1, calls inonrut() and then reads what it left in
// the model and in secondary_arrays. sample() has to come first, since it sizes the arrays and
// puts back the data path and the message streams; a test that loops over cases calls it again for
// each case.
class XsecSetup : public vyk::testing::XsecModel {
protected:
    // icross is the number of steps of the cross-section grid and innstop that of the stopping
    // grid: a grid top of 2052 keV with 100 and 50 gives scross = 20.52 and xnnstop = 41.04 keV.
    // Grid index 0 exists too, so a table holds icross + 1 points.
    void sample(int N, int icross, int innstop) {
        make_sample(1, N, icross);
        dimension_counts.innstop = innstop;
        secondary_arrays.xa_sc.allocate("xa_sc", 50, N, 1, 2);
        secondary_arrays.y_sc.allocate("y_sc", 50, Dim(0, icross), N, 1, 2);
        // With the data path in the scratch folder, tables and an index are found only if the test
        // writes them there. A test that needs the SigmaCalc fixtures changes the path after this
        // call.
        data_paths.data_path = scratch_.path().string();
        // Lowered here so that finding it raised after inonrut() proves that this very call raised
        // it.
        run_state.ds_refresh_flag = false;
        screen_.str("");
        log_.str("");
    }
    void TearDown() override {
        // The set-up raises this flag; it is lowered before the base class cleans up so that it
        // does not carry over into the next test.
        run_state.ds_refresh_flag = false;
        XsecModel::TearDown();
    }
    // Beam energy, its fit step, gain and resolution of geometry 1.
    void beam(float e0, float de, float gain, float fwhm) {
        model.geo.exp_par(ExpPar::beam_energy, 1) = e0;
        // The set-up works with the beam energy raised by this step, so that the grid still covers
        // a fit that tries the higher energy. A step of 0 leaves the beam energy as it is.
        model.fitv.chpar(ExpPar::beam_energy, 1) = de;
        model.geo.exp_par(ExpPar::calib_gain, 1) = gain;
        model.geo.exp_par(ExpPar::fwhm, 1) = fwhm;
    }
    void rbs(float theta_deg, char option) {
        set_beam(1, "He", 2, m_he);
        model.kind.flag_rbs(1) = true;
        // Angles are kept in radians in the model, while the tests give degrees.
        model.geo.exp_par(ExpPar::theta, 1) = float(theta_deg * deg);
        model.text.screening_option(1) = std::string(1, option);
    }
    void name_file(int e, const std::string& name) {
        // The name is kept in a field of 132 characters, which is why the tests trim it before
        // comparing and why a joined path beyond that length ends the run.
        model.text.nonruth_files(e, 1, 1) = fixed(name, 132);
    }
    // Value for element e at grid point l of geometry 1; the point lies at the energy l *
    // scross(1).
    float grid(const FArray<float, 3>& t, int e, int l) const { return t(e, l, 1); }

    // Googletest builds a new fixture object for each test, so tests do not share this folder.
    // Cases looped over inside one test do share it, and files written by an earlier case are
    // still there.
    vyk::testing::ScratchFolder scratch_;
};

// ---- Energy grids -------------------------------------------------------------------------

TEST_F(XsecSetup, GridsOfRbsErdaAndNrp) {
    // The tops come to 2052, 2042, 2052 and 1542 keV. Apart from REPEAT mode the fit step counts
    // twice for RBS and ERDA: once because the beam energy is raised by it and once as a margin on
    // top.
    const struct {
        const char* what;
        bool rbs, erda, nrp;
        char talk;
        float top;  // grid top (keV)
    } cases[] = {
        // E0 + 2 dE + gain + 2 W; in the REPEAT mode the beam energy is not raised.
        {"RBS", true, false, false, '0', 2000 + 20 + 2 + 30},
        {"RBS in REPEAT mode", true, false, false, 'r', 2000 + 10 + 2 + 30},
        {"ERDA", false, true, false, '0', 2000 + 20 + 2 + 30},
        // NRP: 2 W + gain + the top of the yield curve + dE.
        {"NRP", false, false, true, '0', 30 + 2 + 1500 + 10},
    };
    for (const auto& c : cases) {
        sample(1, 100, 50);
        set_element(1, "Si", 14, m_si);
        set_beam(1, "He", 2, m_he);
        model.text.screening_option(1) = "n";
        model.kind.flag_rbs(1) = c.rbs;
        model.kind.flag_erda(1) = c.erda;
        model.kind.flag_nrp(1) = c.nrp;
        model.reac.emaxnrp(1) = 1500.0f;
        run_state.talk_mode = c.talk;
        beam(2000.0f, 10.0f, 2.0f, 15.0f);
        inonrut();
        EXPECT_FLOAT_EQ(model.stop.scross(1), c.top / 100.0f) << c.what;
        EXPECT_FLOAT_EQ(model.stop.xnnstop(1), c.top / 50.0f) << c.what;
        // The comparison is exact because the raise is meant to be temporary: a step left in the
        // beam energy would be added again by the next set-up.
        EXPECT_EQ(model.geo.exp_par(ExpPar::beam_energy, 1), 2000.0f) << c.what;  // restored
        EXPECT_TRUE(run_state.ds_refresh_flag) << c.what;
        if (c.nrp) {
            // Only the NRP case records its grid top as the highest incoming energy; for RBS and
            // ERDA the entry has to stay 0.
            EXPECT_FLOAT_EQ(model.kin.emax_inout(1, 1), c.top);
            EXPECT_EQ(grid(secondary_arrays.nonrutcs, 1, 37), 1.0f);
        } else {
            EXPECT_EQ(model.kin.emax_inout(1, 1), 0.0f) << c.what;
        }
    }
}

// Outgoing energy of a reaction product from energy and momentum conservation
// (non-relativistic), by bisection: E3 at angle theta for beam energy e1 (keV).
double product_energy(double m1, double m3, double m4, double q, double e1, double theta) {
    // The first term is the squared momentum of the unseen product, 2 m4 E4 with E4 = e1 + q - e3;
    // the bracket is the same quantity from the momentum triangle of beam and detected product.
    // Their difference is zero at the true e3 and positive below it.
    auto f = [&](double e3) {
        return 2 * m4 * (e1 + q - e3) -
               (2 * m1 * e1 + 2 * m3 * e3 - 4 * std::sqrt(m1 * m3 * e1 * e3) * std::cos(theta));
    };
    // For the masses used here f is positive at 0, because m4 exceeds m1, and negative at e1 + q,
    // where the unseen product would have no energy left. The root is therefore bracketed from the
    // start.
    double lo = 0.0, hi = e1 + q;
    // 200 halvings shrink an interval of about 19 MeV far below double precision, so no stopping
    // test is needed.
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (f(mid) > 0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

TEST_F(XsecSetup, GridsOfNra) {
    // 7Li(p,a)4He, Q = 17346.2 keV, 1500 keV protons (with its fit step), alphas at 30 and 150
    // degrees: forward the alpha energy sets the top of the outgoing grid, backward the alpha
    // energy at zero beam energy (Q m4/(m3 + m4)) is the larger.
    const double m1 = 1.007825, m3 = 4.002603, m4 = 4.002603, q = 17346.2;
    for (double theta_deg : {30.0, 150.0}) {
        sample(1, 100, 50);
        set_element(1, "Li", 3, 7.016f);
        set_beam(1, "H", 1, float(m1));
        model.kind.flag_nra(1) = true;
        beam(1490.0f, 10.0f, 3.0f, 20.0f);
        model.geo.exp_par(ExpPar::calib_offset, 1) = 40.0f;  // offset: channel 1 at 40 + 3 keV
        model.geo.emaxfoil(1) = 9000.0f;
        const double th = theta_deg * deg;
        // Coefficients of the closed solution sqrt(E3) = a sqrt(E1) + sqrt(a^2 E1 + c E1 + b).
        // Here b is in MeV, 8.6731 for this reaction, while qnra stays in keV. The bisection above
        // never uses these coefficients, which makes it an independent check of the outgoing grid.
        model.reac.anra(1) = float(std::sqrt(m1 * m3) / (m3 + m4) * std::cos(th));
        model.reac.bnra(1) = float(m4 * q / 1000.0 / (m3 + m4));
        model.reac.cnra(1) = float((m4 - m1) / (m3 + m4));
        model.reac.qnra(1) = float(q);
        inonrut();

        // The same sum as for RBS: 1490 + 2 * 10 (fit step) + 3 (gain) + 2 * 20 (resolution) =
        // 1553 keV, hence steps of 31.06 and 15.53 keV.
        const double ein = 1500 + 3 + 40 + 10;
        EXPECT_FLOAT_EQ(model.stop.xnnstop(1), float(ein / 50));
        EXPECT_FLOAT_EQ(model.stop.scross(1), float(ein / 100));
        EXPECT_FLOAT_EQ(model.kin.emax_inout(1, 1), float(ein));
        EXPECT_EQ(model.kin.emax_inout(1, 2), 9000.0f);
        // The set-up has to look at both ends of the beam's path, because the product energy may
        // rise or fall as the beam slows down. At 30 degrees it is about 11.00 MeV for 1500 keV
        // protons against 8.673 MeV at zero energy; at 150 degrees it is about 7.75 MeV, so the
        // zero-energy value wins.
        const double e3 = product_energy(m1, m3, m4, q, 1500.0, th);
        const double e3_0 = product_energy(m1, m3, m4, q, 0.0, th);
        if (theta_deg < 90) EXPECT_GT(e3, e3_0);
        else EXPECT_LT(e3, e3_0);
        const double ehi = 2 * 3.0 + std::max(e3, e3_0);
        // The outgoing grid starts at the energy of channel 1, 40 + 3 keV, and not at zero. Its 50
        // steps of cnnstop must end at ehi: backwards that is 8679.1 keV, so a step is (8679.1 -
        // 43) / 50 = 172.72 keV.
        EXPECT_FLOAT_EQ(model.stop.onnstop(1), 43.0f);
        EXPECT_NEAR(model.stop.cnnstop(1) * 50.0 + 43.0, ehi, 0.02) << theta_deg;
        // No file: the reaction cross section is 1 on the grid.
        EXPECT_EQ(grid(secondary_arrays.nonrutcs, 1, 0), 1.0f);
        EXPECT_EQ(grid(secondary_arrays.nonrutcs, 1, 100), 1.0f);
        EXPECT_FALSE(model.xs.flag_nonruth(1, 1));
    }
}

TEST_F(XsecSetup, NraGridBelowTheFirstChannelEndsTheRun) {
    sample(1, 100, 50);
    set_element(1, "Li", 3, 7.016f);
    model.kind.flag_nra(1) = true;
    beam(1500.0f, 0.0f, 3.0f, 20.0f);
    // Channel 1 now lies at 50003 keV, far above the 8000 keV that bnra = 8 gives at zero beam
    // energy. The outgoing grid would have a negative step, and the set-up has to stop instead of
    // going on with it.
    model.geo.exp_par(ExpPar::calib_offset, 1) = 50000.0f;
    model.reac.bnra(1) = 8.0f;
    try {
        inonrut();
        // Reached only if inonrut() returns normally. An exception of another type is not caught
        // here and fails the test as well.
        FAIL() << "no stop";
    } catch (const RunStop& s) {
        EXPECT_STREQ(s.what(), "Bug in NRA routine - inonrut");
    }
}

TEST_F(XsecSetup, NdpGeometry) {
    // Without a file for the reacting element: a grid of 0.05 keV and the head's cross
    // section on it; with one, the beam grid.
    for (bool with_file : {false, true}) {
        sample(2, 100, 50);
        set_element(1, "B", 5, 10.0129f);
        set_element(2, "Si", 14, m_si);
        model.kind.flag_nra(1) = true;
        model.kind.flag_ndp(1) = true;
        // Element 1 is the one that reacts, and sigma_ndp is the cross section from the head. It
        // fills the table of an element for which no file is named.
        model.reac.iel_reaction(1) = 1;
        model.reac.sigma_ndp(1) = 3.8f;
        model.reac.bnra(1) = 1.0f;
        beam(0.025f, 0.0f, 1.0f, 20.0f);
        if (with_file) name_file(1, scratch_.write("b10.fun", function_file));
        inonrut();
        if (with_file) {
            // Beam energy, gain and twice the resolution give 41.025 keV, a top far above the
            // thermal beam energy of 0.025 keV. Without the file the grid ends at 0.05 keV, in
            // steps of 0.0005 keV.
            EXPECT_FLOAT_EQ(model.stop.scross(1), (0.025f + 1.0f + 40.0f) / 100.0f);
            EXPECT_TRUE(model.xs.flag_function_data(1));
            EXPECT_FLOAT_EQ(model.xs.vals_sigma_function(1, 2, 1), 2.0f);
        } else {
            EXPECT_FLOAT_EQ(model.stop.scross(1), 0.05f / 100.0f);
            EXPECT_EQ(grid(secondary_arrays.nonrutcs, 1, 0), 3.8f);
            EXPECT_EQ(grid(secondary_arrays.nonrutcs, 1, 100), 3.8f);
        }
        // Both elements count as non-Rutherford in both cases. Silicon never has a file here, so
        // its table holds the head's 3.8 even when boron reads one.
        EXPECT_TRUE(model.xs.flag_nonruth(1, 1));
        EXPECT_TRUE(model.xs.flag_nonruth(2, 1));
        EXPECT_EQ(grid(secondary_arrays.nonrutcs, 2, 50), 3.8f);
    }
}

TEST_F(XsecSetup, SimsFlatTableWithoutResonance) {
    sample(2, 100, 50);
    set_element(1, "B", 5, 10.81f);
    set_element(2, "Si", 14, m_si);
    model.kind.flag_sims(1) = true;
    model.kind.flag_autolayer(1) = true;
    // A request for the resonance treatment that SIMS must ignore: the flag stays down, autolayer
    // stays on and no message appears, unlike in the RBS test of the same request.
    model.xs.flag_allres_el(1, 1) = true;
    // A marker value: finding 7 again afterwards shows that the set-up did not compute a grid
    // step.
    model.stop.scross(1) = 7.0f;
    beam(1000.0f, 0.0f, 1.0f, 1.0f);
    inonrut();
    for (int e = 1; e <= 2; ++e) {
        // Two points, (0, 1) and (1, 1), make a table that is 1 throughout, for each element
        // alike.
        EXPECT_EQ(model.xs.nnr(e, 1), 2);
        EXPECT_EQ(model.xs.xnr(1, e, 1), 0.0f);
        EXPECT_EQ(model.xs.xnr(2, e, 1), 1.0f);
        EXPECT_EQ(model.xs.ynr(1, e, 1), 1.0f);
        EXPECT_EQ(model.xs.ynr(2, e, 1), 1.0f);
        EXPECT_FALSE(model.xs.flag_resonance(e, 1));
    }
    EXPECT_EQ(model.stop.scross(1), 7.0f);  // no grid for SIMS
    EXPECT_TRUE(model.kind.flag_autolayer(1));
    EXPECT_EQ(screen(), "");
}

// ---- Rutherford and screening on the grid ---------------------------------------------------

TEST_F(XsecSetup, RutherfordWithScreeningOnTheGrid) {
    // 4 MeV grid of 100 points (40 keV each): point 50 is 2 MeV.
    const double th = 165.0 * deg;
    // Centre-of-mass angle of elastic scattering. For helium on gold the added term is only about
    // 0.30 degrees, giving 165.30 degrees; the sine of half this angle is handed to the set-up
    // below.
    const double thcm = th + std::asin(m_he / m_au * std::sin(th));
    for (char option : {'a', 'e', 'n'}) {
        sample(1, 100, 100);
        set_element(1, "Au", 79, m_au);
        rbs(165.0f, option);
        // Chosen for round numbers: 3900 + 2 * 30 + 2 + 2 * 19 = 4000 keV, so 100 steps of 40 keV.
        beam(3900.0f, 30.0f, 2.0f, 19.0f);
        // Asks for double scattering to be recalculated, so the second table nonrutcs_ds has to be
        // filled along with nonrutcs.
        model.ds.flag_ds_recalc(1) = true;
        secondary_arrays.sith2_cm(1, 1) = float(std::sin(thcm / 2));
        inonrut();
        ASSERT_FLOAT_EQ(model.stop.scross(1), 40.0f);
        EXPECT_FALSE(model.xs.flag_nonruth(1, 1));
        EXPECT_FALSE(model.xs.sigmacalc(1, 1, 1));
        for (int l = 0; l <= 100; ++l) {
            EXPECT_EQ(grid(secondary_arrays.nonrutcs, 1, l), 1.0f);
            EXPECT_EQ(grid(secondary_arrays.nonrutcs_ds, 1, l), 1.0f);
        }
        // The laboratory Rutherford cross section of 2 MeV 4He on 197Au at 165 degrees is
        // 8.364 b/sr; times the correction at the grid point of 2 MeV.
        const double ecm = 2000.0 * m_au / (m_au + m_he);
        double f = 1.0;
        if (option == 'a') f = 0.98266;  // the published Andersen factor
        // L'Ecuyer's formula with the centre-of-mass energy, 1960.2 keV here: 0.049 * 2 * 79^(4/3)
        // is about 33.2, so the factor is about 0.983 and the cross section about 8.22 b/sr.
        if (option == 'e') f = 1.0 - 0.049 * 2 * std::pow(79.0, 4.0 / 3) / ecm;
        const float sigma = rutherford_lab_rbs(2, m_he, 79, m_au, float(th), 50 * 40.0f) *
                            grid(secondary_arrays.screenin, 1, 50);
        EXPECT_NEAR(sigma / 1000.0, 8.364 * f, 8.364 * f * 2e-4) << option;
        if (option == 'e') {
            // The correction has to follow the energy of each grid point, not the beam energy: at
            // point 10 (400 keV) it is already about 0.915. Point 0 is left out because the
            // formula divides by the energy.
            for (int l : {10, 25, 75, 100}) {
                const double e = 1.0 - 0.049 * 2 * std::pow(79.0, 4.0 / 3) /
                                           (40.0 * l * m_au / (m_au + m_he));
                EXPECT_NEAR(grid(secondary_arrays.screenin, 1, l), e, 1e-5) << l;
            }
        }
        if (option == 'n') {
            // Without screening the table still has to be filled with ones, point 0 included,
            // because it is multiplied into the cross section.
            for (int l = 0; l <= 100; ++l) EXPECT_EQ(grid(secondary_arrays.screenin, 1, l), 1.0f);
        }
    }
}

TEST_F(XsecSetup, RutherfordOfSilicon) {
    sample(1, 100, 100);
    set_element(1, "Si", 14, m_si);
    rbs(165.0f, 'n');
    beam(3900.0f, 30.0f, 2.0f, 19.0f);
    inonrut();
    // The full product as a user of the tables forms it. Both table factors are 1 here, so the
    // result is the plain Rutherford value in mb/sr, divided by 1000 for b/sr.
    const float sigma = rutherford_lab_rbs(2, m_he, 14, m_si, float(165.0 * deg), 50 * 40.0f) *
                        grid(secondary_arrays.screenin, 1, 50) *
                        grid(secondary_arrays.nonrutcs, 1, 50);
    EXPECT_NEAR(sigma / 1000.0, 0.2526, 0.0001);
}

TEST_F(XsecSetup, SigmaCalcDataAreNotScreened) {
    sample(2, 100, 100);
    // Has to follow sample(), which points the data path at the scratch folder.
    data_paths.data_path = fixtures;
    set_element(1, "O", 8, m_o);
    set_element(2, "Si", 14, m_si);
    rbs(160.0f, 'e');
    beam(1990.0f, 0.0f, 1.0f, 15.0f);
    inonrut();
    ASSERT_TRUE(model.xs.sigmacalc(1, 1, 1));
    EXPECT_FALSE(model.xs.sigmacalc(2, 1, 1));
    EXPECT_TRUE(model.xs.flag_nonruth(1, 1));
    EXPECT_EQ(model.xs.nnr(1, 1), 4);
    // L'Ecuyer's screening is switched on, yet oxygen must keep the factor 1: a correction on top
    // of the tabulated ratio would change the cross section a second time.
    for (int l = 0; l <= 100; ++l) EXPECT_EQ(grid(secondary_arrays.screenin, 1, l), 1.0f);
    // 160 degrees, 2000 keV: 1 + 0.1 + 0.2.
    const float s = model.stop.scross(1);
    // The grid ends at 1990 + 1 + 30 = 2021 keV, so a step is 20.21 keV and the nearest point to
    // 2000 keV is 99, at 2000.8 keV. The tolerance allows for this small offset.
    EXPECT_NEAR(grid(secondary_arrays.nonrutcs, 1, int(std::lround(2000.0f / s))),
                1.3, 1e-3);
    // Silicon: Rutherford with L'Ecuyer's correction.
    EXPECT_LT(grid(secondary_arrays.screenin, 2, 50), 1.0f);
    EXPECT_EQ(screen(), " Resonance calculation for O     from geometry sample.geo          \n");
    EXPECT_EQ(log_.str(), screen());
}

TEST_F(XsecSetup, ErdaScreensOnlyTheRecoil) {
    sample(3, 100, 100);
    set_element(1, "H", 1, 1.00794f);
    set_element(2, "Si", 14, m_si);
    set_element(3, "O", 8, m_o);
    set_beam(1, "He", 2, m_he);
    model.text.particle_name(1, 2) = fixed("H", 5);
    model.kind.flag_erda(1) = true;
    model.elem.iel_recoil(1) = 1;
    model.geo.exp_par(ExpPar::theta, 1) = float(30.0 * deg);
    model.text.screening_option(1) = "e";
    beam(2000.0f, 0.0f, 1.0f, 15.0f);
    // Marker values for the elements that are not the recoil. Finding 0.5 and 0.25 again shows
    // that the set-up left their tables alone and did not fill them with ones.
    for (int l = 0; l <= 100; ++l)
        for (int e = 2; e <= 3; ++e) {
            secondary_arrays.nonrutcs(e, l, 1) = 0.5f;
            secondary_arrays.screenin(e, l, 1) = 0.25f;
        }
    inonrut();
    EXPECT_LT(grid(secondary_arrays.screenin, 1, 50), 1.0f);
    EXPECT_EQ(grid(secondary_arrays.nonrutcs, 1, 50), 1.0f);
    for (int e = 2; e <= 3; ++e) {
        EXPECT_EQ(grid(secondary_arrays.nonrutcs, e, 50), 0.5f);
        EXPECT_EQ(grid(secondary_arrays.screenin, e, 50), 0.25f);
    }
}

TEST_F(XsecSetup, ErdaRecoilWithSigmaCalcDataAndTheDoubleScatteringSlot) {
    sample(2, 100, 100);
    data_paths.data_path = fixtures;
    set_element(1, "H", 1, 1.00794f);
    set_element(2, "Si", 14, m_si);
    set_beam(1, "He", 2, m_he);
    model.text.particle_name(1, 2) = fixed("H", 5);
    model.kind.flag_erda(1) = true;
    model.kind.flag_erda_h(1) = true;
    model.kind.flag_erda_d(1) = true;
    model.elem.iel_recoil(1) = 1;
    model.geo.exp_par(ExpPar::theta, 1) = float(30.0 * deg);
    model.text.screening_option(1) = "a";
    model.ds.flag_ds_recalc(1) = true;
    beam(2000.0f, 0.0f, 1.0f, 15.0f);
    inonrut();
    // The recoil from "SigmaCalc_EHeH.dat" (two angles: straight line in angle).
    ASSERT_TRUE(model.xs.sigmacalc(1, 1, 1));
    // Both requests for built-in recoil tables are withdrawn once SigmaCalc data serve the recoil,
    // so that only one source remains.
    EXPECT_FALSE(model.kind.flag_erda_h(1));
    EXPECT_FALSE(model.kind.flag_erda_d(1));
    EXPECT_NEAR(model.xs.ynr(2, 1, 1), 2.0 + 0.3 + 2.0, 1e-5);
    // Andersen's screening was asked for, but as in RBS it is not applied to an element with
    // SigmaCalc data.
    EXPECT_EQ(grid(secondary_arrays.screenin, 1, 40), 1.0f);
    // Silicon: scattering of the detected hydrogen for double scattering ("SigmaCalc_RHSi.dat").
    EXPECT_TRUE(model.xs.sigmacalc(2, 1, 2));
    EXPECT_FALSE(model.xs.sigmacalc(2, 1, 1));
    EXPECT_EQ(model.xs.sigmacalc_text(2, 1, 2), fixed("SigmaCalc_RHSi.dat", 25));
    EXPECT_EQ(grid(secondary_arrays.nonrutcs_ds, 2, 40), 1.0f);

    // Reading double scattering from its file asks for no second slot.
    model.ds.flag_ds_from_file(1) = true;
    // Cleared by hand because the first run set it and sample() is not called again; a raised flag
    // could then only come from the second run.
    model.xs.sigmacalc(2, 1, 2) = false;
    inonrut();
    EXPECT_FALSE(model.xs.sigmacalc(2, 1, 2));
}

TEST_F(XsecSetup, ErdaWithANamedFileDropsTheBuiltInTables) {
    sample(2, 100, 100);
    set_element(1, "H", 1, 1.00794f);
    set_element(2, "Si", 14, m_si);
    set_beam(1, "He", 2, m_he);
    model.text.particle_name(1, 2) = fixed("H", 5);
    model.kind.flag_erda(1) = true;
    model.kind.flag_erda_h(1) = true;
    model.kind.flag_erda_d(1) = true;
    model.elem.iel_recoil(1) = 1;
    model.text.screening_option(1) = "n";
    beam(2000.0f, 0.0f, 1.0f, 15.0f);
    // The file belongs to silicon, not to the recoil. Even so, one named file in the geometry is
    // enough to drop both built-in recoil tables.
    name_file(2, scratch_.write("si.fun", function_file));
    inonrut();
    EXPECT_FALSE(model.kind.flag_erda_h(1));
    EXPECT_FALSE(model.kind.flag_erda_d(1));
    EXPECT_TRUE(model.xs.flag_nonruth(2, 1));
    // The index here is not the element: the file was named for element 2, and entry 1 is raised.
    EXPECT_TRUE(model.xs.flag_function_data(1));
}

// ---- Resonance requests and named files ----------------------------------------------------

TEST_F(XsecSetup, AllresAsksTheResonanceTreatment) {
    sample(2, 100, 100);
    set_element(1, "O", 8, m_o);
    set_element(2, "28Si", 14, 27.9769f);
    rbs(160.0f, 'n');
    beam(2000.0f, 0.0f, 1.0f, 15.0f);
    model.kind.flag_autolayer(1) = true;
    model.xs.flag_allres_el(2, 1) = true;
    // Must be cleared by the set-up, since element 1 neither asks for the resonance treatment nor
    // has data with a resonance.
    model.xs.flag_resonance(1, 1) = true;  // from an earlier set-up
    inonrut();
    EXPECT_FALSE(model.xs.flag_resonance(1, 1));
    EXPECT_TRUE(model.xs.flag_resonance(2, 1));
    // The resonance treatment of one element switches off automatic layering for the whole
    // geometry.
    EXPECT_FALSE(model.kind.flag_autolayer(1));
    EXPECT_EQ(screen(), " Resonance calculation for 28Si  from geometry sample.geo          \n");
}

TEST_F(XsecSetup, PathSigmaGoesInFrontOfNamesWithoutAFolder) {
    sample(2, 100, 100);
    set_element(1, "O", 8, m_o);
    set_element(2, "Si", 14, m_si);
    rbs(160.0f, 'n');
    beam(2000.0f, 0.0f, 1.0f, 15.0f);
    scratch_.write("xs/o.fun", function_file);
    const std::string si = scratch_.write("si.fun", function_file);
    // The path ends in a slash, and the joined name is stored back into nonruth_files, so later
    // readers see the full path.
    model.text.path_sigma(1) = fixed(scratch_.path().string() + "/xs/", 132);
    name_file(1, "o.fun");
    name_file(2, si);  // has a folder: the path is not put in front
    inonrut();
    EXPECT_EQ(std::string(trim(model.text.nonruth_files(1, 1, 1))),
              scratch_.path().string() + "/xs/o.fun");
    EXPECT_EQ(std::string(trim(model.text.nonruth_files(2, 1, 1))), si);
    EXPECT_TRUE(model.xs.flag_nonruth(1, 1));
    EXPECT_TRUE(model.xs.flag_nonruth(2, 1));

    // Together longer than 132 characters: the run ends.
    model.text.path_sigma(1) = fixed("/" + std::string(100, 'p') + "/", 132);
    name_file(1, std::string(40, 'f'));
    try {
        inonrut();
        FAIL() << "no stop";
    } catch (const RunStop& s) {
        EXPECT_EQ(std::string(s.what()), std::string(40, 'f'));
        // The path is cut to 78 characters on the screen: the slash and 77 of the 100 letters. The
        // exception itself carries only the file name.
        EXPECT_NE(screen().find(" The following path and non-Rutherford cross section file have "
                                "together more than 132 chars, the max.\n/" +
                                std::string(77, 'p') + "\n"),
                  std::string::npos);
    }
}

// ---- SigmaCalc index ---------------------------------------------------------------------

class XsecIndex : public XsecSetup {
protected:
    // O, Si and C in an RBS geometry whose 7000-point grid has 1 keV steps.
    void three_elements(float e0) {
        sample(3, 7000, 1000);
        set_element(1, "O", 8, m_o);
        set_element(2, "Si", 14, m_si);
        set_element(3, "C", 6, 12.011f);
        rbs(160.0f, 'n');
        // With e0 = 6900 the top is 6900 + 2 * 40 + 4 + 2 * 8 = 7000 keV, which gives the 1 keV
        // steps. With 2000 it is 2100 keV and a step is 0.3 keV.
        beam(e0, 40.0f, 4.0f, 8.0f);
        model.xs.f_ebsfiles(1) = true;
        model.text.file_ebsfiles(1) = fixed("ebs.txt", 132);
    }
    std::string folder() const { return scratch_.path().string() + "/sigmacalc/"; }
    void index(const std::string& text) { scratch_.write("sigmacalc/ebs.txt", text); }
};

TEST_F(XsecIndex, NamesFilesForElementsWithoutOne) {
    three_elements(6900.0f);  // 6940 keV with its fit step; the grid reaches 7000 keV
    scratch_.write("sigmacalc/Carbon.fun", function_file);
    const std::string si = scratch_.write("si.fun", function_file);
    name_file(2, si);
    // The first line whose ion, target and energy range all fit is taken. For oxygen that passes
    // over the line for H and the one starting at 7000 keV, above the 6940 keV beam, and stops at
    // the third. Upper case, a tab and a trailing word do no harm there. Silicon has a file
    // already, so its line is not used.
    index("# ion target file\n"
          "H O wrong_ion.r33 0 10000\n"
          "He O out_of_range.r33 7000 9000\n"
          "HE\tO " + o16_file + " 1000 7000 evaluated\n"
          "He O later.r33 1000 7000\n"
          "he si not_for_si.r33 0 9000\n"
          "he c Carbon.fun 0 9000\n");
    inonrut();

    EXPECT_EQ(std::string(trim(model.text.nonruth_files(1, 1, 1))), o16_file);
    EXPECT_EQ(std::string(trim(model.text.nonruth_files(2, 1, 1))), si);
    // A name without a folder is in the SigmaCalc folder; it keeps its case.
    EXPECT_EQ(std::string(trim(model.text.nonruth_files(3, 1, 1))), folder() + "Carbon.fun");
    const std::string out = screen();
    EXPECT_NE(out.find(" Cross section of he in o in file " + o16_file + " from file ebs.txt\n"),
              std::string::npos);
    EXPECT_NE(out.find(" Cross section of he in c in file " + folder() +
                       "Carbon.fun from file ebs.txt\n"),
              std::string::npos);
    // An element that keeps its own file gets no message about the index.
    EXPECT_EQ(out.find("in si"), std::string::npos);
    // The evaluated 16O(a,a) ratio on the 1 keV grid, with its 3038 keV resonance.
    ASSERT_FLOAT_EQ(model.stop.scross(1), 1.0f);
    ASSERT_EQ(model.xs.nnr(1, 1), 354);
    EXPECT_TRUE(model.xs.flag_nonruth(1, 1));
    EXPECT_TRUE(model.xs.flag_resonance(1, 1));
    // On the 1 keV grid the point number equals the energy in keV, so point 3038 sits exactly on
    // the resonance and must show its full height.
    EXPECT_FLOAT_EQ(grid(secondary_arrays.nonrutcs, 1, 3038), 19.704f);
    // The search for the maximum catches a table shifted by a single step, which the value at one
    // point might not reveal clearly.
    int peak = 2000;
    for (int k = 2000; k <= 4000; ++k)
        if (grid(secondary_arrays.nonrutcs, 1, k) > grid(secondary_arrays.nonrutcs, 1, peak)) peak = k;
    EXPECT_EQ(peak, 3038);
    EXPECT_NE(out.find(" Resonance calculation for O     from geometry sample.geo"),
              std::string::npos);
}

TEST_F(XsecIndex, EnergyTestUsesTheRaisedBeamEnergyExceptInRepeatMode) {
    for (char talk : {'0', 'r'}) {
        three_elements(2000.0f);
        run_state.talk_mode = talk;
        scratch_.write("sigmacalc/o.fun", function_file);
        // The upper limit of 2020 keV lies between the plain energy of 2000 and the raised one of
        // 2040, so the line fits only in REPEAT mode, where the energy is not raised.
        index("he o o.fun 1000 2020\n");  // 2040 keV with the fit step
        inonrut();
        EXPECT_EQ(model.xs.flag_nonruth(1, 1), talk == 'r') << talk;
    }
}

TEST_F(XsecIndex, MissingIndexIsNoIndex) {
    // The index is switched on and named, but its file is not written. The set-up must go on
    // silently and leave all file names empty.
    three_elements(2000.0f);
    inonrut();
    for (int e = 1; e <= 3; ++e) EXPECT_TRUE(trim(model.text.nonruth_files(e, 1, 1)).empty());
    EXPECT_EQ(screen(), "");
}

TEST_F(XsecIndex, IndexErrorsEndTheRun) {
    const struct {
        const char* what;
        // message is the expected text from the line number onwards; left empty, it selects the
        // comparison with the shortened file name instead. before is what must already be on the
        // screen when the run stops.
        std::string line, message, before;
    } cases[] = {
        {"energy not a number", "he o o.r33 low 3000\n",
         ", line 1 (he o o.r33 low 3000): lowest energy of the SigmaCalc index line low cannot be "
         "used (it must be a finite number of 0 or more)", ""},
        {"energies the wrong way round", "he o o.r33 3000 1000\n",
         ", line 1 (he o o.r33 3000 1000): highest energy of the SigmaCalc index line 1000 cannot "
         "be used (it must not lie below the lowest energy 3000)", ""},
        {"name too long", "he o " + std::string(110, 'n') + " 0 3000\n",
         "", " The following non-Rutherford cross section file has more than 132 chars, the max.\n"},
    };
    for (const auto& c : cases) {
        three_elements(2000.0f);
        // Each case overwrites the index of the one before it, since all cases use the same
        // scratch folder.
        index(c.line);
        try {
            inonrut();
            FAIL() << c.what;
        } catch (const RunStop& s) {
            const std::string m = s.what();
            if (!c.message.empty()) {
                EXPECT_EQ(m.rfind(" File ", 0), 0u) << m;
                // The text in front of ", line" holds the scratch path, which differs from run to
                // run, so only the rest is compared. std::min turns a failed search into an empty
                // string; substr would otherwise throw and hide the real message.
                EXPECT_EQ(m.substr(std::min(m.size(), m.find(", line "))), c.message) << c.what;
            }
            else EXPECT_EQ(m, (folder() + std::string(110, 'n')).substr(0, 78)) << c.what;
            EXPECT_EQ(screen(), c.before) << c.what;
        }
    }
}

}  // namespace
