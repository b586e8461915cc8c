#include "input/efficiency_table.hpp"

#include <string>

#include "input/geometry_record.hpp"
#include "model/sample_model.hpp"
#include "platform/platform.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"
#include "util/messages.hpp"
#include "util/value_domain.hpp"
#include "model/interpolation.hpp"

namespace vyk {

namespace {

// A point of the efficiency file, on the line just read: its efficiency must be a finite
// number of 0 or more (every number read is finite); otherwise the run ends naming the file,
// the line and the value.
void check_point(float y) { require_value(at_least(0), y, "efficiency", current_input_place()); }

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
    float e_lo = 0.0f, y_lo = 0.0f;
    if (in.read_list(e_lo, y_lo) != io_ok) {
        // The table keeps what it held; a table of zeros gives a spectrum without counts.
        screen_and_log(" Efficiency file " + file + " of geometry file " +
                       geo_file_name(g) +
                       " holds no energy and efficiency pair: the efficiency table is left as it was");
        return;
    }
    check_point(y_lo);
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
            float e = 0.0f, y = 0.0f;
            if (in.read_list(e, y) != io_ok) {
                ended = true;
                break;
            }
            check_point(y);
            e_lo = e_hi;
            y_lo = y_hi;
            e_hi = e;
            y_hi = y;
        }
        if (ended) {
            for (int k = i; k <= last; ++k) effi(k, g) = y_hi;
            return;
        }
        effi(i, g) = linear_interp(e_lo, y_lo, e_hi, y_hi, C);
    }
}

}  // namespace vyk
