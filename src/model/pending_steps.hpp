// Steps of a run that other parts of the program provide and that are not built yet.
//
// Each step below is defined here only until its own part is built: calling it ends the run
// with a message that names it. None of them pretends to have done its work. When a part
// lands, its definition replaces the one here.
#pragma once

namespace vyk {

// Per-sample steps of the fit run.
void outside_depth_resolution();
void local_grid_search();
void mcmc_error_calculation();
// Relaxation by a few coordinate sweeps after a large move (reached only when
// relax_probability > 0, which only the Bayesian stage sets).
void local_relax();
// Simulation engine: the technique kernels, the convolutions and the spectrum drivers.
// Steps inside the depth loop that later parts provide; each is reached only when its switch
// is on for the spectrum.
// Angular-spread factors of the stopping (path p) and of the kinematic factor of element e at
// beam energy E; hint is the table row where the search starts, left at the row found.
float lookup_stopping_spread(int e, float E, int p, int& hint);
float lookup_kinematic_spread(int e, float E, int& hint);
// Later parts of the engine that the RBS/ERDA kernel reaches only when their switches are on:
// the surface-roughness correction (path 1 on the element's spectrum, 2 on the total).
void surface_roughness_correction(int e, int path);
// Steps of the final simulation of a sample that later parts provide; a sample without
// their switches never reaches them: the roughness points of gamma-distributed layers, the
// multiple-scattering polynomial (flag_ms_recalc).
void gamma_roughness_points();
void ms_polynomial(int g);
// Geometry set-up services of other parts.
// Steps of the sample allocation and release.
void allocate_vp_arrays(int nchcompr_max);
void free_vp_arrays();
// Angle factors of the surface-roughness correction for detector 1 or 2 of geometry iong.
void surface_roughness_angles(int detector);
// The two surface-roughness values of the structure file handed to the correction.
void set_surface_roughness();
// The cross-section file of element e, isotope k of spectrum iong, which the engine writes while
// run_state.flag_write_xsec is on. It is built with the result files (output/cross_section_file);
// declared here as well so that the engine, a folder below them, can call it.
void write_cross_section_file(float f, int e, int k);
// Result files of later issues, reached only when their switches are on.
void write_stopping_curve_report();          // stopping-curve mode: short report and curve file
void write_crosg_files();                    // fitted cross-section points (final simulation)
void write_stopping_fit_file(int t, int k);  // fitted stopping curve of target t, particle k
void write_roughdist_file(int l);            // the thickness distribution of layer l

}  // namespace vyk
