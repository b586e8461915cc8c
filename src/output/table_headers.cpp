/*
 * Builds the header records of the output tables from shared state: the identity, the clock, the
 * options, the batch tables and the model. The caller opens the file and calls the writers in the
 * order the lines should have, as none of them depends on another. The sample is taken from
 * run_state.current_sample, which must be set first, while geometry and element numbers are passed
 * in. The density functions compute from the model afresh at each call.
 */
#include "output/table_headers.hpp"

#include <algorithm>
#include <string>

#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "platform/platform.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "util/ftext.hpp"

namespace vyk {

namespace {

std::string two_digits(int v) { return fmt_i(v, 2, 2); }

constexpr int names_per_line = 92;

}  // namespace

void write_file_header(TextWriter& out, int n, std::string_view file_name) {
    const Identity& id = identity;
    // The clock is read once, so the date and the time on the line belong to the same instant.
    const platform::DateTime t = platform::now();
    // A negative n counts as 0 and a large one is cut to the name's size, which keeps substr in
    // range: n = 4 turns "ab.dat" into "ab.d".
    const std::size_t len = std::min(file_name.size(), static_cast<std::size_t>(std::max(n, 0)));
    Formatted line = verbatim(fixed(id.program_name, 3) + " v" + std::string(trim_right(id.version_string)));
    line += " " + std::string(trim_right(id.build_date)) + " rev " +
            std::string(trim_right(id.revision_date));
    line += " run " + two_digits(t.day) + "/" + two_digits(t.month) + "/" + fmt_i(t.year, 4);
    line += " " + two_digits(t.hour) + ":" + two_digits(t.minute) + ":" + two_digits(t.second);
    line += " Filename: " + std::string(trim_right(file_name.substr(0, len)));
    out.write_record(line);
}

void write_title_line(TextWriter& out) {
    out.write_record(verbatim("batch " + std::string(trim_right(options.batch_file))));
}

void write_sample_line(TextWriter& out) {
    out.write_record(
        verbatim("str " + std::string(trim_right(batch_tables.structure_files(run_state.current_sample)))));
}

// The word on the line, not the function name, tells what is written: the data file here, the
// geometry file in write_spectrum_line.
void write_geometry_line(TextWriter& out, int g) {
    out.write_record(verbatim("file " + std::string(trim_right(model.text.data_files(g)))));
}

void write_spectrum_line(TextWriter& out, int g) {
    out.write_record(
        verbatim("geo " + std::string(trim_right(batch_tables.geo_files(run_state.current_sample, g)))));
}

void write_element_header(TextWriter& out) {
    const int nels = dimension_counts.nels;
    out.write_record("elements " + fmt_i(nels, 2));
    Formatted line;
    int on_line = 0;
    for (int e = 1; e <= nels; ++e) {
        // A full line goes out only when another name follows, so 92 names give one line and 93
        // give two.
        if (on_line == names_per_line) {
            out.write_record(line);
            line = Formatted();
            on_line = 0;
        }
        line += " " + fixed(element_list.element_names[static_cast<std::size_t>(e)], 5);
        ++on_line;
    }
    out.write_record(line);
}

void write_molecule_header(TextWriter& out) {
    const int nmols = dimension_counts.nmols;
    out.write_record("molecules " + fmt_i(nmols, 2));
    for (int i = 1; i <= nmols; ++i)
        out.write_record(fmt_f(output_molecule_density(i), 7, 3) + " " +
                         std::string(trim_right(model.text.mol_text(i))));
}

void write_element_name(TextWriter& out, int e) {
    out.write_record(verbatim("element " + fixed(element_list.element_names[static_cast<std::size_t>(e)], 5)));
}

float output_molecule_density(int i) {
    const MoleculeArrays& mol = model.mol;
    // A molecule with ngroups 0 still counts its group 1. Fractions 0.25 and 0.75 with densities 4
    // and 8 give 1 + 6 = 7.
    const int n = std::max(mol.ngroups(i), 1);
    float d = 0.0f;
    for (int m = 1; m <= n; ++m) d += mol.moldens(i, m) * mol.molsubcomp(i, m);
    return d;
}

// The fractions are used as they stand, without normalising.
float output_layer_density(int l, int s) {
    const int nmols = dimension_counts.nmols;
    float d = 0.0f;
    for (int i = 1; i <= nmols; ++i) d += output_molecule_density(i) * model.lay.layer_comp(i, l, s);
    return d;
}

}  // namespace vyk
