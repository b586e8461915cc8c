// Readers of R33, plain-table and function cross-section files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/run_settings.hpp"
#include "util/messages.hpp"
#include "xsection/xsection_files.hpp"

namespace {

namespace fs = std::filesystem;

const std::string ref_dir = std::string(VYK_REFERENCE_DATA) + "/xsection/";
const std::string o16_file = ref_dir + "sigmacalc_16O_alpha_alpha_16O_160deg.r33";
const std::string li7_file = ref_dir + "li7pa0n.r33";

// A scratch folder for the test's files, the screen captured.
class XsecFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("vyk_xsec_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        vyk::set_screen_stream(&screen_);
        vyk::set_log_stream(&log_);
        x_.assign(5001, -7.0f);
        y_.assign(5001, -7.0f);
        change_.assign(5000, 0);
        table_.xnr = x_.data();
        table_.ynr = y_.data();
        table_.change_sigma_function = change_.data();
    }
    void TearDown() override {
        vyk::set_screen_stream(nullptr);
        vyk::set_log_stream(nullptr);
        fs::remove_all(dir_);
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string p = (dir_ / name).string();
        std::ofstream(p) << text;
        return p;
    }
    vyk::XsecFileContext ctx(const std::string& path, int icross = 2000) {
        vyk::XsecFileContext c;
        c.file_name = path;
        c.geo_file = "test.geo";
        c.icross = icross;
        return c;
    }
    // Runs f and returns the message with which it ends the run ("" when it does not).
    template <class F>
    std::string stop_message(F f) {
        try {
            f();
        } catch (const vyk::RunStop& e) {
            return e.what();
        }
        return {};
    }
    std::string screen() const { return screen_.str(); }

    fs::path dir_;
    std::ostringstream screen_, log_;
    std::vector<float> x_, y_;
    std::vector<int> change_;
    vyk::XsecTable table_;
};

const char* r33_head =
    "Comment: test file\n"
    "Source: here\n"
    "Reaction: 16O(a,a0)16O\n"
    "Distribution: Energy\n"
    "Masses: 4.0, 16.0, 4.0, 16.0\n"
    "Zeds: 2, 8, 2, 8\n"
    "Qvalue: 0.0, 0.0, 0.0, 0.0, 0.0\n";

TEST_F(XsecFiles, RealEvaluatedRatioFile) {
    const auto c = ctx(o16_file);
    EXPECT_TRUE(vyk::check_r33_header(c));
    EXPECT_NE(screen().find(" File seems to be R33:" + o16_file), std::string::npos);
    vyk::read_r33(c, table_);
    ASSERT_EQ(table_.nr_npoints, 354);
    EXPECT_FLOAT_EQ(x_[1], 1769.0f);
    EXPECT_FLOAT_EQ(y_[1], 1.006f);
    EXPECT_FLOAT_EQ(x_[354], 6890.0f);
    EXPECT_FLOAT_EQ(y_[354], 17.229f);
    // The 3038 keV resonance: its peak is the largest value below 4 MeV.
    int peak = 1;
    for (int i = 1; i <= 354; ++i)
        if (x_[i] < 4000.0f && y_[i] > y_[peak]) peak = i;
    EXPECT_FLOAT_EQ(x_[peak], 3038.0f);
    EXPECT_FLOAT_EQ(y_[peak], 19.704f);
    // Ratio to Rutherford, per steradian, laboratory: nothing to convert.
    EXPECT_TRUE(table_.nr_form_flags[0] && table_.nr_form_flags[1] && table_.nr_form_flags[2]);
    EXPECT_FLOAT_EQ(x_[0], -7.0f);  // point 0 is not the reader's
}

TEST_F(XsecFiles, RealMeasuredFileInMillibarn) {
    const auto c = ctx(li7_file);
    EXPECT_TRUE(vyk::check_r33_header(c));
    vyk::read_r33(c, table_);
    ASSERT_EQ(table_.nr_npoints, 66);
    EXPECT_FLOAT_EQ(x_[1], 1498.0f);
    EXPECT_FLOAT_EQ(y_[1], 2.21f);
    EXPECT_FLOAT_EQ(x_[66], 6999.0f);
    EXPECT_FLOAT_EQ(y_[66], 1.48f);
    EXPECT_TRUE(table_.nr_form_flags[0]);
    EXPECT_TRUE(table_.nr_form_flags[1]);
    EXPECT_FALSE(table_.nr_form_flags[2]);  // absolute mb/sr
}

TEST_F(XsecFiles, R33FactorsUnitsAndEndOfData) {
    const std::string p = write("f.r33", std::string(r33_head) +
                                             "Theta: 165\nSigfactors: 2.0, 0.0\n"
                                             "Enfactors: 1.5, 0.0, 10.0, 0.0\nUnits: tot\n"
                                             "Data:\n1000 0 1.0 0\n2000 0 3.0 0\nEndData:\n");
    const auto c = ctx(p);
    EXPECT_TRUE(vyk::check_r33_header(c));
    vyk::read_r33(c, table_);
    ASSERT_EQ(table_.nr_npoints, 2);
    EXPECT_FLOAT_EQ(x_[1], 1510.0f);
    EXPECT_FLOAT_EQ(x_[2], 3010.0f);
    EXPECT_FLOAT_EQ(y_[1], 2.0f);
    EXPECT_FLOAT_EQ(y_[2], 6.0f);
    EXPECT_FALSE(table_.nr_form_flags[0]);
    EXPECT_TRUE(table_.nr_form_flags[2]);
}

TEST_F(XsecFiles, R33UnitsLine) {
    const struct {
        const char* units;
        bool f1, f3;
    } cases[] = {{"mb", true, false}, {"tot", false, true}, {"rr", true, true}};
    for (const auto& k : cases) {
        const std::string p = write("u.r33", std::string(r33_head) + "Theta: 165\nUnits: " +
                                                 k.units + "\nData:\n1000 0 1.0 0\n");
        vyk::XsecTable t = table_;
        vyk::read_r33(ctx(p), t);
        EXPECT_EQ(t.nr_form_flags[0], k.f1) << k.units;
        EXPECT_TRUE(t.nr_form_flags[1]) << k.units;
        EXPECT_EQ(t.nr_form_flags[2], k.f3) << k.units;
    }
}

