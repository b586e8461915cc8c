/*
 * Checks the steps around the main program: start-up, the name of the companion list, the text
 * lines for the screen and log, the count of selected samples, and the copying of list lines for
 * samples that are not run. Most tests fill the globals run_state, options, dimension_counts and
 * batch_tables by hand and call one function. The last test instead runs main_program from a
 * command line until it stops. The fixture puts these tables and the processor's floating-point
 * mode back, because both outlive a single test.
 */
#include "run/main_program.hpp"

#include <xmmintrin.h>

#include "model/dimension_counts.hpp"
#include "model/batch_tables.hpp"
#include "run_fixture.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"

namespace vyk {
namespace {

using testing::RunFixture;
using testing::run_stop_of;

class MainProgram : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        reset_dimension_counts();
        batch_tables = BatchTables{};
        // start_up changes how the processor treats denormal numbers, and that mode belongs to the
        // thread, not to the test. Without the saved value, later tests in the same process would
        // compute in the changed mode.
        csr_ = _mm_getcsr();
    }
    void TearDown() override {
        _mm_setcsr(csr_);
        reset_dimension_counts();
        batch_tables = BatchTables{};
        RunFixture::TearDown();
    }
    unsigned csr_ = 0;
};

TEST_F(MainProgram, StartUp) {
    write_file("talk.n", "n\n");
    start_up();
    // talk.n is deleted only once the files the run reads are known (after the batch list).
    EXPECT_TRUE(std::filesystem::exists("talk.n"));
    EXPECT_EQ(testing::slept_ms(), 500);
    // volatile keeps the compiler from working out the product itself, where the processor's mode
    // would have no effect. The exact result, 1e-41, is below the normal float range, which starts
    // near 1.18e-38, so a 0 shows that denormals are flushed.
    volatile float tiny = 1e-38f;
    volatile float product = tiny * 1e-3f;  // a denormal result
    EXPECT_EQ(product, 0.0f);

    std::istringstream lines(screen_text());
    std::string line;
    for (int i = 0; i < 24; ++i) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line, "") << i;
    }
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, " VYK v10.0b 16Jan21 rev 16Jan21");
}

TEST_F(MainProgram, CompanionListName) {
    // The names fit one rule: x goes in the third place after the first dot of the file name, and
    // dots in folder names do not count. In "a.b.spc" that place holds the s, which gives
    // "a.b.xpc". Without a dot it is the third character, so "a" is first padded with a blank.
    struct Case {
        const char* batch;
        const char* spx;
    } cases[] = {
        {"run.spc", "run.spx"},
        {"a.b.spc", "a.b.xpc"},
        {"ab", "abx"},
        {"a", "a x"},
        {"data.d/run.spc", "data.d/run.spx"},
        {"c:\\dir.x\\run.spc", "c:\\dir.x\\run.spx"},
    };
    for (const auto& c : cases) EXPECT_EQ(companion_file_name(c.batch), c.spx) << c.batch;

    // Here the third place after the first dot already holds an x, so the companion would get the
    // batch file's own name; the run stops instead.
    auto [msg, status] = run_stop_of([] { companion_file_name("run.spx.spc"); });
    EXPECT_EQ(status, 1);
    EXPECT_NE(msg.find("run.spx.spc"), std::string::npos) << msg;
}

TEST_F(MainProgram, FigureOfMeritLine) {
    options.x2_normalised = true;
    options.x2_log_tail_off = true;
    EXPECT_EQ(x2_line(), " x2 is normalised:T and standard:F");
    options.x2_normalised = false;
    options.x2_log_tail_off = false;
    // A cutoff of 10 adds nothing to the line, while 20 below is appended, ten characters wide
    // with three decimals.
    options.log_cutoff0 = 10.0f;
    EXPECT_EQ(x2_line(), " x2 is normalised:F and standard:T");
    options.log_cutoff0 = 20.0f;
    EXPECT_EQ(x2_line(), " x2 is normalised:F and standard:T log_cutoff0=    20.000");
}

// nparallel_geo is the mean number of geometries of the selected samples, rounded: 2 and 4 give 3,
// and 1, 1 and 2 give 1.33, so 1. Only flag 1 selects a sample; the 2 in the last case does not,
// and with none selected both results are 0.
TEST_F(MainProgram, SelectedSamples) {
    struct Case {
        std::vector<int> ngeom, flags;
        int nsample, ngeo;
    } cases[] = {
        {{2, 3, 4}, {1, 0, 1}, 2, 3},
        {{1, 1, 2}, {1, 1, 1}, 3, 1},
        {{1, 2}, {1, 1}, 2, 2},  // 1.5 rounds up
        {{5, 5}, {0, 2}, 0, 0},
    };
    for (const auto& c : cases) {
        run_state.nspec = int(c.ngeom.size());
        dimension_counts.ngeom.allocate("ngeom", run_state.nspec);
        options.sample_flags.fill(0);
        for (int s = 1; s <= run_state.nspec; ++s) {
            dimension_counts.ngeom(s) = c.ngeom[std::size_t(s - 1)];
            options.sample_flags(s) = c.flags[std::size_t(s - 1)];
        }
        count_selected_samples();
        EXPECT_EQ(run_state.nparallel_sample, c.nsample);
        EXPECT_EQ(run_state.nparallel_geo, c.ngeo);
    }
}

