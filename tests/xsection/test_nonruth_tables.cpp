// Sorting, separation of equal energies and the unit conversions of cross-section tables,
// against closed-form frame transformations and the textbook Rutherford cross section.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "util/messages.hpp"
#include "xsection/nonruth_tables.hpp"
#include "xsection/rutherford.hpp"

namespace {

namespace fs = std::filesystem;
constexpr double pi = 3.14159265358979323846;
constexpr double deg = pi / 180.0;
constexpr double e2_kev_cm = 1.439964547e-10;
const std::string ref_dir = std::string(VYK_REFERENCE_DATA) + "/xsection/";

class NonruthTables : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("vyk_nrt_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        vyk::set_screen_stream(&screen_);
        vyk::set_log_stream(&log_);
        x_.assign(5001, 0.0f);
        y_.assign(5001, 0.0f);
        change_.assign(5000, 0);
        t_.xnr = x_.data();
        t_.ynr = y_.data();
        t_.change_sigma_function = change_.data();
    }
    void TearDown() override {
        vyk::set_screen_stream(nullptr);
        vyk::set_log_stream(nullptr);
        fs::remove_all(dir_);
    }
    void set_points(const std::vector<float>& x, const std::vector<float>& y) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            x_[i + 1] = x[i];
            y_[i + 1] = y[i];
        }
        t_.nr_npoints = int(x.size());
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string p = (dir_ / name).string();
        std::ofstream(p) << text;
        return p;
    }
    vyk::XsecFileContext ctx(const std::string& p) {
        vyk::XsecFileContext c;
        c.file_name = p;
        c.geo_file = "t.geo";
        c.icross = 2000;
        return c;
    }
    int count(const std::string& what) const {
        int k = 0;
        const std::string s = screen_.str();
        for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++k;
        return k;
    }

    fs::path dir_;
    std::ostringstream screen_, log_;
    std::vector<float> x_, y_;
    std::vector<int> change_;
    vyk::XsecTable t_;
};

TEST_F(NonruthTables, SortFollowsEnergies) {
    set_points({3000, 1000, 2000, 500}, {3, 1, 2, 0.5});
    vyk::sort_table_by_energy(t_);
    const float want_x[] = {500, 1000, 2000, 3000};
    const float want_y[] = {0.5, 1, 2, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(x_[i + 1], want_x[i]);
        EXPECT_EQ(y_[i + 1], want_y[i]);
    }
}

TEST_F(NonruthTables, SeparationOfEqualEnergies) {
    set_points({1000, 1000, 1000, 2000}, {1, 2, 3, 4});
    vyk::separate_equal_energies(t_, "dup.dat");
    EXPECT_FLOAT_EQ(x_[1], 999.999f);
    EXPECT_FLOAT_EQ(x_[2], 1000.0f);
    EXPECT_FLOAT_EQ(x_[3], 1000.001f);
    EXPECT_FLOAT_EQ(x_[4], 2000.0f);
    EXPECT_FLOAT_EQ(y_[2], 2.0f);  // values stay
    EXPECT_EQ(count(" Sorted file dup.dat"), 1) << screen_.str();
    EXPECT_NE(log_.str().find(" Sorted file dup.dat" + std::string(33, ' ')), std::string::npos);

    screen_.str("");
    set_points({1000, 3000, 3000}, {1, 2, 3});
    vyk::separate_equal_energies(t_, "end.dat");
    EXPECT_FLOAT_EQ(x_[2], 3000.0f);
    EXPECT_FLOAT_EQ(x_[3], 3000.003f);
    EXPECT_EQ(count(" Sorted file "), 1);

    // No equal energies: silent.
    screen_.str("");
    set_points({1, 2, 3}, {1, 1, 1});
    vyk::separate_equal_energies(t_, "ok.dat");
    EXPECT_EQ(screen_.str(), "");
}

