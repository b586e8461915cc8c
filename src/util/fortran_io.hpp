// Text files read and written as the original Fortran program does.
//
// Reading: records (lines) read whole, or their first characters where a format gives a
// width; a trailing CR is stripped; a Ctrl-Z (code 26) ends the file; a UTF-8 byte-order mark
// at the start of the file is skipped. A record longer than max_record_length characters,
// which no file of the program holds (a file without line ends), ends the run naming the file
// and the line. List-directed reads take every record whole, and values separated by
// blanks, tabs or commas, continue over records until every target is filled and skip the
// rest of the last record used; "d", "e", "q" exponents and the form 1.5+3 are accepted;
// r*v repeats, r* and two commas are null values (the target keeps its value), "/" ends the
// read leaving the remaining targets unchanged; texts may be quoted ('...' or "...", the
// quote doubled inside; a quoted text may go on in the next record) or undelimited (up to a
// blank, comma or slash); logicals are T, F, .true., .false. (any word starting with t or f,
// after an optional point). Reading a real or a word into an integer, or a word into a real,
// is io_error (the rest of that record is then skipped); a real too small reads as zero, as
// gfortran does. Targets filled before an error or the end keep their new values. Every read
// returns a status (io_ok, io_end, io_error) so each caller decides.
//
// Every number read must be finite: a NaN, an infinity or a real too large for its target
// (which gfortran reads as infinity) ends the run with status 1 and a message naming the file,
// the line and the value (refuse_non_finite), so that no reader can take one in by oversight.
// A read of a file names its own record. An internal read (read_list_str) of the shared line
// or of one of its words (line_reader.hpp) names the record the shared line was filled from;
// of other text, the record last read from any file (the line a reader has just read), or the
// place that an InputPlaceScope gives while it lives (a command-line argument). A caller whose text is
// no input (a value read back from its own formatting) passes NonFinite::accept.
//
// Writing: edit descriptors I, F, E, ES, G, A, L as functions returning the field text ("*"
// fill when the value does not fit), and list-directed output with its leading blank.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/platform.hpp"

namespace vyk {

// Status of a read, as Fortran's iostat: 0 success, negative end of file (or of the internal
// record), positive conversion or format error.
constexpr int io_ok = 0;
constexpr int io_end = -1;
constexpr int io_error = 1;

constexpr std::size_t record_length = 1000;
// The most characters a record read whole may hold.
constexpr std::size_t max_record_length = std::size_t(1) << 26;
// read_record's length for a record read whole.
constexpr std::size_t whole_record = static_cast<std::size_t>(-1);

// One target of a list-directed read: a variable or `count` consecutive elements.
struct ListTarget {
    enum class Kind { Int, Long, Float, Double, Text, Logical };
    Kind kind;
    void* ptr;
    std::size_t count = 1;

