// A small whole sample model for the tests of the fit state, the clamps, the layer rules and
// the random moves: the arrays are created by the program's own allocation from small counts
// (E elements, M molecules, G spectra of NCH channels), with N layers of given thicknesses and
// compositions. Every run-wide state is fresh per test; screen and log lines are captured.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <vector>

#include "fit/fit_state.hpp"
#include "model/batch_tables.hpp"
#include "model/dimension_counts.hpp"
#include "model/sample_model.hpp"
#include "model/secondary_arrays.hpp"
#include "model/defaults.hpp"
#include "model/run_settings.hpp"
#include "support/run_state_reset.hpp"
#include "util/messages.hpp"
#include "util/random.hpp"

namespace vyk::test {

class FitModel : public ::testing::Test {
protected:
    static constexpr int E = 2, M = 3, G = 2, NCH = 32;

    void SetUp() override {
        testing::reset_run_wide_state();
        set_screen_stream(&screen_);
        set_log_stream(&log_);
        DimensionCounts& dc = dimension_counts;
        dc.nels = E;
        dc.nmols = M;
        dc.nelstot_final = E;
        dc.ngeom.allocate("ngeom", 1);
        dc.ngeom(1) = G;
        dc.nchcompr_max = NCH;
        dc.nchdata_max = NCH;
        dc.innstop = 10;
        dc.inlays = 10;
        dc.icross = 10;
        run_state.nspec = 1;
        run_state.current_sample = 1;
        BatchTables& b = batch_tables;
        for (FArray<int, 2>* t : {&b.batch_link1, &b.batch_link2, &b.batch_link3}) {
            t->allocate("batch_link", 1, G);
            t->fill(0);
        }
        b.sample_linked.allocate("sample_linked", 1);
        b.sample_linked(1) = false;
        allocate_sample_model();
        allocate_sample_spectra();
        for (int m = 1; m <= M; ++m) {
            model.mlim.minconc(m) = 0.0f;
            model.mlim.maxconc(m) = 1.0f;
            model.mlim.mindepth(m) = 0.0f;
            model.mlim.maxdepth(m) = 1e32f;
        }
        structure_settings.layer_count_limit = limits.max_layers;
    }
    void TearDown() override {
        set_deviate_script(nullptr);
        set_screen_stream(nullptr);
        set_log_stream(nullptr);
        testing::reset_run_wide_state();
    }

    // Layers of the given thicknesses; comps holds M concentrations per layer.
    static void layers(std::initializer_list<float> thick, std::initializer_list<float> comps) {
        LayerArrays& lay = model.lay;
        lay.nlayers(1) = static_cast<int>(thick.size());
        int l = 1;
        for (float t : thick) lay.thick(l++, 1) = t;
        int i = 0;
        for (float c : comps) {
            lay.layer_comp(i % M + 1, i / M + 1, 1) = c;
            ++i;
        }
    }
    static float thick(int l) { return model.lay.thick(l, 1); }
    static float comp(int m, int l) { return model.lay.layer_comp(m, l, 1); }

    std::ostringstream screen_, log_;
};

// A scripted random stream that records the kind of every deviate asked for ('u' or 'g') and
// hands out the given values in turn (uniform 0.5 and gauss 0 when they run out).
class ScriptedDeviates : public DeviateScript {
public:
    ScriptedDeviates(std::vector<float> u, std::vector<float> g) : u_(std::move(u)), g_(std::move(g)) {
        set_deviate_script(this);
    }
    ~ScriptedDeviates() override { set_deviate_script(nullptr); }
    float uniform() override {
        order += 'u';
        return nu_ < u_.size() ? u_[nu_++] : 0.5f;
    }
    float gauss() override {
        order += 'g';
        return ng_ < g_.size() ? g_[ng_++] : 0.0f;
    }
    std::string order;

private:
    std::vector<float> u_, g_;
    std::size_t nu_ = 0, ng_ = 0;
};

}  // namespace vyk::test
