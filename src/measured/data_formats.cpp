#include "measured/data_formats.hpp"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <vector>

#include "platform/platform.hpp"
#include "measured/pixe_result_files.hpp"
#include "util/decimal_comma.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"
#include "util/value_domain.hpp"

namespace vyk {
namespace {

// The format step met the end of the file (or a file without the lines its format needs):
// the step ends with the warning and a note of what it read, and keeps what it read.
struct ReadProblem {
    std::string note;  // the sentence after the warning, on the screen, in the log and report
};

[[noreturn]] void data_file_error(const std::string& name, const std::string& what) {
    stop_run(" Error reading data file " + std::string(trim(name)) + ": " + what);
}

// Data lines of the acquisition-program formats start with a 7-character channel label;
// the copy keeps at most the 150 characters after it.
constexpr std::size_t label_width = 7;
constexpr std::size_t label_copy_width = 150;
constexpr std::size_t klef_header_width = 150;

std::string label_copy(const std::string& line) {
    if (line.size() <= label_width) return {};
    return line.substr(label_width, label_copy_width);
}

std::string numbers_text(long long n) { return std::to_string(n) + (n == 1 ? " number" : " numbers"); }

// What the format step has read of its file, for the messages: the format, the channels it
// gives and the highest channel stored so far.
struct StepState {
    const std::string& name;
    int format;
    int channels = 0;
    int reached = 0;
    // The format step (not the count of the pre-scan) says once per file that a line holds
    // numbers a one-number or one-point read leaves unread.
    bool note_unread = false;
    bool noted = false;
};

// The channels that may be stored: 1 to limit, never past the view.
struct Column {
    float* p;
    int limit;
    StepState* step = nullptr;
    void put(int c, float v) const {
        if (c >= 1 && c <= limit) p[c - 1] = v;
        if (step && c > step->reached) step->reached = c;
    }
};

Column column(SpectrumData& out, int channels, StepState* step = nullptr) {
    return Column{out.dataorig, std::clamp(channels, 0, std::max(out.dataorig_capacity, 0)), step};
}
Column column(SpectrumData& out, int channels, StepState& step) { return column(out, channels, &step); }

// The lines of the data file itself.
struct FileLines {
    TextReader& in;
    std::size_t width = whole_record;
    bool next(std::string& text, InputPlace& place) {
        if (in.read_record(text, width) != io_ok) return false;
        place = current_input_place();
        return true;
    }
    long last_line() const { return in.record_number(); }
};

// The label-copy lines of one file, each with the place of its line in the file.
struct CopyReader {
    std::vector<std::string> lines;
    std::vector<InputPlace> places;
    std::size_t pos = 0;
    long end_line = 0;  // the line of the file the copy ends at
    bool next(std::string& text, InputPlace& place) {
        if (pos >= lines.size()) return false;
        text = lines[pos];
        place = places[pos];
        ++pos;
        return true;
    }
    long last_line() const { return pos == 0 ? end_line : places[pos - 1].line; }
    void add(const std::string& line, const InputPlace& place) {
        lines.push_back(label_copy(line));
        places.push_back(place);
        end_line = place.line;
    }
};

// How a read of k numbers takes them from the lines of its file.
enum class Layout {
    rows,            // k numbers a line (more are ignored)
    rows_or_column,  // as rows, or one number a line (a single column serves any read of k);
                     // the first line of the block decides
    column,          // decided: one number a line
};

// What a read of the format step is for, in the messages on a line it cannot read.
struct ReadWhat {
    enum Kind { counts, last_counts, header, live_time, point } kind;
    int channel;  // the first channel, header number or point the read fills
};

std::string what_text(const ReadWhat& w, int k, bool column) {
    switch (w.kind) {
    case ReadWhat::counts:
        if (k == 1 || column) return "the counts of channel " + std::to_string(w.channel);
        return "the counts of channels " + std::to_string(w.channel) + " to " +
               std::to_string(w.channel + k - 1);
    case ReadWhat::last_counts:
        return "the last of them the counts of channel " + std::to_string(w.channel);
    case ReadWhat::header: return "number " + std::to_string(w.channel) + " of its header";
    case ReadWhat::live_time: return "the live time";
    case ReadWhat::point: return "point " + std::to_string(w.channel);
    }
    return {};
}

// The first word of a line, among its first `want` values, that is not a number; the whole
// line when no single word shows it.
std::string word_not_a_number(std::string_view text, int want) {
    std::size_t i = 0;
    for (int n = 0; n < want; ++n) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) ++i;
        if (i >= text.size()) break;
        std::size_t e = i;
        while (e < text.size() && text[e] != ' ' && text[e] != '\t' && text[e] != ',') ++e;
        const std::string_view word = text.substr(i, e - i);
        float v = 0.0f;
        if (read_list_str(word, v) == io_error) return std::string(word);
        i = e;
    }
    return std::string(trim(text));
}

