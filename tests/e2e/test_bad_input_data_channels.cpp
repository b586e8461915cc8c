// Data files none of whose lines gives a channel, each in a copy of the example sample. Read as
// 0 channels, such a file gave a simulation of no channels with status 0 and a fit of "channels
// 100 to 0"; the run ends with status 1 naming the file and, where the file holds something,
// its first line and the word that stands there, in simulations and fits alike.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "bad_input_table.hpp"

namespace vyk {
namespace {

using testing::BadInputCase;
using testing::bytes;
using testing::examples_folder;
using testing::run_bad_input_cases;

const std::vector<std::string> fit_args = {"demo.spc", "x", "0", "1", "0", "0", "0", "n", "1", "0"};

// The example's counts as lines of channel and counts joined by `separator`.
std::string channel_lines(const std::string& separator) {
    std::istringstream in(bytes(examples_folder / "demo.dat"));
    std::string out;
    long v = 0;
    for (int c = 1; in >> v; ++c) out += std::to_string(c) + separator + std::to_string(v) + "\n";
    return out;
}

// What the run says of a counted format that gives no channel, after the place.
std::string no_channel(int format, const std::string& line_reads) {
    return "no line of the file gives a channel (data format " + std::to_string(format) + " reads " +
           line_reads + "; numbers are separated by blanks or commas)";
}

BadInputCase data_case(const char* what, const std::string& head, const std::string& data,
                       const std::string& message, const std::vector<std::string>& args = testing::simulate_args) {
    return {what, "demo.geo", 1, head, message, args, {{"demo.dat", data}}};
}

TEST(BadInputDataChannels, AFileThatGivesNoChannelEndsTheRunNamingItsFirstLine) {
    const std::string pairs = no_channel(12, "2 numbers on a line, a channel and its counts");
    const std::string semicolons = channel_lines(";");
    const std::string first = " File demo.dat, line 1 (1;900): 1;900 is not a number, and " + pairs;
    run_bad_input_cases({
        data_case("channel and counts joined by semicolons", "12 1024", semicolons, first),
        data_case("channel and counts joined by semicolons, in a fit", "12 1024", semicolons, first, fit_args),
        data_case("channel and counts joined by semicolons, no channel count asked", "12", semicolons, first),
        data_case("a header line alone", "12 1024", "channel;counts\n",
                  " File demo.dat, line 1 (channel;counts): channel;counts is not a number, and " + pairs),
        data_case("an empty file of channels and counts", "12 1024", "", " File demo.dat: " + pairs, fit_args),
        data_case("a universal column joined by semicolons", "35", "900;915;991\n",
                  " File demo.dat, line 1 (900;915;991): 900;915;991 is not a number, and " +
                      no_channel(35, "1 number on a line, the counts of a channel")),
        data_case("a yield curve joined by semicolons", "32 1024", semicolons,
                  " File demo.dat, line 1 (1;900): 1;900 is not a number, and " +
                      no_channel(32, "2 numbers on a line, a beam energy and its yield")),
        data_case("a depth profile joined by semicolons", "34 1024", semicolons,
                  " File demo.dat, line 1 (1;900): 1;900 is not a number, and " +
                      no_channel(34, "2 numbers on a line, a depth and its measured value")),
        // The example's counts given as a raw KLEF file: no line starts with "-".
        data_case("a raw KLEF file without its separator line", "1 1024", bytes(examples_folder / "demo.dat"),
                  " File demo.dat: no line starts with \"-\", the separator that ends the header of data "
                  "format 1: no channel was read"),
        data_case("a raw KLEF file of 20 lines", "1 1024", "Ltime 900 RTime 915\n---\n" + std::string(20, '\n'),
                  " File demo.dat: the 20 lines after the separator give no channel: data format 1 needs 26 "
                  "lines of ten counts or more for its first 512 channels"),
    });
}

// The same counts joined by blanks or by commas are read: 1024 channels, status 0.
TEST(BadInputDataChannels, ChannelAndCountsJoinedByBlanksOrCommasAreRead) {
    for (const char* separator : {" ", ",", ", ", "\t"}) {
        SCOPED_TRACE(std::string("separator '") + separator + "'");
        BadInputCase c = data_case("channel and counts", "12 1024", channel_lines(separator), "", fit_args);
        c.status = 0;
        run_bad_input_cases({c});
    }
}

// A data file that gives fewer channels than its geometry declares (a file of another format,
// read by the rules of the format declared, or a file cut short) is read as it stands, with a
// warning on the screen and in the log that names the data file, its format and both counts;
// so does a file whose lines hold more numbers than a one-number or one-point read of its format
// takes (the first such line). A file that gives every channel declared, on lines of its format,
// has none.
TEST(BadInputDataChannels, AFileOfFewerChannelsThanDeclaredIsSaid) {
    const std::string pairs = channel_lines(" ");
    const struct Row {
        const char* what;
        std::string head, data, said;
    } rows[] = {
        {"a format-4 file declared as format 12", "12 1024", bytes(examples_folder / "demo.dat"),
         " Data file demo.dat read as format 12 gives 128 channels, fewer than the 1024 that geometry demo.geo "
         "declares: 128 channels are used"},
        {"512 channels and counts declared as 1024", "12 1024", pairs.substr(0, pairs.find("\n513 ") + 1),
         " Data file demo.dat read as format 12 gives 512 channels, fewer than the 1024 that geometry demo.geo "
         "declares: 512 channels are used"},
        // A one-number or one-point read that leaves numbers on its line reads as its format
        // says, and the first such line is named.
        {"channel and counts declared as format 6", "6 1024", pairs,
         " WARNING: File demo.dat, line 1 (1 900): the line holds 2 numbers where data format 6 reads 1 number on a "
         "line, the counts of a channel: the numbers after the first are not read, on this line or on any other of "
         "the file (is the file of another data format?)"},
        {"a format-4 file declared as format 35", "35", bytes(examples_folder / "demo.dat"),
         " WARNING: File demo.dat, line 1 (900 915 991 1149 1219 1262 1362 1325): the line holds 8 numbers where "
         "data format 35 reads 1 number on a line, the counts of a channel: the numbers after the first are not "
         "read, on this line or on any other of the file (is the file of another data format?)"},
        {"every channel declared", "12 1024", pairs, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        testing::ScratchFolder run{false, "vyk_e2e_badinput"};
        testing::copy_example(run.path());
        run.write("demo.geo", testing::with_line(examples_folder / "demo.geo", 1, row.head));
        run.write("demo.dat", row.data);
        const testing::Outcome r = testing::run_vyk(run.path(), testing::simulate_args);
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string log = bytes(run.path() / "dem01.log");
        if (row.said.empty()) {
            EXPECT_FALSE(r.has(" Data file demo.dat read as format")) << r.output;
            EXPECT_FALSE(r.has(" WARNING: File demo.dat")) << r.output;
            continue;
        }
        EXPECT_TRUE(r.has_line(row.said)) << r.output;
        EXPECT_EQ(r.output.find(row.said), r.output.rfind(row.said)) << "said more than once\n" << r.output;
        EXPECT_NE(log.find(row.said + "\n"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace vyk
