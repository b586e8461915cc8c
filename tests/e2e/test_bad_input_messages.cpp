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
         " Word 3 (demo.geo) must be the geometry file's name without its extension .geo and "
         "without \".\""},
        {"a structure named with its extension", "demo.spc", 1, "demo.dat 10.0 demo demo.str",
         " Word 4 (demo.str) must be the structure file's name without its extension .str and "
         "without \".\""},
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
