// Keyword lines outside the geometry's keyword section, damaged as a user or an adversary
// would: in the override file a misspelt keyword or appended lines, a switch word that is
// neither on nor off, an element word that names no element, a structure line pushed below
// the molecules. Each was taken with status 0 and a result the file does not say; each now ends
// the run with one line naming the file, the line and the word. Their sound forms (keywords in
// any case) run as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "bad_input_table.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::BadInputCase;
using testing::bytes;
using testing::run_bad_input_cases;

const fs::path erda_example = testing::examples_folder / "erda";

// The ERDA example (its geometry names the override file erda.ovr) with `file` holding `text`.
BadInputCase erda_case(const char* what, const char* file, const std::string& text,
                       std::string message) {
    BadInputCase c{what, file, 0, text, std::move(message)};
    c.args = {"erda.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"};
    for (const char* f : {"erda.spc", "erda.geo", "erda.ovr", "pol.str", "erda.dat", "vyk.prf"})
        if (std::string(f) != file) c.extra.emplace_back(f, bytes(erda_example / f));
    return c;
}

BadInputCase override_line(const char* what, int line, const std::string& text,
                           std::string message) {
    return erda_case(what, "erda.ovr", testing::with_line(erda_example / "erda.ovr", line, text),
                     std::move(message));
}

// Line `line` of the example's geometry (lines 13 to 15: flagvar_co, _of and _ch off).
BadInputCase geometry_line(const char* what, int line, const std::string& text,
                           std::string message, int status = 1) {
    BadInputCase c{what, "demo.geo", line, text, std::move(message)};
    c.status = status;
    return c;
}

const std::string override_keywords = "(roi, energy, fwhm, angles, solid, calib, mspoly)";

TEST(BadInputKeywordLines, OverrideFileLinesAreKeywordsOfItsTable) {
    run_bad_input_cases({
        override_line("the energy keyword misspelt", 4, "enrgy 3000",
                      " File erda.ovr, line 4 (enrgy 3000): the word enrgy is not a keyword of "
                      "the override file " + override_keywords),
        override_line("the fwhm keyword misspelt", 5, "fhwm 25 0",
                      " File erda.ovr, line 5 (fhwm 25 0): the word fhwm is not a keyword of "
                      "the override file " + override_keywords),
        erda_case("garbage lines appended", "erda.ovr",
                  bytes(erda_example / "erda.ovr") + "x7#q 9z\n~~ 3\n",
                  " File erda.ovr, line 6 (x7#q 9z): the word x7#q is not a keyword of the "
                  "override file " + override_keywords),
        override_line("a value too many", 4, "energy 3000 10 2",
                      " File erda.ovr, line 4 (energy 3000 10 2): the energy line holds 3 values "
                      "after its keyword energy (it takes 1 to 2 values)"),
    });
}

TEST(BadInputKeywordLines, SwitchWordsAreOnOrOff) {
    run_bad_input_cases({
        geometry_line("the charge switch followed by no switch word", 15, "flagvar_ch 12abc off",
                      " File demo.geo, line 15 (flagvar_ch 12abc off): the word 12abc is not a "
                      "switch word of the flagvar_ch line (it must be on or off)"),
        geometry_line("the gain switch cut to of", 13, "flagvar_co of",
                      " File demo.geo, line 13 (flagvar_co of): the word of is not a switch word "
                      "of the flagvar_co line (it must be on or off)"),
        geometry_line("the charge switch without its word", 15, "flagvar_ch",
                      " File demo.geo, line 15 (flagvar_ch): the switch word of the flagvar_ch "
                      "line is missing (it must be on or off)"),
        geometry_line("a switch word too many", 15, "flagvar_ch off on",
                      " File demo.geo, line 15 (flagvar_ch off on): the flagvar_ch line holds 2 "
                      "values after its keyword flagvar_ch (it takes 1 value)"),
        geometry_line("a flagvar code of no parameter", 15, "flagvar_cx off",
                      " File demo.geo, line 15 (flagvar_cx off): the word flagvar_cx is not a "
                      "keyword of the geometry file (flagvar, one character and co, of, ch or "
                      "qu: flagvar_co, flagvar_of, flagvar_ch, flagvar_qu)"),
        geometry_line("the Tschalar switch cut to of", 15, "tschalar of",
                      " File demo.geo, line 15 (tschalar of): the word of is not a switch word of "
                      "the tschalar line (it must be on or off)"),
        geometry_line("the charge-state way misspelt", 15, "cha_eff ni q.dat",
                      " File demo.geo, line 15 (cha_eff ni q.dat): the word ni is not the way of "
                      "the cha_eff line (it must be in or out)"),
        geometry_line("the energy-spread shape misspelt", 15, "strag gaus",
                      " File demo.geo, line 15 (strag gaus): the word gaus is not a shape of the "
                      "strag line (it must be gauss or gamma)"),
        // Keywords and switch words in any case are the file's own spellings.
        geometry_line("keyword and switch word in capitals", 15, "FLAGVAR_CH OFF", "", 0),
        geometry_line("the Tschalar effect switched off", 15, "Tschalar Off", "", 0),
    });
}

