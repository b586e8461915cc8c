// The assembled data folder and the readers of element, isotope and compound data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "model/secondary_arrays.hpp"
#include "model/sample_model.hpp"
#include "model/run_settings.hpp"
#include "stopping/data_paths.hpp"
#include "stopping/element_data_files.hpp"
#include "stopping/element_table.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"

namespace {

using namespace vyk;

// Built from the compile-time folder VYK_BIN rather than from data_paths, so it keeps pointing at
// the assembled files even after a test switches exe_folder to its scratch folder.
// MissingFilesAndUnknownElements relies on that when it copies the real isotope file.
const std::string tarsel = std::string(VYK_BIN) + "/VYK/tarsel/";

// abundance[j] and mass[j] describe the same isotope. The file lists a record's abundances first
// and its masses after them, so both vectors take the same length n.
struct PlainIsotopeRecord {
    int z = 0;
    std::vector<double> abundance;
    std::vector<double> mass;
};

// Reads rbssimnew.dat with plain streams, independently of the program's readers.
std::vector<PlainIsotopeRecord> load_isotope_file() {
    // A file that can't be opened makes the first extraction fail, so the result is an empty
    // vector and not an error. Callers therefore assert the size of 92 before they index by z - 1.
    std::ifstream in(tarsel + "rbssimnew.dat");
    std::vector<PlainIsotopeRecord> records;
    int z = 0, n = 0;
    while (in >> z >> n) {
        PlainIsotopeRecord r;
        r.z = z;
        r.abundance.resize(n);
        r.mass.resize(n);
        for (auto& a : r.abundance) in >> a;
        for (auto& m : r.mass) in >> m;
        records.push_back(r);
    }
    return records;
}

// Binary mode keeps carriage returns and the closing Ctrl-Z exactly as stored, which the byte
// comparison and the DOS layout check need. An unreadable file comes back as an empty string.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DataFolder, IsotopeFileHasEveryElementInOrder) {
    auto records = load_isotope_file();
    ASSERT_EQ(records.size(), 92u);
    // The position in the file must equal z - 1. The tests below look up an element by that index
    // and do not search for its Z, so a missing or swapped record would make them check the wrong
    // element.
    for (int z = 1; z <= 92; ++z) {
        const auto& r = records[z - 1];
        EXPECT_EQ(r.z, z);
        ASSERT_GE(r.mass.size(), 1u) << "Z " << z;
        // Ten is also the limit of the program's own reader: read_isotope_record stops on a record
        // with eleven isotopes, as IsotopeRecordFaults shows.
        EXPECT_LE(r.mass.size(), 10u) << "Z " << z;
        double sum = 0;
        for (double a : r.abundance) {
            EXPECT_GT(a, 0.0) << "Z " << z;
            sum += a;
        }
        // Abundances are fractions, not percentages. The small tolerance leaves room for the
        // rounding of the printed digits.
        EXPECT_NEAR(sum, 1.0, 1e-6) << "Z " << z;
    }
}

// Natural weights (IUPAC standard atomic weights) and abundances from the literature.
TEST(DataFolder, IsotopeFileMatchesPublishedValues) {
    auto records = load_isotope_file();
    ASSERT_EQ(records.size(), 92u);
    // Mean weight as the abundance-weighted sum of the isotope masses. For copper, 0.6915 ×
    // 62.9296 + 0.3085 × 64.9278 gives about 63.546. One wrong abundance or a mass paired with the
    // wrong abundance shifts this sum.
    auto weight = [&](int z) {
        double w = 0;
        for (std::size_t j = 0; j < records[z - 1].mass.size(); ++j)
            w += records[z - 1].abundance[j] * records[z - 1].mass[j];
        return w;
    };
    EXPECT_NEAR(weight(14), 28.0855, 0.0005);   // Si
    EXPECT_NEAR(weight(29), 63.546, 0.002);     // Cu
    EXPECT_NEAR(weight(8), 15.9994, 0.0005);    // O
    EXPECT_NEAR(weight(79), 196.96657, 0.0001); // Au
    EXPECT_NEAR(weight(92), 238.0289, 0.001);   // U

    const auto& si = records[13];
    ASSERT_EQ(si.mass.size(), 3u);
    EXPECT_NEAR(si.abundance[0], 0.9223, 0.0003);
    EXPECT_NEAR(si.abundance[1], 0.0468, 0.0003);
    EXPECT_NEAR(si.abundance[2], 0.0309, 0.0003);
    EXPECT_NEAR(si.mass[0], 27.97692653, 1e-6);

    const auto& cu = records[28];
    ASSERT_EQ(cu.mass.size(), 2u);
    EXPECT_NEAR(cu.abundance[0], 0.6915, 0.0005);
    EXPECT_NEAR(cu.abundance[1], 0.3085, 0.0005);
    EXPECT_NEAR(cu.mass[0], 62.92960, 1e-4);
    EXPECT_NEAR(cu.mass[1], 64.92779, 1e-4);

    const auto& au = records[78];
    ASSERT_EQ(au.mass.size(), 1u);
    EXPECT_NEAR(au.mass[0], 196.9666, 1e-4);
    EXPECT_DOUBLE_EQ(au.abundance[0], 1.0);

    // Deuterium has to be the second hydrogen isotope and there is no third. The name reader
    // depends on this: D takes its mass 2.0141 from here, while T finds nothing near 3 and falls
    // back to the mass number.
    const auto& h = records[0];
    ASSERT_EQ(h.mass.size(), 2u);
    EXPECT_NEAR(h.mass[1], 2.0141018, 1e-6);   // deuterium
    EXPECT_NEAR(h.abundance[1], 0.000115, 2e-5);
}

