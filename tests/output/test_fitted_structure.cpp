/*
 * Checks the writers that turn the model in memory back into input files, the structure file and
 * the layer table, by comparing their text and reading it in again. The fixture puts one structure
 * text in s.str and loads it, so each test starts from the same model, changes values in it, calls
 * a writer and examines runs01.str or run01.prf. The structure writer takes its numbers from the
 * model but its lines from s.str, so that file must still exist when the writer is called. The
 * model is shared global state, which a later load overwrites.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "input/test_structure_support.hpp"
#include "output/fitted_structure.hpp"
#include "output/output_names.hpp"

namespace vyk::test {
namespace {

// Single elements, a fitted stoichiometry and density, groups with a fitted weight, an equation
// molecule, a void sphere inclusion, a comment line, upper-case keywords, gauss roughness, a
// surface block with a zero entry and a line after it.
const char* const structure_text =
    "5 500\n"
    "5\n"
    "Au\n"
    "0 0\n"
    "0 0\n"
    "Si 1 O ?=2 ?=2.2\n"
    "0 300\n"
    "0.1 0.5 d\n"
    "( Si 0.5 C 0.5 3.2 ) ?=0.3 ( Au ) 0.7\n"
    "0 0\n"
    "s\n"
    "C\n"
    "f\n"
    "eq.txt\n"
    "Sphere\n"
    "0\n"
    "5.0 1.2\n"
    "0 0\n"
    "0 0\n"
    "\\ notes are ignored by the reader\n"
    "Rough gauss\n"
    "1 0 0 0\n"
    "30 1\n"
    "10 1\n"
    "20 0\n"
    "surface\n"
    "0 1\n"
    "7 0\n"
    "0 0\n"
    "trailing line kept\n";

class FittedStructure : public InputTest {
protected:
    // The base set-up has to come first. The equation file is put in place before the load because
    // the structure text names it, and the results state is reset once the model has been filled.
    void SetUp() override {
        InputTest::SetUp();
        copy_fixture("eq.txt");
        sample(structure_text);
        load_structure();
        reset_results_state();
    }
    // The structure file gives this roughness value in degrees and the model holds it in radians,
    // so rad(45) in the model is written as 45.
    static float rad(float d) { return d * constants.pi_single / 180.0f; }
};

TEST_F(FittedStructure, FittedValuesReplaceTheirFieldsOnly) {
    // The order is Au, then Si with O, then the mixture of two groups, then the equation. The
    // molecule indices used below rely on it.
    ASSERT_EQ(dimension_counts.nmols, 4);
    MoleculeArrays& mol = model.mol;
    // The reader divides stoichiometries by their sum. As 0.4 + 0.6 is 1, these values come back
    // unchanged after the second load.
    mol.mol_stoich(2, 1, 1) = 0.4f;
    mol.mol_stoich(2, 1, 2) = 0.6f;
    mol.moldens(2, 1) = 2.5f;
    mol.molsubcomp(3, 1) = 0.25f;
    mol.molsubcomp(3, 2) = 0.75f;
    RoughnessArrays& r = model.rough;
    // This value replaces the 30 of "30 1" after conversion to degrees. The next one replaces the
    // 10 of "10 1" with no conversion.
    r.roughpar(2, 1) = rad(45.0f);
    r.roughpar(3, 1) = 12.5f;

    write_fitted_structure(fixed("run01.prf", 12));
    // Lines without model values, such as "0 300" or the sphere block, are copied character for
    // character. A field marked "?=" keeps its mark and gets six decimals; an unmarked
    // stoichiometry gets four (0.4000) and an unmarked group weight five (0.75000). The fit flag
    // after a roughness value stays as it was.
    const std::string expected =
        " 0.500000E+01  0.500000E+03\n"
        "5\n"
        " Au \n"
        "0 0\n"
        "0 0\n"
        " Si 0.4000 O ?=0.600000 ?=2.500000 \n"
        "0 300\n"
        "0.1 0.5 d\n"
        " ( Si 0.5000 C 0.5000 3.2000 ) ?=0.250000 ( Au ) 0.75000 \n"
        "0 0\n"
        "s\n"
        " C \n"
        "f\n"
        "eq.txt\n"
        "Sphere\n"
        "0\n"
        "5.0 1.2\n"
        "0 0\n"
        "0 0\n"
        "\\ notes are ignored by the reader\n"
        "Rough gauss\n"
        "1 0 0 0\n"
        " 0.450000E+02 1\n"
        " 0.125000E+02 1\n"
        " 0.200000E+02 0\n"
        "surface\n"
        " 0.000000E+00 1\n"
        " 0.700000E+01 0\n"
        "0 0\n"
        "trailing line kept\n";
    EXPECT_EQ(read("runs01.str"), expected);
    EXPECT_EQ(read("s.str"), structure_text);  // the input is untouched

    // Read back by the structure reader, it gives the fitted model.
    write("s.str", read("runs01.str"));
    // mol and r refer to the global model, so from here on they show what was read from the
    // written file, not the values assigned above.
    load_structure();
    EXPECT_EQ(dimension_counts.nmols, 4);
    EXPECT_FLOAT_EQ(structure_settings.param_min, 5.0f);
    EXPECT_FLOAT_EQ(structure_settings.param_max, 500.0f);
    EXPECT_NEAR(mol.mol_stoich(2, 1, 1), 0.4f, 1e-6);
    EXPECT_NEAR(mol.mol_stoich(2, 1, 2), 0.6f, 1e-6);
    EXPECT_NEAR(mol.moldens(2, 1), 2.5f, 1e-6);
    EXPECT_NEAR(mol.moldens(3, 1), 3.2f, 1e-6);
    EXPECT_NEAR(mol.molsubcomp(3, 1), 0.25f, 1e-6);
    EXPECT_NEAR(mol.molsubcomp(3, 2), 0.75f, 1e-6);
    // Only molecule 2 has a marked stoichiometry and density, and only molecule 3 a marked group
    // weight, so each count is 1. A mark lost in writing would lower one of them to 0.
    EXPECT_EQ(molecule_settings.nmols_comp, 1);
    EXPECT_EQ(molecule_settings.nmols_dens, 1);
    EXPECT_EQ(molecule_settings.nmols_subcomp, 1);
    EXPECT_TRUE(structure_switches.flag_sphere);
    EXPECT_TRUE(structure_switches.structure_has_equation);
    EXPECT_EQ(structure_switches.equation_molecule, 4);
    EXPECT_TRUE(structure_settings.flag_forced_gauss);
    EXPECT_EQ(structure_settings.structure_line_mode, 1);
    EXPECT_NEAR(r.roughpar(2, 1), rad(45.0f), 1e-6);
    EXPECT_FLOAT_EQ(r.roughpar(3, 1), 12.5f);
    EXPECT_EQ(r.fit_roughpar(3, 2), 0);
}

TEST_F(FittedStructure, NumbersOfTenOrMoreKeepTheirBlankAndAFittingField) {
    MoleculeArrays& mol = model.mol;
    mol.mol_stoich(2, 1, 1) = 12.5f;  // not fitted
    mol.mol_stoich(2, 1, 2) = 25.0f;  // fitted
    mol.moldens(2, 1) = 1500.0f;      // fitted, beyond F5.1
    mol.moldens(3, 1) = 150.0f;       // not fitted: two decimals
    structure_settings.param_min = -3.0f;
    // A maximum this large is left out, so the first line holds the minimum alone.
    structure_settings.param_max = 1e32f;
    write_fitted_structure(fixed("run01.prf", 12));
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> v;
        std::istringstream in(read("runs01.str"));
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    }();
    // Stops the test before the lookups below, which go up to index 8, could run past the end.
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[0], " 0.000000E+00");  // a negative minimum is written as 0
    EXPECT_EQ(lines[5], " Si 12.5000 O ?=25.000000 ?=1500.0 ");
    EXPECT_EQ(lines[8], " ( Si 0.5000 C 0.5000 150.00 ) ?=0.300000 ( Au ) 0.70000 ");
    EXPECT_FLOAT_EQ(structure_settings.param_min, -3.0f);  // the model is not changed
}

// A stoichiometry that four decimals cannot hold (a third, a trace of 2e-5) is written in the
// shortest form that reads back as the same value, so the structure read again is the same.
TEST_F(FittedStructure, StoichiometriesReadBackUnchanged) {
    MoleculeArrays& mol = model.mol;
    // Four decimals would turn a third into 0.3333, another value when read back, hence
    // 0.33333334. The fitted 2e-5 fits in six decimals as 0.000020, while the unfitted one in
    // molecule 3 needs the exponent form 2e-05.
    mol.mol_stoich(2, 1, 1) = 1.0f / 3.0f;
    mol.mol_stoich(2, 1, 2) = 2e-5f;  // fitted
    mol.moldens(2, 1) = 2.5f;
    mol.mol_stoich(3, 1, 1) = 0.99998f;
    mol.mol_stoich(3, 1, 2) = 2e-5f;
    write_fitted_structure(fixed("run01.prf", 12));
    const std::string text = read("runs01.str");
    EXPECT_NE(text.find(" Si 0.33333334 O ?=0.000020 ?=2.500000 \n"), std::string::npos) << text;
    EXPECT_NE(text.find(" ( Si 0.99998 C 2e-05 3.2000 )"), std::string::npos) << text;

    write("s.str", text);
    load_structure();
    // The reader's division by the sum has to be repeated here: 0.333333 / 0.333353 gives 0.99994,
    // and 2e-5 becomes about 6.0e-5. Molecule 3 already adds up to 1, so its trace stays 2e-5.
    const float sum2 = 1.0f / 3.0f + 2e-5f;
    EXPECT_FLOAT_EQ(mol.mol_stoich(2, 1, 1), (1.0f / 3.0f) / sum2);
    EXPECT_FLOAT_EQ(mol.mol_stoich(2, 1, 2), 2e-5f / sum2);
    EXPECT_FLOAT_EQ(mol.mol_stoich(3, 1, 2), 2e-5f / (0.99998f + 2e-5f));
}

TEST_F(FittedStructure, MissingInputStopsTheRun) {
    std::filesystem::remove("s.str");
    // SetUp has already loaded the model, so the stop comes from the writer's own reading of
    // s.str. The text "(no stop)" stands for a call that returned normally.
    EXPECT_NE(stop_message([] { write_fitted_structure(fixed("run01.prf", 12)); }), "(no stop)");
    EXPECT_NE(screen_.str().find(" Problem in str file s.str of sample  1"), std::string::npos);
}

TEST_F(FittedStructure, LayerTableReadsBackAsTheProfile) {
    LayerArrays& lay = model.lay;
    RoughnessArrays& r = model.rough;
    lay.nlayers(1) = 2;
    const float thick[] = {100.0f, 2500.0f};
    // One row for each layer and one column for each molecule, as fractions adding up to 1. These
    // arrays count from 0 and the model's from 1, hence the l - 1 and j - 1 below.
    const float comp[2][4] = {{0.5f, 0.25f, 0.25f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}};
    for (int l = 1; l <= 2; ++l) {
        lay.thick(l, 1) = thick[l - 1];
        for (int j = 1; j <= 4; ++j) lay.layer_comp(j, l, 1) = comp[l - 1][j - 1];
        r.fvol_sphere(l) = 0.1f * static_cast<float>(l);
        r.fit_fvol(l) = l - 1;
        r.roughpar(1, l) = 3.0f * static_cast<float>(l);
        r.fit_roughpar(1, l) = 1;
    }
    // With this flag false a "rough" line follows the layer rows, and the flag is still false
    // after the table is read back.
    profile_settings.prf_rough_from_ord = false;
    write_layer_table(fixed("run01.prf", 12));
    std::vector<std::string> lines;
    {
        std::istringstream in(read("run01.prf"));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "  2");
    // Fractions are written as percentages, so 0.5 becomes 50. After the four molecules come the
    // sphere fraction 0.1 with its fit flag 0 and the roughness 3 with its flag 1.
    EXPECT_EQ(lines[1],
              " 0.100000E+03  0.500000E+02  0.250000E+02  0.250000E+02  0.000000E+00  "
              "0.100000E+00 0  0.300000E+01 1");
    EXPECT_EQ(lines[3], "rough");
    EXPECT_EQ(lines[4], " thickness(1e15at/cm2), comp_molecules...");
    EXPECT_EQ(lines[5], "molecules  4");

    // The profile reader takes the table back.
    for (int l = 1; l <= 2; ++l) {
        // Cleared so that the thickness and roughness checked below can come only from the file.
        lay.thick(l, 1) = 0.0f;
        r.roughpar(1, l) = 0.0f;
    }
    options.sample_prf_flag = true;
    read_profile();
    EXPECT_EQ(lay.nlayers(1), 2);
    EXPECT_FLOAT_EQ(lay.thick(2, 1), 2500.0f);
    EXPECT_FLOAT_EQ(lay.layer_comp(1, 1, 1), 0.5f);
    EXPECT_FLOAT_EQ(lay.layer_comp(3, 2, 1), 1.0f);
    EXPECT_FLOAT_EQ(r.roughpar(1, 2), 6.0f);
    EXPECT_FALSE(profile_settings.prf_rough_from_ord);
}

TEST_F(FittedStructure, LayerWithDistributionFileWritesItsName) {
    LayerArrays& lay = model.lay;
    RoughnessArrays& r = model.rough;
    lay.nlayers(1) = 1;
    lay.thick(1, 1) = 10.0f;
    lay.layer_comp(1, 1, 1) = 1.0f;
    // With this flag set, the file name takes the place of the roughness number in the layer's
    // row, without the blanks that pad it to 132 characters. The fit flag still follows it.
    r.flag_roughdist(1) = true;
    r.file_roughdist(1) = fixed("dist.txt", 132);
    r.fit_roughpar(1, 1) = 0;
    write_layer_table(fixed("run01.prf", 12));
    std::istringstream in(read("run01.prf"));
    std::string first, layer, next;
    std::getline(in, first);
    std::getline(in, layer);
    std::getline(in, next);
    EXPECT_EQ(layer,
              " 0.100000E+02  0.100000E+03  0.000000E+00  0.000000E+00  0.000000E+00  "
              "0.000000E+00 0 dist.txt 0");
    EXPECT_EQ(next, " thickness(1e15at/cm2), comp_molecules...");  // no "rough" line
}

}  // namespace
}  // namespace vyk::test
