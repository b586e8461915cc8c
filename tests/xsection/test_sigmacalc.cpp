// SigmaCalc data files: the angle x energy table, the element's table at the geometry's
// angle, the energies kept, the coverage tests and the messages of faulty files.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "xsec_model_fixture.hpp"
#include "xsection/sigmacalc_files.hpp"

namespace {

using namespace vyk;

// The geometry's beam energy, as the cross-section set-up hands it on.
float beam_energy() { return model.geo.exp_par(ExpPar::beam_energy, 1); }

// Single precision on purpose: the angles made with it go into the model as float radians.
constexpr float pi_f = 3.14159265f;
// VYK_FIXTURES is a string macro that has to come from the build; the tests that use this folder
// point data_paths.data_path at it after sample(), which sets another path.
const std::string fixtures = std::string(VYK_FIXTURES) + "/xsection";

using Values = std::function<double(double angle, double energy)>;

// A file in the SigmaCalc layout; `range` is the text between the EnergyRange tags.
std::string sigmacalc_file(const std::vector<double>& angles, const std::vector<double>& energies,
                           const Values& f, const std::string& range) {
    std::string s = "<SigmaCalcData>\n <EnergyRange>" + range + "</EnergyRange>\n";
    s += " <AnglesNumber>" + std::to_string(angles.size()) + "</AnglesNumber>\n";
    s += " <EnergiesNumber>" + std::to_string(energies.size()) + "</EnergiesNumber>\n <Data>\n";
    // std::to_string writes six decimals, so 150 becomes "150.000000"; the text replacements
    // further down search for exactly this form.
    for (double a : angles) s += " " + std::to_string(a);
    s += "\n";
    // A record is the energy followed by one value per angle, in the order of the angle line.
    for (double e : energies) {
        s += std::to_string(e);
        for (double a : angles) s += " " + std::to_string(f(a, e));
        s += "\n";
    }
    return s + " </Data>\n</SigmaCalcData>\n";
}

// Both ends are included. The sum x += step gathers rounding errors, and the 1e-9 keeps the last
// point from being lost to them: steps(500, 5000, 100) gives 46 values.
std::vector<double> steps(double from, double to, double step) {
    std::vector<double> v;
    for (double x = from; x <= to + 1e-9; x += step) v.push_back(x);
    return v;
}

// Natural cubic spline through (x, y), evaluated at t (independent of the program's spline).
double natural_spline(const std::vector<double>& x, const std::vector<double>& y, double t) {
    // n counts the intervals, so there must be at least two points, and x must increase strictly
    // because the widths h are divisors. m holds the second derivatives at the points; m[0] and
    // m[n] keep their initial 0, which is what makes the spline natural.
    const int n = int(x.size()) - 1;
    std::vector<double> h(n), m(n + 1, 0.0), diag(n + 1), rhs(n + 1), up(n + 1);
    for (int i = 0; i < n; ++i) h[i] = x[i + 1] - x[i];
    // One equation per inner point states that the slope is continuous there. The system is
    // tridiagonal and symmetric, so the lower diagonal needs no array of its own: it is h[i - 1].
    for (int i = 1; i < n; ++i) {
        diag[i] = 2 * (h[i - 1] + h[i]);
        up[i] = h[i];
        rhs[i] = 6 * ((y[i + 1] - y[i]) / h[i] - (y[i] - y[i - 1]) / h[i - 1]);
    }
    // Forward elimination removes the lower diagonal. It starts at 2 because row 1 has only m[0]
    // to its left, and that is 0.
    for (int i = 2; i < n; ++i) {
        const double w = h[i - 1] / diag[i - 1];
        diag[i] -= w * up[i - 1];
        rhs[i] -= w * rhs[i - 1];
    }
    // Back substitution from the last inner point; the first step reads m[n], which is 0.
    for (int i = n - 1; i >= 1; --i) m[i] = (rhs[i] - up[i] * m[i + 1]) / diag[i];
    // The search stops at the last interval at the latest, so t equal to the last x is evaluated
    // there and i + 1 stays a valid index.
    int i = 0;
    while (i < n - 1 && t > x[i + 1]) ++i;
    // Distances to the two ends of the interval. At t = x[i], b is 0 and a is h[i], the two m[i]
    // terms cancel and the result is y[i], so the curve passes through the points.
    const double a = x[i + 1] - t, b = t - x[i];
    return m[i] * a * a * a / (6 * h[i]) + m[i + 1] * b * b * b / (6 * h[i]) +
           (y[i] / h[i] - m[i] * h[i] / 6) * a + (y[i + 1] / h[i] - m[i + 1] * h[i] / 6) * b;
}

// Fixture for read_sigmacalc. A test calls sample() first, then sets the element and the geometry,
// writes a file or selects the fixture folder, and only then reads; the results are checked in
// model.xs, secondary_arrays and the captured screen text.
class SigmaCalc : public vyk::testing::XsecModel {
protected:
    // icross also sets how many energies of a table can be stored, through the second dimension of
    // y_sc. The 50 is the limit on angles that AngleCount tests, and the last dimension is the
    // slot, 1 or 2.
    void sample(int N = 1, int icross = 100) {
        make_sample(1, N, icross);
        secondary_arrays.xa_sc.allocate("xa_sc", 50, N, 1, 2);
        secondary_arrays.y_sc.allocate("y_sc", 50, Dim(0, icross), N, 1, 2);
        // Files made by write() are found through this path. A test that wants another folder must
        // set it after this call, or it is overwritten here.
        data_paths.data_path = scratch_.path().string();
        // Several tests call sample() in a loop; without clearing the streams, a message of one
        // case would show up in the check of the next.
        screen_.str("");
        log_.str("");
    }
    // RBS geometry of He at theta degrees, beam e0 keV, resolution fwhm keV; the grid reaches
    // top keV.
    void rbs(float e0, float fwhm, float theta_deg, float top = 5000.0f) {
        // Call it after sample(), since the grid step below depends on icross. The automatic layer
        // flag is set so that a test can see whether reading the file switches it off.
        set_beam(1, "He", 2, 4.0026f);
        model.kind.flag_rbs(1) = true;
        model.kind.flag_autolayer(1) = true;
        model.geo.exp_par(ExpPar::beam_energy, 1) = e0;
        model.geo.exp_par(ExpPar::fwhm, 1) = fwhm;
        model.geo.exp_par(ExpPar::theta, 1) = theta_deg * pi_f / 180.0f;
        // Width of one point of the cross-section grid: 2500 keV over 100 points gives 25 keV, and
        // the default 5000 keV gives 50 keV.
        model.stop.scross(1) = top / float(dimension_counts.icross);
    }
    // The reader looks in the sigmacalc subfolder of the data folder, hence the prefix. A second
    // write with the same name replaces the file of the previous case.
    void write(const std::string& name, const std::string& text) {
        scratch_.write("sigmacalc/" + name, text);
    }
    bool available(int e = 1, int slot = 1) const { return model.xs.sigmacalc(e, 1, slot); }

