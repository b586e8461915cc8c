// The saved and best copies of the fit state: which groups each switch puts in, what a
// restore recomputes.
#include <gtest/gtest.h>

#include "fit/fit_model_fixture.hpp"
#include "fit/fit_state.hpp"
#include "fit/merit.hpp"
#include "input/structure_file.hpp"
#include "model/model_codes.hpp"
#include "input/prescan_structure.hpp"
#include "util/formula.hpp"

namespace vyk::test {
namespace {

// Checks which parts of the fit state the two kinds of copy, the most recent and the best, take
// and give back. The tests set the switches, save, overwrite the live model, mostly with
// scramble(), and restore; a quantity outside the copy then still shows its overwritten value.
// Switches have to be set before the save, because they decide what goes into the copy as well as
// what comes out.
class FitStateTest : public FitModel {
protected:
    void SetUp() override {
        FitModel::SetUp();
        layers({10, 20, 30}, {1, 0, 0, 0.5f, 0.5f, 0, 0, 0, 1});
        model.merit.chig(1) = 5.0f;
        model.merit.chig(2) = 6.0f;
    }
    // Changes every quantity a copy might take.
    static void scramble() {
        // The count drops below that of any saved profile, so a restore that leaves it out is seen
        // as 2.
        model.lay.nlayers(1) = 2;
        model.lay.thick(1, 1) = 99.0f;
        model.lay.layer_comp(1, 1, 1) = 0.25f;
        model.merit.chig(1) = 50.0f;
        model.geo.exp_par(ExpPar::calib_gain, 1) = 3.0f;
        model.fitv.ndpback(1) = 8.0f;
        model.pile.mspoly(1, 1, 1) = 4.0f;
        formula_values_state.formula_values[1] = 9.0f;
    }
};

TEST_F(FitStateTest, EverySwitchOffCopiesOnlyTheMerits) {
    // The gain is marked as fitted, but calib_moves_on is off, and that alone keeps it out of the
    // copy: the 3 from scramble() stays.
    model.rough.fit_par(ExpPar::calib_gain, 1) = true;
    model.geo.exp_par(ExpPar::calib_gain, 1) = 2.0f;
    save_state();
    scramble();
    restore_state();
    EXPECT_EQ(model.merit.chig(1), 5.0f);
    EXPECT_EQ(model.lay.nlayers(1), 2);
    EXPECT_EQ(thick(1), 99.0f);
    EXPECT_EQ(comp(1, 1), 0.25f);
    EXPECT_EQ(model.geo.exp_par(ExpPar::calib_gain, 1), 3.0f);  // calibration moves off
}

// Thickness and composition have separate switches, and the layer count goes with composition.
// With thickness alone, layer 1 gets its 10 back while the count stays at the scrambled 2.
TEST_F(FitStateTest, LayerCountUnderTheCompositionSwitchOnly) {
    fit_settings.fit_thickness = 1;
    save_state();
    save_best_state();
    EXPECT_EQ(fit_state.nlayersx, 3);
    scramble();
    restore_state();
    EXPECT_EQ(model.lay.nlayers(1), 2);  // fit_comp off: the count stays
    EXPECT_EQ(thick(1), 10.0f);
    EXPECT_EQ(comp(1, 1), 0.25f);

    fit_settings.fit_comp = 1;
    fit_settings.sa_f = 0.5f;
    layers({10, 20, 30, 40}, {1, 0, 0, 0.5f, 0.5f, 0, 0, 0, 1, 0, 0, 1});
    save_state();
    save_best_state();
    scramble();
    restore_state();
    EXPECT_EQ(model.lay.nlayers(1), 4);
    EXPECT_EQ(comp(1, 1), 1.0f);
    EXPECT_EQ(thick(4), 40.0f);  // restored over the restored count
    scramble();
    // Cleared so that the 98 can come only from restore_best_state, which works the reference out
    // again for sa_f 0.5 and the four restored layers.
    merit_settings.layer_norm_ref = 0.0f;
    restore_best_state();
    EXPECT_EQ(model.lay.nlayers(1), 4);
    EXPECT_FLOAT_EQ(merit_settings.layer_norm_ref, 98.0f);
}

// Restored parameters pass through the bounds, here 1 to 2. The saved 5 therefore returns as 2,
// which also shows that it came from the copy and not from the 1.5 written in between.
TEST_F(FitStateTest, GeometryParametersComeBackThroughTheSetter) {
    for (int g = 1; g <= G; ++g) {
        model.fitv.xparx(g, ExpPar::yield_factor, 1) = 1.0f;
        model.fitv.xparx(g, ExpPar::yield_factor, 2) = 2.0f;
    }
    model.rough.fit_par(ExpPar::yield_factor, 1) = true;
    model.geo.exp_par(ExpPar::yield_factor, 1) = 5.0f;  // outside its bounds
    model.kind.flag_pixe(2) = true;
    // Both geometries have a fitted polynomial, so the PIXE flag alone explains why geometry 2
    // keeps its 8 while geometry 1 returns to 3.
    model.pile.fit_mspoly(1, 2) = 1;  // a PIXE geometry's polynomial
    model.pile.mspoly(1, 1, 2) = 7.0f;
    model.pile.fit_mspoly(1, 1) = 1;
    model.pile.mspoly(1, 1, 1) = 3.0f;
    fit_state.calib_moves_on = true;
    save_state();
    save_best_state();
    model.geo.exp_par(ExpPar::yield_factor, 1) = 1.5f;
    model.pile.mspoly(1, 1, 2) = 8.0f;
    model.pile.mspoly(1, 1, 1) = 4.0f;
    restore_state();
    EXPECT_EQ(model.geo.exp_par(ExpPar::yield_factor, 1), 2.0f);  // clamped by set_exp_par
    EXPECT_EQ(model.pile.mspoly(1, 1, 1), 3.0f);
    EXPECT_EQ(model.pile.mspoly(1, 1, 2), 8.0f);

    // The best copies take and give back the calibration whatever calib_moves_on says.
    fit_state.calib_moves_on = false;
    model.geo.exp_par(ExpPar::yield_factor, 1) = 1.2f;
    restore_best_state();
    EXPECT_EQ(model.geo.exp_par(ExpPar::yield_factor, 1), 2.0f);
    EXPECT_EQ(model.pile.mspoly(1, 1, 2), 8.0f);
}

// A count of 1 means there is nothing to copy, so both values stay 9. With a count of 3, entries 1
// and 2 are saved and come back as 1 and 2.
TEST_F(FitStateTest, EquationParametersOnlyWhenThereAreSome) {
    structure_switches.structure_has_equation = true;
    for (int n : {1, 3}) {
        SCOPED_TRACE(n);
        structure_settings.n_formula_vars = n;
        formula_values_state.formula_values[1] = 1.0f;
        formula_values_state.formula_values[2] = 2.0f;
        save_state();
        formula_values_state.formula_values[1] = 9.0f;
        formula_values_state.formula_values[2] = 9.0f;
        restore_state();
        EXPECT_EQ(formula_values_state.formula_values[1], n == 1 ? 9.0f : 1.0f);
        EXPECT_EQ(formula_values_state.formula_values[2], n == 1 ? 9.0f : 2.0f);
    }
}

// Both kinds of save write the same copy of chig, whereas chig0x is written by the best save only.
// After the later save_state, restore_best_state gives chig(2) = 1, not 6; code that needs the
// merits of the best state has to read chig0x.
TEST_F(FitStateTest, BestStateKeepsThePerSpectrumMerits) {
    save_best_state();
    EXPECT_EQ(model.merit.chig0x(1), 5.0f);
    EXPECT_EQ(model.merit.chig0x(2), 6.0f);
    model.merit.chig(2) = 1.0f;
    save_state();  // the most recent save of either kind gives chig back
    model.merit.chig(2) = 3.0f;
    restore_best_state();
    EXPECT_EQ(model.merit.chig(2), 1.0f);
    EXPECT_EQ(model.merit.chig0x(2), 6.0f);
}

}  // namespace
}  // namespace vyk::test
