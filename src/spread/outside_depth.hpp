// Depth-resolution tables from the outside depth-resolution programs "wdepth.exe" and
// "mdepth.exe".
//
// For every element of the current geometry whose table comes from an outside program
// (convolution_mode_el(g, e) = ElementConvolution::outside_program), the sample, the absorber
// foil, the beam, the geometry and the detector are written into the program's input files
// under the folder that the depth-program input file names (depth_prog_dir, sub-folder
// "wdepth" or "mdepth"), the program is started from an argument vector and awaited, and its
// two result files are read back: the first into the element's table (depth in nm, detected
// FWHM, beam energy, beam variance), the second into the angular spreads fi1, fi2 and
// d_ascatt. The table is then repaired (strictly falling energies, no plateaus, no zero
// variances), scaled as the geometry file asks, extended by one row, and the angular-spread
// tables that the geometry asks for are built from it.
//
// Both result files are deleted before each run. A program that is missing, ends with a
// non-zero status, runs past depth_program_input.time_limit_seconds or leaves no result file
// ends the run with the program's "Problem with ... option" line, a line naming the program
// and the cause, and "Please correct this". A path longer than the field it is written in ends
// the run naming the depth-program input file; nothing is cut.
//
// Runs between simulations (before a simulation and in the fit drivers), never inside one.
#pragma once

#include <string>

namespace vyk {

// The tables of every outside-program element of geometry run_state.iong. The caller has run
// the sub-layer set-up and the depth loop (depth_reached and nsublayers of that run).
void outside_depth_resolution();

// ---- Pieces, for the tests --------------------------------------------------------------

// The iteration step (µm) handed to the program: the depth the beam reached over the mean
// atomic density of the layers, divided by twice the incoming sub-layers (at most 200 for
// WDEPTH).
float depth_program_step(bool wdepth);

// The input files of element e for geometry run_state.iong with the given step: for WDEPTH
// the foil and layer files, "vyk.par" and "vyk.inp" under <folder>/wdepth/ (the old ".lay"
// files removed first); for MDEPTH "par/vyk.par" and "vyk.inp" under <folder>/mdepth/.
void write_wdepth_files(int e, float step);
void write_mdepth_files(int e, float step);

// Reads the two result files of element e (as written by the program of the geometry) into
// the tables, and repairs the table; before extend_depth_tables. Returns the rows read.
int read_depth_program_results(int e, bool wdepth);

}  // namespace vyk
