/*
 * Feeds small structure files to the structure reader and compares what it leaves in the shared
 * global state: the settings, the switches, the model arrays and the screen text. A test usually
 * prepares a run with sample(), which takes the text of s.str, then calls read_structure or
 * load_structure inside stop_message, which gives back the text of the stop or "(no stop)". The
 * equation file is checked through load_structure. Because the state is global, most loops over
 * cases call fresh() before preparing the next run, and those that reuse one run rewrite just the
 * equation file.
 */
#include <cmath>

#include "test_structure_support.hpp"

namespace vyk::test {
namespace {

using StructureFile = InputTest;

// The index is used as it stands although the vector counts from 0: elements are numbered from 1
// here, so element 1 is at index 1. Names come back padded with blanks to five characters, as in
// "Au   ".
std::string name5(int e) { return element_list.element_names[static_cast<std::size_t>(e)]; }

// Reads one full example in which the parts meet: a plain molecule, a compound with limits and a
// density, an equation molecule built of two groups, and a rough block. The tests after it take
// these parts singly.
TEST_F(StructureFile, FixtureWithEquationMoleculeAndRoughness) {
    copy_fixture("ausi.str");
    copy_fixture("eq.txt");
    sample(read("ausi.str"));
    // The assertion leaves the test at once on a stop, since the values below would then come from
    // a reading broken off half way. The screen text is added to the failure because it may hold
    // more than the stop does.
    ASSERT_EQ(stop_message([] { load_structure(); }), "(no stop)") << screen_.str();

    const StructureSettings& st = structure_settings;
    const StructureSwitches& sw = structure_switches;
    const MoleculeLimits& lim = model.mlim;
    EXPECT_EQ(st.param_min, 1.0f);
    // 1e32 is how the reader stores "no upper limit" for thicknesses and depths; a 0 written in
    // the file as the largest value turns into it.
    EXPECT_EQ(st.param_max, 1e32f);
    EXPECT_EQ(dimension_counts.nmols, 3);
    EXPECT_EQ(st.depth_limit_max, 1e32f);

    // Limits and lists.
    EXPECT_EQ(lim.maxdepth(1), 1e32f);
    EXPECT_EQ(lim.maxconc(1), 1.0f);
    EXPECT_EQ(lim.mindepth(2), 0.0f);
    EXPECT_EQ(lim.maxdepth(2), 300.0f);
    EXPECT_EQ(lim.minconc(2), 0.1f);
    EXPECT_EQ(lim.maxconc(2), 0.5f);
    // Set by the word d after the two concentrations, as in "0.1 0.5 d";
    // LimitAndConcentrationLines shows when the word does not count.
    EXPECT_TRUE(lim.flag_conc_limitsindepth(2));
    // The list lengths are asserted before the entries are read, so that a list that is too short
    // ends the test instead of comparing entries that were not filled.
    ASSERT_EQ(st.n_varied_mols, 3);
    EXPECT_EQ(lim.mols_mixed(3), 3);
    ASSERT_EQ(st.n_depth_limited_mols, 1);
    EXPECT_EQ(lim.mols_depth_limits(1), 2);
    ASSERT_EQ(st.n_conc_limited_mols, 1);
    EXPECT_EQ(lim.mols_conc_limits(1), 2);
    EXPECT_EQ(st.n_discrete_mols, 0);
    EXPECT_TRUE(sw.structure_has_equation);
    EXPECT_EQ(sw.equation_molecule, 3);
    EXPECT_EQ(std::string(trim(st.equation_file)), "eq.txt");
    EXPECT_EQ(lim.maxconc(3), 1.0f);
    EXPECT_EQ(std::string(trim(model.text.mol_text_str(2))), "Si 1 O 2 2.2");

    // Molecules: the compound with its density, the equation molecule's groups and weights.
    const MoleculeArrays& mol = model.mol;
    EXPECT_EQ(mol.ngroups(2), 1);
    EXPECT_FALSE(mol.flag_groups(2));
    ASSERT_EQ(mol.nels_group(2, 1), 2);
    // Amounts are stored as fractions of their sum: "Si 1 O 2" gives 1/(1+2) and 2/(1+2). The last
    // word of the definition, 2.2, is no amount but the density checked below.
    EXPECT_FLOAT_EQ(mol.mol_stoich(2, 1, 1), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(mol.mol_stoich(2, 1, 2), 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(mol.moldens(2, 1), 2.2f);
    // False where the definition gives a density of its own, as the 2.2 does here; true for
    // molecule 1.
    EXPECT_FALSE(mol.flag_dens_elements(2, 1));
    EXPECT_TRUE(mol.flag_dens_elements(1, 1));
    EXPECT_EQ(model.text.group_el_name(2, 1, 2), "O    ");
    ASSERT_EQ(mol.ngroups(3), 2);
    EXPECT_TRUE(mol.flag_groups(3));
    // The group weights are scaled to a sum of 1 as well: "( Si ) ?=3 ( au 1 o 1 ) 1" has the
    // weights 3 and 1, so 3/4 and 1/4. Within the second group au and o share equally, which gives
    // the 0.5 below.
    EXPECT_FLOAT_EQ(mol.molsubcomp(3, 1), 0.75f);
    EXPECT_FLOAT_EQ(mol.molsubcomp(3, 2), 0.25f);
    EXPECT_FLOAT_EQ(mol.mol_stoich(3, 2, 1), 0.5f);
    // The fit lists work by steps: mol_subcomp entry 1 names molecule 3, nfit_subcomp says that
    // one of its groups is fitted, and ifit_subcomp names that group, the one marked with ?=.
    ASSERT_EQ(molecule_settings.nmols_subcomp, 1);
    EXPECT_EQ(mol.imol_subcomp(1), 3);
    EXPECT_EQ(mol.nfit_subcomp(1), 1);
    EXPECT_EQ(mol.ifit_subcomp(1, 1), 1);
    EXPECT_EQ(molecule_settings.nmols_comp, 0);

    // Elements: shared by molecules 1 and 2, separate for the equation molecule.
    ASSERT_EQ(dimension_counts.nels, 6);
    const char* names[] = {"Au   ", "Si   ", "O    ", "Si   ", "Au   ", "O    "};
    for (int e = 1; e <= 6; ++e) EXPECT_EQ(name5(e), names[e - 1]) << e;
    EXPECT_EQ(mol.iel_group(1, 1, 1), 1);
    EXPECT_EQ(mol.iel_group(2, 1, 1), 2);
    EXPECT_EQ(mol.iel_group(2, 1, 2), 3);
    EXPECT_EQ(mol.iel_group(3, 1, 1), 4);
    EXPECT_EQ(mol.iel_group(3, 2, 2), 6);
    // Elements 3 and 4 lie on either side of the border: 3 is the last one of the shared part, 4
    // the first that belongs to the equation molecule alone.
    EXPECT_FALSE(molecule_settings.element_exclusive[3]);
    EXPECT_TRUE(molecule_settings.element_exclusive[4]);

    // Roughness.
    EXPECT_TRUE(st.flag_forced_gauss);
    EXPECT_EQ(st.structure_line_mode, 1);
    EXPECT_EQ(st.rough_model, 1);
    EXPECT_TRUE(st.flag_rough_model);
    // Angles are written in degrees and stored in radians, so the expected value is 0.5 times
    // pi/180. The other roughness values are kept as written.
    EXPECT_FLOAT_EQ(model.rough.roughpar(2, 1), 0.5f * 3.14159265f / 180.0f);
    EXPECT_EQ(model.rough.roughpar(3, 1), 10.0f);
    EXPECT_EQ(model.rough.fit_roughpar(3, 1), 1);
    EXPECT_EQ(model.rough.roughpar(3, 2), 20.0f);
    EXPECT_EQ(st.rough_nlayers, limits.max_layers);
    EXPECT_TRUE(screen_has("User imposed Gaussian roughness"));
    EXPECT_TRUE(screen_has("Layer roughness model (1) on. Layer structure will not change"));

    // Equation file: two parameter rows.
    EXPECT_EQ(st.n_formula_vars, 3);
    EXPECT_EQ(formula_values_state.formula_values[1], 0.5f);
    EXPECT_EQ(formula_values_state.formula_values[2], 100.0f);
    EXPECT_EQ(st.formula_vars(3, 2), 10.0f);
    EXPECT_EQ(st.formula_vars(3, 3), 1000.0f);
    EXPECT_EQ(st.formula_fit_flag(1), 1);
    EXPECT_EQ(st.formula_fit_flag(2), 0);
    EXPECT_EQ(std::string(trim(st.equation_text)), "a0*exp(-t/a1)");
    EXPECT_TRUE(text_eq(formula_state.status, "ok"));
    // The formula a0*exp(-t/a1) falls with depth, so its largest value is the one at t = 0: 0.5 *
    // exp(0) = 0.5.
    EXPECT_FLOAT_EQ(formula_values_state.formula_max, 0.5f);
    EXPECT_TRUE(screen_has(" Equation for molecule ( Si ) ?=3 ( au 1 o 1 ) 1 in file eq.txt"))
        << screen_.str();
    EXPECT_FALSE(st.mcmc_running);
}

TEST_F(StructureFile, ThicknessLimitsAndThinLayerRule) {
    struct Case {
        const char* line1;
        float pmin, pmax;
        bool thin;
    };
    // A missing largest thickness and a 0 both become 1e32, a negative smallest thickness becomes
    // 0, and equal values are allowed. Smallest values of 0.05 and 0 count as very thin; 5 and
    // more do not.
    const Case cases[] = {
        {"0.05", 0.05f, 1e32f, true},
        {"5 0", 5.0f, 1e32f, false},
        {"-3 100", 0.0f, 100.0f, true},
        {"100 500", 100.0f, 500.0f, false},
        {"500 500", 500.0f, 500.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line1);
        fresh();
        // Geometry 2 switches the automatic layering off.
        write("s.str", std::string(c.line1) + "\n1\nSi\n0 0\n0 0\n");
        write("g1.geo", geometry("4He 4He"));
        write("g2.geo", geometry("4He 4He", "autol off\n"));
        // Two geometries are needed in the run, one with and one without the AUTOL switch-off, so
        // the preparation is written out here step by step instead of being left to sample(). The
        // files must exist before the pre-scan, and the sample must be chosen before prepare().
        write("run.spc", "a.dat 1 g1 s\nb.dat 1 g2\n");
        prescan_batch();
        read_batch();
        run_state.current_sample = 1;
        prepare();
        // Emptied after the preparation, so that the counts below see the messages of
        // read_structure alone.
        screen_.str("");
        // Raised by hand so that a change can be seen: a very thin layer must clear the flag, and
        // an ordinary one must leave it as it was.
        model.kind.flag_autolayer(1) = true;
        ASSERT_EQ(stop_message([] { read_structure(); }), "(no stop)");
        EXPECT_EQ(structure_settings.param_min, c.pmin);
        EXPECT_EQ(structure_settings.param_max, c.pmax);
        // One statement, and the one that holds: the layering stays off.
        EXPECT_EQ(screen_count(" Very thin layer in STR s.str: the automatic layering it would turn "
                               "on is disabled in this version, so the geometries without AUTOL "
                               "OFF do not use it"),
                  c.thin ? 1 : 0);
        // The older pair of messages must stay away for the thin cases too, so that the screen
        // does not say both that the layering is on and that it is off.
        EXPECT_EQ(screen_count("AUTOL option ON"), 0);
        EXPECT_EQ(screen_count("autolayer command disabled"), 0);
        EXPECT_EQ(model.kind.flag_autolayer(1), !c.thin);
    }
}

// A largest thickness below the smallest would fix every layer at the smallest without a word,
// and a negative one (a sign typed by mistake) would be read as none: only 0 is none, and any
// other largest below the smallest (or below 0) ends the run naming the line.
TEST_F(StructureFile, ALargestThicknessBelowTheSmallestEndsTheRun) {
    // A comma parts numbers, so "10,5 0" is a smallest of 10 and a largest of 5, not 10.5 with no
    // largest. In "-3 -1" the smallest is raised to 0, and the largest of -1 is still refused.
    for (const char* line1 : {"500 100", "10,5 0", "0.2 0.1", "10 -5", "10 -50", "0 -1", "-3 -1"}) {
        SCOPED_TRACE(line1);
        fresh();
        sample(std::string(line1) + "\n1\nSi\n0 0\n0 0\n");
        const std::string stop = stop_message([] { read_structure(); });
        // A position of 0 means that the stop begins with this text. The value that follows is
        // left out here and the rule is looked for on its own, so the exact form of the printed
        // number does not matter.
        EXPECT_EQ(stop.find(" File s.str, line 1 (" + std::string(line1) + "): largest layer thickness "), 0u)
            << stop;
        EXPECT_NE(stop.find("cannot be used (it must be 0 (no largest) or at least the smallest thickness, "),
                  std::string::npos)
            << stop;
    }
}

TEST_F(StructureFile, LimitAndConcentrationLines) {
    // After the thickness line and the count, a molecule takes three lines: definition, depth
    // limits, concentration limits. A single word can replace the concentrations: discrete for
    // molecule 4, s for the substrate, molecule 5.
    sample("1 0\n5\nSi\n0 0\n0 0\n"
           "O\n0 300\n0.1 0.5 d\n"
           "N\n100 0\n0.1 0.5 d x\n"
           "C\n0 0\ndiscrete\n"
           "Al\n50 60\ns\n");
    ASSERT_EQ(stop_message([] { read_structure(); }), "(no stop)");
    const StructureSettings& st = structure_settings;
    const MoleculeLimits& lim = model.mlim;
    EXPECT_EQ(lim.maxdepth(1), 1e32f);
    EXPECT_EQ(lim.maxconc(1), 1.0f);
    EXPECT_EQ(lim.maxdepth(2), 300.0f);
    EXPECT_TRUE(lim.flag_conc_limitsindepth(2));
    EXPECT_EQ(lim.mindepth(3), 100.0f);
    // The limits "100 0" keep their smallest depth and have no largest one, because the 0 becomes
    // 1e32.
    EXPECT_EQ(lim.maxdepth(3), 1e32f);
    // The line "0.1 0.5 d x" has another word behind the d, and then the d is not taken as the
    // switch; the two concentrations still count, as the list below shows.
    EXPECT_FALSE(lim.flag_conc_limitsindepth(3));
    // The substrate reaches to any depth, but stays in the depth-limited list.
    EXPECT_EQ(lim.maxdepth(5), 1e32f);
    EXPECT_TRUE(st.structure_substrate_flag);
    EXPECT_EQ(st.substrate_molecule, 5);
    EXPECT_EQ(st.depth_limit_max, 1e32f);
    // The lists hold molecule numbers in file order. Molecule 1 has no limits and is found only
    // among the mixed ones; molecule 4 is discrete, so it is missing from the mixed list and
    // stands in the whole-layer list instead.
    const int depth[] = {2, 3, 5}, conc[] = {2, 3}, mixed[] = {1, 2, 3, 5};
    ASSERT_EQ(st.n_depth_limited_mols, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lim.mols_depth_limits(i + 1), depth[i]);
    ASSERT_EQ(st.n_conc_limited_mols, 2);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(lim.mols_conc_limits(i + 1), conc[i]);
    ASSERT_EQ(st.n_varied_mols, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lim.mols_mixed(i + 1), mixed[i]);
    ASSERT_EQ(st.n_discrete_mols, 1);
    EXPECT_EQ(lim.mols_whole_layer(1), 4);
    EXPECT_EQ(lim.maxconc(4), 1.0f);
}

// When no molecule is open towards the depth, depth_limit_max is the largest of the limits, here
// 500 out of 300 and 500. One molecule without a limit raises it to 1e32, as in the test before.
TEST_F(StructureFile, DepthLimitMaxOfNumericLimits) {
    sample("1 0\n2\nSi\n0 300\n0 0\nO\n20 500\n0 0\n");
    ASSERT_EQ(stop_message([] { read_structure(); }), "(no stop)");
    EXPECT_EQ(structure_settings.depth_limit_max, 500.0f);
}

TEST_F(StructureFile, SphereInclusionIsNoMolecule) {
    // The count of 3 on the second line includes the sphere, which is why nmols comes out as 2.
    // The sphere entry has two lines more than a molecule: the 0 is its molecule, and "10 0.5" are
    // the radius and the organisation factor.
    sample("1 0\n3\nSi\n0 0\n0 0\nAu\n0 0\n0 0\nsphere\n0\n10 0.5\n0 0\n0.1 0.4\n");
    ASSERT_EQ(stop_message([] { read_structure(); }), "(no stop)");
    const StructureSettings& st = structure_settings;
    EXPECT_TRUE(structure_switches.flag_sphere);
    // Molecule number 0 means that the inclusions are empty, without a molecule of their own.
    EXPECT_TRUE(st.flag_void_inclusion);
    EXPECT_EQ(st.inclusion_radius, 10.0f);
    EXPECT_EQ(st.inclusion_k, 0.5f);
    EXPECT_EQ(dimension_counts.nmols, 2);
    // The file has no rough block: the inclusion alone turns the roughness model on.
    EXPECT_TRUE(st.flag_rough_model);
    EXPECT_TRUE(screen_has("sphere/cylinder in str only work in simulation or local search from PRF"));
    // The inclusion's limits bound its volume fraction; it joins no molecule list.
    EXPECT_EQ(model.mlim.minconc(3), 0.1f);
    // The limits are stored under the entry's place in the file, 3, which is one beyond nmols.
    // Code that walks the molecules up to nmols does not meet them.
    EXPECT_EQ(model.mlim.maxconc(3), 0.4f);
    EXPECT_EQ(st.n_conc_limited_mols, 0);
    EXPECT_EQ(st.n_varied_mols, 2);
}

TEST_F(StructureFile, CylinderInclusion) {
    // The keyword is taken in capitals too. A cylinder has three sizes where the sphere has two:
    // radius 10, height 20 and organisation factor 0.7.
    sample("1 0\n2\nSi\n0 0\n0 0\nCYLINDER\n2\n10 20 0.7\n0 0\n0 0\n");
    ASSERT_EQ(stop_message([] { read_structure(); }), "(no stop)");
    EXPECT_TRUE(structure_switches.flag_cylinder);
    EXPECT_FALSE(structure_settings.flag_void_inclusion);
    // Number 2 is accepted although nmols is 1: the number may go up to the count written in the
    // file, which includes the inclusion's own entry.
    EXPECT_EQ(structure_settings.inclusion_molecule, 2);
    EXPECT_EQ(structure_settings.inclusion_height, 20.0f);
    EXPECT_EQ(structure_settings.inclusion_k, 0.7f);
    EXPECT_EQ(dimension_counts.nmols, 1);
}

// The inclusion lines: the molecule, then the sizes from the next line on, in their domains;
// the sizes may run on over lines and words after the numbers are a note. A damaged line ends
// the run naming it.
TEST_F(StructureFile, InclusionLinesAreReadAsWrittenOrRefused) {
    struct Case {
        const char* entry;  // the lines after the entry's definition line
        const char* stop;   // the stop's start, or "(no stop)"
    };
    const Case cases[] = {
        {"0\n10 0.7\n", "(no stop)"},
        {"2\n10 0.7\n", "(no stop)"},
        {"2x\n10 0.7\n", " File s.str, line 7 (2x): "},
        {"3\n10 0.7\n", " File s.str, line 7 (3): molecule of the sphere inclusions 3 cannot be used"},
        {"-1\n10 0.7\n", " File s.str, line 7 (-1): molecule of the sphere inclusions -1 cannot be used"},
        {"2\n-10 0.7\n", " File s.str, line 8 (-10 0.7): sphere radius -10 cannot be used"},
        {"2\n10 -0.7\n", " File s.str, line 8 (10 -0.7): organisation factor -0.7 cannot be used"},
        {"2\n10\n0.7\n", "(no stop)"},
        {"2\n\n10\n\n0.7\n", "(no stop)"},
        {"2 gold inclusions\n10 0.7 radius and K\n", "(no stop)"},
        {"2\n10 0.7, radius and K\n", "(no stop)"},
        {"2\n10 x 0.7\n", " File s.str, line 8 (10 x 0.7): "},
        {"2\n10 radius\n0.7\n", " File s.str, line 8 (10 radius): "},
        {"2 10 0.7\n", " Structure file s.str ends after"},  // a line short: the pre-scan sees it
        {"2\n10 0.7 0 0\n", " File s.str, line 8 (10 0.7 0 0): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const std::string text = std::string("1 0\n2\nSi\n0 0\n0 0\nsphere Au\n") + c.entry + "0 0\n0 0\n";
        // sample() runs inside the guarded call as well, because the case that is a line short is
        // already stopped during the preparation and not by read_structure.
        const std::string stop = stop_message([&] {
            sample(text);
            read_structure();
        });
        // Only as much of the stop as the case gives is compared, so a case may name just the file
        // and the line. The full stop is printed on failure.
        EXPECT_EQ(stop.substr(0, std::string(c.stop).size()), c.stop) << stop;
    }
}

TEST_F(StructureFile, RoughnessBlocks) {
    struct Case {
        const char* tail;
        int line_mode, rough_model, rough35;
        bool model_on;
        const char* notice;  // nullptr: none
        float angle;         // roughpar(2, 1)
    };
    const float half_pi = 3.14159265f / 2.0f;
    // The first switch (1, 4 or 6) sets the line mode and rough_model. The second and third leave
    // both at 0; the third is kept as written in rough_model35, so 1 there means model 3 and 5
    // means model 5. With all switches at 0 the block may end after its first line. The 90 degrees
    // of the second case are stored as pi/2.
    const Case cases[] = {
        {"rough\n0 0 0 0\n", 0, 0, 0, false, nullptr, 0.0f},
        {"ROUGHNESS\n0 1 0 0\n90 1\n1 0\n1 0\n", 0, 0, 0, true, "Roughness model (2) on", half_pi},
        {"rough\n4 0 0 0\n0 0\n1 0\n1 0\n", 1, 4, 0, true,
         "Interfacial roughness model (4) on. Layer structure will not change", 0.0f},
        {"rough\n6 0 0 0\n0 0\n1 0\n1 0\n", 1, 6, 0, true,
         "Density variation model (6) on. Layer structure will not change", 0.0f},
        {"rough\n0 1 0 0\n0 0\n1 0\n1 0\n", 0, 0, 0, true, "Roughness model (2) on", 0.0f},
        {"rough\n0 0 1 0\n0 0\n1 0\n1 0\n", 0, 0, 1, true, "Roughness model (3) on", 0.0f},
        {"rough\n0 0 5 0\n0 0\n1 0\n1 0\n", 0, 0, 5, true, "Interdiffusion model (5) on", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        fresh();
        sample(std::string("1 0\n1\nSi\n0 0\n0 0\n") + c.tail);
        ASSERT_EQ(stop_message([] { read_structure(); }), "(no stop)");
        const StructureSettings& st = structure_settings;
        EXPECT_EQ(st.structure_line_mode, c.line_mode);
        EXPECT_EQ(st.rough_model, c.rough_model);
        EXPECT_EQ(st.rough_model35, c.rough35);
        EXPECT_EQ(st.flag_rough_model, c.model_on);
        // Without a notice the whole screen must be empty, which is stricter than the absence of
        // one message.
        if (c.notice) {
            EXPECT_TRUE(screen_has(c.notice)) << screen_.str();
        } else {
            EXPECT_EQ(screen_.str(), "");
        }
        EXPECT_FLOAT_EQ(model.rough.roughpar(2, 1), c.angle);
    }
}

// Each roughness switch names its models; another value (-1, which made the switches sum to 0
// and the block be read as notes, or a 2 that turns nothing on) ends the run naming the line.
TEST_F(StructureFile, RoughnessSwitchOfNoModelEndsTheRun) {
    struct Case {
        const char* switches;
        const char* message;
    };
    const Case cases[] = {
        {"1 0 0 -1", "roughness switch 4 -1 cannot be used (it must be 0 or 1: the surface roughness off or on)"},
        {"-1 0 0 0",
         "roughness switch 1 -1 cannot be used (it must be 0, or 1, 4 or 6: the layer roughness model it turns on)"},
        {"2 0 0 0",
         "roughness switch 1 2 cannot be used (it must be 0, or 1, 4 or 6: the layer roughness model it turns on)"},
        {"0 2 0 0", "roughness switch 2 2 cannot be used (it must be 0 or 1: roughness model 2 off or on)"},
        {"0 0 4 0",
         "roughness switch 3 4 cannot be used (it must be 0, or 1 or 5: the roughness model 3 or the interdiffusion "
         "model 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches);
        fresh();
        sample(std::string("1 0\n1\nSi\n0 0\n0 0\nrough\n") + c.switches + "\n0 0\n1 0\n1 0\n");
        EXPECT_EQ(stop_message([] { read_structure(); }),
                  std::string(" File s.str, line 7 (") + c.switches + "): " + c.message);
    }
}

TEST_F(StructureFile, GammaRoughnessWithRecursionLimit) {
    // The number after gamma is stored in the global limits as n_gamma_points, not in the
    // structure settings. The blanks before 200 in the message are the padding of a right-aligned
    // number and belong to the expected text.
    sample("1 0\n1\nSi\n0 0\n0 0\nrough gamma 200\n1 0 0 0\n0 0\n1 0\n1 0\n");
    ASSERT_EQ(stop_message([] { read_structure(); }), "(no stop)");
    EXPECT_TRUE(structure_settings.flag_forced_gamma);
    EXPECT_EQ(limits.n_gamma_points, 200);
    EXPECT_TRUE(screen_has(" User imposed gamma roughness, with n_recursive_max=         200"))
        << screen_.str();
}

TEST_F(StructureFile, SurfaceBlockWithZeroEntryReadsButSetsNothing) {
    // The second value is 0, so the values are stored but the surface roughness stays off. The
    // rough block after it would end the run if it were read, as "not" is no whole number; that it
    // does not shows that reading ends with the surface block.
    sample("1 0\n1\nSi\n0 0\n0 0\nsurface\n5 1\n0 0\n1 2\nrough\nnot numbers\n");
    ASSERT_EQ(stop_message([] { read_structure(); }), "(no stop)");
    EXPECT_EQ(model.rough.roughpar(4, 1), 5.0f);
    EXPECT_EQ(model.rough.fit_roughpar(4, 1), 1);
    EXPECT_EQ(structure_settings.surface_layer_last, 2);
    EXPECT_EQ(structure_switches.flag_surface_roughness, 0);
    EXPECT_FALSE(structure_settings.flag_rough_model);
}

TEST_F(StructureFile, EquationFileWithThreeRows) {
    // The word formula, or f alone as in the tests below, stands in place of the depth limits, and
    // the next line names the equation file instead of giving concentrations. The equation file is
    // written after sample(), so the preparation does not need it.
    sample("1 0\n2\nSi\n0 0\n0 0\nO\nformula\neq2.txt\n");
    write("eq2.txt", "a0+a1*t+a2\n0.1 0 1 1\n0.2 0 1 1\n0.3 0 1 0\nbad row\n");
    ASSERT_EQ(stop_message([] { load_structure(); }), "(no stop)");
    // Three rows plus one. "bad row" comes after the last readable row, so it closes the rows
    // without an error.
    EXPECT_EQ(structure_settings.n_formula_vars, 4);
    EXPECT_EQ(formula_values_state.formula_values[3], 0.3f);
}

// A formula that does not compile would leave the equation molecule without a profile: the run
// ends naming the file and the line. A parameter row that cannot be read with rows after it
// ends the run as well; text after the last row ends them (the case above).
TEST_F(StructureFile, EquationFileFaultsEndTheRunNamingTheFileAndTheLine) {
    const std::string compile = "the formula cannot be compiled (it may use the depth t, the parameters "
                                "a0 to a9, numbers, + - * / ^, parentheses and the functions sin, cos, "
                                "tan, asin, acos, atan, sinh, cosh, tanh, sind, cosd, tand, log, log10, "
                                "nint, anint, aint, exp, sqrt, abs, floor, erf and erfc)";
    struct Case {
        const char* what;
        const char* text;
        std::string stop;
    };
    // The stops quote the line as written, and a row that runs over two lines is quoted with a bar
    // between its parts. In the short row "0.5 0 1" the fit switch is taken from the next line, so
    // 100 is used up and 10 1000 0 are left over, which is how the fault is found.
    const Case cases[] = {
        {"an open parenthesis", "a0*(t\n0.1 0 1 1\n", " File eq3.txt, line 1 (a0*(t): " + compile},
        {"a function respelled", "a0*xep(-t/a1)\n0.5 0 1 1\n100 10 1000 0\n",
         " File eq3.txt, line 1 (a0*xep(-t/a1)): " + compile},
        {"a word before the formula", "c a0*exp(-t/a1)\n0.5 0 1 1\n100 10 1000 0\n",
         " File eq3.txt, line 1 (c a0*exp(-t/a1)): " + compile},
        {"a letter in a parameter row", "a0*exp(-t/a1)\n0.5 0 1.x 1\n100 10 1000 0\n",
         " File eq3.txt, line 2 (0.5 0 1.x 1): upper bound 1.x cannot be used (it must be a finite number)"},
        {"a parameter row short of its fit switch", "a0*exp(-t/a1)\n0.5 0 1\n100 10 1000 0\n",
         " File eq3.txt, line 2 (0.5 0 1): the line holds 3 numbers, too few for a point of the parameter rows of "
         "the equation file, which holds 4 numbers (start value, lower bound, upper bound, fit switch): the numbers "
         "of line 3 (100 10 1000 0) were taken for its rest, and 10 1000 0 are left over on that line"},
        {"a word after a row's first numbers", "a0*exp(-t/a1)\n0.5 0 amount\n1 1\n100 10 1000 0\n",
         " File eq3.txt, line 2 (0.5 0 amount): upper bound amount cannot be used (it must be a finite number)"},
        {"text before a parameter row", "a0*exp(-t/a1)\n0.5 0 1 1\nO 10 1000 0\n100 10 1000 0\n",
         " File eq3.txt, line 3 (O 10 1000 0): start value O cannot be used (it must be a finite number): "
         "text may stand only after the last point of the parameter rows of the equation file, and line "
         "4 after it holds one"},
        {"a parameter beyond the rows", "a0+a1*t+a2\n0.1 0 1 1\n0.2 0 1 1\nend\n",
         " File eq3.txt, line 1 (a0+a1*t+a2): the formula uses the parameter a2, for which the file gives "
         "no row (its 2 rows give a0 to a1; the row after the formula's gives a0, the next a1, and so on)"},
        // A blank between two numbers is never squeezed out: the first parameter row taken as
        // the formula (its formula line lost) would read 0.5011, with status 0.
        {"the formula line lost", "0.5 0 1 1\n100 10 1000 0\n",
         " File eq3.txt, line 1 (0.5 0 1 1): a blank stands between the numbers 0.5 and 0 of the "
         "formula, which would read them as the one number 0.50: the line holds numbers as a parameter "
         "row does (the first line of the file is the formula, the rows of a0 to a9 follow it)"},
        {"a row with a note taken as the formula", "100 10 1000 0 decay length\n",
         " File eq3.txt, line 1 (100 10 1000 0 decay length): a blank stands between the numbers 100 "
         "and 10 of the formula, which would read them as the one number 10010: the line holds numbers "
         "as a parameter row does (the first line of the file is the formula, the rows of a0 to a9 "
         "follow it)"},
        {"two numbers of a formula parted by a blank", "a0*t + 1 .5\n0.5 0 1 1\n",
         " File eq3.txt, line 1 (a0*t + 1 .5): a blank stands between the numbers 1 and .5 of the "
         "formula, which would read them as the one number 1.5: the line holds numbers as a parameter "
         "row does (the first line of the file is the formula, the rows of a0 to a9 follow it)"},
        // A fit keeps a fitted parameter within its bounds: crossed bounds would hold it at its
        // start or at a bound without a word. A parameter that is not fitted keeps its value.
        {"crossed bounds of a fitted row", "a0*exp(-t/a1)\n0.5 1 0 1\n100 10 1000 0\n",
         " File eq3.txt, line 2 (0.5 1 0 1): upper bound of the fitted parameter a0 0 cannot be used (it must be "
         "at least the lower bound, 1)"},
        {"crossed bounds of a fitted row run on", "a0*exp(-t/a1)\n0.5 0 1 1\n100 1000\n10 1\n",
         " File eq3.txt, line 3 (100 1000 | 10 1): upper bound of the fitted parameter a1 10 cannot be used (it "
         "must be at least the lower bound, 1000)"},
        {"crossed bounds of a row that is not fitted", "a0*exp(-t/a1)\n0.5 0 1 1\n100 1000 10 0\n", "(no stop)"},
        {"equal bounds of a fitted row", "a0*exp(-t/a1)\n0.5 0.5 0.5 1\n100 10 1000 0\n", "(no stop)"},
        // The words name what parts the numbers, a tab or a comma as it is.
        {"a parameter row parted by tabs taken as the formula", "0.5\t0\t1\t1\n",
         " File eq3.txt, line 1 (0.5\t0\t1\t1): a tab stands between the numbers 0.5 and 0 of the formula, "
         "where a formula holds no tab: the line holds numbers as a parameter row does (the first line of the "
         "file is the formula, the rows of a0 to a9 follow it)"},
        {"a parameter row parted by commas taken as the formula", "0.5, 0, 1, 1\n",
         " File eq3.txt, line 1 (0.5, 0, 1, 1): a comma and a blank stand between the numbers 0.5 and 0 of the "
         "formula, where a formula holds no comma: the line holds numbers as a parameter row does (the first "
         "line of the file is the formula, the rows of a0 to a9 follow it)"},
        // Blanks beside operators, names and parentheses are squeezed out as before.
        {"a formula written with blanks", " a0 * exp ( - t / 100 ) + 0.5 * t ** 2\n0.5 0 1 1\n", "(no stop)"},
        // Without parameters no row is needed.
        {"a formula of the depth alone", "exp(-t/100)\n", "(no stop)"},
        {"a constant formula and a trailer", "0.25\nno parameters\n", "(no stop)"},
    };
    // The structure file stays the same for all cases, so the run is prepared once and only
    // eq3.txt is rewritten. load_structure must therefore give the right result when it is called
    // again after a stop.
    sample("1 0\n2\nSi\n0 0\n0 0\nO\nf\neq3.txt\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("eq3.txt", c.text);
        // The full text is compared, not just its start, since the words that tell the user how to
        // mend the file are part of what is tested.
        EXPECT_EQ(stop_message([] { load_structure(); }), c.stop);
    }
}

// A row for a parameter the formula does not use is read (a fit may vary it) and said, on the
// screen and in the log; the rows' values may run on over lines and take a note.
TEST_F(StructureFile, EquationRowsTheFormulaDoesNotUseAreReadAndSaid) {
    const std::string unused = ", which the formula does not use (the row after the formula's gives a0, the next "
                               "a1, and so on); it is read, and a fit may vary it";
    struct Case {
        const char* what;
        const char* text;
        int n_formula_vars;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"a parameter the formula skips", "a0+a2*t\n0.1 0 1 1\n0.2 0 1 1\n0.3 0 1 0\n", 4,
         {" File eq3.txt, line 3 (0.2 0 1 1): this row gives the parameter a1" + unused}},
        {"a formula of the depth alone with a row", "exp(-t/100)\n0.1 0 1 1\n", 2,
         {" File eq3.txt, line 2 (0.1 0 1 1): this row gives the parameter a0" + unused}},
        {"rows run on and noted", "a0+a1*t\n0.1 0\n1 1 surface amount\n0.2 0 1 1 slope\n9 0 10 0 spare\n", 4,
         {" File eq3.txt, line 5 (9 0 10 0 spare): this row gives the parameter a2" + unused}},
        {"ten rows, three unused",
         "a0+a1+a2+a3+a4+a5+a6*t\n1 0 2 0\n1 0 2 0\n1 0 2 0\n1 0 2 0\n1 0 2 0\n1 0 2 0\n1 0 2 0\n"
         "1 0 2 0\n1 0 2 0\n5 0 9 1\n",
         11,
         {" File eq3.txt, line 9 (1 0 2 0): this row gives the parameter a7" + unused,
          " File eq3.txt, line 10 (1 0 2 0): this row gives the parameter a8" + unused,
          " File eq3.txt, line 11 (5 0 9 1): this row gives the parameter a9" + unused}},
    };
    sample("1 0\n2\nSi\n0 0\n0 0\nO\nf\neq3.txt\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("eq3.txt", c.text);
        // The screen gathers text over the passes; without this a line said in an earlier case
        // could satisfy the check of a later one.
        screen_.str("");
        ASSERT_EQ(stop_message([] { load_structure(); }), "(no stop)") << screen_.str();
        EXPECT_EQ(structure_settings.n_formula_vars, c.n_formula_vars);
        for (const std::string& line : c.said) EXPECT_TRUE(screen_has(line)) << screen_.str();
    }
    // The last row's values: a9 with its bounds and its fit switch.
    EXPECT_EQ(formula_values_state.formula_values[10], 5.0f);
    EXPECT_EQ(structure_settings.formula_vars(11, 3), 9.0f);
    EXPECT_EQ(structure_settings.formula_fit_flag(10), 1);
}

TEST_F(StructureFile, ErrorsEndTheRun) {
    struct Case {
        const char* text;
        const char* stop;
        // Some stops carry little or no text (" " or ""), and the explanation goes to the screen
        // before them; nullptr means that the screen is not checked.
        const char* line;  // on the screen before the stop
    };
    // The faults run from the entry's place to its words: a sphere before a molecule, an equation
    // with a single molecule, blocks that break off, limits that are no numbers, and definitions
    // that fail. In "Si 1 O" the pairs are used up after Si 1, so the O is read as the density,
    // and the message adds that O is an element without its amount.
    const Case cases[] = {
        {"1 0\n2\nsphere\n0\n1 1\n0 0\n0 0\nSi\n0 0\n0 0\n", " ",
         " Structure file s.str                has a \"sphere\" not given as last molecule"},
        {"1 0\n1\nSi\nf\neq.txt\n", "",
         "Formula only allowed with more than one element! Check s.str                                   "},
        {"1 0\n1\nSi\n0 0\n0 0\nrough\n1 0 x 0\n",
         " File s.str, line 7 (1 0 x 0): the word x is not a whole number, as each of the four roughness "
         "switches is (0, 1, 4 or 6; 0 or 1; 0, 1 or 5; 0 or 1)",
         "Something wrong with roughness in str file"},
        {"1 0\n1\nSi\n0 0\n0 0\nrough\n1 0 0 0\n1 0\n",
         " File s.str ends inside its rough block after line 8 (it must give the four roughness "
         "switches, then three lines of a value and its fit switch)",
         "Something wrong with roughness in str file"},
        {"1 0\n1\nSi\n0 0\n0 0\nsurface\n1 1\n1 1\n",
         " File s.str ends inside its surface block after line 8 (it must give two lines of a "
         "value and its fit switch, then the first and the last layer)",
         "Something wrong with surface roughness in str file"},
        {"1 0\n1\nSi\n0 0\n0 0\nsurface\n1 1\n1 1\n3 2\n",
         " File s.str, line 9 (3 2): last layer of the surface roughness 2 cannot be used (it must be 0 "
         "(no correction) or at least the first layer, 3)",
         nullptr},
        {"1 0\n1\nSi\nzero zero\n0 0\n",
         " File s.str, line 4 (zero zero): the values of the line cannot be read (structure file "
         "s.str)",
         nullptr},
        {"1 0\n1\nSi\n0 0\n",
         " Error while reading structure file s.str: the file ends after line 4, before the lines "
         "the structure needs",
         nullptr},
        {"1 0\n2\nSi\n0 0\n0 0\nO\nf\nnone.txt\n",
         " File s.str, line 8 (none.txt): the equation file none.txt named here does not exist",
         nullptr},
        {"1 0\n2\nSi\n0 0\n0 0\nO\nf 2\neq.txt\n",
         " File s.str, line 7 (f 2): the limit line asks for the equation file with f, which "
         "takes no value after it (the word 2)",
         nullptr},
        {"1 0\n1\nSi 1 O\n0 0\n0 0\n", "Molecule density wrong in a structure file: file s.str, line 3 (Si 1 O): its last word O, after the pairs of element and amount, is read as the density and is no number (O is an element: its amount is missing after it)", nullptr},
        {"1 0\n1\nSi ?= O 2\n0 0\n0 0\n", "Molecule composition wrong in a structure file: file s.str, line 3 (Si ?= O 2)",
         nullptr},
        {"1 0\n1\nSi 0 O 0\n0 0\n0 0\n", "Molecule with stoichiometry 0 in a structure file: file s.str, line 3 (Si 0 O 0)",
         nullptr},
        {"1 0\n1\nSilicon 1 O 2\n0 0\n0 0\n",
         " File s.str, line 3 (Silicon 1 O 2): Element name in structure file with more than 5 characters", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fresh();
        // The pre-scan may refuse some of these files itself: the model is made for a good
        // file of the same size, then the reader meets the bad one.
        sample("1 0\n2\nSi\n0 0\n0 0\nO\n0 0\n0 0\n");
        write("s.str", c.text);
        // The stop must match in full, so for the two cases with " " and "" any further words in
        // the stop would fail the test.
        EXPECT_EQ(stop_message([] { load_structure(); }), c.stop);
        if (c.line) {
            EXPECT_TRUE(screen_has(c.line)) << screen_.str();
        }
    }
}

// After the molecules a line is a rough or surface block or a note; a line of a molecule's own
// form there (numbers before any rough block, or a limit or concentration word alone) is one
// that the file holds out of its place, and a rough line takes gauss or gamma after it.
TEST_F(StructureFile, LinesAfterTheMoleculesAreBlocksOrNotes) {
    const char* const molecules = "1 0\n1\nSi\n0 0\n0 0\n";
    const std::string out_of_place =
        ": a line of a molecule's form (numbers, or s, d, f or substrate alone) stands after the "
        "molecules (the file counts 1), where only rough and surface blocks and notes are read";
    struct Case {
        const char* tail;
        std::string stop;  // "(no stop)" when the file is taken
    };
    // The form of the line decides: "0 0 for no limits, a note" has words behind its numbers and
    // passes, but "0.1 0.5 d" has the form of a concentration line and does not. The words count
    // only when they match in full, in capitals or not, so "sio2" and "Substrates" are notes. Once
    // a rough block has been met, lines of numbers are let through, but a lone s still ends the
    // run.
    const Case cases[] = {
        {"\nA note: Si on Si.\n", "(no stop)"},
        {"Structure: s\n", "(no stop)"},
        {"0 0 for no limits, a note\n", "(no stop)"},
        {"sio2\nSubstrates\n", "(no stop)"},
        {"rough\n0 0 0 0\n0 0\n1 0\n1 0\n", "(no stop)"},  // switches off, their lines left
        {"rough\n0 0 0 0\nsurface\n5 1\n0 0\n1 2\n0 0\ns\n", "(no stop)"},  // nothing after surface
        {"s\n", " File s.str, line 6 (s)" + out_of_place},
        {"\nS\n", " File s.str, line 7 (S)" + out_of_place},
        {"d\n", " File s.str, line 6 (d)" + out_of_place},
        {"Substrate\n", " File s.str, line 6 (Substrate)" + out_of_place},
        {"f\n", " File s.str, line 6 (f)" + out_of_place},
        {"0 0\n", " File s.str, line 6 (0 0)" + out_of_place},
        {"0.1 0.5 d\n", " File s.str, line 6 (0.1 0.5 d)" + out_of_place},
        {"rough\n0 0 0 0\ns\n", " File s.str, line 8 (s)" + out_of_place},
        {"rough gaus\n1 0 0 0\n0 0\n1 0\n1 0\n",
         " File s.str, line 6 (rough gaus): the word gaus after rough is not a roughness shape "
         "(gauss or gamma)"},
        {"Rough Gauss 3\n1 0 0 0\n0 0\n1 0\n1 0\n",
         " File s.str, line 6 (Rough Gauss 3): the word 3 after rough gauss is not read (only "
         "gamma takes a recursion limit)"},
        {"rough gamma 5 6\n1 0 0 0\n0 0\n1 0\n1 0\n",
         " File s.str, line 6 (rough gamma 5 6): the rough line holds 3 values after its keyword "
         "rough (it takes 0 to 2 values)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        fresh();
        // Prepared outside the guarded call, unlike the inclusion cases: the preparation takes
        // these tails, and the stops come from read_structure.
        sample(std::string(molecules) + c.tail);
        EXPECT_EQ(stop_message([] { read_structure(); }), c.stop);
    }
}

TEST_F(StructureFile, MissingStructureFile) {
    sample("1 0\n1\nSi\n0 0\n0 0\n");
    // The file must be there while the run is prepared, so it is removed only afterwards; the test
    // covers a file that is gone by the time it is read.
    std::filesystem::remove("s.str");
    EXPECT_EQ(stop_message([] { load_structure(); }), " Structure file s.str does not exist (named on line 1 of run.spc)");
    // The file name is padded with blanks to a fixed width on the screen, but not in the stop,
    // which adds the line of the run file that names it.
    EXPECT_TRUE(screen_has(" Problem with structure file s.str                in sample  1"))
        << screen_.str();
}

}  // namespace
}  // namespace vyk::test
