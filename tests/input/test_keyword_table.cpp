// The keyword table of the geometry keyword section, its end rules, its entry defaults and the
// hand-back of continuation lines.
#include "test_keyword_support.hpp"

namespace vyk::test {
namespace {

using K = KeywordId;

class KeywordTable : public KeywordTest {
protected:
    // text with blanks up to column `column` - 1: what follows begins at that column.
    static std::string pad(std::string text, std::size_t column) {
        text.resize(column - 1, ' ');
        return text;
    }
    // The id the line matches in geometry 1 (nullptr: ignored).
    static K match(const std::string& line) {
        set_line_buffer(line);
        split_words();
        const KeywordRow* r = match_keyword_line(1);
        return r ? r->id : K::none;
    }
};

TEST_F(KeywordTable, RowsAreInMatchingOrderWithTheirGates) {
    const auto t = keyword_table();
    ASSERT_EQ(t.size(), 53u);
    int last = 0;
    for (const KeywordRow& r : t) {
        EXPECT_GE(r.row, last);
        last = r.row;
    }
    EXPECT_EQ(t.front().id, K::ndpback);
    EXPECT_EQ(t.back().id, K::thin_film);
}

TEST_F(KeywordTable, EveryKeywordInItsSpellingsAndWordCounts) {
    ASSERT_EQ(prepare(""), "");
    struct Case {
        const char* line;
        K id;
    };
    const Case cases[] = {
        {"ebsfiles list.txt", K::ebsfiles},
        {"tschalar off", K::tschalar},     {"TSCHALAR off", K::tschalar},
        {"Tschalar off", K::tschalar},     {"tSCHALAR off", K::element_file},
        {"path_sigma d", K::path_sigma},   {"PATH_sigma d", K::path_sigma},
        {"Path_sigma d", K::path_sigma},   {"PATH_SIGMA d", K::element_file},
        {"path_data d", K::path_data},     {"PATH_DATA d", K::path_data},
        {"Path_data d", K::path_data},
        {"cha_eff in f", K::cha_eff},      {"CHA_EFF in f", K::cha_eff},
        {"Cha_eff in f", K::cha_eff},
        {"dperror 2", K::dperror},         {"DPERROR 2", K::dperror},
        {"Dperror 2", K::dperror},
        {"eff e.dat", K::eff},             {"EFF e.dat", K::eff},
        {"Eff e.dat", K::eff},             {"effective e.dat", K::eff},
        {"flagvar_co on", K::flagvar},     {"FLAGVAR_co on", K::flagvar},
        {"Flagvar_co on", K::flagvar},
        {"strag gauss", K::strag},         {"STRAG gauss", K::strag},
        {"Strag gauss", K::strag},         {"strag gauss x", K::strag},
        {"strag", K::element_block},
        {"f_as", K::f_as},                 {"F_AS 1", K::f_as},       {"F_as 1", K::f_as},
        {"k_as", K::k_as},                 {"K_AS", K::k_as},         {"K_as", K::k_as},
        {"x_as", K::x_as},                 {"X_AS", K::x_as},         {"X_as", K::x_as},
        {"s_as", K::s_as},                 {"S_AS", K::s_as},         {"S_as", K::s_as},
        {"low_e", K::low_e},               {"Low_e", K::low_e},       {"loW_E", K::low_e},
        {"LOW_E", K::element_block},
        {"xml", K::xml},                   {"XML", K::xml},           {"Xml fit", K::xml},
        {"lld 30", K::lld},                {"LLD 30", K::lld},        {"Lld off", K::lld},
        {"scre b", K::scre},               {"SCRE b", K::scre},       {"Scre b", K::scre},
        {"screening b", K::scre},
        {"nores", K::nores},               {"NORES", K::nores},       {"Nores si", K::nores},
        {"allres", K::allres},             {"ALLRES", K::allres},     {"Allres si", K::allres},
        {"ngr", K::ngr},                   {"dsms", K::dsms},         {"npl", K::npl},
        {"nco", K::nco},                   {"NGR", K::element_block},
        {"co 2.0", K::co},                 {"co 2.0 x", K::co},        {"co 2.0 x y", K::thin_film},
        {"co", K::element_block},          {"coarse 2", K::co},
        {"Co co.r33", K::element_file},    {"co co.r33", K::element_file},
        {"wdep run.inp", K::wdep},         {"WDEP run.inp", K::wdep}, {"Wdep run.inp", K::wdep},
        {"mdep run.inp", K::mdep},         {"MDEP run.inp", K::mdep}, {"Mdep run.inp", K::mdep},
        {"dept si d.res", K::dept},        {"depth si d.res", K::dept},
        {"DEPT si d.res", K::dept},        {"Dept si d.res", K::dept},
        {"ds normal", K::ds},              {"DS normal", K::ds},      {"Ds normal", K::ds},
        {"dsx normal", K::ds},             {"dsms 1", K::dsms},       {"ds", K::ds},
        {"mstar", K::mstar},               {"MSTAR", K::mstar},       {"Mstar", K::mstar},
        {"zbl00", K::zbl00},               {"ZBL00", K::zbl00},       {"Zbl00", K::zbl00},
        {"srim", K::srim},                 {"SRIM", K::element_block}, {"Srim", K::element_block},
        {"sr03", K::sr03},                 {"SR03", K::sr03},         {"Sr03", K::sr03},
        {"zbl90", K::zbl90},               {"ZBL90", K::zbl90},       {"Zbl90", K::zbl90},
        {"molfit 4he a f", K::molfit},     {"MOLFIT 4he a f", K::molfit},
        {"elfit 4he si f", K::elfit},      {"Elfit 4he si f", K::elfit},
        {"molstop 4he a f", K::molstop},   {"Molstop 4he a f", K::molstop},
        {"elstop 4he si f", K::elstop},    {"ELSTOP 4he si f", K::elstop},
        {"fitsc a b", K::fitsc},           {"FITSC a b", K::fitsc},   {"Fitsc a b", K::fitsc},
        {"cros si", K::cros},              {"CROS si", K::cros},      {"Cros si", K::cros},
        {"bohr 1", K::bohr},               {"BOHR 1", K::bohr},       {"Bohr 1", K::bohr},
        {"chu 1", K::chu},                 {"CHU 1", K::chu},         {"Chu 1", K::chu},
        {"beamfoil 500", K::beamfoil},     {"BEAMFOIL 500", K::beamfoil},
        {"Beamfoil 500", K::beamfoil},
        {"foil 500", K::foil},             {"FOIL 500", K::foil},     {"Foil 500", K::foil},
        {"foils 500", K::foil},
        {"dead 300", K::dead},             {"DEAD 300", K::dead},     {"Dead 300", K::dead},
        {"active 300", K::active},         {"ACTIVE 300", K::active}, {"Active 300", K::active},
        {"actives 300", K::element_file},
        {"nil", K::nil},                   {"NIL 0.5", K::nil},       {"Nil 0.5", K::nil},
        {"autol", K::autol},               {"AUTOL off", K::autol},   {"Autol", K::autol},
        {"pile ga 1", K::pile},            {"PILE ga 1", K::pile},    {"Pile ga 1", K::pile},
        {"pileup ga 1", K::pile},
        {"si", K::element_block},          {"si si.r33", K::element_file},
        {"4he si 0.95", K::stopping_scale}, {"si 1 2 3", K::thin_film},
        {"a b c d e", K::none},            {"", K::none},
        {"ndpback 1 2", K::stopping_scale},  // not an NDP geometry
    };
    for (const Case& c : cases) EXPECT_EQ(match(c.line), c.id) << c.line;

    model.kind.flag_ndp(1) = true;
    EXPECT_EQ(match("ndpback 1 2"), K::ndpback);
    EXPECT_EQ(match("NDPBACK 1 2"), K::stopping_scale);
}

TEST_F(KeywordTable, EntryDefaultsOfAnEmptySection) {
    ASSERT_EQ(prepare(""), "");
    model.geo.exp_par(ExpPar::calib_quadratic, 1) = 0.0f;
    model.rough.fit_par(ExpPar::calib_quadratic, 1) = true;  // kept: the quadratic term is 0
    ASSERT_EQ(section(), "");
    const SampleModel& sm = model;
    const SecondaryArrays& sec = secondary_arrays;
    EXPECT_TRUE(sm.rough.fit_par(ExpPar::calib_gain, 1));
    EXPECT_TRUE(sm.rough.fit_par(ExpPar::calib_offset, 1));
    EXPECT_FALSE(sm.rough.fit_par(ExpPar::spare, 1));
    EXPECT_TRUE(sm.rough.fit_par(ExpPar::yield_factor, 1));
    EXPECT_TRUE(sm.rough.fit_par(ExpPar::calib_quadratic, 1));
    EXPECT_EQ(sm.xs.factor_x_as(1), 1.0f);
    EXPECT_EQ(sm.xs.factor_s_as(1), 1.0f);
    EXPECT_EQ(sm.mdp.dperror(1), 3.0f);
    EXPECT_EQ(sm.text.screening_option(1), "a");
    EXPECT_EQ(sm.ds.ds_co(1), 1.5f);
    EXPECT_EQ(sm.ds.ds_corr(1), 1.0f);
    EXPECT_EQ(sm.ds.calc_ds(1, 1), 1);
    EXPECT_FALSE(sm.ds.flag_ds_recalc(1));
    EXPECT_EQ(sm.strag.factornil(1), -1.0f);
    EXPECT_EQ(sm.geo.loop_deltfoil_n(1), 1);
    EXPECT_EQ(sec.stop_model(1, 1, 1), 2);
    EXPECT_EQ(sec.stop_model(1, 2, 1), 2);
    EXPECT_TRUE(sec.geo_stop_switch(1));
    EXPECT_FALSE(geometry_scan.flag_fitsc);
    EXPECT_FALSE(sm.kind.flag_autolayer(1));

    // With the quadratic switch off the quadratic term is not fitted; with a term it is.
    ASSERT_EQ(prepare(""), "");
    model.geo.exp_par(ExpPar::calib_quadratic, 1) = 1e-4f;
    ASSERT_EQ(section(), "");
    EXPECT_TRUE(model.rough.fit_par(ExpPar::calib_quadratic, 1));
    ASSERT_EQ(prepare(""), "");
    fit_settings.geo_fit_default(5) = 0;
    model.rough.fit_par(ExpPar::calib_quadratic, 1) = true;
    ASSERT_EQ(section(), "");
    EXPECT_FALSE(model.rough.fit_par(ExpPar::calib_quadratic, 1));
}

TEST_F(KeywordTable, EndRules) {
    struct Case {
        const char* what;
        std::string text;
        bool lowe;  // the low_e line after the candidate end was read
    };
    const Case cases[] = {
        {"end of file", "low_e", true},
        {"blank line", "\nlow_e\n", false},
        {"blank line of blanks", "   \nlow_e\n", false},
        {"Ctrl-Z line", "\x1a\nlow_e\n", false},
        {"a tab alone is not blank", "\t\nlow_e\n", true},
        {"comment line", "\\foil 100\nlow_e\n", true},
        {"blank before the keyword", " low_e\n", true},
        {"an element line of four words", "si 0.5 100 200\nlow_e\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(keywords(c.text), "");
        EXPECT_EQ(model.strag.flag_lowe(1), c.lowe);
    }
    // A comment "foil" line is no foil.
    ASSERT_EQ(keywords("\\foil 100\n"), "");
    EXPECT_FALSE(model.kind.flag_foil(1));
    // The words of a keyword line that begin after column 132 are no part of it; a word that
    // begins before is read whole.
    ASSERT_EQ(keywords("dperror" + std::string(130, ' ') + "7\n"), "STOP:" +
              std::string(" Input conversion error in geometry file g1.geo: word 2 () of the line dperror"));
    ASSERT_EQ(keywords(pad("dperror", 132) + "7.5\n"), "");
    EXPECT_EQ(model.mdp.dperror(1), 7.5f);
}

TEST_F(KeywordTable, ANoteAfterColumn132LeavesTheLineAsItIs) {
    // Keywords whose form follows their word count, each with a note beginning at column 133.
    struct Case {
        const char* line;
        bool (*holds)();
    };
    const Case cases[] = {
        {"autol", [] { return model.kind.flag_autolayer(1) && !model.kind.flag_autolayer_off(1); }},
        {"Si Si.r33", [] { return trim(model.text.nonruth_files(1, 1, 1)) == "Si.r33"; }},
        {"ds back.dat", [] { return model.ds.flag_ds_file(1) && trim(model.ds.ds_file(1)) == "back.dat"; }},
        {"pile ga 1.5", [] { return model.pile.pileup_method(1) == 2 && model.pile.pilupfct(1) == 1.5f; }},
        {"active 300", [] { return model.kind.flag_active(1); }},
    };
    write("Si.r33", "1000 1.0\n2000 1.2\n");
    write("back.dat", "1 0\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(keywords(pad(c.line, 133) + "note\n"), "");
        EXPECT_TRUE(c.holds());
        EXPECT_EQ(screen_.str().find("disabled"), std::string::npos) << screen_.str();
    }
}

TEST_F(KeywordTable, ContinuationLinesHandedBack) {
    // An odd word count after beamfoil is no composition: the line is a keyword line.
    ASSERT_EQ(keywords("beamfoil 500\nlow_e\n"), "");
    EXPECT_TRUE(model.kind.flag_beamfoil(1));
    EXPECT_EQ(model.geo.thbeamfoil(1, 1), 500.0f);
    EXPECT_TRUE(model.strag.flag_lowe(1));
    EXPECT_EQ(element_names(), (std::vector<std::string>{"Si"}));

    // A blank line after beamfoil only ends the composition, not the section.
    ASSERT_EQ(keywords("beamfoil 500\n\nlow_e\n"), "");
    EXPECT_TRUE(model.strag.flag_lowe(1));

    // The handed-back line is not lower-cased: the keyword's three spellings count. (A dead
    // line hands a line back only when an earlier dead line gave the layer its elements.)
    ASSERT_EQ(keywords("dead 300\nSi 1\ndead 300\nLow_e\n"), "");
    EXPECT_TRUE(model.strag.flag_lowe(1));
    EXPECT_TRUE(model.kind.flag_nil(1));
    EXPECT_EQ(keywords("dead 300\nSi 1\ndead 300\nLOW_E\n"),
              "STOP: File g1.geo, line 13 (LOW_E): the word LOW_E is not a keyword, nor an element");

    // The line after a five-word ds line that holds no element marker is a keyword line.
    ASSERT_EQ(keywords("ds 1000 20 2 1\nscre b\n"), "");
    EXPECT_TRUE(model.ds.flag_ds_auto(1));
    EXPECT_EQ(model.ds.calc_ds(1, 1), 1);
    EXPECT_EQ(model.text.screening_option(1), "b");
    // A word without a marker ends the element list: every code back to 1, and the whole
    // line is matched as a keyword line, whose first word, marked, is neither a keyword nor an
    // element.
    EXPECT_EQ(keywords("ds 1000 20 2 1\n-si scre b\n"),
              "STOP: File g1.geo, line 11 (-si scre b): the word -si is not a keyword, nor an "
              "element");
    EXPECT_TRUE(model.ds.flag_ds_auto(1));
    EXPECT_EQ(model.ds.calc_ds(1, 1), 1);

    // A number line of another word count after an element block is a keyword line.
    ASSERT_EQ(keywords("Si\nsi si.r33\n"), "");
    EXPECT_EQ(trim(model.text.nonruth_files(1, 1, 1)), "si.r33");
    EXPECT_EQ(model.pile.ch_cutoff(1, 1), 0);
}

// A line that no keyword takes must begin with an element or isotope name, whatever its word
// count; a first word that is neither (a mistyped keyword) ends the run at its line, naming
// the whole word as written. Keyword lines that their row does not take keep going on to the
// keyword-less forms.
TEST_F(KeywordTable, FirstWordNeitherKeywordNorElementEndsTheRun) {
    const auto refused = [](int line, const std::string& text, const std::string& word) {
        return "STOP: File g1.geo, line " + std::to_string(line) + " (" + text + "): the word " +
               word + " is not a keyword, nor an element";
    };
    const auto long_element_line = [](int line, const std::string& text, const std::string& word, int n) {
        return "STOP: File g1.geo, line " + std::to_string(line) + " (" + text +
               "): the line matches no keyword, begins with the element or isotope " + word + " and holds " +
               std::to_string(n) +
               " words, where such a line holds 1 to 4: the element of a multiple-scattering block alone (its "
               "numbers on the next line), an element and its cross-section file, an ion, an element and a "
               "stopping factor, or an element and the three values of its plural-scattering correction";
    };
    struct Case {
        std::string section;
        std::string stop;  // empty: the section is read
    };
    const Case cases[] = {
        // Mistyped keywords of two words, which the element-file form took before.
        {"fiol 96320\nC 10 H 8 O 4\n", refused(10, "fiol 96320", "fiol")},
        {"Fiol 96320\n", refused(10, "Fiol 96320", "Fiol")},
        {"flagvr_ch off\n", refused(10, "flagvr_ch off", "flagvr_ch")},
        {"nores\nscrn n\n", refused(11, "scrn n", "scrn")},
        // The other word counts: an element block, a stopping factor, a thin-film correction
        // and a line of more words, which was ignored.
        {"xyz\n", refused(10, "xyz", "xyz")},
        {"4hx si 1.05\n", refused(10, "4hx si 1.05", "4hx")},
        {"xx 1 2 3\n", refused(10, "xx 1 2 3", "xx")},
        {"nores\nthickness 1 2 3 4 5\n", refused(11, "thickness 1 2 3 4 5", "thickness")},
        // A word longer than an element name, even one whose first characters are an isotope.
        {"silicon si.r33\n", refused(10, "silicon si.r33", "silicon")},
        {"28si_x si.r33\n", refused(10, "28si_x si.r33", "28si_x")},
        // Keywords whose row does not take the line, element lines of 1 to 4 words.
        {"strag gauss x\n", ""},
        {"co 2.0 3\n", ""},
        {"4he si 1.05\nd si 1.0\n", ""},
        // An element line of more words matches no form, and was passed over: it is named.
        {"si 1 2 3 4 5\n", long_element_line(10, "si 1 2 3 4 5", "si", 6)},
        {"nn 1 2 3 4 5\n", long_element_line(10, "nn 1 2 3 4 5", "nn", 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        EXPECT_EQ(keywords(c.section), c.stop);
    }
}

// The words after a keyword: switch words among the file's spellings for on and off, the
// words a keyword chooses among, element words that name elements, the values a row takes.
TEST_F(KeywordTable, WordsAfterTheKeywordAreTheRowsOwn) {
    const auto at = [](const std::string& text) {
        return "STOP: File g1.geo, line 10 (" + text + "): ";
    };
    struct Case {
        std::string line;
        std::string stop;  // empty: the line is taken
    };
    const Case cases[] = {
        {"flagvar_co on", ""},
        {"FLAGVAR_OF OFF", ""},
        {"flagvar_ch only", ""},  // a word beginning with on
        {"flagvar_co of", at("flagvar_co of") + "the word of is not a switch word of the flagvar_co line (it must be on or off)"},
        {"flagvar_ch 12abc off", at("flagvar_ch 12abc off") + "the word 12abc is not a switch word of the flagvar_ch line (it must be on or off)"},
        {"flagvar_ch off off", at("flagvar_ch off off") + "the flagvar_ch line holds 2 values after its keyword flagvar_ch (it takes 1 value)"},
        {"tschalar", at("tschalar") + "the switch word of the tschalar line is missing (it must be on or off)"},
        {"tschalar off", ""},
        {"cha_eff out x", ""},
        {"cha_eff x q.dat", at("cha_eff x q.dat") + "the word x is not the way of the cha_eff line (it must be in or out)"},
        {"strag gaussian", ""},
        {"strag lorentz", at("strag lorentz") + "the word lorentz is not a shape of the strag line (it must be gauss or gamma)"},
        {"nores si c", ""},  // carbon: an element the sample does not hold
        {"allres si xx", at("allres si xx") + "the word xx is not an element or isotope (an element of the allres line)"},
        {"zbl90 4he au", ""},
        {"zbl90 4he xx", at("zbl90 4he xx") + "the word xx is not an element or isotope (the target of the stopping-model line)"},
        {"srim 9q si", at("srim 9q si") + "the word 9q is not an element or isotope (the ion of the stopping-model line)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(keywords(c.line + "\n"), c.stop);
    }
}

TEST_F(KeywordTable, SwitchFilesAfterTheSection) {
    ASSERT_EQ(prepare("pile dn 1.5\nds normal\nSi\n300 1 2 3 4\n"), "");
    switches.pileoff_flag = true;
    switches.dsoff_flag = true;
    switches.msoff_flag = true;
    ASSERT_EQ(section(), "");
    EXPECT_EQ(model.pile.pilupfct(1), 0.0f);
    EXPECT_FALSE(model.ds.flag_ds_recalc(1));
    EXPECT_EQ(model.pile.mspoly(1, 1, 1), 0.0f);
    EXPECT_EQ(model.pile.ch_cutoff(1, 1), 0);

    ASSERT_EQ(keywords("pile dn 1.5\nds normal\nSi\n300 1 2 3 4\n"), "");
    EXPECT_EQ(model.pile.pilupfct(1), 1.5f);
    EXPECT_TRUE(model.ds.flag_ds_recalc(1));
    EXPECT_EQ(model.pile.mspoly(1, 1, 1), 1.0f);
    EXPECT_EQ(model.pile.ch_cutoff(1, 1), 300);
}

}  // namespace
}  // namespace vyk::test
