// Foils, dead and active layers of the detector, and the multiple-scattering element blocks of
// the geometry keyword section.
#include "test_keyword_support.hpp"

#include <cmath>

#include "input/keywords_foils.hpp"

namespace vyk::test {
namespace {

class KeywordMaterials : public KeywordTest {};

using Names = std::vector<std::string>;

TEST_F(KeywordMaterials, BeamFoilWithItsComposition) {
    ASSERT_EQ(keywords("beamfoil 500\nC 1 h 2\n"), "");
    const GeometryFoils& f = model.geo;
    EXPECT_TRUE(model.kind.flag_beamfoil(1));
    EXPECT_EQ(f.nlaybeamfoil(1), 1);
    EXPECT_EQ(f.thbeamfoil(1, 1), 500.0f);
    EXPECT_EQ(f.nelsbeamfoil(1, 1), 2);
    EXPECT_FLOAT_EQ(f.cpbeamfoil(1, 1, 1), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(f.cpbeamfoil(2, 1, 1), 2.0f / 3.0f);
    EXPECT_EQ(model.text.beamfoil_el_name(2, 1, 1), "H    ");
    EXPECT_EQ(f.zbeamfoil(1, 1, 1), 6);
    EXPECT_EQ(f.zbeamfoil(2, 1, 1), 1);
    EXPECT_EQ(element_names(), (Names{"Si", "C", "H"}));
    EXPECT_EQ(f.beamfoil2nelstot(1, 1, 1), 2);
    EXPECT_EQ(f.beamfoil2nelstot(2, 1, 1), 3);
    // The new slots carry their atomic data, isotopes and stopping coefficients.
    EXPECT_EQ(model.elem.z2(2), 6);
    EXPECT_NEAR(model.elem.m(3), 1.008f, 0.001f);
    EXPECT_EQ(model.text.el_symbol(2), "C ");
    EXPECT_GT(model.elem.ISABUN(2, 1), 0.98f);
    EXPECT_NE(secondary_arrays.mcoeff(1, 1, 2, 1), 0.0f);
}

// The active-layer thickness file, free-format: a count line, then the points of a thickness
// and its weight, whose values may run on over lines and take a note after them. Every sound
// form gives the thicknesses 10 and 20 with the weights 1/4 and 3/4.
TEST_F(KeywordMaterials, ActiveLayerFileSoundForms) {
    const char* forms[] = {
        "2\n10 1\n20 3\n",
        "2\r\n10 1\r\n20 3\r\n",                  // CRLF
        "2\t\n10\t1\n\t20\t3  \n",             // tabs, trailing blanks
        "2 thicknesses\n10 1\n20 3\n",             // words after the count
        "2\n\n1.0D1 .1D1\n+20 3E+00\n",           // a blank line, Fortran numbers
        "2\n10,1\n20, 3\nend of distribution\n",  // commas, a trailer after the last point
        "2\n10\n1\n20\n3\n",                     // one value a line
        "2\n10\n\n1 thin\n20 3 thick\n",          // run on over a blank line, notes
        "2\n10 1 thin\n20\n3\n",                  // a note, then a point run on
    };
    for (const char* text : forms) {
        SCOPED_TRACE(text);
        write("Thick.dat", text);
        ASSERT_EQ(keywords("active Thick.dat\n"), "");
        EXPECT_TRUE(model.geo.flag_thick_active(1));
        EXPECT_EQ(model.geo.loop_deltfoil_n(1), 2);
        EXPECT_EQ(model.geo.thick_active(1, 1), 10.0f);
        EXPECT_EQ(model.geo.thick_active(1, 2), 20.0f);
        EXPECT_FLOAT_EQ(model.geo.p_thick_active(1, 1), 0.25f);
        EXPECT_FLOAT_EQ(model.geo.p_thick_active(1, 2), 0.75f);
    }
}

// A damaged active-layer thickness file ends the run naming the file, the line and the word.
TEST_F(KeywordMaterials, ActiveLayerFileDamagesEndTheRun) {
    struct Case {
        const char* what;
        const char* text;
        std::string place;  // " File Thick.dat, line N (text)" or what the message begins with
        const char* word;   // the word the message names
    };
    const Case cases[] = {
        {"a digit turned into a letter", "2\n10 1\n2O 3\n", " File Thick.dat, line 3 (2O 3)", "2O"},
        {"two lines joined", "2\n10 1 20 3\n", " File Thick.dat, line 2 (10 1 20 3)", "20"},
        {"a point run on with a number too many", "2\n10\n1 20\n20 3\n", " File Thick.dat, line 2 (10)",
         "20"},
        {"a point run on to the end of the file", "2\n10 1\n20\n", " File Thick.dat, line 3 (20)", "20"},
        {"a word inserted", "2\n10 x 1\n20 3\n", " File Thick.dat, line 2 (10 x 1)", "x"},
        {"a word before the point", "2\nxyz 10 1\n20 3\n", " File Thick.dat, line 2 (xyz 10 1)", "xyz"},
        {"a weight of nan", "2\n10 nan\n20 3\n", " File Thick.dat, line 2 (10 nan)", "nan"},
        {"a weight beyond a real", "2\n10 3.5e38\n20 3\n", " File Thick.dat, line 2 (10 3.5e38)", "3.5e38"},
        {"a negative thickness", "2\n-10 1\n20 3\n", " File Thick.dat, line 2 (-10 1)", "-10"},
        {"a negative weight", "2\n10 1\n20 -3\n", " File Thick.dat, line 3 (20 -3)", "-3"},
        {"a count of 0", "0\n10 1\n", " File Thick.dat, line 1 (0)", "0"},
        {"a count with a letter", "2x\n10 1\n20 3\n", " File Thick.dat, line 1 (2x)", "2x"},
        {"a line duplicated", "2\n10 1\n20 3\n20 3\n", " File Thick.dat, line 4 (20 3)", "beyond the 2"},
        {"the file cut", "2\n10 1\n", " File Thick.dat: the file ends after line 2", "thickness 2 of the 2"},
        {"a text line before the last point", "2\n10 1\nend\n20 3\n", " File Thick.dat, line 3 (end)", "end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("Thick.dat", c.text);
        const std::string stop = keywords("active Thick.dat\n");
        EXPECT_EQ(stop.rfind("STOP:" + c.place, 0), 0u) << stop;
        EXPECT_NE(stop.find(c.word), std::string::npos) << stop;
    }
}

TEST_F(KeywordMaterials, DetectorFoilForms) {
    // Amounts of a sum of 0 give a foil of no atoms: refused naming the line.
    EXPECT_EQ(keywords("foil 1000 50\nSi 0 O 0\n", "4He 4He", {"Si", "O"}),
              "STOP: File g1.geo, line 11 (Si 0 O 0): the amounts of foil layer 1 (Si 0 O 0) sum "
              "to 0: a layer needs an element of an amount above 0");
    ASSERT_EQ(keywords("foil 1000 50\nSi 1 O 3\n", "4He 4He", {"Si", "O"}), "");
    const GeometryFoils& f = model.geo;
    EXPECT_TRUE(model.kind.flag_foil(1));
    EXPECT_EQ(f.nlayfoil(1), 1);
    EXPECT_EQ(f.thfoil(1, 1), 1000.0f);
    EXPECT_EQ(f.inhfoil(1, 1), 50.0f);
    EXPECT_EQ(f.cpfoil(1, 1, 1), 0.25f);
    EXPECT_EQ(f.cpfoil(2, 1, 1), 0.75f);
    EXPECT_EQ(f.foil2nelstot(1, 1, 1), 1);  // found among the structure's elements
    EXPECT_EQ(f.foil2nelstot(2, 1, 1), 2);
    EXPECT_EQ(element_names(), (Names{"Si", "O"}));

    // A blank line after it would leave a foil of no elements, whose stopping is no number:
    // the run ends naming the foil's line.
    EXPECT_EQ(keywords("foil 1000\n\nlow_e\n"),
              "STOP: File g1.geo, line 10 (foil 1000): the line after it is empty or ends the file, "
              "where the line of the foil layer's elements and their amounts (as C 10 H 8 O 4) "
              "must follow");

    // A PIXE absorber of two layers.
    ASSERT_EQ(keywords("foil 2\n100 Al 1\n50 C 1 H 1\n", "1H X"), "");
    EXPECT_EQ(f.nlayfoil(1), 2);
    EXPECT_EQ(f.thfoil(1, 1), 100.0f);
    EXPECT_EQ(f.thfoil(1, 2), 50.0f);
    EXPECT_EQ(f.nelsfoil(1, 1), 1);
    EXPECT_EQ(f.nelsfoil(1, 2), 2);
    EXPECT_FLOAT_EQ(f.cpfoil(2, 1, 2), 0.5f);
    EXPECT_EQ(element_names(), (Names{"Si", "Al", "C", "H"}));

    // A foil line of one word enters the foil's elements again (the same slots).
    ASSERT_EQ(keywords("foil 100\nAu 1\nfoil\n"), "");
    EXPECT_EQ(element_names(), (Names{"Si", "Au"}));
}

TEST_F(KeywordMaterials, DeadLayerActiveLayerAndSilicon) {
    const float m = 4.0026f;
    const float expected = 0.559f + m * (0.0109f + m * (-0.0009103f + m * (1.864e-5f - 1.09e-7f * m)));
    ASSERT_EQ(keywords("dead 300\nAu 1\n", "4He 4He", {"C"}), "");
    EXPECT_TRUE(model.kind.flag_dead(1));
    EXPECT_TRUE(model.kind.flag_nil(1));
    EXPECT_EQ(model.geo.thdead(1), 300.0f);
    EXPECT_EQ(model.geo.nelsdead(1), 1);
    EXPECT_NEAR(model.strag.factornil(1), expected, 1e-5f);
    EXPECT_EQ(element_names(), (Names{"C", "Au", "Si"}));
    EXPECT_EQ(model.geo.active2nelstot(1), 3);
    // Independent check of the formula at M = 4: 0.559 + 4(0.0109 + 4(-0.0009103 + 4(1.864e-5 - 4.36e-7))).
    EXPECT_NEAR(default_factornil(4.0f), 0.559 + 4 * (0.0109 + 4 * (-0.0009103 + 4 * (1.864e-5 - 4.36e-7))), 1e-6);
    EXPECT_NEAR(default_factornil(100.0f), 0.654 + 100 * (-0.00288 + 5.898e-6 * 100), 1e-5);

    // A nil line before it keeps its factor.
    ASSERT_EQ(keywords("nil 0.5\ndead 300\nAu 1\n", "4He 4He", {"C"}), "");
    EXPECT_EQ(model.strag.factornil(1), 0.5f);
    // nil without its value computes the factor whatever it was.
    ASSERT_EQ(keywords("nil 0.5\nnil\n", "4He 4He", {"C"}), "");
    EXPECT_NEAR(model.strag.factornil(1), expected, 1e-5f);

    // Active layers: equal weights between two thicknesses, one mean thickness, a file.
    ASSERT_EQ(keywords("active 10 20 5\n"), "");
    EXPECT_EQ(model.geo.loop_deltfoil_n(1), 5);
    EXPECT_TRUE(model.geo.loop_function(1));
    const float th[5] = {10, 12.5f, 15, 17.5f, 20};
    for (int k = 1; k <= 5; ++k) {
        EXPECT_FLOAT_EQ(model.geo.thick_active(1, k), th[k - 1]);
        EXPECT_FLOAT_EQ(model.geo.p_thick_active(1, k), 0.2f);
    }
    EXPECT_EQ(model.geo.active2nelstot(1), 1);  // silicon of the sample
    ASSERT_EQ(keywords("active 10 20 1\n"), "");
    EXPECT_EQ(model.geo.thick_active(1, 1), 15.0f);
    EXPECT_FALSE(model.geo.loop_function(1));
    write("Thick.dat", "2\n10 1\n20 3\n");
    ASSERT_EQ(keywords("active Thick.dat\n"), "");
    EXPECT_TRUE(model.geo.flag_thick_active(1));
    EXPECT_EQ(trim(model.geo.file_thick_active(1)), "Thick.dat");
    EXPECT_EQ(model.geo.loop_deltfoil_n(1), 2);
    EXPECT_EQ(model.geo.thick_active(1, 2), 20.0f);
    EXPECT_FLOAT_EQ(model.geo.p_thick_active(1, 1), 0.25f);
    EXPECT_FLOAT_EQ(model.geo.p_thick_active(1, 2), 0.75f);
    ASSERT_EQ(keywords("active 250\n"), "");
    EXPECT_EQ(model.geo.thick_active(1, 1), 250.0f);
    EXPECT_EQ(model.geo.p_thick_active(1, 1), 1.0f);
    EXPECT_TRUE(model.kind.flag_active(1));

    // Silicon enters the list once, whatever the number of lines that need it.
    ASSERT_EQ(keywords("dead 300\nAu 1\nactive 250\nnil\n", "4He 4He", {"C"}), "");
    EXPECT_EQ(element_names(), (Names{"C", "Au", "Si"}));
}

TEST_F(KeywordMaterials, ElementBlocksOfMultipleScattering) {
    // Five numbers: the cubic and its value at the pinning channel.
    ASSERT_EQ(keywords("Si\n300 1 0.001 2e-6 -1e-9\n"), "");
    const PileupArrays& p = model.pile;
    EXPECT_EQ(p.ch_cutoff(1, 1), 300);
    EXPECT_EQ(p.mspoly(1, 2, 1), 0.001f);
    EXPECT_FLOAT_EQ(p.val_cutoff(1, 1), 1.0f + 0.3f + 2e-6f * 9e4f - 1e-9f * 2.7e7f);
    EXPECT_EQ(p.fit_mspoly(1, 1), 1);

    // Three numbers: the derived cubic takes the value v at x.
    ASSERT_EQ(keywords("Si\n400 1.1 1.3\n"), "");
    const float x = 400;
    const float c1 = p.mspoly(1, 1, 1), c2 = p.mspoly(1, 2, 1), c3 = p.mspoly(1, 3, 1), c4 = p.mspoly(1, 4, 1);
    EXPECT_EQ(c1, 1.1f);
    EXPECT_EQ(c4, -5e-9f);
    EXPECT_NEAR(c1 + c2 * x + c3 * x * x + c4 * x * x * x, 1.3, 1e-5);
    EXPECT_EQ(p.type_mspoly(1, 1), 2);
    EXPECT_EQ(fit_settings.extra_step_default, 1000.0f);

    // Eight and seven numbers: the windows.
    ASSERT_EQ(keywords("Si\n300 0.9 10 20 30 40 50 60\n"), "");
    EXPECT_EQ(p.roi_mstov(2, 1, 1), 30);
    EXPECT_EQ(p.roi_mstov(3, 2, 1), 60);
    EXPECT_EQ(p.ms_roi_element(1), 1);
    EXPECT_TRUE(p.flag_ms_recalc(1));
    EXPECT_TRUE(p.flag_val_cutoff(1));
    EXPECT_EQ(p.mspoly(1, 1, 1), 0.9f);
    EXPECT_EQ(p.type_mspoly(1, 1), 2);
    ASSERT_EQ(keywords("Si\n300 10 20 30 40 50 60\n"), "");
    EXPECT_FALSE(p.flag_val_cutoff(1));
    EXPECT_EQ(p.mspoly(1, 1, 1), 1.0f);
    EXPECT_EQ(p.roi_mstov(1, 1, 1), 10);

    // The override file's polynomial stays against the five-number form, not the eight.
    ASSERT_EQ(prepare("Si\n300 1 2 3 4\n"), "");
    model.pile.readgeo_mspoly(1) = true;
    ASSERT_EQ(section(), "");
    EXPECT_EQ(p.ch_cutoff(1, 1), 0);

    // A blank line ends the section; an element outside the sample lets the next line be a
    // keyword line.
    ASSERT_EQ(keywords("Si\n\nlow_e\n"), "");
    EXPECT_FALSE(model.strag.flag_lowe(1));
    // The file ending after the element line: the block has no number line.
    EXPECT_EQ(keywords("low_e\nSi\n"),
              "STOP: File g1.geo, line 11 (Si): the element line Si has no number line after it "
              "(the file ends)");
    ASSERT_EQ(keywords("Au\nlow_e\n"), "");
    EXPECT_TRUE(model.strag.flag_lowe(1));
    EXPECT_EQ(log_text(), " There is something wrong with PS corr geo file g1.geo              : iel=0\n"
                          " File g1.geo, line 10 (Au): Au is no element of the sample, so the multiple-scattering "
                          "block it begins is passed over; the next line is read as a keyword line of its own\n" +
                              (" Low energy correction applied in geometry " + fixed("g1.geo", 40) + "\n"));
}

}  // namespace
}  // namespace vyk::test
