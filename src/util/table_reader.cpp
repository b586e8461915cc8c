#include "util/table_reader.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "util/messages.hpp"


namespace vyk {

bool begins_as_number(std::string_view word) {
    std::size_t k = 0;
    while (k < word.size() && (word[k] == '+' || word[k] == '-' || word[k] == '.')) ++k;
    if (k == word.size()) {
        if (k == 0) return false;
        const bool one_sign = word[0] == '+' || word[0] == '-';
        return k == 1 || (k == 2 && one_sign && word[1] == '.');
    }
    return word[k] >= '0' && word[k] <= '9';
}

std::size_t control_character(std::string_view text) {
    for (std::size_t k = 0; k < text.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        if ((c < 32 && c != '\t') || c == 127) return k;
    }
    return std::string_view::npos;
}

namespace {

// "energy, efficiency"
std::string column_names(const TableLayout& layout) {
    std::string names;
    for (const TableColumn& c : layout.columns) names += (names.empty() ? "" : ", ") + c.what;
    return names;
}

// "2 numbers (energy, efficiency)", "1 to 2 numbers (...)"
std::string point_size(const TableLayout& layout) {
    const std::size_t most = layout.columns.size();
    const std::size_t least = layout.least == 0 ? most : layout.least;
    std::string n = least == most ? std::to_string(most)
                                  : std::to_string(least) + " to " + std::to_string(most);
    return n + (most == 1 && least == most ? " number" : " numbers") + " (" + column_names(layout) + ")";
}

[[noreturn]] void refuse_word(const InputPlace& place, const TableColumn& column, std::string_view word,
                              std::string_view rule, std::string_view more = {}) {
    refuse_at(place, column.what + " " + std::string(word) + " cannot be used (" + std::string(rule) +
                         ")" + std::string(more));
}

// The rule a column's number must meet, or empty when value meets it.
std::string broken_rule(const TableColumn& column, double value) {
    if (column.kind == TableNumber::integer && !integer_number().holds(value))
        return integer_number().rule();
    if (!column.domain.holds(value)) return column.domain.rule();
    return {};
}

// True when every word is a number.
bool numbers_only(const std::vector<std::string_view>& words) {
    double value = 0;
    for (std::string_view w : words)
        if (!table_number(w, false, value)) return false;
    return true;
}

// The words joined by blanks.
std::string joined_words(const std::vector<std::string_view>& words) {
    std::string text;
    for (std::string_view w : words) text += (text.empty() ? "" : " ") + std::string(w);
    return text;
}

// True when words are one point of the layout: as many numbers as a point holds, and after
// them a note where the layout allows one.
bool words_of_a_point(const std::vector<std::string_view>& words, const TableLayout& layout) {
    const std::size_t most = layout.columns.size();
    const std::size_t least = layout.least == 0 ? most : layout.least;
    std::size_t numbers = 0;
    double value = 0;
    while (numbers < words.size() && table_number(words[numbers], false, value)) ++numbers;
    if (numbers == 0 || numbers < least || (numbers > most && !layout.more_numbers)) return false;
    return numbers == words.size() || layout.comment_after;
}

// Ends the run when the text line at place, which would end a table of the layout, is a
// damaged last point; returns for a trailer. after_a_point: the table has points before it (a
// line of bytes of no text is then its damaged last point, not a trailer; a file of no point
// is named as such by its reader).
void refuse_damaged_point(const InputPlace& place, const TableLayout& layout, bool after_a_point) {
    const std::size_t control = control_character(place.text);
    if (after_a_point && control != std::string_view::npos)
        refuse_at(place, "the line holds the control character of code " +
                             std::to_string(static_cast<unsigned char>(place.text[control])) + " at column " +
                             std::to_string(control + 1) + ": it is no trailer but a damaged line of the " +
                             layout.table + ", whose points hold " + point_size(layout));
    const std::vector<std::string_view> words = value_words(place.text);
    if (words.empty()) return;
    const TableColumn first = layout.columns.empty() ? TableColumn{} : layout.columns.front();
    if (begins_as_number(words.front()))
        refuse_word(place, first, words.front(), first.domain.rule(),
                    ": the line begins as a number and is no point of the " + layout.table +
                        ", which holds " + point_size(layout));
    // A word and then numbers only, no more than a point holds (any count, where the layout
    // allows numbers after its columns): a point with a word before it, or one whose first
    // number was damaged into a word ("l000 0.8"). A line with words after its numbers is a
    // trailer ("Checked 2025 12 by hand").
    const std::vector<std::string_view> rest(words.begin() + 1, words.end());
    const bool too_many = rest.size() > layout.columns.size() && !layout.more_numbers;
    if (rest.empty() || too_many || !numbers_only(rest)) return;
    const std::string numbers = joined_words(rest);
    if (words_of_a_point(rest, layout))
        refuse_at(place, std::string(words.front()) + " is not a number: a word before the point " + numbers +
                             " (a point of the " + layout.table + " holds " + point_size(layout) + ")");
    refuse_word(place, first, words.front(), first.domain.rule(),
                ": the line holds a word and then only the numbers " + numbers + ", a damaged point of the " +
                    layout.table + " (which holds " + point_size(layout) + "), not a trailer");
}

// True when a later line of a trailer, of these words, holds numbers as a point of the layout
// does: it reads whole as a point, it holds only numbers (a point that runs on over lines), or
// its first two words begin as numbers do ("3500 0.7x").
bool numbers_after_text(const std::vector<std::string_view>& words, const TableLayout& layout) {
    if (words.empty()) return false;
    if (words_of_a_point(words, layout) || numbers_only(words)) return true;
    return words.size() >= 2 && begins_as_number(words[0]) && begins_as_number(words[1]);
}

// Ends the run for a point that ran on from the line at first (its text the lines before the
// last one taken, which held `numbers` numbers) and took its rest from the line at last, which
// holds the numbers `left` after those the point takes.
[[noreturn]] void refuse_cut_point(const InputPlace& first, std::size_t numbers, const InputPlace& last,
                                   const std::vector<std::string_view>& left, const TableLayout& layout) {
    const bool one_line = first.text.find(" | ") == std::string::npos;
    refuse_at(first, std::string(one_line ? "the line holds " : "its lines hold ") + std::to_string(numbers) +
                         (numbers == 1 ? " number" : " numbers") + ", too few for a point of the " + layout.table +
                         ", which holds " + point_size(layout) + ": the numbers of line " +
                         std::to_string(last.line) + " (" + last.text + ") were taken for its rest, and " +
                         joined_words(left) + (left.size() == 1 ? " is" : " are") + " left over on that line");
}

}  // namespace

std::vector<std::string_view> value_words(std::string_view line) {
    const auto separator = [](char c) { return c == ' ' || c == '\t' || c == ','; };
    line = line.substr(0, line.find('/'));
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && separator(line[at])) ++at;
        const std::size_t start = at;
        while (at < line.size() && !separator(line[at])) ++at;
        if (at > start) words.push_back(line.substr(start, at - start));
    }
    return words;
}

