#include "input/efficiency_table.hpp"

#include <string>
#include <vector>

#include "input/geometry_record.hpp"
#include "model/sample_model.hpp"
#include "platform/platform.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"
#include "util/table_reader.hpp"
#include "util/value_domain.hpp"
#include "model/interpolation.hpp"

namespace vyk {

namespace {

// A line of the efficiency file: an energy and an efficiency, each 0 or more, in ascending
// energy. Words after them are a note ("500 0.95 from the 2025 calibration"); a further number
// is refused, since the table has no count to tell a second point on the line from a note.
TableLayout efficiency_layout() {
    TableLayout layout{"efficiency table", {{"energy", at_least(0)}, {"efficiency", at_least(0)}}};
    layout.ascending = true;
    layout.comment_after = true;
    return layout;
}

}  // namespace

void detector_efficiency_table() {
    const int g = run_state.iong;
    SampleModel& sm = model;
    FArray<float, 2>& effi = secondary_arrays.effi;
    if (sm.kind.flag_nrp(g)) {
        if (effi(1, g) == 0.0f) effi(1, g) = 1.0f;
        return;
    }
    const float n = static_cast<float>(sm.kind.nchannels(g));
    const FArray<float, 2>& p = sm.geo.exp_par;
    const FArray<float, 3>& b = sm.fitv.xparx;
    float lo, hi;
    if (options.run_mode == 0) {
        lo = p(ExpPar::calib_offset, g);
        hi = p(ExpPar::calib_quadratic, g) * n * n + p(ExpPar::calib_gain, g) * n +
             p(ExpPar::calib_offset, g) + p(ExpPar::calib_gain, g);
    } else {
        const float G = b(g, ExpPar::calib_gain, 2);
        lo = b(g, ExpPar::calib_offset, 1) - G;
        hi = b(g, ExpPar::calib_offset, 2) + G + b(g, ExpPar::calib_quadratic, 2) * n * n + G * n;
    }
    XsecArrays& x = sm.xs;
    x.effi_step(g) = (hi - lo) / (2.0f * n - 1.0f);
    x.effi_emin(g) = lo - x.effi_step(g);
    x.effi_npts(g) = 2 * sm.kind.nchannels(g) + 1;

    TextReader in;
    const std::string file(trim(sm.text.effi_file(g)));
    if (!in.open(platform::native_path(file))) return;
    // The whole table is read, so that a damaged line beyond the energies the grid needs ends
    // the run as well.
    std::vector<float> energy, efficiency;
    TableReader table(in);
    std::vector<double> point;
    const TableLayout layout = efficiency_layout();
    while (table.next(layout, point)) {
        energy.push_back(static_cast<float>(point[0]));
        efficiency.push_back(static_cast<float>(point[1]));
    }
    in.close();
    if (energy.empty()) {
        // The table keeps what it held; a table of zeros gives a spectrum without counts.
        screen_and_log(" Efficiency file " + file + " of geometry file " +
                       geo_file_name(g) +
                       " holds no energy and efficiency pair: the efficiency table is left as it was");
        return;
    }
    std::size_t next = 1;
    float e_lo = energy[0], y_lo = efficiency[0];
    float e_hi = e_lo, y_hi = y_lo;
    const int last = x.effi_npts(g);
    for (int i = 0; i <= last; ++i) {
        const float C = x.effi_step(g) * static_cast<float>(i) + x.effi_emin(g);
        if (e_lo > C) {
            effi(i, g) = y_lo;
            continue;
        }
        bool ended = false;
        while (C > e_hi) {
            if (next == energy.size()) {
                ended = true;
                break;
            }
            e_lo = e_hi;
            y_lo = y_hi;
            e_hi = energy[next];
            y_hi = efficiency[next];
            ++next;
        }
        if (ended) {
            for (int k = i; k <= last; ++k) effi(k, g) = y_hi;
            return;
        }
        effi(i, g) = linear_interp(e_lo, y_lo, e_hi, y_hi, C);
    }
}

}  // namespace vyk
