#include "util/decimal_comma.hpp"

#include <string>

#include "util/value_domain.hpp"

namespace vyk {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool ends_value(char c) { return is_blank(c) || c == ',' || c == '/'; }

// The end of the value that begins at pos: a quoted text up to its closing quote (a doubled
// quote stays inside), anything else up to a blank, a comma or a slash.
std::size_t value_end(std::string_view text, std::size_t pos) {
    const char q = text[pos];
    if (q == '\'' || q == '"') {
        std::size_t i = pos + 1;
        while (i < text.size()) {
            if (text[i] == q) {
                if (i + 1 < text.size() && text[i + 1] == q) {
                    i += 2;
                    continue;
                }
                return i + 1;
            }
            ++i;
        }
        return text.size();
    }
    std::size_t i = pos;
    while (i < text.size() && !ends_value(text[i])) ++i;
    return i;
}

std::string_view word_around(std::string_view text, std::size_t pos) {
    std::size_t b = pos;
    while (b > 0 && !is_blank(text[b - 1])) --b;
    std::size_t e = pos;
    while (e < text.size() && !is_blank(text[e])) ++e;
    return text.substr(b, e - b);
}

}  // namespace

std::string_view decimal_comma_word(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (is_blank(c) || c == ',') {
            ++pos;
            continue;
        }
        if (c == '/') break;
        // A value that begins right after a comma that follows a digit.
        if (pos >= 2 && text[pos - 1] == ',' && is_digit(text[pos - 2]) && is_digit(c))
            return word_around(text, pos - 1);
        pos = value_end(text, pos);
    }
    return {};
}

void refuse_decimal_comma(std::string_view text, const InputPlace& place) {
    const std::string_view word = decimal_comma_word(text);
    if (word.empty()) return;
    refuse_at(place, "the word " + std::string(word) +
                         " holds a comma between two digits, which would cut the number at the "
                         "comma: the decimal sign is a point (a comma followed by a blank "
                         "separates values)");
}

}  // namespace vyk
