#include "qex/content_readers.hpp"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "qex/entry_scanner.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

bool separator(char c, bool slash_ends) { return c == ' ' || c == '\t' || c == ',' || (slash_ends && c == '/'); }

// The characters of the first value of text, after leading blanks; empty when there is none.
// The value ends at a blank, a comma and (when slash_ends) a slash.
std::string_view first_value(std::string_view text, bool slash_ends = true) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t e = i;
    while (e < text.size() && !separator(text[e], slash_ends)) ++e;
    return text.substr(i, e - i);
}

// A number in free form: optional sign, digits with an optional decimal point, an optional
// exponent (E or D, either case) with an optional sign and digits. It is read straight to
// single precision, rounded once from the text (never through a double, whose second rounding
// would give some values their neighbour): a value beyond the range reads as an infinity, one
// below the smallest normal number as the denormal or 0 it rounds to.
bool parse_real(std::string_view v, float& out) {
    char buf[128];
    if (v.empty() || v.size() >= sizeof buf) return false;
    std::size_t i = 0, n = v.size();
    int digits = 0;
    if (v[i] == '+' || v[i] == '-') ++i;
    while (i < n && v[i] >= '0' && v[i] <= '9') ++i, ++digits;
    if (i < n && v[i] == '.') {
        ++i;
        while (i < n && v[i] >= '0' && v[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (v[i] == 'e' || v[i] == 'E' || v[i] == 'd' || v[i] == 'D')) {
        ++i;
        if (i < n && (v[i] == '+' || v[i] == '-')) ++i;
        int ed = 0;
        while (i < n && v[i] >= '0' && v[i] <= '9') ++i, ++ed;
        if (ed == 0) return false;
    }
    if (i != n) return false;
    for (std::size_t k = 0; k < n; ++k) buf[k] = (v[k] == 'd' || v[k] == 'D') ? 'e' : v[k];
    buf[n] = '\0';
    errno = 0;
    out = std::strtof(buf, nullptr);
    return true;
}

bool parse_integer(std::string_view v, std::int64_t& out) {
    if (v.empty() || v.size() > 20) return false;
    std::size_t i = 0;
    bool negative = false;
    if (v[0] == '+' || v[0] == '-') {
        negative = v[0] == '-';
        i = 1;
    }
    if (i == v.size()) return false;
    std::uint64_t m = 0;
    for (; i < v.size(); ++i) {
        if (v[i] < '0' || v[i] > '9') return false;
        const std::uint64_t d = static_cast<std::uint64_t>(v[i] - '0');
        if (m > (std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1 - d) / 10) return false;
        m = m * 10 + d;
    }
    if (!negative && m > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return false;
    out = negative ? static_cast<std::int64_t>(0 - m) : static_cast<std::int64_t>(m);
    return true;
}

const std::string& tag_name() { return QEXCOM.qex_current_tag.str(); }

std::string content_for_message() {
    const std::string_view c = trim(QEXCOM.qex_current_content);
    return std::string(c.substr(0, std::min<std::size_t>(c.size(), 100)));
}

[[noreturn]] void refuse_number(const char* what) {
    qex_refuse("tag " + tag_name() + " with content " + content_for_message() + " is not " + what +
               qex_entry_place());
}

[[noreturn]] void refuse_empty() { qex_refuse("tag " + tag_name() + " is empty: it holds no number" + qex_entry_place()); }

// True when the mantissa of the number written (the part before its exponent) holds a digit
// other than 0: a value that is not 0, however small.
bool written_nonzero(std::string_view written) {
    for (const char c : written) {
        if (c == 'e' || c == 'E' || c == 'd' || c == 'D') break;
        if (c >= '1' && c <= '9') return true;
    }
    return false;
}

}  // namespace

std::string qex_single_precision_fault(float x, std::string_view written) {
    if (!std::isfinite(x)) return "beyond the range of a single-precision real";
    // A value the file gives as not 0 is never taken as 0 or as a denormal number, which
    // holds fewer digits than the file wrote.
    if ((x == 0.0f && written_nonzero(written)) || (x != 0.0f && std::fabs(x) < FLT_MIN))
        return "below the smallest normal single-precision number (1.17549435e-38)";
    return {};
}

namespace {

// x as the tree's single-precision real: a value beyond its range (read as infinite) or not 0
// but below its smallest normal number is refused naming the tag, the value and the line,
// never kept as infinity or flushed to 0.
float tree_real(float x, std::string_view written) {
    const std::string fault = qex_single_precision_fault(x, written);
    if (!fault.empty())
        qex_refuse("tag " + tag_name() + " holds the value " + std::string(cut_at_character(written, 40)) + ", " + fault +
                   qex_entry_place());
    return x;
}

// Calls f(item) for each item of the content (runs of characters other than blank and tab;
// a blank inside a CDATA section is part of its item).
template <class F>
void for_each_item(const std::string& content, F&& f) {
    const std::size_t n = content.size();
    std::size_t i = 0;
    for (;;) {
        while (i < n && (content[i] == ' ' || content[i] == '\t')) ++i;
        if (i >= n) return;
        std::size_t e = i;
        while (e < n && content[e] != ' ' && content[e] != '\t') {
            if (content.compare(e, qex_cdata_open.size(), qex_cdata_open) == 0) {
                const std::size_t c = content.find(qex_cdata_close, e + qex_cdata_open.size());
                e = c == std::string::npos ? n : c + qex_cdata_close.size();
            } else {
                ++e;
            }
        }
        f(std::string_view(content).substr(i, e - i));
        i = e;
    }
}

// Code point c as UTF-8.
void append_utf8(std::string& out, long c) {
    const auto byte = [&out](long b) { out.push_back(static_cast<char>(static_cast<unsigned char>(b))); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | (c >> 6));
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | (c >> 12));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | (c >> 18));
        byte(0x80 | ((c >> 12) & 0x3F));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string qex_entry_place() {
    return " at line " + std::to_string(QEXCOM.qex_entry_line_number) + " of file " + QEXCOM.qex_file_name;
}

void count_content_words_qex() {
    std::int32_t n = 0;
    for_each_item(QEXCOM.qex_current_content, [&](std::string_view) { ++n; });
    QEXCOM.qex_item_count = n;
}

namespace {

// The one value of text: the text without the blanks and tabs around it; empty when blank.
std::string_view one_value(std::string_view text) {
    std::size_t i = 0, e = text.size();
    while (i < e && (text[i] == ' ' || text[i] == '\t')) ++i;
    while (e > i && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    return text.substr(i, e - i);
}

}  // namespace

std::optional<float> qex_first_real(std::string_view text, bool& bad) {
    bad = false;
    const std::string_view v = one_value(text);
    if (v.empty()) return std::nullopt;
    float x = 0;
    if (!parse_real(v, x)) {
        bad = true;
        return std::nullopt;
    }
    return x;
}

std::optional<std::int64_t> qex_first_integer(std::string_view text, bool& bad) {
    bad = false;
    const std::string_view v = one_value(text);
    if (v.empty()) return std::nullopt;
    std::int64_t x = 0;
    if (!parse_integer(v, x)) {
        bad = true;
        return std::nullopt;
    }
    return x;
}

std::string qex_first_text(std::string_view text, bool slash_ends) {
    text = trim_left(text);
    while (!text.empty() && text.front() == '\t') text = trim_left(text.substr(1));
    if (text.empty()) return {};
    const char q = text.front();
    if (q == '\'' || q == '"') {
        std::string out;
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (text[i] == q) {
                if (i + 1 < text.size() && text[i + 1] == q) {
                    out.push_back(q);
                    ++i;
                    continue;
                }
                break;
            }
            out.push_back(text[i]);
        }
        return out;
    }
    return std::string(first_value(text, slash_ends));
}

std::string qex_decode_text(std::string_view text) {
    if (text.find('&') == std::string_view::npos && text.find(qex_cdata_open) == std::string_view::npos)
        return std::string(text);
    static const struct {
        std::string_view entity;
        char c;
    } known[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with(qex_cdata_open)) {
            // What the section holds, literally, up to its end.
            const std::size_t c = rest.find(qex_cdata_close, qex_cdata_open.size());
            const std::size_t end = c == std::string_view::npos ? rest.size() : c;
            out.append(rest.substr(qex_cdata_open.size(), end - qex_cdata_open.size()));
            i += c == std::string_view::npos ? rest.size() : c + qex_cdata_close.size();
            continue;
        }
        if (rest.starts_with("&#")) {
            const QexCharReference r = qex_char_reference(rest);
            if (r.code >= 0) {
                append_utf8(out, r.code);
                i += r.length;
                continue;
            }
        }
        bool done = false;
        if (rest.front() == '&') {
            for (const auto& k : known) {
                if (rest.starts_with(k.entity)) {
                    out.push_back(k.c);
                    i += k.entity.size();
                    done = true;
                    break;
                }
            }
        }
        if (!done) out.push_back(text[i++]);
    }
    return out;
}

std::string qex_text_for_message(std::string_view text, std::size_t most) {
    if (text.size() > most) {
        // Cut before a UTF-8 continuation byte, never inside a character.
        std::size_t cut = most;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
        return printable_text(text.substr(0, cut), true) + "...";
    }
    return printable_text(text, true);
}

std::string qex_text_of(std::string_view written) {
    return std::string(one_value(qex_decode_text(one_value(written))));
}

void read_qex_realquantity() {
    QexCom& q = QEXCOM;
    begin_qex_call();
    q.realquantity_qex = qex_realquantity_or_spread{};
    qex_realquantity_or_spread& r = q.realquantity_qex;
    auto error = [&](const std::string& what) {
        q.QEX_OK = false;
        set_qex_error("tag " + std::string(trim(tag_name())) + what + qex_entry_place());
    };
    bool bad = false;
    const auto v = qex_first_real(q.qex_current_content, bad);
    if (bad) return error(" with content " + content_for_message() + " is not one number");
    if (!v) return error(" is empty: it holds no number");
    try {
        r.value = tree_real(*v, trim(q.qex_current_content));
    } catch (const QexRefusal& e) {
        q.QEX_OK = false;
        set_qex_error(e.message);
        return;
    }
    if (q.qex_tag_index < 1 || q.qex_tag_index > q.qex_ntags) {
        q.QEX_OK = true;
        return;
    }
    const std::string& kind = qex_tag(q.qex_tag_index).qex_tag_kind.str();
    if (kind != "q" && kind != "s") {
        q.QEX_OK = true;
        return;
    }
    const bool spread = kind == "s";
    for (std::int32_t k = 0; k < q.qex_attribute_count && k < qex_max_attributes; ++k) {
        const QexAttributeSlot& a = q.qex_attribute_table[static_cast<std::size_t>(k)];
        const std::string_view name = trim(a.name.str());
        const std::string value = qex_text_of(a.value);
        float* number = nullptr;
        const std::size_t keeps = name == "mode" ? decltype(r.mode)::length : decltype(r.units)::length;
        if ((name == "units" || name == "mode" || name == "quantity") && trim(value).size() > keeps) {
            q.QEX_OK = false;
            set_qex_error("tag " + std::string(trim(tag_name())) + " attribute " + std::string(name) + " holds a text of " +
                          std::to_string(trim(value).size()) + " bytes, longer than the " + std::to_string(keeps) +
                          " bytes the format keeps for it" + qex_entry_place());
            return;
        }
        if (name == "units") {
            // A spread's units end at a blank or a comma: a slash belongs to units such as
            // 1e15at/cm2, which a cut at the slash would turn into a unit the table lacks.
            r.units = spread ? qex_first_text(value, false) : std::string(trim(value));
        } else if (name == "mode") {
            if (spread) r.mode = qex_first_text(value);
        } else if (name == "quantity") {
            r.quantity = qex_first_text(value);
        } else if (name == "uncertainty") {
            number = &r.uncertainty;
        } else if (name == "uncertaintyA") {
            number = &r.uncertaintyA;
        } else if (name == "uncertaintyB") {
            number = &r.uncertaintyB;
        } else if (name == "uncertaintyplus") {
            number = &r.uncertaintyplus;
        } else if (name == "uncertaintyminus") {
            number = &r.uncertaintyminus;
        }
        if (number) {
            const auto a = qex_first_real(value, bad);
            if (bad || !a || !qex_single_precision_fault(*a, trim(value)).empty()) {
                q.QEX_OK = false;
                set_qex_error("tag " + std::string(trim(tag_name())) + " attribute " + std::string(name) + "=\"" +
                              std::string(cut_at_character(value, 100)) + "\" is not one number of single precision" + qex_entry_place());
                return;
            }
            *number = *a;
        }
    }
    q.QEX_OK = true;
}

void read_number_list_qex(QexList<float>& list) {
    std::int32_t n = 0;
    const long extent = list.extent();
    float* out = list.items().data();
    for_each_item(QEXCOM.qex_current_content, [&](std::string_view item) {
        ++n;
        float x = 0;
        if (!parse_real(item, x)) refuse_number("a list of numbers");
        const float f = tree_real(x, item);
        if (n <= extent) out[n - 1] = f;
    });
    QEXCOM.qex_item_count = n;
}

void read_word_list_qex(QexList<QexText<20>>& words) {
    std::int32_t n = 0;
    const long extent = words.extent();
    for_each_item(QEXCOM.qex_current_content, [&](std::string_view item) {
        ++n;
        // A word is kept whole or refused: a cut would lose its end in silence, and one inside
        // a UTF-8 sequence would write a file that is no text.
        const std::string word = qex_text_of(item);
        if (word.size() > QexText<20>::length)
            qex_refuse("tag " + tag_name() + " holds the word \"" + qex_text_for_message(word, 60) + "\" of " +
                       std::to_string(word.size()) + " bytes, longer than the " +
                       std::to_string(QexText<20>::length) + " bytes the format keeps for a word of its list" +
                       qex_entry_place());
        if (n <= extent) words(n) = word;
    });
    QEXCOM.qex_item_count = n;
}

std::int32_t read_content_integer_qex() {
    bool bad = false;
    const auto v = qex_first_integer(QEXCOM.qex_current_content, bad);
    if (bad) refuse_number("one integer");
    if (!v) refuse_empty();
    if (*v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
        refuse_number("an integer of 32 bits");
    return static_cast<std::int32_t>(*v);
}

float read_content_real_qex() {
    bool bad = false;
    const auto v = qex_first_real(QEXCOM.qex_current_content, bad);
    if (bad) refuse_number("one number");
    if (!v) refuse_empty();
    return tree_real(*v, trim(QEXCOM.qex_current_content));
}

std::string content_text_qex() { return qex_text_of(QEXCOM.qex_current_content); }

std::string qex_units_attribute(std::size_t length) {
    for (std::int32_t k = 0; k < QEXCOM.qex_attribute_count && k < qex_max_attributes; ++k) {
        const QexAttributeSlot& a = QEXCOM.qex_attribute_table[static_cast<std::size_t>(k)];
        if (trim(a.name.str()) != "units") continue;
        std::string u = qex_text_of(a.value);
        if (u.size() > length)
            qex_refuse("tag " + tag_name() + " attribute units holds a text of " + std::to_string(u.size()) +
                       " bytes, longer than the " + std::to_string(length) + " bytes the format keeps for it" +
                       qex_entry_place());
        return u;
    }
    return {};
}

std::string content_text_qex(std::size_t length) {
    std::string t = content_text_qex();
    if (t.size() > length)
        qex_refuse("tag " + tag_name() + " holds a text of " + std::to_string(t.size()) + " bytes, longer than the " +
                   std::to_string(length) + " bytes the format keeps for it" + qex_entry_place());
    return t;
}

}  // namespace vyk