    // googletest builds a new fixture object for each test, so files are shared between the cases
    // of one test but not between tests.
    vyk::testing::ScratchFolder scratch_;
};

TEST_F(SigmaCalc, FixtureTableAtTheGeometryAngle) {
    sample();
    data_paths.data_path = fixtures;
    set_element(1, "O", 8, 15.9994f);
    rbs(2000.0f, 15.0f, 157.5f, 2500.0f);
    read_sigmacalc(1, 1, 'R', beam_energy());

    ASSERT_TRUE(available());
    // The name is put together from the reaction letter 'R', the particle He and the element O,
    // and is stored at a fixed width of 25 characters.
    EXPECT_EQ(model.xs.sigmacalc_text(1, 1, 1), fixed("SigmaCalc_RHeO.dat", 25));
    EXPECT_EQ(model.xs.sigmacalc_nangles(1, 1, 1), 5);
    // 1000 ... 2500 keV: the table ends with the first energy above 2000 + 3 x 15 keV.
    ASSERT_EQ(model.xs.sigmacalc_nenergies(1, 1, 1), 4);
    ASSERT_EQ(model.xs.nnr(1, 1), 4);
    // Point 0 is added in front of the file's energies and is not counted in nnr: ratio 1, the
    // Rutherford value, at energy 0.
    EXPECT_EQ(model.xs.xnr(0, 1, 1), 0.0f);
    EXPECT_EQ(model.xs.ynr(0, 1, 1), 1.0f);
    // The values are linear in angle, which the natural spline reproduces exactly.
    for (int j = 1; j <= 4; ++j) {
        // j = 1 to 4 stands for 1000, 1500, 2000 and 2500 keV. At 2000 keV the expected ratio is 1
        // + 0.075 + 0.2 = 1.275.
        const float e = 500.0f + 500.0f * float(j);
        EXPECT_EQ(model.xs.xnr(j, 1, 1), e);
        EXPECT_NEAR(model.xs.ynr(j, 1, 1), 1.0 + 0.075 + e / 10000.0, 2e-6) << e;
    }
    EXPECT_TRUE(model.xs.flag_nonruth(1, 1));
    EXPECT_TRUE(model.xs.flag_resonance(1, 1));
    EXPECT_TRUE(model.xs.flag_resonance_geo(1));
    EXPECT_FALSE(model.kind.flag_autolayer(1));
    for (int k = 1; k <= 3; ++k) EXPECT_TRUE(model.kind.flag_nonruth_form(1, 1, k));
    // The table on the engine grid (25 keV per point) and its running integral.
    EXPECT_NEAR(secondary_arrays.nonrutcs(1, 80, 1), 1.275, 2e-6);        // 2000 keV
    // Point 70 lies at 70 x 25 = 1750 keV, halfway between two table energies, so this checks
    // linear interpolation in energy: 1.25.
    EXPECT_NEAR(secondary_arrays.nonrutcs(1, 70, 1), (1.225 + 1.275) / 2, 2e-6);  // 1750 keV
    // Trapezoid from the added point at 0 keV, ratio 1, to the first table energy at 1000 keV,
    // ratio 1.175: 1087.5.
    EXPECT_NEAR(model.xs.yintnr(1, 1, 1), 0.5 * 1000.0 * (1.0 + 1.175), 1e-3);
    EXPECT_EQ(screen(), "");
}

TEST_F(SigmaCalc, InterpolationInAngle) {
    // Values curved in angle: with five angles the natural cubic spline, with fewer a straight
    // line between the neighbouring angles (the spline of the toolkit needs five points).
    const Values f = [](double a, double e) { return 1.0 + 1e-4 * (a - 120) * (a - 120) + e / 1e5; };
    // The angles are unevenly spaced in some cases, and 157 degrees lies in the first interval of
    // one three-angle table but in the second of the four-angle one, so a wrong choice of interval
    // shows.
    const struct {
        std::vector<double> angles;
        double theta;
        bool spline;
    } cases[] = {
        {{120, 135, 150, 165, 180}, 157.0, true},
        {{120, 140, 160, 170, 175}, 171.0, true},
        {{150, 165, 180}, 157.0, false},
        {{120, 150, 165, 180}, 157.0, false},
    };
    for (const auto& c : cases) {
        sample();
        set_element(1, "Si", 14, 28.0855f);
        rbs(2000.0f, 10.0f, float(c.theta));
        write("SigmaCalc_RHeSi.dat", sigmacalc_file(c.angles, {1000, 2000, 3000}, f, "1000 3000"));
        read_sigmacalc(1, 1, 'R', beam_energy());
        ASSERT_TRUE(available());
        for (int j = 1; j <= 3; ++j) {
            const double e = 1000.0 * j;
            std::vector<double> y;
            for (double a : c.angles) y.push_back(f(a, e));
            double want;
            if (c.spline) {
                // With five angles the expected value comes from the independent spline above.
                want = natural_spline(c.angles, y, c.theta);
            } else {
                // Example for 150, 165, 180 at 1000 keV: the values at 150 and 165 are 1.10 and
                // 1.2125, so 157 degrees gives 1.10 + 0.1125 x 7 / 15 = 1.1525. The function
                // itself is 1.1469 there, far outside the tolerance, so the test does tell a
                // straight line from the curve.
                std::size_t i = 0;
                while (c.angles[i + 1] < c.theta) ++i;
                want = y[i] + (y[i + 1] - y[i]) * (c.theta - c.angles[i]) /
                                  (c.angles[i + 1] - c.angles[i]);
            }
            // The tolerance leaves room for the six decimals of the file and for float storage.
            EXPECT_NEAR(model.xs.ynr(j, 1, 1), want, 2e-5) << c.angles.size() << " angles, " << e;
        }
    }
}

TEST_F(SigmaCalc, EnergiesKeptUpToTheFirstAboveTheResolutionMargin) {
    sample(1, 200);
    set_element(1, "Si", 14, 28.0855f);
    rbs(2000.0f, 15.0f, 165.0f);
    // The values do not depend on the angle; only the selection of energies is under test.
    const Values f = [](double, double e) { return e / 1000.0; };
    write("SigmaCalc_RHeSi.dat", sigmacalc_file({150, 160, 170}, steps(500, 5000, 100), f, "500 5000"));
    read_sigmacalc(1, 1, 'R', beam_energy());
    ASSERT_TRUE(available());
    // 500, 600, ..., 2000, 2100: 2100 keV is the first energy above 2045 keV.
    EXPECT_EQ(model.xs.sigmacalc_nenergies(1, 1, 1), 17);
    EXPECT_EQ(model.xs.nnr(1, 1), 17);
    EXPECT_EQ(model.xs.xnr(17, 1, 1), 2100.0f);
    // The cut applies to the stored angle-energy table as well as to the element's own table.
    EXPECT_EQ(model.xs.xe_sc(17, 1, 1, 1), 2100.0f);
}

TEST_F(SigmaCalc, AngleCount) {
    // 50 angles is the last count accepted and 51 the first refused. The angles run in steps of 2
    // degrees and end at 180, so the first one is 82 or 80.
    for (int na : {50, 51}) {
        sample();
        set_element(1, "Si", 14, 28.0855f);
        rbs(2000.0f, 10.0f, 165.0f);
        // Linear in the angle, so 165 degrees, which lies between the file's 164 and 166, must
        // give 1.165.
        const Values f = [](double a, double) { return 1.0 + a / 1000.0; };
        write("SigmaCalc_RHeSi.dat",
              sigmacalc_file(steps(180.0 - 2.0 * (na - 1), 180.0, 2.0), {1000, 3000}, f, ""));
        read_sigmacalc(1, 1, 'R', beam_energy());
        if (na == 50) {
            EXPECT_TRUE(available());
            EXPECT_EQ(model.xs.sigmacalc_nangles(1, 1, 1), 50);
            EXPECT_NEAR(model.xs.ynr(1, 1, 1), 1.165, 1e-5);
            EXPECT_EQ(screen(), "");
        } else {
            EXPECT_FALSE(available());
            EXPECT_EQ(screen(),
                      " SigmaCalc file SigmaCalc_RHeSi.dat       from geo file sample.geo    "
                      "       has more than 50 angles\n It will not be used\n");
        }
    }
}

TEST_F(SigmaCalc, AngleAtEitherEndOfTheFileIsCovered) {
    // Curved in the angle, so a value taken from a neighbouring angle would be noticed: at 1000
    // keV it is 1.1 at 150 degrees and 1.5 at 170.
    const Values f = [](double a, double e) { return 1.0 + (a - 150) * (a - 150) / 1e3 + e / 1e4; };
    // The angle passes through float radians, so it may differ from the file's 150 or 170 by a
    // rounding error; the coverage test must not turn it away for that.
    for (double theta : {150.0, 170.0}) {
        sample();
        set_element(1, "Si", 14, 28.0855f);
        rbs(2000.0f, 10.0f, float(theta));
        write("SigmaCalc_RHeSi.dat",
              sigmacalc_file({150, 155, 160, 165, 170}, {1000, 2000, 3000}, f, "1000 3000"));
        read_sigmacalc(1, 1, 'R', beam_energy());
        ASSERT_TRUE(available()) << theta;
        for (int j = 1; j <= 3; ++j)
            EXPECT_NEAR(model.xs.ynr(j, 1, 1), f(theta, 1000.0 * j), 1e-5) << theta;
    }
}

TEST_F(SigmaCalc, OutsideTheFileIsSilentlyNotAvailable) {
    const Values f = [](double, double) { return 1.0; };
    const struct {
        const char* what;
        std::vector<double> angles, energies;
        std::string range;
        float e0, theta;
    } cases[] = {
        {"beam above the energy range", {150, 170}, {1000, 3000}, "1000 1900", 2000, 160},
        {"beam below the energy range", {150, 170}, {1000, 3000}, "2100 3000", 2000, 160},
        {"energies end below the beam", {150, 170}, {1000, 1900}, "", 2000, 160},
        {"energies start above the beam", {150, 170}, {2100, 3000}, "", 2000, 160},
        {"angle above the last", {150, 160}, {1000, 3000}, "1000 3000", 2000, 165},
        {"angle below the first", {165, 170}, {1000, 3000}, "1000 3000", 2000, 160},
    };
    // In the first two cases the table itself spans the 2000 keV beam and only the range tag
    // excludes it. In the two angle cases the energies fit and only the angle is outside.
    for (const auto& c : cases) {
        sample();
        set_element(1, "Si", 14, 28.0855f);
        rbs(c.e0, 10.0f, c.theta);
        write("SigmaCalc_RHeSi.dat", sigmacalc_file(c.angles, c.energies, f, c.range));
        read_sigmacalc(1, 1, 'R', beam_energy());
        EXPECT_FALSE(available()) << c.what;
        // A refused file leaves the element without table points and without the non-Rutherford
        // flag, and no line on the screen.
        EXPECT_EQ(model.xs.nnr(1, 1), 0) << c.what;
        EXPECT_FALSE(model.xs.flag_nonruth(1, 1)) << c.what;
        EXPECT_EQ(screen(), "") << c.what;
    }
}

TEST_F(SigmaCalc, UnreadableEnergyRangeSkipsTheRangeTest) {
    sample();
    set_element(1, "Si", 14, 28.0855f);
    rbs(2000.0f, 10.0f, 160.0f);
    const Values f = [](double, double) { return 1.5; };
    // The text does contain the numbers 1 and 2; if they were taken as a range in keV, the 2000
    // keV beam would be refused.
    write("SigmaCalc_RHeSi.dat", sigmacalc_file({150, 170}, {1000, 3000}, f, "from 1 to 2 MeV"));
    read_sigmacalc(1, 1, 'R', beam_energy());
    EXPECT_TRUE(available());
    EXPECT_FLOAT_EQ(model.xs.ynr(2, 1, 1), 1.5f);
}

// What a SigmaCalc file holds that cannot be read ends the run naming the file and the line:
// the geometry would otherwise go on with the Rutherford cross section in place of the
// evaluated one it asks for.
TEST_F(SigmaCalc, FaultyFilesEndTheRunNamingTheLine) {
    const Values f = [](double, double) { return 1.0; };
    const std::string good = sigmacalc_file({150, 170}, {1000, 3000}, f, "1000 3000");
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // Ending shared by most of the messages; the two about a number outside its permitted range,
    // zero angles and a negative value, come without it.
    const std::string of = " (SigmaCalc file of geometry file sample.geo)";
    const struct {
        const char* what;
        std::string text;
        std::string message;  // after " File <file>"
    } cases[] = {
        {"no data tag", replace("<Data>", "<Dat>"), ": the SigmaCalc file holds no <Data> line" + of},
        {"no angle count", replace("<AnglesNumber>", "<Angles>"),
         ": the SigmaCalc file holds no <AnglesNumber> line" + of},
        {"unreadable angle count", replace("<AnglesNumber>2", "<AnglesNumber>two"),
         ", line 3 (<AnglesNumber>two</AnglesNumber>): the number of angles cannot be read" + of},
        {"unreadable energy count", replace("<EnergiesNumber>2", "<EnergiesNumber>2.5"),
         ", line 4 (<EnergiesNumber>2.5</EnergiesNumber>): the number of energies cannot be read" + of},
        {"no energy range tag", replace("<EnergyRange>", "<Energies>"),
         ": the SigmaCalc file holds no <EnergyRange> line" + of},
        {"zero angles", replace("<AnglesNumber>2", "<AnglesNumber>0"),
         ", line 3 (<AnglesNumber>0</AnglesNumber>): number of angles of the SigmaCalc table 0 "
         "cannot be used (it must be a finite number of 1 or more)"},
        {"unreadable table value", replace("1.000000\n", "x.000000\n"),
         ", line 7 (1000.000000 1.000000 x.000000): energy 1 of the 2 and its 2 values cannot be "
         "read" + of},
        {"a negative table value", replace("1.000000\n", "-1.000000\n"),
         ", line 7 (1000.000000 1.000000 -1.000000): SigmaCalc cross-section value -1 cannot be "
         "used (it must be a finite number of 0 or more)"},
        {"table ends early", [&] {
             std::string s = sigmacalc_file({150, 170}, {1000, 1500}, f, "");
             // 17 is the length of "<EnergiesNumber>2".
             s.replace(s.find("<EnergiesNumber>2"), 17, "<EnergiesNumber>3");
             return s;
         }(),
         ", line 9 (</Data>): energy 3 of the 3 and its 2 values cannot be read" + of},
        {"energies not increasing", replace("3000.000000", "1000.000000"),
         ", line 8 (1000.000000 1.000000 1.000000): the energies of the table do not increase "
         "(energy 2 is 1000 keV after 1000 keV)" + of},
        {"angles not increasing", replace(" 170.000000\n", " 150.000000\n"),
         ", line 6 (150.000000 150.000000): the angles of the table do not increase (angle 2 is "
         "150 after 150)" + of},
    };
    const std::string path = scratch_.path().string() + "/sigmacalc/SigmaCalc_RHeSi.dat";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sample();
        set_element(1, "Si", 14, 28.0855f);
        rbs(2000.0f, 10.0f, 160.0f);
        write("SigmaCalc_RHeSi.dat", c.text);
        // Stays empty when nothing is thrown, so a faulty file that is accepted fails the
        // comparison below.
        std::string stop;
        try {
            read_sigmacalc(1, 1, 'R', beam_energy());
        } catch (const RunStop& e) {
            stop = e.what();
        }
        // The whole message is compared, including the path, the line number and the quoted line.
        EXPECT_EQ(stop, " File " + path + c.message);
    }
}