std::size_t leading_numbers(std::string_view line) {
    const std::vector<std::string_view> words = value_words(line);
    std::size_t n = 0;
    double value = 0;
    while (n < words.size() && table_number(words[n], false, value)) ++n;
    return n;
}

bool point_follows(TextReader& in, const TableLayout& layout, char comment) {
    const std::size_t least = layout.least == 0 ? layout.columns.size() : layout.least;
    std::string line;
    while (in.read_record(line) == io_ok) {
        if (comment != 0 && !line.empty() && line.front() == comment) continue;
        if (value_words(line).empty()) continue;
        return leading_numbers(line) >= least;
    }
    return false;
}

std::string_view first_table_word(std::string_view line) {
    const std::vector<std::string_view> words = value_words(line);
    return words.empty() ? std::string_view() : words.front();
}

bool table_number(std::string_view word, bool single, double& value) {
    // A repeat count (3*0.5), a null value (2*) and a quoted text are list-directed forms of
    // more than one number or of none.
    if (word.empty() || word.find_first_of("*'\"") != std::string_view::npos) return false;
    double extra = 0;
    int status = io_error;
    if (single) {
        float v = 0.0f;
        status = read_list_str_items(word, {ListTarget(v), ListTarget(extra)}, NonFinite::accept);
        value = v;
    } else {
        double v = 0;
        status = read_list_str_items(word, {ListTarget(v), ListTarget(extra)}, NonFinite::accept);
        value = v;
    }
    return status == io_end;
}