// How many of the first `want` values a line holds that holds fewer than `want`.
int values_on_line(std::string_view text, float* buf, int want) {
    for (int j = want - 1; j >= 1; --j)
        if (read_list_str_items(text, {list_array(buf, std::size_t(j))}) == io_ok) return j;
    return 0;
}

bool holds_something(std::string_view text) {
    return text.find_first_not_of(" \t,") != std::string_view::npos;
}

// True when a line after the current one holds anything: a short line before it is then
// not the end of the file but a line that would shift every later channel.
template <class Source>
bool more_follows(Source& src) {
    std::string text;
    InputPlace place;
    while (src.next(text, place))
        if (holds_something(text)) return true;
    return false;
}

enum class Got { all, end, text };

// Whether a line of a row read may hold more numbers than the read takes.
enum class Extra {
    ignored,  // the rest of the line is not read (the one closing read of a few channels, a
              // header, a live time)
    noted,    // a one-number or one-point read (single columns, keep-the-last reads, points of
              // a curve): the rest of the line is not read, and the first line of the file
              // that holds more numbers is said (a file of another layout, a decimal comma)
    refused,  // a line of counts holds exactly its k numbers: two lines joined into one would
              // move every later channel
};

// How many numbers a line holds from its start, up to its first word that is no number, a
// slash or its end. A repeat r*v counts r without its values being made.
long long numbers_on_line(std::string_view text, const InputPlace& place) {
    InputPlaceScope here(place);
    return count_list_reals(text);
}

// What one line of a format gives, for the messages on a file that gives nothing and on a line
// that holds more: the k numbers of a read.
std::string point_text(int format, int k = 1) {
    switch (format) {
    case 12: return "2 numbers on a line, a channel and its counts";
    case 32: return "2 numbers on a line, a beam energy and its yield";
    case 33:
    case 34: return "2 numbers on a line, a depth and its measured value";
    default:
        if (k == 1) return "1 number on a line, the counts of a channel";
        return numbers_text(k) + " on a line, the last of them the counts of a channel";
    }
}

// A one-number or one-point read takes the first k numbers of its line and leaves the rest, as
// the reading rule says; a line that holds more is most likely of another data format (a file
// of channel and counts read as a single column, lines of eight read one number each) or
// written with decimal commas ("100 2,00219" holds three numbers). The screen and the log say
// so once per file, at its first such line.
void note_unread_numbers(std::string_view text, const InputPlace& place, int k, StepState& step) {
    if (!step.note_unread || step.noted) return;
    const long long held = numbers_on_line(text, place);
    if (held <= k) return;
    step.noted = true;
    std::string line = " WARNING:" + input_place_text(place) + ": the line holds " + numbers_text(held) +
                       " where data format " + std::to_string(step.format) + " reads " +
                       point_text(step.format, k) + ": the numbers after " +
                       (k == 1 ? std::string("the first") : "the first " + std::to_string(k)) +
                       " are not read, on this line or on any other of the file";
    const std::string_view comma = decimal_comma_word(text);
    if (!comma.empty())
        line += " (the word " + std::string(comma) +
                " holds a comma between two digits, which separates two numbers: the decimal sign is a point)";
    else
        line += " (is the file of another data format?)";
    screen_and_log(line);
}

// One read of k numbers into buf, as the reading rules give it, line by line: the numbers of
// one line (the rest of it ignored, or, under Extra::refused, a line of more than k numbers
// ending the run naming it), or, where the layout allows a single column, one number from
// each of k lines; a line without values is passed over. A line that holds fewer numbers than
// the read needs ends the run naming it, unless nothing follows it in the file (the file ends
// there: Got::end, `taken` numbers stored). Text where a number is expected is Got::text, with
// its line in `place` and the word in `word`; the caller ends the run or its count. Counts are
// taken with their sign: a spectrum with a background taken away holds negative counts.
template <class Source>
Got read_numbers(Source& src, float* buf, int k, Layout& layout, StepState& step,
                 const ReadWhat& what, int& taken, InputPlace& place, std::string& word,
                 Extra extra = Extra::ignored) {
    taken = 0;
    std::string text;
    if (k <= 0) return src.next(text, place) ? Got::all : Got::end;
    while (taken < k) {
        if (!src.next(text, place)) return Got::end;
        const bool column = layout == Layout::column;
        const int want = column ? 1 : k - taken;
        int st;
        {
            // A number that is not finite names this line.
            InputPlaceScope here(place);
            st = read_list_str_items(text, {list_array(buf + taken, std::size_t(want))});
        }
        if (st == io_error) {
            InputPlaceScope here(place);
            word = word_not_a_number(text, want);
            return Got::text;
        }
        if (st == io_ok) {
            if (!column) {
                if (layout == Layout::rows_or_column && k > 1) layout = Layout::rows;
                if (extra == Extra::refused && layout == Layout::rows) {
                    const long long held = numbers_on_line(text, place);
                    if (held > k)
                        refuse_at(place, "the line holds " + numbers_text(held) + " where data format " +
                                             std::to_string(step.format) + " expects " + std::to_string(k) +
                                             ": " + what_text(what, k, false));
                }
                if (extra == Extra::noted) note_unread_numbers(text, place, k, step);
                taken = k;
                return Got::all;
            }
            float two[2];
            int more;
            {
                InputPlaceScope here(place);
                more = read_list_str_items(text, {list_array(two, 2)});
            }
            if (more == io_ok)
                refuse_at(place, "the line holds more than 1 number where the single column of "
                                 "data format " + std::to_string(step.format) + " holds 1: " +
                                     what_text(ReadWhat{what.kind, what.channel + taken}, k, true));
            ++taken;
            continue;
        }
        int n;
        {
            InputPlaceScope here(place);
            n = values_on_line(text, buf + taken, want);
        }
        if (n == 0 && !holds_something(text)) continue;  // a line without values
        if (layout == Layout::rows_or_column && n == 1) {
            layout = Layout::column;
            ++taken;
            continue;
        }
        taken += n;
        const InputPlace short_line = place;
        if (!more_follows(src)) return Got::end;
        refuse_at(short_line, "the line holds " + numbers_text(n) + " where data format " +
                                  std::to_string(step.format) + " expects " + std::to_string(k) +
                                  ": " + what_text(what, k, false));
    }
    return Got::all;
}

