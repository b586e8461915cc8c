/*
 * Fills the global dimension counts, resets them and checks that the counts are zero and that the
 * geometry table is released, not merely zeroed.
 */
#include <gtest/gtest.h>

#include "model/dimension_counts.hpp"

namespace vyk {
namespace {

TEST(DimensionCounts, ResetClearsCountsAndTheGeometryTable) {
    dimension_counts.nels = 7;
    dimension_counts.nelstot_final = 9;
    dimension_counts.ngeom.allocate("ngeom", 3);
    dimension_counts.ngeom(2) = 4;
    reset_dimension_counts();
    EXPECT_EQ(dimension_counts.nels, 0);
    EXPECT_EQ(dimension_counts.nelstot_final, 0);
    EXPECT_FALSE(dimension_counts.ngeom.allocated());
}

}  // namespace
}  // namespace vyk
