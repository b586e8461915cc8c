// The dimension counts of the running batch and of the current sample: how many samples,
// geometries, molecules and elements there are, and the sizes of the sample's internal
// sub-layer, cross-section, stopping and channel grids. The batch pre-scan fixes the batch
// counts once per run; the sample's pre-scans and its allocation driver set the others afresh
// for every sample, before the sample's arrays are created. One global instance;
// reset_dimension_counts() gives a fresh state (start of a run, every test).
//
// Counts kept elsewhere, not repeated here: the number of samples `nspec` and the current
// sample and geometry (`current_sample`, `iong`) are in run_state (model/run_settings.hpp); the
// foil-grid size `nener_foil` and the other fixed limits are in vyk::limits (model/defaults.hpp).
#pragma once

#include "util/farray.hpp"

namespace vyk {

struct DimensionCounts {
    // Batch counts (fixed by the batch pre-scan for the whole run).
    int ngeom_max = 0;       // most spectrum lines of one sample
    FArray<int, 1> ngeom;    // (1..nspec): geometries (spectra) of each sample; created by the
                             // batch pre-scan with the other batch tables

    // Counts of the current sample (structure and geometry pre-scans).
    int nmols = 0;             // molecules of the structure file (a single element counts as one)
    int nels = 0;              // distinct elements of the structure
    int nelstot_final = 0;     // nels plus the elements that foils, beam foils, dead and
                               // active layers of the geometry files add
    int nmols_stop_count = 0;  // most entries of an active-layer thickness distribution (>= 1)

    // Grid sizes of the sample's secondary arrays (allocation driver).
    int inlays = 0;   // internal sub-layers of the depth calculation
    int icross = 0;   // cross-section values per element and geometry
    int innstop = 0;  // stopping-power values per table

    // Spectrum pre-scan.
    int nchcompr_max = 0;  // largest (compressed) channel count over the sample's spectra
    int nchdata_max = 0;   // largest channel count of the data files before compression
    int n_nrp = 0;         // spectra numbered by pointer_nrp_iong; sizes the NRP work arrays
    int nrp_npoints = 0;   // points per resonance spectrum
};

extern DimensionCounts dimension_counts;

// Every count 0 and no ngeom table.
void reset_dimension_counts();

// The geometry (spectrum) count of the sample being run (run_state.current_sample).
int sample_geometries();

}  // namespace vyk
