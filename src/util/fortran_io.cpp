#include "util/fortran_io.hpp"

#include "platform/output_file.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

namespace vyk {

namespace {

constexpr char ctrl_z = 26;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

InputPlace input_place;

}  // namespace

// ---- Where a number comes from ------------------------------------------------------------

const InputPlace& current_input_place() { return input_place; }

InputPlaceScope::InputPlaceScope(std::string what) : saved_(input_place) {
    input_place = InputPlace{{}, 0, std::move(what)};
}

InputPlaceScope::InputPlaceScope(InputPlace place) : saved_(input_place) {
    input_place = std::move(place);
}

InputPlaceScope::~InputPlaceScope() { input_place = std::move(saved_); }

std::string input_place_text(const InputPlace& place) {
    std::string where;
    if (!place.file.empty()) {
        where = " File " + place.file;
        if (place.line > 0) where += ", line " + std::to_string(place.line);
        const std::string_view text = trim(place.text);
        if (!text.empty()) where += " (" + printable_text(text, true) + ")";
    } else if (!place.text.empty()) {
        where = " " + place.text;
    } else {
        where = " Input";
    }
    return where;
}

void refuse_non_finite(const InputPlace& place, std::string_view value) {
    stop_run(input_place_text(place) + ": the number " + std::string(value) +
             " cannot be used (it must be a finite number)");
}

ListTarget list_array(int* p, std::size_t n) { return {ListTarget::Kind::Int, p, n}; }
ListTarget list_array(float* p, std::size_t n) { return {ListTarget::Kind::Float, p, n}; }
ListTarget list_array(double* p, std::size_t n) { return {ListTarget::Kind::Double, p, n}; }

// ---- TextReader ---------------------------------------------------------------------------

bool TextReader::open(const std::string& path) {
    close();
    path_ = path;
    // Opened once, through the descriptor whose file is noted as read.
    std::unique_ptr<std::istream> in = platform::open_for_reading(path);
    if (!in) return false;
    in_ = std::move(in);
    skip_byte_order_mark();
    return true;
}

void TextReader::skip_byte_order_mark() {
    // The UTF-8 byte-order mark that some editors put at the start of a text file is no part of
    // its first record.
    char head[3] = {};
    in_->read(head, 3);
    const bool mark = in_->gcount() == 3 && head[0] == '\xEF' && head[1] == '\xBB' && head[2] == '\xBF';
    in_->clear();
    in_->seekg(mark ? 3 : 0);
}

void TextReader::close() {
    in_.reset();
    records_ = 0;
    ended_ = false;
    ctrl_z_line_ = false;
}

bool TextReader::is_open() const { return in_ != nullptr; }

void TextReader::rewind() {
    if (!in_) return;
    in_->clear();
    in_->seekg(0);
    skip_byte_order_mark();
    records_ = 0;
    ended_ = false;
    ctrl_z_line_ = false;
}

int TextReader::read_record(std::string& line, std::size_t max_len) {
    line.clear();
    length_ = 0;
    ctrl_z_line_ = false;
    if (!in_ || ended_) return io_end;
    std::streambuf* buf = in_->rdbuf();
    using traits = std::streambuf::traits_type;
    std::size_t raw_len = 0;  // characters of the line before its newline
    char last = 0;
    bool any = false;  // something (even only a newline) was read
    for (;;) {
        const int ci = buf->sbumpc();
        if (ci == traits::eof()) {
            ended_ = true;
            if (!any) return io_end;
            break;
        }
        any = true;
        const char c = traits::to_char_type(ci);
        if (c == '\n') break;
        if (c == ctrl_z) {
            // Ctrl-Z ends the file; a record already begun ends at it.
            ended_ = true;
            if (raw_len == 0) {
                ctrl_z_line_ = true;
                return io_end;
            }
            break;
        }
        ++raw_len;
        last = c;
        if (line.size() < max_len) {
            if (line.size() == max_record_length) too_long_record();
            line.push_back(c);
        }
    }
    if (last == '\r' && raw_len <= max_len && !line.empty()) line.pop_back();
    length_ = last == '\r' ? raw_len - 1 : raw_len;
    ++records_;
    input_place.file = path_;
    input_place.line = records_;
    input_place.text = line;
    return io_ok;
}

void TextReader::too_long_record() {
    ended_ = true;
    stop_run(" File " + path_ + ", line " + std::to_string(records_ + 1) +
             " cannot be used (it has more than " + std::to_string(max_record_length) +
             " characters; a line has at most " + std::to_string(max_record_length) + ")");
}

int TextReader::skip_record() {
    std::string dummy;
    return read_record(dummy, 0);
}

// ---- List-directed input ------------------------------------------------------------------

namespace {

// Walks the characters of the records of one list-directed read. The end of a record counts
// as a blank; a reader supplies further records, an internal read has only its one record.
struct ListScanner {
    TextReader* reader = nullptr;
    bool shared = false;  // an internal read of text in the shared line
    std::string rec;
    std::size_t pos = 0;
    bool have_record = false;