// Elements without a natural isotope carry one: the nominal mass number with its mass.
TEST(DataFolder, SyntheticElementsHaveOneIsotope) {
    auto records = load_isotope_file();
    ASSERT_EQ(records.size(), 92u);
    // a is the nominal mass number and mass the value stored for it. The last check in the loop
    // ties the two together by rounding, for example 98.90625 to 99 and 209.98715 to 210.
    struct Case { int z; int a; double mass; };
    const Case cases[] = {{43, 99, 98.90625}, {61, 145, 144.91275}, {84, 209, 208.98243},
                          {85, 210, 209.98715}, {86, 222, 222.01758}, {87, 223, 223.01974},
                          {88, 226, 226.02541}, {89, 227, 227.02775}};
    for (const auto& c : cases) {
        const auto& r = records[c.z - 1];
        ASSERT_EQ(r.mass.size(), 1u) << "Z " << c.z;
        EXPECT_DOUBLE_EQ(r.abundance[0], 1.0) << "Z " << c.z;
        EXPECT_NEAR(r.mass[0], c.mass, 2e-4) << "Z " << c.z;
        EXPECT_EQ(std::lround(r.mass[0]), c.a) << "Z " << c.z;
    }
    // Th and Pa do occur in nature: their own isotopes, not a synthetic one.
    EXPECT_NEAR(records[89].mass[0], 232.03806, 1e-4);
    EXPECT_NEAR(records[90].mass[0], 231.03588, 1e-4);
}

TEST(DataFolder, StoppingTablesAreTheReferenceFilesUnchanged) {
    const std::string ref = std::string(VYK_REFERENCE_DATA) + "/stopping/";
    struct Case { const char* src; const char* dst; };
    const Case cases[] = {{"SCOEF.88", "pscoef.dat"}, {"SCOEF.95A", "scoef.95a"},
                          {"SCOEF.95B", "scoef.95b"}};
    for (const auto& c : cases) {
        // The program's pscoef.dat is SCOEF.88 under another name, and the other two differ only
        // in the case of their names. Both sides are read as raw bytes, and the non-empty check
        // matters because two unreadable files would otherwise compare equal.
        std::string a = file_bytes(ref + c.src), b = file_bytes(tarsel + c.dst);
        ASSERT_FALSE(a.empty()) << c.src;
        EXPECT_EQ(a, b) << c.dst;
    }
    // The DOS layout the readers must take: CR LF line ends, a closing Ctrl-Z.
    std::string ps = file_bytes(tarsel + "pscoef.dat");
    EXPECT_NE(ps.find("\r\n"), std::string::npos);
    EXPECT_EQ(ps.back(), '\x1a');
}

TEST(DataFolder, ElementNamesFile) {
    std::ifstream in(tarsel + "isotopes.dat");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // There are 93 lines for 92 elements because index 0 is not an element's line. That makes the
    // line index equal to Z in the lookup below, with no offset of one.
    ASSERT_EQ(lines.size(), 93u);
    auto name = [&](int z) { return lines[z].substr(0, lines[z].find('\t')); };
    EXPECT_EQ(name(1), "Hydrogen");
    EXPECT_EQ(name(14), "Silicon");
    EXPECT_EQ(name(79), "Gold");
    EXPECT_EQ(name(92), "Uranium");
    for (int z = 1; z <= 92; ++z) EXPECT_LE(name(z).size(), 13u) << "Z " << z;
}


// ---- Readers -----------------------------------------------------------------------------

namespace fs = std::filesystem;

