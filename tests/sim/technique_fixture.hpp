// A small sample model for the tests of the NRA, NRP and SIMS kernels: one sample, one
// geometry of n channels (or points), a few elements and layers of one molecule each, every
// run-wide state fresh before and after each test (reset_run_state).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "model/run_settings.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "run/run_state_reset.hpp"
#include "support/scratch_folder.hpp"

namespace vyk::testing {

class TechniqueModel : public ::testing::Test {
protected:
    ScratchFolder dir{true, "vyk_tech"};

    void SetUp() override { reset_run_state(); }
    void TearDown() override { reset_run_state(); }

    // nels elements, nlay layers (each its own molecule of one group, density 1e22 at/cm³ times
    // `density`), n channels or points, the NRP/SIMS arrays sized for n points.
    void make_sample(int nels, int nlay, int n, int inlays = 400, bool curves = true,
                     float density = 1.0f, int icross = 1000) {
        DimensionCounts& dc = dimension_counts;
        dc.ngeom.allocate("ngeom", 1);
        dc.ngeom(1) = 1;
        run_state.nspec = 1;
        run_state.current_sample = 1;
        run_state.iong = 1;
        dc.nels = nels;
        dc.nmols = nlay;
        dc.nelstot_final = nels;
        dc.nmols_stop_count = 1;
        dc.inlays = inlays;
        dc.icross = icross;
        dc.innstop = 100;
        dc.nchcompr_max = n;
        dc.nchdata_max = n;
        if (curves) {
            dc.n_nrp = 1;
            dc.nrp_npoints = n;
        }
        allocate_sample_model();
        allocate_sample_spectra();
        SampleModel& sm = model;
        // The molecule model (made by the structure reader in a run): one group per molecule.
        MoleculeArrays& mol = sm.mol;
        mol.ngroups.allocate("ngroups", nlay);
        mol.moldens.allocate("moldens", nlay, 1);
        mol.molsubcomp.allocate("molsubcomp", nlay, 1);
        if (!sm.lay.layer_comp.allocated()) sm.lay.layer_comp.allocate("layer_comp", nlay, nlay, 2);
        sm.kind.nchannels(1) = n;
        sm.kind.n_roi(1) = 1;
        sm.kind.roi_start(1, 1) = 1;
        sm.kind.roi_end(1, 1) = n;
        sm.lay.nlayers(1) = nlay;
        for (int l = 1; l <= nlay; ++l) {
            sm.mol.ngroups(l) = 1;
            sm.mol.moldens(l, 1) = density;
            sm.mol.molsubcomp(l, 1) = 1.0f;
            sm.lay.layer_comp(l, l, 1) = 1.0f;
        }
        for (int e = 1; e <= nels; ++e) {
            sm.elem.n_isotopes(e) = 1;
            sm.elem.ABUN(e, 1) = 1.0f;
        }
    }

    // Layer l: thickness (1e15 at/cm²) and element amounts.
    static void layer(int l, float thickness, const std::vector<float>& amounts) {
        model.lay.thick(l, 1) = thickness;
        for (std::size_t e = 0; e < amounts.size(); ++e)
            model.lay.amnt(static_cast<int>(e + 1), l, 1) = amounts[e];
    }

    static void with_latent_spectra() {
        AllocateArrays create;
        visit_latent_group(secondary_arrays, create, current_secondary_extents());
        bayes_switches.bi_flag = true;
    }

    static float totspc(int c) { return secondary_arrays.totspc(c, 1); }
};

}  // namespace vyk::testing
