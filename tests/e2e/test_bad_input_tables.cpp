// Tables of points of the example sample, each read by the one table reader: an efficiency
// table, a user stopping table, charge-state pairs, a distribution section, the parameter rows
// and the formula of an equation file, the profile's lines. A line that is no point with points
// after it, or that begins with a number and is no point, ends the run with status 1 naming the
// file, the line and the word; text after the last point is a trailer and gives the spectrum the
// table without it gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bad_input_table.hpp"

namespace vyk {
namespace {

using testing::BadInputCase;
using testing::bytes;
using testing::run_bad_input_cases;
using testing::simulate_args;

// The example's geometry file has its first keyword line at line 13; a case puts its keyword
// there, ahead of the example's own.
constexpr int keyword_line = 13;
const std::string first_keyword = "flagvar_co off";

// The structure with roughness model 1 and a profile whose gold layer names d.txt.
const std::string rough_structure =
    "10 0\n2\nAu\n0 0\n0 0\nSi\n0 0\ns\nrough\n1 0 0 0\n0 0\n0 0\n0 0\n";
const std::string rough_profile = "2\n100 1 0 d.txt 0\n100000 0 1 0 0\n";
// The structure whose gold follows the formula of eq.txt, over the silicon substrate.
const std::string equation_structure = "10 0\n2\nSi\n0 0\n0 0\nAu\nf\neq.txt\n";
const std::string equation_profile = "2\n100 0 1\n100000 1 0\n";
const std::string formula = "a0*exp(-t/a1)";
const std::string equation_rows = "0.5 0 1 0\n100 10 1000 0\n";

const std::string efficiency = "100 0.5\n1000 0.8\n3000 1\n5000 1\n";
const std::string stopping = "0 50\n1000 120\n2000 100\n20000 30\n";
const std::string charges = "0 1.5\n500 1.8\n1000 1.9\n3000 2\n";
const std::string distribution = "mode n\ndistribution\n-20 1\n0 0.5\n20 1\n";
// The tables with their last point damaged by NUL bytes (a file written over by a crash).
const std::string nul(1, '\0');
const std::string efficiency_nul = "100 0.5\n1000 0.8\n3000 1\n" + std::string(6, '\0') + "\n";
const std::string stopping_nul = "0 50\n1000 120\n2000 100\n20000" + nul + " 30\n";
const std::string charges_nul = "0 1.5\n500 1.8\n1000 1.9\n" + nul + "3000 2\n";
const std::string distribution_nul = "mode n\ndistribution\n-20 1\n0 0.5\n" + std::string(5, '\0') + "\n";

struct TableInput {
    std::vector<std::pair<const char*, std::string>> files;  // name, whole text
    std::string keyword;                                      // a keyword of the geometry, or ""
};

TableInput efficiency_input(const std::string& table) { return {{{"eff.txt", table}}, "eff eff.txt"}; }
TableInput stopping_input(const std::string& table) { return {{{"st.txt", table}}, "elstop 4He Au st.txt"}; }
TableInput charge_input(const std::string& table) { return {{{"q.txt", table}}, "cha_eff in q.txt"}; }
TableInput distribution_input(const std::string& table) {
    return {{{"demo.str", rough_structure}, {"vyk.prf", rough_profile}, {"d.txt", table}}, ""};
}
TableInput equation_input(const std::string& text) {
    return {{{"demo.str", equation_structure}, {"vyk.prf", equation_profile}, {"eq.txt", text}}, ""};
}
TableInput profile_input(const std::string& text) { return {{{"vyk.prf", text}}, ""}; }
TableInput rough_profile_input(const std::string& text) {
    return {{{"vyk.prf", text}, {"demo.str", rough_structure}, {"d.txt", distribution}}, ""};
}
// The user's own fit switches of the example's two layers (no "auto"), read by a simulate run.
TableInput options_input(const std::string& text) { return {{{"vykprf.ord", text}}, ""}; }
// The gold's stopping of 4He by coefficients a1 to a8 (a synthetic set of the formula's form).
const std::string coefficients = "1 0.5 1 0.5 1000 1 1000 0.01\n";
TableInput coefficient_input(const std::string& text) {
    return {{{"c.dat", text}}, "elstop 4He Au c.dat"};
}
// The starting coefficients of a measured stopping curve (energy, stopping, uncertainty).
TableInput curve_input(const std::string& text) {
    return {{{"c.dat", text}, {"curve.dat", "100 50 0\n200 60 2\n300 70 3\n"}}, "fitsc curve.dat c.dat"};
}
// The gold's depth resolution from a DEPTH result file: six header lines, then rows of five
// numbers (synthetic).
const std::string depth_head = "DEPTH result\n4He in Au\n\n\ncolumns\nx x res depth fwhm\n";
TableInput depth_input(const std::string& rows) { return {{{"d.res", depth_head + rows}}, "dept Au d.res"}; }

// The files of the input written into run, the keyword put ahead of the example's.
void write_input(testing::ScratchFolder& run, const TableInput& input) {
    testing::copy_example(run.path());
    for (const auto& [name, text] : input.files) run.write(name, text);
    if (!input.keyword.empty())
        run.write("demo.geo", testing::with_line(testing::examples_folder / "demo.geo", keyword_line,
                                                 input.keyword + "\n" + first_keyword));
}

BadInputCase table_case(const char* what, const TableInput& input, const std::string& message) {
    BadInputCase c{what, input.files.front().first, 0, input.files.front().second, message};
    for (std::size_t k = 1; k < input.files.size(); ++k)
        c.extra.emplace_back(input.files[k].first, input.files[k].second);
    if (!input.keyword.empty())
        c.extra.emplace_back("demo.geo", testing::with_line(testing::examples_folder / "demo.geo",
                                                            keyword_line, input.keyword + "\n" + first_keyword));
    return c;
}

// The simulated spectrum of the input, without its first line (the time of the run).
std::string spectrum_of(const TableInput& input) {
    testing::ScratchFolder run{false, "vyk_e2e_tables"};
    write_input(run, input);
    const testing::Outcome r = testing::run_vyk(run.path(), simulate_args);
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string f = bytes(run.path() / "demf0101.dat");
    return f.substr(std::min(f.size(), f.find('\n') + 1));
}

const std::string at_least_0 = "(it must be a finite number of 0 or more)";

TEST(BadInputTables, ALineThatIsNoPointEndsTheRunNamingTheFileTheLineAndTheWord) {
    run_bad_input_cases({
        table_case("a letter in an efficiency", efficiency_input("100 0.5\n1000 0.8\n3000 0.p\n5000 1\n"),
                   " File eff.txt, line 3 (3000 0.p): efficiency 0.p cannot be used " + at_least_0),
        table_case("two efficiency lines swapped", efficiency_input("100 0.5\n3000 1\n1000 0.8\n5000 1\n"),
                   " File eff.txt, line 3 (1000 0.8): energy 1000 cannot be used (it is below 3000, the "
                   "energy of the point before it: the points of the efficiency table ascend in energy)"),
        table_case("two stopping lines joined", stopping_input("0 50\n1000 120 2000 100\n20000 30\n"),
                   " File st.txt, line 2 (1000 120 2000 100): 100 is one number too many: a point of the "
                   "stopping file holds 2 to 3 numbers (energy, stopping, third column)"),
        table_case("a letter in a stopping", stopping_input("0 50\n1000 12O\n2000 100\n20000 30\n"),
                   " File st.txt, line 2 (1000 12O): stopping 12O cannot be used " + at_least_0),
        table_case("an energy alone in a stopping table", stopping_input("0 50\n1000\n2000 100\n20000 30\n"),
                   " File st.txt, line 2 (1000): the line holds 1 number, a point of the stopping file "
                   "holds 2 to 3 numbers (energy, stopping, third column)"),
        // The first line decides the layout of a stopping file: a damaged one says what it holds.
        table_case("a letter in the first line of a stopping table", stopping_input("0 5O\n1000 120\n"),
                   " File st.txt, line 1 (0 5O): stopping 5O cannot be used " + at_least_0),
        table_case("a letter in an effective charge", charge_input("0 1.5\n500 1.q\n1000 1.9\n3000 2\n"),
                   " File q.txt, line 2 (500 1.q): effective charge 1.q cannot be used " + at_least_0),
        table_case("a letter in a distribution weight",
                   distribution_input("mode n\ndistribution\n-20 1\n0 0.x5\n20 1\n"),
                   " File d.txt, line 4 (0 0.x5): weight 0.x5 cannot be used " + at_least_0),
        table_case("a letter for a digit of a distribution position",
                   distribution_input("mode n\ndistribution\n-20 1\nO 0.5\n20 1\n"),
                   " File d.txt, line 4 (O 0.5): position O cannot be used (it must be a finite "
                   "number): text may stand only after the last point of the distribution section, "
                   "and line 5 after it holds one"),
        // A pair may span lines: a position alone takes the next line's first number as its
        // weight, and the number left over ends the run naming both lines.
        table_case("a distribution position alone", distribution_input("mode n\ndistribution\n-20 1\n0\n20 1\n"),
                   " File d.txt, line 4 (0): the line holds 1 number, too few for a point of the distribution "
                   "section, which holds 2 numbers (position, weight): the numbers of line 5 (20 1) were taken for "
                   "its rest, and 1 is left over on that line"),
        table_case("a distribution file cut inside its last pair, after the position",
                   distribution_input("mode n\ndistribution\n-20 1\n0 0.5\n20\n"),
                   " File d.txt, line 5 (20): the file ends inside a point of the distribution section: its lines "
                   "hold 1 number, a point holds 2 numbers (position, weight)"),
        table_case("two distribution pairs on one line", distribution_input("mode n\ndistribution\n-20 1 0 0.5\n20 1\n"),
                   " File d.txt, line 3 (-20 1 0 0.5): 0 is one number too many: a point of the distribution "
                   "section holds 2 numbers (position, weight)"),
        table_case("two efficiency points on one line", efficiency_input("100 0.5\n1000 0.8 3000 1\n5000 1\n"),
                   " File eff.txt, line 2 (1000 0.8 3000 1): 3000 is one number too many: a point of the "
                   "efficiency table holds 2 numbers (energy, efficiency)"),
        // The last point damaged: a word before it, or the file cut inside it.
        table_case("a word before the last distribution point",
                   distribution_input("mode n\ndistribution\n-20 1\n0 0.5\nxyz 20 1\n"),
                   " File d.txt, line 5 (xyz 20 1): xyz is not a number: a word before the point 20 1 (a "
                   "point of the distribution section holds 2 numbers (position, weight))"),
        table_case("a distribution file cut inside its last point",
                   distribution_input("mode n\ndistribution\n-20 1\n0 0.5\n-\n"),
                   " File d.txt, line 5 (-): position - cannot be used (it must be a finite number): the "
                   "line begins as a number and is no point of the distribution section, which holds 2 "
                   "numbers (position, weight)"),
        // The last point damaged into a line that would read as a trailer: signs before its
        // first number, or bytes of no text (a NUL byte).
        table_case("an efficiency point after two signs", efficiency_input("100 0.5\n1000 0.8\n3000 1\n--5000 1\n"),
                   " File eff.txt, line 4 (--5000 1): energy --5000 cannot be used (it must be a finite number of 0 "
                   "or more): the line begins as a number and is no point of the efficiency table, which holds 2 "
                   "numbers (energy, efficiency)"),
        table_case("a stopping pair after two signs", stopping_input("0 50\n1000 120\n2000 100\n--20000 30\n"),
                   " File st.txt, line 4 (--20000 30): energy --20000 cannot be used (it must be a finite number of "
                   "0 or more): the line begins as a number and is no point of the stopping file, which holds 2 to "
                   "3 numbers (energy, stopping, third column)"),
        table_case("a charge-state pair after two signs", charge_input("0 1.5\n500 1.8\n1000 1.9\n--3000 2\n"),
                   " File q.txt, line 4 (--3000 2): energy --3000 cannot be used (it must be a finite number of 0 "
                   "or more): the line begins as a number and is no point of the charge-state file, which holds 2 "
                   "to 3 numbers (energy, effective charge, third column)"),
        table_case("a distribution pair after two signs",
                   distribution_input("mode n\ndistribution\n-20 1\n0 0.5\n--20 1\n"),
                   " File d.txt, line 5 (--20 1): position --20 cannot be used (it must be a finite number): the "
                   "line begins as a number and is no point of the distribution section, which holds 2 numbers "
                   "(position, weight)"),
        table_case("an efficiency point of NUL bytes", efficiency_input(efficiency_nul),
                   " File eff.txt, line 4 (^@^@^@^@^@^@): the line holds the control character of code 0 at column "
                   "1: it is no trailer but a damaged line of the efficiency table, whose points hold 2 numbers "
                   "(energy, efficiency)"),
        table_case("a stopping pair with a NUL byte", stopping_input(stopping_nul),
                   " File st.txt, line 4 (20000^@ 30): the line holds the control character of code 0 at column 6: "
                   "it is no trailer but a damaged line of the stopping file, whose points hold 2 to 3 numbers "
                   "(energy, stopping, third column)"),
        table_case("a charge-state pair begun by a NUL byte", charge_input(charges_nul),
                   " File q.txt, line 4 (^@3000 2): the line holds the control character of code 0 at column 1: "
                   "it is no trailer but a damaged line of the charge-state file, whose points hold 2 to 3 numbers "
                   "(energy, effective charge, third column)"),
        table_case("a distribution pair of NUL bytes", distribution_input(distribution_nul),
                   " File d.txt, line 5 (^@^@^@^@^@): the line holds the control character of code 0 at column 1: "
                   "it is no trailer but a damaged line of the distribution section, whose points hold 2 numbers "
                   "(position, weight)"),
        table_case("a letter in an equation parameter row",
                   equation_input(formula + "\n0.5 0 1.x 0\n100 10 1000 0\n"),
                   " File eq.txt, line 2 (0.5 0 1.x 0): upper bound 1.x cannot be used (it must be a "
                   "finite number)"),
        table_case("a doubled count line of the profile", profile_input("2\n2\n100 1 0\n100000 0 1\n"),
                   " File vyk.prf, line 2 (2): the line holds 1 number, too few for a point of the profile's "
                   "layer lines, which holds 3 numbers (layer 1 thickness, layer 1 concentration of molecule 1, "
                   "layer 1 concentration of molecule 2): the numbers of line 3 (100 1 0) were taken for its rest, "
                   "and 0 is left over on that line"),
        table_case("a letter for the switch after a distribution file",
                   rough_profile_input("2\n100 1 0 d.txt O\n100000 0 1 0 0\n"),
                   " File vyk.prf, line 2 (100 1 0 d.txt O): layer 1 fit switch of the roughness O cannot be used (it "
                   "must be a whole number from 0 to 1)"),
        table_case("a letter for a digit of a roughness", rough_profile_input("2\n100 1 0 0.B 0\n100000 0 1 0 0\n"),
                   " File vyk.prf, line 2 (100 1 0 0.B 0): layer 1 roughness 0.B is no number, and no layer "
                   "distribution file of that name can be read (it does not exist)"),
        table_case("two one-line layers joined", rough_profile_input("2\n100 1 0 d.txt 0 100000 0 1 0 0\n"),
                   " File vyk.prf, line 2 (100 1 0 d.txt 0 100000 0 1 0 0): 100000 is one number too many: a "
                   "point of the profile's layer lines holds 1 number (layer 1 fit switch of the roughness)"),
        table_case("a letter in the user's fit switches", options_input("2\n1 1 0\n1 O 1\n"),
                   " File vykprf.ord, line 3 (1 O 1): layer 2 fit switch of molecule 1 O cannot be used (it must "
                   "be a whole number from 0 to 1)"),
        table_case("a layer's fit switches doubled", options_input("2\n1 1 0\n1 1 0\n1 0 1\n"),
                   " File vykprf.ord, line 4 (1 0 1): its first line counts 2 layers, and this line holds the "
                   "switches of one more: give the count of the layers the file lists"),
        table_case("a letter in a coefficient", coefficient_input("1 0.5 1 0.5 1OOO 1 1000 0.01\n"),
                   " File c.dat, line 1 (1 0.5 1 0.5 1OOO 1 1000 0.01): a5 1OOO cannot be used (it must be a "
                   "finite number)"),
        table_case("coefficients split over two lines", coefficient_input("1 0.5 1 0.5\n1000 1 1000 0.01\n"),
                   " File c.dat, line 1 (1 0.5 1 0.5): 0.5 is one number too many: a point of the stopping file "
                   "holds 2 to 3 numbers (energy, stopping, third column)"),
        // A record that ran on ends on a line of the numbers it takes: one cut short takes the
        // next record's first numbers, and the rest ends the run naming both lines.
        table_case("a DEPTH row cut short before a whole one",
                   depth_input("0 0 100 2000 10\n0 0 300\n0 0 500 1970 30\n0 0 800 1900 40\n"),
                   " File d.res, line 8 (0 0 300): the line holds 3 numbers, too few for a point of the DEPTH "
                   "result file, which holds 5 numbers (first column, second column, depth resolution, depth, "
                   "FWHM): the numbers of line 9 (0 0 500 1970 30) were taken for its rest, and 500 1970 30 are "
                   "left over on that line"),
        table_case("starting coefficients of 7 numbers before a line of 8",
                   curve_input("1 0.5 1 0.5 1000 1 1000\n1 0.5 1 0.5 1000 1 1000 0.01\n"),
                   " File c.dat, line 1 (1 0.5 1 0.5 1000 1 1000): the line holds 7 numbers, too few for a point "
                   "of the stopping coefficient file, which holds 8 numbers (a1, a2, a3, a4, a5, a6, a7, a8): the "
                   "numbers of line 2 (1 0.5 1 0.5 1000 1 1000 0.01) were taken for its rest, and 0.5 1 0.5 1000 "
                   "1 1000 0.01 are left over on that line"),
        table_case("a distribution position alone before a whole pair",
                   distribution_input("mode n\ndistribution\n-30 0.2\n-20\n-10 0.8\n0 1\n"),
                   " File d.txt, line 4 (-20): the line holds 1 number, too few for a point of the distribution "
                   "section, which holds 2 numbers (position, weight): the numbers of line 5 (-10 0.8) were taken "
                   "for its rest, and 0.8 is left over on that line"),
        table_case("a profile layer cut short", profile_input("2\n100 1\n100000 0 1\n"),
                   " File vyk.prf, line 2 (100 1): the line holds 2 numbers, too few for a point of the profile's "
                   "layer lines, which holds 3 numbers (layer 1 thickness, layer 1 concentration of molecule 1, "
                   "layer 1 concentration of molecule 2): the numbers of line 3 (100000 0 1) were taken for its "
                   "rest, and 0 1 are left over on that line"),
        table_case("a layer of commas after the count", profile_input("1\n100 1 0\n100000,0,1\n"),
                   " Error while reading prf file vyk.prf: its first line gives 1 layer, but line 3 (100000,0,1) "
                   "holds one more: give the count of the layers the file lists"),
        // Nothing after a trailer is a point: points run on after a note line, a segment run on
        // after it, a damaged point after it.
        table_case("distribution points run on after a note line",
                   distribution_input("mode n\ndistribution\n-30 0.2\n-20 0.5\n-10 0.8\n0 1\nthe upper side:\n10\n"
                                      "0.8\n20\n0.5\n30\n0.2\n"),
                   " File d.txt, line 8 (10): the line holds numbers as a point of the distribution section does "
                   "(2 numbers (position, weight)), after the text of line 7 (the upper side:): text may stand only "
                   "after the last point of the distribution section"),
        table_case("a segment run on after a note line",
                   distribution_input("mode n\ndistribution\n-20 1\n0 0.5\n20 1\nthe upper side:\nsegment\n20\n1\n"
                                      "40 0\n"),
                   " File d.txt, line 8 (20): the line holds numbers as a point of the distribution section does "
                   "(2 numbers (position, weight)), after the text of line 6 (the upper side:): text may stand only "
                   "after the last point of the distribution section"),
        table_case("a damaged efficiency point after a note line",
                   efficiency_input(efficiency + "second calibration:\n3500 0.7x\n"),
                   " File eff.txt, line 6 (3500 0.7x): the line holds numbers as a point of the efficiency table "
                   "does (2 numbers (energy, efficiency)), after the text of line 5 (second calibration:): text may "
                   "stand only after the last point of the efficiency table"),
        table_case("an efficiency point with a third number after a note line",
                   efficiency_input(efficiency + "second calibration:\n3500 0.7 0.6\n"),
                   " File eff.txt, line 6 (3500 0.7 0.6): the line holds numbers as a point of the efficiency "
                   "table does (2 numbers (energy, efficiency)), after the text of line 5 (second calibration:): "
                   "text may stand only after the last point of the efficiency table"),
        // A last point whose first number was damaged into a word is no trailer.
        table_case("an efficiency energy damaged into a word", efficiency_input(efficiency + "l000 0.8\n"),
                   " File eff.txt, line 5 (l000 0.8): energy l000 cannot be used (it must be a finite number of 0 "
                   "or more): the line holds a word and then only the numbers 0.8, a damaged point of the "
                   "efficiency table (which holds 2 numbers (energy, efficiency)), not a trailer"),
        table_case("a distribution position damaged into a word",
                   distribution_input("mode n\ndistribution\n-20 1\n0 0.5\nf0 0.25\n"),
                   " File d.txt, line 5 (f0 0.25): position f0 cannot be used (it must be a finite number): the "
                   "line holds a word and then only the numbers 0.25, a damaged point of the distribution section "
                   "(which holds 2 numbers (position, weight)), not a trailer"),
        table_case("nan as a coefficient", coefficient_input("1 0.5 1 0.5 1000 nan 1000 0.01\n"),
                   " File c.dat, line 1 (1 0.5 1 0.5 1000 nan 1000 0.01): the number nan cannot be used (it "
                   "must be a finite number)"),
    });
}

// The sound forms of a coefficient line, of one-line layers and of the user's fit switches give
// the spectrum the plain form gives.
TEST(BadInputTables, SoundFormsOfTheCoefficientsAndTheProfileReadAsThePlainOnes) {
    struct Case {
        const char* what;
        TableInput plain;
        TableInput variant;
    };
    const Case cases[] = {
        {"coefficients in Fortran forms, tabs, CRLF and a note", coefficient_input(coefficients),
         coefficient_input(".1D1\t5.0D-1\t+1\t.5E0\t1E+03\t1\t1.0D3\t0.01 of the formula\r\n")},
        {"coefficients with a ninth number and a line after them", coefficient_input(coefficients),
         coefficient_input("1 0.5 1 0.5 1000 1 1000 0.01 7\nwritten by hand\n")},
        {"one-line layers in Fortran forms, tabs and CRLF", rough_profile_input(rough_profile),
         rough_profile_input("2\r\n1.0D2\t1\t0\td.txt\t0\r\n1E+05\t0\t1\t.0D0\t0\r\n")},
        {"the user's fit switches", profile_input("2\n100 1 0\n100000 0 1\n"),
         {{{"vykprf.ord", "2 user's own\n1 1 0\n1 0 1\r\nwritten by hand\n"}}, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string plain = spectrum_of(c.plain);
        EXPECT_FALSE(plain.empty());
        EXPECT_EQ(spectrum_of(c.variant), plain);
    }
}

// A formula that does not compile would give the gold a profile the file does not say.
TEST(BadInputTables, AFormulaThatDoesNotCompileEndsTheRunNamingTheFileAndTheLine) {
    const std::string compile = "the formula cannot be compiled (it may use the depth t, the parameters "
                                "a0 to a9, numbers, + - * / ^, parentheses and the functions sin, cos, "
                                "tan, asin, acos, atan, sinh, cosh, tanh, sind, cosd, tand, log, log10, "
                                "nint, anint, aint, exp, sqrt, abs, floor, erf and erfc)";
    run_bad_input_cases({
        table_case("a function respelled", equation_input("a0*xep(-t/a1)\n" + equation_rows),
                   " File eq.txt, line 1 (a0*xep(-t/a1)): " + compile),
        table_case("a word before the formula", equation_input("c " + formula + "\n" + equation_rows),
                   " File eq.txt, line 1 (c " + formula + "): " + compile),
    });
}

// Row k after the formula gives the parameter a(k-1): a row deleted or a formula line cut
// leave a parameter without its row, which ends the run. A row for a parameter the formula does
// not use (a row doubled) is read, since a fit may vary it; the run says so, naming the row.
// With the formula line lost, the first row is no formula: its blanks squeezed out, it read as
// the number 0.5010, a concentration the file does not say; it ends the run naming it.
TEST(BadInputTables, EveryParameterOfTheFormulaHasItsRowAndARowItDoesNotUseIsSaid) {
    const std::string one_row = "its 1 row gives a0; the row after the formula's gives a0, the next a1, and "
                                "so on)";
    const std::string unused = ", which the formula does not use (the row after the formula's gives a0, the "
                               "next a1, and so on); it is read, and a fit may vary it";
    auto runs = [](BadInputCase c) {
        c.status = 0;
        return c;
    };
    run_bad_input_cases({
        table_case("the formula line deleted", equation_input(equation_rows),
                   " File eq.txt, line 1 (0.5 0 1 0): a blank stands between the numbers 0.5 and 0 of the "
                   "formula, which would read them as the one number 0.50: the line holds numbers as a "
                   "parameter row does (the first line of the file is the formula, the rows of a0 to a9 "
                   "follow it)"),
        table_case("a parameter row deleted", equation_input(formula + "\n100 10 1000 0\n"),
                   " File eq.txt, line 1 (" + formula + "): the formula uses the parameter a1, for which the "
                   "file gives no row (" + one_row),
        runs(table_case("a parameter row doubled", equation_input(formula + "\n0.5 0 1 0\n" + equation_rows),
                        " File eq.txt, line 4 (100 10 1000 0): this row gives the parameter a2" + unused)),
        table_case("the file cut inside the formula", equation_input("a0"),
                   " File eq.txt, line 1 (a0): the formula uses the parameter a0, for which the file gives "
                   "no row (it gives no parameter row; the row after the formula's gives a0, the next a1, "
                   "and so on)"),
        table_case("an eleventh parameter row", equation_input(formula + "\n" + equation_rows + std::string(
                                                                   "1 0 2 0\n1 0 2 0\n1 0 2 0\n1 0 2 0\n"
                                                                   "1 0 2 0\n1 0 2 0\n1 0 2 0\n1 0 2 0\n3 0 4 0\n")),
                   " File eq.txt, line 12 (3 0 4 0): the file gives more than 10 parameter rows (a formula has "
                   "the parameters a0 to a9, one row each)"),
        table_case("two parameter rows joined", equation_input(formula + "\n0.5 0 1 0 100 10 1000 0\n"),
                   " File eq.txt, line 2 (0.5 0 1 0 100 10 1000 0): 100 is one number too many: a point of the "
                   "parameter rows of the equation file holds 4 numbers (start value, lower bound, upper bound, fit "
                   "switch)"),
    });
}

// Text after the last point ends the table: the spectrum is the one of the table without it.
TEST(BadInputTables, TextAfterTheLastPointIsATrailer) {
    struct Case {
        const char* what;
        TableInput sound;
        TableInput trailer;
    };
    const Case cases[] = {
        {"an efficiency table", efficiency_input(efficiency), efficiency_input(efficiency + "end of table\n")},
        {"a stopping table", stopping_input(stopping), stopping_input(stopping + "\nS(E) of 4He in Au\n")},
        {"charge-state pairs", charge_input(charges), charge_input(charges + "end\n")},
        {"a distribution section", distribution_input(distribution),
         distribution_input(distribution + "written by hand\n")},
        {"equation parameter rows", equation_input(formula + "\n" + equation_rows),
         equation_input(formula + "\n" + equation_rows + "a0 a1: amount and decay length\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string sound = spectrum_of(c.sound);
        EXPECT_FALSE(sound.empty());
        EXPECT_EQ(spectrum_of(c.trailer), sound);
    }
}

}  // namespace
}  // namespace vyk
