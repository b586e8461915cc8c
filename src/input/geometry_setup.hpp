// The set-up of every geometry (spectrum) of the current sample, in one call: the geometry
// files are read completely (head, override file, keyword section, stopping definitions), the
// charge factors, steps and bounds are prepared, the stopping fits and linked spectra tied
// together, and then each geometry's physics is set up in file order (angles, kinematics,
// resolution kernel, cross sections, straggling, efficiency, depth step), followed by the
// sample-wide limits, the beam foil and the absorber tables.
#pragma once

namespace vyk {

// Sample-wide values that the set-up leaves for the fit. (The count of spectra not linked to
// another one, the divisor of the normalised figure of merit, goes to
// merit_settings.n_independent_spectra.)
struct GeometrySetup {
    float e0_max = 0.0f;                 // largest beam energy of the sample
    float xdmin_floor = 0.0f;            // 3.01 x the largest minimum depth step
    bool xml_fit_flag = false;
    bool xml_onlyfit_flag = false;
};

extern GeometrySetup geometry_setup;

// Initial values (start of a run, tests).
void reset_geometry_setup();

// Sets up every geometry of the current sample. Preconditions: the sample's arrays are
// allocated, its structure file is read and its log is open. Ends the run with the message of
// the step that finds the input unusable. run_state.iong is left at a loop's end value.
//
// The bounds of the geometry parameters are computed once more after the angles have been
// converted to radians, so that the angle bounds are in the unit of the angles.
//
// beam_energy_headroom: the beam energy of an RBS, ERDA or NRA (not NDP) spectrum may later go
// up to twice its first value without the set-up being made again (subroutine mode): its step,
// which every energy table adds to the beam energy, is raised to the beam energy itself, so that
// the tables reach at least twice the first beam energy with the gain and twice the detector
// width above it.
void setup_geometries(bool beam_energy_headroom = false);

// Lowest energy of interest of an RBS or ERDA spectrum g in reflection: the lower edge of the
// first channel of its first region (run_state.iong = g).
float region_low_energy(int g);

// Outgoing cut-off of an RBS or ERDA spectrum g: e_roi_low(g) lowered by the largest isotope
// shift of the beam energy, at least 0.
float outgoing_cutoff(int g);

}  // namespace vyk
