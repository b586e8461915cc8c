// The two sets of accumulators that wrap a spectrum's simulation: the roughness set (*_tot
// arrays, thicknesses saved in thick0) for the recursion over gamma-distributed layer
// roughness, and the loop set (*_loop arrays, thick0_loop) for the loop over the detector's
// active-layer thicknesses. The preparation (sim/element_work) and the averaging
// (sim/rough_averaging) work on either set through this one view.
#pragma once

#include "model/pixe_records.hpp"
#include "util/farray.hpp"

namespace vyk {

struct AveragingSet {
    FArray<float, 1>& thick_saved;
    FArray<float, 2>& totspc;
    FArray<float, 3>& partial;
    FArray<PixeLineFit, 2>& pixefit;
    FArray<PixeResultRecord, 2>& pixe_total;
    FArray<PixeResultRecord, 3>& pixe_layer;
    FArray<float, 4>& b_ijk;
    FArray<int, 4>& b_ijk_index;
};

AveragingSet rough_averaging_set();
AveragingSet loop_averaging_set();

// The fifteen line values of a PIXEFIT record that an averaging sums, and the three values of
// a PIXE result record that the latent-variable sums use (both counted from 0).
inline constexpr int averaged_pixefit_values[] = {1, 2, 3, 9, 10, 11, 13, 14, 15,
                                                  17, 18, 19, 21, 22, 23};
inline constexpr int averaged_result_values[] = {1, 9, 21};

}  // namespace vyk
