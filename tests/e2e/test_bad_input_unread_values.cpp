// Lines whose reader passes over some of what they hold, and messages that named the wrong
// thing, each in a copy of an example sample. A number a line does not read (a third depth, a
// fourth word after the beam energy's step, an angle step without its partner, a pair on the
// distribution keyword's line) is said once, naming the file, the line and the word, and the
// line is read as before; a line the run cannot do without in its form (a fitsc line of other
// words, a surface-roughness switch without its surface block, an R33 data line whose energy
// falls) ends the run naming it. Each message names the line and the word it is about.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bad_input_table.hpp"
#include "example_cases.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::BadInputCase;
using testing::bytes;
using testing::examples_folder;
using testing::run_bad_input_cases;
using testing::with_line;

// The example's geometry: line 5 the beam energy, 6 the resolution, 9 the angles, 10 the solid
// angle, 13 its first keyword line. Its structure: line 4 the depth limits of gold.
constexpr int energy_line = 5, resolution_line = 6, angles_line = 9, solid_line = 10, keyword_line = 13;

BadInputCase geometry_line(const char* what, int line, const std::string& text, std::string message,
                           int status = 1) {
    BadInputCase c{what, "demo.geo", line, text, std::move(message)};
    c.status = status;
    return c;
}

// A keyword line put before the example's first one.
BadInputCase keyword(const char* what, const std::string& lines, std::string message, int status = 1) {
    return geometry_line(what, keyword_line, lines + "\nflagvar_co off", std::move(message), status);
}

// The example's structure with `tail` after its molecules.
BadInputCase structure_tail(const char* what, const std::string& tail, std::string message) {
    return {what, "demo.str", 0, bytes(examples_folder / "demo.str") + tail, std::move(message)};
}

// The case of another example folder: `file` holding `text`, the folder's other files beside it.
BadInputCase folder_case(const char* folder, const char* what, const char* file, const std::string& text,
                         std::string message, std::vector<std::string> args, int status) {
    BadInputCase c{what, file, 0, text, std::move(message)};
    c.args = std::move(args);
    c.status = status;
    for (const auto& e : fs::directory_iterator(examples_folder / folder))
        if (e.is_regular_file() && e.path().filename() != file)
            c.extra.emplace_back(e.path().filename().string(), bytes(e.path()));
    return c;
}

// The PIXE example with its calibration line (the efficiency file and the relative error) `line`.
BadInputCase pixe_calibration(const char* what, const std::string& line, std::string message) {
    std::string geo = bytes(examples_folder / "pixe" / "pix.geo");
    geo.replace(geo.find("sibe.eff 0.02\n"), 13, line);
    return folder_case("pixe", what, "pix.geo", geo, std::move(message),
                       {"pix.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"}, 0);
}

// A small R33 file of ratios to Rutherford for silicon, its Zeds line and data lines given; the
// example's geometry names it for silicon.
BadInputCase r33_case(const char* what, const std::string& zeds, const std::string& data, std::string message) {
    BadInputCase c{what, "demo.geo", keyword_line, "Si si.r33\nflagvar_co off", std::move(message)};
    c.extra = {{"si.r33", "Comment: ratios to Rutherford\nSource: test\nReaction: 28Si(a,a)28Si\n"
                          "Masses: 4.000, 28.000, 4.000, 28.000\n" + zeds +
                              "\nQvalue: 0.0, 0.0, 0.0, 0.0, 0.0\nDistribution: Angle\nTheta: 165.0\n"
                              "Units: rr\nData:\n" + data + "EndData:\n"}};
    return c;
}

