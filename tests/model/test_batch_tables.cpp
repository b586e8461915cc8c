/*
 * Checks the counting pass over the batch list run.spc, which tells lines that start a new sample
 * from lines that add another geometry to the current one, and sizes the batch tables from the
 * result. Each test writes a list into the working folder, runs prescan_batch through
 * prescan_message, and compares the stop message, or its absence, with the expected one. Results
 * are read from the globals run_state, dimension_counts and batch_tables, so tests that loop over
 * several lists reset the last two before each list.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/sample_folder.hpp"
#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "platform/platform.hpp"
#include "model/run_settings.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;

// A fresh working folder and fresh run state per test.
class BatchPrescan : public testing::SampleFolder {
protected:
    // The message with which prescan_batch stops the run, empty when it does not.
    static std::string prescan_message() { return stop_message(prescan_batch); }
};

// One accepted list and its expected counts: nspec samples, ngeom[s - 1] geometry lines for sample
// s, and ngeom_max, the largest of these. A null text stands for the long line built at run time.
struct CountCase {
    const char* what;
    const char* text;
    int nspec;
    int ngeom_max;
    std::vector<int> ngeom;
};

TEST_F(BatchPrescan, CountsSamplesAndSpectra) {
    const std::string long_line =
        "s.dat 1 g s " + std::string(300, ' ') + "x\n";  // five words over 300 characters
    // A line of three words, or one whose fourth word holds an opening bracket, adds a geometry;
    // another fourth word starts a sample. In the second case a, b {1} and c x(1 make three
    // geometries of sample 1, and d with st2 starts sample 2, giving {3, 1}.
    const CountCase cases[] = {
        {"two samples, the first with two 3-word lines",
         "a.dat 1.0 ga st\nb.dat 2 gb\nc.dat 3 gc\nd.dat 4 gd st2\n", 2, 3, {3, 1}},
        {"curly link and a parenthesis inside a word are geometry lines",
         "a.dat 1 ga st\nb.dat 1 gb {1}\nc.dat 1 gc x(1\nd.dat 1 gd st2 2\n", 2, 3, {3, 1}},
        {"5-word lines follow their fourth word", "a.dat 1 ga st 3\nb.dat 1 gb [1] 7\n", 1, 2,
         {2}},
        {"upper case and tabs", "A.DAT\t1\tGA\tST\nB.DAT 1 GB <1>\n", 1, 2, {2}},
        {"a long line is classified by all its words", nullptr, 1, 1, {1}},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.what);
        reset_batch_tables();
        reset_dimension_counts();
        write("run.spc", c.text ? c.text : long_line);
        ASSERT_EQ(prescan_message(), "");
        EXPECT_EQ(run_state.nspec, c.nspec);
        EXPECT_EQ(dimension_counts.ngeom_max, c.ngeom_max);
        // Must hold before the loop, which reads ngeom(s) up to nspec.
        ASSERT_EQ(dimension_counts.ngeom.extent(1), c.nspec);
        for (int s = 1; s <= c.nspec; ++s) EXPECT_EQ(dimension_counts.ngeom(s), c.ngeom[s - 1]);
    }
}

TEST_F(BatchPrescan, RefusesListsThatAreNoBatch) {
    struct Case {
        const char* what;
        const char* text;
    };
    // These lists share one message whatever the cause: no sample line at all, a geometry line
    // with no sample to belong to, a wrong word count, or a blank line. The single newline that
    // ends a list does not count as a blank line; a second one does.
    const Case cases[] = {
        {"only 3-word lines", "a.dat 1 ga\nb.dat 1 gb\n"},
        {"empty file", ""},
        {"first line of two words", "a.dat 1\nb.dat 1 gb st\n"},
        {"blank line after the last sample", "a.dat 1 ga st\n\n"},
        {"blank line between two samples", "a.dat 1 ga st\n\nb.dat 1 gb st\n"},
        {"geometry line before the first sample line", "b.dat 1 gb\na.dat 1 ga st\n"},
        {"six words", "a.dat 1 ga st 1\nb.dat 1 gb st 1 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_batch_tables();
        reset_dimension_counts();
        write("run.spc", c.text);
        EXPECT_EQ(prescan_message(), "Something wrong with batch file");
    }
}

// No list is written here, so the folder has no run.spc.
TEST_F(BatchPrescan, MissingFileStopsBeforeAnythingIsCreated) {
    EXPECT_EQ(prescan_message(), " Batch file run.spc does not exist");
    EXPECT_FALSE(batch_tables.carga.allocated());
    EXPECT_FALSE(dimension_counts.ngeom.allocated());
}

// The limits are checked line by line: the list is refused at its first sample (or spectrum)
// beyond the limit, before any table is sized and before the lines after it are read (here a
// blank line, which the reading pass would refuse with another message).
TEST_F(BatchPrescan, LimitsAreCheckedWhileCounting) {
    // Exactly 359 samples is still accepted; the same text is then the prefix of the 360-sample
    // case.
    std::string samples;
    for (int s = 1; s <= 359; ++s) samples += "a.dat 1 ga st\n";
    write("run.spc", samples);
    ASSERT_EQ(prescan_message(), "");
    EXPECT_EQ(run_state.nspec, 359);

    struct Case {
        const char* what;
        std::string text;
        const char* message;
        const char* line;
    };
    // One sample line plus 358 geometry lines gives 359 spectra, so the line added in the case
    // below is the 360th.
    std::string spectra = "a.dat 1 ga st\n";
    for (int g = 2; g <= 359; ++g) spectra += "b.dat 1 gb\n";
    const Case cases[] = {
        {"360 samples", samples + "z.dat 1 gz st\n\n", " A maximum of 359 samples are allowed",
         " Batch file run.spc, line 360: z.dat 1 gz st"},
        {"360 spectra of one sample", spectra + "y.dat 1 gy\n\n",
         "A maximum of 359 geometries per sample are allowed", " Batch file run.spc, line 360: y.dat 1 gy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_batch_tables();
        reset_dimension_counts();
        // Emptied so that the line found below was printed for this case and not an earlier one.
        screen_.str("");
        write("run.spc", c.text);
        EXPECT_EQ(prescan_message(), c.message);
        EXPECT_NE(screen_.str().find(std::string(c.line) + "\n"), std::string::npos) << screen_.str();
        EXPECT_FALSE(batch_tables.carga.allocated());
        EXPECT_FALSE(dimension_counts.ngeom.allocated());
    }
}

TEST_F(BatchPrescan, TablesStartBlankAndZero) {
    // Two samples with 2 and 1 geometries give 2 by 2 tables, so sample 2 has a spare second
    // column that must be blank too.
    write("run.spc", "a.dat 1 ga st\nb.dat 1 gb (1)\nc.dat 1 gc st\n");
    ASSERT_EQ(prescan_message(), "");
    const BatchTables& b = batch_tables;
    EXPECT_EQ(b.carga.extent(1), 2);
    EXPECT_EQ(b.carga.extent(2), 2);
    EXPECT_EQ(b.spectrum_format.extent(1), 2);
    for (int s = 1; s <= 2; ++s) {
        EXPECT_EQ(b.structure_files(s), std::string(132, ' '));
        // Still false although the second line carries the link (1): the prescan counts that line
        // without storing its link.
        EXPECT_FALSE(b.sample_linked(s));
        EXPECT_EQ(b.batch_sample_count(s), 0);
        EXPECT_EQ(b.ngeom_aux(s), 0);
        for (int g = 1; g <= 2; ++g) {
            EXPECT_EQ(b.carga(s, g), 0.0f);
            EXPECT_EQ(b.batch_link1(s, g) + b.batch_link2(s, g) + b.batch_link3(s, g), 0);
            EXPECT_EQ(b.spectrum_files(s, g), std::string(132, ' '));
            EXPECT_EQ(b.geo_files(s, g), std::string(132, ' '));
        }
    }
    // Releases the geometry counts along with the tables; b is a reference, so it shows the state
    // after the call.
    deallocate_batch();
    EXPECT_FALSE(b.carga.allocated());
    EXPECT_FALSE(b.batch_sample_count.allocated());
    EXPECT_FALSE(dimension_counts.ngeom.allocated());
}

}  // namespace
}  // namespace vyk
