// The meeting point of the program and the PIXE calculation library: the input block that the
// program fills and the library reads, its experiment-parameter record, and the result record
// that a calculation writes for each element of the sample's list.
//
// The library reads the block's arrays during a call only and keeps none of them; it writes the
// result records and the MaxZ field of the experiment record, nothing else of the program.
#pragma once

#include <cstdint>
#include <string>

#include "pixe/lib/pixe_records.hpp"

namespace vyk::tovax {

constexpr int block_text = 256;

// Beam, detector and charge of the spectrum being calculated.
struct ExpParams {
    char ION[4] = {0, 0, 0, 0};
    std::int32_t ion_z = 0;
    std::int32_t ion_mass_number = 0;   // the stopping grid steps by 2 keV times this number
    double IONMASS = 0.0;               // u
    double ion_stopping_mass = 0.0;     // u, the mass the stopping uses
    double IONCHARGE = 0.0;             // charge state of the beam ions
    double KEV = 0.0;                   // beam energy
    double BEAMCOL = 0.0;               // beam collimator diameter
    double DETCOLFAC = 0.0;
    double INCANG = 0.0;                // degrees (radians in stand-alone mode)
    double EXITANG = 0.0;
    double cos_exit = 0.0;
    double cos_incidence = 0.0;
    double path_ratio = 0.0;            // cos(incidence) / cos(exit)
    double beam_area = 0.0;
    double final_energy = 0.0;          // keV: min(0.1 KEV, 100)
    double solid_angle_fraction = 0.0;  // solid angle / 4 pi
    double ion_count = 0.0;
    std::int32_t MaxZ = 0;              // written by the library
    std::int32_t ALLOWSXFCORR = 0;
    std::int32_t ALLOWXEQCALC = 0;
    double LIVETIME = 0.0;
    double CHARGE = 0.0;                // microcoulomb
};

// One element's result: its Z and the detected counts of its lines; the second set belongs to
// the program.
struct pixe_result {
    std::int32_t Z = 0;
    LineSet yields{};
    LineSet second{};
};
static_assert(sizeof(pixe_result) == 392, "one PIXE result record is 392 bytes");

struct TovaxBlock {
    char XRAYENERFILE[block_text] = {};
    char DBPATH[block_text] = {};       // folder of SCOEF.95A/B, ending with the separator
    std::int32_t foil_count = 0;        // sample foils, one per layer from the surface
    std::int32_t element_count = 0;     // the sample's element list, shared by every foil
    std::int32_t filter_foil_count = 0;
    std::int32_t filter_stride = 0;     // leading dimension of the filter element arrays
    std::int32_t build_filters = 0;     // nonzero: a calculation builds the filter anew
    const std::int32_t* sample_z = nullptr;          // element_count
    const float* sample_thickness = nullptr;         // foil_count
    const float* sample_mass = nullptr;              // element_count
    const float* sample_amounts = nullptr;           // element_count x foil_count
    const std::int32_t* filter_element_counts = nullptr;  // filter_foil_count
    const std::int32_t* filter_z = nullptr;          // filter_stride x filter_foil_count
    const float* filter_mass = nullptr;
    const float* filter_thickness = nullptr;         // filter_foil_count
    const float* filter_amounts = nullptr;
    char EFFCALIBFILE[block_text] = {};
    char FCKCOEFFILE[block_text] = {};
    char ABSCOEFFILE[block_text] = {};
    ExpParams tovax_input_record{};
    std::int32_t result_count = 0;
    pixe_result* results = nullptr;
};

extern TovaxBlock tovax_block;

// A text of the block: its characters up to the first NUL, at most 256.
std::string block_string(const char (&text)[block_text]);

// The library's single entry: 0 set up, above 0 calculate, -10 stand-alone, other values below
// 0 release.
void TOVAXMAIN(int mode);

// Back to the state of program start: block zero-filled, nothing loaded, not initialised.
void reset_tovax();
// -1 until the first set-up (then 0, then the mode of the last calculation).
int tovax_initialised();

}  // namespace vyk::tovax
