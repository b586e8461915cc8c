// Steps of a run that other parts of the program provide and that are not built yet, and the
// state of the batch and of the sample that the fit run reads from them.
//
// Each step below is defined here only until its own part is built: calling it ends the run
// with a message that names it. None of them pretends to have done its work. When a part
// lands, its definition replaces the one here (the batch steps switch over by themselves when
// their headers exist).
#pragma once

#include <string>

#include "spectra/spectrum_reader.hpp"  // read_spectra
#include "util/farray.hpp"

#if __has_include("model/batch_tables.hpp")
#include "model/batch_tables.hpp"
#define VYK_HAVE_BATCH_TABLES 1
#endif
#if __has_include("run/batch_file.hpp")
#include "run/batch_file.hpp"
#define VYK_HAVE_BATCH_FILE 1
#endif

namespace vyk {

#ifndef VYK_HAVE_BATCH_TABLES
// The batch tables the fit run reads (sample, geometry).
struct BatchTables {
    FArray<std::string, 2> spectrum_files;
    FArray<int, 2> batch_link1;
    FArray<int, 2> batch_link2;
    FArray<int, 2> batch_link3;
};
extern BatchTables batch_tables;
#endif

// Per-sample state that the fit run reads and writes between the steps; the sample model
// holds these once it is built.
struct PendingSampleState {
    bool flag_fitsc = false;               // the sample's geometries ask for no fit
    bool do_bi_mcmc = false;               // Bayesian error analysis after the fit
    bool structure_sphere_flag = false;    // layers with sphere inclusions
    bool structure_cylinder_flag = false;  // layers with cylinder inclusions
    FArray<int, 1> nlayers;                // (k) layers of stack k = 1, 2
    FArray<int, 1> layer_inclusion_switch; // (layer)
    FArray<float, 2> thick;                // (layer, k)
    FArray<float, 2> thick_int;            // (0:layers, k) depth of the layer boundaries
    FArray<bool, 1> flag_pixe;             // (g)
    FArray<bool, 1> flag_sims;             // (g)
    FArray<int, 1> convolution_mode;       // (g)
    FArray<bool, 1> flag_ds_recalc;        // (g)
    FArray<bool, 1> flag_outside_depthres; // (g)
    FArray<int, 1> nchannels;              // (g)
    FArray<float, 2> back;                 // (channel, g)
    FArray<float, 2> back_ds;              // (channel, g)
    FArray<float, 1> counts;               // (channel) double-scattering spectrum
    bool ds_refresh_flag = false;
    FArray<bool, 1> flag_recalc_geo;       // (g)
    float best_chi2 = 0.0f;
    FArray<float, 1> chig;                 // (g)
    FArray<float, 1> chig0x;               // (g)
    FArray<std::string, 2> element_profile_names;  // (g, element)
};
extern PendingSampleState pending_sample;

// Batch pre-scan, reading and release.
void prescan_batch();
void read_batch();
void deallocate_batch();
// Simulate mode: runs the whole batch and ends the process.
void run_simulation();
// Copies a text file line by line (the scratch copy of the .spx).
void copy_text_file(const std::string& source, const std::string& target);

// Per-sample steps of the fit run.
void allocate_sample();
void load_structure();
void setup_geometries();
void setup_pixe();
void init_pixe_library();
void prepare_annealing();
void read_profile();
void clamp_conc_limits(int layer);
void normalise_structure();
void depth_resolution_spectrum();
void inclusion_composition();
void double_scattering();
void setup_sublayers_in();
void setup_sublayers_out();
void depth_loop();
void outside_depth_resolution();
void set_fit_data();
void fit_merit(float& chi2);
void init_fit_state();
void simulated_annealing(float& final_temperature);
void local_grid_search();
void check_profile_constraints();
void write_results(float& final_temperature);
void mcmc_error_calculation();
void simulate_sample_full();
void release_tovax();  // model/pixe_release.hpp
void write_batch_entries();
void deallocate_sample();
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