    // Skips blanks, moving on to later records as needed; io_end at the end of the input.
    int skip_to_value() {
        for (;;) {
            while (pos < rec.size() && is_blank(rec[pos])) ++pos;
            if (pos < rec.size()) return io_ok;
            if (!reader) return io_end;
            const int st = reader->read_record(rec);
            pos = 0;
            if (st != io_ok) return st;
        }
    }
    void skip_blanks_in_record() {
        while (pos < rec.size() && is_blank(rec[pos])) ++pos;
    }
};

bool is_separator(char c) { return is_blank(c) || c == ',' || c == '/'; }

// One value as written in the input: either a quoted text (already undoubled) or the raw
// characters of an undelimited value.
struct Token {
    std::string text;
    bool quoted = false;
};

// Reads one value starting at the scanner position (not a separator).
Token scan_value(ListScanner& s) {
    Token t;
    std::string& r = s.rec;
    if (r[s.pos] == '\'' || r[s.pos] == '"') {
        const char q = r[s.pos++];
        t.quoted = true;
        for (;;) {
            if (s.pos >= r.size()) {
                // A quoted text goes on in the next record (the record end is not part of it).
                if (!s.reader || s.reader->read_record(s.rec) != io_ok) break;
                s.pos = 0;
                continue;
            }
            if (r[s.pos] == q) {
                if (s.pos + 1 < r.size() && r[s.pos + 1] == q) {
                    t.text.push_back(q);
                    s.pos += 2;
                    continue;
                }
                ++s.pos;
                break;
            }
            t.text.push_back(r[s.pos++]);
        }
        return t;
    }
    const std::size_t b = s.pos;
    while (s.pos < r.size() && !is_separator(r[s.pos])) ++s.pos;
    t.text = r.substr(b, s.pos - b);
    return t;
}

bool parse_integer(std::string_view s, long long& out);

// A repeat count "r*" at the scanner position: consumed, with r, when present.
bool scan_repeat(ListScanner& s, long long& r) {
    std::size_t e = s.pos;
    while (e < s.rec.size() && s.rec[e] >= '0' && s.rec[e] <= '9') ++e;
    if (e == s.pos || e >= s.rec.size() || s.rec[e] != '*') return false;
    if (!parse_integer(std::string_view(s.rec).substr(s.pos, e - s.pos), r)) r = 0;
    s.pos = e + 1;
    return true;
}

bool parse_integer(std::string_view s, long long& out) {
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i >= s.size()) return false;
    unsigned long long v = 0;
    const unsigned long long limit = neg ? 9223372036854775808ull : 9223372036854775807ull;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        const unsigned d = static_cast<unsigned>(s[i] - '0');
        if (v > (limit - d) / 10) return false;
        v = v * 10 + d;
    }
    out = neg ? static_cast<long long>(0 - v) : static_cast<long long>(v);
    return true;
}

