#include "output/batch_rewrite.hpp"

#include <string>
#include <vector>

#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "output/output_names.hpp"
#include "model/run_settings.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

// The charge of spectrum g as the batch list gives it: the fitted charge factor divided by the
// solid angle and the live-time fraction.
Formatted charge_field(int g) {
    const GeometryFoils& geo = model.geo;
    const float charge =
        geo.exp_par(ExpPar::yield_factor, g) / (geo.omega(g) * model.pile.live_real(g));
    return " " + fmt_e(charge, 13, 6);
}

// The words of the next line of the scratch copy, parted as the batch list's words are; false
// at its end.
bool read_template(std::vector<std::string>& words) {
    words.clear();
    if (read_line_buffer(run_state.scratch_in) != io_ok) return false;
    split_batch_words();
    for (int k = 1; k <= shared_line.nwords; ++k) words.emplace_back(line_word(k));
    return true;
}

// Words first.. of a template line, each after one blank.
std::string words_from(const std::vector<std::string>& words, std::size_t first) {
    std::string s;
    for (std::size_t k = first; k <= words.size(); ++k) s += " " + words[k - 1];
    return s;
}

// A name of the batch tables without its four-character extension (empty when the trimmed name
// has fewer than five characters).
std::string without_extension(std::string_view name) {
    const std::string_view t = trim_right(name);
    return t.size() < 5 ? std::string() : std::string(t.substr(0, t.size() - 4));
}

// The link marker of geometry g of sample s: the linked spectrum's number in round, angle,
// square or curly brackets by the tables that hold it; empty without a link.
std::string link_marker(int s, int g) {
    const BatchTables& b = batch_tables;
    const int l1 = b.batch_link1(s, g);
    const int l2 = b.batch_link2(s, g);
    const int l3 = b.batch_link3(s, g);
    if (l2 != 0) {
        const std::string n = fmt_i(l2, 0);
        if (l1 != 0 && l3 != 0) return "<" + n + ">";
        if (l1 == 0) return "[" + n + "]";
        return "(" + n + ")";
    }
    if (l3 != 0) return "{" + fmt_i(l3, 0) + "}";
    return {};
}

}  // namespace

void write_batch_entries() {
    const int s = run_state.current_sample;
    const int ngeom = dimension_counts.ngeom(s);
    const std::string structure = fitted_structure_stem(options.batch_file, s);
    std::vector<std::string> words;
    for (int i = 1; i <= ngeom; ++i) {
        if (!read_template(words))
            stop_run(" The scratch copy of the batch companion list " +
                     std::string(trim(run_state.scratch_in.path())) + " ends before spectrum " +
                     std::to_string(i) + " of sample " + std::to_string(s));
        Formatted line = verbatim(words.empty() ? std::string() : words[0]);
        line += charge_field(i);
        line += " " + fitted_geometry_stem(options.batch_file, s, i);
        if (i == 1) line += " " + structure;
        line += words_from(words, i == 1 ? 5 : 4);
        run_state.spx_out.write_record(line);
    }
}

void write_batch_entries_simulate() {
    const BatchTables& b = batch_tables;
    const int s = run_state.current_sample;
    const int ngeom = dimension_counts.ngeom(s);
    const bool with_template = run_state.scratch_in.is_open();
    std::vector<std::string> words;
    for (int i = 1; i <= ngeom; ++i) {
        const bool have_template = with_template && read_template(words);
        Formatted line = verbatim(trim(b.spectrum_files(s, i)));
        line += charge_field(i);
        line += " " + without_extension(b.geo_files(s, i));
        if (i == 1) line += " " + without_extension(b.structure_files(s));
        if (b.sample_linked(s)) {
            const std::string marker = link_marker(s, i);
            if (!marker.empty()) line += " " + marker;
        }
        if (have_template)
            line += words_from(words, 5);
        else if (i == 1 && b.batch_sample_count(s) != 0)
            line += " " + fmt_i(b.batch_sample_count(s), 0);
        run_state.spx_out.write_record(line);
    }
}

}  // namespace vyk
