// The whole per-geometry set-up of a sample, from the batch list to the absorber tables: the
// Au-on-Si RBS fixture (2 MeV 4He, 165 degrees, IBM, 2 keV per channel) checked against values
// computed independently here, and the driver's order-dependent rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "fit/merit.hpp"
#include "input/geometry_record.hpp"
#include "input/mdepth_input.hpp"
#include "input/geometry_setup.hpp"
#include "input/isotope_names.hpp"
#include "input/keyword_section.hpp"
#include "input/structure_file.hpp"
#include "input/allocate_sample.hpp"
#include "model/batch_tables.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_geometry.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "platform/platform.hpp"
#include "run/batch_file.hpp"
#include "model/defaults.hpp"
#include "run/fit_settings.hpp"
#include "model/run_settings.hpp"
#include "stopping/data_paths.hpp"
#include "stopping/scoef_tables.hpp"
#include "stopping/stopping_tables.hpp"
#include "stopping/zbl_stopping.hpp"
#include "support/one_sample_batch.hpp"
#include "support/reference_physics.hpp"
#include "support/reference_tables.hpp"
#include "support/scratch_folder.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"

namespace vyk::testing {
namespace {

constexpr double pi = 3.14159265358979;
constexpr double m_4he = 4.002603254;  // u (AME)

double rad(double d) { return d * pi / 180.0; }

std::string fixture_text(const std::string& path) {
    return file_text(std::string(VYK_FIXTURES) + "/" + path);
}

class SetupDriverTest : public ::testing::Test {
protected:
    ScratchFolder dir{true, "vyk_setup"};
    std::ostringstream screen_text, log_text;

    void SetUp() override {
        fresh();
        set_screen_stream(&screen_text);
        set_log_stream(&log_text);
        platform::set_exe_folder_override(std::string(VYK_BIN) + "/");
    }
    void TearDown() override {
        platform::set_exe_folder_override("");
        set_screen_stream(nullptr);
        set_log_stream(nullptr);
        fresh();
    }
    static void fresh() {
        reset_run_wide_state();
        options.batch_file = "run.spc";
        options.spx_file = "run.spx";
    }

    // The Au-on-Si sample: the fixture geometry (with extra keyword lines when given), the
    // fixture structure and an empty spectrum, in a fit run with option 1; then the sample is
    // dimensioned, allocated, its structure read and its geometries set up. The stop message,
    // empty when the set-up went through.
    std::string run_setup(const std::string& extra_keywords = "", int run_mode = 1,
                          const std::string& batch_extra = "", const std::string& geometry = "") {
        const std::string geo = geometry.empty() ? fixture_text("geometry/au_si_rbs.geo") : geometry;
        write_one_sample_batch(dir, geo + extra_keywords, fixture_text("input/ausi_rbs.str"),
                               batch_extra);
        options.run_mode = run_mode;
        options.option_char = static_cast<char>('0' + run_mode);
        if (run_mode != 0) set_fit_settings();
        try {
            set_up_first_sample();
        } catch (const RunStop& s) {
            EXPECT_EQ(s.status(), 1);
            return std::string("STOP:") + s.what();
        }
        return {};
    }