// Decimal order of magnitude of a normalised real text ("-12.5e3" gives 5): negative for
// values below 1. Only its sign is used, for a number beyond the range of its type. The digits
// count at most the length of a record; an exponent beyond far, whatever it is (also one
// beyond a long long), counts as far, so the sum keeps its sign and cannot overflow.
long long decimal_magnitude(std::string_view norm) {
    constexpr long long far = 1LL << 40;
    static_assert(far > static_cast<long long>(max_record_length));
    std::size_t i = norm[0] == '-' ? 1 : 0;
    long long mag = 0;
    bool seen = false;
    while (i < norm.size() && norm[i] >= '0' && norm[i] <= '9') {
        if (norm[i] != '0' || seen) {
            seen = true;
            ++mag;
        }
        ++i;
    }
    if (i < norm.size() && norm[i] == '.') {
        ++i;
        while (!seen && i < norm.size() && norm[i] == '0') {
            --mag;
            ++i;
        }
        while (i < norm.size() && norm[i] != 'e') ++i;
    }
    if (i < norm.size() && norm[i] == 'e') {
        long long x = 0;
        if (!parse_integer(norm.substr(i + 1), x)) x = norm[i + 1] == '-' ? -far : far;
        mag += std::clamp(x, -far, far);
    }
    return mag;
}

// A Fortran real: [sign] digits [. digits] [exponent], the exponent being a letter E, D or Q
// with an optional sign, or a sign alone (1.5+3), followed by digits. Infinity and NaN as
// gfortran accepts them. The text is normalised for from_chars.
template <class F>
bool parse_real(std::string_view s, F& out) {
    std::string norm;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') norm.push_back('-');
        ++i;
    }
    const std::string rest = lower_ascii(s.substr(i));
    if (rest == "inf" || rest == "infinity" || rest == "nan" ||
        (rest.size() > 4 && rest.compare(0, 4, "nan(") == 0 && rest.back() == ')')) {
        norm += rest.substr(0, 3);
        F v{};
        auto res = std::from_chars(norm.data(), norm.data() + norm.size(), v);
        if (res.ec != std::errc() || res.ptr != norm.data() + norm.size()) return false;
        out = v;
        return true;
    }
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        norm.push_back(s[i++]);
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        norm.push_back(s[i++]);
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            norm.push_back(s[i++]);
            ++digits;
        }
    }
    if (digits == 0) return false;
    if (i < s.size()) {
        const char c = s[i];
        if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q') {
            ++i;
        } else if (c != '+' && c != '-') {
            return false;
        }
        norm.push_back('e');
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) norm.push_back(s[i++]);
        std::size_t ed = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            norm.push_back(s[i++]);
            ++ed;
        }
        if (ed == 0 || i != s.size()) return false;
    }
    F v{};
    auto res = std::from_chars(norm.data(), norm.data() + norm.size(), v);
    if (res.ptr != norm.data() + norm.size()) return false;
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars leaves v alone on a range error: as gfortran, an underflow reads as zero
        // and an overflow as infinity.
        const F mag = decimal_magnitude(norm) >= 0 ? std::numeric_limits<F>::infinity() : F(0);
        out = norm[0] == '-' ? -mag : mag;
        return true;
    }
    if (res.ec != std::errc()) return false;
    out = v;
    return true;
}

bool parse_logical(std::string_view s, bool& out) {
    std::size_t i = 0;
    if (i < s.size() && s[i] == '.') ++i;
    if (i >= s.size()) return false;
    const char c = s[i];
    if (c == 't' || c == 'T') {
        out = true;
        return true;
    }
    if (c == 'f' || c == 'F') {
        out = false;
        return true;
    }
    return false;
}

// Outcome of storing one value.
enum class Stored { ok, error, non_finite };

template <class F>
Stored store_real(std::string_view text, F& out) {
    if (!parse_real(text, out)) return Stored::error;
    return std::isfinite(out) ? Stored::ok : Stored::non_finite;
}

