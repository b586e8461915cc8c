// A comma between two digits in a text read as values: the word that holds it, and the one line
// that ends the run naming the place and the word.
#include <gtest/gtest.h>

#include <string>

#include "support/run_stop.hpp"
#include "util/decimal_comma.hpp"

namespace vyk {
namespace {

using testing::run_stop_of;

TEST(DecimalComma, TheWordOfACommaBetweenDigits) {
    struct Case {
        const char* text;
        const char* word;  // empty: no refusal
    };
    const Case cases[] = {
        // A number cut at its decimal comma.
        {"1999,5", "1999,5"},
        {"1,05", "1,05"},
        {"12,5", "12,5"},
        {"1,987", "1,987"},
        {"100 1,5 0 0 0,5", "1,5"},
        // A comma between digits is no separator, however many values the read takes: a line
        // of five values "500 1,5 0 0 0" would read 500 1 5 0 0.
        {"500 1,5 0 0 0", "1,5"},
        {"1,5", "1,5"},
        {"100,900", "100,900"},
        {",,3,4", ",,3,4"},
        {"2*1,5", "2*1,5"},
        {"1.5,2", "1.5,2"},
        {"1e5,2", "1e5,2"},
        // Separators: a comma with a blank after it, a comma beside a sign or a point, a comma
        // after a blank, commas around a null value.
        {"2000, 20", ""},
        {"2000,", ""},
        {"1,-5", ""},
        {"1,.5", ""},
        {"1 ,5", ""},
        {",5", ""},
        {"1,,5", ""},
        {"1,	5", ""},
        // A slash ends the values; a quoted text is one value, its commas inside it.
        {"7 / 1,5", ""},
        {"'a,1,2' 3", ""},
        {"'a''1,2' 3", ""},
        // Only the first such comma is named.
        {"1 2,5 3,5", "2,5"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::string(decimal_comma_word(c.text)), c.word);
    }
}

TEST(DecimalComma, TheRefusalNamesThePlaceAndTheWord) {
    const InputPlace place{"demo.geo", 5, "1999,5"};
    const auto [message, status] = run_stop_of([&] { refuse_decimal_comma("1999,5", place); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(message,
              " File demo.geo, line 5 (1999,5): the word 1999,5 holds a comma between two digits, "
              "which would cut the number at the comma: the decimal sign is a point (a comma "
              "followed by a blank separates values)");
    EXPECT_EQ(run_stop_of([&] { refuse_decimal_comma("2000, 20", place); }).second, -1);
}

}  // namespace
}  // namespace vyk
