// A small sample model for the tests of the RBS/ERDA kernel: one geometry, a few elements of
// one isotope each, a linear calibration, and depth-loop results written by hand from
// constant stopping powers (the beam loses eps_in per 1e15 at/cm² of path on the way in, the
// detected particle eps_out on the way out), so that every expected yield can be worked out
// on paper.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "input/structure_file.hpp"
#include "model/array_list.hpp"
#include "model/batch_tables.hpp"
#include "input/isotope_names.hpp"
#include "model/bayes_switches.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "sim/rbs_erda.hpp"
#include "spread/piece_convolution.hpp"
#include "stopping/data_paths.hpp"
#include "support/scratch_folder.hpp"
#include "util/messages.hpp"
#include "util/random.hpp"

namespace vyk::testing {

// Runs f; true when it ended the run at a step of the program that is not built yet (the test
// then has nothing to check until that step exists). Any other stop fails the test.
inline bool stops_at_pending_step(const std::function<void()>& f) {
    try {
        f();
    } catch (const RunStop& s) {
        const std::string what = s.what();
        if (what.find("is not built yet") != std::string::npos) return true;
        ADD_FAILURE() << "the run stopped: " << what;
        return true;
    }
    return false;
}

class RbsTest : public ::testing::Test {
protected:
    ScratchFolder dir{true, "vyk_rbs"};
    int nch = 200;

    void SetUp() override { fresh(); }
    void TearDown() override { fresh(); }

    static void fresh() {
        release_secondary_arrays();
        reset_sample_model();
        reset_dimension_counts();
        reset_batch_tables();
        reset_run_settings();
        reset_bayes_switches();
        reset_structure_settings();
        reset_structure_prescan();
        reset_piece_handoff();
        reset_random_state();
        reset_element_name_table();
        reset_data_paths();
        limits = Limits{};
        constants = Constants{};
    }

    // One sample with one RBS geometry of n channels (gain 1 keV per channel, offset 0, one
    // region over every channel) and the given number of elements, one isotope each.
    void make_sample(int nels, int channels = 200, int inlays = 400) {
        nch = channels;
        DimensionCounts& dc = dimension_counts;
        dc.ngeom.allocate("ngeom", 1);
        dc.ngeom(1) = 1;
        run_state.current_sample = 1;
        run_state.iong = 1;
        dc.nels = nels;
        dc.nmols = nels;
        dc.nelstot_final = nels;
        dc.nmols_stop_count = 1;
        dc.inlays = inlays;
        dc.icross = 100;
        dc.innstop = 100;
        dc.nchcompr_max = channels;
        dc.nchdata_max = channels;
        allocate_sample_model();
        allocate_sample_spectra();
        SampleModel& sm = model;
        sm.kind.nchannels(1) = channels;
        sm.kind.n_roi(1) = 1;
        sm.kind.roi_start(1, 1) = 1;
        sm.kind.roi_end(1, 1) = channels;
        sm.kind.flag_rbs(1) = true;
        sm.geo.exp_par(ExpPar::calib_gain, 1) = 1.0f;  // gain
        sm.geo.exp_par(ExpPar::calib_offset, 1) = 0.0f;  // offset
        sm.geo.exp_par(ExpPar::yield_factor, 1) = 1.0f;  // charge times solid angle
        sm.kin.cinc(1) = 1.0f;
        sm.kin.trans_geo(1) = false;
        sm.text.screening_option(1) = "n";
        sm.stop.scross(1) = 100.0f;
        sm.stop.e_roi_low(1) = -1.0f;  // one gain below channel 1
        sm.lay.nlayers(1) = 1;
        for (int e = 1; e <= nels; ++e) {
            sm.elem.n_isotopes(e) = 1;
            sm.elem.ABUN(e, 1) = 1.0f;
            sm.kin.fsigfact(e, 1, 1) = true;
            sm.kin.sigfact(e, 1, 1) = 1.0f;
            sm.kin.recoi(e, 1) = 1.0f;
            sm.kind.edge_channel(e, 1) = channels;
            sm.pile.mspoly(e, 1, 1) = 1.0f;
        }
    }

    // Latent partial spectra of the Bayesian analysis switched on.
    void with_latent_spectra() {
        AllocateArrays create;
        visit_latent_group(secondary_arrays, create, current_secondary_extents());
        bayes_switches.bi_flag = true;
    }

    // Depth-loop results by hand: sub-layers of thickness dt[k - 2] (k = 2 .. n - 1, then the
    // end entry at n), each with the element fractions amnt[k - 2][e - 1] and layer number
    // layer[k - 2]. The beam enters at E0 and loses eps_in per unit thickness, a particle of
    // element e made at depth x leaves with K_e E_in(x) - eps_out x. Elements stop where the
    // detected energy would fall to zero.
    struct Profile {
        std::vector<float> dt;
        std::vector<std::vector<float>> amnt;
        std::vector<int> layer;
    };
    void depth_results(const Profile& p, float E0, float eps_in, float eps_out,
                       const std::vector<float>& K) {
        SecondaryArrays& s = secondary_arrays;
        const int nsub = static_cast<int>(p.dt.size()) + 2;  // end entry
        s.nsublayers(1) = nsub;
        s.nsublayers(2) = nsub;
        float x = 0.0f;
        for (int k = 2; k <= nsub + 1; ++k) {
            const int i = k - 2;
            if (k <= nsub) {
                const bool real = i < static_cast<int>(p.dt.size());
                s.sublayer_thick(1, k, 1) = real ? p.dt[i] : 0.0f;
                s.sublayer_layer(k, 1) = real ? p.layer[i] : p.layer.back() + 1;
                for (int e = 1; e <= dimension_counts.nels; ++e)
                    s.sublayer_comp(k, e, 1) = real ? p.amnt[i][e - 1] : 0.0f;
            }
            s.ein(1, k) = E0 - eps_in * x;
            for (int e = 1; e <= dimension_counts.nels; ++e)
                s.sublayer_elem_table(1, k, e) = K[e - 1] * s.ein(1, k) - eps_out * x;
            if (k <= nsub) x += s.sublayer_thick(1, k, 1);
        }
        for (int e = 1; e <= dimension_counts.nels; ++e) s.nsublayers_elem(1, e) = nsub;
    }

    RbsIsotope isotope(int e, float F = 1.0f) const { return rbs_isotope(1, e, 1, F); }

    float counts(int ch) const { return secondary_arrays.counts(ch); }
    float counts_sum() const {
        double t = 0;
        for (int ch = 1; ch <= nch; ++ch) t += secondary_arrays.counts(ch);
        return static_cast<float>(t);
    }
    void clear_counts() {
        for (int ch = 1; ch <= nch; ++ch) secondary_arrays.counts(ch) = 0.0f;
    }
};

}  // namespace vyk::testing