    ListTarget(int& v) : kind(Kind::Int), ptr(&v) {}                 // NOLINT
    ListTarget(long& v) : kind(Kind::Long), ptr(&v) {}               // NOLINT
    ListTarget(float& v) : kind(Kind::Float), ptr(&v) {}             // NOLINT
    ListTarget(double& v) : kind(Kind::Double), ptr(&v) {}           // NOLINT
    ListTarget(std::string& v) : kind(Kind::Text), ptr(&v) {}        // NOLINT
    ListTarget(bool& v) : kind(Kind::Logical), ptr(&v) {}            // NOLINT
    ListTarget(Kind k, void* p, std::size_t n) : kind(k), ptr(p), count(n) {}
};
// n consecutive values starting at p (a column of an FArray, a C array).
ListTarget list_array(int* p, std::size_t n);
ListTarget list_array(float* p, std::size_t n);
ListTarget list_array(double* p, std::size_t n);

// Where the text of a read comes from, for the messages on what it holds.
struct InputPlace {
    std::string file;   // the file's name as it was opened; empty: not a file
    long line = 0;      // its record number (1 = the first line)
    std::string text;   // the record, or what the text is when it is no file's ("argument 10")
};
// The record most recently read from a file by any TextReader (or the place an
// InputPlaceScope has set): the place that internal reads name.
const InputPlace& current_input_place();
// While it lives, internal reads name `what` ("argument 10 of the command line") as their place;
// afterwards the place before it is back.
class InputPlaceScope {
public:
    explicit InputPlaceScope(std::string what);
    // Reads of text kept from a record read earlier name that record.
    explicit InputPlaceScope(InputPlace place);
    ~InputPlaceScope();
    InputPlaceScope(const InputPlaceScope&) = delete;
    InputPlaceScope& operator=(const InputPlaceScope&) = delete;

private:
    InputPlace saved_;
};
// The place as the messages on input values name it: " File <file>, line <n> (<line>)", or
// " <what>" for text that is no file's.
std::string input_place_text(const InputPlace& place);
// Ends the run (status 1) because the text `value` at `place` reads as a number that is not
// finite: " File <file>, line <n> (<line>): the number <value> cannot be used (it must be a
// finite number)".
[[noreturn]] void refuse_non_finite(const InputPlace& place, std::string_view value);

// Whether a read takes a non-finite number (only for text that is no input).
enum class NonFinite { refuse, accept };

// A sequential text file open for reading.
class TextReader {
public:
    TextReader() = default;
    explicit TextReader(const std::string& path) { open(path); }
    // False when the file cannot be opened (absent, unreadable, a folder).
    bool open(const std::string& path);
    void close();
    bool is_open() const;
    const std::string& path() const { return path_; }
    // Records read so far.
    long record_number() const { return records_; }
    void rewind();

    // Next record into line, trailing CR removed: whole, or cut to max_len characters. io_end
    // at the end of the file or at a Ctrl-Z. A record kept whole that is longer than
    // max_record_length ends the run naming the file and the line.
    int read_record(std::string& line, std::size_t max_len = whole_record);
    // Characters of the last record read (its trailing CR not counted), also when they were
    // more than it was cut to.
    std::size_t record_length_read() const { return length_; }
    // True when the last read_record returned io_end at a Ctrl-Z that began its record (a
    // "Ctrl-Z line", as opposed to the plain end of the file).
    bool ended_at_ctrl_z() const { return ctrl_z_line_; }
    // Skips one record (Fortran read with an empty list).
    int skip_record();
    // List-directed read of the targets, over as many records as needed.
    int read_list_items(std::initializer_list<ListTarget> targets);
    template <class... T>
    int read_list(T&&... v) {
        return read_list_items({ListTarget(v)...});
    }

private:
    void skip_byte_order_mark();
    [[noreturn]] void too_long_record();
    std::unique_ptr<std::istream> in_;
    std::string path_;
    long records_ = 0;
    std::size_t length_ = 0;
    bool ended_ = false;
    bool ctrl_z_line_ = false;
};

// List-directed read from one record (Fortran internal read): io_end when the record holds
// fewer values than targets. A non-finite number ends the run naming current_input_place(),
// unless the caller accepts it.
int read_list_str_items(std::string_view record, std::initializer_list<ListTarget> targets,
                        NonFinite non_finite = NonFinite::refuse);
template <class... T>
int read_list_str(std::string_view record, T&&... v) {
    return read_list_str_items(record, {ListTarget(v)...});
}

// How many reals a list-directed read of one record takes before it stops: the values up to
// the first one that is no number, a null value, a slash or the record's end. A repeat r*v
// counts r without making its values, so the count costs no more than the record's length
// whatever r is; a count beyond a long long is the largest long long. A non-finite number ends
// the run as in a read of reals.
long long count_list_reals(std::string_view record);

// Text formatted for a record of a text file, carrying what the writer must know of it: whether
// a number formatted into it is not finite (a NaN or an infinity, or one whose field is too
// narrow even to show that), with the text and the first column of the first such number. The
// edit descriptors and list items below return it and every join keeps it, so a record built
// from formatted fields cannot lose it; TextWriter::write_record takes only this type and
// refuses a record that holds such a number. The text converts to std::string for messages (a
// message about a value that is not finite may show it), but a std::string becomes a record
// again only through verbatim(), for text the program did not format (a line copied from an
// input, a file name), or through the string literals of the program itself.
class Formatted {
public:
    Formatted() = default;
    Formatted(const char* literal) : text_(literal) {}
    // Text that holds no number the program formatted.
    static Formatted verbatim(std::string_view text);
    // A number's field: finite says whether the number it stands for is a finite one.
    static Formatted number(std::string text, bool finite);