// Fresh state per test: the data folder is the assembled one beside the program, pathvyk
// unset, a blank shared line, and a scratch folder removed afterwards.
class ElementData : public ::testing::Test {
protected:
    // The resets come first so that the folder set afterwards is not lost again. The scratch name
    // joins the process id and the test name, which keeps parallel runs and different tests apart,
    // and remove_all clears leftovers of an earlier run that had the same name.
    void SetUp() override {
        reset_data_paths();
        reset_shared_line();
        data_paths.exe_folder = std::string(VYK_BIN) + "/";
        scratch = fs::temp_directory_path() /
                  ("vyk_element_data_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(scratch);
        fs::create_directories(scratch);
    }
    // The shared line and the data paths are global state, so they are reset here as well as in
    // SetUp. Passing an error code keeps a failed removal of the scratch folder from throwing out
    // of the teardown.
    void TearDown() override {
        reset_data_paths();
        reset_shared_line();
        std::error_code ec;
        fs::remove_all(scratch, ec);
    }
    // Creates missing parent folders, so a test can write straight into VYK/tarsel. The stream is
    // a temporary that closes at the end of the statement, so the bytes are on disk before a
    // reader opens the file. A second call with the same path replaces the content.
    void write_file(const fs::path& p, const std::string& bytes) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // The scratch folder as the executable's folder: scratch/VYK/tarsel/ is its data folder.
    void use_scratch_as_exe_folder() { data_paths.exe_folder = scratch.string() + "/"; }
    fs::path tarsel_scratch() const { return scratch / "VYK" / "tarsel"; }
    fs::path scratch;
};

// Turns a stop of the run into a string that can be compared. If f returns normally the result is
// a text that matches none of the expected messages, so a missing stop fails the check. Exceptions
// other than RunStop pass through to the test framework.
std::string stop_message(const std::function<void()>& f) {
    try {
        f();
    } catch (const RunStop& e) {
        return e.what();
    }
    return "(no stop)";
}

struct NameCase {
    const char* name;
    const char* name_after;   // the caller's field afterwards (trailing blanks ignored)
    const char* symbol;
    int z;
    float mass;               // negative: the isotope mass of rbssimnew.dat within 0.3 u
    int mass_number;
};

// Leading digits select an isotope and its mass, so 28Si gives 27.97693, while the bare symbol Si
// gives the mean weight 28.0855. A name that is not recognised ends with Z -1 and with mass and
// mass number 0. The neutron name nn gives Z 0, mass 1, and must not be confused with nitrogen, N.
TEST_F(ElementData, ParseElementNameTable) {
    const NameCase cases[] = {
        {"Si", "Si", "Si", 14, 28.0855f, 28},
        {"SI", "SI", "Si", 14, 28.0855f, 28},
        {"si", "si", "Si", 14, 28.0855f, 28},
        {"sI", "sI", "Si", 14, 28.0855f, 28},
        {"Si29", "Si29", "Si", 14, 28.0855f, 28},       // digits after the symbol are ignored
        {"28Si", "28Si", "Si", 14, 27.9769265f, 28},
        {"28SI", "28SI", "Si", 14, 27.9769265f, 28},
        {"28si", "28si", "Si", 14, 27.9769265f, 28},
        {"29Si", "29Si", "Si", 14, 28.9764947f, 29},
        {"20Si", "20Si", "Si", 14, 20.0f, 20},          // no isotope near 20: the mass number
        {"C", "C", "C ", 6, 12.011f, 12},
        {"12C", "12C", "C ", 6, 12.0f, 12},
        {"C12", "C12", "C1", -1, 0.0f, 0},              // the symbol read is C1
        {" Si", " Si", " S", -1, 0.0f, 0},              // a leading blank is the first non-digit
        {"Xx", "Xx", "Xx", -1, 0.0f, 0},
        {"D", "2H", "H ", 1, 2.0141018f, 2},
        {"d", "2H", "H ", 1, 2.0141018f, 2},
        {"T", "3H", "H ", 1, 3.0f, 3},                  // no tritium in the natural record
        {"t", "3H", "H ", 1, 3.0f, 3},
        {"nn", "nn", "N ", 0, 1.0f, 1},
        {"Nn", "Nn", "N ", 0, 1.0f, 1},
        {"NN", "NN", "N ", 0, 1.0f, 1},
        {"N", "N", "N ", 7, 14.007f, 14},
        {"197Au", "197Au", "Au", 79, 196.966552f, 197},
        {"Au", "Au", "Au", 79, 196.97f, 197},
        {"4He", "4He", "He", 2, 4.0026032f, 4},
        {"Sm", "Sm", "Sm", 62, 150.36f, 147},           // the table's own mass number
        {"99Tc", "99Tc", "Tc", 43, 98.9062546f, 99},
        {"238U", "238U", "U ", 92, 238.050783f, 238},
        {"", "", "  ", -1, 0.0f, 0},
        {"123", "123", "  ", -1, 0.0f, 0},
    };
    for (const auto& c : cases) {
        std::string name = c.name, symbol;
        // The outputs start at values that no row expects, so an output that parse_element_name
        // forgets to set is noticed, also in the rows for unknown names where zeros are expected.
        int z = 99, mass_number = 99, alias = 99;
        float mass = -1;
        parse_element_name(name, symbol, -1, z, mass, mass_number, alias);
        // The name is an in-out field of five characters: it comes back padded with blanks, and D
        // and T are replaced by 2H and 3H.
        EXPECT_EQ(name, fixed(c.name_after, 5)) << c.name;
        EXPECT_EQ(symbol, c.symbol) << c.name;
        EXPECT_EQ(z, c.z) << c.name;
        // The tolerance is relative for masses above 1 and absolute below. For silicon it is about
        // 0.0006, far less than the 0.11 between the mean weight 28.0855 and the isotope mass
        // 27.9769, so mixing up the two fails.
        EXPECT_NEAR(mass, c.mass, 2e-5 * std::max(1.0f, c.mass)) << c.name;
        EXPECT_EQ(mass_number, c.mass_number) << c.name;
        EXPECT_EQ(alias, 0) << c.name;
    }
}

// Isotope names read rbssimnew.dat of the executable's data folder, whatever pathvyk says.
TEST_F(ElementData, IsotopeNamesReadTheExecutablesDataFolder) {
    data_paths.data_path = scratch.string();  // holds no data files
    std::string name = "28Si", symbol;
    int z = 0, a = 0, alias = 0;
    float mass = 0;
    parse_element_name(name, symbol, 0, z, mass, a, alias);
    EXPECT_NEAR(mass, 27.9769265f, 1e-5);

    use_scratch_as_exe_folder();  // no data folder there
    // The name is set again because the previous call may have changed the field, at least by
    // padding it to five characters.
    name = "28Si";
    EXPECT_EQ(stop_message([&] { parse_element_name(name, symbol, 0, z, mass, a, alias); }),
              " Can't find RBSSIMnew.DAT. Is it in the right directory? Is the path OK?");
    // A plain symbol needs no file.
    name = "Si";
    parse_element_name(name, symbol, 0, z, mass, a, alias);
    EXPECT_EQ(z, 14);
}

TEST_F(ElementData, ElementTable) {
    // Three spellings of a symbol are accepted: as in the table, in capitals and in small letters.
    // One-letter symbols match with or without the padding blank, and a blank symbol gives -1
    // instead of matching some row.
    EXPECT_EQ(element_z_of_symbol("Si"), 14);
    EXPECT_EQ(element_z_of_symbol("SI"), 14);
    EXPECT_EQ(element_z_of_symbol("si"), 14);
    EXPECT_EQ(element_z_of_symbol("sI"), -1);   // not one of the three spellings
    EXPECT_EQ(element_z_of_symbol("H "), 1);
    EXPECT_EQ(element_z_of_symbol("h"), 1);
    EXPECT_EQ(element_z_of_symbol("U "), 92);
    EXPECT_EQ(element_z_of_symbol("  "), -1);
    EXPECT_EQ(element_table[26].symbol, "Fe");
    // The table's mass number is its own entry and need not be the rounded mean weight. Tellurium
    // weighs about 127.6 but carries 130 here, so these values can't be regenerated by rounding.
    EXPECT_EQ(element_table[52].mass_number, 130);
    EXPECT_EQ(element_table[63].mass_number, 152);
    EXPECT_EQ(element_table[66].mass_number, 162);
    EXPECT_FLOAT_EQ(element_table[8].weight, 15.9994f);
    // Symbols are unique and every row is filled.
    for (int z = 1; z <= 92; ++z) {
        // Looking up each row's symbol must lead back to the same row. If two rows shared a
        // symbol, the lookup could return only one of their numbers and the other row would fail.
        EXPECT_EQ(element_z_of_symbol(element_table[z].symbol), z);
        // The weight must lie within 10 % of the mass number, for 28 between 25.2 and 30.8. The
        // strict comparison also rejects a row left at zero, since 0 is not greater than 0.
        EXPECT_GT(element_table[z].weight, 0.9f * element_table[z].mass_number) << z;
        EXPECT_LT(element_table[z].weight, 1.1f * element_table[z].mass_number) << z;
    }
}

// Leading digits move behind the symbol. A name without leading digits, or made of digits alone,
// stays as it is. The result is a five-character field, which 197Au fills completely as Au197.
TEST_F(ElementData, MassNumberLast) {
    const std::pair<const char*, const char*> cases[] = {
        {"Au", "Au"}, {"197Au", "Au197"}, {"28Si", "Si28"}, {"2H", "H2"}, {"123", "123"},
        {"", ""}, {"Si28", "Si28"}, {"4He", "He4"}};
    for (const auto& [in, want] : cases) {
        std::string out;
        mass_number_last(in, out);
        EXPECT_EQ(out, fixed(want, 5)) << in;
    }
}

// The real isotope file in DOS form (CR LF, a closing Ctrl-Z) reads as the plain one.
TEST_F(ElementData, IsotopeRecordsFromDosText) {
    std::ifstream in(tarsel + "rbssimnew.dat");
    std::string dos;
    // getline removes the line feed, so adding CR LF turns each line into its DOS form. Uranium is
    // the last record, so its masses stand directly before the Ctrl-Z and show whether the reader
    // copes with it there.
    for (std::string l; std::getline(in, l);) dos += l + "\r\n";
    dos += '\x1a';
    write_file(tarsel_scratch() / "rbssimnew.dat", dos);
    use_scratch_as_exe_folder();
    const IsotopeRecord u = read_isotope_record(92, "missing");
    ASSERT_EQ(u.n, 3);
    EXPECT_NEAR(u.mass[2], 238.0507826f, 1e-4);
    EXPECT_NEAR(u.abundance[2], 0.992745f, 1e-5);
    // Asking for a lower Z after a higher one must work too: the result of a call may not depend
    // on how far an earlier call had read.
    const IsotopeRecord cu = read_isotope_record(29, "missing");
    ASSERT_EQ(cu.n, 2);
    EXPECT_NEAR(cu.abundance[0], 0.6915f, 0.0005f);
}

TEST_F(ElementData, IsotopeRecordFaults) {
    use_scratch_as_exe_folder();
    // No data folder exists yet in scratch. The text for a missing file is supplied by the caller
    // and used unchanged, including its leading blank, which lets different callers word the same
    // stop differently.
    EXPECT_EQ(stop_message([] { read_isotope_record(1, " gone"); }), " gone");
    // Eleven isotopes do not fit.
    write_file(tarsel_scratch() / "rbssimnew.dat",
               "1 11\n1 1 1 1 1 1 1 1 1 1 1\n1 2 3 4 5 6 7 8 9 10 11\n");
    EXPECT_NE(stop_message([] { read_isotope_record(1, " gone"); }).find("at most 10"),
              std::string::npos);
    // A file that ends before the element's record.
    write_file(tarsel_scratch() / "rbssimnew.dat", "1 1\n1\n1.0078\n");
    EXPECT_NE(stop_message([] { read_isotope_record(3, " gone"); }).find("Error reading RBSSIMnew.DAT"),
              std::string::npos);
}

// pscoef.dat is the real DOS file: CR LF line ends and a Ctrl-Z after the last line.
TEST_F(ElementData, PscoefElementLines) {
    // a1 and a8 are the first and last of the eight coefficients. Checking both ends, together
    // with the densities and vfermi, reveals a shifted column without listing the whole line.
    struct Case { int z; float rho, atrho, vfermi, a1, a8; };
    const Case cases[] = {
        {1, 0.071486f, 4.271f, 1.0f, 0.0121702f, 0.009770990f},
        {2, 0.125880f, 1.894f, 1.0f, 0.4890013f, 0.033328667f},
        {92, 19.043f, 4.818f, 1.0257f, 2.7588977f, 0.022815839f},  // the line before Ctrl-Z
    };
    for (const auto& c : cases) {
        const PscoefElement e = read_pscoef_element(c.z);
        EXPECT_FLOAT_EQ(e.rho, c.rho) << c.z;
        EXPECT_FLOAT_EQ(e.atrho, c.atrho) << c.z;
        EXPECT_FLOAT_EQ(e.vfermi, c.vfermi) << c.z;
        EXPECT_FLOAT_EQ(e.coef[0], c.a1) << c.z;
        EXPECT_FLOAT_EQ(e.coef[7], c.a8) << c.z;
    }
    // Silicon against handbook values: 2.329 g/cm3, 4.99e22 atoms/cm3.
    const PscoefElement si = read_pscoef_element(14);
    // These tolerances are wide because handbook values differ slightly from the file, which has
    // 2.3212 and 4.977 for silicon, 0.009 and 0.013 away. Exact agreement with the file is checked
    // through the coefficients below.
    EXPECT_NEAR(si.rho, 2.33f, 0.01f);
    EXPECT_NEAR(si.atrho, 4.99f, 0.02f);
    EXPECT_FLOAT_EQ(si.coef[0], 2.178134f);
    EXPECT_FLOAT_EQ(si.coef[7], 0.031619771f);
}

TEST_F(ElementData, PscoefLambda) {
    EXPECT_FLOAT_EQ(read_pscoef_lambda(1), 1.00f);
    EXPECT_FLOAT_EQ(read_pscoef_lambda(14), 0.84f);
    EXPECT_FLOAT_EQ(read_pscoef_lambda(92), 1.16f);
    use_scratch_as_exe_folder();  // Z1 = 0 opens no file
    // Z1 = 0 is the neutron, which has no line in the file. Returning 0 before any file is opened
    // is visible here because the folder is empty and the next call, with Z1 = 2, stops the run.
    EXPECT_FLOAT_EQ(read_pscoef_lambda(0), 0.0f);
    EXPECT_EQ(stop_message([] { read_pscoef_lambda(2); }),
              " Can't find PSCOEF.DAT. Is it in the right directory? Is the path OK?");
    // The two readers word this stop differently, \"Can not\" here and \"Can't\" in
    // read_pscoef_lambda. The texts are compared exactly, so unifying them would break the checks.
    EXPECT_EQ(stop_message([] { read_pscoef_element(2); }),
              " Can not find PSCOEF.DAT. Is it in the right directory? Is the path OK?");
}

TEST_F(ElementData, Zbl90ParameterFile) {
    // The numbers are read as one list across line ends, with blanks or commas between them. The
    // first eight count, so a[7] is 8.8 and the ninth number, 9.9, is ignored.
    write_file(scratch / "h_si.zbl", "1.1 2.2 3.3\r\n4.4, 5.5 6.6 7.7 8.8 9.9\r\n\x1a");
    const auto a = read_zbl90_parameter_file((scratch / "h_si.zbl").string(), "run.geo");
    EXPECT_FLOAT_EQ(a[0], 1.1f);
    EXPECT_FLOAT_EQ(a[7], 8.8f);

    // The details go to the screen and the stop itself carries only a short text, so the screen
    // output is captured to check the file names. The stream has to be detached at the end,
    // because it would otherwise point to a local object that no longer exists.
    std::ostringstream screen_text;
    set_screen_stream(&screen_text);
    EXPECT_EQ(stop_message([&] { read_zbl90_parameter_file((scratch / "none.zbl").string(), "run.geo  "); }),
              "Please correct this");
    EXPECT_EQ(screen_text.str(), " Stopping power parameter file: " + (scratch / "none.zbl").string() +
                                     " given in geo run.geo does not exist\n");
    write_file(scratch / "short.zbl", "1 2 3 4 5 6 7\n");
    // Clears the message of the missing file; otherwise the next comparison would see both
    // messages joined.
    screen_text.str("");
    EXPECT_EQ(stop_message([&] { read_zbl90_parameter_file((scratch / "short.zbl").string(), "run.geo"); }),
              "Please correct this");
    // Here both names appear as blank-padded fields of 132 characters, whereas the message for a
    // missing file prints them trimmed. The difference is part of the expected output.
    EXPECT_EQ(screen_text.str(), " Need 8 parameters-for ZBL90 stopping power-in file " +
                                     fixed((scratch / "short.zbl").string(), 132) + " given in geo " +
                                     fixed("run.geo", 132) + "\n");
    set_screen_stream(nullptr);
}

TEST_F(ElementData, CompoundTable) {
    // An entry is a quoted name, the number of elements, that many element lines and a density.
    // The file mixes quote styles, tabs and a trailing word after a density. The second kapton
    // entry holds an unknown element, so reaching it would show in the result.
    write_file(scratch / "compound.dat",
               "'mylar'\r\n3\r\n'C' 10\r\n'H' 8\r\n'O' 4\r\n9.65\r\n"
               "\"Kapton\"\r\n4\r\n\"C\"\t22\r\n\"H\" 10\r\n\"N\" 2\r\n\"O\" 5\r\n8.72 closing\r\n"
               "\"kapton\"\r\n1\r\n\"Xx\" 1\r\n1.0\r\n\x1a");
    data_paths.data_path = scratch.string();
    // A marker in the shared line buffer. read_compound_dat has to leave the caller's line intact
    // whether or not it finds a match, and the loop checks this after each call.
    set_line_buffer("the caller's line");

    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"Kapton", " c 22 h 10 n 2 o 5 8.72"},   // the first matching entry only
        {"KAPTON   ", " c 22 h 10 n 2 o 5 8.72"},
        {"MyLar", " c 10 h 8 o 4 9.65"},
        {"kapton 1", "kapton 1"},                // the whole text must be the name
        {"SiO2", "SiO2"},
    };
    for (const auto& c : cases) {
        // The text is passed as a blank-padded field of 1000 characters, so the match has to
        // ignore trailing blanks. On a match the field is replaced by the elements in small
        // letters with their amounts, and then the density.
        std::string text = fixed(c.in, 1000);
        read_compound_dat(text);
        EXPECT_EQ(text, fixed(c.out, 1000)) << c.in;
        EXPECT_EQ(shared_line.line_buffer, fixed("the caller's line", 1000)) << c.in;
    }
    // The table is optional: with no such file the text stays unchanged and the run is not
    // stopped, unlike the files in the tarsel folder.
    data_paths.data_path = (scratch / "nothing").string();
    std::string text = fixed("Kapton", 1000);
    read_compound_dat(text);
    EXPECT_EQ(text, fixed("Kapton", 1000));
}

