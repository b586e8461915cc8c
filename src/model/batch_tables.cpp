#include "model/batch_tables.hpp"

#include <algorithm>
#include <string_view>

#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "platform/platform.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/line_reader.hpp"
#include "util/messages.hpp"
#include "util/open_problem.hpp"

namespace vyk {

BatchTables batch_tables;

namespace {

// The batch tables in the order of their creation, with their initial contents; the one list
// that the creation and the release walk. ngeom sits among them but is kept with the counts.
template <class V>
void visit_batch_tables(V&& v, long ns, long ng) {
    BatchTables& b = batch_tables;
    v(b.carga, "carga", 0, ns, ng);
    v(dimension_counts.ngeom, "ngeom", 0, ns);
    v(b.ngeom_aux, "ngeom_aux", 0, ns);
    v(b.spectrum_format, "spectrum_format", 0, ng);
    v(b.batch_link1, "batch_link1", 0, ns, ng);
    v(b.batch_link2, "batch_link2", 0, ns, ng);
    v(b.batch_link3, "batch_link3", 0, ns, ng);
    v(b.spectrum_files, "spectrum_files", 0, ns, ng);
    v(b.geo_files, "geo_files", 0, ns, ng);
    v(b.structure_files, "structure_files", 0, ns);
    v(b.sample_linked, "sample_linked", 0, ns);
    v(b.batch_sample_count, "batch_sample_count", 0, ns);
    v(b.batch_lines, "batch_lines", 0, ns, ng);
}

struct CreateTable {
    template <class T, int R, class... D>
    void operator()(FArray<T, R>& a, std::string_view name, int, D... dims) const {
        a.allocate(name, dims...);
        if constexpr (std::is_same_v<T, std::string>) a.fill(std::string(file_name_length, ' '));
    }
};

struct ReleaseTable {
    template <class T, int R, class... D>
    void operator()(FArray<T, R>& a, std::string_view, int, D...) const {
        a.release();
    }
};

const char* const batch_error = "Something wrong with batch file";

void open_batch(TextReader& in) {
    if (!in.open(options.batch_file)) {
        const std::string name(trim_right(options.batch_file));
        const std::string why = open_problem(name);
        stop_run(" Batch file " + name + " " + (why.empty() ? "cannot be read" : why));
    }
}

// A line of the list that is no batch line where one is needed: the file, the line and what a
// batch line holds are named before the fixed message.
[[noreturn]] void not_a_batch_line(TextReader& in, const std::string& why) {
    screen(" Batch file " + std::string(trim(options.batch_file)) + ", line " +
           std::to_string(in.record_number()) + ": " + std::string(trim(shared_line.line_buffer)));
    screen(" " + why);
    in.close();
    stop_run(batch_error);
}

const char* const batch_line_forms =
    "a sample line holds 4 or 5 words (spectrum file, charge, geometry and structure names "
    "without extension, optional sample option), a further spectrum of the sample 3 words "
    "(spectrum file, charge, geometry name) or 4 with a link";

// Reads the next line of the list into the shared line, folded to lower case and split.
bool next_batch_line(TextReader& in) {
    if (read_line_buffer(in) != io_ok) return false;
    lowercase_line();
    split_batch_words();
    return true;
}

}  // namespace

void reset_batch_tables() {
    visit_batch_tables(ReleaseTable{}, 0, 0);
    batch_tables.list_read.clear();
}

std::string geometry_file_of(int s, int g) {
    const FArray<std::string, 2>& f = batch_tables.geo_files;
    if (f.size() == 0 || s < f.lbound(1) || s > f.ubound(1) || g < f.lbound(2) || g > f.ubound(2)) return {};
    return std::string(trim_right(f(s, g)));
}

std::string batch_line_of(int s, int g) {
    const BatchTables& b = batch_tables;
    if (!b.batch_lines.allocated() || b.list_read.empty() || s < 1 || g < 1 ||
        s > b.batch_lines.extent(1) || g > b.batch_lines.extent(2))
        return {};
    const int line = b.batch_lines(s, g);
    if (line < 1) return {};
    return "line " + std::to_string(line) + " of " + b.list_read;
}

std::string named_on_batch_line(int s, int g) {
    const std::string line = batch_line_of(s, g);
    return line.empty() ? line : " (named on " + line + ")";
}

std::string unopened_geometry_message(int g, std::size_t width) {
    const int s = run_state.current_sample;
    return " Problem with geometry file " + fixed(trim_right(batch_tables.geo_files(s, g)), width) +
           " number " + std::string(fmt_i(g, 2)) + " of sample " + std::string(fmt_i(s, 2)) +
           named_on_batch_line(s, g);
}

void stop_unopened_geometry(int g, std::size_t width) {
    const std::string name(trim_right(batch_tables.geo_files(run_state.current_sample, g)));
    tell_open_problem("Geometry file", name, platform::native_path(name));
    stop_run(unopened_geometry_message(g, width));
}

void split_batch_words() {
    std::string& b = shared_line.line_buffer;
    const std::size_t end = b.find_last_not_of(' ');
    for (std::size_t i = 0; end != std::string::npos && i <= end; ++i)
        if (b[i] == ',' && (i == end || b[i + 1] == ' ' || b[i + 1] == '\t')) b[i] = ' ';
    split_words();
}

BatchLine classify_batch_line() {
    const int n = shared_line.nwords;
    if (n == 3) return BatchLine::geometry;
    if (n == 4 || n == 5) {
        const std::string_view w4 = line_word(4);
        return w4.find_first_of("(<[{") != std::string_view::npos ? BatchLine::geometry
                                                                   : BatchLine::sample;
    }
    return BatchLine::other;
}

void prescan_batch() {
    DimensionCounts& dc = dimension_counts;
    dc.ngeom_max = 0;

    // Counting pass: samples, and the spectrum lines of the largest sample. The list ends at
    // the first line that is no batch line. A geometry line before the first sample line
    // belongs to no sample: such a list is refused. The limits of samples and of spectra per
    // sample are checked as the lines are counted, so that the tables are never sized for
    // more and a long list is not read to its end first.
    TextReader in;
    open_batch(in);
    int nspec = 0;
    int c = 0;
    auto over_limit = [&in](const char* message) {
        screen(" Batch file " + std::string(trim(options.batch_file)) + ", line " +
               std::to_string(in.record_number()) + ": " + std::string(trim(shared_line.line_buffer)));
        in.close();
        stop_run(message);
    };
    while (next_batch_line(in)) {
        const BatchLine kind = classify_batch_line();
        if (kind == BatchLine::other) {
            if (nspec == 0)
                not_a_batch_line(in, "The first line is no sample line: " + std::string(batch_line_forms));
            break;
        }
        if (kind == BatchLine::sample) {
            if (++nspec > max_samples) over_limit(" A maximum of 359 samples are allowed");
            c = 1;
        } else {
            if (nspec == 0)
                not_a_batch_line(in, "This spectrum line comes before any sample line: " +
                                         std::string(batch_line_forms));
            if (++c > max_geometries) over_limit("A maximum of 359 geometries per sample are allowed");
        }
        dc.ngeom_max = std::max(dc.ngeom_max, c);
    }
    in.close();
    if (nspec < 1) {
        screen(" Batch file " + std::string(trim(options.batch_file)) + " holds no sample line");
        stop_run(batch_error);
    }
    run_state.nspec = nspec;

    visit_batch_tables(CreateTable{}, nspec, dc.ngeom_max);

    // Second pass: the spectra of every sample, over the whole file; every line of the file
    // must be a batch line. Counting all samples in one reading gives the counts of one
    // reading per sample.
    open_batch(in);
    int k = 0;
    while (next_batch_line(in)) {
        const BatchLine kind = classify_batch_line();
        if (kind == BatchLine::other)
            not_a_batch_line(in, "This line is no batch line: " + std::string(batch_line_forms));
        if (kind == BatchLine::sample) {
            ++k;
            if (k <= nspec) dc.ngeom(k) = 1;
        } else if (k >= 1 && k <= nspec) {
            // More lines than the counting pass saw (the file changed in between) would not
            // fit the tables.
            if (dc.ngeom(k) >= dc.ngeom_max) stop_run(batch_error);
            ++dc.ngeom(k);
        }
    }
    in.close();
}

void deallocate_batch() { reset_batch_tables(); }

}  // namespace vyk