// Numbers a line holds beyond what its form reads are said, and the line is read as before.
TEST(BadInputUnreadValues, NumbersALineDoesNotReadAreSaid) {
    const std::string distribution_structure =
        "10 0\n2\nAu\n0 0\n0 0\nSi\n0 0\ns\nrough\n1 0 0 0\n0 0\n0 0\n0 0\n";
    BadInputCase distribution{
        "a pair on the distribution keyword's line", "vyk.prf", 0, "2\n100 1 0 d.txt 0\n100000 0 1 0 0\n",
        " File d.txt, line 2 (distribution -30 0.2): word 2 (-30) is a number the distribution line does "
        "not read (it holds its keyword alone: its values begin on the next line)"};
    distribution.extra = {{"demo.str", distribution_structure},
                          {"d.txt", "mode n\ndistribution -30 0.2\n-20 1\n0 1\n20 1\n"}};
    distribution.status = 0;
    BadInputCase depth{"a third number on a depth-range line", "demo.str", 4, "0 0.5 200",
                       " File demo.str, line 4 (0 0.5 200): word 3 (200) is a number the depth-range line "
                       "does not read (it holds the smallest and the largest depth of molecule 1)"};
    depth.status = 0;
    run_bad_input_cases({
        depth,
        distribution,
        geometry_line("a number in the note after the beam energy", energy_line, "2000 20 keV 15",
                      " File demo.geo, line 5 (2000 20 keV 15): word 4 (15) is a number the beam-energy line "
                      "does not read (it holds the beam energy and its fit step)",
                      0),
        geometry_line("a fifth number on the resolution line", resolution_line, "15 0 0 0 15",
                      " File demo.geo, line 6 (15 0 0 0 15): word 5 (15) is a number the resolution line "
                      "does not read (it holds the FWHM, the second width, and the fit steps of the two)",
                      0),
        geometry_line("an alpha step without the theta step", angles_line, "5 165 1",
                      " File demo.geo, line 9 (5 165 1): word 3 (1) is a number the angles line does not "
                      "read (it holds alpha and theta, and after them their two fit steps, alpha's and "
                      "theta's, read only together: a step not wanted is written 0)",
                      0),
        geometry_line("a second number on the solid-angle line", solid_line, "1.0 2",
                      " File demo.geo, line 10 (1.0 2): word 2 (2) is a number the solid-angle line does "
                      "not read (it holds the solid angle)",
                      0),
        pixe_calibration("a number in the note after the relative error", "sibe.eff 0.02 with 3 mm\n",
                         " File pix.geo, line 21 (sibe.eff 0.02 with 3 mm): word 4 (3) is a number the "
                         "efficiency-file line does not read (it holds the efficiency file and the relative "
                         "error of the line areas)"),
    });
}

// A number after a word of a head line's note is no step: it frees nothing and is said; a
// number right after the values of a structure line, and a step given alone on an override
// file's angles line, are said as the head's are.
TEST(BadInputUnreadValues, NumbersAfterANoteWordOrPastTheValuesAreSaid) {
    const std::string angles_holds =
        "(it holds alpha and theta, and after them their two fit steps, alpha's and theta's, read only together: a "
        "step not wanted is written 0)";
    BadInputCase first_line{"a third number on the structure's first line", "demo.str", 1, "10 0 500",
                            " File demo.str, line 1 (10 0 500): word 3 (500) is a number the thickness-limit line "
                            "does not read (it holds the smallest and the largest thickness of a layer)"};
    first_line.status = 0;
    BadInputCase concentration{
        "a third number on a concentration line", "demo.str", 5, "0 0 0.5",
        " File demo.str, line 5 (0 0 0.5): word 3 (0.5) is a number the concentration-range line does not read (it "
        "holds the smallest and the largest concentration of molecule 1, and after them d where they apply only "
        "in the layers that hold it)"};
    concentration.status = 0;
    const fs::path erda = examples_folder / "erda";
    run_bad_input_cases({
        geometry_line("a number after a note word on the angles line", angles_line, "0 165 IBM, 2 detectors",
                      " File demo.geo, line 9 (0 165 IBM, 2 detectors): word 4 (2) is a number the angles line "
                      "does not read " + angles_holds,
                      0),
        geometry_line("a number after a note word on the resolution line", resolution_line, "15 0 FWHM 15 keV",
                      " File demo.geo, line 6 (15 0 FWHM 15 keV): word 4 (15) is a number the resolution line "
                      "does not read (it holds the FWHM, the second width, and the fit steps of the two)",
                      0),
        first_line,
        concentration,
        folder_case("erda", "a step alone on an override file's angles line", "erda.ovr",
                    bytes(erda / "erda.ovr") + "angles 75 30 75 1\n",
                    " File erda.ovr, line 6 (angles 75 30 75 1): word 5 (1) is a number the angles line does not "
                    "read (it holds alpha, theta and beta, and after them their three fit steps, alpha's, theta's "
                    "and beta's, read only all three together: a step not wanted is written 0)",
                    {"erda.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"}, 0),
    });
}

