// Stopping models, straggling and depth-resolution keywords of the geometry keyword section,
// the second pass for stopping definitions, and the stopping parameter file.
#include "test_keyword_support.hpp"

#include "input/stopping_parameter_file.hpp"

namespace vyk::test {
namespace {

class KeywordStopping : public KeywordTest {
protected:
    // A molecule of one group of the given weight, made of the given elements and amounts.
    static void set_molecule(int b, const std::string& text, float weight,
                             const std::vector<std::pair<std::string, float>>& parts) {
        model.text.mol_text(b) = fixed(text, 1000);
        model.mol.ngroups(b) = 1;
        model.mol.molsubcomp(b, 1) = weight;
        model.mol.nels_group(b, 1) = static_cast<int>(parts.size());
        for (std::size_t e = 0; e < parts.size(); ++e) {
            model.text.group_el_name(b, 1, int(e) + 1) = fixed(parts[e].first, 5);
            model.mol.mol_stoich(b, 1, int(e) + 1) = parts[e].second;
        }
    }
};

TEST_F(KeywordStopping, StoppingModelLines) {
    ASSERT_EQ(keywords("foil 100\nAu 1\nzbl90\n"), "");
    const SecondaryArrays& sec = secondary_arrays;
    for (int k = 1; k <= 2; ++k)
        for (int j = 1; j <= 2; ++j) EXPECT_EQ(sec.stop_model(1, k, j), 1);
    EXPECT_EQ(sec.stop_override(1), 1);
    EXPECT_EQ(log_text(), " ZBL1990 stopping override all elements\n");
    EXPECT_EQ(screen_text(), log_text());

    ASSERT_EQ(keywords("mstar\nzbl90 4He Si\n"), "");
    EXPECT_EQ(sec.stop_model(1, 1, 1), 1);
    EXPECT_EQ(sec.stop_model(1, 2, 1), 1);
    EXPECT_EQ(log_text(), " MSTAR stopping override for all elements\n"
                          " ZBL1990 stopping for ion 4he   in target Z=14\n"
                          " ZBL1990 stopping for ion 4he   in target Z=14\n");

    // ERDA: only the kind the ion is.
    ASSERT_EQ(keywords("sr03 4he si\n", "4He 1H"), "");
    EXPECT_EQ(sec.stop_model(1, 1, 1), 4);
    EXPECT_EQ(sec.stop_model(1, 2, 1), 2);
    EXPECT_EQ(log_text(), " SR2003 stopping for ion 4he   in target Z=14\n");

    // One word after the keyword is neither form: refused naming the line.
    EXPECT_EQ(keywords("srim si\n"), "STOP: File g1.geo, line 10 (srim si): the srim line holds one word after its "
                                     "keyword, where it takes none (the model for every element) or two, the ion "
                                     "and the target (srim ION TARGET)");
    // Ignored forms.
    for (const char* line : {"mstar 4he silicon\n",
                             "zbl00 4he au\n", "zbl00 7li si\n"}) {
        ASSERT_EQ(keywords(line), "") << line;
        EXPECT_EQ(sec.stop_model(1, 1, 1), 2) << line;
        EXPECT_EQ(log_text(), "") << line;
    }

    // Stopping scale factors; the same ion for both kinds of an RBS geometry.
    ASSERT_EQ(keywords("4He Si 0.95\n"), "");
    EXPECT_EQ(sec.scalese(1, 1, 2), 0.95f);
    EXPECT_EQ(sec.scalese(1, 1, 1), 0.95f);
    ASSERT_EQ(keywords("4He Si 0.95\n", "4He 1H"), "");
    EXPECT_EQ(sec.scalese(1, 1, 1), 0.95f);
    EXPECT_EQ(sec.scalese(1, 1, 2), 1.0f);
    ASSERT_EQ(keywords("1H Si 0.9\n", "4He 1H"), "");
    EXPECT_EQ(sec.scalese(1, 1, 1), 1.0f);
    EXPECT_EQ(sec.scalese(1, 1, 2), 0.9f);
    ASSERT_EQ(keywords("strag gauss x\n"), "");  // an unknown ion: ignored
}

TEST_F(KeywordStopping, StragglingShapeAndTschalar) {
    auto with_convolution = [this](const std::string& text, int flag) {
        EXPECT_EQ(prepare(text), "");
        options.fwhm_convolution_flag = flag;
        model.strag.f_strag(1) = 1.0f;
        model.strag.convolution_mode(1) = ConvolutionMode::straggling;
        model.strag.convolution_mode_el(1, 1) = ElementConvolution::straggling;
        return section();
    };
    ASSERT_EQ(with_convolution("chu 0\n", 1), "");
    EXPECT_EQ(model.strag.convolution_mode(1), 1);
    EXPECT_EQ(model.strag.convolution_mode_el(1, 1), 1);
    ASSERT_EQ(with_convolution("chu 1.2\n", 1), "");
    EXPECT_EQ(model.strag.convolution_mode(1), 2);
    EXPECT_EQ(model.strag.flag_bohr_strag(1), 0);
    EXPECT_EQ(model.strag.f_strag(1), 1.2f);
    ASSERT_EQ(with_convolution("bohr 1.1\n", 1), "");
    EXPECT_EQ(model.strag.flag_bohr_strag(1), 1);
    ASSERT_EQ(with_convolution("chu 1.2\n", 0), "");
    EXPECT_EQ(model.strag.f_strag(1), 1.0f);
    // A word after the factor is a note.
    ASSERT_EQ(with_convolution("chu 1.3 x\n", 1), "");
    EXPECT_EQ(model.strag.f_strag(1), 1.3f);
    // A table from a depth program keeps its code.
    EXPECT_EQ(prepare("chu 1.2\n"), "");
    options.fwhm_convolution_flag = 1;
    model.strag.convolution_mode_el(1, 1) = ElementConvolution::file_table;
    ASSERT_EQ(section(), "");
    EXPECT_EQ(model.strag.convolution_mode_el(1, 1), 3);

    ASSERT_EQ(keywords("strag gaussian\n"), "");
    EXPECT_EQ(model.strag.strag_shape(1), 1);
    ASSERT_EQ(keywords("strag gamma\n"), "");
    EXPECT_EQ(model.strag.strag_shape(1), 2);
    ASSERT_EQ(keywords("tschalar off\n"), "");
    EXPECT_FALSE(secondary_arrays.geo_stop_switch(1));
    ASSERT_EQ(keywords("tschalar on\n"), "");
    EXPECT_TRUE(secondary_arrays.geo_stop_switch(1));
}

// The fitted stopping of a measured stopping curve is that of molecule 1 (Au here), kept under
// its pseudo-element in the slot after every element the geometry adds (a foil's C and H, the
// Si of "nil"): the fitted coefficients, the curve's target and its atomic number and mass are
// those of the gold whatever the keywords add, and before or after the "fitsc" line.
TEST_F(KeywordStopping, MeasuredStoppingCurveIsMoleculeOneBehindAddedElements) {
    write("curve.dat", "100 50 0\n200 60 2\n300 70 3\n");
    write("Coef.dat", "1 2 3 4 5 6 7 8\n");
    const std::string fitsc = "fitsc curve.dat Coef.dat\n";
    const struct {
        std::string keywords;
        int nelstot;  // the sample's element and those the keywords add
    } cases[] = {
        {fitsc, 1},
        {"foil 1000\nC 1 H 1\n" + fitsc, 3},
        {"nil\n" + fitsc, 2},
        {fitsc + "foil 1000\nC 1 H 1\nnil\n", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keywords);
        ASSERT_EQ(prepare(c.keywords, "4He 4He", {"Au"}), "");
        set_molecule(1, "Au", 1.0f, {{"Au", 1.0f}});
        ASSERT_EQ(section(), "");
        ASSERT_EQ(dimension_counts.nelstot_final, c.nelstot);
        const int slot = c.nelstot + 1;
        EXPECT_EQ(stopping_options.fit_stop_slot, slot);
        for (int k = 1; k <= 8; ++k) EXPECT_EQ(secondary_arrays.mcoeff(1, 1, slot, k), float(k)) << k;
        EXPECT_EQ(model.elem.z2(slot), 79);
        EXPECT_NEAR(model.elem.m(slot), 196.97f, 0.01f);
        // The sample's element and the added ones keep their own coefficients.
        for (int e = 1; e <= c.nelstot; ++e) EXPECT_NE(secondary_arrays.mcoeff(1, 1, e, 8), 8.0f) << e;
    }
}

TEST_F(KeywordStopping, MeasuredStoppingCurve) {
    write("curve.dat", "100 50 0\n200 60 2\n300 70 3\nend of the curve\n");
    write("Coef.dat", "1 2 3 4 5 6 7 8\n");
    ASSERT_EQ(keywords("fitsc curve.dat Coef.dat\n", "4He 4He", {"Si", "O"}), "");
    EXPECT_TRUE(geometry_scan.flag_fitsc);
    EXPECT_TRUE(stopping_options.flag_fit_stop);
    EXPECT_EQ(stopping_options.fit_stop_slot, 3);
    EXPECT_EQ(geo_keys.n_fitsc, 3);
    EXPECT_EQ(model.stop.error_fitsc(1), 1.0f);
    EXPECT_EQ(model.stop.error_fitsc(2), 2.0f);
    EXPECT_EQ(model.stop.e_fitsc(3), 300.0f);
    EXPECT_EQ(secondary_arrays.mcoeff(1, 1, 3, 8), 8.0f);
    EXPECT_EQ(trim(secondary_arrays.elem_stop_files(1, 1, 2)), "Coef.dat");

    // The coefficients may span several lines; fewer than 8 before the end of the file, or a
    // word among them, end the run naming the file and the line.
    write("Short.dat", "1 2 3\n");
    EXPECT_EQ(keywords("fitsc curve.dat Short.dat\n"),
              "STOP: File Short.dat, line 1 (1 2 3): the file ends inside a point of the stopping coefficient "
              "file: its lines hold 3 numbers, a point holds 8 numbers (a1, a2, a3, a4, a5, a6, a7, a8)");
    write("Split.dat", "1 2 3 4\n\n5 6 7 8 start values\n");
    ASSERT_EQ(keywords("fitsc curve.dat Split.dat\n"), "");
    const int slot = stopping_options.fit_stop_slot;
    for (int c = 1; c <= 8; ++c) EXPECT_EQ(secondary_arrays.mcoeff(1, 1, slot, c), static_cast<float>(c)) << c;
    write("Word.dat", "1 2 3 4\nfive 6 7 8\n");
    EXPECT_EQ(keywords("fitsc curve.dat Word.dat\n"),
              "STOP: File Word.dat, line 1 (1 2 3 4 | five 6 7 8): a5 five cannot be used (it must be a finite number)");
    // Coefficients that ran on end with the eighth: a first line of 7 would take a8 from the
    // next line and leave the rest of it unread.
    write("Seven.dat", "1 2 3 4 5 6 7\n1 2 3 4 5 6 7 8\n");
    EXPECT_EQ(keywords("fitsc curve.dat Seven.dat\n"),
              "STOP: File Seven.dat, line 1 (1 2 3 4 5 6 7): the line holds 7 numbers, too few for a point of the "
              "stopping coefficient file, which holds 8 numbers (a1, a2, a3, a4, a5, a6, a7, a8): the numbers of line "
              "2 (1 2 3 4 5 6 7 8) were taken for its rest, and 2 3 4 5 6 7 8 are left over on that line");
}

// The measured stopping curve is a table of points, one a line: an energy, a stopping and its
// uncertainty. A damaged line (a point split over two lines, a word for a number, two points
// joined, a negative value, a point after text) ends the run naming the file, the line and the
// word; text after the last point ends the curve.
TEST_F(KeywordStopping, MeasuredStoppingCurveLines) {
    write("Coef.dat", "1 2 3 4 5 6 7 8\n");
    const std::string three = "a point of the stopping curve holds 3 numbers (energy, stopping, uncertainty)";
    struct Case {
        const char* what;
        const char* curve;
        std::string stop;  // empty: read, 3 points, the second 200 60 with uncertainty 2
    };
    const Case cases[] = {
        {"plain", "100 50 0\n200 60 2\n300 70 3\n", ""},
        {"Fortran forms, tabs and CRLF", "1.0D2\t5E+01\t0\r\n.2D3\t+60\t2.\r\n300\t70\t3\r\n", ""},
        {"a trailer", "100 50 0\n200 60 2\n300 70 3\nend of the curve\n", ""},
        {"a note after a point", "100 50 0\n200 60 2 second run\n300 70 3\n", ""},
        {"a point split over two lines", "100 50 0\n200 60\n2\n300 70 3\n",
         "STOP: File curve.dat, line 2 (200 60): the line holds 2 numbers, " + three},
        {"two points joined", "100 50 0\n200 60 2 300 70 3\n",
         "STOP: File curve.dat, line 2 (200 60 2 300 70 3): 300 is one number too many: " + three},
        {"a digit turned into a letter", "100 50 0\n200 6O 2\n300 70 3\n",
         "STOP: File curve.dat, line 2 (200 6O 2): stopping 6O cannot be used (it must be a finite number of 0 or "
         "more)"},
        {"a negative uncertainty", "100 50 0\n200 60 -1\n300 70 3\n",
         "STOP: File curve.dat, line 2 (200 60 -1): uncertainty -1 cannot be used (it must be a finite number of 0 "
         "or more)"},
        {"nan", "100 50 0\n200 nan 2\n300 70 3\n",
         "STOP: File curve.dat, line 2 (200 nan 2): the number nan cannot be used (it must be a finite number)"},
        {"text before points", "100 50 0\nbad line\n200 60 2\n300 70 3\n",
         "STOP: File curve.dat, line 2 (bad line): energy bad cannot be used (it must be a finite number of 0 or "
         "more): text may stand only after the last point of the stopping curve, and line 3 after it holds one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("curve.dat", c.curve);
        const std::string stop = keywords("fitsc curve.dat Coef.dat\n", "4He 4He", {"Si", "O"});
        EXPECT_EQ(stop, c.stop);
        if (!c.stop.empty()) continue;
        EXPECT_EQ(geo_keys.n_fitsc, 3);
        EXPECT_EQ(model.stop.e_fitsc(2), 200.0f);
        EXPECT_EQ(model.stop.s_fitsc(2), 60.0f);
        EXPECT_EQ(model.stop.error_fitsc(1), 1.0f);
        EXPECT_EQ(model.stop.error_fitsc(2), 2.0f);
    }
}

// The coefficient line a1..a8 of a stopping file, as the layout test and the handlers read it:
// one line of 8 finite numbers in any of the forms of a list read, words or numbers after the
// eighth not read; a damaged line ends the run naming the file, the line and the word.
TEST_F(KeywordStopping, CoefficientLine) {
    struct Case {
        const char* what;
        const char* text;
        std::string stop;  // empty: read, a1 = 1.5, a2 = 2, a3 = 3 and a8 = 8
    };
    const std::string eight = "a point of the stopping coefficient file holds 8 numbers (a1, a2, a3, a4, a5, a6, "
                              "a7, a8)";
    const Case cases[] = {
        {"plain", "1.5 2 3 4 5 6 7 8\n", ""},
        {"Fortran forms", ".15D1 2.0D0 +3 4E+00 5 6 7 0.8E1\n", ""},
        {"tabs and CRLF", "1.5\t2\t3\t4\t5\t6\t7\t8\r\n", ""},
        {"commas", "1.5, 2, 3, 4, 5, 6, 7, 8\n", ""},
        {"a note after the eighth", "1.5 2 3 4 5 6 7 8 fitted to SRIM\n", ""},
        {"a ninth number, not read", "1.5 2 3 4 5 6 7 8 9\n", ""},
        {"lines after the coefficients, not read", "1.5 2 3 4 5 6 7 8\nwritten by hand\n", ""},
        {"a digit turned into a letter", "1.5 2 3 4 5 6 7 B\n",
         "STOP: File c.dat, line 1 (1.5 2 3 4 5 6 7 B): a8 B cannot be used (it must be a finite number)"},
        {"a word inserted", "1.5 2 xyz 3 4 5 6 7 8\n",
         "STOP: File c.dat, line 1 (1.5 2 xyz 3 4 5 6 7 8): a3 xyz cannot be used (it must be a finite number)"},
        {"nan", "1.5 2 3 nan 5 6 7 8\n",
         "STOP: File c.dat, line 1 (1.5 2 3 nan 5 6 7 8): the number nan cannot be used (it must be a finite "
         "number)"},
        {"beyond single precision", "1.5 2 3 4 5 3.5e38 7 8\n",
         "STOP: File c.dat, line 1 (1.5 2 3 4 5 3.5e38 7 8): the number 3.5e38 cannot be used (it must be a "
         "finite number)"},
        {"a slash before the eighth", "1.5 2 3 4 5 6 7 / 8\n",
         "STOP: File c.dat, line 1 (1.5 2 3 4 5 6 7 / 8): the line holds 7 numbers, " + eight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("c.dat", c.text);
        ASSERT_EQ(prepare(""), "");
        const std::string stop = stop_message([] {
            if (!read_stopping_file("c.dat")) stop_run("read as a table");
            TextReader in;
            ASSERT_TRUE(in.open("c.dat"));
            const std::array<float, 8> a = read_stopping_coefficients(in);
            EXPECT_EQ(a[0], 1.5f);
            EXPECT_EQ(a[1], 2.0f);
            EXPECT_EQ(a[2], 3.0f);
            EXPECT_EQ(a[7], 8.0f);
        });
        EXPECT_EQ(stop, c.stop);
    }
}

TEST_F(KeywordStopping, AngularSpreadAndDepthPrograms) {
    struct Case {
        const char* line;
        bool s, x, k;
        float fs, fx;
    };
    const Case cases[] = {
        {"k_as 0.8", false, false, true, 1.0f, 0.8f},
        {"x_as 0.7", false, true, false, 1.0f, 0.7f},
        {"s_as 0.8 x", true, false, false, 0.8f, 1.0f},  // a note after the factor
        {"s_as 0.6", true, false, false, 0.6f, 1.0f},
        {"f_as 0.8", true, true, true, 0.8f, 0.8f},
        {"x_as 0.7\nf_as", true, true, true, 0.7f, 0.7f},
        {"f_as zz", true, true, true, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(keywords(std::string(c.line) + "\n"), "");
        EXPECT_EQ(model.xs.flag_s_as(1), c.s);
        EXPECT_EQ(model.xs.flag_x_as(1), c.x);
        EXPECT_EQ(model.xs.flag_k_as(1), c.k);
        EXPECT_EQ(model.xs.factor_s_as(1), c.fs);
        EXPECT_EQ(model.xs.factor_x_as(1), c.fx);
    }

    // wdep and mdep (the input file is read at the end of the section, by its own reader).
    auto depth = [this](const std::string& text, int mode_before) {
        EXPECT_EQ(prepare(text, "4He 4He", {"Si", "O"}), "");
        options.fwhm_convolution_flag = 1;
        model.strag.convolution_mode(1) = mode_before;
        return section();
    };
    depth("wdep Run.inp\n", 2);
    EXPECT_TRUE(model.kind.flag_depthprog(1));
    EXPECT_TRUE(model.kind.flag_wdepth(1));
    EXPECT_TRUE(geo_keys.depth_prog_used);
    EXPECT_EQ(model.strag.convolution_mode(1), 3);
    EXPECT_EQ(model.strag.convolution_mode_el(1, 1), 4);
    EXPECT_EQ(model.strag.convolution_mode_el(1, 2), 4);
    EXPECT_EQ(trim(model.text.depth_input_file(1)), "Run.inp");
    depth("mdep run.inp si 1.2 0.5\n", 2);
    EXPECT_FALSE(model.kind.flag_wdepth(1));
    EXPECT_EQ(model.strag.convolution_mode(1), 2);
    EXPECT_EQ(model.strag.convolution_mode_el(1, 1), 4);
    EXPECT_EQ(model.strag.convolution_mode_el(1, 2), 0);
    EXPECT_EQ(model.strag.f_depth(1, 2), 1.2f);
    EXPECT_EQ(model.strag.cte_depth(1, 2), 0.5f);
    depth("wdep run.inp 1.2 si\n", 0);
    EXPECT_EQ(model.strag.convolution_mode(1), 3);
    EXPECT_EQ(model.strag.convolution_mode_el(1, 2), 4);
    EXPECT_EQ(depth("wdep run.inp 1 2 3\n", 0), "STOP:Please correct this");
    EXPECT_EQ(log_text(), " Element 3     given in input file g1.geo               is not in the structure file\n");
    EXPECT_EQ(depth("mdep run.inp x\n", 0), "STOP:");
    EXPECT_EQ(log_text(), " Something wrong with mult_cte or cte in MDEPTH in geometry file " + fixed("g1.geo", 40) + "\n");
    // The convolution switch off: nothing.
    ASSERT_EQ(keywords("wdep run.inp\ndept si d.res\n"), "");
    EXPECT_FALSE(model.kind.flag_depthprog(1));
    EXPECT_FALSE(geo_keys.depth_prog_used);
}

TEST_F(KeywordStopping, DepthResultFile) {
    const std::string head6 = "h1\nh2\nh3\nh4\nh5\nh6\n";
    write("d.res", head6 + "0 0 -10 1 2.35482\n0 0 10 2 2.35482\n0 0 12 3 4.70964\nend of table\n");
    auto dept = [this](const std::string& line) {
        EXPECT_EQ(prepare(line), "");
        options.fwhm_convolution_flag = 1;
        return section();
    };
    dept("dept si d.res\n");
    // The finished table holds the FWHM read in column 2 and its variance in column 3.
    auto variance = [](float fwhm) { return (fwhm / 2.35482f) * (fwhm / 2.35482f); };
    const SecondaryArrays& sec = secondary_arrays;
    EXPECT_EQ(model.strag.depthres_nrows(1, 1), 3);
    EXPECT_EQ(model.strag.convolution_mode_el(1, 1), 3);
    EXPECT_EQ(model.strag.convolution_mode(1), 2);
    EXPECT_EQ(trim(model.text.depth_file(1, 1)), "d.res");
    EXPECT_EQ(sec.depth(1, 1, 2, 1), 10.0f);  // absolute value
    EXPECT_EQ(sec.depth(1, 1, 2, 2), 11.0f);  // repeated value interpolated
    EXPECT_EQ(sec.depth(1, 1, 2, 3), 12.0f);
    EXPECT_FLOAT_EQ(sec.depth(1, 1, 3, 1), variance(10.0f));
    EXPECT_EQ(sec.depth(1, 1, 1, 3), 3.0f);
    EXPECT_FLOAT_EQ(sec.de_depth(1, 1, 2, 1), 1.0f);
    EXPECT_FLOAT_EQ(sec.de_depth(1, 1, 2, 2), 2.5f);  // (1 + 4) / 2
    EXPECT_FLOAT_EQ(sec.de_depth(1, 1, 2, 3), 4.0f);

    write("e.res", head6 + "0 0 1 1 1\n0 0 3 2 1\n0 0 5 3 1\n");
    dept("dept si e.res 2 0.5\n");
    EXPECT_FLOAT_EQ(sec.depth(1, 1, 2, 1), 1.5f);
    EXPECT_FLOAT_EQ(sec.depth(1, 1, 2, 2), 5.5f);
    EXPECT_FLOAT_EQ(sec.depth(1, 1, 2, 3), 9.5f);
    EXPECT_FLOAT_EQ(sec.depth(1, 1, 3, 3), variance(9.5f));
    EXPECT_EQ(model.strag.f_depth(1, 1), 2.0f);
    dept("dept si e.res 1 -2\n");
    EXPECT_FLOAT_EQ(sec.depth(1, 1, 2, 1), 0.001f);

    EXPECT_EQ(dept("dept au e.res\n"), "STOP:Please correct this");
    EXPECT_EQ(dept("dept si none.res\n"), "STOP:Please correct this");
    EXPECT_EQ(log_text(), " DEPTH file none.res             given in input file g1.geo               does not exist\n");
    write("short.res", "h1\nh2\n");
    EXPECT_EQ(dept("dept si short.res\n"), "STOP:Please correct this");
    EXPECT_EQ(dept("dept si e.res x\n"), "STOP:");
    EXPECT_EQ(log_text(), " Something wrong with mult_cte or cte in DEPTH in geometry file " + fixed("g1.geo", 40) + "\n");
}

// A DEPTH result file: six header lines, then rows of five numbers; a row may continue on the
// next line, and what stands after its fifth number on its last line (a further column, a note)
// is not read. The sound forms give the rows of the plain file; a damaged row ends the run
// naming the file, the line and the word (the table no longer ends silently at it).
TEST_F(KeywordStopping, DepthResultFileForms) {
    const std::string head6 = "h1\nh2\nh3\nh4\nh5\nh6\n";
    auto dept = [this](const std::string& text) {
        write("d.res", text);
        EXPECT_EQ(prepare("dept si d.res\n"), "");
        options.fwhm_convolution_flag = 1;
        return section();
    };
    const std::string forms[] = {
        head6 + "0 0 1 1 2\n0 0 3 2 2\n0 0 5 3 4\n",
        "h1\r\nh2\r\nh3\r\nh4\r\nh5\r\nh6\r\n0 0 1 1 2\r\n0 0 3 2 2\r\n0 0 5 3 4\r\n",
        head6 + "0\t0\t1\t1\t2\n\n0 0 3 2 2  \n0,0,5,3,4\n",
        head6 + "0 0 .1D1 1E+00 2.0D0\n+0 -0 3 2 2\n0 0 5 3 4\n  end of the table\n",
        head6 + "0 0 1 1 2\n0 0 3 2 2 0.7\n0 0 5 3 4 the last row\n",
        head6 + "0 0 1\n1 2\n0 0 3 2 2\n0\n0 5\n\n3 4 the last row\n",
    };
    for (const std::string& text : forms) {
        SCOPED_TRACE(text);
        ASSERT_EQ(dept(text), "");
        const SecondaryArrays& sec = secondary_arrays;
        ASSERT_EQ(model.strag.depthres_nrows(1, 1), 3);
        EXPECT_EQ(sec.depth(1, 1, 1, 2), 2.0f);
        EXPECT_EQ(sec.depth(1, 1, 1, 3), 3.0f);
        EXPECT_FLOAT_EQ(sec.de_depth(1, 1, 2, 3), (4.0f / 2.35482f) * (4.0f / 2.35482f));
    }

    struct Case {
        const char* what;
        std::string rows;
        std::string place;
        const char* word;
    };
    const Case cases[] = {
        {"a digit turned into a letter", "0 0 1 1 2\n0 0 3 2 2\n0 0 5 3 4\n0 0 x 4 1\n",
         " File d.res, line 10 (0 0 x 4 1)", "x"},
        {"a word inside a row that runs on", "0 0 1\nkeV 1 2\n0 0 5 3 4\n", " File d.res, line 7 (0 0 1 | keV 1 2)",
         "keV"},
        {"the file cut inside its last row", "0 0 1 1 2\n0 0 3\n", " File d.res, line 8 (0 0 3)", "ends inside"},
        {"a word inserted", "0 0 1 1 2\n0 0 3 keV 2 2\n", " File d.res, line 8 (0 0 3 keV 2 2)", "keV"},
        {"a FWHM of nan", "0 0 1 1 2\n0 0 3 2 nan\n0 0 5 3 4\n", " File d.res, line 8 (0 0 3 2 nan)", "nan"},
        {"a negative FWHM", "0 0 1 1 2\n0 0 3 2 -2\n0 0 5 3 4\n", " File d.res, line 8 (0 0 3 2 -2)", "-2"},
        {"a text line between rows", "0 0 1 1 2\nend\n0 0 5 3 4\n", " File d.res, line 8 (end)", "end"},
        {"two rows joined", "0 0 1 1 2 0 0 3 2 2\n0 0 5 3 4\n", " File d.res, line 7 (0 0 1 1 2 0 0 3 2 2)",
         "two points of the DEPTH result file joined"},
        // A row that ran on ends with its fifth number: a row cut short before a whole one would
        // take its first numbers and lose the rest.
        {"a row cut short before a whole one", "0 0 1 1 2\n0 0 3\n0 0 5 3 4\n", " File d.res, line 8 (0 0 3)",
         "the numbers of line 9 (0 0 5 3 4) were taken for its rest, and 5 3 4 are left over"},
        {"no row after the header", "", " File d.res: the file holds no row", "after its six header lines"},
        {"a further column after a row that ran on", "0 0 1\n1 2 7\n0 0 5 3 4\n", " File d.res, line 7 (0 0 1)",
         "the numbers of line 8 (1 2 7) were taken for its rest, and 7 is left over"},
        // A row of seven numbers holds a point and two columns not read: its first number
        // damaged into a word is no trailer, as in a row of five.
        {"the first number of a last row of seven damaged into a word", "0 0 1 1 2 1 1\n0 0 3 2 2 1 1\nO 0 5 3 4 1 1\n",
         " File d.res, line 9 (O 0 5 3 4 1 1)", "O is not a number"},
        {"the first number of a last row of five damaged into a word", "0 0 1 1 2\n0 0 3 2 2\nO 0 5 3 4\n",
         " File d.res, line 9 (O 0 5 3 4)", "the line holds a word and then only the numbers 0 5 3 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stop = dept(head6 + c.rows);
        EXPECT_EQ(stop.rfind("STOP:" + c.place, 0), 0u) << stop;
        EXPECT_NE(stop.find(c.word), std::string::npos) << stop;
    }
}

// A header line lost moves the first row into the header, and a sixth header line of numbers
// joined to the first row puts the row at its end: the six lines are read as the header, and the
// screen names the one that holds a row's numbers (which are not read). Header lines of text
// and a few numbers are said nothing of, nor is one that begins with a word, whatever numbers
// follow it (column labels).
TEST_F(KeywordStopping, DepthResultFileWithARowAmongItsHeaderLines) {
    const std::string tail = "; the six first lines of the file are its header, and its rows are read from line 7";
    const struct {
        const char* what;
        std::string text;
        int rows;
        std::string said;  // empty: no header line is named
    } cases[] = {
        {"a header line lost", "h1\nh2\nh3\nh4\nh5\n0 0 1 1 2\n0 0 3 2 2\n0 0 5 3 4\n", 2,
         " DEPTH file d.res: header line 6 (0 0 1 1 2) holds the numbers of a row" + tail},
        {"the last header line joined to the first row", "h1\nh2\nh3\nh4\nh5\n2000 keV 0 0 1 1 2\n0 0 3 2 2\n"
         "0 0 5 3 4\n", 2,
         " DEPTH file d.res: header line 6 (2000 keV 0 0 1 1 2) ends in the numbers of a row, 0 0 1 1 2 (a "
         "header line and a row joined?)" + tail},
        {"a header line of column labels", "h1\nh2\nh3\nh4\nh5\ncolumns 1 2 3 4 5\n0 0 3 2 2\n0 0 5 3 4\n", 2, ""},
        {"header lines of text and a few numbers",
         "DEPTH 4.1\nE0 2000 keV\nangles 0 10 170\nh4\nh5\nx x res depth fwhm 1 2 3 4\n0 0 3 2 2\n", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen_.str("");
        write("d.res", c.text);
        ASSERT_EQ(prepare("dept si d.res\n"), "");
        options.fwhm_convolution_flag = 1;
        ASSERT_EQ(section(), "");
        EXPECT_EQ(model.strag.depthres_nrows(1, 1), c.rows);
        if (c.said.empty())
            EXPECT_EQ(screen_text().find("DEPTH file d.res: header line"), std::string::npos) << screen_text();
        else
            EXPECT_NE(screen_text().find(c.said), std::string::npos) << screen_text();
    }
}

TEST_F(KeywordStopping, DepthResultFileOf600Rows) {
    // 600 rows keep the first 500, and the run says the rest are not read.
    std::string text = "h1\nh2\nh3\nh4\nh5\nh6\n";
    for (int r = 1; r <= 600; ++r) text += "0 0 " + std::to_string(r) + " " + std::to_string(r) + " 2\n";
    write("d.res", text);
    ASSERT_EQ(prepare("dept si d.res\n"), "");
    options.fwhm_convolution_flag = 1;
    ASSERT_EQ(section(), "");
    EXPECT_EQ(model.strag.depthres_nrows(1, 1), std::min<long>(500, secondary_arrays.depth.extent(4)));
    EXPECT_NE(screen_text().find("holds 600 rows"), std::string::npos) << screen_text();
}

TEST_F(KeywordStopping, StoppingParameterFile) {
    write("c8.dat", "1 2 3 4 5 6 7 8\n");
    write("c44.dat", "1 2 3 4\n5 6 7 8\n");
    write("t2.dat", "100 5\n200 6\n");
    write("t3.dat", "100 5 0.1\n200 6 0.1\n");
    write("one.dat", "100\n200 6\n");
    write("empty.dat", "");
    write("words.dat", "a b c d e f g h\n100 5\n");
    write("12O.dat", "1000 12O\n2000 10\n");
    // A first pair with a note of many words is a table when pairs follow it; the same line
    // alone is a coefficient line whose third number is a word.
    write("tnote.dat", "0 50 S(E) of 4He in gold, SRIM 2013\n\n100 60\n");
    write("cnote.dat", "0 50 S(E) of 4He in gold, SRIM 2013\n");
    set_line_buffer("caller line one two");
    split_words();
    EXPECT_TRUE(read_stopping_file("c8.dat"));
    EXPECT_EQ(trim(shared_line.line_buffer), "caller line one two");
    EXPECT_EQ(shared_line.nwords, 4);
    EXPECT_FALSE(read_stopping_file("t2.dat "));
    EXPECT_FALSE(read_stopping_file("t3.dat"));
    EXPECT_FALSE(read_stopping_file("tnote.dat"));
    EXPECT_EQ(trim(shared_line.line_buffer), "caller line one two");
    EXPECT_EQ(shared_line.nwords, 4);
    ASSERT_EQ(prepare(""), "");
    // A first line that is neither the coefficients nor a pair is named with what it holds.
    const std::string layouts = ": a stopping file begins with its coefficients a1 to a8 or with a line "
                                "of an energy and a stopping";
    EXPECT_EQ(stop_message([] { read_stopping_file("one.dat"); }),
              "STOP: File one.dat, line 1 (100): the line holds 1 number, a point of the stopping file "
              "holds 2 to 3 numbers (energy, stopping, third column)");
    // Eight coefficients over two lines are neither: read as pairs they would give a table.
    EXPECT_EQ(stop_message([] { read_stopping_file("c44.dat"); }),
              "STOP: File c44.dat, line 1 (1 2 3 4): 4 is one number too many: a point of the stopping "
              "file holds 2 to 3 numbers (energy, stopping, third column)");
    EXPECT_EQ(stop_message([] { read_stopping_file("cnote.dat"); }),
              "STOP: File cnote.dat, line 1 (0 50 S(E) of 4He in gold, SRIM 2013): a3 S(E) cannot be used (it must "
              "be a finite number)");
    EXPECT_EQ(stop_message([] { read_stopping_file("12O.dat"); }),
              "STOP: File 12O.dat, line 1 (1000 12O): stopping 12O cannot be used (it must be a finite "
              "number of 0 or more)");
    // Eight words of text are no coefficients, and text may not stand before the pairs.
    EXPECT_EQ(stop_message([] { read_stopping_file("words.dat"); }),
              "STOP: File words.dat, line 1 (a b c d e f g h): the first line begins with a, which is no "
              "number" + layouts);
    EXPECT_EQ(stop_message([] { read_stopping_file("empty.dat"); }), "STOP: File empty.dat: the file is empty" + layouts);
    log_.str("");
    EXPECT_EQ(stop_message([] { read_stopping_file("none.dat"); }), "STOP:Please correct this");
    EXPECT_EQ(log_text(), " Stopping power parameter file             none.dat given in geo file               g1.geo"
                          " doesnt exist\n");
}

TEST_F(KeywordStopping, SecondPassMoleculesAndElements) {
    write("t1.dat", "100 5\n200 6\n");
    write("t2.dat", "100 7\n200 8\n");
    write("c.dat", "1 2 3 4 5 6 7 8\n");
    const std::vector<std::string> mols = {"Si", "O"};
    auto pass = [&](const std::string& text, const std::string& particles = "4He 4He") {
        EXPECT_EQ(prepare(text, particles, mols), "");
        set_molecule(1, "SiO2", 0.5f, {{"Si", 1.0f}, {"O", 2.0f}});
        set_molecule(2, "O", 1.0f, {{"O", 1.0f}});
        EXPECT_EQ(section(), "");
        screen_.str("");
        log_.str("");
        return second_pass();
    };
    const SecondaryArrays& sec = secondary_arrays;
    auto nf = [] { return dimension_counts.nelstot_final; };

    // A table given twice for one molecule and ion: the second is kept, with a message.
    ASSERT_EQ(pass("molstop 4He sio2 t1.dat\nmolstop 4He SIO2 t2.dat\n", "4He 1H"), "");
    EXPECT_TRUE(model.stop.flag_molstop(1, 1, 1));
    EXPECT_TRUE(stopping_options.flag_molstop_geo[1]);
    EXPECT_EQ(sec.stop_model(1, 1, nf() + 1), 5);
    EXPECT_EQ(trim(sec.elem_stop_files(1, 1, nf() + 1)), "t2.dat");
    EXPECT_EQ(log_text(), " Stopping of molec. SiO2         in file t1.dat       disregarded\n");

    // Coefficients of a molecule: its pseudo-element and the 8 numbers.
    ASSERT_EQ(pass("molstop 4He SiO2 c.dat\n"), "");
    EXPECT_TRUE(model.stop.flag_molstop(1, 1, 1));
    EXPECT_TRUE(model.stop.flag_molstop(1, 2, 1));
    EXPECT_EQ(sec.mcoeff(1, 2, nf() + 1, 3), 3.0f);
    EXPECT_EQ(model.elem.z2(nf() + 1), 30);
    EXPECT_FLOAT_EQ(model.elem.m(nf() + 1), 0.5f * (model.elem.m(1) + 2.0f * model.elem.m(2)));

    // Element coefficients: model 1 for both kinds even when the ion is one kind only.
    ASSERT_EQ(pass("foil 100\nAu 1\nelstop 4He Au c.dat\nelstop 4He si c.dat\n", "4He 1H"), "");
    const int au = slot_of("Au");
    EXPECT_EQ(au, 3);
    EXPECT_TRUE(sec.elem_stop_flag(1, 1, au));
    EXPECT_FALSE(sec.elem_stop_flag(1, 2, au));
    EXPECT_EQ(sec.stop_model(1, 1, 1), 1);
    EXPECT_EQ(sec.stop_model(1, 2, 1), 1);
    EXPECT_EQ(sec.mcoeff(1, 1, au, 8), 8.0f);
    // A table reaches the structure's elements only.
    ASSERT_EQ(pass("foil 100\nAu 1\nelstop 1H au t1.dat\nelstop 1H Si t1.dat\n", "4He 1H"), "");
    EXPECT_FALSE(sec.elem_stop_flag(1, 2, 3));
    EXPECT_TRUE(sec.elem_stop_flag(1, 2, 1));
    EXPECT_EQ(sec.stop_model(1, 2, 1), 5);
    EXPECT_EQ(sec.stop_model(1, 1, 1), 2);

    // Fitted stopping: a molecule in an RBS geometry; the second fit line only writes.
    ASSERT_EQ(pass("molfit 4He o c.dat\nelfit 4He Si c.dat\n"), "");
    EXPECT_TRUE(stopping_options.flag_fit_stop);
    EXPECT_EQ(stopping_options.fit_stop_slot, nf() + 2);
    EXPECT_EQ(stopping_options.fit_stop_kind, 1);
    EXPECT_TRUE(model.stop.flag_molstop(1, 2, 2));
    EXPECT_EQ(sec.mcoeff(1, 2, nf() + 2, 5), 5.0f);
    EXPECT_EQ(log_text(), " Only [S] of one molecule can be fitted: will take first in geo file\n");
    // Two capitals never match the capitalised word.
    ASSERT_EQ(pass("molfit 4He SiO2 c.dat\n"), "");
    EXPECT_FALSE(stopping_options.flag_fit_stop);
    // Not RBS: only the message.
    ASSERT_EQ(pass("molfit 4He o c.dat\n", "4He 1H"), "");
    EXPECT_FALSE(stopping_options.flag_fit_stop);
    EXPECT_EQ(log_text(), " Only [S] of one molecule can be fitted: will take first in GEO file\n");
    // A table where a fit needs the coefficients ends the run naming the line.
    const std::string needs_coefficients =
        " line holds a table of energy and stopping (a fitted stopping needs a file of the 8 coefficients a1 "
        "to a8 of the stopping formula)";
    EXPECT_EQ(pass("elfit 4He si t1.dat\n"),
              "STOP: File g1.geo, line 10 (elfit 4He si t1.dat): the stopping file t1.dat of the elfit" +
                  needs_coefficients);
    EXPECT_FALSE(stopping_options.flag_fit_stop);
    EXPECT_EQ(pass("molfit 4He o t1.dat\n"),
              "STOP: File g1.geo, line 10 (molfit 4He o t1.dat): the stopping file t1.dat of the molfit" +
                  needs_coefficients);
    EXPECT_FALSE(stopping_options.flag_fit_stop);
    ASSERT_EQ(pass("elfit 4He si c.dat\n"), "");
    EXPECT_EQ(stopping_options.fit_stop_slot, 1);
    EXPECT_TRUE(sec.elem_stop_flag(1, 2, 1));
    EXPECT_EQ(sec.mcoeff(1, 2, 1, 1), 1.0f);

    // Scale lines of the elements the geometry added.
    ASSERT_EQ(pass("foil 100\nAu 1\n4He Au 0.9\n"), "");
    EXPECT_EQ(sec.scalese(1, 3, 1), 0.9f);
    EXPECT_EQ(sec.scalese(1, 3, 2), 0.9f);
    EXPECT_EQ(pass("foil 100\nAu 1\n4He Au x\n"),
              "STOP:");
}

}  // namespace
}  // namespace vyk::test
