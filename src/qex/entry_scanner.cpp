#include "qex/entry_scanner.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "qex/qex_state.hpp"
#include "util/ftext.hpp"

namespace vyk {

namespace {

constexpr std::size_t npos = std::string::npos;

enum class Read { ok, end, fault };

void fail(std::string_view message) {
    QEXCOM.QEX_OK = false;
    set_qex_error(message);
}

// The characters of XML text, as the messages on a character outside them say.
constexpr std::string_view xml_characters =
    "tab, line feed, carriage return, U+0020 to U+D7FF, U+E000 to U+FFFD or U+10000 to U+10FFFF";

// True when s is well-formed UTF-8 text: no control characters other than tab, no
// malformed, overlong or surrogate sequences, and no U+FFFE or U+FFFF, which UTF-8 can hold
// but XML text cannot (not_xml is then that character; 0 otherwise).
bool utf8_text(const std::string& s, unsigned& not_xml) {
    not_xml = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned c = p[i];
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
            ++i;
            continue;
        }
        std::size_t len;
        unsigned cp;
        if (c >= 0xc2 && c <= 0xdf) {
            len = 2;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            len = 3;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3f);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
            (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        if (cp == 0xfffe || cp == 0xffff) {
            not_xml = cp;
            return false;
        }
        i += len;
    }
    return true;
}

// Where the line being read stands. The callers' stack of open tags describes the entry they
// were last given; while an entry reads ahead, the line after it stands inside the entry's own
// tag when the entry opened one, and in the group around the tag the entry closed when it
// closes one (the callers take that tag from their stack only once they are given the entry).
enum class Ahead { none, inside_entry, after_closing };
Ahead reading_ahead = Ahead::none;

// The innermost open tag of the callers' stack below the top k levels, or blank.
std::string open_tag_below(std::int32_t k) {
    const QexCom& q = QEXCOM;
    const std::int32_t level = q.qex_depth - k;
    if (level < 1 || level > QexCom::qex_max_depth || q.qex_open_tags.empty()) return {};
    return std::string(trim(qex_open_tag(level).str()));
}

std::string tag_of_line(Ahead ahead) {
    const QexCom& q = QEXCOM;
    if (ahead == Ahead::inside_entry) return std::string(trim(q.qex_current_tag.str()));
    if (ahead == Ahead::after_closing && qex_match(open_tag_below(0), q.qex_current_tag.str())) return open_tag_below(1);
    return open_tag_below(0);
}

std::string place_of_line(long line, Ahead ahead = reading_ahead) {
    std::string s = " at line " + std::to_string(line) + " of file " + QEXCOM.qex_file_name;
    const std::string tag = tag_of_line(ahead);
    if (!tag.empty()) s += ", inside tag " + tag;
    return s;
}

// Reads the next record of the open file into line: a trailing CR dropped, at most
// qex_max_entry_length characters, UTF-8 text only.
Read read_record(std::string& line) {
    QexCom& q = QEXCOM;
    line.clear();
    if (!q.qex_file) return Read::end;
    int c = getc_unlocked(q.qex_file);
    if (c == EOF) return Read::end;
    ++q.qex_line_number;
    const long long start = q.qex_offset;
    bool too_long = false;
    while (c != EOF && c != '\n') {
        if (line.size() == line.capacity()) {
            // Grow by doubling, but never past the limit of one entry.
            if (line.size() >= qex_max_entry_length) {
                too_long = true;  // the rest of the line is read and dropped
                break;
            }
            line.reserve(std::min(qex_max_entry_length, std::max<std::size_t>(256, 2 * line.capacity())));
        }
        line.push_back(static_cast<char>(c));
        c = getc_unlocked(q.qex_file);
    }
    q.qex_offset = start + static_cast<long long>(line.size()) + (c == '\n' ? 1 : 0);
    if (too_long) {
        while (c != EOF && c != '\n') c = getc_unlocked(q.qex_file);
        fail("line longer than " + std::to_string(qex_max_entry_length) + " bytes" +
             place_of_line(q.qex_line_number));
        line.clear();
        line.shrink_to_fit();
        return Read::fault;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A byte-order mark in front of the first line is no part of the text.
    if (start == 0 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    unsigned not_xml = 0;
    if (!utf8_text(line, not_xml)) {
        if (not_xml != 0) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", not_xml);
            fail("character " + std::string(code) + place_of_line(q.qex_line_number) +
                 ": it stands for no character of XML text (" + std::string(xml_characters) + ")");
            line.clear();
            return Read::fault;
        }
        // Text whose lines end in CR only is read as one line holding carriage returns.
        std::string without_cr = line;
        std::erase(without_cr, '\r');
        if (without_cr.size() != line.size() && utf8_text(without_cr, not_xml)) {
            fail("a carriage return inside a line" + place_of_line(q.qex_line_number) +
                 ": the file's lines end in CR only; write them with LF or CR LF line ends");
            line.clear();
            return Read::fault;
        }
        fail("binary or non-UTF-8 bytes" + place_of_line(q.qex_line_number));
        line.clear();
        return Read::fault;
    }
    return Read::ok;
}

// White space of a line, as XML has it beside and inside tags: blanks and tabs (a line holds
// no line ends, and a carriage return inside one is refused).
bool white(char c) { return c == ' ' || c == '\t'; }

// s without the blanks and tabs around it.
std::string_view white_trim(std::string_view s) {
    std::size_t i = 0, e = s.size();
    while (i < e && white(s[i])) ++i;
    while (e > i && white(s[e - 1])) --e;
    return s.substr(i, e - i);
}

// Leading and trailing blanks and tabs removed.
void prepare(std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && white(s[i])) ++i;
    s.erase(0, i);
    std::size_t e = s.size();
    while (e > 0 && white(s[e - 1])) --e;
    s.resize(e);
}

Read read_prepared(std::string& line) {
    const Read r = read_record(line);
    if (r == Read::ok) prepare(line);
    return r;
}

// L with what its CDATA sections hold (from "<![CDATA[" to the end of its "]]>") hidden behind
// '_': the text of a section is never a tag, a comment or a reference. unended: where a
// section begins that does not end on the line (npos when none); it is hidden to the end.
std::string structure_of(std::string_view L, std::size_t* unended = nullptr) {
    std::string m(L);
    if (unended) *unended = npos;
    for (std::size_t a = m.find(qex_cdata_open); a != npos; a = m.find(qex_cdata_open, a)) {
        const std::size_t c = m.find(qex_cdata_close, a + qex_cdata_open.size());
        const std::size_t e = c == npos ? m.size() : c + qex_cdata_close.size();
        if (c == npos && unended) *unended = a;
        std::fill(m.begin() + static_cast<std::ptrdiff_t>(a), m.begin() + static_cast<std::ptrdiff_t>(e), '_');
        a = e;
    }
    return m;
}

// The line as its structure shows: L itself when it holds no CDATA section (the common case,
// without a copy), else its masked copy kept in store.
const std::string& structure(const std::string& L, std::string& store) {
    if (L.find(qex_cdata_open) == npos) return L;
    store = structure_of(L);
    return store;
}

// The CDATA sections of qex_line end on it, and its character references (outside them) are
// well formed and stand for characters: a reference read as written, or a section run on
// into the next lines (which the scanner joins by one blank), would change the text.
Read check_text_of_line() {
    QexCom& q = QEXCOM;
    const std::string& L = q.qex_line;
    if (L.find("&#") == npos && L.find(qex_cdata_open) == npos) return Read::ok;
    std::size_t unended = npos;
    const std::string m = structure_of(L, &unended);
    if (unended != npos) {
        fail("CDATA section \"" + qex_first_characters(std::string_view(L).substr(unended), 60) + "\"" +
             place_of_line(q.qex_line_number) + " does not end on its line: write it whole on one line, " +
             std::string(qex_cdata_open) + "..." + std::string(qex_cdata_close));
        return Read::fault;
    }
    for (std::size_t a = m.find("&#"); a != npos; a = m.find("&#", a + 2)) {
        const QexCharReference r = qex_char_reference(std::string_view(m).substr(a));
        if (r.code >= 0) continue;
        const std::string written = L.substr(a, r.length);
        fail("character reference \"" + written + "\"" + place_of_line(q.qex_line_number) +
             (r.code == -1 ? ": write &#N; with a decimal number N or &#xH; with a hexadecimal number H"
                           : ": it stands for no character of XML text (" + std::string(xml_characters) + ")"));
        return Read::fault;
    }
    return Read::ok;
}

// Comments removed from qex_line: what stands before "<!--" and after its "-->" is kept and
// read as if the comment were not there (the two joined directly when the comment is inside
// one line, by one blank when it spans lines, as the line break between them would). ok:
// qex_line holds the line to use (blank when the comment was all of it); fault: message set.
Read drop_comments() {
    QexCom& q = QEXCOM;
    std::string& L = q.qex_line;
    std::string masked;
    // A "<!--" inside a CDATA section is text.
    for (std::size_t a = structure(L, masked).find("<!--"); a != npos; a = structure(L, masked).find("<!--")) {
        q.qex_work_text = L;
        std::string before = L.substr(0, a);
        std::string rest = L.substr(a + 4);
        bool spans = false;
        std::size_t b;
        while ((b = rest.find("-->")) == npos) {
            const Read r = read_prepared(rest);
            if (r == Read::fault) return r;
            if (r == Read::end) {
                fail("beginning of comment found but no end of the comment, near entry " +
                     std::string(trim(q.qex_work_text)));
                return Read::fault;
            }
            spans = true;
        }
        const std::string_view after = std::string_view(rest).substr(b + 3);
        if (spans) {
            before = std::string(trim_right(before));
            const std::string_view tail = trim(after);
            if (!before.empty() && !tail.empty()) before += ' ';
            before += tail;
        } else {
            before += after;
        }
        L = std::move(before);
        prepare(L);
    }
    return Read::ok;
}

// An opening tag whose attributes continue on the next lines is joined, one blank between
// the lines, up to the line that holds its ">" (at most qex_max_joined_lines lines).
Read join_opening_tag() {
    QexCom& q = QEXCOM;
    std::string& L = q.qex_line;
    if (L.size() < 2 || L[0] != '<' || L[1] == '/' || L[1] == '!' || L.find('>') != npos) return Read::ok;
    const std::string first = L;
    for (int n = 1; n < qex_max_joined_lines; ++n) {
        std::string next;
        const Read r = read_prepared(next);
        if (r == Read::fault) return r;
        if (r == Read::end) break;
        if (next.empty()) continue;
        if (L.size() + 1 + next.size() > qex_max_entry_length) {
            fail("entry longer than " + std::to_string(qex_max_entry_length) + " bytes" +
                 place_of_line(q.qex_line_number));
            return Read::fault;
        }
        L += ' ';
        L += next;
        if (next.find('>') != npos) return Read::ok;
    }
    fail("only < without > present in entry " + std::string(trim(first)));
    return Read::fault;
}

// A record read where a line of an entry is expected: read, prepared, comments dropped and
// a continued opening tag joined.
Read next_line() {
    QexCom& q = QEXCOM;
    q.qex_line_offset = q.qex_offset;
    q.qex_line_first_record = q.qex_line_number + 1;
    Read r = read_prepared(q.qex_line);
    if (r != Read::ok) return r;
    if (q.qex_line.find("<!--") != npos) {
        r = drop_comments();
        if (r != Read::ok) return r;
    }
    r = join_opening_tag();
    if (r != Read::ok) return r;
    return check_text_of_line();
}

// s extended by one blank and more (nothing when more is blank), within the entry limit.
bool extend(std::string& s, std::string_view more) {
    more = white_trim(more);
    if (more.empty()) return true;
    std::size_t e = s.size();
    while (e > 0 && s[e - 1] == ' ') --e;
    s.resize(e);
    if (s.size() + 1 + more.size() > qex_max_entry_length) {
        fail("entry longer than " + std::to_string(qex_max_entry_length) + " bytes" +
             place_of_line(QEXCOM.qex_entry_line_number));
        return false;
    }
    if (!s.empty()) s += ' ';
    s += more;
    return true;
}

}  // namespace