// Stores a token into element k of a target. False on a conversion error.
bool store_value(const ListTarget& t, std::size_t k, const Token& tok) {
    using K = ListTarget::Kind;
    if (t.kind == K::Text) {
        static_cast<std::string*>(t.ptr)[k] = tok.text;
        return true;
    }
    if (tok.quoted) return false;
    switch (t.kind) {
        case K::Int: {
            long long v = 0;
            if (!parse_integer(tok.text, v) || v < std::numeric_limits<int>::min() ||
                v > std::numeric_limits<int>::max())
                return false;
            static_cast<int*>(t.ptr)[k] = static_cast<int>(v);
            return true;
        }
        case K::Long: {
            long long v = 0;
            if (!parse_integer(tok.text, v) || v < std::numeric_limits<long>::min() ||
                v > std::numeric_limits<long>::max())
                return false;
            static_cast<long*>(t.ptr)[k] = static_cast<long>(v);
            return true;
        }
        case K::Float:
        case K::Double: break;  // store() reads reals
        case K::Logical: return parse_logical(tok.text, static_cast<bool*>(t.ptr)[k]);
        case K::Text: break;
    }
    return false;
}

// Stores a token into element k of a target; a real that is not finite is non_finite (the
// target then holds it).
Stored store(const ListTarget& t, std::size_t k, const Token& tok) {
    using K = ListTarget::Kind;
    if ((t.kind == K::Float || t.kind == K::Double) && !tok.quoted)
        return t.kind == K::Float ? store_real(tok.text, static_cast<float*>(t.ptr)[k])
                                  : store_real(tok.text, static_cast<double*>(t.ptr)[k]);
    return store_value(t, k, tok) ? Stored::ok : Stored::error;
}

// Ends the run because the value tok that the scanner has just read is a number that is not
// finite, naming the scanner's file and record (an internal read: the current input place).
[[noreturn]] void refuse_scanned(const ListScanner& s, const Token& tok) {
    if (s.reader)
        refuse_non_finite(InputPlace{s.reader->path(), s.reader->record_number(), s.rec}, tok.text);
    // An internal read: of a line a reader put into the shared line (or one of its words),
    // which may have read other files since, or else of the record last read.
    refuse_non_finite(s.shared ? shared_line.origin : current_input_place(), tok.text);
}

// What stands next in the input of a read: a value, a null value (a comma after a comma, or
// at the start of the read), a slash, or the end (status says which end). after_comma is true
// when the last separator passed was a comma.
enum class Next { value, null, slash, end };

Next next_item(ListScanner& s, bool& after_comma, int& status) {
    for (;;) {
        status = s.skip_to_value();
        if (status != io_ok) return Next::end;
        const char c = s.rec[s.pos];
        if (c == '/') return Next::slash;
        if (c != ',') return Next::value;
        ++s.pos;
        if (after_comma) return Next::null;
        after_comma = true;  // separator of the value before an end of record
    }
}

// The separator after a value: blanks, then perhaps one comma.
void pass_separator(ListScanner& s, bool& after_comma) {
    s.skip_blanks_in_record();
    after_comma = s.pos < s.rec.size() && s.rec[s.pos] == ',';
    if (after_comma) ++s.pos;
}

