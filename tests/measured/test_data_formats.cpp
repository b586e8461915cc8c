#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "measured/data_formats.hpp"
#include "measured/pixe_result_files.hpp"
#include "stopping/element_table.hpp"
#include "support/counting_allocator.hpp"
#include "support/run_stop.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::run_stop_of;

const std::string fixtures = std::string(VYK_FIXTURES) + "/measured/";

std::string bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
constexpr float sentinel = -777.0f;

// Fresh temporary folder and captured screen and log for each test.
class DataFormats : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("vyk_spectra_" + std::string(info->test_suite_name()) + "_" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        set_screen_stream(&screen_);
        set_log_stream(&log_);
    }
    void TearDown() override {
        set_screen_stream(nullptr);
        set_log_stream(nullptr);
        fs::remove_all(dir_);
    }

    std::string write(const std::string& name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Reads a file in a format into a column of `capacity` channels followed by guard values.
    struct Result {
        SpectrumData out;
        std::vector<float> column;
        std::vector<float> e0;
        int capacity;
        float ch(int c) const { return column[std::size_t(c - 1)]; }
        bool guard_intact() const {
            for (std::size_t i = std::size_t(capacity); i < column.size(); ++i)
                if (column[i] != sentinel) return false;
            for (std::size_t i = std::size_t(capacity); i < e0.size(); ++i)
                if (e0[i] != sentinel) return false;
            return true;
        }
    };
    Result read(int format, const std::string& path, int capacity = 32768, int prescan = 0) {
        Result r;
        r.capacity = capacity;
        r.column.assign(std::size_t(capacity) + 64, sentinel);
        std::fill(r.column.begin(), r.column.begin() + capacity, 0.0f);
        r.e0.assign(std::size_t(capacity) + 64, sentinel);
        std::fill(r.e0.begin(), r.e0.begin() + capacity, 0.0f);
        r.out.dataorig = r.column.data();
        r.out.dataorig_capacity = capacity;
        r.out.e0_nrp = r.e0.data();
        r.out.e0_nrp_capacity = capacity;
        r.out.data_format = prescan;
        TextReader in;
        open_data_file(in, path);
        read_format_step(format, in, path, r.out);
        in.close();
        return r;
    }
    // Each file read in its format ends the run (status 1) with its message, which follows
    // " File <path>, line "; no read warns.
    struct Refusal {
        const char* what;
        int format;
        std::string text;
        std::string message;
    };
    void expect_refused(const std::vector<Refusal>& cases) {
        for (const Refusal& c : cases) {
            SCOPED_TRACE(c.what);
            const std::string path = write("bad.dat", c.text);
            const auto [message, status] = run_stop_of([&] { read(c.format, path); });
            EXPECT_EQ(status, 1);
            EXPECT_EQ(message, " File " + path + ", line " + c.message);
        }
        EXPECT_FALSE(warned());
    }
    std::string screen_text() const { return screen_.str(); }
    std::string log_text() const { return log_.str(); }
    bool warned() const { return screen_.str().find(" WARNING: Problem with data file ") != std::string::npos; }

    fs::path dir_;
    std::ostringstream screen_, log_;
};

// ---- File builders -------------------------------------------------------------------------

std::string junk_lines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "header line " + std::to_string(i + 1) + " of text\n";
    return s;
}

// n lines of k numbers holding the values first, first + 1, ...
std::string value_lines(int first, int n, int k) {
    std::string s;
    int v = first;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < k; ++j) s += (j ? " " : "") + std::to_string(v++);
        s += "\n";
    }
    return s;
}

// n lines of k numbers whose last number is the value first + i; the others are -1.
std::string last_value_lines(int first, int n, int k) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < k - 1; ++j) s += "-1, ";
        s += std::to_string(first + i) + "\n";
    }
    return s;
}

// Data lines of the acquisition program: a 7-character channel label, then the numbers.
std::string labelled_lines(int first, int n, int k, int last_k = -1) {
    std::string s;
    int v = first;
    for (int i = 0; i < n; ++i) {
        char label[16];
        std::snprintf(label, sizeof label, "%5d: ", (v - 1) % 100000);
        s += label;
        const int kk = (i == n - 1 && last_k >= 0) ? last_k : k;
        for (int j = 0; j < kk; ++j) s += " " + std::to_string(v++);
        s += "\n";
    }
    return s;
}

void put_le32(std::string& s, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) s.push_back(char((v >> (8 * b)) & 0xffu));
}

std::string ortec_file(int channels, std::uint32_t live_ticks, int omit_channels = 0) {
    std::string s;
    put_le32(s, 0x0001ffffu);          // record 1: two 16-bit words
    put_le32(s, 0x00020003u);          // record 2
    put_le32(s, 123456u);              // record 3: real time ticks (not used)
    put_le32(s, live_ticks);           // record 4: live time ticks
    s += "01JA";                       // records 5, 6: start date
    s += "N24X";
    s += "1200";                       // record 7: start time
    put_le32(s, std::uint32_t(channels) << 16);  // record 8: offset, count
    for (int c = 1; c <= channels - omit_channels; ++c) put_le32(s, std::uint32_t(c * 3));
    return s;
}

// ---- The fixed column formats ------------------------------------------------------------

struct FixedCase {
    int format;
    std::string text;      // the file
    int channels;          // data_format after the step
    int filled;            // channels 1..filled hold 1..filled; the rest stay 0
};

TEST_F(DataFormats, FixedColumnFormatsFillTheirChannels) {
    const std::vector<FixedCase> cases = {
        {0, value_lines(1, 512, 1), 512, 512},
        {3, junk_lines(13) + value_lines(1, 512, 1), 512, 512},
        {4, value_lines(1, 128, 8), 1024, 1024},
        {5, last_value_lines(1, 512, 2), 512, 512},
        {6, value_lines(1, 1024, 1), 1024, 1024},
        {7, value_lines(1, 256, 4), 1024, 1024},
        {8, junk_lines(13) + value_lines(1, 1024, 1), 1024, 1024},
        {9, junk_lines(13) + last_value_lines(1, 256, 2), 256, 256},
        {10, value_lines(1, 64, 4), 256, 256},
        {11, last_value_lines(1, 2048, 2), 2048, 2048},
        {13, junk_lines(13) + last_value_lines(1, 256, 2), 256, 256},
        {18, value_lines(5000, 512, 1) + last_value_lines(1, 512, 2), 512, 512},
        {19, last_value_lines(1, 1024, 2), 1024, 1024},
        {20, "3 header lines\n" + junk_lines(2) + last_value_lines(1, 128, 3), 128, 128},
        {21, junk_lines(10) + value_lines(1, 102, 10) + "1021 1022\n", 1024, 1022},
        {24, "1\n" + last_value_lines(1, 512, 3), 512, 512},
        {25, value_lines(1, 512, 4), 2048, 2048},
        {25, value_lines(1, 2048, 1), 2048, 2048},  // a single column serves a read of 4
        {29, value_lines(1, 64, 16), 1024, 1024},
        {30, value_lines(1, 256, 1), 256, 256},
        {31, value_lines(1, 32768, 1), 32768, 32768},
        {36, junk_lines(3) + value_lines(1, 51, 10) + "511 512\n", 512, 512},
    };
    for (const FixedCase& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format));
        const Result r = read(c.format, write("f.dat", c.text));
        EXPECT_EQ(r.out.data_format, c.channels);
        EXPECT_FALSE(r.out.read_problem);
        bool ok = true;
        for (int ch = 1; ch <= c.channels && ok; ++ch) {
            const float want = ch <= c.filled ? float(ch) : 0.0f;
            if (r.ch(ch) != want) {
                ADD_FAILURE() << "channel " << ch << " is " << r.ch(ch) << ", expected " << want;
                ok = false;
            }
        }
        EXPECT_TRUE(r.guard_intact());
    }
    EXPECT_EQ(screen_text().find("WARNING"), std::string::npos) << screen_text();
}

TEST_F(DataFormats, ReadsTakeTheirNumbersAndSkipTheRestOfTheLine) {
    // Format 5 with three numbers per line keeps the second; format 0 with two keeps the first
    // (each file says so once: ReadsThatLeaveNumbersOnTheirLineSaySo).
    std::string f5, f0;
    for (int c = 1; c <= 512; ++c) {
        f5 += "-1 " + std::to_string(c) + " -2\n";
        f0 += std::to_string(c) + " -3\n";
    }
    const Result r5 = read(5, write("f5.dat", f5));
    const Result r0 = read(0, write("f0.dat", f0));
    for (int c : {1, 2, 300, 512}) {
        EXPECT_EQ(r5.ch(c), float(c));
        EXPECT_EQ(r0.ch(c), float(c));
    }
    // Comma separators and exponents with "d".
    const Result r36 = read(36, write("f36.dat", junk_lines(3) + value_lines(1, 51, 10) +
                                                     "5.11d2, 0.512E3\n"));
    EXPECT_EQ(r36.ch(511), 511.0f);
    EXPECT_EQ(r36.ch(512), 512.0f);
}