    const std::string& text() const { return text_; }
    operator const std::string&() const { return text_; }
    operator std::string_view() const { return text_; }
    std::size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    // Whether every number formatted into the text is finite.
    bool finite() const { return bad_column_ == 0; }
    // The field of the first number that is not finite, and its first column (1 for the first
    // character of the text); empty and 0 when all are finite.
    const std::string& bad_field() const { return bad_field_; }
    std::size_t bad_column() const { return bad_column_; }

    Formatted& operator+=(const Formatted& more);
    Formatted& operator+=(std::string_view more) { text_ += more; return *this; }
    Formatted& operator+=(const std::string& more) { text_ += more; return *this; }
    Formatted& operator+=(const char* more) { text_ += more; return *this; }
    Formatted& operator+=(char c) { text_ += c; return *this; }

    friend Formatted operator+(Formatted a, const Formatted& b) { return a += b; }
    friend Formatted operator+(Formatted a, const std::string& b) { return a += b; }
    friend Formatted operator+(Formatted a, std::string_view b) { return a += b; }
    friend Formatted operator+(Formatted a, const char* b) { return a += b; }
    friend Formatted operator+(Formatted a, char b) { return a += b; }
    friend Formatted operator+(const std::string& a, const Formatted& b) { return verbatim(a) += b; }
    friend Formatted operator+(std::string_view a, const Formatted& b) { return verbatim(a) += b; }
    friend Formatted operator+(const char* a, const Formatted& b) { return Formatted(a) += b; }
    friend Formatted operator+(char a, const Formatted& b) { return verbatim(std::string_view(&a, 1)) += b; }

