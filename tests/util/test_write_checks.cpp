// Every write of a text file is checked: a record the file does not take, or a close that
// cannot put the last records out, ends the run naming the file. /dev/full stands for a full
// disk: it opens, takes what is buffered, and fails every write that reaches it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>

#include "support/scratch_folder.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"

namespace vyk {
namespace {

const char* const full = "/dev/full";
const std::string full_message = " File /dev/full could not be written in full (No space left on device)";

template <class F>
std::string stop_message(F&& f) {
    try {
        f();
    } catch (const RunStop& e) {
        EXPECT_EQ(e.status(), 1);
        return e.what();
    }
    return {};
}

class WriteChecks : public ::testing::Test {
protected:
    void SetUp() override {
        clear_write_failure();
        set_screen_stream(&screen_);
    }
    void TearDown() override {
        clear_write_failure();
        set_screen_stream(nullptr);
        set_log_stream(nullptr);
        close_log();
    }
    std::ostringstream screen_;
};

TEST_F(WriteChecks, ARecordTheFileDoesNotTakeEndsTheRunAtThatRecord) {
    TextWriter w;
    ASSERT_TRUE(w.open(full));
    int taken = 0;
    const std::string record(1000, 'x');
    EXPECT_EQ(stop_message([&] {
                  for (; taken < 1000; ++taken) w.write_record(record);
              }),
              full_message);
    // The failure shows as soon as the buffered records reach the file, not at the end.
    EXPECT_LT(taken, 100);
    EXPECT_FALSE(w.is_open());
    EXPECT_EQ(pending_write_failure(), "");
}

TEST_F(WriteChecks, ACloseThatCannotPutTheLastRecordsOutEndsTheRun) {
    TextWriter w;
    ASSERT_TRUE(w.open(full));
    w.write_record("one short record, still buffered");
    EXPECT_EQ(stop_message([&] { w.close(); }), full_message);
    EXPECT_FALSE(w.is_open());
    // Opening another file closes the one still open, with the same check.
    ASSERT_TRUE(w.open(full, true));
    w.write_record("again");
    EXPECT_EQ(stop_message([&] { w.open(full); }), full_message);
}

TEST_F(WriteChecks, AWriterReleasedWithoutItsCloseKeepsTheFailure) {
    {
        TextWriter w;
        ASSERT_TRUE(w.open(full));
        w.write_record("never closed");
    }
    EXPECT_EQ(pending_write_failure(), full_message);
    // The first failure is the one kept.
    {
        TextWriter w;
        ASSERT_TRUE(w.open(full));
        w.write_record("also never closed");
        TextWriter other;
        other = std::move(w);
        ASSERT_TRUE(other.is_open());
    }
    EXPECT_EQ(pending_write_failure(), full_message);
}

TEST_F(WriteChecks, AFileThatTakesEverythingEndsNothing) {
    TextWriter w;
    ASSERT_TRUE(w.open("/dev/null"));
    for (int i = 0; i < 1000; ++i) w.write_record(std::string(1000, 'x'));
    EXPECT_EQ(stop_message([&] { w.close(); }), "");
    {
        TextWriter released;
        ASSERT_TRUE(released.open("/dev/null"));
        released.write_record("x");
    }
    EXPECT_EQ(pending_write_failure(), "");
}

TEST_F(WriteChecks, ALogLineTheLogDoesNotTakeEndsTheRunAndDropsTheLog) {
    open_log(full);
    ASSERT_TRUE(log_is_open());
    EXPECT_EQ(stop_message([] { screen_and_log(" a line for the log"); }), full_message);
    // The log is gone, so the message that ends the run goes to the screen only and does
    // not fail again.
    EXPECT_FALSE(log_is_open());
    screen_.str("");
    EXPECT_EQ(stop_message([] { screen_and_log(full_message); }), "");
    EXPECT_EQ(screen_.str(), full_message + "\n");
    EXPECT_EQ(stop_message([] { close_log(); }), "");
}

// A record that holds a NaN or an infinity written by the edit descriptors ends the run naming
// the file, the line and the record; the file it would replace stays whole and no temporary is
// left. Words that only begin like one ("Information") are written.
TEST_F(WriteChecks, ARecordHoldingANumberThatIsNotFiniteEndsTheRunAndTheOldFileStays) {
    testing::ScratchFolder dir;
    const std::string path = dir.write("dem01.res", "the old report\n");
    const auto write = [&](const std::string& record) {
        TextWriter w;
        ASSERT_TRUE(w.open(path));
        w.write_record("Information on the run");
        w.write_record(record);
        w.close();
    };
    EXPECT_EQ(stop_message([&] {
                  write("Charge =" + fmt_e(std::numeric_limits<double>::infinity(), 12, 5));
              }),
              " File " + path + ", line 2: the number Infinity cannot be written (a result must "
              "be a finite number): Charge =    Infinity");
    EXPECT_EQ(stop_message([&] { write(" " + fmt_f(std::nan(""), 9, 4) + " " + fmt_f(1.5, 6, 2)); }),
              " File " + path + ", line 2: the number NaN cannot be written (a result must be a "
              "finite number): NaN   1.50");
    EXPECT_EQ(dir.read("dem01.res"), "the old report\n");
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.exists();
    EXPECT_EQ(files, 1);
    // Once a NaN has been formatted, a word that only begins like one is still written.
    write("Infinitesimal NaNs are not numbers: Informed");
    EXPECT_EQ(dir.read("dem01.res"),
              "Information on the run\nInfinitesimal NaNs are not numbers: Informed\n");
}

}  // namespace
}  // namespace vyk
