// A keyword line with a word after what its form reads is read as the line without it: a number
// there is said once, on the screen and in the log, naming the file, the line and the word; a
// note of plain words says nothing. Where an added word would make the line another form, the
// line ends the run naming it. One table over every keyword, each line against its plain line.
#include "test_keyword_support.hpp"

#include <functional>
#include <sstream>

namespace vyk::test {
namespace {

// Adds nothing to KeywordTest; the empty fixture gives these tests a suite name of their own. The
// helpers used below (write, prepare, section, keywords, screen_text, log_text) come from the
// support code.
class KeywordAddedWords : public KeywordTest {};

using Probe = std::function<std::string()>;

// The values a probe shows, as one text.
template <class... T>
std::string shown(const T&... v) {
    // The fold runs left to right and puts a blank after each value, so shown(1, 0.8f) gives "1
    // 0.8 ". Floating values take the stream's default of six significant digits, so a smaller
    // difference between two readings does not show.
    std::ostringstream s;
    ((s << v << ' '), ...);
    return s.str();
}

// One row of the table, filled by position: a row that gives refused has to spell out mols,
// particles and setup before it, with {} for no setup. An empty refused means the added word must
// change nothing the probe shows. Otherwise only the stop text is checked, and neither the plain
// line nor the probe is run.
struct AddedCase {
    // The first line must end in a newline, which with_word looks for; lines after it, such as a
    // foil's composition, pass through unchanged.
    std::string lines;  // the plain lines; the word is added to the first
    // Called after each run that must succeed: once for the plain line, then once for each added
    // word. It therefore has to read the current state at the time of the call, not values taken
    // when the table is built.
    Probe probe;        // the values the lines give
    std::vector<std::string> mols = {"Si"};
    const char* particles = "4He 4He";
    // Set after the preparation (switches the handler needs); may be empty.
    std::function<void()> setup = {};
    // Not empty: the line with a word added ends the run, with this text after the line ($ the
    // word added); the line with the plain word added, with refused_word when that is given.
    std::string refused = "";
    // Looked at only when refused is filled, and only for the word that is not the number. It is
    // compared right after "STOP:", without the file and line in front, so the text must bring its
    // own leading blank.
    std::string refused_word = "";
};

// Puts the word at the end of the first line: "foil 96320 500\nC 10 H 8 O 4\n" with "7" becomes
// "foil 96320 500 7\nC 10 H 8 O 4\n".
std::string with_word(const std::string& lines, const std::string& word) {
    // Without a newline this is npos, and the second substr below would throw std::out_of_range.
    const std::size_t end = lines.find('\n');
    // The tail starts at the newline itself, so the following lines keep their line numbers in the
    // file.
    return lines.substr(0, end) + " " + word + lines.substr(end);
}

// The text that a message quotes in its brackets. Without a newline, find gives npos and the whole
// string comes back.
std::string first_line(const std::string& lines) { return lines.substr(0, lines.find('\n')); }

// Each row is read up to three times: plain, with "7" and with "note". The plain reading supplies
// the expected values, so the table holds no numbers to keep in step with the handlers; it proves
// that the word changes nothing, not that the values themselves are right.
TEST_F(KeywordAddedWords, AWordAfterTheFormIsANoteAndANumberThereIsSaid) {
    // These files are written once and opened again by many runs, so preparing a run must leave
    // them in place. No file called "note" may be added here: the "Si 500 1.5 0 0 0" row expects
    // the opening of that name to fail. The list.txt of the ebsfiles row is not written either,
    // and that row still has to run without a stop.
    write("e.dat", "1000 0.9\n3000 0.95\n");
    write("q.dat", "0 1\n100 1.5\n");
    write("bg.dat", "1 0\n2 0\n");
    write("act.txt", "2\n100 1\n200 3\n");
    write("si.r33", "1000 1.0\n2000 1.2\n");
    // Six lines of text stand before the two rows of numbers; the dept row's probe reads one entry
    // of the depth table filled from this file.
    write("d.res", "h1\nh2\nh3\nh4\nh5\nh6\n0 0 10 1 2.35482\n0 0 12 2 2.35482\n");
    // Used as the setup of rows whose handler depends on a switch. It captures nothing, so it acts
    // on the shared options directly.
    const auto convolution = [] { options.fwhm_convolution_flag = 1; };
    const auto ndp = [] { model.kind.flag_ndp(1) = true; };
    // A reference, not a copy: the probes must see what the latest run left in the model. Being
    // const, it also keeps a probe from changing what it reports.
    const SampleModel& sm = model;
    const GeometryFoils& f = model.geo;
    // A row with a refusal text is one whose form has no room for a note, so "note" stops the run
    // as "7" does: "tschalar off note" has 2 values where 1 is taken. The probe of "active 100 300
    // 3" checks the extent before it reads the third entry, so a table that is too short shows as
    // -1 instead of an index out of range.
    const AddedCase cases[] = {
        {"ndpback 1 2\n", [&] { return shown(sm.fitv.ndpback(1), sm.fitv.ndpback(2)); }, {"Si"}, "4He 4He", ndp},
        {"ebsfiles list.txt\n", [&] { return shown(sm.xs.f_ebsfiles(1), trim(sm.text.file_ebsfiles(1))); }},
        {"tschalar off\n", [] { return shown(secondary_arrays.geo_stop_switch(1)); }, {"Si"}, "4He 4He", {},
         "the tschalar line holds 2 values after its keyword tschalar (it takes 1 value)"},
        {"path_sigma sig/\n", [&] { return shown(trim(sm.text.path_sigma(1))); }},
        {"path_data dat/\n", [&] { return shown(trim(sm.text.path_data(1))); }},
        {"cha_eff in q.dat\n",
         [&] { return shown(stopping_options.charge_state_flag[1][1], trim(sm.text.cha_eff_file(1, 1))); }},
        {"dperror 4\n", [&] { return shown(sm.mdp.dperror(1)); }},
        {"eff e.dat\n", [&] { return shown(sm.xs.effi_flag(1), trim(sm.text.effi_file(1))); }},
        {"flagvar_co off\n", [&] { return shown(sm.rough.fit_par(ExpPar::calib_gain, 1)); }, {"Si"}, "4He 4He", {},
         "the flagvar_co line holds 2 values after its keyword flagvar_co (it takes 1 value)"},
        {"strag gamma\n", [&] { return shown(sm.strag.strag_shape(1)); }},
        {"f_as 0.8\n", [&] { return shown(sm.xs.factor_s_as(1), sm.xs.factor_x_as(1), sm.xs.flag_k_as(1)); }},
        {"k_as 0.8\n", [&] { return shown(sm.xs.factor_x_as(1), sm.xs.flag_k_as(1)); }},
        {"x_as 0.8\n", [&] { return shown(sm.xs.factor_x_as(1), sm.xs.flag_x_as(1)); }},
        {"s_as 0.8\n", [&] { return shown(sm.xs.factor_s_as(1), sm.xs.flag_s_as(1)); }},
        {"low_e\n", [&] { return shown(sm.strag.flag_lowe(1)); }},
        {"xml fit\n", [] { return shown(geo_keys.xml_output_flag); }},
        {"lld 100\n", [&] { return shown(sm.kind.flag_lld(1), sm.pile.ch_lld(1)); }},
        {"lld off\n", [&] { return shown(sm.kind.flag_lld(1), sm.kind.flag_lld_off(1)); }},
        {"scre b\n", [&] { return shown(sm.text.screening_option(1)); }},
        {"nores si\n", [&] { return shown(sm.xs.flag_nores_el(1, 1)); }, {"Si"}, "4He 4He", {},
         "the word $ is not an element or isotope (an element of the nores line)"},
        {"allres si\n", [&] { return shown(sm.xs.flag_allres_el(1, 1)); }, {"Si"}, "4He 4He", {},
         "the word $ is not an element or isotope (an element of the allres line)"},
        {"ngr\n", [&] { return shown(sm.ds.flag_ds_no_small_angles(1)); }},
        {"dsms\n", [&] { return shown(sm.ds.flag_ds_ms_thin_film(1)); }},
        {"npl\n", [&] { return shown(sm.ds.flag_ds_no_particle_loss(1)); }},
        {"nco\n", [&] { return shown(sm.ds.flag_ds_no_path_cutoff(1)); }},
        {"co 2\n", [&] { return shown(sm.ds.ds_co(1)); }},
        {"dept si d.res 2 0.5\n",
         [&] { return shown(sm.strag.f_depth(1, 1), sm.strag.cte_depth(1, 1), secondary_arrays.depth(1, 1, 3, 2)); },
         {"Si"}, "4He 4He", convolution},
        {"ds normal 1.3\n", [&] { return shown(sm.ds.ds_corr(1), sm.ds.ds_reject(1), sm.ds.flag_ds_nolow(1)); }},
        {"ds normal nolow 1.3\n", [&] { return shown(sm.ds.ds_corr(1), sm.ds.flag_ds_nolow(1)); }},
        {"ds 1000 20 2 1\n+si\n", [&] { return shown(sm.ds.np(1), sm.ds.xdmin_ds(1), sm.ds.flag_ds_auto(1)); }},
        {"ds bg.dat 2\n", [&] { return shown(sm.ds.flag_ds_file(1), sm.ds.ds_corr(1)); }},
        {"zbl90 4He Si\n", [] { return shown(secondary_arrays.stop_model(1, 1, 1)); }},
        {"mstar\n", [] { return shown(secondary_arrays.stop_model(1, 1, 1)); }, {"Si"}, "4He 4He", {},
         "the mstar line holds one word after its keyword, where it takes none (the model for every element) "
         "or two, the ion and the target (mstar ION TARGET)"},
        {"fitsc a b\n", [] { return std::string(); }, {"Si"}, "4He 4He", {},
         "the fitsc line holds 3 words after its keyword fitsc, where it takes two and nothing after them, not "
         "even a note: the stopping-curve file and the file of the 8 starting coefficients (fitsc CURVE "
         "COEFFICIENTS)"},
        {"cros Si 1000 2000\n", [] { return shown(geo_keys.sigma_fit_element, geo_keys.sigma_fit_emax); }},
        {"bohr 1.2\n", [&] { return shown(sm.strag.f_strag(1), sm.strag.flag_bohr_strag(1)); }, {"Si"}, "4He 4He",
         convolution},
        {"chu 1.2\n", [&] { return shown(sm.strag.f_strag(1), sm.strag.convolution_mode(1)); }, {"Si"}, "4He 4He",
         convolution},
        {"beamfoil 100\nC 1 O 2\n", [&] { return shown(f.thbeamfoil(1, 1), f.nelsbeamfoil(1, 1), f.cpbeamfoil(2, 1, 1)); }},
        {"foil 96320 500\nC 10 H 8 O 4\n",
         [&] { return shown(f.thfoil(1, 1), f.inhfoil(1, 1), f.nelsfoil(1, 1), f.cpfoil(3, 1, 1)); }, {"Si", "H"},
         "4He 1H"},
        {"foil 1\n96320 C 10 H 8 O 4\n", [&] { return shown(f.nlayfoil(1), f.thfoil(1, 1), f.nelsfoil(1, 1)); },
         {"Si"}, "1H X"},
        {"dead 50\nAu 1\n", [&] { return shown(f.thdead(1), f.nelsdead(1)); }},
        {"active 300\n", [&] { return shown(f.thick_active(1, 1), f.loop_deltfoil_n(1)); }},
        {"active act.txt\n", [&] { return shown(f.loop_deltfoil_n(1), f.thick_active(1, 2), f.p_thick_active(1, 2)); }},
        {"active 100 300 3\n",
         [&] { return shown(f.loop_deltfoil_n(1), f.thick_active.extent(2) >= 3 ? f.thick_active(1, 3) : -1.0f); }},
        {"nil 0.5\n", [&] { return shown(sm.strag.factornil(1)); }},
        {"autol off\n", [&] { return shown(sm.kind.flag_autolayer(1), sm.kind.flag_autolayer_off(1)); }},
        {"pile dn 1e-5 0 0 0 0 0\n", [&] { return shown(sm.pile.pilupfct(1), sm.pile.pileup_method(1)); }},
        {"pile mg 1.5 0 1 500 2 2\n",
         [&] { return shown(sm.pile.r_molodtsov(1), sm.pile.blr(1), sm.pile.flag_first_pulse_lost(1)); }},
        {"Si\n500 1.5 0 0 0\n", [&] { return shown(sm.pile.ch_cutoff(1, 1)); }, {"Si"}, "4He 4He", {},
         "the line holds an element and its amount, as a composition does, where a line of 2 words that no keyword "
         "begins names an element and its cross-section file: the composition of a foil, a beam foil or a dead "
         "layer stands whole on the line after its keyword line",
         // a word there is read as the element's cross-section file, which is missing
         " Non-Rutherford file note in g1.geo is missing: File g1.geo, line 10 (Si note) names it, and no file of "
         "that name can be opened"},
        {"Si si.r33\n", [&] { return shown(trim(sm.text.nonruth_files(1, 1, 1))); }},
        {"4He Si 1.05\n", [] { return shown(secondary_arrays.scalese(1, 1, 1)); }},
        {"Si 0.001 100 200\n", [&] { return shown(sm.pile.cpstf(1, 1)); }, {"Si"}, "4He 4He", {},
         "the line matches no keyword, begins with the element or isotope Si and holds 5 words, where such a line "
         "holds 1 to 4: the element of a multiple-scattering block alone (its numbers on the next line), an "
         "element and its cross-section file, an ion, an element and a stopping factor, or an element and the "
         "three values of its plural-scattering correction"},
    };
    // The stop of the pre-scans (which end the run on a line as the section would) or of the
    // section.
    const auto run = [this](const AddedCase& c, const std::string& lines) {
        // The preparation hands back its stop text, or an empty string. After a stop the section
        // is not run, so the first stop is the one reported.
        const std::string p = prepare(lines, c.particles, c.mols);
        if (!p.empty()) return p;
        // The test is needed because calling an empty std::function throws std::bad_function_call.
        if (c.setup) c.setup();
        return section();
    };
    for (const AddedCase& c : cases) {
        // All rows share the assertions below, so the trace is what tells which row failed.
        SCOPED_TRACE(c.lines);
        std::string plain;
        if (c.refused.empty()) {
            // A fatal check in the test body ends the whole test, so the rows after a failing one
            // are not tried.
            ASSERT_EQ(run(c, c.lines), "");
            // This searches for the wording common to all these messages, without a place. It
            // works only if the screen text starts afresh with each run, since the row before has
            // just caused such a message with its "7".
            EXPECT_EQ(screen_text().find("is a number the"), std::string::npos) << screen_text();
            plain = c.probe();
        }
        for (const std::string word : {"7", "note"}) {
            const std::string lines = with_word(c.lines, word);
            SCOPED_TRACE(lines);
            const std::string stop = run(c, lines);
            const std::string place = "File g1.geo, line 10 (" + first_line(lines) + "): ";
            if (!c.refused.empty()) {
                std::string why = c.refused;
                // Only the first $ is replaced, so a text can name the word once: "the word $ is
                // not an element" becomes "the word note is not an element". A text without $
                // stays as it is.
                if (const std::size_t at = why.find('$'); at != std::string::npos) why.replace(at, 1, word);
                // The unbraced if and else work because the GoogleTest macros are written to be
                // used as single statements.
                if (word != "7" && !c.refused_word.empty()) EXPECT_EQ(stop, "STOP:" + c.refused_word);
                else EXPECT_EQ(stop, "STOP: " + place + why);
                // After an expected stop there are no values or messages left to compare.
                continue;
            }
            ASSERT_EQ(stop, "");
            EXPECT_EQ(c.probe(), plain);
            // The number is said, on the screen and in the log; the note of words is not.
            const std::size_t said = screen_text().find(place + "word ");
            // The search ends at "word " because the position differs by row: the added word is
            // the third on the lld line and the ninth on the "pile dn" line.
            if (word == "7") {
                EXPECT_NE(said, std::string::npos) << screen_text();
                EXPECT_NE(log_text().find(place + "word "), std::string::npos) << log_text();
                EXPECT_NE(screen_text().find(" (7) is a number the "), std::string::npos) << screen_text();
            } else {
                EXPECT_EQ(said, std::string::npos) << screen_text();
            }
        }
    }
}

// The lines of the issue, each read as its plain line, the number named with what the line holds.
TEST_F(KeywordAddedWords, TheNumberIsNamedWithWhatTheLineHolds) {
    write("o16aa.r33", "1000 1.0\n2000 1.2\n");
    // The check inside is not fatal because ASSERT macros cannot be used in a function that
    // returns a value. After a failure the screen text is still returned and compared, and the
    // line is printed since all calls share this check.
    const auto said = [this](const std::string& line, const std::vector<std::string>& mols = {"Si"}) {
        EXPECT_EQ(keywords(line + "\n", "4He 4He", mols), "") << line;
        return screen_text();
    };
    // The whole screen text is compared, so the run may print nothing besides this message. Words
    // are counted from 1 with the keyword included: lld is 1, 100 is 2, 7 is 3.
    EXPECT_EQ(said("lld 100 7"), " File g1.geo, line 10 (lld 100 7): word 3 (7) is a number the lld line does not "
                                 "read (it holds the channel of the lower-level discriminator, or off)\n");
    // The keyword and the seven values of the form make eight words, so the added one is the
    // ninth.
    EXPECT_EQ(said("pile dn 1e-5 0 0 0 0 0 7"),
              " File g1.geo, line 10 (pile dn 1e-5 0 0 0 0 0 7): word 9 (7) is a number the pile line does not read (it "
              "holds the method, the pulse width, the rejection time and four values of the methods)\n");
    // No keyword begins this line, so the element is word 1 and the message names the line by its
    // form.
    EXPECT_EQ(said("16O o16aa.r33 7", {"Si", "16O"}),
              " File g1.geo, line 10 (16O o16aa.r33 7): word 3 (7) is a number the cross-section file line does not "
              "read (it holds the element and its cross-section file)\n");
    // The first index is 2 because 16O is the second entry of the list passed in.
    EXPECT_EQ(trim(model.text.nonruth_files(2, 1, 1)), "o16aa.r33");
    // A note of words after the file (the library it came from) says nothing.
    EXPECT_EQ(said("16O o16aa.r33 SigmaCalc", {"Si", "16O"}), "");
    EXPECT_EQ(trim(model.text.nonruth_files(2, 1, 1)), "o16aa.r33");
    // This form has three words, the ion being the first, so the added number is word 4.
    EXPECT_EQ(said("4He Si 1.05 7"), " File g1.geo, line 10 (4He Si 1.05 7): word 4 (7) is a number the stopping-scale "
                                     "line does not read (it holds the ion, the target and the factor)\n");
    EXPECT_EQ(secondary_arrays.scalese(1, 1, 1), 1.05f);
}

// A composition on its material's line, or its last pairs on a line of their own, cannot be read
// as it was meant: the run ends naming that line.
TEST_F(KeywordAddedWords, ACompositionOutOfItsLineEndsTheRun) {
    const std::vector<std::string> mols{"Si", "H"};
    EXPECT_EQ(keywords("foil 96320 C 10 H 8 O 4\nnores\n", "4He 1H", mols),
              "STOP: File g1.geo, line 10 (foil 96320 C 10 H 8 O 4): word 3 (c) and the number after it are an "
              "element and its amount, where the foil line holds the thickness and its inhomogeneity alone: the "
              "elements and their amounts go on the line after it");
    EXPECT_EQ(keywords("foil 96320\nC 10 H 8\nO 4\n", "4He 1H", mols),
              "STOP: File g1.geo, line 12 (O 4): the line holds an element and its amount, as a composition does, "
              "where a line of 2 words that no keyword begins names an element and its cross-section file: the "
              "composition of a foil, a beam foil or a dead layer stands whole on the line after its keyword line");
    EXPECT_EQ(keywords("beamfoil 100\nC 1 7\n"),
              "STOP: File g1.geo, line 11 (C 1 7): the line of the beamfoil layer's elements must hold pairs of "
              "an element and its amount (it holds 3 words)");
    // Unlike most lines of the table above, a composition line has no room for a note: a single
    // extra word makes the count odd.
    EXPECT_EQ(keywords("dead 50\nAu 1 note\n"),
              "STOP: File g1.geo, line 11 (Au 1 note): the line of the dead layer's elements must hold pairs of an "
              "element and its amount (it holds 3 words)");
    // Here the odd count comes from an amount missing after the last O, not from a word too many.
    EXPECT_EQ(keywords("foil 96320 500\nC 10 H 8 O\n", "4He 1H", mols),
              "STOP: File g1.geo, line 11 (C 10 H 8 O): the line of the foil's elements must hold pairs of an "
              "element and its amount (it holds 5 words)");
    EXPECT_EQ(keywords("beamfoil 100 C 1\nnores\n"),
              "STOP: File g1.geo, line 10 (beamfoil 100 C 1): word 3 (c) and the number after it are an element and "
              "its amount, where the beamfoil line holds its thickness alone: the elements and their amounts go on "
              "the line after it");
    // With the particles "1H X" the first number after foil is a count of layers, as in the
    // table's "foil 1" row; with "4He 1H" it is the thickness. The composition therefore begins at
    // word 4 here, not at word 3.
    EXPECT_EQ(keywords("foil 1 96320 C 10 H 8 O 4\nnores\n", "1H X"),
              "STOP: File g1.geo, line 10 (foil 1 96320 C 10 H 8 O 4): word 4 (c) and the number after it are an "
              "element and its amount, where the foil line holds the count of the absorber's layers alone: each "
              "layer (its thickness, then its elements and their amounts) goes on a line of its own after it");
}

// Two commas after a keyword leave its value missing: the keyword's own line says so.
TEST_F(KeywordAddedWords, AKeywordJoinedToItsValueByCommas) {
    const std::string missing = "a value is missing between two commas (blanks around one comma separate two "
                                "values as one separator)";
    EXPECT_EQ(keywords("foil,,96320\nC 10 H 8 O 4\n", "4He 1H", {"Si", "H"}),
              "STOP: File g1.geo, line 10 (foil,,96320): " + missing);
    // The file ef.txt is not written in this test, so the missing value has to be reported before
    // any attempt to open it.
    EXPECT_EQ(keywords("eff,,ef.txt\n"), "STOP: File g1.geo, line 10 (eff,,ef.txt): " + missing);
    // With no commas at all the message is a different one: the keyword simply has no file after
    // it.
    EXPECT_EQ(keywords("eff\n"), "STOP: File g1.geo, line 10 (eff): the eff line names no efficiency file (eff FILE)");
    // A single comma separates as a blank does, so this line must read as "foil 96320"; the check
    // is fatal because the next one reads the foil it gives.
    ASSERT_EQ(keywords("foil,96320\nC 10 H 8 O 4\n", "4He 1H", {"Si", "H"}), "");
    EXPECT_EQ(model.geo.thfoil(1, 1), 96320.0f);
}

// A file name that the comma rule cut from its word opens no file: the line and the rule are named.
TEST_F(KeywordAddedWords, AFileNameCutByACommaIsNamedWithTheRule) {
    // The file exists under the name as typed, comma included. The stop below thus shows that only
    // the cut name is tried. A file o16aa.r33 must not be present, although another test writes
    // one, so the tests may not share a directory.
    write(",o16aa.r33", "1000 1.0\n2000 1.2\n");
    // Only the preparation is run here: the missing cross-section file has to stop the run before
    // the section is read.
    EXPECT_EQ(prepare("16O ,o16aa.r33\n", "4He 4He", {"Si", "16O"}),
              "STOP: File g1.geo, line 10 (16O ,o16aa.r33): the cross-section file o16aa.r33 of 16O cannot be opened "
              "(the line writes ,o16aa.r33: a comma at the edge of a word separates as a blank does, so the name read "
              "is o16aa.r33)");
    // The same at the other end of the word: the file "e.dat," exists, but the name read is e.dat,
    // which must not.
    write("e.dat,", "1000 0.9\n");
    EXPECT_EQ(keywords("eff e.dat,\n"),
              "STOP: File g1.geo, line 10 (eff e.dat,): the efficiency file e.dat cannot be opened for reading (the "
              "line writes e.dat,: a comma at the edge of a word separates as a blank does, so the name read is "
              "e.dat)");
}

}  // namespace
}  // namespace vyk::test
