/*
 * Feeds short structure definitions to the structure reader and checks the molecule tables it
 * fills, then checks which element is picked for the reaction of a geometry. Each test first calls
 * sample(), directly or through elements(), because that writes s.str, pre-scans it and allocates
 * the model; load_structure() then fills that model. A stop comes back as text through
 * stop_message(), so success reads "(no stop)". Tables are indexed from 1, and element names are
 * padded with blanks to five characters.
 */
#include "input/reaction_element.hpp"
#include "test_structure_support.hpp"

namespace vyk::test {
namespace {

using Molecules = InputTest;

// A one-molecule structure with the definition text, read up to its molecule tables.
std::string one_molecule(const std::string& text) { return "1 0\n1\n" + text + "\n0 0\n0 0\n"; }

TEST_F(Molecules, DefinitionForms) {
    struct Case {
        const char* text;
        int ngroups;
        int nels;          // elements of group 1
        const char* el1;   // name of element 1 of group 1
        const char* el2;   // name of element 2 (nullptr: none)
        float x1, x2;      // stoichiometries of group 1
        float dens;        // density of group 1
        bool dens_default;
        int ncomp;         // molecules in the stoichiometry fit list
    };
    // Amounts are scaled to a sum of 1: "Si ?=3 O 1" gives 3/4 and 1/4, and a bare ? starts as 1,
    // so "Si ? O 2" gives 1/3 and 2/3. A ? after the last pair belongs to the density: the default
    // flag goes off while the stoichiometry fit list stays empty. "d" keeps the name D when alone
    // but becomes 2H in a compound.
    const Case cases[] = {
        {"Si", 1, 1, "Si   ", nullptr, 1, 0, 0, true, 0},
        {"Si 2.33", 1, 1, "Si   ", nullptr, 1, 0, 2.33f, false, 0},
        {"Si 1 O 2", 1, 2, "Si   ", "O    ", 1.0f / 3, 2.0f / 3, 0, true, 0},
        {"Si 1 O 2 2.2", 1, 2, "Si   ", "O    ", 1.0f / 3, 2.0f / 3, 2.2f, false, 0},
        {"Si ? O 2", 1, 2, "Si   ", "O    ", 1.0f / 3, 2.0f / 3, 0, true, 1},
        {"Si ?=3 O 1", 1, 2, "Si   ", "O    ", 0.75f, 0.25f, 0, true, 1},
        {"d 1 H 1", 1, 2, "2H   ", "H    ", 0.5f, 0.5f, 0, true, 0},
        {"d", 1, 1, "D    ", nullptr, 1, 0, 0, true, 0},
        {"Si 1 O 2 ?", 1, 2, "Si   ", "O    ", 1.0f / 3, 2.0f / 3, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case starts from reset run state, so counts and fit lists of the previous
        // definition cannot leak into it.
        fresh();
        sample(one_molecule(c.text));
        ASSERT_EQ(stop_message([] { load_structure(); }), "(no stop)");
        const MoleculeArrays& mol = model.mol;
        EXPECT_EQ(mol.ngroups(1), c.ngroups);
        EXPECT_FALSE(mol.flag_groups(1));
        EXPECT_FLOAT_EQ(mol.molsubcomp(1, 1), 1.0f);
        // Stops here on a wrong count, since the names and amounts below are read by element
        // index.
        ASSERT_EQ(mol.nels_group(1, 1), c.nels);
        EXPECT_EQ(model.text.group_el_name(1, 1, 1), c.el1);
        EXPECT_FLOAT_EQ(mol.mol_stoich(1, 1, 1), c.x1);
        if (c.el2) {
            EXPECT_EQ(model.text.group_el_name(1, 1, 2), c.el2);
            EXPECT_FLOAT_EQ(mol.mol_stoich(1, 1, 2), c.x2);
        }
        EXPECT_FLOAT_EQ(mol.moldens(1, 1), c.dens);
        EXPECT_EQ(mol.flag_dens_elements(1, 1), c.dens_default);
        EXPECT_EQ(molecule_settings.nmols_comp, c.ncomp);
        // Both cases with a fitted amount have the ? on the first element, so the list holds
        // molecule 1, one fitted amount, element 1.
        if (c.ncomp == 1) {
            EXPECT_EQ(mol.imol_comp(1), 1);
            EXPECT_EQ(mol.nfit_comp(1, 1), 1);
            EXPECT_EQ(mol.ifit_comp(1, 1, 1), 1);
        }
        EXPECT_EQ(dimension_counts.nels, c.nels);
    }
}

TEST_F(Molecules, GroupsWeightsAndFittedDensities) {
    // The numbers after the brackets are group shares, 3 and 1, scaled to 0.75 and 0.25. Within a
    // group the amounts are scaled separately: Al 2 O 3 gives Al 2/5 = 0.4. In the second molecule
    // ?=2.3 follows a lone element, so it is a fitted density starting at 2.3.
    sample("1 0\n2\n( Si 1 O 2 ) 3 ( Al 2 O 3 ) 1\n0 0\n0 0\n( Si ?=2.3 ) 1 ( Al 1 O 1 ) 1\n0 0\n0 0\n");
    ASSERT_EQ(stop_message([] { load_structure(); }), "(no stop)");
    const MoleculeArrays& mol = model.mol;
    ASSERT_EQ(mol.ngroups(1), 2);
    EXPECT_TRUE(mol.flag_groups(1));
    EXPECT_FLOAT_EQ(mol.molsubcomp(1, 1), 0.75f);
    EXPECT_FLOAT_EQ(mol.molsubcomp(1, 2), 0.25f);
    EXPECT_FLOAT_EQ(mol.mol_stoich(1, 2, 1), 0.4f);
    EXPECT_EQ(model.text.group_el_name(1, 2, 1), "Al   ");
    EXPECT_FLOAT_EQ(mol.moldens(2, 1), 2.3f);
    ASSERT_EQ(molecule_settings.nmols_dens, 1);
    EXPECT_EQ(mol.imol_dens(1), 2);
    EXPECT_EQ(mol.ifit_dens(1, 1), 1);
    // Si, O, Al shared by both molecules.
    EXPECT_EQ(dimension_counts.nels, 3);
    EXPECT_EQ(mol.iel_group(2, 2, 1), 3);
    EXPECT_EQ(mol.iel_group(2, 2, 2), 2);
}

TEST_F(Molecules, AliasMoleculeGetsItsOwnElement) {
    // Written before sample(), so the alias is there for the pre-scan as well as for the reader.
    write("element_extra.dat", "gold Au\n");
    sample("1 0\n2\nAu\n0 0\n0 0\ngold\n0 0\n0 0\n");
    ASSERT_EQ(stop_message([] { load_structure(); }), "(no stop)");
    EXPECT_TRUE(model.mol.flag_alias(2));
    // Both entries carry the name Au, yet the alias is not merged with the plain element; only the
    // alias entry is marked exclusive.
    ASSERT_EQ(dimension_counts.nels, 2);
    EXPECT_EQ(element_list.element_names[2], "Au   ");
    EXPECT_EQ(model.mol.iel_alias(2), 2);
    EXPECT_TRUE(molecule_settings.element_exclusive[2]);
    EXPECT_FALSE(molecule_settings.element_exclusive[1]);
}

TEST_F(Molecules, MoleculeOrderForTheBayesianAnalysis) {
    // Has to be in the folder before sample(), which creates the secondary arrays.
    write("mcmc.bi", "1 0 0 1\n");
    sample("1 0\n2\nSi\n0 0\n0 0\nO\n0 0\n0 0\n");
    ASSERT_EQ(stop_message([] { load_structure(); }), "(no stop)");
    ASSERT_TRUE(secondary_arrays.mol_order.allocated());
    EXPECT_EQ(secondary_arrays.mol_order(2), 2);
}

TEST_F(Molecules, DefinitionErrors) {
    struct Case {
        const char* text;
        const char* stop;
    };
    std::string many;
    // 21 groups, one more than the 20 allowed.
    for (int i = 0; i < 21; ++i) many += "( Si ) 1 ";
    // The position of a bad word decides the message: x between elements is a wrong amount, x as
    // the last word a wrong density. Amounts or group shares that are all 0 stop too, as they
    // cannot be scaled to 1.
    const Case cases[] = {
        {"Si ?= O 2", "Molecule composition wrong in a structure file: file s.str, line 3 (Si ?= O 2)"},
        {"Si x O 2", "Molecule composition wrong in a structure file: file s.str, line 3 (Si x O 2)"},
        {"Si 1 O 2 x", "Molecule density wrong in a structure file: file s.str, line 3 (Si 1 O 2 x): its last word x, after the pairs of element and amount, is read as the density and is no number"},
        {"Si x", "Molecule density wrong in a structure file: file s.str, line 3 (Si x)"},
        {"Si 0 O 0", "Molecule with stoichiometry 0 in a structure file: file s.str, line 3 (Si 0 O 0)"},
        {"( Si ) 0 ( O ) 0",
         "Molecule composition wrong in a structure file: file s.str, line 3 (( Si ) 0 ( O ) 0)"},
        {"( Si ) ", " Error while reading the molecules of structure file s.str, line 3 (( Si ))"},
        {"Silicon 1 O 1",
         " File s.str, line 3 (Silicon 1 O 1): Element name in structure file with more than 5 characters"},
        {many.c_str(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fresh();
        // The pre-scan and allocation run on a valid definition, and the faulty one replaces the
        // file afterwards, so the stop arises in load_structure(), inside stop_message().
        sample(one_molecule("Si 1 O 1"));
        write("s.str", one_molecule(c.text));
        EXPECT_EQ(stop_message([] { load_structure(); }), c.stop);
    }
    // This stop has an empty message and its reason is on the screen. The case must stay last,
    // because sample() clears the captured screen text.
    EXPECT_TRUE(screen_has(" The maximum number of sub-molecules in a given molecule is 20"))
        << screen_.str();
}

// The reaction element of a geometry: the heaviest element for RBS, the recoil for ERDA.
class ReactionElement : public InputTest {
protected:
    // Makes one molecule per element, so element numbers follow the list order as long as the
    // names differ. The masses are set after loading, which makes the tests independent of the
    // element data. A failed ASSERT leaves only this helper, not the calling test.
    void elements(std::initializer_list<std::pair<const char*, float>> els) {
        std::string s = "1 0\n" + std::to_string(els.size()) + "\n";
        for (const auto& e : els) s += std::string(e.first) + "\n0 0\n0 0\n";
        sample(s);
        ASSERT_EQ(stop_message([] { load_structure(); }), "(no stop)");
        int k = 0;
        for (const auto& e : els) model.elem.m(++k) = e.second;
        run_state.iong = 1;
    }
};

TEST_F(ReactionElement, RbsTakesTheFirstHeaviest) {
    elements({{"O", 15.999f}, {"Si", 28.085f}, {"Al", 26.982f}});
    model.kind.flag_rbs(1) = true;
    geo_reaction_element();
    EXPECT_EQ(model.elem.iel_target(1), 2);
    EXPECT_EQ(model.elem.iel_recoil(1), 0);

    // Al now ties with Si at 28.085; the target stays 2, so a later element must be strictly
    // heavier to replace an earlier one.
    model.elem.m(3) = 28.085f;
    geo_reaction_element();
    EXPECT_EQ(model.elem.iel_target(1), 2);
}

TEST_F(ReactionElement, ErdaRecoilAmongTheElements) {
    elements({{"Si", 28.085f}, {"O", 15.999f}, {"H", 1.008f}});
    model.kind.flag_rbs(1) = false;
    model.kind.flag_erda(1) = true;
    model.text.particle_name(1, 2) = "H    ";
    model.elem.n_isotopes(3) = 2;
    // A leftover flag on element 1, which the call must clear when the recoil turns out to be
    // element 3.
    model.kin.fsigfact(1, 1, 1) = true;
    geo_reaction_element();
    EXPECT_EQ(model.elem.iel_recoil(1), 3);
    EXPECT_EQ(model.elem.iel_target(1), 3);
    EXPECT_FALSE(model.kin.fsigfact(1, 1, 1));
    // The flags cover isotopes 1 to n_isotopes of the recoil, here 2, so the third stays off.
    EXPECT_TRUE(model.kin.fsigfact(3, 1, 1));
    EXPECT_TRUE(model.kin.fsigfact(3, 2, 1));
    EXPECT_FALSE(model.kin.fsigfact(3, 3, 1));
    EXPECT_TRUE(model.kin.flag_calc_el(3, 1));

    // The name must match as written.
    model.text.particle_name(1, 2) = "1H   ";
    // The stop message is a single blank; the reason goes to the screen, with the name still
    // padded.
    EXPECT_EQ(stop_message([] { geo_reaction_element(); }), " ");
    EXPECT_TRUE(screen_has(" ERDA recoil 1H    in geometry  1 not in STR file. Aborting."))
        << screen_.str();
}

TEST_F(ReactionElement, OtherKindsOnlyClearTheRecoil) {
    elements({{"Si", 28.085f}});
    model.kind.flag_rbs(1) = false;
    model.kind.flag_nra(1) = true;
    // Neither 5 nor 7 is a valid element number in this one-element sample, so a recoil of 0
    // proves it was reset and a target of 7 proves it was left alone.
    model.elem.iel_recoil(1) = 5;
    model.elem.iel_target(1) = 7;
    geo_reaction_element();
    EXPECT_EQ(model.elem.iel_recoil(1), 0);
    EXPECT_EQ(model.elem.iel_target(1), 7);
}

}  // namespace
}  // namespace vyk::test
