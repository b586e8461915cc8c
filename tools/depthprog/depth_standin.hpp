// The depth-resolution calculation shared by the stand-ins wdepth.exe and mdepth.exe.
//
// The programs these stand in for are not available on this platform. The stand-ins speak
// their file exchange (the files VYK writes for them and the columns it reads back) and fill
// it with a plain calculation of their own, from the project's ZBL2000 stopping coefficients
// and element data:
// - the beam's energy at each depth from the stopping (Bragg's rule over the layer's
//   elements) integrated along the inward path;
// - the beam's energy spread: its initial spread and Bohr straggling,
//   0.26 Z1² Z2 keV² per 1e18 at/cm² (times Chu's correction in Yang's fit and Yang's charge
//   factor when the corrections are asked for), added in quadrature; the spread is not
//   reshaped by the energy dependence of the stopping;
// - the detected particle's energy from the two-body kinematics (Q value included) and its
//   spread: the beam's spread through the slope of the kinematics, straggling on the way out
//   and in the absorber foil, and the detector's resolution, all in quadrature;
// - the angular spreads from Rutherford small-angle multiple scattering with a screened
//   cut-off: the projected variance per unit path is pi N b² ln(a / b), with b = Z1 Z2 e²/E
//   the collision diameter and a = 0.8853 a0 / (Z1^0.23 + Z2^0.23) the universal screening
//   length (ln at least 1), summed over the path; reported as FWHMs in degrees.
#pragma once

#include <string>
#include <vector>

namespace standin {

struct Component {
    int z = 0;
    double mass = 0;      // u
    double fraction = 0;  // atomic fraction
};

struct Layer {
    double density = 0;    // at/cm³
    double thickness = 0;  // cm
    std::vector<Component> components;
};

enum class Position { ibm, cornell };

struct Setup {
    int z1 = 0, z2 = 0;  // beam ion, detected particle
    double m1 = 0, m2 = 0;
    double target_mass = 0;       // u (mass number of the target element)
    double e0 = 0;                // keV
    double q = 0;                 // keV
    double incidence = 90;        // degrees between beam and sample surface
    double theta = 170;           // scattering angle, degrees
    Position position = Position::ibm;
    double beam_fwhm = 0;         // keV
    double detector_fwhm = 0;     // keV
    bool corrections = false;     // Chu and Yang corrections of the straggling
    double step = 0;              // cm along the normal
    double max_depth = 0;         // cm
    double threshold = 0;         // keV
    std::vector<Layer> sample;
    std::vector<Layer> foil;      // at most one layer
};

struct Row {
    double depth_nm = 0;
    double areal = 0;          // 1e15 at/cm² along the normal
    double beam_energy = 0;    // keV
    double beam_fwhm = 0;      // keV
    double detected = 0;       // keV behind the foil
    double detected_fwhm = 0;  // keV
    double straggle_in = 0, straggle_out = 0, foil_fwhm = 0;  // FWHM parts, keV
    double beam_angle = 0;     // FWHM of the beam's direction, degrees
    double exit_angle = 0;     // FWHM of the detected particle's direction, degrees
};

// Loads the coefficient tables and the element data of the data folder; throws on failure.
void load_data();

// Atomic number of a symbol (any case); 0 when unknown.
int atomic_number(const std::string& symbol);
// Mean natural mass of element z (u).
double natural_mass(int z);

// The table rows, from the surface down to the first depth where the beam or the detected
// particle falls below the threshold, the sample ends or the maximum depth is passed.
std::vector<Row> depth_rows(const Setup& s);

// The model's projected angular variance (rad²) of ion z1 at E (keV) over `areal` at/cm² of
// the component mix: pi N t b² ln(a/b) summed over the components by fraction.
double ms_variance(int z1, double e_kev, const std::vector<Component>& mix, double areal);

// Bohr's straggling variance (keV²) of ion z1 over `areal` 1e18 at/cm² of the mix.
double bohr_variance(int z1, const std::vector<Component>& mix, double areal);

// A fault of the input: throws with the text.
[[noreturn]] void fail(const std::string& what);
// The text without leading and trailing blanks, tabs and carriage returns.
std::string trimmed(const std::string& s);

// Free-form numbers of a text line; false when fewer than n.
bool numbers(const std::string& line, std::vector<double>& v, std::size_t n);

// Writes text to a file; throws on failure.
void write_file(const std::string& path, const std::string& text);

}  // namespace standin
