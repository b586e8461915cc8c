#include "qex/writer.hpp"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/output_file.hpp"
#include "qex/qex_state.hpp"
#include "qex/usersnotes_places.hpp"
#include "util/messages.hpp"
#include "util/ftext.hpp"

namespace vyk {

namespace qexw {

namespace {

std::string text_buffer;
// The tag being written, for the refusal of a value that is not finite.
std::string writing_tag;

void indent(int level) { text_buffer.append(static_cast<std::size_t>(level > 0 ? level : 0), ' '); }

bool set_real(float x) { return x != 0.0f || std::isnan(x); }

void set_writing(std::string_view name) { writing_tag.assign(name); }

}  // namespace

std::string& out() { return text_buffer; }

std::string escaped(std::string_view text, Escape where) {
    std::string s;
    s.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '&': s += "&amp;"; break;
            case '<': s += "&lt;"; break;
            case '>': s += "&gt;"; break;
            case '"': s += "&quot;"; break;
            // A line end would end the tag's line; the readers refuse a raw DEL as binary.
            case '\n': s += "&#10;"; break;
            case '\r': s += "&#13;"; break;
            case '\x7f': s += "&#127;"; break;
            // A tab in an attribute is read as a blank, one in a word as a separator, a blank
            // in a word as one too.
            case '\t': s += where == Escape::text ? "\t" : "&#9;"; break;
            case ' ': s += where == Escape::word ? "&#32;" : " "; break;
            // "?xml" anywhere on a line makes it a declaration.
            case '?': s += text.substr(i + 1).starts_with("xml") ? "&#63;" : "?"; break;
            default:
                if (u < 0x20)
                    qex_refuse("WRITE_FILE_QEX: tag " + writing_tag + " holds the control character U+00" +
                               "0123456789ABCDEF"[u >> 4] + "0123456789ABCDEF"[u & 15] +
                               ", which no XML text can hold");
                s += c;
        }
    }
    return s;
}

std::string real_field(float x) {
    // No reader of the format takes such a field back: the file is not written.
    if (!std::isfinite(x))
        qex_refuse("WRITE_FILE_QEX: tag " + writing_tag + " holds a value that is not finite (" +
                   (std::isnan(x) ? "NaN" : "infinite") + "), which the format cannot hold");
    // The shortest text that reads back as the same single-precision value (at most 9
    // significant digits): 2000.0625 stays 2000.0625, a count 16777215 stays whole.
    char buf[48];
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    std::string field(buf, r.ptr);
    if (x != 0.0f && std::fabs(x) < FLT_MIN)
        qex_refuse("WRITE_FILE_QEX: tag " + writing_tag + " holds the value " + field +
                   ", below the smallest normal single-precision number, which the format's readers refuse");
    return field;
}

std::string integer_field(std::int64_t n) {
    // The width is the number of digits, one more when the magnitude is no power of ten, one
    // more for a minus sign.
    const std::uint64_t m = n < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(n)
                                  : static_cast<std::uint64_t>(n);
    std::string digits = std::to_string(m);
    bool power_of_ten = digits[0] == '1';
    for (std::size_t k = 1; k < digits.size() && power_of_ten; ++k) power_of_ten = digits[k] == '0';
    std::string s = n < 0 ? "-" + digits : digits;
    if (!power_of_ten) s.insert(s.begin(), ' ');
    return s;
}

namespace {

// The groups being written, by level, and the users and notes of the tree by the key of the
// group that holds them; the keys of the groups that hold a user or note with text, in
// themselves or below.
QexGroupKeys writer_keys;
std::unordered_map<std::string, const qex_usersnotes*> writer_usersnotes;
std::unordered_set<std::string> keys_with_text;

// True when the first count texts hold one that is more than white space (blanks, tabs, line
// ends: what XML takes as a blank text), or when count passes the list (whose check then
// refuses it).
bool any_text(std::int32_t count, const QexList<QexText<100>>& texts) {
    if (count > texts.extent()) return true;
    for (long i = 1; i <= count; ++i)
        if (texts(i).str().find_first_not_of(" \t\n\r") != std::string::npos) return true;
    return false;
}

// A list of users or of notes, as its group: not written when every text of it is blank or
// white space (the data tags write no blank text), so that the group read back is the group
// written and no group is written that an XML reader takes as empty.
void text_group(int level, const char* group, const char* entry, std::int32_t count,
                const QexList<QexText<100>>& texts, const std::string& path) {
    if (count <= 0) return;
    check_count(count, texts.extent(), path);
    if (!any_text(count, texts)) return;
    open_tag(level, group);
    for (long i = 1; i <= count; ++i) data_tag(level + 1, entry, texts(i).str());
    close_tag(level, group);
}

}  // namespace