TEST_F(DataFormats, TimesFromTheFirstTwoChannels) {
    for (int format : {0, 4}) {
        SCOPED_TRACE(format);
        const int lines = format == 0 ? 512 : 128, k = format == 0 ? 1 : 8;
        std::string text = "300\n1000\n" + value_lines(3, lines - 2, 1);
        if (format == 4) text = "300 1000 " + value_lines(3, 1, 6) + value_lines(9, lines - 1, 8);
        (void)k;
        const Result r = read(format, write("t.dat", text));
        EXPECT_EQ(r.out.livetime, 300.0f);
        EXPECT_EQ(r.out.realtime, 1000.0f);
        EXPECT_EQ(r.ch(1), 300.0f);  // the channels keep their values
        EXPECT_EQ(r.ch(2), 1000.0f);
    }
    // Other plain formats set no time.
    const Result r6 = read(6, write("t6.dat", "300\n1000\n" + value_lines(3, 1022, 1)));
    EXPECT_EQ(r6.out.livetime, 0.0f);
    EXPECT_EQ(r6.out.realtime, 0.0f);
}

TEST_F(DataFormats, PnlLiveTimeFromColumns38To43) {
    std::string line1(37, 'x');
    line1 += "  4321 trailing text";
    const Result r = read(16, write("pnl.dat", line1 + "\n" + junk_lines(4) + last_value_lines(1, 1024, 2)));
    EXPECT_EQ(r.out.livetime, 4321.0f);
    EXPECT_EQ(r.out.realtime, 0.0f);
    EXPECT_EQ(r.out.data_format, 1024);
    EXPECT_EQ(r.ch(1), 1.0f);
    EXPECT_EQ(r.ch(1024), 1024.0f);
}

TEST_F(DataFormats, HeaderLengthOfFormat20) {
    // First line 5: lines 2 to 5 are skipped and channel 1 comes from line 6.
    const Result r = read(20, write("h.dat", "5\n" + junk_lines(4) + last_value_lines(1, 128, 3)));
    EXPECT_EQ(r.ch(1), 1.0f);
    EXPECT_EQ(r.ch(128), 128.0f);
    EXPECT_FALSE(warned());
    // A header length that is not an integer ends the run, naming the file.
    const std::string bad = write("bad20.dat", "5.5\n" + last_value_lines(1, 128, 3));
    try {
        read(24, bad);
        FAIL() << "no stop";
    } catch (const RunStop& e) {
        EXPECT_NE(std::string(e.what()).find("bad20.dat"), std::string::npos);
        EXPECT_EQ(e.status(), 1);
    }
}

// ---- Short files, unknown formats, missing files -------------------------------------------

TEST_F(DataFormats, ShortFileWarnsAndKeepsWhatWasRead) {
    const std::string path = write("short.dat", value_lines(1, 100, 1));
    const Result r = read(6, path);
    EXPECT_TRUE(r.out.read_problem);
    EXPECT_EQ(r.out.data_format, 1024);
    EXPECT_EQ(r.ch(100), 100.0f);
    EXPECT_EQ(r.ch(101), 0.0f);
    const std::string msg = " WARNING: Problem with data file " + fixed(path, 30) + " CHECK IT";
    const std::string note = "Data file " + path +
                             " ends at line 100: 100 of the 1024 channels of data format 6 were "
                             "read, the others are 0";
    EXPECT_EQ(r.out.read_note, note);
    for (const std::string& said : {screen_text(), log_text()}) {
        EXPECT_NE(said.find(msg), std::string::npos) << said;
        EXPECT_NE(said.find(" " + note + "\n"), std::string::npos) << said;
    }
}

