// Angle check, bounds and steps, calibration-step clamps, isotopes.dat and "mcmc.bi".
#include <filesystem>

#include "input/angle_check.hpp"
#include "input/calibration_clamps.hpp"
#include "input/geometry_bounds.hpp"
#include "input/mcmc_switch.hpp"
#include "test_geometry_fixture.hpp"

namespace vyk::testing {
namespace {

// Checks the steps that prepare a sample's geometries before a run: angle conversion, step limits,
// parameter bounds, isotope names and the switches in mcmc.bi. Each test fills the global model
// through the fixture, calls a set-up function that takes its input from that shared state, and
// compares the arrays, captured screen and log text, or stop message. Bounds are made from values
// and steps, so steps must be final before init_geo_bounds runs. The second fixture,
// McmcSwitchTest, presets the fit switches so that a test can tell a written switch from an
// untouched one.
TEST_F(GeometryTest, AngleCheck) {
    struct Case {
        int type;
        float theta, alpha, beta;
        const char* message;  // nullptr: passes
    } cases[] = {
        {1, 160, 89.9f, 0, nullptr},
        {1, 160, -90, 0, " File g1.geo: incidence angle -90 degrees:   Missed the target!"},
        {1, 170, 80, 0, " File g1.geo: scattering angle 170 degrees:   Detector has crashed!"},
        {1, 170, 79.99f, 0, nullptr},
        {2, 90, 0, 0, " File g1.geo: scattering angle 90 degrees:   Detector has crashed!"},
        {2, 95, 0, 0, nullptr},
        {3, 150, 10, -90, " File g1.geo: exit angle -90 degrees:   Detector has crashed!"},
        {3, 150, 10, 95, nullptr},
    };
    make_sample(1);
    // check_geo_angles takes no argument; the geometry number reaches it through run_state.iong.
    run_state.iong = 1;
    for (const Case& c : cases) {
        // Every input is written again for each case, because a passing check converts the angles
        // in place and the next case would otherwise start from converted values.
        model.kin.geometry(1) = c.type;
        model.geo.exp_par(ExpPar::theta, 1) = c.theta;
        model.geo.exp_par(ExpPar::alpha, 1) = c.alpha;
        model.geo.exp_par(ExpPar::beta, 1) = c.beta;
        // The type 1 limit fits an exit angle of 180 - theta + alpha: 180 - 170 + 80 = 90 stops,
        // while alpha 79.99 gives 89.99 and passes. Only grazing exit is refused, not angles
        // beyond it: 160 with 89.9 gives 109.9 and passes, as does beta 95 in type 3.
        const std::string m = stop_message_of(check_geo_angles);
        if (c.message) {
            EXPECT_EQ(m, c.message) << c.theta << " " << c.alpha;
            EXPECT_FLOAT_EQ(par(7), c.theta);  // nothing converted before the stop
        } else {
            EXPECT_EQ(m, "<no stop>");
            EXPECT_NEAR(par(7), deg(c.theta), 1e-6);
            EXPECT_NEAR(par(8), deg(c.alpha), 1e-6);
            // Beta is converted but not derived here: the type 1 and 2 cases that pass leave it at
            // the 0 they were given.
            EXPECT_NEAR(par(9), deg(c.beta), 1e-6);
        }
    }
}

TEST_F(GeometryTest, BoundsFromValuesAndSteps) {
    make_sample(2);
    FArray<float, 2>& p = model.geo.exp_par;
    FArray<float, 2>& c = model.fitv.chpar;
    const FArray<float, 3>& x = model.fitv.xparx;
    // The gain step is relative to the gain: 2.0 * 0.05 = 0.1, hence bounds of 1.9 and 2.1.
    p(ExpPar::calib_gain, 1) = 2.0f;   c(ExpPar::calib_gain, 1) = 0.05f;
    // The offset step counts channels and is scaled by the gain: 25 * 2.0 = 50, so the bounds are
    // 50 - 50 = 0 and 50 + 50 = 100.
    p(ExpPar::calib_offset, 1) = 50.0f;  c(ExpPar::calib_offset, 1) = 25.0f;
    p(ExpPar::beam_energy, 1) = 2000.0f;
    c(ExpPar::beam_energy, 1) = -30.0f;  // a negative step still gives ordered bounds
    p(ExpPar::calib_gain, 2) = -2.0f;  c(ExpPar::calib_gain, 2) = 0.1f;     // a negative gain too
    model.fitv.xparx(1, ExpPar::spare, 1) = 7.0f;     // entry 3 keeps what it holds
    model.fitv.xparx(1, ExpPar::spare, 2) = 3.0f;
    init_geo_bounds();
    EXPECT_EQ(run_state.iong, 1);
    EXPECT_NEAR(x(1, ExpPar::calib_gain, 1), 1.9f, 1e-6);
    EXPECT_NEAR(x(1, ExpPar::calib_gain, 2), 2.1f, 1e-6);
    EXPECT_FLOAT_EQ(x(1, ExpPar::calib_offset, 1), 0.0f);
    EXPECT_FLOAT_EQ(x(1, ExpPar::calib_offset, 2), 100.0f);
    EXPECT_FLOAT_EQ(x(1, ExpPar::beam_energy, 1), 1970.0f);
    EXPECT_FLOAT_EQ(x(1, ExpPar::beam_energy, 2), 2030.0f);
    EXPECT_NEAR(x(2, ExpPar::calib_gain, 1), -2.2f, 1e-6);
    EXPECT_NEAR(x(2, ExpPar::calib_gain, 2), -1.8f, 1e-6);
    // The third slot holds the starting value itself, next to the lower bound in slot 1 and the
    // upper bound in slot 2.
    EXPECT_FLOAT_EQ(x(2, ExpPar::calib_gain, 3), -2.0f);
    EXPECT_FLOAT_EQ(x(1, ExpPar::spare, 1), 3.0f);  // kept, but put in order
    EXPECT_FLOAT_EQ(x(1, ExpPar::spare, 2), 7.0f);
    EXPECT_FLOAT_EQ(x(1, ExpPar::spare, 3), 0.0f);
}

TEST_F(GeometryTest, WatchLoopStepsOpenTheBounds) {
    make_sample(2);
    for (int g = 1; g <= 2; ++g) {
        model.geo.exp_par(ExpPar::calib_gain, g) = 2.0f;
        model.geo.exp_par(ExpPar::beam_energy, g) = 2000.0f;
        model.fitv.chpar(ExpPar::beam_energy, g) = 20.0f;
    }
    model.rough.fit_par(ExpPar::beam_energy, 2) = true;
    init_geo_steps();
    // The loop over two geometries leaves iong one past the last, so code that runs afterwards
    // must set it again before using it.
    EXPECT_EQ(run_state.iong, 3);
    init_geo_bounds();
    EXPECT_FLOAT_EQ(step(1, 1), 1e22f);
    EXPECT_FLOAT_EQ(step(6, 1), 1000.0f);  // half the energy, not fitted
    EXPECT_FLOAT_EQ(step(6, 2), 20.0f);    // fitted: the file's step stays
    // The opened step is 1e22, so the test only asks for bounds beyond a tenth of that instead of
    // an exact float.
    EXPECT_LT(model.fitv.xparx(1, ExpPar::theta, 1), -1e21f);
    EXPECT_GT(model.fitv.xparx(1, ExpPar::fwhm, 2), 1e21f);
    EXPECT_FLOAT_EQ(model.fitv.xparx(1, ExpPar::beam_energy, 1), 1000.0f);
    EXPECT_FLOAT_EQ(model.fitv.xparx(1, ExpPar::beam_energy, 2), 3000.0f);
}

TEST_F(GeometryTest, CalibrationStepClamps) {
    make_sample(3);
    FArray<float, 2>& c = model.fitv.chpar;
    c(ExpPar::calib_gain, 1) = 0.7f;
    c(ExpPar::calib_offset, 1) = 80.0f;
    c(ExpPar::calib_quadratic, 1) = 0.6f;
    c(ExpPar::yield_factor, 1) = 0.8f;
    c(ExpPar::calib_gain, 2) = -0.1f;
    c(ExpPar::calib_offset, 2) = -5.0f;
    c(ExpPar::calib_quadratic, 2) = 0.2f;
    c(ExpPar::yield_factor, 2) = -1.0f;
    c(ExpPar::calib_offset, 3) = 80.0f;
    model.kind.flag_sims(3) = true;
    model.pile.fit_mspoly(2, 1) = 1;
    // Four distinct values show where the copy ends: entry 3 arrives in xmspolyx as 3, while entry
    // 4 stays 0 there.
    for (int k = 1; k <= 4; ++k) model.pile.mspoly(2, k, 1) = float(k);
    clamp_channel_corrections();
    EXPECT_FLOAT_EQ(step(1, 1), 0.5f);
    EXPECT_FLOAT_EQ(step(2, 1), 50.0f);
    EXPECT_FLOAT_EQ(step(5, 1), 0.5f);
    EXPECT_FLOAT_EQ(step(4, 1), 0.5f);
    // Negative steps become 0 without a message; the expected screen text below holds only the
    // four lines caused by geometry 1.
    EXPECT_FLOAT_EQ(step(1, 2), 0.0f);
    EXPECT_FLOAT_EQ(step(2, 2), 0.0f);
    EXPECT_FLOAT_EQ(step(5, 2), 0.2f);
    EXPECT_FLOAT_EQ(step(4, 2), 0.0f);
    EXPECT_FLOAT_EQ(step(2, 3), 80.0f);  // SIMS offsets are not limited
    EXPECT_EQ(screen_text.str(),
              " Corrected chconv to maximum value which is 0.5\n"
              " Corrected choff to maximum value which is 50\n"
              " Corrected chquad to maximum value which is 0.5\n"
              " Corrected chsolcha to maximum value which is 0.5  0.800000012    \n");  // list-directed real field
    EXPECT_EQ(log_text.str(), "");  // screen only
    EXPECT_FLOAT_EQ(model.pile.xmspolyx(2, 3, 1), 3.0f);
    EXPECT_FLOAT_EQ(model.pile.xmspolyx(2, 4, 1), 0.0f);
    EXPECT_FLOAT_EQ(model.pile.xmspolyx(1, 1, 1), 0.0f);
}

TEST_F(GeometryTest, WatchLoopKeepsLargeCalibrationSteps) {
    make_sample(1);
    run_state.talk_mode = 'r';
    model.fitv.chpar(ExpPar::calib_gain, 1) = 0.7f;
    model.fitv.chpar(ExpPar::yield_factor, 1) = -0.2f;
    // With talk_mode 'r' the upper limits are skipped, since a cap of 0.5 would undo the 1e22
    // steps of the watch loop. Negative steps are still set to 0.
    clamp_calibration_steps();
    EXPECT_FLOAT_EQ(step(1), 0.7f);
    EXPECT_FLOAT_EQ(step(4), 0.0f);
    EXPECT_EQ(screen_text.str(), "");
}

TEST_F(GeometryTest, IsotopeNamesAndSingleIsotopes) {
    // The list covers a plain symbol, a symbol with a mass number, deuterium's own symbol, and Nn,
    // which gets atomic number 0.
    make_sample(1, {"Si", "28Si", "D", "Au", "Nn"});
    const ElementTables& el = model.elem;
    EXPECT_EQ(trim_right(element_name_table.element_full_names[14]), "Silicon");
    EXPECT_EQ(element_name_table.element_full_names[14].size(), 13u);
    EXPECT_EQ(trim_right(element_name_table.element_full_names[79]), "Gold");
    EXPECT_EQ(el.z2(1), 14);
    EXPECT_EQ(el.z2(2), 14);
    EXPECT_NEAR(el.m(2), 27.976927f, 1e-4);  // 28Si
    EXPECT_EQ(el.z2(3), 1);
    EXPECT_NEAR(el.m(3), 2.014102f, 1e-4);   // deuterium
    EXPECT_EQ(el.z2(5), 0);
    EXPECT_FALSE(model.geo.flag_single_isotope(1));
    EXPECT_TRUE(model.geo.flag_single_isotope(2));
    EXPECT_TRUE(model.geo.flag_single_isotope(3));
    // The flag follows how the element was written, not nature: gold has one stable isotope, yet
    // plain "Au" is not flagged.
    EXPECT_FALSE(model.geo.flag_single_isotope(4));
    EXPECT_TRUE(model.geo.flag_single_isotope(5));
    // The mass number is stripped from the stored symbol, so "28Si" and "Si" share a symbol and
    // differ in mass and flag.
    EXPECT_EQ(model.text.el_symbol(2), "Si");
    EXPECT_EQ(run_state.iong, 0);  // restored
}

TEST_F(GeometryTest, IsotopeFileLayoutAndErrors) {
    make_sample(1, {});
    const std::string tarsel = dir.file("exe/VYK/tarsel/");
    std::filesystem::create_directories(tarsel);
    data_paths.exe_folder = dir.file("exe/");
    EXPECT_EQ(stop_message_of(read_isotopes), "File isotopes.dat does not exist");

    std::string text = "header\n";
    // A name ends at the tab; the columns after it do not enter the name table.
    text += "Hydrogen\t1\tH\n";
    text += "A name longer than 13\n";
    // With the header first, element z stands on line z + 1, and the file must reach z = 92.
    for (int z = 3; z <= 92; ++z) text += "E" + std::to_string(z) + "\n";
    dir.write("exe/VYK/tarsel/isotopes.dat", text);
    read_isotopes();
    EXPECT_EQ(element_name_table.element_full_names[1], fixed("Hydrogen", 13));
    EXPECT_EQ(element_name_table.element_full_names[2], "A name longer");
    EXPECT_EQ(element_name_table.element_full_names[92], fixed("E92", 13));

    // Only one name follows the header, so the read runs out of lines and must stop with a message
    // that names the file.
    dir.write("exe/VYK/tarsel/isotopes.dat", "header\nHydrogen\n");
    const std::string m = stop_message_of(read_isotopes);
    EXPECT_NE(m.find("isotopes.dat"), std::string::npos) << m;
}

class McmcSwitchTest : public GeometryTest {
protected:
    void SetUp() override {
        GeometryTest::SetUp();
        options.run_mode = 1;
        // 7 is a value the reader never writes in these tests, so a 7 found afterwards means the
        // switch was left alone.
        fit_settings.fit_nlayers = 7;
        fit_settings.fit_thickness = 7;
        fit_settings.fit_comp = 7;
        FArray<int, 1>& v = bayes_switches.mcmc_bi_values;
        v(1) = 0; v(2) = 0; v(3) = 0; v(4) = 1;
    }
    void read(const std::string& text) {
        dir.write("mcmc.bi", text);
        read_mcmc_bi_options();
    }
    // Packs the three switches into one decimal number, layers first: 0, 1, 1 gives 11 and three
    // untouched switches give 777. This works only while each switch is a single digit.
    int fits() const {
        return fit_settings.fit_nlayers * 100 + fit_settings.fit_thickness * 10 + fit_settings.fit_comp;
    }
};

TEST_F(McmcSwitchTest, LayerThicknessAndCompositionSearch) {
    read("1 2 0 0\n");
    EXPECT_TRUE(bayes_switches.do_bi_mcmc);
    EXPECT_TRUE(bayes_switches.bi_profile_search);
    EXPECT_EQ(fits(), 11);
    const std::string lines =
        " Markov Chain raw data, error from misfit, read from MCMC.BI:       1\n"
        " layer thickness and composition search\n";
    EXPECT_EQ(screen_text.str(), lines);
    EXPECT_EQ(log_text.str(), lines);
}

TEST_F(McmcSwitchTest, FirstValueZeroLeavesTheAnalysisOff) {
    read("0 1 0 0\n");
    EXPECT_FALSE(bayes_switches.do_bi_mcmc);
    EXPECT_EQ(fits(), 777);
    EXPECT_EQ(screen_text.str(), "");
    // The values are stored even when the first one leaves the analysis off.
    EXPECT_EQ(bayes_switches.mcmc_bi_values(2), 1);
}

TEST_F(McmcSwitchTest, OtherSearchValueLeavesTheSwitches) {
    // Commas and line ends both separate values. The search type 7 is none of the handled 0, 1 and
    // 2, and the last two values select fake data and the error from data.
    read("5,7\n1 1\n");
    EXPECT_TRUE(bayes_switches.do_bi_mcmc);
    EXPECT_FALSE(bayes_switches.bi_profile_search);
    EXPECT_EQ(fits(), 777);
    EXPECT_EQ(screen_text.str(),
              " Markov Chain fake data, error from data, read from MCMC.BI:       5\n"
              " BI search determined from VYK.TCN, which must exist\n");
    EXPECT_EQ(log_text.str(),
              " Markov Chain fake data, error from data, read from MCMC.BI:       5\n");
}

TEST_F(McmcSwitchTest, ProfileSearchAndTheCustomFit) {
    read("1 1 0 0\n");
    EXPECT_EQ(fits(), 111);
    EXPECT_NE(screen_text.str().find(" depth profile search\n"), std::string::npos);

    // The first read left all three switches at 1, so they are set back to 7 before the custom fit
    // is tried.
    fit_settings.fit_nlayers = fit_settings.fit_thickness = fit_settings.fit_comp = 7;
    options.run_mode = custom_fit_mode;
    read("1 1 0 0\n");
    EXPECT_EQ(fits(), 777);

    // run_mode is still custom_fit_mode: that mode protects the switches from search type 1, but
    // type 0 clears them all the same.
    read("1 0 0 0\n");
    EXPECT_FALSE(bayes_switches.bi_profile_search);
    EXPECT_EQ(fits(), 0);
}

TEST_F(McmcSwitchTest, MissingOrShortFile) {
    // Called directly because the read helper would first create the file.
    read_mcmc_bi_options();  // no file
    EXPECT_FALSE(bayes_switches.do_bi_mcmc);
    // A short file switches nothing on: the run ends, and the value read before the fault is
    // not taken.
    const std::string m = stop_message_of([this] { read("3 x\n"); });
    EXPECT_EQ(m, " File mcmc.bi: value 2 \"x\" on line 1 cannot be read as an integer (it must "
                 "hold four integers: the states of the main chain, the search type, raw or fake "
                 "data, the error source)");
    EXPECT_FALSE(bayes_switches.do_bi_mcmc);
    // The 3 was readable, but values are taken over only when the whole file is good, so the
    // presets from SetUp remain.
    EXPECT_EQ(bayes_switches.mcmc_bi_values(1), 0);
    EXPECT_EQ(bayes_switches.mcmc_bi_values(4), 1);
}

}  // namespace
}  // namespace vyk::testing
