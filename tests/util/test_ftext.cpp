/*
 * Checks that blank_separated_words cuts a line at blanks and tabs alone, and that the words it
 * returns point into the caller's string.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "util/ftext.hpp"

namespace vyk {
namespace {

TEST(BlankSeparatedWords, BlanksAndTabsSeparateEverythingElseBelongsToAWord) {
    struct Case {
        std::string line;
        std::vector<std::string_view> words;
    };
    const Case cases[] = {
        {"", {}},
        {" \t  ", {}},
        {"one", {"one"}},
        {"  a\tbc  d,e\t", {"a", "bc", "d,e"}},
        {"x=1.5e3 \t\t'y z'", {"x=1.5e3", "'y", "z'"}},
    };
    for (const Case& c : cases) EXPECT_EQ(blank_separated_words(c.line), c.words) << c.line;
}

TEST(BlankSeparatedWords, WordsAreViewsIntoTheLine) {
    const std::string line = "  first second";
    const std::vector<std::string_view> w = blank_separated_words(line);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].data(), line.data() + 2);
    // Two leading blanks, five letters and one blank put the second word at offset 2 + 5 + 1 = 8.
    EXPECT_EQ(w[1].data(), line.data() + 8);
}

}  // namespace
}  // namespace vyk
