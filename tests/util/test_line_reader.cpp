/*
 * Checks how input lines are read, split into words and changed in case. Much of this goes through
 * one global, shared_line: set_line_buffer or read_line_buffer fills its buffer, split_words cuts
 * that into words numbered from 1, and line_word returns one without its padding. This state
 * outlives each call, so several tests look at what an earlier line leaves behind. The last tests
 * write temporary files and check which part of a record becomes the line, and that an overlong
 * one throws RunStop.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"

namespace vyk {
namespace {

// Resets on both sides: before, so that leftovers cannot pass for results, and after, so that this
// test's words do not reach another one.
class LineReader : public ::testing::Test {
protected:
    void SetUp() override { reset_shared_line(); }
    void TearDown() override { reset_shared_line(); }
};

// Word entries have a fixed width, so an unused one holds word_length blanks and is not an empty
// string.
const std::string blank_word(word_length, ' ');

void expect_blank_words_from(int first) {
    // Entries count from 1 up to and including max_line_words; entry 0 is not looked at.
    for (int k = first; k <= max_line_words; ++k) EXPECT_EQ(shared_line.line_words[k], blank_word) << k;
}

TEST_F(LineReader, TabsAndBlanksSeparateWordsAndTheLineKeepsItsTabs) {
    const std::string text = "  abc\t\tde   f";
    set_line_buffer(text);
    split_words();
    EXPECT_EQ(shared_line.nwords, 3);
    EXPECT_EQ(shared_line.line_words[1], fixed("abc", word_length));
    EXPECT_EQ(shared_line.line_words[2], fixed("de", word_length));
    EXPECT_EQ(shared_line.line_words[3], fixed("f", word_length));
    EXPECT_EQ(shared_line.word_lengths[1], 3);
    EXPECT_EQ(shared_line.word_lengths[2], 2);
    EXPECT_EQ(shared_line.word_lengths[3], 1);
    EXPECT_EQ(line_word(2), "de");
    expect_blank_words_from(4);
    // Splitting must not alter the buffer: it equals the text padded with blanks to line_length.
    EXPECT_EQ(shared_line.line_buffer, fixed(text, line_length));  // tabs still there
    EXPECT_EQ(shared_line.line_buffer.size(), std::size_t(line_length));
}

TEST_F(LineReader, OtherCharactersBelongToWords) {
    struct Case {
        const char* line;
        int nwords;
        const char* first;
    };
    // Only blank and tab separate, so a comma, a carriage return or a control character stays in
    // its word. The last literal is broken after \x01 because a hex escape would take the b as
    // another digit.
    const Case cases[] = {
        {"x=1,y=2", 1, "x=1,y=2"},
        {"1,2 3;4", 2, "1,2"},
        {"(Si)\r", 1, "(Si)\r"},
        {"a\x01" "b c", 2, "a\x01" "b"},
    };
    for (const Case& c : cases) {
        set_line_buffer(c.line);
        split_words();
        EXPECT_EQ(shared_line.nwords, c.nwords) << c.line;
        EXPECT_EQ(line_word(1), c.first) << c.line;
    }
    set_line_buffer("x=1,y=2");
    split_words();
    EXPECT_EQ(shared_line.word_lengths[1], 7);
}

TEST_F(LineReader, BlankLineAndLengthsOfEarlierLines) {
    set_line_buffer("one two three four five");
    split_words();
    ASSERT_EQ(shared_line.nwords, 5);
    // Fewer words than before, to show what is left over: the word entries are blanked again, the
    // lengths are not.
    set_line_buffer("six seventeen");
    split_words();
    EXPECT_EQ(shared_line.nwords, 2);
    EXPECT_EQ(shared_line.word_lengths[2], 9);
    expect_blank_words_from(3);
    // Length entries 3..5 keep the values of the five-word line.
    EXPECT_EQ(shared_line.word_lengths[3], 5);
    EXPECT_EQ(shared_line.word_lengths[4], 4);
    EXPECT_EQ(shared_line.word_lengths[5], 4);

    set_line_buffer(" \t  \t");
    split_words();
    EXPECT_EQ(shared_line.nwords, 0);
    expect_blank_words_from(1);
    // A blank line writes no lengths, so 3 and 9 still belong to "six" and "seventeen". A length
    // means something only up to nwords.
    EXPECT_EQ(shared_line.word_lengths[1], 3);
    EXPECT_EQ(shared_line.word_lengths[2], 9);
    EXPECT_EQ(line_word(1), "");
}

TEST_F(LineReader, LongWordsAreCutButKeepTheirLength) {
    const std::string w140(140, 'w');
    set_line_buffer("a " + w140 + " b");
    split_words();
    ASSERT_EQ(shared_line.nwords, 3);
    EXPECT_EQ(shared_line.line_words[2], std::string(word_length, 'w'));
    // The recorded length is that of the word in the line and can exceed what the entry holds, so
    // it must not be used unchecked to index the entry.
    EXPECT_EQ(shared_line.word_lengths[2], 140);
    EXPECT_EQ(line_word(2).size(), std::size_t(word_length));
    EXPECT_EQ(line_word(3), "b");

    // A line of 1000 characters without any blank is one word that ends with the line.
    set_line_buffer(std::string(line_length, 'z'));
    split_words();
    EXPECT_EQ(shared_line.nwords, 1);
    EXPECT_EQ(shared_line.word_lengths[1], line_length);
    EXPECT_EQ(shared_line.line_words[1], std::string(word_length, 'z'));
    // Anything beyond 1000 characters is not part of the line.
    shared_line.line_buffer = std::string(line_length - 1, 'q') + " tail beyond";
    split_words();
    // The 999 letters and one blank fill the 1000 columns, so "tail" falls outside and is not
    // counted.
    EXPECT_EQ(shared_line.nwords, 1);
    EXPECT_EQ(shared_line.word_lengths[1], line_length - 1);
}

TEST_F(LineReader, AtMost92WordsAreKept) {
    std::string text;
    // The text takes 18 + 270 + 4 = 292 characters, well within a line, so it is the limit on
    // words that is reached and not the one on length.
    for (int k = 1; k <= 100; ++k) text += std::to_string(k) + " ";
    set_line_buffer(text);
    split_words();
    EXPECT_EQ(shared_line.nwords, max_line_words);
    EXPECT_EQ(line_word(1), "1");
    EXPECT_EQ(line_word(92), "92");
    // Words 93 to 100 are dropped without an error, and asking for one gives an empty string.
    EXPECT_EQ(line_word(93), "");
}

TEST_F(LineReader, SplitStoredLinesJoinsEachMoleculeText) {
    Array1<std::string> mol_text;
    // Two entries more than the count passed below, so that the fourth can show that texts past
    // the count are left alone.
    mol_text.allocate("mol_text", 3 + 2);
    mol_text(1) = fixed("( Si 1 O 2 )", line_length);
    mol_text(2) = fixed("   ", line_length);
    mol_text(3) = fixed("Al\t2 O 3", line_length);
    mol_text(4) = fixed("not touched", line_length);

    // Each text is loaded into the shared line, split, and written back as its words without gaps.
    // Words that a caller had split before are lost.
    split_stored_lines(mol_text, 3);
    EXPECT_EQ(mol_text(1), fixed("(Si1O2)", line_length));
    EXPECT_EQ(mol_text(2), std::string(line_length, ' '));
    EXPECT_EQ(mol_text(3), fixed("Al2O3", line_length));
    EXPECT_EQ(mol_text(4), fixed("not touched", line_length));
    // The shared line holds the last molecule's text as read, with its words.
    EXPECT_EQ(shared_line.line_buffer, fixed("Al\t2 O 3", line_length));
    EXPECT_EQ(shared_line.nwords, 4);
    EXPECT_EQ(line_word(1), "Al");
    EXPECT_EQ(line_word(4), "3");
}

TEST_F(LineReader, SplitStoredLinesWithoutMoleculesChangesNothing) {
    Array1<std::string> mol_text;
    mol_text.allocate("mol_text", 2);
    mol_text(1) = fixed("a b", line_length);
    set_line_buffer("keep these words");
    split_words();
    // With a count of 0 the shared line is not loaded either, so the words split before survive.
    split_stored_lines(mol_text, 0);
    EXPECT_EQ(mol_text(1), fixed("a b", line_length));
    EXPECT_EQ(shared_line.line_buffer, fixed("keep these words", line_length));
    EXPECT_EQ(shared_line.nwords, 3);
}

TEST_F(LineReader, SplitStoredLinesCutsOverlongWordsToTheirEntry) {
    Array1<std::string> mol_text;
    mol_text.allocate("mol_text", 1);
    mol_text(1) = fixed("Fe " + std::string(150, 'x') + " end", line_length);
    split_stored_lines(mol_text, 1);
    // The words are joined from their entries and not from the text, so the 150 letters shrink to
    // word_length.
    EXPECT_EQ(mol_text(1), fixed("Fe" + std::string(word_length, 'x') + "end", line_length));
}

TEST_F(LineReader, LowerCasing) {
    // Only A to Z may change. The characters @ and [ stand just before A and just after Z in ASCII
    // and catch a range that is one too wide; the byte C4 is no ASCII letter.
    set_line_buffer("Geometry FILE \xC4Z[]@");
    lowercase_line();
    EXPECT_EQ(shared_line.line_buffer, fixed("geometry file \xC4z[]@", line_length));
    std::string t = "ABC xyz 12 _Q";
    lowercase_str(t);
    EXPECT_EQ(t, "abc xyz 12 _q");
}

TEST_F(LineReader, CapitaliseWord) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The first letter becomes a capital even behind digits, as in 13c to 13C, and the letters
    // after it become small, as in 28SI to 28Si. The length stays the same.
    const Case cases[] = {{"D    ", "D    "}, {"mo2  ", "Mo2  "}, {"13c  ", "13C  "}, {"28SI ", "28Si "},
                          {"sI   ", "Si   "}, {"aBC  ", "Abc  "}, {"     ", "     "}, {"fe", "Fe"}};
    for (const Case& c : cases) {
        std::string t = c.in;
        capitalise_word(t);
        EXPECT_EQ(t, c.out) << c.in;
    }
}

TEST_F(LineReader, UpperSymbol) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The result has two characters in each case: short input is padded, a second character that
    // is no letter becomes blank, as in s1, and a leading blank stays in place.
    const Case cases[] = {{"si", "SI"}, {"Fe", "FE"}, {"s1", "S "}, {"c ", "C "},
                          {"  ", "  "}, {"C", "C "}, {"", "  "}, {" h", " H"}, {"AU", "AU"}};
    for (const Case& c : cases) EXPECT_EQ(upper_symbol(c.in), c.out) << c.in;
}

TEST_F(LineReader, ReadsRecordsIntoTheBuffer) {
    const auto path = std::filesystem::temp_directory_path() / "vyk_line_reader_test.txt";
    {
        // Binary mode writes the line ends exactly as given, so the carriage returns are the same
        // on every platform.
        std::ofstream out(path, std::ios::binary);
        out << "first line\r\n"
            << std::string(1000, 'a') << "\r\n"
            << std::string(1001, 'b') << "\n";
    }
    TextReader in;
    ASSERT_TRUE(in.open(path.string()));
    EXPECT_EQ(read_line_buffer(in), io_ok);
    EXPECT_EQ(shared_line.line_buffer, fixed("first line", line_length));
    // The record has 1000 letters and a carriage return. It fits because the carriage return is
    // not counted; one more letter, as in the third record, is too many.
    EXPECT_EQ(read_line_buffer(in), io_ok);
    EXPECT_EQ(shared_line.line_buffer, std::string(line_length, 'a'));
    // A line longer than the buffer is not cut: the run ends naming the file and the line.
    try {
        read_line_buffer(in);
        ADD_FAILURE() << "a line of 1001 characters was taken";
    } catch (const RunStop& e) {
        EXPECT_EQ(std::string(e.what()), " File " + path.string() +
                                             ", line 3 cannot be used (it has 1001 characters; a "
                                             "line has at most 1000)");
    }
    // The refused record has been consumed, so the next read meets the end of the file, which also
    // blanks the buffer.
    EXPECT_EQ(read_line_buffer(in), io_end);
    EXPECT_EQ(shared_line.line_buffer, std::string(line_length, ' '));
    // Closed before the removal, since some systems refuse to delete an open file.
    in.close();
    std::filesystem::remove(path);
}

TEST_F(LineReader, LineFormsSayWhatOfARecordIsTheLine) {
    // Columns are counted from 1: pad(t, c) is t with blanks up to column c - 1.
    const auto pad = [](std::string text, std::size_t column) {
        text.resize(column - 1, ' ');
        return text;
    };
    // The mark of a comment line and the last column in which a word may begin. LineForm{} sets
    // neither.
    const LineForm keyword{'\\', 132};
    struct Case {
        const char* what;
        std::string record;
        LineForm form;
        std::string line;  // what the reader gets
    };
    // In the first case "note" begins at column 133 and is dropped, but the 132 columns before it
    // stay, blanks included. In the third the long word fills columns 8 to 138 and is kept, while
    // the "1" at column 140 is not.
    const Case cases[] = {
        {"a word beginning after column 132 is dropped", pad("autol", 133) + "note", keyword,
         pad("autol", 133)},
        {"a word beginning at column 132 is kept whole", pad("dperror", 132) + "7.5 x", keyword,
         pad("dperror", 132) + "7.5"},
        {"a word running over column 132 is kept whole", "active " + std::string(131, 'n') + " 1",
         keyword, "active " + std::string(131, 'n')},
        {"a tab before column 133 ends the word before it", std::string(131, 'a') + "\tb",
         keyword, std::string(131, 'a') + "\t"},
        {"without a last column the whole record counts", pad("autol", 133) + "note", LineForm{},
         pad("autol", 133) + "note"},
        {"blanks after column 1000 do not count", "x" + std::string(1200, ' '), LineForm{},
         "x" + std::string(999, ' ')},
        {"a comment line is taken at any length", "\\" + std::string(3000, 'c'), keyword,
         "\\" + std::string(999, 'c')},
    };
    const auto path = std::filesystem::temp_directory_path() / "vyk_line_forms_test.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The unnamed stream is closed at the end of this statement, so the record is in the file
        // before the reader opens it.
        std::ofstream(path, std::ios::binary) << c.record << "\n";
        TextReader in(path.string());
        std::string line;
        ASSERT_EQ(read_input_line(in, line, c.form), io_ok);
        EXPECT_EQ(line, c.line);
    }
    // A word that begins before column 133 and runs past what the line holds, and a comment
    // line where the reader has no comments, end the run naming the file and the line.
    for (const std::string& record : {"dperror " + std::string(1000, '7'), "\\" + std::string(1001, 'c')}) {
        std::ofstream(path, std::ios::binary) << "\n" << record << "\n";
        TextReader in(path.string());
        std::string line;
        ASSERT_EQ(read_input_line(in, line, keyword), io_ok);
        try {
            // With LineForm{} the backslash record is an ordinary line of 1002 characters. The
            // other one keeps the keyword form, but its word begins at column 9 and runs to 1008,
            // so the column limit does not shorten it.
            read_input_line(in, line, record[0] == '\\' ? LineForm{} : keyword);
            ADD_FAILURE() << record.substr(0, 20) << " was taken";
        } catch (const RunStop& e) {
            EXPECT_EQ(std::string(e.what()), " File " + path.string() + ", line 2 cannot be used (it has " +
                                                 std::to_string(record.size()) +
                                                 " characters; a line has at most 1000)");
        }
    }
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace vyk
