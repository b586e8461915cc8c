// Messages show a damaged word or line whole: a control character as a terminal shows it
// (^@ for a NUL byte), once, on the screen, in the log and in the message that ends the run.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "util/messages.hpp"

namespace vyk {
namespace {

TEST(Messages, ControlCharactersAreShownAsATerminalShowsThem) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {std::string("0.7\0", 4), "0.7^@"},
        {std::string("a\0b\0", 4), "a^@b^@"},
        {"\x01\x1a\x1f", "^A^Z^_"},
        {"del\x7f", "del^?"},
        {"tab\tand\nline end", "tab\tand\nline end"},  // kept
        {"^@ already shown", "^@ already shown"},      // not shown twice
        {"\xc3\xa9t\xc3\xa9 \xff", "\xc3\xa9t\xc3\xa9 \xff"},  // bytes above 127 kept
        {"8.75 \xc2\xb5" "C at 165\xc2\xb0", "8.75 \xc2\xb5" "C at 165\xc2\xb0"},  // µ and ° kept
        {"S\xc2\x9bi\xc2\x85", "SM-^[iM-^E"},  // C1 controls shown
        {"end \xc2", "end \xc2"},  // a lone lead byte kept
    };
    for (const auto& c : cases) EXPECT_EQ(printable_text(c.text), c.shown) << c.shown;
}

// A NUL byte in the message that ends the run no longer ends the message there.
TEST(Messages, TheMessageEndingTheRunIsWhole) {
    const std::string message =
        std::string(" File det.eff, line 7 (3500 0.7^@): efficiency 0.7") + '\0' + " cannot be used";
    try {
        stop_run(message);
        FAIL() << "no stop";
    } catch (const RunStop& stop) {
        EXPECT_EQ(std::string(stop.what()),
                  " File det.eff, line 7 (3500 0.7^@): efficiency 0.7^@ cannot be used");
        EXPECT_EQ(stop.status(), 1);
    }
}

TEST(Messages, ScreenAndLogLinesAreShownWhole) {
    std::ostringstream screen_text, log_text;
    set_screen_stream(&screen_text);
    set_log_stream(&log_text);
    screen_and_log(std::string("word a\0b here", 13));
    screen_open(std::string("prompt\0", 7));
    set_screen_stream(nullptr);
    set_log_stream(nullptr);
    EXPECT_EQ(screen_text.str(), "word a^@b here\nprompt^@");
    EXPECT_EQ(log_text.str(), "word a^@b here\n");
}

}  // namespace
}  // namespace vyk
