// The results writer: every result file of the current sample, written from the state that the
// model holds at the moment of the call. It is called at the end of each sample and, during a
// fit, again and again, so that the files on disk always show the latest state of a long fit.
//
// Order of writing: the layer thicknesses in nm, the names, the depth-profile tables, the
// results report (which also writes the fitted geometry, layer-table and structure files), the
// fitted spectra and, in the final simulation, the partial spectra. Files of the optional fits
// (stopping-curve mode, fitted cross-section points) come through their own writers when their
// switches are on.
//
// The writer never changes the model: writing the results any number of times leaves every
// model array as it was and, for the same state and clock, gives the same files.
#pragma once

namespace vyk {

// Writes every result file of run_state.current_sample. `temperature` is the annealing
// temperature that the report prints after ", Tf =" in fit runs (only read). Leaves
// run_state.iong one past the last geometry of the sample.
void write_results(float& temperature);

// The atomic density (1e22 at/cm³) that turns layer l's thickness into nm: with the inclusions
// counted when the structure has spheres or cylinders, the plain layer density where that
// leaves none (a layer wholly of the inclusion molecule, holding no inclusion).
float nm_layer_density(int l);

// results_state.layer_thickness_nm(l) for the layers 1..nlayers(1): the thickness divided by
// the layer's atomic density (1e15 at/cm² over 1e22 at/cm³ is 1 nm), with the inclusions
// counted when the structure has spheres or cylinders.
void set_layer_thickness_nm();

}  // namespace vyk
