// The generated X-ray databases read back by the library's readers, and the refusals of every
// reader of the library (databases, efficiency file, stopping coefficient files, element
// tables): one table of small files, each with its message and exit status 1, no file changed.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "pixe/lib/pixe_layers.hpp"
#include "pixe/lib/pixe_stopping.hpp"
#include "pixe_test_support.hpp"
#include "support/run_stop.hpp"
#include "support/scratch_folder.hpp"

namespace vyk::testing {
namespace {

using namespace vyk::tovax;

class PixeDatabases : public TovaxTest {};

TEST_F(PixeDatabases, GeneratedRowsReadBack) {
    GeneratedDatabases db({13, 26, 29});
    // Cu K-alpha: the radiative-rate weighted mean of K-L3 (8.0478 keV) and K-L2 (8.0278 keV).
    EXPECT_NEAR(db.lines[29][1], 8.041, 0.001);
    EXPECT_NEAR(db.lines[26][1], 6.3995, 0.0005);
    // The 15 line slots only: every other slot of an element's row stays 0.
    for (int s : {0, 4, 5, 6, 7, 8, 12, 16, 20}) EXPECT_EQ(db.lines[29][std::size_t(s)], 0.0);
    EXPECT_NEAR(db.fck[26].wK, 0.3546, 1e-4);
    EXPECT_EQ(db.fck[92].Z, 92);  // every FCK row is stored, present or not
    // Al at 6.4 keV: 95.9 cm2/g, that is 0.0959 cm2/mg in the file; stored per 1e15 atoms/cm2.
    const Foil al = make_foil(1.0, {{13, 1.0}});
    EXPECT_NEAR(absCoef(db.abs, al, 6.4) * 602214.1 / 26.982, 0.0959, 0.0959 * 0.01);
}

TEST_F(PixeDatabases, FeKalphaThroughAluminiumAndBeryllium) {
    GeneratedDatabases db({26});
    LineSet t{};
    // 100 um Al (2.699 g/cm3): 6.024e5 x 1e15 atoms/cm2; exp(-mu rho t) = 0.0752.
    const Foil al = make_foil(6.024e5, {{13, 1.0}});
    lineTransmissions(db.lines, db.abs, 26, al, 1.0, nullptr, t);
    EXPECT_NEAR(std::log(t[1]), std::log(0.0752), std::fabs(std::log(0.0752)) * 0.01);
    // 25 um Be (1.848 g/cm3): 0.990.
    const Foil be = make_foil(areal_density(1.848, 25e-4, 9.012), {{4, 1.0}});
    lineTransmissions(db.lines, db.abs, 26, be, 1.0, nullptr, t);
    EXPECT_NEAR(t[1], 0.990, 0.0015);
    // Fe has no L group (Z < 31): those slots are not written.
    EXPECT_EQ(t[9], 0.0);
}

// A tiny database file: head, MAXZ, DATA and rows.
std::string db_file(int maxz, const std::string& rows) {
    return "header words MAXZ " + std::to_string(maxz) + " more words DATA\n" + rows;
}
std::string zeros(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += " 0";
    return s;
}
std::string abs_row(int z, const char* sym) {
    std::string r = std::to_string(z) + " " + sym;
    for (int i = 0; i < 34; ++i) r += " 0.1";
    return r + zeros(27) + "\n";
}
std::string fck_row(int z, const char* sym) { return std::to_string(z) + " " + sym + zeros(37) + "\n"; }
std::string line_row(int z, const char* sym, double ka = 0.0) {
    std::ostringstream r;
    r << z << " " << sym << " " << ka << zeros(14) << "\n";
    return r.str();
}

struct ReaderCase {
    const char* name;
    std::string content;
    // Reads the file (its full name) with the reader under test.
    std::function<void(const std::string&)> read;
    std::string message;  // %s stands for the file name
};

std::vector<std::int32_t> present_of(std::initializer_list<int> zs, int max_z) {
    std::vector<std::int32_t> p(std::size_t(max_z) + 1, 0);
    for (int z : zs) p[std::size_t(z)] = 1;
    return p;
}

void read_abs(const std::string& f) {
    std::vector<AbsRecord> a;
    readXAbsFile(f, 92, a);
}
void read_fck(const std::string& f) {
    std::vector<FckRecord> a;
    readFCKCoefFile(f, 92, a);
}
// Line energies for a sample of Fe (MaxZ 26).
void read_lines(const std::string& f) {
    std::vector<LineSet> a;
    readLinesEnerFile(f, present_of({26}, 26), 26, a);
}
// Efficiency of a sample of Fe whose Ka is at 6.4 keV.
void read_eff(const std::string& f) {
    std::vector<LineSet> lines(27), eff;
    lines[26][1] = 6.4;
    readEffCalibFile(f, present_of({26}, 26), 26, lines, eff);
}

std::string rows_1_to(int n, std::string (*row)(int, const char*)) {
    std::string s;
    for (int z = 1; z <= n; ++z) s += row(z, element_symbols[std::size_t(z - 1)]);
    return s;
}
std::string line_row2(int z, const char* sym) { return line_row(z, sym); }

TEST_F(PixeDatabases, ReaderRefusals) {
    const std::string eff_head = "EFFIFILEVERSION 3\nDETECTORCURVE\n";
    const std::string alone = ": an energy without its efficiency (the detector curve holds pairs of an energy in keV and its "
                              "efficiency).\n";
    const std::string note = " of the detector curve stands (notes may stand before DETECTORCURVE, not among the points).\n";
    const std::string efficiency_rule = " cannot be used (it must be a finite number from 0 to 1, the fraction of the X-rays reaching the detector that it counts: 98 % is 0.98).\n";
    const std::vector<ReaderCase> cases = {
        {"abs no MAXZ", "just words DATA 1 H", read_abs, "\nERROR: 'MAXZ' not found in '%s'\n"},
        {"abs no DATA", "MAXZ 92 1 H 2 3", read_abs, "\nERROR: 'DATA' not found in '%s'\n"},
        {"abs MAXZ 91", db_file(91, abs_row(1, "H")), read_abs, "\nERROR: X-Absorption file '%s' maxZ=91<92\n"},
        {"abs Z repeated", db_file(92, abs_row(1, "H") + abs_row(1, "H")), read_abs,
         "\nERROR: Bad format in X-Absorption file '%s' (Z=1)\n"},
        {"abs symbol not Z's", db_file(92, abs_row(2, "Li")), read_abs,
         "\nERROR: Bad format in X-Absorption file '%s' (Z=2)\n"},
        {"abs Z 0", db_file(92, abs_row(0, "H")), read_abs, "\nERROR: Bad format in X-Absorption file '%s' (Z=0)\n"},
        {"abs row of 93 under MAXZ 95", db_file(95, rows_1_to(92, abs_row) + abs_row(93, "Np")), read_abs,
         "\nERROR: Data for Atomic number '93' not available.\n"},
        {"abs row not numeric", db_file(92, "1 H 0.1 x"), read_abs, "\nERROR: Bad format in X-Absorption file '%s' (Z=1)\n"},
        {"fck MAXZ 91", db_file(91, fck_row(1, "H")), read_fck, "\nERROR: FCK file '%s' maxZ=91<92\n"},
        {"fck Z 93", db_file(100, fck_row(93, "Np")), read_fck, "\nERROR: Bad format in FCKCoef file '%s' (Z=93)\n"},
        {"fck Z repeated", db_file(92, fck_row(5, "B") + fck_row(5, "B")), read_fck,
         "\nERROR: Bad format in FCKCoef file '%s' (Z=5)\n"},
        {"fck symbol case", db_file(92, fck_row(2, "HE")), read_fck, "\nERROR: Bad format in FCKCoef file '%s' (Z=2)\n"},
        {"lines MAXZ below the sample's", db_file(25, line_row(1, "H")), read_lines,
         "\nERROR: while reading file '%s' maxZ=25<26\n"},
        {"lines row above MaxZ before the stop row", db_file(92, line_row(1, "H") + line_row(27, "Co")), read_lines,
         "\nERROR: Bad format in LinesEner file '%s' (Z=27)\n"},
        {"lines symbol", db_file(92, line_row(26, "Co")), read_lines, "\nERROR: Bad format in LinesEner file '%s' (Z=26)\n"},
        {"eff no version", "DETECTORCURVE 1 1", read_eff, "\nERROR: 'EFFIFILEVERSION' not found in '%s'\n"},
        {"eff version 2", "EFFIFILEVERSION 2 DETECTORCURVE 1 1", read_eff, "\nERROR: Calib. file '%s' version=2!=3\n"},
        {"eff no curve", "EFFIFILEVERSION 3 1 1", read_eff, "\nERROR: 'DETECTORCURVE' not found in '%s'\n"},
        {"eff unsorted", eff_head + "1 0.5\n5 0.6\n3 0.7\n", read_eff,
         "\nERROR: format not valid in '%s' (energies must be sorted and not negative).\n"},
        {"eff negative", eff_head + "-1 0.5\n5 0.6\n", read_eff,
         "\nERROR: format not valid in '%s' (energies must be sorted and not negative).\n"},
        {"eff efficiency nan", eff_head + "1 0.5\n5 nan\n", read_eff,
         "\nERROR: detector curve efficiency of point 2 nan in '%s', line 4" + efficiency_rule},
        {"eff efficiency negative", eff_head + "1 -100000\n5 0.6\n", read_eff,
         "\nERROR: detector curve efficiency of point 1 -100000 in '%s', line 3" + efficiency_rule},
        {"eff line efficiency infinite", eff_head + "1 1 10 1\nLINEEFFICIENCIES\n26 Fe Ka12 inf\n",
         read_eff, "\nERROR: efficiency of line Ka12 of Z=26 inf in '%s', line 5" + efficiency_rule},
        // An efficiency is a fraction: one in percent would multiply the yields by 100.
        {"eff efficiency in percent", eff_head + "1 50\n5 60\n", read_eff,
         "\nERROR: detector curve efficiency of point 1 50 in '%s', line 3" + efficiency_rule},
        {"eff line efficiency in percent", eff_head + "1 1 10 1\nLINEEFFICIENCIES\n0 Fe Ka12 100\n", read_eff,
         "\nERROR: efficiency of line Ka12 of Z=26 100 in '%s', line 5" + efficiency_rule},
        {"eff empty curve", eff_head + "LINEEFFICIENCIES\n", read_eff, "\nERROR: no detector curve points in '%s'\n"},
        // Every word of the curve is a number of a pair: a last energy alone, at the end of the
        // file or before the entries, and a note among the points are named with their line.
        {"eff last energy alone", eff_head + "0 1 100 1 120\n", read_eff,
         "\nERROR: format not valid in '%s', line 3 ('120')" + alone},
        {"eff last energy alone on a line of its own, before the entries",
         eff_head + "0 1\n100 1\n120\nLINEEFFICIENCIES\n0 Fe Ka12 1\n", read_eff,
         "\nERROR: format not valid in '%s', line 5 ('120')" + alone},
        {"eff note where an energy stands", eff_head + "0 1\nfrom the maker\n100 1\n", read_eff,
         "\nERROR: format not valid in '%s', line 4 ('from'): a word where an energy" + note},
        {"eff note where an efficiency stands", eff_head + "0 1\n100 measured\n", read_eff,
         "\nERROR: format not valid in '%s', line 4 ('measured'): a word where an efficiency" + note},
        {"eff damaged entry word", eff_head + "0 1 100 1\nLINEEFFICIENCY\n0 Fe Ka12 1\n", read_eff,
         "\nERROR: format not valid in '%s', line 4 ('LINEEFFICIENCY'): a word where an energy" + note},
        {"eff symbol not Z's", eff_head + "1 1 10 1\nLINEEFFICIENCIES\n26 Co Ka12 0.5\n", read_eff,
         "\nERROR: Bad format in Calib. file '%s' (Z=26)\n"},
        {"eff line name", eff_head + "1 1 10 1\nLINEEFFICIENCIES\n0 Fe Kalpha 0.5\n", read_eff,
         "\nERROR: Bad format in Calib. file '%s'. Unrecognized line name 'Kalpha'\n"},
        {"scoef A short", "h1\nh2\n1 2 3\n", [](const std::string& f) { readSCOEF(f, f); },
         "\nERROR: stopping coefficient file '%s' must hold 93 rows of numbers\n"},
        {"scoef A not numeric", "h1\nh2\n1 H 3\n", [](const std::string& f) { readSCOEF(f, f); },
         "\nERROR: stopping coefficient file '%s' must hold 93 rows of numbers\n"},
        {"missing file", "", [](const std::string& f) { read_abs(f + ".none"); },
         "\nERROR: Could not open file '%s.none' for read.\n"},
        {"missing SCOEF", "", [](const std::string& f) { readSCOEF(f + ".none", f); }, "\ncannot open '%s.none' for read\n"},
    };
    ScratchFolder dir;
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string f = dir.write("case.txt", c.content);
        std::string expected = c.message;
        if (const auto at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, f);
        const auto [message, status] = run_stop_of([&] { c.read(f); });
        EXPECT_EQ(message, expected);
        EXPECT_EQ(status, 1);
        std::ifstream in(f, std::ios::binary);
        std::stringstream back;
        back << in.rdbuf();
        EXPECT_EQ(back.str(), c.content) << "the reader changed its input";
    }
}

TEST_F(PixeDatabases, ElementTables) {
    double m = 0.0;
    EXPECT_EQ(Z2mass(26, m, 'n'), 56);
    EXPECT_DOUBLE_EQ(m, 55.847);
    EXPECT_EQ(Z2mass(26, m, 'm'), 56);
    EXPECT_DOUBLE_EQ(m, 55.935);
    EXPECT_EQ(Z2mass(43, m, 'n'), 97);
    EXPECT_DOUBLE_EQ(m, 97.0);
    EXPECT_EQ(run_stop_of([&] { Z2mass(0, m, 'm'); }).first, "\nERROR: Data for Atomic number '0' not available.\n");
    EXPECT_EQ(run_stop_of([&] { Z2mass(93, m, 'n'); }).first, "\nERROR: Data for Atomic number '93' not available.\n");
    EXPECT_EQ(run_stop_of([&] { Z2mass(6, m, 'x'); }),
              std::make_pair(std::string("\nERROR: Z2mass() Option argument can only be 'n' (natural) or 'm' (most abundant) \n"), 1));
    EXPECT_EQ(symbol_position("Fe"), 26);
    EXPECT_EQ(symbol_position("HE"), 0);
    EXPECT_EQ(symbol_position("Fm"), 100);
    EXPECT_EQ(symbol_position("Md"), 0);  // beyond the first 100 symbols
}

TEST_F(PixeDatabases, AcceptedEdgesOfTheFormats) {
    ScratchFolder dir;
    // MAXZ 100 is accepted, and FCK rows after 92 are never read (here: not even numbers).
    std::vector<FckRecord> fck;
    readFCKCoefFile(dir.write("f.fck", db_file(100, rows_1_to(92, fck_row) + "93 Np rubbish")), 92, fck);
    EXPECT_EQ(fck[92].Z, 92);
    // An absorption file of MAXZ 95 that ends after the row of 92 is accepted.
    std::vector<AbsRecord> abs;
    readXAbsFile(dir.write("a.abs", db_file(95, rows_1_to(92, abs_row))), 92, abs);
    EXPECT_EQ(abs[92].Z, 92);
    // A line-energy file holding all 92 elements is read only to the sample's largest Z: a bad
    // row after it is never seen.
    std::vector<LineSet> lines;
    readLinesEnerFile(dir.write("l.dat", db_file(92, rows_1_to(26, line_row2) + "27 Fe 1")), present_of({26}, 26), 26,
                      lines);
    EXPECT_EQ(lines[26][1], 0.0);
}

TEST_F(PixeDatabases, EfficiencyCurveAndLineEntries) {
    ScratchFolder dir;
    std::vector<LineSet> lines(30), eff;
    lines[26] = {};
    lines[26][1] = 6.0;   // on a curve point
    lines[26][2] = 7.0;   // halfway between two points
    lines[26][3] = 25.0;  // above the last point
    lines[29][1] = 0.5;   // below the first point
    lines[29][2] = 20.0;  // the last point itself
    const std::string curve = "EFFIFILEVERSION 3 junk DETECTORCURVE\n1 0.2\n6 0.6\n8 0.8\n20 0.4\n";
    EfficiencyCurve read;
    readEffCalibFile(dir.write("e1", curve + "LINEEFFICIENCIES\n0 Fe Kb1 0.5\n0 Xx Ka12 0.1\n30 Zn Ka12 0.9\n"),
                     present_of({26, 29}, 29), 29, lines, eff, nullptr, &read);
    // The curve's range and the line its entry replaces, for the notes on lines without a yield.
    EXPECT_EQ(read.first, 1.0);
    EXPECT_EQ(read.last, 20.0);
    ASSERT_EQ(read.replaced.size(), 30u);
    EXPECT_EQ(read.replaced[26][2], 1.0);
    EXPECT_EQ(read.replaced[26][1], 0.0);
    EXPECT_DOUBLE_EQ(eff[26][1], 0.6);
    EXPECT_DOUBLE_EQ(eff[26][2], 0.5);  // the entry overrides the curve's 0.7
    EXPECT_DOUBLE_EQ(eff[26][3], 0.0);
    EXPECT_DOUBLE_EQ(eff[29][1], 0.0);
    EXPECT_DOUBLE_EQ(eff[29][2], 0.4);
    EXPECT_DOUBLE_EQ(eff[26][9], 0.0);  // a line of energy 0
    // Without the entry list the curve runs to the end; duplicate energies are accepted.
    readEffCalibFile(dir.write("e2", "EFFIFILEVERSION 3 DETECTORCURVE 0 0 1 0.5 1 0.5 10 1.0"),
                     present_of({26, 29}, 29), 29, lines, eff);
    EXPECT_DOUBLE_EQ(eff[26][2], 1.0 - 0.5 * 3.0 / 9.0);
    // Notes before the version may hold any word, DETECTORCURVE too: the curve is the one after
    // the version in both passes; the points may run on over lines in any grouping.
    readEffCalibFile(dir.write("e3", "a DETECTORCURVE note 5 5\nEFFIFILEVERSION 3 DETECTORCURVE 0\n0 1\n0.5 1 0.5 10\n1.0\n"),
                     present_of({26, 29}, 29), 29, lines, eff);
    EXPECT_DOUBLE_EQ(eff[26][2], 1.0 - 0.5 * 3.0 / 9.0);
}

// A detector curve that misses every line it serves gives every line efficiency 0 (the numbers
// stay as the curve gives them) and a warning that names the file, the curve's range and the
// lines; a curve that meets one line, or lines that entries give their own efficiency, gives
// none. Lines of Z 10 or less give no yield and do not count.
TEST_F(PixeDatabases, EfficiencyCurveThatMissesEveryLineIsSaid) {
    ScratchFolder dir;
    std::vector<LineSet> lines(30);
    lines[26][1] = 6.4;    // Fe Ka12
    lines[26][2] = 7.06;   // Fe Kb1
    lines[29][1] = 8.04;   // Cu Ka12
    lines[29][9] = 0.93;   // Cu La12
    lines[6][1] = 0.277;   // C Ka12: no yield, whatever the curve
    const std::vector<std::int32_t> present = present_of({6, 26, 29}, 29);
    struct Case {
        const char* what;
        std::string points;
        std::string entries;
        std::string note;  // after " Warning: the detector curve of efficiency file <file> runs from "
    } cases[] = {
        {"a curve in eV", "1000 0.1 5000 0.5 99570 0.9\n", "",
         "1000 to 99570 keV and misses every line it serves (they all lie below its first point; is it written in "
         "keV?): each of them has efficiency 0, and so has its yield. The lines: Fe Ka12 Kb1 (6.4 to 7.06 keV); "
         "Cu Ka12 La12 (0.93 to 8.04 keV)"},
        {"a curve in MeV", "0.001 0.1 0.1 0.9\n", "",
         "0.001 to 0.1 keV and misses every line it serves (they all lie above its last point; is it written in "
         "keV?): each of them has efficiency 0, and so has its yield. The lines: Fe Ka12 Kb1 (6.4 to 7.06 keV); "
         "Cu Ka12 La12 (0.93 to 8.04 keV)"},
        {"a window between the lines", "7.5 0.5 7.9 0.5\n", "",
         "7.5 to 7.9 keV and misses every line it serves (they lie below its first point or above its last; is it "
         "written in keV?): each of them has efficiency 0, and so has its yield. The lines: Fe Ka12 Kb1 (6.4 to "
         "7.06 keV); Cu Ka12 La12 (0.93 to 8.04 keV)"},
        {"the lines of their own entries left out", "1000 0.1 99570 0.9\n", "LINEEFFICIENCIES\n0 Fe Ka12 0.3\n0 Cu La12 0.2\n",
         "1000 to 99570 keV and misses every line it serves (they all lie below its first point; is it written in "
         "keV?): each of them has efficiency 0, and so has its yield. The lines: Fe Kb1 (7.06 keV); "
         "Cu Ka12 (8.04 keV)"},
        {"a curve that meets one line", "1 0.1 7 0.7\n", "", ""},
        {"a curve that meets the lines of entries only", "1000 0.1 99570 0.9\n",
         "LINEEFFICIENCIES\n0 Fe Ka12 0.3\n0 Fe Kb1 0.3\n0 Cu Ka12 0.3\n0 Cu La12 0.2\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.write("e.eff", "EFFIFILEVERSION 3 DETECTORCURVE\n" + c.points + c.entries);
        std::vector<LineSet> eff;
        std::string note = "not set";
        readEffCalibFile(file, present, 29, lines, eff, &note);
        EXPECT_EQ(note, c.note.empty() ? "" : " Warning: the detector curve of efficiency file " + file + " runs from " + c.note);
    }
    // The curve in eV leaves the efficiencies as the interpolation gives them: 0.
    std::vector<LineSet> eff;
    readEffCalibFile(dir.write("ev.eff", "EFFIFILEVERSION 3 DETECTORCURVE 1000 0.1 99570 0.9\n"), present, 29, lines, eff);
    for (int z : {26, 29})
        for (double e : eff[std::size_t(z)]) EXPECT_EQ(e, 0.0);
}

}  // namespace
}  // namespace vyk::testing