[[noreturn]] void refuse_word(const InputPlace& place, const std::string& word, int k,
                              bool column, const StepState& step, const ReadWhat& what) {
    refuse_at(place, word + " is not a number (data format " + std::to_string(step.format) +
                         " expects " + numbers_text(column ? 1 : k) + " on this line: " +
                         what_text(what, k, column) + ")");
}

// The note on a file that ended before its format's last channel.
std::string ends_note(const StepState& step, long line) {
    std::string n = "Data file " + std::string(trim(step.name)) + " ends at line " +
                    std::to_string(line) + ": ";
    const int read = std::min(step.reached, step.channels);
    if (read <= 0) return n + "none of the " + std::to_string(step.channels) +
                          " channels of data format " + std::to_string(step.format) + " were read";
    return n + std::to_string(read) + " of the " + std::to_string(step.channels) +
           " channels of data format " + std::to_string(step.format) +
           " were read, the others are 0";
}

template <class Source>
[[noreturn]] void file_ends(const Source& src, const StepState& step) {
    throw ReadProblem{ends_note(step, src.last_line())};
}

// n reads of k numbers filling channels first, first + 1, ... in order; a single-column file
// serves them as well. A file that ends keeps the values read before its end.
template <class Source>
void read_block(Source& in, const Column& col, int first, int n, int k, StepState& step,
                ReadWhat::Kind kind = ReadWhat::counts) {
    std::vector<float> buf(std::size_t(std::max(k, 1)));
    Layout layout = Layout::rows_or_column;
    // The lines of a block of counts hold k numbers each. A block of one read (the few channels
    // that close a file of lines of ten) takes its numbers as the reading rule does, the rest of
    // its line not read.
    // A block of one-number reads (a single column) says a line that holds more.
    const Extra extra = kind != ReadWhat::counts ? Extra::ignored
                        : k == 1                ? Extra::noted
                        : n > 1                 ? Extra::refused
                                                : Extra::ignored;
    InputPlace place;
    std::string word;
    for (int i = 0; i < n; ++i) {
        std::fill(buf.begin(), buf.end(), 0.0f);
        const int c = first + i * k;
        const ReadWhat what{kind, c};
        int taken = 0;
        const Got g = read_numbers(in, buf.data(), k, layout, step, what, taken, place, word, extra);
        if (g == Got::text) {
            const bool column = layout == Layout::column;
            refuse_word(place, word, k, column, step, ReadWhat{kind, c + (column ? taken : 0)});
        }
        const int stored = g == Got::all ? k : taken;
        for (int j = 0; j < stored; ++j) col.put(c + j, buf[std::size_t(j)]);
        if (g == Got::end) file_ends(in, step);
    }
}

// n reads of k numbers on lines of k numbers, read i storing only its last number into
// channel i (the other numbers are read and dropped).
template <class Source>
void read_keep_last(Source& in, const Column& col, int n, int k, StepState& step) {
    std::vector<float> buf(static_cast<std::size_t>(k));
    Layout layout = Layout::rows;
    InputPlace place;
    std::string word;
    for (int i = 1; i <= n; ++i) {
        const ReadWhat what{ReadWhat::last_counts, i};
        int taken = 0;
        const Got g = read_numbers(in, buf.data(), k, layout, step, what, taken, place, word, Extra::noted);
        if (g == Got::text) refuse_word(place, word, k, false, step, what);
        if (g == Got::end) file_ends(in, step);
        col.put(i, buf[std::size_t(k - 1)]);
    }
}

