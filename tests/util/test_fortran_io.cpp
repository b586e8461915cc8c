#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "util/fortran_io.hpp"
#include "util/messages.hpp"

namespace vyk {
namespace {

// A scratch file holding the given bytes, removed at the end of the test.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& bytes) {
        path_ = (std::filesystem::temp_directory_path() /
                 ("vyk_fio_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                    .string();
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    // Removed as the run removes a file: the registry of files read forgets it with its inode.
    ~ScratchFile() { platform::delete_file(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// ---- Records --------------------------------------------------------------------------------

TEST(TextReader, RecordsCrLfLongLinesAndCtrlZ) {
    const std::string longline(1005, 'x');
    ScratchFile f("one\r\n\r\n" + longline + "\r\nab\x1a" "cd\nnever\n");
    TextReader r;
    ASSERT_TRUE(r.open(f.path()));
    std::string line;
    EXPECT_EQ(r.read_record(line), io_ok);
    EXPECT_EQ(line, "one");
    EXPECT_EQ(r.read_record(line), io_ok);
    EXPECT_EQ(line, "");
    EXPECT_EQ(r.read_record(line), io_ok);
    EXPECT_EQ(line, longline);  // read whole
    EXPECT_EQ(r.read_record(line), io_ok);
    EXPECT_EQ(line, "ab");  // Ctrl-Z inside the record ends it and the file
    EXPECT_EQ(r.read_record(line), io_end);
    EXPECT_EQ(r.record_number(), 4);

    r.rewind();
    EXPECT_EQ(r.skip_record(), io_ok);
    EXPECT_EQ(r.read_record(line, 2), io_ok);
    EXPECT_EQ(line, "");
    EXPECT_EQ(r.read_record(line, 3), io_ok);
    EXPECT_EQ(line, "xxx");
    EXPECT_EQ(r.record_number(), 3);
}

TEST(TextReader, ARecordLongerThanTheReaderHoldsEndsTheRunNamingTheFileAndTheLine) {
    // A file without line ends (a binary file given as a list) is no record the reader holds;
    // the same length read to a given width is only counted.
    ScratchFile f("1 2\n" + std::string(max_record_length + 1, '7'));
    TextReader r(f.path());
    std::string line;
    ASSERT_EQ(r.read_record(line), io_ok);
    EXPECT_EQ(r.read_record(line, 3), io_ok);
    EXPECT_EQ(line, "777");
    r.rewind();
    int a = 0, b = 0;
    ASSERT_EQ(r.read_list(a), io_ok);
    try {
        r.read_list(b);
        ADD_FAILURE() << "a record of " << max_record_length + 1 << " characters was taken";
    } catch (const RunStop& e) {
        EXPECT_EQ(std::string(e.what()), " File " + f.path() + ", line 2 cannot be used (it has more than " +
                                             std::to_string(max_record_length) +
                                             " characters; a line has at most " +
                                             std::to_string(max_record_length) + ")");
    }
}

TEST(TextReader, AByteOrderMarkAtTheStartIsSkippedOnce) {
    // The UTF-8 mark that Windows editors write: not part of the first record, after a rewind
    // neither; the same bytes later in the file are text.
    ScratchFile f("\xEF\xBB\xBF" "demo.dat 10.0\r\n\xEF\xBB\xBFx\n");
    TextReader r;
    ASSERT_TRUE(r.open(f.path()));
    for (int pass = 0; pass < 2; ++pass) {
        std::string line;
        ASSERT_EQ(r.read_record(line), io_ok);
        EXPECT_EQ(line, "demo.dat 10.0");
        EXPECT_EQ(r.record_length_read(), 13u);
        ASSERT_EQ(r.read_record(line), io_ok);
        EXPECT_EQ(line, "\xEF\xBB\xBFx");
        r.rewind();
    }
    std::string word;
    double v = 0;
    ASSERT_EQ(r.read_list(word, v), io_ok);
    EXPECT_EQ(word, "demo.dat");
    EXPECT_EQ(v, 10.0);
    // A file of the mark alone, or of fewer bytes, has no records.
    ScratchFile mark_only("\xEF\xBB\xBF");
    ASSERT_TRUE(r.open(mark_only.path()));
    std::string line;
    EXPECT_EQ(r.read_record(line), io_end);
    ScratchFile two("\xEF\xBB");
    ASSERT_TRUE(r.open(two.path()));
    ASSERT_EQ(r.read_record(line), io_ok);
    EXPECT_EQ(line, "\xEF\xBB");
}

TEST(TextReader, EndOfFileCases) {
    struct Case {
        std::string bytes;
        int records;  // records read before io_end
        std::string last;
    };
    const Case cases[] = {
        {"", 0, ""},
        {"\x1a" "abc\n", 0, ""},       // a record starting with Ctrl-Z is the end
        {"a\nb", 2, "b"},              // last line without newline
        {"a\nb\r", 2, "b"},
        {"a\n\x1a\n", 1, "a"},
        {"a\n\n", 2, ""},
    };
    for (const Case& c : cases) {
        ScratchFile f(c.bytes);
        TextReader r(f.path());
        ASSERT_TRUE(r.is_open());
        std::string line, last;
        int n = 0;
        while (r.read_record(line) == io_ok) {
            ++n;
            last = line;
        }
        EXPECT_EQ(n, c.records) << c.bytes;
        EXPECT_EQ(last, c.last) << c.bytes;
        EXPECT_EQ(r.read_record(line), io_end);
    }
    TextReader r;
    EXPECT_FALSE(r.open("/nonexistent/vyk/file"));
    EXPECT_FALSE(r.open(std::filesystem::temp_directory_path().string()));
    EXPECT_FALSE(r.is_open());
    std::string line;
    EXPECT_EQ(r.read_record(line), io_end);
}

// ---- List-directed reads --------------------------------------------------------------------

TEST(ListRead, AcrossRecordsSkippingTheRestOfTheLast) {
    ScratchFile f("  1, 2.5d0\n\n 3.0D-2\t4E1 9 9\n7\r\n1.5\nabc\n8\n");
    TextReader r(f.path());
    int i = 0;
    float a = 0, b = 0;
    double c = 0;
    ASSERT_EQ(r.read_list(i, a, c, b), io_ok);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(a, 2.5f);
    EXPECT_EQ(c, 3.0e-2);
    EXPECT_EQ(b, 40.0f);
    ASSERT_EQ(r.read_list(i), io_ok);  // the "9 9" were skipped
    EXPECT_EQ(i, 7);
    EXPECT_EQ(r.read_list(i), io_error);  // integer given a real
    EXPECT_EQ(r.read_list(a), io_error);  // real given letters
    EXPECT_EQ(r.read_list(i), io_ok);     // an error skips its record
    EXPECT_EQ(i, 8);
    EXPECT_EQ(r.read_list(i), io_end);
}

TEST(ListRead, LongRecordsAreReadWhole) {
    // Values after 1000 blanks, a read that goes on past the 1000th character of its record,
    // and a quoted text that runs over into the next record: nothing is lost and the next read
    // starts on the record after.
    const std::string blanks(1000, ' ');
    ScratchFile f(blanks + "1 2\n3" + blanks + "4 5\n'" + std::string(1200, 'q') + "\nend' 6\n7\n");
    TextReader r(f.path());
    int a = 0, b = 0, c = 0, d = 0;
    ASSERT_EQ(r.read_list(a, b, c, d), io_ok);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(d, 4);
    std::string text;
    ASSERT_EQ(r.read_list(text, a), io_ok);
    EXPECT_EQ(text, std::string(1200, 'q') + "end");
    EXPECT_EQ(a, 6);
    ASSERT_EQ(r.read_list(a), io_ok);
    EXPECT_EQ(a, 7);
}

TEST(ListRead, EndOfFileBeforeAllTargetsKeepsWhatWasRead) {
    ScratchFile f("1 2\n\x1a" "3\n");
    TextReader r(f.path());
    int i = 0, j = 0, k = -5;
    EXPECT_EQ(r.read_list(i, j, k), io_end);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(j, 2);
    EXPECT_EQ(k, -5);
}

TEST(ListRead, NullsSlashesAndTextsAcrossRecords) {
    ScratchFile f("1,\n,3\n4,\n5 6\n,7\n8\n/\n9\n'abc\ndef' next\n");
    TextReader r(f.path());
    struct Want {
        int targets, i, j, k;
    };
    const Want want[] = {
        {3, 1, -1, 3},   // the comma ending a record and the one starting the next: a null
        {3, 4, 5, 6},
        {2, -1, 7, -1},  // a comma opening the read is a null
        {2, 8, -1, -1},  // a slash on a later record ends the read
    };
    for (const Want& w : want) {
        int i = -1, j = -1, k = -1;
        EXPECT_EQ(w.targets == 3 ? r.read_list(i, j, k) : r.read_list(i, j), io_ok);
        EXPECT_EQ(i, w.i);
        EXPECT_EQ(j, w.j);
        EXPECT_EQ(k, w.k);
    }
    int i = 0;
    EXPECT_EQ(r.read_list(i), io_ok);
    EXPECT_EQ(i, 9);
    std::string s, t;
    EXPECT_EQ(r.read_list(s, t), io_ok);
    EXPECT_EQ(s, "abcdef");
    EXPECT_EQ(t, "next");
    EXPECT_EQ(r.read_list(s), io_end);
    EXPECT_EQ(r.read_list(), io_end);
}

TEST(ListRead, ArraysAndRepeatCounts) {
    ScratchFile f("3*1.5 2*\n 4, 5\n6*0 , 7\n");
    TextReader r(f.path());
    float v[6] = {9, 9, 9, 9, 9, 9};
    int n = 0;
    ASSERT_EQ(r.read_list(list_array(v, 6), n), io_ok);
    EXPECT_EQ(v[0], 1.5f);
    EXPECT_EQ(v[2], 1.5f);
    EXPECT_EQ(v[3], 9.f);  // "2*" is two null values
    EXPECT_EQ(v[4], 9.f);
    EXPECT_EQ(v[5], 4.f);
    EXPECT_EQ(n, 5);
    int w[3] = {1, 1, 1};
    ASSERT_EQ(r.read_list(list_array(w, 3)), io_ok);
    EXPECT_EQ(w[0] + w[1] + w[2], 0);
}

// A repeat fills the targets a read has, however many values it counts; the rest of its record
// is skipped as after any value.
TEST(ListRead, AHugeRepeatFillsOnlyTheTargets) {
    ScratchFile f("999999999*2.5 7\n8 9\n");
    TextReader r(f.path());
    float v[3] = {};
    ASSERT_EQ(r.read_list(list_array(v, 3)), io_ok);
    EXPECT_EQ(v[0] + v[1] + v[2], 7.5f);
    int n = 0;
    ASSERT_EQ(r.read_list(n), io_ok);
    EXPECT_EQ(n, 8);
    float a = 0, b = 0;
    ASSERT_EQ(read_list_str("99999999* 4", a, b), io_ok);  // null values keep the targets
    EXPECT_EQ(a + b, 0.0f);
}

// Internal reads of one record into three integers, targets starting at -1.
TEST(ListRead, InternalIntegerTable) {
    struct Case {
        const char* rec;
        int status;
        int i, j, k;
    };
    const Case cases[] = {
        {"1,,3", io_ok, 1, -1, 3},        // null value
        {" , 2 , ", io_end, -1, 2, -1},   // leading comma is a null; then the record ends
        {"2*,5", io_ok, -1, -1, 5},
        {"1 , , 3", io_ok, 1, -1, 3},
        {"2*7 /", io_ok, 7, 7, -1},       // slash ends the read
        {"2* 5", io_ok, -1, -1, 5},
        {"1 2", io_end, 1, 2, -1},        // record exhausted
        {"+5 -0 0012", io_ok, 5, 0, 12},
        {"4,5,6,7", io_ok, 4, 5, 6},
        {"1\t2\t3", io_ok, 1, 2, 3},
        {"/", io_ok, -1, -1, -1},
        {"1.5", io_error, -1, -1, -1},
        {"abc", io_error, -1, -1, -1},
        {"3000000000", io_error, -1, -1, -1},
        {"0*3", io_error, -1, -1, -1},
        {"", io_end, -1, -1, -1},
    };
    for (const Case& c : cases) {
        int i = -1, j = -1, k = -1;
        EXPECT_EQ(read_list_str(c.rec, i, j, k), c.status) << c.rec;
        EXPECT_EQ(i, c.i) << c.rec;
        EXPECT_EQ(j, c.j) << c.rec;
        EXPECT_EQ(k, c.k) << c.rec;
    }
}

TEST(ListRead, InternalRealTable) {
    struct Case {
        const char* rec;
        int status;
        double value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"1.5d2", io_ok, 150.0},     {"-2.5E-1", io_ok, -0.25}, {"3", io_ok, 3.0},
        {"1.5+3", io_ok, 1500.0},    {"2.5-1", io_ok, 0.25},    {"1.", io_ok, 1.0},
        {".5e0", io_ok, 0.5},        {"1q1", io_ok, 10.0},      {"1e-400", io_ok, 0.0},
        {"abc", io_error, -7.0},     {"1e", io_error, -7.0},    {".", io_error, -7.0},
        {"1.5x", io_error, -7.0},    {"'1.5'", io_error, -7.0}, {"  ", io_end, -7.0},
        // Exponents at and beyond the ends of a long long read as 1e-400 does.
        {"1e-9223372036854775808", io_ok, 0.0}, {"0.01e-9223372036854775808", io_ok, 0.0},
        {"-0.001e-9223372036854775808", io_ok, -0.0}, {"1e-99999999999999999999", io_ok, 0.0},
    };
    for (const Case& c : cases) {
        double d = -7.0;
        EXPECT_EQ(read_list_str(c.rec, d), c.status) << c.rec;
        EXPECT_EQ(d, c.value) << c.rec;
    }
    float a = 0;
    ASSERT_EQ(read_list_str("0.1", a), io_ok);
    EXPECT_EQ(a, 0.1f);  // converted to float directly, not through double
    // Text that is no input may hold what gfortran reads as infinity.
    double d = 0;
    float b = 0;
    ASSERT_EQ(read_list_str_items("1e400 1e39", {ListTarget(d), ListTarget(b)}, NonFinite::accept),
              io_ok);
    EXPECT_EQ(d, inf);
    EXPECT_EQ(b, std::numeric_limits<float>::infinity());
    ASSERT_EQ(read_list_str_items("-1e400", {ListTarget(d)}, NonFinite::accept), io_ok);
    EXPECT_EQ(d, -inf);
}

// The message a read that meets a non-finite number ends the run with (empty: it did not end).
template <class F>
std::string refusal(F&& read) {
    try {
        read();
    } catch (const RunStop& e) {
        EXPECT_EQ(e.status(), 1);
        return e.what();
    }
    return {};
}

TEST(ListRead, NonFiniteNumbersEndTheRunNamingTheFileTheLineAndTheValue) {
    // Every spelling of a non-finite real, and a value too large for its type, in a read of a
    // file over several records: the message names the record the value is on.
    struct Case {
        const char* value;
        bool as_float;
        const char* shown = nullptr;  // the value named, when not the text itself
    };
    const Case cases[] = {{"nan", false},      {"NaN", true},    {"-inf", false},
                          {"Infinity", true},  {"nan(0x1)", false}, {"1e400", false},
                          {"-1d999", false},   {"1e39", true},    {"2*inf", true, "inf"},
                          // Exponents at and beyond the end of a long long are beyond range too.
                          {"1e9223372036854775807", false}, {"12e9223372036854775807", true},
                          {"-10.5e9223372036854775807", false}, {"1e9223372036854775808", true}};
    for (const Case& c : cases) {
        ScratchFile f(std::string("first line\n1.5 2.5\n  3.5, ") + c.value + " 9\n");
        TextReader r;
        ASSERT_TRUE(r.open(f.path()));
        ASSERT_EQ(r.skip_record(), io_ok);
        float x[4] = {};
        double y[4] = {};
        const std::string m = refusal([&] {
            if (c.as_float) r.read_list_items({list_array(x, 4)});
            else r.read_list_items({list_array(y, 4)});
        });
        EXPECT_EQ(m, " File " + f.path() + ", line 3 (3.5, " + c.value + " 9): the number " +
                         (c.shown ? c.shown : c.value) +
                         " cannot be used (it must be a finite number)")
            << c.value;
    }
    // A double takes what a float cannot hold.
    double big = 0;
    EXPECT_EQ(read_list_str("1e39", big), io_ok);
    EXPECT_EQ(big, 1e39);
}

// The reals a read of one record takes, counted without the values being made: a repeat
// counts as many as it stands for, however many that is, and the count stops where a read of
// reals would.
TEST(ListRead, CountOfRealsOnARecord) {
    const struct {
        const char* rec;
        long long count;
    } cases[] = {
        {"1 2.5, 3e2", 3},
        {"2*1.5 3", 3},
        {"99999999*0", 99999999},
        {"9 10 999999999999*0", 1000000000001},
        {"9223372036854775807*1 9223372036854775807*1", std::numeric_limits<long long>::max()},
        {"1 2 / 3", 2},
        {"1 2,,3", 2},       // a null value takes no real
        {"1 3* 4", 1},       // nor do repeated nulls
        {"1 0*5 6", 1},      // a repeat of none is an error
        {"1 99999999999999999999*5", 1},
        {"1 2 x 3", 2},
        {"1 '2' 3", 1},
        {"", 0},
        {", 1", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(count_list_reals(c.rec), c.count) << c.rec;
    EXPECT_NE(refusal([] { count_list_reals("1 2 1e39"); }).find("the number 1e39 cannot be used"),
              std::string::npos);
}

TEST(ListRead, InternalReadsNameTheLineLastReadFromAFile) {
    ScratchFile f("4He Au nan\n");
    TextReader r;
    ASSERT_TRUE(r.open(f.path()));
    std::string line;
    ASSERT_EQ(r.read_record(line), io_ok);
    r.close();  // the words of a line are often read after its file is closed
    EXPECT_EQ(current_input_place().file, f.path());
    EXPECT_EQ(current_input_place().line, 1);
    float v = 1;
    EXPECT_EQ(refusal([&] { read_list_str("nan", v); }),
              " File " + f.path() + ", line 1 (4He Au nan): the number nan cannot be used (it "
              "must be a finite number)");
    {
        // A caller names text that is no file's; the file's line is named again afterwards.
        InputPlaceScope arg("Argument 10 of the command line");
        EXPECT_EQ(refusal([&] { read_list_str("0 inf", v, v); }),
                  " Argument 10 of the command line: the number inf cannot be used (it must be a "
                  "finite number)");
    }
    EXPECT_EQ(current_input_place().line, 1);
    // The value is left as read when it is accepted; a real read into an integer is still an
    // error, not a refusal.
    int i = 0;
    EXPECT_EQ(read_list_str("inf", i), io_error);
    EXPECT_EQ(read_list_str_items("nan", {ListTarget(v)}, NonFinite::accept), io_ok);
    EXPECT_TRUE(std::isnan(v));
}

TEST(ListRead, TextsAndLogicals) {
    std::string s, t, u;
    ASSERT_EQ(read_list_str("'it''s' \"a\"\"b\" plain,", s, t, u), io_ok);
    EXPECT_EQ(s, "it's");
    EXPECT_EQ(t, "a\"b");
    EXPECT_EQ(u, "plain");
    ASSERT_EQ(read_list_str("2*'a b' 5", s, t, u), io_ok);
    EXPECT_EQ(s, "a b");
    EXPECT_EQ(t, "a b");
    EXPECT_EQ(u, "5");

    struct Case {
        const char* rec;
        int status;
        bool a, b;
    };
    const Case cases[] = {
        {"T .false.", io_ok, true, false},
        {".t. f", io_ok, true, false},
        {"true,F", io_ok, true, false},
        {"x", io_error, false, true},
        {"1", io_error, false, true},
    };
    for (const Case& c : cases) {
        bool a = false, b = true;
        EXPECT_EQ(read_list_str(c.rec, a, b), c.status) << c.rec;
        EXPECT_EQ(a, c.a) << c.rec;
        EXPECT_EQ(b, c.b) << c.rec;
    }
}

// ---- Writing ----------------------------------------------------------------------------------

TEST(TextWriter, CreateRewriteAppend) {
    ScratchFile f("old contents\n");
    TextWriter w;
    ASSERT_TRUE(w.open(f.path()));
    w.write_record("first");
    w.close();
    ASSERT_TRUE(w.open(f.path(), true));
    w.write_record(" second");
    w.write_record("");
    w.close();
    EXPECT_FALSE(w.is_open());
    std::ifstream in(f.path(), std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "first\n second\n\n");
    EXPECT_FALSE(w.open("/nonexistent/vyk/out.txt"));
}

// ---- Edit descriptors ---------------------------------------------------------------------
// Expected fields written by gfortran 12 (write(out, '(<descriptor>)') value).

std::string apply(const std::string& desc, double v) {
    const std::string kind = desc.compare(0, 2, "ES") == 0 ? "ES" : desc.substr(0, 1);
    const std::size_t i = kind.size();
    int w = 0, d = 0, e = 0;
    std::sscanf(desc.c_str() + i, "%d", &w);
    const std::size_t dot = desc.find('.');
    if (dot != std::string::npos) std::sscanf(desc.c_str() + dot + 1, "%d", &d);
    const std::size_t ep = desc.find('E', i);
    if (ep != std::string::npos) std::sscanf(desc.c_str() + ep + 1, "%d", &e);
    if (kind == "I") return fmt_i(static_cast<long long>(v), w, d);
    if (kind == "F") return fmt_f(v, w, d);
    if (kind == "E") return fmt_e(v, w, d, e);
    if (kind == "ES") return fmt_es(v, w, d, e);
    return fmt_g(v, w, d, e);
}

TEST(EditDescriptors, NumbersAsGfortranWritesThem) {
    struct Case {
        const char* desc;
        double value;
        const char* field;
    };
    const Case cases[] = {
        {"I5", 42, "   42"},
        {"I5", -42, "  -42"},
        {"I5", 123456, "*****"},
        {"I5.3", 7, "  007"},
        {"I5.3", -7, " -007"},
        {"I3", -100, "***"},
        {"I0", -1234, "-1234"},
        {"I0", 0, "0"},
        {"I4", -999, "-999"},
        {"I1", 0, "0"},
        {"F8.3", 3.14159, "   3.142"},
        {"F8.3", -0.0004, "  -0.000"},
        {"F5.2", 123.4, "*****"},
        {"F4.2", 0.5, "0.50"},
        {"F3.2", 0.5, ".50"},
        {"F4.2", -0.5, "-.50"},
        {"F3.2", -0.5, "***"},
        {"F6.0", 12.5, "   12."},
        {"F8.3", -0.0, "  -0.000"},
        {"F3.1", 0.04, "0.0"},
        {"F4.1", -0.04, "-0.0"},
        {"F0.3", 3.14159, "3.142"},
        {"F0.3", -0.5, "-.500"},
        {"F10.2", 1e20, "**********"},
        {"F6.2", 99.996, "100.00"},
        {"F5.0", -0.4, "  -0."},
        {"F2.0", 0.4, "0."},
        {"F1.0", 0.4, "*"},
        {"F7.3", 2.0005, "  2.001"},
        {"F10.3", 1e-300, "     0.000"},
        {"F25.3", 1e20, "100000000000000000000.000"},
        {"F8.2", 0.125, "    0.12"},
        {"F8.2", 0.375, "    0.38"},
        {"F8.2", -2.675, "   -2.67"},
        {"F0.0", 0.0, "0."},
        {"F0.3", 0.0, ".000"},
        {"F0.3", -0.0, "-.000"},
        {"F0.1", -0.04, "-.0"},
        {"F0.0", -0.4, "-0."},
        {"F0.0", 12.5, "12."},
        {"F3.1", 0.0, "0.0"},
        {"F2.1", 0.0, ".0"},
        {"E12.4", 12345.678, "  0.1235E+05"},
        {"E10.3", 1e-100, " 0.100E-99"},
        {"E12.4E3", 1.0, " 0.1000E+001"},
        {"E8.4E1", 1e10, "********"},
        {"E10.3", -0.0, "-0.000E+00"},
        {"E11.4", -0.99996, "-0.1000E+01"},
        {"E9.3", -1.0, "-.100E+01"},
        {"E12.4", 0.0, "  0.0000E+00"},
        {"E9.4", 1.0, ".1000E+01"},
        {"E10.4", 1.0, "0.1000E+01"},
        {"E12.4", 1e100, "  0.1000+101"},
        {"E12.4", 1e-99, "  0.1000E-98"},
        {"E14.6E2", 1.5e-200, "**************"},
        {"E12.4", 9.99996, "  0.1000E+02"},
        {"E11.4E1", 1e9, "***********"},
        {"E11.4E1", 1e10, "***********"},
        {"E15.7", 1e-310, "  0.1000000-309"},
        {"E12.4E4", 1e-300, "0.1000E-0299"},
        {"ES12.4", 12345.678, "  1.2346E+04"},
        {"ES10.3", -1e-100, "-1.000-100"},
        {"ES12.4E3", 1.0, " 1.0000E+000"},
        {"ES9.2", -9.996, "-1.00E+01"},
        {"ES8.2", -1.0, "********"},
        {"ES10.2", -0.0, " -0.00E+00"},
        {"ES12.4", 0.0, "  0.0000E+00"},
        {"ES10.3", 0.00012345, " 1.234E-04"},
        {"G12.4", 1.0, "   1.000    "},
        {"G12.4", 0.01, "  0.1000E-01"},
        {"G12.4", 12345.0, "  0.1234E+05"},
        {"G12.4", 1234.0, "   1234.    "},
        {"G10.3", 0.0, "  0.00    "},
        {"G10.3", 9.9995, "  10.0    "},
        {"G10.3", 999.6, " 0.100E+04"},
        {"G12.4", 0.1, "  0.1000    "},
        {"G12.4", 0.09999, "  0.9999E-01"},
        {"G10.3", -5.0, " -5.00    "},
        {"G12.4E3", 1.0, "  1.000     "},
        {"G8.3", 1e10, ".100E+11"},
        {"G6.3", 100.0, "******"},
        {"G14.6", 0.099999999, "  0.100000    "},
        {"G14.6", 123456.5, "   123456.    "},
        {"G10.3", -0.0, " -0.00    "},
        {"G10.3", 0.0995, " 0.995E-01"},
        {"G10.3", 0.09996, " 0.100    "},
        {"G10.3", 99.96, "  100.    "},
        {"G10.3", 99.94, "  99.9    "},
        {"G11.4", 1e-100, " 0.1000E-99"},
        {"G12.5", -1.5e-5, "-0.15000E-04"},
        {"G15.8", 123456789.0, " 0.12345679E+09"},
        {"G10.2", 0.5, "  0.50    "},

    };
    for (const Case& c : cases) EXPECT_EQ(apply(c.desc, c.value), c.field) << c.desc << " " << c.value;
}

TEST(EditDescriptors, NonFiniteTextsAndLogicals) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(fmt_f(inf, 8, 3), "Infinity");
    EXPECT_EQ(fmt_f(inf, 3, 1), "Inf");
    EXPECT_EQ(fmt_f(-inf, 4, 1), "-Inf");
    EXPECT_EQ(fmt_e(-inf, 10, 3), " -Infinity");
    EXPECT_EQ(fmt_f(-inf, 8, 3), "    -Inf");
    EXPECT_EQ(fmt_f(nan, 8, 3), "     NaN");
    EXPECT_EQ(fmt_f(nan, 2, 0), "**");
    EXPECT_EQ(fmt_i(-9223372036854775807LL - 1, 0), "-9223372036854775808");
    EXPECT_EQ(fmt_a("abc", 5), "  abc");
    EXPECT_EQ(fmt_a("abc", 2), "ab");
    EXPECT_EQ(fmt_a("abc"), "abc");
    EXPECT_EQ(fmt_a("abc", 3), "abc");
    EXPECT_EQ(fmt_l(true, 3), "  T");
    EXPECT_EQ(fmt_l(false), "F");
}

// ---- List-directed output -------------------------------------------------------------------
// Expected records written by gfortran 12 (print *, ...).

TEST(ListOutput, ItemsAndLinesAsGfortranWritesThem) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string got;
        const char* want;
    };
    const Case cases[] = {
        {list_line(1), "           1"},
        {list_line(-42, 7), "         -42           7"},
        {list_line(2147483647), "  2147483647"},
        {list_line(-2147483647 - 1), " -2147483648"},
        {list_line(1LL), "                    1"},
        {list_line(1.0f), "   1.00000000    "},
        {list_line(1.5e-5f), "   1.49999996E-05"},
        {list_line(-1.5e-5f), "  -1.49999996E-05"},
        {list_line(0.0f), "   0.00000000    "},
        {list_line(-0.0f), "  -0.00000000    "},
        {list_line(0.1f), "  0.100000001    "},
        {list_line(123456.7f), "   123456.703    "},
        {list_line(1.0e7f), "   10000000.0    "},
        {list_line(1.0e8f), "   100000000.    "},
        {list_line(1.0e9f), "   1.00000000E+09"},
        {list_line(99999999.0f), "   100000000.    "},
        {list_line(0.09f), "   9.00000036E-02"},
        {list_line(0.1e-30f), "   9.99999980E-32"},
        {list_line(1.0e30f), "   1.00000002E+30"},
        {list_line(3.4e38f), "   3.39999995E+38"},
        {list_line(0.999999999f), "   1.00000000    "},
        {list_line(std::numeric_limits<float>::min()), "   1.17549435E-38"},
        {list_line(1.0f, 2.0f), "   1.00000000       2.00000000    "},
        {list_line(0.5f, 1234.5678f), "  0.500000000       1234.56775    "},
        {list_line(1.0e-10f, 1.0e10f), "   1.00000001E-10   1.00000000E+10"},
        {list_line(static_cast<float>(inf)), "         Infinity"},
        {list_line(1.0), "   1.0000000000000000     "},
        {list_line(1.5e-5), "   1.5000000000000000E-005"},
        {list_line(1.0e100), "   1.0000000000000000E+100"},
        {list_line(1.0e-100), "   1.0000000000000000E-100"},
        {list_line(0.1), "  0.10000000000000001     "},
        {list_line(1e16), "   10000000000000000.     "},
        {list_line(1e17), "   1.0000000000000000E+017"},
        {list_line(1e15), "   1000000000000000.0     "},
        {list_line(0.09), "   8.9999999999999997E-002"},
        {list_line(-0.0), "  -0.0000000000000000     "},
        {list_line(1.0e-310), "   9.9999999999999694E-311"},
        {list_line(inf), "                  Infinity"},
        {list_line(-inf), "                 -Infinity"},
        {list_line(nan), "                       NaN"},
        {list_line(true), " T"},
        {list_line(false, true), " F T"},
        {list_line("abc"), " abc"},
        {list_line("ab", "cd"), " abcd"},
        {list_line("x=", 1), " x=           1"},
        {list_line(1, "x"), "           1 x"},
        {list_line(1.0f, "x", 2), "   1.00000000     x           2"},
        {list_line("x", true, "y"), " x T y"},
        {list_line(true, 1), " T           1"},
        {list_line("a", 1.0f), " a   1.00000000    "},
        {list_line(std::string("a"), std::string("b"), 1, 2.5, true, "c"),
         " ab           1   2.5000000000000000      T c"},
        {list_line(""), " "},
        {list_line(), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace vyk
