// The detector-efficiency table of a geometry on a regular energy grid.
#pragma once

namespace vyk {

// For g = run_state.iong: an NRP geometry keeps its one efficiency effi(1, g) (1 when none was
// given). Otherwise a grid of 2 nchannels + 2 points over the calibration's energy range (the
// widest range the bounds allow in a fit run) is filled from the pairs of energy and efficiency
// of effi_file(g), interpolated linearly and held constant beyond the first and last pair. An
// empty or unreadable file leaves the table as it was.
void detector_efficiency_table();

}  // namespace vyk
