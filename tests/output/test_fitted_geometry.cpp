/*
 * Checks that the fitted values of a geometry replace the old ones in a copy of its input file,
 * while other text is carried over. The fixture fills the model with fitted values and stores a
 * prepared file as geo1.geo; the writer, called with runf0101.dat, puts out rung0101.geo. The
 * tests then vary what decides the form of a line, such as fit flags, kind of geometry and
 * calibration. The last test uses another fixture and feeds the written file back to the geometry
 * reader.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "input/angle_check.hpp"
#include "input/test_geometry_fixture.hpp"
#include "output/fitted_geometry.hpp"
#include "output_fixture.hpp"
#include "stopping/element_table.hpp"

namespace vyk {
namespace {

using testing::file_bytes;
using testing::OutputTest;

float rad(float degrees) { return degrees * constants.pi_single / 180.0f; }

std::string fixture(const std::string& name) {
    return file_bytes(std::string(VYK_FIXTURES) + "/output/" + name);
}

class FittedGeometry : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        make_sample(1, 1, 2, 2);
        set_element(1, "Au");
        set_element(2, "Si");
        ElementTables& el = model.elem;
        el.z2(1) = 79;
        el.m(1) = element_table[79].weight;
        el.z2(2) = 14;
        el.m(2) = element_table[14].weight;
        model.kin.geometry(1) = GeometryType::ibm;

        // The fitted values: energy 2010 keV (step 20), FWHM 16.5 keV (step 2), incidence 1 and
        // scattering 164 degrees (steps 0.5 and 1 degree), solid angle 1.5, calibration 2.1 keV
        // per channel and 48 keV.
        FArray<float, 2>& p = model.geo.exp_par;
        FArray<float, 2>& step = model.fitv.chpar;
        FArray<bool, 2>& fit = model.rough.fit_par;
        p(ExpPar::beam_energy, 1) = 2010.0f;
        step(ExpPar::beam_energy, 1) = 20.0f;
        fit(ExpPar::beam_energy, 1) = true;
        p(ExpPar::fwhm, 1) = 16.5f;
        step(ExpPar::fwhm, 1) = 2.0f;
        fit(ExpPar::fwhm, 1) = true;
        // Angles and their steps are held in radians here but written in degrees, alpha before
        // theta.
        p(ExpPar::theta, 1) = rad(164.0f);
        p(ExpPar::alpha, 1) = rad(1.0f);
        step(ExpPar::theta, 1) = rad(1.0f);
        step(ExpPar::alpha, 1) = rad(0.5f);
        fit(ExpPar::theta, 1) = fit(ExpPar::alpha, 1) = true;
        model.geo.omega(1) = 1.5f;
        file_calibration.calib_gain = 2.1f;
        file_calibration.calib_offset = 48.0f;
        // Au has a polynomial in this geometry, Si none.
        model.pile.ch_cutoff(1, 1) = 200;
        const float c[4] = {1.0f, 0.5f, -1e-3f, 2e-6f};
        for (int k = 1; k <= 4; ++k) model.pile.mspoly(1, k, 1) = c[k - 1];

        dir.write("geo1.geo", fixture("fit_rbs.geo"));
        run_state.iong = 1;
    }
};

TEST_F(FittedGeometry, OnlyFittedFieldsChange) {
    write_fitted_geometry(fixed("runf0101.dat", 12));
    const std::string expected =
        "readgeo over.txt\n"
        "4 1024\n"
        "\\ regions of interest\n"
        "100 1000\n"
        "4He 4He\n"
        "\\ energy and its step\n"
        " 0.201000E+04  0.200000E+02\n"
        "  0.165000E+02  0.000000E+00  0.200000E+01  0.000000E+00 \n"
        "I\n"
        "\\ alpha theta, then the alpha and theta steps\n"
        "  0.100000E+01  0.164000E+03  0.500000E+00  0.100000E+01 \n"
        " 0.150000E+01\n"
        " 0.210000E+01  0.480000E+02\n"
        "Stop 2\n"
        "\\ a comment inside the section\n"
        "Fe\n"
        "3 0.1 0.2 0.3 0.4\n"
        "autol\n"
        "2 3 4\n"
        "Ds 1\n"
        "Au\n"
        "   200  0.10000E+01  0.50000E+00 -0.10000E-02  0.20000E-05\n"
        "\n"
        "after the blank line\n";
    // The whole file is compared, so comments, the blank line and the text after it must come
    // through unchanged as well.
    EXPECT_EQ(file_bytes("rung0101.geo"), expected);
    EXPECT_EQ(file_bytes("geo1.geo"), fixture("fit_rbs.geo"));  // the input is untouched
}

// The element blocks are told as the keyword section reads them: a comma beside a blank
// separates, so blocks written so are replaced by the fitted ones as the plain blocks are, not
// kept beside them.
TEST_F(FittedGeometry, ElementBlocksWithCommasBesideBlanksAreReplaced) {
    write_fitted_geometry(fixed("runf0101.dat", 12));
    // Kept in memory, because the second write goes to the same file name.
    const std::string plain = file_bytes("rung0101.geo");
    std::string geo = fixture("fit_rbs.geo");
    using Edit = std::pair<std::string, std::string>;
    for (const auto& [from, to] : {Edit{"Si\n1 0.5 0.1 0.2 0.3\n", "Si ,\n1 , 0.5 , 0.1 , 0.2 , 0.3\n"},
                                   Edit{"Au\n200 1.0 0.5\n", "Au\n200, 1.0, 0.5\n"}}) {
        // Stops here if the fixture file does not hold the block: find would return npos, and
        // replace would throw.
        ASSERT_NE(geo.find(from), std::string::npos) << from;
        geo.replace(geo.find(from), from.size(), to);
    }
    dir.write("geo1.geo", geo);
    write_fitted_geometry(fixed("runf0101.dat", 12));
    EXPECT_EQ(file_bytes("rung0101.geo"), plain);
}

TEST_F(FittedGeometry, UnfittedValuesAndPixeCalibrationLine) {
    FArray<bool, 2>& fit = model.rough.fit_par;
    FArray<float, 2>& step = model.fitv.chpar;
    // Indices 1 to 11 include beam energy (6), theta (7), alpha (8) and FWHM (10). The values in
    // exp_par stay, so the lines still show 2010 and 16.5 but no steps.
    for (int k = 1; k <= 11; ++k) {
        fit(k, 1) = false;
        step(k, 1) = 0.0f;
    }
    model.pile.ch_cutoff(1, 1) = 0;
    // With this flag the input's "2.0 50.0" has to stay in the file, although file_calibration
    // holds 2.1 and 48.
    model.kind.flag_pixe(1) = true;
    write_fitted_geometry(fixed("runf0101.dat", 12));
    const std::vector<std::string> lines = testing::file_lines("rung0101.geo");
    ASSERT_GE(lines.size(), 13u);
    EXPECT_EQ(lines[6], " 0.201000E+04");                  // energy alone
    EXPECT_EQ(lines[7], "  0.165000E+02 ");               // FWHM alone, one blank after
    EXPECT_EQ(lines[10], "  0.100000E+01  0.164000E+03 ");  // angles without steps
    EXPECT_EQ(lines[12], "2.0 50.0");                     // PIXE: kept as read
}

TEST_F(FittedGeometry, QuadraticCalibrationAndGeneralGeometry) {
    model.kin.geometry(1) = GeometryType::general;
    // The general geometry adds beta to the angle line. No step is set for it, so the last of the
    // three steps is 0.
    model.geo.exp_par(ExpPar::beta, 1) = rad(20.0f);
    // A quadratic term other than zero turns the calibration line into three numbers, with the
    // quadratic one first.
    file_calibration.calib_quadratic = 1e-4f;
    write_fitted_geometry(fixed("runf0101.dat", 12));
    const std::vector<std::string> lines = testing::file_lines("rung0101.geo");
    ASSERT_GE(lines.size(), 13u);
    EXPECT_EQ(lines[10],
              "  0.100000E+01  0.164000E+03  0.200000E+02  0.500000E+00  0.100000E+01  "
              "0.000000E+00 ");
    EXPECT_EQ(lines[12], " 0.100000E-03  0.210000E+01  0.480000E+02");
}

TEST_F(FittedGeometry, BeamEnergyInFrontOfTheBeamFoil) {
    model.kind.flag_beamfoil(1) = true;
    Kinematics& k = model.kin;
    // Behind the foil, 1900 belongs to the 2000 keV in front, with neighbours 20 keV to either
    // side. The fitted 1910 lies 10 above 1900 and gives 2010; 1890 lies 10 below and gives 1990.
    k.e0_beamfoil(1) = 2000.0f;
    k.de_beamfoil(1, -1) = 1880.0f;
    k.de_beamfoil(1, 0) = 1900.0f;
    k.de_beamfoil(1, 1) = 1920.0f;
    model.geo.exp_par(ExpPar::beam_energy, 1) = 1910.0f;  // fitted energy behind the foil
    EXPECT_FLOAT_EQ(file_beam_energy(1), 2010.0f);
    model.geo.exp_par(ExpPar::beam_energy, 1) = 1890.0f;
    EXPECT_FLOAT_EQ(file_beam_energy(1), 1990.0f);
    // Without a fit the given energy of 2000 comes back, though exp_par still holds 1890.
    model.rough.fit_par(ExpPar::beam_energy, 1) = false;
    EXPECT_FLOAT_EQ(file_beam_energy(1), 2000.0f);
}

TEST_F(FittedGeometry, MissingInputStopsTheRun) {
    std::filesystem::remove("geo1.geo");
    EXPECT_THROW(write_fitted_geometry(fixed("runf0101.dat", 12)), RunStop);
    EXPECT_NE(screen_text.str().find(" Problem in geo file geo1.geo number  1 of sample  1"),
              std::string::npos);
}

// The fitted head read back by the geometry reader gives the fitted values.
using GeometryReadBack = testing::GeometryTest;
TEST_F(GeometryReadBack, FittedGeometryReadsBack) {
    make_sample(1);
    options.batch_file = "run.spc";
    read_head(1, fixture("fit_rbs.geo"));
    check_geo_angles();

    FArray<float, 2>& p = model.geo.exp_par;
    p(ExpPar::beam_energy, 1) = 2010.0f;
    p(ExpPar::fwhm, 1) = 16.5f;
    p(ExpPar::theta, 1) = testing::deg(164.0f);
    p(ExpPar::alpha, 1) = testing::deg(2.0f);
    p(ExpPar::calib_gain, 1) = 2.1f;
    p(ExpPar::calib_offset, 1) = 48.0f;
    model.geo.omega(1) = 1.5f;
    // The steps are kept as read from the input file, before the reset below, and serve as the
    // reference for those read back.
    const std::vector<float> steps = {step(ExpPar::beam_energy), step(ExpPar::theta),
                                      step(ExpPar::alpha), step(ExpPar::fwhm)};
    run_state.iong = 1;
    // Has to come after the changes to exp_par, so that the calibration line is written with the
    // fitted 2.1 and 48.
    set_file_calibration();
    write_fitted_geometry(fixed("runf0101.dat", 12));

    const std::string fitted_text = file_bytes("rung0101.geo");
    // The model is cleared and set up again, so the values checked below have to come from the
    // written text.
    reset_sample_model();
    reset_dimension_counts();
    reset_batch_tables();
    make_sample(1);
    read_head(1, fitted_text);
    check_geo_angles();
    // The plain indices are 6 beam energy, 10 FWHM, 7 theta, 8 alpha, 1 gain and 2 offset; angles
    // are compared in radians.
    EXPECT_NEAR(par(6), 2010.0f, 1e-3);
    EXPECT_NEAR(par(10), 16.5f, 1e-5);
    EXPECT_NEAR(par(7), testing::deg(164.0f), 1e-6);
    EXPECT_NEAR(par(8), testing::deg(2.0f), 1e-6);
    EXPECT_NEAR(par(1), 2.1f, 1e-6);
    EXPECT_NEAR(par(2), 48.0f, 1e-5);
    EXPECT_NEAR(model.geo.omega(1), 1.5f, 1e-6);
    const std::vector<float> steps_back = {step(ExpPar::beam_energy), step(ExpPar::theta),
                                           step(ExpPar::alpha), step(ExpPar::fwhm)};
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_NEAR(steps_back[i], steps[i], 1e-6);
    // The written lines must carry the steps as well as the values, for the flags are expected to
    // be set again after the second reading.
    for (int k : {6, 7, 8, 10}) EXPECT_TRUE(fitted(k)) << k;
}

}  // namespace
}  // namespace vyk