// A note word is a number only where the value reader takes it as a finite number: in the
// forms it reads (1d3, 1+3, 2024-12) it is one, and the message gives the value it reads as;
// nan, Inf, Infinity and nan(x) are words of the note, on every line that says numbers.
TEST(BadInputUnreadValues, ANoteWordIsANumberWhereTheValueReaderTakesItAsOne) {
    run_bad_input_cases({
        geometry_line("1d3 in the note of the beam-energy line", energy_line, "2000 20 keV 1d3",
                      " File demo.geo, line 5 (2000 20 keV 1d3): word 4 (1d3, which reads as 1000) is a number the "
                      "beam-energy line does not read (it holds the beam energy and its fit step)",
                      0),
        geometry_line("2024-12 in the note of the beam-energy line", energy_line, "2000 20 run 2024-12",
                      " File demo.geo, line 5 (2000 20 run 2024-12): word 4 (2024-12, which reads as 2.024e-09) is "
                      "a number the beam-energy line does not read (it holds the beam energy and its fit step)",
                      0),
        geometry_line("1+3 on the solid-angle line", solid_line, "1.0 1+3",
                      " File demo.geo, line 10 (1.0 1+3): word 2 (1+3, which reads as 1000) is a number the "
                      "solid-angle line does not read (it holds the solid angle)",
                      0),
    });
    struct Quiet {
        const char* file;
        int line;
        const char* text;
    };
    for (const Quiet& q : {Quiet{"demo.geo", energy_line, "2000 20 keV nan"}, Quiet{"demo.geo", energy_line, "2000 20 Inf"},
                           Quiet{"demo.geo", energy_line, "2000 20 keV Infinity"},
                           Quiet{"demo.geo", energy_line, "2000 20 keV nan(x)"},
                           Quiet{"demo.geo", resolution_line, "15 0 0 0 -inf"},
                           Quiet{"demo.geo", solid_line, "1.0 NaN"}, Quiet{"demo.str", 4, "0 0 nan"}}) {
        SCOPED_TRACE(q.text);
        testing::ScratchFolder run{false, "vyk_e2e_badinput"};
        testing::copy_example(run.path());
        run.write(q.file, with_line(examples_folder / q.file, q.line, q.text));
        const testing::Outcome r = testing::run_vyk(run.path(), testing::simulate_args);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_FALSE(r.has("is a number the")) << r.output;
    }
    // After a PIXE line's relative error, where a further number ends the run.
    const BadInputCase pixe = pixe_calibration("nan after the relative error", "sibe.eff 0.02 nan\n", "");
    testing::ScratchFolder run{false, "vyk_e2e_badinput"};
    run.write(pixe.file, pixe.text);
    for (const auto& [name, text] : pixe.extra) run.write(name, text);
    const testing::Outcome r = testing::run_vyk(run.path(), pixe.args);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(r.has("further number")) << r.output;
}

// The guide's structure block runs as printed: the numbers inside its notes are the notes'.
TEST(BadInputUnreadValues, TheGuidesStructureBlockRunsWithoutAWord) {
    const std::string block = testing::guide_structure_block(true);
    ASSERT_NE(block.find("molecule 1"), std::string::npos) << block;
    testing::ScratchFolder run{false, "vyk_e2e_badinput"};
    testing::copy_example(run.path());
    run.write("demo.str", block);
    const testing::Outcome r = testing::run_vyk(run.path(), testing::simulate_args);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(r.has("does not read")) << r.output;
}

