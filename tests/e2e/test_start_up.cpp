// The built program started in a temporary folder: the start-up, the options and the first
// step of a run, as a user or the front end sees them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vyk_process.hpp"

namespace {

namespace fs = std::filesystem;
using vyk::testing::Outcome;

class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "vyk_e2e_XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    void write(const std::string& name, const std::string& text, bool executable = false) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        if (executable)
            fs::permissions(dir_ / name, fs::perms::owner_all, fs::perm_options::add);
    }
    void copy_fixture(const std::string& name) {
        fs::copy_file(fs::path(VYK_FIXTURES) / "run" / name, dir_ / name);
    }

    // Runs the program in the temporary folder with the given standard input; standard output
    // and error are collected.
    Outcome vyk(const std::vector<std::string>& args, const std::string& input = {},
            const std::string& program = std::string(VYK_BIN) + "/vyk") {
        return vyk::testing::run_vyk(dir_, args, input, program);
    }

    fs::path dir_;
};

TEST_F(StartUp, EndOfInputAtTheFirstQuestion) {
    write("talk.n", "n\n");
    const Outcome r = vyk({});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(r.has_line(" VYK v10.0b 16Jan21 rev 16Jan21")) << r.output;
    EXPECT_EQ(r.output.rfind(std::string(24, '\n'), 0), 0u) << "24 empty lines first";
    EXPECT_TRUE(r.has(" Batch file name (no extension): ")) << r.output;
    EXPECT_TRUE(r.has("End of input")) << r.output;
    // The run ended before it knew the files it reads: talk.n, which could be one, is kept.
    EXPECT_TRUE(fs::exists(dir_ / "talk.n"));
}

TEST_F(StartUp, OptionLinesThenTheFirstStepNotBuilt) {
    copy_fixture("run.spc");
    const Outcome r = vyk({"run.spc", "3", "3", "1", "0", "0", "1", "n", "1", "0"});
    EXPECT_EQ(r.status, 1) << r.output;
    for (const char* line :
         {" Normal cooling", "   512 maximum channels; data with more will be compressed",
          " FWHM will be convoluted", " Average mass is used", " Data not smoothed",
          " Point by point profile will be made", " x2 is normalised:T and standard:F"})
        EXPECT_TRUE(r.has_line(line)) << line << "\n" << r.output;
    // The run reaches the first sample and ends there (its input files are not in the folder).
    EXPECT_TRUE(r.has(" Fitting sample    1 out of    1")) << r.output;
    EXPECT_FALSE(r.has("Enter your option"));
    // The batch list is never overwritten.
    std::ifstream spc(dir_ / "run.spc");
    std::string first;
    std::getline(spc, first);
    EXPECT_EQ(first, "sample1.dat 1.0 sample1 sample1");
}

TEST_F(StartUp, BadOptionCharactersAreAskedAgain) {
    copy_fixture("run.spc");
    // Option "z" is refused, and the screen says so: the menu comes, whose "q" is refused as
    // well, then "4" is taken silently. Argument 3 "a" asks for the compression; "2" gives 256
    // channels.
    const Outcome r = vyk({"run.spc", "z", "a", "0", "0", "0", "0", "n", "1", "20"}, "q\n4\n2\n");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(r.has_line(" z is no run option: choose one from the menu")) << r.output;
    EXPECT_TRUE(r.has_line(" q is no run option: choose one from the menu")) << r.output;
    const auto first = r.output.find(" Enter your option:");
    ASSERT_NE(first, std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" Enter your option:", first + 1), std::string::npos) << r.output;
    EXPECT_FALSE(r.has_line(" Slow cooling"));
    EXPECT_TRUE(r.has_line(
        " Compression: 0-no compression 1-128 2-256 3-512 n-2^(n+6) maximum channels"));
    EXPECT_TRUE(r.has_line("   256 maximum channels; data with more will be compressed"));
    EXPECT_TRUE(r.has_line(" x2 is normalised:T and standard:T log_cutoff0=    20.000"))
        << r.output;
    // The run reaches the first sample and ends there (its input files are not in the folder).
    EXPECT_TRUE(r.has(" Fitting sample    1 out of    1")) << r.output;
}

TEST_F(StartUp, EndOfInputAtTheMenu) {
    copy_fixture("run.spc");
    const Outcome r = vyk({"run.spc", "?", "0", "0", "0", "0", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.has(" Enter your option:"));
    EXPECT_TRUE(r.has("End of input")) << r.output;
}

TEST_F(StartUp, ExchangeFormatBatchGoesThroughTheConverter) {
    // A copy of the program whose folder holds no converter.
    fs::copy_file(fs::path(VYK_BIN) / "vyk", dir_ / "vyk");
    fs::permissions(dir_ / "vyk", fs::perms::owner_all, fs::perm_options::add);
    const std::string own = (dir_ / "vyk").string();
    Outcome r = vyk({"run.xml", "0", "0", "0", "0", "0", "0"}, "", own);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.has("QEX2VYK.exe")) << r.output;

    // A converter beside the program is started with the batch name as its one argument.
    write("QEX2VYK.exe", "#!/bin/sh\necho \"$1\" > converted.txt\ncp run.spc.in run.spc\n", true);
    write("run.spc.in", "s.dat 1 s s\n");
    r = vyk({"run.xml", "0", "0", "0", "0", "0", "0"}, "", own);
    EXPECT_EQ(r.status, 1);
    std::ifstream c(dir_ / "converted.txt");
    std::string arg;
    std::getline(c, arg);
    EXPECT_EQ(arg, "run.xml");
    EXPECT_TRUE(fs::exists(dir_ / "run.spc"));
    // The converted batch is read: its sample's structure file is looked for.
    EXPECT_TRUE(r.has("s.str")) << r.output;
}

}  // namespace
