// A small sample model for the tests of the spectrum drivers, the averaging and the figure of
// merit: E elements, M molecules of up to S groups, L layers, G spectra of NCH channels, one
// sample. Every state the drivers read is fresh per test.
#pragma once

#include <gtest/gtest.h>

#include "fit/merit.hpp"
#include "input/keyword_section.hpp"
#include "input/structure_file.hpp"
#include "model/batch_tables.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_geometry.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "sim/rough_averaging.hpp"
#include "stopping/stopping_tables.hpp"

namespace vyk::test {

// Clears the global model, settings and batch state that the drivers read, so that no test
// inherits values from another. SetUp calls it before sizing the arrays and TearDown calls it
// again after the test. A test that touches further global state needs that state's reset added
// here.
inline void reset_dispatch_state() {
    reset_sample_model();
    release_secondary_arrays();
    reset_dimension_counts();
    reset_run_settings();
    reset_structure_settings();
    reset_structure_prescan();
    reset_bayes_switches();
    reset_geometry_scan();
    reset_batch_tables();
    reset_geo_keywords();
    reset_stopping_options();
    reset_merit_settings();
    reset_averaging_state();
}

// Sizes the global arrays by hand from a few small constants instead of reading input files. A
// derived test gets the extents and neutral defaults from SetUp and then fills in the
// compositions, flags and spectra it needs.
class DispatchModel : public ::testing::Test {
protected:
    // These constants are the array extents, so loops in a test should run to them. With these
    // values partial holds 3 x 16 x 3 = 144 entries and b_ijk 3 x 3 x 4 x 16 = 576.
    static constexpr int E = 3, M = 3, S = 2, L = 4, G = 3, NCH = 16, T = 4, NG = 10;

