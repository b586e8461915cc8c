// Release of the PIXE calculation library at the end of a sample. The library keeps its
// databases and working tables from its initialisation for the sample's PIXE spectra; once the
// sample's results are written, and while the sample's arrays still exist, release_tovax tells
// it to free everything, but only when the sample has a PIXE spectrum.
#pragma once

namespace vyk {

// The mode word of the PIXE interface: 0 initialise, 1 calculate one spectrum, -1 release.
struct PixeInterfaceState {
    int pixe_call_mode = 0;
};

extern PixeInterfaceState pixe_interface;

// Calls the PIXE library once with the release mode -1 when some geometry of the current
// sample is of kind PIXE (the first one found); does nothing otherwise.
void release_tovax();

// The library's entry with a mode word. The PIXE calculation library is not part of this
// build yet: calling it ends the run with a message instead of pretending that it ran.
void tovaxmain_pending(int mode);

}  // namespace vyk
