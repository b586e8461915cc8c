// The shared rule of keyword lines: a keyword of the file's table with the values it takes, a
// switch word among the file's spellings for on and off, an element word an element or isotope
// the program knows; anything else ends the run naming the file, the line and the word.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "input/keyword_line.hpp"
#include "stopping/data_paths.hpp"
#include "support/run_stop.hpp"
#include "util/fortran_io.hpp"

namespace vyk::testing {
namespace {

constexpr KeywordSpec keys[] = {
    {"roi", KeyMatch::whole, 2, -1},
    {"energy", KeyMatch::begins, 1, 2},
    {"calib", KeyMatch::begins, 1, 3},
    {"mspoly", KeyMatch::begins, 1, 1},
};
constexpr FileKeywords table{"the test file", keys};

const InputPlace place{"t.txt", 4, "the line"};
const std::string at = " File t.txt, line 4 (the line): ";

// The spelling the first word and the word count are taken for; the refusal otherwise.
struct KeywordCase {
    const char* word;  // lower-cased first word
    int nwords;
    const char* taken;    // nullptr: refused
    const char* refusal;  // after the place
};

TEST(KeywordLine, FirstWordIsAKeywordOfTheTableWithItsValues) {
    const KeywordCase cases[] = {
        {"roi", 3, "roi", nullptr},
        {"roi", 5, "roi", nullptr},  // no bound above
        {"energy", 2, "energy", nullptr},
        {"energy", 3, "energy", nullptr},
        {"energyx", 2, "energy", nullptr},     // taken by its beginning
        {"calibration", 4, "calib", nullptr},  // likewise
        {"mspoly", 2, "mspoly", nullptr},
        {"rois", 3, nullptr, "the word rois is not a keyword of the test file (roi, energy, calib, mspoly)"},
        {"enrgy", 2, nullptr, "the word enrgy is not a keyword of the test file (roi, energy, calib, mspoly)"},
        {"ener", 2, nullptr, "the word ener is not a keyword of the test file (roi, energy, calib, mspoly)"},
        {"1.5", 2, nullptr, "the word 1.5 is not a keyword of the test file (roi, energy, calib, mspoly)"},
        {"roi", 2, nullptr, "the roi line holds 1 value after its keyword roi (it takes at least 2 values)"},
        {"energy", 1, nullptr,
         "the energy line holds 0 values after its keyword energy (it takes 1 to 2 values)"},
        {"energy", 4, nullptr,
         "the energy line holds 3 values after its keyword energy (it takes 1 to 2 values)"},
        {"mspoly", 3, nullptr, "the mspoly line holds 2 values after its keyword mspoly (it takes 1 value)"},
    };
    for (const KeywordCase& c : cases) {
        SCOPED_TRACE(c.word + std::string(" ") + std::to_string(c.nwords));
        if (c.taken) {
            EXPECT_EQ(require_keyword(table, c.word, c.word, c.nwords, place).spelling, c.taken);
            EXPECT_EQ(find_keyword(table, c.word)->spelling, c.taken);
        } else {
            EXPECT_EQ(expected_stop_message([&] { require_keyword(table, c.word, c.word, c.nwords, place); }),
                      at + c.refusal);
        }
    }
    // The word is named as the file holds it, while the table matches it lower-cased.
    EXPECT_EQ(expected_stop_message([&] { require_keyword(table, "enrgy", "ENRGY", 2, place); }),
              at + "the word ENRGY is not a keyword of the test file (roi, energy, calib, mspoly)");
    EXPECT_EQ(find_keyword(table, "xyz"), nullptr);
}

TEST(KeywordLine, SwitchWordIsOneOfTheSpellingsForOnAndOff) {
    static constexpr std::string_view on[] = {"on"};
    static constexpr std::string_view off[] = {"off"};
    const SwitchWords words{on, off};
    struct Case {
        const char* word;
        std::optional<bool> state;  // nullopt: refused
    };
    const Case cases[] = {
        {"on", true}, {"off", false}, {"only", true}, {"offset", false},
        {"of", std::nullopt}, {"o", std::nullopt}, {"12abc", std::nullopt}, {"1", std::nullopt},
        {"maybe", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        if (c.state) {
            EXPECT_EQ(require_switch(words, c.word, c.word, "the flagvar_co line", place), *c.state);
        } else if (*c.word == '\0') {
            EXPECT_EQ(expected_stop_message([&] { require_switch(words, c.word, c.word, "the flagvar_co line", place); }),
                      at + "the switch word of the flagvar_co line is missing (it must be on or off)");
        } else {
            EXPECT_EQ(expected_stop_message([&] { require_switch(words, c.word, c.word, "the flagvar_co line", place); }),
                      at + "the word " + c.word + " is not a switch word of the flagvar_co line (it must be on or off)");
        }
    }
}

TEST(KeywordLine, ElementWordIsAnElementOrIsotopeTheProgramKnows) {
    data_paths.exe_folder = std::string(VYK_BIN) + "/";
    for (const char* word : {"Si", "si", "SI", "4He", "16O", "Au", "D"}) {
        SCOPED_TRACE(word);
        EXPECT_TRUE(names_element(word));
        EXPECT_GT(require_element(word, word, "the target of the elstop line", place).z, 0);
    }
    EXPECT_EQ(require_element("16O", "16O", "x", place).z, 8);
    for (const char* word : {"Ua", "Xx", "12abc", "Silicon", "SiO2", ""}) {
        SCOPED_TRACE(word);
        EXPECT_FALSE(names_element(word));
        EXPECT_EQ(expected_stop_message([&] { require_element(word, word, "the target of the elstop line", place); }),
                  at + "the word " + word + " is not an element or isotope (the target of the elstop line)");
    }
}

}  // namespace
}  // namespace vyk::testing