TEST_F(SigmaCalc, MissingFileIsNoMessage) {
    sample();
    set_element(1, "Si", 14, 28.0855f);
    rbs(2000.0f, 10.0f, 160.0f);
    // The true value has to be reset by the call, or the program would go on with a table that was
    // not read.
    model.xs.sigmacalc(1, 1, 1) = true;  // left from an earlier call
    read_sigmacalc(1, 1, 'R', beam_energy());
    EXPECT_FALSE(available());
    // The file name is recorded even though no such file exists.
    EXPECT_EQ(model.xs.sigmacalc_text(1, 1, 1), fixed("SigmaCalc_RHeSi.dat", 25));
    EXPECT_EQ(screen(), "");
}

TEST_F(SigmaCalc, BlankDataFolderReadsTheWorkingFolder) {
    vyk::testing::ScratchFolder work(true);
    sample();
    // Must come after sample(), which points the path at the scratch folder.
    data_paths.data_path.clear();
    set_element(1, "Si", 14, 28.0855f);
    rbs(2000.0f, 10.0f, 160.0f);
    const Values f = [](double, double) { return 1.25; };
    // Written without the sigmacalc prefix: with a blank data folder the file is looked for
    // directly in the working folder.
    work.write("SigmaCalc_RHeSi.dat", sigmacalc_file({150, 170}, {1000, 3000}, f, "1000 3000"));
    read_sigmacalc(1, 1, 'R', beam_energy());
    EXPECT_TRUE(available());
    EXPECT_FLOAT_EQ(model.xs.ynr(1, 1, 1), 1.25f);
}