void skip_lines(TextReader& in, int n, const StepState& step) {
    for (int i = 0; i < n; ++i)
        if (in.skip_record() != io_ok) throw ReadProblem{ends_note(step, in.record_number())};
}

// Skips lines up to and including the first whose first character is "-".
void skip_to_separator(TextReader& in, const StepState& step) {
    std::string line;
    for (;;) {
        if (in.read_record(line) != io_ok)
            throw ReadProblem{"Data file " + std::string(trim(step.name)) +
                              " has no separator line (a line that starts with \"-\"): no "
                              "channels were read"};
        if (!line.empty() && line[0] == '-') return;
    }
}

// Copies up to n lines; a file that ends sooner gives a shorter copy, whose reads then end
// where the file did.
void copy_labelled_lines(TextReader& in, CopyReader& copy, int n) {
    if (copy.lines.empty()) copy.end_line = in.record_number();
    std::string line;
    for (int i = 0; i < n; ++i) {
        if (in.read_record(line, label_width + label_copy_width) != io_ok) return;
        copy.add(line, current_input_place());
    }
}

// True when the first word of a line reads as a number: a line of counts, not a trailer.
bool starts_with_number(const std::string& text) {
    const std::size_t at = text.find_first_not_of(" \t,");
    if (at == std::string::npos) return false;
    const char* first = text.c_str() + at;
    char* end = nullptr;
    (void)std::strtod(first, &end);
    return end != first && (*end == '\0' || *end == ' ' || *end == '\t' || *end == ',');
}

// Text ends the count of a counted format (a line of words after the last point, such as
// "end of data"), but only when no line after it holds a number: text followed by more points
// would cut the spectrum there without a word, so it ends the run naming the text's line and
// the line of numbers after it.
void refuse_text_before_points(FileLines& lines, const InputPlace& place, const std::string& word,
                               const StepState& step) {
    std::string text;
    InputPlace later;
    while (lines.next(text, later)) {
        if (!starts_with_number(text)) continue;
        refuse_at(place, word + " is not a number, and line " + std::to_string(lines.last_line()) +
                             " after it holds numbers again: text ends the points of data format " +
                             std::to_string(step.format) + " only after the last of them");
    }
}

// The initial yield of an NRP curve is read from the file's first line alone: a "yield" line
// after the points only ends them, as text does, and its value would be lost (the curve's Y0
// staying 0), so it ends the run naming the line.
void refuse_late_yield_line(const InputPlace& place, const std::string& word) {
    if (lower_ascii(word).compare(0, 5, "yield") != 0) return;
    refuse_at(place, "a yield line stands after the points: the initial yield of an NRP curve is "
                     "read from the file's first line only, and here it would not be read (the "
                     "initial yield would be 0)");
}

// A counted format whose file gives no channel would leave the spectrum without channels: a
// simulation of none and a fit of nothing. The run ends naming the file and, where the file
// holds something, its first line and what stands there.
[[noreturn]] void refuse_no_channel(const StepState& step, const InputPlace& first,
                                    const std::string& problem) {
    const std::string expected = "no line of the file gives a channel (data format " +
                                 std::to_string(step.format) + " reads " + point_text(step.format) +
                                 "; numbers are separated by blanks or commas)";
    if (first.line > 0) refuse_at(first, problem + ", and " + expected);
    refuse_at(InputPlace{std::string(trim(step.name)), 0, ""}, expected);
}

// Reads of k numbers on lines of k numbers until the end of the file, text where a number is
// expected or max_reads reads (the count ends there, with no message); store(i, buf)
// receives read i. A line short of its k numbers before the end of the file ends the run, and
// so does a file that ends or turns to text before its first point. Returns the number of
// reads that succeeded.
template <class Store>
int read_points(TextReader& in, int k, int max_reads, StepState& step, ReadWhat::Kind kind,
                Store store) {
    float buf[2] = {0.0f, 0.0f};
    FileLines lines{in};
    Layout layout = k == 1 ? Layout::rows_or_column : Layout::rows;
    InputPlace place;
    std::string word;
    int n = 0;
    while (n < max_reads) {
        int taken = 0;
        const ReadWhat what{kind, n + 1};
        const Got g = read_numbers(lines, buf, k, layout, step, what, taken, place, word, Extra::noted);
        if (g == Got::text) refuse_text_before_points(lines, place, word, step);
        if (g == Got::text && step.format == 32) refuse_late_yield_line(place, word);
        if (g != Got::all && n == 0) {
            if (g == Got::text) refuse_no_channel(step, place, word + " is not a number");
            if (taken > 0)
                refuse_no_channel(step, place, "the line holds " + numbers_text(taken) +
                                                   " where data format " + std::to_string(step.format) +
                                                   " expects " + std::to_string(k));
            refuse_no_channel(step, InputPlace{}, "");
        }
        if (g != Got::all) break;
        ++n;
        store(n, buf);
    }
    return n;
}

constexpr int no_bound = 2147483647;

