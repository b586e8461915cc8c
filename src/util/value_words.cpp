#include "util/value_words.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/value_domain.hpp"

namespace vyk {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The comma at i of line is a decimal comma: a digit on each side.
bool decimal_comma_at(std::string_view line, std::size_t i) {
    return i > 0 && i + 1 < line.size() && is_digit(line[i - 1]) && is_digit(line[i + 1]);
}

std::string empty_value(bool first) {
    return std::string("a value is missing ") + (first ? "before the first comma" : "between two commas") +
           " (blanks around one comma separate two values as one separator)";
}

}  // namespace

std::string split_value_words_fault(int whole) {
    split_words();
    SharedLine& s = shared_line;
    const std::string_view line(s.line_buffer.data(), std::min<std::size_t>(s.line_buffer.size(), line_length));
    // Past the words kept whole.
    std::size_t i = 0;
    int kept = 0;
    for (; kept < whole && kept < s.nwords; ++kept) {
        while (i < line.size() && is_blank(line[i])) ++i;
        while (i < line.size() && !is_blank(line[i])) ++i;
    }
    for (int k = kept + 1; k <= max_line_words; ++k) s.line_words[std::size_t(k)].assign(word_length, ' ');
    s.nwords = kept;
    // Whether a value (or a kept word) stands before, and whether a comma has separated it.
    bool value_before = kept > 0;
    bool comma_after_it = kept > 0 && i > 0 && line[i - 1] == ',';
    while (s.nwords < max_line_words) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i >= line.size()) break;
        if (line[i] == ',') {
            if (!value_before || comma_after_it) return empty_value(!value_before);
            comma_after_it = true;
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < line.size() && !is_blank(line[j]) && (line[j] != ',' || decimal_comma_at(line, j))) ++j;
        ++s.nwords;
        s.line_words[std::size_t(s.nwords)] = fixed(line.substr(i, j - i), word_length);
        s.word_lengths[std::size_t(s.nwords)] = static_cast<int>(j - i);
        value_before = true;
        comma_after_it = false;
        i = j;
    }
    return {};
}

void split_value_words(int whole) {
    const std::string fault = split_value_words_fault(whole);
    if (!fault.empty()) refuse_at(shared_line.origin, fault);
}

}  // namespace vyk
