// Records of any length, each in a copy of the example sample. A list of numbers is read whole:
// counts of the measured spectrum after 1000 blanks are the spectrum's counts, and a row of the
// fit-control file whose value stands after 1000 blanks is that row's value. On a keyword line of
// the geometry file the words that begin after column 132 are a note, no part of the line.
// No input file changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bad_input_table.hpp"
#include "fit_run_sample.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::BadInputCase;
using testing::bytes;
using testing::simulate_args;

const std::string blanks(1000, ' ');
// The example's geometry file has its first keyword line at line 13.
constexpr int keyword_line = 13;

// text with blanks up to column `column` - 1: what follows begins at that column.
std::string pad(std::string text, std::size_t column) {
    text.resize(column - 1, ' ');
    return text;
}

// Line `line` (from 1) of an example file.
std::string example_line(const char* file, int line) {
    std::istringstream in(bytes(testing::examples_folder / file));
    std::string l;
    for (int n = 1; n <= line; ++n) std::getline(in, l);
    return l;
}

struct ExampleRun {
    testing::Outcome outcome;
    std::map<std::string, std::string> written;  // the files the run wrote, less their dated first line
};

// A run of the example with the given files replaced (name, whole text); every input must stay
// as it was.
ExampleRun run_example(const std::vector<std::string>& args, const std::map<std::string, std::string>& files) {
    testing::ScratchFolder dir{false, "vyk_e2e_records"};
    testing::copy_example(dir.path());
    for (const auto& [f, text] : files) dir.write(f, text);
    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator(dir.path())) before[e.path().filename().string()] = bytes(e.path());
    ExampleRun r{testing::run_vyk(dir.path(), args), {}};
    for (const auto& [f, b] : before) EXPECT_EQ(bytes(dir.path() / f), b) << f << " changed";
    for (const char* f : {"demf0101.dat", "dem01.res"}) {
        if (!fs::exists(dir.path() / f)) continue;
        const std::string text = bytes(dir.path() / f);
        r.written[f] = text.substr(std::min(text.size(), text.find('\n') + 1));
    }
    return r;
}

TEST(WholeRecords, CountsAfterAThousandBlanksAreTheSpectrumsCounts) {
    // Simulation beside the measured spectrum: the spectrum file holds the counts channel by
    // channel, the report the figure of merit over them.
    const std::vector<std::string> args = {"demo.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"};
    const ExampleRun reference = run_example(args, {});
    ASSERT_EQ(reference.outcome.status, 0) << reference.outcome.output;
    ASSERT_EQ(reference.written.size(), 2u);
    const ExampleRun r = run_example(
        args, {{"demo.dat", testing::with_line(testing::examples_folder / "demo.dat", 5,
                                               blanks + example_line("demo.dat", 5))}});
    EXPECT_EQ(r.outcome.status, 0) << r.outcome.output;
    EXPECT_FALSE(r.outcome.has("Problem with data file")) << r.outcome.output;
    EXPECT_EQ(r.written, reference.written);
}

TEST(WholeRecords, ARowOfTheFitControlFileIsReadWhole) {
    // Row 7 (the start acceptance probability) after 1000 blanks: the run names that row's
    // value, not a value of the row after it.
    std::istringstream rows(fit_run::short_schedule);
    std::string tcn, row;
    for (int n = 1; std::getline(rows, row); ++n) tcn += (n == 7 ? blanks + "nan" : row) + "\n";
    testing::run_bad_input_cases({
        {"a start acceptance probability of nan after 1000 blanks", "vyk.tcn", 0, tcn,
         " File vyk.tcn, line 7 (nan): the number nan cannot be used (it must be a finite number)",
         {"demo.spc", "6", "0", "1", "0", "0", "0", "n", "1", "0"}, {}, 60},
    });
}

TEST(WholeRecords, WordsAfterColumn132OfAKeywordLineAreANote) {
    // "autol" alone switches sub-layering on; with one more word it is switched off.
    const ExampleRun r = run_example(simulate_args,
                              {{"demo.geo", testing::with_line(testing::examples_folder / "demo.geo", keyword_line,
                                                               pad("autol", 133) + "note")}});
    EXPECT_EQ(r.outcome.status, 0) << r.outcome.output;
    EXPECT_FALSE(r.outcome.has("autolayer command disabled")) << r.outcome.output;
    ASSERT_TRUE(r.written.count("dem01.res"));
    EXPECT_NE(r.written.at("dem01.res").find("Autolayer option was used."), std::string::npos);
}

TEST(WholeRecords, KeywordLinesLongerThanTheLineHoldsEndTheRunNamingTheFileAndTheLine) {
    // A word that begins before column 133 is read whole, however long; a comment line may be
    // of any length.
    testing::run_bad_input_cases({
        {"a word from column 131 to column 1005", "demo.geo", keyword_line,
         pad("dperror 3", 131) + std::string(875, 'x'),
         " File demo.geo, line 13 cannot be used (it has 1005 characters; a line has at most 1000)"},
        {"a comment line of 3000 characters", "demo.geo", keyword_line, "\\" + std::string(2999, 'c'), "", simulate_args,
         {}, 120, 0},
    });
}

}  // namespace
}  // namespace vyk