QexCharReference qex_char_reference(std::string_view s) {
    // The text quoted for a malformed reference: up to its ";", or to the blank, "<" or "&"
    // that ends it, at most 12 characters.
    auto malformed = [&s]() {
        std::size_t n = 2;
        while (n < s.size() && n < 12 && s[n] != ';' && s[n] != ' ' && s[n] != '\t' && s[n] != '<' && s[n] != '&') ++n;
        if (n < s.size() && s[n] == ';') ++n;
        return QexCharReference{-1, std::min(n, s.size())};
    };
    if (!s.starts_with("&#")) return malformed();
    std::size_t i = 2;
    const bool hex = i < s.size() && s[i] == 'x';
    if (hex) ++i;
    const std::size_t digits = i;
    long code = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        // Held just past the last code point, so that a long run of digits cannot overflow.
        code = std::min<long>(0x110000, code * (hex ? 16 : 10) + d);
    }
    if (i == digits || i >= s.size() || s[i] != ';') return malformed();
    const std::size_t length = i + 1;
    const bool character = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
    return {character ? code : -2, length};
}

std::string qex_first_characters(std::string_view s, std::size_t n) {
    s = trim(s);
    return std::string(trim_right(cut_at_character(s, n)));
}

std::string qex_place_of_entry() { return place_of_line(QEXCOM.qex_entry_line_number); }

