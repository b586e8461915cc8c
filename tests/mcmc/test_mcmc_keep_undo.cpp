// Keep and undo of the chain's proposals on a small hand-filled sample: after a keep the saved
// copy equals the current state, after a change and an undo the current state equals the saved
// copy again (the layer count with it), and the per-spectrum chi-squares go the same ways.
#include <gtest/gtest.h>

#include "../fit/fit_model_fixture.hpp"
#include "fit/fit_state.hpp"
#include "mcmc/mcmc_keep_undo.hpp"
#include "model/sample_model.hpp"

namespace vyk {
namespace {

class McmcKeepUndo : public test::FitModel {};

TEST_F(McmcKeepUndo, SavedEqualsCurrentAfterKeepAndAfterUndo) {
    LayerArrays& lay = model.lay;
    layers({10.0f, 20.0f, 1000.0f}, {0.5f, 0.5f, 0.0f, 0.2f, 0.3f, 0.5f, 0.0f, 0.0f, 1.0f});
    for (int l = 1; l <= 3; ++l) {
        lay.sl_thick(l) = 0.1f * static_cast<float>(l);
        for (int m = 1; m <= M; ++m) lay.sl_comp(m, l) = 0.01f * static_cast<float>(m + l);
    }
    model.merit.chig(1) = 5.0f;
    model.merit.chig(2) = 7.0f;
    keep_thick_mcmc();
    keep_atconc_mcmc();
    EXPECT_EQ(fit_state.nlayersr, 3);
    for (int l = 1; l <= 3; ++l) {
        EXPECT_EQ(model.fitv.thickr(l), lay.thick(l, 1));
        EXPECT_EQ(lay.sl_thickr(l), lay.sl_thick(l));
        for (int m = 1; m <= M; ++m) EXPECT_EQ(model.fitv.atconcr(m, l), lay.layer_comp(m, l, 1));
    }
    EXPECT_EQ(model.merit.chi_iongx(2), 7.0f);

    // A proposal that merged two layers and changed the rest, then rejected.
    lay.nlayers(1) = 2;
    lay.thick(1, 1) = 30.0f;
    lay.thick(2, 1) = 999.0f;
    lay.layer_comp(1, 1, 1) = 0.9f;
    lay.sl_thick(1) = 5.0f;
    model.merit.chig(1) = 99.0f;
    undo_thick_mcmc();
    undo_atconc_mcmc();
    EXPECT_EQ(lay.nlayers(1), 3);
    EXPECT_EQ(lay.thick(1, 1), 10.0f);
    EXPECT_EQ(lay.thick(2, 1), 20.0f);
    EXPECT_EQ(lay.thick(3, 1), 1000.0f);
    EXPECT_EQ(lay.layer_comp(1, 1, 1), 0.5f);
    EXPECT_FLOAT_EQ(lay.sl_thick(1), 0.1f);
    EXPECT_EQ(model.merit.chig(1), 5.0f);
}

}  // namespace
}  // namespace vyk
