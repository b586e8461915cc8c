#include "stopping/scoef_tables.hpp"

#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "model/dimension_counts.hpp"
#include "stopping/data_paths.hpp"
#include "stopping/stopping_tables.hpp"
#include "util/fortran_io.hpp"
#include "util/messages.hpp"
#include "util/table_reader.hpp"
#include "util/value_domain.hpp"

namespace vyk {

ScoefTables scoef_tables;

void reset_scoef_tables() {
    if (model.stop.stopc.allocated()) model.stop.stopc.fill(0.0f);
    scoef_tables.scoef_missing = false;
    scoef_tables.loaded = false;
}

void note_scoef_need(ScoefNeed& need, int stop_model, bool charge_file_on, char screening_option) {
    if (stop_model == StopModel::zbl2000 || stop_model == StopModel::mstar) need.zbl00_model = true;
    if (stop_model == StopModel::srim && charge_file_on) need.effective_charge = true;
    switch (screening_option) {
        case 'b': case 'l': case 'm': case 'u':
            need.effective_charge = true;
            break;
        default:
            break;
    }
}

// Always from the executable's data folder; pathvyk plays no part.
std::string scoef_file_a() { return tarsel_file("scoef.95a"); }
std::string scoef_file_b() { return tarsel_file("scoef.95b"); }

namespace {

// The layout of a row of `ncols` numbers. The rows of "scoef.95a" begin with the atomic
// number (0 on the last, empty row); every other number is a coefficient or a property of the
// element, of either sign.
TableLayout scoef_row_layout(const std::string& file, int first, int ncols) {
    TableLayout layout;
    layout.table = "stopping coefficient file " + file;
    for (int c = first; c < first + ncols; ++c)
        layout.columns.push_back(c == 1 ? TableColumn{"atomic number", within(0, 92).whole(), TableNumber::integer}
                                        : TableColumn{"value " + std::to_string(c - first + 1), finite_number(),
                                                      TableNumber::real});
    return layout;
}

// Reads the two header lines and 93 rows of `ncols` numbers into stopc(row, first..first+ncols-1),
// one row a line as the table reader reads a point (a row that is no such line, or one that is
// missing, ends the run naming the file and the line).
void read_block(TextReader& in, const std::string& file, int first, int ncols) {
    for (int h = 0; h < 2; ++h) {
        if (in.skip_record() != io_ok)
            stop_run(" Read error in stopping coefficient file " + file + ": it ends in its header");
    }
    const TableLayout layout = scoef_row_layout(file, first, ncols);
    TableReader rows(in);
    std::vector<double> row;
    for (int r = 1; r <= 93; ++r) {
        rows.require(layout, row, "row " + std::to_string(r));
        // Row r of "scoef.95a" is the row of atomic number r, its last row (93) empty: a line
        // swapped or left out would give the next element's coefficients.
        if (first == 1 && int(row[0]) != (r <= 92 ? r : 0))
            refuse_value(rows.place(), "atomic number", row[0],
                         "row " + std::to_string(r) + " of the file is the row of atomic number " +
                             std::to_string(r <= 92 ? r : 0));
        for (int c = 0; c < ncols; ++c) model.stop.stopc(r, first + c) = static_cast<float>(row[std::size_t(c)]);
    }
}

}  // namespace

void read_scoef_files(const std::string& file_a, const std::string& file_b, const ScoefNeed& need) {
    scoef_tables.scoef_missing = false;
    if (!need.any()) return;
    if (!model.stop.stopc.allocated()) model.stop.stopc.allocate("stopc", 93, 54);

    TextReader a;
    TextReader b;
    const bool open_a = a.open(file_a);
    const bool open_b = open_a && b.open(file_b);
    if (!open_a || !open_b) {
        screen("Can't find SCOEF.95A or SCOEF.95B. Is it in the right directory? Is the path OK?");
        scoef_tables.scoef_missing = true;
        scoef_tables.loaded = false;
        model.stop.stopc.fill(0.0f);
        if (need.zbl00_model)
            stop_run(" Stopping coefficient file " + (open_a ? file_b : file_a) +
                     " is missing: the ZBL2000 stopping (also the fallback of MSTAR) needs it.");
        return;
    }
    scoef_tables.loaded = false;
    read_block(a, file_a, 1, 16);
    a.close();
    read_block(b, file_b, 17, 38);
    b.close();
    scoef_tables.loaded = true;
}

ScoefNeed sample_scoef_need() {
    ScoefNeed need;
    const auto& sec = secondary_arrays;
    if (!sec.stop_model.allocated()) return need;
    const int G = static_cast<int>(sec.stop_model.extent(1));
    const int nels = dimension_counts.nels;
    for (int g = 1; g <= G; ++g) {
        const std::string& opt = model.text.screening_option(g);
        const char screening = opt.empty() ? ' ' : opt[0];
        for (int k = 1; k <= 2; ++k) {
            const bool charge = stopping_options.charge_state_flag[g][k];
            for (int e = 1; e <= nels; ++e)
                note_scoef_need(need, sec.stop_model(g, k, e), charge, screening);
        }
    }
    return need;
}

void read_scoef() { read_scoef(sample_scoef_need()); }

void read_scoef(const ScoefNeed& need) { read_scoef_files(scoef_file_a(), scoef_file_b(), need); }

}  // namespace vyk
