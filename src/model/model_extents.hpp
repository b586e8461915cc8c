// The extents with which the arrays of one sample's model are created: the current sample's
// counts (dimension_counts, run_state.current_sample) and the fixed limits (vyk::limits), taken
// once when the model is created.
#pragma once

namespace vyk {

struct ModelExtents {
    // Counts of the current sample.
    long G = 0;                 // ngeom(current_sample): geometries (spectra) of the sample
    long nels = 0;              // elements of the structure
    long nmols = 0;             // molecules of the structure
    long nelstot_final = 0;     // elements including those that the geometry files add
    long nmols_stop_count = 0;  // entries of the longest active-layer thickness distribution
    // Fixed limits.
    long nener_foil = 0;
    long max_layers = 0;
    long max_submol = 0;
    long max_foil_layers = 0;
    long max_isotopes = 0;
    long n_geo_params = 0;
    long n_rough_params = 0;
    long max_nonruth_points = 0;
    long max_stop_values = 0;
    long n_scn_points = 0;
    long n_gamma_points = 0;
    long max_segments_roughdist = 0;
    long max_deltas_roughdist = 0;
};

// The extents of the current sample as they stand now.
ModelExtents current_model_extents();

}  // namespace vyk
