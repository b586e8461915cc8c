// Layer distribution files: a layer of the depth profile may carry a discrete distribution
// of thicknesses instead of one roughness value. The file gives it as a table of points
// ("distribution"), or as straight-line segments of a weight density ("segment") plus
// isolated points ("delta"), which are turned into the layer's list of thickness points and
// weights (model.rough.thick_lay_roughdist, p_thick_lay_roughdist, rough_npoints).
//
// First line: "mode" and a mode letter ("t": the positions are absolute thicknesses; any
// other: deviations from the profile's thickness, for "n" centred on a weighted mean of
// zero), optionally "units nm" and, with exactly eight words, "xdiv" d and "nmin" n.
#pragma once

namespace vyk {

// Reads the distribution file model.rough.file_roughdist(layer) of a layer of the profile
// file being read. Ends the run on an invalid file.
void read_roughdist(int layer);

// Turns the segments and deltas read for the layer into its thickness points and weights
// (called by read_roughdist when the file gave at least one segment).
void apply_roughdist(int layer);

}  // namespace vyk