// Lines that were passed over, or read into a wrong value, end the run naming them.
TEST(BadInputUnreadValues, LinesTheRunCannotReadInTheirFormEndIt) {
    const std::string surface_values =
        ": the roughness sigma and d (nm), each with its fit switch, then the first and the last layer it covers, "
        "all above 0 (or set switch 4 to 0)";
    run_bad_input_cases({
        keyword("a fitsc line of four words", "fitsc curve.dat x1 c.dat",
                " File demo.geo, line 13 (fitsc curve.dat x1 c.dat): the fitsc line holds 3 words after its "
                "keyword fitsc, where it takes two and nothing after them, not even a note: the "
                "stopping-curve file and the file of the 8 starting coefficients (fitsc CURVE "
                "COEFFICIENTS)"),
        r33_case("an R33 data line whose energy falls", "Zeds: 2, 14, 2, 14",
                 "500 0 1 0\n1000 0 1 0\n0.0 3028.0 0.0 6.111 0.0\n3500 0 1 0\n",
                 " File si.r33, line 13 (0.0 3028.0 0.0 6.111 0.0): R33 energy 0.0 cannot be used (it is below "
                 "1000, the R33 energy of the point before it: the points of the R33 data ascend in R33 energy)"),
        structure_tail("a surface-roughness switch without a surface block", "rough\n0 0 0 1\n0 0\n1 0\n1 0\n",
                       " File demo.str, line 10 (0 0 0 1): roughness switch 4 is 1, the surface roughness on, but the "
                       "file has no surface block, which gives the correction its values" + surface_values),
        structure_tail("a surface-roughness switch and a surface block of zeros",
                       "rough\n0 0 0 1\n0 0\n1 0\n1 0\nsurface\n0 0\n0 0\n0 0\n",
                       " File demo.str, line 10 (0 0 0 1): roughness switch 4 is 1, the surface roughness on, but the "
                       "surface block of line 14 leaves the correction off (a value of 0 or less)" + surface_values),
    });
}

// The override line is told in any letter case by the pre-scans as by the head reader.
TEST(BadInputUnreadValues, AnOverrideLineInAnyLetterCaseIsOne) {
    const fs::path erda = examples_folder / "erda";
    run_bad_input_cases({
        folder_case("erda", "a ReadGeo line", "erda.geo", with_line(erda / "erda.geo", 1, "ReadGeo erda.ovr"), "",
                    {"erda.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"}, 0),
    });
}

// Messages name the line and the word they are about.
TEST(BadInputUnreadValues, MessagesNameTheLineAndTheWord) {
    std::vector<std::string> no_convolution = testing::simulate_args;
    no_convolution[3] = "0";
    BadInputCase wdep = keyword("a wdep line without the convolution", "wdep depth.inp",
                                " File demo.geo, line 13 (wdep depth.inp): the line is not read, since the convolution "
                                "with the detector resolution is off (argument 4 of the command line, or entry 19 of "
                                "vyk.tcn, is 0): no depth resolution is used",
                                0);
    wdep.args = no_convolution;
    BadInputCase short_depth = keyword("a DEPTH file shorter than its header", "dept Au au.dep",
                                       " DEPTH file au.dep               given in input file demo.geo             ends "
                                       "after line 2, inside its six header lines (the rows begin on line 7)");
    short_depth.extra = {{"au.dep", "DEPTH result\nfor gold\n"}};
    // The example's 1024 counts and two more, one a line (format 35): the geometry asks for 1024.
    std::string column;
    {
        std::istringstream in(bytes(examples_folder / "demo.dat"));
        for (std::string w; in >> w;) column += w + "\n";
        column += "5\n5\n";
    }
    BadInputCase counted{"a format-35 file of more channels than the geometry asks", "demo.geo", 1, "35 1024",
                         " Geometry demo.geo gives 1024 channels: 1024 channels are used, not the 1026 that the "
                         "data file holds"};
    counted.extra = {{"demo.dat", column}};
    counted.status = 0;
    run_bad_input_cases({
        counted,
        keyword("a Bohr factor that is no number", "bohr x",
                " File demo.geo, line 13 (bohr x): the word x is not a number, the straggling factor the bohr line "
                "gives (bohr FACTOR)"),
        keyword("an element block of an element not in the sample", "I",
                " File demo.geo, line 13 (I): I is no element of the sample, so the multiple-scattering block it "
                "begins is passed over; the next line is read as a keyword line of its own",
                0),
        structure_tail("a roughness switch that is no whole number", "rough\n1.0 0 0 0\n0 0\n1 0\n1 0\n",
                       " File demo.str, line 10 (1.0 0 0 0): the word 1.0 is not a whole number, as each of the four "
                       "roughness switches is (0, 1, 4 or 6; 0 or 1; 0, 1 or 5; 0 or 1)"),
        r33_case("an R33 Zeds line of two numbers", "Zeds: 2, 14", "500 0 1 0\n1000 0 1 0\n",
                 " File si.r33, line 5 (Zeds: 2, 14): the numbers after zeds: in the R33 file cannot be read (the "
                 "line must give four numbers after its keyword)"),
        wdep,
        short_depth,
    });
}

