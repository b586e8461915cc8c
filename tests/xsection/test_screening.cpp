// Screening corrections on the cross-section grid: the analytic options against their closed
// forms, the potential options against the scattering integral, and the cache files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "xsec_model_fixture.hpp"
#include "xsection/rutherford.hpp"
#include "xsection/screening.hpp"
#include "xsection/screening_integral.hpp"
#include "support/damaged_lines.hpp"
#include "util/value_check.hpp"

namespace {

using namespace vyk;
namespace fs = std::filesystem;

constexpr double pi = 3.14159265358979323846;
constexpr double deg = pi / 180.0;
constexpr float m_he = 4.0026f, m_au = 196.9666f, m_si = 28.0855f;

class Screening : public vyk::testing::XsecModel {
protected:
    // RBS geometry of He at theta degrees, grid step so that icross steps reach top keV.
    void rbs_geometry(double theta_deg, float top, char option) {
        set_beam(1, "He", 2, m_he);
        model.kind.flag_rbs(1) = true;
        model.geo.exp_par(ExpPar::theta, 1) = float(theta_deg * deg);
        model.stop.scross(1) = top / float(dimension_counts.icross);
        model.text.screening_option(1) = std::string(1, option);
    }
    void one_layer(std::initializer_list<float> amounts) {
        model.lay.nlayers(1) = 1;
        model.lay.thick(1, 1) = 1000.0f;
        int k = 1;
        for (float a : amounts) model.lay.amnt(k++, 1, 1) = a;
    }
    int count(const std::string& what) const {
        int n = 0;
        const std::string s = screen();
        for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
        return n;
    }
};

TEST_F(Screening, Labels) {
    EXPECT_EQ(screening_label('n'), "No screening");
    EXPECT_EQ(screening_label('a'), "Andersen screening");
    EXPECT_EQ(screening_label('e'), "l'Ecuyer screening");
    EXPECT_EQ(screening_label('b'), "Bohr potential screening");
    EXPECT_EQ(screening_label('l'), "Lenz-Jensen potential screening");
    EXPECT_EQ(screening_label('m'), "Moliere potential screening");
    EXPECT_EQ(screening_label('u'), "Universal potential screening");
}

TEST_F(Screening, AngleCodes) {
    const struct {
        double d;
        int code;
    } cases[] = {{1.23, 12}, {1.25, 13}, {3.33, 34}, {7.3, 75}, {12.2, 120},
                 {165.0, 1650}, {170.4, 1700}, {180.0, 1800}};
    for (const auto& c : cases) EXPECT_EQ(screening_angle_code(float(c.d * deg)), c.code) << c.d;
}

TEST_F(Screening, AndersenOnTheGrid) {
    make_sample(1, 1, 100);
    set_element(1, "Au", 79, m_au);
    rbs_geometry(165.0, 4000.0f, 'a');
    const double th = 165.0 * deg;
    const double thcm = th + std::asin(m_he / m_au * std::sin(th));
    secondary_arrays.sith2_cm(1, 1) = float(std::sin(thcm / 2));
    calc_screening(1);
    EXPECT_EQ(secondary_arrays.screenin(1, 0, 1), 1.0f);
    // Grid point 50 is 2000 keV: the published Andersen factor 0.98266 for 2 MeV He on Au at
    // 165 degrees.
    EXPECT_NEAR(secondary_arrays.screenin(1, 50, 1), 0.98266, 1e-5);
    for (int r = 1; r <= 100; ++r) {
        const double ecm = r * 40.0 * m_au / (m_he + m_au);
        const double v1 = 48.73 * 2 * 79 * std::sqrt(std::pow(2.0, 2.0 / 3) + std::pow(79.0, 2.0 / 3));
        const double x = v1 / (1000 * ecm);
        const double s = std::sin(thcm / 2);
        const double want = std::pow(1 + x / 2, 2) / std::pow(1 + x + std::pow(x / (2 * s), 2), 2);
        EXPECT_NEAR(secondary_arrays.screenin(1, r, 1), want, 3e-6) << r;
    }
    // sin(theta_cm/2) = 0: the points keep what they held.
    secondary_arrays.sith2_cm(1, 1) = 0.0f;
    for (int r = 1; r <= 100; ++r) secondary_arrays.screenin(1, r, 1) = 0.5f;
    calc_screening(1);
    EXPECT_EQ(secondary_arrays.screenin(1, 0, 1), 1.0f);
    EXPECT_EQ(secondary_arrays.screenin(1, 7, 1), 0.5f);
}

TEST_F(Screening, LecuyerOnTheGrid) {
    make_sample(1, 1, 100);
    set_element(1, "Au", 79, m_au);
    rbs_geometry(165.0, 1000.0f, 'e');
    calc_screening(1);
    EXPECT_EQ(secondary_arrays.screenin(1, 0, 1), 1.0f);
    const double h = 10.0 / (m_he / m_au + 1.0);
    for (int r : {1, 2, 10, 50, 100}) {
        const double want = std::max(0.0, 1.0 - 0.049 * 2 * std::pow(79.0, 4.0 / 3.0) / (r * h));
        EXPECT_NEAR(secondary_arrays.screenin(1, r, 1), want, 3e-6) << r;
    }
    // Low energies: the formula would go negative.
    EXPECT_EQ(secondary_arrays.screenin(1, 1, 1), 0.0f);
}

TEST_F(Screening, UniversalPotentialWithCache) {
    vyk::testing::ScratchFolder data;
    make_sample(1, 1, 100);
    data_paths.data_path = data.path().string();
    set_element(1, "Au", 79, m_au);
    rbs_geometry(165.0, 2100.0f, 'u');
    one_layer({1.0f});
    calc_screening(1);
    // Grid top 2100 keV: energy range code p (tables up to 3276.8 keV), angle code 1650.
    const std::string cache = data.file("scr/HeAuAup1650u.scn");
    ASSERT_TRUE(fs::exists(cache));
    EXPECT_EQ(count(" Calculating potential u screening for He/Au(Au) at 1650/10 "), 1);
    EXPECT_EQ(secondary_arrays.screenin(1, 0, 1), 0.0f);
    EXPECT_FLOAT_EQ(model.lay.eamnt(1, 1), 1.0f);
    // At 2 MeV (grid point 2000/21): close to the integral itself and to Andersen.
    const int l = 100;  // 2100 keV
    const float direct = screening_integral_ratio(2, m_he, 79, m_au, 1.0f, 2100.0f,
                                                  float(165 * deg), 'u').ratio;
    EXPECT_NEAR(secondary_arrays.screenin(1, l, 1), direct, 1e-3);
    const double ecm = 2100.0 * m_au / (m_he + m_au);
    const double thcm = 165 * deg + std::asin(m_he / m_au * std::sin(165 * deg));
    EXPECT_NEAR(secondary_arrays.screenin(1, l, 1) /
                    andersen_factor(2, 79, float(ecm), float(std::sin(thcm / 2))),
                1.0, 0.01);
    // The cache: its count line, 250 values, the key it was made for and the check of them.
    std::string written;
    {
        std::ifstream in(cache);
        int lines = 0;
        for (std::string s; std::getline(in, s);) {
            ++lines;
            if (lines == 252) {
                EXPECT_EQ(s, "HeAuAup1650u");
            }
            if (lines == 253) {
                EXPECT_TRUE(recorded_check(s)) << s;
            }
        }
        EXPECT_EQ(lines, 253);
        in.clear();
        in.seekg(0);
        written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A second call reads the cache and gives the same factors.
    const float before = secondary_arrays.screenin(1, 60, 1);
    screen_.str("");
    calc_screening(1);
    EXPECT_EQ(count("Calculating"), 0);
    EXPECT_EQ(secondary_arrays.screenin(1, 60, 1), before);
    // A cache that is not what it was made for, or holds a value that no screening ratio can
    // be, is computed and written again: the screen and the log name the line and the reason.
    const std::string place = " File " + cache + ", line ";
    const auto with_line = [&](int n, const std::string& text) {
        std::string s;
        int at = 1;
        for (std::size_t p = 0; p < written.size(); ++at) {
            const std::size_t e = written.find('\n', p);
            s += (at == n ? text : written.substr(p, e - p)) + "\n";
            p = e + 1;
        }
        return s;
    };
    const struct {
        const char* what;
        std::string text;
        std::string message;
    } cases[] = {
        {"another count", "100\n0.5\n", place + "1 (100): the table holds 100 values where 250 are computed"},
        {"too few values", "250\n0.5\n0.6\n", " File " + cache + ": the screening cache ends after line 3, before its value 3"},
        {"a first line that is no number", "x\n", place + "1 (x): the count of the table's values cannot be read"},
        {"a value of -5", with_line(61, "-5"), place + "61 (-5): screening ratio -5 cannot be used (it must be a finite number from 0 to 2)"},
        {"a value of 1e30", with_line(100, "1e30"), place + "100 (1e30): screening ratio 1e+30 cannot be used (it must be a finite number from 0 to 2)"},
        {"a value of NaN", with_line(2, "NaN"), place + "2 (NaN): screening ratio nan cannot be used (it must be a finite number from 0 to 2)"},
        {"text for a value", with_line(7, "0.9x"), place + "7 (0.9x): the line holds no value of the table (one number a line)"},
        {"two values on a line", with_line(7, "0.9 0.9"), place + "7 (0.9 0.9): the line holds no value of the table (one number a line)"},
        {"the table of another key", with_line(252, "HeAuSip1650u"), place + "252 (HeAuSip1650u): the table was made for HeAuSip1650u, not for HeAuAup1650u"},
        {"no key (a table of before)", written.substr(0, written.rfind("HeAu")), " File " + cache + ": the screening cache ends after line 251, before its key line (what the table was made for)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(cache) << c.text;
        screen_.str("");
        log_.str("");
        calc_screening(1);
        EXPECT_EQ(count("Calculating potential u"), 1);
        EXPECT_NE(screen().find(c.message + "; the screening table is computed again\n"), std::string::npos)
            << screen();
        EXPECT_NE(log_.str().find(c.message), std::string::npos) << log_.str();
        EXPECT_EQ(secondary_arrays.screenin(1, 60, 1), before);
        std::ifstream in(cache);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), written);
    }
    // A table of the right key and values in their domain, with the check of its lines, is
    // used as it stands.
    {
        std::ofstream out(cache);
        ValueCheck check;
        auto put = [&](const std::string& l) {
            out << l << "\n";
            check.add(l);
        };
        put("250");
        for (int i = 0; i < 250; ++i) put("0.5");
        put("HeAuAup1650u");
        out << check.line() << "\n";
    }
    screen_.str("");
    calc_screening(1);
    EXPECT_EQ(count("Calculating potential u"), 0);
    EXPECT_NEAR(secondary_arrays.screenin(1, 60, 1), 0.5, 1e-6);
}

// A cache whose values no longer match the check it records (a digit changed in place, two
// value lines exchanged, the key line's check of another table), or one written before caches
// recorded a check, is computed again and said; the factors are those of a run without a cache,
// and the file is written anew.
TEST_F(Screening, CacheThatFailsItsCheckIsComputedAgain) {
    vyk::testing::ScratchFolder data;
    make_sample(1, 1, 100);
    data_paths.data_path = data.path().string();
    set_element(1, "Au", 79, m_au);
    rbs_geometry(165.0, 2100.0f, 'u');
    one_layer({1.0f});
    calc_screening(1);
    const std::string cache = data.file("scr/HeAuAup1650u.scn");
    std::vector<float> fresh;
    for (int l = 0; l <= 100; ++l) fresh.push_back(secondary_arrays.screenin(1, l, 1));
    std::vector<std::string> lines;
    {
        std::ifstream in(cache);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    ASSERT_EQ(lines.size(), 253u);
    // A digit of value 60 (line 61) changed, the value still a screening ratio.
    std::vector<std::string> digit = lines;
    digit[60] = vyk::testing::with_last_digit_changed(digit[60]);
    ASSERT_NE(digit[60], lines[60]);
    std::vector<std::string> swapped = lines;
    std::swap(swapped[40], swapped[80]);
    ASSERT_NE(swapped[40], swapped[80]);
    std::vector<std::string> unchecked(lines.begin(), lines.end() - 1);
    const std::string mismatch = "the table's values do not match their check";
    const struct {
        const char* what;
        std::vector<std::string> file;
        std::string said;
    } cases[] = {
        {"a digit changed", digit, mismatch},
        {"two value lines exchanged", swapped, mismatch},
        {"no check (a file of an earlier version)", unchecked, "records no check of its values"},
        {"a line after the check", [&] {
             std::vector<std::string> v = lines;
             v.push_back("0.5");
             return v;
         }(), "the line follows the check"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::ofstream out(cache);
            for (const std::string& l : c.file) out << l << "\n";
        }
        for (int l = 0; l <= 100; ++l) secondary_arrays.screenin(1, l, 1) = -1.0f;
        screen_.str("");
        log_.str("");
        calc_screening(1);
        EXPECT_EQ(count("Calculating potential u"), 1) << screen();
        EXPECT_NE(screen().find(" File " + cache), std::string::npos) << screen();
        EXPECT_NE(screen().find(c.said), std::string::npos) << screen();
        EXPECT_NE(screen().find("; the screening table is computed again"), std::string::npos) << screen();
        EXPECT_NE(log_.str().find(c.said), std::string::npos) << log_.str();
        for (int l = 0; l <= 100; ++l) EXPECT_EQ(secondary_arrays.screenin(1, l, 1), fresh[std::size_t(l)]) << l;
        std::vector<std::string> again;
        std::ifstream in(cache);
        for (std::string l; std::getline(in, l);) again.push_back(l);
        EXPECT_EQ(again, lines);
    }
}

TEST_F(Screening, BohrIsTheSameInEveryMatrix) {
    // For "b" the matrix only weights the same ratio: a two-element sample gives the factor
    // of one element alone, the weights summing to 1.
    vyk::testing::ScratchFolder data;
    make_sample(1, 2, 50);
    data_paths.data_path = data.path().string();
    set_element(1, "Au", 79, m_au);
    set_element(2, "Si", 14, m_si);
    rbs_geometry(170.0, 3000.0f, 'b');
    model.lay.nlayers(1) = 2;
    model.lay.thick(1, 1) = 400.0f;
    model.lay.thick(2, 1) = 10000.0f;
    model.lay.amnt(1, 1, 1) = 1.0f;
    model.lay.amnt(2, 2, 1) = 1.0f;
    calc_screening(1);
    // Weights: sqrt(400) for layer 1, 10000^(1/4) for the last layer.
    EXPECT_NEAR(model.lay.eamnt(1, 1), 20.0 / 30.0, 1e-6);
    EXPECT_NEAR(model.lay.eamnt(2, 1), 10.0 / 30.0, 1e-6);
    EXPECT_TRUE(fs::exists(data.file("scr/HeAuAup1700b.scn")));
    EXPECT_TRUE(fs::exists(data.file("scr/HeAuSip1700b.scn")));
    const float two = secondary_arrays.screenin(1, 40, 1);
    // The structure is not changed.
    EXPECT_EQ(model.lay.thick(1, 1), 400.0f);
    EXPECT_EQ(model.lay.amnt(2, 2, 1), 1.0f);
    model.lay.amnt(2, 2, 1) = 0.0f;  // Au alone
    calc_screening(1);
    EXPECT_NEAR(secondary_arrays.screenin(1, 40, 1), two, 1e-5);
    // No amounts at all: the element is taken as its own medium.
    model.lay.amnt(1, 1, 1) = 0.0f;
    calc_screening(2);
    EXPECT_EQ(model.lay.eamnt(2, 1), 1.0f);
    EXPECT_EQ(model.lay.eamnt(1, 1), 0.0f);
    EXPECT_GT(secondary_arrays.screenin(2, 40, 1), 0.9f);
}

TEST_F(Screening, BlankDataPathUsesTheWorkingFolder) {
    vyk::testing::ScratchFolder work(true);
    make_sample(1, 1, 20);
    set_element(1, "Si", 14, m_si);
    rbs_geometry(180.0, 1000.0f, 'm');
    one_layer({1.0f});
    calc_screening(1);
    // 180 degrees: code 1800; calculated just below pi, in the first impact-parameter
    // interval, where the finite difference of the deflection is least accurate (about 2 %).
    EXPECT_TRUE(fs::exists(work.file("scr/HeSiSio1800m.scn")));
    for (int l = 1; l <= 20; ++l) {
        EXPECT_GT(secondary_arrays.screenin(1, l, 1), 0.8f);
        EXPECT_LT(secondary_arrays.screenin(1, l, 1), 1.03f);
    }
}

TEST_F(Screening, UncoveredAnglesGiveOneWithAWarning) {
    // A data folder name so long that the cache is bypassed: the integral is evaluated on the
    // grid itself (icross + 1 energies).
    vyk::testing::ScratchFolder data;
    make_sample(1, 1, 20);
    data_paths.data_path = data.file(std::string(121, 'd'));
    set_element(1, "Au", 79, m_au);
    rbs_geometry(1.0, 40.0f, 'l');
    one_layer({1.0f});
    calc_screening(1);
    EXPECT_EQ(count(" Calculating potential l screening for He/Au(Au with screen_cross_ratio"), 1);
    EXPECT_FALSE(fs::exists(data.file(std::string(121, 'd') + "/scr/HeAuAuk0010l.scn")));
    EXPECT_EQ(count(" Warning: the screening integral for He/Au(Au) does not reach 1.00 deg"), 1);
    EXPECT_NE(log_.str().find(" Warning: the screening integral"), std::string::npos);
    // Energy 0 gives 0; low energies are not covered: 1 there.
    EXPECT_EQ(secondary_arrays.screenin(1, 0, 1), 0.0f);
    EXPECT_EQ(secondary_arrays.screenin(1, 1, 1), 1.0f);
    EXPECT_EQ(secondary_arrays.screen_cross_ratio(1), 1.0f);
}

TEST_F(Screening, ErdaRecoilAngle) {
    // The recoil angle phi is turned into the angle of the scattered ion.
    vyk::testing::ScratchFolder data;
    make_sample(1, 1, 10);
    data_paths.data_path = data.path().string();
    set_element(1, "H", 1, 1.00794f);
    set_beam(1, "He", 2, m_he);
    model.kind.flag_erda(1) = true;
    model.geo.exp_par(ExpPar::theta, 1) = float(30 * deg);
    model.stop.scross(1) = 200.0f;
    model.text.screening_option(1) = "u";
    one_layer({1.0f});
    calc_screening(1);
    const double phi = 30 * deg;
    const double th = std::fabs(std::atan(std::sin(2 * phi) / (m_he / 1.00794 - std::cos(2 * phi))));
    const int code = screening_angle_code(float(th));
    EXPECT_EQ(code, 140);  // 14.0 degrees
    EXPECT_TRUE(fs::exists(data.file("scr/HeHHp0140u.scn")));
}

}  // namespace
