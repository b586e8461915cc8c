#include "model/dimension_counts.hpp"

namespace vyk {

DimensionCounts dimension_counts;

void reset_dimension_counts() { dimension_counts = DimensionCounts{}; }

}  // namespace vyk
