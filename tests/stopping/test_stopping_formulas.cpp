// ZBL electronic and nuclear stopping on the real coefficient tables, checked against
// independent values: the SRIM-2013 helium tables of the reference data, the Bethe formula for
// fast protons, the universal nuclear stopping's closed form, and the branch boundaries of the
// formulas computed here from the raw coefficients in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/sample_model.hpp"
#include "stopping/chu_coefficients.hpp"
#include "stopping/data_paths.hpp"
#include "stopping/mstar_stopping.hpp"
#include "stopping/scoef_tables.hpp"
#include "stopping/zbl_stopping.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"

using namespace vyk;

namespace {

const std::string data_dir = std::string(VYK_REFERENCE_DATA) + "/stopping/";

// The 1988 table (pscoef.dat): block 1 per Z (Z, A, mass, weight, density, atomic density,
// Fermi velocity, lambda, heat), block 2 per Z (Z, a1..a8).
struct Pscoef {
    float block1[93][9] = {};
    float block2[93][9] = {};
};
const Pscoef& pscoef() {
    static Pscoef p = [] {
        Pscoef t;
        TextReader in;
        EXPECT_TRUE(in.open(data_dir + "SCOEF.88"));
        for (int z = 1; z <= 92; ++z) EXPECT_EQ(in.read_list(list_array(t.block1[z], 9)), io_ok);
        for (int z = 1; z <= 92; ++z) EXPECT_EQ(in.read_list(list_array(t.block2[z], 9)), io_ok);
        return t;
    }();
    return p;
}

// Ion z1 of mass m1 in element z2 with the element's 1988 data.
IonTarget pair(int z1, float m1, int z2) {
    const Pscoef& p = pscoef();
    IonTarget it;
    it.z1 = z1;
    it.m1 = m1;
    it.z2 = z2;
    it.m2 = p.block1[z2][3];
    it.vfermi = p.block1[z2][6];
    it.ambda = p.block1[z1 > 0 ? z1 : 1][7];
    it.mcoeff = &p.block2[z2][1];
    return it;
}

constexpr float m_he4 = 4.0026f;    // 4He atomic mass (u)
constexpr float m_proton = 1.00728f;

void load_real_tables() {
    reset_scoef_tables();
    ScoefNeed need;
    need.zbl00_model = true;
    read_scoef_files(data_dir + "SCOEF.95A", data_dir + "SCOEF.95B", need);
}

class ZblTables : public ::testing::Test {
protected:
    void SetUp() override { load_real_tables(); }
    void TearDown() override {
        reset_scoef_tables();
        set_screen_stream(nullptr);
    }
};

// Double-precision proton forms from raw coefficients c[0..7] at Ep keV/u.
double core_d(const float* c, double ep) {
    const double lo = c[0] * std::pow(ep, double(c[1])) + c[2] * std::pow(ep, double(c[3]));
    const double hi = c[4] / std::pow(ep, double(c[5])) * std::log(c[6] / ep + c[7] * ep);
    return lo * hi / (lo + hi);
}
std::vector<float> stopc_row(int z, int first, int n) {
    std::vector<float> v;
    for (int c = first; c < first + n; ++c) v.push_back(model.stop.stopc(z, c));
    return v;
}

std::string pad_right_test(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

}  // namespace

// ---- The coefficient files -----------------------------------------------------------------

TEST_F(ZblTables, ReadsBothFilesIntoTheirColumns) {
    const FArray<float, 2>& c = model.stop.stopc;
    EXPECT_TRUE(scoef_tables.loaded);
    EXPECT_FALSE(scoef_tables.scoef_missing);
    // Row 14 (Si) of scoef.95a: Z, A, mass, ..., Fermi velocity .974, A1 1.33101, A8 4.44972E-02.
    EXPECT_FLOAT_EQ(c(14, 1), 14.0f);
    EXPECT_FLOAT_EQ(c(14, 6), 4.977e22f);
    EXPECT_FLOAT_EQ(c(14, 7), 0.974f);
    EXPECT_FLOAT_EQ(c(14, 9), 1.33101f);
    EXPECT_FLOAT_EQ(c(14, 16), 4.44972e-2f);
    // Row 20 carries a blank before its line end; row 92 is the last element.
    EXPECT_FLOAT_EQ(c(20, 16), 2.02699f);
    EXPECT_FLOAT_EQ(c(92, 1), 92.0f);
    // scoef.95b: row 1 starts with the high-energy coefficients, row 93 holds the abscissae.
    EXPECT_FLOAT_EQ(c(1, 17), 3.95328e-3f);
    EXPECT_FLOAT_EQ(c(1, 19), -2.74890e4f);
    const float fractions[18] = {0.0f, 0.05f, 0.10f, 0.15f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f,
                                 0.65f, 0.7f, 0.75f, 0.8f, 0.85f, 0.9f, 0.95f, 1.0f, 2.0f};
    for (int j = 0; j < 18; ++j) EXPECT_FLOAT_EQ(c(93, 22 + j), fractions[j]) << j;
    const float energies[14] = {0, 10, 20, 50, 70, 100, 200, 500, 700, 1000, 2000, 5000, 7000, 10000};
    for (int j = 0; j < 14; ++j) EXPECT_FLOAT_EQ(c(93, 41 + j), energies[j]) << j;
    for (int j = 1; j <= 16; ++j) EXPECT_EQ(c(93, j), 0.0f) << j;
    EXPECT_FLOAT_EQ(c(79, 53), 0.99f);
    EXPECT_FLOAT_EQ(c(79, 54), 1.00f);
}

TEST_F(ZblTables, ReadsTheDataFolderBesideTheExecutable) {
    reset_scoef_tables();
    data_paths.exe_folder = std::string(VYK_BIN) + "/";
    data_paths.data_path = "/nonexistent";  // pathvyk plays no part
    EXPECT_EQ(scoef_file_a(), std::string(VYK_BIN) + "/VYK/tarsel/scoef.95a");
    ScoefNeed need;
    need.zbl00_model = true;
    read_scoef(need);
    reset_data_paths();
    EXPECT_TRUE(scoef_tables.loaded);
    EXPECT_FLOAT_EQ(model.stop.stopc(14, 7), 0.974f);
    EXPECT_FLOAT_EQ(model.stop.stopc(93, 54), 10000.0f);
}

TEST_F(ZblTables, NothingIsReadWhenNoEntryNeedsTheTables) {
    reset_scoef_tables();
    ScoefNeed need;
    note_scoef_need(need, 1, true, 'n');   // ZBL1990
    note_scoef_need(need, 4, false, ' ');  // SRIM without charge file
    note_scoef_need(need, 5, true, 'a');   // user table
    EXPECT_FALSE(need.any());
    read_scoef_files("/nonexistent/a", "/nonexistent/b", need);
    EXPECT_FALSE(scoef_tables.scoef_missing);
    EXPECT_FALSE(scoef_tables.loaded);

    struct Case { int model; bool charge; char screening; bool zbl00; bool eff; };
    const Case cases[] = {{2, false, ' ', true, false}, {3, false, ' ', true, false},
                          {4, true, ' ', false, true},  {1, false, 'b', false, true},
                          {1, false, 'l', false, true}, {5, false, 'm', false, true},
                          {1, false, 'u', false, true}};
    for (const Case& k : cases) {
        ScoefNeed n;
        note_scoef_need(n, k.model, k.charge, k.screening);
        EXPECT_EQ(n.zbl00_model, k.zbl00) << k.model << k.screening;
        EXPECT_EQ(n.effective_charge, k.eff) << k.model << k.screening;
    }
}

TEST_F(ZblTables, MissingFileEndsTheRunWhenZbl2000NeedsIt) {
    std::ostringstream out;
    set_screen_stream(&out);
    ScoefNeed need;
    need.zbl00_model = true;
    try {
        read_scoef_files(data_dir + "SCOEF.95A", "/nonexistent/scoef.95b", need);
        FAIL() << "no stop";
    } catch (const RunStop& s) {
        EXPECT_EQ(s.status(), 1);
        EXPECT_NE(std::string(s.what()).find("/nonexistent/scoef.95b"), std::string::npos);
    }
    EXPECT_EQ(out.str(),
              "Can't find SCOEF.95A or SCOEF.95B. Is it in the right directory? Is the path OK?\n");
    EXPECT_TRUE(scoef_tables.scoef_missing);
}

TEST_F(ZblTables, MissingFileOnlyForTheEffectiveChargeGoesOn) {
    std::ostringstream out;
    set_screen_stream(&out);
    ScoefNeed need;
    need.effective_charge = true;
    EXPECT_NO_THROW(read_scoef_files("/nonexistent/scoef.95a", data_dir + "SCOEF.95B", need));
    EXPECT_TRUE(scoef_tables.scoef_missing);
    EXPECT_NE(out.str().find("Can't find SCOEF.95A or SCOEF.95B."), std::string::npos);
    // The effective charge of a heavy ion under model 4 now takes the ZBL1990 form.
    const IonTarget it = pair(7, 14.003f, 14);
    const float x = 500.0f;
    const float z90 = zeta_zbl90(it, x);
    EXPECT_FLOAT_EQ(effective_charge(it, 4, x * it.m1, -1.0f), z90 * z90);
}

TEST_F(ZblTables, ShortOrBrokenFileEndsTheRunNamingTheLine) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "vyk_scoef_test";
    fs::create_directories(dir);
    std::ifstream src(data_dir + "SCOEF.95B", std::ios::binary);
    std::string whole((std::istreambuf_iterator<char>(src)), std::istreambuf_iterator<char>());
    // The file cut after its 50th row, and one with a word in row 3.
    std::size_t pos = 0;
    for (int line = 0; line < 52; ++line) pos = whole.find('\n', pos) + 1;
    std::ofstream(dir / "short.95b", std::ios::binary) << whole.substr(0, pos);
    std::string broken = whole;
    std::size_t p3 = 0;
    for (int line = 0; line < 4; ++line) p3 = broken.find('\n', p3) + 1;
    broken.replace(p3 + 1, 11, "  x.xxE-02 ");
    std::ofstream(dir / "broken.95b", std::ios::binary) << broken;

