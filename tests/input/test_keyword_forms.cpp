// The line forms of the keyword handlers: detector and pile-up switches, double scattering,
// screening and cross sections, and the bad lines that end the run with their messages.
#include "test_keyword_support.hpp"

#include <cmath>

namespace vyk::test {
namespace {

class KeywordForms : public KeywordTest {};

// Table-driven: each row gives the full set of pile-up values after its line, defaults included,
// so a line that disturbs a value it does not name fails as well.
TEST_F(KeywordForms, PileUpForms) {
    struct Case {
        const char* line;
        // The codes in the rows are dn 1, ga 2, wg 3 and mg 4. An unknown word gives 0, and so
        // does a known word with no number after it ("pile wg").
        int method;
        // The first two numbers of the line. A width of 0 is raised to 1e-15 ("pile wg 0"), while
        // an unknown method still stores its width ("pile xx 3" gives 3).
        float tw, tpur;
        bool pur;
        // gamma is the third number of a ga line, held within 0 to 1 (-0.3 gives 0, 1.3 gives 1),
        // with 0.2 as default. The third and fourth numbers of a wg line go to tptw and purco,
        // where -1 keeps the default 1.9: "pile wg 2 1 -1 3" gives 1.9 and 3.0.
        float gamma, tptw, purco;
        int shaper;
        // Fourth and fifth numbers of an mg line, after the shaper code: "pile mg 1.5 0 1 500 2 2"
        // gives shaper 1, r 500 and blr 2. Other methods keep 1000 and 0.
        float r, blr;
        // flag_blr goes with a blr above 0 in these rows. first_lost is raised by 2 as the last
        // number of an mg line; 0, 1 and 3 leave it off.
        bool flag_blr, first_lost;
    };
    const Case cases[] = {
        {"pile ga 1.5 2 0.5", 2, 1.5f, 2, true, 0.5f, 1.9f, 1.2f, 2, 1000.0f, 0, false, false},
        {"pile ga 1.5", 2, 1.5f, 0, false, 0.2f, 1.9f, 1.2f, 2, 1000.0f, 0, false, false},
        {"pile ga 1.5 0 -0.3", 2, 1.5f, 0, false, 0.0f, 1.9f, 1.2f, 2, 1000.0f, 0, false, false},
        {"pile ga 1.5 0 1.3", 2, 1.5f, 0, false, 1.0f, 1.9f, 1.2f, 2, 1000.0f, 0, false, false},
        {"pile mg 1.5 0 1 500 2 2", 4, 1.5f, 0, false, 0.2f, 1.9f, 1.2f, 1, 500.0f, 2, true, true},
        {"pile mg 1.5 0 1 500 0 1", 4, 1.5f, 0, false, 0.2f, 1.9f, 1.2f, 1, 500.0f, 0, false, false},
        // A late-pair code other than 1 or 2 leaves the switch as the line's defaults set it.
        {"pile mg 1.5 0 1 500 0 3", 4, 1.5f, 0, false, 0.2f, 1.9f, 1.2f, 1, 500.0f, 0, false, false},
        {"pile mg 1.5 0 2 0.2 0 0", 4, 1.5f, 0, false, 0.2f, 1.9f, 1.2f, 2, 0.2f, 0, false, false},
        // A negative rejection time keeps its value and switches the rejector off.
        {"pile dn 3 -2", 1, 3.0f, -2, false, 0.2f, 1.9f, 1.2f, 2, 1000.0f, 0, false, false},
        {"pile wg 0", 3, 1e-15f, 0, false, 0.2f, 1.9f, 1.2f, 2, 1000.0f, 0, false, false},
        {"pile wg 2 1 -1 3", 3, 2.0f, 1, true, 0.2f, 1.9f, 3.0f, 2, 1000.0f, 0, false, false},
        {"pile wg 2 1 0.7", 3, 2.0f, 1, true, 0.2f, 0.7f, 1.2f, 2, 1000.0f, 0, false, false},
        {"pile dn 3 1", 1, 3.0f, 1, true, 0.2f, 1.9f, 1.2f, 2, 1000.0f, 0, false, false},
        {"pile xx 3", 0, 3.0f, 0, false, 0.2f, 1.9f, 1.2f, 2, 1000.0f, 0, false, false},
        {"pile", 0, 0.0f, 0, false, 0.2f, 1.9f, 1.2f, 2, 1000.0f, 0, false, false},
        {"pile wg", 0, 0.0f, 0, false, 0.2f, 1.9f, 1.2f, 2, 1000.0f, 0, false, false},
        // A second line resets every default before it reads its own words.
        {"pile mg 1.5 0 1 500 2 2\npile dn 2", 1, 2.0f, 0, false, 0.2f, 1.9f, 1.2f, 2, 1000.0f, 0,
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(keywords(std::string(c.line) + "\n"), "");
        const PileupArrays& p = model.pile;
        EXPECT_EQ(p.pileup_method(1), c.method);
        EXPECT_EQ(p.pilupfct(1), c.tw);
        // The rejection time is compared only where the row expects the rejector on or a time
        // other than 0. A row with 0 and false therefore says nothing about the stored time, while
        // "pile dn 3 -2" still checks that -2 is kept with the rejector off.
        if (c.pur || c.tpur != 0) {
            EXPECT_EQ(p.pur(1), c.tpur);
        }
        EXPECT_EQ(p.flag_pur(1), c.pur);
        EXPECT_EQ(p.gamma_amsel(1), c.gamma);
        EXPECT_EQ(p.TpTw(1), c.tptw);
        EXPECT_EQ(p.purco(1), c.purco);
        EXPECT_EQ(p.shaper_filter(1), c.shaper);
        EXPECT_EQ(p.r_molodtsov(1), c.r);
        EXPECT_EQ(p.blr(1), c.blr);
        EXPECT_EQ(p.flag_blr(1), c.flag_blr);
        EXPECT_EQ(p.flag_first_pulse_lost(1), c.first_lost);
    }
    // The loop looks at values alone, so one clamped line is run again for its notice, which must
    // appear once on the screen and once on the log.
    ASSERT_EQ(keywords("pile ga 1.5 0 -0.3\n"), "");
    EXPECT_EQ(screen_text(), " gamma_amsel corrected to 0\n");
    EXPECT_EQ(log_text(), " gamma_amsel corrected to 0\n");
}

// Checks the ds line that gives four numbers (point count, cut-off angle, path ratio, coarseness),
// first for the limits of each number, then for how the line after it is taken as the element
// line.
TEST_F(KeywordForms, ExplicitDoubleScattering) {
    struct Case {
        const char* text;
        // The count ends even and within 100 to 5000. 99 and 5001 are moved to the nearer limit
        // and log only the range note; 101 and 4999 lie inside, so they drop by one to 100 and
        // 4998 and log the note on evenness.
        int np;
        float angle;  // degrees
        // The ratio 1.0 already draws the correction note though its value stays 1, while 1.01
        // passes without one. The coarseness is held within 0.5 to 5.
        float ratio, coarseness;
        // Null where the line needs no correction and the log must stay empty.
        const char* note;
    };
    // A row puts at most one number out of its range, so the exact comparison of the log also
    // shows that the other three numbers drew no note.
    const Case cases[] = {
        {"ds 99 20 2 1\n\n", 100, 20, 2, 1, "N. points for double scattering corrected to 100"},
        {"ds 101 20 2 1\n\n", 100, 20, 2, 1, "N. points corrected to an even value"},
        {"ds 5001 20 2 1\n\n", 5000, 20, 2, 1, "N. points for double scattering corrected to 5000"},
        {"ds 4999 20 2 1\n\n", 4998, 20, 2, 1, "N. points corrected to an even value"},
        {"ds 1000 0.05 2 1\n\n", 1000, 0.1f, 2, 1, "Cutoff angle for double scattering corrected to 0.1 degrees"},
        {"ds 1000 85 2 1\n\n", 1000, 80, 2, 1, "Cutoff angle for double scattering corrected to 80 degrees"},
        {"ds 1000 20 1.0 1\n\n", 1000, 20, 1, 1, "Cutoff path ratio for double scattering corrected to 1."},
        {"ds 1000 20 1.01 1\n\n", 1000, 20, 1.01f, 1, nullptr},
        {"ds 1000 20 2 0.4\n\n", 1000, 20, 2, 0.5f, "Coarseness for double scattering corrected to 0.5"},
        {"ds 1000 20 2 6\n\n", 1000, 20, 2, 5.0f, "Coarseness for double scattering corrected to 5.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(keywords(c.text), "");
        const DsSettings& ds = model.ds;
        EXPECT_TRUE(ds.flag_ds_recalc(1));
        EXPECT_FALSE(ds.flag_ds_nolow(1));
        EXPECT_EQ(ds.np(1), c.np);
        // The table holds degrees and the model radians: 20 degrees is stored as about 0.349. The
        // comparison allows a few units in the last place, since the conversion may round
        // differently here and in the reader.
        EXPECT_FLOAT_EQ(ds.a_cutoff(1), c.angle * 3.1415927f / 180.0f);
        EXPECT_EQ(ds.p_cutoff(1), c.ratio);
        EXPECT_EQ(ds.xdmin_ds(1), c.coarseness);
        // The conditional builds the string only when there is a note, so a null pointer never
        // reaches the std::string constructor. The exact match also requires that the log holds
        // nothing from the rows before.
        EXPECT_EQ(log_text(), c.note ? " " + std::string(c.note) + "\n" : "");
        // The blank line after it: automatic element choice.
        EXPECT_TRUE(ds.flag_ds_auto(1));
        EXPECT_FLOAT_EQ(ds.ds_reject(1), 0.001834f);
    }

    // The cut-off cone reaches the surface.
    ASSERT_EQ(keywords("ds 1000 10 2 1\n", "4He 4He", {"Si"}, "80 170"), "");
    // The first angle of the head and the cut-off are what differ from the next run: 80 + 10
    // reaches 90 degrees and raises the switch, while 70 + 10 = 80 leaves it down.
    EXPECT_TRUE(model.ds.ds_cutoff_angle(1));
    ASSERT_EQ(keywords("ds 1000 10 2 1\n", "4He 4He", {"Si"}, "70 170"), "");
    EXPECT_FALSE(model.ds.ds_cutoff_angle(1));

    // As the last line of the file it leaves the automatic switch as it was.
    ASSERT_EQ(prepare("ds 1000 20 2 1\n"), "");
    // Set to false between preparing and reading, so that a true value afterwards could only come
    // from the section. The text ends right after the ds line, unlike the rows above, which have a
    // blank line there.
    model.ds.flag_ds_auto(1) = false;
    ASSERT_EQ(section(), "");
    EXPECT_FALSE(model.ds.flag_ds_auto(1));

    // An element line of markers.
    ASSERT_EQ(keywords("ds 1000 20 2 1\n+si -c =o\nlow_e\n", "4He 4He", {"Si", "C", "O"}), "");
    // The slots are looked up rather than assumed, and are used again for the later runs with the
    // same three elements. A run with another element list would need its own lookup.
    const int si = slot_of("Si"), c = slot_of("C"), o = slot_of("O");
    // The character before the element selects the code: + gives 1, - gives 0 and = gives 4.
    // calc_ds takes the geometry first and the element second, the reverse of arrays such as
    // flag_nores_el.
    EXPECT_EQ(model.ds.calc_ds(1, si), 1);
    EXPECT_EQ(model.ds.calc_ds(1, c), 0);
    EXPECT_EQ(model.ds.calc_ds(1, o), 4);
    EXPECT_FALSE(model.ds.flag_ds_auto(1));
    // The low_e line after the element line must still take effect, which shows that the ds form
    // takes one line after its own and no more.
    EXPECT_TRUE(model.strag.flag_lowe(1));
    // The codes of the element words before the failing word do not last.
    ASSERT_EQ(keywords("ds 1000 20 2 1\n0si /c \\o xx yy\n", "4He 4He", {"Si", "C", "O"}), "");
    // The word xx names no element, so the whole line is dropped: the three codes are back at 1
    // and the choice is automatic. The same markers without xx, in the next run, give -1 for 0, 2
    // for / and 3 for the backslash.
    EXPECT_EQ(model.ds.calc_ds(1, si), 1);
    EXPECT_EQ(model.ds.calc_ds(1, c), 1);
    EXPECT_EQ(model.ds.calc_ds(1, o), 1);
    EXPECT_TRUE(model.ds.flag_ds_auto(1));
    ASSERT_EQ(keywords("ds 1000 20 2 1\n0si /c \\o\n", "4He 4He", {"Si", "C", "O"}), "");
    EXPECT_EQ(model.ds.calc_ds(1, si), -1);
    EXPECT_EQ(model.ds.calc_ds(1, c), 2);
    EXPECT_EQ(model.ds.calc_ds(1, o), 3);
    // A line of blanks and a tab after the ds line holds no element word: no element line, so the
    // choice is automatic, and the section goes on past it (it crashed, reading the first word of
    // an empty word list).
    ASSERT_EQ(prepare("ds 1000 20 2 1\n  \t \nlow_e\n", "4He 4He", {"Si", "C", "O"}), "");
    // Both switches are put down first, so finding them up shows that this section raised them:
    // one from the line of blanks, the other from the low_e line behind it.
    model.ds.flag_ds_auto(1) = false;
    model.strag.flag_lowe(1) = false;
    ASSERT_EQ(section(), "");
    EXPECT_TRUE(model.ds.flag_ds_auto(1));
    EXPECT_FLOAT_EQ(model.ds.ds_reject(1), 0.001834f);
    EXPECT_EQ(model.ds.calc_ds(1, si), 1);
    EXPECT_TRUE(model.strag.flag_lowe(1));
    // A comment line after the ds line is read as its element line.
    ASSERT_EQ(keywords("ds 1000 20 2 1\n\\ old settings\n"), "");
    EXPECT_TRUE(model.ds.flag_ds_auto(1));
    // The backslash is also the marker of code 3, so this comment looks like a marked element
    // word. The run must go on although notes is no element, unlike -Sj below, which ends it.
    ASSERT_EQ(keywords("ds 1000 20 2 1\n\\notes\n"), "");
    // An element the sample does not hold is passed over; a name that is no element ends the
    // run naming it.
    ASSERT_EQ(keywords("ds 1000 20 2 1\n+si -fe\n", "4He 4He", {"Si", "C", "O"}), "");
    EXPECT_EQ(model.ds.calc_ds(1, si), 1);
    // The unknown -fe does not undo the line: it still counts as an element line, so the automatic
    // choice is off.
    EXPECT_FALSE(model.ds.flag_ds_auto(1));
    EXPECT_EQ(keywords("ds 1000 20 2 1\n+Si -Sj\n", "4He 4He", {"Si", "C", "O"}),
              "STOP: File g1.geo, line 11 (+Si -Sj): the word -Sj is not an element or isotope (an element "
              "of the element line after the ds line)");
}

// Covers the ds line that begins with a mode word or a file name, where the settings come from the
// mode and the angles of the head instead of from the line, and then the short keywords related to
// it.
TEST_F(KeywordForms, AutomaticDoubleScatteringAndItsFile) {
    struct Case {
        const char* angles;
        int np;
    };
    // Rows sit on both sides of the steps in the rule: the count falls from 1244 at 59.9 degrees
    // to 1000 at 60. The third angle raises the count as the first does (79.99 gives 2498), and
    // the sign does not matter, since -89 and 85 both give 5000.
    const Case counts[] = {
        {"0 170 0", 500},    {"59.9 170 0", 1244}, {"60 170 0", 1000}, {"0 170 79.99", 2498},
        {"85 170 0", 5000},  {"-89 170 0", 5000},  {"50 170 0", 750},
    };
    for (const Case& c : counts) {
        SCOPED_TRACE(c.angles);
        ASSERT_EQ(keywords("ds normal\n", "4He 4He", {"Si"}, c.angles), "");
        EXPECT_EQ(model.ds.np(1), c.np);
        // The rejection limit belongs to the mode: 0.03 for normal, 0.01 for precise and 1e-5 for
        // full, against 0.001834 after a ds line with explicit numbers.
        EXPECT_FLOAT_EQ(model.ds.ds_reject(1), 0.03f);
        EXPECT_TRUE(model.ds.flag_ds_auto(1));
        EXPECT_TRUE(model.ds.flag_ds_recalc(1));
        EXPECT_TRUE(model.ds.ds_cutoff_angle(1));
        // The path ratio 2 and the cut-off of 20 degrees are the same for all the angles in the
        // table; only the count follows them.
        EXPECT_EQ(model.ds.p_cutoff(1), 2.0f);
        EXPECT_FLOAT_EQ(model.ds.a_cutoff(1), 20.0f * 3.1415927f / 180.0f);
    }
    // Coarseness in backscattering: helium on helium (z1 z2 = 4) and protons (z1 z2 = 1).
    ASSERT_EQ(keywords("ds full\n", "4He 4He", {"Si"}, "10 170"), "");
    // With the angles 10 and 170 the factors are 0.975 - 0.05 = 0.925 and 0.025 + 0.925 = 0.95, so
    // the coarseness is 1.5 * 0.925 * 0.95, about 1.318.
    EXPECT_FLOAT_EQ(model.ds.xdmin_ds(1), 1.5f * (0.975f - 10.0f * 0.1f / 20.0f) * (10.0f * 0.05f / 20.0f + 0.925f));
    EXPECT_FLOAT_EQ(model.ds.ds_reject(1), 1e-5f);
    ASSERT_EQ(keywords("ds precise\n", "1H 1H", {"Si"}, "0 160"), "");
    // Protons at 0 and 160 give 1.5 * 0.95 * 0.9 = 1.2825.
    EXPECT_FLOAT_EQ(model.ds.xdmin_ds(1), 1.5f * 0.95f * 0.9f);
    EXPECT_FLOAT_EQ(model.ds.ds_reject(1), 0.01f);
    ASSERT_EQ(keywords("ds normal\n", "4He 4He", {"Si"}, "30 170"), "");
    // At a first angle of 30 degrees no reduction is left, and the base value 1.5 is met exactly.
    EXPECT_EQ(model.ds.xdmin_ds(1), 1.5f);

    ASSERT_EQ(keywords("ds fast\n"), "");
    // The fast mode raises flag_ds_from_file. A line that names a spectrum file raises
    // flag_ds_file instead, so the two switches must not be mixed up.
    EXPECT_TRUE(model.ds.flag_ds_from_file(1));
    ASSERT_EQ(keywords("ds normal nolow 1.3\n"), "");
    EXPECT_TRUE(model.ds.flag_ds_nolow(1));
    EXPECT_EQ(model.ds.ds_corr(1), 1.3f);
    ASSERT_EQ(prepare("ds normal 1.3\n"), "");
    // Raised by hand before the line is read, to show that a factor without the word nolow does
    // not clear the switch.
    model.ds.flag_ds_nolow(1) = true;
    ASSERT_EQ(section(), "");
    EXPECT_TRUE(model.ds.flag_ds_nolow(1));  // kept
    EXPECT_EQ(model.ds.ds_corr(1), 1.3f);
    // A word after the factor is a note.
    ASSERT_EQ(keywords("ds normal 1.3 x\n"), "");
    EXPECT_EQ(model.ds.ds_corr(1), 1.3f);
    ASSERT_EQ(keywords("ds normal nolow 1.3 x\n"), "");
    EXPECT_TRUE(model.ds.flag_ds_nolow(1));
    EXPECT_EQ(model.ds.ds_corr(1), 1.3f);
    ASSERT_EQ(keywords("ds normal\n"), "");
    EXPECT_FALSE(model.ds.flag_ds_nolow(1));

    // The spectrum from a file; the name keeps its letter case.
    write("Spectrum.dat", "1 0\n");
    // The file has to exist before the line is read: a word that is no mode is tried as a file
    // name, and the run ends if it cannot be opened, as "ds norml" shows below.
    ASSERT_EQ(keywords("ds Spectrum.dat 2\n"), "");
    EXPECT_TRUE(model.ds.flag_ds_file(1));
    EXPECT_FALSE(model.ds.flag_ds_recalc(1));
    // The mode words and element names are read without regard to case, but a file name must keep
    // its capitals, since on some systems another case names another file.
    EXPECT_EQ(trim(model.ds.ds_file(1)), "Spectrum.dat");
    EXPECT_EQ(model.ds.ds_corr(1), 2.0f);
    // A word that is no mode and names no file, or no word at all, is no ds line that can be
    // read: the run ends naming the line.
    EXPECT_EQ(keywords("ds norml\n"),
              "STOP: File g1.geo, line 10 (ds norml): the word norml is no double-scattering mode (full, precise, "
              "normal or fast), and no background file norml can be opened (a word after ds that is no mode names "
              "the file of the double-scattering spectrum)");
    EXPECT_EQ(keywords("ds\n"), "STOP: File g1.geo, line 10 (ds): the ds line names neither a double-scattering "
                                 "mode (full, precise, normal or fast) nor the file of a double-scattering spectrum");

    // The other double-scattering lines.
    ASSERT_EQ(keywords("co 2.0\nnco\nnpl x\ndsms\nngr\n"), "");
    // Five keywords share one section, so each must take only its own line. The x after npl has no
    // effect on the run.
    EXPECT_EQ(model.ds.ds_co(1), 2.0f);
    EXPECT_TRUE(model.ds.flag_ds_no_path_cutoff(1));
    EXPECT_TRUE(model.ds.flag_ds_no_particle_loss(1));
    EXPECT_TRUE(model.ds.flag_ds_ms_thin_film(1));
    EXPECT_TRUE(model.ds.flag_ds_no_small_angles(1));
}

// Covers the scre line, the resonance switches with and without element names, the cros window,
// the path and file lines, and the neutron depth background.
TEST_F(KeywordForms, ScreeningResonancesAndCrossSections) {
    const std::pair<const char*, const char*> screening[] = {
        {"scre B", "b"}, {"scre andersen", "a"}, {"scre e", "e"}, {"scre n", "n"},
        {"scre u", "u"}, {"scre m", "m"},        {"scre l", "l"},
    };
    for (const auto& [line, letter] : screening) {
        ASSERT_EQ(keywords(std::string(line) + "\n"), "") << line;
        // Only the first letter of the word counts and it is stored in lower case: B gives b and
        // andersen gives a.
        EXPECT_EQ(model.text.screening_option(1), letter);
    }
    // The message lists the letters that may stand there.
    const std::string letters = "; the word after scre must begin with a (Andersen), e (L'Ecuyer), n (none), "
                                "u (universal), m (Moliere), l (Lenz-Jensen) or b (Bohr)";
    EXPECT_EQ(keywords("scre x\n"), "STOP: File g1.geo, line 10 (scre x): Something wrong with a screening option: "
                                    "word 2 (x) begins with no option" + letters);
    EXPECT_EQ(keywords("scre\n"), "STOP: File g1.geo, line 10 (scre): Something wrong with a screening option: "
                                  "the line gives no option" + letters);

    ASSERT_EQ(keywords("nores si c\n"), "");
    // The element slot comes first here and the geometry second. The c of the line is not in the
    // sample; it is passed over without a notice, which the empty screen below confirms.
    EXPECT_TRUE(model.xs.flag_nores_el(1, 1));
    EXPECT_FALSE(model.xs.flag_nores(1));
    EXPECT_EQ(screen_text(), "");
    ASSERT_EQ(keywords("nores\n", "4He 4He", {"Si", "O"}), "");
    // Without element names the line raises the switch of the geometry and also those of the
    // elements, so code that looks at either one sees the same choice.
    EXPECT_TRUE(model.xs.flag_nores(1));
    EXPECT_TRUE(model.xs.flag_nores_el(2, 1));
    ASSERT_EQ(keywords("autol\nallres o\n", "4He 4He", {"Si", "O"}), "");
    // The autol line raises this switch when it stands alone, so false here is the effect of the
    // allres line after it. Naming o leaves the switch of Si, slot 1, down.
    EXPECT_FALSE(model.kind.flag_autolayer(1));
    EXPECT_FALSE(model.xs.flag_allres_el(1, 1));
    EXPECT_TRUE(model.xs.flag_allres_el(2, 1));
    ASSERT_EQ(keywords("allres\n"), "");
    EXPECT_TRUE(model.xs.flag_allres(1));
    EXPECT_TRUE(model.xs.flag_allres_el(1, 1));

    ASSERT_EQ(keywords("cros si 100 3000\n"), "");
    EXPECT_TRUE(geo_keys.flag_fit_sigma);
    EXPECT_EQ(geo_keys.sigma_fit_element, 1);
    EXPECT_EQ(geo_keys.sigma_fit_geometry, 1);
    EXPECT_EQ(geo_keys.sigma_fit_emin, 100.0f);
    EXPECT_EQ(geo_keys.sigma_fit_emax, 3000.0f);
    ASSERT_EQ(keywords("cros si 100\n"), "");
    // Both ends of the energy window are needed: with 100 alone the line is accepted but starts no
    // fit.
    EXPECT_FALSE(geo_keys.flag_fit_sigma);
    ASSERT_EQ(keywords("cros au 5 6\n"), "");  // not in the sample: only the window
    EXPECT_FALSE(geo_keys.flag_fit_sigma);
    EXPECT_EQ(geo_keys.sigma_fit_emin, 5.0f);

    ASSERT_EQ(keywords("path_sigma C:\\Data\\\npath_data /x/Y\nebsfiles List.txt\n"), "");
    // The closing backslash and the capitals must survive, as the value is a path and not a
    // keyword.
    EXPECT_EQ(trim(model.text.path_sigma(1)), "C:\\Data\\");
    EXPECT_EQ(trim(model.text.path_data(1)), "/x/Y");
    EXPECT_TRUE(model.xs.f_ebsfiles(1));
    EXPECT_EQ(trim(model.text.file_ebsfiles(1)), "List.txt");

    // Background of a neutron depth profile: NDP geometries only.
    ASSERT_EQ(prepare("ndpback 5 x\n", "b nn 7li 4he 2792 4he"), "");
    // The kind of the geometry is set by hand after preparing, because the section looks at it
    // when it meets the ndpback line.
    model.kind.flag_ndp(1) = true;
    ASSERT_EQ(section(), "");
    EXPECT_EQ(model.fitv.ndpback(1), 5.0f);
    // The x is no number, yet it does not end the run: the first value is kept and the second
    // stays 0.
    EXPECT_EQ(model.fitv.ndpback(2), 0.0f);
}

// Checks lines that begin with an element, where the number of words and the kind of the second
// word decide the meaning: a cross-section file, three correction values, or an element alone
// whose numbers stand on the next line.
TEST_F(KeywordForms, ElementLinesWithoutKeyword) {
    write("co.r33", "1000 1.0\n2000 1.1\n");
    write("si.r33", "1000 1.0\n2000 1.2\n");
    // "Co co.r33" is cobalt's cross-section file, not the keyword co.
    ASSERT_EQ(keywords("Co co.r33\n", "4He 4He", {"Si", "Co"}), "");
    EXPECT_EQ(trim(model.text.nonruth_files(slot_of("Co"), 1, 1)), "co.r33");
    // 1.5 is the value the path cut-off has when no co line is given, so finding it shows that the
    // line was not taken as the keyword.
    EXPECT_EQ(model.ds.ds_co(1), 1.5f);
    // With a number as its second word the same line is the path cut-off.
    ASSERT_EQ(keywords("Co 2.0\n", "4He 4He", {"Si", "Co"}), "");
    EXPECT_EQ(model.ds.ds_co(1), 2.0f);
    ASSERT_EQ(keywords("si si.r33\n"), "");
    EXPECT_EQ(trim(model.text.nonruth_files(1, 1, 1)), "si.r33");
    // An element that the sample does not hold (a geometry shared by samples): the line says
    // what the structure holds and is passed over; the run goes on.
    ASSERT_EQ(keywords("au si.r33\n"), "");
    // The names are padded with blanks to fixed widths and the element is shown as the line writes
    // it, au and not Au, so the blanks in this text are part of what is checked.
    EXPECT_EQ(log_text(), " Element au    is not in STR file st.str       but is in GEO file g1.geo      "
                          " (the structure holds Si)\n");
    EXPECT_EQ(screen_text(), log_text());

    ASSERT_EQ(keywords("si 0.5 100 200\n"), "");
    EXPECT_EQ(model.pile.cpstf(1, 1), 0.5f);
    EXPECT_EQ(model.pile.ch_flat_cpstf(1, 1), 100);
    EXPECT_EQ(model.pile.ch_zero_cpstf(1, 1), 200);

    // An element line of more words whose second word is a number matches no form: an element
    // block joined with its number line ends the run naming the line.
    EXPECT_EQ(keywords("Si 500 1.5 0 0 0\nlow_e\n"),
              "STOP: File g1.geo, line 10 (Si 500 1.5 0 0 0): the line matches no keyword, begins with the "
              "element or isotope Si and holds 6 words, where such a line holds 1 to 4: the element of a "
              "multiple-scattering block alone (its numbers on the next line), an element and its "
              "cross-section file, an ion, an element and a stopping factor, or an element and the three "
              "values of its plural-scattering correction");
    // A file name with a note after it is the file's line.
    write("si.r33", "1000 1.0\n2000 1.2\n");
    ASSERT_EQ(keywords("si si.r33 cross section of Si\n"), "");
    EXPECT_EQ(trim(model.text.nonruth_files(1, 1, 1)), "si.r33");
    // The number line of an element block reads its values as a list read separates them.
    ASSERT_EQ(keywords("si\n500 , 1.5 , 0 , 0 , 0\nlow_e\n"), "");
    // The first number of the line is the cut-off channel and the second the first coefficient.
    // The low_e line behind it must still be read, so the block takes exactly one number line.
    EXPECT_EQ(model.pile.ch_cutoff(1, 1), 500);
    EXPECT_FLOAT_EQ(model.pile.mspoly(1, 1, 1), 1.5f);
    EXPECT_TRUE(model.strag.flag_lowe(1));
}

// Bad lines end the run (status 1) after their messages on the log and the screen.
TEST_F(KeywordForms, BadLinesEndTheRunWithTheirMessages) {
    // The messages print the file name padded to a fixed width that differs between them: 12 for
    // the foil, 40 for most others and 20 for the depth correction. A row must use the width of
    // its own message.
    const std::string name40 = fixed("g1.geo", 40), name12 = fixed("g1.geo", 12),
                      name20 = fixed("g1.geo", 20);
    // A row gives the lines, the message and the stop text. With a message, stop is only what
    // follows "STOP:"; with an empty message, it is the complete text the run returns.
    struct Case {
        std::string text;
        std::string message;  // on the log (and the screen, unless screen_only)
        std::string stop;
        // Set for messages that go to the screen alone; the log must then be empty.
        bool screen_only = false;
        // The value nrp is no particle pair: the loop prepares such a row with 4He 4He and marks
        // the geometry as a resonance profile.
        std::string particles = "4He 4He";
        // These lines replace the keyword section once prepare has sized the tables without them,
        // so the reader meets more than there is room for: "active 1 2 3" asks for 3 thicknesses
        // where 1 was sized.
        std::string after = "";  // keyword section written after the sample is sized
    };
    const Case cases[] = {
        {"pile ga x\n", " Something wrong with the pileup correction in geometry file " + name40, ""},
        {"pile mg 1 0 1.5\n", " Something wrong with the pileup correction in geometry file " + name40, ""},
        {"ds 1000 x 2 1\n", " There is something wrong with the non-R/plural scatt in geometry file " + name40,
         "", true},
        {"ds normal x\n", " There is something wrong with the DS correction in geometry file " + name40, ""},
        {"ds file.dat x\n", " There is something wrong with the DS correction in geometry file " + name40, ""},
        {"cros si a b\n", " There is something wrong with the foil in geometry file " + name12, ""},
        {"si 1 x 3\n", " Something wrong with the thin film PS correction in geometry file " + name40, ""},
        {"au 1 2 3\n", " There is something wrong with the thin film PS correction in geometry file " + name40, ""},
        {"beamfoil x\n", " There is something wrong with the beam foil in geometry file " + name12, 
         " File g1.geo, line 10 (beamfoil x): the thickness x is no number"},
        {"beamfoil 500\nxx 1\n", " There is something wrong with the beam foil in geometry file " + name12, 
         " File g1.geo, line 11 (xx 1): the word xx is no element or isotope (the line must hold pairs of an element and its amount)"},
        {"beamfoil 500\nc x\n", " There is something wrong with the beam foil in geometry file " + name12, 
         " File g1.geo, line 11 (c x): the amount of C x is no number"},
        {"beamfoil 500", " There is something wrong with the beam foil in geometry file " + name12, 
         " File g1.geo, line 10 (beamfoil 500): the file ends after the beamfoil line, where the line of its elements and their amounts must follow"},
        {"foil 1000\nsi 1 o\n", " There is something wrong with the foil in geometry file " + name12, 
         " File g1.geo, line 11 (si 1 o): the line of the foil's elements must hold pairs of an element and its amount (it holds 3 words)"},
        {"foil x\n", " There is something wrong with the foil in geometry file " + name12, 
         " File g1.geo, line 10 (foil x): the thickness x is no number"},
        {"foil 1000 x\n", " There is something wrong with the foil in geometry file " + name12, 
         " File g1.geo, line 10 (foil 1000 x): the thickness inhomogeneity x is no number"},
        {"foil 1000\n", " There is something wrong with the foil in geometry file " + name12, 
         " File g1.geo, line 10 (foil 1000): the file ends after the foil line, where the line of its elements and their amounts must follow"},
        {"dead x\n", " There is something wrong with the dead layer in geometry file " + name40, 
         " File g1.geo, line 10 (dead x): the thickness x is no number"},
        {"dead 300\nxx 1\n", " There is something wrong with the dead layer in geometry file " + name12, 
         " File g1.geo, line 11 (xx 1): the word xx is no element or isotope (the line must hold pairs of an element and its amount)"},
        {"dead 300\nAu x\n", " There is something wrong with the dead layer in geometry file " + name40, 
         " File g1.geo, line 11 (Au x): the amount of Au x is no number"},
        {"active x\n", " There is something wrong with the dead layer in geometry file " + name40, 
         " File g1.geo, line 10 (active x): the thickness x is no number and names no file that can be opened"},
        {"active 1 2 x\n", " There is something wrong with the dead layer in geometry file " + name40, 
         " File g1.geo, line 10 (active 1 2 x): the thickness count x is no number (a whole number)"},
        {"active 1 2 0\n", " There is something wrong with the dead layer in geometry file " + name40, 
         " File g1.geo, line 10 (active 1 2 0): the thickness count 0 must lie from 1 to 1"},
        // The sample was sized for one active-layer thickness.
        {"", " There is something wrong with the dead layer in geometry file " + name40,
         " File g1.geo, line 10 (active 1 2 3): the thickness count 3 must lie from 1 to 1", false,
         "4He 4He", "active 1 2 3\n"},
        // An active-layer file with more entries than the table, or weights of sum 0.
        {"", " There is something wrong with the dead layer in geometry file " + name40,
         " File g1.geo, line 10 (active two.txt): the active-layer thickness file gives 2 "
         "thicknesses; the sample was sized for 1", false, "4He 4He", "active two.txt\n"},
        {"", " There is something wrong with the dead layer in geometry file " + name40,
         " File g1.geo, line 10 (active zero.txt): the weights of the active-layer thickness file "
         "sum to 0; one must be above 0", false, "4He 4He", "active zero.txt\n"},
        // More elements than the sample was sized for.
        {"", "", "STOP: Geometry file g1.geo adds element Au beyond the 1 elements the sample was sized for", false,
         "4He 4He", "foil 100\nAu 1\n"},
        {"", "", "STOP:Maximum of 10 layers in foil+dead layer allowed", false, "1H X", "foil 11\n"},
        {"", " Beamfoil not implemented for NRP in geometry file " + name40, "", false, "nrp",
         "beamfoil 500\n"},
        {"si\n1 2 3 x 5\n", " There is something wrong with the non-R/plural scatt in geometry file " + name40,
         "", true},
        {"si\n0 1 0.9\n", " There is something wrong with the non-R/plural scatt in geometry file " + name40,
         "", true},
        {"4he si x\n", " There is something wrong with a stopping correction in geometry file " + name40, ""},
        {"bohr x\n", " There is something wrong with the foil in geometry file " + name12,
         " File g1.geo, line 10 (bohr x): the word x is not a number, the straggling factor the bohr line gives "
         "(bohr FACTOR)"},
        {"dept si\n", " Something wrong with DEPTH correction given in input file " + name20 +
                          ": not enough parameters", "Please correct this"},
        {"fitsc none.dat c.dat\n", " File for stopping power parameter none.dat given in geo file g1.geo does not exist",
         "Please correct this"},
    };
    // The first line of an active-layer file is the number of entries, followed by pairs of
    // thickness and weight. two.txt exceeds the one thickness sized for, and zero.txt fits but has
    // a weight sum of 0.
    write("two.txt", "2\n10 1\n20 3\n");
    write("zero.txt", "1\n10 0\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + c.after);
        options.fwhm_convolution_flag = 1;
        // Preparing must succeed even with a bad line in the text, so that the stop checked below
        // comes from reading the section.
        const std::string p = prepare(c.text, c.particles == "nrp" ? "4He 4He" : c.particles);
        ASSERT_EQ(p, "");
        // The straggling switch must be on when the section is read, or the bohr row would not
        // reach its error; it is therefore set here, after prepare, as well as before.
        options.fwhm_convolution_flag = 1;
        if (c.particles == "nrp") model.kind.flag_nrp(1) = true;
        // The head is written again with the same particles as in prepare, so that only the
        // keyword lines differ from what the tables were sized for.
        if (!c.after.empty()) write("g1.geo", head(c.particles == "nrp" ? "4He 4He" : c.particles) + c.after);
        const std::string stop = section();
        // Rows without a message compare the whole stop text and skip the checks of the log and
        // screen.
        if (c.message.empty()) {
            EXPECT_EQ(stop, c.stop);
            continue;
        }
        EXPECT_EQ(stop, "STOP:" + c.stop);
        if (c.screen_only) {
            EXPECT_EQ(log_text(), "");
        } else {
            EXPECT_EQ(log_text(), c.message + "\n");
        }
        EXPECT_EQ(screen_text(), c.message + "\n");
    }
    // Stops without a message of their own.
    EXPECT_EQ(keywords("cros 9x\n"),
              "STOP: File g1.geo, line 10 (cros 9x): There is something wrong with the MCMC non-R in some "
              "geometry file: the word 9x is not an element or isotope (the element of the cros line)");
    // Only a part of the text is searched for here, so the wording around it may change without
    // failing these checks.
    EXPECT_NE(keywords("lld x\n").find("Input conversion error in geometry file g1.geo"), std::string::npos);
    EXPECT_NE(keywords("nil x\n").find("Input conversion error"), std::string::npos);
    EXPECT_NE(keywords("dperror x\n").find("Input conversion error"), std::string::npos);
    // A beam foil in a resonance profile is refused.
}

// Covers the lines that switch detector settings on and off, the efficiency and charge-state
// files, the flagvar switches and the notices these lines leave.
TEST_F(KeywordForms, DetectorSwitches) {
    ASSERT_EQ(keywords("lld 45\n"), "");
    EXPECT_TRUE(model.kind.flag_lld(1));
    EXPECT_EQ(model.pile.ch_lld(1), 45);
    ASSERT_EQ(keywords("lld off\n"), "");
    // The word off has a switch of its own and does more than clear flag_lld: code can tell
    // "turned off" from "not given".
    EXPECT_TRUE(model.kind.flag_lld_off(1));
    EXPECT_FALSE(model.kind.flag_lld(1));

    // The efficiency file must be there when the line is read: without it the table is empty.
    EXPECT_EQ(keywords("eff Eff.dat\n"), "STOP: File g1.geo, line 10 (eff Eff.dat): the efficiency "
                                         "file Eff.dat cannot be opened for reading");
    write("Eff.dat", "100 0.5\n1000 1\n");
    ASSERT_EQ(keywords("eff Eff.dat\n"), "");
    EXPECT_TRUE(model.xs.effi_flag(1));
    EXPECT_EQ(trim(model.text.effi_file(1)), "Eff.dat");

    ASSERT_EQ(prepare("eff 0.8\n"), "");
    // In a resonance profile the word after eff is read as the efficiency itself, so no file named
    // 0.8 is needed; the mark must be set before the section is read.
    model.kind.flag_nrp(1) = true;
    ASSERT_EQ(section(), "");
    EXPECT_EQ(secondary_arrays.effi(1, 1), 0.8f);
    EXPECT_TRUE(model.xs.effi_flag(1));

    ASSERT_EQ(keywords("cha_eff in Charge.dat\n"), "");
    EXPECT_TRUE(stopping_options.charge_state_flag[1][1]);
    EXPECT_EQ(trim(model.text.cha_eff_file(1, 1)), "Charge.dat");
    ASSERT_EQ(keywords("cha_eff out x\n"), "");
    // The out form is refused with a notice on the log, not by ending the run, and the switch for
    // the way in stays down.
    EXPECT_FALSE(stopping_options.charge_state_flag[1][1]);
    EXPECT_EQ(log_text(), " Way out charge state in geometry  1 g1.geo not valid. Only way in in VYK 10.0b 16Jan21 rev 16Jan21\n");

    ASSERT_EQ(keywords("dperror 2.5\n"), "");
    EXPECT_EQ(model.mdp.dperror(1), 2.5f);

    ASSERT_EQ(keywords("flagvar_ch off\n"), "");
    EXPECT_FALSE(model.rough.fit_par(ExpPar::yield_factor, 1));
    EXPECT_EQ(log_text(), " Charge in geometry  1 g1.geo changes: F\n");
    // A switch word is on or off: another word, or another code after flagvar, ends the run.
    EXPECT_EQ(keywords("flagvar_co maybe\n"),
              "STOP: File g1.geo, line 10 (flagvar_co maybe): the word maybe is not a switch word "
              "of the flagvar_co line (it must be on or off)");
    EXPECT_EQ(keywords("flagvar_zz off\n"),
              "STOP: File g1.geo, line 10 (flagvar_zz off): the word flagvar_zz is not a keyword "
              "of the geometry file (flagvar, one character and co, of, ch or qu: flagvar_co, "
              "flagvar_of, flagvar_ch, flagvar_qu)");
    ASSERT_EQ(keywords("flagvar_qu on\nflagvar_of off\n"), "");
    EXPECT_TRUE(model.rough.fit_par(ExpPar::calib_quadratic, 1));
    EXPECT_FALSE(model.rough.fit_par(ExpPar::calib_offset, 1));
    // These two notices pad the file name with blanks, while the one for the charge above does
    // not, so the expected texts cannot share one pattern.
    EXPECT_EQ(log_text(), " Quad term in geometry  1 g1.geo               changes: T\n"
                          " Offset in geometry  1 g1.geo               changes: F\n");

    ASSERT_EQ(keywords("xml onlyfit\n"), "");
    // The switch goes up even though the screen says that the output is not supported.
    EXPECT_TRUE(geo_keys.xml_output_flag);
    EXPECT_EQ(screen_text(), "  XML output not supported: no agreement between different code developers\n");

    ASSERT_EQ(keywords("autol\n"), "");
    EXPECT_TRUE(model.kind.flag_autolayer(1));
    ASSERT_EQ(keywords("autol off\n"), "");
    // As with lld, off raises a separate switch. The one for resonance profiles stays down, since
    // this geometry is not marked as such.
    EXPECT_TRUE(model.kind.flag_autolayer_off(1));
    EXPECT_FALSE(model.kind.flag_autolayer_off_nrp(1));
    ASSERT_EQ(keywords("autol\nautol on\n"), "");
    // The first line raises the switch and "autol on" takes it down again with a notice, so on
    // does not mean the same as the bare keyword.
    EXPECT_FALSE(model.kind.flag_autolayer(1));
    EXPECT_EQ(screen_text(), " autolayer command disabled for VYK 10.0\n");

    ASSERT_EQ(keywords("low_e\n"), "");
    EXPECT_TRUE(model.strag.flag_lowe(1));
    EXPECT_EQ(log_text(), " Low energy correction applied in geometry " + fixed("g1.geo", 40) + "\n");
}

}  // namespace
}  // namespace vyk::test