TEST_F(SigmaCalc, SecondSlotKeepsOnlyTheAngleEnergyTable) {
    sample();
    data_paths.data_path = fixtures;
    set_element(1, "Si", 14, 28.0855f);
    set_beam(1, "He", 2, 4.0026f);
    // Slot 2 takes its particle from the second particle name, so the file is that of H on Si
    // although the beam is He.
    model.text.particle_name(1, 2) = fixed("H", 5);
    model.kind.flag_erda(1) = true;
    model.kind.flag_autolayer(1) = true;
    model.geo.exp_par(ExpPar::beam_energy, 1) = 2000.0f;
    model.geo.exp_par(ExpPar::fwhm, 1) = 15.0f;
    model.geo.exp_par(ExpPar::theta, 1) = 30.0f * pi_f / 180.0f;
    // Marker values that a read into slot 1 would replace; they must be unchanged after the call.
    model.xs.nnr(1, 1) = 7;
    model.xs.xnr(1, 1, 1) = 123.0f;
    read_sigmacalc(1, 2, 'R', beam_energy());

    ASSERT_TRUE(available(1, 2));
    EXPECT_FALSE(available(1, 1));
    EXPECT_EQ(model.xs.sigmacalc_text(1, 1, 2), fixed("SigmaCalc_RHSi.dat", 25));
    EXPECT_EQ(model.xs.sigmacalc_nangles(1, 1, 2), 5);
    EXPECT_EQ(model.xs.sigmacalc_nenergies(1, 1, 2), 3);
    // Angles and the records run over two lines each.
    EXPECT_FLOAT_EQ(secondary_arrays.xa_sc(4, 1, 1, 2), 135.0f);
    // Third energy of the second slot. In y_sc below, the first index is the angle and the second
    // the energy, so (4, 2) is the fourth angle at the second energy.
    EXPECT_FLOAT_EQ(model.xs.xe_sc(3, 1, 1, 2), 2500.0f);
    EXPECT_FLOAT_EQ(secondary_arrays.y_sc(4, 2, 1, 1, 2), 1.150f);
    EXPECT_FLOAT_EQ(secondary_arrays.y_sc(5, 3, 1, 1, 2), 1.205f);
    // The element's table and flags are not touched.
    EXPECT_EQ(model.xs.nnr(1, 1), 7);
    EXPECT_EQ(model.xs.xnr(1, 1, 1), 123.0f);
    EXPECT_FALSE(model.xs.flag_nonruth(1, 1));
    EXPECT_FALSE(model.xs.flag_resonance(1, 1));
    // Unlike a read into slot 1 in the RBS case, this one leaves the automatic layers on.
    EXPECT_TRUE(model.kind.flag_autolayer(1));
}

