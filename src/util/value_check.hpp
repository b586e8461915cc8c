// The check that a cache file records of its values, so that an entry changed since it was
// written (a digit changed in place, two lines exchanged, a line lost) is told from a sound one:
// FNV-1a (64 bits) over each line as written, without its trailing blanks, each followed by a
// newline, given as 16 hexadecimal digits. Every cache of the program (stopping, screening,
// double scattering, pile-up) records it and compares it through this one class.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/fortran_io.hpp"

namespace vyk {

class ValueCheck {
public:
    // Adds one line of the file (trailing blanks do not count).
    void add(std::string_view line);
    // The check: 16 hexadecimal digits.
    std::string text() const;
    // The line that records the check at the end of a cache file: "check <16 digits>".
    std::string line() const { return "check " + text(); }

private:
    std::uint64_t h_ = 14695981039346656037ull;
};

// A cache file written line by line through its writer, the check of the lines kept as they go:
// put() writes a line, put_check() writes the check line that ends the file.
class CheckedWriter {
public:
    explicit CheckedWriter(TextWriter& out) : out_(out) {}
    void put(const Formatted& line) {
        out_.write_record(line);
        check_.add(line.text());
    }
    void put_check() { out_.write_record(verbatim(check_.line())); }

private:
    TextWriter& out_;
    ValueCheck check_;
};

// The check a line "check <16 hexadecimal digits>" records (blanks around the words allowed);
// nullopt for any other line.
std::optional<std::string> recorded_check(std::string_view line);

// What follows the lines a check covers, read from in up to its end: blank lines, the check
// line, blank lines. line holds the text of the last line read, record its number.
struct CheckEnd {
    enum Kind {
        matches,     // the check line, and its check is that of the lines
        missing,     // the file ends with no check line (a file of an earlier version)
        differs,     // the check line's check is not that of the lines
        not_check,   // a line that is no check line stands after the lines (record)
        line_after,  // a line stands after the check line (record)
    } kind = missing;
    long record = 0;
};
CheckEnd read_check_end(TextReader& in, const ValueCheck& check, std::string& line);

}  // namespace vyk
