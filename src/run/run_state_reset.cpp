/*
 * Brings the run-wide globals back to the values a new run starts with, in one straight sequence
 * without conditions. State is reset in two ways: through a module's own reset function, or by
 * assigning a fresh object to a plain state struct. The groups follow the program's parts, from
 * the sample and settings through the readers and the engine to the results. Within a group, what
 * has to be released goes before the state it may still need.
 */
#include "run/run_state_reset.hpp"

#include "platform/platform.hpp"

#include "double_scattering/ds_storage.hpp"
#include "pileup/pileup_algorithms.hpp"
#include "input/allocate_sample.hpp"
#include "input/geometry_record.hpp"
#include "input/geometry_setup.hpp"
#include "input/isotope_names.hpp"
#include "input/keyword_section.hpp"
#include "input/mdepth_input.hpp"
#include "input/molecules.hpp"
#include "input/prescan_geometry.hpp"
#include "input/prescan_structure.hpp"
#include "input/profile_file.hpp"
#include "input/structure_file.hpp"
#include "measured/data_reader.hpp"
#include "measured/peak_analysis.hpp"
#include "mcmc/mcmc_state.hpp"
#include "mcmc/profile_statistics.hpp"
#include "model/batch_tables.hpp"
#include "model/bayes_switches.hpp"
#include "model/defaults.hpp"
#include "model/depth_resolution_settings.hpp"
#include "model/dimension_counts.hpp"
#include "model/energy_calibration.hpp"
#include "fit/fit_state.hpp"
#include "model/merit_settings.hpp"
#include "model/pixe_release.hpp"
#include "pixe/pixe_interface.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/structure_settings.hpp"
#include "output/depth_profile_tables.hpp"
#include "output/fitted_geometry.hpp"
#include "output/output_names.hpp"
#include "output/point_profile.hpp"
#include "run/simulate_mode.hpp"
#include "run/subroutine_mode.hpp"
#include "sim/depth_loop.hpp"
#include "sim/rough_averaging.hpp"
#include "sim/sims_response.hpp"
#include "sim/sublayers.hpp"
#include "spread/piece_convolution.hpp"
#include "spread/surface_roughness.hpp"
#include "stopping/data_paths.hpp"
#include "stopping/mstar_stopping.hpp"
#include "stopping/scoef_tables.hpp"
#include "stopping/srim_exchange.hpp"
#include "stopping/stopping_tables.hpp"
#include "util/formula.hpp"
#include "util/line_reader.hpp"
#include "util/random.hpp"

namespace vyk {

void reset_run_state() {
    // The sample and its arrays: the secondary arrays first, they are sized from the model.
    release_secondary_arrays();
    reset_sample_model();
    reset_dimension_counts();
    reset_batch_tables();
    // Assigning a freshly built object gives each member its declared default, so a new field with
    // a default in one of these structs is reset without a further line here. State that a module
    // keeps outside such a struct needs a reset call instead.
    surface_arrays = SurfaceArrays{};
    pixe_first_call = PixeFirstCall{};
    pixe_interface = PixeInterfaceState{};
    reset_pixe_interface();

    // Run-wide settings and defaults (run_state's files are closed by the assignment); a new
    // run has read no file yet.
    reset_run_settings();
    platform::forget_files_read();
    identity = Identity{};
    constants = Constants{};
    limits = Limits{};
    switches = Switches{};
    reset_bayes_switches();
    reset_merit_settings();
    reset_fit_state();
    reset_depth_resolution_settings();
    reset_calibration_state();
    reset_random_state();
    reset_pileup_state();

    // Readers of the inputs.
    reset_shared_line();
    reset_structure_prescan();
    reset_structure_settings();
    reset_molecule_settings();
    reset_profile_settings();
    reset_geometry_scan();
    reset_geometry_read();
    reset_geometry_setup();
    reset_geo_keywords();
    reset_element_name_table();
    reset_depth_program_input();
    // The formulas are released before formula_state is overwritten, so that whatever the release
    // looks up there is still in place. With the two lines swapped, it would find only the start
    // values.
    free_formula();
    formula_state = FormulaState{};
    formula_values_state = FormulaValues{};

    // Stopping, measured spectra, the engine.
    reset_data_paths();
    reset_stopping_options();
    reset_scoef_tables();
    reset_srim_state();
    reset_mstar();
    reset_spectrum_compression();
    reset_peak_analysis();
    reset_averaging_state();
    reset_piece_handoff();
    surface_roughness = SurfaceRoughnessState{};
    reset_sublayer_division();
    reset_nrp_pass_state();
    reset_fit_pass_limits();
    reset_ds_work();
    reset_sims_state();

    // Results and the run's driver.
    reset_results_state();
    reset_profile_totals();
    reset_mcmc_state();
    reset_depth_profile_means();
    reset_file_calibration();
    reset_point_profile_state();
    // An emptied stamp never equals a file's time, so changed_since would report a change at once.
    // The stamps are therefore of use only after record_watch_stamps has filled them again for the
    // next repeat run.
    watch_stamps = WatchStamps{};
    reset_subroutine_mode();
}

}  // namespace vyk