    // Rows of "scoef.95a": row 20 (line 22) swapped with row 21, row 5 split over two lines,
    // a value of row 7 beyond single precision.
    std::ifstream src_a(data_dir + "SCOEF.95A", std::ios::binary);
    std::string whole_a((std::istreambuf_iterator<char>(src_a)), std::istreambuf_iterator<char>());
    auto line_start = [&whole_a](int line) {
        std::size_t p = 0;
        for (int l = 1; l < line; ++l) p = whole_a.find('\n', p) + 1;
        return p;
    };
    const std::size_t l22 = line_start(22), l23 = line_start(23), l24 = line_start(24);
    std::ofstream(dir / "swapped.95a", std::ios::binary)
        << whole_a.substr(0, l22) + whole_a.substr(l23, l24 - l23) + whole_a.substr(l22, l23 - l22) +
               whole_a.substr(l24);
    std::string split = whole_a;
    split.insert(split.find("E-", line_start(7) + 60) + 4, "\n");
    std::ofstream(dir / "split.95a", std::ios::binary) << split;
    std::string huge = whole_a;
    const std::size_t l9 = line_start(9);
    const std::size_t e9 = huge.find("E", huge.find("E", l9) + 1);  // row 7's first coefficient
    huge.replace(e9, 4, "E+39");
    std::ofstream(dir / "huge.95a", std::ios::binary) << huge;

    ScoefNeed need;
    need.zbl00_model = true;
    struct Case { const char* a; const char* b; const char* says; };
    const std::string real_a = data_dir + "SCOEF.95A";
    const std::string real_b = data_dir + "SCOEF.95B";
    for (const Case& k : {Case{"", "short.95b", "the file ends after line 52, before row 51"},
                          Case{"", "broken.95b", "line 5 ("},
                          Case{"swapped.95a", "", "line 22 ("},
                          Case{"split.95a", "", "line 7 ("},
                          Case{"huge.95a", "", "line 9 ("}}) {
        const std::string a = *k.a ? (dir / k.a).string() : real_a;
        const std::string b = *k.b ? (dir / k.b).string() : real_b;
        try {
            read_scoef_files(a, b, need);
            ADD_FAILURE() << k.a << k.b << ": no stop";
        } catch (const RunStop& s) {
            const std::string msg = s.what();
            EXPECT_EQ(s.status(), 1);
            EXPECT_NE(msg.find(std::string(*k.a ? k.a : k.b)), std::string::npos) << msg;
            EXPECT_NE(msg.find(k.says), std::string::npos) << msg;
        }
        EXPECT_FALSE(scoef_tables.loaded);
    }
    fs::remove_all(dir);
}