// The example table of the repository expands to molecule texts with their densities.
TEST_F(ElementData, ShippedCompoundTable) {
    data_paths.data_path = (fs::path(VYK_FIXTURES).parent_path().parent_path() / "data").string();
    std::string text = "water";
    read_compound_dat(text);
    EXPECT_EQ(trim_right(text), " h 2 o 1 10.0258");  // 1.0 g/cm3: 3.343e22 molecules/cm3
}

// An unset pathvyk reads the working folder.
TEST_F(ElementData, DataPathRule) {
    // An empty path must give the bare file name. Joining it with a slash would turn it into a
    // path from the root of the file system.
    EXPECT_EQ(data_path_file("compound.dat"), "compound.dat");
    data_paths.data_path = "/opt/vyk";
    EXPECT_EQ(data_path_file("compound.dat"), "/opt/vyk/compound.dat");
    // The executable's folder carries its own closing slash and tarsel_file adds none, whereas
    // data_path_file inserts one. Code that sets exe_folder has to include the slash, as SetUp
    // does.
    data_paths.exe_folder = "/usr/lib/vyk/";
    EXPECT_EQ(tarsel_file("pscoef.dat"), "/usr/lib/vyk/VYK/tarsel/pscoef.dat");
    data_paths.exe_folder.clear();
    EXPECT_EQ(tarsel_file("pscoef.dat"), "VYK/tarsel/pscoef.dat");
}