void start_groups() {
    writer_keys.start();
    writer_usersnotes.clear();
    keys_with_text.clear();
    for_each_usersnotes_qex([](const std::string& key, qex_usersnotes& un) {
        if (un.users.count <= 0 && un.notes.count <= 0) return;
        writer_usersnotes[key] = &un;
        if (!any_text(un.users.count, un.users.user) && !any_text(un.notes.count, un.notes.note)) return;
        for (std::size_t at = key.find('%'); at != std::string::npos; at = key.find('%', at + 1))
            keys_with_text.insert(key.substr(0, at));
        keys_with_text.insert(key);
    });
}

void end_groups() {
    writer_usersnotes.clear();
    keys_with_text.clear();
}

bool notes_within(int level, std::string_view name) {
    if (keys_with_text.empty()) return false;
    const std::string key = writer_keys.peek(level, name);
    return !key.empty() && keys_with_text.contains(key);
}

void users_and_notes(int level, const qex_usersnotes& un, const std::string& path) {
    text_group(level, "users", "user", un.users.count, un.users.user, path + "%users%user");
    text_group(level, "notes", "note", un.notes.count, un.notes.note, path + "%notes%note");
}

void open_tag(int level, std::string_view name) {
    set_writing(name);
    indent(level);
    text_buffer += '<';
    text_buffer += name;
    text_buffer += ">\n";
    if (writer_usersnotes.empty()) return;
    writer_keys.open(level, name);
    const std::string& key = writer_keys.key(level);
    if (key.empty()) return;
    const auto it = writer_usersnotes.find(key);
    if (it != writer_usersnotes.end()) users_and_notes(level + 1, *it->second, key + "%usersnotes");
}

void close_tag(int level, std::string_view name) {
    indent(level);
    text_buffer += "</";
    text_buffer += name;
    text_buffer += ">\n";
}

void close_group(int level, std::string_view name) {
    // The group's own opening line, if nothing was written after it.
    std::string opening(static_cast<std::size_t>(level > 0 ? level : 0), ' ');
    opening += '<';
    opening += name;
    opening += ">\n";
    if (text_buffer.ends_with(opening)) {
        text_buffer.resize(text_buffer.size() - opening.size());
        return;
    }
    close_tag(level, name);
}

// One tag line: L blanks, <name attributes>content</name>.
void tag_line(int level, std::string_view name, std::string_view attributes, std::string_view content) {
    indent(level);
    text_buffer += '<';
    text_buffer += name;
    text_buffer += attributes;
    text_buffer += '>';
    text_buffer += content;
    text_buffer += "</";
    text_buffer += name;
    text_buffer += ">\n";
}

void data_tag(int level, std::string_view name, std::string_view text) {
    set_writing(name);
    text = trim(text);
    if (!text.empty()) tag_line(level, name, "", escaped(text));
}

void text_quantity_tag(int level, std::string_view name, std::string_view text, std::string_view units,
                       std::string_view default_units) {
    set_writing(name);
    text = trim(text);
    if (text.empty()) return;
    units = trim(units);
    tag_line(level, name, " units=\"" + escaped(units.empty() ? default_units : units, Escape::attribute) + "\"",
             escaped(text));
}

void integer_tag(int level, std::string_view name, std::int64_t n) {
    if (n != 0) tag_line(level, name, "", integer_field(n));
}

void quantity_tag(int level, std::string_view name, const qex_realquantity_or_spread& q, bool force) {
    set_writing(name);
    // A quantity read from a file has its units: it is written back even when its value is 0.
    if (!force && !set_real(q.value) && q.units.blank()) return;
    std::string a;
    auto attribute = [&a](std::string_view attr, const std::string& value) {
        a += ' ';
        a += attr;
        a += "=\"";
        a += value;
        a += '"';
    };
    if (!q.units.blank()) attribute("units", escaped(trim(q.units.str()), Escape::attribute));
    if (!q.mode.blank()) attribute("mode", escaped(trim(q.mode.str()), Escape::attribute));
    if (!q.quantity.blank()) attribute("quantity", escaped(trim(q.quantity.str()), Escape::attribute));
    if (set_real(q.uncertainty)) attribute("uncertainty", real_field(q.uncertainty));
    if (set_real(q.uncertaintyA)) attribute("uncertaintyA", real_field(q.uncertaintyA));
    if (set_real(q.uncertaintyB)) attribute("uncertaintyB", real_field(q.uncertaintyB));
    if (set_real(q.uncertaintyplus)) attribute("uncertaintyplus", real_field(q.uncertaintyplus));
    if (set_real(q.uncertaintyminus)) attribute("uncertaintyminus", real_field(q.uncertaintyminus));
    tag_line(level, name, a, real_field(q.value));
}

