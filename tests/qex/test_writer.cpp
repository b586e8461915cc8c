// The writer: the field layouts, the line layout of lists, the file of an empty tree, failures
// to write, and the round trip of a full sample (read, write, read back, write again).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "qex/count_variables.hpp"
#include "qex/entry_scanner.hpp"
#include "qex/derived_counts.hpp"
#include "qex/qex_state.hpp"
#include "qex/reader.hpp"
#include "qex/tree_allocation.hpp"
#include "qex/units_table.hpp"
#include "qex/validator.hpp"
#include "qex/writer.hpp"
#include "qex_test_support.hpp"

extern char** environ;

namespace vyk {
namespace {

using testing::QexTest;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a program with an argument vector; its exit status (-1 when it cannot start).
int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class QexWriter : public QexTest {
protected:
    void SetUp() override {
        QexTest::SetUp();
        INITIALISE_QEX();
        ASSERT_TRUE(QEXCOM.QEX_OK);
    }
    void read(const std::string& file) {
        ::testing::internal::CaptureStdout();
        READ_FILE_QEX(file, 1);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    }
    void validate(const std::string& file) {
        ::testing::internal::CaptureStdout();
        VALIDATE_FILE_QEX(file);
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(QEXCOM.QEX_OK) << file << ": " << error();
    }
    // Writes the tree read, validates the written file, reads it back and compares the tree
    // with first.
    void write_back_and_compare(const QexCom& first);
    // Writes text, reads it, writes it back and checks that every user and note (more than
    // at_least of them) stands in the same group of the written file as of the read one.
    void expect_users_and_notes_stay(const std::string& text, int at_least,
                                     const std::function<void()>& check_read = [] {});
};

// A real is written with the fewest digits that read back as the same single-precision value:
// never fewer (2000.0625 is not 2000.062, 16777215 not 16777220), and a count whole.
TEST_F(QexWriter, RealFieldReadsBackAsTheSameValue) {
    const struct {
        float x;
        const char* field;
    } cases[] = {
        {1.5f, "1.5"},          {0.0f, "0"},           {-0.0f, "-0"},          {-2.5f, "-2.5"},
        {0.1f, "0.1"},          {2000.0625f, "2000.0625"}, {1.9876543f, "1.9876543"}, {12345678.0f, "12345678"},
        {16777215.0f, "16777215"}, {1e20f, "1e+20"},   {FLT_MAX, "3.4028235e+38"}, {FLT_MIN, "1.1754944e-38"},
        {-3.4e38f, "-3.4e+38"}, {1.0000001f, "1.0000001"}, {0.33333334f, "0.33333334"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qexw::real_field(c.x), c.field) << c.x;
        // The text read back as a single-precision real is the value, bit for bit.
        const float back = std::strtof(qexw::real_field(c.x).c_str(), nullptr);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(c.x)) << c.field;
    }
    // A denormal number, which no reader of the format takes back, is not written.
    EXPECT_THROW(qexw::real_field(1e-40f), QexRefusal);
}

TEST_F(QexWriter, IntegerFieldHasALeadingBlankUnlessAPowerOfTen) {
    const struct {
        std::int64_t n;
        const char* field;
    } cases[] = {{1, "1"},     {10, "10"},  {100, "100"}, {7, " 7"},
                 {12, " 12"},  {-1, "-1"},  {-5, " -5"},  {-10, "-10"},
                 {2147483647, " 2147483647"}, {1000000000000LL, "1000000000000"}};
    for (const auto& c : cases) EXPECT_EQ(qexw::integer_field(c.n), c.field) << c.n;
}

TEST_F(QexWriter, ListsHoldEightValuesALine) {
    for (const long n : {0L, 1L, 8L, 9L, 16L}) {
        std::vector<float> v(static_cast<std::size_t>(n), 1.5f);
        qexw::out().clear();
        qexw::number_array(v.data(), n);
        const std::string text = qexw::out();
        const long lines = static_cast<long>(std::count(text.begin(), text.end(), '\n'));
        EXPECT_EQ(lines, (n + 7) / 8) << n;
        if (n >= 8) {
            EXPECT_EQ(text.substr(0, text.find('\n')), "1.5 1.5 1.5 1.5 1.5 1.5 1.5 1.5") << n;
        }
    }
}

TEST_F(QexWriter, EmptyTreeGivesTheFrameOnly) {
    const std::string file = (dir_ / "empty.xml").string();
    WRITE_FILE_QEX(20, file);
    ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    const std::string text = slurp(file);
    const std::string body = text.substr(text.find(">\n", text.find("<qex ")) + 2);
    // No group that would stay empty: the sample alone.
    EXPECT_EQ(body, " <sample>\n </sample>\n</qex>\n");
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qex ", 0), 0u);
    validate(file);
}

TEST_F(QexWriter, TextsAreEscapedAndQuantitiesCarryTheirSetAttributes) {
    QEXCOM.SAMPLE.description = "Au & <Si> \"1\"";
    QEXCOM.SAMPLE.elementsandmolecules.nelements = 1;
    ASSERT_TRUE(QEXCOM.SAMPLE.elementsandmolecules.elements.element.create(1, "e"));
    qex_element& e = QEXCOM.SAMPLE.elementsandmolecules.elements.element(1);
    e.name = "Au";
    e.density.value = 2.5f;
    e.density.units = "g/cm3";
    e.density.uncertainty = 0.1f;
    const std::string file = (dir_ / "text.xml").string();
    WRITE_FILE_QEX(20, file);
    ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    const std::string text = slurp(file);
    EXPECT_NE(text.find("  <description>Au &amp; &lt;Si&gt; &quot;1&quot;</description>\n"), std::string::npos);
    EXPECT_NE(text.find("     <density units=\"g/cm3\" uncertainty=\"0.1\">2.5</density>\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("    <nelements>1</nelements>\n"), std::string::npos);
    read(file);
    EXPECT_EQ(QEXCOM.SAMPLE.description.str(), "Au & <Si> \"1\"");
}

// A text read from character references or CDATA sections is written so that it reads back
// as the same text, here and for an XML parser: escaped where the format or XML needs it.
TEST_F(QexWriter, TextsOfReferencesAndCdataRoundTrip) {
    const struct {
        const char* written;  // in the file read
        const char* text;     // as read
        const char* line;     // as the writer writes it
    } cases[] = {
        {"Au&#8211;Si", "Au\xE2\x80\x93Si", "Au\xE2\x80\x93Si"},
        {"<![CDATA[Au & Si]]>", "Au & Si", "Au &amp; Si"},
        {"<![CDATA[<b>&amp;</b>]]>", "<b>&amp;</b>", "&lt;b&gt;&amp;amp;&lt;/b&gt;"},
        {"<![CDATA[<!-- c --> ]]]]>", "<!-- c --> ]]", "&lt;!-- c --&gt; ]]"},
        {"one&#10;two&#13;&#x9;three", "one\ntwo\r\tthree", "one&#10;two&#13;\tthree"},
        {"see &#63;xml", "see ?xml", "see &#63;xml"},
        {"&#x7F;&#x1F600;", "\x7F\xF0\x9F\x98\x80", "&#127;\xF0\x9F\x98\x80"},
        {"&quot;a&quot; &lt;&#38;&gt;", "\"a\" <&>", "&quot;a&quot; &lt;&amp;&gt;"},
    };
    // The description of each written file as an XML parser reads it: the text that follows
    // the file's name.
    std::vector<std::string> etree = {
        "python3", "-c",
        "import sys, xml.etree.ElementTree as E\n"
        "a = sys.argv[1:]\n"
        "d = [E.parse(a[k]).getroot().find('.//{urn:qex:v1}description') for k in range(0, len(a), 2)]\n"
        "sys.exit(0 if [x.text for x in d] == a[1::2] else 3)\n"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string source =
            write_file("t.xml", "<?xml version=\"1.0\"?>\n<qex xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                "xmlns=\"urn:qex:v1\" xsi:schemaLocation=\"urn:qex:v1 qexv1.xsd\">\n<sample>\n<description>" +
                                    std::string(c.written) + "</description>\n</sample>\n</qex>\n");
        read(source);
        ASSERT_EQ(QEXCOM.SAMPLE.description.str(), c.text);
        const std::string written = (dir_ / ("w" + std::to_string(etree.size()) + ".xml")).string();
        WRITE_FILE_QEX(20, written);
        ASSERT_TRUE(QEXCOM.QEX_OK) << error();
        EXPECT_NE(slurp(written).find("  <description>" + std::string(c.line) + "</description>\n"), std::string::npos)
            << slurp(written);
        validate(written);
        etree.insert(etree.end(), {written, c.text});
        read(written);
        EXPECT_EQ(QEXCOM.SAMPLE.description.str(), c.text);
    }
    EXPECT_EQ(run(etree), 0);
    // A blank or a tab inside a word of a list would part it: written as references.
    EXPECT_EQ(qexw::escaped("K a\tb&", qexw::Escape::word), "K&#32;a&#9;b&amp;");
    EXPECT_EQ(qexw::escaped("K a\tb", qexw::Escape::attribute), "K a&#9;b");
    // A control character that XML cannot hold is refused naming the tag; no file is written.
    reset_qex_state();
    INITIALISE_QEX();
    QEXCOM.SAMPLE.description = "a\x01" "b";
    WRITE_FILE_QEX(20, (dir_ / "c.xml").string());
    EXPECT_FALSE(QEXCOM.QEX_OK);
    EXPECT_NE(error().find("tag description holds the control character U+0001, which no XML text can hold"),
              std::string::npos)
        << error();
    EXPECT_FALSE(std::filesystem::exists(dir_ / "c.xml"));
}

// A user or note that holds no text, or white space only (blanks, tabs, line ends), writes no
// group (the group would not read back, or reads as blank to XML), so that the first write of
// a file is what a second write gives; a note that holds text is kept, also
// where it stands after the sample. Checked by an XML parser too.
TEST_F(QexWriter, EmptyUsersAndNotesWriteNoGroupAndFileNotesAfterTheSampleStay) {
    const char* empty[] = {"<note></note>",       "<note> </note>",          "<note>&#32;</note>",
                           "<note>&#9;</note>",   "<note>&#10;</note>",      "<note>&#13;&#10; &#9;</note>",
                           "<note><![CDATA[]]></note>"};
    const std::string head =
        "<?xml version=\"1.0\"?>\n<qex xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns=\"urn:qex:v1\" xsi:schemaLocation=\"urn:qex:v1 qexv1.xsd\">\n";
    int k = 0;
    for (const char* note : empty) {
        SCOPED_TRACE(note);
        const std::string text_of_note = std::string(note).substr(6, std::string(note).size() - 13);
        const std::string user = "<user>" + text_of_note + "</user>";
        const std::string source = write_file(
            "e.xml", head + "<users>\n" + user + "\n</users>\n<notes>\n" + note + "\n</notes>\n<sample>\n<notes>\n" + note +
                         "\n</notes>\n<description>Au</description>\n</sample>\n</qex>\n");
        read(source);
        const std::string first = (dir_ / ("first" + std::to_string(++k) + ".xml")).string();
        WRITE_FILE_QEX(20, first);
        ASSERT_TRUE(QEXCOM.QEX_OK) << error();
        const std::string text = slurp(first);
        EXPECT_EQ(text.find("<notes>"), std::string::npos) << text;
        EXPECT_EQ(text.find("<users>"), std::string::npos) << text;
        read(first);
        const std::string second = (dir_ / "second.xml").string();
        WRITE_FILE_QEX(20, second);
        ASSERT_TRUE(QEXCOM.QEX_OK) << error();
        EXPECT_EQ(slurp(second), text);
        EXPECT_EQ(run({"python3", "-c", "import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])", first}), 0);
    }
    // A file note after the sample is read and written (at the file's head, where the writer
    // writes the file's notes), and reads back as itself.
    const std::string after = write_file(
        "after.xml", head + "<notes>\n<note>before</note>\n</notes>\n<sample>\n<description>Au</description>\n</sample>\n"
                            "<notes>\n<note>after the sample</note>\n</notes>\n</qex>\n");
    read(after);
    ASSERT_EQ(QEXCOM.USERSNOTES.notes.count, 2);
    const std::string written = (dir_ / "after_written.xml").string();
    WRITE_FILE_QEX(20, written);
    ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    EXPECT_NE(slurp(written).find("after the sample"), std::string::npos) << slurp(written);
    read(written);
    ASSERT_EQ(QEXCOM.USERSNOTES.notes.count, 2);
    EXPECT_EQ(QEXCOM.USERSNOTES.notes.note(2).str(), "after the sample");
}

TEST_F(QexWriter, FailuresAreReported) {
    WRITE_FILE_QEX(20, (dir_ / "no_such_folder" / "x.xml").string());
    EXPECT_FALSE(QEXCOM.QEX_OK);
    EXPECT_NE(error().find("no_such_folder/x.xml could not be opened for writing"), std::string::npos) << error();

    // A stored count beyond its list is refused, not read past.
    QEXCOM.SAMPLE.usersnotes.users.count = 3;
    ASSERT_TRUE(QEXCOM.SAMPLE.usersnotes.users.user.create(1, "u"));
    WRITE_FILE_QEX(20, (dir_ / "count.xml").string());
    EXPECT_FALSE(QEXCOM.QEX_OK);
    EXPECT_EQ(error(), "stored count 3 of sample%usersnotes%users%user is larger than its list of 1 entries");
}

// The tree and the counts that a read leaves, for comparison.
struct Snapshot {
    QexCom q;
};

void expect_same_tree(const QexCom& a, const QexCom& b) {
    EXPECT_TRUE(a.USERSNOTES == b.USERSNOTES);
    EXPECT_TRUE(a.ATTRIBUTES == b.ATTRIBUTES);
    const qex_sample& x = a.SAMPLE;
    const qex_sample& y = b.SAMPLE;
    EXPECT_TRUE(x.usersnotes == y.usersnotes);
    EXPECT_TRUE(x.description == y.description);
    EXPECT_TRUE(x.elementsandmolecules == y.elementsandmolecules);
    EXPECT_TRUE(x.structure.layeredstructure == y.structure.layeredstructure);
    EXPECT_TRUE(x.structure.pointbypointstructure == y.structure.pointbypointstructure);
    EXPECT_TRUE(x.structure == y.structure);
    ASSERT_EQ(x.spectra.count, y.spectra.count);
    for (long i = 1; i <= x.spectra.count; ++i) {
        const qex_spectrum& s = x.spectra.spectrum(i);
        const qex_spectrum& t = y.spectra.spectrum(i);
        EXPECT_TRUE(s.log == t.log) << i;
        EXPECT_TRUE(s.environment == t.environment) << i;
        EXPECT_TRUE(s.beam == t.beam) << i;
        EXPECT_TRUE(s.geometry == t.geometry) << i;
        EXPECT_TRUE(s.instrument == t.instrument) << i;
        EXPECT_TRUE(s.detection == t.detection) << i;
        EXPECT_TRUE(s.calibrations == t.calibrations) << i;
        EXPECT_TRUE(s.reactions == t.reactions) << i;
        EXPECT_TRUE(s.data == t.data) << i;
        EXPECT_TRUE(s.process.physicsdefaults == t.process.physicsdefaults) << i;
        ASSERT_EQ(s.process.simulations.count, t.process.simulations.count) << i;
        for (long j = 1; j <= s.process.simulations.count; ++j) {
            const qex_simulation& u = s.process.simulations.simulation(j);
            const qex_simulation& v = t.process.simulations.simulation(j);
            EXPECT_TRUE(u.physics.crosssections == v.physics.crosssections) << i << " " << j;
            EXPECT_TRUE(u.physics.stoppingpowers == v.physics.stoppingpowers) << i << " " << j;
            EXPECT_TRUE(u.physics.energyspreads == v.physics.energyspreads) << i << " " << j;
            EXPECT_TRUE(u == v) << i << " " << j;
        }
    }
    EXPECT_TRUE(x == y);
    // The counts.
    EXPECT_EQ(a.QEXNSPECTRA, b.QEXNSPECTRA);
    EXPECT_EQ(a.QEXNELEMENTS, b.QEXNELEMENTS);
    EXPECT_EQ(a.QEXNMOLECULES, b.QEXNMOLECULES);
    EXPECT_EQ(a.NLAYERS_QEX, b.NLAYERS_QEX);
    EXPECT_EQ(a.NPBP_ELEMENT_QEX, b.NPBP_ELEMENT_QEX);
#define VYK_SAME_COUNTS(name) EXPECT_TRUE(a.name == b.name) << #name
    VYK_SAME_COUNTS(NBEAMFOILLAYERS_QEX);
    VYK_SAME_COUNTS(NSTOPPINGFOILLAYERS_QEX);
    VYK_SAME_COUNTS(nbeamchargestate_qex);
    VYK_SAME_COUNTS(NBEAMFOILELS_QEX);
    VYK_SAME_COUNTS(NSTOPPINGFOILELS_QEX);
    VYK_SAME_COUNTS(NPBP_QEX);
    VYK_SAME_COUNTS(NLAYERSPBP_QEX);
    VYK_SAME_COUNTS(NSLITSAFTERSAMPLE_QEX);
    VYK_SAME_COUNTS(NSLITSBEFORESAMPLE_QEX);
    VYK_SAME_COUNTS(NDEADLAYER_QEX);
    VYK_SAME_COUNTS(NDEADLAYERELS_QEX);
    VYK_SAME_COUNTS(NENTRANCEWINDOW_QEX);
    VYK_SAME_COUNTS(NENTRANCEWINDOWELS_QEX);
    VYK_SAME_COUNTS(NDETECTORLAYERS_QEX);
    VYK_SAME_COUNTS(NDETECTORLAYERSELS_QEX);
    VYK_SAME_COUNTS(NTOFSTARTFOIL_QEX);
    VYK_SAME_COUNTS(NTOFSTARTFOILELS_QEX);
    VYK_SAME_COUNTS(NTOFSTOPFOIL_QEX);
    VYK_SAME_COUNTS(NTOFSTOPFOILELS_QEX);
    VYK_SAME_COUNTS(NDETECTOREFFICIENCY_QEX);
    VYK_SAME_COUNTS(NDETECTOREFFICIENCYENTRIES_QEX);
    VYK_SAME_COUNTS(efficiencymode_qex);
    VYK_SAME_COUNTS(NDETECTORRESOLUTION_QEX);
    VYK_SAME_COUNTS(NRESOLUTIONPARAMETER_QEX);
    VYK_SAME_COUNTS(NENERGYCALIBRATION_QEX);
    VYK_SAME_COUNTS(NCALIBRATIONPARAMETER_QEX);
    VYK_SAME_COUNTS(NREACTION_QEX);
    VYK_SAME_COUNTS(NDATAPOINTS_QEX);
    VYK_SAME_COUNTS(NDATATIMESTAMP_QEX);
    VYK_SAME_COUNTS(NDATALINE_QEX);
    VYK_SAME_COUNTS(DATADIMENSIONX_QEX);
    VYK_SAME_COUNTS(DATADIMENSIONY_QEX);
    VYK_SAME_COUNTS(datamode_qex);
    VYK_SAME_COUNTS(NSIMULATION_QEX);
    VYK_SAME_COUNTS(NCROSSSECTION_QEX);
    VYK_SAME_COUNTS(NCROSSSECTIONPOINTS_QEX);
    VYK_SAME_COUNTS(NSTOPPINGPOWER_QEX);
    VYK_SAME_COUNTS(NSTOPPINGPOWERPOINTS_QEX);
    VYK_SAME_COUNTS(NENERGYSPREAD_QEX);
    VYK_SAME_COUNTS(NENERGYSPREADPOINTS_QEX);
    VYK_SAME_COUNTS(simdatamode_qex);
    VYK_SAME_COUNTS(SIMDIMENSIONX_QEX);
    VYK_SAME_COUNTS(SIMDIMENSIONY_QEX);
    VYK_SAME_COUNTS(NSIMPOINTS_QEX);
#undef VYK_SAME_COUNTS
}

void QexWriter::write_back_and_compare(const QexCom& first) {
    const std::string written = (dir_ / "written.xml").string();
    WRITE_FILE_QEX(20, written);
    ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    validate(written);
    read(written);
    expect_same_tree(first, QEXCOM);
}

TEST_F(QexWriter, FullSampleRoundTrips) {
    const std::string source = fixture("roundtrip.xml");
    validate(source);
    read(source);
    const QexCom first = QEXCOM;

    // What the fixture holds, as read (the parts a writer could lose).
    const qex_spectrum& s1 = first.SAMPLE.spectra.spectrum(1);
    ASSERT_EQ(first.QEXNSPECTRA, 2);
    const qex_calibrationparameters& cp = s1.calibrations.energycalibrations.energycalibration(1).calibrationparameters;
    ASSERT_EQ(cp.count, 2);
    EXPECT_EQ(cp.calibrationparameter(1).value, 0.0f);
    EXPECT_EQ(cp.calibrationparameter(2).value, 2.0f);
    EXPECT_EQ(s1.calibrations.energycalibrations.energycalibration(1).calibrationmode.str(), "energy");
    EXPECT_FLOAT_EQ(s1.beam.beamfluence.value, 10.0f);
    EXPECT_EQ(s1.beam.beamfluence.units.str(), "uC");
    EXPECT_FLOAT_EQ(s1.detection.detector.tof.distancedetectortosample.value, 75.0f);
    EXPECT_EQ(s1.calibrations.detectorefficiencies.detectorefficiency(2).lineefficiency.line(2).str(), "Kb");
    const qex_physics& ph = s1.process.simulations.simulation(1).physics;
    EXPECT_EQ(ph.crosssections.crosssection(1).source.str(), "file");
    EXPECT_EQ(ph.crosssections.crosssection(2).source.str(), "data");
    EXPECT_EQ(ph.crosssections.crosssection(3).source.str(), "override");
    EXPECT_EQ(ph.stoppingpowers.stoppingpower(1).source.str(), "data");
    EXPECT_EQ(ph.energyspreads.energyspread(2).source.str(), "override");
    EXPECT_EQ(s1.process.simulations.simulation(1).datamode.str(), "complex");
    EXPECT_EQ(s1.process.simulations.simulation(2).datamode.str(), "datafile");
    EXPECT_EQ(first.SAMPLE.spectra.spectrum(2).data.datamode.str(), "line");
    EXPECT_EQ(s1.log.realtime_units.str(), "s");
    EXPECT_EQ(first.ATTRIBUTES.updatetimes.count, 2);
    EXPECT_EQ(first.SAMPLE.structure.layeredstructure.layers.layer(2).layermolecules.count, 1);
    EXPECT_EQ(first.SAMPLE.structure.pointbypointstructure.pbpelement(1).pbp(1).count, 9);

    const std::string written = (dir_ / "written.xml").string();
    WRITE_FILE_QEX(20, written);
    ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    validate(written);
    const std::string etree =
        "import sys, xml.etree.ElementTree as E\n"
        "r = E.parse(sys.argv[1]).getroot()\n"
        "sys.exit(0 if r.tag.endswith('qex') and len(r.findall('.//{urn:qex:v1}spectrum')) == 2 else 3)\n";
    EXPECT_EQ(run({"python3", "-c", etree, written}), 0);

    read(written);
    expect_same_tree(first, QEXCOM);

    const std::string again = (dir_ / "again.xml").string();
    WRITE_FILE_QEX(20, again);
    ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    EXPECT_EQ(slurp(written), slurp(again));
}

// An XML parser finds each user and note by the path of tags (with the place among groups of
// the same tag) from the root; a second write is the first.
void QexWriter::expect_users_and_notes_stay(const std::string& text, int at_least,
                                            const std::function<void()>& check_read) {
    const std::filesystem::path& dir = dir_;
    const std::string source = write_file("notes.xml", text);
    read(source);
    check_read();
    const std::string written = (dir / "written.xml").string();
    WRITE_FILE_QEX(20, written);
    ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    const std::string etree =
        "import sys, xml.etree.ElementTree as E\n"
        "def places(file):\n"
        "    found = {}\n"
        "    def walk(e, path):\n"
        "        seen = {}\n"
        "        for c in e:\n"
        "            tag = c.tag.split('}')[-1]\n"
        "            seen[tag] = seen.get(tag, 0) + 1\n"
        "            if tag in ('user', 'note'):\n"
        "                found.setdefault(c.text, []).append(path)\n"
        "            walk(c, path + '/' + tag + ('' if tag in ('users', 'notes') else '[' + str(seen[tag]) + ']'))\n"
        "    walk(E.parse(file).getroot(), 'qex')\n"
        "    return found\n"
        "a, b = places(sys.argv[1]), places(sys.argv[2])\n"
        "for t in sorted(set(a) | set(b)):\n"
        "    if a.get(t) != b.get(t): print(t, a.get(t), b.get(t))\n"
        "sys.exit(0 if a == b and len(a) > int(sys.argv[3]) else 3)\n";
    EXPECT_EQ(run({"python3", "-c", etree, source, written, std::to_string(at_least)}), 0);
    read(written);
    const std::string again = (dir / "again.xml").string();
    WRITE_FILE_QEX(20, again);
    ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    EXPECT_EQ(slurp(written), slurp(again));
}

// Users and notes in every group of a full sample (the file's own groups, the sample's and
// every group below it) are read and written back where they stand.
TEST_F(QexWriter, UsersAndNotesOfEveryGroupStayWhereTheyStand) {
    std::istringstream lines(slurp(fixture("roundtrip.xml")));
    std::string text, line;
    int n = 0;
    while (std::getline(lines, line)) {
        text += line + "\n";
        const std::size_t a = line.find('<');
        if (a == std::string::npos || line.find("</") != std::string::npos || line.compare(a, 2, "<?") == 0) continue;
        const std::string name = line.substr(a + 1, line.find_first_of(" >", a + 1) - a - 1);
        const std::int32_t idx = find_tag_qex(name);
        if (idx <= 0 || !qex_tag(idx).qex_tag_is_group || name == "users" || name == "notes") continue;
        ++n;
        if (n % 3 == 0) text += "<users>\n<user>user " + std::to_string(n) + " in " + name + "</user>\n</users>\n";
        text += "<notes>\n<note>note " + std::to_string(n) + " in " + name + "</note>\n<note>and a second</note>\n</notes>\n";
    }
    ASSERT_GT(n, 150);
    expect_users_and_notes_stay(text, 150, [] {
        const qex_spectrum& s1 = QEXCOM.SAMPLE.spectra.spectrum(1);
        ASSERT_EQ(s1.beam.usersnotes.notes.count, 2);
        EXPECT_EQ(s1.beam.usersnotes.notes.note(2).str(), "and a second");
    });
}

// The groups a file may hold that give no value to the tree keep their notes too: the source
// groups of a cross section, stopping power or energy spread that its source does not name,
// and the molecule group of a layer that holds no molecules (each foil's layers, the detector's
// layers and entrance window, the time-of-flight foils, the dead layer).
TEST_F(QexWriter, NotesOfGroupsWithoutValuesStayWhereTheyStand) {
    std::istringstream lines(slurp(fixture("roundtrip.xml")));
    std::vector<std::string> open;
    std::string text, line, block;
    int n = 0;
    auto note = [&](const std::string& group) {
        ++n;
        return "<" + group + ">\n<notes>\n<note>note " + std::to_string(n) + " in " + group + "</note>\n</notes>\n</" +
               group + ">\n";
    };
    const std::vector<std::string> physics = {"crosssection", "stoppingpower", "energyspread"};
    const std::vector<std::string> foils = {"foillayers", "entrancewindow", "detectorlayers", "startfoil", "stopfoil"};
    int physics_entries = 0, foil_layers = 0;
    while (std::getline(lines, line)) {
        const std::size_t first = line.find_first_not_of(" \t");
        const std::string tag = first == std::string::npos ? std::string() : line.substr(first);
        const bool closing = tag.starts_with("</");
        // A physics entry is gathered whole, then given the source groups it lacks.
        if (!open.empty() && std::find(physics.begin(), physics.end(), open.back()) != physics.end()) {
            if (tag == "</" + open.back() + ">") {
                for (const char* source : {"file", "data", "override"}) {
                    const std::string group = open.back() + source;
                    if (block.find("<" + group + ">") == std::string::npos) block += note(group);
                }
                text += block + line + "\n";
                block.clear();
                open.pop_back();
                ++physics_entries;
            } else {
                block += line + "\n";
            }
            continue;
        }
        text += line + "\n";
        if (!tag.starts_with("<") || tag.starts_with("<?") || tag.find("</", 1) != std::string::npos) continue;
        const std::string name = tag.substr(closing ? 2 : 1, tag.find_first_of(" >") - (closing ? 2 : 1));
        if (closing) {
            if (!open.empty() && open.back() == name) open.pop_back();
            continue;
        }
        const std::string parent = open.empty() ? "" : open.back();
        open.push_back(name);
        if ((name == "layer" && std::find(foils.begin(), foils.end(), parent) != foils.end()) || name == "deadlayer") {
            text += note("layermolecules");
            ++foil_layers;
        }
    }
    // The fixture's eight physics entries and eight layers without molecules.
    ASSERT_EQ(physics_entries, 8);
    ASSERT_EQ(foil_layers, 8);
    expect_users_and_notes_stay(text, n - 1);
}

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// Every kind of value (a quantity and each of its five uncertainties, the numbers of a list,
// the items of a data entry) read, written and read again is the same single-precision value
// bit for bit, with the values that fewer digits would change.
TEST_F(QexWriter, EveryKindOfValueReadsBackBitForBit) {
    const std::vector<std::string> values = {"2000.0625", "1.9876543", "12345678",       "16777215", "0.1",
                                             "-0",        "1.0000001", "3.4028235e38", "1.17549435e-38", "-2.5e-7"};
    auto replaced = [](std::string t, const std::string& what, const std::string& with) {
        const std::size_t p = t.find(what);
        EXPECT_NE(p, std::string::npos) << what;
        return p == std::string::npos ? t : t.replace(p, what.size(), with);
    };
    // A quantity with its uncertainties, the gain of a calibration and the counts of a spectrum.
    std::string film = slurp(fixture("film/film.xml"));
    film = replaced(film, "<beamenergy units=\"MeV\">2</beamenergy>",
                    "<beamenergy units=\"keV\" uncertainty=\"" + values[6] + "\" uncertaintyA=\"" + values[7] +
                        "\" uncertaintyB=\"" + values[8] + "\" uncertaintyplus=\"" + values[9] +
                        "\" uncertaintyminus=\"" + values[4] + "\">" + values[0] + "</beamenergy>");
    film = replaced(film, "\"keV/channel\">8<", "\"keV/channel\">" + values[1] + "<");
    std::string counts;
    for (const std::string& v : values) counts += v + " ";
    film = replaced(film, "<y>1 1 1 1 1 1 1 1 1 1 ", "<y>" + counts);
    // The items of the data entries of a simulation.
    std::string complex = slurp(fixture("roundtrip.xml"));
    complex = replaced(complex, "<dataitem>30</dataitem>", "<dataitem>" + values[3] + "</dataitem>");
    complex = replaced(complex, "<dataitem>0.5</dataitem>", "<dataitem>" + values[1] + "</dataitem>");
    complex = replaced(complex, "<dataitem>-4</dataitem>", "<dataitem>" + values[5] + "</dataitem>");

    auto film_values = [] {
        const qex_spectrum& s = QEXCOM.SAMPLE.spectra.spectrum(1);
        const qex_realquantity_or_spread& e = s.beam.beamenergy;
        std::vector<std::uint32_t> v = {bits(e.value),         bits(e.uncertainty),     bits(e.uncertaintyA),
                                        bits(e.uncertaintyB),  bits(e.uncertaintyplus), bits(e.uncertaintyminus),
                                        bits(s.calibrations.energycalibrations.energycalibration(1)
                                                 .calibrationparameters.calibrationparameter(2)
                                                 .value)};
        for (long c = 1; c <= 10; ++c) v.push_back(bits(s.data.simpledata.y(c)));
        return v;
    };
    auto complex_values = [] {
        const qex_dataentries& d =
            QEXCOM.SAMPLE.spectra.spectrum(1).process.simulations.simulation(1).complexdata.dataentries;
        return std::vector<std::uint32_t>{bits(d.dataentry(1).dataitem(3)), bits(d.dataentry(2).dataitem(2)),
                                          bits(d.dataentry(2).dataitem(3))};
    };
    const struct {
        const char* name;
        std::string text;
        std::function<std::vector<std::uint32_t>()> taken;
        std::vector<std::string> expected;  // the values as written in the file
    } cases[] = {
        {"quantity, uncertainties, gain, counts", film, film_values,
         {values[0], values[6], values[7], values[8], values[9], values[4], values[1], values[0], values[1], values[2],
          values[3], values[4], values[5], values[6], values[7], values[8], values[9]}},
        {"data entry items", complex, complex_values, {values[3], values[1], values[5]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = (dir_ / "values.xml").string();
        std::ofstream(file, std::ios::binary) << c.text;
        read(file);
        const std::vector<std::uint32_t> first = c.taken();
        // What was read is the value the file gives, rounded once to single precision.
        ASSERT_EQ(first.size(), c.expected.size());
        for (std::size_t k = 0; k < first.size(); ++k)
            EXPECT_EQ(first[k], bits(std::strtof(c.expected[k].c_str(), nullptr))) << c.expected[k];
        const QexCom tree = QEXCOM;
        write_back_and_compare(tree);
        EXPECT_EQ(c.taken(), first);
    }
}

// Every spread tag, the areal ones (layer uniformities) in units with a slash: the file read
// and written back validates again and reads back the same quantities, units and modes.
TEST_F(QexWriter, SpreadUnitsWithASlashSurviveTheRoundTrip) {
    const std::string original = fixture("spread_units.xml");
    validate(original);
    read(original);
    const QexCom first = QEXCOM;
    const qex_spectrum& s = first.SAMPLE.spectra.spectrum(1);
    const qex_detector& det = s.detection.detector;
    const qex_layers& layered = first.SAMPLE.structure.layeredstructure.layers;
    // The uniformities in file order, as the fixture gives them: 1.25, 2.25, ... in ug/cm2,
    // mg/cm2 and 1e15at/cm2 by turns.
    const std::vector<const qex_realquantity_or_spread*> uniformities = {
        &layered.layer(1).layeruniformity,
        &layered.layer(2).layeruniformity,
        &layered.layer(3).layeruniformity,
        &s.beam.beamfoil.foillayers.layer(1).layeruniformity,
        &s.beam.beamfoil.foillayers.layer(2).layeruniformity,
        &s.detection.stoppingfoil.foillayers.layer(1).layeruniformity,
        &det.deadlayer.layeruniformity,
        &det.entrancewindow.layer(1).layeruniformity,
        &det.detectorlayers.layer(1).layeruniformity,
        &det.detectorlayers.layer(2).layeruniformity,
        &det.tof.startfoil.layer(1).layeruniformity,
        &det.tof.stopfoil.layer(1).layeruniformity,
    };
    const char* units[] = {"ug/cm2", "mg/cm2", "1e15at/cm2"};
    for (std::size_t k = 0; k < uniformities.size(); ++k) {
        EXPECT_FLOAT_EQ(uniformities[k]->value, 1.25f + static_cast<float>(k)) << k;
        EXPECT_EQ(uniformities[k]->units.str(), units[k % 3]) << k;
        EXPECT_EQ(uniformities[k]->mode.str(), "FWHM") << k;
    }
    EXPECT_EQ(s.beam.beamenergyspread.units.str(), "keV");
    EXPECT_EQ(s.beam.beamangularspread.units.str(), "mrad");
    EXPECT_EQ(s.beam.beamangularspread.mode.str(), "sigma");
    EXPECT_EQ(det.tof.toftimeresolution.units.str(), "ns");
    EXPECT_EQ(s.calibrations.detectorresolutions.detectorresolution(1).resolutionparameters.resolutionparameter(2)
                  .units.str(),
              "keV^-1");

    write_back_and_compare(first);
}

// Values outside the vocabulary's children that the writer writes and the reader reads back:
// the beam shape's l3 and a cross-section override's screening. The file validates: the
// validator checks no data tag's place.
TEST_F(QexWriter, BeamShapeL3AndOverrideScreeningComeBack) {
    read(fixture("roundtrip.xml"));
    qex_spectrum& s = QEXCOM.SAMPLE.spectra.spectrum(1);
    s.beam.beamshape.l3.value = 0.25f;
    s.beam.beamshape.l3.units = "mm";
    s.process.simulations.simulation(1).physics.crosssections.crosssection(3).crosssectionoverride.screening = "Ecuyer";
    const std::string file = (dir_ / "extra.xml").string();
    WRITE_FILE_QEX(20, file);
    ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    const std::string text = slurp(file);
    EXPECT_NE(text.find("<l3 units=\"mm\">0.25</l3>"), std::string::npos);
    EXPECT_NE(text.find("<screening>Ecuyer</screening>"), std::string::npos);
    validate(file);
    const QexCom before = QEXCOM;
    read(file);
    expect_same_tree(before, QEXCOM);
    const qex_spectrum& t = QEXCOM.SAMPLE.spectra.spectrum(1);
    EXPECT_FLOAT_EQ(t.beam.beamshape.l3.value, 0.25f);
    EXPECT_EQ(t.beam.beamshape.l3.units.str(), "mm");
    EXPECT_EQ(t.process.simulations.simulation(1).physics.crosssections.crosssection(3).crosssectionoverride.screening.str(),
              "Ecuyer");
}

// A sample without an element list may still hold detector resolutions and energy
// calibrations: their parameters are read, written back and read again the same, and the
// counts derived from the tree have room for them too.
TEST_F(QexWriter, CalibrationsWithoutAnElementListRoundTrip) {
    const std::string original = fixture("resolution_without_elements.xml");
    validate(original);
    read(original);
    EXPECT_EQ(QEXCOM.QEXNELEMENTS, 0);
    const QexCom first = QEXCOM;
    const qex_calibrations& cal = first.SAMPLE.spectra.spectrum(1).calibrations;
    ASSERT_EQ(cal.detectorresolutions.count, 2);
    const qex_resolutionparameters& r1 = cal.detectorresolutions.detectorresolution(1).resolutionparameters;
    const qex_resolutionparameters& r2 = cal.detectorresolutions.detectorresolution(2).resolutionparameters;
    ASSERT_EQ(r1.count, 2);
    ASSERT_EQ(r2.count, 1);
    EXPECT_FLOAT_EQ(r1.resolutionparameter(1).value, 15.0f);
    EXPECT_FLOAT_EQ(r1.resolutionparameter(2).value, 0.5f);
    EXPECT_EQ(r1.resolutionparameter(2).units.str(), "keV^-1");
    EXPECT_EQ(r1.resolutionparameter(2).mode.str(), "FWHM");
    EXPECT_FLOAT_EQ(r2.resolutionparameter(1).value, 12.0f);
    EXPECT_EQ(cal.detectorresolutions.detectorresolution(2).resolutionion.str(), "H");
    ASSERT_EQ(cal.energycalibrations.count, 1);
    const qex_calibrationparameters& c1 = cal.energycalibrations.energycalibration(1).calibrationparameters;
    ASSERT_EQ(c1.count, 2);
    EXPECT_FLOAT_EQ(c1.calibrationparameter(1).value, 30.0f);
    EXPECT_FLOAT_EQ(c1.calibrationparameter(2).value, 2.0f);
    EXPECT_EQ(c1.calibrationparameter(2).units.str(), "keV/channel");

    write_back_and_compare(first);

    GET_AUXILIARY_VARIABLES_QEX();
    ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    EXPECT_EQ(QEXCOM.QEXNELEMENTS, 0);
    EXPECT_EQ(QEXCOM.NRESOLUTIONPARAMETER_QEX(1, 1), 2);
    EXPECT_EQ(QEXCOM.NRESOLUTIONPARAMETER_QEX(1, 2), 1);
    EXPECT_EQ(QEXCOM.NCALIBRATIONPARAMETER_QEX(1, 1), 2);
}

// One element, and more pbp entries, simulations, cross sections, stopping powers and energy
// spreads than the element count bounds: all are read, written back and read again the same,
// and the counts derived from the tree hold them.
TEST_F(QexWriter, ListsLongerThanTheElementCountRoundTrip) {
    const std::string original = fixture("lists_beyond_elements.xml");
    validate(original);
    read(original);
    EXPECT_EQ(QEXCOM.QEXNELEMENTS, 1);
    EXPECT_EQ(QEXCOM.QEXNMOLECULES, 0);
    const QexCom first = QEXCOM;
    const qex_pbpelement& el = first.SAMPLE.structure.pointbypointstructure.pbpelement(1);
    ASSERT_EQ(el.count, 2);
    ASSERT_EQ(el.pbp(2).count, 3);
    EXPECT_FLOAT_EQ(el.pbp(2).y(2), 0.25f);
    const qex_simulations& sims = first.SAMPLE.spectra.spectrum(1).process.simulations;
    ASSERT_EQ(sims.count, 3);
    const qex_physics& ph = sims.simulation(1).physics;
    ASSERT_EQ(ph.crosssections.count, 2);
    ASSERT_EQ(ph.crosssections.crosssection(2).crosssectiondata.count, 3);
    EXPECT_FLOAT_EQ(ph.crosssections.crosssection(2).crosssectiondata.y(3), 3.5f);
    ASSERT_EQ(ph.stoppingpowers.count, 2);
    EXPECT_FLOAT_EQ(ph.stoppingpowers.stoppingpower(2).stoppingpowerdata.y(1), 115.0f);
    ASSERT_EQ(ph.energyspreads.count, 2);
    EXPECT_FLOAT_EQ(ph.energyspreads.energyspread(2).energyspreaddata.x(1), 300.0f);
    ASSERT_EQ(sims.simulation(3).simpledata.count, 4);
    EXPECT_FLOAT_EQ(sims.simulation(3).simpledata.y(4), 7.0f);
    EXPECT_EQ(sims.simulation(2).simulationtype.str(), "reaction");

    write_back_and_compare(first);

    GET_AUXILIARY_VARIABLES_QEX();
    ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    EXPECT_EQ(QEXCOM.NLAYERSPBP_QEX(1, 2), 3);
    EXPECT_EQ(QEXCOM.NSIMULATION_QEX(1), 3);
    EXPECT_EQ(QEXCOM.NSIMPOINTS_QEX(1, 3), 4);
    EXPECT_EQ(QEXCOM.NCROSSSECTIONPOINTS_QEX(1, 1, 2), 3);
    EXPECT_EQ(QEXCOM.NSTOPPINGPOWERPOINTS_QEX(1, 1, 2), 1);
    EXPECT_EQ(QEXCOM.NENERGYSPREADPOINTS_QEX(1, 1, 2), 1);
}

TEST_F(QexWriter, TreeFilledByACallerIsWrittenWithDerivedCounts) {
    // The caller's order: counts, count arrays, tree, derived counts, write.
    QexCom& q = QEXCOM;
    q.QEXNSPECTRA = 1;
    q.QEXNELEMENTS = 1;
    q.QEXNMOLECULES = 0;
    ALLOCATE_SECONDARY_VARIABLES_QEX();
    q.datamode_qex(1) = "simple";
    q.NDATAPOINTS_QEX(1) = 3;
    ALLOCATE_QEX_TAGS();
    ASSERT_TRUE(q.QEX_OK) << error();
    qex_data& d = q.SAMPLE.spectra.spectrum(1).data;
    d.datamode = "simple";
    for (long k = 1; k <= 3; ++k) d.simpledata.y(k) = float(10 * k);
    GET_AUXILIARY_VARIABLES_QEX();
    ASSERT_TRUE(q.QEX_OK) << error();
    const std::string file = (dir_ / "caller.xml").string();
    WRITE_FILE_QEX(20, file);
    ASSERT_TRUE(q.QEX_OK) << error();
    EXPECT_EQ(q.NDATAPOINTS_QEX(1), 3);
    validate(file);
    read(file);
    ASSERT_EQ(q.SAMPLE.spectra.spectrum(1).data.simpledata.count, 3);
    EXPECT_FLOAT_EQ(q.SAMPLE.spectra.spectrum(1).data.simpledata.y(3), 30.0f);
}

}  // namespace
}  // namespace vyk