TEST_F(SigmaCalc, NoresAndSimsGetTheTableWithoutTheResonanceTreatment) {
    // Case 0 switches the resonance treatment off for the element; case 1 makes the geometry SIMS
    // instead of RBS.
    for (int kase = 0; kase < 2; ++kase) {
        sample();
        data_paths.data_path = fixtures;
        set_element(1, "O", 8, 15.9994f);
        rbs(2000.0f, 15.0f, 160.0f);
        if (kase == 0) {
            model.xs.flag_nores_el(1, 1) = true;
        } else {
            model.kind.flag_rbs(1) = false;
            model.kind.flag_sims(1) = true;
        }
        read_sigmacalc(1, 1, 'R', beam_energy());
        ASSERT_TRUE(available()) << kase;
        // The table is filled as usual, four energies up to 2500 keV; only the resonance flags and
        // the automatic layers differ from the plain RBS case.
        EXPECT_EQ(model.xs.nnr(1, 1), 4) << kase;
        EXPECT_TRUE(model.xs.flag_nonruth(1, 1)) << kase;
        EXPECT_FALSE(model.xs.flag_resonance(1, 1)) << kase;
        EXPECT_FALSE(model.xs.flag_resonance_geo(1)) << kase;
        EXPECT_TRUE(model.kind.flag_autolayer(1)) << kase;
    }
}

