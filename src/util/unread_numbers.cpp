#include "util/unread_numbers.hpp"

#include <algorithm>
#include <cmath>

#include "util/line_reader.hpp"
#include "util/messages.hpp"
#include "util/table_reader.hpp"

namespace vyk {

namespace {

// The word is a number as it is commonly written: a sign, digits with a point, an exponent
// after e or E. The reader also takes 1d3, 1q3 and 1.5+3 (an exponent after its sign alone),
// whose value a message then gives.
bool plain_number_form(std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        if (c == 'd' || c == 'D' || c == 'q' || c == 'Q') return false;
        if ((c == '+' || c == '-') && i > 0 && word[i - 1] != 'e' && word[i - 1] != 'E') return false;
    }
    return true;
}

}  // namespace

bool note_number(std::string_view word, double& value) {
    // A word the value reader takes as not finite (nan, inf, infinity, nan(x), or beyond the
    // range of a real) is no value any line could hold: it is the note's.
    return table_number(word, true, value) && std::isfinite(static_cast<float>(value));
}

std::string unread_number_text(const InputPlace& place, int k, std::string_view word, std::string_view line,
                               std::string_view holds) {
    std::string shown(word);
    double value = 0;
    if (!plain_number_form(word) && note_number(word, value))
        shown += ", which reads as " + value_text(static_cast<float>(value));
    return input_place_text(place) + ": word " + std::to_string(k) + " (" + shown + ") is a number the " +
           std::string(line) + " line does not read (it holds " + std::string(holds) + ")";
}

bool say_unread_number(const InputPlace& place, const std::vector<std::string_view>& words, int first,
                       std::string_view line, std::string_view holds) {
    double value = 0;
    for (int k = std::max(first, 1); k <= static_cast<int>(words.size()); ++k) {
        const std::string_view w = words[std::size_t(k - 1)];
        if (!note_number(w, value)) continue;
        screen_and_log_held(unread_number_text(place, k, w, line, holds));
        return true;
    }
    return false;
}

bool say_number_after_values(const InputPlace& place, const std::vector<std::string_view>& words, int next,
                             std::string_view line, std::string_view holds) {
    double value = 0;
    if (next < 1 || next > static_cast<int>(words.size()) || !note_number(words[std::size_t(next - 1)], value))
        return false;
    screen_and_log_held(unread_number_text(place, next, words[std::size_t(next - 1)], line, holds));
    return true;
}

bool say_unread_number(const InputPlace& place, int first, std::string_view line, std::string_view holds) {
    std::vector<std::string_view> words;
    for (int k = 1; k <= shared_line.nwords; ++k) words.push_back(line_word(k));
    return say_unread_number(place, words, first, line, holds);
}

bool say_unread_number(int first, std::string_view line, std::string_view holds) {
    return say_unread_number(shared_line.origin, first, line, holds);
}

}  // namespace vyk
