// The assembled data folder and the readers of element, isotope and compound data.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string tarsel = std::string(VYK_BIN) + "/VYK/tarsel/";

struct IsotopeRecord {
    int z = 0;
    std::vector<double> abundance;
    std::vector<double> mass;
};

// Reads rbssimnew.dat with plain streams, independently of the program's readers.
std::vector<IsotopeRecord> load_isotope_file() {
    std::ifstream in(tarsel + "rbssimnew.dat");
    std::vector<IsotopeRecord> records;
    int z = 0, n = 0;
    while (in >> z >> n) {
        IsotopeRecord r;
        r.z = z;
        r.abundance.resize(n);
        r.mass.resize(n);
        for (auto& a : r.abundance) in >> a;
        for (auto& m : r.mass) in >> m;
        records.push_back(r);
    }
    return records;
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DataFolder, IsotopeFileHasEveryElementInOrder) {
    auto records = load_isotope_file();
    ASSERT_EQ(records.size(), 92u);
    for (int z = 1; z <= 92; ++z) {
        const auto& r = records[z - 1];
        EXPECT_EQ(r.z, z);
        ASSERT_GE(r.mass.size(), 1u) << "Z " << z;
        EXPECT_LE(r.mass.size(), 10u) << "Z " << z;
        double sum = 0;
        for (double a : r.abundance) {
            EXPECT_GT(a, 0.0) << "Z " << z;
            sum += a;
        }
        EXPECT_NEAR(sum, 1.0, 1e-6) << "Z " << z;
    }
}

// Natural weights (IUPAC standard atomic weights) and abundances from the literature.
TEST(DataFolder, IsotopeFileMatchesPublishedValues) {
    auto records = load_isotope_file();
    ASSERT_EQ(records.size(), 92u);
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

    const auto& h = records[0];
    ASSERT_EQ(h.mass.size(), 2u);
    EXPECT_NEAR(h.mass[1], 2.0141018, 1e-6);   // deuterium
    EXPECT_NEAR(h.abundance[1], 0.000115, 2e-5);
}

// Elements without a natural isotope carry one: the nominal mass number with its mass.
TEST(DataFolder, SyntheticElementsHaveOneIsotope) {
    auto records = load_isotope_file();
    ASSERT_EQ(records.size(), 92u);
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
    ASSERT_EQ(lines.size(), 93u);
    auto name = [&](int z) { return lines[z].substr(0, lines[z].find('\t')); };
    EXPECT_EQ(name(1), "Hydrogen");
    EXPECT_EQ(name(14), "Silicon");
    EXPECT_EQ(name(79), "Gold");
    EXPECT_EQ(name(92), "Uranium");
    for (int z = 1; z <= 92; ++z) EXPECT_LE(name(z).size(), 13u) << "Z " << z;
}

}  // namespace
