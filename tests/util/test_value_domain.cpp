// The domains a reader declares for the values it reads: their edges, and the one line that
// ends the run when a value lies outside (file, line with its text, what, value, rule).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/run_stop.hpp"
#include "util/value_domain.hpp"

namespace vyk {
namespace {

using testing::run_stop_of;

struct EdgeCase {
    const char* name;
    ValueDomain domain;
    std::vector<double> inside;
    std::vector<double> outside;
    const char* rule;
};

TEST(ValueDomain, EdgesAndRules) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<EdgeCase> cases = {
        {"finite", finite_number(), {-1e30, 0, 1e30}, {nan, inf, -inf}, "it must be a finite number"},
        {"above 0", above(0), {1e-30, 5}, {0, -0.0, -1e-30, inf, nan},
         "it must be a finite number above 0"},
        {"at least 0", at_least(0), {0, -0.0, 7}, {-1e-30, -900, inf},
         "it must be a finite number of 0 or more"},
        {"within 1 and 1000", within(1, 1000), {1, 500.5, 1000}, {0.999, 1000.001, nan},
         "it must be a finite number from 1 to 1000"},
        {"whole within 1 and 1000", within(1, 1000).whole(), {1, 2, 1000}, {1.5, 0, 1001},
         "it must be a whole number from 1 to 1000"},
        {"between 0 and 1", between(0, 1), {1e-30, 0.999999}, {0, 1, -0.5, nan},
         "it must be a finite number above 0 and below 1"},
        {"at most 2000", at_most(2000), {-1e30, 2000}, {2000.001, inf, nan},
         "it must be a finite number of 2000 or less"},
        {"an integer", integer_number(), {-2147483648.0, 0, 2147483647.0},
         {2147483648.0, -2147483649.0, 0.5, 1e38},
         "it must be a whole number from -2147483648 to 2147483647"},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (double v : c.inside) EXPECT_TRUE(c.domain.holds(v)) << v;
        for (double v : c.outside) EXPECT_FALSE(c.domain.holds(v)) << v;
        EXPECT_EQ(c.domain.rule(), c.rule);
    }
}

TEST(ValueDomain, ValueOutsideEndsTheRunNamingFileLineWhatAndValue) {
    const InputPlace place{"demo.dat", 1, "-900 915 1008"};
    const auto [message, status] =
        run_stop_of([&] { require_value(at_least(0), -900.0f, "live time", place); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(message, " File demo.dat, line 1 (-900 915 1008): live time -900 cannot be used (it "
                       "must be a finite number of 0 or more)");
    EXPECT_EQ(run_stop_of([&] { require_value(at_least(0), 0.0f, "live time", place); }).first,
              "(no stop)");
    // A fraction is written in the digits a real holds, not its binary tail.
    EXPECT_EQ(run_stop_of([&] { require_value(above(0), -0.1f, "stopping factor", place); }).first,
              " File demo.dat, line 1 (-900 915 1008): stopping factor -0.1 cannot be used (it "
              "must be a finite number above 0)");
}

// A value read from a line: a word that is no number is refused in the same form, naming the
// word; a line without the value reads nothing.
TEST(ValueDomain, ReadValueRefusesWordsAndValuesOutsideNamingThem) {
    const InputPlace place{"vyk.ord", 3, "2, yes / 7"};
    double v = -1;
    EXPECT_TRUE(read_value("2, yes / 7", 1, integer_number(), "flag", place, v));
    EXPECT_EQ(v, 2);
    EXPECT_FALSE(read_value("2, yes / 7", 3, integer_number(), "flag", place, v));  // after "/"
    EXPECT_FALSE(read_value("   ", 1, integer_number(), "flag", place, v));
    EXPECT_EQ(run_stop_of([&] { read_value("2, yes / 7", 2, integer_number(), "flag", place, v); })
                  .first,
              " File vyk.ord, line 3 (2, yes / 7): flag yes cannot be used (it must be a whole "
              "number from -2147483648 to 2147483647)");
    EXPECT_EQ(run_stop_of([&] { read_value("1e38", 1, integer_number(), "flag", place, v); }).first,
              " File vyk.ord, line 3 (2, yes / 7): flag 1e38 cannot be used (it must be a whole "
              "number from -2147483648 to 2147483647)");
    // The word is named as written, also where it reads as another number.
    EXPECT_EQ(run_stop_of([&] { read_value("-2147483649", 1, integer_number(), "flag", place, v); })
                  .first,
              " File vyk.ord, line 3 (2, yes / 7): flag -2147483649 cannot be used (it must be a "
              "whole number from -2147483648 to 2147483647)");
    EXPECT_EQ(run_stop_of([&] { read_value("0", 1, above_up_to(0, 1000), "step", place, v); }).first,
              " File vyk.ord, line 3 (2, yes / 7): step 0 cannot be used (it must be a finite "
              "number above 0 and at most 1000)");
    EXPECT_EQ(run_stop_of([&] { read_value("5", 1, at_least(0).whole(), "n", place, v); }).first,
              "(no stop)");
    // A repeat stands for as many values as it counts, however many: the value after it is
    // never reached, and a count beyond any a read takes is refused as written.
    EXPECT_TRUE(read_value("5 9999999999*1 7", 3, finite_number(), "n", place, v));
    EXPECT_EQ(v, 1);
    EXPECT_EQ(run_stop_of([&] { read_value("5 99999999999999999999*1 7", 3, finite_number(), "n", place, v); })
                  .first,
              " File vyk.ord, line 3 (2, yes / 7): n 99999999999999999999*1 cannot be used (it must be a "
              "finite number)");
    EXPECT_EQ(run_stop_of([&] { require_listed(within(0, 1), 1e38, "0,1e38 x", 2, "maximum", place); })
                  .first,
              " File vyk.ord, line 3 (2, yes / 7): maximum 1e38 cannot be used (it must be a finite "
              "number from 0 to 1)");
}

}  // namespace
}  // namespace vyk
