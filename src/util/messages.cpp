#include "util/messages.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/output_file.hpp"
#include "util/farray.hpp"

namespace vyk {
namespace {

std::ostream* screen_os = nullptr;
std::ostream* log_override = nullptr;
std::unique_ptr<platform::OutputFile> log_file;
std::string log_path;
// Lines for the log written while none was open, for the next log opened.
std::vector<std::string> held_log_lines;
// The first failure note_write_failure kept; never destroyed, since a writer released at
// the program's exit may still report to it.
std::string& write_failure = *new std::string;

std::string write_failure_message(std::string_view file, int error) {
    std::string m = " File " + std::string(file) + " could not be written in full";
    if (error != 0) m += " (" + std::string(std::strerror(error)) + ")";
    return m;
}

// The log file has failed: it is dropped (what it still buffers is lost with it) and the run
// ends naming it; the message that ends the run then finds no log to go to.
[[noreturn]] void log_failed(int error) {
    const std::string path = log_path;
    log_file.reset();
    log_path.clear();
    stop_write_failure(path, error);
}

std::ostream& scr() { return screen_os ? *screen_os : std::cout; }

std::ostream* log_os() {
    if (log_override) return log_override;
    return nullptr;
}

// A control character that printable_text shows in its caret form (tabs and line ends stay).
bool caret_control(unsigned char c) { return c == 127 || (c < 32 && c != '\t' && c != '\n'); }

// A character that printable_text may change, or the first byte of one: 0xC2 begins the UTF-8
// form of the C1 controls U+0080 to U+009F, and of other characters (µ, °) that stay as they are.
bool shown_by_caret(char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    return caret_control(c) || c == 0xC2;
}

// Writes the text as printable_text shows it. A text without such characters (nearly every
// line, the progress lines of a calculation among them) is written as it stands, so that
// writing a line allocates nothing.
void write_printable(std::ostream& os, std::string_view text) {
    if (std::none_of(text.begin(), text.end(), shown_by_caret)) os << text;
    else os << printable_text(text);
}

}  // namespace

std::string printable_text(std::string_view text, bool line_ends_too) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const unsigned char c = static_cast<unsigned char>(ch);
        const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            // A C1 control, which a terminal may take as the start of a command.
            shown += "M-^";
            shown += static_cast<char>(next - 0x80 + 64);
            ++i;
        } else if (c == 127) {
            shown += "^?";
        } else if (caret_control(c) || (line_ends_too && ch == '\n')) {
            shown += '^';
            shown += static_cast<char>(c + 64);
        } else {
            shown += ch;
        }
    }
    return shown;
}

void stop_run(std::string message) { throw RunStop(std::move(message), 1); }

void finish_run(std::string message) { throw RunStop(std::move(message), 0); }

std::string value_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buf[40];
    // Whole numbers (counts, format numbers) in full; others in seven significant digits.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", value);
    else
        std::snprintf(buf, sizeof buf, "%.7g", value);
    return buf;
}

void stop_bad_value(std::string_view file, std::string_view what, double value,
                    std::string_view rule) {
    stop_run(" File " + std::string(file) + ": " + std::string(what) + " " + value_text(value) +
             " cannot be used (" + std::string(rule) + ")");
}

void stop_write_failure(std::string_view file, int error) {
    stop_run(write_failure_message(file, error));
}

void note_write_failure(std::string_view file, int error) {
    if (write_failure.empty()) write_failure = write_failure_message(file, error);
}

const std::string& pending_write_failure() { return write_failure; }

void clear_write_failure() { write_failure.clear(); }

void screen(std::string_view line) {
    write_printable(scr(), line);
    scr() << '\n';
    scr().flush();
}

void screen_own_line(std::string_view line) {
    scr() << line << '\n';
    scr().flush();
}

void screen_open(std::string_view text) {
    write_printable(scr(), text);
    scr().flush();
}

namespace {

// Writes text whole to fd when fd takes it at once; false otherwise (never waits).
bool write_at_once(int fd, const std::string& text) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 0) != 1 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) || !(p.revents & POLLOUT))
        return false;
    // A line shorter than a pipe's atomic size goes whole into a pipe that has room.
    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Whether the two descriptors write to one file (one terminal, one pipe, one file).
bool same_stream(int a, int b) {
    struct stat sa {}, sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

void screen_without_waiting(std::string_view line) {
    if (screen_os) {
        screen(line);
        return;
    }
    std::cout.flush();
    std::string text = printable_text(line);
    text += '\n';
    const bool on_screen = write_at_once(STDOUT_FILENO, text);
    if (!on_screen || !same_stream(STDOUT_FILENO, STDERR_FILENO)) write_at_once(STDERR_FILENO, text);
}

void screen_and_log(std::string_view line) {
    screen(line);
    log_line(line);
}

void screen_and_log_held(std::string_view line) {
    screen(line);
    if (log_is_open()) log_line(line);
    else held_log_lines.emplace_back(line);
}

void log_line(std::string_view line) {
    if (log_override) {
        write_printable(*log_override, line);
        *log_override << '\n';
        log_override->flush();
        return;
    }
    if (!log_file) return;
    std::string caret_form;
    if (std::any_of(line.begin(), line.end(), shown_by_caret)) line = caret_form = printable_text(line);
    if (!log_file->write(line) || !log_file->write("\n") || !log_file->flush()) log_failed(errno);
}

void open_log(const std::string& path) {
    close_log();
    // Started as a new file under its name: another name of an old log keeps its content.
    auto log = std::make_unique<platform::OutputFile>();
    if (!log->open(path, platform::OutputMode::grow)) stop_run(" Cannot open log file " + path);
    log_file = std::move(log);
    log_path = path;
    std::vector<std::string> held;
    held.swap(held_log_lines);
    for (const std::string& line : held) log_line(line);
}

void close_log() {
    if (!log_file) return;
    if (!log_file->commit()) log_failed(errno);
    log_file.reset();
    log_path.clear();
}

bool log_is_open() { return log_os() != nullptr || log_file != nullptr; }

void set_screen_stream(std::ostream* os) { screen_os = os; }
void set_log_stream(std::ostream* os) { log_override = os; }

void array_index_failure(std::string_view name, int dim, long index, long lo, long hi) {
    std::ostringstream m;
    m << "Index " << index << " of dimension " << dim << " of array " << name << " is outside "
      << lo << ".." << hi;
    throw ArrayIndexError(m.str());
}

void array_unallocated_failure(std::string_view name) {
    throw ArrayIndexError("Array " + std::string(name.empty() ? "(unnamed)" : name) +
                          " is used before it is allocated");
}

}  // namespace vyk
