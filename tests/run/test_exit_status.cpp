// The top of the program: every way a run ends gives its message on the screen and in the
// sample's log, a closed log and an exit status; nothing escapes to std::terminate.
#include "run/exit_status.hpp"

#include <new>
#include <stdexcept>

#include "run_fixture.hpp"
#include "support/file_size_limit.hpp"
#include "util/farray.hpp"
#include "util/fortran_io.hpp"

namespace vyk {
namespace {

using testing::RunFixture;

class ExitStatus : public RunFixture {
protected:
    // The sample's log as a body leaves it: opened in the working folder with one line.
    static void open_sample_log() {
        open_log("sample.log");
        log_line(" sample started");
    }
    std::string log_text() const {
        std::ifstream in("sample.log", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(ExitStatus, EveryEndGivesItsMessageAClosedLogAndAStatus) {
    struct Case {
        const char* what;
        void (*body)();
        int status;
        const char* line;  // the line on the screen and at the end of the log ("" for none)
    } cases[] = {
        {"normal end", [] { open_sample_log(); }, 0, ""},
        {"run stop", [] { open_sample_log(); stop_run(" Bad value in a file"); }, 1,
         " Bad value in a file"},
        {"normal end with a message", [] { open_sample_log(); finish_run(" All done"); }, 0,
         " All done"},
        {"index error of the checked build",
         [] {
             open_sample_log();
             Array1<int> a;
             a.allocate("nnstop", 5);
             array_index_failure(a.name(), 1, 0, 1, 5);
         },
         1, " Run ended by an internal error: Index 0 of dimension 1 of array nnstop is outside 1..5"},
        {"memory ran out", [] { open_sample_log(); throw std::bad_alloc(); }, 1,
         " Run ended: out of memory"},
        {"library fault", [] { open_sample_log(); throw std::length_error("basic_string::_M_create"); },
         1, " Run ended by an internal error: basic_string::_M_create"},
        {"not a standard exception", [] { open_sample_log(); throw 42; }, 1,
         " Run ended by an internal error of unknown kind"},
        // A results file released without its close, on a full disk: the run that would have
        // ended with status 0 ends with 1 and the message naming the file.
        {"a write failure left behind",
         [] {
             open_sample_log();
             const testing::FileSizeLimit disk_full(0);
             TextWriter w;
             if (w.open("results.dat")) w.write_record("results");
         },
         1, " File results.dat could not be written in full (File too large)"},
        {"a write failure while the run already stops",
         [] {
             open_sample_log();
             const testing::FileSizeLimit disk_full(0);
             TextWriter w;
             if (w.open("results.dat")) w.write_record("results");
             stop_run(" Bad value in a file");
         },
         1, " Bad value in a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_write_failure();
        screen_.str("");
        EXPECT_EQ(run_to_exit_status(c.body), c.status);
        EXPECT_FALSE(log_is_open());
        const std::string log = log_text();
        EXPECT_EQ(log.rfind(" sample started\n", 0), 0u) << log;
        if (*c.line) {
            EXPECT_TRUE(screen_has(c.line)) << screen_text();
            const std::string last = std::string(c.line) + "\n";
            ASSERT_GE(log.size(), last.size());
            EXPECT_EQ(log.substr(log.size() - last.size()), last) << log;
        } else {
            EXPECT_EQ(log, " sample started\n");
        }
    }
    clear_write_failure();
}

#ifdef VYK_CHECKED
// The checked build turns an index outside an array into an exception naming the array and
// the index, which the top of the program reports.
TEST_F(ExitStatus, AnIndexOutsideAnArrayEndsTheRunWithItsName) {
    const int status = run_to_exit_status([] {
        Array2<float> a;
        a.allocate("eout", 3, 4);
        volatile int i = 4;
        a(i, 1) = 1.0f;
    });
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(screen_has(
        " Run ended by an internal error: Index 4 of dimension 1 of array eout is outside 1..3"))
        << screen_text();
}
#endif

}  // namespace
}  // namespace vyk