// A point that stands twice in a row (a repeated line) is taken once, so that the table is the
// one without the repeat; a point of the same energy with another value is a step and stays
// for the separation of equal energies.
TEST_F(NonruthTables, ARepeatedPointIsTakenOnceAndAStepStays) {
    struct Case {
        const char* what;
        std::vector<float> x, y;            // sorted points
        std::vector<float> want_x, want_y;  // after the repeats are dropped
        int said;                           // lines said on the screen
    };
    const Case cases[] = {
        {"no repeat", {1000, 2000}, {1, 2}, {1000, 2000}, {1, 2}, 0},
        {"a repeated line", {3036, 3037, 3037, 3038}, {16.718f, 18.665f, 18.665f, 19.704f},
         {3036, 3037, 3038}, {16.718f, 18.665f, 19.704f}, 1},
        {"a line three times", {1000, 1000, 1000}, {5, 5, 5}, {1000}, {5}, 2},
        {"the last line repeated", {1000, 2000, 2000}, {1, 2, 2}, {1000, 2000}, {1, 2}, 1},
        {"a step", {1000, 2000, 2000, 3000}, {1, 2, 4, 4}, {1000, 2000, 2000, 3000}, {1, 2, 4, 4}, 0},
        {"a value repeated at other energies", {1000, 2000, 3000}, {1, 1, 1}, {1000, 2000, 3000}, {1, 1, 1}, 0},
        {"a repeat of energy 0", {0, 0, 1000}, {1, 1, 1}, {0, 1000}, {1, 1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen_.str("");
        x_.assign(5001, 0.0f);
        y_.assign(5001, 0.0f);
        set_points(c.x, c.y);
        vyk::drop_repeated_points(t_, "rep.r33");
        ASSERT_EQ(t_.nr_npoints, int(c.want_x.size()));
        for (std::size_t i = 0; i < c.want_x.size(); ++i) {
            EXPECT_EQ(x_[i + 1], c.want_x[i]);
            EXPECT_EQ(y_[i + 1], c.want_y[i]);
        }
        // Past the kept points the table holds nothing.
        for (std::size_t i = c.want_x.size() + 1; i <= c.x.size(); ++i) EXPECT_EQ(x_[i], 0.0f);
        EXPECT_EQ(count(" File rep.r33 holds the point "), c.said) << screen_.str();
    }
    set_points({3036, 3037, 3037}, {16.718f, 18.665f, 18.665f});
    screen_.str("");
    vyk::drop_repeated_points(t_, "o16aa.r33");
    EXPECT_EQ(screen_.str(), " File o16aa.r33 holds the point 3037 18.665 more than once: it is taken once\n");
}

TEST_F(NonruthTables, EqualZeroEnergiesAreRefused) {
    set_points({0, 0, 1000}, {1, 1, 1});
    std::string msg;
    try {
        vyk::separate_equal_energies(t_, "zero.dat");
    } catch (const vyk::RunStop& e) {
        msg = e.what();
    }
    EXPECT_EQ(msg, " Equal energies in file zero.dat cannot be separated");
}

TEST_F(NonruthTables, TotalToPerSteradian) {
    set_points({1000, 2000}, {4 * float(pi), 8 * float(pi)});
    vyk::xsec_scale(t_);
    EXPECT_NEAR(y_[1], 1.0, 1e-6);
    EXPECT_NEAR(y_[2], 2.0, 1e-6);
}

TEST_F(NonruthTables, CentreOfMassToLaboratoryElastic) {
    // RBS: dOmega_cm/dOmega_lab = (1 + 2x cos(theta_cm) + x^2)^(3/2) / |1 + x cos(theta_cm)|,
    // x = M1/M2, theta_cm = theta + asin(x sin theta).
    const struct {
        double m1, m2, theta_deg;
    } cases[] = {{4.0026, 15.9949, 160}, {4.0026, 196.9666, 165}, {1.00783, 12.0, 90},
                 {4.0026, 28.0855, 30}};
    for (const auto& k : cases) {
        const double x = k.m1 / k.m2;
        const double th = k.theta_deg * deg;
        const double thc = th + std::asin(x * std::sin(th));
        const double want = std::pow(1 + 2 * x * std::cos(thc) + x * x, 1.5) /
                            std::fabs(1 + x * std::cos(thc));
        const double kin = std::pow(
            (x * std::cos(th) + std::sqrt(1 - x * x * std::sin(th) * std::sin(th))) / (1 + x), 2);
        vyk::XsecConversion c;
        c.flag_rbs = true;
        c.m1 = float(k.m1);
        c.m2 = float(k.m2);
        c.recoi = float(kin);
        c.sithsq = float(std::sin(th) * std::sin(th));
        c.coth = float(std::cos(th));
        set_points({1000, 2000}, {1, 2});
        vyk::xsec_lab_cm(t_, c);
        EXPECT_NEAR(y_[1] / want, 1.0, 2e-6) << k.theta_deg;
        EXPECT_NEAR(y_[2] / (2 * want), 1.0, 2e-6);
    }
    // ERDA recoils: 4 |cos phi|.
    vyk::XsecConversion c;
    c.flag_erda = true;
    c.coth = float(std::cos(30 * deg));
    set_points({1000}, {1});
    vyk::xsec_lab_cm(t_, c);
    EXPECT_NEAR(y_[1], 4 * std::cos(30 * deg), 1e-6);
    // Other kinds: unchanged.
    vyk::XsecConversion none;
    set_points({1000}, {1});
    vyk::xsec_lab_cm(t_, none);
    EXPECT_EQ(y_[1], 1.0f);
}

TEST_F(NonruthTables, CentreOfMassToLaboratoryReaction) {
    // 7Li(p,a)4He at 160 degrees. Independent form: with g = V_cm / u3 (speed of the final
    // centre of mass, p1/(m3 + m4), over the emitted particle's speed in it),
    // theta_cm = theta + asin(g sin theta) and
    // dOmega_cm/dOmega_lab = (1 + g^2 + 2 g cos theta_cm)^(3/2) / |1 + g cos theta_cm|.
    // The table's closed form takes m1 + m2 for m3 + m4 in places; the two agree to the
    // order of the mass defect (1e-4 here).
    const double m1 = 1.00782503, m2 = 7.01600343, m3 = 4.00260325, m4 = 4.00260325;
    const double q_kev = 17346.82;
    const double th = 160.0 * deg;
    vyk::XsecConversion c;
    c.flag_nra = true;
    c.mnra[0] = float(m1);
    c.mnra[1] = float(m2);
    c.mnra[2] = float(m3);
    c.mnra[3] = float(m4);
    c.qnra = float(q_kev);
    c.sithsq = float(std::sin(th) * std::sin(th));
    c.coth = float(std::cos(th));
    c.anra = float(std::sqrt(m1 * m3) * std::cos(th) / (m3 + m4));
    c.bnra = float(q_kev / 1000.0 * m4 / (m3 + m4));
    c.cnra = float((m4 - m1) / (m3 + m4));
    const std::vector<float> energies = {1500, 3000, 6000};
    set_points(energies, {1, 1, 1});
    vyk::xsec_lab_cm(t_, c);
    for (int i = 0; i < 3; ++i) {
        const double e = energies[i];
        const double p1 = std::sqrt(2 * m1 * e);
        const double v = p1 / (m3 + m4);
        const double kf = e + q_kev - p1 * p1 / (2 * (m3 + m4));
        const double u3 = std::sqrt(2 * kf * m4 / (m3 * (m3 + m4)));
        const double g = v / u3;
        const double thc = th + std::asin(g * std::sin(th));
        const double want = std::pow(1 + g * g + 2 * g * std::cos(thc), 1.5) /
                            std::fabs(1 + g * std::cos(thc));
        EXPECT_NEAR(y_[i + 1] / want, 1.0, 1.5e-4) << e;
    }
}

TEST_F(NonruthTables, AbsoluteValuesToRatioToRutherford) {
    // A table holding the textbook Rutherford cross section of 4He on 197Au at 165 degrees
    // becomes 1 at every energy.
    const double m1 = 4.00260325, m2 = 196.9665687, th = 165 * deg;
    auto ruth = [&](double e) {
        const double x = m1 / m2, s = std::sin(th), c = std::cos(th);
        const double r = std::sqrt(1 - x * x * s * s);
        const double a = 2 * 79 * e2_kev_cm / (4 * e);
        return a * a * 4 / std::pow(s, 4) * (r + c) * (r + c) / r / 1e-27;
    };
    vyk::XsecConversion c;
    c.flag_rbs = true;
    c.sigfact = {vyk::rutherford_factor_rbs(2, float(m1), 79, float(m2), float(th))};
    c.abun = {1.0f};
    set_points({500, 2000, 5000}, {float(ruth(500)), float(ruth(2000)), float(ruth(5000))});
    vyk::xsec_weighted_sum(t_, c);
    for (int i = 1; i <= 3; ++i) EXPECT_NEAR(y_[i], 1.0, 2e-5);
    // Two isotopes: the abundance-weighted factor.
    c.sigfact = {2.0f, 4.0f};
    c.abun = {0.25f, 0.75f};
    set_points({1000}, {float(3.5 * 1e21 * 1.6021766e-19 / 1e6)});
    vyk::xsec_weighted_sum(t_, c);
    EXPECT_NEAR(y_[1], 1.0, 1e-5);
}

TEST_F(NonruthTables, RealRatioFileInAnRbsGeometry) {
    vyk::XsecConversion c;
    c.flag_rbs = true;
    vyk::read_and_convert_nonruth_file(
        ctx(ref_dir + "sigmacalc_16O_alpha_alpha_16O_160deg.r33"), t_, c,
        (dir_ / "x.dat").string());
    ASSERT_EQ(t_.nr_npoints, 354);
    EXPECT_EQ(x_[0], 0.0f);
    EXPECT_EQ(y_[0], 1.0f);
    EXPECT_FLOAT_EQ(x_[1], 1769.0f);
    EXPECT_FLOAT_EQ(y_[1], 1.006f);
    for (int i = 2; i <= 354; ++i) ASSERT_GT(x_[i], x_[i - 1]);
    // Nothing converted: no file.
    EXPECT_FALSE(fs::exists(dir_ / "x.dat"));
}

TEST_F(NonruthTables, RealReactionFileInMillibarnStaysAbsolute) {
    // 7Li(p,a): mb/sr in the laboratory frame; in an NRA geometry no Rutherford division.
    vyk::XsecConversion c;
    c.flag_nra = true;
    const std::string out = (dir_ / "x0102Li.dat").string();
    vyk::read_and_convert_nonruth_file(ctx(ref_dir + "li7pa0n.r33"), t_, c, out);
    ASSERT_EQ(t_.nr_npoints, 66);
    EXPECT_EQ(y_[0], 0.0f);
    EXPECT_FLOAT_EQ(y_[1], 2.21f);
    EXPECT_FLOAT_EQ(y_[66], 1.48f);
    // The flag for absolute values asked for a conversion: the table is written.
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 66u);
    EXPECT_EQ(lines[0], " 0.14980E+04  0.22100E+01");
}

TEST_F(NonruthTables, PlainTableConversionLines) {
    // "c" in an RBS geometry: the same factor at every energy.
    vyk::XsecConversion c;
    c.flag_rbs = true;
    c.m1 = 4.0026f;
    c.m2 = 28.0855f;
    const double th = 170 * deg, x = c.m1 / c.m2;
    c.sithsq = float(std::sin(th) * std::sin(th));
    c.recoi = float(std::pow((x * std::cos(th) + std::sqrt(1 - x * x * c.sithsq)) / (1 + x), 2));
    const std::string p = write("c.dat", "c\n1000 1.0\n2000 1.0\n3000 1.0\n");
    vyk::read_and_convert_nonruth_file(ctx(p), t_, c, "");
    ASSERT_EQ(t_.nr_npoints, 3);
    EXPECT_NE(y_[1], 1.0f);
    EXPECT_EQ(y_[1], y_[2]);
    EXPECT_EQ(y_[2], y_[3]);
    // "t": divided by 4 pi.
    vyk::XsecTable t2 = t_;
    t2.nr_form_flags = {true, true, true};
    const std::string q = write("t.dat", "t\n1000 12.566371\n2000 25.132742\n");
    vyk::read_and_convert_nonruth_file(ctx(q), t2, vyk::XsecConversion{}, "");
    EXPECT_NEAR(y_[1], 1.0, 1e-6);
    EXPECT_NEAR(y_[2], 2.0, 1e-6);
    // Unsorted, with equal energies: sorted and separated.
    vyk::XsecTable t3 = t_;
    t3.nr_form_flags = {true, true, true};
    const std::string r = write("u.dat", "2000 2\n1000 1\n2000 3\n3000 4\n");
    vyk::read_and_convert_nonruth_file(ctx(r), t3, vyk::XsecConversion{}, "");
    ASSERT_EQ(t3.nr_npoints, 4);
    EXPECT_FLOAT_EQ(x_[1], 1000.0f);
    EXPECT_FLOAT_EQ(x_[2], 2000.0f);
    EXPECT_FLOAT_EQ(x_[3], 2000.002f);
    EXPECT_FLOAT_EQ(y_[2], 2.0f);  // file order kept among equal energies
    EXPECT_FLOAT_EQ(y_[3], 3.0f);
    EXPECT_EQ(count(" Sorted file "), 1);
    EXPECT_EQ(count(" Check point #  2 energy    1000.00"), 1);
    EXPECT_EQ(count(" Check point #"), 1);
}

// The converted table a run writes (batch integer 3) is a plain table that reads back as written:
// every line a point, each number as printed.
TEST_F(NonruthTables, ConvertedTableReadsBackAsWritten) {
    vyk::XsecConversion c;
    c.flag_nra = true;
    const std::string out = (dir_ / "x0102Li.dat").string();
    vyk::read_and_convert_nonruth_file(ctx(ref_dir + "li7pa0n.r33"), t_, c, out);
    ASSERT_EQ(t_.nr_npoints, 66);
    std::vector<std::pair<double, double>> written;
    {
        std::ifstream in(out);
        for (double e, v; in >> e >> v;) written.emplace_back(e, v);
    }
    ASSERT_EQ(written.size(), 66u);
    std::vector<float> x2(5001, -1.0f), y2(5001, -1.0f);
    vyk::XsecTable back;
    back.xnr = x2.data();
    back.ynr = y2.data();
    back.change_sigma_function = change_.data();
    ASSERT_FALSE(vyk::check_r33_header(ctx(out)));
    vyk::read_nonruth_table(ctx(out), back);
    ASSERT_EQ(back.nr_npoints, 66);
    for (int i = 1; i <= 66; ++i) {
        EXPECT_EQ(x2[i], float(written[i - 1].first)) << i;
        EXPECT_EQ(y2[i], float(written[i - 1].second)) << i;
    }
    EXPECT_TRUE(back.nr_form_flags[0] && back.nr_form_flags[1] && back.nr_form_flags[2]);
    EXPECT_FALSE(back.flag_fit_sigma_data);
}

}  // namespace