// A live or real time of a data file: 0 stands for unknown, a time below 0 is none that a
// measurement had; the run ends naming the file, where the time stands and the value.
void check_time(float v, const char* what, const InputPlace& place) {
    require_value(at_least(0), v, what, place);
}

// One free-format number in the text after a time keyword of a KLEF header.
float klef_time(const std::string& line, std::size_t after, const std::string& name,
                const char* keyword) {
    float v = 0.0f;
    if (read_list_str(std::string_view(line).substr(after), v) != io_ok)
        data_file_error(name, std::string("no number after ") + keyword);
    check_time(v, keyword[0] == 'L' ? "live time" : "real time", current_input_place());
    return v;
}

// Header of a raw KLEF file, up to and including its separator line (the first line that
// starts with "-"): the numbers after "Ltime" and "RTime" on any of its lines are the live and
// real time. False when the file has no separator line.
bool read_klef_header(TextReader& in, const std::string& name, float& livetime,
                      float& realtime) {
    std::string line;
    while (in.read_record(line, klef_header_width) == io_ok) {
        if (std::size_t p = line.find("Ltime"); p != std::string::npos)
            livetime = klef_time(line, p + 5, name, "Ltime");
        if (std::size_t p = line.find("RTime"); p != std::string::npos)
            realtime = klef_time(line, p + 5, name, "RTime");
        if (!line.empty() && line[0] == '-') return true;
    }
    return false;
}

// The channel count of a raw KLEF file with `lines` lines after its header. A file without a
// separator line, or with too few lines after it to give a channel, gives a spectrum of no
// channels: the run ends naming the file and what it lacks.
int klef_file_channels(bool separator, int lines, const StepState& step) {
    const InputPlace file{std::string(trim(step.name)), 0, ""};
    if (!separator)
        refuse_at(file, "no line starts with \"-\", the separator that ends the header of data "
                        "format 1: no channel was read");
    const int d = klef_channels(lines);
    if (d <= 0)
        refuse_at(file, "the " + std::to_string(lines) +
                            (lines == 1 ? " line after the separator gives" : " lines after the separator give") +
                            " no channel: data format 1 needs 26 lines of ten counts or more for its "
                            "first 512 channels");
    return d;
}

enum class YieldLine { none, yield, data };

// First line of an NRP curve: an optional "yield" line giving the yield added to every point.
// A first line that is a point is read again as data (the file is rewound).
YieldLine read_yield_line(TextReader& in, const std::string& name, float& nrp_yield0) {
    std::string line;
    if (in.read_record(line) != io_ok) return YieldLine::none;
    const std::string low = lower_ascii(line);
    const std::vector<std::string_view> words = blank_separated_words(low);
    if (!words.empty() && words[0].compare(0, 5, "yield") == 0) {
        float v = 0.0f;
        if (words.size() < 2 || read_list_str(words[1], v) != io_ok)
            data_file_error(name, "the yield line holds no number");
        nrp_yield0 = v;
        return YieldLine::yield;
    }
    in.rewind();
    return YieldLine::data;
}

std::uint32_t le32(const unsigned char* b) {
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
}

std::int32_t le32_signed(const unsigned char* b) {
    std::uint32_t u = le32(b);
    return u <= 0x7fffffffu ? std::int32_t(u) : -std::int32_t(~u) - 1;
}

// Ortec binary spectrum: 4-byte little-endian records, the live time in 20 ms ticks in record
// 4, the counts of channel c in record 8 + c.
void read_ortec(const std::string& path, const std::string& name, int n, SpectrumData& out) {
    const std::unique_ptr<std::istream> in = platform::open_for_reading(path);
    if (!in) data_file_error(name, "cannot open the binary spectrum");
    std::istream& f = *in;
    const std::size_t need = std::size_t(8 + n) * 4;
    std::vector<unsigned char> bytes(need);
    f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(need));
    const std::size_t got = std::size_t(f.gcount());
    if (got < 16) data_file_error(name, "binary spectrum without its live-time record");
    out.livetime = float(le32_signed(&bytes[12])) * 0.02f;
    check_time(out.livetime, "live time", InputPlace{name, 0, "record 4"});
    const Column col = column(out, n);
    for (int c = 1; c <= n; ++c) {
        const std::size_t at = std::size_t(28 + 4 * c);
        if (at + 4 > got)
            data_file_error(name, "binary spectrum shorter than its " + std::to_string(n) +
                                      " channels");
        col.put(c, float(le32_signed(&bytes[at])));
    }
}

// The header length h of formats 20 and 24: the first number of the file, a whole number.
void skip_counted_header(TextReader& in, StepState& step) {
    int h = 0;
    int st = in.read_list(h);
    if (st == io_end) throw ReadProblem{ends_note(step, in.record_number())};
    if (st != io_ok)
        refuse_at(current_input_place(),
                  "the first number, the length of the header in lines, is not a whole number "
                  "(data format " + std::to_string(step.format) + ")");
    if (h > 1) skip_lines(in, h - 1, step);
}