TableLine read_table_line(std::string_view line, const TableLayout& layout, const InputPlace& place,
                          std::vector<double>& point, char comment) {
    point.clear();
    if (comment != 0 && !line.empty() && line.front() == comment) return TableLine::blank;
    const std::vector<std::string_view> words = value_words(line);
    if (words.empty()) return TableLine::blank;
    const std::size_t most = layout.columns.size();
    const std::size_t least = layout.least == 0 ? most : layout.least;
    double value = 0;
    if (!table_number(words.front(), most == 0 || layout.columns.front().kind == TableNumber::real, value))
        return TableLine::text;

    std::size_t k = 0;
    for (; k < words.size() && k < most; ++k) {
        const TableColumn& column = layout.columns[k];
        const std::string_view word = words[k];
        if (!table_number(word, column.kind == TableNumber::real, value)) {
            // Where a column may be left out, a comment may begin.
            if (k >= least && layout.comment_after) break;
            refuse_word(place, column, word, column.domain.rule());
        }
        // A number that is not finite (nan, inf, or one beyond the range of its column) is
        // refused as every reader of the program refuses one.
        if (!std::isfinite(value)) refuse_non_finite(place, word);
        const std::string rule = broken_rule(column, value);
        if (!rule.empty()) refuse_word(place, column, word, rule);
        point.push_back(value);
    }
    if (k < least)
        refuse_at(place, "the line holds " + std::to_string(k) + (k == 1 ? " number" : " numbers") +
                             ", a point of the " + layout.table + " holds " + point_size(layout));
    if (layout.more_numbers && layout.joined_refused && k == most) {
        const std::size_t numbers = leading_numbers(line);
        if (numbers >= 2 * most)
            refuse_at(place, "the line holds " + std::to_string(numbers) + " numbers, two points of the " +
                                 layout.table + " joined (a point holds " + point_size(layout) +
                                 "; a further number is not read, but the second point would be lost)");
    }
    for (; k < words.size(); ++k) {
        const bool number = table_number(words[k], false, value);
        if (number && layout.more_numbers) continue;
        if (number)
            refuse_at(place, std::string(words[k]) + " is one number too many: a point of the " +
                                 layout.table + " holds " + point_size(layout));
        if (layout.comment_after) break;
        refuse_at(place, std::string(words[k]) + " cannot stand after the numbers: a point of the " +
                             layout.table + " holds " + point_size(layout) + " and nothing after them");
    }
    return TableLine::point;
}

TableLine TableReader::next_line(const TableLayout& layout, std::vector<double>& point) {
    std::string line;
    for (;;) {
        if (in_.read_record(line) != io_ok) {
            // The end of the file; a read that fails (a folder) ends the table as well.
            place_ = InputPlace{in_.path(), in_.record_number(), ""};
            return TableLine::blank;
        }
        place_ = InputPlace{in_.path(), in_.record_number(), line};
        if (layout.run_on) run_on(layout, line);
        const TableLine kind = read_table_line(line, layout, place_, point, comment_);
        if (kind != TableLine::blank) return kind;
    }
}

void TableReader::end_at_text(const TableLayout& layout) {
    const InputPlace text = place_;
    // The trailer's later lines are text, unless one holds numbers as a point does: the table
    // would lose the point.
    std::string line;
    while (in_.read_record(line) == io_ok) {
        if (comment_ != 0 && !line.empty() && line.front() == comment_) continue;
        const std::vector<std::string_view> words = value_words(line);
        if (!numbers_after_text(words, layout)) continue;
        const TableColumn first = layout.columns.empty() ? TableColumn{} : layout.columns.front();
        if (words_of_a_point(words, layout))
            refuse_word(text, first, first_table_word(text.text), first.domain.rule(),
                        ": text may stand only after the last point of the " + layout.table + ", and line " +
                            std::to_string(in_.record_number()) + " after it holds one");
        refuse_at(InputPlace{in_.path(), in_.record_number(), line},
                  "the line holds numbers as a point of the " + layout.table + " does (" + point_size(layout) +
                      "), after the text of line " + std::to_string(text.line) + " (" + text.text +
                      "): text may stand only after the last point of the " + layout.table);
    }
    // No point after it: the line is a trailer's first line, unless it is the last point
    // damaged.
    refuse_damaged_point(text, layout, points_ > 0);
}