// The list-directed read proper, on a scanner holding its first record. A non-finite number
// ends the run naming the scanner's file and record (an internal read: the current input
// place), unless it is accepted. A repeat r*v stores v in the targets that are left, up to r
// of them: the read makes no more values than its targets take.
int read_list_scan(ListScanner& s, std::initializer_list<ListTarget> targets,
                   NonFinite non_finite = NonFinite::refuse) {
    // True when the value may be kept; a refused one ends the run here.
    auto take = [&](Stored r, const Token& tok) {
        if (r == Stored::error) return false;
        if (r == Stored::non_finite && non_finite == NonFinite::refuse) refuse_scanned(s, tok);
        return true;
    };
    bool after_comma = true;  // the start of a read behaves as if a comma had just been read
    long long repeat_left = 0;  // copies still to store of a repeated value (or null)
    bool repeat_null = false;
    Token repeat_tok;
    for (const ListTarget& t : targets) {
        for (std::size_t k = 0; k < t.count; ++k) {
            if (repeat_left > 0) {
                --repeat_left;
                if (!repeat_null && !take(store(t, k, repeat_tok), repeat_tok)) return io_error;
                continue;
            }
            int st = io_ok;
            const Next next = next_item(s, after_comma, st);
            if (next == Next::end) return st;
            if (next == Next::slash) return io_ok;  // the rest of the list keeps its values
            if (next == Next::null) continue;
            // A repeat count: digits followed by '*', then a value or (r* alone) r nulls.
            long long r = 1;
            if (scan_repeat(s, r)) {
                if (r <= 0) return io_error;
                repeat_null = s.pos >= s.rec.size() || is_separator(s.rec[s.pos]);
                if (!repeat_null) repeat_tok = scan_value(s);
                repeat_left = r - 1;
                if (!repeat_null && !take(store(t, k, repeat_tok), repeat_tok)) return io_error;
            } else {
                const Token tok = scan_value(s);
                if (!take(store(t, k, tok), tok)) return io_error;
            }
            pass_separator(s, after_comma);
        }
    }
    return io_ok;
}

}  // namespace

int TextReader::read_list_items(std::initializer_list<ListTarget> targets) {
    ListScanner s;
    s.reader = this;
    const int st = read_record(s.rec);
    if (st != io_ok) return st;
    // The first record is read even for an empty list, which so skips one record.
    return read_list_scan(s, targets);
}

int read_list_str_items(std::string_view record, std::initializer_list<ListTarget> targets,
                        NonFinite non_finite) {
    ListScanner s;
    s.shared = in_shared_line(record);
    s.rec.assign(record);
    return read_list_scan(s, targets, non_finite);
}

long long count_list_reals(std::string_view record) {
    ListScanner s;
    s.shared = in_shared_line(record);
    s.rec.assign(record);
    constexpr long long most = std::numeric_limits<long long>::max();
    long long n = 0;
    bool after_comma = true;
    int st = io_ok;
    while (next_item(s, after_comma, st) == Next::value) {
        long long r = 1;
        // A repeat count of 0 or one too large is no value; r* alone is r null values.
        if (scan_repeat(s, r) && (r <= 0 || s.pos >= s.rec.size() || is_separator(s.rec[s.pos]))) break;
        const Token tok = scan_value(s);
        float v = 0.0f;
        const Stored got = tok.quoted ? Stored::error : store_real(tok.text, v);
        if (got == Stored::error) break;
        if (got == Stored::non_finite) refuse_scanned(s, tok);
        n = r > most - n ? most : n + r;
        pass_separator(s, after_comma);
    }
    return n;
}

// ---- Formatted text ----------------------------------------------------------------------

Formatted Formatted::verbatim(std::string_view text) {
    Formatted f;
    f.text_.assign(text);
    return f;
}

Formatted Formatted::number(std::string text, bool finite) {
    Formatted f;
    f.text_ = std::move(text);
    if (!finite) {
        // The number's own characters, without the blanks that place it in its field.
        const std::size_t b = f.text_.find_first_not_of(' ');
        const std::size_t e = f.text_.find_last_not_of(' ');
        f.bad_field_ = b == std::string::npos ? f.text_ : f.text_.substr(b, e - b + 1);
        f.bad_column_ = b == std::string::npos ? 1 : b + 1;
    }
    return f;
}

Formatted& Formatted::operator+=(const Formatted& more) {
    if (bad_column_ == 0 && more.bad_column_ != 0) {
        bad_field_ = more.bad_field_;
        bad_column_ = text_.size() + more.bad_column_;
    }
    text_ += more.text_;
    return *this;
}

// ---- TextWriter ---------------------------------------------------------------------------