// A DEPTH file's header line of column labels is text, whatever numbers follow it: the run
// takes the rows after the six header lines and says nothing of the header, before rows whose
// depths grow and before rows whose depths (beam energies) fall, as in a DEPTH result.
TEST(BadInputUnreadValues, AHeaderLineOfColumnLabelsIsNoJoinedRow) {
    for (const char* rows : {"0 0 10 0 20\n0 0 12 500 25\n0 0 14 1000 30\n",
                             "0 0 100 2000 10\n0 0 300 1990 20\n0 0 500 1970 30\n"}) {
        SCOPED_TRACE(rows);
        testing::ScratchFolder run{false, "vyk_e2e_depthheader"};
        testing::copy_example(run.path());
        run.write("demo.geo", with_line(examples_folder / "demo.geo", keyword_line, "dept Au au.dep\nflagvar_co off"));
        run.write("au.dep", std::string("DEPTH result\nfor gold\nh3\nh4\nh5\ncolumns 1 2 3 4 5\n") + rows);
        const testing::Outcome r = testing::run_vyk(run.path(), testing::simulate_args);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_FALSE(r.has("header line")) << r.output;
    }
}

// The sixth header line joined to the first row: the numbers that end it form a row whose
// depth lies below the next line's, which column labels do not; said, naming the line.
TEST(BadInputUnreadValues, AHeaderLineJoinedToTheFirstRowIsSaid) {
    BadInputCase joined = keyword("the sixth header line joined to the first row", "dept Au au.dep",
                                  " DEPTH file au.dep: header line 6 (x x res depth fwhm 0 0 10 0 20) ends in the "
                                  "numbers of a row, 0 0 10 0 20, whose depth 0 lies below the depth 500 of the line "
                                  "after it (0 0 12 500 25): a header line and a row joined, whose row is not read; "
                                  "the six first lines of the file are its header, and its rows are read from line 7",
                                  0);
    joined.extra = {{"au.dep", "DEPTH result\nfor gold\nh3\nh4\nh5\nx x res depth fwhm 0 0 10 0 20\n0 0 12 500 25\n"
                               "0 0 14 1000 30\n"}};
    // Rows whose depths, beam energies, fall row by row, as a DEPTH result writes them.
    BadInputCase falling = keyword("the sixth header line joined to the first of falling rows", "dept Au au.dep",
                                   " DEPTH file au.dep: header line 6 (x x res depth fwhm 0 0 100 2000 10) ends in "
                                   "the numbers of a row, 0 0 100 2000 10, whose depth 2000 lies above the depth 1990 "
                                   "of the line after it (0 0 300 1990 20): a header line and a row joined, whose row "
                                   "is not read; the six first lines of the file are its header, and its rows are "
                                   "read from line 7",
                                   0);
    falling.extra = {{"au.dep", "DEPTH result\nfor gold\nh3\nh4\nh5\nx x res depth fwhm 0 0 100 2000 10\n"
                                "0 0 300 1990 20\n0 0 500 1970 30\n"}};
    run_bad_input_cases({joined, falling});
}

}  // namespace
}  // namespace vyk
