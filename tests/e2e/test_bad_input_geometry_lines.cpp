// Geometry heads, keyword lines and batch lines as a user damages them: a number written with a
// decimal comma, a head cut short, a foil whose composition line is missing or damaged, a width
// or a factor that is no finite number, a file name that names no file. Each was cut without a
// word or ended with a message naming no line; each now ends the run naming the file, the line
// and the word. A comma with a blank after it still separates values and gives the results of
// the example itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bad_input_table.hpp"
#include "support/scratch_folder.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::BadInputCase;
using testing::bytes;
using testing::examples_folder;
using testing::run_bad_input_cases;
using testing::with_line;

// Used in two ways: erda_case copies the undamaged ERDA files from here into the run, and
// with_line takes a file from here as the text to damage.
const fs::path erda_example = examples_folder / "erda";

// The example's geometry: line 5 the beam energy, 6 the resolution, 9 the angles, 10 the solid
// angle, 11 the calibration, 13 its first keyword line (flagvar_co off).
constexpr int energy_line = 5, resolution_line = 6, angles_line = 9, solid_line = 10,
              calibration_line = 11, keyword_line = 13;

// A nonzero line puts the text in place of that one line of demo.geo, while cases that pass 0 hand
// over the whole content of the file. The text may itself hold newlines, so one line can become
// several and the lines after it move down; a message must then count lines as they stand in the
// damaged file.
BadInputCase geometry_line(const char* what, int line, const std::string& text, std::string message) {
    return BadInputCase{what, "demo.geo", line, text, std::move(message)};
}

// A keyword line put before the example's first one.
BadInputCase keyword(const char* what, const std::string& lines, std::string message) {
    return geometry_line(what, keyword_line, lines + "\nflagvar_co off", std::move(message));
}

// The ERDA example (a 10 micrometre Mylar foil on lines 24 and 25 of erda.geo; the override
// file erda.ovr) with `file` holding `text`.
BadInputCase erda_case(const char* what, const char* file, const std::string& text,
                       std::string message) {
    BadInputCase c{what, file, 0, text, std::move(message)};
    // The run has to start from the ERDA batch erda.spc, since the files added below belong to it
    // and not to the demo sample.
    c.args = {"erda.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"};
    // Adds the rest of the sample unchanged. The damaged file is left out, as an intact copy in
    // extra would compete with the damaged text for the same name: with "erda.geo" damaged, the
    // other five go in. The comparison goes through std::string because == on two const char*
    // compares addresses, not characters.
    for (const char* f : {"erda.spc", "erda.geo", "erda.ovr", "pol.str", "erda.dat", "vyk.prf"})
        if (std::string(f) != file) c.extra.emplace_back(f, bytes(erda_example / f));
    return c;
}
BadInputCase erda_line(const char* what, int line, const std::string& text, std::string message) {
    return erda_case(what, "erda.geo", with_line(erda_example / "erda.geo", line, text),
                     std::move(message));
}

// Builds the expected message from the place, which is the file, the line number and the line as
// written in brackets, and from the single word at fault. The wording is kept here once, so a
// change of the program's message needs one edit for the whole table.
std::string decimal_comma(const std::string& place, const std::string& word) {
    return " File " + place + ": the word " + word +
           " holds a comma between two digits, which would cut the number at the comma: the "
           "decimal sign is a point (a comma followed by a blank separates values)";
}

