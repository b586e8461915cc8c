// Refinement of the incoming sub-layer division of the current spectrum after a depth-loop
// run: boundaries inserted at the beam energies where an element's tabulated cross section has
// points, and on an NRP spectrum every sub-layer whose energy loss exceeds half the resonance
// width split into equal pieces; then the depth loop runs again on the refined division.
#pragma once

#include <array>

namespace vyk {

// The list of table energies of one refinement (ascending, no duplicates); its capacity bounds
// the energies one call can insert (the division itself holds at most inlays sub-layers).
inline constexpr int refine_capacity = 20000;
struct RefineState {
    std::array<float, refine_capacity> refine_energies{};
    int n = 0;
};
extern RefineState refine_state;

// Refines geometry run_state.iong for a beam of energy E0 (keV; the form without argument:
// the geometry's beam energy, as depth_loop). Without any element with a cross-section file
// (and the point refinement not switched off) it returns at once without a new depth-loop run.
void refine_sublayers(float E0);
void refine_sublayers();

}  // namespace vyk
