// Re-reading a changed geometry file in the watch loop, and the detector-efficiency table.
#include <cmath>

#include "input/efficiency_table.hpp"
#include "input/geometry_reread.hpp"
#include "model/secondary_arrays.hpp"
#include "test_geometry_fixture.hpp"

namespace vyk::testing {
namespace {

class RereadTest : public GeometryTest {
protected:
    void TearDown() override {
        release_secondary_arrays();
        GeometryTest::TearDown();
    }
    void rbs_geometry() {
        make_sample(1, {"Au", "Si"});
        batch_tables.sample_linked.allocate("sample_linked", 1);
        run_state.current_sample = 1;
        model.kind.flag_rbs(1) = true;
        model.text.screening_option(1) = "n";
        model.kin.m1(1, 1) = 4.0026f;
        model.kin.z1(1, 1) = 2;
        model.pile.live_real(1) = 1.0f;
        for (int k = 1; k <= n_geo_params; ++k) {
            model.fitv.xparx(1, k, 1) = -1e22f;
            model.fitv.xparx(1, k, 2) = 1e22f;
        }
    }
};

TEST_F(RereadTest, OnlyTheChangedEntriesGoThroughTheSetter) {
    rbs_geometry();
    dir.write("g1.geo", head_with(5, "15"));
    reread_geo(1);
    // The first reading sets every value: the angles in radians, the charge factor.
    EXPECT_NEAR(par(7), deg(160.0f), 1e-6);
    EXPECT_NEAR(par(9), deg(20.0f), 1e-6);
    EXPECT_FLOAT_EQ(par(4), 10.0f);
    EXPECT_FLOAT_EQ(par(10), 15.0f);
    EXPECT_FLOAT_EQ(par(1), 2.0f);
    EXPECT_FLOAT_EQ(par(2), 50.0f);
    EXPECT_NEAR(model.kin.coth(1), std::cos(deg(160.0f)), 1e-6);  // theta went through the setter
    // Bounds that no value satisfies except the resolution's; entry 3 is never read.
    float before[n_geo_params + 1];
    for (int k = 1; k <= n_geo_params; ++k) {
        model.fitv.xparx(1, k, 1) = 1e20f;
        model.fitv.xparx(1, k, 2) = 2e20f;
    }
    model.fitv.xparx(1, ExpPar::fwhm, 1) = 14.0f;
    model.fitv.xparx(1, ExpPar::fwhm, 2) = 16.0f;
    model.geo.exp_par(ExpPar::spare, 1) = 5.0f;
    for (int k = 1; k <= n_geo_params; ++k) before[k] = par(k);
    dir.write("g1.geo", head_with(5, "20"));
    reread_geo(1);
    EXPECT_FLOAT_EQ(par(10), 16.0f);  // clamped: the setter ran for entry 10
    for (int k = 1; k <= n_geo_params; ++k) {
        if (k == 10) continue;
        EXPECT_FLOAT_EQ(par(k), before[k]) << k;  // not clamped: not passed
    }
    EXPECT_FLOAT_EQ(model.fitv.exp_parx(ExpPar::fwhm, 1), 15.0f);
    EXPECT_EQ(run_state.iong, 0);
}

TEST_F(RereadTest, ChangedAngleIsClampedInRadians) {
    rbs_geometry();
    dir.write("g1.geo", head_with(7, "0 160"));
    reread_geo(1);
    model.fitv.xparx(1, ExpPar::theta, 1) = deg(159.0f);
    model.fitv.xparx(1, ExpPar::theta, 2) = deg(161.0f);
    dir.write("g1.geo", head_with(7, "0 170"));
    reread_geo(1);
    EXPECT_NEAR(par(7), deg(161.0f), 1e-6);
    EXPECT_NEAR(model.kin.coth(1), std::cos(deg(161.0f)), 1e-6);
}

// The watch loop reads the value lines as the head reader does: blanks around a comma are one
// separator, so `2000 ,20` is the energy 2000 with its step, never the energy alone.
TEST_F(RereadTest, ValueLinesWithCommasReadAsTheirPlainLines) {
    rbs_geometry();
    const struct {
        int line;
        const char* plain;
        const char* commas;
    } cases[] = {
        {4, "2000 20", "2000 ,20"}, {5, "15 3", "15 , 3"}, {7, "5 160", "5 ,160"},
        {8, "2.5", "2.5 ,"},        {9, "2.0 50.0", "2.0 , 50.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commas);
        dir.write("g1.geo", head_with(c.line, c.plain));
        reread_geo(1);
        float plain[n_geo_params + 1];
        for (int k = 1; k <= n_geo_params; ++k) plain[k] = par(k);
        const float omega = model.geo.omega(1);
        dir.write("g1.geo", head_with(c.line, c.commas));
        reread_geo(1);
        for (int k = 1; k <= n_geo_params; ++k) EXPECT_FLOAT_EQ(par(k), plain[k]) << k;
        EXPECT_FLOAT_EQ(model.geo.omega(1), omega);
    }
}

TEST_F(RereadTest, EfficiencyTableOnTheCalibrationGrid) {
    make_sample(1);
    run_state.iong = 1;
    secondary_arrays.effi.allocate("effi", Dim(0, 2049), 1);
    model.geo.exp_par(ExpPar::calib_gain, 1) = 2.0f;
    model.geo.exp_par(ExpPar::calib_offset, 1) = 50.0f;
    dir.write("eff.dat", "100 0.5\n1000 1.0\n");
    model.text.effi_file(1) = fixed("eff.dat", 132);
    detector_efficiency_table();
    const XsecArrays& x = model.xs;
    EXPECT_EQ(x.effi_npts(1), 2049);
    EXPECT_NEAR(x.effi_step(1), 2050.0 / 2047.0, 1e-5);
    EXPECT_NEAR(x.effi_emin(1), 50.0 - 2050.0 / 2047.0, 1e-4);
    for (int i = 0; i <= 2049; ++i) {
        const double E = x.effi_emin(1) + i * x.effi_step(1);
        const double expect = E < 100 ? 0.5 : E > 1000 ? 1.0 : 0.5 + 0.5 * (E - 100) / 900;
        ASSERT_NEAR(secondary_arrays.effi(i, 1), expect, 1e-5) << i;
    }
    // An NRP geometry keeps a given efficiency and gets 1 without one.
    model.kind.flag_nrp(1) = true;
    secondary_arrays.effi(1, 1) = 0.8f;
    detector_efficiency_table();
    EXPECT_FLOAT_EQ(secondary_arrays.effi(1, 1), 0.8f);
    secondary_arrays.effi(1, 1) = 0.0f;
    detector_efficiency_table();
    EXPECT_FLOAT_EQ(secondary_arrays.effi(1, 1), 1.0f);
}

}  // namespace
}  // namespace vyk::testing