TEST_F(SigmaCalc, LongTablesAreCutToTheStorage) {
    // A grid of 10 cross-section points holds 10 energies of a table.
    const Values f = [](double, double) { return 1.0; };
    // The first beam energy lies inside the shortened table, the second beyond its end.
    for (float e0 : {1200.0f, 2000.0f}) {
        sample(1, 10);
        set_element(1, "Si", 14, 28.0855f);
        // The margin is 3 x 300 keV, so 1200 keV asks for energies up to 2200, which is 13 of
        // them, and 2000 keV for all 20. Both exceed the 10 places, and the ten kept are 1000 to
        // 1900 keV.
        rbs(e0, 300.0f, 160.0f);  // energies kept up to e0 + 900 keV
        write("SigmaCalc_RHeSi.dat", sigmacalc_file({150, 170}, steps(1000, 2900, 100), f, ""));
        read_sigmacalc(1, 1, 'R', beam_energy());
        EXPECT_EQ(screen(),
                  " SigmaCalc file SigmaCalc_RHeSi.dat       from geo file sample.geo    "
                  "       has more energies than the 10 that can be kept\n"
                  " Its table is cut at 1900.0 keV\n");
        // The cut table still covers 1200 keV, but not 2000 keV.
        EXPECT_EQ(available(), e0 == 1200.0f);
        // The count is that of the cut table, even for the beam energy at which the table is then
        // not available.
        EXPECT_EQ(model.xs.sigmacalc_nenergies(1, 1, 1), 10);
    }
}

}  // namespace
