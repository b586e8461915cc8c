/*
 * Checks how command-line options and the fit-control file vyk.tcn become the global fit_settings,
 * options and limits. A test edits the fixture's rows, writes them with write_tcn, and lets
 * run_custom pass option 6 to read_options; the tests of built-in presets call read_options
 * directly. The outcome is then read from the globals, from the screen text, or from the message
 * and status that run_stop_of returns. Because the settings are globals, loops over cases put them
 * back with reset_run_settings and rebuild the rows before each case. Values out of range fall
 * into two groups: some rows end the run with a message, others are corrected and the run goes on.
 */
#include "run/fit_settings.hpp"
#include "run/options.hpp"
#include "run_fixture.hpp"

namespace vyk {
namespace {

using testing::RunFixture;
using testing::run_stop_of;

// A complete fit-control file; row r is element r - 1.
std::vector<std::string> default_tcn_rows() {
    // All thirty rows are valid, so a test that changes one row sees the effect of that row alone.
    // Rows 7 to 14 hold the same numbers as preset 3 in CoolingPresets (0.9, 0.28 0.52, 75 200 and
    // so on). Several tests compare untouched rows with these values, for example sa_offset 0.52
    // and sa_a 75, so a change here must be carried into them.
    return {
        "1",      "1 0.05", "1 25",  "1 0.5", "1 0.25", "1 0.5", "0.9",  "0.28 0.52",
        "75 200", "100000", "0.05 0.005", "0.1", "0.125", "1.0", "100", "20000", "20",
        "0",      "0",      "0",     "0",     "0",      "2000",  "1000", "20000", "1",
        "1",      "1",      "1",     "1"};
}

class FitSettingsTest : public RunFixture {
protected:
    // GoogleTest builds a new fixture for each test, so edits do not pass from one test to the
    // next. Within one test they do stay, which is why the loops assign default_tcn_rows() again
    // for each case.
    std::vector<std::string> rows = default_tcn_rows();

