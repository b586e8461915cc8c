// The cross-section file routines over the sample's model: element `el` of the current
// geometry run_state.iong of the current sample. The file is nonruth_files(el, iong, 1) (the
// cross-section path already in front of it); the point table is xnr, ynr (points 0..),
// nnr(el, iong), the form flags flag_nonruth_form(el, iong, 1..3), the fit switches
// change_sigma_function(iong, k) and flag_fit_sigma_data(iong).
#pragma once

namespace vyk {

bool is_sigma_function_file(int el);
// Fills vals_sigma_function(iong, k, 1..3) and change_sigma_function(iong, k), k = 1..3.
void check_sigma_function(int el);
bool check_r33_header(int el);
void read_r33(int el);
void read_nonruth_table(int el);

// Reads, sorts, separates and converts the element's file into its final table; writes the
// converted table "x" + sample, geometry and element codes + ".dat" when the sample's batch
// integer is 3 and a conversion was asked; marks the element for the resonance treatment
// (unless "nores" names it or the geometry is SIMS); builds the energy-integral table.
void read_nonruth_files(int el);

// The running integral yintnr, the grid index indexnr and the resampled table nonrutcs (and
// nonrutcs_ds when the geometry's double scattering is recomputed) of element e on the grid of
// the current geometry, from the table of geometry gs.
void build_energy_integral_table(int e, int gs);

}  // namespace vyk
