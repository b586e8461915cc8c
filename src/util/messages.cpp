#include "util/messages.hpp"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "util/farray.hpp"

namespace vyk {
namespace {

std::ostream* screen_os = nullptr;
std::ostream* log_override = nullptr;
std::unique_ptr<std::ofstream> log_file;

std::ostream& scr() { return screen_os ? *screen_os : std::cout; }

std::ostream* log_os() {
    if (log_override) return log_override;
    if (log_file && log_file->is_open()) return log_file.get();
    return nullptr;
}

}  // namespace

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

void screen(std::string_view line) {
    scr() << line << '\n';
    scr().flush();
}

void screen_open(std::string_view text) {
    scr() << text;
    scr().flush();
}

void screen_and_log(std::string_view line) {
    screen(line);
    log_line(line);
}

void log_line(std::string_view line) {
    if (std::ostream* os = log_os()) {
        *os << line << '\n';
        os->flush();
    }
}

void open_log(const std::string& path) {
    close_log();
    log_file = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc);
    if (!log_file->is_open()) {
        log_file.reset();
        stop_run(" Cannot open log file " + path);
    }
}

void close_log() {
    if (log_file) {
        log_file->close();
        log_file.reset();
    }
}

bool log_is_open() { return log_os() != nullptr; }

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
