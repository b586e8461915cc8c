/*
 * Holds the shared counts; the geometry lookup needs the ngeom table and current_sample set first.
 */
#include "model/dimension_counts.hpp"

#include "model/run_settings.hpp"

namespace vyk {

DimensionCounts dimension_counts;

void reset_dimension_counts() { dimension_counts = DimensionCounts{}; }

int sample_geometries() { return dimension_counts.ngeom(run_state.current_sample); }

}  // namespace vyk