TEST_F(XsecFiles, R33NvaluesSection) {
    const std::string p = write("n.r33", std::string(r33_head) +
                                             "Theta: 165\nNvalues: 3\n1000 0 1.0\n"
                                             "1100, 0, 1.5, 0.1\n\n1200 0 2.0\n");
    const auto c = ctx(p);
    EXPECT_TRUE(vyk::check_r33_header(c));
    vyk::read_r33(c, table_);
    ASSERT_EQ(table_.nr_npoints, 3);
    EXPECT_FLOAT_EQ(y_[2], 1.5f);
    EXPECT_FLOAT_EQ(x_[3], 1200.0f);
    EXPECT_FLOAT_EQ(y_[3], 2.0f);
    // Too few values: the run ends.
    const std::string q = write("m.r33", std::string(r33_head) + "Theta: 165\nNvalues: 3\n"
                                                                 "1000 0 1.0\n");
    EXPECT_NE(stop_message([&] { vyk::read_r33(ctx(q), table_); })
                  .find(" Could not read well R33 file "),
              std::string::npos);
    // A data line short of its value is not completed from the next line, under either keyword;
    // nor is a value below 0 taken.
    for (const char* section : {"Nvalues: 3\n", "Data:\n"}) {
        SCOPED_TRACE(section);
        const std::string s = write("s.r33", std::string(r33_head) + "Theta: 165\n" + section +
                                                 "1000 0 1.0\n1200 0\n2.0\n");
        EXPECT_EQ(stop_message([&] { vyk::read_r33(ctx(s), table_); }),
                  " File " + s + ", line 11 (1200 0): the line holds 2 numbers, a point of the R33 "
                                 "data holds 3 numbers (R33 energy, R33 second number, R33 "
                                 "cross-section value)");
        const std::string v = write("v.r33", std::string(r33_head) + "Theta: 165\n" + section +
                                                 "1000 0 1.0\n1200 0 -0.5 0\n1300 0 1 0\n");
        EXPECT_EQ(stop_message([&] { vyk::read_r33(ctx(v), table_); }),
                  " File " + v + ", line 11 (1200 0 -0.5 0): R33 cross-section value -0.5 cannot "
                                 "be used (it must be a finite number of 0 or more)");
    }
}

TEST_F(XsecFiles, R33CountsBeyondTheTableAreCut) {
    auto c = ctx("");
    c.max_points = 4;
    std::string data;
    for (int i = 1; i <= 6; ++i) data += std::to_string(1000 + i) + " 0 1.0 0\n";
    c.file_name = write("d.r33", std::string(r33_head) + "Theta: 165\nData:\n" + data);
    vyk::read_r33(c, table_);
    EXPECT_EQ(table_.nr_npoints, 4);
    EXPECT_NE(screen().find(" has     5 cross section entries, only first     4 actually read"),
              std::string::npos);
    EXPECT_NE(screen().find(std::string(77, '=')), std::string::npos);
    // Exactly as many points as the table holds: no message.
    std::ostringstream fresh;
    vyk::set_screen_stream(&fresh);
    c.file_name = write("e.r33", std::string(r33_head) + "Theta: 165\nData:\n" +
                                     data.substr(0, data.size() / 6 * 4));
    vyk::read_r33(c, table_);
    EXPECT_EQ(table_.nr_npoints, 4);
    EXPECT_EQ(fresh.str().find("actually read"), std::string::npos);
    // An nvalues count beyond the table.
    c.file_name = write("v.r33", std::string(r33_head) + "Theta: 165\nNvalues: 6\n" + data);
    vyk::read_r33(c, table_);
    EXPECT_EQ(table_.nr_npoints, 4);
    EXPECT_NE(fresh.str().find(" has     6 cross section entries"), std::string::npos);
}

