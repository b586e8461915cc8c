// Common mistakes in the example's input files: the run ends with status 1 and a message that
// says what is wrong, naming the file, the line and the word or value, before anything else is
// asked or computed.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bad_input_table.hpp"

namespace vyk {
namespace {

using testing::run_bad_input_cases;
using testing::simulate_args;

std::vector<std::string> with_batch(const std::string& name) {
    std::vector<std::string> a = simulate_args;
    a[0] = name;
    return a;
}

TEST(BadInputMessages, CommonMistakesNameTheFileTheLineAndTheWord) {
    run_bad_input_cases({
        // Batch list.
        {"a batch list that does not exist", "demo.spc", 1, "demo.dat 10.0 demo demo",
         " Batch file nothere.spc does not exist", with_batch("nothere.spc")},
        {"a sample line without its structure", "demo.spc", 1, "demo.dat 10.0 demo",
         " Batch file demo.spc, line 1: demo.dat 10.0 demo"},
        {"a sample line without its charge", "demo.spc", 1, "demo.dat demo demo",
         " Batch file demo.spc, line 1: demo.dat demo demo"},
        {"a geometry named with its extension", "demo.spc", 1, "demo.dat 10.0 demo.geo demo",
         " Batch file demo.spc, line 1 (demo.dat 10.0 demo.geo demo): word 3 (demo.geo) must be "
         "the geometry file's name without its extension .geo and without \".\""},
        {"a further spectrum's geometry named with its extension", "demo.spc", 0,
         "demo.dat 10.0 demo demo\ndemo.dat 10.0 demo.geo\n",
         " Batch file demo.spc, line 2 (demo.dat 10.0 demo.geo): word 3 (demo.geo) must be the "
         "geometry file's name without its extension .geo and without \".\""},
        {"a structure named with its extension", "demo.spc", 1, "demo.dat 10.0 demo demo.str",
         " Batch file demo.spc, line 1 (demo.dat 10.0 demo demo.str): word 4 (demo.str) must be "
         "the structure file's name without its extension .str and without \".\""},
        // Structure file.
        {"a structure file that does not exist", "demo.spc", 1, "demo.dat 10.0 demo demx",
         " Structure file demx.str does not exist (named on line 1 of demo.spc)"},
        {"an element typo", "demo.str", 3, "Ua",
         " Element name Ua in line 3 of demo.str is not an element (nor an isotope such as 28Si, "
         "D or T)"},
        {"a molecule amount that is not a number", "demo.str", 3, "Au nan",
         " File demo.str, line 3 (Au nan): the number nan cannot be used (it must be a finite "
         "number)"},
        {"a molecule amount that is a word", "demo.str", 3, "Au x Si 1",
         "Molecule composition wrong in a structure file: file demo.str, line 3 (Au x Si 1)"},
        {"a molecule count beyond the file", "demo.str", 2, "x",
         " Structure file demo.str, line 2 (x): the values of the line cannot be read"},
        // Geometry file: a head word that is no number ends the run naming its line and word,
        // the first line (which no comment may stand before) as any other.
        {"a geometry file that does not exist", "demo.spc", 1, "demo.dat 10.0 demx demo",
         " Geometry file demx.geo does not exist"},
        {"a channel count of 100.5", "demo.geo", 1, "4 100.5",
         " Geometry file demo.geo, line 1 (4 100.5): word 2 (100.5) is not a number this line "
         "can take (it is the data-format line of the head, which no comment line may stand "
         "before)"},
        {"a data format of 3000000000", "demo.geo", 1, "3000000000 1024",
         " Geometry file demo.geo, line 1 (3000000000 1024): word 1 (3000000000) is not a number "
         "this line can take (it is the data-format line of the head, which no comment line may "
         "stand before)"},
        {"a comment as the first line", "demo.geo", 1, "\\ format 4",
         " Geometry file demo.geo, line 1 (\\ format 4): word 1 (\\) is not a number this line "
         "can take (it is the data-format line of the head, which no comment line may stand "
         "before)"},
        {"a misspelt data format", "demo.geo", 1, "4x 1024",
         " Geometry file demo.geo, line 1 (4x 1024): word 1 (4x) is not a number this line can "
         "take (it is the data-format line of the head, which no comment line may stand before)"},
        {"a region end of nan", "demo.geo", 3, "100 nan",
         " Geometry file demo.geo, line 3 (100 nan): word 2 (nan) is not a number this line can "
         "take (it is the region-of-interest line of the head)"},
        {"a beam energy with its unit", "demo.geo", 5, "2 MeV",
         " Geometry file demo.geo, line 5 (2 MeV): word 2 (MeV) is not a number this line can "
         "take (it is the beam-energy line of the head)"},
        // Profile file: its layer count and its lines must agree.
        {"a profile counting 1 layer of 2", "vyk.prf", 1, "1",
         " Error while reading prf file vyk.prf: its first line gives 1 layer, but line 3 "
         "(100000 0 1) holds one more: give the count of the layers the file lists"},
        {"a profile counting 3 layers of 2", "vyk.prf", 1, "3",
         " File vyk.prf: the file ends after line 3, before layer 3 of the 3 its first line counts"},
        {"a layer value that is a word", "vyk.prf", 2, "100 one 0",
         " File vyk.prf, line 2 (100 one 0): layer 1 concentration of molecule 1 one cannot be used (it "
         "must be a finite number of 0 or more)"},
        // Override file: a value it gives is named with it.
        {"a resolution from the override file that is not real", "demo.geo", 0,
         "readgeo over.rg\n" + testing::bytes(testing::examples_folder / "demo.geo"),
         " File over.rg, line 1 (fwhm 15 -5): second resolution width -5 cannot be used (with "
         "the FWHM 15 keV it gives a width of -10475 keV at 2098 keV (channel 1024); the width "
         "must be 0 keV or more inside the spectrum)",
         simulate_args, {{"over.rg", "fwhm 15 -5\n"}}},
    });
}

// Messages that named another file or line than the one at fault, or that a byte cut short:
// each names the file, the line and the word at fault.
TEST(BadInputMessages, MessagesNameWhatIsAtFault) {
    using testing::BadInputCase;
    const std::string geo = testing::bytes(testing::examples_folder / "demo.geo");
    const std::string spc = testing::bytes(testing::examples_folder / "demo.spc");
    std::vector<std::string> front_end = simulate_args;
    front_end[7] = "f";  // front-end mode: the fitted files of an earlier run are copied
    // The example's geometry without line n (1-based).
    auto without_line = [&](int n) {
        std::istringstream in(geo);
        std::string out, l;
        for (int k = 1; std::getline(in, l); ++k)
            if (k != n) out += l + "\n";
        return out;
    };
    // The example's structure with a sphere inclusion of molecule 1 as its last entry, whose
    // size line (line 11) gives its radius only.
    const std::string cut_sphere = "10 0\n3\nAu\n0 0\n0 0\nSi\n0 0\ns\nsphere\n1\n50\n0 0\n0 0\n";
    run_bad_input_cases({
        {"front-end mode without the fitted geometry of an earlier run", "demo.spx", 0, spc,
         " Problem in geo file demg0101.geo number  1 of sample  1: the file does not exist "
         "(front-end mode, argument 8 f, copies the fitted geometry of an earlier run from it; a "
         "fit run of demo.spc writes it)",
         front_end},
        // A NUL byte in a word: the word and the line are shown whole, the byte as ^@.
        {"a NUL byte inside a word", "demo.geo", 5, std::string("2000 2x\0y 20", 12),
         " Geometry file demo.geo, line 5 (2000 2x^@y 20): word 2 (2x^@y) is not a number this "
         "line can take (it is the beam-energy line of the head)"},
        {"a sphere size line cut short", "demo.str", 0, cut_sphere,
         " Structure file demo.str, line 11 (50): the sphere's size line holds 1 of its 2 values "
         "(radius and organisation factor), so the lines after it were read for the values it "
         "lacks, and the file ends after line 13, before the lines the structure needs"},
        {"a sphere size line cut short at the end of the file", "demo.str", 0,
         "10 0\n3\nAu\n0 0\n0 0\nSi\n0 0\ns\nsphere\n1\n50\n",
         " Structure file demo.str, line 11 (50): the sphere's size line holds 1 of its 2 values "
         "(radius and organisation factor), and the file ends after it"},
        {"a cylinder size line cut short", "demo.str", 0,
         "10 0\n3\nAu\n0 0\n0 0\nSi\n0 0\ns\ncylinder\n1\n50 20\n0 0\n",
         " Structure file demo.str, line 11 (50 20): the cylinder's size line holds 2 of its 3 "
         "values (radius, height and organisation factor), so the lines after it were read for "
         "the values it lacks, and the file ends after line 12, before the lines the structure "
         "needs"},
        // A head line missing: the lines after it are read one role too early, and the message
        // names the missing line.
        {"a geometry head without its beam-energy line", "demo.geo", 0, without_line(5),
         " Geometry file demo.geo, line 6 (I): word 1 (I) is not a number this line can take (it "
         "is the resolution line of the head); the head seems to lack its beam-energy line or its "
         "resolution line: line 6 (I), read as its resolution line, has the form of its "
         "geometry-type line, which follows them (line 5 (15 0) was read as its beam-energy line)"},
        {"a geometry head without its resolution line", "demo.geo", 0, without_line(6),
         " Geometry file demo.geo, line 6 (I): word 1 (I) is not a number this line can take (it "
         "is the resolution line of the head); the head seems to lack its beam-energy line or its "
         "resolution line: line 6 (I), read as its resolution line, has the form of its "
         "geometry-type line, which follows them (line 5 (2000 20) was read as its beam-energy "
         "line)"},
        {"a geometry head without its geometry-type line", "demo.geo", 0, without_line(7),
         " Geometry demo.geo, line 9 (1.0): Something wrong with angles; the head seems to lack "
         "its geometry-type line: line 8 (0 165), read as its geometry-type line, has the form of "
         "its angles line, which follows it"},
        {"a geometry head without its solid-angle line", "demo.geo", 0, without_line(10),
         " File demo.geo, line 12: cannot read a number from \"flagvar_co\" in the line "
         "\"flagvar_co off\"; the head seems to lack its solid-angle line: line 10 (2.0 50.0), "
         "read as its solid-angle line, has the form of its calibration line, which follows it"},
        {"a geometry head of nine lines without its solid-angle line", "demo.geo", 0,
         "4 1024\n100 1000\n4He 4He\n2000 20\n15 0\nI\n0 165\n2.0 50.0\n",
         " Problem with geometry file demo.geo             number  1 of sample  1: the file ends "
         "after line 8 inside its head, which lacks a line; the head seems to lack its "
         "solid-angle line: line 8 (2.0 50.0), read as its solid-angle line, has the form of its "
         "calibration line, which follows it"},
        // The screening keyword and a decimal comma in the profile.
        {"a screening option that is no option", "demo.geo", 13, "scre x\nflagvar_co off",
         " File demo.geo, line 13 (scre x): Something wrong with a screening option: word 2 (x) "
         "begins with no option; the word after scre must begin with a (Andersen), e (L'Ecuyer), "
         "n (none), u (universal), m (Moliere), l (Lenz-Jensen) or b (Bohr)"},
        {"a layer thickness with a decimal comma", "vyk.prf", 2, "100,5 1 0",
         " File vyk.prf, line 2 (100,5 1 0): the word 100,5 holds a comma between two digits, "
         "which would cut the number at the comma: the decimal sign is a point (a comma followed "
         "by a blank separates values)"},
    });
}

// In front-end mode the fitted geometry is written anew before the fitted structure is
// copied: a missing fitted structure is named as the geometry is.
TEST(BadInputMessages, FrontEndModeNamesTheMissingFittedStructure) {
    testing::ScratchFolder run{false, "vyk_e2e_messages"};
    testing::copy_example(run.path());
    run.write("demo.spx", testing::bytes(testing::examples_folder / "demo.spc"));
    run.write("demg0101.geo", testing::bytes(testing::examples_folder / "demo.geo"));
    std::vector<std::string> front_end = simulate_args;
    front_end[7] = "f";
    const testing::Outcome r = testing::run_vyk(run.path(), front_end);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(r.has_line(" Problem in str file dems01.str of sample  1: the file does not exist (front-end "
                           "mode, argument 8 f, copies the fitted structure of an earlier run from it; a fit "
                           "run of demo.spc writes it)"))
        << r.output;
}

// The further spectra of a sample are listed under the first one's name, right after it, in a
// simulation and in a fit, with a link marker where the batch gives a link.
TEST(ScreenMessages, FurtherSpectraStandUnderTheFirst) {
    for (const char* option : {"0", "x"}) {
        SCOPED_TRACE(option);
        testing::ScratchFolder run{false, "vyk_e2e_screen"};
        testing::copy_example(run.path());
        run.write("b2.dat", testing::bytes(testing::examples_folder / "demo.dat"));
        run.write("demo.spc", "demo.dat 10.0 demo demo\nb2.dat 10.0 demo\n");
        std::vector<std::string> args = simulate_args;
        args[1] = option;
        const testing::Outcome r = testing::run_vyk(run.path(), args);
        ASSERT_EQ(r.status, 0) << r.output;
        std::istringstream in(r.output);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        std::size_t first = 0;
        while (first < lines.size() && lines[first].rfind(" Initialising parameters sample ", 0) != 0) ++first;
        ASSERT_LT(first + 1, lines.size()) << r.output;
        const std::size_t column = lines[first].find("demo.dat");
        ASSERT_NE(column, std::string::npos) << lines[first];
        const std::string& next = lines[first + 1];
        EXPECT_EQ(next.find_first_not_of(' '), column) << r.output;
        EXPECT_EQ(std::string(next.substr(column, 6)), "b2.dat") << r.output;
        // Nowhere else a line of the name alone.
        for (std::size_t k = 0; k < lines.size(); ++k) {
            std::string words = lines[k];
            std::erase(words, ' ');
            if (k != first + 1) {
                EXPECT_NE(words, "b2.dat") << "line " << k + 1 << "\n" << r.output;
            }
        }
    }
}

// An override file named but not there overrides nothing, and the run says so.
TEST(BadInputMessages, AMissingOverrideFileIsSaid) {
    testing::BadInputCase c{"an override file that does not exist", "demo.geo", 0,
                            "readgeo over.rg\n" + testing::bytes(testing::examples_folder / "demo.geo"),
                            " Readgeo file over.rg named in demo.geo does not exist: nothing of "
                            "the geometry is overridden",
                            simulate_args};
    c.status = 0;
    run_bad_input_cases({c});
}

// What the README says of the command line and the data file holds as written.
TEST(BadInputMessages, ReadmeStatementsHold) {
    std::vector<std::string> compressed = simulate_args;
    compressed[2] = "3";
    run_bad_input_cases({
        // The geometry's channel count holds over argument 3, and the screen says which is used.
        {"a channel count in the geometry and argument 3", "demo.geo", 1, "4 1024",
         " Geometry demo.geo gives 1024 channels: 1024 channels are used, not the 512 of the "
         "compression argument",
         compressed, {}, 120, 0},
        // No live and real time in a format-4 file: the run says so and goes on.
        {"live and real time 0 0", "demo.dat", 1, "0 0 991 1149 1219 1262 1362 1325",
         " File demo.dat                       has a problem with real/livetime", simulate_args,
         {}, 120, 0},
    });
}

// A folder where the profile file should be is named as such; nothing is created in its place.
TEST(BadInputMessages, ProfileFileThatIsAFolder) {
    testing::ScratchFolder run{false, "vyk_e2e_messages"};
    testing::copy_example(run.path());
    std::filesystem::remove(run.path() / "vyk.prf");
    std::filesystem::create_directory(run.path() / "vyk.prf");
    const testing::Outcome r = testing::run_vyk(run.path(), simulate_args);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(r.has_line(" Profile file vyk.prf is a folder, not a file")) << r.output;
    EXPECT_FALSE(r.has("created by VYK")) << r.output;
    EXPECT_TRUE(std::filesystem::is_directory(run.path() / "vyk.prf"));
}

// The screen says what the run did, each thing once: the files that hold the simulated
// spectra, a correction of a geometry's channel count, a sample the selection leaves out (with
// the reason), and the one rule on automatic layering that a very thin layer brings.
TEST(ScreenMessages, EachSaysWhatTheRunDidOnce) {
    namespace fs = std::filesystem;
    std::vector<std::string> compressed = simulate_args;
    compressed[2] = "3";
    std::vector<std::string> by_order = simulate_args;
    by_order[7] = "y";  // the samples of vyk.ord
    std::string hundred_samples, ninety_nine_zeros;
    for (int s = 1; s <= 100; ++s) hundred_samples += "demo.dat 10.0 demo demo\n";
    for (int s = 1; s <= 99; ++s) ninety_nine_zeros += "0\n";
    const std::string thin_layer =
        " Very thin layer in vyk.prf: the automatic layering it would turn on is disabled in this "
        "version, so the geometries without AUTOL OFF do not use it";
    struct Line {
        std::string text;  // a whole line, or a part of one (count 0)
        int count;
    };
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> args;
        std::vector<Line> lines;
    };
    const Case cases[] = {
        {"the files of the simulated spectra", {}, simulate_args,
         {{" Simulated spectra in demf0101.dat", 1}, {"bFxy", 0}}},
        {"a channel count corrected", {}, compressed,
         {{" Geometry demo.geo gives 1024 channels: 1024 channels are used, not the 512 of the "
           "compression argument",
           1}}},
        {"a sample whose flag in vyk.ord is 0",
         {{"demo.spc", "demo.dat 10.0 demo demo\ndemo.dat 10.0 demo demo\n"}, {"vyk.ord", "1\n0\n"}},
         by_order,
         {{" Sample    2 out of    2 is not simulated: vyk.ord gives it the flag 0 (1 selects a "
           "sample)",
           1},
          {" Simulating sample    1 out of    2", 1},
          {"Simulating sample    2", 0},
          {" Simulated spectra in demf0101.dat", 1}}},
        {"sample 100, which vyk.ord does not list",
         {{"demo.spc", hundred_samples}, {"vyk.ord", ninety_nine_zeros}},
         by_order,
         {{" Sample  100 out of  100 is not simulated: vyk.ord has no line for it, and the samples "
           "vyk.ord does not list are selected up to the 99th only",
           1},
          {"Simulating sample", 0},
          {" No spectrum was simulated: no sample of the batch was selected", 1}}},
        {"a very thin layer", {{"vyk.prf", "2\n0.05 1 0\n100000 0 1\n"}}, simulate_args,
         {{thin_layer, 1}, {"AUTOL option ON", 0}, {"autolayer command disabled", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::ScratchFolder run{false, "vyk_e2e_screen"};
        testing::copy_example(run.path());
        for (const auto& [name, text] : c.files) run.write(name, text);
        const testing::Outcome r = testing::run_vyk(run.path(), c.args);
        EXPECT_EQ(r.status, 0) << r.output;
        for (const Line& l : c.lines) {
            int n = 0;
            if (l.count == 0) {
                n = r.has(l.text) ? 1 : 0;
            } else {
                std::istringstream in(r.output);
                for (std::string line; std::getline(in, line);) n += line == l.text;
            }
            EXPECT_EQ(n, l.count) << l.text << "\n" << r.output;
        }
        EXPECT_EQ(fs::exists(run.path() / "demf0101.dat"),
                  r.has(" Simulated spectra in demf0101.dat"));
    }
}

}  // namespace
}  // namespace vyk
