#include "measured/data_formats.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <vector>

#include "platform/platform.hpp"
#include "measured/pixe_result_files.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"
#include "util/value_domain.hpp"

namespace vyk {
namespace {

// A read of the format step met the end of the file or text where a number was expected:
// the step ends with the warning and keeps what it read.
struct ReadProblem {};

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

// The channels that may be stored: 1 to limit, never past the view.
struct Column {
    float* p;
    int limit;
    void put(int c, float v) const {
        if (c >= 1 && c <= limit) p[c - 1] = v;
    }
};

Column column(SpectrumData& out, int channels) {
    return Column{out.dataorig, std::clamp(channels, 0, std::max(out.dataorig_capacity, 0))};
}

// The label-copy lines of one file, read with the same rules as a file.
struct CopyReader {
    std::vector<std::string> lines;
    std::size_t pos = 0;
};

// One read of k numbers into buf: from the start of the next line, over further lines while
// fewer than k numbers were found, skipping the rest of the line of the k-th number. A read
// of no numbers takes one line.
int read_values(TextReader& in, float* buf, int k) {
    if (k <= 0) return in.skip_record();
    return in.read_list_items({list_array(buf, std::size_t(k))});
}

int read_values(CopyReader& in, float* buf, int k) {
    if (in.pos >= in.lines.size()) return io_end;
    if (k <= 0) {
        ++in.pos;
        return io_ok;
    }
    // The end of a line separates values as a blank does: join lines until the read is full.
    std::string joined;
    for (std::size_t j = in.pos; j < in.lines.size(); ++j) {
        if (j > in.pos) joined += ' ';
        joined += in.lines[j];
        int st = read_list_str_items(joined, {list_array(buf, std::size_t(k))});
        if (st != io_end) {
            in.pos = j + 1;
            return st;
        }
    }
    in.pos = in.lines.size();
    return io_end;
}

// n reads of k numbers filling channels first, first + 1, ... in order. A failed read keeps
// the values it took before the failure.
template <class Source>
void read_block(Source& in, const Column& col, int first, int n, int k) {
    std::vector<float> buf(std::size_t(std::max(k, 1)));
    for (int i = 0; i < n; ++i) {
        std::fill(buf.begin(), buf.end(), 0.0f);
        int st = read_values(in, buf.data(), k);
        for (int j = 0; j < k; ++j) col.put(first + i * k + j, buf[std::size_t(j)]);
        if (st != io_ok) throw ReadProblem{};
    }
}

// n reads of k numbers, read i storing only its last number into channel i.
template <class Source>
void read_keep_last(Source& in, const Column& col, int n, int k) {
    std::vector<float> buf(static_cast<std::size_t>(k));
    for (int i = 1; i <= n; ++i) {
        if (read_values(in, buf.data(), k) != io_ok) throw ReadProblem{};
        col.put(i, buf[std::size_t(k - 1)]);
    }
}

void skip_lines(TextReader& in, int n) {
    for (int i = 0; i < n; ++i)
        if (in.skip_record() != io_ok) throw ReadProblem{};
}

// Skips lines up to and including the first whose first character is "-".
void skip_to_separator(TextReader& in) {
    std::string line;
    for (;;) {
        if (in.read_record(line) != io_ok) throw ReadProblem{};
        if (!line.empty() && line[0] == '-') return;
    }
}

void copy_labelled_lines(TextReader& in, CopyReader& copy, int n) {
    std::string line;
    for (int i = 0; i < n; ++i) {
        if (in.read_record(line, label_width + label_copy_width) != io_ok) throw ReadProblem{};
        copy.lines.push_back(label_copy(line));
    }
}

// Reads of k numbers until the end of the file, a failed read or max_reads reads; store(i,
// buf) receives read i. Returns the number of reads that succeeded.
template <class Store>
int read_points(TextReader& in, int k, int max_reads, Store store) {
    float buf[2] = {0.0f, 0.0f};
    int n = 0;
    while (n < max_reads) {
        if (read_values(in, buf, k) != io_ok) break;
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
    std::ifstream f(path, std::ios::binary);
    if (!f) data_file_error(name, "cannot open the binary spectrum");
    platform::note_file_read(path);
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

// The header length h of formats 20 and 24: the first number of the file, an integer.
void skip_counted_header(TextReader& in, const std::string& name) {
    int h = 0;
    int st = in.read_list(h);
    if (st == io_end) throw ReadProblem{};
    if (st != io_ok) data_file_error(name, "the header length is not an integer");
    if (h > 1) skip_lines(in, h - 1);
}

void times_from_channels(SpectrumData& out, const std::string& name) {
    if (out.dataorig_capacity >= 2) {
        out.livetime = out.dataorig[0];
        out.realtime = out.dataorig[1];
        check_time(out.livetime, "live time", InputPlace{name, 0, "channel 1"});
        check_time(out.realtime, "real time", InputPlace{name, 0, "channel 2"});
    }
}

void read_klef_raw(TextReader& in, const std::string& name, SpectrumData& out) {
    out.data_format = 0;
    if (!read_klef_header(in, name, out.livetime, out.realtime)) throw ReadProblem{};
    CopyReader copy;
    std::string line;
    while (in.read_record(line, label_width + label_copy_width) == io_ok)
        copy.lines.push_back(label_copy(line));
    const int lines = int(copy.lines.size());
    const int d = klef_channels(lines);
    out.data_format = d;
    // A file whose line count does not match its rounded channel count is cut at that count.
    const Column col = column(out, d);
    if (lines >= 2) read_block(copy, col, 1, lines - 1, 10);
    const int done = 10 * std::max(lines - 1, 0);
    read_block(copy, col, done + 1, 1, std::max(d - done, 0));
}

void read_klef_normalised(TextReader& in, const std::string& name, SpectrumData& out) {
    skip_lines(in, 2);
    skip_to_separator(in);
    CopyReader copy;
    copy_labelled_lines(in, copy, 52);
    const Column col = column(out, 512);
    read_block(copy, col, 1, 51, 10);
    read_block(copy, col, 511, 1, 2);
    times_from_channels(out, name);
}

void read_klef_calder(TextReader& in, SpectrumData& out) {
    CopyReader copy;
    std::string line;
    for (;;) {
        if (in.read_record(line, klef_header_width) != io_ok) throw ReadProblem{};
        if (line.compare(0, 5, "Ltime") == 0) break;
    }
    const InputPlace ltime_line = current_input_place();
    copy.lines.push_back(substr_f(line, 6, klef_header_width));
    skip_to_separator(in);
    copy_labelled_lines(in, copy, 103);
    float lt = 0.0f;
    if (read_values(copy, &lt, 1) != io_ok) throw ReadProblem{};
    out.livetime = lt;
    check_time(lt, "live time", ltime_line);
    const Column col = column(out, 1024);
    read_block(copy, col, 1, 102, 10);
    read_block(copy, col, 1021, 1, 4);
}

void read_pnl(TextReader& in, SpectrumData& out) {
    std::string line;
    if (in.read_record(line) != io_ok) throw ReadProblem{};
    const InputPlace first_line = current_input_place();
    std::string field = substr_f(line, 38, 43);
    int lt = 0;
    if (len_trim(field) > 0 && read_list_str(field, lt) != io_ok) throw ReadProblem{};
    out.livetime = float(lt);
    check_time(out.livetime, "live time", first_line);
    skip_lines(in, 4);
    read_keep_last(in, column(out, 1024), 1024, 2);
}

// Curves of points (NRP yield curves, SIMS depth profiles): reads of two numbers until the
// end of the file or a failed read, the first into e0_nrp, the second into dataorig.
void read_curve(TextReader& in, SpectrumData& out) {
    const int limit = std::min(std::max(out.dataorig_capacity, 0), std::max(out.e0_nrp_capacity, 0));
    float emax = no_curve_maximum;
    out.data_format = read_points(in, 2, limit, [&](int n, const float* v) {
        out.e0_nrp[std::size_t(n - 1) * std::size_t(out.e0_nrp_stride)] = v[0];
        out.dataorig[n - 1] = v[1];
        emax = std::max(emax, v[0]);
    });
    out.emaxnrp = emax;
    if (out.data_format == 0) throw ReadProblem{};
}

void format_step(int fmt, TextReader& in, const std::string& name, SpectrumData& out,
                 PixeRead* pixe) {
    const FormatChannels fc = format_channels(fmt);
    if (fc.rule == ChannelRule::fixed) out.data_format = fc.channels;
    const Column col = column(out, fc.channels);
    switch (fmt) {
    case 0:
        read_block(in, col, 1, 512, 1);
        times_from_channels(out, name);
        break;
    case 1: read_klef_raw(in, name, out); break;
    case 2: read_klef_normalised(in, name, out); break;
    case 3:
        skip_lines(in, 13);
        read_block(in, col, 1, 512, 1);
        break;
    case 4:
        read_block(in, col, 1, 128, 8);
        times_from_channels(out, name);
        break;
    case 5: read_keep_last(in, col, 512, 2); break;
    case 6: read_block(in, col, 1, 1024, 1); break;
    case 7: read_block(in, col, 1, 256, 4); break;
    case 8:
        skip_lines(in, 13);
        read_block(in, col, 1, 1024, 1);
        break;
    case 9:
    case 13:
        skip_lines(in, 13);
        read_keep_last(in, col, 256, 2);
        break;
    case 10: read_block(in, col, 1, 64, 4); break;
    case 11: read_keep_last(in, col, 2048, 2); break;
    case 12: {
        const Column c12 = column(out, format12_max_channels);
        out.data_format = read_points(in, 2, c12.limit,
                                      [&](int n, const float* v) { c12.put(n, v[1]); });
        break;
    }
    case 14:
    case 15:
    case 22:
    case 23: read_ortec(in.path(), name, fc.channels, out); break;
    case 16: read_pnl(in, out); break;
    case 17: screen("Format 17 - PNL binary - not implemented"); break;
    case 18:
        read_block(in, Column{out.dataorig, 0}, 1, 512, 1);
        read_keep_last(in, col, 512, 2);
        break;
    case 19: read_keep_last(in, col, 1024, 2); break;
    case 20:
        skip_counted_header(in, name);
        read_keep_last(in, col, 128, 3);
        break;
    case 21:
        skip_lines(in, 10);
        read_block(in, col, 1, 102, 10);
        read_block(in, col, 1021, 1, 2);
        break;
    case 24:
        skip_counted_header(in, name);
        read_keep_last(in, col, 512, 3);
        break;
    case 25: read_block(in, col, 1, 512, 4); break;
    case 26:
        if (pixe) read_axil(in, *pixe);
        break;
    case 27: read_klef_calder(in, out); break;
    case 28:
        if (pixe) read_gupix(in, *pixe);
        break;
    case 29: read_block(in, col, 1, 64, 16); break;
    case 30: read_block(in, col, 1, 256, 1); break;
    case 31: read_block(in, col, 1, 32768, 1); break;
    case 32: {
        out.flag_nrp = true;
        out.nrp_yield0 = 0.0f;
        out.data_format = 0;
        out.flag_nrp_yield0 = read_yield_line(in, name, out.nrp_yield0) == YieldLine::yield;
        read_curve(in, out);
        break;
    }
    case 33:
    case 34:
        out.flag_sims = true;
        out.flag_sims_log = fmt == 33;
        out.data_format = 0;
        read_curve(in, out);
        break;
    case 35: {
        const Column c35 = column(out, out.dataorig_capacity);
        out.data_format =
            read_points(in, 1, c35.limit, [&](int n, const float* v) { c35.put(n, v[0]); });
        break;
    }
    case 36:
        skip_lines(in, 3);
        read_block(in, col, 1, 51, 10);
        read_block(in, col, 511, 1, 2);
        break;
    default: throw ReadProblem{};
    }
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

int klef_channels(int data_lines) {
    // Single precision, as the acquisition program's files were dimensioned.
    const float blocks = float(10 * data_lines) * 0.001953125f;
    return 512 * int(std::lround(blocks));
}

void open_data_file(TextReader& in, const std::string& path) {
    if (!in.open(platform::native_path(std::string(trim(path)))))
        stop_run(" Cannot open data file " + std::string(trim(path)));
}

void read_format_step(int spectrum_format, TextReader& in, const std::string& data_file,
                      SpectrumData& out, PixeRead* pixe) {
    out.read_problem = false;
    try {
        format_step(spectrum_format, in, data_file, out, pixe);
    } catch (const ReadProblem&) {
        out.read_problem = true;
        screen_and_log(" WARNING: Problem with data file " + fixed(data_file, 30) + " CHECK IT");
    }
}

DataFileCount count_data_file(int spectrum_format, TextReader& in, const std::string& data_file) {
    DataFileCount r;
    auto none = [](int, const float*) {};
    switch (spectrum_format) {
    case 1:
        if (read_klef_header(in, data_file, r.livetime, r.realtime)) {
            int lines = 0;
            while (in.skip_record() == io_ok) ++lines;
            r.channels = klef_channels(lines);
        }
        break;
    case 12: r.channels = read_points(in, 2, format12_max_channels, none); break;
    case 32:
    {
        const YieldLine first = read_yield_line(in, data_file, r.nrp_yield0);
        if (first == YieldLine::none) break;
        r.flag_nrp_yield0 = first == YieldLine::yield;
        r.channels = read_points(in, 2, no_bound, none);
        break;
    }
    case 33:
    case 34: r.channels = read_points(in, 2, no_bound, none); break;
    case 35: r.channels = read_points(in, 1, no_bound, none); break;
    default: break;
    }
    return r;
}

}  // namespace vyk
