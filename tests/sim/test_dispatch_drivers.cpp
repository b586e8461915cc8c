// The spectrum drivers: which spectra run, the technique order, the fit regions and the
// addition of a linked spectrum into its target. Spectra of no technique kind run nothing,
// so their results show what the drivers themselves do.
#include <gtest/gtest.h>

#include <string>

#include "model/depth_resolution_settings.hpp"
#include "sim/dispatch_fixture.hpp"
#include "sim/technique_dispatch.hpp"
#include "util/messages.hpp"

namespace vyk::test {
namespace {

class Drivers : public DispatchModel {
protected:
    void SetUp() override {
        DispatchModel::SetUp();
        // One layer of molecule 1 = element 1; a stale amount shows the composition step.
        model.lay.nlayers(1) = 1;
        model.lay.thick(1, 1) = 100.0f;
        model.mol.ngroups(1) = 1;
        model.mol.nels_group(1, 1) = 1;
        model.mol.iel_group(1, 1, 1) = 1;
        model.mol.mol_stoich(1, 1, 1) = 1.0f;
        model.mol.molsubcomp(1, 1) = 1.0f;
        model.mol.moldens(1, 1) = 5.0f;
        model.lay.layer_comp(1, 1, 1) = 1.0f;
        model.lay.amnt(1, 1, 1) = 0.25f;
        for (int g = 1; g <= G; ++g)
            for (int c = 1; c <= NCH; ++c) secondary_arrays.totspc(c, g) = 10.0f * g + c;
        run_state.iong = 2;
    }
    float spectrum(int c, int g) const { return secondary_arrays.totspc(c, g); }
};

TEST_F(Drivers, NothingFlaggedOnlyDerivesTheComposition) {
    model.kind.roi_start_fit(1, 1) = -7;
    simulate_all_spectra();
    EXPECT_FLOAT_EQ(model.lay.amnt(1, 1, 1), 1.0f);
    EXPECT_EQ(model.kind.roi_start_fit(1, 1), -7);
    EXPECT_FLOAT_EQ(spectrum(5, 1), 15.0f);
    EXPECT_EQ(run_state.iong, 2);
}

TEST_F(Drivers, FitRegionsOfFlaggedSpectra) {
    // Margin 3 on a first region from 4: fit start 7; later regions never start below it.
    SpectrumKinds& k = model.kind;
    k.n_roi(1) = 3;
    k.roi_start(1, 1) = 4;
    k.roi_start(1, 2) = 5;
    k.roi_start(1, 3) = 12;
    model.strag.ch_low_margin(1) = 3;
    secondary_arrays.flag_recalc_geo(1) = true;
    geometry_scan.flag_fitsc = true;  // rebuilt although nothing is simulated
    simulate_all_spectra();
    EXPECT_EQ(k.roi_start_fit(1, 1), 7);
    EXPECT_EQ(k.roi_start_fit(1, 2), 7);
    EXPECT_EQ(k.roi_start_fit(1, 3), 12);
    EXPECT_EQ(k.roi_start_fit(2, 1), 0);  // not flagged
}

struct LinkCase {
    const char* what;
    int target_lo, target_hi;  // region of spectrum 1 (the target)
    int linked_hi;             // last channel of spectrum 2's region
    bool stopping_curve;       // flag_fitsc: nothing simulated
    int added_lo, added_hi;    // channels of spectrum 1 that receive spectrum 2 (none: 0, -1)
};

TEST_F(Drivers, LinkedSpectrumAddedIntoItsTarget) {
    const LinkCase cases[] = {
        {"overlap up to the linked spectrum's end", 2, 10, 8, false, 2, 8},
        {"overlap up to the target's own end", 2, 6, 12, false, 2, 6},
        {"no overlap adds nothing", 9, 12, 8, false, 0, -1},
        {"nothing simulated adds nothing", 2, 10, 8, true, 0, -1},
    };
    for (const LinkCase& k : cases) {
        SCOPED_TRACE(k.what);
        for (int g = 1; g <= G; ++g)
            for (int c = 1; c <= NCH; ++c) secondary_arrays.totspc(c, g) = 10.0f * g + c;
        batch_tables.batch_link1(1, 2) = 1;
        model.kind.roi_start(1, 1) = k.target_lo;
        model.kind.roi_end(1, 1) = k.target_hi;
        model.kind.roi_end(2, 1) = k.linked_hi;
        geometry_scan.flag_fitsc = k.stopping_curve;
        secondary_arrays.flag_recalc_geo(1) = true;
        secondary_arrays.flag_recalc_geo(2) = true;
        simulate_all_spectra();
        for (int c = 1; c <= NCH; ++c) {
            const float own = 10.0f + c;
            const float want = (c >= k.added_lo && c <= k.added_hi) ? own + 20.0f + c : own;
            EXPECT_FLOAT_EQ(spectrum(c, 1), want) << "channel " << c;
            EXPECT_FLOAT_EQ(spectrum(c, 2), 20.0f + c);
        }
    }
}

TEST_F(Drivers, LinkedPixeLinesOfMeasuredArea) {
    // Spectrum 2 linked to 1: its Ka (measured area 5) is added, its La (area 0.5) is not.
    model.kind.flag_pixe(1) = true;
    model.kind.flag_pixe(2) = true;
    model.geo.loop_deltfoil_n(1) = 0;  // no technique call
    model.geo.loop_deltfoil_n(2) = 0;
    batch_tables.batch_link1(1, 2) = 1;
    model.pixe.PIXEDATA(2, 1).area[1] = 5.0;
    model.pixe.PIXEDATA(2, 1).area[9] = 0.5;
    model.pixe.PIXEFIT(1, 1).yield[1] = 100.0;
    model.pixe.PIXEFIT(1, 1).yield[9] = 200.0;
    model.pixe.PIXEFIT(2, 1).yield[1] = 7.0;
    model.pixe.PIXEFIT(2, 1).yield[9] = 9.0;
    model.kind.roi_start_fit(2, 1) = -3;
    secondary_arrays.flag_recalc_geo(2) = true;
    simulate_all_spectra();
    EXPECT_DOUBLE_EQ(model.pixe.PIXEFIT(1, 1).yield[1], 107.0);
    EXPECT_DOUBLE_EQ(model.pixe.PIXEFIT(1, 1).yield[9], 200.0);
    EXPECT_EQ(model.kind.roi_start_fit(2, 1), -3);  // PIXE regions are not touched
}

struct OrderCase {
    const char* what;
    bool nrp, pixe, rbs, sims;
    const char* runs;  // the technique routine that runs first
};

// The kernel that runs shows itself: the PIXE spectrum is not part of the program yet and ends
// the run naming itself; a resonance curve without points leaves its point counter at 1 and
// the spectrum untouched; a SIMS spectrum without an element is all zero.
TEST_F(Drivers, TechniqueOrder) {
    const OrderCase cases[] = {
        {"resonance before RBS", true, false, true, false, "simulate_nrp"},
        {"PIXE before SIMS", false, true, false, true, "run_pixe_spectrum"},
        {"SIMS alone", false, false, false, true, "simulate_sims"},
    };
    for (const OrderCase& k : cases) {
        SCOPED_TRACE(k.what);
        run_state.iong = 3;
        model.kind.flag_nrp(3) = k.nrp;
        model.kind.flag_pixe(3) = k.pixe;
        model.kind.flag_rbs(3) = k.rbs;
        model.kind.flag_sims(3) = k.sims;
        model.kind.nchannels(3) = k.nrp ? 0 : NCH;
        model.reac.iel_sims(3) = 0;
        depth_resolution_settings.nrp_point = 99;
        for (int c = 1; c <= NCH; ++c) secondary_arrays.totspc(c, 3) = 30.0f + c;
        std::string message;
        try {
            simulate_current_spectrum();
        } catch (const RunStop& e) {
            message = e.what();
        }
        const std::string runs = k.runs;
        if (runs == "run_pixe_spectrum") {
            EXPECT_NE(message.find(k.runs), std::string::npos) << message;
        } else {
            EXPECT_EQ(message, "");
        }
        if (runs == "simulate_nrp") {
            EXPECT_EQ(depth_resolution_settings.nrp_point, 1);
            EXPECT_FLOAT_EQ(spectrum(1, 3), 31.0f);
        } else {
            EXPECT_EQ(depth_resolution_settings.nrp_point, 99);
        }
        if (runs == "simulate_sims") {
            for (int c = 1; c <= NCH; ++c) EXPECT_EQ(spectrum(c, 3), 0.0f) << c;
        }
    }
    model.kind.nchannels(3) = NCH;
    depth_resolution_settings.nrp_point = 0;
}

TEST_F(Drivers, StoppingCurveRunsNothing) {
    geometry_scan.flag_fitsc = true;
    model.kind.flag_sims(2) = true;  // would end the run if it ran
    simulate_current_spectrum();
    secondary_arrays.flag_recalc_geo(2) = true;
    simulate_all_spectra();
    simulate_all_spectra_moves();
    EXPECT_EQ(run_state.iong, G + 1);
    EXPECT_FLOAT_EQ(spectrum(1, 2), 21.0f);
}

TEST_F(Drivers, ActiveLayerLoopWeights) {
    // Three active-layer points of weights 0.5, 0.25, 2: the spectrum comes back as its
    // weighted sum, iloop_deltfoil at 1, the thickness as it was.
    GeometryFoils& geo = model.geo;
    geo.loop_function(2) = true;
    geo.loop_deltfoil_n(2) = 3;
    geo.p_thick_active(2, 1) = 0.5f;
    geo.p_thick_active(2, 2) = 0.25f;
    geo.p_thick_active(2, 3) = 2.0f;
    secondary_arrays.flag_recalc_geo(2) = true;
    simulate_all_spectra();
    for (int c = 1; c <= NCH; ++c) EXPECT_FLOAT_EQ(spectrum(c, 2), 2.75f * (20.0f + c));
    EXPECT_EQ(run_state.iloop_deltfoil, 1);
    EXPECT_FLOAT_EQ(model.lay.thick(1, 1), 100.0f);
}

TEST_F(Drivers, SinglePointLoopLeavesTheAccumulators) {
    secondary_arrays.totspc_loop(4, 2) = -1.0f;
    run_spectrum();
    EXPECT_FLOAT_EQ(secondary_arrays.totspc_loop(4, 2), -1.0f);
    EXPECT_FLOAT_EQ(spectrum(4, 2), 24.0f);
}

}  // namespace
}  // namespace vyk::test
