// The geometry head and its completion: the Au-on-Si RBS geometry of the fixtures folder, and
// a table of heads covering the main forms and the errors.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "input/angle_check.hpp"
#include "input/calibration_clamps.hpp"
#include "input/geometry_completion.hpp"
#include "test_geometry_fixture.hpp"

namespace vyk::testing {
namespace {

std::string fixture_text(const std::string& name) {
    std::ifstream in(std::string(VYK_FIXTURES) + "/geometry/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// 2 MeV 4He at 165 degrees on Au over Si, IBM geometry, 1024 channels: the head, the step
// clamps and bounds with the set-up's default steps, then the angle check.
TEST_F(GeometryTest, AuOnSiRbsGeometryAfterTheAngleCheck) {
    make_sample(1);
    // The structure's elements from the real data folder.
    EXPECT_EQ(model.elem.z2(1), 79);
    EXPECT_EQ(model.elem.z2(2), 14);
    EXPECT_NEAR(model.elem.m(1), 196.96657f, 5e-3);
    EXPECT_NEAR(model.elem.m(2), 28.0855f, 1e-3);

    // Default steps of the calibration-like parameters, as the set-up gives them.
    const float standard[5] = {0.05f, 25.0f, 0.0f, 0.25f, 0.5f};
    for (int k = 1; k <= 5; ++k) model.fitv.chpar(k, 1) = standard[k - 1];

    const std::string after = read_head(1, fixture_text("au_si_rbs.geo"));
    EXPECT_EQ(after, "zbl00");  // the keyword section starts on the line after the head

    EXPECT_TRUE(model.kind.flag_rbs(1));
    EXPECT_FALSE(model.kind.flag_erda(1));
    EXPECT_EQ(batch_tables.spectrum_format(1), 4);
    EXPECT_EQ(model.kind.nchannels_geo(1), 1024);
    EXPECT_EQ(model.kind.n_roi(1), 1);
    EXPECT_EQ(model.kind.roi_start(1, 1), 100);
    EXPECT_EQ(model.kind.roi_end(1, 1), 1000);
    EXPECT_EQ(model.text.particle_name(1, 1), fixed("4He", 5));
    EXPECT_EQ(model.kin.z1(1, 1), 2);
    EXPECT_EQ(model.kin.z1(1, 2), 2);
    EXPECT_NEAR(model.kin.m1(1, 1), 4.002603f, 1e-5);  // 4He mass, u
    EXPECT_NEAR(model.kin.m1(1, 2), 4.002603f, 1e-5);
    EXPECT_FLOAT_EQ(model.kin.e0_beamfoil(1), 2000.0f);
    EXPECT_FALSE(model.kin.trans_geo(1));

    // Yield factor: charge x solid angle (no dead time).
    model.geo.exp_par(ExpPar::yield_factor, 1) = batch_tables.carga(1, 1) * model.geo.omega(1);
    check_geo_angles();
    clamp_channel_corrections();

    // Angles in radians; the exit angle of IBM geometry is 180 - 165 = 15 degrees.
    EXPECT_NEAR(par(7), 2.8797933f, 1e-6);
    EXPECT_FLOAT_EQ(par(8), 0.0f);
    EXPECT_NEAR(par(9), 0.2617994f, 1e-6);
    EXPECT_FLOAT_EQ(par(6), 2000.0f);
    EXPECT_FLOAT_EQ(par(10), 15.0f);
    EXPECT_FLOAT_EQ(par(1), 2.0f);
    EXPECT_FLOAT_EQ(par(2), 50.0f);
    EXPECT_FLOAT_EQ(par(5), 0.0f);
    EXPECT_FLOAT_EQ(par(4), 10.0f);
    EXPECT_FLOAT_EQ(par(3), 0.0f);

    // Steps: theta 1 degree and alpha 0.5 degree in radians, fitted; energy 20 keV and FWHM
    // 2 keV fitted.
    EXPECT_NEAR(step(7), 0.017453292f, 1e-8);
    EXPECT_NEAR(step(8), 0.008726646f, 1e-8);
    EXPECT_FLOAT_EQ(step(6), 20.0f);
    EXPECT_FLOAT_EQ(step(10), 2.0f);
    for (int k : {6, 7, 8, 10}) EXPECT_TRUE(fitted(k)) << k;
    for (int k : {1, 2, 3, 4, 5, 9, 11}) EXPECT_FALSE(fitted(k)) << k;

    // Bounds, built after the conversion so that the angles' are in radians too.
    const FArray<float, 3>& x = model.fitv.xparx;
    EXPECT_NEAR(x(1, ExpPar::calib_gain, 1), 1.9f, 1e-6);
    EXPECT_NEAR(x(1, ExpPar::calib_gain, 2), 2.1f, 1e-6);
    EXPECT_FLOAT_EQ(x(1, ExpPar::calib_offset, 1), 0.0f);    // 50 keV - 25 channels x 2 keV
    EXPECT_FLOAT_EQ(x(1, ExpPar::calib_offset, 2), 100.0f);
    EXPECT_FLOAT_EQ(x(1, ExpPar::yield_factor, 1), 7.5f);
    EXPECT_FLOAT_EQ(x(1, ExpPar::yield_factor, 2), 12.5f);
    EXPECT_FLOAT_EQ(x(1, ExpPar::beam_energy, 1), 1980.0f);
    EXPECT_FLOAT_EQ(x(1, ExpPar::beam_energy, 2), 2020.0f);
    EXPECT_FLOAT_EQ(x(1, ExpPar::beam_energy, 3), 2000.0f);
    EXPECT_FLOAT_EQ(x(1, ExpPar::fwhm, 1), 13.0f);
    EXPECT_FLOAT_EQ(x(1, ExpPar::fwhm, 2), 17.0f);
    EXPECT_NEAR(x(1, ExpPar::theta, 1), 2.8797933f - 0.017453292f, 1e-6);
    EXPECT_NEAR(x(1, ExpPar::theta, 2), 2.8797933f + 0.017453292f, 1e-6);
    for (int b = 1; b <= 3; ++b) EXPECT_FLOAT_EQ(x(1, ExpPar::spare, b), 0.0f);

    // Gamma-shaped spread only when a channel is wider than the FWHM: 2 keV < 15 keV.
    EXPECT_EQ(model.strag.strag_shape(1), 1);
    EXPECT_EQ(screen_text.str(), "");
}

// The head's lines come in a fixed order: a first line that is a comment (or no data format)
// would leave the head at its defaults and its later lines be read as keywords, the fault
// then blamed on one of them. The run ends naming the line itself and its word.
TEST_F(GeometryTest, CommentAsFirstLineIsBlamedOnItsLine) {
    make_sample(1);
    EXPECT_EQ(head_stop(1, "\\ a comment\n1 500\nstop\n"),
              " Geometry file g1.geo, line 1 (\\ a comment): word 1 (\\) is not a number this "
              "line can take (it is the data-format line of the head, which no comment line may "
              "stand before)");
    EXPECT_EQ(head_stop(1, "4x 1024\n1 500\nstop\n"),
              " Geometry file g1.geo, line 1 (4x 1024): word 1 (4x) is not a number this line can "
              "take (it is the data-format line of the head, which no comment line may stand "
              "before)");
}

TEST_F(GeometryTest, OverrideLineNamesTheOverrideFile) {
    make_sample(1);
    read_head(1, "READGEO Over.RG\n" + head_with(1, "4 1024"));
    EXPECT_EQ(trim_right(model.text.readgeo_file(1)), "over.rg");
}

// Heads that end the run, with their messages.
struct StopCase {
    int line;
    const char* text;
    const char* message;
};

TEST_F(GeometryTest, HeadErrorsStopTheRun) {
    const StopCase cases[] = {
        {2, "100 900 1000", "ROIs wrong in geo file g1.geo, line 2 (100 900 1000)"},
        {2, "1 2 3 4 5 6 7 8 9 10 11 12",
         "ROIs wrong in geo file g1.geo, line 2 (1 2 3 4 5 6 7 8 9 10 11 12)"},
        {3, "4He 1H 2H", " Geometry g1.geo, line 3 (4He 1H 2H): Something wrong with ion in/out"},
        {3, "4He", " Geometry g1.geo, line 3 (4He): Something wrong with ion in/out"},
        {7, "abc 160", " Geometry g1.geo, line 7 (abc 160): Something wrong with angles"},
        {7, "0", " Geometry g1.geo, line 7 (0): Something wrong with angles"},
        {9, "2.0", " Geometry g1.geo, line 9 (2.0): Something wrong with energy calibration"},
        {9, "0 2.0 50 7",
         " Geometry g1.geo, line 9 (0 2.0 50 7): Something wrong with energy calibration"},
    };
    for (const StopCase& c : cases) {
        fresh();
        make_sample(1);
        EXPECT_EQ(head_stop(1, head_with(c.line, c.text)), c.message) << c.text;
    }
    // An RBS angle below 2 degrees names the line of the file (as it was opened) and the angle.
    for (const std::string angle : {"1.5", "-1.5"}) {
        fresh();
        make_sample(1);
        EXPECT_EQ(head_stop(1, head_with(7, "0 " + angle)),
                  " File " + dir.file("g1.geo") + ", line 7 (0 " + angle +
                      "): Scattering angles smaller than 2deg not allowed in RBS (scattering angle " + angle +
                      " degrees)");
    }
}

TEST_F(GeometryTest, NumbersThatCannotBeReadStopTheRunNamingTheFile) {
    const StopCase cases[] = {{4, "2MeV", "2MeV"}, {8, "wide", "wide"}, {9, "2.0 fifty", "fifty"}};
    for (const StopCase& c : cases) {
        fresh();
        make_sample(1);
        const std::string m = head_stop(1, head_with(c.line, c.text));
        EXPECT_NE(m.find("g1.geo"), std::string::npos) << m;
        EXPECT_NE(m.find(c.message), std::string::npos) << m;
    }
}

TEST_F(GeometryTest, EndOfFileInsideTheHeadStopsTheRun) {
    make_sample(1);
    const std::string m = head_stop(1, "4 1024\n1 1024\n4He 4He\n\\ comment\n");
    EXPECT_NE(m.find("g1.geo"), std::string::npos) << m;
}

TEST_F(GeometryTest, RegionsOfInterest) {
    make_sample(1);
    read_head(1, head_with(2, "force 100 900"));
    EXPECT_TRUE(model.strag.flag_force_roi(1));
    EXPECT_EQ(model.kind.n_roi(1), 1);
    EXPECT_EQ(model.cmpr.roi_start_force(1), 100);
    EXPECT_EQ(model.kind.roi_start(1, 1), 1);
    EXPECT_EQ(model.kind.roi_end(1, 1), 900);
    EXPECT_FALSE(model.pile.flag_auto_roi(1));

    fresh();
    make_sample(1);
    read_head(1, head_with(2, "0 1024"));
    EXPECT_TRUE(model.pile.flag_auto_roi(1));
    EXPECT_EQ(model.kind.roi_start(1, 1), 1);  // max(1, 0)

    fresh();
    make_sample(1);
    read_head(1, head_with(2, "0 1024 10 20"));
    EXPECT_FALSE(model.pile.flag_auto_roi(1));
    EXPECT_EQ(model.kind.n_roi(1), 2);

    fresh();
    make_sample(1);
    // No region at all: nothing to simulate or score, the run ends naming the line.
    try {
        read_head(1, head_with(2, ""));
        ADD_FAILURE() << "an empty region line was taken";
    } catch (const RunStop& e) {
        EXPECT_STREQ(e.what(), " File g1.geo, line 2 (): the line gives no region of interest (it "
                               "must give the first and the last channel of at least one region)");
    }
}

TEST_F(GeometryTest, RegionsOutOfOrderAreRepairedAndReported) {
    make_sample(1);
    read_head(1, head_with(2, "100 900 50 800"));
    // Region 2 starts no earlier than region 1, and region 1 ends no later than the last.
    EXPECT_EQ(model.kind.roi_start(1, 2), 100);
    EXPECT_EQ(model.kind.roi_end(1, 1), 800);
    EXPECT_EQ(model.kind.roi_end(1, 2), 800);
    EXPECT_EQ(screen_text.str(),
              " g1.geo start ROI     2 corrected to   100\n g1.geo end ROI     1 corrected to   800\n");
    EXPECT_EQ(log_text.str(), screen_text.str());

    fresh();
    make_sample(1);
    read_head(1, head_with(2, "10 900 50 800"));
    EXPECT_EQ(model.kind.roi_end(1, 1), 800);
    EXPECT_EQ(screen_text.str(), " g1.geo end ROI     1 corrected to   800\n");
}

TEST_F(GeometryTest, CompressedChannelsConvertCalibrationAndRegions) {
    make_sample(1);
    model.cmpr.xcmprfct(1) = 2.0f;
    model.kind.nchannels(1) = 512;
    read_head(1, head_with(2, "101 1024") .replace(head_with(2, "101 1024").rfind("2.0 50.0"), 8,
                                                    "0.0001 2.0 50.0"));
    EXPECT_EQ(model.kind.roi_start(1, 1), 50);  // trunc(50.5 + 0.25)
    EXPECT_EQ(model.kind.roi_end(1, 1), 512);
    // Compressed channel y sums data-file channels 2y - 1 and 2y: it ends where channel 2y
    // ends, and the energies there must agree.
    for (float y : {1.0f, 100.0f, 400.0f}) {
        const float x = 2.0f * y;
        const double expected = 50.0 + 2.0 * x + 0.0001 * x * x;
        const double got = par(2) + par(1) * y + par(5) * y * y;
        EXPECT_NEAR(got, expected, 1e-3) << y;
    }
}

TEST_F(GeometryTest, LastRegionChannelLoweredToTheChannelCount) {
    make_sample(1);
    model.kind.nchannels(1) = 512;
    read_head(1, head_with(2, "10 1000"));
    EXPECT_EQ(model.kind.roi_end(1, 1), 512);
    EXPECT_EQ(screen_text.str(), " g1.geo last channel in fit ROI corrected to maximum value   512\n");
}

// Particles line: kind and names.
struct ParticlesCase {
    const char* line;
    bool rbs, erda, pixe;
    const char* ion;
    const char* detected;
};

TEST_F(GeometryTest, ParticlesLineDecidesTheKind) {
    const ParticlesCase cases[] = {
        {"4He X", false, false, true, "4He", "4He"},
        {"1H x", false, false, true, "1H", "1H"},
        {"4He 4He", true, false, false, "4He", "4He"},
        {"4He 4HE", false, true, false, "4He", "4He"},  // compared as written
        {"4HE 1h", false, true, false, "4He", "1H"},
        {"16O d", false, true, false, "16O", "2H"},
    };
    for (const ParticlesCase& c : cases) {
        fresh();
        make_sample(1);
        std::string head = head_with(3, c.line);
        if (c.pixe) head = head_with(3, c.line).replace(head_with(3, c.line).rfind("2.0 50.0"), 8, "effi.dat");
        // A recoil leaves the sample forward: an ERDA head detects it at 30 degrees.
        if (c.erda) head.replace(head.find("0 160"), 5, "75 30");
        read_head(1, head);
        EXPECT_EQ(model.kind.flag_rbs(1), c.rbs) << c.line;
        EXPECT_EQ(model.kind.flag_erda(1), c.erda) << c.line;
        EXPECT_EQ(model.kind.flag_pixe(1), c.pixe) << c.line;
        EXPECT_FALSE(model.kind.flag_nra(1)) << c.line;
        EXPECT_EQ(model.text.particle_name(1, 1), fixed(c.ion, 5)) << c.line;
        EXPECT_EQ(model.text.particle_name(1, 2), fixed(c.detected, 5)) << c.line;
    }
}

TEST_F(GeometryTest, ErdaOfHydrogenIsotopesWithAHeliumBeam) {
    struct Case {
        const char* line;
        bool h, d;
    } cases[] = {{"4He 1H", true, false}, {"4He 2H", false, true}, {"4He d", false, true},
                 {"3He 1H", false, false}, {"4He 3H", false, false}};
    for (const Case& c : cases) {
        fresh();
        make_sample(1);
        std::string head = head_with(3, c.line);
        head.replace(head.find("0 160"), 5, "75 30");  // a recoil angle below 90 degrees
        read_head(1, head);
        EXPECT_TRUE(model.kind.flag_erda(1)) << c.line;
        EXPECT_EQ(model.kind.flag_erda_h(1), c.h) << c.line;
        EXPECT_EQ(model.kind.flag_erda_d(1), c.d) << c.line;
    }
}

TEST_F(GeometryTest, NuclearReactionMassesAndProducts) {
    make_sample(1);
    read_head(1, head_with(3, "2H 3He 4He 1H 18352 1H"));
    EXPECT_TRUE(model.kind.flag_nra(1));
    EXPECT_FALSE(model.kind.flag_rbs(1));
    EXPECT_FALSE(model.kind.flag_ndp(1));
    EXPECT_FLOAT_EQ(model.reac.qnra(1), 18352.0f);
    const ReactionSettings& r = model.reac;
    EXPECT_NEAR(r.mnra(1, 1), 3.016029f, 1e-5);  // ion 3He
    EXPECT_NEAR(r.mnra(1, 2), 2.014102f, 1e-5);  // target 2H
    EXPECT_NEAR(r.mnra(1, 3), 1.007825f, 1e-5);  // detected proton
    EXPECT_NEAR(r.mnra(1, 4), 4.002603f, 1e-5);  // the other product, 4He
    EXPECT_EQ(r.znra(1, 3), 1);
    EXPECT_EQ(r.znra(1, 4), 2);
    EXPECT_EQ(model.text.particle_name(1, 1), fixed("3He", 5));
    EXPECT_EQ(model.text.particle_name(1, 2), fixed("1H", 5));
    EXPECT_EQ(model.kin.z1(1, 1), 2);
    EXPECT_EQ(model.kin.z1(1, 2), 1);
    EXPECT_FLOAT_EQ(model.kin.e0_beamfoil(1), 2000.0f);

    // The detected particle as the residual nucleus.
    fresh();
    make_sample(1);
    read_head(1, head_with(3, "2H 3He 4He 1H 18352 4He"));
    EXPECT_NEAR(model.reac.mnra(1, 3), 4.002603f, 1e-5);
    EXPECT_NEAR(model.reac.mnra(1, 4), 1.007825f, 1e-5);
    EXPECT_EQ(model.reac.znra(1, 3), 2);
    EXPECT_EQ(model.reac.znra(1, 4), 1);
}

TEST_F(GeometryTest, NeutronBeamMakesANeutronDepthProfile) {
    make_sample(2);
    read_head(1, head_with(3, "4He 1H 1H 2H 0 1H"));
    read_head(2, head_with(3, "10B nn 7Li 4He 2790 4He").replace(
                     head_with(3, "10B nn 7Li 4He 2790 4He").find("2000"), 4, "3837"));
    EXPECT_TRUE(model.kind.flag_nra(2));
    EXPECT_TRUE(model.kind.flag_ndp(2));
    EXPECT_EQ(geometry_read.iong_ndp, 2);
    EXPECT_FLOAT_EQ(model.reac.sigma_ndp(2), 3837.0f);  // the number on the energy line
    EXPECT_FLOAT_EQ(par(6, 2), 0.025f);                // thermal neutrons
    EXPECT_EQ(model.kin.z1(2, 1), 0);
}

TEST_F(GeometryTest, BeamEnergyStep) {
    make_sample(1);
    read_head(1, head_with(4, "2000 0"));
    EXPECT_FLOAT_EQ(par(6), 2000.0f);
    EXPECT_FALSE(fitted(6));

    fresh();
    make_sample(1);
    std::string head = head_with(4, "3000 5");
    head.replace(head.find("4He 4He"), 7, "1H X");
    head.replace(head.rfind("2.0 50.0"), 8, "effi.dat");
    read_head(1, head);
    EXPECT_TRUE(model.kind.flag_pixe(1));
    EXPECT_FLOAT_EQ(par(6), 3000.0f);
    EXPECT_FALSE(fitted(6));
    EXPECT_FLOAT_EQ(step(6), 0.0f);
    EXPECT_EQ(screen_text.str(), " Geometry g1.geo: beam energy cannot change in PIXE\n");
}

TEST_F(GeometryTest, ResolutionLine) {
    make_sample(1);
    read_head(1, head_with(5, "15 0 2"));
    EXPECT_FLOAT_EQ(step(10), 2.0f);
    EXPECT_TRUE(fitted(10));

    fresh();
    make_sample(1);
    // A negative FWHM without a positive second width is no resolution: both 0, said so.
    read_head(1, head_with(5, "-1 0 2"));
    EXPECT_FLOAT_EQ(par(10), 0.0f);
    EXPECT_FLOAT_EQ(par(11), 0.0f);
    EXPECT_FALSE(fitted(10));  // the FWHM step is not read: the FWHM is not positive
    EXPECT_NE(screen_text.str().find(" Geometry g1.geo: FWHM -1 keV taken as 0: no detector "
                                     "resolution\n"),
              std::string::npos)
        << screen_text.str();

    fresh();
    make_sample(1);
    read_head(1, head_with(5, "-1 3 2 x"));
    EXPECT_FLOAT_EQ(par(10), -1.0f);  // a positive second width keeps it
    EXPECT_FLOAT_EQ(par(11), 3.0f);
    EXPECT_FALSE(fitted(10));  // the FWHM step is not read: the FWHM is not positive
    EXPECT_FLOAT_EQ(step(10), 0.0f);
    EXPECT_FALSE(fitted(11));  // a step that is no number is ignored
}

TEST_F(GeometryTest, AngleStepsOnlyWithFourWords) {
    make_sample(1);
    read_head(1, head_with(7, "10 170 0.5"));
    EXPECT_FLOAT_EQ(par(8), 10.0f);
    EXPECT_FLOAT_EQ(par(7), 170.0f);
    EXPECT_FLOAT_EQ(step(8), 0.0f);
    EXPECT_FALSE(fitted(8));

    fresh();
    make_sample(1);
    read_head(1, head_with(7, "10 170 0 2"));
    EXPECT_FALSE(fitted(8));
    EXPECT_TRUE(fitted(7));
    EXPECT_NEAR(step(7), deg(2.0f), 1e-8);
}

// The steps of the resolution and angles lines stand right after their values: a number after
// a word of the note frees nothing and is said, naming the word; the steps written right after
// the values are read as before.
TEST_F(GeometryTest, ANumberAfterANoteWordIsNoStep) {
    struct Case {
        int line;
        const char* text;
        std::vector<int> freed;  // the slots whose fit the line switches on
        const char* said;        // the word said as a number the line does not read; "" none
    };
    const Case cases[] = {
        {5, "15 0 FWHM 15 keV", {}, "word 4 (15) is a number the resolution line"},
        {5, "15 0 FWHM, 2 detectors", {}, "word 4 (2) is a number the resolution line"},
        {5, "15 0 2 keV 3", {10}, "word 5 (3) is a number the resolution line"},
        {5, "15 0 0 2 keV", {11}, ""},
        {7, "0 165 IBM, 2 detectors", {}, "word 4 (2) is a number the angles line"},
        {7, "0 165 deg 1 2", {}, "word 4 (1) is a number the angles line"},
        {7, "0 165 0 2 deg", {7}, ""},
        {7, "0 165 1 0 detector 2", {8}, "word 6 (2) is a number the angles line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fresh();
        make_sample(1);
        read_head(1, head_with(c.line, c.text));
        for (int k : {7, 8, 10, 11}) {
            const bool freed = std::find(c.freed.begin(), c.freed.end(), k) != c.freed.end();
            EXPECT_EQ(fitted(k), freed) << k;
            if (!freed) {
                EXPECT_FLOAT_EQ(step(k), 0.0f) << k;
            }
        }
        const std::string screen = screen_text.str();
        if (*c.said != 0) {
            EXPECT_NE(screen.find(c.said), std::string::npos) << screen;
        } else {
            EXPECT_EQ(screen.find("does not read"), std::string::npos) << screen;
        }
    }
}

// Exit angle and transmission by geometry type.
struct ExitCase {
    const char* type;
    const char* angles;
    float beta;
    bool transmission;
};

TEST_F(GeometryTest, ExitAngleAndTransmission) {
    const ExitCase cases[] = {
        {"I", "0 170", 10.0f, false},   {"I", "75 30", 45.0f, true},
        {"I", "-75 30", 75.0f, false},  {"C", "0 170", 10.0f, false},
        {"C", "60 150", 64.34109f, false},  // arccos(cos 150 cos 60) = 115.65891
        {"G", "10 150 120", 120.0f, true},  {"g", "10 150 30", 30.0f, false},
        {"x", "0 170", 10.0f, false},   // another letter: IBM
    };
    for (const ExitCase& c : cases) {
        fresh();
        make_sample(1);
        std::string head = head_with(6, c.type);
        head.replace(head.find("0 160"), 5, c.angles);
        read_head(1, head);
        EXPECT_NEAR(par(9), c.beta, 1e-3) << c.type << " " << c.angles;
        EXPECT_EQ(model.kin.trans_geo(1), c.transmission) << c.type << " " << c.angles;
        EXPECT_EQ(screen_text.str().find(" Transmission geometry g1.geo") != std::string::npos,
                  c.transmission);
    }
    fresh();
    make_sample(1);
    std::string head = head_with(7, "75 30");
    read_head(1, head);
    EXPECT_EQ(screen_text.str(), " Transmission geometry g1.geo th_scatt,a_in,a_out=  30.00  75.00  45.00\n");
}

TEST_F(GeometryTest, TransmissionNeedsASampleWithoutSubstrate) {
    make_sample(1);
    structure_settings.structure_substrate_flag = true;
    std::string head = head_with(6, "G");
    head.replace(head.find("0 160"), 5, "10 150 120");
    const std::string stop = head_stop(1, head);
    EXPECT_EQ(stop.rfind("Transmission geometry not consistent with substrate definition in STR file:", 0), 0u)
        << stop;
    EXPECT_NE(stop.find(" gives an exit angle of 120 degrees"), std::string::npos) << stop;
    EXPECT_EQ(screen_text.str(),
              " Transmission geometry g1.geo th_scatt,a_in,a_out= 150.00  10.00 120.00\n");
}

TEST_F(GeometryTest, GeneralGeometryReadsThreeAnglesAndThreeSteps) {
    make_sample(1);
    std::string head = head_with(6, "General");
    head.replace(head.find("0 160"), 5, "5 150 25 1 2 3");
    read_head(1, head);
    EXPECT_EQ(model.kin.geometry(1), 3);
    EXPECT_FLOAT_EQ(par(8), 5.0f);
    EXPECT_FLOAT_EQ(par(7), 150.0f);
    EXPECT_FLOAT_EQ(par(9), 25.0f);
    EXPECT_NEAR(step(8), deg(1.0f), 1e-8);
    EXPECT_NEAR(step(7), deg(2.0f), 1e-8);
    EXPECT_NEAR(step(9), deg(3.0f), 1e-8);
}

TEST_F(GeometryTest, SmallRbsAnglesWarn) {
    make_sample(1);
    read_head(1, head_with(7, "0 10"));
    EXPECT_EQ(screen_text.str(),
              " Attention! Rutherford+Andersen cross section verified only down to 15deg\n"
              // forward scattering: the detector sees the back of the sample
              " Transmission geometry g1.geo th_scatt,a_in,a_out=  10.00   0.00  10.00\n");
}

TEST_F(GeometryTest, PixeCalibrationLineNamesTheEfficiencyFile) {
    make_sample(2);
    for (int g = 1; g <= 2; ++g) {
        std::string head = head_with(3, "1H X");
        head.replace(head.rfind("2.0 50.0"), 8, g == 1 ? "effi_long_name_of_more_than_25.dat 0.05" : "e2.dat");
        head.replace(head.find("2000"), 4, "3000");
        read_head(g, head);
    }
    // The name is kept whole, blank-padded to the program's file-name length.
    EXPECT_EQ(model.text.effcalib_file(1), fixed("effi_long_name_of_more_than_25.dat", 132));
    EXPECT_TRUE(model.kind.flag_errorpixe(1));
    EXPECT_FLOAT_EQ(model.reac.errorpixeiong(1), 0.05f);
    EXPECT_FALSE(model.kind.flag_errorpixe(2));
    EXPECT_EQ(model.reac.iongpixe(1), 0);
    EXPECT_EQ(model.reac.iongpixe(2), 1);
    EXPECT_EQ(model.n_pixe_geo, 2);
    EXPECT_EQ(pixe_interface.pixe_call_mode, 0);
    EXPECT_EQ(model.strag.convolution_mode(1), 0);
    // The calibration keeps the head's defaults.
    EXPECT_FLOAT_EQ(par(1), 2.0f);
    EXPECT_FLOAT_EQ(par(2), 50.0f);
}

// The relative error on the PIXE calibration line may carry a note after it, as a table's point
// does; a number the line would not read (a second one, or the error after a note) ends the run
// naming the line; a note alone after the file leaves the error to its default.
TEST_F(GeometryTest, PixeCalibrationLineReadsItsErrorBeforeANote) {
    struct Case {
        const char* what;
        const char* line;
        bool given;
        float error;
        const char* stop;  // after "g1.geo, line 9 (<line>): "
    } cases[] = {
        {"the error alone", "sibe.eff 0.02", true, 0.02f, nullptr},
        {"the error and a note", "sibe.eff 0.02 relative error", true, 0.02f, nullptr},
        {"the file alone", "sibe.eff", false, 0.0f, nullptr},
        {"the file and a note", "sibe.eff of the old detector", false, 0.0f, nullptr},
        {"two numbers", "sibe.eff 0.02 0.05", false, 0.0f,
         "0.05 is a further number after the relative error 0.02 of the line areas, which the line does not read "
         "(it takes the efficiency file, the relative error and a note after them)"},
        {"the error after a note", "sibe.eff relative error 0.02", false, 0.0f,
         "the number 0.02 stands in the note after the efficiency file, where the line does not read it: the "
         "relative error of the line areas follows the efficiency file at once, and a note may follow it (sibe.eff "
         "0.02, then the note)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        make_sample(1);
        std::string head = head_with(3, "1H X");
        head.replace(head.rfind("2.0 50.0"), 8, c.line);
        if (c.stop) {
            const std::string stop = head_stop(1, head);
            const std::string want = "g1.geo, line 9 (" + std::string(c.line) + "): " + c.stop;
            EXPECT_TRUE(stop.size() >= want.size() && stop.compare(stop.size() - want.size(), want.size(), want) == 0)
                << stop;
            continue;
        }
        read_head(1, head);
        EXPECT_EQ(trim_right(model.text.effcalib_file(1)), "sibe.eff");
        EXPECT_EQ(model.kind.flag_errorpixe(1), c.given);
        if (c.given) {
            EXPECT_FLOAT_EQ(model.reac.errorpixeiong(1), c.error);
        }
    }
}

TEST_F(GeometryTest, PixeWithAHeavyBeamStops) {
    make_sample(1);
    std::string head = head_with(3, "7Li X");
    head.replace(head.rfind("2.0 50.0"), 8, "effi.dat");
    EXPECT_EQ(head_stop(1, head), " Geometry g1.geo: PIXE implemented in TOVAX only for H and He");
}

TEST_F(GeometryTest, ConvolutionModesAndSpreadShape) {
    make_sample(1);
    options.fwhm_convolution_flag = 1;
    read_head(1, head_with(5, "1.5"));
    EXPECT_EQ(model.strag.convolution_mode(1), 2);
    EXPECT_EQ(model.strag.convolution_mode_el(1, 1), 2);
    EXPECT_EQ(model.strag.convolution_mode_el(1, 2), 2);
    EXPECT_EQ(model.strag.strag_shape(1), 2);  // a 2 keV channel is wider than 1.5 keV

    fresh();
    make_sample(1);
    options.fwhm_convolution_flag = 1;
    read_head(1, head_with(5, "0"));
    EXPECT_EQ(model.strag.convolution_mode(1), 2);
    EXPECT_EQ(model.strag.convolution_mode_el(1, 1), 0);

    fresh();
    make_sample(1);
    read_head(1, head_with(5, "15"));
    EXPECT_EQ(model.strag.convolution_mode(1), 0);
    EXPECT_EQ(model.strag.convolution_mode_el(1, 1), 0);
}

TEST_F(GeometryTest, ResonanceYieldCurveHead) {
    make_sample(1, {"Al", "Si"});
    model.kind.flag_nrp(1) = true;
    model.kind.data_format(1) = 200;
    model.reac.emaxnrp(1) = 1500.0f;
    std::string head = head_with(2, "1 300");
    head.replace(head.find("4He 4He"), 7, "1H 27Al");
    head.replace(head.find("\n15\n"), 4, "\n3 0.5\n");
    read_head(1, head);
    EXPECT_FALSE(model.kind.flag_rbs(1));
    EXPECT_EQ(model.kind.roi_end(1, 1), 200);  // lowered to the curve's points
    EXPECT_FLOAT_EQ(par(6), 1500.0f);         // the energy line is not read
    EXPECT_FLOAT_EQ(model.mdp.md_bes(1), 3.0f);
    EXPECT_FLOAT_EQ(model.reac.nrp_reswidth(1), 0.5f);
    EXPECT_NEAR(model.reac.mnra(1, 2), 26.98154f, 1e-4);  // 27Al
    EXPECT_EQ(model.text.particle_name(1, 2), fixed("1H", 5));
    // The resonant element stays named as the reaction's target, for the messages on it.
    EXPECT_EQ(model.text.nra_particle(1, 1), fixed("27Al", 5));
    EXPECT_EQ(model.kin.z1(1, 2), 1);
    EXPECT_EQ(model.strag.strag_shape(1), 1);
}

// The geometry type is the first letter of the line's first word: blanks and tabs before it
// are passed over (" C" was IBM). Another letter, or none, leaves IBM and says so.
TEST_F(GeometryTest, GeometryTypeAfterBlanksAndOtherLetters) {
    struct TypeCase {
        const char* line;
        int type;
        const char* says;  // empty: nothing
    };
    const TypeCase cases[] = {
        {" C", GeometryType::cornell, ""},
        {"\tG", GeometryType::general, ""},
        {"  i", GeometryType::ibm, ""},
        {"K", GeometryType::ibm,
         " Geometry file g1.geo, line 6 (K): the geometry type K is none of I, C and G (IBM, Cornell, "
         "general): the geometry is IBM\n"},
        {"9", GeometryType::ibm,
         " Geometry file g1.geo, line 6 (9): the geometry type 9 is none of I, C and G (IBM, Cornell, "
         "general): the geometry is IBM\n"},
        {" \t", GeometryType::ibm,
         " Geometry file g1.geo, line 6 (\t): the line gives no geometry type (IBM, Cornell, general): "
         "the geometry is IBM\n"},
    };
    for (const TypeCase& c : cases) {
        fresh();
        make_sample(1);
        std::string head = head_with(6, c.line);
        if (c.type == GeometryType::general) head.replace(head.find("0 160"), 5, "0 160 20");
        read_head(1, head);
        EXPECT_EQ(model.kin.geometry(1), c.type) << c.line;
        EXPECT_EQ(screen_text.str(), c.says) << c.line;
    }
}

// A comma with blanks around it is one separator, as a list read takes it: each line reads as the
// same line written with blanks.
TEST_F(GeometryTest, ACommaAfterABlankSeparatesValues) {
    struct CommaCase {
        int line;
        const char* with_commas;
        const char* with_blanks;
    };
    const CommaCase cases[] = {
        {2, "110 ,990", "110 990"},           {4, "2000 ,20", "2000 20"},
        {4, "2000 , 20,", "2000 20"},         {5, "15 ,0 ,2", "15 0 2"},
        {7, "0 ,160 , 0 ,2", "0 160 0 2"},    {7, "0,-160", "0 -160"},
        {8, "1.0 ,", "1.0"},                  {9, "2.0 , 50.0", "2.0 50.0"},
        {9, "0.001 ,2.0 ,50", "0.001 2.0 50"}, {1, "4 ,1024", "4 1024"},
    };
    for (const CommaCase& c : cases) {
        float values[2][12] = {};
        float steps[2][12] = {};
        int rois[2][2] = {};
        for (int v = 0; v < 2; ++v) {
            fresh();
            make_sample(1);
            read_head(1, head_with(c.line, v == 0 ? c.with_commas : c.with_blanks));
            for (int k = 1; k <= 11; ++k) {
                values[v][k] = par(k);
                steps[v][k] = step(k);
            }
            rois[v][0] = model.kind.roi_start(1, 1);
            rois[v][1] = model.kind.roi_end(1, 1);
        }
        for (int k = 1; k <= 11; ++k) {
            EXPECT_EQ(values[0][k], values[1][k]) << c.with_commas << ": parameter " << k;
            EXPECT_EQ(steps[0][k], steps[1][k]) << c.with_commas << ": step " << k;
        }
        EXPECT_EQ(rois[0][0], rois[1][0]) << c.with_commas;
        EXPECT_EQ(rois[0][1], rois[1][1]) << c.with_commas;
    }
    // The fit step of "2000 ,20" is read: the energy is fitted.
    fresh();
    make_sample(1);
    read_head(1, head_with(4, "2000 ,20"));
    EXPECT_FLOAT_EQ(step(6), 20.0f);
    EXPECT_TRUE(fitted(6));
}

// Two commas with nothing between them, or a comma before the first value, leave a value empty:
// the run ends naming the line. A decimal comma is still refused as one.
TEST_F(GeometryTest, AnEmptyValueBetweenCommasEndsTheRun) {
    const StopCase cases[] = {
        {4, "2000,,20",
         ", line 4 (2000,,20): a value is missing between two commas (blanks around one "
         "comma separate two values as one separator)"},
        {9, "2.0 , , 50.0",
         ", line 9 (2.0 , , 50.0): a value is missing between two commas (blanks around "
         "one comma separate two values as one separator)"},
        {7, ", 0 160",
         ", line 7 (, 0 160): a value is missing before the first comma (blanks around one "
         "comma separate two values as one separator)"},
        {4, "1999,5 20",
         ", line 4 (1999,5 20): the word 1999,5 holds a comma between two digits, which "
         "would cut the number at the comma: the decimal sign is a point (a comma followed by a blank "
         "separates values)"},
    };
    for (const StopCase& c : cases) {
        fresh();
        make_sample(1);
        EXPECT_EQ(head_stop(1, head_with(c.line, c.text)), " File " + dir.file("g1.geo") + c.message) << c.text;
    }
}

// The energy line holds the energy and its step: a third number is read by nothing and ends the
// run; words after the two values are a note.
TEST_F(GeometryTest, ANumberAfterTheEnergyAndItsStepEndsTheRun) {
    make_sample(1);
    EXPECT_EQ(head_stop(1, head_with(4, "2000 20 15")),
              " File g1.geo, line 4 (2000 20 15): word 3 (15) is a number the beam-energy line "
              "does not read (it holds the beam energy and its fit step)");
    fresh();
    make_sample(1);
    read_head(1, head_with(4, "2000 20 keV, step"));
    EXPECT_FLOAT_EQ(par(6), 2000.0f);
    EXPECT_FLOAT_EQ(step(6), 20.0f);
}

// A SIMS profile uses no angle: angles that would put a detector behind the sample make no
// transmission geometry, and a structure with a substrate is no contradiction.
TEST_F(GeometryTest, SimsGeometryIsNeverOneOfTransmission) {
    make_sample(1, {"Si"});
    model.kind.flag_sims(1) = true;
    structure_settings.structure_substrate_flag = true;
    read_head(1, head_with(7, "0 0"));
    EXPECT_FALSE(model.kin.trans_geo(1));
    EXPECT_EQ(screen_text.str().find("Transmission geometry"), std::string::npos) << screen_text.str();
}

}  // namespace
}  // namespace vyk::testing
