// A comma between two digits in a text read for fewer values than it holds: the word that
// holds it, and the one line that ends the run naming the place and the word.
#include <gtest/gtest.h>

#include <string>

#include "support/run_stop.hpp"
#include "util/decimal_comma.hpp"

namespace vyk {
namespace {

using testing::run_stop_of;

TEST(DecimalComma, TheWordOfACommaBetweenDigitsPastTheValuesRead) {
    struct Case {
        const char* text;
        int values_read;
        const char* word;  // empty: no refusal
    };
    const Case cases[] = {
        // A number cut at its decimal comma.
        {"1999,5", 1, "1999,5"},
        {"1,05", 1, "1,05"},
        {"12,5", 1, "12,5"},
        {"1,987", 1, "1,987"},
        {"100 1,5 0 0 0,5", 5, "0,5"},
        // Separators: a comma with a blank after it, a comma beside a sign, a comma after
        // a blank.
        {"2000, 20", 1, ""},
        {"2000,", 1, ""},
        {"1,-5", 1, ""},
        {"1,.5", 1, ""},
        {"1 ,5", 1, ""},
        {",5", 1, ""},
        // The value after the comma is one the read takes: nothing is lost.
        {"1,5", 2, ""},
        {"100,900", 2, ""},
        // Null values and repeats count as values: ",,3,4" holds 4, "2*1,5" holds 3.
        {",,3,4", 4, ""},
        {",,3,4", 3, ",,3,4"},
        {"2*1,5", 2, "2*1,5"},
        {"2*1,5", 3, ""},
        // A slash ends the values; a quoted text is one value, its commas inside it.
        {"7 / 1,5", 1, ""},
        {"'a,1,2' 3", 2, ""},
        // Only the first such comma past the values read is named.
        {"1 2,5 3,5", 1, "2,5"},
        {"", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::string(decimal_comma_word(c.text, c.values_read)), c.word);
    }
}

TEST(DecimalComma, TheRefusalNamesThePlaceAndTheWord) {
    const InputPlace place{"demo.geo", 5, "1999,5"};
    const auto [message, status] = run_stop_of([&] { refuse_decimal_comma("1999,5", 1, place); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(message,
              " File demo.geo, line 5 (1999,5): the word 1999,5 holds a comma between two digits, "
              "which would cut the number at the comma: the decimal sign is a point (a comma "
              "followed by a blank separates values)");
    EXPECT_EQ(run_stop_of([&] { refuse_decimal_comma("2000, 20", 1, place); }).second, -1);
}

}  // namespace
}  // namespace vyk