// ---- Helium against the SRIM-2013 tables ----------------------------------------------------
//
// Reference: SRIM-2013 electronic stopping of 4He in Si, Au and O (reference data,
// stopping/srim2013/, from the libdedx SRIM-2013 tables). The ZBL coefficients here are older
// generations (1988 and 1995), so agreement is a few percent, not per mille. Measured spread of the
// 1995 (ZBL2000) coefficients against SRIM-2013: within 4 % from 1 to 18 MeV in all three targets
// (Si +3.8 % at 2 MeV); within 7.5 % between 400 keV and 1 MeV (around the stopping maximum,
// where the 2013 fits moved most); below 400 keV the difference grows (-8 % in O at 300 keV) up
// to 40 % at 10 keV, where the 1995 low-energy fits are known to be poor, and is not compared. The 1988 (ZBL1990) coefficients: within 5 % from 1 to 18 MeV in
// Si and Au, 7 % in O.
TEST_F(ZblTables, HeliumAgreesWithSrim2013) {
    struct Ref { const char* file; int z2; float e2mev; };
    const Ref refs[] = {{"He_in_Si.txt", 14, 46.88f}, {"He_in_Au.txt", 79, 111.19f},
                        {"He_in_O.txt", 8, 34.1f}};
    for (const Ref& r : refs) {
        const IonTarget it = pair(2, m_he4, r.z2);
        // The 2 MeV values quoted with the data: within 5 % for both editions.
        EXPECT_NEAR(stop_helium_zbl00(it, 2000.0f) / r.e2mev, 1.0, 0.05) << r.file;
        EXPECT_NEAR(stop_helium_zbl90(it, 2000.0f) / r.e2mev, 1.0, 0.05) << r.file;

        std::ifstream in(data_dir + "srim2013/" + r.file);
        ASSERT_TRUE(in) << r.file;
        double e, s;
        int n = 0;
        while (in >> e >> s) {
            const double s00 = stop_helium_zbl00(it, float(e));
            const double s90 = stop_helium_zbl90(it, float(e));
            if (e >= 1000.0) {
                EXPECT_NEAR(s00 / s, 1.0, 0.04) << r.file << " " << e << " keV";
                EXPECT_NEAR(s90 / s, 1.0, r.z2 == 8 ? 0.07 : 0.05) << r.file << " " << e;
                ++n;
            } else if (e >= 400.0) {
                EXPECT_NEAR(s00 / s, 1.0, 0.075) << r.file << " " << e << " keV";
                ++n;
            }
        }
        EXPECT_GT(n, 30) << r.file;
    }
}

// ---- Protons against the Bethe formula ------------------------------------------------------
//
// At 10 and 20 MeV the proton stopping of light targets is given by the Bethe formula to about
// 1 % (shell and density corrections are below 1 % there). Mean excitation energies from ICRU
// Report 49: carbon (graphite) 78 eV, silicon 173 eV. The ZBL fits carry about 2 % of their own,
// hence 3 %. 20 MeV (19.9 MeV/u) runs the ZBL2000 high-energy coefficients.
TEST_F(ZblTables, FastProtonsAgreeWithBethe) {
    struct Ref { int z2; double a2; double i_ev; };
    const Ref refs[] = {{6, 12.011, 78.0}, {14, 28.0855, 173.0}};
    const double me = 0.51099895, mp = 938.27209, k_bethe = 0.307075;  // MeV, MeV cm2/mol
    for (const Ref& r : refs) {
        for (double t : {10.0, 20.0}) {
            const double gamma = 1.0 + t / mp;
            const double b2 = 1.0 - 1.0 / (gamma * gamma);
            const double bg2 = b2 * gamma * gamma;
            const double ratio = me / mp;
            const double tmax = 2.0 * me * bg2 / (1.0 + 2.0 * gamma * ratio + ratio * ratio);
            const double l = 0.5 * std::log(2.0 * me * bg2 * tmax / std::pow(r.i_ev * 1e-6, 2)) - b2;
            const double mass_stopping = k_bethe * r.z2 / r.a2 / b2 * l;  // MeV cm2/g
            const double ref = mass_stopping * r.a2 / 602.214076;       // eV/(1e15 at/cm2)
            const IonTarget it = pair(1, m_proton, r.z2);
            EXPECT_NEAR(stop_proton_zbl00(it, float(t * 1000.0)) / ref, 1.0, 0.03) << r.z2 << " " << t;
            EXPECT_NEAR(stop_proton_zbl90(it, float(t * 1000.0)) / ref, 1.0, 0.03) << r.z2 << " " << t;
        }
    }
}

// The high-energy form of the 2000 proton tables falls with energy from 10 MeV/u up to the
// highest energy per mass unit that a beam may have, for every target, and has risen again at
// three times that energy: the limit stands below the form's minimum.
TEST_F(ZblTables, HighEnergyProtonFormFallsUpToTheBeamLimit) {
    for (int z2 = 1; z2 <= 92; ++z2) {
        const IonTarget it = pair(1, m_proton, z2);
        const auto S = [&](double x) { return stop_proton_zbl00(it, float(x * m_proton)); };
        double prev = S(1.1e4);
        for (double x = 1.1e4 * 1.25; x <= max_stopping_energy_per_mass; x *= 1.25) {
            const double now = S(x);
            EXPECT_LT(now, prev) << z2 << " " << x;
            prev = now;
        }
        EXPECT_LT(S(max_stopping_energy_per_mass), S(max_stopping_energy_per_mass / 1.25)) << z2;
        EXPECT_GT(S(3.0 * max_stopping_energy_per_mass), S(max_stopping_energy_per_mass)) << z2;
    }
}

// At high velocity a heavy ion is nearly fully stripped: its stopping approaches Z1^2 times the
// proton's at the same velocity (the target correction of Si is 1.00 above 1 MeV/u). The ZBL fit
// of the ionisation fraction gives q = 0.99 for carbon at 8 MeV/u, so zeta^2 = 0.98: 2.5 %.
TEST_F(ZblTables, FastHeavyIonIsFullyStripped) {
    for (int z1 : {3, 6}) {
        const IonTarget it = pair(z1, 2.0f * z1, 14);
        const IonTarget p = pair(1, 1.0f, 14);
        const float x = 8000.0f;
        const float z2sq = float(z1 * z1);
        EXPECT_NEAR(stop_heavy_zbl00(it, x * it.m1) / (z2sq * stop_proton_zbl00(p, x)), 1.0, 0.025) << z1;
        EXPECT_NEAR(stop_heavy_zbl90(it, x * it.m1) / (z2sq * stop_proton_zbl90(p, x)), 1.0, 0.025) << z1;
    }
}