TEST_F(ElementData, FindDataPath) {
    const char* old = std::getenv("pathvyk");
    // The value is copied because setenv and unsetenv may invalidate the pointer returned by
    // getenv. After this line old serves only to tell whether the variable was set, so that the
    // end of the test can restore or remove it.
    const std::string saved = old ? old : "";
    ::unsetenv("pathvyk");
    find_data_path();
    EXPECT_TRUE(data_paths.data_path.empty());
    ASSERT_FALSE(data_paths.exe_folder.empty());
    EXPECT_EQ(data_paths.exe_folder.back(), '/');
    EXPECT_TRUE(fs::exists(data_paths.exe_folder + "test_stopping"));
    ::setenv("pathvyk", "/data/vyk  ", 1);
    find_data_path();
    // Trailing blanks of the variable are dropped, so that a file name can be appended directly.
    // The 200-character value below is refused with a stop that names the variable.
    EXPECT_EQ(data_paths.data_path, "/data/vyk");
    ::setenv("pathvyk", std::string(200, 'x').c_str(), 1);
    EXPECT_NE(stop_message([] { find_data_path(); }).find("pathvyk"), std::string::npos);
    if (old) ::setenv("pathvyk", saved.c_str(), 1); else ::unsetenv("pathvyk");
}

// ---- Readers that work on the sample's model ---------------------------------------------

