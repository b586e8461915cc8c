// Element amounts from molecule fractions, and the re-weighting of layers with inclusions,
// against fractions worked out by hand.
#include <gtest/gtest.h>

#include "sim/dispatch_fixture.hpp"
#include "sim/inclusion_composition.hpp"

namespace vyk::test {
namespace {

class InclusionComposition : public DispatchModel {
protected:
    // Molecule i: one group of density rho(i) holding element i alone.
    void SetUp() override {
        DispatchModel::SetUp();
        const float rho[] = {10.0f, 5.0f, 4.0f};
        for (int i = 1; i <= M; ++i) {
            model.mol.ngroups(i) = 1;
            model.mol.nels_group(i, 1) = 1;
            model.mol.iel_group(i, 1, 1) = i;
            model.mol.mol_stoich(i, 1, 1) = 1.0f;
            model.mol.molsubcomp(i, 1) = 1.0f;
            model.mol.moldens(i, 1) = rho[i - 1];
        }
        model.lay.nlayers(1) = 1;
    }
    void set_layer(int l, float c1, float c2, float c3, float f) {
        model.lay.layer_comp(1, l, 1) = c1;
        model.lay.layer_comp(2, l, 1) = c2;
        model.lay.layer_comp(3, l, 1) = c3;
        model.rough.fvol_sphere(l) = f;
    }
    void inclusions(int molecule) {
        structure_switches.flag_sphere = true;
        structure_settings.inclusion_molecule = molecule;
        structure_settings.flag_void_inclusion = molecule == 0;
    }
};

struct InclusionCase {
    const char* what;
    int incl_mol;  // -1: no inclusion model
    float c[3];    // fractions before
    float f;       // inclusion volume fraction
    float want[3]; // fractions after (= amounts, one element per molecule)
};

TEST_F(InclusionComposition, FractionsTable) {
    const InclusionCase cases[] = {
        // rho = 10, 5: F = 10, a = 0.8 * 10 = 8, b = 0.2 * 5 = 1.
        {"matrix 1, inclusion 2", 2, {1, 0, 0}, 0.2f, {8.0f / 9, 1.0f / 9, 0}},
        // Two matrix molecules 1 and 3 (0.5 each, rho 10 and 4): F = 7, a = 0.5 * 7 = 3.5,
        // b = 0.5 * 5 = 2.5; matrix share 3.5/6 split evenly.
        {"two matrix molecules", 2, {0.5f, 0, 0.5f}, 0.5f, {3.5f / 12, 2.5f / 6, 3.5f / 12}},
        // Existing inclusion fraction 0.5 with matrix 1: F = 10 * 0.5 / 0.5 = 10; f = 0.2.
        {"inclusion already present", 2, {0.5f, 0.5f, 0}, 0.2f, {8.0f / 9, 1.0f / 9, 0}},
        {"f = 1: inclusion only", 2, {1, 0, 0}, 1.0f, {0, 1, 0}},
        {"layer of inclusion material", 2, {0, 1, 0}, 0.3f, {0, 1, 0}},
        // Inclusion molecule 1 (rho 10), matrix 3 (rho 4): F = 4, a = 0.5*4 = 2, b = 5.
        {"inclusion molecule first", 1, {0, 0, 1}, 0.5f, {5.0f / 7, 0, 2.0f / 7}},
        // Inclusion molecule 3 (rho 4), matrix 1: F = 10, a = 9, b = 0.4.
        {"inclusion molecule last", 3, {1, 0, 0}, 0.1f, {9.0f / 9.4f, 0, 0.4f / 9.4f}},
        {"no inclusion model", -1, {0.3f, 0.3f, 0.4f}, 0.5f, {0.3f, 0.3f, 0.4f}},
        {"void inclusions", 0, {0.3f, 0.3f, 0.4f}, 0.5f, {0.3f, 0.3f, 0.4f}},
        {"no inclusion volume", 2, {0.3f, 0.3f, 0.4f}, 0.0f, {0.3f, 0.3f, 0.4f}},
    };
    for (const InclusionCase& k : cases) {
        SCOPED_TRACE(k.what);
        structure_switches.flag_sphere = false;
        if (k.incl_mol >= 0) inclusions(k.incl_mol);
        set_layer(1, k.c[0], k.c[1], k.c[2], k.f);
        inclusion_composition();
        for (int i = 1; i <= 3; ++i) {
            EXPECT_NEAR(model.lay.layer_comp(i, 1, 1), k.want[i - 1], 2e-7f) << "molecule " << i;
            EXPECT_NEAR(model.lay.amnt(i, 1, 1), k.want[i - 1], 2e-7f) << "element " << i;
        }
        // A second call leaves fractions that sum to 1 as they are.
        inclusion_composition();
        for (int i = 1; i <= 3; ++i) EXPECT_NEAR(model.lay.layer_comp(i, 1, 1), k.want[i - 1], 3e-7f);
    }
}

TEST_F(InclusionComposition, CylindersAsSpheres) {
    structure_switches.flag_cylinder = true;
    structure_settings.inclusion_molecule = 2;
    set_layer(1, 1, 0, 0, 0.2f);
    inclusion_composition();
    EXPECT_NEAR(model.lay.layer_comp(2, 1, 1), 1.0f / 9, 1e-7f);
}

TEST_F(InclusionComposition, SingleMoleculeSampleGetsFractionOne) {
    dimension_counts.nmols = 1;
    inclusions(1);
    set_layer(1, 0.25f, 0, 0, 0.4f);
    inclusion_composition();
    EXPECT_FLOAT_EQ(model.lay.layer_comp(1, 1, 1), 1.0f);
}

TEST_F(InclusionComposition, ElementsOfSeveralMoleculesAndGroupsAdd) {
    // Molecule 1: group 1 (0.6) = element 1 (0.5) + element 2 (0.5); group 2 (0.4) = element 3.
    // Molecule 2: element 2 alone. Layer: 0.25 molecule 1, 0.75 molecule 2.
    MoleculeArrays& mol = model.mol;
    mol.ngroups(1) = 2;
    mol.molsubcomp(1, 1) = 0.6f;
    mol.nels_group(1, 1) = 2;
    mol.iel_group(1, 1, 1) = 1;
    mol.mol_stoich(1, 1, 1) = 0.5f;
    mol.iel_group(1, 1, 2) = 2;
    mol.mol_stoich(1, 1, 2) = 0.5f;
    mol.molsubcomp(1, 2) = 0.4f;
    mol.nels_group(1, 2) = 1;
    mol.iel_group(1, 2, 1) = 3;
    mol.mol_stoich(1, 2, 1) = 1.0f;
    mol.iel_group(2, 1, 1) = 2;
    model.lay.nlayers(1) = 2;
    set_layer(1, 0.25f, 0.75f, 0, 0);
    set_layer(2, 0, 0, 1, 0);
    model.lay.amnt(1, 2, 1) = 7.0f;  // stale amounts are replaced
    inclusion_composition();
    EXPECT_NEAR(model.lay.amnt(1, 1, 1), 0.25f * 0.6f * 0.5f, 1e-7f);
    EXPECT_NEAR(model.lay.amnt(2, 1, 1), 0.25f * 0.6f * 0.5f + 0.75f, 1e-7f);
    EXPECT_NEAR(model.lay.amnt(3, 1, 1), 0.25f * 0.4f, 1e-7f);
    EXPECT_FLOAT_EQ(model.lay.amnt(1, 2, 1), 0.0f);
    EXPECT_FLOAT_EQ(model.lay.amnt(3, 2, 1), 1.0f);
}

TEST_F(InclusionComposition, NothingWithoutLayersOrMolecules) {
    model.lay.amnt(1, 1, 1) = 3.0f;
    model.lay.nlayers(1) = 0;
    inclusion_composition();
    EXPECT_FLOAT_EQ(model.lay.amnt(1, 1, 1), 3.0f);
    model.lay.nlayers(1) = 1;
    dimension_counts.nmols = 0;
    inclusion_composition();
    EXPECT_FLOAT_EQ(model.lay.amnt(1, 1, 1), 0.0f);
}

TEST_F(InclusionComposition, DensitiesOfInclusionAndMatrix) {
    inclusions(2);
    set_layer(1, 0.2f, 0.5f, 0.3f, 0);
    EXPECT_FLOAT_EQ(element_sum(), 5.0f);
    EXPECT_FLOAT_EQ(element_sum_layer(1), (0.2f * 10 + 0.3f * 4) / 0.5f);
    structure_settings.flag_void_inclusion = true;
    EXPECT_FLOAT_EQ(element_sum_layer(1), 0.2f * 10 + 0.5f * 5 + 0.3f * 4);
}

// Mean densities of layers with inclusions, worked out by hand (molecule densities 10, 5, 4).
TEST_F(InclusionComposition, MeanDensityOfLayersWithInclusions) {
    inclusions(0);  // voids over a quarter of a layer of density 0.5*5 + 0.75*4 = 5.5
    set_layer(1, 0.0f, 0.5f, 0.75f, 0.25f);
    EXPECT_FLOAT_EQ(layer_element_sum(1, 1), 0.75f * 5.5f);
    inclusions(1);  // 30 % inclusion molecule (10), 70 % of density 5, half the volume
    set_layer(1, 0.3f, 0.7f, 0.0f, 0.5f);
    EXPECT_FLOAT_EQ(element_sum_layer(1), 5.0f);
    EXPECT_FLOAT_EQ(layer_element_sum(1, 1), 7.5f);
    set_layer(1, 1.0f, 0.0f, 0.0f, 0.4f);  // inclusion material only: no matrix
    EXPECT_FLOAT_EQ(element_sum_layer(1), 0.0f);
    EXPECT_FLOAT_EQ(layer_element_sum(1, 1), 4.0f);
}

}  // namespace
}  // namespace vyk::test
