// The split of a line of values: which commas separate, which stay inside a word, where a value
// is missing, and that each word can be taken from the line as written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/line_reader.hpp"
#include "util/value_words.hpp"

namespace vyk {
namespace {

std::vector<std::string> words() {
    std::vector<std::string> w;
    for (int k = 1; k <= shared_line.nwords; ++k) w.emplace_back(line_word(k));
    return w;
}

TEST(ValueWords, CommasSeparateAtTheEdgesOfWordsAndInsideValues) {
    struct Case {
        const char* line;
        int whole;
        std::vector<std::string> words;
        int missing;  // the value missing, 0 none
    };
    const Case cases[] = {
        {"foil ,96320", max_line_words, {"foil", "96320"}, 0},
        {"foil 96320 , 500", max_line_words, {"foil", "96320", "500"}, 0},
        {"C, 10, H, 8, O, 4", max_line_words, {"C", "10", "H", "8", "O", "4"}, 0},
        // Inside a word kept whole a comma stays: a file name may hold one.
        {"16O o16,aa.r33", max_line_words, {"16O", "o16,aa.r33"}, 0},
        {"C,10 H 8", max_line_words, {"C,10", "H", "8"}, 0},
        // Inside a value it separates, unless a digit stands on each side.
        {"C,10 H 8", 0, {"C", "10", "H", "8"}, 0},
        {"1999,5 20", 0, {"1999,5", "20"}, 0},
        {"sibe.eff, 0.02", 1, {"sibe.eff", "0.02"}, 0},
        {"a,,b c", max_line_words, {"a,,b", "c"}, 0},
        {"2000,,20", 0, {"2000", "20"}, 2},
        {"2000 20 see,,here", 0, {"2000", "20", "see", "here"}, 4},
        {"x 10,, H 8", max_line_words, {"x", "10", "H", "8"}, 3},
        {", 0 160", 0, {"0", "160"}, 1},
        {"pile dn 1e-5 ,,", max_line_words, {"pile", "dn", "1e-5"}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        set_line_buffer(c.line);
        split_line_values(c.whole);
        EXPECT_EQ(words(), c.words);
        EXPECT_EQ(shared_line.missing_value, c.missing);
        // A reader of a value before the missing one goes on; one at or after it ends the run.
        if (c.missing > 1) {
            EXPECT_NO_THROW(require_line_value(c.missing - 1));
        }
        if (c.missing > 0) {
            EXPECT_THROW(require_line_value(c.missing), MissingValue);
        }
    }
}

TEST(ValueWords, EachWordIsFoundInTheLineAsWritten) {
    const std::string written = "Foil ,96320 Run,3.DAT";
    set_line_buffer(written);
    lowercase_line();
    split_keyword_words();
    ASSERT_EQ(shared_line.nwords, 3);
    EXPECT_EQ(line_word_in(written, 1), "Foil");
    EXPECT_EQ(line_word_in(written, 2), "96320");
    EXPECT_EQ(line_word_in(written, 3), "Run,3.DAT");
    EXPECT_EQ(whole_line_word(3), "run,3.dat");
    // A split by blanks clears the missing value of the last split.
    set_line_buffer("a ,, b");
    split_keyword_words();
    EXPECT_EQ(shared_line.missing_value, 2);
    split_words();
    EXPECT_EQ(shared_line.missing_value, 0);
}

}  // namespace
}  // namespace vyk
