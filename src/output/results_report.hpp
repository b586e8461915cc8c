// The results report <p><SS>.res of the current sample: the human-readable account of its run.
// In order: what must be cited, the data switches and dimensions of the run, one block per
// spectrum (data file and format, pile-up, live time, resolution and straggling, technique,
// beam energy and region of interest, angles, calibration, screening, double scattering,
// foils, multiple-scattering polynomials, cross sections, stopping powers, sub-layer
// thickness and figure of merit), then how the fit was run, the molecules with their final
// stoichiometry and density, the layer structure by molecule and by element with totals, and
// in the final simulation the signal areas of each element.
//
// On its way the report has the fitted geometry file of each spectrum, the layer table and the
// fitted structure file written. It reads the model only: the compacted molecule texts of the
// table headings are a copy.
#pragma once

#include <string>
#include <vector>

namespace vyk {

// Writes the report under results_state.res_name (names made by make_results_names, layer
// thicknesses in nm set). `temperature` is printed after ", Tf =" in fit runs. Runs with
// run_state.iong over the geometries.
void write_results_report(float temperature);

// The report's table of the layers by molecule as the last report of the sample wrote it: the
// heading, one row per layer (thickness in 1e15 at/cm² and nm, density, composition in %) and
// the totals.
std::vector<std::string> fitted_layer_lines();

}  // namespace vyk