// ---- Nuclear stopping -----------------------------------------------------------------------
//
// 2 MeV 4He: 0.047 in Si and 0.153 in Au eV/(1e15 at/cm2), from the universal formula with the
// ZBL reduced energy (Ziegler, Biersack, Littmark 1985); sn(eps) in double precision from the
// same closed form (1e-4: the routine works in single precision, and ln(1 + 1.1383 eps) loses
// digits at small eps).
TEST_F(ZblTables, UniversalNuclearStopping) {
    EXPECT_NEAR(nuclear_stopping_zbl(pair(2, m_he4, 14), 2000.0f) / 0.047, 1.0, 0.01);
    EXPECT_NEAR(nuclear_stopping_zbl(pair(2, m_he4, 79), 2000.0f) / 0.153, 1.0, 0.01);
    for (double eps : {1e-3, 0.01, 0.1, 0.3, 1.0, 3.0, 10.0, 29.9}) {
        const double ref = 0.5 * std::log(1.0 + 1.1383 * eps) /
                           (eps + 0.19593 * std::sqrt(eps) + 0.01321 * std::pow(eps, 0.21226));
        EXPECT_NEAR(universal_nuclear_sn(float(eps)) / ref, 1.0, 1e-4) << eps;
    }
    for (double eps : {30.0, 100.0, 1e4}) {
        EXPECT_NEAR(universal_nuclear_sn(float(eps)) / (std::log(eps) / (2.0 * eps)), 1.0, 1e-5) << eps;
    }
    // Reduced energy and the conversion to stopping: Au ions in Au at eps = 1.
    const IonTarget au = pair(79, 196.97f, 79);
    const double u = 2.0 * std::pow(79.0, 0.23);
    const double e1 = 79.0 * 79.0 * 2.0 * u / 32.53;  // keV for eps = 1 (M1 = M2)
    const double sn1 = 0.5 * std::log(2.1383) / (1.0 + 0.19593 + 0.01321);
    EXPECT_NEAR(nuclear_stopping_zbl(au, float(e1)) / (sn1 * 8.462 * 79 * 79 * 0.5 / u), 1.0, 1e-5);
    EXPECT_EQ(nuclear_stopping_zbl(pair(0, 1.0f, 14), 1000.0f), 0.0f);
    EXPECT_EQ(nuclear_stopping_zbl(pair(2, m_he4, 14), 0.0f), 0.0f);
}

// ---- Branch boundaries of the formulas ------------------------------------------------------
//
// Each row: the routine's value and the value the formula's branch gives, computed here from the
// raw coefficients in double precision (or, for the slow-ion exponents, the ratio of two energies
// in the slow regime, where every other factor is the same).
TEST_F(ZblTables, BranchBoundaries) {
    const Pscoef& ps = pscoef();
    const float* a_si = ps.block2[14] + 1;
    const float* a_c = ps.block2[6] + 1;
    const std::vector<float> c_si = stopc_row(14, 9, 8);
    const std::vector<float> c_c = stopc_row(6, 9, 8);
    const std::vector<float> hi_si = stopc_row(14, 17, 4);
    auto p1 = [](int z2) { return pair(1, 1.0f, z2); };  // m1 = 1: x equals E exactly

    auto ratio = [](float (*f)(const IonTarget&, float), const IonTarget& it, float x1, float x2) {
        return double(f(it, x1 * it.m1)) / double(f(it, x2 * it.m1));
    };
    auto corr_au_9999 = [] {
        const double c53 = model.stop.stopc(79, 53), c54 = model.stop.stopc(79, 54);
        return c53 + (c54 - c53) / 3000.0 * (9999.0 - 7000.0);
    };
    auto heavy00_over = [](const IonTarget& it, float x) {
        const double z = zeta_zbl00(it, x);
        const IonTarget p = pair(1, 1.0f, it.z2);
        return double(stop_heavy_zbl00(it, x * it.m1)) /
               (double(it.z1) * it.z1 * z * z * stop_proton_zbl00(p, x));
    };
    const double gamma0 = 1.0 - std::exp(-0.2865);
    const double x_hi = 10001.0, xx = std::log(x_hi) / x_hi;

    struct Row { const char* what; double value; double expected; };
    const Row rows[] = {
        {"ZBL90 p x=25 unscaled", stop_proton_zbl90(p1(14), 25.0f), core_d(a_si, 25.0)},
        {"ZBL90 p x=12.5 Si 0.5^0.45", stop_proton_zbl90(p1(14), 12.5f),
         core_d(a_si, 25.0) * std::pow(0.5, 0.45)},
        {"ZBL90 p x=12.5 C 0.5^0.25", stop_proton_zbl90(p1(6), 12.5f),
         core_d(a_c, 25.0) * std::pow(0.5, 0.25)},
        {"ZBL00 p x=10 unscaled", stop_proton_zbl00(p1(14), 10.0f), core_d(c_si.data(), 10.0)},
        {"ZBL00 p x=5 Si 0.5^0.45", stop_proton_zbl00(p1(14), 5.0f),
         core_d(c_si.data(), 10.0) * std::pow(0.5, 0.45)},
        {"ZBL00 p x=5 C 0.5^0.35", stop_proton_zbl00(p1(6), 5.0f),
         core_d(c_c.data(), 10.0) * std::pow(0.5, 0.35)},
        {"ZBL00 p x=10000 low-energy form", stop_proton_zbl00(p1(14), 10000.0f),
         core_d(c_si.data(), 10000.0)},
        {"ZBL00 p x=10001 high-energy form", stop_proton_zbl00(p1(14), float(x_hi)),
         hi_si[0] + hi_si[1] * xx + hi_si[2] * xx * xx + hi_si[3] / xx},
        {"ZBL90 He x=0.25", stop_helium_zbl90(pair(2, 4.0f, 14), 1.0f),
         4.0 * gamma0 * core_d(a_si, 25.0) * std::pow(1.0 / 25.0, 0.45) * 0.5},
        {"ZBL90 slow N in C 0.2625", ratio(stop_heavy_zbl90, pair(7, 14.0f, 6), 0.5f, 1.0f),
         std::pow(0.5, 0.2625)},
        {"ZBL90 slow N in Si 0.35", ratio(stop_heavy_zbl90, pair(7, 14.0f, 14), 0.5f, 1.0f),
         std::pow(0.5, 0.35)},
        {"ZBL90 slow Ca in Si 0.5", ratio(stop_heavy_zbl90, pair(20, 40.0f, 14), 0.5f, 1.0f),
         std::pow(0.5, 0.5)},
        {"ZBL90 slow N in Au 0.5", ratio(stop_heavy_zbl90, pair(7, 14.0f, 79), 0.5f, 1.0f),
         std::pow(0.5, 0.5)},
        {"ZBL00 slow N in C 0.375", ratio(stop_heavy_zbl00, pair(7, 14.0f, 6), 0.5f, 1.0f),
         std::pow(0.5, 0.375)},
        {"ZBL00 slow N in Si 0.375", ratio(stop_heavy_zbl00, pair(7, 14.0f, 14), 0.5f, 1.0f),
         std::pow(0.5, 0.375)},
        {"ZBL00 slow Ar in Si 0.47", ratio(stop_heavy_zbl00, pair(18, 40.0f, 14), 0.5f, 1.0f),
         std::pow(0.5, 0.47)},
        {"ZBL00 slow N in Au 0.47", ratio(stop_heavy_zbl00, pair(7, 14.0f, 79), 0.5f, 1.0f),
         std::pow(0.5, 0.47)},
        {"ZBL00 slow Li in C 0.55", ratio(stop_heavy_zbl00, pair(3, 7.0f, 6), 0.5f, 1.0f),
         std::pow(0.5, 0.55)},
        {"ZBL00 slow Li in Au 0.55", ratio(stop_heavy_zbl00, pair(3, 7.0f, 79), 0.5f, 1.0f),
         std::pow(0.5, 0.55)},
        {"ZBL00 target correction x=20000 at 9999", heavy00_over(pair(3, 7.0f, 79), 20000.0f),
         corr_au_9999()},
        {"ZBL00 target correction x=50000 at 9999", heavy00_over(pair(3, 7.0f, 79), 50000.0f),
         corr_au_9999()},
        {"sn at eps=30: high-energy form", universal_nuclear_sn(30.0f), std::log(30.0) / 60.0},
    };
    for (const Row& r : rows) EXPECT_NEAR(r.value / r.expected, 1.0, 2e-6) << r.what;
    // Just below 30 the low-energy form applies: about 1 % above the high-energy one.
    EXPECT_GT(universal_nuclear_sn(29.999f), universal_nuclear_sn(30.0f) * 1.005f);
}

