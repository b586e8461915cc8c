// Spoiled inputs of the file layer, each in a copy of the example sample: the run ends with
// status 1 and one line naming the file and the line or the name, never with a signal, and no
// input file is changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "bad_input_table.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::bytes;
using testing::examples_folder;
using testing::run_bad_input_cases;

const fs::path pixe_fixtures = fs::path(VYK_FIXTURES) / "e2e_pixe";

// The proton PIXE geometry of the PIXE fixture with its efficiency-file line replaced.
std::string pixe_geometry(const std::string& efficiency_line) {
    return testing::with_line(pixe_fixtures / "pxh.geo", 11, efficiency_line);
}

TEST(BadInputIo, SpoiledLinesEndTheRunNamingTheFileAndTheLine) {
    run_bad_input_cases({
        // Structure pre-scan: bracket groups must open and close in turn (nested groups made
        // the pre-scan write past the words it had stored).
        {"nested bracket groups", "demo.str", 3, "( Au 1 O 1 ( Au 1 O 1 ( Au 1 O 1 ) 1",
         " File demo.str: line 3 cannot be used (the \"(\" of word 6 opens a group inside the "
         "group opened by word 1; groups cannot be nested)"},
        {"a bracket group never closed", "demo.str", 3, "( Au 1 O 1 ) 1 ( Si 1 O 2",
         " File demo.str: line 3 cannot be used (the \"(\" of word 8 opens a group that is "
         "never closed)"},
        // File names are kept whole up to the program's length of 132 characters; a longer one
        // ends the run rather than being cut to another file's name.
        {"an efficiency file name of 140 characters", "demo.geo", 0,
         pixe_geometry(std::string(136, 'e') + ".eff"),
         " File demo.geo, line 11: efficiency file name " + std::string(136, 'e') +
             ".eff cannot be used (it has 140 characters; a file name has at most 132)",
         testing::simulate_args,
         {{"demo.dat", bytes(pixe_fixtures / "pxh.out")}}},
    });
}

// The example's data (format 4, 8 counts a line) and a data file of one column. A data line
// that cannot be read as its format gives ends the run naming the file, the line and the word
// or the count of numbers: read on, a short line shifts every later channel by its missing
// numbers and a letter in a count left every later channel 0, each fitted to a wrong thickness.
std::string one_column_data() {
    std::string s;
    for (int c = 1; c <= 1024; ++c) s += std::to_string(900 + c % 7) + "\n";
    return s;
}

TEST(BadInputIo, DataLinesTheFormatCannotReadEndTheRunNamingTheLine) {
    run_bad_input_cases({
        {"a data line short of one number", "demo.dat", 50, "373 407 312 368 396 378 393",
         " File demo.dat, line 50 (373 407 312 368 396 378 393): the line holds 7 numbers where "
         "data format 4 expects 8: the counts of channels 393 to 400"},
        {"a letter in a count", "demo.dat", 50, "373 407 312 368 396 378 39o 367",
         " File demo.dat, line 50 (373 407 312 368 396 378 39o 367): 39o is not a number (data "
         "format 4 expects 8 numbers on this line: the counts of channels 393 to 400)"},
        {"a letter in a count of a fit", "demo.dat", 50, "373 407 312 368 396 378 39o 367",
         " File demo.dat, line 50 (373 407 312 368 396 378 39o 367): 39o is not a number (data "
         "format 4 expects 8 numbers on this line: the counts of channels 393 to 400)",
         {"demo.spc", "x", "0", "1", "0", "0", "0", "n", "1", "0"}},
        {"a one-column file given as channel and counts", "demo.geo", 1, "12 1024",
         " File demo.dat, line 1 (901): the line holds 1 number where data format 12 expects 2: "
         "the last of them the counts of channel 1",
         testing::simulate_args,
         {{"demo.dat", one_column_data()}}},
    });
}

// A data file that ends before its format's last channel is read as far as it goes (the other
// channels are 0); the screen, the log and the report say where it ended and how many channels
// it gave.
TEST(BadInputIo, ADataFileThatEndsEarlySaysHowManyChannelsItGave) {
    testing::ScratchFolder dir{false, "vyk_e2e_shortdata"};
    testing::copy_example(dir.path());
    std::istringstream in(bytes(examples_folder / "demo.dat"));
    std::string text, line;
    for (int i = 0; i < 100 && std::getline(in, line); ++i) text += line + "\n";
    dir.write("demo.dat", text);
    const auto out = testing::run_vyk(dir.path(), testing::simulate_args);
    ASSERT_EQ(out.status, 0) << out.output;
    const std::string note =
        "Data file demo.dat ends at line 100: 800 of the 1024 channels of data format 4 were "
        "read, the others are 0";
    EXPECT_TRUE(out.has_line(" " + note)) << out.output;
    EXPECT_NE(bytes(dir.path() / "dem01.res").find(note + "\n"), std::string::npos);
    bool logged = false;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().extension() == ".log" && bytes(e.path()).find(note) != std::string::npos) logged = true;
    EXPECT_TRUE(logged);
}

// A 41-character efficiency file name (once cut to its first 25 characters) is found and named
// whole in the report.
TEST(BadInputIo, ALongEfficiencyFileNameIsKeptWhole) {
    const std::string name = "detector_efficiency_SiLi_model_2026_a.eff";
    ASSERT_EQ(name.size(), 41u);
    testing::ScratchFolder dir{false, "vyk_e2e_longname"};
    for (const auto& f : fs::directory_iterator(pixe_fixtures)) {
        const std::string file = f.path().filename().string();
        std::string text = bytes(f.path());
        if (f.path().extension() == ".geo") text = std::regex_replace(text, std::regex("si_be\\.eff"), name);
        dir.write(file, text);
    }
    fs::copy_file(fs::path(VYK_BIN) / "VYK" / "tarsel" / "si_be_model.eff", dir.path() / name);
    const auto out = testing::run_vyk(dir.path(), {"pix.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"});
    ASSERT_EQ(out.status, 0) << out.output;
    EXPECT_NE(bytes(dir.path() / "pix01.res").find("Detector calib file " + name + ","), std::string::npos);
}

// An exchange-format batch whose converter is ended by a signal: the run names the signal and
// does not go on with any older batch list. The converter beside a copy of the program is a
// stand-in that kills itself.
TEST(BadInputIo, AConverterEndedByASignalIsReportedWithTheSignal) {
    testing::ScratchFolder dir{false, "vyk_e2e_converter"};
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    fs::copy_file(fs::path(VYK_BIN) / "vyk", bin / "vyk");
    const fs::path converter = bin / "QEX2VYK.exe";
    dir.write("bin/QEX2VYK.exe", "#!/bin/sh\nkill -SEGV $$\n");
    fs::permissions(converter, fs::perms::owner_all);
    dir.write("s.xml", "<qex/>\n");
    dir.write("s.spc", "demo.dat 10 demo demo\n");
    const auto out = testing::run_vyk(dir.path(), {"s.xml", "p", "0", "1", "0", "0", "0", "n", "1", "0"}, "",
                                      (bin / "vyk").string());
    EXPECT_EQ(out.status, 1) << out.output;
    EXPECT_TRUE(out.has_line(" The converter " + converter.string() +
                             " was ended by signal 11 (Segmentation fault) while converting s.xml"))
        << out.output;
}

}  // namespace
}  // namespace vyk
