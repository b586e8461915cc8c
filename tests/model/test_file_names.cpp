/*
 * Compares the output file names built from a batch name and the sample, geometry and element
 * numbers with literal strings. The two-character number codes are tested first, then the
 * functions that take every part as an argument, and last the make_ functions, which take the
 * parts from the global options, run state and dimension counts. That last test therefore resets
 * the global state before and after its work.
 */
#include <gtest/gtest.h>

#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "model/file_names.hpp"

namespace vyk {
namespace {

// The string needs its two characters beforehand, because int_to_suffix2 writes into them and may
// leave the first as it was.
std::string code_of(int n) {
    std::string c = "  ";
    int_to_suffix2(n, c);
    return c;
}

TEST(FileNames, NumberCodes) {
    // Every code from 0 to 359: two decimal digits below 100, then a letter from "a" and a digit.
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    for (int n = 0; n <= 359; ++n) {
        std::string expected;
        // For 123 the letter index is 12 - 10 = 2, a "c", followed by the digit 3; 359 gives index
        // 25, the last letter.
        if (n < 100)
            expected = {char('0' + n / 10), char('0' + n % 10)};
        else
            expected = {letters[std::size_t(n / 10 - 10)], char('0' + n % 10)};
        EXPECT_EQ(code_of(n), expected) << n;
    }
    struct Case {
        int n;
        const char* code;
    } cases[] = {{0, "00"}, {7, "07"},   {99, "99"},  {100, "a0"}, {109, "a9"},
                 {110, "b0"}, {123, "c3"}, {350, "z0"}, {359, "z9"}};
    for (const auto& c : cases) EXPECT_EQ(code_of(c.n), c.code) << c.n;

    std::string kept = "Q5";
    // 361 would need letter 36 - 10 = 26, one past "z", so the "Q" stays.
    int_to_suffix2(361, kept);
    EXPECT_EQ(kept, "Q1");  // beyond the batch limits only the digit is written
}

TEST(FileNames, DigitCharacter) {
    for (int n = 0; n <= 9; ++n) {
        char c = ' ';
        digit_char(n, c);
        EXPECT_EQ(c, char('0' + n));
    }
}

TEST(FileNames, EveryKindOfName) {
    // Each name fills 12 characters, with blanks at the end if needed. Element profiles take two
    // batch letters instead of three, since three codes and the extension already use ten.
    const std::string b = "abcdef";
    EXPECT_EQ(log_file_name(b, 7), "abc07.log   ");
    EXPECT_EQ(profile_file_name(b, 7), "abc07.prf   ");
    EXPECT_EQ(results_file_name(b, 7), "abc07.res   ");
    EXPECT_EQ(profile_table_name(b, 7), "abcp07.dat  ");
    EXPECT_EQ(fit_file_name(b, 7, 12), "abcf0712.dat");
    EXPECT_EQ(peak_file_name(b, 7), "abcpeak07.pe");
    EXPECT_EQ(dat_file_name(b, 7, 12), "abcx0712.dat");
    EXPECT_EQ(element_profile_name(b, 7, 12, 3), "ab071203.dat");
    EXPECT_EQ(element_profile_name(b, 7, 12, 123), "ab0712c3.dat");
}

TEST(FileNames, RunPrefix) {
    struct Case {
        const char* batch;
        int sample;
        const char* log;
    } cases[] = {
        {"r.spc", 123, "rc3.log     "},
        {".spc", 7, "07.log      "},
        {"ab", 7, "ab07.log    "},
        {"ab.spc", 359, "abz9.log    "},
        {"run.spc", 0, "run00.log   "},
        {"", 5, "05.log      "},
        // A folder in front of the batch name does not enter the names.
        {"data/run.spc", 7, "run07.log   "},
        {"c:\\x.spc", 7, "x07.log     "},
        {"/tmp/abcdef.spc", 7, "abc07.log   "},
    };
    for (const auto& c : cases) EXPECT_EQ(log_file_name(c.batch, c.sample), c.log) << c.batch;
    EXPECT_EQ(element_profile_name("r.spc", 1, 2, 3), "r010203.dat ");
}

TEST(FileNames, NamesOfTheRunningSample) {
    reset_run_settings();
    reset_dimension_counts();
    options.batch_file = "abcdef.spc";
    run_state.current_sample = 2;
    dimension_counts.ngeom.allocate("ngeom", 2);
    dimension_counts.ngeom(1) = 0;
    dimension_counts.ngeom(2) = 2;
    dimension_counts.nels = 3;
    FArray<std::string, 2> names;
    names.allocate("element_profile_names", 2, 3);

    std::string log;
    make_log_names(log, names);
    EXPECT_EQ(log, "abc02.log   ");
    EXPECT_EQ(names(1, 1), "ab020101.dat");
    EXPECT_EQ(names(2, 3), "ab020203.dat");
    // The geometry loop leaves iong one past the last geometry, 2 + 1 = 3, so it has to be set
    // again before make_dat_name uses it.
    EXPECT_EQ(run_state.iong, 3);

    FArray<std::string, 1> fit;
    fit.allocate("fit_names", 2);
    std::string prf, res, table;
    make_output_names(prf, res, table, fit);
    EXPECT_EQ(prf, "abc02.prf   ");
    EXPECT_EQ(res, "abc02.res   ");
    EXPECT_EQ(table, "abcp02.dat  ");
    EXPECT_EQ(fit(2), "abcf0202.dat");

    std::string peak, dat;
    make_peak_name(peak);
    EXPECT_EQ(peak, "abcpeak02.pe");
    run_state.iong = 1;
    make_dat_name(dat);
    EXPECT_EQ(dat, "abcx0201.dat");

    // A sample without geometries gets its log name, no element names, and iong 1.
    run_state.current_sample = 1;
    names(1, 1) = "untouched";
    make_log_names(log, names);
    EXPECT_EQ(log, "abc01.log   ");
    EXPECT_EQ(names(1, 1), "untouched");
    EXPECT_EQ(run_state.iong, 1);

    reset_run_settings();
    reset_dimension_counts();
}

}  // namespace
}  // namespace vyk
