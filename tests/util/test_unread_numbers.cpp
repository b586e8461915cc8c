// Which note words are numbers: those the value reader takes as a finite number, in every form
// it reads; the words it takes as no finite number are the note's.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "util/unread_numbers.hpp"

namespace vyk {
namespace {

TEST(UnreadNumbers, ANoteWordIsANumberWhereTheValueReaderTakesItAsAFiniteOne) {
    struct Case {
        const char* word;
        bool number;
        double value;
    };
    const Case cases[] = {
        {"15", true, 15},       {"-0.5", true, -0.5},   {"2e3", true, 2000},        {"1d3", true, 1000},
        {"1D3", true, 1000},    {"1q3", true, 1000},    {"1+3", true, 1000},        {"2-3", true, 0.002},
        {"2024-12", true, 2.024e-9},                   {"nan", false, 0},          {"NaN", false, 0},
        {"nan(x)", false, 0},   {"Inf", false, 0},      {"-inf", false, 0},         {"Infinity", false, 0},
        {"1e39", false, 0},     {"keV", false, 0},      {"3*2", false, 0},          {"2000,5", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        double v = 0;
        EXPECT_EQ(note_number(c.word, v), c.number);
        if (c.number) {
            EXPECT_NEAR(v, c.value, 1e-6 * std::fabs(c.value));
        }
    }
}

// A number not written in the common form is said with the value it reads as.
TEST(UnreadNumbers, TheMessageGivesTheValueOfAnUncommonForm) {
    const InputPlace place{"g.geo", 5, "2000 20 keV 1d3"};
    EXPECT_EQ(unread_number_text(place, 4, "1d3", "beam-energy", "the beam energy and its fit step"),
              " File g.geo, line 5 (2000 20 keV 1d3): word 4 (1d3, which reads as 1000) is a number the "
              "beam-energy line does not read (it holds the beam energy and its fit step)");
    EXPECT_EQ(unread_number_text(place, 4, "1.5e3", "beam-energy", "x"),
              " File g.geo, line 5 (2000 20 keV 1d3): word 4 (1.5e3) is a number the beam-energy line does not "
              "read (it holds x)");
}

}  // namespace
}  // namespace vyk