// A small sample model: one sample with `ngeom` geometries, `nmols` molecules, `nels` elements.
class ElementDataModel : public ElementData {
protected:
    // The base class goes first here and last in TearDown. The model, the counts and the run
    // settings are globals, so each test starts from an empty state and leaves nothing allocated
    // for the next one.
    void SetUp() override {
        ElementData::SetUp();
        reset_sample_model();
        reset_dimension_counts();
        reset_run_settings();
    }
    void TearDown() override {
        release_secondary_arrays();
        reset_batch_tables();
        reset_sample_model();
        reset_dimension_counts();
        reset_run_settings();
        ElementData::TearDown();
    }
    // The counts and the run state are filled before allocate_sample_model, which takes no
    // arguments and so has only such global state to size the arrays from.
    void make_model(int ngeom, int nmols, int nels) {
        run_state.nspec = 1;
        run_state.current_sample = 1;
        dimension_counts.ngeom.allocate("ngeom", 1);
        dimension_counts.ngeom(1) = ngeom;
        dimension_counts.ngeom_max = ngeom;
        dimension_counts.nmols = nmols;
        dimension_counts.nels = nels;
        dimension_counts.nelstot_final = nels;
        allocate_sample_model();
    }
    // The stopping arrays and the batch's geometry names that the element reader fills and reads.
    void make_stopping_arrays() {
        // Call after make_model, because the sizes come from its counts. The first index of mcoeff
        // is the geometry, the second is 1 for the incoming and 2 for the outgoing ion, then come
        // the element and the coefficient 1 to 8.
        const int G = dimension_counts.ngeom(1), E = dimension_counts.nels;
        auto& sec = secondary_arrays;
        sec.mcoeff.allocate("mcoeff", G, 2, E, 8);
        sec.vfermi.allocate("vfermi", E);
        sec.elem_stop_flag.allocate("elem_stop_flag", G, 2, E);
        sec.elem_stop_files.allocate("elem_stop_files", G, 2, std::max(2, E));
        sec.elem_stop_files.fill(fixed("", 132));
        batch_tables.geo_files.allocate("geo_files", 1, G);
        for (int g = 1; g <= G; ++g) batch_tables.geo_files(1, g) = fixed("geo" + std::to_string(g) + ".geo", 132);
    }
    // Molecule i as read_element_extra leaves an alias: text = its element, the alias as written.
    void alias_molecule(int i, const std::string& alias, const std::string& element, int iel) {
        // One group with one element is what makes a molecule eligible as an alias besides the
        // flag; AliasMolecules raises the group count of one molecule to show that it is then
        // passed over. iel is the element entry through which parse_element_name can also find the
        // molecule.
        model.mol.flag_alias(i) = true;
        model.mol.ngroups(i) = 1;
        model.mol.nels_group(i, 1) = 1;
        model.mol.iel_alias(i) = iel;
        model.text.mol_text(i) = fixed(element, 1000);
        model.text.mol_text_alias(i) = fixed(alias, 1000);
        model.text.group_el_name(i, 1, 1) = fixed(element, 5);
    }
};

TEST_F(ElementDataModel, AliasMolecules) {
    make_model(1, 4, 4);
    // Silicon and oxygen of this molecule take element entries 1 and 2, so the alias molecules 2
    // and 3 own entries 3 and 4. Ox matches molecule 2, whose text Oy matches molecule 3, whose
    // text 18O gives mass 17.999. The alias returned is 3, the molecule of the last match and not
    // its element entry.
    model.text.mol_text(1) = fixed("Si 1 O 2", 1000);  // an ordinary molecule
    model.mol.ngroups(1) = 1;
    model.mol.nels_group(1, 1) = 2;
    alias_molecule(2, "Ox", "Oy", 3);    // Ox stands for Oy ...
    alias_molecule(3, "Oy", "18O", 4);   // ... which stands for 18O: the last match wins
    alias_molecule(4, "Qq", "Au", 0);
    model.mol.ngroups(4) = 2;            // two groups: never an alias

    struct Case { const char* name; int element_index; int z; float mass; int alias; };
    const Case cases[] = {
        {"Ox", -1, 8, 17.9991610f, 3},
        {"OX", 0, 8, 17.9991610f, 3},
        {"Oy", -1, 8, 17.9991610f, 3},
        {"18O", -1, 8, 17.9991610f, 3},  // the text of molecule 3 itself
        {"O", -1, 8, 15.9994f, 0},
        {"Si", 3, 8, 17.9991610f, 3},    // the element entry of alias molecule 2
        {"Si", 0, 14, 28.0855f, 0},      // 0 and -1 name no element entry
        {"Qq", -1, -1, 0.0f, 0},
    };
    for (const auto& c : cases) {
        std::string name = c.name, symbol;
        // alias starts at -7 so that a result of 0, meaning no alias, has to be written by the
        // call.
        int z = 0, a = 0, alias = -7;
        float mass = 0;
        parse_element_name(name, symbol, c.element_index, z, mass, a, alias);
        EXPECT_EQ(z, c.z) << c.name;
        EXPECT_NEAR(mass, c.mass, 1e-4f) << c.name;
        EXPECT_EQ(alias, c.alias) << c.name;
        EXPECT_EQ(name, fixed(c.name, 5)) << c.name;  // the caller's name is not replaced
    }
}

// An alias molecule whose text is its element matches that element's plain name too.
TEST_F(ElementDataModel, AliasTextMatchesItsElement) {
    make_model(1, 1, 1);
    alias_molecule(1, "Ox", "O", 1);
    // The comparison ignores case: o matches the alias molecule's text O. Z is 8 with or without
    // the alias, so the returned molecule number is what tells the two apart, and clearing the
    // flag brings it back to 0.
    std::string name = "o", symbol;
    int z = 0, a = 0, alias = 0;
    float mass = 0;
    parse_element_name(name, symbol, -1, z, mass, a, alias);
    EXPECT_EQ(z, 8);
    EXPECT_EQ(alias, 1);
    model.mol.flag_alias(1) = false;
    parse_element_name(name, symbol, -1, z, mass, a, alias);
    EXPECT_EQ(alias, 0);
}

