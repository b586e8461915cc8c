/*
 * Checks how a depth profile, its options file and its layer distribution files are read. load()
 * puts a structure into the model, since the molecules and the roughness model decide how many
 * numbers a layer line holds; read_profile() then reads vyk.prf, creates it where it is missing,
 * normalises the concentrations and takes the fit switches from vykprf.ord or writes that file
 * anew. read_roughdist() turns a distribution file into points with weights that sum to 1. Results
 * lie in the global model, and the error cases compare the stop text or the screen.
 */
#include <filesystem>

#include "input/layer_distribution.hpp"
#include "input/normalise_structure.hpp"
#include "test_structure_support.hpp"

namespace vyk::test {
namespace {

// Two molecules; line mode 0, or 1 with the layer-roughness model.
const char* const two_mols = "1 0\n2\nSi 5\n0 0\n0 0\nO\n0 0\n0 0\n";
// The rough block adds two columns to a layer line, the roughness or a distribution file's name
// and its fit switch, so a layer has five values instead of three; a layer must then also stand on
// one line.
const char* const two_mols_rough = "1 0\n2\nSi 5\n0 0\n0 0\nO\n0 0\n0 0\nrough\n1 0 0 0\n0 0\n0 0\n0 0\n";
const char* const two_mols_sphere = "1 0\n3\nSi 5\n0 0\n0 0\nO\n0 0\n0 0\nsphere\n0\n10 1\n0 0\n0 0\n";

class Profile : public InputTest {
protected:
    // Reads the structure by way of sample() and load_structure(). Without a stop, stop_message()
    // here returns "(no stop)", not an empty text. A failing ASSERT leaves load() but not the
    // calling test. The screen is emptied at the end so that later searches see read_profile()'s
    // text alone.
    void load(const std::string& structure, int ngeom = 1, const std::string& keywords = "") {
        sample(structure, ngeom, keywords);
        ASSERT_EQ(stop_message([] { load_structure(); }), "(no stop)");
        screen_.str("");
    }
    // Molecule first, then layer, whereas thick() takes the layer first: comp(2, 1) is the share
    // of molecule 2 in layer 1.
    static float comp(int m, int l) { return model.lay.layer_comp(m, l, 1); }
};

TEST_F(Profile, FileNamePerSample) {
    load(two_mols);
    options.sample_prf_flag = true;
    struct Case {
        const char* batch;
        int sample;
        const char* name;
    };
    // The batch name is cut to three characters and the sample number takes two: abcdef with 12
    // gives abc12. A number of three digits has to fit too, and 100 becomes a0, with a letter for
    // the ten tens.
    const Case cases[] = {{"ab.spc", 12, "ab12.prf"}, {"abcdef.spc", 12, "abc12.prf"},
                          {"ab.spc", 100, "aba0.prf"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        options.batch_file = c.batch;
        run_state.current_sample = c.sample;
        write(c.name, "1\n100 1 1\n");
        screen_.str("");
        ASSERT_EQ(stop_message([] { read_profile(); }), "(no stop)");
        EXPECT_EQ(std::string(trim(profile_settings.prf_file)), c.name);
        EXPECT_TRUE(screen_has(" Reading initial/simulated depth profile from " + fixed(c.name, 9)))
            << screen_.str();
    }
    // Without the flag the common name vyk.prf is used, although batch_file still holds the last
    // case's name.
    options.sample_prf_flag = false;
    run_state.current_sample = 1;
    write("vyk.prf", "1\n100 1 1\n");
    screen_.str("");
    read_profile();
    EXPECT_TRUE(screen_has(" Reading initial/simulated depth profile from vyk.prf"));
}

TEST_F(Profile, MissingProfileIsCreated) {
    load(two_mols);
    // The options file checked at the end is written in simulation mode; FitRunWithoutOptionsFile
    // shows a run that leaves it alone.
    options.run_mode = simulate_mode;
    ASSERT_EQ(stop_message([] { read_profile(); }), "(no stop)");
    EXPECT_TRUE(screen_has(" File vyk.prf did not exist, created by VYK"));
    std::string expect = list_item(11) + "\n";
    // Ten layers of 1000 on one of 100000, with a 1 for each molecule. The numbers are normalised
    // on reading, so both concentrations become 1 / 2 = 0.5.
    for (int i = 0; i < 10; ++i) expect += "1000 1 1\n";
    expect += "100000 1 1\n";
    EXPECT_EQ(read("vyk.prf"), expect);
    ASSERT_EQ(model.lay.nlayers(1), 11);
    for (int l = 1; l <= 11; ++l) {
        EXPECT_FLOAT_EQ(comp(1, l), 0.5f);
        EXPECT_FLOAT_EQ(comp(2, l), 0.5f);
    }
    EXPECT_EQ(model.lay.thick(11, 1), 100000.0f);
    // The options file is written from the profile, marked "auto".
    std::string ord = " 11 auto\n";
    for (int i = 0; i < 11; ++i) ord += " 1 1 1\n";
    EXPECT_EQ(read("vykprf.ord"), ord);
    EXPECT_TRUE(model.flag_prf_ord);
}

TEST_F(Profile, GoldOnSilicon) {
    copy_fixture("ausi_rbs.str");
    copy_fixture("ausi.prf");
    load(read("ausi_rbs.str"));
    // Renamed after load(), because the structure's pre-scan reads a vyk.prf it finds; during the
    // load the fixture lies under its own name.
    std::filesystem::rename("ausi.prf", "vyk.prf");
    options.run_mode = simulate_mode;
    ASSERT_EQ(stop_message([] { read_profile(); }), "(no stop)");
    ASSERT_EQ(model.lay.nlayers(1), 2);
    EXPECT_EQ(model.lay.thick(1, 1), 100.0f);
    EXPECT_EQ(model.lay.thick(2, 1), 1e6f);
    EXPECT_EQ(comp(1, 1), 1.0f);
    EXPECT_EQ(comp(2, 2), 1.0f);
    // Each row is the thickness switch and then one switch per molecule. A molecule absent from a
    // layer gets 0: layer 1 holds molecule 1 alone, hence 1 1 0.
    EXPECT_EQ(read("vykprf.ord"), "  2 auto\n 1 1 0\n 1 0 1\n");
    EXPECT_EQ(model.fitv.fit_amnt_layer(2, 1), 0);
    EXPECT_EQ(model.fitv.fit_amnt_layer(2, 2), 1);
    // The thin-layer rule of the structure's minimum thickness 0 has run at its reading.
    EXPECT_EQ(structure_settings.param_min, 0.0f);
}

TEST_F(Profile, DefaultProfileWithInclusionsReadsBack) {
    for (const char* s : {two_mols_sphere}) {
        load(s);
        ASSERT_EQ(stop_message([] { read_profile(); }), "(no stop)");
        // The count line takes 13 characters with its newline, so the first layer line starts at
        // offset 13; 1000 1 1 0 0 and its newline are 13 characters as well.
        EXPECT_EQ(read("vyk.prf").substr(13, 13), "1000 1 1 0 0\n");
        ASSERT_EQ(model.lay.nlayers(1), 11);
        EXPECT_EQ(model.lay.thick(11, 1), 100000.0f);
        EXPECT_EQ(model.rough.fvol_sphere(11), 0.0f);
    }
}

TEST_F(Profile, LineModeOneForms) {
    load(two_mols_rough);
    // Depth step for the distribution: from 0 to 10 in steps of 2 gives the 6 points expected for
    // layer 2.
    model.stop.xdmin(1) = 2.0f;
    write("d1.txt", "mode t\nsegment\n0 1\n10 1\n");
    write("vyk.prf", "3\n50 1 1 0.3 1\n50 1 1 d1.txt 1\n50 2 2 0.1 0\n");
    ASSERT_EQ(stop_message([] { read_profile(); }), "(no stop)");
    ASSERT_EQ(model.lay.nlayers(1), 3);
    EXPECT_FLOAT_EQ(model.rough.roughpar(1, 1), 0.3f);
    EXPECT_EQ(model.rough.fit_roughpar(1, 1), 1);
    EXPECT_EQ(std::string(trim(model.rough.file_roughdist(2))), "d1.txt");
    // A layer with a distribution file has no roughness value, so it is 0, while the switch after
    // the file name is still read.
    EXPECT_EQ(model.rough.roughpar(1, 2), 0.0f);
    EXPECT_EQ(model.rough.fit_roughpar(1, 2), 1);
    EXPECT_TRUE(model.rough.flag_rough_layer(2));
    EXPECT_EQ(model.rough.rough_npoints(2), 6);
    EXPECT_FLOAT_EQ(comp(1, 3), 0.5f);
    EXPECT_FLOAT_EQ(comp(2, 3), 0.5f);

    write("vyk.prf", "1\n50 1 1 d1.txt\n");
    EXPECT_EQ(stop_message([] { read_profile(); }),
              " File vyk.prf, line 2 (50 1 1 d1.txt): the fit switch of the roughness of layer 1 is missing after d1.txt");
}

// A layer of line mode 1 is one line, a roughness value or a distribution file's name in its
// place, words after its numbers a note: the sound forms are read as before, and a damaged line
// ends the run naming the file, the line and the word.
TEST_F(Profile, LineModeOneLinesAsWrittenOrRefused) {
    const std::string five = "a point of the profile's layer lines holds 5 numbers (layer 1 thickness, layer 1 "
                             "concentration of molecule 1, layer 1 concentration of molecule 2, layer 1 roughness, "
                             "layer 1 fit switch of the roughness)";
    struct Case {
        const char* what;
        const char* prf;
        std::string stop;  // empty: read, thickness 50, roughness 0.3 (or d1.txt) with switch 1
    };
    // The sound forms but the last give the same layer: .5D2 is 50, 3E-01 is 0.3, and the written
    // form's 100 and 100 are normalised to 0.5 each. A roughness that is no number is taken for a
    // file name, so 0.B fails because no such file exists. After the fifth value a word begins a
    // note, and a 60 behind it is ignored; a 60 straight after the switch is one number too many.
    // 1e38 still fits a float.
    const Case cases[] = {
        {"plain", "1\n50 1 1 0.3 1\n", ""},
        {"Fortran numbers, tabs and CRLF", "1\r\n.5D2\t1\t+1\t3E-01\t1\r\n", ""},
        {"commas", "1\n50,1,1,0.3,1\n", ""},
        {"a blank line before the layer", "1\n\n50 1 1 0.3 1\n", ""},
        {"a distribution file", "1\n50 1 1 d1.txt 1\n", ""},
        {"a distribution file after tabs", "1\n50\t1\t1\td1.txt\t1\r\n", ""},
        {"the written form and its trailer", "1\n0.5000000E+02 0.1000000E+03 0.1000000E+03 0.3000000E+00 1\n"
                                              "rough\nthickness(1e15at/cm2), comp_molecules...\n",
         ""},
        {"a digit turned into a letter in the thickness", "1\n5O 1 1 0.3 1\n",
         " File vyk.prf, line 2 (5O 1 1 0.3 1): layer 1 thickness 5O cannot be used (it must be a finite number of "
         "0 or more)"},
        {"a digit turned into a letter in the roughness", "1\n50 1 1 0.B 1\n",
         " File vyk.prf, line 2 (50 1 1 0.B 1): layer 1 roughness 0.B is no number, and no layer distribution file "
         "of that name can be read (it does not exist)"},
        {"a digit turned into a letter in the switch", "1\n50 1 1 0.3 l\n",
         " File vyk.prf, line 2 (50 1 1 0.3 l): layer 1 fit switch of the roughness l cannot be used (it must be a whole "
         "number from 0 to 1)"},
        {"a word inserted", "1\n50 xyz 1 1 0.3 1\n",
         " File vyk.prf, line 2 (50 xyz 1 1 0.3 1): layer 1 concentration of molecule 1 xyz cannot be used (it must "
         "be a finite number of 0 or more)"},
        {"a note after the switch", "1\n50 1 1 0.3 1 xyz\n", ""},
        {"a note after the file's switch", "1\n50 1 1 d1.txt 1 gold, measured\n", ""},
        {"a number after the note", "1\n50 1 1 0.3 1 rough 60\n", ""},
        {"a number split over two lines", "1\n50 1 1 0.3\n1\n",
         " File vyk.prf, line 2 (50 1 1 0.3): the line holds 4 numbers, " + five},
        {"two layers joined", "1\n50 1 1 0.3 1 60 1 1 0.3 1\n",
         " File vyk.prf, line 2 (50 1 1 0.3 1 60 1 1 0.3 1): 60 is one number too many: " + five},
        {"two layers of files joined", "1\n50 1 1 d1.txt 1 60 1 1 d1.txt 1\n",
         " File vyk.prf, line 2 (50 1 1 d1.txt 1 60 1 1 d1.txt 1): 60 is one number too many: a point of the "
         "profile's layer lines holds 1 number (layer 1 fit switch of the roughness)"},
        {"nan", "1\n50 1 1 nan 1\n",
         " File vyk.prf, line 2 (50 1 1 nan 1): the number nan cannot be used (it must be a finite number)"},
        {"a negative roughness", "1\n50 1 1 -1 1\n",
         " File vyk.prf, line 2 (50 1 1 -1 1): layer 1 roughness -1 cannot be used (it must be a finite number of 0 "
         "or more)"},
        {"a fit switch -1", "1\n50 1 1 0.3 -1\n",
         " File vyk.prf, line 2 (50 1 1 0.3 -1): layer 1 fit switch of the roughness -1 cannot be used (it must be a whole "
         "number from 0 to 1)"},
        {"a fit switch -1 after a file", "1\n50 1 1 d1.txt -1\n",
         " File vyk.prf, line 2 (50 1 1 d1.txt -1): layer 1 fit switch of the roughness -1 cannot be used (it must be a "
         "whole number from 0 to 1)"},
        {"1e38 as a thickness", "1\n1e38 1 1 0.3 1\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        std::filesystem::remove("vyk.prf");  // the structure's pre-scan reads a profile it finds
        load(two_mols_rough);
        model.stop.xdmin(1) = 2.0f;
        write("d1.txt", "mode t\nsegment\n0 1\n10 1\n");
        // Written after load() and after xdmin is set: the pre-scan must not meet a damaged
        // profile, and the step is needed when the profile names d1.txt.
        write("vyk.prf", c.prf);
        const std::string stop = stop_message([] { read_profile(); });
        if (!c.stop.empty()) {
            EXPECT_EQ(stop, c.stop);
            continue;
        }
        ASSERT_EQ(stop, "(no stop)") << screen_.str();
        const bool file = std::string(c.prf).find("d1.txt") != std::string::npos;
        if (std::string(c.prf).find("1e38") == std::string::npos) {
            EXPECT_FLOAT_EQ(model.lay.thick(1, 1), 50.0f);
        }
        EXPECT_FLOAT_EQ(comp(1, 1), 0.5f);
        // A file's layer has roughness 0 and its distribution flag set; a layer with a number has
        // 0.3 and the flag clear.
        EXPECT_FLOAT_EQ(model.rough.roughpar(1, 1), file ? 0.0f : 0.3f);
        EXPECT_EQ(model.rough.fit_roughpar(1, 1), 1);
        EXPECT_EQ(model.rough.flag_rough_layer(1), file);
    }
}

TEST_F(Profile, ZeroConcentrationsShareTheLayer) {
    load(two_mols);
    write("vyk.prf", "2\n100 0 0\n100 3 1\n");
    ASSERT_EQ(stop_message([] { read_profile(); }), "(no stop)");
    // Two zeros cannot be scaled to a sum of 1, so the molecules share the layer equally; 3 and 1
    // are divided by their sum 4.
    EXPECT_FLOAT_EQ(comp(1, 1), 0.5f);
    EXPECT_FLOAT_EQ(comp(1, 2), 0.75f);
    EXPECT_FLOAT_EQ(comp(2, 2), 0.25f);
}

// A layer of a structure whose molecule 1 follows an equation: the molecule's column is not
// read (its concentration comes from the formula) and the other molecule fills the layer,
// whatever the column holds: `400 1 0` is read as `400 0 1`, as normalise_structure reads it.
TEST_F(Profile, EquationMoleculeColumnLeavesTheLayerToTheOthers) {
    // The structure names eq.txt, so it has to be in the folder before load().
    copy_fixture("eq.txt");
    load("1 0\n2\nAu\nf\neq.txt\nSi\n0 0\n0 0\n");
    ASSERT_TRUE(structure_switches.structure_has_equation);
    for (const char* layer : {"400 1 0", "400 0 1", "400 0.5 0.5", "400 0 0"}) {
        SCOPED_TRACE(layer);
        write("vyk.prf", std::string("2\n") + layer + "\n100000 0 1\n");
        ASSERT_EQ(stop_message([] { read_profile(); }), "(no stop)");
        EXPECT_FLOAT_EQ(comp(1, 1), 0.0f);
        EXPECT_FLOAT_EQ(comp(2, 1), 1.0f);
        // Runs the normalising once more: the layer must not change, or the column that was left
        // out would come back in.
        normalise_structure();
        EXPECT_FLOAT_EQ(comp(1, 1), 0.0f);
        EXPECT_FLOAT_EQ(comp(2, 1), 1.0f);
    }
}

TEST_F(Profile, OptionsFileReadOrRewritten) {
    load(two_mols_rough);
    options.run_mode = simulate_mode;
    const std::string prf = "3\n100 1 0 0 1\n100 1 1 0 1\n100 0 1 0 1\n";
    struct Case {
        const char* ord;
        bool kept;
    };
    // The file is kept when its count equals the profile's 3 and no auto follows; another word
    // after the count is a note. With auto, with a count of 4, or with an empty file it is written
    // anew. The last case spreads layers over lines: 1 0 and 1 0 make layer 1, then 0 1 and, past
    // a blank line, 1 0 make layer 2.
    const Case cases[] = {{"3\n1 0 1 0\n0 1 1 0\n1 1 0 0\n", true},
                          {"3 auto\n1 0 1 0\n0 1 1 0\n1 1 0 0\n", false},
                          {"4\n1 0 1 0\n0 1 1 0\n1 1 0 0\n", false},
                          {"", false},
                          {"3 user's switches\n1 0 1 0 thickness kept\n0 1 1 0\r\n1\t1\t0\t0\n\nwritten by hand\n", true},
                          {"3\n1 0\n1 0\n0 1\n\n1 0\n1 1 0 0 last layer\n", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ord);
        write("vyk.prf", prf);
        write("vykprf.ord", c.ord);
        ASSERT_EQ(stop_message([] { read_profile(); }), "(no stop)");
        EXPECT_TRUE(model.flag_prf_ord);
        if (c.kept) {
            EXPECT_EQ(read("vykprf.ord"), c.ord);
            // Each row reads thickness, molecule 1, molecule 2, roughness. Layer 1 is 1 0 1 0 and
            // layer 2 starts with 0, so these differ from what the profile would give.
            EXPECT_EQ(model.fitv.fit_thick_layer(1), 1);
            EXPECT_EQ(model.fitv.fit_thick_layer(2), 0);
            EXPECT_EQ(model.fitv.fit_amnt_layer(2, 3), 0);
            EXPECT_EQ(model.fitv.fit_amnt_layer(1, 1), 0);
            EXPECT_EQ(model.rough.fit_roughpar(1, 1), 0);  // from the options file
        } else {
            // Written from the profile: the thickness switch is 1, a molecule gets 1 where its
            // concentration is not 0, and the last number is the profile's own roughness switch, 1
            // in all three layers.
            EXPECT_EQ(read("vykprf.ord"), "  3 auto\n 1 1 0 1\n 1 1 1 1\n 1 0 1 1\n");
            EXPECT_EQ(model.fitv.fit_thick_layer(2), 1);
            EXPECT_EQ(model.fitv.fit_amnt_layer(2, 1), 0);
            EXPECT_EQ(model.rough.fit_roughpar(1, 1), 1);
        }
    }
    // A "rough" line after the layers keeps the profile's own roughness switches.
    write("vyk.prf", prf + "rough\n");
    // The file gives roughness switches of 0 and is still used for thickness and molecules; with
    // the rough line the 1 of the profile wins for the roughness alone.
    write("vykprf.ord", cases[0].ord);
    ASSERT_EQ(stop_message([] { read_profile(); }), "(no stop)");
    EXPECT_FALSE(profile_settings.prf_rough_from_ord);
    EXPECT_EQ(model.rough.fit_roughpar(1, 1), 1);
    EXPECT_EQ(model.fitv.fit_thick_layer(2), 0);
}

// The user's options file (its count the profile's, no "auto") holds the switches of each
// layer, one line each or run on over lines: a damaged line ends the run naming the file, the
// line and the word instead of the file being written anew over the user's switches.
TEST_F(Profile, DamagedOptionsFileEndsTheRun) {
    const std::string prf = "3\n100 1 0 0 1\n100 1 1 0 1\n100 0 1 0 1\n";
    const std::string four = "a point of the options file holds 4 numbers (layer 2 fit switch of the thickness, layer 2 fit "
                             "switch of molecule 1, layer 2 fit switch of molecule 2, layer 2 fit switch of the roughness)";
    struct Case {
        const char* what;
        const char* ord;
        std::string stop;
    };
    const Case cases[] = {
        {"a digit turned into a letter", "3\n1 0 1 0\n0 l 1 0\n1 1 0 0\n",
         " File vykprf.ord, line 3 (0 l 1 0): layer 2 fit switch of molecule 1 l cannot be used (it must be a whole "
         "number from 0 to 1)"},
        {"a switch of 2", "3\n1 0 1 0\n0 1 2 0\n1 1 0 0\n",
         " File vykprf.ord, line 3 (0 1 2 0): layer 2 fit switch of molecule 2 2 cannot be used (it must be a whole "
         "number from 0 to 1)"},
        {"a switch of -1", "3\n1 0 1 0\n0 1 1 -1\n1 1 0 0\n",
         " File vykprf.ord, line 3 (0 1 1 -1): layer 2 fit switch of the roughness -1 cannot be used (it must be a whole "
         "number from 0 to 1)"},
        {"nan", "3\n1 0 1 0\n0 1 1 nan\n1 1 0 0\n",
         " File vykprf.ord, line 3 (0 1 1 nan): the number nan cannot be used (it must be a finite number)"},
        {"a word inserted", "3\n1 0 1 0\n0 xyz 1 1 0\n1 1 0 0\n",
         " File vykprf.ord, line 3 (0 xyz 1 1 0): layer 2 fit switch of molecule 1 xyz cannot be used (it must be a "
         "whole number from 0 to 1)"},
        {"a layer's switches and a word", "3\n1 0 1 0\n0 1 note\n1 0\n1 1 0 0\n",
         " File vykprf.ord, line 3 (0 1 note): layer 2 fit switch of molecule 2 note cannot be used (it must be a "
         "whole number from 0 to 1)"},
        {"two layers joined", "3\n1 0 1 0\n0 1 1 0 1 1 0 0\n",
         " File vykprf.ord, line 3 (0 1 1 0 1 1 0 0): 1 is one number too many: " + four},
        {"a layer missing", "3\n1 0 1 0\n0 1 1 0\n",
         " File vykprf.ord: the file ends after line 3, before the switches of layer 3 of the 3 its first line "
         "counts"},
        {"a layer doubled", "3\n1 0 1 0\n1 0 1 0\n0 1 1 0\n1 1 0 0\n",
         " File vykprf.ord, line 5 (1 1 0 0): its first line counts 3 layers, and this line holds the switches of "
         "one more: give the count of the layers the file lists"},
        {"text between the layers", "3\n1 0 1 0\nswitches\n0 1 1 0\n1 1 0 0\n",
         " File vykprf.ord, line 3 (switches): layer 2 fit switch of the thickness switches cannot be used (it must be a "
         "whole number from 0 to 1): the switches of layer 2 of the 3 its first line counts stand here"},
        {"a count that is no number", "3x\n1 0 1 0\n0 1 1 0\n1 1 0 0\n",
         " File vykprf.ord, line 1 (3x): layer count 3x cannot be used (it must be a whole number from -2147483648 "
         "to 2147483647)"},
        // Without its count line the file would count the layers of its first switches and be
        // written anew over them.
        {"the count line lost", "1 0 1 0\n0 1 1 0\n1 1 0 0\n",
         " File vykprf.ord, line 1 (1 0 1 0): the first line holds 4 numbers where it gives the layer count alone "
         "(the count of the profile's layers, with the word auto after it where the program is to write the file "
         "anew): it reads as a line of a layer's switches, the count line lost; the file is not written anew, "
         "which would drop its switches"},
        {"the count line lost from switches of 0", "0 0 0 0\n0 0 0 0\n0 0 0 0\n",
         " File vykprf.ord, line 1 (0 0 0 0): the first line holds 4 numbers where it gives the layer count alone "
         "(the count of the profile's layers, with the word auto after it where the program is to write the file "
         "anew): it reads as a line of a layer's switches, the count line lost; the file is not written anew, "
         "which would drop its switches"},
        {"a count of 0", "0\n1 0 1 0\n0 1 1 0\n1 1 0 0\n",
         " File vykprf.ord, line 1 (0): layer count 0 cannot be used (the count of the profile's layers, with the "
         "word auto after it where the program is to write the file anew, 1 or more); the file is not written "
         "anew, which would drop its switches"},
        {"a blank first line", "\n3\n1 0 1 0\n0 1 1 0\n1 1 0 0\n",
         " File vykprf.ord, line 1: the first line holds no layer count (the count of the profile's layers, with "
         "the word auto after it where the program is to write the file anew)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        load(two_mols_rough);
        options.run_mode = simulate_mode;
        write("vyk.prf", prf);
        write("vykprf.ord", c.ord);
        EXPECT_EQ(stop_message([] { read_profile(); }), c.stop);
        // In simulation mode an options file that does not fit the profile can be replaced; after
        // a refusal the user's text must still be there unchanged.
        EXPECT_EQ(read("vykprf.ord"), c.ord);
    }
}

TEST_F(Profile, FitRunWithoutOptionsFile) {
    load(two_mols);
    write("vyk.prf", "1\n100 1 0\n");
    read_profile();
    EXPECT_FALSE(model.flag_prf_ord);
    // The switch is 1 although molecule 2 has concentration 0 here; the rule that such a molecule
    // gets 0 belongs to the options file written in a simulation.
    EXPECT_EQ(model.fitv.fit_amnt_layer(2, 1), 1);
    EXPECT_FALSE(std::filesystem::exists("vykprf.ord"));
}

TEST_F(Profile, GaussianRoughnessAboveHalfTheLayer) {
    load("1 0\n1\nSi\n0 0\n0 0\nrough gauss\n1 0 0 0\n0 0\n0 0\n0 0\n");
    // Roughness 60 exceeds half of the thickness 100, 40 does not, so the message comes once.
    write("vyk.prf", "2\n100 1 60 1\n100 1 40 1\n");
    ASSERT_EQ(stop_message([] { read_profile(); }), "(no stop)");
    const std::string line =
        "Maximum Gaussian roughness in model 1 is 50% of layer thickness   DISABLE DISABLED";
    EXPECT_EQ(line.size(), 82u);
    EXPECT_EQ(screen_count(line), 1);
    // Reported but not cut down: the value stays 60, not 50.
    EXPECT_EQ(model.rough.roughpar(1, 1), 60.0f);
}

TEST_F(Profile, ThinLayerSwitchesAutolayerOff) {
    // Two geometries, with autolayer switched on in the first and marked off in the second, so the
    // message has one to speak of and one to leave out.
    load(two_mols, 2, "autol\n");
    write("vyk.prf", "2\n0.05 1 1\n0.05 1 1\n");
    model.kind.flag_autolayer(1) = true;
    model.kind.flag_autolayer_off(2) = true;
    ASSERT_EQ(stop_message([] { read_profile(); }), "(no stop)");
    EXPECT_EQ(screen_count(" Very thin layer in vyk.prf: the automatic layering it would turn on "
                           "is disabled in this version, so the geometries without AUTOL OFF do "
                           "not use it"),
              1);
    EXPECT_EQ(screen_count("AUTOL option ON"), 0);
    EXPECT_EQ(screen_count("autolayer command disabled"), 0);
    EXPECT_FALSE(model.kind.flag_autolayer(1));
}

// The lines after the counted layers that are no layer (the text the program writes below a
// fitted profile, the "rough" line of one-line layers) are read as before.
TEST_F(Profile, TextAfterTheCountedLayersIsNoLayer) {
    // Text, a blank line and a lone 0 are no layer; a line that holds a whole layer, such as
    // 100000 0 1, is refused as uncounted, as FormatErrors shows.
    for (const char* prf : {"1\n100 1 0\nthickness(1e15at/cm2), comp_molecules...\n",
                            "1\n100 1 0\n\n", "1\n100 1 0\n0\n"}) {
        SCOPED_TRACE(prf);
        fresh();
        load(two_mols);
        write("vyk.prf", prf);
        EXPECT_EQ(stop_message([] { read_profile(); }), "(no stop)") << screen_.str();
        EXPECT_EQ(model.lay.nlayers(1), 1);
    }
}

// A layer of line mode 0 is read free-format: its values may run on over the following lines
// (blank lines between them skipped), and words after them are a note; the guide's own block,
// annotated, is read as its numbers.
TEST_F(Profile, LineModeZeroLayersRunOnAndTakeNotes) {
    // In the first case 100 1 and 0 form layer 1, and 100000, 0 and, past the blank line, 1 form
    // layer 2. A note may follow a layer's third value, wherever that stands, and may hold
    // characters outside ASCII. The four texts must give one and the same profile.
    const char* const cases[] = {
        "2\n100 1\n0\n100000\n0\n\n1\n",
        "2 layers\n100 1 0 gold\n100000 0 1 substrate, 1e17 at/cm2\n",
        "2\n100 1\n0 gold\n100000 0 1\n",
        "2              number of layers\n"
        "100 1 0        thickness (1e15 at/cm\xc2\xb2), then the concentration of each molecule in order\n"
        "100000 0 1     (normalised to a sum of 1; all 0 gives equal parts)\n",
    };
    for (const char* prf : cases) {
        SCOPED_TRACE(prf);
        fresh();
        load(two_mols);
        write("vyk.prf", prf);
        ASSERT_EQ(stop_message([] { read_profile(); }), "(no stop)") << screen_.str();
        ASSERT_EQ(model.lay.nlayers(1), 2);
        EXPECT_EQ(model.lay.thick(1, 1), 100.0f);
        EXPECT_EQ(model.lay.thick(2, 1), 100000.0f);
        EXPECT_EQ(comp(1, 1), 1.0f);
        EXPECT_EQ(comp(2, 1), 0.0f);
        EXPECT_EQ(comp(2, 2), 1.0f);
    }
}

TEST_F(Profile, FormatErrors) {
    struct Case {
        const char* structure;
        const char* prf;
        std::string line;  // the screen's line before the stop " ", or the stop's own message
    };
    // Two wordings of the same three columns: this one for a line with too many numbers, the next
    // for one with too few.
    const std::string layer_line = "a point of the profile's layer lines holds 3 numbers (layer 1 "
                                   "thickness, layer 1 concentration of molecule 1, layer 1 "
                                   "concentration of molecule 2)";
    const std::string layer_of = "a point of the profile's layer lines, which holds 3 numbers (layer 1 thickness, "
                                 "layer 1 concentration of molecule 1, layer 1 concentration of molecule 2)";
    const Case cases[] = {
        // A layer of one-line layers with layer values is one line: the line read by the table
        // reader names the file, the line and the word.
        {two_mols, "2\n100 1 1\n",
         " File vyk.prf: the file ends after line 2, before layer 2 of the 2 its first line counts"},
        {two_mols, "1\n100 x 1\n",
         " File vyk.prf, line 2 (100 x 1): layer 1 concentration of molecule 1 x cannot be used (it "
         "must be a finite number of 0 or more)"},
        {two_mols, "", " File vyk.prf: the file is empty, before the layer count"},
        {two_mols, "x\n100 1 0\n",
         " File vyk.prf, line 1 (x): layer count x cannot be used (it must be a whole number from "
         "-2147483648 to 2147483647): the layer count stands here"},
        // A layer's values may run on over lines, but not past its last value: a doubled count
        // line takes the next line's numbers and leaves one over, as a layer cut short does.
        {two_mols, "2\n2\n100 1 0\n100000 0 1\n",
         " File vyk.prf, line 2 (2): the line holds 1 number, too few for " + layer_of + ": the numbers of line 3 "
         "(100 1 0) were taken for its rest, and 0 is left over on that line"},
        {two_mols, "2\n100 1\n0 100000 0 1\n",
         " File vyk.prf, line 2 (100 1): the line holds 2 numbers, too few for " + layer_of + ": the numbers of "
         "line 3 (0 100000 0 1) were taken for its rest, and 100000 0 1 are left over on that line"},
        {two_mols, "1\n100 1 0 5\n", " File vyk.prf, line 2 (100 1 0 5): 5 is one number too many: " + layer_line},
        {two_mols, "1\n100 1 gold\n0\n",
         " File vyk.prf, line 2 (100 1 gold): layer 1 concentration of molecule 2 gold cannot be used (it must be a "
         "finite number of 0 or more)"},
        {two_mols, "1\n100 1\n",
         " File vyk.prf, line 2 (100 1): the file ends inside a point of the profile's layer lines: its lines "
         "hold 2 numbers, a point holds 3 numbers (layer 1 thickness, layer 1 concentration of molecule 1, layer "
         "1 concentration of molecule 2)"},
        {two_mols, "101\n", " Error while reading prf file vyk.prf: 101 layers, at most 100 allowed"},
        // One-line layers with a roughness read by the same rule.
        {two_mols_rough, "1\nx 1 1 0 1\n",
         " File vyk.prf, line 2 (x 1 1 0 1): layer 1 thickness x cannot be used (it must be a finite number of 0 or "
         "more)"},
        {two_mols_rough, "1\n100 1 x 0 1\n",
         " File vyk.prf, line 2 (100 1 x 0 1): layer 1 concentration of molecule 2 x cannot be used (it must be a "
         "finite number of 0 or more)"},
        {two_mols_rough, "1\n", " File vyk.prf: the file ends after line 1, before layer 1 of the 1 its first line counts"},
        // A layer the count leaves out would be simulated without it.
        {two_mols, "1\n100 1 0\n100000 0 1\n",
         " Error while reading prf file vyk.prf: its first line gives 1 layer, but line 3 "
         "(100000 0 1) holds one more: give the count of the layers the file lists"},
        {two_mols_rough, "1\n100 1 0 0 0\n100000 0 1 0 0\n",
         " Error while reading prf file vyk.prf: its first line gives 1 layer, but line 3 "
         "(100000 0 1 0 0) holds one more: give the count of the layers the file lists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prf);
        fresh();
        load(c.structure);
        write("vyk.prf", c.prf);
        const std::string stop = stop_message([] { read_profile(); });
        // Two ways of ending are told apart by the expected text: a message beginning with " File
        // " is the stop text itself, the others stand on the screen and the run stops with a
        // single blank.
        if (c.line.starts_with(" File ")) {
            EXPECT_EQ(stop, c.line);
        } else {
            EXPECT_EQ(stop, " ");
            EXPECT_TRUE(screen_has(c.line)) << screen_.str();
        }
    }
}

TEST_F(Profile, NoLayerEndsTheRunNamingTheCount) {
    // Refused on the count itself: -3 is a whole number and can be read as one, and the 0 needs no
    // layer line below it.
    for (const char* prf : {"0\n", "-3\n100 1 1\n"}) {
        SCOPED_TRACE(prf);
        fresh();
        load(two_mols);
        write("vyk.prf", prf);
        const std::string count = prf[0] == '0' ? "0" : "-3";
        EXPECT_EQ(stop_message([] { read_profile(); }),
                  " File vyk.prf, line 1 (" + count + "): layer count " + count +
                      " cannot be used (a profile needs at least 1 layer)");
    }
}

// Layer distribution files, read for layer 1 of a profile of two molecules.
class Distribution : public Profile {
protected:
    // The distribution tests call read_roughdist() without read_profile(), so what it needs is set
    // by hand: the profile's name for the messages, the depth step 2 and a layer 1 of molecule 1
    // alone, silicon of density 5, which the conversion from nanometres uses.
    void SetUp() override {
        Profile::SetUp();
        load(two_mols_rough);
        profile_settings.prf_file = fixed("vyk.prf", 12);
        model.stop.xdmin(1) = 2.0f;
        model.lay.layer_comp(1, 1, 1) = 1.0f;
    }
    // Stores the file name for layer 1 and reads the file; a later call reads into the same layer,
    // so the points of one file must replace those of the last.
    static std::string read_file(const std::string& text) {
        write("d.txt", text);
        model.rough.file_roughdist(1) = fixed("d.txt", 132);
        return stop_message([] { read_roughdist(1); });
    }
    static void expect_points(std::initializer_list<std::pair<float, float>> pts) {
        const RoughnessArrays& ra = model.rough;
        // Stops here on a wrong count, so the loop stays within the points that exist. Points are
        // compared in order, numbered from 1.
        ASSERT_EQ(ra.rough_npoints(1), static_cast<int>(pts.size()));
        int k = 0;
        for (const auto& [x, p] : pts) {
            ++k;
            EXPECT_NEAR(ra.thick_lay_roughdist(1, k), x, 1e-4f) << k;
            EXPECT_NEAR(ra.p_thick_lay_roughdist(1, k), p, 1e-6f) << k;
        }
    }
};

TEST_F(Distribution, FirstLine) {
    struct Case {
        const char* line;
        const char* mode;
        const char* units;
        float xdiv;
        int nmin;
    };
    // After the line come the mode, units, step divisor and least number of points per segment.
    // The defaults are a blank mode, 1e15at/cm2, 1 and 2. MODE T is stored as t, and the unknown
    // unit cm falls back to the default. An xdiv without units before it leaves the divisor at 1.
    // Values out of range are drawn in: xdiv 500 becomes 100, nmin 0 becomes 1.
    const Case cases[] = {
        {"MODE T", "t", "1e15at/cm2", 1, 2},
        {"mode", " ", "1e15at/cm2", 1, 2},
        {"mode n units cm", "n", "1e15at/cm2", 1, 2},
        {"mode n xdiv 2", "n", "1e15at/cm2", 1, 2},
        {"mode n units nm xdiv 500 nmin 0", "n", "nm", 100, 1},
        {"mode n units nm xdiv 0.5 nmin 3", "n", "nm", 0.5f, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(read_file(std::string(c.line) + "\ndelta\n0 1\n"), "(no stop)");
        EXPECT_EQ(model.rough.mode_roughdist(1), c.mode);
        EXPECT_EQ(model.rough.units_roughdist(1), fixed(c.units, 12));
        EXPECT_FLOAT_EQ(model.rough.xdiv_roughdist(1), c.xdiv);
        EXPECT_EQ(model.rough.nmin_roughdist(1), c.nmin);
    }
}

TEST_F(Distribution, SegmentPointsAndWeights) {
    ASSERT_EQ(read_file("mode t\nsegment\n0 1\n10 1\n"), "(no stop)");
    // Length 10 in steps of 2 makes six points. The area is 10, so the density becomes 0.1; an
    // inner point carries 0.1 * 2 = 0.2, an end point half of that, and the weights sum to 1.
    expect_points({{0, 0.1f}, {2, 0.2f}, {4, 0.2f}, {6, 0.2f}, {8, 0.2f}, {10, 0.1f}});
    EXPECT_TRUE(model.rough.flag_roughdist(1));
    EXPECT_TRUE(model.rough.flag_rough_layer(1));

    // A delta of 0.3 and a segment of area 2: densities scaled by 0.35.
    ASSERT_EQ(read_file("mode t\ndelta\n50 0.3\nsegment\n0 1\n2 1\n"), "(no stop)");
    // The delta keeps its 0.3 and leaves 0.7 for the segment: 0.7 / 2 = 0.35. The segment of
    // length 2 has its two ends as points, each with 0.35 * 2 / 2 = 0.35. Deltas come before
    // segments in the list.
    EXPECT_FLOAT_EQ(model.rough.p1_segment_roughdist(1, 1), 0.35f);
    expect_points({{50, 0.3f}, {0, 0.35f}, {2, 0.35f}});

    // In nanometres, scaled by the layer's atomic density (Si of density 5).
    ASSERT_EQ(read_file("mode t units nm\nsegment\n0 1\n2 1\n"), "(no stop)");
    // 1 nm at 5e22 at/cm3 is 5e15 at/cm2, so the end at 2 nm lies at 10 in units of 1e15 at/cm2,
    // and a step of 2 again gives six points.
    EXPECT_FLOAT_EQ(model.rough.x2_segment_roughdist(1, 1), 10.0f);
    EXPECT_EQ(model.rough.rough_npoints(1), 6);
}

TEST_F(Distribution, CentringInModeN) {
    // A step far longer than the segment leaves the least number of points, its two ends.
    model.stop.xdmin(1) = 1000.0f;
    ASSERT_EQ(read_file("mode n\nsegment\n0 1\n10 1\n"), "(no stop)");
    // Mode n puts the mean depth at 0: the ends 0 and 10 have the mean 5 and move to -5 and 5.
    // Mode t keeps the depths as given.
    expect_points({{-5, 0.5f}, {5, 0.5f}});
    ASSERT_EQ(read_file("mode t\nsegment\n0 1\n10 1\n"), "(no stop)");
    expect_points({{0, 0.5f}, {10, 0.5f}});
}

TEST_F(Distribution, CoincidentPointsMerge) {
    model.stop.xdmin(1) = 1000.0f;
    const char* seg = "segment\n0 1\n10 1\n";
    ASSERT_EQ(read_file(std::string("mode t\ndelta\n100 0.1\ndelta\n100.0004 0.2\n") + seg),
              "(no stop)");
    // The deltas are 0.0004 apart and become one point of weight 0.1 + 0.2; with the two ends of
    // the segment that makes 3. At a distance of 0.01 they stay two, and so do two deltas at the
    // same negative depth, which gives 4 in both cases below.
    EXPECT_EQ(model.rough.rough_npoints(1), 3);
    EXPECT_NEAR(model.rough.p_thick_lay_roughdist(1, 1), 0.3f, 1e-6f);
    ASSERT_EQ(read_file(std::string("mode t\ndelta\n100 0.1\ndelta\n100.01 0.2\n") + seg),
              "(no stop)");
    EXPECT_EQ(model.rough.rough_npoints(1), 4);
    ASSERT_EQ(read_file(std::string("mode t\ndelta\n-100 0.1\ndelta\n-100 0.2\n") + seg),
              "(no stop)");
    EXPECT_EQ(model.rough.rough_npoints(1), 4);
}

TEST_F(Distribution, TableOfPoints) {
    ASSERT_EQ(read_file("mode t\ndistribution\n10 1\n20 3\n"), "(no stop)");
    expect_points({{10, 0.25f}, {20, 0.75f}});
    EXPECT_TRUE(model.rough.flag_roughdist(1));
}

// Weights are relative: weights near the largest real give the points that weights of 1 give
// (summed in single precision they overflowed and left every weight 0, a layer without
// counts). A negative weight or density is no weight, and a word after xdiv or nmin no
// number: each ends the run naming the file, the line and the value.
TEST_F(Distribution, WeightsAreTakenAtAnySizeAndNegativeOnesRefused) {
    // The largest float is about 3.4e38, so two of these weights already exceed it in sum.
    ASSERT_EQ(read_file("mode t\ndistribution\n10 3e38\n20 3e38\n30 3e38\n"), "(no stop)");
    expect_points({{10, 1.0f / 3}, {20, 1.0f / 3}, {30, 1.0f / 3}});
    ASSERT_EQ(read_file("mode t\nsegment\n0 3e38\n10 3e38\n"), "(no stop)");
    expect_points({{0, 0.1f}, {2, 0.2f}, {4, 0.2f}, {6, 0.2f}, {8, 0.2f}, {10, 0.1f}});

    const std::string at_least_0 = "cannot be used (it must be a finite number of 0 or more)";
    // A negative weight is refused in a distribution, a segment and a delta alike; xdiv must be a
    // number and nmin a whole one, so 2.5 is refused there.
    const struct {
        const char* text;
        std::string message;
    } refused[] = {
        {"mode t\ndistribution\n10 1\n20 -1\n", " File d.txt, line 4 (20 -1): weight -1 " + at_least_0},
        {"mode t\nsegment\n0 1\n10 -2\n", " File d.txt, line 4 (10 -2): weight density -2 " + at_least_0},
        {"mode t\ndelta\n5 -0.5\n", " File d.txt, line 3 (5 -0.5): weight -0.5 " + at_least_0},
        {"mode t units nm xdiv two nmin 3\ndelta\n0 1\n",
         " File d.txt, line 1 (mode t units nm xdiv two nmin 3): depth-step divisor two cannot be "
         "used (it must be a finite number)"},
        {"mode t units nm xdiv 2 nmin 2.5\ndelta\n0 1\n",
         " File d.txt, line 1 (mode t units nm xdiv 2 nmin 2.5): least number of points per "
         "segment 2.5 cannot be used (it must be a whole number from -2147483648 to 2147483647)"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_file(c.text), c.message);
    }
}

// Every point of a file is a pair of numbers, which may span lines: a damaged one ends the run
// naming the file, the line and the word, and a line of text ends a "distribution" section only
// after its last point (the text after it is not read).
TEST_F(Distribution, DamagedPointsEndTheRunNamingTheLine) {
    const std::string pair = "a point of the distribution section holds 2 numbers (position, weight)";
    // Hint added when the first word of a point is no number and a later line still holds a point:
    // the word may have been meant as the end of the section.
    const std::string text_rule = ": text may stand only after the last point of the distribution section, "
                                  "and line 5 after it holds one";
    struct Case {
        const char* what;
        const char* text;
        std::string stop;
    };
    // Points are read as position and weight in turn. A lone 0 takes 20 from the next line as its
    // weight and leaves 3 over, and at the end of the file it has no partner. Text ends a
    // distribution if no point follows, so a delta keyword at the very end passes, while segment
    // with its numbers below is refused. Text outside the sections is a note, numbers there are an
    // error.
    const Case cases[] = {
        {"a trailer after the last point", "mode t\ndistribution\n10 1\n20 3\nend of the table\n",
         "(no stop)"},
        {"a keyword after the last point", "mode t\ndistribution\n10 1\n20 3\ndelta\n", "(no stop)"},
        {"a letter in a weight", "mode t\ndistribution\n10 1\n0 0.x5\n20 3\n",
         " File d.txt, line 4 (0 0.x5): weight 0.x5 cannot be used (it must be a finite number of 0 or more)"},
        {"a letter for a digit", "mode t\ndistribution\n10 1\nO 0.5\n20 3\n",
         " File d.txt, line 4 (O 0.5): position O cannot be used (it must be a finite number)" + text_rule},
        // A pair may span lines: a number alone takes the next line's first as its weight, and
        // the number left over ends the run naming both lines.
        {"a number alone", "mode t\ndistribution\n10 1\n0\n20 3\n",
         " File d.txt, line 4 (0): the line holds 1 number, too few for a point of the distribution section, "
         "which holds 2 numbers (position, weight): the numbers of line 5 (20 3) were taken for its rest, and 3 is "
         "left over on that line"},
        {"a number alone at the end", "mode t\ndistribution\n10 1\n0\n",
         " File d.txt, line 4 (0): the file ends inside a point of the distribution section: its lines hold 1 "
         "number, a point holds 2 numbers (position, weight)"},
        {"a word after a number alone", "mode t\ndistribution\n10 1\n0\nmeasured 20 3\n",
         " File d.txt, line 4 (0 | measured 20 3): weight measured cannot be used (it must be a finite number "
         "of 0 or more)"},
        {"two pairs on one line", "mode t\ndistribution\n10 1 20 3\n",
         " File d.txt, line 3 (10 1 20 3): 20 is one number too many: " + pair},
        {"a note after a pair", "mode t\ndistribution\n10 1 the thin end\n20 3\n", "(no stop)"},
        {"a delta cut by the end of the file", "mode t\ndelta\n5\n",
         " File d.txt, line 3 (5): the file ends inside a point of the delta: its lines hold 1 number, a point "
         "holds 2 numbers (position, weight)"},

        {"a segment after the section", "mode t\ndistribution\n10 1\nsegment\n0 1\n10 1\n",
         " File d.txt, line 4 (segment): position segment cannot be used (it must be a finite number)" +
             text_rule},
        {"a segment without its end", "mode t\nsegment\n0 1\n",
         " File d.txt: the file ends after line 3, before the end of the segment"},
        {"a segment's end damaged", "mode t\nsegment\n0 1\n10 1x\n",
         " File d.txt, line 4 (10 1x): weight density 1x cannot be used (it must be a finite number of 0 "
         "or more)"},
        {"a point before its keyword", "mode t\n-30 0.2\ndistribution\n10 1\n",
         " File d.txt, line 2 (-30 0.2): a line of numbers stands outside a distribution, segment or "
         "delta section: each point follows its keyword"},
        {"notes outside the sections", "mode t\nwritten by hand\ndistribution\n10 1\n", "(no stop)"},
        {"a delta of text", "mode t\ndelta\nsegment\n",
         " File d.txt, line 3 (segment): position segment cannot be used (it must be a finite number): "
         "the delta stands here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_file(c.text), c.stop);
    }

    // A pair may span lines, blank lines between its numbers, a note after the last: the
    // points of the plain file.
    ASSERT_EQ(read_file("mode t\ndistribution\n10 1\n20\n\n3 the thick end\n"), "(no stop)");
    // 20 and the 3 two lines below are one pair: the weights are 1 and 3, divided by their sum 4.
    expect_points({{10, 0.25f}, {20, 0.75f}});
    // So may the ends of a segment (from 0 to 10, density 1, the step 2: six points).
    ASSERT_EQ(read_file("mode t\nsegment\n0\n1\n10\n1 the far end\n"), "(no stop)");
    expect_points({{0, 0.1f}, {2, 0.2f}, {4, 0.2f}, {6, 0.2f}, {8, 0.2f}, {10, 0.1f}});
}

TEST_F(Distribution, InvalidFiles) {
    // Each refusal says why, and names the line where one line is the cause.
    const std::string bad_file = "Roughness distribution file d.txt in prf file vyk.prf is not valid: ";
    // Used when the sections could be read but their weights cannot make a sum of 1; the other
    // prefix is for a faulty file.
    const std::string bad_weights = "Roughness distribution d.txt in prf vyk.prf is not valid: ";
    struct Case {
        const char* text;
        std::string line;
    };
    std::string many = "mode t\n";
    for (int i = 0; i < 51; ++i) many += "delta\n1 0.01\n";
    // The case with 51 deltas holds a pointer into `many`, which must live and stay unchanged as
    // long as the table is used.
    const Case cases[] = {
        {"", bad_file + "the file is empty"},
        {"modes t\ndelta\n0 1\n", bad_file + "line 1 does not begin with \"mode\", as the first line must"},
        {"mode t\n", bad_file + "it holds no distribution, segment or delta"},
        {"mode t\ndelta\n0 1\ndistribution\n0 1\n",
         bad_file + "line 4 begins a \"distribution\" after a segment or delta"},
        {many.c_str(), bad_file + "line 102 begins a delta beyond the 50 a file may have"},
        {"mode t\ndelta\n0 1\nsegment\n0 1\n10 1\n",
         bad_weights + "the deltas weigh 1 together and leave the segments no weight"},
        {"mode t\ndelta\n0 0.5\nsegment\n0 0\n10 0\n",
         bad_weights + "the segments hold no area to carry the weight 0.5 the deltas leave"},
        {"mode t\ndelta\n0 1.5\nsegment\n0 1\n10 1\n", bad_weights + "the deltas weigh 1.5 together, more than 1"},
        {"mode t\ndistribution\n0 0\n10 0\n", bad_weights + "the weights of its points sum to 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Cleared for each case so that a message left by an earlier one cannot satisfy the
        // search.
        screen_.str("");
        EXPECT_EQ(read_file(c.text), " ");
        EXPECT_TRUE(screen_has(c.line)) << screen_.str();
    }
}

TEST_F(Distribution, PointsBeyondTheArraysAreRefused) {
    // Far too fine a step for a segment of length 10: it would need 10 / 0.001 + 1 = 10001 points.
    model.stop.xdmin(1) = 0.001f;
    // The step is widened to keep the points near the limit; a file that still exceeds the
    // arrays is refused.
    ASSERT_EQ(read_file("mode t\nsegment\n0 1\n10 1\n"), "(no stop)");
    EXPECT_LE(model.rough.rough_npoints(1), model.rough.thick_lay_roughdist.extent(2));
    std::string table = "mode t\ndistribution\n";
    // Counts from 0 to the extent inclusive, one point more than the arrays hold; the points of a
    // table are given and cannot be thinned by a wider step.
    for (int i = 0; i <= model.rough.thick_lay_roughdist.extent(2); ++i)
        table += std::to_string(i) + " 1\n";
    EXPECT_EQ(read_file(table), " ");
}

}  // namespace
}  // namespace vyk::test