std::string_view qex_format_name(std::string_view name) {
    if (name.starts_with(qex_format_prefix)) name.remove_prefix(qex_format_prefix.size());
    return name;
}

bool open_qex_file(std::string_view filename) {
    QexCom& q = QEXCOM;
    close_qex_file();
    q.qex_file_name = std::string(trim_right(filename));
    q.qex_line_number = 0;
    q.qex_offset = 0;
    // No line of an earlier file is named for this one.
    q.qex_entry_line_number = q.qex_content_line_number = q.qex_pending_line_number = 0;
    q.qex_pending_text.clear();
    q.qex_open_problem.clear();
    struct stat st {};
    if (q.qex_file_name.empty()) {
        q.qex_open_problem = "no file name given (the file-name argument is blank)";
        return false;
    }
    if (::stat(q.qex_file_name.c_str(), &st) != 0) {
        q.qex_open_problem = "file " + q.qex_file_name + " does not exist";
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        q.qex_open_problem = "file " + q.qex_file_name + " is a folder, not a file";
        return false;
    }
    q.qex_file = std::fopen(q.qex_file_name.c_str(), "rb");
    if (!q.qex_file) q.qex_open_problem = "file " + q.qex_file_name + " cannot be read: " + std::strerror(errno);
    return q.qex_file != nullptr;
}

