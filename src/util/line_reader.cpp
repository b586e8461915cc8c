/*
 * Turns records of a text file into words held in one global structure, and cleans up the case and
 * spacing of texts. A record is cut to the caller's form, checked for length and stored
 * blank-padded in the shared line; the split then notes each word's text, start and full length.
 * The word lookups depend on those notes, so they answer for the latest split, whoever made it.
 * Refilling the buffer leaves the old word table standing until the next split.
 */
#include "util/line_reader.hpp"

#include <algorithm>
#include <functional>

#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"

namespace vyk {

SharedLine shared_line;

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t'; }

// Position after the last non-blank character (the part the case routines work on).
std::size_t used_length(std::string_view s) { return len_trim(s); }

}  // namespace

void reset_shared_line() { shared_line = SharedLine{}; }

void set_line_buffer(std::string_view text) {
    shared_line.line_buffer = fixed(text, line_length);
    shared_line.origin = current_input_place();
}

bool in_shared_line(std::string_view text) {
    // An empty view covers no characters, so it counts as outside even if its pointer falls within
    // the buffer.
    if (text.empty()) return false;
    const auto inside = [&text](const std::string& s) {
        // The built-in < on pointers into different strings has no specified result; std::less
        // gives a total order, which this range test needs.
        const std::less<const char*> before;
        return !before(text.data(), s.data()) && !before(s.data() + s.size(), text.data() + text.size());
    };
    if (inside(shared_line.line_buffer)) return true;
    for (const std::string& w : shared_line.line_words)
        if (inside(w)) return true;
    return false;
}

int read_input_line(TextReader& in, std::string& line, LineForm form) {
    const int status = in.read_record(line);
    if (status != io_ok) {
        line.clear();
        return status;
    }
    // With last_column 72, a word in columns 70 to 75 moves end from 72 to 75 and is kept whole.
    // If column 72 is a separator, the cut falls there and a word starting in column 73 is
    // dropped.
    if (form.last_column > 0 && line.size() > form.last_column) {
        // The word that runs over the last column (if any) ends the line.
        std::size_t end = form.last_column;
        if (!is_separator(line[end - 1]))
            while (end < line.size() && !is_separator(line[end])) ++end;
        line.resize(end);
    }
    const bool comment = form.comment != 0 && !line.empty() && line[0] == form.comment;
    const std::size_t used = used_length(line);
    if (used > static_cast<std::size_t>(line_length) && !comment)
        stop_run(" File " + in.path() + ", line " + std::to_string(in.record_number()) +
                 " cannot be used (it has " + std::to_string(used) +
                 " characters; a line has at most " + std::to_string(line_length) + ")");
    // For an ordinary line this can remove only trailing blanks, because longer text has already
    // ended the run; a comment may lose text here.
    line.resize(std::min<std::size_t>(line.size(), line_length));
    return status;
}

int read_line_buffer(TextReader& in, LineForm form) {
    std::string record;
    const int status = read_input_line(in, record, form);
    set_line_buffer(record);
    return status;
}

void split_words() {
    SharedLine& s = shared_line;
    s.nwords = 0;
    s.missing_value = 0;
    s.missing_first = false;
    // Clearing every entry keeps words of an earlier, longer line from showing behind the new
    // ones.
    for (int k = 1; k <= max_line_words; ++k) s.line_words[k].assign(word_length, ' ');

    // Only the line's first line_length characters count; a shorter buffer reads as blanks
    // beyond its end. A word running to the end of the line ends there.
    const std::string_view line(s.line_buffer.data(),
                                std::min<std::size_t>(s.line_buffer.size(), line_length));
    std::size_t i = 0;
    while (s.nwords < max_line_words) {
        while (i < line.size() && is_separator(line[i])) ++i;
        if (i >= line.size()) break;
        std::size_t j = i;
        while (j < line.size() && !is_separator(line[j])) ++j;
        ++s.nwords;
        s.line_words[s.nwords] = fixed(line.substr(i, j - i), word_length);
        // The entry above is cut but this length is not: a word of 140 characters stores 132 of
        // them and the length 140.
        s.word_lengths[s.nwords] = static_cast<int>(j - i);
        // Starts count from 0: in "ab  cd" the words start at 0 and 4.
        s.word_starts[s.nwords] = static_cast<int>(i);
        i = j;
    }
}

// The view points into the shared table, so the next split changes the text under it; copy the
// word to keep it.
std::string_view line_word(int k) {
    const SharedLine& s = shared_line;
    if (k < 1 || k > s.nwords) return {};
    const int n = std::clamp(s.word_lengths[k], 0, word_length);
    return std::string_view(s.line_words[k]).substr(0, static_cast<std::size_t>(n));
}

std::string whole_line_word(int k) {
    const SharedLine& s = shared_line;
    const std::string_view line(s.line_buffer.data(), std::min<std::size_t>(s.line_buffer.size(), line_length));
    return line_word_in(line, k);
}

std::string line_word_in(std::string_view text, int k) {
    const SharedLine& s = shared_line;
    if (k < 1 || k > s.nwords) return {};
    // A negative start would become a huge unsigned offset, hence the floor at 0.
    const auto start = static_cast<std::size_t>(std::max(s.word_starts[k], 0));
    const auto length = static_cast<std::size_t>(std::max(s.word_lengths[k], 0));
    // substr throws for a start beyond the end, which a text shorter than the split line could
    // cause.
    if (start >= text.size()) return {};
    return std::string(text.substr(start, length));
}

void split_stored_lines(Array1<std::string>& mol_text, int nmols) {
    SharedLine& s = shared_line;
    for (int i = 1; i <= nmols; ++i) {
        set_line_buffer(mol_text(i));
        split_words();
        // Word 1 whole (its entry holds no blank before its padding), then each further
        // word directly behind the last non-blank character.
        std::string joined = s.line_words[1];
        joined.resize(used_length(joined));
        for (int k = 2; k <= s.nwords; ++k) {
            const int n = std::clamp(s.word_lengths[k], 0, word_length);
            joined.append(s.line_words[k], 0, static_cast<std::size_t>(n));
        }
        mol_text(i) = fixed(joined, line_length);
    }
}

void lowercase_line() { lowercase_str(shared_line.line_buffer); }

void lowercase_str(std::string& text) {
    const std::size_t n = used_length(text);
    for (std::size_t i = 0; i < n; ++i)
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] + 32);
}

// The flag is never reset at a blank, so only one letter of the whole text becomes upper case: "SI
// O" gives "Si o".
void capitalise_word(std::string& text) {
    const std::size_t n = used_length(text);
    bool first = true;
    for (std::size_t i = 0; i < n; ++i) {
        char& c = text[i];
        const bool upper = c >= 'A' && c <= 'Z';
        const bool lower = c >= 'a' && c <= 'z';
        if (!upper && !lower) continue;
        if (first) {
            if (lower) c = static_cast<char>(c - 32);
            first = false;
        } else if (upper) {
            c = static_cast<char>(c + 32);
        }
    }
}

std::string upper_symbol(std::string_view symbol) {
    std::string r(2, ' ');
    const std::string_view sym = symbol.substr(0, std::min<std::size_t>(symbol.size(), 2));
    const std::size_t n = used_length(sym);
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned, so that codes above 127 do not turn negative and fall under the test for codes
        // below 65.
        const unsigned char c = static_cast<unsigned char>(sym[i]);
        // Skipping leaves the blank already in place, so later characters keep their position:
        // "1s" gives " S".
        if (c < 65) continue;
        r[i] = static_cast<char>(c >= 97 ? c - 32 : c);
    }
    return r;
}

}  // namespace vyk
