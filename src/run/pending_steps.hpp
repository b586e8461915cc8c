// Steps of a run that other parts of the program provide and that are not built yet.
//
// Each step below is defined here only until its own part is built: calling it ends the run
// with a message that names it. None of them pretends to have done its work. When a part
// lands, its definition replaces the one here.
#pragma once

namespace vyk {

// Simulate mode: runs the whole batch and ends the process.
void run_simulation();

// Per-sample steps of the fit run.
void setup_geometries();
void setup_pixe();
void init_pixe_library();
void prepare_annealing();
void clamp_conc_limits(int layer);
void depth_resolution_spectrum();
void double_scattering();
void setup_sublayers_in();
void setup_sublayers_out();
void depth_loop();
void outside_depth_resolution();
void set_fit_data();
void init_fit_state();
void simulated_annealing(float& final_temperature);
void local_grid_search();
void check_profile_constraints();
void write_results(float& final_temperature);
void mcmc_error_calculation();
void simulate_sample_full();
// Simulation engine: the technique kernels, the convolutions and the spectrum drivers.
void simulate_rbs_erda();
void simulate_nra();
void simulate_nrp();
void simulate_sims();
void run_pixe_spectrum();
// Geometry set-up services of other parts.
void read_mdepth_file();           // the depth-program input file of geometry iong
void extend_depth_tables(int j);   // rows past the end of element j's depth-resolution table
// Steps of the sample allocation and release.
void allocate_vp_arrays(int nchcompr_max);
void free_vp_arrays();
// Angle factors of the surface-roughness correction for detector 1 or 2 of geometry iong.
void surface_roughness_angles(int detector);
// The two surface-roughness values of the structure file handed to the correction.
void set_surface_roughness();

}  // namespace vyk