    void SetUp() override {
        reset_dispatch_state();
        DimensionCounts& dc = dimension_counts;
        // The counts must agree with the extents used below, because loops that run to nels, nmols
        // or ngeom(1) index arrays sized with E, M and G.
        dc.nels = E;
        dc.nmols = M;
        dc.ngeom.allocate("ngeom", 1);
        dc.ngeom(1) = G;
        run_state.nspec = 1;
        run_state.current_sample = 1;

        BatchTables& b = batch_tables;
        // The first index is the sample, so its extent of 1 matches nspec and current_sample
        // above.
        b.batch_link1.allocate("batch_link1", 1, G);
        b.batch_link2.allocate("batch_link2", 1, G);
        b.batch_link3.allocate("batch_link3", 1, G);
        b.batch_link1.fill(0);
        b.batch_link2.fill(0);
        b.batch_link3.fill(0);

        MoleculeArrays& mol = model.mol;
        mol.ngroups.allocate("ngroups", M);
        mol.nels_group.allocate("nels_group", M, S);
        mol.iel_group.allocate("iel_group", M, S, E);
        mol.mol_stoich.allocate("mol_stoich", M, S, E);
        mol.molsubcomp.allocate("molsubcomp", M, S);
        mol.moldens.allocate("moldens", M, S);

        LayerArrays& lay = model.lay;
        lay.nlayers.allocate("nlayers", 2);
        // Dim(0, L) makes the layer index run from 0 to L, five entries for four layers. amnt and
        // layer_comp below have no entry for layer 0.
        lay.thick.allocate("thick", Dim(0, L), 2);
        lay.thick0.allocate("thick0", Dim(0, L));
        lay.thick0_loop.allocate("thick0_loop", Dim(0, L));
        lay.p_thick_lay.allocate("p_thick_lay", Dim(0, L));
        lay.amnt.allocate("amnt", E, L, 2);
        lay.layer_comp.allocate("layer_comp", M, L, 2);

        RoughnessArrays& r = model.rough;
        r.fvol_sphere.allocate("fvol_sphere", L);
        r.flag_rough_layer.allocate("flag_rough_layer", L);
        r.flag_gamma_layer.allocate("flag_gamma_layer", L);
        r.rough_npoints.allocate("rough_npoints", L);
        // One point per layer is the default. A test that raises it must stay within NG = 10, the
        // extent of the distribution arrays below.
        r.rough_npoints.fill(1);
        r.roughpar.allocate("roughpar", 4, L);
        r.alfa_gamma.allocate("alfa_gamma", L);
        r.beta_gamma.allocate("beta_gamma", L);
        r.x_gamma_center.allocate("x_gamma_center", L, NG);
        // The limits start at index 0, so there is one more limit than centres: 11 limits for 10
        // centres.
        r.x_gamma_limits.allocate("x_gamma_limits", L, Dim(0, NG));
        r.thick_lay_roughdist.allocate("thick_lay_roughdist", L, NG);
        r.p_thick_lay_roughdist.allocate("p_thick_lay_roughdist", L, NG);
        r.mode_roughdist.allocate("mode_roughdist", L);
        r.mode_roughdist.fill(" ");

        SpectrumKinds& k = model.kind;
        // No spectrum kind is chosen here; a test sets the flag of the kind it wants for each
        // spectrum.
        for (auto* a : {&k.flag_nra, &k.flag_ndp, &k.flag_pixe, &k.flag_sims, &k.flag_sims_log,
                        &k.flag_nrp, &k.flag_erda, &k.flag_rbs})
            a->allocate("flag", G);
        k.nchannels.allocate("nchannels", G);
        k.nchannels.fill(NCH);
        k.n_roi.allocate("n_roi", G);
        // One region per spectrum is in use, though the arrays below have room for five. The loop
        // lets it cover channels 1 to 16, the whole spectrum.
        k.n_roi.fill(1);
        k.roi_start.allocate("roi_start", G, 5);
        k.roi_end.allocate("roi_end", G, 5);
        k.roi_start_fit.allocate("roi_start_fit", G, 5);
        for (int g = 1; g <= G; ++g) {
            k.roi_start(g, 1) = 1;
            k.roi_end(g, 1) = NCH;
        }
        model.strag.ch_low_margin.allocate("ch_low_margin", G);

        GeometryFoils& geo = model.geo;
        geo.loop_function.allocate("loop_function", G);
        geo.loop_deltfoil_n.allocate("loop_deltfoil_n", G);
        geo.loop_deltfoil_n.fill(1);
        geo.p_thick_active.allocate("p_thick_active", G, T);

        model.merit.chig.allocate("chig", G);
        model.merit.sims_log_floor.allocate("sims_log_floor", G);
        model.merit.sims_log_profile_level.allocate("sims_log_profile_level", G);
        model.reac.iel_sims.allocate("iel_sims", G);
        model.reac.iel_reaction.allocate("iel_reaction", G);
        model.elem.iel_recoil.allocate("iel_recoil", G);
        PixeRecords& p = model.pixe;
        p.PIXEDATA.allocate("PIXEDATA", G, E);
        p.PIXEFIT.allocate("PIXEFIT", G, E);
        p.PIXEFIT_tot.allocate("PIXEFIT_tot", G, E);
        p.PIXEFIT_loop.allocate("PIXEFIT_loop", G, E);

        // These three have a fixed length of 1000 that does not depend on the constants of the
        // fixture.
        model.stop.e_fitsc.allocate("e_fitsc", 1000);
        model.stop.s_fitsc.allocate("s_fitsc", 1000);
        model.stop.error_fitsc.allocate("error_fitsc", 1000);

        SecondaryArrays& sa = secondary_arrays;
        // Channel comes first and spectrum last in these arrays, and partial puts the element in
        // front of both. b_ijk below runs the other way, with spectrum first and channel last.
        for (auto* a : {&sa.totspc, &sa.totspc_tot, &sa.totspc_loop, &sa.mcmcdata, &sa.mcmcvar})
            a->allocate("channels", NCH, G);
        for (auto* a : {&sa.partial, &sa.partial_tot, &sa.partial_loop})
            a->allocate("partial", E, NCH, G);
        sa.sims_log_underflow_flag.allocate("sims_log_underflow_flag", NCH, G);
        sa.sims_log_measured_zero.allocate("sims_log_measured_zero", NCH, G);
        sa.sims_log_no_signal.allocate("sims_log_no_signal", NCH, G);
        sa.flag_recalc_geo.allocate("flag_recalc_geo", G);
        // The first index has room for elements and molecules together, E + M = 6, and the second
        // runs from 0 to 20.
        sa.nnstop.allocate("nnstop", E + M, Dim(0, 20), G, 2);
        for (auto* a : {&sa.b_ijk, &sa.b_ijk_tot, &sa.b_ijk_loop}) a->allocate("b_ijk", G, E, L, NCH);
        // The last extent is a fixed 4 that only happens to equal L, so it stays as it is if the
        // number of layers changes.
        for (auto* a : {&sa.b_ijk_index, &sa.b_ijk_index_tot, &sa.b_ijk_index_loop})
            a->allocate("b_ijk_index", G, E, L, 4);
    }

    // The arrays are global and outlive the fixture object, so they are reset here for whatever
    // test runs next in the same process.
    void TearDown() override { reset_dispatch_state(); }
};

}  // namespace vyk::test
