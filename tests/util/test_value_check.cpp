// The check that caches record of their values: the FNV-1a hash (64 bits) of the lines, each
// without its trailing blanks and followed by a newline, and the line that records it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/value_check.hpp"

namespace vyk {
namespace {

std::string check_of(const std::vector<std::string>& lines) {
    ValueCheck c;
    for (const std::string& l : lines) c.add(l);
    return c.text();
}

TEST(ValueCheck, PublishedValuesOfTheHash) {
    // FNV-1a 64 of no bytes is its offset basis; of the newline alone (one empty line), one
    // round with the 64-bit FNV prime, worked out apart from this code.
    EXPECT_EQ(ValueCheck{}.text(), "cbf29ce484222325");
    EXPECT_EQ(check_of({""}), "af63c74c8601c8dd");
    EXPECT_EQ(check_of({"   "}), "af63c74c8601c8dd");
}

TEST(ValueCheck, TellsChangedLinesFromTheirLayout) {
    const std::vector<std::string> sound = {"  12.3456", "  45.6789", "  78.9012"};
    const std::string c = check_of(sound);
    EXPECT_EQ(check_of({"  12.3456   ", "  45.6789", "  78.9012 "}), c);  // trailing blanks do not count
    const struct {
        const char* what;
        std::vector<std::string> lines;
    } changed[] = {
        {"a digit changed", {"  12.3456", "  45.6788", "  78.9012"}},
        {"two lines exchanged", {"  45.6789", "  12.3456", "  78.9012"}},
        {"a line lost", {"  12.3456", "  45.6789"}},
        {"two lines joined", {"  12.3456  45.6789", "  78.9012"}},
        {"a blank inside a line", {"  12.3456", "  45.67 89", "  78.9012"}},
    };
    for (const auto& k : changed) EXPECT_NE(check_of(k.lines), c) << k.what;
}

TEST(ValueCheck, RecordedCheckLine) {
    ValueCheck c;
    c.add("1 2.5");
    EXPECT_EQ(c.line(), "check " + c.text());
    EXPECT_EQ(recorded_check(c.line()), c.text());
    const struct {
        const char* line;
        bool is_check;
    } lines[] = {
        {"check 0123456789abcdef", true},
        {"   check   0123456789abcdef  ", true},
        {"check 0123456789ABCDEF", false},  // the writer gives lower-case digits
        {"check 0123456789abcde", false},
        {"check 0123456789abcdef0", false},
        {"check 0123456789abcdeg", false},
        {"check", false},
        {"check 0123456789abcdef x", false},
        {"1024 0.5", false},
        {"", false},
    };
    for (const auto& l : lines) EXPECT_EQ(recorded_check(l.line).has_value(), l.is_check) << l.line;
}

}  // namespace
}  // namespace vyk