TEST_F(XsecFiles, R33ReadFailures) {
    // The file ends before its data, or its data section has no point.
    for (const char* tail : {"Theta: 165\n", "Theta: 165\nData:\nEndData:\n"}) {
        const std::string p = write("x.r33", std::string(r33_head) + tail);
        EXPECT_NE(stop_message([&] { vyk::read_r33(ctx(p), table_); })
                      .find(" Could not read well R33 file "),
                  std::string::npos)
            << tail;
    }
    // Three numbers after Zeds: instead of four.
    const std::string z = write("z.r33", "Zeds: 2, 8, 2\nData:\n1000 0 1 0\n");
    EXPECT_EQ(stop_message([&] { vyk::read_r33(ctx(z), table_); }),
              " File " + z + ", line 1 (Zeds: 2, 8, 2): the numbers after zeds: in the R33 file "
                             "cannot be read (the line must give four numbers after its keyword)");
    // Data lines that cannot be read.
    const std::string text_rule = "text may stand only after the last point of the R33 data";
    const struct {
        std::string tail;     // after the head and "Theta: 165"
        std::string message;  // after " File <file>, line 11 "
    } cases[] = {
        // Text inside the data, which would end them early as if the file ended there.
        {"Data:\n1000 0 1\nsee below\n2000 0 1\nEndData:\n",
         "(see below): R33 energy see cannot be used (it must be a finite number): " + text_rule +
             ", and line 12 after it holds one"},
        // Nor does the end-of-data line: points after it would be lost.
        {"Data:\n1000 0 1\nEndData:\n2000 0 1\n",
         "(EndData:): R33 energy EndData: cannot be used (it must be a finite number): " +
             text_rule + ", and line 12 after it holds one"},
        // Under Nvalues: a point beyond the count.
        {"Nvalues: 1\n1000 0 1\n2000 0 1\n",
         "(2000 0 1): the R33 file holds more data lines than the 1 its Nvalues: line gives"},
        // Under Nvalues: a line of text before the count is reached.
        {"Nvalues: 2\n1000 0 1\nEndData:\n",
         "(EndData:): the word EndData: is not a number: the R33 data line must hold the energy, "
         "a second number and the value (1 of its 2 values are read)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        const std::string f = write("t.r33", std::string(r33_head) + "Theta: 165\n" + c.tail);
        EXPECT_EQ(stop_message([&] { vyk::read_r33(ctx(f), table_); }),
                  " File " + f + ", line 11 " + c.message);
    }
    EXPECT_NE(stop_message([&] { vyk::read_r33(ctx((dir_ / "none.r33").string()), table_); })
                  .find(" is missing"),
              std::string::npos);
}

TEST_F(XsecFiles, R33HeaderChecks) {
    const std::string head(r33_head);
    struct Case {
        const char* name;
        std::string text;
        int outcome;  // 1 true, 0 false, -1 the run ends
        const char* message;
    };
    const Case cases[] = {
        {"ok", head + "Theta: 165\nData:\n", 1, " File seems to be R33:"},
        {"twice", head + "Comment: again\nTheta: 165\nData:\n", -1,
         " keyword comment: found twice in file "},
        {"excl_theta", head + "Theta: 165\nEnergy: 2000\nData:\n", -1,
         " mutually exclusive keywords \"theta:\" and \"energy:\" found in file "},
        {"excl_data", head + "Theta: 165\nNvalues: 1\nData:\n", -1,
         " mutually exclusive keywords \"nvalues:\" and \"data:\" found in file "},
        {"some_missing", "Comment: x\nSource: y\nTheta: 165\nData:\n", -1,
         " keyword \"reaction:\" not found in file "},
        {"energy_only", head + "Energy: 2000\nData:\n", -1,
         " VYK requires keyword theta: which is not found in file "},
        {"no_angle", head + "Data:\n", -1,
         " neither of keywords \"theta:       \" \"energy:      \" found in file "},
        {"no_data", head + "Theta: 165\n", -1,
         " neither of keywords \"nvalues:\" \"data:\" found in file "},
        {"plain", "1000 1.0\n2000 1.1\n", 0, ""},
    };
    for (const Case& k : cases) {
        screen_.str("");
        const std::string p = write(std::string(k.name) + ".r33", k.text);
        int outcome = -1;
        const std::string stop = stop_message([&] { outcome = vyk::check_r33_header(ctx(p)); });
        EXPECT_EQ(stop.empty() ? outcome : -1, k.outcome) << k.name;
        const std::string all = screen() + stop;
        if (*k.message) {
            EXPECT_NE(all.find(k.message), std::string::npos) << k.name << ": " << all;
        } else {
            EXPECT_EQ(all, "") << k.name;
        }
    }
    // The name in the "neither theta nor energy" message stands in 132 characters.
    const std::string p = write("w.r33", head + "Data:\n");
    screen_.str("");
    stop_message([&] { vyk::check_r33_header(ctx(p)); });
    EXPECT_NE(screen().find(p + std::string(132 - p.size(), ' ') + " so it cant be R33"),
              std::string::npos);
}

TEST_F(XsecFiles, NameLineOnlyIsAPlainTable) {
    const std::string p = write("name.dat", "Name: somebody\n1000 1.0\n2000 1.1\n");
    EXPECT_FALSE(vyk::check_r33_header(ctx(p)));
    const std::string s = screen();
    EXPECT_NE(s.find(" File seems to be R33:" + p), std::string::npos);
    int missing = 0;
    for (std::size_t at = s.find("not found in file"); at != std::string::npos;
         at = s.find("not found in file", at + 1))
        ++missing;
    EXPECT_EQ(missing, 7);
    // Read as a plain table: the name line is neither a scale nor a conversion line; it is text
    // with points after it, which ends the run.
    EXPECT_EQ(stop_message([&] { vyk::read_nonruth_table(ctx(p), table_); }),
              " File " + p + ", line 1 (Name: somebody): energy of the cross-section table Name: "
              "cannot be used (it must be a finite number of 0 or more): text may stand only after "
              "the last point of the cross-section table, and line 2 after it holds one");
}

TEST_F(XsecFiles, EnergyKeywordFileIsNoTable) {
    // An angular distribution is no R33 file the program reads, nor a plain table: read as a
    // table it would give the element no point (the Rutherford cross section) with status 0.
    // The run ends naming its "Energy:" line.
    const std::string p =
        write("en.r33", std::string(r33_head) + "Energy: 2000\nData:\n100 0 1.0 0\n");
    EXPECT_EQ(stop_message([&] { vyk::check_r33_header(ctx(p)); }),
              " File " + p + ", line 8 (Energy: 2000): the R33 file gives its cross sections over "
              "angles at one energy (\"energy:\"); the program reads R33 cross sections over "
              "energies at one angle (\"theta:\")");
    EXPECT_NE(screen().find(" VYK requires keyword theta: which is not found in file " + p),
              std::string::npos);
}

TEST_F(XsecFiles, PlainTableWithScaleAndConversionLines) {
    const std::string p = write("s.dat", "scale 2\nt c\n1000 1.0\n2000 1.5\n3000 2.0\n");
    vyk::read_nonruth_table(ctx(p), table_);
    ASSERT_EQ(table_.nr_npoints, 3);
    EXPECT_FLOAT_EQ(x_[1], 1000.0f);
    EXPECT_FLOAT_EQ(y_[1], 2.0f);
    EXPECT_FLOAT_EQ(y_[3], 4.0f);
    EXPECT_FALSE(table_.nr_form_flags[0]);
    EXPECT_FALSE(table_.nr_form_flags[1]);
    EXPECT_TRUE(table_.nr_form_flags[2]);
    EXPECT_FALSE(table_.flag_fit_sigma_data);
}

TEST_F(XsecFiles, PlainTableLayouts) {
    struct Case {
        const char* name;
        const char* text;
        int n;
        bool f3;
    };
    const Case cases[] = {
        {"no_header", "1000 1.0\n2000 1.5\n3000 2.0\n", 3, true},
        {"single_line", "1000 1.0\n", 1, true},
        {"conversion_m", "m\n1000 1.0\n2000 1.5\n", 2, false},
        {"blank_lines_passed_over", "1000 1.0\n\n2000 1.5\n\n", 2, true},
    };
    for (const Case& k : cases) {
        const std::string p = write(std::string(k.name) + ".dat", k.text);
        vyk::XsecTable t = table_;
        vyk::read_nonruth_table(ctx(p), t);
        EXPECT_EQ(t.nr_npoints, k.n) << k.name;
        EXPECT_EQ(t.nr_form_flags[2], k.f3) << k.name;
    }
}

// What a table cannot be read as ends the run naming the file, the line and the word: a line
// is never completed from the next one, nor does text end the table early as if the file ended
// there, nor is a value taken that no cross section can be.
TEST_F(XsecFiles, PlainTableLinesThatCannotBeRead) {
    const std::string two = ", a point of the cross-section table holds 2 numbers (energy of the "
                            "cross-section table, value of the cross-section table)";
    const std::string three = ", a point of the cross-section table holds 3 numbers (energy of "
                              "the cross-section table, value of the cross-section table, fit "
                              "switch of the cross-section table)";
    const struct {
        const char* text;
        std::string message;  // after " File <file>, "
    } cases[] = {
        {"1000 1.0\n2000 x\n3000 2.0\n",
         "line 2 (2000 x): value of the cross-section table x cannot be used (it must be a finite "
         "number of 0 or more)"},
        {"1000 1.0\n2000 1.5\n3000\n2.0\n", "line 3 (3000): the line holds 1 number" + two},
        {"1000 1.0\n2000\n1.5\n3000 2.0\n", "line 2 (2000): the line holds 1 number" + two},
        // The first point decides the columns: one that holds neither two nor three.
        {"2000\n1.5\n3000 2.0\n",
         "line 1 (2000): the line holds 1 word where a line of a cross-section table holds the "
         "energy and the value, or these and a fit switch"},
        {"1000 1.0 1\n2000 1.5 0\n3000 2.0\n", "line 3 (3000 2.0): the line holds 2 numbers" + three},
        {"1000 1.0 5\n2000 1.5\n3000 2.0\n",
         "line 1 (1000 1.0 5): fit switch of the cross-section table 5 cannot be used (it must be "
         "a whole number from 0 to 1)"},
        {"1000 1.0 1\n2000 1.5\n3000 2.0\n", "line 2 (2000 1.5): the line holds 2 numbers" + three},
        {"1000 1.0 1\n2000 1.5 0.5\n",
         "line 2 (2000 1.5 0.5): fit switch of the cross-section table 0.5 cannot be used (it must "
         "be a whole number from -2147483648 to 2147483647)"},
        {"1000 1.0 1 2\n2000 1.5 1 2\n",
         "line 1 (1000 1.0 1 2): the line holds 4 words where a line of a cross-section table "
         "holds the energy and the value, or these and a fit switch"},
        // A word after the numbers: the conversion letters stand on a line of their own.
        {"1000 1.0 m\n2000 1.5\n",
         "line 1 (1000 1.0 m): m cannot stand after the numbers: a point of the cross-section "
         "table holds 2 numbers (energy of the cross-section table, value of the cross-section "
         "table) and nothing after them"},
        {"1000 1.0\n2000 -0.5\n",
         "line 2 (2000 -0.5): value of the cross-section table -0.5 cannot be used (it must be a "
         "finite number of 0 or more)"},
        {"1000 1.0\n-2000 0.5\n",
         "line 2 (-2000 0.5): energy of the cross-section table -2000 cannot be used (it must be "
         "a finite number of 0 or more)"},
        {"1000 1.0\n2000 nan\n",
         "line 2 (2000 nan): the number nan cannot be used (it must be a finite number)"},
        {"1000 1.0\n2000 3.5e38\n",
         "line 2 (2000 3.5e38): the number 3.5e38 cannot be used (it must be a finite number)"},
        // Text with points after it: the points after it would be lost.
        {"1000 1.0\nsee below\n2000 1.5\n",
         "line 2 (see below): energy of the cross-section table see cannot be used (it must be a "
         "finite number of 0 or more): text may stand only after the last point of the "
         "cross-section table, and line 3 after it holds one"},
        {"scale -2\n1000 1.0\n2000 1.5\n",
         "line 1 (scale -2): scale factor of the cross-section table -2 cannot be used (it must "
         "be a finite number of 0 or more)"},
        {"scale x\n1000 1\n", "line 1 (scale x): the word x is not a scale factor"},
        {"scale\n1000 1\n", "line 1 (scale): the scale line gives no scale factor"},
        // Bytes of no text: the first line that holds no number is named.
        {"\x8f\x03 \xff\n\x01\x02 \x7f\n",
         "line 1 (\x8f^C \xff): the word \x8f^C is not a number: the file is neither an R33 "
         "file nor a function file, and as a table of the energy and the value it holds no point"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string p = write("bad.dat", c.text);
        EXPECT_EQ(stop_message([&] { vyk::read_nonruth_table(ctx(p), table_); }),
                  " File " + p + ", " + c.message);
    }
}

TEST_F(XsecFiles, PlainTableThreeColumns) {
    const std::string p = write("three.dat", "1000 1.0 1\n2000 1.5 0\n3000 2.0 1\n");
    vyk::read_nonruth_table(ctx(p), table_);
    ASSERT_EQ(table_.nr_npoints, 3);
    EXPECT_TRUE(table_.flag_fit_sigma_data);
    EXPECT_EQ(change_[0], 1);
    EXPECT_EQ(change_[1], 0);
    EXPECT_EQ(change_[2], 1);
    // A strided switch column (geometry-major storage).
    std::vector<int> col(30, -1);
    vyk::XsecTable t = table_;
    t.change_sigma_function = col.data() + 1;
    t.change_stride = 4;
    vyk::read_nonruth_table(ctx(p), t);
    EXPECT_EQ(col[1], 1);
    EXPECT_EQ(col[5], 0);
    EXPECT_EQ(col[9], 1);
    EXPECT_EQ(col[0], -1);
}

TEST_F(XsecFiles, PlainTableLimits) {
    std::string data;
    for (int i = 1; i <= 30; ++i) data += std::to_string(100 * i) + " 1.0\n";
    const std::string p = write("long.dat", data);
    // Cut at icross without a message.
    vyk::read_nonruth_table(ctx(p, 20), table_);
    EXPECT_EQ(table_.nr_npoints, 20);
    EXPECT_EQ(screen(), "");
    // Cut at the table's size with the message (screen and log).
    auto c = ctx(p, 2000);
    c.max_points = 25;
    vyk::read_nonruth_table(c, table_);
    EXPECT_EQ(table_.nr_npoints, 25);
    EXPECT_NE(screen().find("Maximum n points in non-Ruth file is 25"), std::string::npos);
    EXPECT_NE(screen().find(" has    26 cross section entries, only    25 actually read"),
              std::string::npos);
    EXPECT_NE(log_.str().find("Maximum n points in non-Ruth file is 25"), std::string::npos);
    // Exactly full: no message.
    screen_.str("");
    c.max_points = 30;
    vyk::read_nonruth_table(c, table_);
    EXPECT_EQ(table_.nr_npoints, 30);
    EXPECT_EQ(screen(), "");
}

TEST_F(XsecFiles, PlainTableEnergiesNotIncreasing) {
    const std::string p = write("desc.dat", "1000 1.0\n900 1.5\n900 2.0\n1200 1.0\n");
    vyk::read_nonruth_table(ctx(p), table_);
    EXPECT_EQ(table_.nr_npoints, 4);
    const std::string want2 = " Check point #  2 energy     900.00 keV in file " +
                              (p + std::string(40, ' ')).substr(0, 40);
    EXPECT_NE(screen().find(want2), std::string::npos) << screen();
    EXPECT_NE(screen().find(" Check point #  3 energy     900.00"), std::string::npos);
    EXPECT_EQ(screen().find(" Check point #  4"), std::string::npos);
}

TEST_F(XsecFiles, PlainTableHeaderErrors) {
    for (const char* text : {"", "scale 2\n"}) {
        const std::string p = write("h.dat", text);
        EXPECT_NE(stop_message([&] { vyk::read_nonruth_table(ctx(p), table_); }), "") << text;
    }
    EXPECT_NE(stop_message([&] {
                  vyk::read_nonruth_table(ctx((dir_ / "nofile").string()), table_);
              }).find(" Non-Rutherford file "),
              std::string::npos);
}

TEST_F(XsecFiles, FunctionFiles) {
    const std::string f = write("fn.dat", "Function: sensitivity\n-1 -5 10 1\n2 0 5 0\n-3 -9 9 1\n");
    const std::string t = write("tab.dat", "1000 1.0\n");
    const std::string e = write("empty.dat", "");
    EXPECT_TRUE(vyk::is_sigma_function_file(ctx(f)));
    EXPECT_FALSE(vyk::is_sigma_function_file(ctx(t)));
    EXPECT_FALSE(vyk::is_sigma_function_file(ctx(e)));
    // The pre-scan counts the points of every named file: a function file has none (its
    // parameter lines are no table).
    table_.nr_npoints = 7;
    EXPECT_EQ(vyk::read_xsec_file(ctx(f), table_), vyk::XsecForm::function);
    EXPECT_EQ(table_.nr_npoints, 0);
    vyk::SigmaFunctionParams par;
    vyk::check_sigma_function(ctx(f), par);
    EXPECT_FLOAT_EQ(par.vals[0][0], 0.0f);
    EXPECT_FLOAT_EQ(par.vals[0][1], 0.0f);
    EXPECT_FLOAT_EQ(par.vals[0][2], 10.0f);
    EXPECT_FLOAT_EQ(par.vals[1][0], 2.0f);
    EXPECT_FLOAT_EQ(par.vals[2][0], -1.0f);
    EXPECT_FLOAT_EQ(par.vals[2][1], -9.0f);
    EXPECT_EQ(par.change[0], 1);
    EXPECT_EQ(par.change[1], 0);
    EXPECT_EQ(par.change[2], 1);
    EXPECT_NE(screen().find("vals_sigma_function 1 and 2 must be positive"), std::string::npos);
    EXPECT_NE(screen().find(" File " + f + ", line 4 (-3 -9 9 1): the sensitivity coefficient c3 -3 is raised to -1"),
              std::string::npos)
        << screen();
    // A parameter line short of its numbers (not completed from the next line), text for a
    // number, or a file that ends before its third parameter.
    const std::string rule =
        ", a point of the function file holds 4 numbers (function parameter value, function "
        "parameter lower bound, function parameter upper bound, function parameter fit switch)";
    const struct {
        const char* text;
        std::string message;  // after the file's name
    } bad[] = {
        {"function\n1 0 2 1\n2 0 3\n4 0 5 1\n",
         ", line 3 (2 0 3): the line holds 3 numbers" + rule},
        {"function\n1 0 2 1\n2 0 x 1\n4 0 5 1\n",
         ", line 3 (2 0 x 1): function parameter upper bound x cannot be used (it must be a finite "
         "number)"},
        {"function\n1 0 2 1\n2 0 3 1.5\n4 0 5 1\n",
         ", line 3 (2 0 3 1.5): function parameter fit switch 1.5 cannot be used (it must be a "
         "whole number from -2147483648 to 2147483647)"},
        {"function\n1 0 2 1\n2 0 3 2\n4 0 5 1\n",
         ", line 3 (2 0 3 2): function parameter fit switch 2 cannot be used (it must be a whole "
         "number from 0 to 1)"},
        {"function\n1 0 2 1\nsee below\n4 0 5 1\n",
         ", line 3 (see below): function parameter value see cannot be used (it must be a finite "
         "number): text may stand only after the last point of the function file, and line 4 "
         "after it holds one"},
        {"function\n1 0 2 1\n2 0 3 1\nend\n",
         ", line 4 (end): the word end is not a number: the line must give parameter 3 of the "
         "function (its value, lower bound, upper bound and fit switch)"},
        // A fit keeps a fitted parameter within its bounds.
        {"function\n1 0 2 0\n2 3 0 1\n4 0 5 0\n",
         ", line 3 (2 3 0 1): upper bound of function parameter 2 0 cannot be used (it must be at least the "
         "lower bound, 3)"},
        {"function\n1 0 2 0\n2 0 3 0\n4 5 -5 1\n",
         ", line 4 (4 5 -5 1): upper bound of function parameter 3 -5 cannot be used (it must be at least the "
         "lower bound, 5)"},
        {"function\n1 0 2 1\n2 0 3 1\n", " in test.geo does not have the required function "
                                             "params (the file ends after line 3; lines 2 to 4 "
                                             "each give a parameter)"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        const std::string s = write("short.dat", c.text);
        const std::string m = stop_message([&] { vyk::check_sigma_function(ctx(s), par); });
        if (c.message[0] == ',') EXPECT_EQ(m, " File " + s + c.message);
        else EXPECT_EQ(m, " Non-Rutherford file " + s + c.message);
    }
    // The bounds of a held parameter hold nothing back, also beside a fitted one: crossed ones
    // and 0 0 (no limits) are read as written.
    for (const char* text : {"function\n1 2 0 0\n2 0 3 0\n4 0 5 0\n", "function\n1 2 0 0\n2 0 3 1\n4 0 0 0\n"}) {
        SCOPED_TRACE(text);
        const std::string held = write("held.dat", text);
        EXPECT_EQ(stop_message([&] { vyk::check_sigma_function(ctx(held), par); }), "");
        EXPECT_FLOAT_EQ(par.vals[0][1], 2.0f);
        EXPECT_FLOAT_EQ(par.vals[2][0], 4.0f);
    }
    EXPECT_NE(stop_message([&] { vyk::is_sigma_function_file(ctx((dir_ / "no").string())); })
                  .find(" is missing"),
              std::string::npos);
}

// A function c1 + c2 c + c3 c² that falls towards c = 1 (c3 below -0.5 c2) as the file gives it:
// the fitted one of c3 and c2 gives way within its bounds, c3 when both are held, each change
// said naming the file, the line, the old and the new value; where the bounds of the fitted
// ones leave the function falling, the run ends naming the line.
TEST_F(XsecFiles, FunctionThatFallsIsRaisedAndSaid) {
    const struct {
        const char* what;
        const char* text;
        float c2, c3;         // the values read
        std::string said;     // after " File <file>, "; empty: nothing said
    } cases[] = {
        {"both held: c3 is raised", "function\n1 0 2 0\n0.3 0 0 0\n-0.5 0 0 0\n", 0.3f, -0.15f,
         "line 4 (-0.5 0 0 0): the sensitivity coefficient c3 -0.5 is raised to -0.15, so that the function c1 + "
         "c2 c + c3 c^2 does not fall towards c = 1 (c3 of at least -0.5 c2), c2 being 0.3"},
        {"c3 held, c2 fitted: c2 is raised", "function\n1 0 2 0\n0.3 0 2 1\n-0.5 0 0 0\n", 1.0f, -0.5f,
         "line 3 (0.3 0 2 1): the fitted sensitivity coefficient c2 0.3 is raised to 1, so that the function c1 + "
         "c2 c + c3 c^2 does not fall towards c = 1 (c3 of at least -0.5 c2), the held c3 being -0.5"},
        {"c3 fitted: c3 is raised", "function\n1 0 2 0\n0.3 0 0 0\n-0.5 -1 1 1\n", 0.3f, -0.15f,
         "line 4 (-0.5 -1 1 1): the sensitivity coefficient c3 -0.5 is raised to -0.15, so that the function c1 + "
         "c2 c + c3 c^2 does not fall towards c = 1 (c3 of at least -0.5 c2), c2 being 0.3"},
        {"a function that rises", "function\n1 0 2 0\n2 0 3 1\n-0.1 -1 1 1\n", 2.0f, -0.1f, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string f = write("s.fun", c.text);
        screen_.str("");
        vyk::SigmaFunctionParams par;
        EXPECT_EQ(stop_message([&] { vyk::check_sigma_function(ctx(f), par); }), "");
        EXPECT_FLOAT_EQ(par.vals[1][0], c.c2);
        EXPECT_FLOAT_EQ(par.vals[2][0], c.c3);
        if (c.said.empty())
            EXPECT_EQ(screen().find("sensitivity coefficient"), std::string::npos) << screen();
        else
            EXPECT_NE(screen().find(" File " + f + ", " + c.said), std::string::npos) << screen();
    }
    // The held c3 of -0.5 needs c2 of at least 1, above the fitted c2's upper bound; a c2 started
    // above its upper bound does not count, as the fit brings it within. A fit cannot keep such a
    // function rising and ends the run; a simulation moves nothing within bounds and takes each
    // coefficient as held, c3 raised as when both are held.
    const int run_mode = vyk::options.run_mode;
    for (const char* text : {"function\n1 0 2 0\n0.3 0 0.5 1\n-0.5 0 0 0\n",
                             "function\n1 0 2 0\n0.8 0 0.5 1\n-0.3 0 0 0\n"}) {
        SCOPED_TRACE(text);
        vyk::options.run_mode = vyk::simulate_mode;
        {
            const std::string f = write("s.fun", text);
            vyk::SigmaFunctionParams par;
            EXPECT_EQ(stop_message([&] { vyk::check_sigma_function(ctx(f), par); }), "");
            EXPECT_GE(par.vals[2][0], -0.5f * par.vals[1][0]);
        }
        vyk::options.run_mode = vyk::custom_fit_mode;
        const std::string f = write("s.fun", text);
        vyk::SigmaFunctionParams par;
        const std::string m = stop_message([&] { vyk::check_sigma_function(ctx(f), par); });
        EXPECT_EQ(m.rfind(" File " + f + ", line 4 (", 0), 0u) << m;
        EXPECT_NE(m.find("the upper bounds of its fitted coefficients keep it falling: c3 must be at least -0.5 c2"),
                  std::string::npos)
            << m;
    }
    vyk::options.run_mode = run_mode;
}

// ---- The form of a cross-section file ------------------------------------------------------

// The reading of a file as the run does it: R33 when its keyword lines say so, else a plain
// table.
void read_as_the_run_does(const vyk::XsecFileContext& c, vyk::XsecTable& t) {
    EXPECT_NE(vyk::read_xsec_file(c, t), vyk::XsecForm::function);
}

// A refusal of a file of no form: it names the file and the line that decides, or says that
// the file holds no line (blank lines alone, or a Ctrl-Z, the end of a text file, before any).
bool names_file_and_line(const std::string& m, const std::string& file) {
    return m.rfind(" File " + file + ", line ", 0) == 0 ||
           m == " File " + file + " holds no line that is not blank: it is no cross-section file" ||
           (m.rfind(" File " + file + " ends at the Ctrl-Z that begins line ", 0) == 0 &&
            m.find(", with no line before it that is not blank: it is no cross-section file") !=
                std::string::npos);
}

// Bytes of no form are no cross section: each of a seeded family of random files ends the
// run naming the file and a line, where a file of two or three lines was taken as a table of no
// point (the element then had the Rutherford cross section, with status 0).
TEST_F(XsecFiles, RandomBytesAreNoCrossSectionFile) {
    std::mt19937 rng(58);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int k = 0; k < 200; ++k) {
        std::string text(400, '\0');
        for (char& ch : text) ch = static_cast<char>(byte(rng));
        const std::string p = write("random.r33", text);
        SCOPED_TRACE("random file " + std::to_string(k));
        vyk::XsecTable t = table_;
        EXPECT_FALSE(vyk::is_sigma_function_file(ctx(p)));
        const std::string m = stop_message([&] { read_as_the_run_does(ctx(p), t); });
        EXPECT_TRUE(names_file_and_line(m, p)) << m;
    }
}

// Lines of words that are no numbers, of any length and count, blank lines among them: none is
// a cross section, and each file ends the run naming the file and a line.
TEST_F(XsecFiles, TextOfNoFormIsNoCrossSectionFile) {
    std::mt19937 rng(1958);
    const std::string letters = "abcfghijklmnoprstuvwxyzABCFGHIJKLMNOPRSTUVWXYZ#!?%&*()[]_:;'\"=";
    const std::string any = letters + "0123456789.,+-/eEdD";
    auto pick = [&](const std::string& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
    };
    auto count = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int k = 0; k < 200; ++k) {
        std::string text;
        const int lines = count(1, 8);
        for (int l = 0; l < lines; ++l) {
            const int words = count(0, 6);
            for (int w = 0; w < words; ++w) {
                std::string word(1, pick(letters));  // a word that is no number
                const int more = count(0, 9);
                for (int c = 0; c < more; ++c) word.insert(word.begin() + count(0, int(word.size())), pick(any));
                text += (w ? std::string(count(1, 3), count(0, 3) ? ' ' : '\t') : "") + word;
            }
            text += count(0, 4) ? "\n" : "\r\n";
        }
        const std::string p = write("text.dat", text);
        SCOPED_TRACE("text file " + std::to_string(k) + ":\n" + text);
        vyk::XsecTable t = table_;
        if (vyk::is_sigma_function_file(ctx(p))) continue;  // "function" in the first word
        const std::string m = stop_message([&] { read_as_the_run_does(ctx(p), t); });
        EXPECT_TRUE(names_file_and_line(m, p)) << m;
    }
}

// A file that is neither R33 nor a function file and holds no point: the line that decides is
// named, with its first word; an empty file or one of blank lines is named alone.
TEST_F(XsecFiles, PlainTableOfNoPointEndsTheRun) {
    const std::string none =
        " is not a number: the file is neither an R33 file nor a function file, and as a table "
        "of the energy and the value it holds no point";
    const struct {
        const char* text;
        std::string message;  // after " File <file>"
    } cases[] = {
        {"K3v9 #q!x\nzz8 01\nw\n", ", line 1 (K3v9 #q!x): the word K3v9" + none},
        {"\n\nnothing here\n", ", line 3 (nothing here): the word nothing" + none},
        // A conversion line, then text.
        {"t\nend of the table\n", ", line 2 (end of the table): the word end" + none},
        {"scale 2\nc m\n",
         ", line 2 (c m): the file ends after the header lines of a cross-section table, with no "
         "point (the energy and the value)"},
        {"total\n",
         ", line 1 (total): the file ends after the header lines of a cross-section table, with "
         "no point (the energy and the value)"},
        {"", " holds no line that is not blank: it is no cross-section file"},
        {"\n  \n\t\n", " holds no line that is not blank: it is no cross-section file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string p = write("none.dat", c.text);
        EXPECT_EQ(stop_message([&] { read_as_the_run_does(ctx(p), table_); }), " File " + p + c.message);
    }
}

// Every point of a table is read: a single point too (it was dropped, the table left with no
// point), and a trailer ends the table as the end of the file does.
TEST_F(XsecFiles, PlainTableSinglePointAndTrailer) {
    const struct {
        const char* text;
        int n;
    } cases[] = {
        {"1000 1.0\n", 1},
        {"scale 2\n1000 1.0\n", 1},
        {"1000 1.0\n2000 1.5\nend of data\n", 2},
        {"1000 1.0 1\n2000 1.5 0\nend\nof the table\n", 2},
        {"c\n1000 1.0\n2000 1.5\n# 2 points\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string p = write("one.dat", c.text);
        vyk::XsecTable t = table_;
        read_as_the_run_does(ctx(p), t);
        EXPECT_EQ(t.nr_npoints, c.n);
        EXPECT_FLOAT_EQ(x_[1], 1000.0f);
    }
    // Text with points after it ends the run naming the line (the points after it would be
    // lost).
    const std::string p = write("mid.dat", "1000 1.0\nsee below\n2000 1.5\n");
    const std::string m = stop_message([&] { read_as_the_run_does(ctx(p), table_); });
    EXPECT_EQ(m.rfind(" File " + p + ", line 2 (see below): ", 0), 0u) << m;
}

// The units of an R33 file: mb (mb/sr), rr (ratios to Rutherford) or tot (total cross
// sections), in any case; another word, or none, ends the run naming the line and the word.
TEST_F(XsecFiles, R33UnitsOfNoMeaningEndTheRun) {
    const struct {
        const char* units;
        std::string message;  // after " File <file>, line 9 "; "" when read
        bool f1 = true, f3 = true;
    } cases[] = {
        {"Units: rx", "(Units: rx): the word rx is not a unit of R33 cross sections (mb for mb/sr, "
                      "rr for ratios to Rutherford, tot for total cross sections)"},
        {"Units: millibarn", "(Units: millibarn): the word millibarn is not a unit of R33 cross "
                             "sections (mb for mb/sr, rr for ratios to Rutherford, tot for total "
                             "cross sections)"},
        {"Units:", "(Units:): the units line gives no unit (mb for mb/sr, rr for ratios to "
                   "Rutherford, tot for total cross sections)"},
        {"UNITS: RR", "", true, true},
        {"Units: mb/sr", "", true, false},
        {"units: MB", "", true, false},
        {"Units: tot", "", false, true},
        {"Units:mb", "", true, false},
        {"Units:\trr", "", true, true},
        {"Units:RX", "(Units:RX): the word RX is not a unit of R33 cross sections (mb for mb/sr, "
                     "rr for ratios to Rutherford, tot for total cross sections)"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.units);
        const std::string p = write("u.r33", std::string(r33_head) + "Theta: 165\n" + k.units +
                                                 "\nData:\n1000 0 1.0 0\n");
        vyk::XsecTable t = table_;
        const std::string m = stop_message([&] { read_as_the_run_does(ctx(p), t); });
        if (k.message.empty()) {
            EXPECT_EQ(m, "");
            EXPECT_EQ(t.nr_npoints, 1);
            EXPECT_EQ(t.nr_form_flags[0], k.f1);
            EXPECT_EQ(t.nr_form_flags[2], k.f3);
        } else {
            EXPECT_EQ(m, " File " + p + ", line 9 " + k.message);
        }
    }
}

// An R33 file whose data section has no keyword line before it ("Dat:" for "Data:") is no R33
// file the program can read, nor a table: the line that should begin the data is named with its
// word (it was read as a table and blamed on line 2 for holding 15 words).
TEST_F(XsecFiles, R33WithoutItsDataKeywordNamesTheLine) {
    const std::string rule = "the R33 file has no data section (its data lines must follow a "
                             "line \"Data:\" or \"Nvalues: n\")";
    const struct {
        std::string tail;
        std::string message;  // after " File <file>, "
    } cases[] = {
        {"Theta: 165\nDat:\n1000 0 1.0 0\n2000 0 1.1 0\nEndData:\n",
         "line 9 (Dat:): the word Dat: is not \"data:\" nor \"nvalues:\": " + rule},
        {"Theta: 165\nDATA\n1000 0 1.0 0\n", "line 9 (DATA): the word DATA is not \"data:\" nor "
                                            "\"nvalues:\": " + rule},
        {"Theta: 165\nNvalue: 2\n1000 0 1.0 0\n2000 0 1.1 0\n",
         "line 9 (Nvalue: 2): the word Nvalue: is not \"data:\" nor \"nvalues:\": " + rule},
        // The data lines follow a keyword line of the header: the first of them is named.
        {"Theta: 165\n1000 0 1.0 0\n", "line 9 (1000 0 1.0 0): " + rule},
        // No data line at all: the file's last line.
        {"Theta: 165\n", "line 8 (Theta: 165): " + rule},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        const std::string p = write("d.r33", std::string(r33_head) + c.tail);
        EXPECT_EQ(stop_message([&] { read_as_the_run_does(ctx(p), table_); }),
                  " File " + p + ", " + c.message);
    }
}

// R33 headers that cannot be read end the run naming the line that decides, after the
// messages that say what is wrong.
TEST_F(XsecFiles, R33HeadersOfNoFormNameTheLine) {
    const std::string head(r33_head);
    const struct {
        std::string text;
        std::string message;  // after " File <file>, "
    } cases[] = {
        {head + "Comment: again\nTheta: 165\nData:\n1000 0 1 0\n",
         "line 8 (Comment: again): the keyword comment: stands a second time (first on line 1)"},
        {head + "Theta: 165\nEnergy: 2000\nData:\n1000 0 1 0\n",
         "line 9 (Energy: 2000): the keywords theta: and energy: exclude each other"},
        {head + "Theta: 165\nNvalues: 1\nData:\n1000 0 1 0\n",
         "line 10 (Data:): the keywords nvalues: and data: exclude each other"},
        {"Comment: x\nSource: y\nTheta: 165\nData:\n1000 0 1 0\n",
         "line 4 (Data:): the R33 file gives no \"reaction:\" line before its data"},
        {head + "Energy: 2000\nData:\n100 0 1.0 0\n",
         "line 8 (Energy: 2000): the R33 file gives its cross sections over angles at one energy "
         "(\"energy:\"); the program reads R33 cross sections over energies at one angle "
         "(\"theta:\")"},
        {head + "Data:\n1000 0 1 0\n",
         "line 8 (Data:): the R33 file gives neither \"theta:\" nor \"energy:\" before its data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string p = write("h.r33", c.text);
        EXPECT_EQ(stop_message([&] { read_as_the_run_does(ctx(p), table_); }),
                  " File " + p + ", " + c.message);
    }
}

}  // namespace