TEST_F(ZblTables, ThresholdsGiveZero) {
    const IonTarget p = pair(1, 1.0f, 14);
    const IonTarget he = pair(2, m_he4, 14);
    const IonTarget n = pair(7, 14.0f, 14);
    EXPECT_EQ(stop_proton_zbl00(p, 0.0f), 0.0f);
    EXPECT_EQ(stop_helium_zbl00(he, 1e-11f), 0.0f);
    EXPECT_EQ(stop_heavy_zbl00(n, 0.0f), 0.0f);
    EXPECT_EQ(stop_helium_zbl90(he, 0.0f), 0.0f);
    EXPECT_EQ(stop_heavy_zbl90(n, 0.0f), 0.0f);
    EXPECT_EQ(stop_proton_zbl90(p, 0.0f), 0.0f);
    // a7 <= 0 switches the ZBL1990 proton and heavy-ion rules off.
    float a[8] = {1, 0.1f, 1, 0.5f, 1000, 1, -1, 0.01f};
    IonTarget q = p;
    q.mcoeff = a;
    EXPECT_EQ(stop_proton_zbl90(q, 100.0f), 0.0f);
    IonTarget h = n;
    h.mcoeff = a;
    EXPECT_EQ(stop_heavy_zbl90(h, 1000.0f), 0.0f);
}

// Where the ZBL1990 formula has no value: S_high = a5 / Ep^a6 * ln(a7 / Ep + a8 Ep) is
// ln 0 = -inf when a7 = a8 = 0, and S_low S_high / (S_low + S_high) is then -inf / -inf. The
// proton and heavy-ion rules give 0 there (their a7 <= 0 test); the helium rule, which has no
// such test, gives no number at any energy. With a7 = 0 alone the logarithm is negative below
// Ep = 1 / a8 and the value is finite (a stopping file with such coefficients is not refused).
TEST_F(ZblTables, CoefficientsWhereTheFormulaHasNoValue) {
    const float* au = pscoef().block2[79] + 1;
    float zero78[8], zero7[8];
    for (int c = 0; c < 8; ++c) zero78[c] = zero7[c] = au[c];
    zero78[6] = zero78[7] = 0.0f;
    zero7[6] = 0.0f;
    IonTarget p = pair(1, m_proton, 79), he = pair(2, m_he4, 79), li = pair(3, 7.016f, 79);
    p.mcoeff = he.mcoeff = li.mcoeff = zero78;
    for (const float E : {10.0f, 400.0f, 2000.0f, 8000.0f}) {
        SCOPED_TRACE(E);
        EXPECT_TRUE(std::isnan(stop_helium_zbl90(he, E)));
        EXPECT_EQ(stop_proton_zbl90(p, E), 0.0f);
        EXPECT_EQ(stop_heavy_zbl90(li, E), 0.0f);
    }
    he.mcoeff = zero7;
    // Ep = E / m1 = 25 keV/u: a8 Ep = 0.32, ln 0.32 < 0; by hand in double precision.
    const double ep = 25.0, a8 = au[7];
    const double slow = au[0] * std::pow(ep, au[1]) + au[2] * std::pow(ep, au[3]);
    const double shigh = au[4] / std::pow(ep, au[5]) * std::log(a8 * ep);
    const double A = 0.2865 + 0.1266 * std::log(ep) - 0.001429 * std::pow(std::log(ep), 2) +
                     0.02402 * std::pow(std::log(ep), 3) - 0.01135 * std::pow(std::log(ep), 4) +
                     0.001475 * std::pow(std::log(ep), 5);
    const double want = 4.0 * (1.0 - std::exp(-A)) * slow * shigh / (slow + shigh);
    const float got = stop_helium_zbl90(he, 25.0f * m_he4);
    EXPECT_TRUE(std::isfinite(got));
    EXPECT_NEAR(got / want, 1.0, 1e-4);
}

// ---- Effective charge ----------------------------------------------------------------------

TEST_F(ZblTables, EffectiveCharge) {
    const float e = 1000.0f;
    EXPECT_EQ(effective_charge(pair(0, 1.0f, 14), 2, e, 0.7f), 0.0f);
    EXPECT_EQ(effective_charge(pair(1, 1.0f, 14), 2, e, 0.7f), 1.0f);

    // Helium: the ZBL fraction for models 1 and 2, the SRIM polynomial for model 4, zero for
    // models 3 and 5.
    const IonTarget he = pair(2, 4.0f, 14);
    const double b = std::log(250.0);
    const double a_zbl = 0.2865 + 0.1266 * b - 0.001429 * b * b + 0.02402 * std::pow(b, 3) -
                         0.01135 * std::pow(b, 4) + 0.001475 * std::pow(b, 5);
    const double a_srim = 0.575 + 0.262 * b - 0.469 * b * b + 0.377 * std::pow(b, 3) -
                          0.107 * std::pow(b, 4) - 0.00496 * std::pow(b, 5) +
                          0.00787 * std::pow(b, 6) - 0.00133 * std::pow(b, 7) +
                          0.0000714 * std::pow(b, 8);
    EXPECT_NEAR(effective_charge(he, 1, e, 0.0f), 1.0 - std::exp(-a_zbl), 1e-6);
    EXPECT_NEAR(effective_charge(he, 2, e, 0.0f), 1.0 - std::exp(-a_zbl), 1e-6);
    EXPECT_NEAR(effective_charge(he, 4, e, 0.0f), 1.0 - std::exp(-a_srim), 1e-6);
    EXPECT_EQ(effective_charge(he, 3, e, 0.5f), 0.0f);
    EXPECT_EQ(effective_charge(he, 5, e, 0.5f), 0.0f);
    // The helium fraction is the one the ZBL1990 helium stopping uses: S_He = 4 F S_p.
    const IonTarget he1 = pair(2, 1.0f, 14);
    EXPECT_NEAR(stop_helium_zbl90(he1, 250.0f) /
                    (4.0 * effective_charge(he1, 1, 250.0f, 0.0f) * stop_proton_zbl90(pair(1, 1.0f, 14), 250.0f)),
                1.0, 1e-5);

    // Heavy ions: zeta^2 of each form, as the heavy-ion stopping uses it; unchanged under 3 and 5.
    const IonTarget n = pair(7, 14.0f, 14);
    const float x = 1000.0f / 14.0f;
    const float z90 = zeta_zbl90(n, x), z00 = zeta_zbl00(n, x);
    EXPECT_FLOAT_EQ(effective_charge(n, 1, e, 0.0f), z90 * z90);
    EXPECT_FLOAT_EQ(effective_charge(n, 2, e, 0.0f), z00 * z00);
    EXPECT_FLOAT_EQ(effective_charge(n, 4, e, 0.0f), z00 * z00);
    EXPECT_EQ(effective_charge(n, 3, e, 0.25f), 0.25f);
    EXPECT_EQ(effective_charge(n, 5, e, 0.25f), 0.25f);
    EXPECT_EQ(effective_charge(n, 1, 0.0f, 0.25f), 0.25f);
    EXPECT_NE(z90, z00);
    // Not slow at 1000 keV in Si: S_heavy = (Z1 zeta)^2 S_p at the same x (ZBL1990).
    EXPECT_NEAR(stop_heavy_zbl90(n, e) / (49.0 * z90 * z90 * stop_proton_zbl90(pair(1, 1.0f, 14), x)),
                1.0, 1e-5);
    // Effective charge fractions lie in (0, 1] for a range of energies.
    for (float ee : {50.0f, 500.0f, 5000.0f, 50000.0f}) {
        const float f = effective_charge(n, 2, ee, 0.0f);
        EXPECT_GT(f, 0.0f);
        EXPECT_LT(f, 1.05f);
    }
}

