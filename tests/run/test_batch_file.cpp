/*
 * Checks how a batch list, run.spc, becomes tables, screen text or a stop of the run. Tests write
 * a small list into the working folder, mostly run the pre-scan and then the reader through
 * run_batch(), and compare the shared batch_tables, run_state and dimension_counts with the lines
 * written. The companion list run.spx is checked beside it: when it is read, and when it is
 * replaced by a copy of run.spc. Since those tables and options are shared, the looping tests call
 * fresh() before each case, apart from the repeat calculation, whose cases need the tables of the
 * list read first.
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
#include "model/sample_model.hpp"
#include "run/batch_file.hpp"
#include "model/run_settings.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;

class BatchFile : public testing::SampleFolder {
protected:
    // Pre-scan and read the list; the message that stops the run, empty when none does.
    static std::string run_batch() {
        // Both steps share one callable, so a stop in either gives its message, and a stop in the
        // pre-scan means the reader is not run.
        return stop_message([] {
            prescan_batch();
            read_batch();
        });
    }
};

TEST_F(BatchFile, LinksOfEachBracketKind) {
    write("run.spc",
          "s1.dat 1.5 g1 st\n"
          "s2.dat 2 g2 (1)\n"
          "s3.dat 3e0 g3 <1>\n"
          "s4.dat 4 g4 {2}\n"
          "s5.dat 5 g5 [3] ignored\n"
          "t1.dat 1 h1 st2 2\n"
          "t2.dat 1 h2\n");
    ASSERT_EQ(run_batch(), "");
    const BatchTables& b = batch_tables;
    EXPECT_EQ(run_state.nspec, 2);
    EXPECT_EQ(dimension_counts.ngeom(1), 5);
    EXPECT_EQ(dimension_counts.ngeom(2), 2);
    // One row per geometry, with link1, link2 and link3 as columns. Round brackets set the first
    // two, angle brackets all three, braces only the third and square brackets only the second:
    // (1) gives {1, 1, 0} and [3] gives {0, 3, 0}. Zero means no link.
    const int expect[5][3] = {{0, 0, 0}, {1, 1, 0}, {1, 1, 1}, {0, 0, 2}, {0, 3, 0}};
    for (int g = 1; g <= 5; ++g) {
        SCOPED_TRACE(g);
        // The tables count geometries from 1 and the array from 0, hence g - 1.
        EXPECT_EQ(b.batch_link1(1, g), expect[g - 1][0]);
        EXPECT_EQ(b.batch_link2(1, g), expect[g - 1][1]);
        EXPECT_EQ(b.batch_link3(1, g), expect[g - 1][2]);
    }
    EXPECT_TRUE(b.sample_linked(1));
    EXPECT_FALSE(b.sample_linked(2));
    EXPECT_EQ(b.batch_link1(2, 2) + b.batch_link2(2, 2) + b.batch_link3(2, 2), 0);
    EXPECT_EQ(b.batch_sample_count(1), 0);
    // The number after the structure name is the sample option: "st2 2" gives 2, while sample 1
    // has none and keeps 0.
    EXPECT_EQ(b.batch_sample_count(2), 2);
    EXPECT_FLOAT_EQ(b.carga(1, 1), 1.5f);
    EXPECT_FLOAT_EQ(b.carga(1, 3), 3.0f);
    EXPECT_EQ(trim(b.spectrum_files(1, 5)), "s5.dat");
    EXPECT_EQ(trim(b.geo_files(1, 4)), "g4.geo");
    EXPECT_EQ(trim(b.structure_files(1)), "st.str");
    EXPECT_EQ(trim(b.structure_files(2)), "st2.str");
    // The plural form pads the count to three places; the singular one, checked in
    // EmptyLineEndsTheList, does not.
    EXPECT_NE(screen_.str().find(" Will fit   2 samples\n"), std::string::npos);
    // The missing companion is created as a copy of the list.
    EXPECT_EQ(read("run.spx"), read("run.spc"));
}

TEST_F(BatchFile, ErrorsEndTheRun) {
    std::string many_samples, many_linked, many_plain;
    // A fourth field without brackets opens a new sample, so these 360 lines are 360 samples, one
    // above the limit of 359.
    for (int s = 1; s <= 360; ++s) many_samples += "a.dat 1 g st\n";
    many_linked = many_plain = "a.dat 1 g st\n";
    // Starting at 2 counts the sample line as geometry 1, so the 360th geometry is the first one
    // too many. Linked and plain lines are tried apart, and both must meet the limit.
    for (int g = 2; g <= 360; ++g) {
        many_linked += "b.dat 1 g (1)\n";
        many_plain += "b.dat 1 g\n";
    }
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"geometry name with a dot", "a.dat 1 g.geo st\n",
         "Something wrong with a geometry file name in batch file"},
        {"structure name with a dot", "a.dat 1 g st.str\n",
         "Something wrong with a parameter file name in batch file"},
        {"structure name of 130 characters", "a.dat 1 g " + std::string(130, 's') + "\n",
         "Something wrong with a parameter file name in batch file"},
        {"spectrum name of 133 characters", std::string(133, 'a') + " 1 g st\n",
         "Something wrong with a file name in batch file"},
        {"charge that is no number", "a.dat one g st\n",
         "Something wrong with a charge in batch file"},
        {"360th sample line", many_samples, " A maximum of 359 samples are allowed"},
        {"360th linked geometry line", many_linked,
         "A maximum of 359 geometries per sample are allowed"},
        {"360th plain geometry line", many_plain,
         "A maximum of 359 geometries per sample are allowed"},
        {"link past the last geometry", "a.dat 1 g st\nb.dat 1 g [3]\n",
         "Something wrong with a link in batch file"},
        {"link to itself", "a.dat 1 g st\nb.dat 1 g {2}\n",
         "Something wrong with a link in batch file"},
        {"spectrum added into a later one", "a.dat 1 g st\nb.dat 1 g (3)\nc.dat 1 g\n",
         "Something wrong with a link in batch file"},
        {"link that is no number", "a.dat 1 g st\nb.dat 1 g (x)\n",
         "Something wrong with a link in batch file"},
        {"sample option that is no number", "a.dat 1 g st two\n",
         "Something wrong with the sample option in batch file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        // A companion left by the case before would otherwise be compared with this list. Removing
        // a file that is not there is no error, so the first case passes here too.
        fs::remove("run.spx");
        write("run.spc", c.text);
        // The whole message is compared, so the leading space of the sample limit message counts.
        EXPECT_EQ(run_batch(), c.message);
    }
}

// A refused link names its line and why, on the screen before the stop.
TEST_F(BatchFile, RefusedLinksNameTheirLine) {
    struct Case {
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {"a.dat 1 g st\nb.dat 1 g [3]\n",
         " Spectrum 2 of sample 1 (line 2 of run.spc) links to geometry 3: the sample has geometries 1 to 2"},
        {"a.dat 1 g st\nb.dat 1 g {2}\n",
         " Spectrum 2 of sample 1 (line 2 of run.spc) links to geometry 2: it links the spectrum to itself"},
        {"a.dat 1 g st\nb.dat 1 g (3)\nc.dat 1 g\n",
         " Spectrum 2 of sample 1 (line 2 of run.spc) links to geometry 3: a spectrum is added into an earlier one"},
        {"a.dat 1 g st\nb.dat 1 g (x)\n",
         " Batch file run.spc, line 2 (b.dat 1 g (x)): (x) holds no whole geometry number between its "
         "first and last characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fresh();
        fs::remove("run.spx");
        write("run.spc", c.text);
        EXPECT_EQ(run_batch(), "Something wrong with a link in batch file");
        // The added line end makes sure that nothing follows the expected text on its line.
        EXPECT_NE(screen_.str().find(std::string(c.line) + "\n"), std::string::npos) << screen_.str();
    }
}

// Geometry 2 may point forward to 3 with square brackets, whereas (3) in the same place stops the
// run in ErrorsEndTheRun.
TEST_F(BatchFile, LinkToALaterGeometryIsAllowedForCalibrationAndCharge) {
    write("run.spc", "a.dat 1 g st\nb.dat 1 g [3]\nc.dat 1 g {1}\n");
    ASSERT_EQ(run_batch(), "");
    EXPECT_EQ(batch_tables.batch_link2(1, 2), 3);
}

TEST_F(BatchFile, EmptyLineEndsTheList) {
    write("run.spc", "a.dat 1 g st\nb.dat 1 g2 st2\n");
    // The two steps are called one by one here because the list has to change between them.
    prescan_batch();
    // The list changed after the pre-scan: the reader stops at its empty line.
    write("run.spc", "a.dat 1 g st\n\nb.dat 1 g2 st2\n");
    read_batch();
    // The pre-scan saw two sample lines, but the count must be that of the samples really read.
    EXPECT_EQ(run_state.nspec, 1);
    EXPECT_NE(screen_.str().find("Will fit 1 sample\n"), std::string::npos);
}

TEST_F(BatchFile, CompanionListInFrontEndMode) {
    const std::string spc = "a.dat 1 g st\nb.dat 2 g2\nc.dat 3 g3 st3\n";
    struct Case {
        const char* what;
        const char* spx;  // nullptr: no companion file
        bool frontend_after;
        const char* message;
        const char* first_spectrum;
    };
    // The third case has the same totals as run.spc, three spectra in two samples, and is still
    // refused because its first line opens no sample. Equal totals are therefore not enough.
    const Case cases[] = {
        {"matching companion is read", "x.dat 5 gx sx\ny.dat 6 gy\nz.dat 7 gz sz\n", true, nullptr,
         "x.dat"},
        {"one spectrum fewer", "x.dat 5 gx sx\nz.dat 7 gz sz\n", false,
         " SPX bath run.spx does not have the same number of samples or spectra as SPC run.spc",
         "a.dat"},
        {"geometry line first", "y.dat 6 gy\nx.dat 5 gx sx\nz.dat 7 gz sz\n", false,
         " SPX bath run.spx does not have the same number of samples or spectra as SPC run.spc",
         "a.dat"},
        {"no companion", nullptr, false,
         " SPX bath run.spx does not exist, created one equal to SPC run.spc", "a.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        options.frontend_flag = true;
        write("run.spc", spc);
        fs::remove("run.spx");
        if (c.spx) write("run.spx", c.spx);
        // A missing or mismatched companion does not stop the run: the front-end flag is cleared
        // and the run goes on with run.spc.
        ASSERT_EQ(run_batch(), "");
        EXPECT_EQ(options.frontend_flag, c.frontend_after);
        if (c.message) {
            EXPECT_NE(screen_.str().find(std::string(c.message) + "\n"), std::string::npos);
            EXPECT_EQ(read("run.spx"), spc);
        }
        // The first spectrum name shows which list was read, x.dat coming only from the companion
        // and a.dat only from run.spc.
        EXPECT_EQ(trim(batch_tables.spectrum_files(1, 1)), c.first_spectrum);
        EXPECT_EQ(dimension_counts.ngeom(1), 2);
    }
}

TEST_F(BatchFile, MismatchOutsideFrontEndModeReplacesTheCompanionQuietly) {
    write("run.spc", "a.dat 1 g st\n");
    write("run.spx", "a.dat 1 g st\nb.dat 1 g\n");
    ASSERT_EQ(run_batch(), "");
    EXPECT_EQ(read("run.spx"), "a.dat 1 g st\n");
    EXPECT_EQ(screen_.str().find("SPX bath"), std::string::npos);
    // The count 2 matches the two lines of the old companion, not the single line of run.spc that
    // has replaced them.
    EXPECT_EQ(batch_tables.ngeom_aux(1), 2);
}

TEST_F(BatchFile, CopyKeepsLongLines) {
    // The line is 130 + 3 + 100 + 5 = 238 characters long, and the copy must hold all of them.
    const std::string line = std::string(130, 'a') + " 1." + std::string(100, '0') + " g st";
    write("run.spc", line + "\n");
    ASSERT_EQ(run_batch(), "");
    EXPECT_EQ(read("run.spx"), line + "\n");
    // A list that cannot be read is not copied: the companion list is written only once the
    // batch list has been read.
    write("run.spc", std::string(200, 'a') + " 1 g st\n");
    std::filesystem::remove("run.spx");
    ASSERT_EQ(run_batch(), "Something wrong with a file name in batch file");
    EXPECT_FALSE(std::filesystem::exists("run.spx"));
}

TEST_F(BatchFile, SimulateModeReport) {
    options.run_mode = simulate_mode;
    write("run.spc", "a.dat 1 g st\nb.dat 1 g st\n");
    ASSERT_EQ(run_batch(), "");
    EXPECT_NE(screen_.str().find(" Will generate spectra for 2 samples\n"), std::string::npos);
    fresh();
    // The mode is set again after fresh(), so the singular case does not rely on it surviving.
    options.run_mode = simulate_mode;
    fs::remove("run.spx");
    write("run.spc", "a.dat 1 g st\n");
    ASSERT_EQ(run_batch(), "");
    EXPECT_NE(screen_.str().find("Will generate spectra for 1 sample\n"), std::string::npos);
}

}  // namespace
}  // namespace vyk

namespace vyk {
namespace {

TEST_F(BatchFile, RepeatReadsTheChargesOfTheCurrentSample) {
    write("run.spc", "a.dat 1 g st\nb.dat 2 g\nc.dat 3 g st2\nd.dat 4 g\n");
    ASSERT_EQ(run_batch(), "");
    // Sample 2 owns the third and fourth lines, so the repeat reader has to pass over the two
    // lines of sample 1.
    run_state.current_sample = 2;
    // The arrays are sized for the two geometries of sample 2 and must exist before the repeat
    // reading, which is expected to update exp_par.
    model.geo.exp_par.allocate("exp_par", 11, 2);
    model.geo.omega.allocate("omega", 2);
    model.pile.live_real.allocate("live_real", 2);
    // The two fill values multiply to 1, and the yield factor expected below equals the new
    // charge, 45.
    model.geo.omega.fill(2.0f);
    model.pile.live_real.fill(0.5f);
    // The front end changes the charges.
    write("run.spc", "a.dat 9 g st\nb.dat 9 g\nc.dat 30 g st2\nd.dat 4.5e1 g\n");
    read_batch_repeat();
    EXPECT_FLOAT_EQ(batch_tables.carga(2, 1), 30.0f);
    EXPECT_FLOAT_EQ(batch_tables.carga(2, 2), 45.0f);
    // The file now says 9 for sample 1, yet its charge stays 1 because only the current sample is
    // updated.
    EXPECT_FLOAT_EQ(batch_tables.carga(1, 1), 1.0f);
    EXPECT_FLOAT_EQ(model.geo.exp_par(ExpPar::yield_factor, 2), 45.0f);

    struct Case {
        const char* text;
        const char* message;
    };
    // The first list has a bad charge on the third line, the first of sample 2; the second list
    // ends before that sample's second geometry.
    const Case cases[] = {
        {"a.dat 9 g st\nb.dat 9 g\nc.dat x g st2\nd.dat 1 g\n",
         "Error with a charge in batch file for repeat calculation"},
        {"a.dat 9 g st\nb.dat 9 g\nc.dat 1 g st2\n", "Error on reading SPC for repeat calculation"},
    };
    for (const Case& c : cases) {
        write("run.spc", c.text);
        // It stays empty when nothing is thrown, which then fails the comparison.
        std::string stop;
        try {
            read_batch_repeat();
        } catch (const RunStop& e) {
            stop = e.what();
        }
        EXPECT_EQ(stop, c.message);
    }
    // A list that has vanished must stop the run as well; only the kind of exception is checked.
    fs::remove("run.spc");
    EXPECT_THROW(read_batch_repeat(), RunStop);
    // Without this the arrays allocated above would stay in the shared model after the test.
    reset_sample_model();
}

}  // namespace
}  // namespace vyk
