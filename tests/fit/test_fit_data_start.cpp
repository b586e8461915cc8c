// The start state of a fit: the default start profile, the profile-file start, the molecule
// and stopping-coefficient references, on a sample read as the run reads it.
#include <gtest/gtest.h>

#include "fit/fit_data.hpp"
#include "input/test_structure_support.hpp"
#include "stopping/stopping_tables.hpp"

namespace vyk::test {
namespace {

// Checks what init_fit_state sets up before a fit: a default profile of equal layers, a profile
// read from a file, and molecule and stopping values brought back from their references. Each test
// loads a small structure through the normal reader, changes the settings that steer the start,
// calls init_fit_state and reads the global model. The loading has to come first, since the start
// depends on the molecules and their marks.
const char* const two_mols = "0 0\n2\nSi\n0 0\n0 0\nO\n0 0\n0 0\n";
// The same sample, except that the d on its last line marks the second molecule as all or nothing.
const char* const discrete_second = "0 0\n2\nSi\n0 0\n0 0\nO\n0 0\nd\n";

class FitStart : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        // The stopping options are global and one test switches a stopping fit on, so they are
        // reset before and after each test.
        reset_stopping_options();
    }
    void TearDown() override {
        reset_stopping_options();
        InputTest::TearDown();
    }
    // A failed ASSERT in here leaves only this helper, not the calling test, which would then go
    // on with a sample that did not load.
    void load(const std::string& structure) {
        sample(structure);
        ASSERT_EQ(stop_message([] { load_structure(); }), "(no stop)");
        structure_settings.layer_count_limit = limits.max_layers;
        fit_settings.fit_nlayers = 1;
        screen_.str("");
    }
    static float thick(int l) { return model.lay.thick(l, 1); }
    static float comp(int m, int l) { return model.lay.layer_comp(m, l, 1); }
};

struct StartCase {
    const char* what;
    int nlini;
    float maxthick, xdmin;
    int thin;            // layers of a fifth of the common thickness
    float common, last;  // common thickness, last layer
};

// The common thickness is maxthick / nlini, and the first nlini / 5 layers, rounded down, get a
// fifth of it. For 20 layers over 10000 that is four of 100, then 500 each. The last layer is
// raised to xdmin where it would be thinner.
TEST_F(FitStart, DefaultStartOfEqualLayers) {
    const StartCase cases[] = {
        {"20 layers of 10000", 20, 10000, 10, 4, 500, 500},
        {"last layer raised to the depth step", 10, 1000, 300, 2, 100, 300},
        {"12 layers: two thin ones", 12, 1200, 0, 2, 100, 100},
    };
    for (const StartCase& k : cases) {
        SCOPED_TRACE(k.what);
        load(two_mols);
        fit_settings.nlini = k.nlini;
        fit_settings.maxthick = k.maxthick;
        model.stop.xdmin(1) = k.xdmin;
        init_fit_state();
        ASSERT_EQ(model.lay.nlayers(1), k.nlini);
        float depth = 0.0f;
        for (int l = 1; l <= k.nlini; ++l) {
            SCOPED_TRACE(l);
            // The last layer is tested first because its minimum is a rule of its own.
            const float want = l == k.nlini ? k.last : l <= k.thin ? k.common / 5 : k.common;
            EXPECT_FLOAT_EQ(thick(l), want);
            EXPECT_FLOAT_EQ(comp(1, l), 0.5f);
            EXPECT_FLOAT_EQ(comp(2, l), 0.5f);
            depth += want;
            EXPECT_FLOAT_EQ(model.lay.thick_int(l, 1), depth);
        }
        EXPECT_EQ(model.lay.thick_int(0, 1), 0.0f);
        fresh();
    }
}

// A marked molecule cannot share a layer, so the even split of 0.5 and 0.5 gives way to a pure
// layer.
TEST_F(FitStart, AllOrNothingMoleculeFillsEveryLayer) {
    load(discrete_second);
    ASSERT_EQ(structure_settings.n_discrete_mols, 1);
    init_fit_state();
    ASSERT_EQ(model.lay.nlayers(1), 20);
    for (int l = 1; l <= 20; ++l) {
        EXPECT_EQ(comp(1, l), 0.0f);
        EXPECT_EQ(comp(2, l), 1.0f);
    }
}

TEST_F(FitStart, MoleculesAndStoppingBackToTheirReferences) {
    load(two_mols);
    MoleculeArrays& mol = model.mol;
    mol.molcomp0(1, 1, 1) = 1.0f;
    mol.molsubcomp0(2, 1) = 1.0f;
    mol.moldens0(2, 1) = 5.5f;
    // The working values are set apart from their references, so the checks pass only if
    // init_fit_state copies the references over them.
    mol.mol_stoich(1, 1, 1) = 0.3f;
    mol.molsubcomp(2, 1) = 0.2f;
    mol.moldens(2, 1) = 9.0f;
    StoppingOptions& so = stopping_options;
    so.flag_fit_stop = true;
    so.fit_stop_geo = 1;
    so.fit_stop_kind = 1;
    so.fit_stop_slot = 2;
    // Eight distinct values, 1.5 to 12, reveal a shifted or repeated coefficient in the slot
    // chosen above.
    for (int c = 1; c <= 8; ++c) model.stop.xmcoeffx(c) = float(c) * 1.5f;
    init_fit_state();
    EXPECT_EQ(mol.mol_stoich(1, 1, 1), 1.0f);
    EXPECT_EQ(mol.molsubcomp(2, 1), 1.0f);
    EXPECT_EQ(mol.moldens(2, 1), 5.5f);
    for (int c = 1; c <= 8; ++c) EXPECT_EQ(secondary_arrays.mcoeff(1, 1, 2, c), float(c) * 1.5f);
    EXPECT_EQ(secondary_arrays.mcoeff(1, 2, 2, 1), 0.0f);  // the other particle keeps its own
}

TEST_F(FitStart, StartFromTheProfileFile) {
    load(two_mols);
    // The first line is the layer count; each further line has a thickness and one fraction per
    // molecule.
    write("vyk.prf", "2\n300 1 0\n700 0 1\n");
    options.sa_prf_flag = true;
    init_fit_state();
    ASSERT_EQ(model.lay.nlayers(1), 2);
    EXPECT_FLOAT_EQ(thick(1), 300.0f);
    EXPECT_FLOAT_EQ(thick(2), 700.0f);
    EXPECT_FLOAT_EQ(comp(1, 1), 1.0f);
    EXPECT_FLOAT_EQ(comp(2, 2), 1.0f);
    EXPECT_FLOAT_EQ(model.lay.thick_int(2, 1), 1000.0f);
}

}  // namespace
}  // namespace vyk::test
