/*
 * Checks the first pass over a structure file. prescan_str() finds the file through the batch,
 * counts molecules and elements, and sets the switches for spheres, cylinders, equations and
 * surface roughness; a damaged file ends in a message that the tests compare word for word. The
 * counts and switches are globals, so scan() starts from a fresh state each time.
 * structure_named_files() and profile_named_files() are given a file name instead of a batch and
 * return the further files named in it.
 */
#include "support/sample_folder.hpp"

#include <vector>

#include "util/ftext.hpp"

namespace vyk::test {
namespace {

namespace fs = std::filesystem;

class StructurePrescan : public testing::SampleFolder {
protected:
    // Pre-scans the structure file "st.str" of a one-sample batch.
    std::string scan(const std::string& text) {
        fresh();
        // The batch names a geometry g, but no g.geo is written: prescan_str() works without it.
        batch("a.dat 1 g st\n");
        write("st.str", text);
        return stop_message([] { prescan_str(); });
    }
    static std::vector<std::string> names() {
        std::vector<std::string> r;
        for (int i = 1; i <= dimension_counts.nels; ++i)
            r.emplace_back(trim(element_list.element_names[i]));
        return r;
    }
};

using Names = std::vector<std::string>;

TEST_F(StructurePrescan, CountsMoleculesAndElements) {
    struct Case {
        const char* what;
        std::string text;
        int nmols;
        Names elements;
    };
    // Elements shared by ordinary molecules are listed once, in order of first appearance: of the
    // five groups in turn, O occurs in two and the list has seven names. A molecule with f on its
    // limit line keeps elements of its own, so Si appears a second time although the first
    // molecule has it. d and T come out as 2H and 3H.
    const Case cases[] = {
        {"one element", structure({{"Si", "0 1"}}), 1, {"Si"}},
        {"shared element", structure({{"Si 1 O 2", "0 1"}, {"Si", "0 1"}}), 2, {"Si", "O"}},
        {"formula molecule counted apart",
         structure({{"Si 1 O 2", "0 1"}, {"Si", "  f"}}), 2, {"Si", "O", "Si"}},
        // The pre-scan and the reader read the limit line by one rule: its first word
        // beginning with f asks for the formula (the reader refuses a word after it).
        {"a word beginning with f is the formula", structure({{"Si 1 O 2", "0 1"}, {"Si", "Formula"}}), 2,
         {"Si", "O", "Si"}},
        {"f with a number is the formula word", structure({{"Si 1 O 2", "0 1"}, {"Si", "f 2"}}), 2,
         {"Si", "O", "Si"}},
        {"deuterium and tritium", structure({{"d 1 T 2", "0 1"}}), 1, {"2H", "3H"}},
        {"groups folded", structure({{"( Si 1 O 2 ) 0.75 ( Al 2 O 3 ) 0.25", "0 1"}}), 1,
         {"Si", "O", "Al"}},
        {"many groups in turn",
         structure({{"( Si 1 O 2 ) 1 ( Al 2 O 3 ) 1 ( Ti 1 N 1 ) 1 ( Au ) 1 ( Cu 1 ) 1", "0 1"}}),
         1, {"Si", "O", "Al", "Ti", "N", "Au", "Cu"}},
        {"two-word molecule", structure({{"Au 19.3", "0 1"}}), 1, {"Au"}},
        {"sphere last adds nothing", structure({{"Si", "0 1"}, {"sphere Au", "0 1"}}), 2,
         {"Si"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A sphere entry has its molecule line and its sizes line after its definition line.
        std::string text = c.text;
        if (text.find("sphere") != std::string::npos)
            text = "title\n2\nSi\n0 1\n0 0\nsphere Au\n1\n10 1\n0 1\n0 0\n";
        ASSERT_EQ(scan(text), "");
        EXPECT_EQ(dimension_counts.nmols, c.nmols);
        EXPECT_EQ(names(), c.elements);
    }
    // Looks at the switch left by the last case, so the sphere case must stay last in the table.
    EXPECT_TRUE(structure_switches.flag_sphere);
}

TEST_F(StructurePrescan, Switches) {
    ASSERT_EQ(scan("title\n1\nCylinder Au\n1\n2 3 0.5\n0 1\n0 0\n"), "");
    EXPECT_TRUE(structure_switches.flag_cylinder);
    // The sizes read as the structure reader reads them: run on over lines, a note after them.
    ASSERT_EQ(scan("title\n1\nCylinder Au\n1 gold\n2\n3\n0.5 radius, height, K\n0 1\n0 0\n"), "");
    EXPECT_TRUE(structure_switches.flag_cylinder);
    // The first text of this test without its last line: six lines are left, and the one that
    // closes the molecule is gone.
    ASSERT_EQ(scan("title\n1\nCylinder Au\n1\n2 3 0.5\n0 1\n"),
              " Structure file st.str ends after line 6, before the lines the structure needs");
    EXPECT_FALSE(structure_switches.structure_has_equation);
    // -1 stands for no equation molecule; the number of a real one counts from 1, and the next
    // file gives 2.
    EXPECT_EQ(structure_switches.equation_molecule, -1);

    ASSERT_EQ(scan(structure({{"Si", "0 1"}, {"O", "F"}})), "");
    EXPECT_TRUE(structure_switches.structure_has_equation);
    EXPECT_EQ(structure_switches.equation_molecule, 2);

    struct Surface {
        const char* tail;
        int expect;
    };
    // The block may stand after other text, with its heading in capitals or not. It sets the flag
    // in the first tail, with 1.0 5.0 and 1 3; a 0 as first number of the first or of the last
    // line leaves the flag at 0.
    const Surface surfaces[] = {
        {"layers\nSurface roughness\n1.0 5.0\n2.0 0.0\n1 3\n", 1},
        {"surface\n0.0 5.0\n2.0 1.0\n1 3\n", 0},
        {"surface\n1.0 5.0\n2.0 1.0\n0 3\n", 0},
        {"no such block\n", 0},
    };
    for (const Surface& s : surfaces) {
        SCOPED_TRACE(s.tail);
        ASSERT_EQ(scan(structure({{"Si", "0 1"}}, s.tail)), "");
        EXPECT_EQ(structure_switches.flag_surface_roughness, s.expect);
    }
}

TEST_F(StructurePrescan, Refusals) {
    // Q1 to Q93 are no elements, but the limit of 92 is met first, so the message is about the
    // count. The molecule count fits the file, 93 times three lines, and raises no objection.
    std::string many = "title\n93\n";
    for (int i = 1; i <= 93; ++i) many += "Q" + std::to_string(i) + "\n0 1\n0 0\n";
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"sphere not last", "title\n2\nsphere Au\n1\n2\n0 1\n0 0\nSi\n0 1\n0 0\n",
         " Structure file st.str               has a \"sphere\" not given as last molecule alloc"},
        {"group closing four words on", structure({{"( Si 1 O ) 0.5", "0 1"}}),
         " File st.str: line 3 cannot be used: Sub-mol in a structure file is wrong alloc"},
        // Bracket groups must open and close in turn; the folding of groups relies on it.
        {"nested groups", "title\n1\n( Au 1 O 1 ( Au 1 O 1 ( Au 1 O 1 ) 1\n0 1\n0 0\n",
         " File st.str: line 3 cannot be used (the \"(\" of word 6 opens a group inside the group "
         "opened by word 1; groups cannot be nested)"},
        {"a group inside a group, both closed",
         structure({{"Si 1 ( Si 1 ( O 2 ) 1 ) 1", "0 1"}, {"Au", "0 1"}}),
         " File st.str: line 3 cannot be used (the \"(\" of word 6 opens a group inside the group "
         "opened by word 3; groups cannot be nested)"},
        {"a group never closed", structure({{"Au", "0 1"}, {"( Si 1 O 2 ) 1 ( Al 2 O 3", "0 1"}}),
         " File st.str: line 6 cannot be used (the \"(\" of word 8 opens a group that is never "
         "closed)"},
        {"a close with no group open", structure({{"Si 1 ) O 2 ) 1", "0 1"}}),
         " File st.str: line 3 cannot be used (the \")\" of word 3 closes no group)"},
        {"element word of six characters", structure({{"Silico 1 O 2", "0 1"}}),
         " File st.str, line 3 (Silico 1 O 2): element name Silico has more than 5 characters (an "
         "element or isotope name has 5 at most)"},
        {"file ends inside a molecule", "title\n2\nSi\n0 1\n",
         " File st.str, line 2 (2): molecule count 2 cannot be used (the lines after it hold at "
         "most 0 molecules of three lines each)"},
        {"no molecules", "title\n0\n",
         " File st.str, line 2 (0): molecule count 0 cannot be used (at least 1 molecule is "
         "needed)"},
        {"a count beyond the file's lines", "title\n99999999\nSi\n0 1\n0 0\n",
         " File st.str, line 2 (99999999): molecule count 99999999 cannot be used (the lines "
         "after it hold at most 1 molecules of three lines each)"},
        {"93 distinct elements", many, " Structure file st.str has more than 92 elements alloc"},
        // A misspelt element is named with its line where the file is scanned, not found later
        // as an element number of the sample.
        {"an element name no table knows", structure({{"Au", "0 1"}, {"Si 1 Ua 2", "0 1"}}),
         " Element name Ua in line 6 of st.str is not an element (nor an isotope such as 28Si, D "
         "or T)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(scan(c.text), c.message);
    }
    fresh();
    batch("a.dat 1 g st\n");
    // scan() would write the file, so the batch is set up by hand and the st.str left by the last
    // case is removed.
    fs::remove("st.str");
    EXPECT_EQ(stop_message([] { prescan_str(); }), " Structure file st.str does not exist (named on line 1 of run.spc)");
}

TEST_F(StructurePrescan, AliasMoleculeIsCountedApart) {
    // Makes Xx a second name for Au. The molecule writes XX, so case does not matter, and Au is
    // listed twice because an alias molecule does not share elements.
    write("element_extra.dat", "Xx Au\n");
    ASSERT_EQ(scan(structure({{"Au", "0 1"}, {"XX", "0 1"}})), "");
    EXPECT_EQ(names(), (Names{"Au", "Au"}));
    // The work arrays of the alias lookup are gone again.
    EXPECT_FALSE(model.mol.flag_alias.allocated());
    EXPECT_FALSE(model.text.mol_text_alias.allocated());
}

TEST_F(StructurePrescan, CompoundNameIsReplaced) {
    // A block is the quoted name, the number of elements, one line for each, and then end; Kapton
    // finds 'kapton' in spite of the capital, and its elements come in the block's order.
    write("compound.dat", "'kapton'\n2\n'C' 22\n'H' 10\nend\n");
    ASSERT_EQ(scan(structure({{"Kapton", "0 1"}})), "");
    EXPECT_EQ(names(), (Names{"C", "H"}));
}

// The files a structure file and a depth profile name: the equation file of a formula
// molecule (the line after its limit line), and the layer distribution files in place of a
// layer's roughness.
TEST_F(StructurePrescan, FilesTheStructureAndTheProfileName) {
    using Files = std::vector<std::pair<std::string, std::string>>;
    auto of = [](const std::vector<platform::InputFile>& files) {
        Files r;
        for (const platform::InputFile& f : files) r.emplace_back(f.name, f.what);
        return r;
    };
    write("st.str", "title\n3\nSi 1 O 2\nf\nform.eq\nAu 1\n0 1\n0 0\nsphere\n1\n10 0.5\n0 1\n0 0\n");
    EXPECT_EQ(of(structure_named_files("st.str", " of s")), (Files{{"form.eq", "the equation file of molecule 1 of s"}}));
    // Layers 1 and 3 have a word where layer 2 has the roughness 5. The count of 3 closes the
    // layers, so st.str on the last line is not reported.
    write("p.prf", "3\n100 1 0 0 rough1.dst 1\n200 0 1 5 0\n50 1 0 rough3.dst 0\n thickness( ... )\nstr st.str\n");
    EXPECT_EQ(of(profile_named_files("p.prf", " of p")),
              (Files{{"rough1.dst", "the distribution file of layer 1 of p"},
                     {"rough3.dst", "the distribution file of layer 3 of p"}}));
    // A file that is not there gives an empty list and no stop.
    EXPECT_TRUE(structure_named_files("none.str", "").empty());
    EXPECT_TRUE(profile_named_files("none.prf", "").empty());
}

}  // namespace
}  // namespace vyk::test
