#include "output/results_writer.hpp"

#include "input/keyword_section.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_geometry.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "output/depth_profile_tables.hpp"
#include "output/fitted_curve_files.hpp"
#include "output/output_names.hpp"
#include "output/results_report.hpp"
#include "output/yield_files.hpp"
#include "sim/inclusion_composition.hpp"
#include "model/run_settings.hpp"
#include "model/layer_helpers.hpp"

namespace vyk {

float nm_layer_density(int l) {
    if (structure_switches.flag_sphere || structure_switches.flag_cylinder) {
        // A layer wholly of the inclusion molecule, with no inclusions in it, has no matrix: the
        // inclusion-aware density is 0 there, and the layer is a plain layer of that molecule.
        const float d = layer_element_sum(l, 1);
        if (d > 0.0f) return d;
    }
    return layer_density(l, 1);
}

void set_layer_thickness_nm() {
    FArray<float, 1>& nm = results_state.layer_thickness_nm;
    const int nlayers = model.lay.nlayers(1);
    for (int l = 1; l <= nlayers && l <= nm.ubound(1); ++l)
        nm(l) = model.lay.thick(l, 1) / nm_layer_density(l);
}

void write_results(float& temperature) {
    // A sample of measured stopping curves gets the short report and its curve file only.
    if (geometry_scan.flag_fitsc) {
        write_stopping_curve_report();
        return;
    }
    if (run_state.final_sim_flag && geo_keys.flag_fit_sigma) write_crosg_files();

    make_results_names();
    set_layer_thickness_nm();
    write_depth_profile_tables();
    write_results_report(temperature);
    write_fit_spectrum_files();
    if (run_state.final_sim_flag) write_partial_spectra_files();
    run_state.iong = dimension_counts.ngeom(run_state.current_sample) + 1;
}

}  // namespace vyk
