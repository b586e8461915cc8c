/*
 * Checks how a run's settings are taken from the command line, from typed answers and from small
 * files in the working folder. A test sets the arguments with set_command_line, queues answers
 * with console, writes files where needed, then calls read_options and looks at the shared options
 * record and the text on the screen. Because options and the screen text outlive a call, loops
 * reset both before the next case. Where the run has to end, run_stop_of wraps the call and hands
 * back the message and status to compare.
 */
#include "run/options.hpp"

#include "run_fixture.hpp"

namespace vyk {
namespace {

using testing::RunFixture;
using testing::run_stop_of;

using Options_ = RunFixture;

// A complete fit-control file (30 rows); row r is rows[r - 1].
std::vector<std::string> tcn_rows() {
    // The rows carry no line ends, so a test joins them with "\n" before writing vyk.tcn. Position
    // is meaning here: adding or dropping an entry shifts the rows after it.
    return {"1",    "1 0.05", "1 25", "1 0.5", "1 0.25", "1 0.5", "0.9", "0.28 0.52",
            "75 200", "100000", "0.05 0.005", "0.1", "0.125", "1.0", "100", "20000", "20",
            "0",    "0",      "0",    "0",     "0",      "2000", "1000", "20000", "1",
            "1",    "1",      "1",    "1"};
}

// What one spelling of argument 2 must lead to. The message is compared as a whole screen line,
// the rest with the fields of options.
struct OptionCase {
    const char* arg;
    int run_mode;
    // Not always the typed character: "p" and "pp" are stored as '0', with the difference kept in
    // the pure flag.
    char option_char;
    const char* message;  // "" for none
    bool pure, poisson, prf_guess;
};

TEST_F(Options_, RunOptionCharacters) {
    // The mode is the distance of the stored character from '0': '7' gives 55 - 48 = 7 and 'x'
    // gives 120 - 48 = 72. A p in first place asks for a pure simulation, a p in second place for
    // Poisson noise, so "pp" sets both flags and "1p" only the noise.
    const OptionCase cases[] = {
        {"0", 0, '0', " Will simulate: no fit!", false, false, false},
        {"p", 0, '0', " Pure simulation: no fit!", true, false, false},
        {"pp", 0, '0', " Pure simulation: no fit!", true, true, false},
        {"1", 1, '1', " Ultra fast cooling", false, false, false},
        {"1p", 1, '1', " Ultra fast cooling", false, true, false},
        {"2", 2, '2', " Fast cooling", false, false, false},
        {"3", 3, '3', " Normal cooling", false, false, false},
        {"4", 4, '4', " Slow cooling", false, false, false},
        {"5", 5, '5', " Ultra slow cooling", false, false, false},
        {"6", 6, '6', " Custom cooling", false, false, false},
        {"7", 7, '7', "", false, false, false},
        {"8", 8, '8', "", false, false, false},
        {"9", 9, '9', "", false, false, false},
        {"x", 72, 'x', " Local search with vyk.prf as initial guess", false, false, true},
    };
    std::string tcn;
    for (const auto& r : tcn_rows()) tcn += r + "\n";
    for (const auto& c : cases) {
        // Flags set by one case must not reach the next: the noise flag of "pp" would otherwise be
        // able to spoil the check of "1".
        reset_run_settings();
        screen_.str("");
        write_file("vyk.tcn", tcn);
        // Arguments count from 1 with the batch name first, so c.arg is argument 2 and the last
        // three are arguments 8 to 10.
        set_command_line({"run.spc", c.arg, "0", "0", "0", "0", "0", "n", "1", "0"});
        read_options();
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(options.run_mode, c.run_mode);
        EXPECT_EQ(options.option_char, c.option_char);
        EXPECT_EQ(options.pure_simulation, c.pure);
        EXPECT_EQ(options.poisson_noise, c.poisson);
        EXPECT_EQ(options.prf_guess_flag, c.prf_guess);
        EXPECT_EQ(options.fit_method, 1);
        if (*c.message) {
            EXPECT_TRUE(screen_has(c.message)) << screen_text();
        } else {
            // Modes 7, 8 and 9 have no message of their own, so the check is that none of the
            // messages belonging to other options appears. The string lists just the characters
            // that do have one.
            for (char o : std::string("0p123456x"))
                EXPECT_FALSE(screen_has(option_message(o))) << screen_text();
        }
        EXPECT_EQ(screen_has(" Will introduce Poisson noise in simulation!"), c.poisson);
        // An option taken from the command line must not bring up the menu as well.
        EXPECT_EQ(screen_text().find("Enter your option"), std::string::npos);
    }
}

// Characters of argument 2 after those it is read for (the option and a second p) are said,
// with the option the run takes.
TEST_F(Options_, UnreadCharactersOfTheRunOptionAreSaid) {
    // The second text is the complete line expected, or "" when nothing may be said. In "xx" the
    // second character is no p and counts as unread; in "1px" the p is used and just the x is left
    // over.
    const std::pair<const char*, const char*> cases[] = {
        {"xx", " Argument 2 (run option) xx: only its first character is read, the run option is x"},
        {"10", " Argument 2 (run option) 10: only its first character is read, the run option is 1"},
        {"1px", " Argument 2 (run option) 1px: only its first character and the p after it (Poisson noise) are "
                "read, the run option is 1p"},
        {"1p", ""},
        {"x", ""},
    };
    std::string tcn;
    for (const auto& r : tcn_rows()) tcn += r + "\n";
    for (const auto& [arg, said] : cases) {
        SCOPED_TRACE(arg);
        reset_run_settings();
        screen_.str("");
        write_file("vyk.tcn", tcn);
        set_command_line({"run.spc", arg, "0", "0", "0", "0", "0", "n", "1", "0"});
        read_options();
        // Holds because no argument in this table starts with p, which would be stored as '0'.
        EXPECT_EQ(options.option_char, arg[0]);
        if (*said) {
            EXPECT_TRUE(screen_has(said)) << screen_text();
        } else {
            // Searches for the start of the notice alone, so a notice with any other wording after
            // it fails too.
            EXPECT_EQ(screen_text().find("Argument 2"), std::string::npos) << screen_text();
        }
    }
}

TEST_F(Options_, RefusedOptionShowsTheMenuWhoseAnswerIsTakenSilently) {
    set_command_line({"run.spc", "z", "0", "0", "0", "0", "0"});
    // At the menu "q" is refused too; "3" is taken without its message.
    console("q\n3\n");
    read_options();
    EXPECT_EQ(options.run_mode, 3);
    EXPECT_FALSE(options.pure_simulation);
    EXPECT_FALSE(screen_has(" Normal cooling"));
    const std::string s = screen_text();
    const auto first = s.find(" Enter your option:");
    // Has to stop the test on failure: npos + 1 wraps round to 0, and the next search would then
    // start at the beginning and could pass for the wrong reason.
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(s.find(" Enter your option:", first + 1), std::string::npos);  // shown twice
    // Each refusal is said before the menu comes again.
    const auto z = s.find(" z is no run option: choose one from the menu");
    const auto q = s.find(" q is no run option: choose one from the menu");
    ASSERT_NE(z, std::string::npos) << s;
    ASSERT_NE(q, std::string::npos) << s;
    EXPECT_LT(z, first);
    // The first menu answers the refused argument z, the second the refused answer q, so q's
    // refusal has to stand before the second prompt.
    EXPECT_LT(q, s.find(" Enter your option:", first + 1));
    // The menu lists every option the program takes.
    for (const char* line :
         {" 0-Simulate one spectrum from vyk.prf, no fit",
          " p-Pure simulation from vyk.prf, no fit (no pile-up of the measured spectrum)",
          " 1-Ultra fast cooling", " 2-Fast cooling", " 3-Normal cooling", " 4-Slow cooling",
          " 5-Ultra slow cooling", " 6-Custom", " 7-Normal cooling (as 3)", " 8-Normal cooling (as 3)",
          " 9-Custom (as 6)", " x-Local search with vyk.prf as initial guess"})
        EXPECT_TRUE(screen_has(line)) << line << "\n" << s;
}

// Every option the menu lists is taken from it: "p" as on the command line (a simulation
// without pile-up), an empty answer shows the menu again without a word.
TEST_F(Options_, EveryOptionOfTheMenuIsTaken) {
    struct MenuCase {
        const char* answer;
        int run_mode;
        bool pure;
    };
    std::string tcn;
    for (const auto& r : tcn_rows()) tcn += r + "\n";
    // "p" and "0" both give mode 0, so only the pure flag tells them apart.
    for (const MenuCase& c : {MenuCase{"p", 0, true}, MenuCase{"0", 0, false}, MenuCase{"7", 7, false},
                              MenuCase{"8", 8, false}, MenuCase{"9", 9, false}, MenuCase{"x", 72, false}}) {
        SCOPED_TRACE(c.answer);
        reset_run_settings();
        screen_.str("");
        write_file("vyk.tcn", tcn);
        // An empty argument 2 leads to the menu just as a refused one does, but without a refusal
        // being printed.
        set_command_line({"run.spc", "", "0", "0", "0", "0", "0", "n", "1", "0"});
        // The leading line end is the empty answer; the real answer is read when the menu comes
        // round again.
        console(std::string("\n") + c.answer + "\n");
        read_options();
        EXPECT_EQ(options.run_mode, c.run_mode);
        EXPECT_EQ(options.pure_simulation, c.pure);
        EXPECT_EQ(screen_text().find("is no run option"), std::string::npos) << screen_text();
    }
}

TEST_F(Options_, EndOfInputAtTheMenuEndsTheRun) {
    set_command_line({"run.spc"});
    console("");
    // With no input left the menu cannot be answered, so the run must stop with status 1 instead
    // of asking for ever. The message says which question was open.
    auto [msg, status] = run_stop_of([] { read_options(); });
    EXPECT_EQ(status, 1);
    EXPECT_NE(msg.find("run option"), std::string::npos) << msg;
}

TEST_F(Options_, BatchName) {
    set_command_line({"run.spc", "0", "0", "0", "0", "0", "0"});
    read_options();
    EXPECT_EQ(options.batch_file, "run.spc");

    reset_run_settings();
    // A name without an extension is not used as it stands but brings up the question for the
    // batch file.
    set_command_line({"abcd", "0", "0", "0", "0", "0", "0"});
    // The list has to exist before the question is answered, since a typed name is looked up and
    // asked for again if its file is missing.
    write_file("mybatch.spc", "s.dat 1 s s\n");
    console("mybatch\n");
    read_options();
    EXPECT_EQ(options.batch_file, "mybatch.spc");
    EXPECT_NE(screen_text().find(" Batch file name (no extension): "), std::string::npos);

    // A name typed with its extension, a batch list that does not exist and an empty line are
    // asked for again at once, before the run option.
    reset_run_settings();
    screen_.str("");
    set_command_line({"abcd", "", "0", "0", "0", "0", "0"});
    // Five answers in order: mybatch.spc is looked up as mybatch.spc.spc and fails, nothere has no
    // file, the empty line is no name, the padded mybatch is accepted once its blanks are trimmed,
    // and 0 goes to the run option menu, opened by the empty argument 2.
    console("mybatch.spc\nnothere\n\n  mybatch  \n0\n");
    read_options();
    EXPECT_EQ(options.batch_file, "mybatch.spc");
    // (The prompt's line stays open for the answer, which a console closes.)
    const std::string asked = screen_text();
    for (const char* m :
         {" Batch file mybatch.spc.spc does not exist: type the name without its extension .spc",
          " Batch file nothere.spc does not exist", " Type the name of the batch file"})
        EXPECT_NE(asked.find(m), std::string::npos) << m << "\n" << asked;
    // A bad batch name must be reported before the menu appears, not after the user has gone on to
    // other questions.
    EXPECT_LT(screen_text().find("does not exist"), screen_text().find(" Enter your option:"));

    reset_run_settings();
    // Another extension is replaced by .spc while the folder in front stays: sub/run.dat becomes
    // sub/run.spc.
    set_command_line({"sub/run.dat", "0", "0", "0", "0", "0", "0"});
    read_options();
    EXPECT_EQ(options.batch_file, "sub/run.spc");
}

TEST_F(Options_, ExchangeFormatBatchNeedsTheConverter) {
    // The test program's folder holds no converter.
    set_command_line({"run.xml", "0", "0", "0", "0", "0", "0"});
    // The .xml extension sends the run towards the converter, and without it the run stops with a
    // message naming the program that is needed.
    auto [msg, status] = run_stop_of([] { read_options(); });
    EXPECT_EQ(status, 1);
    EXPECT_NE(msg.find("QEX2VYK.exe"), std::string::npos) << msg;
}

TEST_F(Options_, Compression) {
    struct Case {
        const char* arg;
        const char* answer;
        int setting;
        // Digits 1 to 9 double the limit step by step from 128: 3 gives 128 * 2 * 2 = 512 and 9
        // gives 128 * 2^8 = 32768. 0 gives the same limit as 9 but prints no message. The
        // arguments "a", "" and "-" are no digits, so the answer is taken from the console, and an
        // empty answer there is passed over.
        bool message;
    } cases[] = {{"3", "", 512, true},  {"9", "", 32768, true}, {"0", "", 32768, false},
                 {"1", "", 128, true},  {"a", "2\n", 256, true}, {"", "0\n", 32768, false},
                 {"-", "\n5\n", 2048, true}};
    for (const auto& c : cases) {
        reset_run_settings();
        screen_.str("");
        console(c.answer);
        set_command_line({"run.spc", "0", c.arg, "0", "0", "0", "0"});
        read_options();
        EXPECT_EQ(options.compression_setting, c.setting) << c.arg;
        const std::string msg =
            " " + fmt_i(c.setting, 5) + " maximum channels; data with more will be compressed";
        // For "0" this looks for the line with 32768 and must not find it, which is what separates
        // it from "9".
        EXPECT_EQ(screen_has(msg), c.message) << c.arg << screen_text();
    }
}

TEST_F(Options_, YesNoArguments) {
    // Arguments 4 to 7 are the four switches in the order checked below. Alternating 1 and 0 makes
    // a mix-up of two neighbours show.
    set_command_line({"run.spc", "0", "0", "1", "0", "1", "0"});
    read_options();
    EXPECT_EQ(options.fwhm_convolution_flag, 1);
    EXPECT_EQ(options.isotopic_flag, 0);
    EXPECT_EQ(options.smooth_flag, 1);
    EXPECT_EQ(options.pbp_profile_flag, 0);
    for (const char* line : {" FWHM will be convoluted", " Average mass is used",
                             " Data will be smoothed", " Point by point profile will not be made"})
        EXPECT_TRUE(screen_has(line)) << line;

    // A wrong character on the command line asks (the answer gives no message); an answer the
    // question cannot read is asked again, never taken as 0.
    reset_run_settings();
    screen_.str("");
    // "2", the empty argument and "y" all lead to a question. The word y is accepted as a typed
    // answer but not as an argument.
    set_command_line({"run.spc", "0", "0", "2", "", "y", "0"});
    // 1 answers the FWHM question and 0 the isotopic one. The smoothing question then refuses 7
    // and the empty line before it takes no.
    console("1\n0\n7\n\nno\n");
    read_options();
    EXPECT_EQ(options.fwhm_convolution_flag, 1);
    EXPECT_EQ(options.isotopic_flag, 0);
    EXPECT_EQ(options.smooth_flag, 0);
    EXPECT_TRUE(screen_has(" Convolute FWHM? 0-no 1-yes"));
    EXPECT_TRUE(screen_has(" Use isotopic distribution? 0-no 1-yes"));
    EXPECT_TRUE(screen_has(" Smooth data? 0-no 1-yes"));
    EXPECT_FALSE(screen_has(" FWHM will be convoluted"));
    EXPECT_TRUE(screen_has(" Cannot read the answer \"7\": type 1 (or y, yes) or 0 (or n, no)"));
    EXPECT_TRUE(screen_has(" Cannot read the answer \"\": type 1 (or y, yes) or 0 (or n, no)"));

    // The words y, yes, n and no in any case read as 1 and 0.
    struct Word {
        const char* answer;
        int setting;
    } words[] = {{"y", 1}, {"YES", 1}, {" Yes ", 1}, {"n", 0}, {"No", 0}, {"1", 1}, {"0", 0}};
    for (const Word& w : words) {
        reset_run_settings();
        screen_.str("");
        set_command_line({"run.spc", "0", "0", "", "0", "0", "0"});
        console(std::string(w.answer) + "\n");
        read_options();
        EXPECT_EQ(options.fwhm_convolution_flag, w.setting) << w.answer;
        const std::string text = screen_text();
        const auto asked = text.find("Convolute FWHM?");
        ASSERT_NE(asked, std::string::npos);
        // A second question would mean that the answer had been refused first, even if the setting
        // came out right.
        EXPECT_EQ(text.find("Convolute FWHM?", asked + 1), std::string::npos) << w.answer;  // once
    }

    // End of input at a question that was asked again ends the run naming the question.
    reset_run_settings();
    set_command_line({"run.spc", "0", "0", "", "0", "0", "0"});
    // The one line given cannot be read, so the question is put again and meets the end of the
    // input.
    console("maybe\n");
    auto [msg, status] = run_stop_of([] { read_options(); });
    EXPECT_EQ(status, 1);
    EXPECT_NE(msg.find("End of input while waiting for the FWHM convolution answer"),
              std::string::npos) << msg;
}

TEST_F(Options_, NonRutherfordCorrectionFile) {
    write_file("non_ruth.cor", "14\nsicorr_file_name\n3 7\n");
    set_command_line({"run.spc", "0", "0", "0", "0", "0", "0"});
    read_options();
    EXPECT_EQ(options.nonruth_element, 14);
    // The stem is cut to 12 characters, so sicorr_file_name loses its last four.
    EXPECT_EQ(options.nonruth_file, "sicorr_file_");
    EXPECT_EQ(options.nonruth_n1, 3);
    EXPECT_EQ(options.nonruth_n2, 7);
    EXPECT_EQ(options.pbp_profile_flag, 1);  // kept on although argument 7 is "0"
    EXPECT_TRUE(screen_has(" Point by point profile will be made for pbp cross section"));
    EXPECT_TRUE(screen_has(
        " Non-Rutherford correction for element 14 will be created in files sicorr_file_"));
    EXPECT_TRUE(screen_has(" Delete file non_ruth.cor to turn option off"));

    reset_run_settings();
    // Without a third line both counts become 0. The command line set above stays in force for
    // this and the later readings in the test.
    write_file("non_ruth.cor", "6\nc12\n");
    read_options();
    EXPECT_EQ(options.nonruth_n1, 0);
    EXPECT_EQ(options.nonruth_n2, 0);

    // A missing stem, an empty file and a blank first line share one general message, unlike the
    // values below, whose message names the line and the word.
    for (const char* bad : {"6\n", "", "\nc12\n"}) {
        reset_run_settings();
        write_file("non_ruth.cor", bad);
        auto [msg, status] = run_stop_of([] { read_options(); });
        EXPECT_EQ(status, 1);
        EXPECT_EQ(msg, " Something wrong with file non_ruth.cor");
    }
    // A value that is no whole number names its line; the counts of line 3 leave out pairs of
    // the correction file, so a negative one is refused as well (it would index before the
    // file's first pair).
    const std::string whole = "it must be a whole number from ";
    const struct {
        const char* text;
        std::string message;
    } refused[] = {
        {"carbon\nc12\n", " File non_ruth.cor, line 1 (carbon): element number carbon cannot be "
                          "used (" + whole + "-2147483648 to 2147483647)"},
        {"6\nc12\n3 x\n", " File non_ruth.cor, line 3 (3 x): second count x cannot be used (" +
                                whole + "0 to 2147483647)"},
        {"6\nc12\n-1 0\n", " File non_ruth.cor, line 3 (-1 0): first count -1 cannot be used (" +
                                 whole + "0 to 2147483647)"},
        {"6\nc12\n3\n", " File non_ruth.cor, line 3 (3): the second count is missing (the line "
                         "must hold two whole numbers)"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        reset_run_settings();
        write_file("non_ruth.cor", c.text);
        auto [msg, status] = run_stop_of([] { read_options(); });
        EXPECT_EQ(status, 1);
        EXPECT_EQ(msg, c.message);
    }

    // A stem naming another folder is refused where the file is read, naming non_ruth.cor;
    // only the 12 characters that the file names use count.
    struct StemCase {
        const char* stem;
        const char* kept;  // nullptr: refused
    };
    // Two dots in a row are refused even without a slash, but the single dot of nrc.v2 is fine. In
    // abcdefghijkl/x the slash is character 13, so it is cut off before the check could see it.
    for (const StemCase c : {StemCase{"../x", nullptr}, StemCase{"a/b", nullptr},
                             StemCase{"a\\b", nullptr}, StemCase{"x..y", nullptr},
                             StemCase{"abcdefghijkl/x", "abcdefghijkl"},
                             StemCase{"nrc.v2", "nrc.v2      "}}) {
        reset_run_settings();
        write_file("non_ruth.cor", std::string("1\n") + c.stem + "\n");
        auto [msg, status] = run_stop_of([] { read_options(); });
        if (c.kept == nullptr) {
            EXPECT_EQ(status, 1) << c.stem;
            EXPECT_NE(msg.find("non_ruth.cor"), std::string::npos) << c.stem;
            EXPECT_NE(msg.find("working folder"), std::string::npos) << c.stem;
        } else {
            // Status -1 is what run_stop_of reports when the call came back without ending the
            // run.
            EXPECT_EQ(status, -1) << c.stem << ": " << msg;
            EXPECT_EQ(options.nonruth_file, c.kept) << c.stem;
        }
    }
}

TEST_F(Options_, SampleSelection) {
    // One value of argument 8 with the vyk.ord beside it and the flags that must result for chosen
    // samples.
    struct Case {
        const char* arg;
        const char* ord;  // nullptr: no vyk.ord
        bool prf, frontend;
        std::vector<std::pair<int, int>> flags;  // (sample, flag)
    } cases[] = {
        {"n", "0\n0\n", false, false, {{1, 1}, {99, 1}, {100, 1}, {359, 1}}},
        {"", "0\n", false, false, {{1, 1}, {359, 1}}},
        {"x", "1\n0\n1\n", false, false, {{1, 1}, {2, 0}, {3, 1}, {4, 1}, {99, 1}, {100, 0}}},
        {"p", "0\n", true, false, {{1, 0}, {2, 1}, {99, 1}, {100, 0}}},
        // A blank line is skipped, as a list-directed read skips it.
        {"f", "0\n1\n\n0\n", true, true, {{1, 0}, {2, 1}, {3, 0}, {4, 1}, {100, 0}}},
        {"o", nullptr, false, false, {{1, 1}, {99, 1}, {100, 0}, {359, 0}}},
        // The first value of each line is the flag: the converter names its batch after it.
        {"p", "1 vyk.ord of QEX2VYK for run.spc, 3 samples\n0\n1\n", true, false, {{1, 1}, {2, 0}, {3, 1}, {4, 1}}},
    };
    for (const auto& c : cases) {
        reset_run_settings();
        // Clears the list of the case before, so that the case without a file really finds none.
        std::filesystem::remove("vyk.ord");
        if (c.ord) write_file("vyk.ord", c.ord);
        set_command_line({"run.spc", "0", "0", "0", "0", "0", "0", c.arg});
        read_options();
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(options.sample_prf_flag, c.prf);
        EXPECT_EQ(options.frontend_flag, c.frontend);
        for (auto [s, f] : c.flags) EXPECT_EQ(options.sample_flags(s), f) << "sample " << s;
    }
}

// A line of vyk.ord whose first value is no integer ends the run naming the line and the word:
// taken as the end of the list it would run samples 3 to 99, which the file does not select.
TEST_F(Options_, RunOrderFlagThatIsNoIntegerEndsTheRun) {
    // The closing part of the message for a word that is no whole number; nan gets a different one
    // because it already fails as a number.
    const std::string rule = "it must be a whole number from -2147483648 to 2147483647)";
    struct Case {
        const char* line;
        std::string message;
    } cases[] = {
        {"abc", " File vyk.ord, line 3 (abc): run-order flag abc cannot be used (" + rule},
        {"1e38", " File vyk.ord, line 3 (1e38): run-order flag 1e38 cannot be used (" + rule},
        {"0.5 sample three", " File vyk.ord, line 3 (0.5 sample three): run-order flag 0.5 "
                             "cannot be used (" + rule},
        {"nan", " File vyk.ord, line 3 (nan): the number nan cannot be used (it must be a finite "
                "number)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        reset_run_settings();
        write_file("vyk.ord", std::string("1\n0\n") + c.line + "\n1\n");
        set_command_line({"run.spc", "0", "0", "0", "0", "0", "0", "x"});
        const auto [msg, status] = run_stop_of([] { read_options(); });
        EXPECT_EQ(status, 1);
        EXPECT_EQ(msg, c.message);
    }
}

TEST_F(Options_, RunOrderFileOfAllSamples) {
    std::string ord;
    for (int s = 1; s <= 370; ++s) ord += (s % 2 ? "1\n" : "0\n");
    write_file("vyk.ord", ord);
    set_command_line({"run.spc", "0", "0", "0", "0", "0", "0", "x"});
    read_options();
    EXPECT_EQ(options.sample_flags(98), 0);
    EXPECT_EQ(options.sample_flags(358), 0);
    EXPECT_EQ(options.sample_flags(359), 1);
}

TEST_F(Options_, FigureOfMeritSwitches) {
    // Arguments 9 and 10 with the settings they lead to; cutoff_c is the square of cutoff0.
    struct Case {
        const char* norm;
        const char* cut;
        bool normalised, tail_off;
        float cutoff0, cutoff_c;
    } cases[] = {
        {"1", "0", true, true, 10.0f, 100.0f},
        {"0", "", false, true, 10.0f, 100.0f},
        {"", "0.5", true, false, 1.0f, 1.0f},
        {"x", "20", true, false, 20.0f, 400.0f},
        {"1", "2.5d0", true, false, 2.5f, 6.25f},
        {"1", "0.0", true, true, 10.0f, 100.0f},
        {"1", "-3", true, false, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        reset_run_settings();
        screen_.str("");
        set_command_line({"run.spc", "0", "0", "0", "0", "0", "0", "n", c.norm, c.cut});
        read_options();
        SCOPED_TRACE(c.cut);
        EXPECT_EQ(options.x2_normalised, c.normalised);
        EXPECT_EQ(options.x2_log_tail_off, c.tail_off);
        EXPECT_FLOAT_EQ(options.log_cutoff0, c.cutoff0);
        EXPECT_FLOAT_EQ(options.log_cutoff_c, c.cutoff_c);
        // The root is compared only while the tail is in use, where it has to equal the cut-off
        // itself.
        if (!c.tail_off) {
            EXPECT_FLOAT_EQ(options.log_cutoff_root, c.cutoff0);
        }
        // A cut-off raised to 1 is said with the value it became.
        const bool raised = std::string(c.cut) == "0.5" || std::string(c.cut) == "-3";
        // Compared in both directions: the correction must be said for 0.5 and -3 and must stay
        // away for the other cut-offs.
        EXPECT_EQ(screen_has(" Argument 10 (logarithmic cut-off) " + std::string(c.cut) +
                             " corrected to 1 (the cut-off is at least 1.0; 0 gives the plain sum)"),
                  raised)
            << screen_text();
    }
    reset_run_settings();
    // Text that is no number is not treated like an empty argument: it ends the run.
    set_command_line({"run.spc", "0", "0", "0", "0", "0", "0", "n", "1", "abc"});
    auto [msg, status] = run_stop_of([] { read_options(); });
    EXPECT_EQ(status, 1);
    EXPECT_NE(msg.find("argument 10"), std::string::npos);
}

TEST_F(Options_, SimulateModeSettings) {
    set_command_line({"run.spc", "p", "0", "0", "0", "0", "0"});
    read_options();
    // A simulation gets its thickness limits in fit_settings, not in options, and read_options has
    // to fill them in although this test writes no vyk.tcn.
    EXPECT_FLOAT_EQ(fit_settings.maxthick, 20000.0f);
    EXPECT_FLOAT_EQ(fit_settings.maxthick0, 20000.0f);
    EXPECT_FLOAT_EQ(fit_settings.xdminx, 50.0f);
}

}  // namespace
}  // namespace vyk
