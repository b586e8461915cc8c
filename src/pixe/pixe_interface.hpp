// The program's side of the PIXE calculation: the per-sample set-up of the library from the
// sample's PIXE geometries, the calculation of one PIXE spectrum from the sample's current
// layers, and the release of the library at the end of a sample.
//
// The program and the library meet only at the library's input block, its entry TOVAXMAIN and
// the result array PIXERESULTS. Every routine works on the current sample and on the current
// geometry iong.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pixe/lib/tovax_block.hpp"
#include "util/farray.hpp"

namespace vyk {

struct PixeSetupState {
    bool flag_pixe_any = false;          // the sample has a PIXE geometry
    bool flag_pixe_multi = false;        // it has more than one
    bool flag_pixe_effi_differ = false;  // they do not all name the same efficiency file
    float e0_pixe = 0.0f;                // beam energy (keV) of the geometry that set the library up
    // The efficiency files whose warning on their detector curve the sample's log holds.
    std::vector<std::string> curve_notes_said;
    // Per spectrum (index g): its measured lines without a yield were looked for and said.
    std::vector<char> lines_noted;
    // The ion and beam energy of the last set-up: the stopping tables hold this ion up to 1.1
    // times this energy.
    int setup_ion_z = 0;
    int setup_mass_number = 0;
    double setup_energy = 0.0;
    // The library's result array, one record per element of the sample (released with the sample).
    FArray<tovax::pixe_result, 1> PIXERESULTS;
    // Per-layer and total results of the Bayesian analysis, made with the sample's extents.
    FArray<tovax::pixe_result, 3> PIXERESULTS_nlay;   // (e, layer, 2)
    FArray<tovax::pixe_result, 3> PIXERESULTS_total;  // (g, e, 3)
    // The detector foil of the geometry being calculated, as the library's filter arrays
    // (sized for that foil; released with the sample).
    FArray<int, 1> nelsfoil_pixe;   // (k) elements of foil layer k
    FArray<int, 2> zfoil_pixe;      // (i, k) atomic number of element i of layer k
    FArray<float, 2> mfoil_pixe;    // (i, k) its mass
    FArray<float, 1> thfoil_pixe;   // (k) thickness of layer k
    FArray<float, 2> cpfoil_pixe;   // (i, k) its amount
};
extern PixeSetupState pixe_setup;

// Chooses the geometry that sets the library up (iong), builds the database paths and makes the
// result arrays; a sample without a PIXE geometry only gets its paths and switches.
void setup_pixe();
// Sets the library up (mode 0) for geometry iong with a set-up sample of one foil that holds
// every element of the sample.
void init_pixe_library();
// Fills the input block from geometry iong with the set-up sample.
void prepare_pixe_input();
// Calculates the line yields of spectrum iong from the current layers into PIXEFIT, prints them
// and rewrites "tovax.out".
void run_pixe_spectrum();
// After the first calculation of spectrum g of the sample: the measured lines (Ka, La, Ma of an
// area the figure of merit scores) that get no yield for a reason the layers cannot change
// (Z 10 or less, a line the calculation does not give, no line energy, efficiency 0 below or
// above the detector curve or by an entry of the file, a beam below the ionisation threshold)
// are said on the screen and in the log, once, naming each line and why.
void note_lines_without_yield(int g);
// After the watch loop read PIXE geometry g again: the library is set up anew for its beam,
// angles, solid angle and efficiency file, and its measured lines without a yield are looked
// for again after its next calculation.
void set_up_pixe_again(int g);
// At the end of a sample with a PIXE spectrum: releases the library (mode -1).
void release_tovax();
// Frees PIXERESULTS and the filter arrays (the sample's release).
void release_pixe_arrays();
// Steps shared by the set-up and the per-spectrum run: the beam, angles, charge, solid angle
// and detector foil of geometry g into the block, with beam energy kev; and a set-up of the
// library for geometry g (after a release unless it is the sample's first).
void set_beam_and_detector(int g, double kev);
void set_up_library_for(int g);
// The state of program start.
void reset_pixe_interface();

// The text without trailing blanks, one NUL, then blanks up to the destination's length; a
// result longer than the destination is cut at its length.
void to_c_string(std::string_view source, char* destination, std::size_t length);

}  // namespace vyk