// The same refusal is asked of the geometry head, keyword lines, foil lines, the override file and
// the batch line. Without it a damaged number could pass for two good ones: 1999,5 on the energy
// line would look like an energy of 1999 and a step of 5.
TEST(BadInputGeometryLines, ADecimalCommaIsRefusedNamingTheLineAndTheWord) {
    run_bad_input_cases({
        geometry_line("a beam energy of 1999,5", energy_line, "1999,5",
                      decimal_comma("demo.geo, line 5 (1999,5)", "1999,5")),
        geometry_line("a beam-energy step of 20,5", energy_line, "2000 20,5",
                      decimal_comma("demo.geo, line 5 (2000 20,5)", "20,5")),
        geometry_line("a FWHM of 15,5", resolution_line, "15,5 0",
                      decimal_comma("demo.geo, line 6 (15,5 0)", "15,5")),
        geometry_line("an angle of 165,5", angles_line, "0 165,5",
                      decimal_comma("demo.geo, line 9 (0 165,5)", "165,5")),
        geometry_line("a solid angle of 1,2", solid_line, "1,2",
                      decimal_comma("demo.geo, line 10 (1,2)", "1,2")),
        geometry_line("a calibration of 1,987 48,3", calibration_line, "1,987 48,3",
                      decimal_comma("demo.geo, line 11 (1,987 48,3)", "1,987")),
        keyword("a stopping scale of 1,05", "4He Au 1,05",
                decimal_comma("demo.geo, line 13 (4He Au 1,05)", "1,05")),
        keyword("a Chu factor of 1,2", "chu 1,2", decimal_comma("demo.geo, line 13 (chu 1,2)", "1,2")),
        erda_line("a foil thickness of 96320,5", 24, "foil 96320,5",
                  decimal_comma("erda.geo, line 24 (foil 96320,5)", "96320,5")),
        erda_line("a foil amount of 8,5", 25, "C 10 H 8,5 O 4",
                  decimal_comma("erda.geo, line 25 (C 10 H 8,5 O 4)", "8,5")),
        // A line of a fixed count of values: the comma would shift every value after it
        // (500 1 5 0 0).
        keyword("a multiple-scattering coefficient of 1,5", "Au\n500 1,5 0 0 0",
                decimal_comma("demo.geo, line 14 (500 1,5 0 0 0)", "1,5")),
        keyword("a pinned multiple-scattering value of 0,9", "Au\n500 1 0,9",
                decimal_comma("demo.geo, line 14 (500 1 0,9)", "0,9")),
        erda_case("an override mspoly coefficient of 1,5", "erda.ovr",
                  testing::bytes(erda_example / "erda.ovr") + "mspoly Si\n500 1,5 0 0 0\n",
                  decimal_comma("erda.ovr, line 7 (500 1,5 0 0 0)", "1,5")),
        erda_case("an override energy of 2000,5", "erda.ovr",
                  with_line(erda_example / "erda.ovr", 4, "energy 2000,5"),
                  decimal_comma("erda.ovr, line 4 (energy 2000,5)", "2000,5")),
        {"a charge of 12,5", "demo.spc", 1, "demo.dat 12,5 demo demo",
         decimal_comma("demo.spc, line 1 (demo.dat 12,5 demo demo)", "12,5")},
        {"a sample option of 1,5", "demo.spc", 1, "demo.dat 10.0 demo demo 1,5",
         decimal_comma("demo.spc, line 1 (demo.dat 10.0 demo demo 1,5)", "1,5")},
    });
}

// The example simulated with its files as they are and with `file` holding `text`: the
// simulated spectrum (its first line, which holds the date, aside) must be the same.
void expect_same_spectrum(const char* what, const char* file, const std::string& text) {
    // Several inputs go through this helper in one test, and a failure inside it would show the
    // same source line for each; the trace adds which input it was.
    SCOPED_TRACE(what);
    std::vector<std::string> spectra;
    // The unchanged example runs first, so spectra[0] is the reference and spectra[1] the result
    // with the changed file. The reference is computed anew by the same program, not read from a
    // stored result.
    for (bool changed : {false, true}) {
        // Each run gets its own folder, because both write demf0101.dat and a shared folder would
        // let the output of the first run stand in for that of the second.
        testing::ScratchFolder run{false, "vyk_e2e_comma"};
        testing::copy_example(run.path());
        // Must come after copy_example, which would otherwise put the example's own file back over
        // the changed one.
        if (changed) run.write(file, text);
        const testing::Outcome r = testing::run_vyk(run.path(), testing::simulate_args);
        // A fatal assertion leaves this helper only, so the calling test still goes on to its next
        // input. It also keeps the comparison below from indexing a spectrum that was never
        // stored.
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string s = bytes(run.path() / "demf0101.dat");
        // Keeps the text from the first newline on. In a file without a newline, an empty one
        // included, find returns npos and substr throws std::out_of_range, so two empty outputs
        // cannot pass as equal.
        spectra.push_back(s.substr(s.find('\n')));
    }
    // The text is compared exactly, with no tolerance: the same values read from a differently
    // separated line must lead to the same digits.
    EXPECT_EQ(spectra[0], spectra[1]);
}

// The inputs repeat the example's own values and change only the separators. If a value in
// demo.geo or demo.spc changes, the literal here must change with it, or the spectra differ for a
// reason that has nothing to do with commas.
TEST(BadInputGeometryLines, ACommaWithABlankAfterItStillSeparates) {
    const fs::path geo = examples_folder / "demo.geo";
    expect_same_spectrum("energy and step", "demo.geo", with_line(geo, energy_line, "2000, 20"));
    expect_same_spectrum("resolution", "demo.geo", with_line(geo, resolution_line, "15, 0"));
    expect_same_spectrum("angles", "demo.geo", with_line(geo, angles_line, "0, 165"));
    // The second comma ends the line with no value after it, so this also checks that a trailing
    // comma is accepted and not taken for a missing value.
    expect_same_spectrum("calibration", "demo.geo", with_line(geo, calibration_line, "2.0, 50.0,"));
    expect_same_spectrum("a stopping scale of 1", "demo.geo",
                         with_line(geo, keyword_line, "4He Au 1,\nflagvar_co off"));
    expect_same_spectrum("the charge", "demo.spc", "demo.dat 10.0, demo demo\n");
}

