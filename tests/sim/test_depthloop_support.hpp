// A small sample model for the sub-layer and depth-loop tests: one or more geometries, a few
// elements and layers, synthetic stopping tables of constant (or chosen) values, and every
// run-wide state the division and the loop read, reset before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "input/keyword_section.hpp"
#include "input/structure_file.hpp"
#include "model/dimension_counts.hpp"
#include "input/prescan_structure.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/run_settings.hpp"
#include "sim/depth_loop.hpp"
#include "sim/sublayers.hpp"
#include "stopping/stopping_tables.hpp"
#include "util/formula.hpp"

namespace vyk::testing {

class DepthModel : public ::testing::Test {
protected:
    static void reset_all() {
        release_secondary_arrays();
        reset_sample_model();
        reset_dimension_counts();
        reset_structure_settings();
        reset_stopping_options();
        reset_run_settings();
        reset_geo_keywords();
        reset_sublayer_division();
        reset_nrp_pass_state();
        free_formula();
        formula_values_state = FormulaValues{};
    }
    void SetUp() override { reset_all(); }
    void TearDown() override { reset_all(); }

    // G geometries, nels elements, nmols molecules, inlays sub-layers, a stopping grid of
    // innstop steps of 10 keV, nch channels. Geometry 1 is current: RBS, normal incidence and exit, E0 in
    // keV, every element calculated, no cut-off.
    void build(int nels, int inlays, float E0 = 2000.0f, int G = 1, int nmols = 1, int innstop = 500,
               int nch = 16) {
        auto& d = dimension_counts;
        d.ngeom.allocate("ngeom", 1);
        d.ngeom(1) = G;
        run_state.current_sample = 1;
        run_state.iong = 1;
        d.nels = nels;
        d.nmols = nmols;
        d.nelstot_final = nels;
        d.nmols_stop_count = 1;
        d.inlays = inlays;
        d.icross = 10;
        d.innstop = innstop;
        d.nchcompr_max = nch;
        d.nchdata_max = nch;
        allocate_sample_model();
        allocate_sample_spectra();
        for (int g = 1; g <= G; ++g) {
            model.kind.flag_rbs(g) = true;
            model.kin.trans_geo(g) = false;
            model.geo.exp_par(ExpPar::beam_energy, g) = E0;
            model.stop.xnnstop(g) = 10.0f;
            model.stop.xdmin(g) = 100.0f;
            set_angles(g, 0.0f, 0.0f);
            for (int e = 1; e <= nels; ++e) {
                model.kin.flag_calc_el(e, g) = true;
                model.kin.recoi(e, g) = 0.5f;
            }
        }
        constant_stopping(50.0f, 50.0f);
    }

    // Incidence and exit angles (degrees from the normal) of geometry g.
    static void set_angles(int g, float alpha_deg, float beta_deg) {
        const double a = alpha_deg * M_PI / 180.0, b = beta_deg * M_PI / 180.0;
        model.kin.cinc(g) = static_cast<float>(1.0 / std::cos(a));
        model.kin.factg1(g) = static_cast<float>(0.001 / std::cos(a));
        model.kin.factg2(g) = static_cast<float>(0.001 / std::cos(b));
    }

    // Every element row of every geometry: s_in on the beam's table, s_out on the detected
    // particle's (keV per 1e18 at/cm²).
    static void constant_stopping(float s_in, float s_out) {
        auto& nn = secondary_arrays.nnstop;
        for (long g = nn.lbound(3); g <= nn.ubound(3); ++g)
            for (long i = nn.lbound(2); i <= nn.ubound(2); ++i)
                for (long r = nn.lbound(1); r <= nn.ubound(1); ++r) {
                    nn(r, i, g, 1) = s_in;
                    nn(r, i, g, 2) = s_out;
                }
    }

    // Layers of the given thicknesses; layer j holds the given element amounts.
    static void layers(const std::vector<float>& thick, const std::vector<std::vector<float>>& amounts) {
        model.lay.nlayers(1) = static_cast<int>(thick.size());
        for (std::size_t j = 0; j < thick.size(); ++j) {
            model.lay.thick(static_cast<int>(j + 1), 1) = thick[j];
            for (std::size_t e = 0; e < amounts[j].size(); ++e)
                model.lay.amnt(static_cast<int>(e + 1), static_cast<int>(j + 1), 1) = amounts[j][e];
        }
    }

    static void setup_both() {
        setup_sublayers_in();
        setup_sublayers_out();
    }

    static int nsub(int p = 1) { return secondary_arrays.nsublayers(p); }
    static float thick(int k, int p = 1) { return secondary_arrays.sublayer_thick(run_state.iong, k, p); }
    static int layer_of(int k, int p = 1) { return secondary_arrays.sublayer_layer(k, p); }
    static float amount(int k, int e, int p = 1) { return secondary_arrays.sublayer_comp(k, e, p); }
    static float ein(int k) { return secondary_arrays.ein(run_state.iong, k); }
    static float eout(int k, int e) { return secondary_arrays.sublayer_elem_table(run_state.iong, k, e); }
    static int nsub_el(int e) { return secondary_arrays.nsublayers_elem(run_state.iong, e); }
};

}  // namespace vyk::testing