void TextWriter::refuse_non_finite_record(const Formatted& line) {
    const std::string name = path_;
    const long n = records_;
    const std::size_t first = line.bad_column();
    const std::size_t last = first + line.bad_field().size() - 1;
    const std::string& number = line.bad_field();
    const std::string columns = last > first ? "columns " + std::to_string(first) + " to " +
                                                   std::to_string(last)
                                             : "column " + std::to_string(first);
    std::string text(trim(line.text()));
    if (text.size() > 100) text = text.substr(0, 100) + " ...";
    // The writer is left by the exception: its temporary goes, the file it replaces stays whole.
    stop_run(" File " + name + ", line " + std::to_string(n) + ", " + columns + ": the number " +
             (number.find('*') != std::string::npos
                  ? std::string("that is not finite (its field shows ") + number + ")"
                  : number) +
             " cannot be written (a result must be a finite number): " + text);
}

TextWriter& TextWriter::operator=(TextWriter&& other) noexcept {
    if (this != &other) {
        release();
        out_ = std::move(other.out_);
        path_ = std::move(other.path_);
        exceptions_at_open_ = other.exceptions_at_open_;
        records_ = other.records_;
        flush_each_ = other.flush_each_;
    }
    return *this;
}

TextWriter::~TextWriter() { release(); }

void TextWriter::release() noexcept {
    if (!out_.is_open()) return;
    if (std::uncaught_exceptions() > exceptions_at_open_) {
        // Left by an exception: what was written may be any part of the file.
        out_.abandon();
        return;
    }
    if (!out_.commit() && errno != 0) note_write_failure(path_, errno);
}

void TextWriter::fail() {
    const int err = errno;
    out_.abandon();  // what is still buffered cannot be written either
    stop_write_failure(path_, err);
}

bool TextWriter::open(const std::string& path, bool append) {
    return open_as(path, append ? Mode::append : Mode::replace);
}

bool TextWriter::open_growing(const std::string& path) { return open_as(path, Mode::grow); }

void open_output_or_stop(TextWriter& out, const std::string& name, bool growing) {
    const std::string file(trim(name));
    if (!(growing ? out.open_growing(file) : out.open(file)))
        stop_run(" Could not write the output file " + file + " (" + platform::open_failure_text(errno) + ")");
}

bool TextWriter::open_as(const std::string& path, Mode mode) {
    close();
    path_ = path;
    records_ = 0;
    flush_each_ = mode == Mode::grow;
    const platform::OutputMode how = mode == Mode::replace ? platform::OutputMode::replace
                                     : mode == Mode::grow  ? platform::OutputMode::grow
                                                           : platform::OutputMode::append;
    if (!out_.open(path, how)) return false;
    exceptions_at_open_ = std::uncaught_exceptions();
    return true;
}

void TextWriter::close() {
    if (!out_.is_open()) return;
    if (!out_.commit() && errno != 0) stop_write_failure(path_, errno);
}

bool TextWriter::is_open() const { return out_.is_open(); }

void TextWriter::write_record(const Formatted& line) {
    if (!out_.is_open()) return;
    ++records_;
    if (!line.finite()) refuse_non_finite_record(line);
    if (!out_.write(line.text()) || !out_.write("\n") || (flush_each_ && !out_.flush())) fail();
}

// ---- Edit descriptors ---------------------------------------------------------------------