const std::string& qex_open_problem() { return QEXCOM.qex_open_problem; }

namespace {

std::array<long long, 5> identity_of(const struct stat& st) {
    return {static_cast<long long>(st.st_dev), static_cast<long long>(st.st_ino), static_cast<long long>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec)};
}

}  // namespace

std::array<long long, 5> qex_file_identity() {
    struct stat st {};
    if (!QEXCOM.qex_file || ::fstat(::fileno(QEXCOM.qex_file), &st) != 0) return {};
    return identity_of(st);
}

std::array<long long, 5> qex_file_identity(std::string_view filename) {
    struct stat st {};
    if (::stat(std::string(trim_right(filename)).c_str(), &st) != 0) return {};
    return identity_of(st);
}

std::array<long long, 2> qex_file_clock() {
    timespec t{};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &t) != 0) return {};
    return {static_cast<long long>(t.tv_sec), static_cast<long long>(t.tv_nsec)};
}

bool qex_same_file_since(const std::array<long long, 5>& now, const std::array<long long, 5>& kept,
                         const std::array<long long, 2>& since) {
    const std::array<long long, 2> modified = {now[3], now[4]};
    return now != std::array<long long, 5>{} && now == kept && modified < since;
}

bool qex_seek_to_sample(std::int32_t isample) {
    QexCom& q = QEXCOM;
    if (!q.qex_file || isample < 1 || static_cast<std::size_t>(isample) > q.qex_sample_places.size() ||
        q.qex_places_file.empty() || q.qex_places_file != q.qex_file_name ||
        q.qex_places_identity != qex_file_identity())
        return false;
    const QexCom::SamplePlace& p = q.qex_sample_places[static_cast<std::size_t>(isample - 1)];
    if (::fseeko(q.qex_file, static_cast<off_t>(p.offset), SEEK_SET) != 0) return false;
    q.qex_offset = p.offset;
    q.qex_line_number = p.first_record - 1;
    q.qex_pending_text.clear();
    return true;
}

bool qex_rest_is_blank() {
    QexCom& q = QEXCOM;
    // What the root's closing entry took along: text after the tag on its line, plain lines
    // after it, or a line with a tag.
    long line = 0;
    const std::string& t = q.qex_entry_text;
    const std::size_t gt = t.find('>');
    if (q.qex_content_line_number > 0) line = q.qex_content_line_number;
    else if (gt != npos && !trim(std::string_view(t).substr(gt + 1)).empty()) line = q.qex_entry_line_number;
    if (line == 0 && !trim(q.qex_pending_text).empty()) line = q.qex_pending_line_number;
    while (line == 0) {
        const Read r = next_line();
        if (r == Read::fault) return false;
        if (r == Read::end) return true;
        if (!q.qex_line.empty()) line = q.qex_line_number;
    }
    fail("text after the closing tag </qex>" + place_of_line(line) + ": only blanks and comments may follow it");
    return false;
}

