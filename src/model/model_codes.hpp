// Names of the slots and codes that the sample's arrays hold as plain integers: the slots of
// the geometry parameter record, the stopping models, the broadening codes, the shape of the
// energy spread and the geometry types, with the label texts that the messages and the results
// report print for them. The arrays keep their int indices and values; these names say which
// slot or code a line means.
#pragma once

#include <string_view>

namespace vyk {

// Slot k of the geometry parameter record exp_par(k, g), and of everything indexed by the same
// slot: the steps chpar(k, g), the fit switches fit_par(k, g), the saved copies exp_parx and
// exp_parr, the local-search steps vpar, the bounds xparx(g, k, 1..3) and the Bayesian shifts
// and widths dl_par(g, k), sl_par(g, k).
namespace ExpPar {
constexpr int calib_gain = 1;       // calibration gain, keV per compressed channel
constexpr int calib_offset = 2;     // calibration offset, keV
constexpr int spare = 3;            // no calculation reads it; kept so the others keep their slot
constexpr int yield_factor = 4;     // charge x solid angle x live-time fraction
constexpr int calib_quadratic = 5;  // quadratic calibration term, keV per channel²
constexpr int beam_energy = 6;      // beam energy reaching the sample, keV
constexpr int theta = 7;            // scattering angle (degrees as read, radians once checked)
constexpr int alpha = 8;            // incidence angle, as theta
constexpr int beta = 9;             // exit angle, as theta (derived for IBM and Cornell)
constexpr int fwhm = 10;            // detector resolution FWHM, keV
constexpr int fwhm_slope = 11;      // second resolution term: growth of the FWHM per keV of
                                    // detected energy (SIMS: nm per nm)
constexpr int first = calib_gain;
constexpr int last = fwhm_slope;
// The calibration slots that a linked geometry shares (1 to 5).
constexpr int last_linked = calib_quadratic;
}  // namespace ExpPar

// Stopping model of an element row, stop_model(g, k, e) and stop_override(g).
namespace StopModel {
constexpr int none = 0;     // stop_override only: before the geometry's keyword section
constexpr int zbl1990 = 1;  // ZBL1990 formula with the row's eight coefficients mcoeff
constexpr int zbl2000 = 2;  // ZBL2000 coefficients (the default)
constexpr int mstar = 3;    // MSTAR helium stopping, ZBL2000 where it fails
constexpr int srim = 4;     // SRIM stopping through the cache files
constexpr int table = 5;    // energy-stopping pairs read from a stopping file
}  // namespace StopModel

// MSTAR version that the report names.
constexpr std::string_view mstar_version = "3.12";

// Name of a stopping model as the results report prints it: "ZBL1990", "ZBL2000", "MSTAR"
// and "SRIM"; empty for the other codes.
constexpr std::string_view stop_model_name(int code) {
    switch (code) {
    case StopModel::zbl1990: return "ZBL1990";
    case StopModel::zbl2000: return "ZBL2000";
    case StopModel::mstar: return "MSTAR";
    case StopModel::srim: return "SRIM";
    default: return "";
    }
}

// Broadening of a geometry as a whole, convolution_mode(g).
namespace ConvolutionMode {
constexpr int none = 0;             // no detector-resolution convolution
constexpr int detector = 1;         // detector resolution only
constexpr int straggling = 2;       // detector resolution and energy straggling
constexpr int outside_program = 3;  // depth resolution from an outside program
}  // namespace ConvolutionMode

// Broadening of one element in a geometry, convolution_mode_el(g, e). Codes 0 to 2 mean what
// they mean for the geometry; 3 and 4 differ from the geometry's 3.
namespace ElementConvolution {
constexpr int none = 0;             // no convolution
constexpr int detector = 1;         // detector resolution only
constexpr int straggling = 2;       // detector resolution and calculated straggling
constexpr int file_table = 3;       // depth-resolution table read from a file
constexpr int outside_program = 4;  // depth-resolution table from an outside program
}  // namespace ElementConvolution

// Shape of the energy spread of a geometry, strag_shape(g).
namespace StragShape {
constexpr int gaussian = 1;
constexpr int gamma = 2;  // gamma-shaped kernel (narrow detector resolution)
}  // namespace StragShape

// Type of a geometry, geometry(g), with its letter in the geometry file.
namespace GeometryType {
constexpr int ibm = 1;      // "I": exit angle derived from theta and alpha
constexpr int cornell = 2;  // "C": exit angle derived from theta and alpha
constexpr int general = 3;  // "G": all three angles given
}  // namespace GeometryType

// Names of the techniques as the results report prints them; the kind of a spectrum is its
// technique switch (flag_rbs, flag_erda, ... of the spectrum kinds).
namespace TechniqueName {
constexpr std::string_view rbs = "RBS";
constexpr std::string_view erda = "ERDA";
constexpr std::string_view nra = "NRA";
constexpr std::string_view ndp = "NDP";
constexpr std::string_view pixe = "PIXE";
constexpr std::string_view nrp = "NRP";
constexpr std::string_view sims = "SIMS";
}  // namespace TechniqueName

// Name of a geometry type as the results report prints it; empty for other codes.
constexpr std::string_view geometry_type_name(int code) {
    switch (code) {
    case GeometryType::ibm: return "IBM";
    case GeometryType::cornell: return "Cornell";
    case GeometryType::general: return "General";
    default: return "";
    }
}

}  // namespace vyk