TEST(BadInputGeometryLines, RefusalsNameTheLineAndWhy) {
    // The length of 25 is needed: a std::string built from the bare literal would stop at the NUL
    // and hold only "demo.dat". The count is 8 for demo.dat, 1 for the NUL and 16 for the rest.
    // The expected message shows the NUL as ^@.
    const std::string nul_line("demo.dat\0x 10.0 demo demo", 25);
    const std::string rough_structure = bytes(examples_folder / "demo.str") + "rough\n4 0 0 0\n0 0\n0 0\n0 0\n";
    // The value 1e38 is finite in itself; what is refused is the reach computed from it, which
    // comes out as nan. The message therefore names demo.geo, whose detector resolution enters the
    // same reach, and mentions vyk.prf as the source of the roughness.
    BadInputCase rough{"a layer roughness of 1e38", "vyk.prf", 0, "2\n100 1 0 1e38 0\n100000 0 1 0 0\n",
                       " File demo.geo: the reach in channels of a resolution kernel (from the detector "
                       "resolution of this geometry and the energy spread in the sample, which the layer "
                       "roughness of vyk.prf widens) nan is not a number (it must lie between -2147483648 "
                       "and 2147483647)"};
    // This case needs two changed files: vyk.prf is the damaged one, and the structure with the
    // rough block travels as an extra file. Setting the field afterwards leaves the arguments at
    // their default.
    rough.extra = {{"demo.str", rough_structure}};
    run_bad_input_cases({
        {"a head cut inside its angles line", "demo.geo", 0,
         "4 1024\n\\ regions of interest\n100 1000\n4He 4He\n2000 20\n15 0\nI\n\\ alpha theta\n0 16",
         " Problem with geometry file demo.geo             number  1 of sample  1: the file ends "
         "after line 9 inside its head, which lacks its solid-angle line"},
        {"a head of its first line only", "demo.geo", 0, "4 1024\n",
         " Problem with geometry file demo.geo             number  1 of sample  1: the file ends "
         "after line 1 inside its head, which lacks its region-of-interest line"},
        erda_line("a foil composition cut short", 25, "C 10 H 8 O",
                  " File erda.geo, line 25 (C 10 H 8 O): the line of the foil's elements must hold "
                  "pairs of an element and its amount (it holds 5 words)"),
        erda_line("a foil thickness that is no number", 24, "foil 96x20",
                  " File erda.geo, line 24 (foil 96x20): the thickness 96x20 is no number"),
        erda_line("a foil element that is no element", 25, "C 10 Hh 8 O 4",
                  " File erda.geo, line 25 (C 10 Hh 8 O 4): the word Hh is no element or isotope "
                  "(the line must hold pairs of an element and its amount)"),
        erda_line("an empty line before the foil's composition", 24, "foil 96320\n",
                  " File erda.geo, line 24 (foil 96320): the line after it is empty or ends the "
                  "file, where the line of the foil layer's elements and their amounts (as C 10 H "
                  "8 O 4) must follow"),
        erda_line("an empty line before the composition of a foil of 0", 24, "foil 0\n",
                  " File erda.geo, line 24 (foil 0): the line after it is empty or ends the file, "
                  "where the line of the foil layer's elements and their amounts (as C 10 H 8 O 4) "
                  "must follow"),
        // A dead layer without its composition stopped at an index check of the element arrays.
        keyword("an empty line before the dead layer's composition", "dead 100\n",
                " File demo.geo, line 13 (dead 100): the line after it is empty or ends the file, "
                "where the line of the dead layer's elements and their amounts (as C 10 H 8 O 4) "
                "must follow"),
        keyword("a keyword line after a dead line", "dead 100\nngr",
                " File demo.geo, line 13 (dead 100): the line after it holds 1 word, where the line of "
                "the dead layer's elements and their amounts (as C 10 H 8 O 4) must follow"),
        geometry_line("a second resolution width of 1e38", resolution_line, "15 1e38",
                      " File demo.geo, line 6 (15 1e38): second resolution width 1e+38 cannot be "
                      "used (with the FWHM 15 keV it gives a width of inf keV at 2098 keV (channel "
                      "1024); the width must be a finite number of 0 keV or more inside the "
                      "spectrum)"),
        geometry_line("a transmission geometry on a substrate", angles_line, "0 16",
                      "Transmission geometry not consistent with substrate definition in STR "
                      "file: File demo.geo, line 9 (0 16) gives an exit angle of 16 degrees (a "
                      "detector behind the sample), and File demo.str, line 8 (s) makes molecule 2 "
                      "a substrate, which no particle crosses"),
        erda_case("an override roi line cut short", "erda.ovr",
                  bytes(erda_example / "erda.ovr") + "roi 100\n",
                  "ROIs wrong in readgeo file erda.ovr, line 6 (roi 100): it gives 1 value; a "
                  "region is a pair of its first and last channel (force may come first)"),
        erda_case("two override roi lines joined", "erda.ovr",
                  bytes(erda_example / "erda.ovr") + "roi 50 600roi 50 600\n",
                  " File erda.ovr, line 6: cannot read a number from \"600roi\" in the line \"roi "
                  "50 600roi 50 600\""),
        erda_case("an override roi line of 6 regions", "erda.ovr",
                  bytes(erda_example / "erda.ovr") + "roi 1 2 3 4 5 6 7 8 9 10 11 12\n",
                  "ROIs wrong in readgeo file erda.ovr, line 6 (roi 1 2 3 4 5 6 7 8 9 10 11 12): "
                  "it gives 6 regions; a geometry holds at most 5"),
        keyword("a cross-section file that is missing", "Au au.r33",
                " Non-Rutherford file au.r33 in demo.geo is missing: File demo.geo, line 13 (Au "
                "au.r33) names it, and no file of that name can be opened"),
        {"a NUL byte in the data file's name", "demo.spc", 0, nul_line + "\n",
         " Batch file demo.spc, line 1 (demo.dat^@x 10.0 demo demo): word 1 (demo.dat^@x), the "
         "data file's name, holds a NUL byte, which no file name can hold"},
        geometry_line("a solid angle of 1e38", solid_line, "1e38",
                      " Batch file demo.spc, geometry file demo.geo: the charge 10 times the solid "
                      "angle 1e+38 times the live-time correction 0.9836066 is not a finite number "
                      "(the charge is on line 1 of demo.spc, the solid angle on line 10 of demo.geo "
                      "(1e38))"),
        rough,
    });
}