// ---- Chu straggling correction coefficients ---------------------------------------------

TEST(ChuCoefficients, FillsTheWholeTable) {
    FArray<float, 2> chucoef;
    chucoef.allocate("chucoef", 4, 92);
    chucoef.fill(99.0f);
    fill_chu_coefficients(chucoef);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(chucoef(k, 1), 0.0f) << k;
    const float si[4] = {-0.5587f, -0.4981f, 0.7835f, -0.6195f};
    const float u[4] = {-0.4365f, -0.2982f, 1.608f, -0.608f};
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(chucoef(k, 14), si[k - 1]) << k;
        EXPECT_EQ(chucoef(k, 92), u[k - 1]) << k;
    }
    // Every row from helium on is a real correction: A1 < 0 < A3, both exponents negative.
    for (int z = 2; z <= 92; ++z) {
        EXPECT_LT(chucoef(1, z), 0.0f) << z;
        EXPECT_LT(chucoef(2, z), 0.0f) << z;
        EXPECT_GT(chucoef(3, z), 0.0f) << z;
        EXPECT_LT(chucoef(4, z), 0.0f) << z;
    }
    // Hydrogen's factor 1 / (1 + A1 E^A2 + A3 E^A4) is exactly 1 at any energy.
    for (float e : {0.1f, 1.0f, 10.0f}) {
        const float f = 1.0f / (1.0f + chucoef(1, 1) * std::pow(e, chucoef(2, 1)) +
                                chucoef(3, 1) * std::pow(e, chucoef(4, 1)));
        EXPECT_EQ(f, 1.0f);
    }
}

// ---- MSTAR --------------------------------------------------------------------------------
//
// The database is a small test file in the MSTAR layout (tests/fixtures/stopping/mstar): helium
// energies 1, 2, 3, 4 MeV; carbon with the values 1 2 1 2 (natural spline known by hand),
// silicon with the ZBL2000 helium stopping, neon, krypton and compounds 215 and 100 with test
// values.

