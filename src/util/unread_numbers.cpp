#include "util/unread_numbers.hpp"

#include <algorithm>

#include "util/line_reader.hpp"
#include "util/messages.hpp"
#include "util/table_reader.hpp"

namespace vyk {

std::string unread_number_text(const InputPlace& place, int k, std::string_view word, std::string_view line,
                               std::string_view holds) {
    return input_place_text(place) + ": word " + std::to_string(k) + " (" + std::string(word) +
           ") is a number the " + std::string(line) + " line does not read (it holds " + std::string(holds) + ")";
}

bool say_unread_number(const InputPlace& place, const std::vector<std::string_view>& words, int first,
                       std::string_view line, std::string_view holds) {
    double value = 0;
    for (int k = std::max(first, 1); k <= static_cast<int>(words.size()); ++k) {
        const std::string_view w = words[std::size_t(k - 1)];
        if (!table_number(w, true, value)) continue;
        screen_and_log_held(unread_number_text(place, k, w, line, holds));
        return true;
    }
    return false;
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