void close_qex_file() {
    if (QEXCOM.qex_file) std::fclose(QEXCOM.qex_file);
    QEXCOM.qex_file = nullptr;
}

void strip_leading_tabs_qex() {
    prepare(QEXCOM.qex_line);
    set_qex_error("");
    QEXCOM.QEX_OK = true;
}

void remove_comment_qex() {
    set_qex_error("");
    QEXCOM.QEX_OK = false;
    const Read r = drop_comments();
    if (r == Read::ok) QEXCOM.QEX_OK = true;
    if (r == Read::end) {
        QEXCOM.qex_line.clear();
        QEXCOM.QEX_OK = true;
    }
}

void classify_entry_qex() {
    QexCom& q = QEXCOM;
    set_qex_error("");
    q.qex_work_tag = "";
    q.qex_work_text.clear();
    q.QEX_OK = false;
    q.qex_entry_kind = QexEntryKind{};
    const std::string& L = q.qex_line;
    // The line classified is the last one read (the pending line of the next entry, or a line
    // read ahead for the entry before it): named as such, not as the entry before it.
    auto refuse = [&](std::string_view message) {
        fail(std::string(message) + qex_first_characters(L, 100) + place_of_line(QEXCOM.qex_line_number));
    };
    // The tags are looked for outside CDATA sections: what a section holds is text.
    std::string masked;
    const std::string& M = structure(L, masked);

    const std::size_t a = M.find('<');
    const std::size_t b = M.find('>');
    if (M.find("?xml") != npos) {
        q.qex_work_tag = "?xml";
        q.qex_entry_kind.complete = true;
        q.QEX_OK = true;
        return;
    }
    if (a == npos && b == npos) {
        q.qex_work_text = std::string(trim_left(L));
        q.qex_entry_kind.plain = true;
        q.QEX_OK = true;
        return;
    }
    if (a == npos) return refuse("only > without < present in entry ");
    if (b == npos) return refuse("only < without > present in entry ");
    if (b <= a + 1) return refuse("> comes before < in entry ");
    const std::size_t e = M.rfind('<');
    const std::size_t f = M.rfind('>');
    // The name in an opening tag: the text after "<" up to the first blank or tab.
    auto opening_name = [&]() {
        std::string_view t = trim_left(std::string_view(L).substr(a + 1, b - a - 1));
        return std::string(t.substr(0, t.find_first_of(" \t")));
    };
    // Beside a tag there may be blanks and comments only: text after the closing tag on its
    // line would otherwise be dropped without a word. Such text after the closing tag of the
    // entry that reads ahead stands in the group around that entry.
    auto text_after_closing = [&](std::string_view closing_name, std::size_t end, bool alone) {
        const std::string_view rest = white_trim(std::string_view(L).substr(end + 1));
        if (rest.empty()) return false;
        const bool ends_entry = alone && reading_ahead == Ahead::inside_entry &&
                                qex_match(qex_format_name(trim(closing_name)), q.qex_current_tag.str());
        fail("text after the closing tag </" + std::string(trim(closing_name)) + ">" +
             place_of_line(q.qex_line_number, ends_entry ? Ahead::none : reading_ahead) + ": \"" +
             qex_first_characters(rest, 100) +
             "\"; only blanks and comments may stand beside a tag");
        return true;
    };
    // XML allows no white space between "</" and the name: a tab there makes no closing tag.
    // Blanks in front of the name of a closing tag on a line of its own have always been read
    // over, and stay so; a closing tag behind a value on its line (on the line of its opening
    // tag or on a later one) takes the name as written.
    auto white_after_slash = [&](std::size_t slash, std::string_view name) {
        if (name.empty() || !white(name[0])) return false;
        const std::size_t close = L.find('>', slash);
        fail("white space after \"</\" in the closing tag \"" +
             qex_first_characters(std::string_view(L).substr(slash - 1, close - slash + 2), 100) + "\"" +
             place_of_line(q.qex_line_number) + ": a closing tag is written </" +
             std::string(white_trim(name)) + ">, without white space before the name");
        return true;
    };
    if (M[a + 1] == '/') {
        if (a != e || b != f) return refuse("multiple tags (at least one closing) in entry ");
        const std::string_view written = std::string_view(L).substr(a + 2, b - a - 2);
        const bool behind_value = !white_trim(std::string_view(L).substr(0, a)).empty();
        const std::string_view name = behind_value ? written : trim_left(written);
        if (white_after_slash(a + 1, name)) return;
        q.qex_work_tag = white_trim(name);
        if (text_after_closing(q.qex_work_tag.str(), b, true)) return;
        q.qex_work_text = L.substr(0, a);
        q.qex_entry_kind.closing = true;
        q.QEX_OK = true;
        return;
    }
    // Nor between "<" and "/": "< /sample>" is no closing tag, and read as an opening one it
    // would be refused only at a later line.
    if (white(M[a + 1])) {
        const std::string_view inside = white_trim(std::string_view(L).substr(a + 1, b - a - 1));
        if (inside.starts_with('/')) {
            fail("white space after \"<\" in the closing tag \"" +
                 qex_first_characters(std::string_view(L).substr(a, b - a + 1), 100) + "\"" +
                 place_of_line(q.qex_line_number) + ": a closing tag is written </" +
                 std::string(white_trim(inside.substr(1))) + ">, without white space after the <");
            return;
        }
    }
    if (b > a + 1 && M[b - 1] == '/') {
        const std::string written = L.substr(a, b - a + 1);
        std::string name = opening_name();
        if (name.ends_with('/')) name.pop_back();
        fail("tag " + std::string(cut_at_character(written, 100)) + place_of_line(q.qex_line_number) +
             " is written as an empty-element tag, which the format does not read: write <" + name + "></" + name +
             ">");
        return;
    }
    if (a == e && b == f) {
        q.qex_work_tag = opening_name();
        q.qex_work_text = std::string(white_trim(std::string_view(L).substr(b + 1)));
        q.qex_entry_kind.opening = true;
        q.QEX_OK = true;
        return;
    }
    if (e + 1 >= M.size() || M[e + 1] != '/') return refuse("multiple opening tags in entry ");
    const std::string name = opening_name();
    const std::string closing = f > e + 2 ? L.substr(e + 2, f - e - 2) : std::string();
    if (f > e && e > b && white_after_slash(e + 1, closing)) return;
    if (f > e && !name.empty() && name == white_trim(closing) && e > b) {
        if (text_after_closing(closing, f, false)) return;
        q.qex_work_tag = name;
        q.qex_work_text = std::string(white_trim(std::string_view(L).substr(b + 1, e - b - 1)));
        q.qex_entry_kind.complete = true;
        q.QEX_OK = true;
        return;
    }
    q.qex_work_tag = "";
    refuse("different opening and closing tags in entry ");
}