// Head, override, keyword and structure lines that held a value no reader took, or lost one to
// a comma: each ends the run naming the line (a geometry type of no type runs as IBM and says so).
TEST(BadInputGeometryLines, ValuesNoReaderTakesAreNamed) {
    // Common ending of the missing-value messages. Under this rule "2000 , 20" holds two values,
    // but in "2000 , , 20" the second comma has no value before it, and in ",2.0 50.0" the first
    // has none.
    const std::string empty_value = " (blanks around one comma separate two values as one separator)";
    // Unlike the other cases of this test, this one is a notice and not a refusal: the unknown
    // letter is reported and the run goes on with the IBM geometry.
    BadInputCase type{"a geometry type of no type", "demo.geo", 7, "K",
                      " Geometry file demo.geo, line 7 (K): the geometry type K is none of I, C and G (IBM, "
                      "Cornell, general): the geometry is IBM"};
    // Success is expected here together with the message, so a run that stopped at the unknown
    // type would fail the case just as a silent one would.
    type.status = 0;
    // A surplus or joined value has to be named, not dropped: "2000 20 15" is reported for its
    // word 3, and the block joined into one line for its 6 words where 4 is the most. In
    // "roughness switch 4 -1" the 4 is the position of the switch and -1 its value.
    run_bad_input_cases({
        geometry_line("two commas in the energy line", energy_line, "2000 , , 20",
                      " File demo.geo, line 5 (2000 , , 20): a value is missing between two commas" + empty_value),
        geometry_line("a comma before the calibration", calibration_line, ",2.0 50.0",
                      " File demo.geo, line 11 (,2.0 50.0): a value is missing before the first comma" +
                          empty_value),
        geometry_line("a third number on the energy line", energy_line, "2000 20 15",
                      " File demo.geo, line 5 (2000 20 15): word 3 (15) is a number the beam-energy "
                      "line does not read (it holds the beam energy and its fit step)"),
        type,
        keyword("a multiple-scattering block joined into one line", "Au 500 1.5 0 0 0",
                " File demo.geo, line 13 (Au 500 1.5 0 0 0): the line matches no keyword, begins with the "
                "element or isotope Au and holds 6 words, where such a line holds 1 to 4: the element of a "
                "multiple-scattering block alone (its numbers on the next line), an element and its "
                "cross-section file, an ion, an element and a stopping factor, or an element and the three "
                "values of its plural-scattering correction"),
        erda_case("two commas in the override calibration", "erda.ovr",
                  bytes(erda_example / "erda.ovr") + "calib 2.0 ,, 50\n",
                  " File erda.ovr, line 6 (calib 2.0 ,, 50): a value is missing between two commas" + empty_value),
        {"a roughness switch of -1", "demo.str", 0,
         bytes(examples_folder / "demo.str") + "rough\n1 0 0 -1\n0 0\n1 0\n1 0\n",
         " File demo.str, line 10 (1 0 0 -1): roughness switch 4 -1 cannot be used (it must be 0 or 1: the "
         "surface roughness off or on)"},
    });
}

}  // namespace
}  // namespace vyk