void times_from_channels(SpectrumData& out, const std::string& name) {
    if (out.dataorig_capacity >= 2) {
        out.livetime = out.dataorig[0];
        out.realtime = out.dataorig[1];
        check_time(out.livetime, "live time", InputPlace{name, 0, "channel 1"});
        check_time(out.realtime, "real time", InputPlace{name, 0, "channel 2"});
    }
}

void read_klef_raw(TextReader& in, SpectrumData& out, StepState& step) {
    out.data_format = 0;
    const bool separator = read_klef_header(in, step.name, out.livetime, out.realtime);
    CopyReader copy;
    copy.end_line = in.record_number();
    std::string line;
    while (in.read_record(line, label_width + label_copy_width) == io_ok)
        copy.add(line, current_input_place());
    const int lines = int(copy.lines.size());
    const int d = klef_file_channels(separator, lines, step);
    out.data_format = d;
    step.channels = d;
    // A file whose line count does not match its rounded channel count is cut at that count.
    const Column col = column(out, d, step);
    if (lines >= 2) read_block(copy, col, 1, lines - 1, 10, step);
    const int done = 10 * std::max(lines - 1, 0);
    read_block(copy, col, done + 1, 1, std::max(d - done, 0), step);
}

void read_klef_normalised(TextReader& in, SpectrumData& out, StepState& step) {
    skip_lines(in, 2, step);
    skip_to_separator(in, step);
    CopyReader copy;
    copy_labelled_lines(in, copy, 52);
    const Column col = column(out, 512, step);
    read_block(copy, col, 1, 51, 10, step);
    read_block(copy, col, 511, 1, 2, step);
    times_from_channels(out, step.name);
}

void read_klef_calder(TextReader& in, SpectrumData& out, StepState& step) {
    CopyReader copy;
    std::string line;
    for (;;) {
        if (in.read_record(line, klef_header_width) != io_ok)
            throw ReadProblem{"Data file " + std::string(trim(step.name)) +
                              " has no line that starts with \"Ltime\": no channels were read"};
        if (line.compare(0, 5, "Ltime") == 0) break;
    }
    const InputPlace ltime_line = current_input_place();
    copy.lines.push_back(substr_f(line, 6, klef_header_width));
    copy.places.push_back(ltime_line);
    skip_to_separator(in, step);
    copy_labelled_lines(in, copy, 103);
    float lt = 0.0f;
    read_block(copy, Column{&lt, 1}, 1, 1, 1, step, ReadWhat::live_time);
    out.livetime = lt;
    check_time(lt, "live time", ltime_line);
    const Column col = column(out, 1024, step);
    read_block(copy, col, 1, 102, 10, step);
    read_block(copy, col, 1021, 1, 4, step);
}

void read_pnl(TextReader& in, SpectrumData& out, StepState& step) {
    std::string line;
    if (in.read_record(line) != io_ok) throw ReadProblem{ends_note(step, 0)};
    const InputPlace first_line = current_input_place();
    std::string field = substr_f(line, 38, 43);
    int lt = 0;
    if (len_trim(field) > 0 && read_list_str(field, lt) != io_ok)
        refuse_at(first_line, "columns 38 to 43 (" + std::string(trim(field)) +
                                  ") hold no whole number, the live time of data format 16");
    out.livetime = float(lt);
    check_time(out.livetime, "live time", first_line);
    skip_lines(in, 4, step);
    FileLines lines{in};
    read_keep_last(lines, column(out, 1024, step), 1024, 2, step);
}

// Curves of points (NRP yield curves, SIMS depth profiles): reads of two numbers until the
// end of the file or text where a number is expected, the first into e0_nrp, the second into
// dataorig.
void read_curve(TextReader& in, SpectrumData& out, StepState& step) {
    const int limit = std::min(std::max(out.dataorig_capacity, 0), std::max(out.e0_nrp_capacity, 0));
    float emax = no_curve_maximum;
    out.data_format = read_points(in, 2, limit, step, ReadWhat::point, [&](int n, const float* v) {
        out.e0_nrp[std::size_t(n - 1) * std::size_t(out.e0_nrp_stride)] = v[0];
        out.dataorig[n - 1] = v[1];
        emax = std::max(emax, v[0]);
    });
    out.emaxnrp = emax;
    if (out.data_format == 0)
        throw ReadProblem{"Data file " + std::string(trim(step.name)) + " holds no point"};
}

// The formats of a fixed channel count that read their counts from text lines up to their
// last channel: a line of counts after it is a line the format never reads.
bool reads_fixed_text_lines(int fmt) {
    switch (fmt) {
    case 0: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 13:
    case 16: case 18: case 19: case 20: case 21: case 24: case 25: case 29: case 30: case 31:
    case 36:
        return true;
    default: return false;
    }
}

