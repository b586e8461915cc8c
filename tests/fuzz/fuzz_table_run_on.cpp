// The table reader's records that run on over lines: the input's first byte picks one of the
// layouts of the program's free-format records (rows of a DEPTH result file, layers of a
// profile, parameter rows of an equation file, the coefficients a1 to a8 of a stopping file,
// pairs of a layer distribution), the rest is the file, read point after point to the end of
// its table. A damaged line ends the run by design (RunStop); a point given back must hold the
// numbers of its layout, each finite and within its column's domain.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "util/messages.hpp"
#include "util/table_reader.hpp"

using namespace vyk;

namespace {

// The layouts of the readers' records, their domains as the readers give them.
std::vector<TableLayout> run_on_layouts() {
    std::vector<TableLayout> v;
    TableLayout depth{"DEPTH result file",
                      {{"first column"}, {"second column"}, {"depth resolution"}, {"depth"}, {"FWHM", at_least(0)}}};
    depth.more_numbers = true;
    depth.comment_after = true;
    depth.joined_refused = true;
    v.push_back(depth);

    TableLayout layers{"profile's layer lines",
                       {{"thickness", at_least(0)}, {"concentration of molecule 1", at_least(0)},
                        {"concentration of molecule 2", at_least(0)}}};
    layers.comment_after = true;
    v.push_back(layers);
    TableLayout inclusions = layers;
    inclusions.columns.push_back({"inclusion fraction", finite_number()});
    inclusions.columns.push_back({"fit switch of the inclusion fraction", within(0, 1).whole(), TableNumber::integer});
    v.push_back(inclusions);

    TableLayout equation{"parameter rows of the equation file",
                         {{"start value", finite_number()},
                          {"lower bound", finite_number()},
                          {"upper bound", finite_number()},
                          {"fit switch", integer_number(), TableNumber::integer}}};
    equation.comment_after = true;
    v.push_back(equation);

    TableLayout coefficients{"stopping coefficient file", {}};
    for (int c = 1; c <= 8; ++c) coefficients.columns.push_back({"a" + std::to_string(c), finite_number()});
    coefficients.more_numbers = true;
    coefficients.comment_after = true;
    v.push_back(coefficients);

    TableLayout pairs{"distribution section", {{"position", finite_number()}, {"weight", at_least(0)}}};
    pairs.comment_after = true;
    v.push_back(pairs);
    TableLayout optional = pairs;  // a least count below the columns' count
    optional.columns.push_back({"third column", finite_number()});
    optional.least = 2;
    v.push_back(optional);

    for (TableLayout& l : v) l.run_on = true;
    return v;
}

void check_point(const TableLayout& layout, const std::vector<double>& point) {
    const std::size_t least = layout.least == 0 ? layout.columns.size() : layout.least;
    if (point.size() < least || point.size() > layout.columns.size()) std::abort();
    for (std::size_t k = 0; k < point.size(); ++k)
        if (!std::isfinite(point[k]) || !layout.columns[k].domain.holds(point[k])) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const std::vector<TableLayout> layouts = run_on_layouts();
    const TableLayout& layout = layouts[data[0] % layouts.size()];
    // Every other layout of the byte reads with a comment character, as the structure's files do.
    const char comment = (data[0] / layouts.size()) % 2 == 1 ? '\\' : 0;
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("vyk_fuzz_table_" + std::to_string(::getpid()))).string();
    std::ofstream(path, std::ios::binary) << std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
    TextReader in;
    if (!in.open(path)) return 0;
    try {
        TableReader table(in, comment);
        std::vector<double> point;
        for (int k = 0; k < 100000 && table.next(layout, point); ++k) check_point(layout, point);
        if (table.next(layout, point)) std::abort();  // an ended table stays ended
    } catch (const RunStop&) {
    }
    in.close();
    return 0;
}
