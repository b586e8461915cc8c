// The geometry override file named on a "readgeo" first line.
#include "input/geometry_override.hpp"
#include "test_geometry_fixture.hpp"

namespace vyk::testing {
namespace {

// One row of a stop table: text is the whole content of the override file and message is the
// complete stop message. The two are compared for equality, so even the leading blank that some
// messages carry has to match.
struct OverrideStopCase {
    const char* text;
    const char* message;
};

// Most tests go through the head reader: the override text is written to over.rg and a head
// starting with "readgeo over.rg" is read. Expected values are therefore what is left after both
// the head and the override have been applied.
class OverrideTest : public GeometryTest {
protected:
    // Each override text stops the run with its message.
    void expect_stops(std::initializer_list<OverrideStopCase> cases) {
        for (const OverrideStopCase& c : cases) {
            // Every row gets its own fresh() and sample, so a row's result does not rest on what
            // the row before it had read up to its stop.
            fresh();
            make_sample(1);
            // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. The row's
            // text is streamed because all rows fail on this same line.
            EXPECT_EQ(override_stop(c.text), c.message) << c.text;
        }
    }
    // Reads a standard head of geometry 1 whose override file holds `text`.
    void read_with_override(const std::string& text, const std::string& head = head_with(1, "4 1024")) {
        dir.write("over.rg", text);
        // The readgeo line must come before the head, since it is the first line that names the
        // override file. A caller that passes its own head replaces only what follows that line.
        read_head(1, "readgeo over.rg\n" + head);
    }
    // Returns the stop message for one override text. It does not prepare the model, so the caller
    // runs make_sample(1) first, and fresh() too when an earlier read came before.
    std::string override_stop(const std::string& text) {
        dir.write("over.rg", text);
        return head_stop(1, "readgeo over.rg\n" + head_with(1, "4 1024"));
    }
};

TEST_F(OverrideTest, RegionsEnergyResolutionSolidAngle) {
    make_sample(1);
    read_with_override(
        "\\ override\n"
        "roi force 50 900\n"
        "energy 1500\n"
        "Energy 3000 10\n"  // the later line wins
        "fwhm 12 1 3 0.5\n"
        "\n"  // an empty line is passed over
        "solid_angle 3.5\n");
    // With "force" the first channel goes to roi_start_force, while the last channel still goes to
    // the ordinary roi_end of region 1. "roi force 50 900" thus counts as one region with 50 and
    // 900 held in different arrays.
    EXPECT_TRUE(model.strag.flag_force_roi(1));
    EXPECT_EQ(model.kind.n_roi(1), 1);
    EXPECT_EQ(model.cmpr.roi_start_force(1), 50);
    EXPECT_EQ(model.kind.roi_end(1, 1), 900);
    EXPECT_FLOAT_EQ(par(6), 3000.0f);
    // The optional second number of an energy line is the fit step. Giving 10 here is what makes
    // parameter 6 fitted.
    EXPECT_FLOAT_EQ(step(6), 10.0f);
    EXPECT_TRUE(fitted(6));
    EXPECT_FLOAT_EQ(model.kin.e0_beamfoil(1), 3000.0f);  // the completion sees the override
    // The fwhm line lists both values first and then both steps: in "12 1 3 0.5" parameters 10 and
    // 11 become 12 and 1, and the steps 3 and 0.5 make them fitted. Reading it as value and step
    // pairs would put 3 into parameter 11.
    EXPECT_FLOAT_EQ(par(10), 12.0f);
    EXPECT_FLOAT_EQ(par(11), 1.0f);
    EXPECT_TRUE(fitted(10));
    EXPECT_TRUE(fitted(11));
    EXPECT_FLOAT_EQ(model.geo.omega(1), 3.5f);
}

TEST_F(OverrideTest, CalibrationKeywordIsCaseFolded) {
    make_sample(1);
    read_with_override("Calib 2.1 40\n");
    EXPECT_FLOAT_EQ(par(1), 2.1f);
    EXPECT_FLOAT_EQ(par(2), 40.0f);
    // Two numbers fill parameters 1 and 2 and leave 5 at zero. With three numbers the extra one
    // comes first, so 0.001 in the second half goes to parameter 5.
    EXPECT_FLOAT_EQ(par(5), 0.0f);
    fresh();
    make_sample(1);
    read_with_override("calibration 0.001 2.1 40\n");
    EXPECT_FLOAT_EQ(par(5), 0.001f);
}

TEST_F(OverrideTest, AnglesWithStepsInTheGeometryType) {
    make_sample(1);
    std::string head = head_with(6, "G");
    // Adds a third angle to the head. The count 5 is the length of "0 160"; if the head no longer
    // held that text, find would give npos and replace would throw.
    head.replace(head.find("0 160"), 5, "0 160 20");
    read_with_override("angles 5 150 25 1 2 3\n", head);
    // The file's order is not the parameter order: the first angle goes to parameter 8, the second
    // to 7 and the third to 9. The three steps follow the same order, so step 1 belongs to
    // parameter 8 and step 2 to parameter 7.
    EXPECT_FLOAT_EQ(par(8), 5.0f);
    EXPECT_FLOAT_EQ(par(7), 150.0f);
    EXPECT_FLOAT_EQ(par(9), 25.0f);
    // Steps are compared with deg() of the number in the file, whereas the angles above are
    // compared with the number itself.
    EXPECT_NEAR(step(7), deg(2.0f), 1e-8);
    EXPECT_NEAR(step(8), deg(1.0f), 1e-8);
    EXPECT_NEAR(step(9), deg(3.0f), 1e-8);
    EXPECT_TRUE(fitted(7) && fitted(8) && fitted(9));
}

TEST_F(OverrideTest, PixeEnergyMayBeFittedHere) {
    make_sample(1);
    std::string head = head_with(3, "1H X");
    // Puts an efficiency file name where the head's last "2.0 50.0" stands; rfind picks the last
    // occurrence and 8 is the length of that text.
    head.replace(head.rfind("2.0 50.0"), 8, "effi.dat");
    read_with_override("energy 3000 50\ncalib other.eff 0.1\n", head);
    EXPECT_TRUE(fitted(6));
    // For this head calib takes a file name and an error value instead of calibration numbers. The
    // name replaces effi.dat from the head, and the 0.1 also raises the error flag.
    EXPECT_EQ(trim_right(model.text.effcalib_file(1)), "other.eff");
    EXPECT_TRUE(model.kind.flag_errorpixe(1));
    EXPECT_FLOAT_EQ(model.reac.errorpixeiong(1), 0.1f);
    EXPECT_EQ(model.n_pixe_geo, 1);  // the head's count only
}

TEST_F(OverrideTest, PixeCalibrationErrorMayCarryANote) {
    make_sample(1);
    std::string head = head_with(3, "1H X");
    head.replace(head.rfind("2.0 50.0"), 8, "effi.dat");
    // Words after the error value are passed over, so the line is accepted and 0.02 is the value
    // kept.
    read_with_override("calib other.eff 0.02 relative error\n", head);
    EXPECT_EQ(trim_right(model.text.effcalib_file(1)), "other.eff");
    EXPECT_TRUE(model.kind.flag_errorpixe(1));
    EXPECT_FLOAT_EQ(model.reac.errorpixeiong(1), 0.02f);
}

TEST_F(OverrideTest, MissingFileOrOnlyCommentsOverrideNothing) {
    make_sample(1);
    // No nowhere.rg is written here. The run goes on without it and the energy stays at the head's
    // 2000.
    read_head(1, "readgeo nowhere.rg\n" + head_with(1, "4 1024"));
    EXPECT_FLOAT_EQ(par(6), 2000.0f);

    fresh();
    make_sample(1);
    dir.write("over.rg", "\\ nothing\n\\ here\n");
    // Set by hand so that the false expected below can only come from the read clearing it, even
    // though the file holds nothing but comments.
    model.pile.readgeo_mspoly(2) = true;
    // read_geo_override() is called directly here, so the geometry number and the file name, which
    // it takes from shared state, have to be in place first.
    run_state.iong = 1;
    model.text.readgeo_file(1) = fixed("over.rg", 132);
    read_geo_override();
    EXPECT_FALSE(model.pile.readgeo_mspoly(2));
}

TEST_F(OverrideTest, PolynomialForms) {
    make_sample(1);
    fit_settings.extra_fit_default = 1;
    // mspoly takes two lines, the element and then its numbers. Five numbers are the pinning point
    // and four coefficients; three are the point, the first coefficient and the value wanted at
    // the point.
    read_with_override(
        "mspoly Si\n300 1.0 0.001 0 0\n"
        "mspoly au\n100 1.0 1.2\n");
    const PileupArrays& pa = model.pile;
    // Si: the cubic and its value at the pinning point.
    EXPECT_EQ(pa.ch_cutoff(2, 1), 300);
    EXPECT_FLOAT_EQ(pa.mspoly(2, 2, 1), 0.001f);
    // The value at the pinning point follows from the coefficients: 1.0 + 0.001 * 300 = 1.3.
    EXPECT_NEAR(pa.val_cutoff(2, 1), 1.3f, 1e-6);
    EXPECT_EQ(pa.fit_mspoly(2, 1), 1);
    EXPECT_TRUE(pa.readgeo_mspoly(2));
    // Au: three numbers; the cubic passes through 1.2 at x = 100.
    EXPECT_EQ(pa.ch_cutoff(1, 1), 100);
    EXPECT_EQ(pa.type_mspoly(1, 1), 2);
    // At x = 100 this cubic term gives -5e-9 * 1e6 = -0.005, so the linear and quadratic terms
    // together must add 0.205 to the constant 1.0 to arrive at 1.2.
    EXPECT_FLOAT_EQ(pa.mspoly(1, 4, 1), -5e-9f);
    const float x = 100.0f;
    // Evaluates the cubic by nested multiplication. The second index runs from 1 for the constant
    // to 4 for the cubic coefficient.
    const float at_x = ((pa.mspoly(1, 4, 1) * x + pa.mspoly(1, 3, 1)) * x + pa.mspoly(1, 2, 1)) * x +
                       pa.mspoly(1, 1, 1);
    EXPECT_NEAR(at_x, 1.2f, 1e-5);
    EXPECT_FLOAT_EQ(fit_settings.extra_step_default, 1000.0f);
    EXPECT_EQ(pa.fit_mspoly(1, 1), 1);
    EXPECT_TRUE(pa.readgeo_mspoly(1));
}

TEST_F(OverrideTest, PolynomialWindowForms) {
    make_sample(1);
    fit_settings.extra_fit_default = 1;
    // Eight numbers: the point 400, the value 0.9 there and three channel pairs. The seven-number
    // form further down leaves the value out.
    read_with_override("mspoly si\n400 0.9 10 20 30 40 50 60\n");
    const PileupArrays& pa = model.pile;
    EXPECT_EQ(pa.ch_cutoff(2, 1), 400);
    EXPECT_FLOAT_EQ(pa.val_cutoff(2, 1), 0.9f);
    // The indices are pair, first or last channel, and geometry, so (3, 2, 1) is the end of the
    // third pair, 60.
    EXPECT_EQ(pa.roi_mstov(1, 1, 1), 10);
    EXPECT_EQ(pa.roi_mstov(1, 2, 1), 20);
    EXPECT_EQ(pa.roi_mstov(3, 2, 1), 60);
    EXPECT_EQ(pa.type_mspoly(2, 1), 2);
    EXPECT_EQ(pa.ms_roi_element(1), 2);
    EXPECT_TRUE(pa.flag_ms_recalc(1));
    EXPECT_TRUE(pa.flag_val_cutoff(1));
    // The given value also becomes the constant coefficient. Without it, as in the second half,
    // the flag stays false and the constant is 1.0.
    EXPECT_FLOAT_EQ(pa.mspoly(2, 1, 1), 0.9f);
    EXPECT_EQ(pa.fit_mspoly(2, 1), 0);  // only the polynomial forms are fitted

    fresh();
    make_sample(1);
    read_with_override("mspoly si\n400 10 20 30 40 50 60\n");
    EXPECT_EQ(model.pile.type_mspoly(2, 1), 2);
    EXPECT_FALSE(model.pile.flag_val_cutoff(1));
    EXPECT_FLOAT_EQ(model.pile.mspoly(2, 1, 1), 1.0f);
    EXPECT_EQ(model.pile.roi_mstov(2, 1, 1), 30);
}

TEST_F(OverrideTest, EmptyLineAfterMspolyEndsTheFile) {
    make_sample(1);
    // An empty line between keyword lines is passed over, but here it stands where the number line
    // is due. Reading ends there, so the energy line after it has no effect.
    read_with_override("mspoly si\n\nenergy 3000\n");
    EXPECT_FALSE(model.pile.readgeo_mspoly(2));
    EXPECT_EQ(model.pile.ch_cutoff(2, 1), 0);
    EXPECT_FLOAT_EQ(par(6), 2000.0f);  // not read

}

// Every line of the override file is a keyword line of its table, with the values the keyword
// takes; a number line of mspoly is numbers. Anything else ends the run naming the file, the
// line and the word.
TEST_F(OverrideTest, LinesOutsideItsTableEndTheRun) {
    // The rows cover unknown words, near misses such as "rois", too many or too few values, and a
    // non-number in a line whose count is right. Line numbers count from 1, and a bad number line
    // is reported under its own number, not that of mspoly.
    expect_stops({
        {"enrgy 3000\n",
         " File over.rg, line 1 (enrgy 3000): the word enrgy is not a keyword of the override file "
         "(roi, energy, fwhm, angles, solid, calib, mspoly)"},
        {"energy 3000\nFHWM 25 0\n",
         " File over.rg, line 2 (FHWM 25 0): the word FHWM is not a keyword of the override file "
         "(roi, energy, fwhm, angles, solid, calib, mspoly)"},
        {"energy 3000\ngarbage appended\n",
         " File over.rg, line 2 (garbage appended): the word garbage is not a keyword of the "
         "override file (roi, energy, fwhm, angles, solid, calib, mspoly)"},
        {"rois 1 2\n",
         " File over.rg, line 1 (rois 1 2): the word rois is not a keyword of the override file "
         "(roi, energy, fwhm, angles, solid, calib, mspoly)"},
        {"energy 3000 10 5\n",
         " File over.rg, line 1 (energy 3000 10 5): the energy line holds 3 values after its "
         "keyword energy (it takes 1 to 2 values)"},
        {"solid\n",
         " File over.rg, line 1 (solid): the solid line holds 0 values after its keyword solid "
         "(it takes 1 value)"},
        {"mspoly si\n300 a b c d\nenergy 3000\n",
         " File over.rg, line 2 (300 a b c d): the number a cannot be used (it must be a finite "
         "number)"},
    });
}

TEST_F(OverrideTest, KeywordsInAnyCaseAndCommentsAreTaken) {
    make_sample(1);
    // Covers upper case, mixed case and a tab in front of the keyword.
    read_with_override("\\ a note\nENERGY 3000\n\tFwhm 12 0\n");
    EXPECT_FLOAT_EQ(par(6), 3000.0f);
    EXPECT_FLOAT_EQ(par(10), 12.0f);
}

TEST_F(OverrideTest, ErrorsStopTheRun) {
    // A roi line needs an even count and at most 5 pairs: 3 values fail the first rule, 12 values
    // make 6 regions and fail the second. For mspoly, xx and fe end with different messages, and 4
    // numbers match none of the accepted counts 3, 5, 7 and 8.
    expect_stops({
        {"roi 100 900 1000\n", "ROIs wrong in readgeo file over.rg, line 1 (roi 100 900 1000): it gives "
                                "3 values; a region is a pair of its first and last channel (force "
                                "may come first)"},
        {"roi 1 2 3 4 5 6 7 8 9 10 11 12\n",
         "ROIs wrong in readgeo file over.rg, line 1 (roi 1 2 3 4 5 6 7 8 9 10 11 12): it gives 6 "
         "regions; a geometry holds at most 5"},
        {"calib 1 2 3 4\n", " Readgeo file over.rg: Something wrong with the energy calibration"},
        {"mspoly xx\n1 2 3 4 5\n", " Something wrong with readgeo file over.rg:xx element not recognised"},
        {"mspoly fe\n1 2 3 4 5\n",
         " There is something wrong with PS corr readgeo file over.rg             : iel=0"},
        {"mspoly si\n1 2 3 4\n",
         " File over.rg, line 2 (1 2 3 4): the number line of mspoly si holds 4 values (it takes 5: "
         "the point and four coefficients; 3: the point, the first coefficient and the value there; 8 "
         "or 7: the point, [the value,] three pairs of channels)"},
    });
}

TEST_F(OverrideTest, ValuesThatAreNoNumbersStopTheRun) {
    for (const char* text : {"energy high\n", "solid\n", "fwhm 12 x\n", "angles 0\n"}) {
        fresh();
        make_sample(1);
        const std::string m = override_stop(text);
        // Only the file name is required in the message here, so its wording may change without
        // breaking this check.
        EXPECT_NE(m.find("over.rg"), std::string::npos) << text << m;
    }
}

TEST_F(OverrideTest, PolynomialPinnedAtZeroStopsTheRun) {
    // The three-number form divides by its pinning point: 0 is refused naming the line.
    make_sample(1);
    const std::string m = override_stop("mspoly au\n0 1.0 1.2\n");
    // A search instead of an equality check: the message has to name the number line and the value
    // 0, and whatever follows is left open.
    EXPECT_NE(m.find("File over.rg, line 2 (0 1.0 1.2): pinning point of the mspoly polynomial 0"),
              std::string::npos)
        << m;
}

// A comma with blanks around it separates values as one separator: each override line reads as
// the same line written with blanks (",49" read as an offset of 0, " , " as a third value).
TEST_F(OverrideTest, ACommaAfterABlankSeparatesValues) {
    // The same override line written twice; the blank-separated spelling is the reference for the
    // other.
    struct CommaCase {
        const char* with_commas;
        const char* with_blanks;
    };
    const CommaCase cases[] = {
        {"calib 2.01 ,49\n", "calib 2.01 49\n"},
        {"calib 2.01 , 49\n", "calib 2.01 49\n"},
        {"calib 2.0 , 50.0\n", "calib 2.0 50.0\n"},
        {"roi 110 ,990\n", "roi 110 990\n"},
        {"roi force ,50 , 900\n", "roi force 50 900\n"},
        {"energy 3000 ,10\n", "energy 3000 10\n"},
        {"fwhm 12 ,1 ,3 , 0.5\n", "fwhm 12 1 3 0.5\n"},
        {"angles 5 ,150 ,1 , 2\n", "angles 5 150 1 2\n"},
        {"mspoly si\n500 , 1.5 , 0 , 0 , 0\n", "mspoly si\n500 1.5 0 0 0\n"},
        {"mspoly si\n400 ,0.9 ,10 ,20 ,30 ,40 ,50 ,60\n", "mspoly si\n400 0.9 10 20 30 40 50 60\n"},
    };
    for (const CommaCase& c : cases) {
        // The first index is the spelling, 0 for commas and 1 for blanks. Parameters are numbered
        // from 1 to 11, so element 0 stays unused.
        float values[2][12] = {};
        float steps[2][12] = {};
        int regions[2][3] = {};
        float poly[2][5] = {};
        for (int v = 0; v < 2; ++v) {
            fresh();
            make_sample(1);
            read_with_override(v == 0 ? c.with_commas : c.with_blanks);
            // All 11 parameters and steps are kept, not only those the line sets, so a value that
            // slips into a neighbouring parameter is noticed as well.
            for (int k = 1; k <= 11; ++k) {
                values[v][k] = par(k);
                steps[v][k] = step(k);
            }
            // Both starts are kept because a forced region stores its first channel apart from an
            // ordinary one.
            regions[v][0] = model.cmpr.roi_start_force(1);
            regions[v][1] = model.kind.roi_start(1, 1);
            regions[v][2] = model.kind.roi_end(1, 1);
            poly[v][0] = model.pile.val_cutoff(2, 1);
            for (int k = 1; k <= 4; ++k) poly[v][k] = model.pile.mspoly(2, k, 1);
        }
        for (int k = 1; k <= 11; ++k) {
            // Exact equality is meant, even for floats: both spellings hold the same digits and
            // should give identical values.
            EXPECT_EQ(values[0][k], values[1][k]) << c.with_commas << "parameter " << k;
            EXPECT_EQ(steps[0][k], steps[1][k]) << c.with_commas << "step " << k;
        }
        for (int k = 0; k < 3; ++k) EXPECT_EQ(regions[0][k], regions[1][k]) << c.with_commas;
        for (int k = 0; k < 5; ++k) EXPECT_EQ(poly[0][k], poly[1][k]) << c.with_commas;
    }
    // The offset of "calib 2.01 ,49" is 49 keV, not 0.
    fresh();
    make_sample(1);
    // The loop shows only that the two spellings agree, which would hold even if both were
    // misread. Fixed numbers here settle what the line means.
    read_with_override("calib 2.01 ,49\n");
    EXPECT_FLOAT_EQ(par(1), 2.01f);
    EXPECT_FLOAT_EQ(par(2), 49.0f);
    // A PIXE efficiency file's name is taken as it stands, its error value after a comma.
    fresh();
    make_sample(1);
    std::string head = head_with(3, "1H X");
    head.replace(head.rfind("2.0 50.0"), 8, "effi.dat");
    read_with_override("calib other.eff , 0.1\n", head);
    EXPECT_EQ(trim_right(model.text.effcalib_file(1)), "other.eff");
    EXPECT_FLOAT_EQ(model.reac.errorpixeiong(1), 0.1f);
}

// Two commas with nothing between them leave a value empty: the run ends naming the line.
TEST_F(OverrideTest, AnEmptyValueBetweenCommasEndsTheRun) {
    // A blank between the commas does not fill the gap: " , , " is refused just like ",,". The
    // second row also shows the check reaching the number line of mspoly.
    expect_stops({
        {"calib 2.01 ,,49\n",
         " File over.rg, line 1 (calib 2.01 ,,49): a value is missing between two commas (blanks "
         "around one comma separate two values as one separator)"},
        {"mspoly si\n500 , , 1.5 0 0\n",
         " File over.rg, line 2 (500 , , 1.5 0 0): a value is missing between two commas (blanks "
         "around one comma separate two values as one separator)"},
    });
}

}  // namespace
}  // namespace vyk::testing
