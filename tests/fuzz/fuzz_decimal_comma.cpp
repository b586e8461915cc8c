// The decimal-comma check of the geometry files and the batch list: every line of the input is
// checked as a text of values. The word it names must be a word of the line that holds a comma
// between two digits; on a line without quotes and slashes it must name one exactly when the
// line holds such a comma, the first of them. The refusal ends the run by design (RunStop).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "util/decimal_comma.hpp"
#include "util/messages.hpp"

using namespace vyk;

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
bool blank(char c) { return c == ' ' || c == '\t'; }

// The first comma of text with a digit on each side, npos when there is none.
std::size_t first_digit_comma(std::string_view text) {
    for (std::size_t i = 1; i + 1 < text.size(); ++i)
        if (text[i] == ',' && digit(text[i - 1]) && digit(text[i + 1])) return i;
    return std::string_view::npos;
}

void check_line(std::string_view line) {
    const std::string_view word = decimal_comma_word(line);
    if (!word.empty()) {
        // A view into the line, one blank-separated word, holding a comma between two digits.
        if (word.data() < line.data() || word.data() + word.size() > line.data() + line.size()) std::abort();
        for (char c : word)
            if (blank(c)) std::abort();
        if (first_digit_comma(word) == std::string_view::npos) std::abort();
    }
    if (line.find_first_of("'\"/") == std::string_view::npos) {
        const std::size_t comma = first_digit_comma(line);
        if ((comma == std::string_view::npos) != word.empty()) std::abort();
        if (comma != std::string_view::npos) {
            const std::size_t begin = static_cast<std::size_t>(word.data() - line.data());
            if (comma < begin || comma >= begin + word.size()) std::abort();
        }
    }
    bool stopped = false;
    try {
        refuse_decimal_comma(line, InputPlace{"fuzz.geo", 1, std::string(line)});
    } catch (const RunStop&) {
        stopped = true;
    }
    if (stopped == word.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        check_line(rest.substr(0, nl));
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
    return 0;
}