// After the last channel of a fixed format: lines that hold counts (text and blank lines
// aside) were not read, and every channel before them may have moved (a line doubled or
// split), so the file is said to hold more than its format reads.
void check_unread_counts(TextReader& in, const StepState& step) {
    const long last = in.record_number();
    long first_unread = 0, last_unread = 0, unread = 0;
    std::string text;
    while (in.read_record(text) == io_ok) {
        if (!starts_with_number(text)) continue;
        if (first_unread == 0) first_unread = in.record_number();
        last_unread = in.record_number();
        ++unread;
    }
    if (unread == 0) return;
    const std::string lines = first_unread == last_unread
                                  ? "line " + std::to_string(first_unread) + " was"
                                  : "lines " + std::to_string(first_unread) + " to " +
                                        std::to_string(last_unread) + " were";
    throw ReadProblem{"Data file " + std::string(trim(step.name)) + " holds " +
                      std::to_string(unread) + (unread == 1 ? " line" : " lines") +
                      " of counts after line " + std::to_string(last) +
                      ", where the " + std::to_string(step.channels) +
                      " channels of data format " + std::to_string(step.format) + " end: " +
                      lines + " not read"};
}

void format_step(int fmt, TextReader& in, SpectrumData& out, StepState& step, PixeRead* pixe) {
    const FormatChannels fc = format_channels(fmt);
    if (fc.rule == ChannelRule::fixed) out.data_format = fc.channels;
    step.channels = fc.channels;
    const Column col = column(out, fc.channels, step);
    FileLines lines{in};
    switch (fmt) {
    case 0:
        read_block(lines, col, 1, 512, 1, step);
        times_from_channels(out, step.name);
        break;
    case 1: read_klef_raw(in, out, step); break;
    case 2: read_klef_normalised(in, out, step); break;
    case 3:
        skip_lines(in, 13, step);
        read_block(lines, col, 1, 512, 1, step);
        break;
    case 4:
        read_block(lines, col, 1, 128, 8, step);
        times_from_channels(out, step.name);
        break;
    case 5: read_keep_last(lines, col, 512, 2, step); break;
    case 6: read_block(lines, col, 1, 1024, 1, step); break;
    case 7: read_block(lines, col, 1, 256, 4, step); break;
    case 8:
        skip_lines(in, 13, step);
        read_block(lines, col, 1, 1024, 1, step);
        break;
    case 9:
    case 13:
        skip_lines(in, 13, step);
        read_keep_last(lines, col, 256, 2, step);
        break;
    case 10: read_block(lines, col, 1, 64, 4, step); break;
    case 11: read_keep_last(lines, col, 2048, 2, step); break;
    case 12: {
        const Column c12 = column(out, format12_max_channels, step);
        out.data_format = read_points(in, 2, c12.limit, step, ReadWhat::last_counts,
                                      [&](int n, const float* v) { c12.put(n, v[1]); });
        break;
    }
    case 14:
    case 15:
    case 22:
    case 23: read_ortec(in.path(), step.name, fc.channels, out); break;
    case 16: read_pnl(in, out, step); break;
    case 17: screen("Format 17 - PNL binary - not implemented"); break;
    case 18:
        read_block(lines, Column{out.dataorig, 0}, 1, 512, 1, step, ReadWhat::header);
        read_keep_last(lines, col, 512, 2, step);
        break;
    case 19: read_keep_last(lines, col, 1024, 2, step); break;
    case 20:
        skip_counted_header(in, step);
        read_keep_last(lines, col, 128, 3, step);
        break;
    case 21:
        skip_lines(in, 10, step);
        read_block(lines, col, 1, 102, 10, step);
        read_block(lines, col, 1021, 1, 2, step);
        break;
    case 24:
        skip_counted_header(in, step);
        read_keep_last(lines, col, 512, 3, step);
        break;
    case 25: read_block(lines, col, 1, 512, 4, step); break;
    case 26:
        if (pixe) read_axil(in, *pixe);
        break;
    case 27: read_klef_calder(in, out, step); break;
    case 28:
        if (pixe) read_gupix(in, *pixe);
        break;
    case 29: read_block(lines, col, 1, 64, 16, step); break;
    case 30: read_block(lines, col, 1, 256, 1, step); break;
    case 31: read_block(lines, col, 1, 32768, 1, step); break;
    case 32: {
        out.flag_nrp = true;
        out.nrp_yield0 = 0.0f;
        out.data_format = 0;
        out.flag_nrp_yield0 = read_yield_line(in, step.name, out.nrp_yield0) == YieldLine::yield;
        read_curve(in, out, step);
        break;
    }
    case 33:
    case 34:
        out.flag_sims = true;
        out.flag_sims_log = fmt == 33;
        out.data_format = 0;
        read_curve(in, out, step);
        break;
    case 35: {
        const Column c35 = column(out, out.dataorig_capacity, step);
        out.data_format = read_points(in, 1, c35.limit, step, ReadWhat::counts,
                                      [&](int n, const float* v) { c35.put(n, v[0]); });
        break;
    }
    case 36:
        skip_lines(in, 3, step);
        read_block(lines, col, 1, 51, 10, step);
        read_block(lines, col, 511, 1, 2, step);
        break;
    default:
        throw ReadProblem{"Data format " + std::to_string(fmt) + " is no data format: data file " +
                          std::string(trim(step.name)) + " was not read"};
    }
    if (reads_fixed_text_lines(fmt)) check_unread_counts(in, step);
}

}  // namespace