void TableReader::run_on(const TableLayout& layout, std::string& line) {
    const std::size_t needed = layout.least == 0 ? layout.columns.size() : layout.least;
    InputPlace first;    // the lines before the last one taken
    std::size_t before = 0;  // the numbers they hold
    std::string last;    // the last line taken
    for (;;) {
        if (comment_ != 0 && !line.empty() && line.front() == comment_) break;
        // A slash ends the values of a list-directed read: the point ends on its line.
        if (line.find('/') != std::string::npos) break;
        const std::vector<std::string_view> words = value_words(line);
        if (words.empty() || words.size() >= needed || !numbers_only(words)) break;
        std::string more;
        for (;;) {
            if (in_.read_record(more) != io_ok)
                refuse_at(place_, "the file ends inside a point of the " + layout.table + ": its lines hold " +
                                      std::to_string(words.size()) +
                                      (words.size() == 1 ? " number" : " numbers") + ", a point holds " +
                                      point_size(layout));
            if (comment_ != 0 && !more.empty() && more.front() == comment_) continue;
            if (!value_words(more).empty()) break;
        }
        first = place_;
        before = words.size();
        last = more;
        line += " " + more;
        place_.text += " | " + more;
    }
    if (last.empty()) return;
    // The last line taken holds only the numbers the point takes (and a note after them).
    const std::vector<std::string_view> words = value_words(last);
    const std::size_t taken = layout.columns.size() - std::min(before, layout.columns.size());
    const std::size_t numbers = leading_numbers(last);
    if (numbers > taken)
        refuse_cut_point(first, before, InputPlace{in_.path(), in_.record_number(), last},
                         std::vector<std::string_view>(words.begin() + taken, words.begin() + numbers), layout);
}

void TableReader::check_order(const TableLayout& layout, const std::vector<double>& point) {
    if (!layout.ascending || point.empty()) return;
    if (have_last_ && point[0] < last_first_) {
        const TableColumn& first = layout.columns.front();
        refuse_word(place_, first, first_table_word(place_.text),
                    "it is below " + value_text(last_first_) + ", the " + first.what +
                        " of the point before it: the points of the " + layout.table + " ascend in " +
                        first.what);
    }
    have_last_ = true;
    last_first_ = point[0];
}

bool TableReader::next(const TableLayout& layout, std::vector<double>& point) {
    point.clear();
    if (ended_) return false;
    const TableLine kind = next_line(layout, point);
    if (kind == TableLine::point) {
        check_order(layout, point);
        ++points_;
        return true;
    }
    ended_ = true;
    if (kind == TableLine::text) end_at_text(layout);
    return false;
}

void TableReader::require(const TableLayout& layout, std::vector<double>& point, std::string_view what,
                          bool plural) {
    point.clear();
    const TableLine kind = ended_ ? TableLine::blank : next_line(layout, point);
    if (kind == TableLine::point) {
        check_order(layout, point);
        ++points_;
        return;
    }
    ended_ = true;
    if (kind == TableLine::blank) {
        const long n = in_.record_number();
        refuse_at(InputPlace{in_.path(), 0, ""},
                  (n == 0 ? std::string("the file is empty") : "the file ends after line " + std::to_string(n)) +
                      ", before " + std::string(what));
    }
    const TableColumn first = layout.columns.empty() ? TableColumn{} : layout.columns.front();
    refuse_word(place_, first, first_table_word(place_.text), first.domain.rule(),
                ": " + std::string(what) + (plural ? " stand here" : " stands here"));
}

}  // namespace vyk