void read_next_entry_qex() {
    QexCom& q = QEXCOM;
    q.qex_entry_complete = q.qex_entry_opening = q.qex_entry_closing = false;
    set_qex_error("");
    q.qex_line.clear();
    q.qex_current_tag = "";
    q.qex_current_content.clear();
    q.qex_content_line_number = 0;
    q.QEX_OK = false;

    // The first line: the pending text, or the next line of the file that is not blank.
    for (;;) {
        if (!q.qex_pending_text.empty()) {
            q.qex_line = std::string(trim_left(q.qex_pending_text));
            q.qex_pending_text.clear();
            q.qex_entry_line_number = q.qex_pending_line_number;
            q.qex_entry_offset = q.qex_pending_offset;
            q.qex_entry_first_record = q.qex_pending_first_record;
        } else {
            const Read r = next_line();
            if (r == Read::fault) return;
            if (r == Read::end) {
                fail(q.qex_line_number == 0 ? "file " + q.qex_file_name + " is empty"
                                            : std::string("found end of file without </qex> tag appearing"));
                return;
            }
            q.qex_entry_line_number = q.qex_line_number;
            q.qex_entry_offset = q.qex_line_offset;
            q.qex_entry_first_record = q.qex_line_first_record;
        }
        if (!q.qex_line.empty()) break;
    }
    q.qex_entry_text = q.qex_line;

    // A line that begins with a CDATA section begins with text, not with a tag.
    if (q.qex_line[0] != '<' || q.qex_line.starts_with(qex_cdata_open)) {
        fail("all entries must start with a tag or end of tag. Check:" + qex_first_characters(q.qex_line, 100));
        return;
    }
    classify_entry_qex();
    if (!q.QEX_OK) return;
    q.qex_current_tag = qex_format_name(trim_left(q.qex_work_tag.str()));
    q.qex_current_content = std::string(trim_left(q.qex_work_text));
    q.qex_entry_complete = q.qex_entry_kind.complete;
    q.qex_entry_opening = q.qex_entry_kind.opening;
    q.qex_entry_closing = q.qex_entry_kind.closing;

    // An opening or closing tag: the following lines of plain text belong to the entry, up to
    // the next line that holds a tag.
    if (!q.qex_entry_complete) {
        const bool began_opening = q.qex_entry_opening;
        // The lines read ahead are named as standing where they stand (see place_of_line).
        struct AheadScope {
            explicit AheadScope(Ahead a) { reading_ahead = a; }
            ~AheadScope() { reading_ahead = Ahead::none; }
        } ahead(began_opening ? Ahead::inside_entry : Ahead::after_closing);
        // Where text beside the tag begins: on the tag's own line, or on the first plain line.
        const bool text_on_tag_line = !trim(q.qex_current_content).empty();
        for (;;) {
            const Read r = next_line();
            if (r == Read::fault) return;
            if (r == Read::end) {
                // The entry is delivered; a further call meets the end of the file.
                set_qex_error("found end of file without </qex> tag appearing");
                q.QEX_OK = true;
                break;
            }
            classify_entry_qex();
            if (!q.QEX_OK) return;
            const QexEntryKind k = q.qex_entry_kind;
            if (k.plain) {
                if (q.qex_content_line_number == 0 && !trim(q.qex_line).empty())
                    q.qex_content_line_number = q.qex_line_number;
                // A closing tag holds no content: text after it would be dropped.
                if (!began_opening && !trim(q.qex_line).empty()) {
                    fail("text after the closing tag </" + q.qex_current_tag.str() + ">" +
                         place_of_line(q.qex_line_number) + ": \"" + qex_first_characters(q.qex_line, 100) +
                         "\"; only blanks and comments may stand beside a tag");
                    return;
                }
                if (!extend(q.qex_current_content, q.qex_line) || !extend(q.qex_entry_text, q.qex_line)) return;
                continue;
            }
            if (k.closing && began_opening &&
                qex_match(qex_format_name(trim(q.qex_work_tag.str())), q.qex_current_tag.str())) {
                q.qex_entry_complete = true;
                if (!extend(q.qex_current_content, q.qex_work_text) || !extend(q.qex_entry_text, q.qex_line)) return;
                q.QEX_OK = true;
                set_qex_error("");
                break;
            }
            if (k.closing && began_opening) {
                fail("closed a tag different from last open in entry containing " + qex_first_characters(q.qex_line, 100) +
                     place_of_line(q.qex_line_number));
                return;
            }
            // A complete entry, an opening tag or a closing tag after a closing entry: it
            // begins the next entry. An opening tag that this entry's own closing tag does not
            // end holds no content: text beside it would be dropped. An unclosed data tag of the
            // format is left to the validator, which names it as such.
            if (began_opening && !trim(q.qex_current_content).empty()) {
                const std::int32_t idx = find_tag_qex(q.qex_current_tag.str());
                if (idx <= 0 || qex_tag(idx).qex_tag_is_group) {
                    const long line = text_on_tag_line ? q.qex_entry_line_number : q.qex_content_line_number;
                    fail("text beside the opening tag <" + q.qex_current_tag.str() + ">" + place_of_line(line) +
                         ": \"" + qex_first_characters(q.qex_current_content, 100) +
                         "\"; only blanks and comments may stand beside a tag");
                    return;
                }
            }
            q.qex_pending_text = q.qex_line;
            q.qex_pending_line_number = q.qex_line_number;
            q.qex_pending_offset = q.qex_line_offset;
            q.qex_pending_first_record = q.qex_line_first_record;
            set_qex_error("");
            q.QEX_OK = true;
            break;
        }
    } else {
        q.QEX_OK = true;
    }
    q.qex_tag_index = find_tag_qex(q.qex_current_tag.str());
}

