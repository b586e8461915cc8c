// Non-Rutherford cross-section files (R33, tables, function files) read for one element: the
// reading, sorting and conversion and the table on the engine's energy grid.
#include <cstdint>

#include "util/ftext.hpp"
#include "xsection/nonruth_files.hpp"
#include "xsection_run.hpp"

using namespace vyk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::private_folder() + "/input.r33";
    fuzz::write_bytes(path, data, size);
    fuzz::on_xsection_sample("O", 8, 15.9994f, 1000, [&] {
        model.text.nonruth_files(1, run_state.iong, 1) = fixed(path, 132);
        for (int k = 1; k <= 3; ++k) model.kind.flag_nonruth_form(1, run_state.iong, k) = true;
        model.ds.flag_ds_recalc(1) = true;
        read_nonruth_files(1);
    });
    return 0;
}
