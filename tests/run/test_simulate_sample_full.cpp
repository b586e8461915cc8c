// The preparation of the final simulation of a sample: the lowest isotope spread and the lower
// energy limits of a full-range simulation, on a small model.
#include "run/simulate_sample_full.hpp"

#include <gtest/gtest.h>

#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "model/energy_calibration.hpp"

namespace vyk {
namespace {

class SimulateSampleFull : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    void reset() {
        reset_sample_model();
        release_secondary_arrays();
        reset_dimension_counts();
        reset_batch_tables();
        reset_run_settings();
        limits = Limits{};
    }
    // One sample with ngeom geometries and nels elements.
    void make_sample(int ngeom, int nels) {
        run_state.nspec = 1;
        run_state.current_sample = 1;
        DimensionCounts& dc = dimension_counts;
        dc.ngeom.allocate("ngeom", 1);
        dc.ngeom(1) = ngeom;
        dc.ngeom_max = ngeom;
        dc.nels = nels;
        dc.nmols = nels;
        dc.nelstot_final = nels;
        dc.nmols_stop_count = 1;
        dc.nchcompr_max = 1024;
        dc.inlays = 20;
        allocate_sample_model();
    }
};

TEST_F(SimulateSampleFull, LowestIsotopeSpreadCountsMarkedIsotopesOnly) {
    make_sample(2, 2);
    Kinematics& kin = model.kin;
    model.elem.n_isotopes(1) = 2;
    model.elem.n_isotopes(2) = 3;
    kin.deltak(1, 1, 1) = -0.004f;
    kin.deltak(1, 2, 1) = 0.003f;
    kin.deltak(2, 1, 1) = -0.009f;  // not marked
    kin.deltak(2, 3, 1) = -0.002f;
    kin.fsigfact(1, 1, 1) = true;
    kin.fsigfact(1, 2, 1) = true;
    kin.fsigfact(2, 3, 1) = true;
    set_lowest_isotope_spread(1);
    EXPECT_FLOAT_EQ(kin.mindk(1), -0.004f);

    // Only positive spreads marked, or nothing marked: 0.
    kin.deltak(2, 1, 2) = 0.01f;
    kin.fsigfact(2, 1, 2) = true;
    kin.mindk(2) = -1.0f;
    set_lowest_isotope_spread(2);
    EXPECT_EQ(kin.mindk(2), 0.0f);
}

TEST_F(SimulateSampleFull, FullRangeEnergyLimits) {
    make_sample(3, 1);
    for (int g = 1; g <= 3; ++g) {
        model.kind.nchannels(g) = 1000;
        model.kind.n_roi(g) = 1;
        model.kind.roi_start(g, 1) = 1;
        model.geo.exp_par(ExpPar::calib_gain, g) = 2.0f;    // keV per channel
        model.geo.exp_par(ExpPar::calib_offset, g) = 498.0f;  // channel 1 at 500 keV
        model.geo.exp_par(ExpPar::beam_energy, g) = 2000.0f;
        model.kin.kmax(g) = 0.9f;
        model.kin.mindk(g) = -0.01f;
    }
    model.kind.flag_nra(3) = true;
    model.stop.e_roi_low(3) = 7.0f;
    model.stop.e_cutoff(3) = 7.0f;
    model.geo.exp_par(ExpPar::calib_offset, 2) = 98.0f;  // channel 1 at 100 keV: limits at 0

    for (int g = 1; g <= 3; ++g) set_full_range_energy_limits(g);
    // 500 - 2 - 2 x 1000 / 10 = 298 keV; less 0.01 x 0.9 x 2000 keV = 18 keV.
    EXPECT_FLOAT_EQ(model.stop.e_roi_low(1), 298.0f);
    EXPECT_FLOAT_EQ(model.stop.e_cutoff(1), 280.0f);
    EXPECT_EQ(model.stop.e_roi_low(2), 0.0f);
    EXPECT_EQ(model.stop.e_cutoff(2), 0.0f);
    EXPECT_EQ(model.stop.e_roi_low(3), 0.0f);
    EXPECT_EQ(model.stop.e_cutoff(3), 0.0f);
}

}  // namespace
}  // namespace vyk
