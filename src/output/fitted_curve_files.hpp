// Small files of fitted quantities that are neither profiles nor spectra: the thickness
// distribution of a layer after the fit, the fitted cross-section tables of the final simulation,
// the fitted stopping curves, and the short report of a sample of measured stopping curves.
#pragma once

#include <string>

namespace vyk {

// "<p>roughdist<SS><GG><LL>.dat" of layer l, GG the code of the spectrum after the last one
// (ngeom + 1; "00" when that is 360), trimmed.
std::string roughdist_file_name(int l);

// The distribution of layer l (read from a distribution file) in the form the structure reader
// reads back: "mode <m> units 1e15at/cm2", "distribution", one "thickness probability" line per
// point. The layer's thickness is left as it is; its thickness in nm for the tables becomes
// that of the mean thickness (mode "t": the mean of the distribution; otherwise the thickness
// plus the mean offset).
void write_roughdist_file(int l);

// Final simulation with fitted cross-section points: "crosg<SS>.dat" with the fitted table, and
// "crosg<SS><GG>.dat" with that element's table of every spectrum whose cross-section file
// carries a fit column. Each line: energy and cross section.
void write_crosg_files();

// The stopping of the fitted particle (stopping_options.fit_stop_kind) in target t (element, or
// nelstot_final + molecule) of the fitted geometry at the grid points 0..innstop: energy and
// stopping per line, in the "se"/"sm" file of the target. The report writes it at each
// particle it announces for the target; the file holds the fitted curve whichever that is.
void write_stopping_fit_file(int t);

// Stopping-curve mode: the short report <p><SS>.res and the fitted curve at the measured
// energies in the "se" file of entry 1.
void write_stopping_curve_report();

}  // namespace vyk
