// The one reader of tables of points: what a file's lines give as points, where the table ends
// (the end of the file, or text after the last point), and the one line that ends the run for
// a line that is no point (file, line with its text, the word as the file holds it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_stop.hpp"
#include "support/scratch_folder.hpp"
#include "util/table_reader.hpp"

namespace vyk {
namespace {

using testing::run_stop_of;
using testing::ScratchFolder;

// The layout that the tests below use or copy from. Energy takes any finite number while
// efficiency has a lower bound of 0, so -20 0.2 is a point and 100 -5e-1 is refused. The messages
// quote the table name and both column names, so a change of any of these strings changes the
// expected texts.
const TableLayout pairs{"efficiency table",
                        {{"energy", finite_number()}, {"efficiency", at_least(0)}}};

// Takes the layout by value, so the shared pairs stays as it is for the next case. With least at 1
// a point may hold fewer numbers than there are columns, and the messages say "1 to 2 numbers";
// with least at 0 the full count still holds, and they say "2 numbers".
TableLayout with(TableLayout layout, std::size_t least, bool more, bool comment) {
    layout.least = least;
    layout.more_numbers = more;
    layout.comment_after = comment;
    return layout;
}

// The members stand in the order in which the case lists fill them. The comment sign comes last
// because it has a default, so a case that needs none can leave it out.
struct FileCase {
    const char* what;
    std::string text;
    TableLayout layout;
    // Compared by expect_cases only when stop is empty, so the cases that expect a stop leave it
    // empty even where good points stand before the damaged line.
    std::vector<std::vector<double>> points;  // the points read before the end
    // Compared as a whole, from the blank before "File" to the last word, so a change of wording
    // in the reader shows here.
    std::string stop;                         // the stop's message; empty: the table ends
    // Handed to the TableReader as its comment sign. A case that sets '#' has lines beginning with
    // that sign skipped, even between the lines of one point.
    char comment = 0;
};

// Every point of the file by next(); the stop's message, or "" when the table ended.
std::string read_all(const std::string& file, const FileCase& c, std::vector<std::vector<double>>& got) {
    // The reading is wrapped because a damaged line ends the run instead of returning an error.
    // Points read before a stop are pushed to got from inside the lambda.
    const auto [message, status] = run_stop_of([&] {
        // Opened by the same name that was written, since the expected messages quote that name.
        TextReader in(file);
        TableReader table(in, c.comment);
        // One vector serves each call of next(). push_back stores a copy, so a later point does
        // not change those already in got.
        std::vector<double> point;
        while (table.next(c.layout, point)) got.push_back(point);
        // Reached only when the loop ended without a stop. A false from next() must mean that the
        // table is over, and ended() has to agree with it.
        EXPECT_TRUE(table.ended());
        // The end must hold: a further call may not take up the trailer's text or begin to read
        // again.
        EXPECT_FALSE(table.next(c.layout, point));
    });
    // A status of -1 marks a run that was not stopped. Its message is then "(no stop)", as the
    // test of required points shows, so it is turned into the empty string that FileCase::stop
    // uses for a table that ends.
    if (status == -1) return "";
    // A stop must leave with status 1. The check does not end the function, so the message is
    // still returned and compared when the status is wrong.
    EXPECT_EQ(status, 1);
    return message;
}

// Each case's file read to its end: the points before the end, and the stop's message.
void expect_cases(const std::string& f, const std::vector<FileCase>& cases) {
    for (const FileCase& c : cases) {
        // Adds the case's name to the output of a failure within this pass, including those raised
        // inside read_all; without it the many cases could not be told apart.
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that no file of the case before is read. It must live
        // until read_all has returned, because the file is opened there by its bare name.
        ScratchFolder dir(true, "vyk_table");
        dir.write(f, c.text);
        std::vector<std::vector<double>> got;
        // Must run before the comparisons, because it fills got as well as returning the message.
        const std::string stop = read_all(f, c, got);
        EXPECT_EQ(stop, c.stop);
        // For an expected stop the message alone is compared. If a table that should end is
        // stopped instead, the line above fails first and shows the reader's own reason.
        if (c.stop.empty()) {
            EXPECT_EQ(got, c.points);
        }
    }
}

TEST(TableReader, PointsTrailersAndDamagedLines) {
    const std::string f = "t.txt";
    const auto at = [&](int line, const std::string& text) {
        return " File " + f + ", line " + std::to_string(line) + " (" + text + "): ";
    };
    // A copy, so that the order check applies to the cases that ask for it and not to the others,
    // several of which use pairs.
    TableLayout ascending = pairs;
    ascending.ascending = true;
    // The number kind is given beside the domain. What counts is the value and not its spelling:
    // 2.0 is read as 2, and 2.5 is refused. The case -2147483649 lies one below the smallest
    // 32-bit integer, and its message must show those digits and not a rounded or wrapped value.
    const TableLayout integers{"row table", {{"row value", integer_number(), TableNumber::integer}}};
    // The line and its first word are passed apart because the message quotes both: for "30a 1"
    // the place shows the whole line and the reason names 30a.
    const auto begins_as_number = [&](int line, const std::string& text, const std::string& word) {
        return at(line, text) + "energy " + word + " cannot be used (it must be a finite number): the line "
                                                   "begins as a number and is no point of the efficiency "
                                                   "table, which holds 2 numbers (energy, efficiency)";
    };
    // In the case with a NUL byte the literal is split after \0, as the digits of 2000 would
    // otherwise be read as part of the octal escape. The length 18 is given because a string built
    // from a plain literal would end at the NUL: 8 bytes for the first line, 1 for the NUL and 9
    // for "2000 0.7" with its newline. Among the number forms, 1.5+3 has an exponent without a
    // letter and reads as 1500, and 3.5e38 is refused because it is above the largest
    // single-precision value, about 3.4e38.
    const std::vector<FileCase> cases = {
        {"two points", "100 0.5\n1000 1.0\n", pairs, {{100, 0.5}, {1000, 1}}, ""},
        {"Fortran forms, commas and tabs", "2.0D3,.1D1\n+165\t1E+05\n1.5+3 0\n", pairs,
         {{2000, 1}, {165, 1e5}, {1500, 0}}, ""},
        {"CRLF, trailing blanks and blank lines", "100 0.5  \r\n\r\n   \n1000 1.0\r\n", pairs,
         {{100, 0.5}, {1000, 1}}, ""},
        {"a slash ends the values", "100 0.5 / the first point\n", pairs, {{100, 0.5}}, ""},
        {"a comment line of the file's form", "# energy efficiency\n100 0.5\n", pairs, {{100, 0.5}}, "",
         '#'},
        {"a trailer after the last point", "100 0.5\n1000 1.0\nend of data\n", pairs,
         {{100, 0.5}, {1000, 1}}, ""},
        {"text to the end of the file", "100 0.5\nend\nof the table\n", pairs, {{100, 0.5}}, ""},
        {"an empty file", "", pairs, {}, ""},
        // A last line that begins as a number or holds a point after a word is a damaged point.
        {"a file cut inside its last point", "100 0.5\n-\n", pairs, {}, begins_as_number(2, "-", "-")},
        {"a point alone as the last line", "100 0.5\n.\n", pairs, {}, begins_as_number(2, ".", ".")},
        {"a last line that begins with a digit", "100 0.5\n30a 1\n", pairs, {},
         begins_as_number(2, "30a 1", "30a")},
        {"a sign and a point before a digit", "100 0.5\n-.5q\n", pairs, {}, begins_as_number(2, "-.5q", "-.5q")},
        {"a word before the last point", "100 0.5\nxyz 30 0.2\n", pairs, {},
         at(2, "xyz 30 0.2") + "xyz is not a number: a word before the point 30 0.2 (a point of the "
                               "efficiency table holds 2 numbers (energy, efficiency))"},
        {"a word before a point of a range of counts", "100 0.5\nxyz 30\n", with(pairs, 1, false, false), {},
         at(2, "xyz 30") + "xyz is not a number: a word before the point 30 (a point of the efficiency "
                           "table holds 1 to 2 numbers (energy, efficiency))"},
        {"a separator line is text", "100 0.5\n-----\n", pairs, {{100, 0.5}}, ""},
        {"signs and points before a letter are text", "100 0.5\n+-x .end -.\n", pairs, {{100, 0.5}}, ""},
        // A word and then numbers only, no more than a point holds: a point whose first number
        // was damaged into a word; words after the numbers make the line a trailer again.
        {"a word and fewer numbers than a point", "100 0.5\nl000 0.8\n", pairs, {},
         at(2, "l000 0.8") + "energy l000 cannot be used (it must be a finite number): the line holds a word and "
                             "then only the numbers 0.8, a damaged point of the efficiency table (which holds 2 "
                             "numbers (energy, efficiency)), not a trailer"},
        {"a word and fewer numbers than a point of a note", "100 0.5\nsum 0.5\n", with(pairs, 0, false, true), {},
         at(2, "sum 0.5") + "energy sum cannot be used (it must be a finite number): the line holds a word and then "
                            "only the numbers 0.5, a damaged point of the efficiency table (which holds 2 numbers "
                            "(energy, efficiency)), not a trailer"},
        {"a trailer with words after its numbers", "100 0.5\nChecked 2025 12 by hand\n", pairs, {{100, 0.5}}, ""},
        {"a trailer of a word, numbers and words", "100 0.5\nSources: 241 59.5 keV lines of Am\n", pairs,
         {{100, 0.5}}, ""},
        {"a trailer with more numbers than a point", "100 0.5\nrange 1 2 3\n", pairs, {{100, 0.5}}, ""},
        {"a trailer with a word among its numbers", "100 0.5\nEndData: 2 points\n", pairs, {{100, 0.5}}, ""},
        {"a damaged line after the trailer's first is text", "100 0.5\nend of data\n-\nxyz 30 0.2\n", pairs,
         {{100, 0.5}}, ""},
        {"text with a point after it", "100 0.5\nO 0.5\n1000 1.0\n", pairs, {},
         at(2, "O 0.5") + "energy O cannot be used (it must be a finite number): text may stand only "
                          "after the last point of the efficiency table, and line 3 after it holds one"},
        {"a trailer's later lines are text unless one is a point",
         "100 0.5\ncalibration notes:\n2 sources, 241Am and 148Gd\n1 keV steps\n", pairs, {{100, 0.5}}, ""},
        // A later line of a trailer that holds numbers as points do: points run on over lines, or
        // a damaged point.
        {"numbers alone after a trailer's first line", "100 0.5\nthe upper side:\n10\n0.8\n", pairs, {},
         at(3, "10") + "the line holds numbers as a point of the efficiency table does (2 numbers (energy, "
                       "efficiency)), after the text of line 2 (the upper side:): text may stand only after the "
                       "last point of the efficiency table"},
        {"two words that begin as numbers after a trailer's first line",
         "100 0.5\nsecond calibration:\n3500 0.7x\n", pairs, {},
         at(3, "3500 0.7x") + "the line holds numbers as a point of the efficiency table does (2 numbers (energy, "
                              "efficiency)), after the text of line 2 (second calibration:): text may stand only "
                              "after the last point of the efficiency table"},
        {"numbers of more than a point after a trailer's first line",
         "100 0.5\nsecond calibration:\n3500 0.7 0.6\n", pairs, {},
         at(3, "3500 0.7 0.6") + "the line holds numbers as a point of the efficiency table does (2 numbers "
                                 "(energy, efficiency)), after the text of line 2 (second calibration:): text may "
                                 "stand only after the last point of the efficiency table"},
        {"a point with a note in a trailer", "100 0.5\nnotes\n2000 0.7 from the source\n",
         with(pairs, 0, false, true), {},
         at(2, "notes") + "energy notes cannot be used (it must be a finite number): text may stand only "
                          "after the last point of the efficiency table, and line 3 after it holds one"},
        {"two signs before the last point", "100 0.5\n--2000 0.7\n", pairs, {},
         begins_as_number(2, "--2000 0.7", "--2000")},
        {"a NUL byte before the last point", std::string("100 0.5\n\0" "2000 0.7\n", 18), pairs, {},
         at(2, "^@2000 0.7") +
             "the line holds the control character of code 0 at column 1: it is no trailer but a damaged "
             "line of the efficiency table, whose points hold 2 numbers (energy, efficiency)"},
        {"a letter in a number", "100 0.5\n3000 0.p\n5000 1\n", pairs, {},
         at(2, "3000 0.p") + "efficiency 0.p cannot be used (it must be a finite number of 0 or more)"},
        {"a damaged point as the last line", "100 0.5\n3000 0.p\n", pairs, {},
         at(2, "3000 0.p") + "efficiency 0.p cannot be used (it must be a finite number of 0 or more)"},
        {"a number with a letter after it", "1000 12O\n", pairs, {},
         at(1, "1000 12O") + "efficiency 12O cannot be used (it must be a finite number of 0 or more)"},
        {"a number alone", "100 0.5\n0\n1000 1\n", pairs, {},
         at(2, "0") + "the line holds 1 number, a point of the efficiency table holds 2 numbers "
                      "(energy, efficiency)"},
        {"one number too many", "100 0.5 7\n", pairs, {},
         at(1, "100 0.5 7") + "7 is one number too many: a point of the efficiency table holds 2 "
                              "numbers (energy, efficiency)"},
        {"a word after the numbers", "100 0.5 keV\n", pairs, {},
         at(1, "100 0.5 keV") + "keV cannot stand after the numbers: a point of the efficiency table "
                                "holds 2 numbers (energy, efficiency) and nothing after them"},
        {"a value outside its domain, named as written", "100 -5e-1\n", pairs, {},
         at(1, "100 -5e-1") + "efficiency -5e-1 cannot be used (it must be a finite number of 0 or more)"},
        {"a single-precision value beyond its range", "100 3.5e38\n", pairs, {},
         at(1, "100 3.5e38") + "the number 3.5e38 cannot be used (it must be a finite number)"},
        {"nan", "nan 1\n", pairs, {}, at(1, "nan 1") + "the number nan cannot be used (it must be a finite number)"},
        {"a repeat count is no number", "100 2*0.5\n", pairs, {},
         at(1, "100 2*0.5") + "efficiency 2*0.5 cannot be used (it must be a finite number of 0 or more)"},
        {"more numbers where the layout allows them", "100 0.5 7 8\n", with(pairs, 0, true, false),
         {{100, 0.5}}, ""},
        {"a comment where the layout allows one", "100 0.5 row 2: gain\n200 1 step, 1e15 at/cm2\n",
         with(pairs, 0, false, true), {{100, 0.5}, {200, 1}}, ""},
        {"a number after the numbers is no comment", "100 0.5 0.7 row 2\n", with(pairs, 0, false, true),
         {}, at(1, "100 0.5 0.7 row 2") + "0.7 is one number too many: a point of the efficiency "
                                          "table holds 2 numbers (energy, efficiency)"},
        {"a range of counts", "100\n100 0.5\n", with(pairs, 1, false, false), {{100}, {100, 0.5}}, ""},
        {"an integer beyond 32 bits, named as written", "-2147483649\n", integers, {},
         at(1, "-2147483649") + "row value -2147483649 cannot be used (it must be a whole number from "
                                "-2147483648 to 2147483647)"},
        {"an integer with a letter", "1\n2000a\n3\n", integers, {},
         at(2, "2000a") + "row value 2000a cannot be used (it must be a whole number from -2147483648 "
                          "to 2147483647): text may stand only after the last point of the row table, "
                          "and line 3 after it holds one"},
        {"a real for an integer", "2.5\n", integers, {},
         at(1, "2.5") + "row value 2.5 cannot be used (it must be a whole number from -2147483648 to "
                        "2147483647)"},
        {"a whole real for an integer", "2.0\n", integers, {{2}}, ""},
        {"ascending points, equal ones included", "100 0.5\n100 0.75\n200 1\n", ascending, {{100, 0.5}, {100, 0.75}, {200, 1}},
         ""},
        {"a point below the one before it", "100 0.5\n300 1\n200 0.7\n", ascending, {},
         at(3, "200 0.7") + "energy 200 cannot be used (it is below 300, the energy of the point before it: "
                            "the points of the efficiency table ascend in energy)"},
    };
    // Must get the same name that the lambda at uses, or each expected message would name another
    // file.
    expect_cases(f, cases);
}

// A layout whose points run on (a free-format record): a point's numbers over as many lines as
// they take, the rest of the last line a note where the layout allows one, and every damaged
// point still named.
TEST(TableReader, PointsThatRunOnOverLines) {
    // Held in one place because it is both the name of the file written and a part of each
    // expected message.
    const std::string f = "t.txt";
    // For a point that ran on, the line number is that of its first line and the text joins its
    // lines with " | ", as in at(1, "100 | end"). Where a point was cut short, the line that was
    // wrongly taken for its rest is left out of the joined text and named later in the message.
    const auto at = [&](int line, const std::string& text) {
        return " File " + f + ", line " + std::to_string(line) + " (" + text + "): ";
    };
    // Notes are allowed here, so words after the last number of a point pass: "1 the substrate"
    // gives the last number 1 and a note.
    TableLayout run_on = with(pairs, 0, false, true);
    // With this set, too few numbers on a line is no error yet: "100" and then "0.5" give the
    // point (100, 0.5). A slash still closes the point on its line, so "100 / note" stops with 1
    // number.
    run_on.run_on = true;
    // Copied after run_on is set, so it keeps the running on and the note; the table name and the
    // columns are replaced.
    TableLayout three = run_on;
    three.table = "layer table";
    // The domains go by position across lines. In "100 0" followed by "2" the third number falls
    // to switch, whose range is 0 to 1, so it is refused under that name although it stands first
    // on its own line.
    three.columns = {{"thickness", at_least(0)}, {"roughness", at_least(0)}, {"switch", within(0, 1)}};
    TableLayout rows = run_on;
    rows.table = "row table";
    // The first four columns name no domain of their own; the last has a lower bound of 0. Five
    // columns make it possible to cut a row at 3 numbers and have a whole row follow it.
    rows.columns = {{"a"}, {"b"}, {"c"}, {"d"}, {"e", at_least(0)}};
    // Further numbers are dropped when the row stands on one line: "0 0 300 1990 20 7 8" gives
    // five values. They are refused after a row that ran on: "0 0 300" and then "1990 20 7" stops,
    // since the 7 left over may mean that a short row took the start of the next one.
    rows.more_numbers = true;
    // Limits what more_numbers lets through. A line of 10 numbers would hold two rows of 5, and
    // the second would be dropped without a word, so the run stops instead.
    rows.joined_refused = true;
    // Copied from run_on and not from rows, so joined_refused is not set for this table.
    TableLayout coefficients = run_on;
    coefficients.table = "coefficient file";
    // The copy still holds energy and efficiency. Without this the eight names would be added
    // behind them, and a point would need 10 numbers.
    coefficients.columns.clear();
    // Gives the names a1 to a8 in the order in which the numbers are read; they appear in the
    // message for a point cut short.
    for (int c = 1; c <= 8; ++c) coefficients.columns.push_back({"a" + std::to_string(c)});
    coefficients.more_numbers = true;
    const std::vector<FileCase> cases = {
        {"a point on one line", "100 0.5\n1000 1\n", run_on, {{100, 0.5}, {1000, 1}}, ""},
        {"a point over two lines", "100\n0.5\n1000 1\n", run_on, {{100, 0.5}, {1000, 1}}, ""},
        {"over three lines, blank and comment lines between", "100\n\n#\n0\n  \n1 substrate\n", three,
         {{100, 0, 1}}, "", '#'},
        {"a note after the last line taken", "100 0\n1 the substrate\n", three, {{100, 0, 1}}, ""},
        {"a slash ends the point on its line", "100 / note\n0.5\n", run_on, {},
         at(1, "100 / note") + "the line holds 1 number, a point of the efficiency table holds 2 numbers "
                               "(energy, efficiency)"},
        {"a word where a number stands", "100\nend\n", run_on, {},
         at(1, "100 | end") + "efficiency end cannot be used (it must be a finite number of 0 or more)"},
        {"the file ends inside a point", "100 0.5\n1000\n", run_on, {},
         at(2, "1000") + "the file ends inside a point of the efficiency table: its lines hold 1 number, a "
                         "point holds 2 numbers (energy, efficiency)"},
        {"two points on one line", "100 0.5 1000 1\n", run_on, {},
         at(1, "100 0.5 1000 1") + "1000 is one number too many: a point of the efficiency table holds 2 "
                                   "numbers (energy, efficiency)"},
        {"a value outside its domain on a later line", "100 0\n2\n", three, {},
         at(1, "100 0 | 2") + "switch 2 cannot be used (it must be a finite number from 0 to 1)"},
        // A point that ran on ends on a line of the numbers it takes: one cut short would take
        // the next point's first numbers and leave the rest.
        {"a point cut short before a whole one", "-20 0.2\n-20\n-10 0.8\n", run_on, {},
         at(2, "-20") + "the line holds 1 number, too few for a point of the efficiency table, which holds 2 "
                        "numbers (energy, efficiency): the numbers of line 3 (-10 0.8) were taken for its rest, "
                        "and 0.8 is left over on that line"},
        {"a point run on over three lines, a number left on the third", "100\n0\n1 5\n", three, {},
         at(1, "100 | 0") + "its lines hold 2 numbers, too few for a point of the layer table, which holds 3 "
                            "numbers (thickness, roughness, switch): the numbers of line 3 (1 5) were taken for its "
                            "rest, and 5 is left over on that line"},
        {"further numbers allowed: a row on one line", "0 0 300 1990 20 7 8\n0 0 500 1970 30 the last\n", rows,
         {{0, 0, 300, 1990, 20}, {0, 0, 500, 1970, 30}}, ""},
        {"further numbers allowed: a row run on ends with its numbers, a note after them",
         "0 0 300\n1990 20 the 2nd row\n0\n0 500 1970\n30\n", rows,
         {{0, 0, 300, 1990, 20}, {0, 0, 500, 1970, 30}}, ""},
        {"further numbers allowed: a row cut short before a whole one", "0 0 300\n0 0 500 1970 30\n", rows, {},
         at(1, "0 0 300") + "the line holds 3 numbers, too few for a point of the row table, which holds 5 numbers "
                            "(a, b, c, d, e): the numbers of line 2 (0 0 500 1970 30) were taken for its rest, and "
                            "500 1970 30 are left over on that line"},
        {"further numbers allowed: a further number after a row run on", "0 0 300\n1990 20 7\n", rows, {},
         at(1, "0 0 300") + "the line holds 3 numbers, too few for a point of the row table, which holds 5 numbers "
                            "(a, b, c, d, e): the numbers of line 2 (1990 20 7) were taken for its rest, and 7 is "
                            "left over on that line"},
        {"further numbers allowed: two rows on one line", "0 0 300 1990 20 0 0 500 1970 30\n", rows, {},
         at(1, "0 0 300 1990 20 0 0 500 1970 30") +
             "the line holds 10 numbers, two points of the row table joined (a point holds 5 numbers (a, b, c, d, "
             "e); a further number is not read, but the second point would be lost)"},
        {"further numbers allowed: eight coefficients and the next line's", "1 2 3 4 5 6 7\n8 9 10 11 12 13 14 15\n",
         coefficients, {},
         at(1, "1 2 3 4 5 6 7") + "the line holds 7 numbers, too few for a point of the coefficient file, which "
                                  "holds 8 numbers (a1, a2, a3, a4, a5, a6, a7, a8): the numbers of line 2 (8 9 10 11 "
                                  "12 13 14 15) were taken for its rest, and 9 10 11 12 13 14 15 are left over on "
                                  "that line"},
        {"further numbers allowed: coefficients over two lines", "1 2 3 4 5 6 7\n8 start values\n", coefficients,
         {{1, 2, 3, 4, 5, 6, 7, 8}}, ""},
    };
    expect_cases(f, cases);
}

// Unlike next(), require() takes no end of the table: an empty file, a file that ends early and a
// line of text each stop the run, and the message carries the caller's words for what should stand
// there. A damaged point keeps its own message without those words.
TEST(TableReader, RequiredPointsEndTheRunWhereTheyAreMissing) {
    struct Case {
        const char* what;
        std::string text;
        std::string stop;
    };
    // The expected text is compared with the message of run_stop_of directly, so a run that goes
    // through is written "(no stop)" here and not as an empty string.
    const std::vector<Case> cases = {
        {"there", "100 0.5\n", "(no stop)"},
        {"after a comment line and a blank line", "\\ first\n\n100 0.5\n", "(no stop)"},
        {"an empty file", "", " File r.txt: the file is empty, before the start of the segment"},
        {"the file ends", "\n\n", " File r.txt: the file ends after line 2, before the start of the segment"},
        {"text", "segment\n", " File r.txt, line 1 (segment): energy segment cannot be used (it must be "
                              "a finite number): the start of the segment stands here"},
        {"a damaged point", "100 0.x5\n", " File r.txt, line 1 (100 0.x5): efficiency 0.x5 cannot be "
                                          "used (it must be a finite number of 0 or more)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew in each pass, so that r.txt holds the text of this case alone.
        ScratchFolder dir(true, "vyk_table");
        dir.write("r.txt", c.text);
        const auto [message, status] = run_stop_of([&] {
            TextReader in("r.txt");
            TableReader table(in, '\\');
            std::vector<double> point;
            // Returns only with a point read; otherwise the run ends here and the two checks below
            // are not reached.
            table.require(pairs, point, "the start of the segment");
            EXPECT_EQ(point, (std::vector<double>{100, 0.5}));
            // After the call the place is the line of the point itself, not the line where the
            // search began: 3 - 2 = 1 for the file of one line, and 3 - 0 = 3 where a comment line
            // and a blank line come first.
            EXPECT_EQ(table.place().line, 3 - (c.text == "100 0.5\n" ? 2 : 0));
        });
        EXPECT_EQ(message, c.stop);
    }
    // What names several values stands with its verb in the plural.
    ScratchFolder dir(true, "vyk_table");
    dir.write("r.txt", "coefficients\n");
    const auto [message, status] = run_stop_of([&] {
        TextReader in("r.txt");
        TableReader table(in, '\\');
        std::vector<double> point;
        // The last argument chooses the verb: with true the message ends in "stand here", where
        // the calls above, which leave it out, give "stands here".
        table.require(pairs, point, "the coefficients a1 to a8", true);
    });
    EXPECT_EQ(message, " File r.txt, line 1 (coefficients): energy coefficients cannot be used (it must be a "
                       "finite number): the coefficients a1 to a8 stand here");
}

// Tests the sorting of a single line, with no look at the lines around it. That is why "O 0.5" is
// plain text here although next() stops on it when a point follows.
TEST(TableReader, ALineOfTextIsTextAndALineOfANumberIsAPoint) {
    struct Case {
        const char* line;
        TableLine kind;
    };
    // A slash ends the values, so with one in front the line counts as blank even though numbers
    // follow it. Commas at the start and end of ",100,0.5," separate and add no empty value, so
    // the line is still a point of two numbers. A quoted '100' is text and not a number.
    const Case cases[] = {
        {"", TableLine::blank},         {"  \t ", TableLine::blank},     {"/ 100 0.5", TableLine::blank},
        {"distribution", TableLine::text}, {"O 0.5", TableLine::text}, {"'100' 0.5", TableLine::text},
        {"T 0.5", TableLine::text},     {"100 0.5", TableLine::point},  {",100,0.5,", TableLine::point},
    };
    for (const Case& c : cases) {
        // Fresh for each line, so no numbers of an earlier line are handed in; only the kind of
        // line is compared, not the values.
        std::vector<double> point;
        EXPECT_EQ(read_table_line(c.line, pairs, InputPlace{"x", 1, c.line}, point), c.kind) << c.line;
    }
}

}  // namespace
}  // namespace vyk