namespace {

std::string stars(int w) { return std::string(static_cast<std::size_t>(w > 0 ? w : 1), '*'); }

std::string right(std::string s, int w) {
    if (w <= 0) return s;
    const auto uw = static_cast<std::size_t>(w);
    if (s.size() > uw) return stars(w);
    return std::string(uw - s.size(), ' ') + s;
}

std::string printf_str(const char* fmt, int prec, double v) {
    char small[64];
    const int n = std::snprintf(small, sizeof small, fmt, prec, v);
    if (n < static_cast<int>(sizeof small)) return std::string(small, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), fmt, prec, v);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

// Infinity and NaN in a field of w characters, as gfortran writes them.
std::string non_finite(double v, int w) {
    if (std::isnan(v)) return w > 0 && w < 3 ? stars(w) : right("NaN", w);
    const bool neg = v < 0;
    if (w <= 0) return neg ? "-Infinity" : "Infinity";
    if (w >= (neg ? 9 : 8)) return right(neg ? "-Infinity" : "Infinity", w);
    if (w >= (neg ? 4 : 3)) return right(neg ? "-Inf" : "Inf", w);
    return stars(w);
}

// Rounds |v| to nd significant digits: the digits and the decimal exponent k such that
// |v| = 0.d1d2...dnd * 10^k. Zero gives nd zeros and k = 0.
void sig_digits(double v, int nd, std::string& digits, int& k) {
    if (v == 0) {
        digits.assign(static_cast<std::size_t>(nd), '0');
        k = 0;
        return;
    }
    const std::string s = printf_str("%.*e", nd - 1, std::fabs(v));
    const std::size_t epos = s.find('e');
    digits.clear();
    for (std::size_t i = 0; i < epos; ++i)
        if (s[i] != '.') digits.push_back(s[i]);
    k = std::atoi(s.c_str() + epos + 1) + 1;
}

// Exponent part of E and ES fields: "E+dd", "+ddd" for a three-digit exponent without Ee,
// "E+" with e digits for Ee. Empty when the exponent does not fit.
std::string exponent_text(int x, int e) {
    const char sign = x < 0 ? '-' : '+';
    const int ax = x < 0 ? -x : x;
    char buf[32];
    if (e <= 0) {
        if (ax <= 99) {
            std::snprintf(buf, sizeof buf, "E%c%02d", sign, ax);
        } else if (ax <= 999) {
            std::snprintf(buf, sizeof buf, "%c%03d", sign, ax);
        } else {
            return {};
        }
        return buf;
    }
    std::string digits = std::to_string(ax);
    if (static_cast<int>(digits.size()) > e) return {};
    return std::string("E") + sign + std::string(static_cast<std::size_t>(e) - digits.size(), '0') +
           digits;
}

// Puts sign and body into w columns; the leading "0" of body may be dropped when the field
// is too narrow for it (and always in a field of minimal width, w = 0).
std::string fit(bool neg, std::string body, bool optional_zero, int w) {
    std::string s = neg ? "-" + body : body;
    if (w <= 0) {
        if (optional_zero) s.erase(neg ? 1 : 0, 1);
        return s;
    }
    if (static_cast<int>(s.size()) > w && optional_zero) s.erase(neg ? 1 : 0, 1);
    return right(std::move(s), w);
}

std::string i_text(long long v, int w, int m) {
    const bool neg = v < 0;
    const unsigned long long a =
        neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    std::string digits = std::to_string(a);
    if (m > 0 && static_cast<int>(digits.size()) < m)
        digits.insert(0, static_cast<std::size_t>(m) - digits.size(), '0');
    return right(neg ? "-" + digits : digits, w);
}

std::string f_text(double v, int w, int d) {
    if (!std::isfinite(v)) return non_finite(v, w);
    if (d < 0) d = 0;
    std::string body = printf_str("%.*f", d, std::fabs(v));
    if (d == 0) body.push_back('.');
    const bool optional_zero = d > 0 && body[0] == '0';
    return fit(std::signbit(v), std::move(body), optional_zero, w);
}

std::string e_text(double v, int w, int d, int e) {
    if (!std::isfinite(v)) return non_finite(v, w);
    if (d <= 0) return stars(w);
    std::string digits;
    int k = 0;
    sig_digits(v, d, digits, k);
    const std::string ex = exponent_text(k, e);
    if (ex.empty()) return stars(w);
    return fit(std::signbit(v), "0." + digits + ex, true, w);
}

std::string es_text(double v, int w, int d, int e) {
    if (!std::isfinite(v)) return non_finite(v, w);
    if (d < 0) d = 0;
    std::string digits;
    int k = 0;
    sig_digits(v, d + 1, digits, k);
    const std::string ex = exponent_text(v == 0 ? 0 : k - 1, e);
    if (ex.empty()) return stars(w);
    std::string body = digits.substr(0, 1) + "." + digits.substr(1) + ex;
    return fit(std::signbit(v), std::move(body), false, w);
}

std::string g_text(double v, int w, int d, int e) {
    if (!std::isfinite(v)) return non_finite(v, w);
    if (d <= 0) return e_text(v, w, d, e);
    const int n = e > 0 ? e + 2 : 4;  // blanks standing for the exponent in F form
    int k = 0;
    if (v != 0) {
        std::string digits;
        sig_digits(v, d, digits, k);
        if (k < 0 || k > d) return e_text(v, w, d, e);
    } else {
        k = 1;
    }
    if (w - n <= 0) return stars(w);
    const std::string f = f_text(v, w - n, d - k);
    if (f[0] == '*') return stars(w);
    return f + std::string(static_cast<std::size_t>(n), ' ');
}

std::string a_text(std::string_view s, int w) {
    if (w <= 0) return std::string(s);
    const auto uw = static_cast<std::size_t>(w);
    if (s.size() >= uw) return std::string(s.substr(0, uw));
    return std::string(uw - s.size(), ' ') + std::string(s);
}

std::string l_text(bool v, int w) {
    if (w < 1) w = 1;
    return std::string(static_cast<std::size_t>(w - 1), ' ') + (v ? 'T' : 'F');
}

// ---- List-directed output -----------------------------------------------------------------

// A real as gfortran's list-directed output writes it: nd significant digits, F form (in an
// F field of width wf followed by nb blanks) for 0.1 <= |v| < 10^nd after rounding, else
// ES form with an exponent of ne digits in a field of wf + nb.
std::string list_real(double v, int nd, int wf, int nb, int ne) {
    if (!std::isfinite(v)) return " " + non_finite(v, wf + nb);
    int k = 1;
    if (v != 0) {
        std::string digits;
        sig_digits(v, nd, digits, k);
    }
    if (k >= 0 && k <= nd)
        return " " + f_text(v, wf, nd - k) + std::string(static_cast<std::size_t>(nb), ' ');
    return " " + es_text(v, wf + nb, nd - 1, ne);
}

}  // namespace

