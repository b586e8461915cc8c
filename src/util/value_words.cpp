/*
 * Cuts the shared line into words at blanks and at the commas that separate, and notes the first
 * place where a value is left empty. split_line_values records the words, their starts and their
 * lengths in shared_line; the functions that report on a word or a gap read that record, so they
 * answer for the latest split. missing_value_fault words the gap, which require_line_value throws
 * and split_value_words passes to refuse_at.
 */
#include "util/value_words.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "util/ftext.hpp"
#include "util/value_domain.hpp"

namespace vyk {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The comma at i of line is a decimal comma: a digit on each side.
bool decimal_comma_at(std::string_view line, std::size_t i) {
    return i > 0 && i + 1 < line.size() && is_digit(line[i - 1]) && is_digit(line[i + 1]);
}

// The commas from i on end at a blank, a tab or the line's end: they end the word before them.
bool commas_end_word(std::string_view line, std::size_t i) {
    while (i < line.size() && line[i] == ',') ++i;
    return i >= line.size() || is_blank(line[i]);
}

std::string empty_value(bool first) {
    return std::string("a value is missing ") + (first ? "before the first comma" : "between two commas") +
           " (blanks around one comma separate two values as one separator)";
}

}  // namespace

void split_line_values(int whole, bool cut_first) {
    SharedLine& s = shared_line;
    const std::string_view line(s.line_buffer.data(), std::min<std::size_t>(s.line_buffer.size(), line_length));
    // Words count from 1. The texts are blanked so that none of an earlier split remains, but
    // starts and lengths are not, so they hold only up to nwords.
    for (int k = 1; k <= max_line_words; ++k) s.line_words[std::size_t(k)].assign(word_length, ' ');
    s.nwords = 0;
    s.missing_value = 0;
    s.missing_first = false;
    // Whether a value stands before, and whether a comma has separated it.
    bool value_before = false;
    bool comma_after_it = false;
    std::size_t i = 0;
    while (s.nwords < max_line_words) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i >= line.size()) break;
        if (line[i] == ',') {
            // Just the first gap is kept, as the number the next word will get. In "5,,7" the
            // first comma follows 5 and separates it; the second finds comma_after_it set and
            // notes 2, the place that 7 then takes.
            if ((!value_before || comma_after_it) && s.missing_value == 0) {
                s.missing_value = s.nwords + 1;
                s.missing_first = !value_before;
            }
            comma_after_it = true;
            ++i;
            continue;
        }
        const bool kept = s.nwords < whole;
        const bool cut = cut_first && s.nwords == 0;
        std::size_t j = i;
        while (j < line.size() && !is_blank(line[j])) {
            // A cut first word ends at any comma, a kept word only at commas that run up to a
            // blank or the line's end, and a value at any comma not between two digits. The word
            // starts on neither a blank nor a comma, so it has at least one character and the
            // outer loop moves on.
            if (line[j] == ',' && (cut || (kept ? commas_end_word(line, j) : !decimal_comma_at(line, j)))) break;
            ++j;
        }
        ++s.nwords;
        s.line_words[std::size_t(s.nwords)] = fixed(line.substr(i, j - i), word_length);
        s.word_lengths[std::size_t(s.nwords)] = static_cast<int>(j - i);
        s.word_starts[std::size_t(s.nwords)] = static_cast<int>(i);
        value_before = true;
        comma_after_it = false;
        i = j;
    }
}

std::string comma_cut_word(std::string_view text, int k) {
    const SharedLine& s = shared_line;
    if (k < 1 || k > s.nwords) return {};
    const std::size_t start = static_cast<std::size_t>(s.word_starts[std::size_t(k)]);
    std::size_t a = start, b = start + static_cast<std::size_t>(s.word_lengths[std::size_t(k)]);
    // The caller's text may be shorter than the line that was split; a word reaching past its end
    // gives an empty result.
    if (b > text.size()) return {};
    while (a > 0 && text[a - 1] == ',') --a;
    while (b < text.size() && text[b] == ',') ++b;
    // For word 2 of "foil ,a.dat", start is 6 and a steps back to 5, giving ",a.dat"; if neither
    // end moved, no comma was cut.
    if (a == start && b == start + static_cast<std::size_t>(s.word_lengths[std::size_t(k)])) return {};
    return std::string(text.substr(a, b - a));
}

std::string comma_cut_note(std::string_view text, int k) {
    const SharedLine& s = shared_line;
    if (k < 1 || k > s.nwords) return {};
    const std::size_t start = static_cast<std::size_t>(s.word_starts[std::size_t(k)]);
    const std::size_t length = static_cast<std::size_t>(s.word_lengths[std::size_t(k)]);
    if (start + length > text.size()) return {};
    const std::string read(text.substr(start, length));
    const std::string written = comma_cut_word(text, k);
    // A word with commas both at its edge and inside gets only this first note.
    if (!written.empty())
        return " (the line writes " + written +
               ": a comma at the edge of a word separates as a blank does, so the name read is " + read + ")";
    if (read.find(',') != std::string::npos)
        return " (a comma inside a word stays in it: values are separated by blanks, or by a comma with a blank "
               "beside it)";
    return {};
}

std::string missing_value_fault(int k) {
    const SharedLine& s = shared_line;
    // Words before the gap still stand in their own places, so they can be used.
    if (s.missing_value == 0 || k < s.missing_value) return {};
    return empty_value(s.missing_first);
}

void require_line_value(int k) {
    const std::string fault = missing_value_fault(k);
    if (!fault.empty()) throw MissingValue(input_place_text(shared_line.origin) + ": " + fault, 1);
}

std::string split_value_words_fault(int whole) {
    split_line_values(whole);
    // A gap is noted at max_line_words at the latest, so this k reports whichever one the split
    // found.
    return missing_value_fault(max_line_words + 1);
}

void split_value_words(int whole) {
    const std::string fault = split_value_words_fault(whole);
    if (!fault.empty()) refuse_at(shared_line.origin, fault);
}

}  // namespace vyk
