// The fitted geometry file of a spectrum (<p>g<SS><GG>.geo): a copy of its geometry file in which
// the fitted beam energy, resolution, angles, solid angle and energy calibration replace the head
// values that were read, and the element blocks of multiple-scattering polynomials carry the
// current coefficients. A later run reads it as its geometry file.
//
// The head is taken as the geometry reader takes it: an optional "readgeo" line and the data-
// format line, then the eight head lines, each of which may follow comment lines (a backslash in
// column 1). Every line that holds no replaced value is copied as it was read, letter case
// included, and nothing after the keyword section is dropped. The polynomial blocks are written
// where the keyword section ends, so that the geometry reader reads them.
#pragma once

#include <string>

namespace vyk {

// The energy calibration of the geometry being written, on the channel scale of its spectrum
// file (energy = offset + gain ch + quadratic ch²).
struct FileCalibration {
    float calib_quadratic = 0.0f;
    float calib_gain = 0.0f;
    float calib_offset = 0.0f;
};

extern FileCalibration file_calibration;

void reset_file_calibration();

// Fills file_calibration from the fitted calibration of geometry run_state.iong (exp_par 1, 2
// and 5 on the compressed scale), converted back to the spectrum file's channels.
void set_file_calibration();

// The beam energy that the geometry file of geometry g gives: the fitted
// exp_par(ExpPar::beam_energy, g) without a beam foil; with one, the energy in front of the foil,
// recomputed from the fitted energy behind it through the foil's energy table when the beam energy
// is fitted.
float file_beam_energy(int g);

// Writes the fitted geometry file of geometry run_state.iong of the current sample, named from
// fit_name (<p>f<SS><GG>.dat) and read from the batch's geometry file, or in front-end mode from
// the earlier fitted file itself; needs file_calibration filled for the geometry. A missing
// input file ends the run after " Problem in geo file ..." on the log and the screen.
void write_fitted_geometry(const std::string& fit_name);

}  // namespace vyk
