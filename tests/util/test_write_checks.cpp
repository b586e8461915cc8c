// Every write of a text file is checked: a record the file does not take, or a close that
// cannot put the last records out, ends the run naming the file. A file-size limit of 0 stands
// for a full disk: the file opens, takes what is buffered, and fails every write that reaches
// it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>

#include "support/file_size_limit.hpp"
#include "support/scratch_folder.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"

namespace vyk {
namespace {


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
        full = dir_.file("full.dat");
        full_message = " File " + full + " could not be written in full (File too large)";
    }
    void TearDown() override {
        clear_write_failure();
        set_screen_stream(nullptr);
        set_log_stream(nullptr);
        close_log();
    }
    std::ostringstream screen_;
    testing::ScratchFolder dir_;
    std::string full, full_message;
};

TEST_F(WriteChecks, ARecordTheFileDoesNotTakeEndsTheRunAtThatRecord) {
    const testing::FileSizeLimit disk_full(0);
    TextWriter w;
    ASSERT_TRUE(w.open(full));
    int taken = 0;
    const Formatted record = verbatim(std::string(1000, 'x'));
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
    const testing::FileSizeLimit disk_full(0);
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
    const testing::FileSizeLimit disk_full(0);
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
    ASSERT_TRUE(w.open(dir_.file("null.dat")));
    for (int i = 0; i < 1000; ++i) w.write_record(verbatim(std::string(1000, 'x')));
    EXPECT_EQ(stop_message([&] { w.close(); }), "");
    {
        TextWriter released;
        ASSERT_TRUE(released.open(dir_.file("released.dat")));
        released.write_record("x");
    }
    EXPECT_EQ(pending_write_failure(), "");
}

TEST_F(WriteChecks, ALogLineTheLogDoesNotTakeEndsTheRunAndDropsTheLog) {
    const testing::FileSizeLimit disk_full(0);
    open_log(full);
    ASSERT_TRUE(log_is_open());
    EXPECT_EQ(stop_message([] { screen_and_log(" a line for the log"); }), full_message);
    // The log is gone, so the message that ends the run goes to the screen only and does
    // not fail again.
    EXPECT_FALSE(log_is_open());
    screen_.str("");
    EXPECT_EQ(stop_message([this] { screen_and_log(full_message); }), "");
    EXPECT_EQ(screen_.str(), full_message + "\n");
    EXPECT_EQ(stop_message([] { close_log(); }), "");
}

// A record holding a number that is not finite ends the run before it is written, naming the
// file, the line, the number's columns and the record; the file it would replace stays whole and
// no temporary is left. What says so is the number's own field, carried through every join of
// the record: no text of the record is scanned, so a name or a word that reads like one
// (Inf_run1.dat, Information) is written, also after a NaN has been formatted for the screen.
TEST_F(WriteChecks, ARecordHoldingANumberThatIsNotFiniteEndsTheRunAndTheOldFileStays) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float nan_f = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        Formatted record;
        const char* refusal;  // after " File <path>, line 2"; nullptr: the record is written
    };
    Formatted joined = fmt_i(3, 4);
    joined += " ";
    joined += fmt_e(2.5, 12, 5);
    joined += fmt_e(-inf, 12, 5);
    joined += fmt_e(nan, 12, 5);
    // A number text that does not come from the edit descriptors (a shortest form, a fallback)
    // says whether its number is finite, or it cannot become a record at all.
    static_assert(!std::is_convertible_v<std::string, Formatted>);
    const Case cases[] = {
        {"a data file named Inf_run1.dat, after a NaN on the screen",
         verbatim("Inf_run1.dat 1.0 demo NaNs") + fmt_f(2.0, 6, 2), nullptr},
        {"words that begin like one", "Information, Infinitesimal, NaNo", nullptr},
        {"a finite number too wide for its field, as stars", "x" + fmt_f(123456.0, 4, 1), nullptr},
        {"an infinity in an E field", "Charge =" + fmt_e(inf, 12, 5),
         ", columns 13 to 20: the number Infinity cannot be written (a result must be a finite "
         "number): Charge =    Infinity"},
        {"a NaN before a sound number", " " + fmt_f(nan, 9, 4) + " " + fmt_f(1.5, 6, 2),
         ", columns 8 to 10: the number NaN cannot be written (a result must be a finite number): "
         "NaN   1.50"},
        {"a NaN in a field of width 2", "a" + fmt_f(nan, 2, 1) + "b",
         ", columns 2 to 3: the number that is not finite (its field shows **) cannot be written "
         "(a result must be a finite number): a**b"},
        {"an infinity in a field of width 1", fmt_g(inf, 1, 1),
         ", column 1: the number that is not finite (its field shows *) cannot be written (a "
         "result must be a finite number): *"},
        {"a list-directed record", list_line("x2", nan_f, 1),
         ", columns 18 to 20: the number NaN cannot be written (a result must be a finite number): "
         "x2              NaN           1"},
        {"a record built field by field", joined,
         ", columns 21 to 29: the number -Infinity cannot be written (a result must be a finite "
         "number): 3  0.25000E+01   -Infinity         NaN"},
        {"inf from std::to_string", "x = " + Formatted::number(std::to_string(inf), false),
         ", columns 5 to 7: the number inf cannot be written (a result must be a finite number): x "
         "= inf"},
    };
    (void)fmt_f(nan, 9, 4);  // a NaN formatted for the screen changes no later record
    testing::ScratchFolder dir;
    const std::string path = dir.write("dem01.res", "the old report\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("dem01.res", "the old report\n");
        const std::string stop = stop_message([&] {
            TextWriter w;
            ASSERT_TRUE(w.open(path));
            w.write_record("Information on the run");
            w.write_record(c.record);
            w.close();
        });
        if (!c.refusal) {
            EXPECT_EQ(stop, "");
            EXPECT_EQ(dir.read("dem01.res"), "Information on the run\n" + c.record.text() + "\n");
            continue;
        }
        EXPECT_EQ(stop, " File " + path + ", line 2" + c.refusal);
        EXPECT_EQ(dir.read("dem01.res"), "the old report\n");
        int files = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.exists();
        EXPECT_EQ(files, 1);
    }
}

}  // namespace
}  // namespace vyk