    static float par(int k, int g = 1) { return model.geo.exp_par(k, g); }
    static float lower(int k, int g = 1) { return model.fitv.xparx(g, k, 1); }
    static float upper(int k, int g = 1) { return model.fitv.xparx(g, k, 2); }
    static int slot_of(const std::string& name) {
        for (int e = 1; e <= dimension_counts.nels; ++e)
            if (trim(element_list.element_names[e]) == name) return e;
        return 0;
    }
};

TEST_F(SetupDriverTest, AuOnSiKinematicsKernelAndSteps) {
    ASSERT_EQ(run_setup(), "");
    const int au = slot_of("Au"), si = slot_of("Si");
    ASSERT_GT(au, 0);
    ASSERT_GT(si, 0);
    const double th = rad(165.0);

    // The angles are in radians; IBM with alpha 0 gives the exit angle 15 degrees.
    EXPECT_NEAR(par(7), th, 1e-6);
    EXPECT_NEAR(par(8), 0.0, 1e-7);
    EXPECT_NEAR(par(9), rad(15.0), 1e-6);

    // Kinematic factors of the natural elements (mean masses).
    const float K_au = model.kin.recoi(au, 1);
    EXPECT_NEAR(K_au, 0.92320, 5e-5);
    EXPECT_NEAR(K_au, elastic_kinematic_factor(m_4he, model.elem.m(au), th), 2e-6);
    EXPECT_NEAR(K_au * par(6), 1846.4, 0.1);  // Au surface energy, keV
    EXPECT_NEAR(model.kin.recoi(si, 1), 0.5688, 1e-4);
    EXPECT_NEAR(model.kin.kmax(1), K_au, 1e-7);

    // sigfact / E^2, times 1e21 e, is the laboratory Rutherford cross section in mb/sr.
    for (int e : {au, si}) {
        const double expect = rutherford_lab_mb(2, m_4he, model.elem.z2(e), model.elem.MIST(e, 1), 2000.0, th);
        const double got = model.kin.sigfact(e, 1, 1) * 1e21 * 1.6021766e-19 / (2000.0 * 2000.0);
        EXPECT_NEAR(got / expect, 1.0, 2e-4) << e;
        EXPECT_TRUE(model.kin.fsigfact(e, 1, 1));
    }

    // 15 keV FWHM at 2 keV per channel: sigma = 15 / 2.35482 / 2 channels, half-width 16; the
    // weights integrate the unit Gaussian over each channel.
    const double sigma = 15.0 / (2.0 * std::sqrt(2.0 * std::log(2.0))) / 2.0;
    EXPECT_NEAR(model.strag.sigfwhm(1), sigma, 1e-5);
    EXPECT_EQ(model.strag.kernel_halfwidth(1), 16);
    for (int j = 0; j <= 3; ++j) {
        const double s = sigma * std::sqrt(2.0);
        const double w = 0.5 * (std::erf((j + 0.5) / s) - std::erf((j - 0.5) / s));
        EXPECT_NEAR(secondary_arrays.dsigmad(j, 1), w, 2e-4) << j;
    }
    // Channels to 1 % of the response's height: sqrt(2 ln 100) sigma = 9.67, rounded.
    EXPECT_EQ(model.strag.ch_low_margin0(1), 10);

    // Charge factor: charge 10 times solid angle 1 (no live time given).
    EXPECT_FLOAT_EQ(model.pile.live_real(1), 1.0f);
    EXPECT_FLOAT_EQ(par(4), 10.0f);
    EXPECT_FLOAT_EQ(merit_settings.n_independent_spectra, 1.0f);
    EXPECT_FLOAT_EQ(geometry_setup.e0_max, 2000.0f);

    // Lowest energy of interest: channel 100 at 2 keV per channel and 50 keV offset, less a
    // channel; the simulation follows down to it (no isotope spread).
    EXPECT_NEAR(model.stop.e_roi_low(1), 50.0 + 2.0 * 100 - 2.0, 1e-3);
    EXPECT_NEAR(model.stop.e_cutoff(1), model.stop.e_roi_low(1), 1e-3);
}

TEST_F(SetupDriverTest, BoundsAreMadeInTheUnitOfTheAngles) {
    ASSERT_EQ(run_setup(), "");
    // Gain 2 with the relative step 0.05, offset 50 with 25 channels of 2 keV.
    EXPECT_NEAR(lower(1), 1.9f, 1e-6);
    EXPECT_NEAR(upper(1), 2.1f, 1e-6);
    EXPECT_NEAR(lower(2), 0.0f, 1e-5);
    EXPECT_NEAR(upper(2), 100.0f, 1e-5);
    // Beam energy 2000 with the step 20 of the head.
    EXPECT_NEAR(lower(6), 1980.0f, 1e-3);
    EXPECT_NEAR(upper(6), 2020.0f, 1e-3);
    // theta 165 +- 1 degree and alpha 0 +- 0.5 degree, in radians like the angles: a fit's
    // setter must not clamp theta to "165 radians".
    EXPECT_NEAR(lower(7), rad(164.0), 1e-6);
    EXPECT_NEAR(upper(7), rad(166.0), 1e-6);
    EXPECT_NEAR(model.fitv.xparx(1, ExpPar::theta, 3), rad(165.0), 1e-6);
    EXPECT_NEAR(lower(8), rad(-0.5), 1e-6);
    EXPECT_NEAR(upper(8), rad(0.5), 1e-6);
    EXPECT_LE(lower(7), par(7));
    EXPECT_GE(upper(7), par(7));
}

TEST_F(SetupDriverTest, MinimumDepthStepFollowsTheStoppingOfTheGeometry) {
    ASSERT_EQ(run_setup(), "");
    const int nels = dimension_counts.nels;
    ASSERT_EQ(nels, 2);
    // The stopping tables of both particles are built: He in Au at 2 MeV is 111.19 and in Si
    // 46.88 eV/(1e15 at/cm2) in the 2013-generation SRIM tables (stopping/srim2013/ of the
    // reference data); the 1995 coefficients agree within a few per cent.
    const float step = model.stop.xnnstop(1);
    ASSERT_GT(step, 0.0f);
    const int n2000 = static_cast<int>(2000.0f / step + 0.5f);
    const int au = slot_of("Au"), si = slot_of("Si");
    EXPECT_NEAR(secondary_arrays.nnstop(au, n2000, 1, 1), 111.0, 0.06 * 111.0);
    EXPECT_NEAR(secondary_arrays.nnstop(si, n2000, 1, 1), 46.9, 0.06 * 46.9);

    // The step is the reference step scaled by energy over stopping against the 4He
    // reference, within its clamps; xdmin_floor is 3.01 times it.
    const float xd = model.stop.xdmin(1);
    EXPECT_GT(xd, fit_settings.xdminx / 20.0f);
    EXPECT_LE(xd, 20.0f * fit_settings.xdminx);
    EXPECT_NEAR(xd, model.stop.stop_factor(1) * fit_settings.xdminx, 1e-3 * xd);
    // The factor from its parts: the 4He reference (ZBL1990 helium stopping at 1500 keV in
    // and 750 keV out, summed over the elements) against the tables' stopping of the beam at
    // E0 and of the particles scattered from each element at K E0.
    float H_in = 0, H_out = 0, S_in = 0, S_out = 0;
    for (int e = 1; e <= nels; ++e) {
        float mc[8];
        IonTarget it = sample_ion_target(1, e, 1, mc);
        it.z1 = 2;
        it.m1 = 4.0f;
        H_in += stop_helium_zbl90(it, 1500.0f);
        H_out += stop_helium_zbl90(it, 750.0f);
        S_in += secondary_arrays.nnstop(e, n2000, 1, 1);
        const int n = static_cast<int>(model.kin.recoi(e, 1) * 2000.0f / step + 0.5f);
        S_out += secondary_arrays.nnstop(e, n, 1, 2);
    }
    const double F = ((H_in + H_out) / 1500.0) / ((S_in + S_out) / 2000.0);
    EXPECT_NEAR(model.stop.stop_factor(1), F, 1e-4 * F);
    // At 2 MeV the stopping per keV is lower than at the reference energies: a longer step.
    EXPECT_GT(model.stop.stop_factor(1), 1.0f);
    EXPECT_NEAR(geometry_setup.xdmin_floor, 3.01f * xd, 1e-3 * xd);
    EXPECT_NEAR(structure_settings.substrate_thick_min, 33.22259f * geometry_setup.xdmin_floor, 1e-2);
    EXPECT_NEAR(structure_settings.substrate_thick_max, 3322.259f * geometry_setup.xdmin_floor, 1.0);
}

TEST_F(SetupDriverTest, XdminFileOverridesTheStepAndIsReported) {
    dir.write("xdmin.txt", "0.5\n");
    ASSERT_EQ(run_setup(), "");
    EXPECT_FLOAT_EQ(model.stop.xdmin(1), 0.5f);  // not clamped to xdminx/20
    const std::string line = " Read xdmin= 0.5000E+00 from file xdmin.txt, in geo file g1.geo";
    EXPECT_NE(screen_text.str().find(line), std::string::npos) << screen_text.str();
    EXPECT_NE(log_text.str().find(line), std::string::npos);
}

TEST_F(SetupDriverTest, XdminFileThatIsNoNumberEndsTheRun) {
    dir.write("xdmin.txt", "half\n");
    EXPECT_NE(run_setup().find("xdmin.txt"), std::string::npos);
}

TEST_F(SetupDriverTest, FitRunReportsConstantLayerSwitches) {
    // The Bayesian switch file asks for layer thickness and composition only.
    dir.write("mcmc.bi", "1 2 0 0\n");
    ASSERT_EQ(run_setup(), "");
    EXPECT_TRUE(bayes_switches.do_bi_mcmc);
    EXPECT_NE(screen_text.str().find("Number of layers constant in fit"), std::string::npos)
        << screen_text.str();
}

TEST_F(SetupDriverTest, SimulationRunHasNoFitMessagesAndUnlinkedCount) {
    ASSERT_EQ(run_setup("", 0), "");
    EXPECT_EQ(screen_text.str().find("constant in fit"), std::string::npos);
    EXPECT_FLOAT_EQ(merit_settings.n_independent_spectra, 1.0f);
}

TEST_F(SetupDriverTest, MissingGeometryFileStopsNamingIt) {
    dir.write("st.str", fixture_text("input/ausi_rbs.str"));
    dir.write("a.dat", empty_spectrum());
    dir.write("g1.geo", fixture_text("geometry/au_si_rbs.geo"));
    dir.write("run.spc", "a.dat 10.0 g1 st\n");
    options.run_mode = 0;
    std::string msg;
    try {
        prescan_batch();
        read_batch();
        run_state.current_sample = 1;
        allocate_sample();
        load_structure();
        std::remove(dir.file("g1.geo").c_str());
        setup_geometries();
    } catch (const RunStop& s) {
        EXPECT_EQ(s.status(), 1);
        msg = s.what();
    }
    EXPECT_EQ(msg, " Problem with geometry file g1.geo               number  1 of sample  1 (named on line 1 of "
                   "run.spc)");
}

// Electronic stopping of 4He (eV/(1e15 at/cm2)) at E keV from the 2013-generation SRIM table
// of the reference data (stopping/srim2013/), linear between its points.
double srim2013_helium(const std::string& target, double E) {
    return table_value_at(
        std::string(VYK_REFERENCE_DATA) + "/stopping/srim2013/He_in_" + target + ".txt", E);
}

// A thin silicon absorber (100e15 at/cm2) in front of the detector: the energy lost at each
// grid energy is the stopping times the thickness, with the stopping of the geometry's own
// tables (ZBL2000 electronic plus universal nuclear) at the middle of the path; against the
// published stopping within 5 % (the 1995 coefficients are an older generation).
TEST_F(SetupDriverTest, ThinAbsorberFoilLosesStoppingTimesThickness) {
    ASSERT_EQ(run_setup("foil 100\nSi 1\n"), "");
    const GeometryFoils& f = model.geo;
    const int si = slot_of("Si");
    ASSERT_GT(si, 0);
    const float step = model.stop.xnnstop(1);
    for (double E : {500.0, 1000.0, 1846.4}) {
        SCOPED_TRACE(E);
        const int j = static_cast<int>((E - f.bfoil(1)) / f.afoil(1) + 0.5);
        const double Ej = f.afoil(1) * j + f.bfoil(1);
        const double dE = f.deltfoil(j, 1, 1);
        const int n = static_cast<int>((Ej - dE / 2) / step + 0.5);
        const double S_table = secondary_arrays.nnstop(si, n, 1, 2);
        EXPECT_NEAR(dE, S_table * 100.0 / 1000.0, 2e-3 * dE);
        EXPECT_NEAR(dE, srim2013_helium("Si", Ej - dE / 2) * 0.1, 0.05 * dE);
    }
    // The highest detected energy comes down by the loss at its grid point.
    const float x = f.emaxfoil(1);
    const int n = static_cast<int>((x - f.bfoil(1)) / f.afoil(1) + 0.5f);
    EXPECT_NEAR(model.kin.emax_inout(1, 2), x - f.deltfoil(n, 1, 1), 1e-2);
}

// A thin silicon foil in the beam: the beam enters the sample with E0 less stopping times
// thickness; with the beam energy fitted (step 20 keV) also for E0 - 20 and E0 + 20.
TEST_F(SetupDriverTest, ThinBeamFoilTakesStoppingTimesThicknessOffTheBeam) {
    ASSERT_EQ(run_setup("beamfoil 100\nSi 1\n"), "");
    ASSERT_TRUE(model.kind.flag_beamfoil(1));
    EXPECT_FLOAT_EQ(model.kin.e0_beamfoil(1), 2000.0f);
    const int si = slot_of("Si");
    const float step = model.stop.xnnstop(1);
    for (int s : {-1, 0, 1}) {
        SCOPED_TRACE(s);
        const double E0 = 2000.0 + 20.0 * s;
        const double dE = E0 - model.kin.de_beamfoil(1, s);
        const int n = static_cast<int>((E0 - dE / 2) / step + 0.5);
        EXPECT_NEAR(dE, secondary_arrays.nnstop(si, n, 1, 1) * 0.1, 2e-3 * dE);
        EXPECT_NEAR(dE, srim2013_helium("Si", E0 - dE / 2) * 0.1, 0.05 * dE);
    }
    EXPECT_FLOAT_EQ(par(6), model.kin.de_beamfoil(1, 0));
    EXPECT_NEAR(par(6), 2000.0 - 0.1 * 46.88, 0.05 * 0.1 * 46.88);  // 46.88 at 2 MeV (srim2013)
}

// A second spectrum linked to the first by "<1>": counted out of the independent spectra,
// its charge ratio to the first, the first's calibration, and both share the widest regions.
TEST_F(SetupDriverTest, LinkedSpectrumSharesCalibrationAndRegions) {
    std::string g2 = fixture_text("geometry/au_si_rbs.geo");
    g2.replace(g2.find("100 1000"), 8, "150 1010");
    g2.replace(g2.find("2.0 50.0"), 8, "2.1 40.0");
    dir.write("g2.geo", g2);
    dir.write("b.dat", empty_spectrum());
    ASSERT_EQ(run_setup("", 1, "\nb.dat 5.0 g2 <1>"), "");
    ASSERT_EQ(dimension_counts.ngeom(1), 2);
    EXPECT_FLOAT_EQ(merit_settings.n_independent_spectra, 1.0f);
    EXPECT_FLOAT_EQ(model.strag.spec_cha(2), 0.5f);
    EXPECT_FLOAT_EQ(par(1, 2), 2.0f);
    EXPECT_FLOAT_EQ(par(2, 2), 50.0f);
    for (int g = 1; g <= 2; ++g) {
        EXPECT_EQ(model.kind.roi_start(g, 1), 100) << g;
        EXPECT_EQ(model.kind.roi_end(g, 1), 1010) << g;
    }
}

// The front end's watch loop opens every step but the beam energy's before the bounds are made.
TEST_F(SetupDriverTest, WatchLoopOpensTheBounds) {
    run_state.talk_mode = 'r';
    ASSERT_EQ(run_setup("", 0), "");
    for (int k : {1, 2, 7, 8, 10}) {
        EXPECT_LT(lower(k), -1e21f) << k;
        EXPECT_GT(upper(k), 1e21f) << k;
    }
    // The beam energy is fitted (step 20 in the head): its own step stays.
    EXPECT_NEAR(lower(6), 1980.0f, 1e-3);
    EXPECT_NEAR(upper(6), 2020.0f, 1e-3);
}

// With the isotopic distribution on, every isotope of positive natural abundance takes part,
// its weight the abundance over their sum: natural silicon is 28Si 92.2 %, 29Si 4.7 %,
// 30Si 3.1 % (IUPAC 2013 representative composition), gold is only 197Au.
TEST_F(SetupDriverTest, IsotopicDistributionTakesTheNaturalIsotopes) {
    options.isotopic_flag = 1;
    ASSERT_EQ(run_setup("", 0), "");
    const int si = slot_of("Si"), au = slot_of("Au");
    ASSERT_EQ(model.elem.n_isotopes(si), 3);
    const double mass[3] = {27.9769265, 28.9764947, 29.9737702};
    const double abundance[3] = {0.92223, 0.04685, 0.03092};
    double sum = 0;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_NEAR(model.elem.MIST(si, i), mass[i - 1], 1e-4) << i;
        EXPECT_NEAR(model.elem.ABUN(si, i), abundance[i - 1], 2e-4) << i;
        sum += model.elem.ABUN(si, i);
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
    ASSERT_EQ(model.elem.n_isotopes(au), 1);
    EXPECT_FLOAT_EQ(model.elem.ABUN(au, 1), 1.0f);
    // The isotope shifts of silicon: 30Si scatters to a higher energy than the mean mass.
    EXPECT_NEAR(model.kin.deltak(si, 3, 1),
                elastic_kinematic_factor(m_4he, mass[2], rad(165.0)) - model.kin.recoi(si, 1), 2e-6);
    EXPECT_LT(model.kin.mindk(1), 0.0f);
}

// The depth step's angle factor cos(2 alpha / 3), and the halving under automatic sub-layers.
TEST_F(SetupDriverTest, DepthStepAngleFactorAndAutomaticLayers) {
    ASSERT_EQ(run_setup(), "");
    const float F0 = model.stop.stop_factor(1);
    const float x0 = model.stop.xdmin(1);
    EXPECT_NEAR(x0, F0 * fit_settings.xdminx, 1e-3 * x0);

    fresh();
    std::string geo = fixture_text("geometry/au_si_rbs.geo");
    geo.replace(geo.find("0 165 0.5 1"), 11, "60 165 0.5 1");
    const float xdminx = fit_settings.xdminx;
    ASSERT_EQ(run_setup("", 1, "", geo), "");
    EXPECT_NEAR(model.stop.stop_factor(1), F0 * std::cos(rad(40.0)), 1e-4 * F0);

    fresh();
    ASSERT_EQ(run_setup("autol\n"), "");
    ASSERT_TRUE(model.kind.flag_autolayer(1));
    EXPECT_NEAR(model.stop.stop_factor(1), F0, 1e-4 * F0);
    EXPECT_NEAR(model.stop.xdmin(1), 0.5f * F0 * xdminx, 1e-3 * x0);
}

}  // namespace
}  // namespace vyk::testing
