// The mode word of the PIXE interface, the one value of the PIXE calculation that other parts
// of the program set (the geometry set-up) besides the PIXE interface itself (src/pixe).
#pragma once

namespace vyk {

// The mode last requested of the PIXE library: 0 initialise, 1 calculate one spectrum, -1
// release.
struct PixeInterfaceState {
    int pixe_call_mode = 0;
};

extern PixeInterfaceState pixe_interface;

}  // namespace vyk
