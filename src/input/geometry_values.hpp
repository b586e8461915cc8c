// The numbers of a geometry's head and override file that the program cannot work with: checked
// once both are read, before anything is computed from them.
#pragma once

#include <string>

namespace vyk {

// Geometry g of the current sample, read from `file`: every parameter of the record and every
// fit step is a finite number; the beam energy is above 0 (not checked for a resonance curve,
// whose energy comes from its data file, nor for a neutron beam); the fit step of the beam
// energy is at most the beam energy; the solid angle is above 0; the calibration's gain is
// above 0 and its terms are finite; the reaction Q value is finite and the PIXE relative error
// 0 or more (one of 1 or more, 100 % of the areas, is said on the screen and in the log); each
// region of interest runs from a channel of 0 or more to one of at least 1 and at least its
// first; the incidence angle lies above -90 and below 90 degrees, the scattering angle (but an
// ERDA recoil angle) and a general geometry's exit angle from -180 to 180.
// Otherwise the run stops naming the file and the value. head_read false: the regions and the
// steps were not read with the values (the watch loop's re-read), so they are not checked again.
void check_geometry_values(int g, const std::string& file, bool head_read = true);

// Geometry g of an ERDA spectrum, its particles known: a recoil leaves the sample forward, its
// angle from the beam above 0 and below 90 degrees, or the run stops naming the line and the
// value.
void check_recoil_angle(int g, const std::string& file);

// Geometry g, its head and override file read: a spectrum other than PIXE has a region of
// interest, or the run stops naming the line that gave it none.
void check_regions_given(int g);

// The detector resolution of geometry g: a negative FWHM with a second width of 0 or less means
// no resolution; both become 0, and the screen and the log say so, naming the file (for a SIMS
// profile, its depth resolution in nm).
void apply_resolution_rule(int g, const std::string& file);

// Geometry g of an RBS, ERDA or NRA spectrum, its calibration on the compressed channel scale:
// a second width below 0 that takes the FWHM (FWHM + second width x detected energy) below 0
// at the energy of the spectrum's last channel ends the run naming the file and the value.
// For a SIMS profile the widths are its depth resolution, the FWHM W + V x z nm at depth z: a W
// below 0 (left by the rule above only with a growth V above 0) would be no width down to depth
// -W/V, where the profile goes unsmoothed, and ends the run naming the line and the value; so
// does a growth V below 0, which takes the width to 0 at depth W/|V| and below 0 deeper.
void check_resolution_width(int g, const std::string& file);

// Geometry g, its ion known: a beam energy per mass unit of the ion beyond what the stopping
// models hold for (max_stopping_energy_per_mass) ends the run naming the file and the value.
// Not checked for a resonance curve or a neutron beam.
void check_beam_energy_range(int g, const std::string& file);

// The meaning of slot k of the geometry record, for messages: "gain", "beam energy", ...
const char* geometry_slot_name(int k);

}  // namespace vyk