TEST_F(MainProgram, LogDateAndTime) {
    EXPECT_EQ(log_date_time(testing::fixed_time()), "16/01/2021 10:20:30");
    // Day and month are padded with zeros but the time with blanks, so 9:05:07 becomes " 9: 5: 7".
    platform::DateTime t{2021, 3, 4, 9, 5, 7, 0};
    EXPECT_EQ(log_date_time(t), "04/03/2021  9: 5: 7");
}

TEST_F(MainProgram, GeometryLinkLines) {
    BatchTables& b = batch_tables;
    b.spectrum_files.allocate("spectrum_files", 1, 6);
    b.batch_link1.allocate("batch_link1", 1, 6);
    b.batch_link2.allocate("batch_link2", 1, 6);
    b.batch_link3.allocate("batch_link3", 1, 6);
    for (int g = 1; g <= 6; ++g)
        b.spectrum_files(1, g) = fixed("sp" + std::to_string(g) + ".dat", 132);
    b.batch_link1(1, 3) = 1;                            // round brackets
    b.batch_link1(1, 4) = 2;                            // angle brackets
    // Geometry 4 has both its first and third link set, which gives angle brackets. The first
    // alone gives round ones and the third alone curly ones.
    b.batch_link3(1, 4) = 2;
    b.batch_link2(1, 5) = 3;                            // square brackets
    b.batch_link3(1, 6) = 2;                            // curly brackets
    run_state.current_sample = 1;
    // The names stand under the first one of " Initialising parameters sample   1: sp1.dat".
    const std::string indent(std::string(" Initialising parameters sample   1: ").size(), ' ');
    // The name takes 40 characters whatever its length, so the links of all geometries stand in
    // one column.
    EXPECT_EQ(geometry_link_line(2), indent + fixed("sp2.dat", 40));
    EXPECT_EQ(geometry_link_line(3), indent + fixed("sp3.dat", 40) + " (  1)");
    EXPECT_EQ(geometry_link_line(4), indent + fixed("sp4.dat", 40) + " <  2>");
    EXPECT_EQ(geometry_link_line(5), indent + fixed("sp5.dat", 40) + " [  3]");
    EXPECT_EQ(geometry_link_line(6), indent + fixed("sp6.dat", 40) + " {  2}");
}

TEST_F(MainProgram, UnselectedSampleLinesPassThroughTrimmed) {
    // Only blanks are trimmed from the ends; the tab before b.dat stays. Sample 1 takes two lines,
    // which leaves one for sample 2, although it needs two.
    write_file("fortspc.01", "   a.dat 1 a.geo a.str  \n\tb.dat 2 b.geo\n  next.dat 1 n.geo n.str\n");
    dimension_counts.ngeom.allocate("ngeom", 2);
    dimension_counts.ngeom(1) = 2;
    dimension_counts.ngeom(2) = 2;
    options.spx_file = "run.spx";
    ASSERT_TRUE(run_state.scratch_in.open("fortspc.01"));
    ASSERT_TRUE(run_state.spx_out.open("run.spx"));
    run_state.current_sample = 1;
    copy_unselected_sample();
    run_state.current_sample = 2;
    auto [msg, status] = run_stop_of([] { copy_unselected_sample(); });
    EXPECT_EQ(status, 1);
    EXPECT_NE(msg.find("fortspc.01"), std::string::npos);
    // The output must be closed before it is read back, so that buffered lines are in the file.
    // The line copied before the stop is expected there too.
    run_state.scratch_in.close();
    run_state.spx_out.close();
    std::ifstream in("run.spx");
    // The extra parentheses make this a variable; without them it would declare a function.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "a.dat 1 a.geo a.str\n\tb.dat 2 b.geo\nnext.dat 1 n.geo n.str\n");
}

TEST_F(MainProgram, SimulateRunEndsNamingAMissingStructureFile) {
    write_file("run.spc", "a.dat 1 a a\n");
    set_command_line({"run.spc", "0", "0", "0", "0", "0", "0", "n", "1", "0"});
    auto [msg, status] = run_stop_of([] { main_program(); });
    EXPECT_EQ(status, 1);
    // The list gives the structure file only as "a", and the message must name it with its ending,
    // a.str. The screen lines below show that the run got as far as the sample before it stopped.
    EXPECT_NE(msg.find("a.str"), std::string::npos) << msg;
    EXPECT_TRUE(screen_has(" Simulating sample    1 out of    1"));
    EXPECT_TRUE(screen_has(" Will simulate: no fit!"));
    EXPECT_TRUE(screen_has(" x2 is normalised:T and standard:F"));
}

}  // namespace
}  // namespace vyk
