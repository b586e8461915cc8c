// Steps of a run that are built in folders of a higher tier than some of their callers.
//
// A folder includes only folders of its own tier or a lower one (src/README.md), yet the
// readers and the engine call a few routines built above them: the cross-section file of the
// result files, the surface-roughness correction and the angular-spread tables. They are
// declared here, in the lowest folder that both sides include; each is defined in the file
// named beside it.
#pragma once

namespace vyk {

// The cross-section file of element e, isotope k of spectrum iong, which the engine writes while
// run_state.flag_write_xsec is on. It is built with the result files (output/cross_section_file);
// declared here as well so that the engine, a folder below them, can call it.
void write_cross_section_file(float f, int e, int k);

// The surface-roughness correction (built in spread/surface_roughness.cpp), declared here
// because the readers of a lower tier call it: its per-channel work arrays, allocated with the
// sample and released with it; the angle factors for path 1 (incoming) or 2 (outgoing) of
// geometry iong; the two roughness values of the structure file handed to it; the correction
// itself (path 1 on the element's spectrum, 2 on the total).
void allocate_vp_arrays(int nchcompr_max);
void free_vp_arrays();
void surface_roughness_angles(int path);
void set_surface_roughness();
void surface_roughness_correction(int e, int path);

// Angular-spread factors (built in spread/angular_spread_tables.cpp) of the stopping (path p)
// and of the kinematic factor of element e at beam energy E; hint is the table row where the
// search starts, left at the row found.
float lookup_stopping_spread(int e, float E, int p, int& hint);
float lookup_kinematic_spread(int e, float E, int& hint);

}  // namespace vyk
