#include "model/sample_model.hpp"

#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"

namespace vyk {

SampleModel model;

ModelExtents current_model_extents() {
    const DimensionCounts& c = dimension_counts;
    ModelExtents e;
    e.G = c.ngeom(run_state.current_sample);
    e.nels = c.nels;
    e.nmols = c.nmols;
    e.nelstot_final = c.nelstot_final;
    e.nmols_stop_count = c.nmols_stop_count;
    e.nener_foil = limits.nener_foil;
    e.max_layers = limits.max_layers;
    e.max_submol = limits.max_submol;
    e.max_foil_layers = limits.max_foil_layers;
    e.max_isotopes = limits.max_isotopes;
    e.n_geo_params = limits.n_geo_params;
    e.n_rough_params = limits.n_rough_params;
    e.max_nonruth_points = limits.max_nonruth_points;
    e.max_stop_values = limits.max_stop_values;
    e.n_scn_points = limits.n_scn_points;
    e.n_gamma_points = limits.n_gamma_points;
    // The two limits of a layer distribution file: segments, then deltas (both 50).
    e.max_segments_roughdist = limits.roughdist_points_a;
    e.max_deltas_roughdist = limits.roughdist_points_b;
    return e;
}

namespace {

// Creates the model's arrays and resets the sample's scalars at their place in the sequence:
// the PIXE geometry counter right after iongpixe, the profile-options flag right after the
// second profile switch table.
struct CreateModelArrays {
    SampleModel& sm;
    template <class T, int R, class... D>
    void operator()(FArray<T, R>& a, std::string_view name, ArrayGuard guard, ArrayInit init,
                    D... bounds) const {
        AllocateArrays{}(a, name, guard, init, bounds...);
        if (name == "iongpixe") sm.n_pixe_geo = 0;
        if (name == "fit_amnt_layer") sm.flag_prf_ord = false;
    }
};

}  // namespace

void allocate_sample_model() {
    const ModelExtents e = current_model_extents();
    // The error source of the Bayesian analysis starts as "error from data" for every sample.
    bayes_switches.mcmc_bi_values(4) = 1;
    CreateModelArrays create{model};
    visit_sample_model(model, create, e);
}

void recreate_element_tables() {
    AllocateArrays create;
    visit_recreated_element_tables(model.elem, create, current_model_extents());
}

void release_sample_model() {
    ReleaseArrays release;
    visit_sample_model(model, release, ModelExtents{});
}

void reset_sample_model() {
    release_sample_model();
    model.n_pixe_geo = 0;
    model.flag_prf_ord = false;
}

}  // namespace vyk