// ---- Edit descriptors and list items as fields ---------------------------------------------
// A number's field says whether the number is finite; texts, integers and logicals always are.

Formatted fmt_i(long long v, int w, int m) { return Formatted::verbatim(i_text(v, w, m)); }
Formatted fmt_f(double v, int w, int d) { return Formatted::number(f_text(v, w, d), std::isfinite(v)); }
Formatted fmt_e(double v, int w, int d, int e) {
    return Formatted::number(e_text(v, w, d, e), std::isfinite(v));
}
Formatted fmt_es(double v, int w, int d, int e) {
    return Formatted::number(es_text(v, w, d, e), std::isfinite(v));
}
Formatted fmt_g(double v, int w, int d, int e) {
    return Formatted::number(g_text(v, w, d, e), std::isfinite(v));
}
Formatted fmt_a(std::string_view s, int w) { return Formatted::verbatim(a_text(s, w)); }
Formatted fmt_l(bool v, int w) { return Formatted::verbatim(l_text(v, w)); }

Formatted list_item(int v) { return Formatted::verbatim(" " + i_text(v, 11, 0)); }
Formatted list_item(long long v) { return Formatted::verbatim(" " + i_text(v, 20, 0)); }
Formatted list_item(float v) {
    return Formatted::number(list_real(static_cast<double>(v), 9, 12, 4, 2), std::isfinite(v));
}
Formatted list_item(double v) { return Formatted::number(list_real(v, 17, 20, 5, 3), std::isfinite(v)); }
Formatted list_item(bool v) { return v ? " T" : " F"; }
Formatted list_item(std::string_view s) { return " " + Formatted::verbatim(s); }

}  // namespace vyk