namespace {

const std::string mstar_fixture = std::string(VYK_FIXTURES) + "/stopping/mstar/msdbs1.d";

class Mstar : public ::testing::Test {
protected:
    void SetUp() override {
        reset_mstar();
        mstar.database_file = mstar_fixture;
        load_real_tables();
    }
    void TearDown() override {
        reset_mstar();
        reset_scoef_tables();
        set_screen_stream(nullptr);
        if (!tmp_.empty()) std::filesystem::remove_all(tmp_);
    }
    // A database file with the given text in a scratch folder.
    std::string write_db(const std::string& name, const std::string& text) {
        if (tmp_.empty()) {
            tmp_ = std::filesystem::temp_directory_path() /
                   ("vyk_mstar_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                    "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
            std::filesystem::create_directories(tmp_);
        }
        const std::filesystem::path p = tmp_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::filesystem::path tmp_;
};

struct MstarResult {
    double stopping;
    int code;
    char mode;
};
MstarResult run_mstar(int target, char mode, int z1, double energy) {
    std::string comment;
    double s = -7.0;  // sentinel: unchanged on database and range failures
    int code = -1;
    mstar_stopping(target, mode, z1, energy, comment, s, code);
    return {s, code, mode};
}

}  // namespace

TEST_F(Mstar, HeliumIsTheSplineOfTheDatabaseInAnyMode) {
    // Natural spline through (1,1) (2,2) (3,1) (4,2): second derivatives 0, -4, 4, 0.
    struct Case { double ehe; double s; };
    const Case cases[] = {{1.0, 1.0}, {1.5, 1.75}, {2.0, 2.0}, {2.5, 1.5}, {3.5, 1.25}, {4.0, 2.0}};
    for (const Case& k : cases) {
        for (char mode : {'x', 'C', 'b', 'a', 'h'}) {
            const MstarResult r = run_mstar(6, mode, 2, k.ehe / 4.0);
            EXPECT_EQ(r.code, 0) << k.ehe << mode;
            EXPECT_NEAR(r.stopping, k.s, 1e-12) << k.ehe << mode;
        }
    }
    // The mode field: upper case lowered, automatic modes resolved for a solid.
    EXPECT_EQ(run_mstar(6, 'x', 2, 0.5).mode, 'x');
    EXPECT_EQ(run_mstar(6, 'C', 2, 0.5).mode, 'c');
    EXPECT_EQ(run_mstar(6, 'B', 2, 0.5).mode, 'd');
    EXPECT_EQ(run_mstar(6, 'a', 2, 0.5).mode, 'c');
    EXPECT_EQ(run_mstar(10, 'a', 2, 0.5).mode, 'g');
    EXPECT_EQ(run_mstar(10, 'b', 2, 0.5).mode, 'h');
    std::string comment;
    double s = 0.0;
    int code = 0;
    char mode = 'b';
    mstar_stopping(14, mode, 2, 0.5, comment, s, code);
    EXPECT_EQ(comment, pad_right_test("silicon: ZBL2000 helium stopping", 80));
}

TEST_F(Mstar, EnergyRangeAndProjectileChecks) {
    EXPECT_EQ(run_mstar(14, 'b', 3, 0.25).code, 0);  // helium energy on the first grid energy
    EXPECT_EQ(run_mstar(14, 'b', 3, 1.0).code, 0);   // and on the last
    for (double e : {0.2499, 1.0001, 0.0}) {
        const MstarResult r = run_mstar(14, 'b', 3, e);
        EXPECT_EQ(r.code, 30) << e;
        EXPECT_EQ(r.stopping, -7.0) << e;
    }
    struct Case { char mode; int z1; int code; };
    const Case cases[] = {{'c', 1, 2}, {'d', 19, 2}, {'b', 1, 2}, {'g', 0, 2},
                          {'x', 3, 1}, {'x', 18, 1}, {'x', 19, 2}, {'x', 1, 2}};
    for (const Case& k : cases) {
        const MstarResult r = run_mstar(14, k.mode, k.z1, 0.5);
        EXPECT_EQ(r.code, k.code) << k.mode << k.z1;
        EXPECT_EQ(r.stopping, -7.0) << k.mode << k.z1;
    }
}

TEST_F(Mstar, ModeChoiceAndFallbacks) {
    const double e = 0.5;  // MeV/u, helium energy 2 MeV on a grid point
    const double x = std::log10(e);
    auto ratio_of = [&](char mode, int z1, int target) {
        double r = 0.0;
        int code = -1;
        mstar_compute(mode, z1, target, e, r, code);
        EXPECT_EQ(code, 0) << mode << z1 << target;
        return r;
    };
    const double she_si = 1.042419;
    // Silicon (c = 14): mode d, the solid correction of the 11-18 group.
    {
        const MstarResult r = run_mstar(14, 'b', 3, e);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.mode, 'd');
        EXPECT_NEAR(r.stopping, 0.25 * ratio_of('d', 3, 14) * she_si * 9.0, 1e-12);
        const double d = (x + 1.5906109) / 0.41741941;
        EXPECT_NEAR(ratio_of('d', 3, 14) / ratio_of('c', 3, 14),
                    1.003491232 - 0.11423452 / (1.0 + d * d), 1e-12);
    }
    // Neon, a gas: mode h for lithium; z1 = 12..15 have no h parameters, so mode g.
    {
        const MstarResult r = run_mstar(10, 'b', 3, e);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.mode, 'h');
        EXPECT_NEAR(r.stopping, 0.25 * ratio_of('h', 3, 10) * 0.40 * 9.0, 1e-12);
        for (int z1 = 12; z1 <= 15; ++z1) {
            const MstarResult g = run_mstar(10, 'b', z1, e);
            EXPECT_EQ(g.code, 0) << z1;
            EXPECT_EQ(g.mode, 'g') << z1;
            EXPECT_NEAR(g.stopping, 0.25 * ratio_of('g', z1, 10) * 0.40 * z1 * z1, 1e-12) << z1;
        }
        double r0 = 0.0;
        int code = 0;
        mstar_compute('h', 12, 10, e, r0, code);
        EXPECT_EQ(code, 4);
        EXPECT_EQ(r0, 0.0);
    }
    // Krypton (a gas, c = 36): lithium takes the h table.
    EXPECT_EQ(run_mstar(36, 'b', 3, e).mode, 'h');
    EXPECT_EQ(run_mstar(36, 'b', 3, e).code, 0);
    // Compound 215 (Z2 35.808853, c = 36) is a solid; mode d has no correction for c = 36
    // (code 4), so mode c is taken.
    {
        double r0 = 0.0;
        int code = 0;
        mstar_compute('d', 3, 215, e, r0, code);
        EXPECT_EQ(code, 4);
        const MstarResult r = run_mstar(215, 'b', 3, e);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.mode, 'c');
        EXPECT_NEAR(r.stopping, 0.25 * ratio_of('c', 3, 215) * 0.50 * 9.0, 1e-12);
        // The explicit mode d has no fallback: code 4 and the helium stopping.
        const MstarResult d = run_mstar(215, 'd', 3, e);
        EXPECT_EQ(d.code, 4);
        EXPECT_EQ(d.stopping, 0.50);
    }
    // Compound 100 is in the database but not in the compound table; 99 is in the table only.
    EXPECT_EQ(run_mstar(100, 'b', 3, e).code, 40);
    EXPECT_EQ(run_mstar(100, 'b', 2, e).code, 0);
    EXPECT_EQ(run_mstar(99, 'b', 3, e).code, 18);
    double z2 = 0.0;
    int code = 0;
    MSID2Z(215, z2, code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(z2, double(35.808853f));
    MSID2Z(906, z2, code);
    EXPECT_EQ(z2, 6.0);
    MSID2Z(100, z2, code);
    EXPECT_EQ(code, 40);
}

// At 10 MeV/u (v = 20 Bohr velocities) lithium and carbon are stripped as helium is, so the ratio
// of their stopping to helium's at equal velocity, per Z1^2/4, is 1 (the fits' upper limit is
// 1.01): within 1.5 %. Heavier ions keep electrons at that speed (Ne about 1.3 %, Ar about 5 %
// of their charge), so the ratio falls with Z1.
TEST_F(Mstar, RatioIsOneForFastLightIons) {
    auto ratio = [](char mode, int z1) {
        double r = 0.0;
        int code = -1;
        mstar_compute(mode, z1, 14, 10.0, r, code);
        EXPECT_EQ(code, 0);
        return r;
    };
    for (char mode : {'c', 'g'}) {
        for (int z1 : {3, 6}) EXPECT_NEAR(ratio(mode, z1), 1.0, 0.015) << z1 << mode;
        EXPECT_GT(ratio(mode, 6), ratio(mode, 10));
        EXPECT_GT(ratio(mode, 10), ratio(mode, 18));
        EXPECT_GT(ratio(mode, 18), 0.75);
    }
}

