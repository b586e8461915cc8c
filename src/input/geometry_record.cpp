#include "input/geometry_record.hpp"

#include <cmath>
#include <unordered_map>

#include "input/prescan_structure.hpp"
#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "util/decimal_comma.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/value_words.hpp"
#include "util/messages.hpp"
#include "util/value_domain.hpp"

namespace vyk {

GeometryReadState geometry_read;

// The value places are keyed by address: kept from an earlier run, a place noted for a value
// freed since could be taken for one now at that address.
void reset_geometry_read() {
    geometry_read = GeometryReadState{};
    clear_value_places();
}

float yield_factor_of(int g, float charge, float solid_angle, float live_real) {
    const float y = live_real * (charge * solid_angle);
    if (!std::isfinite(y)) {
        // The charge's batch line and the solid angle's geometry line are named when known.
        const std::string batch_line = batch_line_of(run_state.current_sample, g);
        const InputPlace at = value_place(&model.geo.omega(g), geo_file_name(g));
        const std::string omega_at =
            at.line > 0 ? "line " + std::to_string(at.line) + " of " + at.file + " (" +
                              std::string(trim(at.text)) + ")"
                        : at.file;
        stop_run(" Batch file " + options.batch_file + ", geometry file " + geo_file_name(g) +
                 ": the charge " + value_text(charge) + " times the solid angle " +
                 value_text(solid_angle) + " times the live-time correction " +
                 value_text(live_real) + " is not a finite number (the charge is on " +
                 (batch_line.empty() ? "the batch line of the spectrum" : batch_line) +
                 ", the solid angle on " + omega_at + ")");
    }
    return y;
}

std::string geo_file_name(int g) {
    return std::string(trim_right(batch_tables.geo_files(run_state.current_sample, g)));
}

std::string structure_holds() {
    const int n = dimension_counts.nels;
    std::string list;
    for (int e = 1; e <= n && e <= max_elements; ++e) {
        if (e > 1) list += e == n ? " and " : ", ";
        list += std::string(trim(element_list.element_names[static_cast<std::size_t>(e)]));
    }
    return list.empty() ? " (the structure holds no element)" : " (the structure holds " + list + ")";
}

namespace {

std::unordered_map<const void*, InputPlace> value_places;

// A value missing between two commas before word k ends the run only where word k is taken as
// a number: a word that is no number is no value (an optional step probed in a note), so a note
// after the values may hold commas of its own ("15 0 FWHM, , keV").
template <class T>
bool read_word_value(int k, T& value) {
    if (k < 1 || k > shared_line.nwords) return false;
    T v{};
    if (read_list_str(line_word(k), v) != io_ok) return false;
    require_line_value(k);
    refuse_decimal_comma(line_word(k), shared_line.origin);
    value = v;
    note_value_place(&value);
    return true;
}

[[noreturn]] void number_error(int k, std::string_view file) {
    const std::string word(k >= 1 && k <= shared_line.nwords ? line_word(k) : std::string_view());
    // The line's number, when the shared line was read from this file.
    const InputPlace& at = shared_line.origin;
    const std::string where = " File " + std::string(file) +
        (at.file == file && at.line > 0 ? ", line " + std::to_string(at.line) : std::string());
    if (word.empty())
        stop_run(where + ": a number is missing in the line \"" +
                 std::string(trim_right(shared_line.line_buffer)) + "\"");
    stop_run(where + ": cannot read a number from \"" + word + "\" in the line \"" +
             std::string(trim_right(shared_line.line_buffer)) + "\"");
}

}  // namespace

void clear_value_places() { value_places.clear(); }

void note_value_place(const void* value) { value_places[value] = shared_line.origin; }

InputPlace value_place(const void* value, const std::string& file) {
    const auto it = value_places.find(value);
    return it != value_places.end() ? it->second : InputPlace{file, 0, {}};
}

bool is_readgeo_word(std::string_view word) { return lower_ascii(word) == "readgeo"; }

std::string line_place(const std::string& file) {
    const InputPlace& p = current_input_place();
    return file + ", line " + std::to_string(p.line) + " (" + std::string(trim(p.text)) + ")";
}

namespace {

[[noreturn]] void stop_long_name(std::string_view name, std::string_view file, std::string_view what) {
    // The line the name is on, when it was the last one read from that file.
    const InputPlace& at = current_input_place();
    const std::string line = at.file == file && at.line > 0 ? ", line " + std::to_string(at.line) : "";
    stop_run(" File " + std::string(file) + line + ": " + std::string(what) + " " + std::string(name) +
             " cannot be used (it has " + std::to_string(name.size()) + " characters; a file name has at most " +
             std::to_string(file_name_length) + ")");
}

}  // namespace

std::string whole_file_name(std::string_view name, std::string_view file, std::string_view what) {
    if (name.size() > static_cast<std::size_t>(file_name_length)) stop_long_name(name, file, what);
    return fixed(name, static_cast<std::size_t>(file_name_length));
}

std::string file_name_word(int k, std::string_view file, std::string_view what) {
    // The word table holds only a long word's start; its full length is kept beside it.
    const int length = k >= 1 && k <= shared_line.nwords ? shared_line.word_lengths[std::size_t(k)] : 0;
    require_line_value(k);
    if (length > word_length || length > file_name_length) stop_long_name(whole_line_word(k), file, what);
    return whole_file_name(line_word(k), file, what);
}

bool read_word(int k, float& value) { return read_word_value(k, value); }
bool read_word(int k, int& value) { return read_word_value(k, value); }

void read_word_or_stop(int k, float& value, std::string_view file) {
    if (!read_word(k, value)) number_error(k, file);
}
void read_word_or_stop(int k, int& value, std::string_view file) {
    if (!read_word(k, value)) number_error(k, file);
}

PixeErrorWord read_pixe_error_word(int k, float& error) {
    const int n = shared_line.nwords;
    if (k > n) return PixeErrorWord::none;
    // A word that begins with a number (1,5 as well: its decimal comma is refused where it is
    // read); one the reader takes as not finite (nan, inf) is a word of the note.
    const auto number_at = [&](int j) {
        float w = 0.0f;
        return read_list_str_items(line_word(j), {ListTarget(w)}, NonFinite::accept) == io_ok && std::isfinite(w);
    };
    if (read_word(k, error)) {
        if (k < n && number_at(k + 1))
            refuse_at(shared_line.origin,
                      std::string(line_word(k + 1)) + " is a further number after the relative error " +
                          std::string(line_word(k)) + " of the line areas, which the line does not read (it "
                          "takes the efficiency file, the relative error and a note after them)");
        return PixeErrorWord::read;
    }
    if (k == n) return PixeErrorWord::no_number;
    for (int j = k + 1; j <= n; ++j)
        if (number_at(j))
            refuse_at(shared_line.origin,
                      "the number " + std::string(line_word(j)) + " stands in the note after the efficiency file, "
                      "where the line does not read it: the relative error of the line areas follows the efficiency "
                      "file at once, and a note may follow it (" + std::string(line_word(k - 1)) + " " +
                          std::string(line_word(j)) + ", then the note)");
    return PixeErrorWord::none;
}

bool read_calibration_words(int first, int values, std::string_view file) {
    GeometryReadState& c = geometry_read;
    c.cal_quad = 0.0f;
    if (values != 2 && values != 3) return false;
    if (values == 3) read_word_or_stop(first++, c.cal_quad, file);
    read_word_or_stop(first, c.cal_conv, file);
    read_word_or_stop(first + 1, c.cal_off, file);
    return true;
}

}  // namespace vyk