void real_tag(int level, std::string_view name, float x, bool force) {
    set_writing(name);
    if (force || set_real(x)) tag_line(level, name, "", real_field(x));
}

void number_array(const float* values, long n) {
    for (long k = 0; k < n; ++k) {
        text_buffer += real_field(values[k]);
        text_buffer += (k % 8 == 7 || k == n - 1) ? '\n' : ' ';
    }
}

void word_array(const QexText<20>* words, long n) {
    for (long k = 0; k < n; ++k) {
        text_buffer += escaped(trim(words[k].str()), Escape::word);
        text_buffer += (k % 8 == 7 || k == n - 1) ? '\n' : ' ';
    }
}

void check_count(long n, long extent, const std::string& path) {
    if (n > extent)
        qex_refuse("stored count " + std::to_string(n) + " of " + path + " is larger than its list of " +
                   std::to_string(extent) + " entries");
}

}  // namespace qexw

namespace {

// The namespaces that the root declares.
constexpr const char* xsi_namespace = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* format_namespace = "urn:qex:v1";
constexpr const char* program_namespace = "urn:vyk:v1";

// The file is replaced whole through the output primitive: a file that cannot be written, or
// one the program reads, leaves the old file as it was and is refused with its reason.
void write_whole_file(const std::string& name) {
    std::string& text = qexw::out();
    platform::OutputFile f;
    bool opened = false;
    try {
        opened = f.open(name, platform::OutputMode::replace);
    } catch (const RunStop& refused) {
        qex_refuse("file " + name + " is not written:" + std::string(refused.what()));
    }
    if (!opened) qex_refuse("file " + name + " could not be opened for writing: " + std::strerror(errno));
    if (!f.write(text) || !f.commit()) {
        const int err = errno;
        f.abandon();
        qex_refuse("file " + name + " could not be written: " + std::strerror(err));
    }
}

}  // namespace

void WRITE_FILE_QEX(std::int32_t unit, std::string_view filename) noexcept {
    (void)unit;
    qex_guarded("WRITE_FILE_QEX", [&] {
        begin_qex_call();
        const std::string name(trim(filename));
        if (name.empty()) qex_refuse("WRITE_FILE_QEX: no file name given");
        if (!QEXCOM.qex_no_tree.empty())
            qex_refuse("WRITE_FILE_QEX: " + QEXCOM.qex_no_tree + ", so no sample tree is there to write to file " + name);
        std::string& text = qexw::out();
        text.clear();
        qexw::start_groups();
        text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        text += std::string("<qex xmlns:xsi=\"") + xsi_namespace + "\" xmlns=\"" + format_namespace +
                "\" xmlns:qex=\"" + format_namespace + "\" xmlns:vyk=\"" + program_namespace +
                "\" xsi:schemaLocation=\"" + format_namespace + " qexv1.xsd " + program_namespace + " vykv1.xsd\">\n";
        write_header_and_structure_qex();
        const qex_spectra& spectra = QEXCOM.SAMPLE.spectra;
        if (spectra.count > 0 || qexw::notes_within(2, "spectra")) {
            qexw::check_count(spectra.count, spectra.spectrum.extent(), "sample%spectra%spectrum");
            qexw::open_tag(2, "spectra");
            for (long i = 1; i <= spectra.count; ++i) {
                const qex_spectrum& s = spectra.spectrum(i);
                qexw::open_tag(3, "spectrum");
                write_spectrum_head_qex(i, s);
                write_detection_qex(i, s);
                write_calibrations_qex(i, s);
                write_reactions_and_data_qex(i, s);
                write_process_qex(i, s);
                qexw::close_tag(3, "spectrum");
            }
            qexw::close_tag(2, "spectra");
        }
        qexw::close_tag(1, "sample");
        text += "</qex>\n";
        qexw::end_groups();
        write_whole_file(name);
        std::string().swap(text);
        QEXCOM.QEX_OK = true;
    });
    qexw::end_groups();
    std::string().swap(qexw::out());
}

}  // namespace vyk
