// The fitted-spectrum and partial-spectrum files of the current sample: per geometry the measured
// spectrum beside the simulated one (<p>f<SS><GG>.dat), and for the RBS spectra of the final
// simulation the simulated contribution of each element with the background
// (<p>x<SS><GG>.dat). Plain text tables in fixed-width columns for plotting; the program never
// reads them back.
#pragma once

namespace vyk {

// One fitted-spectrum file per geometry 1..ngeom, named by results_state.fit_names (built here
// for the current sample). By the spectrum kind, tested in this order: PIXE (line areas
// per element and shell), NRP (beam energy, data, fit), SIMS (depth, data, fit), else channels
// (with an "integral" line of the two sums). Runs with run_state.iong over the geometries.
void write_fit_spectrum_files();

// In the final simulation, one partial-spectrum file per RBS geometry: channel, each element's
// spectrum and the background, then a "sum" line. Nothing otherwise. Runs with run_state.iong
// over the geometries.
void write_partial_spectra_files();

}  // namespace vyk
