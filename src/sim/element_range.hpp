// The elements a spectrum is about: all elements for RBS, the detected recoil for ERDA, the
// target element of the reaction for NRA (NDP included) and NRP.
#pragma once

namespace vyk {

// first and last element of spectrum run_state.iong; the kind flags are tested in the order
// RBS, ERDA, NRA or NRP. For any other kind (PIXE, SIMS) both are left as they were.
void data_point_range(int& first, int& last);

}  // namespace vyk
