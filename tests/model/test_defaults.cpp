/*
 * Writes small switch files through the run fixture, calls set_defaults and checks the global
 * switches and random_state it leaves. The file pileoff turns corrections off, iseed gives the two
 * seeds and pilespeed the speed-up. A seed file counts only beside a pileoff file, so the tests of
 * seed contents write one first.
 */
#include "run/run_fixture.hpp"

namespace vyk {
namespace {

using testing::RunFixture;
using testing::run_stop_of;

using SwitchFiles = RunFixture;

// A run started where the switch files of the last run are gone has every correction on again,
// the fixed seeds and no pile-up speed-up: nothing of the last run's files is kept.
TEST_F(SwitchFiles, SwitchesOfAnEarlierRunDoNotOutliveTheirFiles) {
    set_defaults();
    const RandomState fixed = random_state;
    write_file("pileoff", "pileoff\ndsoff\nmsoff\n");
    write_file("iseed", "111 222\n");
    write_file("pilespeed", "8\n");
    set_defaults();
    // These checks prove that the files took effect; without them the expectations below would
    // also hold if the files had never been read.
    ASSERT_TRUE(switches.pileoff_flag && switches.dsoff_flag && switches.msoff_flag);
    ASSERT_EQ(switches.pilespeed_flag, 8);
    ASSERT_NE(random_state.iseed1, fixed.iseed1);
    // Set by hand, since none of the files above sets it: the next call has to clear this switch
    // too.
    switches.pixe_name_list_flag = true;
    for (const char* f : {"pileoff", "iseed", "pilespeed"}) std::filesystem::remove(f);
    set_defaults();
    EXPECT_FALSE(switches.pileoff_flag);
    EXPECT_FALSE(switches.dsoff_flag);
    EXPECT_FALSE(switches.msoff_flag);
    EXPECT_FALSE(switches.pixe_name_list_flag);
    EXPECT_EQ(switches.pilespeed_flag, 0);
    EXPECT_EQ(random_state.iseed1, fixed.iseed1);
    EXPECT_EQ(random_state.iseed2, fixed.iseed2);
}

TEST_F(SwitchFiles, SeedFileIsReadOnlyBesideAPileoffFile) {
    write_file("iseed", "111 222\n");
    set_defaults();
    EXPECT_EQ(random_state.iseed1, 12345);
    EXPECT_EQ(random_state.iseed2, 67890);

    write_file("pileoff", "nothing here\n");
    set_defaults();
    EXPECT_EQ(random_state.iseed1, 111);
    EXPECT_EQ(random_state.iseed2, 222);
}

// A keyword counts only when it stands alone on its line; case, surrounding blanks and a carriage
// return do not matter. The cases share the global switches, so the second one also shows that
// dsoff from the first is cleared.
TEST_F(SwitchFiles, PileoffLines) {
    struct Case {
        const char* text;
        bool pileoff, dsoff, msoff;
    } cases[] = {
        {"   DSOFF  \n", false, true, false},
        {"dsoff msoff\n", false, false, false},
        {"PileOff\r\nmsoff\n", true, false, true},
        {"pileoff\ndsoff\nmsoff\n", true, true, true},
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        write_file("pileoff", c.text);
        set_defaults();
        EXPECT_EQ(switches.pileoff_flag, c.pileoff) << c.text;
        EXPECT_EQ(switches.dsoff_flag, c.dsoff) << c.text;
        EXPECT_EQ(switches.msoff_flag, c.msoff) << c.text;
    }
}

// The third text has no zero seed, but 65536 · 65536 = 2^32, which is 0 in 32-bit arithmetic.
TEST_F(SwitchFiles, SeedsFromTheClockWhenTheirProductIsZero) {
    write_file("pileoff", "\n");
    // At 10:20:30.40: 10 - 20 + 30 - 40 + 12345 and -30 - 20 + 30 + 40 + 67890.
    for (const char* text : {"0 5\n", "0\n5\n", "65536,65536\n"}) {
        write_file("iseed", text);
        // Clears the seeds of the previous case, which has the same expected values.
        random_state = RandomState{};
        set_defaults();
        EXPECT_EQ(random_state.iseed1, 12325) << text;
        EXPECT_EQ(random_state.iseed2, 67910) << text;
    }
}

TEST_F(SwitchFiles, SeedFileDropsTheKeptGaussianDeviate) {
    write_file("pileoff", "\n");
    // These equal the default seeds, so the deviate has to go even when the numbers do not change.
    write_file("iseed", "12345 67890\n");
    random_state.gauss_pending = true;
    set_defaults();
    EXPECT_FALSE(random_state.gauss_pending);
}

TEST_F(SwitchFiles, UnreadableSeedFileEndsTheRun) {
    write_file("pileoff", "\n");
    const std::string rule = "cannot be used (it must be a whole number from -2147483648 to 2147483647)";
    const struct {
        const char* text;
        std::string message;
    } cases[] = {
        {"1.5 2\n", " File iseed, line 1 (1.5 2): seed 1 1.5 " + rule},
        {"7\nabc\n", " File iseed, line 2 (abc): seed 2 abc " + rule},
        {"12345 3e9\n", " File iseed, line 1 (12345 3e9): seed 2 3e9 " + rule},
        {"7\n", " Error reading file iseed: two integer seeds expected"},
        {"", " Error reading file iseed: two integer seeds expected"},
    };
    for (const auto& c : cases) {
        write_file("iseed", c.text);
        auto [msg, status] = run_stop_of([] { set_defaults(); });
        EXPECT_EQ(status, 1) << c.text;
        EXPECT_EQ(msg, c.message);
    }
}

// 1 is a power of two as well, yet it gives 0 like the other rejected texts; the smallest value
// kept is 2.
TEST_F(SwitchFiles, PilespeedKeepsPowersOfTwoOnly) {
    struct Case {
        const char* text;
        int flag;
    } cases[] = {{"8\n", 8}, {"6\n", 0}, {"1\n", 0}, {"0\n", 0}, {"-4\n", 0},
                 {"2\n", 2}, {"1024\n", 1024}, {"abc\n", 0}, {"", 0}};
    for (const auto& c : cases) {
        write_file("pilespeed", c.text);
        set_defaults();
        EXPECT_EQ(switches.pilespeed_flag, c.flag) << c.text;
    }
}

}  // namespace
}  // namespace vyk