std::int32_t find_tag_qex(std::string_view name) {
    const QexCom& q = QEXCOM;
    const std::string_view n = trim(name);
    if (n.empty() || !q.qex_tags_defined) return 0;
    const bool top_known = q.qex_depth >= -2 && q.qex_depth <= QexCom::qex_max_depth && !q.qex_open_tags.empty();
    for (std::int32_t i = 1; i <= q.qex_ntags; ++i) {
        const QexTagEntry& e = q.qex_tags[static_cast<std::size_t>(i - 1)];
        if (trim(e.qex_tag_name.str()) != n) continue;
        if (!e.qex_tag_ambiguous || q.qex_depth == 0) return i;
        if (top_known && qex_match(e.qex_tag_parent.str(), qex_open_tag(q.qex_depth).str())) return i;
    }
    return 0;
}

void find_tag_qex(std::string_view name, std::int32_t& index) { index = find_tag_qex(name); }

void parse_entry_attributes_qex() {
    QexCom& q = QEXCOM;
    set_qex_error("");
    q.QEX_OK = false;
    q.qex_attribute_count = 0;
    for (QexAttributeSlot& s : q.qex_attribute_table) s = QexAttributeSlot{};
    const std::string& text = q.qex_entry_text;
    const std::string name(trim(q.qex_current_tag.str()));
    if (name.empty()) {
        fail("can not get atributes because no tag was supplied, in entry " + qex_first_characters(text, 100));
        return;
    }
    const std::size_t c = text.find(name, text.starts_with(std::string("<") + std::string(qex_format_prefix))
                                              ? 1 + qex_format_prefix.size()
                                              : 0);
    if (c == npos) {
        fail("tag " + name + " not found in entry " + qex_first_characters(text, 100));
        return;
    }
    const std::size_t d = text.find('>');
    if (d == npos) {
        fail("no closing symbol > found in entry " + qex_first_characters(text, 100));
        return;
    }
    // Tabs between the attributes, around "=" and in the values are blanks, as XML reads them.
    std::string R = c + name.size() < d ? std::string(text, c + name.size(), d - c - name.size()) : std::string();
    std::replace(R.begin(), R.end(), '\t', ' ');
    R = std::string(trim(R));
    for (;;) {
        const std::size_t p = R.find('=');
        if (p == npos) break;
        if (q.qex_attribute_count == qex_max_attributes) {
            fail("tag " + name + " has more than " + std::to_string(qex_max_attributes) + " attributes" +
                 qex_place_of_entry());
            return;
        }
        const std::string_view attribute = trim(std::string_view(R).substr(0, p));
        for (std::int32_t k = 0; k < q.qex_attribute_count; ++k)
            if (qex_match(q.qex_attribute_table[static_cast<std::size_t>(k)].name.str(), attribute)) {
                // Which of the two holds would be a guess: the tag is refused.
                fail("tag " + name + " has the attribute " + std::string(attribute) + " twice" + qex_place_of_entry());
                return;
            }
        // The value stands in double quotes right after the "=": a value in single quotes, or
        // none, would otherwise take the quoted value of the next attribute.
        const std::size_t v = R.find_first_not_of(" \t", p + 1);
        if (v == npos || R[v] != '"') {
            const bool single = v != npos && R[v] == '\'';
            fail("tag " + name + " attribute " + std::string(attribute) +
                 (single ? " has its value in single quotes, which the format does not read: write "
                         : " has no value in double quotes: write ") +
                 std::string(attribute) + "=\"...\"" + qex_place_of_entry());
            return;
        }
        QexAttributeSlot& slot = q.qex_attribute_table[static_cast<std::size_t>(q.qex_attribute_count++)];
        slot.name = std::string_view(R).substr(0, p);
        const std::size_t qo = v;
        const std::size_t qc = R.find('"', qo + 1);
        if (qc == npos) break;
        slot.value = std::string(trim(std::string_view(R).substr(qo + 1, qc - qo - 1)));
        R = std::string(trim_right(std::string_view(R).substr(qc + 1)));
    }
    q.QEX_OK = true;
}

void get_qex_attribute() {
    QexCom& q = QEXCOM;
    q.qex_attribute_value.clear();
    set_qex_error("");
    q.QEX_OK = false;
    for (std::int32_t k = 0; k < q.qex_attribute_count && k < qex_max_attributes; ++k) {
        const QexAttributeSlot& s = q.qex_attribute_table[static_cast<std::size_t>(k)];
        if (qex_match(s.name.str(), q.qex_attribute_name.str())) {
            q.qex_attribute_value = std::string(trim_left(s.value));
            q.QEX_OK = true;
            return;
        }
    }
    set_qex_error("qex_attribute " + std::string(trim(q.qex_attribute_name.str())) + " not found in tag " +
                  std::string(trim(q.qex_current_tag.str())));
}

}  // namespace vyk
