#include <vector>

#include "input/normalise_structure.hpp"
#include "test_structure_support.hpp"

namespace vyk::test {
namespace {

struct Layer {
    float thick;
    std::vector<float> comp;
};

class Normalise : public InputTest {
protected:
    // A structure of the given molecules (definition, limit line, concentration line) with the
    // thickness limits of line 1, read as the run reads it.
    void structure(const std::string& line1,
                   std::initializer_list<std::array<const char*, 3>> mols) {
        std::string s = line1 + "\n" + std::to_string(mols.size()) + "\n";
        for (const auto& m : mols) s += std::string(m[0]) + "\n" + m[1] + "\n" + m[2] + "\n";
        sample(s);
        ASSERT_EQ(stop_message([] { read_structure(); }), "(no stop)");
        structure_settings.layer_count_limit = limits.max_layers;
        fit_settings.fit_nlayers = 1;
    }
    // Sets the layers (thickness and concentrations, copy 1) and their depths.
    static void layers(const std::vector<Layer>& ls) {
        LayerArrays& la = model.lay;
        la.nlayers(1) = static_cast<int>(ls.size());
        la.thick_int(0, 1) = 0.0f;
        for (std::size_t i = 0; i < ls.size(); ++i) {
            const int l = static_cast<int>(i) + 1;
            la.thick(l, 1) = ls[i].thick;
            la.thick_int(l, 1) = la.thick_int(l - 1, 1) + ls[i].thick;
            for (std::size_t m = 0; m < ls[i].comp.size(); ++m)
                la.layer_comp(static_cast<int>(m) + 1, l, 1) = ls[i].comp[m];
        }
    }
    static void expect_layers(const std::vector<Layer>& ls) {
        const LayerArrays& la = model.lay;
        ASSERT_EQ(la.nlayers(1), static_cast<int>(ls.size()));
        for (std::size_t i = 0; i < ls.size(); ++i) {
            const int l = static_cast<int>(i) + 1;
            SCOPED_TRACE(l);
            EXPECT_FLOAT_EQ(la.thick(l, 1), ls[i].thick);
            for (std::size_t m = 0; m < ls[i].comp.size(); ++m)
                EXPECT_NEAR(la.layer_comp(static_cast<int>(m) + 1, l, 1), ls[i].comp[m], 1e-6f)
                    << "molecule " << m + 1;
        }
    }
};

TEST_F(Normalise, TooManyLayersDropTheShallowerOfTheThinnest) {
    structure("0 0", {{"Si", "0 0", "0 0"}, {"O", "0 0", "0 0"}});
    structure_settings.layer_count_limit = 3;
    layers({{50, {1, 0}}, {10, {0.5f, 0.5f}}, {10, {0, 1}}, {80, {1, 0}}});
    normalise_structure();
    expect_layers({{50, {1, 0}}, {10, {0, 1}}, {80, {1, 0}}});
}

TEST_F(Normalise, ThicknessLimitsWithoutAndWithSubstrate) {
    structure("10 100", {{"Si", "0 0", "0 0"}, {"O", "0 0", "0 0"}});
    layers({{5, {0.5f, 0.5f}}, {200, {0.5f, 0.5f}}, {300, {0.5f, 0.5f}}});
    normalise_structure();
    expect_layers({{10, {0.5f, 0.5f}}, {100, {0.5f, 0.5f}}, {100, {0.5f, 0.5f}}});

    fresh();
    structure("10 100", {{"Si", "0 0", "0 0"}, {"O", "0 0", "substrate"}});
    structure_settings.substrate_thick_min = 0.0f;
    structure_settings.substrate_thick_max = 1000.0f;
    layers({{5, {0.5f, 0.5f}}, {3000, {0.5f, 0.5f}}});
    normalise_structure();
    expect_layers({{10, {0.5f, 0.5f}}, {1000, {0, 1}}});
}

// The equation molecule's concentration comes from its formula: its column is 0, and the other
// molecules fill the rest of the layer (the simulation gives the formula's share c to the
// equation molecule and 1 - c to the layer's own composition), in their proportions, or in
// equal parts where they are all 0, as the profile reader reads such a layer.
TEST_F(Normalise, EquationMoleculeHasNoLayerConcentration) {
    structure("0 0", {{"Si", "0 0", "0 0"}, {"O", "f", "eq.txt"}});
    layers({{100, {0.5f, 0.5f}}, {100, {0.2f, 0.8f}}, {100, {0, 1}}});
    normalise_structure();
    expect_layers({{100, {1, 0}}, {100, {1, 0}}, {100, {1, 0}}});

    fresh();
    structure("0 0", {{"O", "f", "eq.txt"}, {"Si", "0 0", "0 0"}, {"Au", "0 0", "0 0"}});
    layers({{100, {0.4f, 0.45f, 0.15f}}, {100, {1, 0, 0}}, {100, {0, 0.2f, 0.2f}}});
    normalise_structure();
    expect_layers({{100, {0, 0.75f, 0.25f}}, {100, {0, 0.5f, 0.5f}}, {100, {0, 0.5f, 0.5f}}});
}

TEST_F(Normalise, StructureEndsAtTheDeepestDepthLimitOfItsEntryDepths) {
    structure("0 0", {{"Si", "0 500", "0 0"}, {"O", "0 500", "0 0"}});
    layers({{200, {1, 0}}, {400, {1, 0}}, {200, {1, 0}}, {100, {1, 0}}});
    // The entry depths decide, not the thicknesses after the limits.
    model.lay.thick(1, 1) = 600.0f;
    fit_settings.fit_nlayers = 2;  // no split or removal at the depth limit
    normalise_structure();
    EXPECT_EQ(model.lay.nlayers(1), 2);
}

TEST_F(Normalise, MaximumDepthSplitsRemovesOrTrims) {
    struct Case {
        int fit_nlayers, limit;
        std::vector<Layer> in, out;
    };
    const Case cases[] = {
        // Split: 100 thick with the molecule, 200 without (renormalised).
        {1, 100, {{200, {0.5f, 0.5f}}, {300, {0.5f, 0.5f}}},
         {{200, {0.5f, 0.5f}}, {100, {0.5f, 0.5f}}, {200, {0, 1}}}},
        // Fixed layer count: the molecule leaves the whole layer.
        {0, 100, {{200, {0.5f, 0.5f}}, {300, {0.5f, 0.5f}}}, {{200, {0.5f, 0.5f}}, {300, {0, 1}}}},
        // No room for another layer: the layer is cut back to the limit.
        {1, 2, {{200, {0.5f, 0.5f}}, {300, {0.5f, 0.5f}}}, {{200, {0.5f, 0.5f}}, {100, {0.5f, 0.5f}}}},
        // a = 5 below the minimum thickness: the molecule leaves the layer.
        {1, 100, {{295, {0.5f, 0.5f}}, {205, {0.5f, 0.5f}}}, {{295, {0.5f, 0.5f}}, {205, {0, 1}}}},
        // b = 5 below the minimum thickness: the layer is cut back and keeps the molecule.
        {1, 100, {{200, {0.5f, 0.5f}}, {105, {0.5f, 0.5f}}}, {{200, {0.5f, 0.5f}}, {100, {0.5f, 0.5f}}}},
        // Entirely below the maximum depth: removed from that layer and every deeper one.
        {1, 100, {{200, {0.5f, 0.5f}}, {100, {0.5f, 0.5f}}, {50, {0.5f, 0.5f}}, {50, {1, 0}}},
         {{200, {0.5f, 0.5f}}, {100, {0.5f, 0.5f}}, {50, {0, 1}}, {50, {0.5f, 0.5f}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.back().thick);
        fresh();
        structure("10 0", {{"Si", "0 300", "0 0"}, {"O", "0 0", "0 0"}});
        fit_settings.fit_nlayers = c.fit_nlayers;
        structure_settings.layer_count_limit = c.limit;
        layers(c.in);
        normalise_structure();
        expect_layers(c.out);
        const LayerArrays& la = model.lay;
        for (int l = 1; l <= la.nlayers(1); ++l)
            EXPECT_FLOAT_EQ(la.thick_int(l, 1), la.thick_int(l - 1, 1) + la.thick(l, 1));
    }
}

TEST_F(Normalise, BothDepthLimitsInOneLayer) {
    // Room for both splits: without, with, without the molecule.
    structure("10 0", {{"Si", "100 300", "0 0"}, {"O", "0 0", "0 0"}});
    layers({{500, {0.5f, 0.5f}}});
    normalise_structure();
    expect_layers({{100, {0, 1}}, {200, {0.5f, 0.5f}}, {200, {0, 1}}});

    // The maximum split takes the last free layer: the minimum split is skipped and the
    // molecule leaves the upper part instead of a layer being overwritten.
    structure("10 0", {{"Si", "100 300", "0 0"}, {"O", "0 0", "0 0"}});
    structure_settings.layer_count_limit = 2;
    layers({{500, {0.5f, 0.5f}}});
    normalise_structure();
    expect_layers({{300, {0, 1}}, {200, {0, 1}}});
}

TEST_F(Normalise, ZeroLayersGoOnlyWithADepthRange) {
    structure("0 0", {{"Si", "0 0", "0 0"}, {"O", "0 0", "0 0"}});
    layers({{100, {0.5f, 0.5f}}, {0, {0.5f, 0.5f}}, {100, {0.5f, 0.5f}}});
    normalise_structure();
    EXPECT_EQ(model.lay.nlayers(1), 3);

    structure("0 0", {{"Si", "0 1000", "0 0"}, {"O", "0 0", "0 0"}});
    layers({{100, {0.5f, 0.5f}}, {0, {0.5f, 0.5f}}, {100, {0.5f, 0.5f}}});
    normalise_structure();
    expect_layers({{100, {0.5f, 0.5f}}, {100, {0.5f, 0.5f}}});
}

TEST_F(Normalise, ConcentrationLimitsHandTheExcessOn) {
    structure("0 0", {{"Si", "0 0", "0 0.2"}, {"O", "0 0", "0 0"}, {"N", "0 0", "0 0"}});
    layers({{100, {0.5f, 0.25f, 0.25f}}});
    normalise_structure();
    expect_layers({{100, {0.2f, 0.55f, 0.25f}}});

    // A minimum takes from the others in their order.
    fresh();
    structure("0 0", {{"Si", "0 0", "0.6 1"}, {"O", "0 0", "0 0"}, {"N", "0 0", "0 0"}});
    layers({{100, {0.2f, 0.3f, 0.5f}}});
    normalise_structure();
    expect_layers({{100, {0.6f, 0.0f, 0.4f}}});

    fresh();
    structure("0 0", {{"Si", "0 0", "0 0.2"}, {"O", "0 0", "0 0.3"}});
    layers({{100, {0.5f, 0.5f}}});
    normalise_structure();
    // Excess 0.5 with nobody to take it: 0.2 and 0.3 divided by 0.5.
    expect_layers({{100, {0.4f, 0.6f}}});
}

TEST_F(Normalise, ConcentrationLimitsOutsideTheMoleculesDepthDoNotApply) {
    structure("0 0", {{"Si", "0 100", "0 0.2"}, {"O", "0 0", "0 0"}});
    layers({{100, {0.5f, 0.5f}}, {100, {0.0f, 1.0f}}});
    normalise_structure();
    expect_layers({{100, {0.2f, 0.8f}}, {100, {0, 1}}});
}

TEST_F(Normalise, DiscreteMolecules) {
    struct Case {
        const char* range;  // depth range of the discrete molecule 1
        std::vector<float> in, out;
    };
    const Case cases[] = {
        {"0 0", {0.3f, 0.35f, 0.35f}, {1, 0, 0}},        // within its range: pure
        {"50 0", {0.3f, 0.35f, 0.15f}, {0, 0.7f, 0.3f}},  // outside: removed, others scaled
        {"50 0", {1, 0, 0}, {0, 1, 0}},                  // alone outside: first other molecule
        {"0 0", {1e-6f, 0.5f, 0.5f}, {0, 0.5f, 0.5f}},    // a trace is no presence
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        fresh();
        structure("0 0", {{"Si", c.range, "d"}, {"O", "0 0", "0 0"}, {"N", "0 0", "0 0"}});
        // The layer straddles the minimum depth; the depth step leaves it as it is.
        fit_settings.fit_nlayers = 2;
        layers({{100, c.in}});
        normalise_structure();
        expect_layers({{100, c.out}});
    }
    // No molecule's range holds the layer: it stays pure discrete molecule.
    fresh();
    structure("0 0", {{"Si", "50 0", "d"}, {"O", "50 0", "0 0"}});
    fit_settings.fit_nlayers = 2;
    layers({{100, {1, 0}}});
    normalise_structure();
    expect_layers({{100, {1, 0}}});
    // Two discrete molecules present within their ranges: the first of the list wins.
    fresh();
    structure("0 0", {{"Si", "0 0", "0 0"}, {"O", "0 0", "d"}, {"N", "0 0", "d"}});
    layers({{100, {0.2f, 0.4f, 0.4f}}});
    normalise_structure();
    expect_layers({{100, {0, 1, 0}}});
}

TEST_F(Normalise, BayesianStepsMoveWithTheirLayer) {
    structure("0 0", {{"Si", "0 0", "0 0"}, {"O", "0 0", "0 0"}});
    structure_settings.layer_count_limit = 2;
    structure_settings.mcmc_running = true;
    layers({{50, {1, 0}}, {10, {0, 1}}, {80, {0.5f, 0.5f}}});
    model.lay.sl_thick(3) = 7.0f;
    model.lay.sl_comp(2, 3) = 0.25f;
    normalise_structure();
    expect_layers({{50, {1, 0}}, {80, {0.5f, 0.5f}}});
    EXPECT_EQ(model.lay.sl_thick(2), 7.0f);
    EXPECT_EQ(model.lay.sl_comp(2, 2), 0.25f);
}

}  // namespace
}  // namespace vyk::test