TEST_F(ElementDataModel, ElementAliasTable) {
    make_model(1, 3, 1);
    // The first matching line wins, whatever the case, so xx Ag is never used. Words after the
    // element are ignored, and a tab separates as well as a blank.
    write_file(scratch / "element_extra.dat", "Ox O\r\nXx\tAu  second match ignored\r\nxx Ag\r\n\x1a");
    data_paths.data_path = scratch.string();
    set_line_buffer("caller");

    struct Case { const char* in; const char* out; bool alias; const char* kept; };
    const Case cases[] = {
        {"XX", "Au", true, "Xx"},
        {"ox", "O", true, "Ox"},
        {"SiO2", "Sio2", false, ""},
        {"Xx 1", "Xx 1", false, ""},     // the whole text must be the alias
        {"28SI", "28Si", false, ""},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so that an alias stored by the previous row can't satisfy the
        // check. A match stores the spelling of the file, Xx for the input XX, and a text without
        // a match stores nothing.
        model.text.mol_text_alias(2) = fixed("", 1000);
        std::string text = fixed(c.in, 1000);
        // Starts as the opposite of the expected value, which proves that read_element_extra sets
        // the flag in both directions.
        bool is_alias = !c.alias;
        read_element_extra(text, 2, is_alias);
        EXPECT_EQ(text, fixed(c.out, 1000)) << c.in;
        EXPECT_EQ(is_alias, c.alias) << c.in;
        EXPECT_EQ(model.text.mol_text_alias(2), fixed(c.kept, 1000)) << c.in;
        EXPECT_EQ(shared_line.line_buffer, fixed("caller", 1000)) << c.in;
    }

    // Without the file only the capitalisation happens.
    data_paths.data_path = (scratch / "nothing").string();
    std::string text = fixed("XX", 1000);
    bool is_alias = true;
    read_element_extra(text, 2, is_alias);
    EXPECT_EQ(text, fixed("Xx", 1000));
    EXPECT_FALSE(is_alias);
}

// The structure pre-scan runs the alias table before the model exists.
TEST_F(ElementData, ElementAliasTableBeforeTheModel) {
    // The plain ElementData fixture does not reset the model, so this is done here to make sure
    // that no molecule arrays of an earlier test are in place.
    reset_sample_model();
    write_file(scratch / "element_extra.dat", "Xx Au\n");
    data_paths.data_path = scratch.string();
    std::string text = fixed("xX", 1000);
    bool is_alias = false;
    read_element_extra(text, 1, is_alias);
    EXPECT_TRUE(is_alias);
    EXPECT_EQ(text, fixed("Au", 1000));
}

TEST_F(ElementDataModel, IonScreeningFactors) {
    make_model(2, 1, 1);
    model.kin.z1(1, 1) = 2;   // 4He in, 4He out
    model.kin.z1(1, 2) = 2;
    model.kin.z1(2, 1) = 14;  // Si in, neutron out
    model.kin.z1(2, 2) = 0;
    // A value that must be overwritten: without it, a zero for the outgoing neutron could just be
    // the initial content of the array.
    model.stop.ambda(2, 2) = 5.0f;
    read_pscoef_ion();
    EXPECT_FLOAT_EQ(model.stop.ambda(1, 1), 1.00f);
    EXPECT_FLOAT_EQ(model.stop.ambda(1, 2), 1.00f);
    EXPECT_FLOAT_EQ(model.stop.ambda(2, 1), 0.84f);
    EXPECT_FLOAT_EQ(model.stop.ambda(2, 2), 0.0f);
}

TEST_F(ElementDataModel, ElementIsotopesAndCoefficients) {
    make_model(2, 1, 3);
    make_stopping_arrays();
    // iong selects the geometry whose coefficients are filled. Both ions of geometry 2 receive
    // silicon's values and geometry 1 stays at zero.
    run_state.iong = 2;
    auto& e = model.elem;
    auto& sec = secondary_arrays;
    e.ISABUN(2, 3) = 7.0f;  // beyond the record's two isotopes: left as it is
    read_element_isotopes(14, 28.0855f, 1);
    read_element_isotopes(29, 63.546f, 2);
    read_element_isotopes(92, 238.03f, 3);   // the last line of both blocks

    // Silicon: 92.23 / 4.68 / 3.09 %, weight 28.0855 (IUPAC).
    EXPECT_NEAR(e.ISABUN(1, 1), 0.9223f, 3e-4f);
    EXPECT_NEAR(e.ISABUN(1, 2), 0.0468f, 3e-4f);
    EXPECT_NEAR(e.ISABUN(1, 3), 0.0309f, 3e-4f);
    float w = 0;
    // The sum is about 0.9223 × 27.977 + 0.0468 × 28.976 + 0.0309 × 29.974 = 28.085, so abundances
    // and masses must have landed in matching columns.
    for (int j = 1; j <= 3; ++j) w += e.ISABUN(1, j) * e.ISMASS(1, j);
    EXPECT_NEAR(w, 28.0855f, 5e-4f);
    EXPECT_NEAR(e.rho(1), 2.3212f, 1e-5f);
    EXPECT_NEAR(e.atrho(1), 4.977f, 1e-5f);
    EXPECT_NEAR(sec.vfermi(1), 0.97411f, 1e-6f);
    const float si[8] = {2.178134f, .0044454523f, 2.6045162f, 0.6088463f,
                         1550.2068f, 0.9330245f, 1703.8459f, .031619771f};
    for (int c = 1; c <= 8; ++c) {
        EXPECT_FLOAT_EQ(sec.mcoeff(2, 1, 1, c), si[c - 1]) << c;
        EXPECT_FLOAT_EQ(sec.mcoeff(2, 2, 1, c), si[c - 1]) << c;
        EXPECT_EQ(sec.mcoeff(1, 1, 1, c), 0.0f) << "other geometry untouched";
    }
    // Copper: 69.15 / 30.85 %.
    EXPECT_NEAR(e.ISABUN(2, 1), 0.6915f, 5e-4f);
    EXPECT_NEAR(e.ISABUN(2, 2), 0.3085f, 5e-4f);
    EXPECT_NEAR(e.ISMASS(2, 1), 62.9296f, 1e-3f);
    EXPECT_EQ(e.ISABUN(2, 3), 7.0f);
    // Uranium.
    EXPECT_NEAR(e.ISMASS(3, 3), 238.0508f, 1e-3f);
    EXPECT_NEAR(e.rho(3), 19.043f, 1e-4f);
    EXPECT_FLOAT_EQ(sec.mcoeff(2, 1, 3, 8), 0.022815839f);
}

