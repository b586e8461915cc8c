/*
 * Writes the molecule and element depth tables of small hand-made samples and compares the rows
 * with values worked out by hand. The fixture sets up Si and SiO2, and its layer helper keeps
 * thickness, fractions and nm thickness consistent with each other. A test changes that model,
 * calls the writer, then parses runp01.dat and, where one is expected, runpe01.dat. The last test
 * builds its own three-element sample, in which one layer is split into sub-layers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "output/depth_profile_tables.hpp"
#include "output/output_names.hpp"
#include "output_fixture.hpp"

namespace vyk {
namespace {

using testing::file_lines;
using testing::OutputTest;

// The numbers of a data row; the table prints four significant digits (E11.4).
std::vector<double> numbers(const std::string& line) {
    // Extraction stops at the first token that is no number, so a caption gives an empty vector,
    // which the size check in expect_row then reports.
    std::istringstream in(line);
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    return v;
}

// The relative tolerance of 6e-4 is just over the 5e-4 that rounding to four digits can cost. For
// values below 1e-3 it stays at 6e-7, so an expected 0 still differs from a printed 1e-6. At 100
// it is 0.06, too coarse to tell 100 from 100.001.
void expect_row(const std::string& line, const std::vector<double>& expected) {
    const std::vector<double> got = numbers(line);
    ASSERT_EQ(got.size(), expected.size()) << line;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], 6e-4 * std::max(1e-3, std::abs(expected[i])))
            << line << " field " << i;
}

class DepthProfile : public OutputTest {
protected:
    // Molecules: 1 = Si (4.996e22 at/cm³), 2 = SiO2 (6.6e22 at/cm³); elements Si and O.
    void SetUp() override {
        OutputTest::SetUp();
        make_sample(1, 2, 2, 2);
        set_element(1, "Si");
        set_element(2, "O");
        model.elem.m(1) = 28.0855f;
        model.elem.m(2) = 15.999f;
        MoleculeArrays& mol = model.mol;
        mol.ngroups(1) = 1;
        mol.nels_group(1, 1) = 1;
        mol.iel_group(1, 1, 1) = 1;
        mol.moldens(1, 1) = 4.996f;
        mol.molsubcomp(1, 1) = 1.0f;
        mol.ngroups(2) = 1;
        mol.nels_group(2, 1) = 2;
        mol.iel_group(2, 1, 1) = 1;
        mol.iel_group(2, 1, 2) = 2;
        mol.moldens(2, 1) = 6.6f;
        mol.molsubcomp(2, 1) = 1.0f;
        model.text.mol_text(1) = fixed("Si", 1000);
        model.text.mol_text(2) = fixed("Si 1 O 2", 1000);
        make_results_names();
    }
    // Layer l of thickness t and molecule fractions c1, c2 (element fractions from them).
    void layer(int l, float t, float c1, float c2) {
        LayerArrays& lay = model.lay;
        lay.thick(l, 1) = t;
        lay.layer_comp(1, l, 1) = c1;
        lay.layer_comp(2, l, 1) = c2;
        // SiO2 has one Si and two O in three atoms, so c2 gives c2/3 to Si and 2 c2/3 to O, and
        // the element fractions add up to c1 + c2.
        lay.amnt(1, l, 1) = c1 + c2 / 3.0f;
        lay.amnt(2, l, 1) = 2.0f * c2 / 3.0f;
        const float density = c1 * 4.996f + c2 * 6.6f;
        // 1e15 at/cm2 over 1e22 at/cm3 is 1e-7 cm, or 1 nm, so the quotient needs no factor: 100 /
        // 4.996 = 20.02 nm.
        results_state.layer_thickness_nm(l) = t / density;
    }
};

TEST_F(DepthProfile, PlainLayersAgainstHandValues) {
    model.lay.nlayers(1) = 2;
    layer(1, 100.0f, 1.0f, 0.0f);
    layer(2, 200.0f, 0.0f, 1.0f);
    write_depth_profile_tables();

    // Mass depths: 100e15 Si atoms = 100e21 x 28.0855 / 6.022141e23 = 4.66369 ug/cm2; then
    // 200e15 atoms of SiO2 at (28.0855 + 2 x 15.999)/3 u = 6.65136 ug/cm2 more.
    const double m1 = 100e21 * 28.0855 / 6.022141e23;
    // The factor 1e21 is 1e15 at/cm2 times 1e6 ug per g. The division by 3 is needed because the
    // thickness counts atoms, not SiO2 units; m2 comes to 11.315.
    const double m2 = m1 + 200e21 * (28.0855 + 2 * 15.999) / 3.0 / 6.022141e23;
    EXPECT_NEAR(m1, 4.6637, 1e-4);
    const double nm1 = 100 / 4.996, nm2 = nm1 + 200 / 6.6;

    const std::vector<std::string> mol = file_lines("runp01.dat");
    // The five rows are one at depth 0, then a top and a bottom row for each of the two layers.
    ASSERT_EQ(mol.size(), 4u + 2u + 1u + 5u);  // header group, caption, 5 rows
    EXPECT_EQ(mol[1], "batch run.spc");
    EXPECT_EQ(mol[3], "molecules  2");
    EXPECT_EQ(mol[4], "  4.996 Si");
    EXPECT_EQ(mol[6],
              "total_thick(1e15at/cm2) ...molecules... total_thick(nm) r(1e22at/cm3) "
              "total_thick(ug/cm2)");
    EXPECT_EQ(mol[7], " 0.000000E+00  0.0000E+00  0.0000E+00  0.0000E+00  0.4996E+01  0.0000E+00");
    expect_row(mol[8], {1e-6, 100, 0, 0, 4.996, 0});
    expect_row(mol[9], {100, 100, 0, nm1, 4.996, m1});
    // Across the edge, fractions and density change to those of layer 2, while the nm and mass
    // depths stay at the bottom of layer 1.
    expect_row(mol[10], {100.001, 0, 100, nm1, 6.6, m1});
    EXPECT_EQ(mol[10].substr(0, 13), " 0.100001E+03");  // each layer edge is two rows
    expect_row(mol[11], {300, 0, 100, nm2, 6.6, m2});

    const std::vector<std::string> el = file_lines("runpe01.dat");
    ASSERT_EQ(el.size(), 3u + 2u + 1u + 5u);
    EXPECT_EQ(el[3], "elements  2");
    expect_row(el[8], {100, 100, 0, nm1, 4.996, m1});
    expect_row(el[10], {300, 100.0 / 3, 200.0 / 3, nm2, 6.6, m2});
}

TEST_F(DepthProfile, ZeroThicknessFirstLayerAndSingleElementMolecules) {
    // Molecule 2 made a single element too: no element table.
    model.mol.nels_group(2, 1) = 1;
    model.lay.nlayers(1) = 2;
    // A layer of zero thickness still gets its two rows, so the line count stays 4 + 2 + 1 + 5 =
    // 12.
    layer(1, 0.0f, 1.0f, 0.0f);
    layer(2, 50.0f, 1.0f, 0.0f);
    write_depth_profile_tables();
    const std::vector<std::string> mol = file_lines("runp01.dat");
    ASSERT_EQ(mol.size(), 12u);
    expect_row(mol[9], {0, 100, 0, 0, 4.996, 0});
    expect_row(mol[10], {1e-6, 100, 0, 0, 4.996, 0});  // D still zero: top at 1e-6 again
    EXPECT_FALSE(std::filesystem::exists("runpe01.dat"));
}

TEST_F(DepthProfile, EquationLayerOnTheWidestSubLayerGridLeavesTheModelAlone) {
    // Three elements: Si of molecule 1, and the Si and O that the equation molecule 2 (SiO2)
    // has for itself. Layer 1: 30e15 at/cm2, 60 % molecule 1 and 40 % molecule 2.
    testing::reset_output_test_state();
    // SetUp has already built the two-element sample, so the state is reset and the model sized
    // anew. Si appears twice so that each molecule's share of it can vary on its own.
    make_sample(1, 2, 3, 2);
    set_element(1, "Si");
    set_element(2, "Si");
    set_element(3, "O");
    ElementTables& el = model.elem;
    el.m(1) = el.m(2) = 28.0855f;
    el.m(3) = 15.999f;
    MoleculeArrays& mol = model.mol;
    mol.ngroups(1) = mol.ngroups(2) = 1;
    mol.nels_group(1, 1) = 1;
    mol.iel_group(1, 1, 1) = 1;
    mol.nels_group(2, 1) = 2;
    mol.iel_group(2, 1, 1) = 2;
    mol.iel_group(2, 1, 2) = 3;
    mol.moldens(1, 1) = 4.996f;
    mol.moldens(2, 1) = 6.6f;
    mol.molsubcomp(1, 1) = mol.molsubcomp(2, 1) = 1.0f;
    make_results_names();
    structure_switches.structure_has_equation = true;
    structure_switches.equation_molecule = 2;
    model.rough.flag_formula_split(1) = true;
    LayerArrays& lay = model.lay;
    lay.nlayers(1) = 1;
    lay.thick(1, 1) = 30.0f;
    lay.layer_comp(1, 1, 1) = 0.6f;
    lay.layer_comp(2, 1, 1) = 0.4f;
    lay.amnt(1, 1, 1) = 0.6f;
    lay.amnt(2, 1, 1) = 0.4f / 3.0f;
    lay.amnt(3, 1, 1) = 0.8f / 3.0f;
    const double density = 0.6 * 4.996 + 0.4 * 6.6;
    results_state.layer_thickness_nm(1) = static_cast<float>(30.0 / density);

    // Geometry 2 has the longer sub-layer range (2..4 against 2..3): three sub-layers of 10
    // in which the equation molecule's fraction x is 0.2, 0.4 and 0.6.
    SecondaryArrays& sa = secondary_arrays;
    sa.roi_reallayer_formula(1, 1, 1) = 2;
    sa.roi_reallayer_formula(1, 1, 2) = 3;
    sa.roi_reallayer_formula(2, 1, 1) = 2;
    sa.roi_reallayer_formula(2, 1, 2) = 4;
    const float x[] = {0.2f, 0.4f, 0.6f};
    for (int j = 2; j <= 4; ++j) {
        const float xj = x[j - 2];
        sa.sublayer_thick(2, j, 1) = 10.0f;
        // The element fractions add up to 1 for any x: 1 - x + x/3 + 2x/3. Only geometry 2 is
        // given sub-layer values here, so its range has to be the one used.
        sa.sublayer_comp(j, 1, 1) = 1.0f - xj;
        sa.sublayer_comp(j, 2, 1) = xj / 3.0f;
        sa.sublayer_comp(j, 3, 1) = 2.0f * xj / 3.0f;
    }

    // The second call would print other fractions if the first had left sub-layer values in the
    // model.
    for (int call = 0; call < 2; ++call) write_depth_profile_tables();
    EXPECT_EQ(run_state.iong, 2);
    EXPECT_FLOAT_EQ(lay.layer_comp(1, 1, 1), 0.6f);  // the model keeps its values
    EXPECT_FLOAT_EQ(lay.layer_comp(2, 1, 1), 0.4f);
    EXPECT_FLOAT_EQ(lay.amnt(1, 1, 1), 0.6f);

    const double mass = 30e21 * (0.6 * 28.0855 + 0.4 / 3 * 28.0855 + 0.8 / 3 * 15.999) / 6.022141e23;
    const double nm = 30.0 / density;
    const std::vector<std::string> m = file_lines("runp01.dat");
    ASSERT_EQ(m.size(), 6u + 1u + 1u + 6u);
    // Molecule 1 is expected at its layer fraction times 1 - x, 0.6 x 0.8 = 48 %, and molecule 2
    // at x itself, 20 %. The density stays that of the whole layer, and nm and mass depth grow by
    // a third per sub-layer, since the three are equally thick.
    expect_row(m[8], {1e-6, 48, 20, 0, density, 0});
    expect_row(m[9], {10, 48, 20, nm / 3, density, mass / 3});
    expect_row(m[10], {10.0001, 36, 40, nm / 3, density, mass / 3});
    expect_row(m[13], {30, 24, 60, nm, density, mass});
    EXPECT_NEAR(depth_profile_means.layer_comp(2, 1), 0.4f, 1e-6);
    EXPECT_NEAR(depth_profile_means.layer_comp(1, 1), 0.36f, 1e-6);

    const std::vector<std::string> e = file_lines("runpe01.dat");
    ASSERT_EQ(e.size(), 5u + 1u + 1u + 6u);
    // The element columns take the sub-layer fractions as they are, without the factor 0.6: x =
    // 0.2 gives 80, 6.67 and 13.33 %.
    expect_row(e[7], {1e-6, 80, 20.0 / 3, 40.0 / 3, 0, density, 0});
    expect_row(e[12], {30, 40, 20, 40, nm, density, mass});
    EXPECT_NEAR(depth_profile_means.amnt(1, 1), 0.6, 1e-6);
    EXPECT_NEAR(depth_profile_means.amnt(3, 1), 0.8 / 3, 1e-6);
}

}  // namespace
}  // namespace vyk