    // Writes the first nrows rows, or fewer if the vector is shorter. The default of 30 also cuts
    // off a 31st element, so a test that adds a line after the last row must ask for one more.
    void write_tcn(std::size_t nrows = 30) {
        std::string t;
        for (std::size_t r = 0; r < nrows && r < rows.size(); ++r) t += rows[r] + "\n";
        write_file("vyk.tcn", t);
    }
    // Clears the screen first, so that later searches see only this run's output. It does not
    // reset the settings: values a test puts in the globals beforehand are still there when
    // read_options starts.
    void run_custom() {
        screen_.str("");
        set_command_line({"run.spc", "6"});
        read_options();
    }
};

TEST_F(FitSettingsTest, CoolingPresets) {
    // The presets are filled by position and neighbouring fields have the same type, so two
    // swapped numbers still compile. Keep the order p0, slope, offset, a, b, nitmax, tol, tol2,
    // tmin, acc, f.
    struct Preset {
        float p0, slope, offset, a, b;
        int nitmax;
        float tol, tol2, tmin, acc, f;
    } presets[5] = {
        {0.5f, 0.2f, 0.5f, 15, 10, 50000, 0.05f, 0.005f, 10, 0.1f, 1.5f},
        {0.9f, 0.23f, 0.52f, 40, 100, 75000, 0.05f, 0.005f, 1.0f, 0.125f, 1.25f},
        {0.9f, 0.28f, 0.52f, 75, 200, 100000, 0.05f, 0.005f, 0.1f, 0.125f, 1.0f},
        {0.9f, 0.25f, 0.55f, 250, 200, 100000, 0.03f, 0.0025f, 0.1f, 0.15f, 1.0f},
        {0.9f, 0.35f, 0.55f, 2000, 2000, 100000, 0.005f, 0.001f, 0.001f, 0.15f, 1.0f},
    };
    for (int k = 1; k <= 5; ++k) {
        reset_run_settings();
        // The option is the single digit k, made as a character: k = 3 gives "3". The five zeros
        // after it are arguments 3 to 7, which options other than 6 and 9 are given here.
        set_command_line({"run.spc", std::string(1, char('0' + k)), "0", "0", "0", "0", "0"});
        read_options();
        const auto& p = presets[k - 1];
        const auto& f = fit_settings;
        SCOPED_TRACE(k);
        // These are exact comparisons of floats. They hold because both sides are the same decimal
        // number rounded once to float; a setting reached through arithmetic could differ in its
        // last bit.
        EXPECT_EQ(f.sa_p0, p.p0);
        EXPECT_EQ(f.sa_slope, p.slope);
        EXPECT_EQ(f.sa_offset, p.offset);
        EXPECT_EQ(f.sa_a, p.a);
        EXPECT_EQ(f.sa_b, p.b);
        EXPECT_EQ(f.sa_nitmax, p.nitmax);
        EXPECT_EQ(f.sa_tol, p.tol);
        EXPECT_EQ(f.sa_tol2, p.tol2);
        EXPECT_EQ(f.sa_tmin, p.tmin);
        EXPECT_EQ(f.sa_acc, p.acc);
        EXPECT_EQ(f.sa_f, p.f);
        // These three do not depend on the cooling preset, so they stand outside the table. The
        // number of layers is fitted here, unlike with option x in the next test.
        EXPECT_EQ(f.xdminx, 100.0f);
        EXPECT_EQ(f.fit_nlayers, 1);
        EXPECT_EQ(f.fit_nlayers_option, 1);
    }
}

// Option x starts a local search from a prf file: local_search_flag is 1 and prf_guess_flag is
// set, while fitting the number of layers is off. The schedule still gets values of its own, and
// its slope of 0.2 with p0 0.9 matches none of the five presets.
TEST_F(FitSettingsTest, CommonSettingsAndLocalSearch) {
    set_command_line({"run.spc", "x", "0", "0", "0", "0", "0"});
    read_options();
    const auto& f = fit_settings;
    // The accessors count from 1 and these arrays from 0. The third parameter is not fitted and
    // has step 0.
    const int fit[5] = {1, 1, 0, 1, 1};
    const float step[5] = {0.05f, 25.0f, 0.0f, 0.25f, 0.5f};
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(f.geo_fit_default(k), fit[k - 1]) << k;
        EXPECT_EQ(f.geo_step_default(k), step[k - 1]) << k;
    }
    EXPECT_EQ(f.extra_fit_default, 1);
    EXPECT_EQ(f.extra_step_default, 0.5f);
    EXPECT_EQ(f.ndpback_fit(1), 1);
    EXPECT_EQ(f.ndpback_fit(2), 1);
    EXPECT_EQ(f.ndpback_step(2), 0.5f);
    EXPECT_EQ(f.fit_thickness, 1);
    EXPECT_EQ(f.fit_comp_option, 1);
    EXPECT_EQ(f.maxthick, 20000.0f);
    EXPECT_EQ(f.nlini, 20);
    EXPECT_EQ(f.local_search_flag, 1);
    EXPECT_EQ(f.fit_nlayers, 0);
    EXPECT_EQ(f.fit_nlayers_option, 0);
    EXPECT_EQ(f.sa_p0, 0.9f);
    EXPECT_EQ(f.sa_slope, 0.2f);
    EXPECT_EQ(f.sa_tol2, 0.005f);
    EXPECT_EQ(f.sa_f, 1.0f);
    EXPECT_EQ(f.xdminx, 100.0f);
    EXPECT_TRUE(options.prf_guess_flag);
}

// The changed rows get values that differ from default_tcn_rows(), so a row that was skipped or
// read one line off would show in the comparisons. rows[0] is row 1 of the file.
TEST_F(FitSettingsTest, CustomFileSetsEveryRow) {
    rows[0] = "0";
    // A comma separates two values as well as a blank does: this row gives switch 0 and step 0.1.
    rows[1] = "0, 0.1";
    rows[9] = "1234";
    rows[17] = "3";
    rows[18] = "1";
    rows[19] = "2";
    rows[20] = "1";
    rows[21] = "1";
    rows[22] = "3000";
    rows[23] = "800";
    rows[24] = "15000";
    rows[25] = "0";
    rows[26] = "5";
    rows[27] = "0";
    rows[28] = "0";
    rows[29] = "1";
    write_tcn();
    // Arguments 3 to 7 are not looked at: the file gives these values.
    set_command_line({"run.spc", "6", "z", "z", "z", "z", "z"});
    read_options();
    const auto& f = fit_settings;
    EXPECT_EQ(options.run_mode, 6);
    EXPECT_EQ(f.local_search_flag, 0);
    EXPECT_EQ(f.geo_fit_default(1), 0);
    EXPECT_EQ(f.geo_step_default(1), 0.1f);
    // Row 4 is "1 0.5", yet parameter 3 stays unfitted. The index of geo_fit_default is therefore
    // not simply the row number minus one.
    EXPECT_EQ(f.geo_fit_default(3), 0);
    EXPECT_EQ(f.sa_nitmax, 1234);
    EXPECT_EQ(f.sa_offset, 0.52f);
    // Row 18 is a code, not a channel count: 3 gives 512. Together with 9 giving 32768 in
    // OutOfRangeValuesAreCorrected this fits 64 doubled once per step, 64 * 2^3 = 512 and 64 * 2^9
    // = 32768. A 0 stands apart and gives 32768 too.
    EXPECT_EQ(options.compression_setting, 512);
    EXPECT_EQ(options.fwhm_convolution_flag, 1);
    // Row 20 is 2 here, but the flag becomes 0 and the screen reports the average mass, so the
    // row's number is not copied into the flag.
    EXPECT_EQ(options.isotopic_flag, 0);
    EXPECT_EQ(options.smooth_flag, 1);
    EXPECT_EQ(options.pbp_profile_flag, 1);
    EXPECT_EQ(limits.inlays_standard, 3000);
    EXPECT_EQ(limits.icross_standard, 800);
    EXPECT_EQ(limits.innstop_standard, 15000);
    // fit_nlayers 0: thickness 5 becomes 1, composition stays 0.
    EXPECT_EQ(f.fit_nlayers, 0);
    EXPECT_EQ(f.fit_thickness, 1);
    EXPECT_EQ(f.fit_comp, 0);
    // The _option fields hold the settings after correction: fit_thickness_option is 1, not the 5
    // written in row 27.
    EXPECT_EQ(f.fit_nlayers_option, 0);
    EXPECT_EQ(f.fit_thickness_option, 1);
    EXPECT_EQ(f.fit_comp_option, 0);
    EXPECT_EQ(f.ndpback_fit(1), 0);
    EXPECT_EQ(f.ndpback_fit(2), 1);
    for (const char* line :
         {" Custom cooling", "   512 maximum channels; data with more will be compressed",
          " FWHM will be convoluted", " Average mass will be used", " Data will be smoothed",
          " Point by point profile will be made"})
        EXPECT_TRUE(screen_has(line)) << line << "\n" << screen_text();
    // Both numbers are listed on the screen, the 2000 that stood before row 23 was applied and the
    // 3000 that the row gives.
    EXPECT_TRUE(screen_has(list_line("inlays_standard", 2000)));
    EXPECT_TRUE(screen_has(list_line("inlays_standard", 3000)));
    EXPECT_TRUE(screen_has(list_line("Cross section values standard: ", 800)));
    EXPECT_TRUE(screen_has(list_line("Stopping power values standard: ", 15000)));
}

TEST_F(FitSettingsTest, RowsAreReadWholeWhateverTheirLength) {
    // Values after 1000 blanks are the row's values, and the next row is read from its own line.
    const std::string blanks(1000, ' ');
    rows[1] = "0," + blanks + "0.1";
    rows[9] = blanks + "1234";
    write_tcn();
    run_custom();
    EXPECT_EQ(fit_settings.geo_fit_default(1), 0);
    EXPECT_EQ(fit_settings.geo_step_default(1), 0.1f);
    // Row 3 gives this switch and row 11 gives sa_tol below, so the two checks look at the rows
    // just after the long ones. Had row 2 been cut off inside its blanks, the remaining 0.1 would
    // have been read as the start of row 3.
    EXPECT_EQ(fit_settings.geo_fit_default(2), 1);
    EXPECT_EQ(fit_settings.sa_nitmax, 1234);
    EXPECT_EQ(fit_settings.sa_tol, 0.05f);
}

// Rows 23 to 30 may be left out, and text may follow the last row given; a row that cannot be
// read with rows after it ends the run naming the file and the line, and so does a damaged
// number anywhere (the later rows would take their defaults without a word).
TEST_F(FitSettingsTest, OptionalRowsEndOnlyAtTextAfterTheLastRow) {
    struct Case {
        const char* what;
        std::size_t row;  // 1-based
        const char* value;
        // When nrows equals row, the changed value stands on the last line of the file, the one
        // place where text may replace a row.
        std::size_t nrows;
        const char* stop;  // nullptr: read
        int innstop;       // row 25's setting when read
    };
    // What follows the row decides whether text is accepted. "2000a" with row 26 after it stops
    // the run, while "end of the rows" on the last line ends the reading and leaves row 25's
    // setting at 20000. A nan counts as a damaged number, not as text, so it stops the run even on
    // the last line. Words after a complete number are skipped: "10000 stopping-power values"
    // gives 10000.
    const Case cases[] = {
        {"a letter after row 25's digits", 25, "2000a", 30,
         " File vyk.tcn, line 25 (2000a): row 25 value 2000a cannot be used (it must be a whole number "
         "from -2147483648 to 2147483647): text may stand only after the last point of the fit-control "
         "file, and line 26 after it holds one",
         0},
        {"nan in row 25", 25, "nan", 30,
         " File vyk.tcn, line 25 (nan): the number nan cannot be used (it must be a finite number)",
         0},
        {"nan in the last row given", 25, "nan", 25,
         " File vyk.tcn, line 25 (nan): the number nan cannot be used (it must be a finite number)",
         0},
        {"a row beyond 32 bits", 25, "-2147483649", 30,
         " File vyk.tcn, line 25 (-2147483649): row 25 value -2147483649 cannot be used (it must be a "
         "whole number from -2147483648 to 2147483647)",
         0},
        {"a trailer after row 24", 25, "end of the rows", 25, nullptr, 20000},
        {"a comment after row 25", 25, "10000 stopping-power values", 30, nullptr, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_run_settings();
        rows = default_tcn_rows();
        rows[c.row - 1] = c.value;
        write_tcn(c.nrows);
        // run_stop_of gives the stop's message and status, or the text "(no stop)" when the run
        // went through.
        auto [m, st] = run_stop_of([this] { run_custom(); });
        if (c.stop) {
            EXPECT_EQ(st, 1);
            EXPECT_EQ(m, c.stop);
        } else {
            EXPECT_EQ(m, "(no stop)");
            EXPECT_EQ(limits.innstop_standard, c.innstop);
        }
    }
}

// Row 22 is the last one that must be present: 22 rows are accepted here, and 21 end the run in
// MissingOrUnreadableFile.
TEST_F(FitSettingsTest, ShortFileKeepsTheLaterSettings) {
    write_tcn(22);
    // run_custom keeps this 7, so the 1 expected below proves that the setting was written
    // although row 26 is absent.
    fit_settings.fit_nlayers = 7;
    run_custom();
    EXPECT_EQ(limits.inlays_standard, 2000);
    EXPECT_EQ(limits.icross_standard, 1000);
    EXPECT_EQ(limits.innstop_standard, 20000);
    EXPECT_EQ(fit_settings.fit_nlayers, 1);  // the common settings of a fit option
    EXPECT_EQ(fit_settings.ndpback_fit(1), 1);
    EXPECT_TRUE(screen_has(list_line("inlays_standard", 2000)));
    // The cross-section line is tied to row 24 being given, whereas the inlays_standard line
    // appears even without row 23.
    EXPECT_EQ(screen_text().find("Cross section values standard"), std::string::npos);
}

// A file that ends before row 30 (or whose last rows give way to text) says on the screen how
// many rows it holds: a row deleted, doubled or joined shifts the later rows into values of
// another meaning, which the file's length then shows.
TEST_F(FitSettingsTest, ShortFileSaysWhichRowsItHolds) {
    // The part that all these notices share. Searching for it alone lets the cases without a line
    // prove that no such notice appeared, whatever its numbers.
    const std::string head = " vyk.tcn holds rows 1 to ";
    struct Case {
        std::size_t nrows;
        const char* trailer;  // a line after the rows, or nullptr
        const char* line;     // nullptr: no such line
    };
    // The wording depends on how many rows are left out: "rows 28 to 30 keep" for three or more,
    // "rows 29 and 30 keep" for two, "row 30 keeps its" for one. A trailer is not counted as a
    // row, so with 25 rows and a trailer the notice still says 25, and after 30 rows it is not
    // worth a notice.
    const Case cases[] = {
        {22, nullptr, " vyk.tcn holds rows 1 to 22 of 30: rows 23 to 30 keep their earlier values"},
        {27, nullptr, " vyk.tcn holds rows 1 to 27 of 30: rows 28 to 30 keep their earlier values"},
        {28, nullptr, " vyk.tcn holds rows 1 to 28 of 30: rows 29 and 30 keep their earlier values"},
        {29, nullptr, " vyk.tcn holds rows 1 to 29 of 30: row 30 keeps its earlier value"},
        {25, "end of the rows", " vyk.tcn holds rows 1 to 25 of 30: rows 26 to 30 keep their earlier values"},
        {30, nullptr, nullptr},
        {30, "end of the rows", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nrows) + (c.trailer ? " and a trailer" : ""));
        reset_run_settings();
        rows = default_tcn_rows();
        if (c.trailer) {
            rows.resize(c.nrows);
            rows.push_back(c.trailer);
        }
        write_tcn(c.nrows + (c.trailer ? 1 : 0));
        auto [m, st] = run_stop_of([this] { run_custom(); });
        EXPECT_EQ(m, "(no stop)");
        EXPECT_EQ(screen_text().find(head) != std::string::npos, c.line != nullptr) << screen_text();
        if (c.line) {
            EXPECT_TRUE(screen_has(c.line)) << screen_text();
        }
    }
}

TEST_F(FitSettingsTest, MissingOrUnreadableFile) {
    // This must run before the first write_tcn of the test, while no vyk.tcn exists in the working
    // folder.
    auto [msg, status] = run_stop_of([this] { run_custom(); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(msg, " Problem with file VYK.TCN: the fit-control file vyk.tcn of run options 6 and 9 does "
                   "not exist in the working folder");

    // These are element numbers, so the damaged rows are row 10 and row 22, the last required one.
    // Neither may be text, since more rows follow.
    for (std::size_t bad : {std::size_t(9), std::size_t(21)}) {
        reset_run_settings();
        rows = default_tcn_rows();
        rows[bad] = "abc";
        write_tcn();
        auto [m, s] = run_stop_of([this] { run_custom(); });
        EXPECT_EQ(s, 1);
        EXPECT_NE(m.find("vyk.tcn"), std::string::npos) << m;
    }
    reset_run_settings();
    rows = default_tcn_rows();
    // With 21 rows the required row 22 is missing, which stops the run instead of leaving a
    // default in place.
    write_tcn(21);
    auto [m, s] = run_stop_of([this] { run_custom(); });
    EXPECT_EQ(s, 1);
}

// The schedule's values at the ends of their ranges are taken; one step beyond ends the run
// naming the row and the value, before anything is derived from it.
TEST_F(FitSettingsTest, ScheduleValuesAtTheirBoundsPassAndBeyondThemEndTheRun) {
    struct Bound {
        std::size_t row;  // 1-based
        const char* value;
        const char* message;  // nullptr: the value is taken
    };
    // A value passes up to three checks, and the message tells which one failed. A number that is
    // not finite as a float is refused first, without the quantity's name: 1e39 fails here because
    // a float ends near 3.4e38. A whole-number row then refuses 1.5 as "row 10 value". Last comes
    // the quantity's own range, as in "chain-length limit 0". Ends of ranges differ: row 7
    // excludes 0, while row 13 accepts both 0 and 1.
    const Bound cases[] = {
        {7, "0.999", nullptr},
        {7, "1e-30", nullptr},
        {7, "0", " File vyk.tcn, line 7 (0): initial acceptance probability 0 cannot be used (it must "
                 "be a finite number above 0 and below 1)"},
        {7, "1.5", " File vyk.tcn, line 7 (1.5): initial acceptance probability 1.5 cannot be used (it "
                   "must be a finite number above 0 and below 1)"},
        {8, "0 0", nullptr},  // the cooling factor is checked with the chain length
        {8, "-0.1 0.5", " File vyk.tcn, line 8 (-0.1 0.5): cooling slope -0.1 cannot be used (it must be a "
                        "finite number of 0 or more)"},
        {8, "0.2 -inf", " File vyk.tcn, line 8 (0.2 -inf): the number -inf cannot be used (it "
                    "must be a finite number)"},
        {9, "0 0", nullptr},
        {9, "1e39 10", " File vyk.tcn, line 9 (1e39 10): the number 1e39 cannot be used (it "
                    "must be a finite number)"},
        {9, "75 -1", " File vyk.tcn, line 9 (75 -1): chain-length coefficient b -1 cannot be used (it must "
                     "be a finite number of 0 or more)"},
        {10, "1", nullptr},
        {10, "1000000", nullptr},
        {10, "0", " File vyk.tcn, line 10 (0): chain-length limit 0 cannot be used (it must be a whole "
                  "number from 1 to 1000000)"},
        {10, "1000001", " File vyk.tcn, line 10 (1000001): chain-length limit 1000001 cannot be used (it must "
                        "be a whole number from 1 to 1000000)"},
        {10, "1.5", " File vyk.tcn, line 10 (1.5): row 10 value 1.5 cannot be used (it must be a whole "
                    "number from -2147483648 to 2147483647)"},
        {11, "1e-9 1e-9", nullptr},
        {11, "0.05 0", " File vyk.tcn, line 11 (0.05 0): tolerance of the second pass 0 cannot be used (it "
                       "must be a finite number above 0)"},
        {12, "1e-30", nullptr},
        {12, "0", " File vyk.tcn, line 12 (0): minimum temperature 0 cannot be used (it must be a finite "
                  "number above 0)"},
        {13, "0", nullptr},
        {13, "1", nullptr},
        {13, "1.01", " File vyk.tcn, line 13 (1.01): accepted share that ends a chain 1.01 cannot be used "
                     "(it must be a finite number from 0 to 1)"},
        {14, "0", nullptr},
        {14, "inf", " File vyk.tcn, line 14 (inf): the number inf cannot be used (it "
                    "must be a finite number)"},
        {6, "1 nan", " File vyk.tcn, line 6 (1 nan): the number nan cannot be used (it "
                    "must be a finite number)"},
        {15, "inf", " File vyk.tcn, line 15 (inf): the number inf cannot be used (it "
                    "must be a finite number)"},
        // The start of the fit is one of -1 to 3, a fit switch of rows 2 to 6, 29 and 30 0 or 1.
        {1, "-1", nullptr},
        {1, "3", nullptr},
        {1, "4", " File vyk.tcn, line 1 (4): start of the fit 4 cannot be used (it must be a whole number from -1 "
                 "to 3)"},
        {1, "-2", " File vyk.tcn, line 1 (-2): start of the fit -2 cannot be used (it must be a whole number from "
                  "-1 to 3)"},
        {2, "0 0.05", nullptr},
        {2, "2 0.05", " File vyk.tcn, line 2 (2 0.05): fit switch of the calibration gain 2 cannot be used (it must "
                      "be a whole number from 0 to 1)"},
        {6, "-1 0.5", " File vyk.tcn, line 6 (-1 0.5): sixth fit switch -1 cannot be used (it must be a whole number "
                      "from 0 to 1)"},
        {29, "0", nullptr},
        {29, "-1", " File vyk.tcn, line 29 (-1): fit switch of the first NDP background parameter -1 cannot be "
                   "used (it must be a whole number from 0 to 1)"},
        {30, "2", " File vyk.tcn, line 30 (2): fit switch of the second NDP background parameter 2 cannot be used "
                  "(it must be a whole number from 0 to 1)"},
        // Rows 19 to 22 and 26 to 28 give every value a meaning.
        {19, "-1", nullptr},
        {26, "-1", nullptr},
        {20, "1 abc", nullptr},  // one value is read; the rest of the line is skipped
        {20, "abc", " File vyk.tcn, line 20 (abc): row 20 value abc cannot be used (it must be a whole "
                    "number from -2147483648 to 2147483647): row 20 (an integer) stands here"},
    };
    for (const Bound& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + ": " + c.value);
        // A case may end in a stop partway through the file, so each one starts again from the
        // same settings.
        reset_run_settings();
        rows = default_tcn_rows();
        rows[c.row - 1] = c.value;
        write_tcn();
        auto [m, st] = run_stop_of([this] { run_custom(); });
        if (c.message) {
            EXPECT_EQ(st, 1);
            // The whole message is compared, including the row as written and the accepted range,
            // so a change of wording in the reader has to be made in the table too.
            EXPECT_EQ(m, c.message);
        } else {
            EXPECT_EQ(m, "(no stop)");
        }
    }
}

// Field which equals row in every case of the table and selects the global to compare. A case for
// a further row needs its own branch in the switch; without one the compared value stays 0.
struct Correction {
    std::size_t row;  // 1-based
    const char* value;
    const char* message;  // "" for none
    int which;            // what to check: see the switch below
    double expected;
};

// Unlike the schedule rows, these rows do not end the run when out of range: the value is moved to
// the nearest limit or replaced by a default, with a message in most cases.
TEST_F(FitSettingsTest, OutOfRangeValuesAreCorrected) {
    // Zero and small numbers are treated differently in rows 24 and 25: 0 silently selects 1000,
    // while 400 or -3 is raised to 500 with a message. For row 25 that differs from leaving the
    // row out, which keeps 20000. In row 23 the limit itself, 500, is reported as corrected
    // although it does not change. In row 18 the value 12 becomes 9 and -2 becomes 0, and both end
    // as 32768.
    const Correction cases[] = {
        {15, "0.05", " xdminx corrected to minimum value of .1", 15, 0.1},
        {15, "500", "", 15, 500},
        {15, "5000", " xdminx corrected to maximum value of 1000", 15, 1000},
        {16, "100", " maxthick corrected to minimum value of 5000", 16, 5000},
        {16, "1e6", " maxthick corrected to maximum value of 500000", 16, 500000},
        {17, "3", " nlini corrected to minimum value of 10", 17, 10},
        {17, "70", " nlini corrected to maximum value of 50", 17, 50},
        {18, "0", "", 18, 32768},
        {18, "12", " compression corrected to maximum value of 9", 18, 32768},
        {18, "-2", " compression corrected to minimum value of 0", 18, 32768},
        {19, "7", " No FWHM convolution", 19, 0},
        {23, "100", " Minimum of 500 internal layers - corrected to 500", 23, 500},
        {23, "500", " Minimum of 500 internal layers - corrected to 500", 23, 500},
        {24, "0", "", 24, 1000},
        {24, "500", " Minimum of 500 cross section values - corrected to 500", 24, 500},
        {24, "-3", " Minimum of 500 cross section values - corrected to 500", 24, 500},
        {25, "0", "", 25, 1000},
        {25, "30000", "", 25, 24000},
        {25, "400", " Minimum of 500 stopping power values - corrected to 500", 25, 500},
    };
    for (const auto& c : cases) {
        reset_run_settings();
        // Puts the array limits back to their initial values, so that a limit set by one case
        // cannot satisfy the check of the next.
        limits = Limits{};
        rows = default_tcn_rows();
        rows[c.row - 1] = c.value;
        write_tcn();
        run_custom();
        SCOPED_TRACE(std::to_string(c.row) + ": " + c.value);
        double got = 0;
        switch (c.which) {
            case 15: got = fit_settings.xdminx; break;
            case 16:
                got = fit_settings.maxthick;
                // The second copy must follow the corrected value: for row 16 set to 100 both are
                // 5000, not 100.
                EXPECT_EQ(fit_settings.maxthick0, fit_settings.maxthick);
                break;
            case 17: got = fit_settings.nlini; break;
            case 18: got = options.compression_setting; break;
            case 19: got = options.fwhm_convolution_flag; break;
            case 23: got = limits.inlays_standard; break;
            case 24: got = limits.icross_standard; break;
            case 25: got = limits.innstop_standard; break;
        }
        // The table holds doubles and most targets are floats or ints. Both sides are narrowed to
        // float, because 0.1 as a double is not equal to 0.1f.
        EXPECT_FLOAT_EQ(float(got), float(c.expected));
        // An empty message means that no text is looked for. The two blocks below add what single
        // cases need beyond this.
        if (*c.message) {
            EXPECT_TRUE(screen_has(c.message)) << screen_text();
        }
        // Picks out the case of row 25 with 30000, whose message is built with list_line and so
        // does not fit the table's plain text.
        if (c.row == 25 && c.expected == 24000) {
            EXPECT_TRUE(screen_has(
                list_line("Maximum of stopping power values reached:", 24000, " - corrected")))
                << screen_text();
        }
        // The value is a char pointer, so it is made a string to compare the text and not the
        // address. Although 0 is below 500, it means the default and must not bring up the minimum
        // message.
        if (c.row == 24 && std::string(c.value) == "0") {
            EXPECT_EQ(screen_text().find("Minimum of 500 cross"), std::string::npos);
        }
    }
}

TEST_F(FitSettingsTest, LayerSwitchesAndStartValues) {
    // With row 26 at 1 the number of layers is fitted, and thickness and composition are then
    // fitted as well, although rows 27 and 28 are 0. CustomFileSetsEveryRow shows the other side:
    // with row 26 at 0 the composition stays 0.
    rows[25] = "1";
    rows[26] = "0";
    rows[27] = "0";
    write_tcn();
    run_custom();
    EXPECT_EQ(fit_settings.fit_nlayers, 1);
    EXPECT_EQ(fit_settings.fit_thickness, 1);
    EXPECT_EQ(fit_settings.fit_comp, 1);
    EXPECT_EQ(fit_settings.fit_nlayers_option, 1);

    // Row 1 chooses how the fit starts. Only -1 changes the run mode, from 6 to 0; 2 and 3 both
    // start from the prf file but set different flags, prf_guess_flag for the local search and
    // sa_prf_flag for SimAnn.
    struct Start {
        const char* value;
        int run_mode;
        bool prf_guess, sa_prf;
        const char* message;
    } starts[] = {
        {"-1", 0, false, false, " Simulate one spectrum from prf file, no fit"},
        {"0", 6, false, false, ""},
        {"2", 6, true, false, " Local search with prf file as initial guess"},
        {"3", 6, false, true, " SimAnn with prf file as initial guess"},
    };
    for (const auto& s : starts) {
        reset_run_settings();
        rows = default_tcn_rows();
        rows[0] = s.value;
        write_tcn();
        run_custom();
        SCOPED_TRACE(s.value);
        EXPECT_EQ(options.run_mode, s.run_mode);
        EXPECT_EQ(options.prf_guess_flag, s.prf_guess);
        EXPECT_EQ(options.sa_prf_flag, s.sa_prf);
        // The flag keeps the number of row 1 as written, including -1, so it is not a plain yes or
        // no.
        EXPECT_EQ(fit_settings.local_search_flag, std::stoi(s.value));
        if (*s.message) {
            EXPECT_TRUE(screen_has(s.message)) << screen_text();
        }
    }
}

// Option 9 reads the same file as option 6 but keeps its own run mode and does not print the
// cooling line. The 75 is the first value of row 9.
TEST_F(FitSettingsTest, OptionNineReadsTheFileWithoutAMessage) {
    write_tcn();
    set_command_line({"run.spc", "9"});
    read_options();
    EXPECT_EQ(options.run_mode, 9);
    EXPECT_FALSE(screen_has(" Custom cooling"));
    EXPECT_EQ(fit_settings.sa_a, 75.0f);
}

}  // namespace
}  // namespace vyk
