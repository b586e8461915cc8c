// A double-scattering calculation allocates nothing: every table is fixed-capacity run-wide
// storage. The calculation of each path (and the recoils from a stopping foil) runs under the
// counting allocation functions after the sample is set up. The grids are the smallest the "ds"
// line takes (100 directions, coarseness 5): what is counted is allocation, not physics.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "double_scattering/ds_calculation.hpp"
#include "double_scattering/ds_foil_recoils.hpp"
#include "support/counting_allocator.hpp"
#include "support/ds_sample.hpp"

namespace vyk::testing {
namespace {

// Messages go nowhere while allocations are counted (a string stream grows as it is written).
std::ostream& no_output() {
    static std::ostream os(nullptr);
    return os;
}
void silence() {
    set_screen_stream(&no_output());
    set_log_stream(&no_output());
}

TEST(DsNoAllocation, CalculationOfEachPathAllocatesNothing) {
    // A film at normal incidence, and a grazing one with the multiple-scattering correction.
    const DsCase cases[] = {
        {"AuSi1000", ds_geometry(1000.0, 0.0, 1.0, "ds 100 20 2 5"), au_si_structure,
         "2\n1000 1 0\n100000 0 1\n"},
        {"AuSi100_grazing_dsms", ds_geometry(2000.0, 80.0, 2.0, "ds 100 20 2 5\ndsms"),
         au_si_structure, "2\n100 1 0\n100000 0 1\n"},
    };
    for (const DsCase& c : cases) {
        std::unique_ptr<DsSample> sample;
        try {
            sample = std::make_unique<DsSample>(c, std::string(VYK_BIN) + "/");
        } catch (const std::exception& e) {
            FAIL() << c.name << ": " << e.what();
        }
        try {
            // The whole driver once (it writes the cache file), then the calculation alone.
            double_scattering();
            EXPECT_GT(DsSample::counts_sum(), 0.0) << c.name;
            silence();
            EXPECT_EQ(allocations_of([] { calc_double_scattering(1); }), 0) << c.name;
        } catch (const RunStop& s) {
            FAIL() << c.name << ": " << s.what();
        }
    }
}

TEST(DsNoAllocation, FoilRecoilsAllocateNothing) {
    DsCase c{"erda_foil",
             "4 1024\n\\ regions of interest\n1 1024\n4He 1H\n2000\n15\nG\n75 30 75\n1.0\n2 0.0\n"
             "foil 2000\nC 1 1H 2\nnores\nds 100 20 2 5\n",
             "1 0\n2\nC 1 1H 2\n0 0\n0 0\nSi\n0 0\n0 0\n", "2\n30 1 0\n100000 0 1\n"};
    std::unique_ptr<DsSample> sample;
    try {
        sample = std::make_unique<DsSample>(c, std::string(VYK_BIN) + "/");
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    try {
        double_scattering();
        silence();
        EXPECT_EQ(allocations_of([] { recoils_stopping_foil(); }), 0);
        EXPECT_EQ(allocations_of([] { calc_double_scattering(2); }), 0);
    } catch (const RunStop& s) {
        FAIL() << s.what();
    }
}

}  // namespace
}  // namespace vyk::testing
