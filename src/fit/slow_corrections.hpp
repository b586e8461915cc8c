// The slow corrections of the spectra that stay outside the simulation of a fit trial and are
// refreshed between the stages of a fit: the depth-resolution tables of the convolution, the
// double-scattering background, the outside depth-resolution programs and the
// multiple-scattering polynomials.
#pragma once

namespace vyk {

// Every spectrum of the sample flagged for recalculation.
void flag_all_spectra();

// The depth-resolution tables of every non-PIXE spectrum with convolution mode 2.
void depth_resolution_all();

// The outside depth-resolution program's tables of spectrum run_state.iong: its sub-layers and
// a depth loop (without a double-scattering refresh), then the program.
void refresh_outside_depth_tables();

// The slow corrections of spectrum g (run_state.iong) other than the depth-resolution tables,
// recomputed where the spectrum has them: the double-scattering background (back = back_ds
// plus the fresh double scattering) and the outside depth-resolution program's input.
void refresh_ds_and_depth_program(int g);

// The double-scattering background of every non-PIXE spectrum that recomputes it; true when
// there was one.
bool refresh_double_scattering();

// The outside depth-resolution tables of every non-PIXE spectrum that uses a program; true
// when there was one.
bool refresh_depth_programs();

// Each spectrum that recalculates its multiple-scattering polynomial: simulated alone in the
// final-simulation form, the polynomial recalculated, and scored again into chi2; true when
// there was one.
bool refresh_ms_polynomials(float& chi2);

}  // namespace vyk
