// Reals that become integers: cut or rounded as Fortran does while they fit; a value that does
// not fit, or is not a number, ends the run naming the quantity, the value and, when given, the
// place it was read at; a bounded conversion holds a value within its bounds instead.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/run_stop.hpp"
#include "util/checked_int.hpp"
#include "util/messages.hpp"

namespace vyk {
namespace {

// The message of the run's stop in f, which must end it with status 1.
template <class F>
std::string stop_message(F&& f) {
    const auto [message, status] = testing::run_stop_of(f);
    EXPECT_EQ(status, 1);
    return message;
}

const std::string range = " (it must lie between -2147483648 and 2147483647)";

TEST(CheckedInt, ValuesThatFitAreCutOrRounded) {
    EXPECT_EQ(to_int(2.9, "x"), 2);
    EXPECT_EQ(to_int(-2.9, "x"), -2);
    EXPECT_EQ(nearest_int(2.5, "x"), 3);
    EXPECT_EQ(nearest_int(-2.5, "x"), -3);
    EXPECT_EQ(to_int(2147483647.9, "x"), 2147483647);
    EXPECT_EQ(to_int(-2147483648.9, "x"), -2147483647 - 1);
}

TEST(CheckedInt, ValuesThatDoNotFitEndTheRunNamingTheQuantity) {
    EXPECT_EQ(stop_message([] { to_int(2147483648.0, "the number of steps"); }),
              " the number of steps 2147483648 does not fit an integer" + range);
    EXPECT_EQ(stop_message([] { nearest_int(-2147483648.5, "a channel"); }),
              " a channel -2.147484e+09 does not fit an integer" + range);
    EXPECT_EQ(stop_message([] { to_int(std::nan(""), "a channel"); }),
              " a channel nan is not a number" + range);
    EXPECT_EQ(stop_message([] { to_int(std::numeric_limits<double>::infinity(), "a count"); }),
              " a count inf does not fit an integer" + range);
    const InputPlace place{"demo.geo", 13, "foil 1e15"};
    EXPECT_EQ(stop_message([&] { to_int(2e13, "the number of steps", &place); }),
              " File demo.geo, line 13 (foil 1e15): the number of steps 20000000000000 does not "
              "fit an integer" + range);
}

TEST(CheckedInt, BoundedValuesAreHeldWithinTheirBounds) {
    EXPECT_EQ(to_int_within(1e30, -1, 1024, "a channel"), 1024);
    EXPECT_EQ(to_int_within(-1e30, -1, 1024, "a channel"), -1);
    EXPECT_EQ(to_int_within(17.8, -1, 1024, "a channel"), 17);
    EXPECT_EQ(stop_message([] { to_int_within(std::nan(""), -1, 1024, "a channel"); }),
              " a channel nan is not a number" + range);
}

}  // namespace
}  // namespace vyk