TEST(BadInputKeywordLines, ElementWordsNameElements) {
    run_bad_input_cases({
        geometry_line("a stopping file for no element", 15, "elstop 4He Ua st.txt",
                      " File demo.geo, line 15 (elstop 4He Ua st.txt): the word Ua is not an "
                      "element or isotope (the element of the elstop line)"),
        geometry_line("a stopping file for no ion", 15, "elfit 4Hx Au st.txt",
                      " File demo.geo, line 15 (elfit 4Hx Au st.txt): the word 4Hx is not an "
                      "element or isotope (the ion of the elfit line)"),
        geometry_line("a resonance switch for no element", 15, "nores Au Ua",
                      " File demo.geo, line 15 (nores Au Ua): the word Ua is not an element or "
                      "isotope (an element of the nores line)"),
        geometry_line("a stopping model for no target", 15, "zbl90 4He Ua",
                      " File demo.geo, line 15 (zbl90 4He Ua): the word Ua is not an element or "
                      "isotope (the target of the stopping-model line)"),
        geometry_line("a stopping model for no ion", 15, "mstar 4Hx Au",
                      " File demo.geo, line 15 (mstar 4Hx Au): the word 4Hx is not an element or "
                      "isotope (the ion of the stopping-model line)"),
        geometry_line("a stopping scale for no element", 15, "4He Sj 1.05",
                      " File demo.geo, line 15 (4He Sj 1.05): the word Sj is not an element or "
                      "isotope (the target of the stopping-scale line)"),
        geometry_line("a cross-section fit for no element", 15, "cros Sj",
                      " File demo.geo, line 15 (cros Sj): There is something wrong with the MCMC "
                      "non-R in some geometry file: the word Sj is not an element or isotope (the "
                      "element of the cros line)"),
        geometry_line("a double-scattering element line naming no element", 15, "ds 1000 20 2 1\n+Au -Sj",
                      " File demo.geo, line 16 (+Au -Sj): the word -Sj is not an element or isotope "
                      "(an element of the element line after the ds line)"),
        // An element the sample does not hold is passed over, as the geometry may serve other
        // samples.
        geometry_line("a resonance switch for an element the sample does not hold", 15,
                      "nores Au O", "", 0),
        geometry_line("a stopping scale for an element the sample does not hold", 15, "4He O 1.05",
                      "", 0),
        geometry_line("a stopping scale for an isotope", 15, "4He 197Au 1.05", "", 0),
        geometry_line("a stopping line without its file", 15, "elstop 4He Au",
                      " File demo.geo, line 15 (elstop 4He Au): the elstop line holds 2 values "
                      "after its keyword elstop (it takes 3 values)"),
    });
}

TEST(BadInputKeywordLines, AFittedStoppingNeedsItsCoefficients) {
    // An E-S table named where the fit needs the 8 coefficients: the line was passed over and
    // the run went on with the default stopping.
    BadInputCase c = geometry_line("elfit naming an E-S table", 15, "elfit 4He Au st.txt",
                                   " File demo.geo, line 15 (elfit 4He Au st.txt): the stopping file st.txt "
                                   "of the elfit line holds a table of energy and stopping (a fitted "
                                   "stopping needs a file of the 8 coefficients a1 to a8 of the stopping "
                                   "formula)");
    c.extra.emplace_back("st.txt", "100 50\n1000 60\n3000 40\n");
    run_bad_input_cases({c});
}

TEST(BadInputKeywordLines, ElementLineCutFromItsFileEndsTheRun) {
    // The EBS example's last line, its oxygen cross-section file, cut after the element word:
    // an element block without its number line, and the Rutherford cross section was used.
    const fs::path ebs = testing::examples_folder / "ebs";
    BadInputCase c{"the cross-section line cut after its element", "ebs.geo", 0,
                   testing::with_line(ebs / "ebs.geo", 19, "16O"),
                   " File ebs.geo, line 19 (16O): the element line 16O has no number line after "
                   "it (the file ends)"};
    c.args = {"ebs.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"};
    for (const char* f : {"ebs.spc", "sio.str", "ebs.dat", "vyk.prf", "o16aa.r33"})
        c.extra.emplace_back(f, bytes(ebs / f));
    run_bad_input_cases({c});
}

TEST(BadInputKeywordLines, StructureLinePushedBelowTheMoleculesEndsTheRun) {
    // The limit line of the last molecule written twice: its concentration line "s" (the
    // substrate) came after the molecules and was passed over as a note.
    run_bad_input_cases({
        {"the substrate word pushed below the molecules", "demo.str", 0,
         "10 0\n2\nAu\n0 0\n0 0\nSi\n0 0\n0 0\ns\n",
         " File demo.str, line 9 (s): a line of a molecule's form (numbers, or s, d, f or "
         "substrate alone) stands after the molecules (the file counts 2), where only rough "
         "and surface blocks and notes are read"},
        {"a molecule count one short", "demo.str", 0, "10 0\n1\nAu\n0 0\n0 0\nSi\n0 0\ns\n",
         " File demo.str, line 7 (0 0): a line of a molecule's form (numbers, or s, d, f or "
         "substrate alone) stands after the molecules (the file counts 1), where only rough "
         "and surface blocks and notes are read"},
        {"a roughness shape misspelt", "demo.str", 0,
         "10 0\n2\nAu\n0 0\n0 0\nSi\n0 0\ns\nrough gaus\n1 0 0 0\n0 0\n0 0\n0 0\n",
         " File demo.str, line 9 (rough gaus): the word gaus after rough is not a roughness "
         "shape (gauss or gamma)"},
    });
}

}  // namespace
}  // namespace vyk