    friend bool operator==(const Formatted& a, const Formatted& b) { return a.text_ == b.text_; }
    friend bool operator==(const Formatted& a, const std::string& b) { return a.text_ == b; }
    friend bool operator==(const Formatted& a, const char* b) { return a.text_ == b; }
    friend std::ostream& operator<<(std::ostream& os, const Formatted& f) { return os << f.text_; }

private:
    std::string text_;
    std::string bad_field_;
    std::size_t bad_column_ = 0;
};

inline Formatted verbatim(std::string_view text) { return Formatted::verbatim(text); }

// A sequential text file open for writing, through the platform's output primitive
// (platform::OutputFile), which never writes into a file that exists when it opens. A file
// written anew replaces the old one only once it is complete: it is written to a temporary
// created new in the same folder and renamed onto the name by close(), or by the destructor when the writer goes out of use in the normal course. A writer left by an
// exception (the run ending by an error, or by a stop while the file was half written), a
// failed write or a failed close removes its temporary, and the old file stays as it was.
// Every write is checked: a record the file did not take, or a close that could not put the
// last records out (a full disk, a file-size limit) or the new version in place, ends the run
// with " File <name> could not be written in full (<reason>)". A record holding a number that
// is not finite (Formatted::finite) ends the run (status 1) before it is written, naming the
// file, the line, the number's columns and the record, so that no run leaves a result that is
// not a number; the file it would replace stays whole. A writer released while still
// open closes its file without ending the run there; a failure then is kept and ends a run
// that would otherwise end with status 0 (pending_write_failure).
class TextWriter {
public:
    TextWriter() = default;
    TextWriter(TextWriter&& other) noexcept = default;
    TextWriter& operator=(TextWriter&& other) noexcept;
    ~TextWriter();
    // False (errno set) when the file cannot be opened: a folder or a file that is no regular
    // file at the name, a folder that takes no new file. A file still open is closed first (and
    // checked). A name that names a file the run reads ends the run
    // (platform::input_check_message). Without append the file is replaced whole at the close;
    // with append, a file this run created is appended to and any other is started anew.
    bool open(const std::string& path, bool append = false);
    // A file that grows through the run as its record (the chains of the Bayesian analysis):
    // started as a new file under its name, each record on disk once written, so that a run
    // that is stopped keeps what it wrote.
    bool open_growing(const std::string& path);
    void close();
    bool is_open() const;
    const std::string& path() const { return path_; }
    void write_record(const Formatted& line);

private:
    enum class Mode { replace, append, grow };
    bool open_as(const std::string& path, Mode mode);
    [[noreturn]] void fail();
    void release() noexcept;
    [[noreturn]] void refuse_non_finite_record(const Formatted& line);
    platform::OutputFile out_;
    bool flush_each_ = false;
    std::string path_;
    int exceptions_at_open_ = 0;             // std::uncaught_exceptions() when opened
    long records_ = 0;                       // records written since the file was opened
};

// Opens out on the file name (blanks around it dropped), created or replaced (growing: started
// as a new file that grows, TextWriter::open_growing, for the chains of the Bayesian analysis);
// a file that cannot be written ends the run with " Could not write the output file <name>
// (<why>)", a folder or a file that is no regular file at the name included.
void open_output_or_stop(TextWriter& out, const std::string& name, bool growing = false);

// ---- Edit descriptors --------------------------------------------------------------------
// Each returns exactly w characters, or w stars when the value does not fit (w = 0: the
// shortest form, as I0 and F0.d; for A the text's own length). Negative values and negative
// zero keep their sign ("-0.000"); a leading "0" before the point is dropped when the field
// is too narrow for it, as gfortran does. Infinity and NaN as gfortran writes them; their field
// is marked as not finite (Formatted::finite), stars included.
// fmt_i: m = 0 means plain Iw (at least one digit); Iw.0 (blanks for zero) is not offered.
// fmt_e and fmt_es: without e, an exponent of three digits drops the "E" (0.1000+101); with
// e, an exponent needing more than e digits gives stars. fmt_g chooses F form (followed by
// 4, or e+2, blanks) when the value rounded to d digits lies in [0.1, 10^d), E form else.
Formatted fmt_i(long long v, int w, int m = 0);          // Iw.m
Formatted fmt_f(double v, int w, int d);                 // Fw.d
Formatted fmt_e(double v, int w, int d, int e = 0);      // Ew.d[Ee]
Formatted fmt_es(double v, int w, int d, int e = 0);     // ESw.d[Ee]
Formatted fmt_g(double v, int w, int d, int e = 0);      // Gw.d[Ee]
Formatted fmt_a(std::string_view s, int w = 0);          // A / Aw
Formatted fmt_l(bool v, int w = 1);                      // Lw

// ---- List-directed output (gfortran's layout) ---------------------------------------------
// One item as list-directed output writes it, with its leading blank: integers in 12 columns
// (I11 after the blank), single-precision reals as gfortran prints them (9 significant
// digits), double precision with 17, logicals as " T"/" F", texts after one blank.
Formatted list_item(int v);
Formatted list_item(long long v);
Formatted list_item(float v);
Formatted list_item(double v);
Formatted list_item(bool v);
Formatted list_item(std::string_view s);
inline Formatted list_item(const char* s) { return list_item(std::string_view(s)); }
inline Formatted list_item(const std::string& s) { return list_item(std::string_view(s)); }
// Formatted text as a text item (its numbers keep their mark).
inline Formatted list_item(const Formatted& s) { return " " + s; }
// A whole list-directed record: the items one after the other, except that a text directly
// after another text gets no blank of its own (gfortran writes print *, 'a', 'b' as " ab").
template <class... T>
Formatted list_line(const T&... v) {
    Formatted r;
    bool prev_text = false;
    auto add = [&r, &prev_text](const auto& x) {
        if constexpr (std::is_same_v<std::decay_t<decltype(x)>, Formatted>) {
            if (prev_text) r += x;
            else r += list_item(x);
            prev_text = true;
        } else if constexpr (std::is_convertible_v<const decltype(x)&, std::string_view>) {
            if (prev_text) r += std::string_view(x);
            else r += list_item(std::string_view(x));
            prev_text = true;
        } else {
            r += list_item(x);
            prev_text = false;
        }
    };
    (add(v), ...);
    (void)add;
    return r;
}

}  // namespace vyk