// A file that ends inside its last line, or before its first channel: the channels read keep
// their values and the note says how many there are.
TEST_F(DataFormats, FileEndingEarlySaysHowManyChannelsItGave) {
    std::string last7 = value_lines(1, 127, 8) + "1017 1018 1019 1020 1021 1022 1023\n\n";
    const struct {
        int format;
        std::string text;
        int read;
        long line;
    } cases[] = {
        {4, last7, 1023, 129},                   // the last line short, then only a blank line
        {3, junk_lines(5), 0, 5},                // the header of 13 lines is not whole
        {21, junk_lines(10) + value_lines(1, 40, 10), 400, 50},
        {2, "a\nb\n---\n" + labelled_lines(1, 20, 10), 200, 23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string path = write("end.dat", c.text);
        const Result r = read(c.format, path);
        EXPECT_TRUE(r.out.read_problem);
        const int n = format_channels(c.format).channels;
        const std::string where = "Data file " + path + " ends at line " + std::to_string(c.line) + ": ";
        EXPECT_EQ(r.out.read_note,
                  c.read == 0 ? where + "none of the " + std::to_string(n) + " channels of data format " +
                                    std::to_string(c.format) + " were read"
                              : where + std::to_string(c.read) + " of the " + std::to_string(n) +
                                    " channels of data format " + std::to_string(c.format) +
                                    " were read, the others are 0");
        if (c.read > 0) {
            EXPECT_EQ(r.ch(c.read), float(c.read));
        }
        EXPECT_EQ(r.ch(c.read + 1), 0.0f);
    }
}

// A file 128 lines of 8 counts (format 4) with line `line` replaced.
std::string format4_with(int line, const std::string& text) {
    std::string s;
    int v = 1;
    for (int i = 1; i <= 128; ++i) {
        std::string l;
        for (int j = 0; j < 8; ++j) l += (j ? " " : "") + std::to_string(v++);
        s += (i == line ? text : l) + "\n";
    }
    return s;
}

// What a format cannot read as its layout gives ends the run naming the file, the line (with
// its text) and the word or the count of numbers found and expected: read on, each would shift
// or zero every later channel.
TEST_F(DataFormats, LinesTheFormatCannotReadEndTheRunNamingTheLine) {
    std::string one_column, two_in_column, repeat_in_column, pairs_short;
    for (int c = 1; c <= 1024; ++c) one_column += std::to_string(c) + "\n";
    for (int c = 1; c <= 2048; ++c) two_in_column += c == 37 ? "37 38\n" : std::to_string(c) + "\n";
    for (int c = 1; c <= 2048; ++c) repeat_in_column += c == 37 ? "99999999*37\n" : std::to_string(c) + "\n";
    for (int c = 1; c <= 512; ++c) pairs_short += c == 20 ? "20\n" : std::to_string(c) + " " + std::to_string(c) + "\n";
    const std::vector<Refusal> cases = {
        {"a line short of one number", 4,
         format4_with(50, "393 394 395 396 397 398 399"),
         "50 (393 394 395 396 397 398 399): the line holds 7 numbers where data format 4 expects 8: "
         "the counts of channels 393 to 400"},
        {"a letter in a count", 4, format4_with(50, "393 394 395 396 397 398 39o 400"),
         "50 (393 394 395 396 397 398 39o 400): 39o is not a number (data format 4 expects 8 "
         "numbers on this line: the counts of channels 393 to 400)"},
        {"a word in a single column", 6, value_lines(1, 10, 1) + "abc\n" + value_lines(12, 1013, 1),
         "11 (abc): abc is not a number (data format 6 expects 1 number on this line: the counts of "
         "channel 11)"},
        {"a word among the points of a counted format", 12, "1 10\n2 20\nend of data\n\n3 30\n",
         "3 (end of data): end is not a number, and line 5 after it holds numbers again: text ends "
         "the points of data format 12 only after the last of them"},
        {"a one-column file as channel and counts", 12, one_column,
         "1 (1): the line holds 1 number where data format 12 expects 2: the last of them the counts "
         "of channel 1"},
        {"a pair short of its counts", 5, pairs_short,
         "20 (20): the line holds 1 number where data format 5 expects 2: the last of them the "
         "counts of channel 20"},
        {"two numbers in a single column", 25, two_in_column,
         "37 (37 38): the line holds more than 1 number where the single column of data format 25 "
         "holds 1: the counts of channel 37"},
        {"a repeat of a hundred million in a single column", 25, repeat_in_column,
         "37 (99999999*37): the line holds more than 1 number where the single column of data format "
         "25 holds 1: the counts of channel 37"},
        {"a word in a single column read in fours", 25, value_lines(1, 40, 1) + "x41\n" + value_lines(42, 2000, 1),
         "41 (x41): x41 is not a number (data format 25 expects 1 number on this line: the counts "
         "of channel 41)"},
        {"a labelled line short of its numbers", 2,
         "a\nb\n---\n" + labelled_lines(1, 9, 10) + labelled_lines(91, 1, 10, 9) + labelled_lines(100, 42, 10, 2),
         "13 (90:  91 92 93 94 95 96 97 98 99): the line holds 9 numbers where data format 2 "
         "expects 10: the counts of channels 91 to 100"},
        {"a point of a yield curve split over two lines", 32,
         "yield 100\n1500 230\n1510\n250\n1520 270\n",
         "3 (1510): the line holds 1 number where data format 32 expects 2: point 2"},
        {"a live time that is no whole number", 16,
         std::string(37, 'x') + "  12.5\n" + junk_lines(4) + last_value_lines(1, 1024, 2),
         "1 (" + std::string(37, 'x') + "  12.5): columns 38 to 43 (12.5) hold no whole number, the "
         "live time of data format 16"},
    };
    expect_refused(cases);
}

// A one-number or one-point read takes the first numbers of its line and leaves the rest: read
// so, a file of another layout gives nonsense (channel numbers as counts, the first of every
// eight counts, a decimal comma cutting a value). The read is kept, and the screen and the log
// say once per file, at the first such line, how many numbers it holds and how many the format
// reads.
TEST_F(DataFormats, ReadsThatLeaveNumbersOnTheirLineSaySo) {
    const std::string more = " are not read, on this line or on any other of the file";
    const std::string other = " (is the file of another data format?)";
    std::string pairs, first_at_5;
    for (int c = 1; c <= 1024; ++c) pairs += std::to_string(c) + " " + std::to_string(10 * c) + "\n";
    for (int c = 1; c <= 1024; ++c)
        first_at_5 += std::to_string(c) + (c == 5 || c == 9 ? " 0" : "") + "\n";
    std::string f0, f5, f12;
    for (int c = 1; c <= 512; ++c) {
        f0 += std::to_string(c) + " -3\n";
        f5 += "-1 " + std::to_string(c) + " -2\n";
    }
    for (int c = 1; c <= 20; ++c) f12 += std::to_string(c) + " " + std::to_string(c) + " 0.5\n";
    const struct {
        const char* what;
        int format;
        std::string text;
        int channel;    // holds `value` after the read
        float value;
        std::string line;  // the warning after " WARNING: File <path>, line "
    } cases[] = {
        {"channel and counts read as a single column", 6, pairs, 3, 3.0f,
         "1 (1 10): the line holds 2 numbers where data format 6 reads 1 number on a line, the counts of "
         "a channel: the numbers after the first" + more + other},
        {"lines of eight read one number each", 35, value_lines(1, 128, 8), 2, 9.0f,
         "1 (1 2 3 4 5 6 7 8): the line holds 8 numbers where data format 35 reads 1 number on a line, the "
         "counts of a channel: the numbers after the first" + more + other},
        {"a SIMS profile written with decimal commas", 34, "100 2,00219\n200 1,5\n", 1, 2.0f,
         "1 (100 2,00219): the line holds 3 numbers where data format 34 reads 2 numbers on a line, a depth "
         "and its measured value: the numbers after the first 2" + more +
             " (the word 2,00219 holds a comma between two digits, which separates two numbers: the decimal "
             "sign is a point)"},
        {"format 0 with two numbers a line keeps the first", 0, f0, 300, 300.0f,
         "1 (1 -3): the line holds 2 numbers where data format 0 reads 1 number on a line, the counts of a "
         "channel: the numbers after the first" + more + other},
        {"format 5 with three numbers a line keeps the second", 5, f5, 300, 300.0f,
         "1 (-1 1 -2): the line holds 3 numbers where data format 5 reads 2 numbers on a line, the last of "
         "them the counts of a channel: the numbers after the first 2" + more + other},
        {"channel and counts with a third column", 12, f12, 20, 20.0f,
         "1 (1 1 0.5): the line holds 3 numbers where data format 12 reads 2 numbers on a line, a channel "
         "and its counts: the numbers after the first 2" + more + other},
        {"the first of two such lines is named", 6, first_at_5, 9, 9.0f,
         "5 (5 0): the line holds 2 numbers where data format 6 reads 1 number on a line, the counts of a "
         "channel: the numbers after the first" + more + other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen_.str("");
        log_.str("");
        const std::string path = write("other.dat", c.text);
        const Result r = read(c.format, path);
        EXPECT_FALSE(r.out.read_problem) << r.out.read_note;
        EXPECT_EQ(r.ch(c.channel), c.value);
        const std::string said = " WARNING: File " + path + ", line " + c.line + "\n";
        EXPECT_EQ(screen_text(), said);
        EXPECT_EQ(log_text(), said);
    }
    // The pre-scan's count of a counted format says nothing: the format step says it once.
    const std::string path = write("count.dat", value_lines(1, 128, 8));
    screen_.str("");
    TextReader in;
    open_data_file(in, path);
    EXPECT_EQ(count_data_file(35, in, path).channels, 128);
    EXPECT_EQ(screen_text(), "");
}

// A repeat r*v on a data line stands for r numbers, however many: counting them builds none of
// them, so a line of 20 characters cannot take gigabytes (a count that made the values would
// ask for four bytes a number, and fails here at its first block above a megabyte).
TEST_F(DataFormats, AHugeRepeatOnADataLineMakesNoValues) {
    const struct {
        const char* what;
        int format;
        std::string text;
        std::string said;  // after " File <path>, line "
        bool refused;
    } cases[] = {
        {"in a line of eight counts", 4, format4_with(2, "9 10 11 12 13 14 999999999*0"),
         "2 (9 10 11 12 13 14 999999999*0): the line holds 1000000005 numbers where data format 4 expects 8: "
         "the counts of channels 9 to 16",
         true},
        {"in a single column", 6, "999999999*0\n" + value_lines(2, 1023, 1),
         "1 (999999999*0): the line holds 999999999 numbers where data format 6 reads 1 number on a line", false},
        {"in a point of a SIMS profile", 34, "0 999999999*0\n10 5\n",
         "1 (0 999999999*0): the line holds 1000000000 numbers where data format 34 reads 2 numbers on a line",
         false},
    };
    constexpr std::size_t megabyte = std::size_t(1) << 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen_.str("");
        const std::string path = write("repeat.dat", c.text);
        std::pair<std::string, int> stop;
        const std::size_t largest =
            testing::largest_allocation_of([&] { stop = run_stop_of([&] { read(c.format, path, 2048); }); }, megabyte);
        EXPECT_LT(largest, megabyte);
        if (c.refused) {
            EXPECT_EQ(stop.first, " File " + path + ", line " + c.said);
        } else {
            EXPECT_EQ(stop.second, -1) << stop.first;
            EXPECT_NE(screen_text().find(" WARNING: File " + path + ", line " + c.said), std::string::npos)
                << screen_text();
        }
    }
}

// A line of a block of counts holds its k numbers: two lines joined into one (or a line with a
// count too many) ends the run naming the line and the numbers it holds, as a line short of
// them does; read on, every later channel would move.
TEST_F(DataFormats, LinesOfMoreNumbersEndTheRun) {
    const std::string four_joined = value_lines(1, 10, 4) + "41 42 43 44 45 46 47 48\n" + value_lines(49, 244, 4);
    const std::vector<Refusal> cases = {
        {"two lines of 8 joined", 4,
         format4_with(50, "393 394 395 396 397 398 399 400 401 402 403 404 405 406 407 408"),
         "50 (393 394 395 396 397 398 399 400 401 402 403 404 405 406 407 408): the line holds 16 "
         "numbers where data format 4 expects 8: the counts of channels 393 to 400"},
        {"a count too many", 4, format4_with(1, "1 2 3 4 5 6 7 8 9"),
         "1 (1 2 3 4 5 6 7 8 9): the line holds 9 numbers where data format 4 expects 8: the counts "
         "of channels 1 to 8"},
        {"a repeat giving a count too many", 4, format4_with(2, "9 10 11 12 13 14 3*0"),
         "2 (9 10 11 12 13 14 3*0): the line holds 9 numbers where data format 4 expects 8: the "
         "counts of channels 9 to 16"},
        {"a repeat of a hundred million", 4, format4_with(2, "9 10 11 12 13 14 99999999*0"),
         "2 (9 10 11 12 13 14 99999999*0): the line holds 100000005 numbers where data format 4 "
         "expects 8: the counts of channels 9 to 16"},
        {"two lines of 4 joined", 7, four_joined,
         "11 (41 42 43 44 45 46 47 48): the line holds 8 numbers where data format 7 expects 4: the "
         "counts of channels 41 to 44"},
        {"two lines of 16 joined", 29, value_lines(1, 5, 16) + value_lines(81, 1, 32) + value_lines(113, 57, 16),
         "6 (" + value_lines(81, 1, 32).substr(0, value_lines(81, 1, 32).size() - 1) +
             "): the line holds 32 numbers where data format 29 expects 16: the counts of channels "
             "81 to 96"},
        {"a labelled line of 11 numbers", 2,
         "a\nb\n---\n" + labelled_lines(1, 9, 10) + labelled_lines(91, 1, 11) + labelled_lines(102, 42, 10, 2),
         "13 (90:  91 92 93 94 95 96 97 98 99 100 101): the line holds 11 numbers where data format 2 "
         "expects 10: the counts of channels 91 to 100"},
        {"a line of 20 in a Garching file", 21,
         junk_lines(10) + value_lines(1, 3, 10) + value_lines(31, 1, 20) + value_lines(51, 98, 10) + "1021 1022\n",
         "14 (" + value_lines(31, 1, 20).substr(0, value_lines(31, 1, 20).size() - 1) +
             "): the line holds 20 numbers where data format 21 expects 10: the counts of channels "
             "31 to 40"},
    };
    expect_refused(cases);
}

// A spectrum with a background taken away holds negative counts: each is read as the file
// writes it, in every format (a repeat r*v gives r of them), and no read warns but that of a
// file that ends early.
TEST_F(DataFormats, NegativeCountsAreReadAsWritten) {
    std::string column_negative, pairs_negative, points_negative;
    for (int c = 1; c <= 1024; ++c) column_negative += (c == 300 ? "-3" : std::to_string(c)) + "\n";
    for (int c = 1; c <= 512; ++c)
        pairs_negative += std::to_string(c) + " " + (c == 20 ? "-0.5" : std::to_string(c)) + "\n";
    for (int c = 1; c <= 30; ++c) points_negative += (c == 7 ? "-1E+02" : std::to_string(c)) + "\n";
    const struct {
        const char* what;
        int format;
        std::string text;
        int channel;
        float count;   // the counts of the channel
        int channels;  // the channels the file gives
        bool ends_early = false;
    } cases[] = {
        {"in a line of 8", 4, format4_with(43, "337 -1 339 340 341 342 343 344"), 338, -1.0f, 1024},
        {"from a repeat", 4, format4_with(43, "337 338 2*-4 341 342 343 344"), 340, -4.0f, 1024},
        {"in a single column", 6, column_negative, 300, -3.0f, 1024},
        {"kept from a pair", 5, pairs_negative, 20, -0.5f, 512},
        {"among channel and count pairs", 12, "1 10\n2 -20\n3 30\n", 2, -20.0f, 3},
        {"in the universal column", 35, points_negative, 7, -100.0f, 30},
        {"on the last line of a short file", 4, value_lines(1, 10, 8) + "81 82 -83\n", 83, -83.0f, 1024, true},
        {"in a labelled line of ten", 2, "a\nb\n---\n" + labelled_lines(1, 51, 10) + "  510:  -511 512\n", 511,
         -511.0f, 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen_.str("");
        const Result r = read(c.format, write("negative.dat", c.text));
        EXPECT_EQ(r.ch(c.channel), c.count);
        EXPECT_EQ(r.out.data_format, c.channels);
        EXPECT_EQ(warned(), c.ends_early) << screen_text();
    }
    // An Ortec binary record of 0xffffffff is a count of -1.
    std::string ortec = ortec_file(512, 150000u);
    for (int b = 0; b < 4; ++b) ortec[std::size_t(28 + 4 * 5 + b)] = char(0xff);
    const Result r = read(14, write("neg.spe", ortec));
    EXPECT_EQ(r.ch(5), -1.0f);
    EXPECT_EQ(r.ch(6), 18.0f);
}

// What the reading rule leaves unread stays unread (a one-number or one-point read says so:
// ReadsThatLeaveNumbersOnTheirLineSaySo): the numbers a keep-the-last read drops (of any sign,
// and a third number on the line), the numbers after the first of a one-number read,
// words after the counts of a line, and the rest of the line of a block of one read (the few
// channels that close a file of lines of ten). The measured values of NRP yield curves and SIMS
// depth profiles may be negative.
TEST_F(DataFormats, WhatTheReadsDoNotTakeIsNotRefused) {
    std::string f5, f5_repeat, f11;
    for (int c = 1; c <= 512; ++c) f5 += "-1 " + std::to_string(c) + " -2 -3\n";
    for (int c = 1; c <= 512; ++c) f5_repeat += c == 512 ? "99999999*512\n" : "0 " + std::to_string(c) + "\n";
    for (int c = 1; c <= 2048; ++c) f11 += "-" + std::to_string(c) + ", " + std::to_string(c) + "\n";
    const struct {
        const char* what;
        int format;
        std::string text;
        int channel;  // channel `channel` holds the value `channel`
    } cases[] = {
        {"a keep-the-last read of pairs, three more numbers", 5, f5, 512},
        {"a keep-the-last read of pairs from a repeat of a hundred million", 5, f5_repeat, 512},
        {"negative channel numbers dropped", 11, f11, 2048},
        {"words after the counts of a line", 4, format4_with(50, "393 394 395 396 397 398 399 400 end of line"), 400},
        {"a line of 20 closing a Garching file", 21,
         junk_lines(10) + value_lines(1, 102, 10) + "1021 1022 1023 1024 1025 1026 1027 1028 1029 1030 1031 1032 1033 1034 1035 1036 1037 1038 1039 1040\n",
         1022},
        {"a line of 10 closing a 512-channel file of tens", 36, junk_lines(3) + value_lines(1, 52, 10), 512},
        {"Fortran numbers", 4, format4_with(50, "+393 3.94D2 .395E3 396 397 398 399 400"), 395},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = read(c.format, write("sound.dat", c.text));
        EXPECT_FALSE(r.out.read_problem) << r.out.read_note;
        EXPECT_EQ(r.ch(c.channel), float(c.channel));
    }
    EXPECT_FALSE(warned());
    // Format 21 keeps channels 1023 and 1024 at 0, whatever its last line holds.
    const Result g = read(21, write("g.dat", junk_lines(10) + value_lines(1, 102, 10) + "1021 1022 1023 1024\n"));
    EXPECT_EQ(g.ch(1023), 0.0f);
    // Curves: the measured values are taken with their sign.
    const Result nrp = read(32, write("nrp.dat", "1500 -230\n1510 250\n"));
    EXPECT_EQ(nrp.ch(1), -230.0f);
    for (int format : {33, 34}) {
        const Result sims = read(format, write("sims.dat", "0 5\n10 -1\n"));
        EXPECT_EQ(sims.ch(2), -1.0f);
    }
}

// The pre-scan counts a counted format with the same reads: a one-column file given as
// channel-and-counts pairs is refused there, before any channel count is derived from it.
TEST_F(DataFormats, CountingRefusesWhatTheReaderRefuses) {
    const std::string path = write("one.dat", value_lines(1, 100, 1));
    TextReader in;
    open_data_file(in, path);
    const auto [message, status] = run_stop_of([&] { count_data_file(12, in, path); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(message, " File " + path + ", line 1 (1): the line holds 1 number where data format "
                       "12 expects 2: the last of them the counts of channel 1");
}

TEST_F(DataFormats, UnknownFormatAndFormat17) {
    Result r = read(40, write("x.dat", value_lines(1, 10, 1)), 64, 0);
    EXPECT_TRUE(warned());
    EXPECT_EQ(r.out.data_format, 0);
    EXPECT_EQ(r.ch(1), 0.0f);
    screen_.str("");
    r = read(17, write("p.dat", value_lines(1, 10, 1)), 64, 7);
    EXPECT_FALSE(warned());
    EXPECT_NE(screen_text().find("Format 17 - PNL binary - not implemented"), std::string::npos);
    EXPECT_EQ(r.out.data_format, 7);
    EXPECT_EQ(r.ch(1), 0.0f);
}

TEST_F(DataFormats, MissingFileEndsTheRunNamingIt) {
    TextReader in;
    try {
        open_data_file(in, (dir_ / "absent.dat").string());
        FAIL() << "no stop";
    } catch (const RunStop& e) {
        EXPECT_NE(std::string(e.what()).find("absent.dat"), std::string::npos);
        EXPECT_EQ(e.status(), 1);
    }
}

TEST_F(DataFormats, NothingIsStoredPastTheColumn) {
    // A column smaller than the format's count (another geometry's count sized it) is filled
    // to its end only.
    for (int format : {6, 31, 12, 35, 25}) {
        SCOPED_TRACE(format);
        const std::string text = format == 12 ? last_value_lines(1, 3000, 2) : value_lines(1, 32768, 1);
        const Result r = read(format, write("long.dat", text), 300);
        EXPECT_TRUE(r.guard_intact());
        EXPECT_EQ(r.ch(300), 300.0f);
    }
    // Curves stop at the smaller of their two views.
    const Result c = read(34, write("curve.dat", value_lines(1, 500, 2)), 40);
    EXPECT_EQ(c.out.data_format, 40);
    EXPECT_TRUE(c.guard_intact());
}

// ---- The acquisition-program formats -----------------------------------------------------

std::string klef_header() {
    return "KLEF acquisition\nRun 17  Ltime 250.5  RTime= x\n"
           "---------- RTime 300 ----------\n";
}

TEST_F(DataFormats, RawKlefCountsItsLines) {
    // Separator line carries the real time; 52 data lines give 512 channels.
    const std::string head = "KLEF acquisition\nRun 17  Ltime 250.5\n---------- RTime 300 ---\n";
    Result r = read(1, write("k52.dat", head + labelled_lines(1, 52, 10, 2)));
    EXPECT_EQ(r.out.data_format, 512);
    EXPECT_EQ(r.out.livetime, 250.5f);
    EXPECT_EQ(r.out.realtime, 300.0f);
    EXPECT_EQ(r.ch(1), 1.0f);
    EXPECT_EQ(r.ch(510), 510.0f);
    EXPECT_EQ(r.ch(511), 511.0f);
    EXPECT_EQ(r.ch(512), 512.0f);
    EXPECT_FALSE(warned());

    r = read(1, write("k103.dat", head + labelled_lines(1, 103, 10, 4)));
    EXPECT_EQ(r.out.data_format, 1024);
    EXPECT_EQ(r.ch(1024), 1024.0f);
    EXPECT_FALSE(warned());

    // 76 full lines round to 512 channels: the numbers beyond channel 512 are dropped.
    r = read(1, write("k76.dat", head + labelled_lines(1, 76, 10)), 600);
    EXPECT_EQ(r.out.data_format, 512);
    EXPECT_EQ(r.ch(512), 512.0f);
    EXPECT_EQ(r.ch(513), 0.0f);
    EXPECT_TRUE(r.guard_intact());
}

TEST_F(DataFormats, RawKlefUnreadableTimeEndsTheRun) {
    EXPECT_THROW(read(1, write("kbad.dat", klef_header() + labelled_lines(1, 52, 10, 2))), RunStop);
}

TEST_F(DataFormats, KlefChannelRounding) {
    const int lines[] = {0, 1, 25, 26, 52, 76, 77, 103, 3277};
    const int want[] = {0, 0, 0, 512, 512, 512, 1024, 1024, 32768};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(klef_channels(lines[i]), want[i]) << lines[i];
}

TEST_F(DataFormats, NormalisedKlef) {
    const std::string text = "title\nsecond line\nheader Ltime 99\n-----\n" + labelled_lines(100, 51, 10) +
                             labelled_lines(610, 1, 2) + "trailer\n";
    const Result r = read(2, write("k2.dat", text));
    EXPECT_EQ(r.out.data_format, 512);
    EXPECT_EQ(r.ch(1), 100.0f);
    EXPECT_EQ(r.ch(512), 611.0f);
    EXPECT_EQ(r.out.livetime, 100.0f);  // channels 1 and 2, not the header
    EXPECT_EQ(r.out.realtime, 101.0f);
    EXPECT_FALSE(warned());
    // Fewer than 52 labelled lines: the warning.
    read(2, write("k2s.dat", "title\nsecond line\n-----\n" + labelled_lines(1, 40, 10)));
    EXPECT_TRUE(warned());
}

TEST_F(DataFormats, CalderKlef) {
    const std::string text = "comment\nLtime 1234.5\nheader\n-----\n" + labelled_lines(1, 102, 10) +
                             labelled_lines(1021, 1, 4);
    const Result r = read(27, write("k27.dat", text));
    EXPECT_EQ(r.out.livetime, 1234.5f);
    EXPECT_EQ(r.out.realtime, 0.0f);
    EXPECT_EQ(r.out.data_format, 1024);
    EXPECT_EQ(r.ch(1), 1.0f);
    EXPECT_EQ(r.ch(1024), 1024.0f);
    EXPECT_FALSE(warned());
    // No "Ltime" line: the warning.
    read(27, write("k27n.dat", "comment\n-----\n" + labelled_lines(1, 103, 10)));
    EXPECT_TRUE(warned());
}

// ---- Ortec binary ------------------------------------------------------------------------

TEST_F(DataFormats, OrtecBinary) {
    const int formats[] = {14, 15, 22, 23};
    const int counts[] = {512, 1024, 2048, 2048};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(formats[i]);
        const Result r = read(formats[i], write("o.spe", ortec_file(counts[i], 150000u)));
        EXPECT_EQ(r.out.livetime, 3000.0f);
        EXPECT_EQ(r.out.realtime, 0.0f);
        EXPECT_EQ(r.out.data_format, counts[i]);
        EXPECT_EQ(r.ch(1), 3.0f);  // bytes 32 to 35
        EXPECT_EQ(r.ch(counts[i]), float(3 * counts[i]));
    }
    // Counts above 2^24 and live time decoded byte by byte, little-endian.
    std::string big = ortec_file(512, 0x01020304u);
    big[32] = char(0x78), big[33] = char(0x56), big[34] = char(0x34), big[35] = char(0x12);
    const Result r = read(14, write("big.spe", big));
    EXPECT_EQ(r.out.livetime, float(0x01020304) * 0.02f);
    EXPECT_EQ(r.ch(1), float(0x12345678));
}

TEST_F(DataFormats, OrtecBinaryTooShortEndsTheRun) {
    const std::string path = write("cut.spe", ortec_file(1024, 100u, 10));
    try {
        read(15, path);
        FAIL() << "no stop";
    } catch (const RunStop& e) {
        EXPECT_NE(std::string(e.what()).find("cut.spe"), std::string::npos);
    }
    EXPECT_THROW(read(14, write("tiny.spe", std::string(10, '\0'))), RunStop);
}

// ---- Counted formats and curves ------------------------------------------------------------

TEST_F(DataFormats, Format12CountsItsReads) {
    Result r = read(12, write("a.dat", last_value_lines(1, 1000, 2)));
    EXPECT_EQ(r.out.data_format, 1000);
    EXPECT_EQ(r.ch(1000), 1000.0f);
    EXPECT_EQ(r.ch(1001), 0.0f);
    r = read(12, write("b.dat", last_value_lines(1, 40000, 2)), 40000);
    EXPECT_EQ(r.out.data_format, 32768);
    EXPECT_EQ(r.ch(32768), 32768.0f);
    EXPECT_EQ(r.ch(32769), 0.0f);
    // Text ends the count without a message.
    r = read(12, fixtures + "format12_text_end.dat");
    EXPECT_EQ(r.out.data_format, 4);
    EXPECT_EQ(r.ch(4), 40.0f);
    EXPECT_EQ(r.ch(5), 0.0f);
    EXPECT_FALSE(warned());
}

TEST_F(DataFormats, Format35CountsOneNumberPerLine) {
    Result r = read(35, fixtures + "single_column.dat");
    EXPECT_EQ(r.out.data_format, 7);
    EXPECT_EQ(r.ch(1), 11.0f);
    EXPECT_EQ(r.ch(7), 17.0f);
    r = read(35, write("c.dat", value_lines(1, 700, 1)));
    EXPECT_EQ(r.out.data_format, 700);
    EXPECT_EQ(r.ch(700), 700.0f);
    EXPECT_FALSE(warned());
}

TEST_F(DataFormats, NrpYieldCurve) {
    Result r = read(32, fixtures + "nrp_yield.dat");
    EXPECT_TRUE(r.out.flag_nrp);
    EXPECT_TRUE(r.out.flag_nrp_yield0);
    EXPECT_EQ(r.out.nrp_yield0, 12000.0f);
    ASSERT_EQ(r.out.data_format, 5);
    const float e0[] = {1500, 1510, 1520, 1530, 1540};
    const float y[] = {230, 250, 270, 300, 310};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(r.e0[std::size_t(i)], e0[i]);
        EXPECT_EQ(r.ch(i + 1), y[i]);
    }
    EXPECT_EQ(r.out.emaxnrp, 1540.0f);
    EXPECT_FALSE(warned());

    r = read(32, fixtures + "nrp_yield_caps.dat");
    EXPECT_EQ(r.out.nrp_yield0, 25000.0f);
    EXPECT_EQ(r.out.data_format, 2);

    r = read(32, fixtures + "nrp_points.dat");
    EXPECT_FALSE(r.out.flag_nrp_yield0);
    EXPECT_EQ(r.out.nrp_yield0, 0.0f);
    EXPECT_EQ(r.out.data_format, 2);
    EXPECT_EQ(r.e0[0], 1500.0f);
    EXPECT_EQ(r.out.emaxnrp, 1500.0f);

    EXPECT_THROW(read(32, fixtures + "nrp_bad_yield.dat"), RunStop);
}

TEST_F(DataFormats, CurvePointsOfOneGeometryInTheModelLayout) {
    // e0_nrp(geometry, point) of a sample with three geometries: geometry 2 is read.
    std::vector<float> e0(3 * 8, sentinel), column(8, 0.0f);
    SpectrumData out;
    out.dataorig = column.data();
    out.dataorig_capacity = 8;
    out.e0_nrp = e0.data() + 1;
    out.e0_nrp_capacity = 7;
    out.e0_nrp_stride = 3;
    TextReader in;
    open_data_file(in, fixtures + "nrp_yield.dat");
    read_format_step(32, in, "nrp_yield.dat", out);
    EXPECT_EQ(out.data_format, 5);
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(e0[std::size_t(3 * p)], sentinel);
        EXPECT_EQ(e0[std::size_t(3 * p + 2)], sentinel);
    }
    EXPECT_EQ(e0[1], 1500.0f);
    EXPECT_EQ(e0[1 + 3 * 4], 1540.0f);
    EXPECT_EQ(e0[1 + 3 * 5], sentinel);
}

TEST_F(DataFormats, SimsProfiles) {
    for (int format : {33, 34}) {
        const Result r = read(format, fixtures + "sims_profile.dat");
        EXPECT_TRUE(r.out.flag_sims);
        EXPECT_FALSE(r.out.flag_nrp);
        EXPECT_EQ(r.out.flag_sims_log, format == 33);
        EXPECT_EQ(r.out.data_format, 4);
        EXPECT_EQ(r.e0[3], 30.0f);
        EXPECT_EQ(r.ch(1), 5.0f);
        EXPECT_EQ(r.ch(2), 0.0f);
        EXPECT_EQ(r.out.emaxnrp, 30.0f);
    }
}

// ---- The channel table and the counting of the pre-scan ----------------------------------

TEST_F(DataFormats, ChannelTable) {
    struct Row {
        int format;
        ChannelRule rule;
        int channels;
    };
    const Row rows[] = {
        {20, ChannelRule::fixed, 128},      {9, ChannelRule::fixed, 256},
        {10, ChannelRule::fixed, 256},      {13, ChannelRule::fixed, 256},
        {30, ChannelRule::fixed, 256},      {0, ChannelRule::fixed, 512},
        {2, ChannelRule::fixed, 512},       {3, ChannelRule::fixed, 512},
        {5, ChannelRule::fixed, 512},       {14, ChannelRule::fixed, 512},
        {18, ChannelRule::fixed, 512},      {24, ChannelRule::fixed, 512},
        {36, ChannelRule::fixed, 512},      {4, ChannelRule::fixed, 1024},
        {6, ChannelRule::fixed, 1024},      {7, ChannelRule::fixed, 1024},
        {8, ChannelRule::fixed, 1024},      {15, ChannelRule::fixed, 1024},
        {16, ChannelRule::fixed, 1024},     {19, ChannelRule::fixed, 1024},
        {21, ChannelRule::fixed, 1024},     {27, ChannelRule::fixed, 1024},
        {29, ChannelRule::fixed, 1024},     {11, ChannelRule::fixed, 2048},
        {22, ChannelRule::fixed, 2048},     {23, ChannelRule::fixed, 2048},
        {25, ChannelRule::fixed, 2048},     {31, ChannelRule::fixed, 32768},
        {12, ChannelRule::counted, 32768},  {1, ChannelRule::counted, 0},
        {32, ChannelRule::counted, 0},      {33, ChannelRule::counted, 0},
        {34, ChannelRule::counted, 0},      {35, ChannelRule::counted, 0},
        {26, ChannelRule::pixe_result, 0},  {28, ChannelRule::pixe_result, 0},
        {17, ChannelRule::not_read, 0},     {37, ChannelRule::unknown, 0},
        {-1, ChannelRule::unknown, 0},
    };
    for (const Row& row : rows) {
        const FormatChannels fc = format_channels(row.format);
        EXPECT_EQ(fc.rule, row.rule) << row.format;
        EXPECT_EQ(fc.channels, row.channels) << row.format;
    }
}

TEST_F(DataFormats, CountingMatchesTheReader) {
    struct Case {
        int format;
        std::string path;
    };
    const std::string head = "KLEF\nLtime 10\n--- RTime 20\n";
    const std::vector<Case> cases = {
        {1, write("k52.dat", head + labelled_lines(1, 52, 10, 2))},
        {1, write("k77.dat", head + labelled_lines(1, 77, 10))},
        {12, write("f12.dat", last_value_lines(1, 1000, 2))},
        {12, write("f12l.dat", last_value_lines(1, 33000, 2))},
        {12, fixtures + "format12_text_end.dat"},
        {32, fixtures + "nrp_yield.dat"},
        {32, fixtures + "nrp_points.dat"},
        {33, fixtures + "sims_profile.dat"},
        {35, fixtures + "single_column.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TextReader in;
        open_data_file(in, c.path);
        const DataFileCount n = count_data_file(c.format, in, c.path);
        in.close();
        const Result r = read(c.format, c.path, 40000);
        EXPECT_EQ(n.channels, r.out.data_format);
        EXPECT_EQ(n.livetime, r.out.livetime);
        EXPECT_EQ(n.realtime, r.out.realtime);
        EXPECT_EQ(n.flag_nrp_yield0, r.out.flag_nrp_yield0);
        EXPECT_EQ(n.nrp_yield0, r.out.nrp_yield0);
    }
}


// A file of a counted format none of whose lines gives a channel (channel and counts joined by
// semicolons, a header alone, nothing at all) would give a spectrum of no channels: a
// simulation of none, a fit of "channels 100 to 0". The pre-scan's count and the format step
// end the run alike, naming the file and, where it holds something, its first line and the
// word there.
TEST_F(DataFormats, FileThatGivesNoChannelEndsTheRun) {
    const auto no_channel = [](const std::string& reads) {
        return "no line of the file gives a channel (data format " + reads +
               "; numbers are separated by blanks or commas)";
    };
    const std::string f12 = no_channel("12 reads 2 numbers on a line, a channel and its counts");
    const std::string f32 = no_channel("32 reads 2 numbers on a line, a beam energy and its yield");
    const std::string f34 = no_channel("34 reads 2 numbers on a line, a depth and its measured value");
    const std::string f35 = no_channel("35 reads 1 number on a line, the counts of a channel");
    const std::string klef_head = "KLEF acquisition\nLtime 5\n";
    const struct {
        const char* what;
        int format;
        std::string text;
        std::string message;  // after " File <path>"
    } cases[] = {
        {"channel and counts joined by semicolons", 12, "1;1015\n2;1020\n3;998\n",
         ", line 1 (1;1015): 1;1015 is not a number, and " + f12},
        {"a header line alone", 12, "channel counts\n", ", line 1 (channel counts): channel is not a number, and " + f12},
        {"blank lines, then semicolons", 12, "\n  \n1;1015\n", ", line 3 (1;1015): 1;1015 is not a number, and " + f12},
        {"one number alone", 12, "1015\n",
         ", line 1 (1015): the line holds 1 number where data format 12 expects 2, and " + f12},
        {"an empty file", 12, "", ": " + f12},
        {"blank lines only", 12, "\n \t\n\n", ": " + f12},
        {"a universal column of words", 35, "counts;\n", ", line 1 (counts;): counts; is not a number, and " + f35},
        {"an empty universal column", 35, "", ": " + f35},
        {"an empty yield curve", 32, "", ": " + f32},
        {"a yield line alone", 32, "yield 12000\n", ": " + f32},
        {"a yield point joined by a semicolon", 32, "1500;230\n", ", line 1 (1500;230): 1500;230 is not a number, and " + f32},
        {"a depth profile of words", 34, "depth;value\n",
         ", line 1 (depth;value): depth;value is not a number, and " + f34},
        {"a raw KLEF file without its separator", 1, klef_head + value_lines(1, 52, 10),
         ": no line starts with \"-\", the separator that ends the header of data format 1: no channel was read"},
        {"a raw KLEF file of 25 lines", 1, klef_head + "---\n" + labelled_lines(1, 25, 10),
         ": the 25 lines after the separator give no channel: data format 1 needs 26 lines of ten counts or more "
         "for its first 512 channels"},
        {"a raw KLEF file of one line", 1, klef_head + "---\n" + labelled_lines(1, 1, 10),
         ": the 1 line after the separator gives no channel: data format 1 needs 26 lines of ten counts or more "
         "for its first 512 channels"},
        {"a raw KLEF file that ends at its separator", 1, klef_head + "---\n",
         ": the 0 lines after the separator give no channel: data format 1 needs 26 lines of ten counts or more "
         "for its first 512 channels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write("none.dat", c.text);
        TextReader in;
        open_data_file(in, path);
        const auto [counted, count_status] = run_stop_of([&] { count_data_file(c.format, in, path); });
        in.close();
        EXPECT_EQ(count_status, 1);
        EXPECT_EQ(counted, " File " + path + c.message);
        const auto [message, status] = run_stop_of([&] { read(c.format, path); });
        EXPECT_EQ(status, 1);
        EXPECT_EQ(message, " File " + path + c.message);
    }
    EXPECT_FALSE(warned());
}

// ---- PIXE result files -------------------------------------------------------------------

// The sample's elements Fe, Cu, Pb with their atomic weights; the records of geometry 1 of a
// PIXEDATA with two geometries (element i at index 2 (i - 1)).
struct PixeSample {
    int z2[3] = {26, 29, 82};
    float m[3];
    std::vector<PixeLineData> records = std::vector<PixeLineData>(6);
    PixeRead read;
    PixeSample() {
        for (int i = 0; i < 3; ++i) m[i] = element_table[std::size_t(z2[i])].weight;
        for (PixeLineData& r : records) {
            r.atomic_number = 99;
            r.area[slot_kb1] = 5.0;  // left from an earlier read
        }
        read.records = records.data();
        read.record_stride = 2;
        read.nels = 3;
        read.z2 = z2;
        read.m = m;
    }
    const PixeLineData& el(int i) const { return records[std::size_t(2 * (i - 1))]; }
    // The records of the other geometry are never touched.
    bool other_geometry_intact() const {
        for (int i = 0; i < 3; ++i)
            if (records[std::size_t(2 * i + 1)].atomic_number != 99) return false;
        return true;
    }
};

void expect_only_alpha_areas(const PixeLineData& r) {
    for (int s = 0; s < pixe_line_slots; ++s) {
        EXPECT_GE(r.area[s], 0.0);
        if (s != slot_ka && s != slot_la && s != slot_ma) {
            EXPECT_EQ(r.area[s], 0.0) << s;
        }
        if (r.area[s] > 0.0) {
            EXPECT_GE(r.sigma[s], 2.0);
        } else {
            EXPECT_EQ(r.sigma[s], 0.0);
        }
    }
}

TEST_F(DataFormats, AxilResultFile) {
    PixeSample ps;
    TextReader in;
    open_data_file(in, fixtures + "axil_result.out");
    SpectrumData out;
    out.data_format = 0;
    read_format_step(26, in, "axil_result.out", out, &ps.read);
    EXPECT_FALSE(out.read_problem);
    EXPECT_EQ(out.data_format, 0);

    const PixeLineData& fe = ps.el(1);
    EXPECT_EQ(fe.atomic_number, 26);
    // KA1 and KA2 sum; the escape peak and the unknown line name add nothing.
    EXPECT_DOUBLE_EQ(fe.area[slot_ka], 1500.0);
    EXPECT_DOUBLE_EQ(fe.fit_error[slot_ka], 15.0);
    EXPECT_DOUBLE_EQ(fe.second_value[slot_ka], 70.0);
    EXPECT_DOUBLE_EQ(fe.sigma[slot_ka], std::sqrt(1500.0 + 70.0 + 15.0 * 15.0));
    // KB1 is read but keeps no area.
    EXPECT_DOUBLE_EQ(fe.second_value[slot_kb1], 10.0);
    EXPECT_EQ(fe.area[slot_kb1], 0.0);
    expect_only_alpha_areas(fe);

    const PixeLineData& cu = ps.el(2);
    EXPECT_EQ(cu.atomic_number, 29);
    // Area 100, second-line count 44, no error: sigma 12. The record with a blank area ends
    // the reading, so the later 5000 is not added.
    EXPECT_DOUBLE_EQ(cu.area[slot_ka], 100.0);
    EXPECT_DOUBLE_EQ(cu.sigma[slot_ka], 12.0);
    expect_only_alpha_areas(cu);

    const PixeLineData& pb = ps.el(3);
    EXPECT_EQ(pb.atomic_number, 82);
    EXPECT_DOUBLE_EQ(pb.area[slot_la], 400.0);
    EXPECT_DOUBLE_EQ(pb.sigma[slot_la], std::sqrt(400.0 + 40.0 + 49.0));
    EXPECT_DOUBLE_EQ(pb.second_value[slot_lg1], 5.0);  // L2N4: its error column is not read
    EXPECT_EQ(pb.fit_error[slot_lg1], 0.0);
    EXPECT_EQ(pb.area[slot_lg1], 0.0);
    // An area of 1 with a tiny error gets sigma 2.
    EXPECT_DOUBLE_EQ(pb.area[slot_ma], 1.0);
    EXPECT_DOUBLE_EQ(pb.sigma[slot_ma], 2.0);
    expect_only_alpha_areas(pb);

    EXPECT_TRUE(ps.other_geometry_intact());
    // Ni is not in the sample: one warning, and its records are not stored. Xx is no element:
    // no message.
    const std::string msg = " Element Ni from AXIL file not in STR file";
    EXPECT_NE(screen_text().find(msg), std::string::npos) << screen_text();
    EXPECT_NE(log_text().find(msg), std::string::npos);
    EXPECT_EQ(screen_text().find("Xx"), std::string::npos);
}

struct PixeExpect {
    int element;
    int slot;
    double area, aux, sigma;
};

void expect_lines(const PixeSample& ps, const std::vector<PixeExpect>& want) {
    for (int i = 1; i <= 3; ++i) {
        const PixeLineData& r = ps.el(i);
        for (int s = 0; s < pixe_line_slots; ++s) {
            double area = 0.0, aux = 0.0, sigma = 0.0;
            for (const PixeExpect& w : want)
                if (w.element == i && w.slot == s) area = w.area, aux = w.aux, sigma = w.sigma;
            EXPECT_DOUBLE_EQ(r.area[s], area) << "element " << i << " slot " << s;
            EXPECT_DOUBLE_EQ(r.second_value[s], aux) << "element " << i << " slot " << s;
            EXPECT_DOUBLE_EQ(r.sigma[s], sigma) << "element " << i << " slot " << s;
            EXPECT_EQ(r.fit_error[s], 0.0);
        }
    }
}

TEST_F(DataFormats, GupixNewLayout) {
    PixeSample ps;
    TextReader in;
    open_data_file(in, fixtures + "gupix_new.out");
    read_gupix(in, ps.read);
    // Fe Ka with errors 3 % and 4 % (5 % together); "KA" selects Ka as "Ka" does; Kb is passed
    // over; the line with a blank third column ends the table (the later Pb Ma is not read).
    expect_lines(ps, {{1, slot_ka, 10000.0, 500.0, 500.0},
                      {2, slot_ka, 400.0, 4.0, 4.0},
                      {3, slot_la, 2000.0, 40.0, 40.0},
                      {3, slot_ma, 300.0, 30.0, 30.0}});
    EXPECT_EQ(ps.el(1).atomic_number, 26);
    EXPECT_NE(screen_text().find(" Element Ni from new GUPIX file not in STR file"), std::string::npos);
    EXPECT_TRUE(ps.other_geometry_intact());
}

// An element of one-digit atomic number stands with its number alone in column 4 ("   8O Ka"),
// its column 3 blank: the table goes on after it (O is not in the structure, and said), and the
// Pb lines after it keep their areas. An empty line still ends the table.
TEST_F(DataFormats, GupixNewLayoutOneDigitAtomicNumber) {
    const std::string table = " Windows GUPIX\n - ---  -  ------\n"
                              "  26FeKa   10000.0 x                                     3.0    4.0\n"
                              "   8O Ka     700.0 x                                     1.0    1.0\n"
                              "  82PbLa    2000.0 x                                     2.0\n"
                              "\n"
                              "  82PbMa     300.0 x                                    10.0\n";
    PixeSample ps;
    TextReader in;
    open_data_file(in, write("one_digit.out", table));
    read_gupix(in, ps.read);
    expect_lines(ps, {{1, slot_ka, 10000.0, 500.0, 500.0}, {3, slot_la, 2000.0, 40.0, 40.0}});
    EXPECT_NE(screen_text().find(" Element O  from new GUPIX file not in STR file"), std::string::npos)
        << screen_text();
}

TEST_F(DataFormats, GupixOldLayout) {
    PixeSample ps;
    TextReader in;
    open_data_file(in, fixtures + "gupix_old.out");
    SpectrumData out;
    read_format_step(28, in, "gupix_old.out", out, &ps.read);
    // "Ka" selects no slot, "ka" and "KA" do; the unreadable area ends the reading.
    expect_lines(ps, {{1, slot_ka, 5000.0, 100.0, 100.0},
                      {2, slot_ka, 300.0, 30.0, 30.0},
                      {3, slot_la, 700.0, 7.0, 7.0}});
    EXPECT_NE(screen_text().find(" Element Ni from old GUPIX file not in STR file"), std::string::npos);
}

// The stop of reading a result file (AXIL or GUPIX): its message and status.
std::pair<std::string, int> pixe_read_stop(bool axil, const std::string& path, PixeSample& ps) {
    TextReader in;
    open_data_file(in, path);
    return run_stop_of([&] {
        if (axil)
            read_axil(in, ps.read);
        else
            read_gupix(in, ps.read);
    });
}

// A result file from which no line area of the sample is read (its table missing, or a table
// without an area of the sample's Ka, La or Ma lines) would give the spectrum nothing to compare
// and a fit of nothing: the run ends naming the file and what the reader looked for.
TEST_F(DataFormats, PixeFilesWithoutLineAreasEndTheRun) {
    const std::string gupix_new = bytes(fixtures + "gupix_new.out");
    const std::string marker = " - ---  -  ------   ----\n";
    const std::string first_line = " Windows GUPIX  version for tests\n";
    ASSERT_NE(gupix_new.find(marker), std::string::npos);
    ASSERT_EQ(gupix_new.rfind(first_line, 0), 0u);
    std::string without_marker = gupix_new, without_first_line = gupix_new;
    without_marker.erase(without_marker.find(marker), marker.size());
    without_first_line.erase(0, first_line.size());
    const std::string no_area = ": no line area was read from this ";
    const std::string empty_table = " gives no area above 0 of a Ka, La or Ma line of an element of the structure "
                                    "(the same atomic number and mass)";
    const std::string axil_head = "      AXIL  spectrum analysis results\n\n        26Fe\n";
    struct Case {
        const char* what;
        bool axil;
        std::string text;
        std::string message;  // after " File <path>"
    } cases[] = {
        {"a GUPIX file without its table marker", false, without_marker,
         no_area + "GUPIX result file: the file holds the text \"Windows GUPIX\" of the new GUPIX layout, but no line "
                   "\"- ---  -  ------\", after which the table of line areas begins"},
        {"a GUPIX file without its first line", false, without_first_line,
         no_area + "GUPIX result file: the file holds neither the text \"Windows GUPIX\" of a result file of the new "
                   "GUPIX layout nor, as a file of the old layout does, a line whose first word is \"element\", after "
                   "which the table of line areas begins"},
        {"a file of no result file", false, bytes(fixtures + "nrp_points.dat"),
         no_area + "GUPIX result file: the file holds neither the text \"Windows GUPIX\" of a result file of the new "
                   "GUPIX layout nor, as a file of the old layout does, a line whose first word is \"element\", after "
                   "which the table of line areas begins"},
        {"a GUPIX table of other elements and lines", false,
         " Windows GUPIX\n" + marker + "  28NiKa     123.0 x                                     1.0    1.0\n"
         "  26FeKb     999.0 x                                     1.0    1.0\n",
         no_area + "GUPIX result file: its table (after line 2)" + empty_table},
        {"a GUPIX table of areas 0", false,
         " Windows GUPIX\n" + marker + "  26FeKa       0.0 x                                     1.0    1.0\n",
         no_area + "GUPIX result file: its table (after line 2)" + empty_table},
        {"an old GUPIX table of other lines", false,
         "  ELEMENT  Z  line  energy  x  area  x  error%\n  26  Fe  Ka  6.40  a  5000.0  b  2.0\n",
         no_area + "GUPIX result file: its table (after line 1)" + empty_table},
        {"an AXIL file whose header never ends", true, bytes(fixtures + "gupix_old.out"),
         no_area + "AXIL result file: no line blank in columns 7 to 71 (an empty line), which ends the header of "
                   "an AXIL result file"},
        {"an AXIL table of K-beta lines", true,
         axil_head + "          KB1                               200.0       3.0\n"
                     "                                             10.0\n",
         no_area + "AXIL result file: its table (after line 2)" + empty_table},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PixeSample ps;
        const std::string path = write("result.out", c.text);
        const auto [message, status] = pixe_read_stop(c.axil, path, ps);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(message, " File " + path + c.message);
        EXPECT_TRUE(ps.other_geometry_intact());
    }
}

// A number damaged inside a field (a NUL byte, a letter for a digit, a comma) is named with its
// line, where reading it as 0 or as the end of the table would lose the value without a word; a
// field that is blank, or a word where the area stands, is read as before.
TEST_F(DataFormats, PixeDamagedNumbersAreNamed) {
    const std::string marker = " Windows GUPIX\n - ---  -  ------\n";
    const std::string axil_head = "      AXIL  spectrum analysis results\n\n        26Fe\n";
    struct Case {
        const char* what;
        bool axil;
        std::string text;
        int line;
        std::string message;  // after the line's text
    } cases[] = {
        {"a NUL byte inside a GUPIX area", false,
         marker + "  26FeKa     29" + std::string(1, '\0') + "098                                     0.59   0.00\n", 3,
         "29^@09 is not a number (columns 11 to 18 of a table line of the new GUPIX layout hold the area of the "
         "Fe Ka line)"},
        {"a letter for a digit in a GUPIX error", false,
         marker + "  26FeKa     29098                                      0.5O   0.00\n", 3,
         "0.5O is not a number (columns 53 to 60 of a table line of the new GUPIX layout hold the first error "
         "(percent) of the Fe Ka line)"},
        {"a decimal comma in a GUPIX area", false,
         marker + "  26FeKa   29098,5                                      0.59   0.00\n", 3,
         "29098,5 is not a number (columns 11 to 18 of a table line of the new GUPIX layout hold the area of the "
         "Fe Ka line)"},
        {"a letter for a digit in an old GUPIX area", false,
         "  ELEMENT  Z  line\n  26  Fe  KA  6.40  a  50O0.0  b  2.0\n", 2,
         "50O0.0 is not a number (word 6 of a table line of the old GUPIX layout holds the area of the Fe KA line)"},
        {"a NUL byte inside an AXIL area", true,
         axil_head + "          KA1                              10" + std::string(1, '\0') + "0.0      10.0\n"
                     "                                             50.0\n",
         4, "10^@0.0 is not a number (columns 38 to 49 of the first line of an AXIL line record hold the area of "
            "line KA1)"},
        {"a letter for a digit in an AXIL background", true,
         axil_head + "          KA1                              1000.0      10.0\n"
                     "                                             5O.0\n",
         5, "5O.0 is not a number (columns 38 to 49 of the second line of an AXIL line record hold the background "
            "count of line KA1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PixeSample ps;
        const std::string path = write("result.out", c.text);
        const auto [message, status] = pixe_read_stop(c.axil, path, ps);
        EXPECT_EQ(status, 1);
        std::string line;
        {
            std::istringstream is(c.text);
            for (int k = 0; k < c.line; ++k) std::getline(is, line);
        }
        if (!c.message.empty()) {
            EXPECT_EQ(message, " File " + path + ", line " + std::to_string(c.line) + " (" +
                                   printable_text(std::string(trim(line))) + "): " + c.message);
        }
        EXPECT_NE(message.find(path + ", line " + std::to_string(c.line)), std::string::npos) << message;
    }
    // A blank area and a word where the old layout's area stands read as before: the line is 0,
    // or the table ends there, the areas before it kept.
    {
        PixeSample ps;
        // Columns 1 to 8 the element and line, 11 to 18 the area, 53 to 60 and 61 to 67 the errors.
        const std::string blank_area = "  26FeKa" + std::string(44, ' ') + "     0.6" + "    0.8\n";
        const std::string word_error = "  29CuKa" + std::string(7, ' ') + "400" + std::string(34, ' ') + "     1.0" + "    n/a\n";
        const std::string path = write("blank.out", marker + blank_area + word_error);
        TextReader in;
        open_data_file(in, path);
        read_gupix(in, ps.read);
        expect_lines(ps, {{2, slot_ka, 400.0, 4.0, 4.0}});
    }
}

}  // namespace
}  // namespace vyk
