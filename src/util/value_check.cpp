/*
 * Hashes lines one at a time and later tells whether the line that ends a file carries the same
 * hash. The covered lines must go through add, in file order, before read_check_end, which reads
 * the rest of the file and compares the recorded digits with text().
 */
#include "util/value_check.hpp"

#include <vector>

#include "util/ftext.hpp"

namespace vyk {

void ValueCheck::add(std::string_view line) {
    auto step = [this](unsigned char c) {
        h_ ^= c;
        h_ *= 1099511628211ull;
    };
    for (const char c : trim_right(line)) step(static_cast<unsigned char>(c));
    // The line's end is hashed too, so "ab", "c" and "a", "bc" differ.
    step('\n');
}

std::string ValueCheck::text() const {
    static const char digits[] = "0123456789abcdef";
    std::string s(16, '0');
    for (int i = 15, j = 0; i >= 0; --i, j += 4) s[static_cast<std::size_t>(i)] = digits[(h_ >> j) & 15u];
    return s;
}

std::optional<std::string> recorded_check(std::string_view line) {
    const std::vector<std::string_view> w = blank_separated_words(line);
    if (w.size() != 2 || w[0] != "check" || w[1].size() != 16) return std::nullopt;
    for (const char c : w[1])
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    return std::string(w[1]);
}

CheckEnd read_check_end(TextReader& in, const ValueCheck& check, std::string& line) {
    std::optional<std::string> recorded;
    while (in.read_record(line) == io_ok) {
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        const long record = in.record_number();
        // Blank lines are skipped, but a second check line also counts as line_after.
        if (recorded) return {CheckEnd::line_after, record};
        recorded = recorded_check(line);
        if (!recorded) return {CheckEnd::not_check, record};
    }
    if (!recorded) return {CheckEnd::missing, in.record_number()};
    return {*recorded == check.text() ? CheckEnd::matches : CheckEnd::differs, in.record_number()};
}

}  // namespace vyk
