#include "model/pending_steps.hpp"

#include "input/structure_file.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "util/messages.hpp"

namespace vyk {

namespace {

[[noreturn]] void not_built(const char* routine, const char* what) {
    stop_run(std::string(" ") + routine + " (" + what + ") is not built yet");
}

}  // namespace

void outside_depth_resolution() {
    not_built("outside_depth_resolution", "outside depth-resolution programs");
}
void local_grid_search() { not_built("local_grid_search", "local grid search"); }
void local_relax() { not_built("local_relax", "relaxation after a move"); }
void mcmc_error_calculation() {
    not_built("mcmc_error_calculation", "Bayesian error analysis");
}
float lookup_stopping_spread(int, float, int, int&) {
    not_built("lookup_stopping_spread", "angular spread of the stopping");
}
float lookup_kinematic_spread(int, float, int&) {
    not_built("lookup_kinematic_spread", "angular spread of the kinematic factor");
}
void surface_roughness_correction(int, int) {
    not_built("surface_roughness_correction", "surface-roughness correction");
}
void gamma_roughness_points() {
    // Nothing to build without gamma-distributed layers (flag_layers counts them).
    if (structure_settings.n_gamma_layers > 0)
        not_built("gamma_roughness_points", "gamma roughness distribution");
}
void ms_polynomial(int) { not_built("ms_polynomial", "multiple-scattering polynomial"); }
void allocate_vp_arrays(int) { not_built("allocate_vp_arrays", "surface-roughness correction"); }
void free_vp_arrays() { not_built("free_vp_arrays", "surface-roughness correction"); }
void surface_roughness_angles(int) {
    not_built("surface_roughness_angles", "surface-roughness correction");
}
void set_surface_roughness() {
    not_built("set_surface_roughness", "surface-roughness correction");
}
void write_stopping_curve_report() {
    not_built("write_stopping_curve_report", "stopping-curve mode outputs");
}
void write_crosg_files() { not_built("write_crosg_files", "cross-section-fit files"); }
void write_stopping_fit_file(int, int) {
    not_built("write_stopping_fit_file", "stopping-fit curve file");
}
void write_roughdist_file(int) {
    not_built("write_roughdist_file", "roughness-distribution file");
}

}  // namespace vyk