FormatChannels format_channels(int spectrum_format) {
    switch (spectrum_format) {
    case 20: return {ChannelRule::fixed, 128};
    case 9:
    case 10:
    case 13:
    case 30: return {ChannelRule::fixed, 256};
    case 0:
    case 2:
    case 3:
    case 5:
    case 14:
    case 18:
    case 24:
    case 36: return {ChannelRule::fixed, 512};
    case 4:
    case 6:
    case 7:
    case 8:
    case 15:
    case 16:
    case 19:
    case 21:
    case 27:
    case 29: return {ChannelRule::fixed, 1024};
    case 11:
    case 22:
    case 23:
    case 25: return {ChannelRule::fixed, 2048};
    case 31: return {ChannelRule::fixed, 32768};
    case 12: return {ChannelRule::counted, format12_max_channels};
    case 1:
    case 32:
    case 33:
    case 34:
    case 35: return {ChannelRule::counted, 0};
    case 26:
    case 28: return {ChannelRule::pixe_result, 0};
    case 17: return {ChannelRule::not_read, 0};
    default: return {ChannelRule::unknown, 0};
    }
}

TimeSource format_time_source(int spectrum_format) {
    switch (spectrum_format) {
    case 0:
    case 2:
    case 4: return TimeSource::channels;
    case 1: return TimeSource::header_both;
    case 14:
    case 15:
    case 16:
    case 22:
    case 23:
    case 27: return TimeSource::header_live;
    default: return TimeSource::none;
    }
}

const char* time_source_text(int spectrum_format) {
    switch (spectrum_format) {
    case 0:
    case 2:
    case 4: return "channels 1 and 2 of";
    case 1: return "\"Ltime\" and \"RTime\" of";
    case 14:
    case 15:
    case 22:
    case 23: return "record 4 of";
    case 16: return "columns 38 to 43 of line 1 of";
    case 27: return "the \"Ltime\" line of";
    default: return "";
    }
}

TimesVerdict check_live_real(float livetime, float realtime) {
    if (livetime == 0.0f || (livetime > realtime && realtime > 0.0f)) return TimesVerdict::live_real_problem;
    if (livetime > 0.0f && realtime > 0.0f && livetime / realtime < 0.25f) return TimesVerdict::dead_time;
    return TimesVerdict::kept;
}

int klef_channels(int data_lines) {
    // Single precision, as the acquisition program's files were dimensioned.
    const float blocks = float(10 * data_lines) * 0.001953125f;
    return 512 * int(std::lround(blocks));
}

void open_data_file(TextReader& in, const std::string& path, std::string_view named_at) {
    if (!in.open(platform::native_path(std::string(trim(path)))))
        stop_run(" Cannot open data file " + std::string(trim(path)) + std::string(named_at));
}

void read_format_step(int spectrum_format, TextReader& in, const std::string& data_file,
                      SpectrumData& out, PixeRead* pixe) {
    out.read_problem = false;
    out.read_note.clear();
    StepState step{data_file, spectrum_format};
    step.note_unread = true;
    try {
        format_step(spectrum_format, in, out, step, pixe);
    } catch (const ReadProblem& p) {
        out.read_problem = true;
        out.read_note = p.note;
        screen_and_log(" WARNING: Problem with data file " + fixed(data_file, 30) + " CHECK IT");
        screen_and_log(" " + p.note);
    }
}

DataFileCount count_data_file(int spectrum_format, TextReader& in, const std::string& data_file) {
    DataFileCount r;
    StepState step{data_file, spectrum_format};
    auto none = [](int, const float*) {};
    switch (spectrum_format) {
    case 1:
    {
        const bool separator = read_klef_header(in, data_file, r.livetime, r.realtime);
        int lines = 0;
        while (in.skip_record() == io_ok) ++lines;
        r.channels = klef_file_channels(separator, lines, step);
        break;
    }
    case 12:
        r.channels = read_points(in, 2, format12_max_channels, step, ReadWhat::last_counts, none);
        break;
    case 32:
    {
        // An empty file gives no point, which the count of the points below refuses.
        r.flag_nrp_yield0 = read_yield_line(in, data_file, r.nrp_yield0) == YieldLine::yield;
        r.channels = read_points(in, 2, no_bound, step, ReadWhat::point, none);
        break;
    }
    case 33:
    case 34: r.channels = read_points(in, 2, no_bound, step, ReadWhat::point, none); break;
    case 35: r.channels = read_points(in, 1, no_bound, step, ReadWhat::counts, none); break;
    default: break;
    }
    return r;
}

}  // namespace vyk
