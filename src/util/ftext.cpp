/*
 * Blank-padded texts in the Fortran manner. The trims, the character cut and the word split return
 * views into the caller's text, which must outlive them; the other text-returning functions build
 * new strings. The trims drop only the blank character, so a tab or a CR at the edge stops them.
 */
#include "util/ftext.hpp"

namespace vyk {

std::string fixed(std::string_view s, std::size_t n) {
    std::string r(s.substr(0, n));
    r.resize(n, ' ');
    return r;
}

std::size_t len_trim(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return n;
}

std::string_view trim_right(std::string_view s) { return s.substr(0, len_trim(s)); }

std::string_view trim_left(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

std::string_view trim(std::string_view s) { return trim_left(trim_right(s)); }

// Past the size test s[n] exists and is the first byte dropped: with a two-byte character and n =
// 1 it is a continuation byte, so the cut moves back to 0.
std::string_view cut_at_character(std::string_view s, std::size_t n) {
    if (s.size() <= n) return s;
    // Back over the continuation bytes (10xxxxxx) of the character that the cut would split.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

bool text_eq(std::string_view a, std::string_view b) { return trim_right(a) == trim_right(b); }

// A start below 1 or j < i gives an empty text; "abc" with i = 2, j = 5 gives "bc" and two blanks.
std::string substr_f(std::string_view s, std::size_t i, std::size_t j) {
    std::string r;
    if (i < 1 || j < i) return r;
    r.reserve(j - i + 1);
    for (std::size_t k = i; k <= j; ++k) r.push_back(k <= s.size() ? s[k - 1] : ' ');
    return r;
}

std::string lower_ascii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return r;
}

std::string upper_ascii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return r;
}

std::vector<std::string_view> blank_separated_words(std::string_view line) {
    std::vector<std::string_view> w;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        w.push_back(line.substr(i, j - i));
        i = j;
    }
    return w;
}

}  // namespace vyk
