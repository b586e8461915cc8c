/*
 * Turns text lines into the tag table held in QEXCOM, the shared state that also carries the
 * success flags and the error message. The same lines are read twice: the first pass counts the
 * entries, tests their form and finds the widest child and value lists, and the second fills
 * records whose sizes are by then fixed. Attribute names are then derived from the kind of the
 * entries, and a search for duplicate names comes last. Both passes use the same record cut, entry
 * test and form test, so they agree on which lines are entries.
 */
#include "qex/tag_table.hpp"

#include <algorithm>

#include "qex/qex_state.hpp"
#include "util/ftext.hpp"

namespace vyk {

namespace {

constexpr std::size_t tag_line_length = 3000;
constexpr const char* header_end = "=====HEADER END=====";

// A table line as the build reads a record: at most 3000 characters.
std::string record_of(const std::string& line) {
    return line.size() > tag_line_length ? line.substr(0, tag_line_length) : line;
}

bool is_tag_line(const std::string& rec) { return !rec.empty() && rec[0] != ' ' && rec[0] != '='; }

// The pair stands at the end of the line: a word beginning with "ambiguous", then the parent's
// name.
bool ends_with_ambiguity(const std::vector<std::string>& w) {
    return w.size() >= 2 && w[w.size() - 2].substr(0, 9) == "ambiguous";
}

// The form test of one tag line: returns false when the line is wrong; widens the table's
// largest child and value counts.
bool good_form(const std::vector<std::string>& w, std::int32_t& max_children, std::int32_t& max_values) {
    const auto n = static_cast<std::int32_t>(w.size());
    const bool amb = ends_with_ambiguity(w);
    // Must come before w[1][0] is read, since a line of one word has no second.
    if (n < 2) return false;
    const char c = w[1][0];
    if (c == 'y') {
        // The count takes in the name and the "y", whose two slots later hold "users" and "notes":
        // "a y b c" has four words and needs four children.
        max_children = std::max(max_children, amb ? n - 2 : n);
        return true;
    }
    if (c != 'n') return false;
    if (n <= 3) return false;
    const bool list = n >= 4 && w[3][0] == 'l';
    // Without a value list or the ambiguity pair, a plain tag has four or five words.
    if (n >= 6 && !amb && !list) return false;
    // Four words precede the values: "a n 1 l x y" gives 6 - 4 = 2. The ambiguity pair takes off
    // two more.
    if (list) max_values = std::max(max_values, amb ? n - 6 : n - 4);
    return true;
}

}  // namespace

std::vector<std::string> split_words_qex(const std::string& line, std::size_t word_length) {
    std::vector<std::string> words;
    std::size_t i = 0;
    const std::size_t n = line.size();
    auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
    while (i < n) {
        while (i < n && blank(line[i])) ++i;
        if (i >= n) break;
        std::size_t j = i;
        while (j < n && !blank(line[j])) ++j;
        words.push_back(line.substr(i, std::min(j - i, word_length)));
        // Scanning resumes at the end of the whole run, so characters past word_length are dropped
        // and do not form a second word.
        i = j;
    }
    return words;
}

void define_tags_qex(const std::vector<std::string>& lines) {
    QexCom& q = QEXCOM;
    // Both flags fall first, so an early return below leaves the table marked as undefined.
    q.QEX_OK = false;
    q.qex_tags_defined = false;
    set_qex_error("");

    // Records after the header.
    std::size_t first = lines.size();
    // With no header end, first stays at lines.size(): no entry is read, and the empty table
    // counts as success.
    for (std::size_t r = 0; r < lines.size(); ++r)
        if (record_of(lines[r]).find(header_end) != std::string::npos) {
            first = r + 1;
            break;
        }

    // Pass 1: count the entries and test their form.
    std::int32_t ntags = 0, max_children = 0, max_values = 0;
    for (std::size_t r = first; r < lines.size(); ++r) {
        const std::string rec = record_of(lines[r]);
        if (!is_tag_line(rec)) continue;
        ++ntags;
        if (!good_form(split_words_qex(rec), max_children, max_values)) {
            set_qex_error("file qex_tags has following entry wrong, will abort: " +
                          std::string(trim(rec)));
            return;
        }
    }

    // Create the table and the working lists, everything blank.
    q.qex_ntags = ntags;
    q.qex_max_children = max_children;
    q.qex_max_values = max_values;
    q.qex_tags.assign(static_cast<std::size_t>(ntags), QexTagEntry{});
    for (QexTagEntry& e : q.qex_tags) {
        e.qex_tag_children.assign(static_cast<std::size_t>(max_children), QexText<72>{});
        e.qex_tag_values.assign(static_cast<std::size_t>(max_values), QexText<72>{});
    }
    q.qex_open_tags.assign(static_cast<std::size_t>(QexCom::qex_max_depth + 3), QexText<72>{});
    q.qex_open_namespaces.assign(static_cast<std::size_t>(QexCom::qex_max_depth), QexText<72>{});
    q.qex_declared_namespaces.assign(static_cast<std::size_t>(QexCom::qex_max_namespaces), QexText<72>{});

    // Pass 2: fill the entries.
    std::int32_t filled = 0;
    for (std::size_t r = first; r < lines.size(); ++r) {
        const std::string rec = record_of(lines[r]);
        if (!is_tag_line(rec)) continue;
        std::vector<std::string> w = split_words_qex(rec);
        std::int32_t dummy_c = 0, dummy_v = 0;
        // The sizes are already fixed, so the widened maxima are thrown away here; the test on
        // filled keeps the index inside the table.
        if (!good_form(w, dummy_c, dummy_v) || filled >= ntags) break;
        QexTagEntry& e = q.qex_tags[static_cast<std::size_t>(filled++)];
        auto nw = static_cast<std::int32_t>(w.size());
        if (ends_with_ambiguity(w)) {
            e.qex_tag_ambiguous = true;
            e.qex_tag_parent = w.back();
            // From here on nw counts the words without the ambiguity pair, so the parent is not
            // taken for a child or a value.
            nw -= 2;
        }
        e.qex_tag_name = w[0];
        if (w[1][0] == 'y') {
            e.qex_tag_is_group = true;
            e.qex_tag_nchildren = nw;
            e.qex_tag_children[0] = "users";
            e.qex_tag_children[1] = "notes";
            // k is the word's number counted from 1, so word 3 goes to slot 2, just behind
            // "notes".
            for (std::int32_t k = 3; k <= nw; ++k) e.qex_tag_children[static_cast<std::size_t>(k - 1)] = w[static_cast<std::size_t>(k - 1)];
            e.qex_tag_content_type = "0";
            e.qex_tag_kind = "0";
        } else {
            e.qex_tag_nchildren = 0;
            e.qex_tag_content_type = w[2];
            e.qex_tag_kind = w[3].substr(0, 1);
            if (e.qex_tag_kind == "l") {
                // Word 5 is the first value and goes to slot 0.
                for (std::int32_t k = 5; k <= nw; ++k) e.qex_tag_values[static_cast<std::size_t>(k - 5)] = w[static_cast<std::size_t>(k - 1)];
                e.qex_tag_nvalues = nw - 4;
            }
            if ((e.qex_tag_kind == "q" || e.qex_tag_kind == "s") && nw == 5) e.qex_tag_quantity = w[4];
        }
    }
    if (filled != ntags) {
        set_qex_error("undefined error reading file qex_tags");
        return;
    }

    // Attribute names by kind.
    static const char* quantity_attributes[8] = {"units",        "quantity",        "uncertainty",
                                                 "uncertaintyA", "uncertaintyB",    "uncertaintyplus",
                                                 "uncertaintyminus", "mode"};
    for (QexTagEntry& e : q.qex_tags) {
        const std::string& k = e.qex_tag_kind.str();
        if (k == "q" || k == "s") {
            e.qex_tag_nattributes = k == "q" ? 7 : 8;
            for (int a = 0; a < e.qex_tag_nattributes; ++a) e.qex_tag_attributes[static_cast<std::size_t>(a)] = quantity_attributes[a];
        } else if (k == "0" || k == "l" || k == "n" || k == "u") {
            e.qex_tag_nattributes = 0;
        } else {
            // The form test does not check the kind letter beyond "l", so an unknown kind gets as
            // far as this and is refused here.
            set_qex_error("Undefined error reading file qex_tags");
            return;
        }
    }

    // Duplicate names are allowed only between ambiguous entries.
    for (std::size_t i = 0; i < q.qex_tags.size(); ++i)
        for (std::size_t j = i + 1; j < q.qex_tags.size(); ++j) {
            const QexTagEntry& a = q.qex_tags[i];
            const QexTagEntry& b = q.qex_tags[j];
            if (qex_match(a.qex_tag_name.str(), b.qex_tag_name.str()) &&
                !(a.qex_tag_ambiguous && b.qex_tag_ambiguous)) {
                set_qex_error("tag " + std::string(trim(a.qex_tag_name.str())) + " duplicated in qex_tags");
                return;
            }
        }

    q.qex_tags_defined = true;
    q.QEX_OK = true;
}

void define_tags_qex() { define_tags_qex(qex_builtin_tag_lines()); }

}  // namespace vyk
