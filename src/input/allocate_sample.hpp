// The allocation driver of a sample: pre-scans its structure, geometry and spectrum files,
// sets the dimension counts, creates the sample model and the secondary arrays, pre-reads the
// non-Rutherford cross-section files named in the geometry files, and prints the counts.
#pragma once

#include "util/farray.hpp"

namespace vyk {

// Surface-correction work of the allocation driver, (G, 2) each, only for structures that ask
// for the surface correction.
struct SurfaceArrays {
    FArray<double, 2> vpN, vpA, vpB;  // (g, p) parameters N, A, B of the surface-angle
                                      //   distribution of path p (1 incoming, 2 outgoing)
    FArray<float, 2> vpcalc;          // (g, p) the distribution is used (the path is not
                                      //   within 1 degree of the normal)
};
extern SurfaceArrays surface_arrays;

// Run-wide switch of the PIXE calculation: its next call skips the release of the previous
// sample's library data (set by every allocation).
struct PixeFirstCall {
    bool flag_pixe_first_init = false;
};
extern PixeFirstCall pixe_first_call;

// Dimensions and allocates everything the current sample needs before its input is read.
void allocate_sample();

// The two halves of allocate_sample around the creation of the sample model and the isotope
// table: the structure pre-scan and the geometry keyword pre-scan (every count that sizes the
// model), then everything after the model exists.
void prescan_sample();
void allocate_sample_arrays();

// The internal sub-layers an autolayer geometry asks for: the current count scaled by the
// minimum-step option, at least inlays_standard + 2 points, doubled for an NRP curve.
int autolayer_inlays(int inlays, float xdminx, int points, bool nrp);

}  // namespace vyk