TEST_F(ElementDataModel, ElementWithoutAtomicDensityGetsTwo) {
    make_model(1, 1, 1);
    make_stopping_arrays();
    run_state.iong = 1;
    // The zero density of the file is replaced by 2, which keeps later users of atrho from
    // receiving a zero. The isotope record is unaffected and keeps its single entry.
    read_element_isotopes(43, 98.906f, 1);  // technetium: pscoef.dat gives 0
    EXPECT_EQ(model.elem.atrho(1), 2.0f);
    EXPECT_NEAR(model.elem.ISMASS(1, 1), 98.90625f, 1e-3f);
    EXPECT_EQ(model.elem.ISABUN(1, 1), 1.0f);
}

TEST_F(ElementDataModel, NeutronReadsNoFile) {
    make_model(2, 1, 1);
    make_stopping_arrays();
    run_state.iong = 1;
    // The arrays are filled with 5 so that each expected zero must really be written. Unlike an
    // ordinary element, the neutron clears the unused isotope columns up to 10 and the
    // coefficients of both geometries, not just those of the current one.
    secondary_arrays.mcoeff.fill(5.0f);
    model.elem.ISABUN.fill(5.0f);
    model.elem.ISMASS.fill(5.0f);
    use_scratch_as_exe_folder();  // no data files there
    read_element_isotopes(0, 1.0f, 1);
    EXPECT_EQ(model.elem.ISABUN(1, 1), 1.0f);
    EXPECT_EQ(model.elem.ISMASS(1, 1), 1.0f);
    for (int j = 2; j <= 10; ++j) {
        EXPECT_EQ(model.elem.ISABUN(1, j), 0.0f);
        EXPECT_EQ(model.elem.ISMASS(1, j), 0.0f);
    }
    EXPECT_EQ(secondary_arrays.vfermi(1), 0.0f);
    // The same atomic density as hydrogen's in pscoef.dat, obtained here although no data file can
    // be opened.
    EXPECT_FLOAT_EQ(model.elem.atrho(1), 4.271f);
    for (int g = 1; g <= 2; ++g)
        for (int k = 1; k <= 2; ++k)
            for (int c = 1; c <= 8; ++c) EXPECT_EQ(secondary_arrays.mcoeff(g, k, 1, c), 0.0f);
}

TEST_F(ElementDataModel, ParameterFileForTheOutgoingIonOnly) {
    make_model(1, 1, 1);
    make_stopping_arrays();
    run_state.iong = 1;
    write_file(scratch / "si.zbl", "1 2 3 4\n5 6 7 8 9\n");
    // The flag is set for index 2 alone, so the incoming ion keeps the coefficients of pscoef.dat
    // while the outgoing one takes 1 to 8 from the file. The ninth number is ignored.
    secondary_arrays.elem_stop_flag(1, 2, 1) = true;
    secondary_arrays.elem_stop_files(1, 2, 1) = fixed((scratch / "si.zbl").string(), 132);
    read_element_isotopes(14, 28.0855f, 1);
    EXPECT_FLOAT_EQ(secondary_arrays.mcoeff(1, 1, 1, 1), 2.178134f);
    for (int c = 1; c <= 8; ++c) EXPECT_EQ(secondary_arrays.mcoeff(1, 2, 1, c), float(c));

    std::ostringstream screen_text;
    set_screen_stream(&screen_text);
    // The flag stays set, so naming a file that does not exist stops the run and does not fall
    // back to pscoef.dat. The geometry name in the message comes from batch_tables.geo_files.
    secondary_arrays.elem_stop_files(1, 2, 1) = fixed((scratch / "gone.zbl").string(), 132);
    EXPECT_EQ(stop_message([] { read_element_isotopes(14, 28.0855f, 1); }), "Please correct this");
    set_screen_stream(nullptr);
    EXPECT_EQ(screen_text.str(), " Stopping power parameter file: " + (scratch / "gone.zbl").string() +
                                     " given in geo geo1.geo does not exist\n");
}

TEST_F(ElementDataModel, NothingBeforeTheStoppingArraysExist) {
    make_model(1, 1, 1);
    use_scratch_as_exe_folder();  // a read would stop the run
    run_state.iong = 1;
    // make_stopping_arrays was not called, so the reader has to return before it opens a file or
    // fills the isotope columns.
    read_element_isotopes(14, 28.0855f, 1);
    EXPECT_EQ(model.elem.ISABUN(1, 1), 0.0f);
}

TEST_F(ElementDataModel, MissingFilesAndUnknownElements) {
    make_model(1, 1, 1);
    make_stopping_arrays();
    run_state.iong = 1;
    // Z -1 is what parse_element_name returns for an unknown name. The data folder is still
    // complete at this point, so the stop comes from the element number and not from a missing
    // file.
    EXPECT_NE(stop_message([] { read_element_isotopes(-1, 0.0f, 1); }).find("not a known element"),
              std::string::npos);
    use_scratch_as_exe_folder();
    EXPECT_EQ(stop_message([] { read_element_isotopes(14, 28.0855f, 1); }),
              " Can not find RBSSIMnew.DAT. Is it in the right directory? Is the path OK?");
    // Supplying only the isotope file moves the stop on to pscoef.dat, which shows the order of
    // reading: isotopes first, coefficients second. The folder is created first because copy_file
    // does not create missing parents.
    fs::create_directories(tarsel_scratch());
    fs::copy_file(tarsel + "rbssimnew.dat", tarsel_scratch() / "rbssimnew.dat");
    EXPECT_EQ(stop_message([] { read_element_isotopes(14, 28.0855f, 1); }),
              " Can not find PSCOEF.DAT. Is it in the right directory? Is the path OK?");
}

}  // namespace
