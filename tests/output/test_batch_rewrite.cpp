/*
 * Checks the two writers that renew the current sample's entries in a batch list, and the text
 * copy used for whole files. An entry holds the spectrum name, the charge worked out from the
 * model, the file names and any trailing integer or link marker. The fit writer takes names and
 * trailing words from the scratch copy of the old list; the simulate writer takes names and
 * markers from the batch tables and can run without that copy. Tests set the tables first, open
 * the lists, call a writer, then read the result back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/batch_rewrite.hpp"
#include "output/copy_text_file.hpp"
#include "output_fixture.hpp"
#include "util/messages.hpp"

namespace vyk {
namespace {

using testing::file_bytes;
using testing::file_lines;
using testing::OutputTest;

class BatchRewrite : public OutputTest {
protected:
    // The base set-up must come first: it resets the model and the batch tables that make_sample
    // then allocates.
    void SetUp() override {
        OutputTest::SetUp();
        make_sample(1, 3, 1, 1);
        // Charges 15, 2.5 and 1000: charge factor over solid angle times live fraction.
        const float charge[] = {15.0f, 2.5f, 1000.0f};
        // Solid angle times live fraction is 2.0 * 0.5 = 1, so the charge printed equals the yield
        // factor, 15 giving 0.150000E+02.
        for (int g = 1; g <= 3; ++g) {
            model.geo.omega(g) = 2.0f;
            model.pile.live_real(g) = 0.5f;
            model.geo.exp_par(ExpPar::yield_factor, g) = charge[g - 1];
        }
    }
    // The scratch copy with the given lines, open for reading, and the new list open for writing.
    void open_lists(const std::vector<std::string>& scratch) {
        std::string text;
        for (const std::string& l : scratch) text += l + "\n";
        dir.write("fortspc.01", text);
        ASSERT_TRUE(run_state.scratch_in.open("fortspc.01"));
        ASSERT_TRUE(run_state.spx_out.open("run.spx"));
    }
    // Closes the new list before reading it, so a test that writes again has to reopen it first.
    std::vector<std::string> written() {
        run_state.spx_out.close();
        return file_lines("run.spx");
    }
};

TEST_F(BatchRewrite, FitNamesTheFittedFilesAndKeepsFurtherWords) {
    // Entries after the first carry no structure name, so their third word is followed directly by
    // the marker; uneven blanks must not shift the words.
    open_lists({"spec1 10.0 geoA strA 3", "spec2 5 geoB (1)", "  spec3   7 geoC  {2} ",
                "next 1 geoN strN"});
    write_batch_entries();
    const std::vector<std::string> expected = {
        "spec1  0.150000E+02 rung0101 runs01 3",
        "spec2  0.250000E+01 rung0102 (1)",
        "spec3  0.100000E+04 rung0103 {2}",
    };
    EXPECT_EQ(written(), expected);
    // Three geometries use up three records, which leaves the fourth for the next sample.
    std::string next;
    EXPECT_EQ(run_state.scratch_in.read_record(next), io_ok);
    EXPECT_EQ(next, "next 1 geoN strN");
}

TEST_F(BatchRewrite, FitStopsWhenTheScratchCopyIsShort) {
    open_lists({"spec1 10.0 geoA strA"});
    EXPECT_THROW(write_batch_entries(), RunStop);
}

TEST_F(BatchRewrite, SimulateWritesLinkMarkersFromTheTables) {
    BatchTables& b = batch_tables;
    // No batch_sample_count is set here, so the 2 expected after str1 comes from the old line.
    b.sample_linked(1) = true;
    b.batch_link2(1, 2) = 3;   // link1 0: square brackets
    b.batch_link3(1, 3) = 12;  // link2 0: curly brackets
    open_lists({"spec1 10 geo1 str1 2", "spec2 10 geo2 [3]", "spec3 1 geo3 {12}",
                "other 1 geoO strO"});
    write_batch_entries_simulate();
    const std::vector<std::string> expected = {
        "spec1  0.150000E+02 geo1 str1 2",
        "spec2  0.250000E+01 geo2 [3]",
        "spec3  0.100000E+04 geo3 {12}",
    };
    EXPECT_EQ(written(), expected);
    // The sample's old lines were read, so the next sample's lines are next.
    std::string next;
    EXPECT_EQ(run_state.scratch_in.read_record(next), io_ok);
    EXPECT_EQ(next, "other 1 geoO strO");
}

TEST_F(BatchRewrite, SimulateMarkersOfEveryLinkKind) {
    struct Case {
        int l1, l2, l3;
        const char* marker;
    };
    // Links 1 and 2 together give round brackets, all three angle brackets, link 2 alone square,
    // link 3 alone curly; all zero gives no marker even though the sample is flagged as linked.
    const Case cases[] = {{2, 2, 0, " (2)"}, {1, 1, 1, " <1>"}, {0, 3, 0, " [3]"},
                          {0, 0, 12, " {12}"}, {0, 0, 0, ""}, {0, 123, 0, " [123]"}};
    BatchTables& b = batch_tables;
    b.sample_linked(1) = true;
    for (const Case& c : cases) {
        b.batch_link1(1, 2) = c.l1;
        b.batch_link2(1, 2) = c.l2;
        b.batch_link3(1, 2) = c.l3;
        ASSERT_TRUE(run_state.spx_out.open("run.spx"));
        write_batch_entries_simulate();
        const std::vector<std::string> lines = written();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1], std::string("spec2  0.250000E+01 geo2") + c.marker) << c.marker;
    }
}

TEST_F(BatchRewrite, SimulateWithoutScratchCopyKeepsTheSampleInteger) {
    batch_tables.batch_sample_count(1) = 2;
    batch_tables.geo_files(1, 2) = fixed("g.geo", 132);  // five characters: stem "g"
    batch_tables.geo_files(1, 3) = fixed(".geo", 132);   // four: empty stem
    ASSERT_TRUE(run_state.spx_out.open("run.spx"));
    write_batch_entries_simulate();
    // With an empty stem the blank after the charge is still written, so the third entry ends in a
    // space.
    const std::vector<std::string> expected = {
        "spec1  0.150000E+02 geo1 str1 2",
        "spec2  0.250000E+01 g",
        "spec3  0.100000E+04 ",
    };
    EXPECT_EQ(written(), expected);
}

TEST_F(OutputTest, CopyTextFileWritesRecordsOfAtLeast132Characters) {
    const std::string long_line(200, 'x');
    const std::string too_long = std::string(999, 'y') + "zz";  // copied whole
    dir.write("in.txt", "short\r\n" + long_line + "\n\n" + too_long + "\nlast");
    copy_text_file("in.txt", "out.txt");
    // Short records are padded with blanks to 132 (5 + 127), longer ones keep their length, the
    // carriage return is dropped, and the unterminated last line gains a line end.
    const std::string expected = "short" + std::string(127, ' ') + "\n" + long_line + "\n" +
                                 std::string(132, ' ') + "\n" + too_long + "\n" +
                                 "last" + std::string(128, ' ') + "\n";
    EXPECT_EQ(file_bytes("out.txt"), expected);
    EXPECT_THROW(copy_text_file("missing.txt", "out2.txt"), RunStop);
}

}  // namespace
}  // namespace vyk
