// The input file of the outside depth-resolution programs (keywords wdep and mdep): read and
// checked once, at the end of the geometry's keyword section, and stored with values taken
// from the geometry in the per-geometry parameters of the depth programs.
//
//   1   folder of the depth programs (first 132 characters)
//   2   temperature                          8   detector slit shape: C or R
//   3   foil inhomogeneity (when the         9   C: slit diameter; R: slit width
//       geometry's foil gives none)          9a  R only: slit length
//   4   Q value of the reaction, MeV        10   a distance value
//   5   an integer (nlt)                    11   md_bes
//   6   beam shape: C (circle) or R         12   md_as
//   7   C: beam diameter; R: beam width     13   straggling: B (Bohr) or C (Chu)
//   7a  R only: beam length
//
// A number line gives its first value (the rest of the line is ignored); a letter line its
// first character, which must be a capital. The end of the file leaves the remaining values
// as they were.
#pragma once

#include <array>
#include <string>

namespace vyk {

// Run-wide values of the depth programs.
struct DepthProgramInput {
    std::string depth_prog_dir;  // folder of the programs (the file read last sets it)
    int md_nlayers = 0;          // layers handed to the programs
    // Longest run of an outside depth program (seconds); it is stopped after that.
    double time_limit_seconds = 600.0;
    // Mass density (g/cm3) and atomic density (1e22 at/cm3) per atomic number 1..92, from
    // "pscoef.dat" (read again for every geometry with an absorber foil).
    std::array<float, 93> pscoef_rag{};
    std::array<float, 93> pscoef_raa{};
};

extern DepthProgramInput depth_program_input;

void reset_depth_program_input();

// Reads depth_input_file(g) of g = run_state.iong (angles still in degrees) into the md_
// values of the geometry. Every problem ends the run with its message; a Q value that differs
// from the geometry's by more than 0.1 keV is only reported.
void read_mdepth_file();

}  // namespace vyk
