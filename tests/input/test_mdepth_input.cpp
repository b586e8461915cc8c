// The input file of the outside depth-resolution programs: what is read, tested and stored.
#include <fstream>
#include <sstream>

#include "input/mdepth_input.hpp"
#include "test_keyword_support.hpp"

namespace vyk::test {
namespace {

// Runs read_mdepth_file() on a depth.inp made by the test. read() prepares a sample, stores the
// file's name and the geometry values the reader takes over, and hands back the stop message; the
// tests then look at the globals the reader has filled: model.mdp, model.text and
// depth_program_input.
class MdepthInputTest : public KeywordTest {
protected:
    // The reader's results in depth_program_input are global and would otherwise reach the next
    // test, so they are cleared here, before the base class takes down the rest.
    void TearDown() override {
        reset_depth_program_input();
        KeywordTest::TearDown();
    }
    // A sample of one geometry (4He RBS on Si unless said otherwise) whose depth-program input
    // file holds `text`; the file is then read. The stop message, empty without a stop.
    std::string read(const std::string& text, const std::string& keywords = "",
                     const std::string& particles = "4He 4He", const std::string& angles = "10 170") {
        const std::string p = prepare(keywords, particles, {"Si"}, angles);
        EXPECT_EQ(p, "");
        // The failure is recorded above, and the prefix makes the returned text differ from the
        // messages the tests expect, so the caller fails as well instead of reading into a model
        // that was not prepared.
        if (!p.empty()) return "PREPARATION " + p;
        // Keyword lines, such as those of a foil, have to be in the model before the depth file is
        // read, because the foil values depend on them.
        if (!keywords.empty()) {
            EXPECT_EQ(section(), "");
        }
        model.geo.exp_par(ExpPar::beam_energy, 1) = 2000.0f;
        model.kin.geometry(1) = GeometryType::ibm;
        write("depth.inp", text);
        model.text.depth_input_file(1) = fixed("depth.inp", 132);
        return stop_message([] { read_mdepth_file(); });
    }
    static float md(const FArray<float, 1>& a) { return a(1); }
    static std::string txt(const FArray<std::string, 1>& a) { return a(1); }
};

// The thirteen lines with the given beam and slit lines.
std::string depth_file(const std::string& beam = "C\n2.5\n", const std::string& slit = "C\n3.0\n",
                       const std::string& strag = "C\n", const std::string& q = "0.0\n") {
    // Line order: directory, temperature, foil inhomogeneity, Q value, excitation level, beam
    // shape and size, slit shape and size, detector distance, md_bes, angular spread, straggling
    // letter. Circles make thirteen lines; a rectangle needs a second size line and moves the
    // lines below it down by one, so line numbers in expected messages depend on the shapes passed
    // in.
    return "/opt/depth\n300 temperature in K\n0.2\n" + q + "0\n" + beam + slit +
           "150\n12.0\n0.3\n" + strag;
}

// Messages print the file name in a field of 20 characters, blanks included, while the model holds
// it in 132; the expected texts must be padded the same way.
const std::string depth_name = fixed("depth.inp", 20);
const std::string E_line = " DEPTH file " + depth_name + " does not exist or has problems";

TEST_F(MdepthInputTest, ValuesOfTheFileAndOfTheGeometry) {
    ASSERT_EQ(read(depth_file()), "");
    EXPECT_EQ(depth_program_input.depth_prog_dir, "/opt/depth");
    const DepthProgramParams& m = model.mdp;
    EXPECT_FLOAT_EQ(md(m.md_t), 300.0f);  // the words after the number are ignored
    EXPECT_FLOAT_EQ(md(m.md_q), 0.0f);
    EXPECT_EQ(m.md_nlt(1), 0);
    EXPECT_EQ(txt(model.text.md_bshape), "C");
    EXPECT_FLOAT_EQ(md(m.md_bwidth), 2.5f);
    // A circle has one size line, and its diameter fills both width and length.
    EXPECT_FLOAT_EQ(md(m.md_blen), 2.5f);
    EXPECT_EQ(txt(model.text.md_slshape), "C");
    EXPECT_FLOAT_EQ(md(m.md_slwidth), 3.0f);
    EXPECT_FLOAT_EQ(md(m.md_sllen), 3.0f);
    EXPECT_FLOAT_EQ(md(m.md_d_s), 150.0f);
    EXPECT_FLOAT_EQ(md(m.md_bes), 12.0f);
    EXPECT_FLOAT_EQ(md(m.md_as), 0.3f);
    EXPECT_EQ(txt(model.text.md_strag), "C");
    // From the geometry: 2000 keV 4He detected as 4He, IBM with alpha 10 and theta 170.
    EXPECT_FLOAT_EQ(md(m.md_e0), 2000.0f);
    EXPECT_FLOAT_EQ(md(m.md_thr), 20.0f);
    EXPECT_FLOAT_EQ(md(m.md_depthmax), 10000.0f);
    EXPECT_EQ(m.md_z1(1), 2);
    EXPECT_EQ(m.md_m1(1), 4);
    EXPECT_EQ(m.md_z2(1), 2);
    EXPECT_EQ(m.md_m2(1), 4);
    EXPECT_EQ(txt(model.text.md_pos), "I");
    // The incidence is stored as 90 - 10 = 80. A positive incidence also changes the scattering
    // angle, from 170 to 190; the test with -10 shows it left alone.
    EXPECT_FLOAT_EQ(md(m.md_alpha), 80.0f);
    EXPECT_FLOAT_EQ(md(m.md_theta), 190.0f);
    // No absorber foil: no foil values, pscoef.dat not needed.
    EXPECT_FLOAT_EQ(md(m.md_raa), 0.0f);
    EXPECT_FLOAT_EQ(md(m.md_f0), 0.0f);
    EXPECT_FLOAT_EQ(md(m.md_inh), 0.0f);
    EXPECT_EQ(depth_program_input.md_nlayers, 50);
    EXPECT_FLOAT_EQ(md(m.md_abundance), 1.0f);
}

TEST_F(MdepthInputTest, RectangularBeamAndSlitTakeTwoLines) {
    ASSERT_EQ(read(depth_file("R\n2.5\n4.0\n", "R\n1.0\n6.0\n", "B\n")), "");
    EXPECT_FLOAT_EQ(md(model.mdp.md_bwidth), 2.5f);
    EXPECT_FLOAT_EQ(md(model.mdp.md_blen), 4.0f);
    EXPECT_FLOAT_EQ(md(model.mdp.md_slwidth), 1.0f);
    EXPECT_FLOAT_EQ(md(model.mdp.md_sllen), 6.0f);
    EXPECT_EQ(txt(model.text.md_strag), "B");
    // Stands below the two added lines, so it shows that the reader took both sizes of each shape
    // and did not fall out of step.
    EXPECT_FLOAT_EQ(md(model.mdp.md_as), 0.3f);
}

TEST_F(MdepthInputTest, NegativeIncidenceKeepsTheScatteringAngle) {
    ASSERT_EQ(read(depth_file(), "", "4He 4He", "-10 170"), "");
    EXPECT_FLOAT_EQ(md(model.mdp.md_theta), 170.0f);
    EXPECT_FLOAT_EQ(md(model.mdp.md_alpha), 80.0f);
}

TEST_F(MdepthInputTest, BadFilesEndTheRunWithTheirMessages) {
    struct Case {
        std::string text;  // "" : no file at all
        std::string stop;
        std::string screen;  // part of the screen text
    };
    const std::string beam = " Beam shape in MDEPTH file " + depth_name + " must be either C or R";
    const std::string slit = " Slit shape in MDEPTH file " + depth_name + " must be either C or R";
    const std::string strag = " Straggling in MDEPTH file " + depth_name + " must be either B or C";
    // A shape or straggling letter that does not fit, a lower-case c included, has its own message
    // and stop text. A line that should be a number and is not gives the general E_line message
    // with an empty stop text. A file that ends early is treated like one with a wrong letter in
    // the next line: five lines give the beam message.
    const Case cases[] = {
        {depth_file("c\n2.5\n"), "STOP:Please correct that", beam},
        {"/opt/depth\n300\n0.2\n0.0\n0\n", "STOP:Please correct that", beam},  // ends after line 5
        {"/opt/depth\n300\n0.2\n0.0\n2.5\nC\n1\n", "STOP:", E_line},                  // integer line
        {"/opt/depth\nwarm\n", "STOP:", E_line},
        {depth_file("C\nwide\n"), "STOP:", E_line},
        {depth_file("C\n2.5\n", "X\n1\n"), "STOP:Please correct that", slit},
        {depth_file("C\n2.5\n", "C\n1\n", "Y\n"), "STOP:Please correct that", strag},
        {depth_file("C\n2.5\n", "C\n1\n", ""), "STOP:Please correct that", strag},  // no line 13
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read(c.text), c.stop);
        if (!c.screen.empty()) {
            EXPECT_NE(screen_text().find(c.screen), std::string::npos) << screen_text();
            EXPECT_NE(log_text().find(c.screen), std::string::npos);
        }
    }
}

// A damaged number line ends the run naming the file, the line and the word; a value outside
// its meaning (a negative width, a distance of 0) as well.
TEST_F(MdepthInputTest, DamagedNumberLinesNameTheLineAndTheWord) {
    struct Case {
        const char* what;
        std::string text;
        std::string place;  // what the message begins with
        const char* word;
    };
    const Case cases[] = {
        {"a digit turned into a letter", depth_file("C\n2.5\n", "C\n3.O\n"), " File depth.inp, line 9 (3.O)", "3.O"},
        {"a word before the number", depth_file("C\nwide 2.5\n"), " File depth.inp, line 7 (wide 2.5)", "wide"},
        {"a temperature of nan", "/opt/depth\nnan\n0.2\n0.0\n0\nC\n2.5\nC\n3\n150\n12\n0.3\nC\n",
         " File depth.inp, line 2 (nan)", "nan"},
        {"a negative temperature", "/opt/depth\n-300\n0.2\n0.0\n0\nC\n2.5\nC\n3\n150\n12\n0.3\nC\n",
         " File depth.inp, line 2 (-300)", "-300"},
        {"a negative excitation level", "/opt/depth\n300\n0.2\n0.0\n-1\nC\n2.5\nC\n3\n150\n12\n0.3\nC\n",
         " File depth.inp, line 5 (-1)", "-1"},
        {"a negative beam diameter", depth_file("C\n-2.5\n"), " File depth.inp, line 7 (-2.5)", "-2.5"},
        {"a negative slit length", depth_file("C\n2.5\n", "R\n1.0\n-6\n"), " File depth.inp, line 10 (-6)", "-6"},
        {"a detector distance of 0", "/opt/depth\n300\n0.2\n0.0\n0\nC\n2.5\nC\n3\n0\n12\n0.3\nC\n",
         " File depth.inp, line 10 (0)", "0"},
        {"a negative angular spread", "/opt/depth\n300\n0.2\n0.0\n0\nC\n2.5\nC\n3\n150\n12\n-0.3\nC\n",
         " File depth.inp, line 12 (-0.3)", "-0.3"},
        {"an inhomogeneity of 1e39", "/opt/depth\n300\n1e39\n0.0\n0\nC\n2.5\nC\n3\n150\n12\n0.3\nC\n",
         " File depth.inp, line 3 (1e39)", "1e39"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stop = read(c.text);
        // The message may come as stop text or on the screen, so both are searched.
        const std::string said = stop + "\n" + screen_text();
        EXPECT_NE(said.find(c.place), std::string::npos) << said;
        EXPECT_NE(said.find(c.word), std::string::npos) << said;
    }
    // Sound forms: CRLF, tabs, Fortran numbers, words after the number.
    ASSERT_EQ(read("/opt/depth\r\n3.0D2\r\n.2\t\r\n+0.0 MeV\r\n0\r\nR\r\n2.5E+00\r\n4\r\nC\r\n"
                   "3.0\r\n1.5D2 mm\r\n12.0\r\n0.3\r\nB\r\n"),
              "");
    EXPECT_FLOAT_EQ(md(model.mdp.md_t), 300.0f);
    // The rectangular beam's second size, so the carriage return after R did not hide the letter;
    // 3.0D2 and 1.5D2 are Fortran's 300 and 150.
    EXPECT_FLOAT_EQ(md(model.mdp.md_blen), 4.0f);
    EXPECT_FLOAT_EQ(md(model.mdp.md_d_s), 150.0f);
    EXPECT_EQ(txt(model.text.md_strag), "B");
}

TEST_F(MdepthInputTest, MissingFileEndsTheRun) {
    ASSERT_EQ(prepare(""), "");
    model.text.depth_input_file(1) = fixed("nowhere.inp", 132);
    EXPECT_EQ(stop_message([] { read_mdepth_file(); }), "STOP:");  // the message has no stop text
    const std::string line = " DEPTH file " + fixed("nowhere.inp", 20) + " does not exist or has problems";
    EXPECT_NE(screen_text().find(line), std::string::npos);
    EXPECT_NE(log_text().find(line), std::string::npos);
}

TEST_F(MdepthInputTest, QValueOfAReactionIsComparedWithTheGeometry) {
    struct Case {
        const char* q_line;
        float qnra;
        bool warned;
    };
    // 2.000 MeV against 2000.05 keV differs by 0.05 keV and passes in silence; 2.0002 MeV is
    // 2000.2 keV, 0.2 keV off, and is reported. The limit lies between the two, and a mismatch
    // warns without stopping the run.
    const Case cases[] = {{"2.000\n", 2000.05f, false}, {"2.0002\n", 2000.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q_line);
        ASSERT_EQ(prepare(""), "");
        model.kin.geometry(1) = GeometryType::ibm;
        model.kind.flag_nra(1) = true;
        model.reac.qnra(1) = c.qnra;
        write("depth.inp", depth_file("C\n2.5\n", "C\n3.0\n", "C\n", c.q_line));
        model.text.depth_input_file(1) = fixed("depth.inp", 132);
        screen_.str("");
        EXPECT_EQ(stop_message([] { read_mdepth_file(); }), "");
        const std::string warning = " Q value is  2.0002MeV in MDEPTH file " + depth_name +
                                    " and  2000.0keV in GEO file " + fixed("g1.geo", 20);
        EXPECT_EQ(screen_text().find(warning) != std::string::npos, c.warned) << screen_text();
    }
}

// Atomic density (1e22 at/cm3, sixth number of the element's line) of pscoef.dat.
float pscoef_atomic_density(int z) {
    std::ifstream in(std::string(VYK_BIN) + "/VYK/tarsel/pscoef.dat");
    std::string line;
    // Line z of the table belongs to the element of atomic number z, so the last of z reads is the
    // one wanted. If the file cannot be read the numbers stay 0 and the check against 4.977 fails.
    for (int i = 1; i <= z; ++i) std::getline(in, line);
    std::istringstream s(line);
    float v[6] = {};
    for (float& x : v) s >> x;
    return v[5];
}

TEST_F(MdepthInputTest, AbsorberFoilFromTheDensitiesOfPscoef) {
    // A silicon foil of 1000e15 at/cm2 without inhomogeneity: md_inh from line 3.
    ASSERT_EQ(read(depth_file(), "foil 1000\nSi 1\n"), "");
    ASSERT_TRUE(model.kind.flag_foil(1));
    const float raa = pscoef_atomic_density(14);
    EXPECT_NEAR(raa, 4.977f, 1e-4);  // silicon: 4.98e22 atoms/cm3
    EXPECT_FLOAT_EQ(md(model.mdp.md_raa), raa);
    // Mass density in g/cm3 from the atomic one: 4.977e22 * 28.086 / 6.022e23 = 2.321.
    EXPECT_NEAR(md(model.mdp.md_rag), 2.3212f, 1e-4);
    // 1000e15 at/cm2 over 4.977e22 at/cm3 is 0.2009 micrometres.
    EXPECT_NEAR(md(model.mdp.md_f0), 1000.0f / raa / 1000.0f, 1e-6);
    EXPECT_FLOAT_EQ(md(model.mdp.md_inh), 0.2f);
    EXPECT_EQ(model.text.foil_symbol(1, 1), "Si");
}

}  // namespace
}  // namespace vyk::test