// Lithium in silicon, with the helium stopping of the database equal to ZBL2000 helium: MSTAR
// and ZBL2000 use different effective-charge fits, which agree here within 6 % (a physics check
// of the ratio formulas, not of either code).
TEST_F(Mstar, TablePointAgreesWithZblAndFallsBack) {
    const Pscoef& ps = pscoef();
    const float rho = ps.block1[14][4], atrho = ps.block1[14][5];
    int model = 3;
    // Helium: the database value in the program's units is the ZBL2000 helium value itself.
    IonTarget he = pair(2, 4.0f, 14);
    for (float e : {1000.0f, 2000.0f, 3000.0f, 4000.0f})
        EXPECT_NEAR(mstar_table_point(he, rho, atrho, e, model) / stop_helium_zbl00(he, e), 1.0, 1e-5) << e;
    EXPECT_EQ(model, 3);
    IonTarget li = pair(3, 7.016f, 14);
    for (float e : {1750.0f, 3500.0f, 5250.0f, 7000.0f}) {
        IonTarget li7 = li;
        li7.m1 = 7.0f;  // MSTAR works with the whole mass number
        EXPECT_NEAR(mstar_table_point(li, rho, atrho, e, model) / stop_heavy_zbl00(li7, e), 1.0, 0.06) << e;
    }
    EXPECT_EQ(model, 3);

    std::ostringstream out;
    set_screen_stream(&out);
    EXPECT_EQ(mstar_table_point(li, rho, atrho, 100.0f, model), stop_heavy_zbl00(li, 100.0f));
    EXPECT_EQ(model, 2);
    // A point prints nothing: its table prints the fallback once for the element.
    EXPECT_EQ(out.str(), "");
    model = 3;
    IonTarget au = pair(3, 7.016f, 79);  // gold is not in the database
    EXPECT_EQ(mstar_table_point(au, 19.3f, 5.9f, 3500.0f, model), stop_heavy_zbl00(au, 3500.0f));
    EXPECT_EQ(model, 2);
    IonTarget p = pair(1, 1.008f, 14);  // protons are outside MSTAR
    model = 3;
    EXPECT_EQ(mstar_table_point(p, rho, atrho, 1000.0f, model), stop_proton_zbl00(p, 1000.0f));
    EXPECT_EQ(model, 2);
}

TEST_F(Mstar, DatabaseLayoutRules) {
    const std::string grid = "1.0\n2.0\n3.0\n4.0\n";
    const std::string si = " 14 'Si'\n1.1\n1.0\n0.9\n0.8\n";
    std::string many;
    for (int t = 1; t <= 101; ++t) many += std::to_string(t + 200) + " 'x'\n1.1\n1.0\n0.9\n0.8\n";
    std::string long_grid;
    for (int i = 1; i <= 501; ++i) long_grid += std::to_string(i) + ".0\n";
    const std::string wide = "5.0" + std::string(130, ' ') + "'beyond column 120'\n";
    struct Case { const char* what; std::string text; int code; };
    const Case cases[] = {
        {"valid", grid + si, 0},
        {"comments, blanks and tabs", "# head\n\n  \t\n" + grid + "\t# note 2.0 'x'\n" + si, 0},
        {"remark with a second decimal point", "1.5 # at 1.5 MeV\n2.0\n3.0\n4.0\n" + si, 15},
        {"number without a decimal point", grid + " 14 'Si'\n1.1\n15\n0.9\n0.8\n", 15},
        {"header before the grid", si + grid, 15},
        {"target short before the next header", grid + " 14 'Si'\n1.1\n1.0\n0.9\n 6 'C'\n1.0\n1.0\n1.0\n1.0\n", 15},
        {"target short at the end", grid + " 14 'Si'\n1.1\n1.0\n0.9\n", 15},
        {"target long", grid + " 14 'Si'\n1.1\n1.0\n0.9\n0.8\n0.7\n", 15},
        {"zero value", grid + " 14 'Si'\n1.1\n0.0\n0.9\n0.8\n", 15},
        {"negative value", grid + " 14 'Si'\n1.1\n-1.0\n0.9\n0.8\n", 15},
        {"target number 0", grid + " 0 'Si'\n1.1\n1.0\n0.9\n0.8\n", 15},
        {"negative target number", grid + " -3 'Si'\n1.1\n1.0\n0.9\n0.8\n", 15},
        {"grid of three", "1.0\n2.0\n3.0\n 14 'Si'\n1.1\n1.0\n0.9\n", 15},
        {"grid not increasing", "1.0\n2.0\n2.0\n4.0\n" + si, 15},
        {"no target", grid, 15},
        {"one apostrophe", grid + " 14 'Si\n1.1\n1.0\n0.9\n0.8\n", 15},
        {"unreadable number", grid + " 14 'Si'\n1.1\nab.c\n0.9\n0.8\n", 12},
        {"unreadable target number", grid + " ab 'Si'\n1.1\n1.0\n0.9\n0.8\n", 12},
        {"real target number", grid + " 14.0 'Si'\n1.1\n1.0\n0.9\n0.8\n", 12},
        {"101 targets", grid + many, 13},
        {"501 energies", long_grid + " 14 'Si'\n", 14},
        {"apostrophes beyond column 120 are not seen", grid.substr(0, 12) + wide + si, 0},
    };
    for (const Case& k : cases) {
        reset_mstar();
        mstar.database_file = write_db("db", k.text);
        std::string comment;
        std::vector<double> x, y;
        int n = 0, code = -1;
        MSRDB1(14, comment, x, y, n, code);
        EXPECT_EQ(code, k.code) << k.what;
        EXPECT_EQ(mstar.loaded, k.code == 0) << k.what;
    }
}

TEST_F(Mstar, FailedLoadIsRetriedAndTheDatabaseKept) {
    mstar.database_file = write_db("db", "1.0\n2.0\n");
    EXPECT_EQ(run_mstar(14, 'b', 3, 0.5).code, 15);
    mstar.database_file = "/nonexistent/msdbs1.d";
    EXPECT_EQ(run_mstar(14, 'b', 3, 0.5).code, 11);
    mstar.database_file = mstar_fixture;
    EXPECT_EQ(run_mstar(14, 'b', 3, 0.5).code, 0);
    // Loaded once for the run: a later change of the file is not seen.
    mstar.database_file = "/nonexistent/msdbs1.d";
    EXPECT_EQ(run_mstar(6, 'b', 2, 0.5).code, 0);
    EXPECT_EQ(run_mstar(6, 'b', 2, 0.5).stopping, 2.0);
    std::string comment;
    std::vector<double> x, y;
    int n = 0, code = -1;
    MSRDB1(14, comment, x, y, n, code);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(x[1], 1.0);
    EXPECT_EQ(x[4], 4.0);
    EXPECT_EQ(y[2], 1.042419);
    MSRDB1(79, comment, x, y, n, code);
    EXPECT_EQ(code, 18);
}

TEST(MstarErrorText, TextsArePaddedTo80) {
    struct Case { int code; const char* text; };
    const Case cases[] = {{0, "NO ERROR"},
                          {11, "MSRDB1 : DATABASE FILE OPEN ERROR"},
                          {15, "MSRDB1 : DATABASE FILE HAS BEEN CORRUPTED"},
                          {16, "MSRDB1 : DATABASE FILE CloSE ERROR"},
                          {30, "MSSEAL : ENERGY OUTSIDE SUPPORTED RANGE"},
                          {4, "MSTAR1 : SPECIAL MODE D OR H NOT SUPPORTED"},
                          {40, "MSID2Z : TARGET ID NOT IN ID TABLE"},
                          {99, "UNKNOWN ERROR"},
                          {-1, "UNKNOWN ERROR"}};
    for (const Case& k : cases) {
        std::string t;
        mstar_error_text(k.code, t);
        EXPECT_EQ(t.size(), 80u);
        EXPECT_EQ(t, pad_right_test(k.text, 80)) << k.code;
    }
}
