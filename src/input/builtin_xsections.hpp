// Cross-section tables that the program builds itself where the geometry file names none:
// the ratio to Rutherford of 1H and 2H recoils in ERDA with a 4He beam, and the D(3He,p)4He
// reaction for deuterium profiling; and the export of the tables in use to text files.
// Each acts on geometry run_state.iong and fills the element's table xnr/ynr (points 1..n,
// n = max_nonruth_points clamped to 1000..2000) exactly where a file table would stand.
#pragma once

namespace vyk {

// ERDA with a 4He beam detecting 1H (flag_erda_h) or 2H (flag_erda_d) recoils: the ratio of
// the recoil cross section to Rutherford on a grid up to E0 + gain + 2 (E0 step + FWHM), for
// the recoil element iel_recoil(g), unless a file or SigmaCalc data is given for it. Marks the
// element for the resonance treatment (unless "nores" or SIMS) and rebuilds its energy
// integral.
void choose_xsec_model();

// With the sample's batch integer 3 and no file named for element e: writes its table to
// "xs" ss gg ee kk ".dat" (SigmaCalc data, reaction index k) or "xh"/"xd" ss gg ".dat" (the
// built-in ERDA ratios), at most about 500 lines, and names the file in nonruth_files.
void xsec_file_names(int e, int k);

// The D(3He,p)4He cross section in the laboratory frame for element e (deuterium) of an NRA
// geometry with a 3He beam: detected protons for K = 2, alphas otherwise. Needs the reaction
// constants of reaction_kinematics; ends by rebuilding the element's energy integral.
void d3he_cross_section(int K, int e);

}  // namespace vyk
