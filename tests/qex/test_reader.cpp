// The reader: a valid file read into the tree field by field, sample counting, the sizing
// that the tree gets, the checks of point counts and indices, and entries that are refused.
#include <gtest/gtest.h>

#include <string>

#include "qex/qex_state.hpp"
#include "qex/reader.hpp"
#include "qex/units_table.hpp"
#include "qex_test_support.hpp"

namespace vyk {
namespace {

using testing::QexTest;

// A root that the validator takes, on one line.
constexpr const char* valid_root =
    "<qex xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns=\"urn:qex:v1\" xmlns:vyk=\"urn:vyk:v1\" "
    "xsi:schemaLocation=\"urn:qex:v1 qexv1.xsd\">";

// Base of the reader tests. Results come back through the global QEXCOM, so a test reads a file,
// looks at QEX_OK and error(), and then at the tree under QEXCOM.SAMPLE. A second read in the same
// test is judged by the same global fields.
class QexReader : public QexTest {
protected:
    // The tables are built after the base set-up, because a read without them is refused (see
    // TablesMustBeBuilt). A fatal failure here makes gtest skip the test body, so no test runs on
    // tables that were not built.
    void SetUp() override {
        QexTest::SetUp();
        INITIALISE_QEX();
        ASSERT_TRUE(QEXCOM.QEX_OK);
    }
    // A file of one sample around body (a sample's children), one tag a line.
    std::string sample_file(const std::string& name, std::string body) {
        // Puts a line feed between adjoining tags. The search resumes at p, where the closing
        // bracket is now followed by the line feed, so the same place cannot match twice. An
        // opening tag directly followed by its own closing tag is split as well.
        for (std::size_t p = body.find("><"); p != std::string::npos; p = body.find("><", p)) body.insert(p + 1, "\n");
        return write_file(name, "<?xml version=\"1.0\"?>\n" + std::string(valid_root) + "\n<sample>\n" + body + "\n</sample>\n</qex>\n");
    }
};

TEST_F(QexReader, ValidFileFillsTheTree) {
    ::testing::internal::CaptureStdout();
    // The reader reports success on standard output, which is captured around this call so that
    // the printed line can be checked as well as the state.
    READ_FILE_QEX(fixture("valid.xml"), 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    EXPECT_EQ(error(), "");
    // The sample number is printed behind a run of padding blanks; the leading blank and the line
    // feed belong to the expected text too.
    EXPECT_EQ(out, " successfully read file, sample            1\n");

    const QexCom& q = QEXCOM;
    // Counts are asserted before the entries they bound are read: a short list then ends the test
    // here instead of letting later lines look at entries that were not filled. The accessors
    // count from 1.
    ASSERT_EQ(q.USERSNOTES.users.count, 1);
    EXPECT_EQ(q.USERSNOTES.users.user(1).str(), "A. Tester");
    EXPECT_EQ(q.ATTRIBUTES.qexversion.str(), "1.02");
    EXPECT_EQ(q.ATTRIBUTES.createtime.str(), "2026-12-15T10:00:00");
    EXPECT_EQ(q.ATTRIBUTES.createtime_units.str(), "iso8601");

    const qex_sample& s = q.SAMPLE;
    EXPECT_EQ(s.description.str(), "Au on Si");
    // The number of elements is taken from QEXCOM itself, not from the elements group, and it
    // bounds element(1) and element(2) below.
    ASSERT_EQ(q.QEXNELEMENTS, 2);
    EXPECT_EQ(s.elementsandmolecules.elements.element(1).name.str(), "Au");
    EXPECT_FLOAT_EQ(s.elementsandmolecules.elements.element(1).density.value, 19.3f);
    EXPECT_EQ(s.elementsandmolecules.elements.element(1).density.units.str(), "g/cm3");
    EXPECT_EQ(s.elementsandmolecules.elements.element(2).name.str(), "Si");

    const qex_layers& layers = s.structure.layeredstructure.layers;
    // The number of layers is kept twice, in NLAYERS_QEX and in the count of the layers group, and
    // both must come out as 2.
    ASSERT_EQ(q.NLAYERS_QEX, 2);
    ASSERT_EQ(layers.count, 2);
    EXPECT_FLOAT_EQ(layers.layer(1).layerthickness.value, 100.0f);
    EXPECT_EQ(layers.layer(1).layerthickness.units.str(), "1e15at/cm2");
    EXPECT_EQ(layers.layer(1).layeruniformity.mode.str(), "FWHM");
    ASSERT_EQ(layers.layer(1).layerelements.count, 1);
    EXPECT_EQ(layers.layer(1).layerelements.layerelement(1).name.str(), "Au");
    EXPECT_FLOAT_EQ(layers.layer(1).layerelements.layerelement(1).concentration.value, 1.0f);
    EXPECT_FLOAT_EQ(layers.layer(2).layerthickness.value, 100000.0f);
    ASSERT_EQ(layers.layer(2).layerelements.count, 1);
    EXPECT_EQ(layers.layer(2).layerelements.layerelement(1).name.str(), "Si");

    const qex_pointbypointstructure& pbs = s.structure.pointbypointstructure;
    // Counts nest here: the structure counts its pbpelement entries, an entry counts its pbp
    // lists, and a list counts its points. With 3 points, x(3) below is the last one.
    ASSERT_EQ(pbs.count, 1);
    EXPECT_EQ(pbs.pbpelement(1).elementname.str(), "Au");
    ASSERT_EQ(pbs.pbpelement(1).count, 1);
    const qex_simpledata& pbp = pbs.pbpelement(1).pbp(1);
    EXPECT_EQ(pbp.count, 3);
    EXPECT_FLOAT_EQ(pbp.x(3), 20.0f);
    EXPECT_FLOAT_EQ(pbp.y(1), 1.0f);
    EXPECT_EQ(pbp.vyk_iong, 1);

    ASSERT_EQ(q.QEXNSPECTRA, 1);
    const qex_spectrum& sp = s.spectra.spectrum(1);
    EXPECT_EQ(sp.beam.beamparticle.str(), "4He");
    // An integer field, so it is compared exactly; for the float values around it EXPECT_FLOAT_EQ
    // allows a few units in the last place.
    EXPECT_EQ(sp.beam.beamZ, 2);
    EXPECT_FLOAT_EQ(sp.beam.beamenergy.value, 2000.0f);
    EXPECT_EQ(sp.beam.beamenergyspread.mode.str(), "FWHM");
    EXPECT_FLOAT_EQ(sp.beam.beamangularspread.value, 0.1f);
    EXPECT_EQ(sp.beam.beamshape.shape.str(), "circular");
    EXPECT_EQ(sp.geometry.geometrytype.str(), "IBM");
    EXPECT_FLOAT_EQ(sp.geometry.scatteringangle.value, 165.0f);
    EXPECT_EQ(sp.detection.detector.detectortype.str(), "SSB");
    EXPECT_FLOAT_EQ(sp.detection.detector.solidangle.value, 3.6f);
    EXPECT_EQ(sp.detection.electronics.amplifier.pulseshape.str(), "trapezoidal");
    const qex_energycalibration& cal = sp.calibrations.energycalibrations.energycalibration(1);
    EXPECT_EQ(cal.calibrationmode.str(), "energy");
    ASSERT_EQ(cal.calibrationparameters.count, 2);
    EXPECT_FLOAT_EQ(cal.calibrationparameters.calibrationparameter(1).value, 50.0f);
    EXPECT_EQ(cal.calibrationparameters.calibrationparameter(2).units.str(), "keV/channel");
    EXPECT_EQ(sp.reactions.technique.str(), "RBS");
    EXPECT_EQ(sp.data.datamode.str(), "simple");
    // One count serves both lists. Since points are counted from 1, y(5) reaches the last of the 5
    // points.
    ASSERT_EQ(sp.data.simpledata.count, 5);
    EXPECT_FLOAT_EQ(sp.data.simpledata.x(4), 4.0f);
    EXPECT_FLOAT_EQ(sp.data.simpledata.y(5), 50.0f);
    // The same tag name is a number with a value under beam, checked above as 0.1, but a text
    // under energyspreaddefault. The reader therefore has to tell the two apart by the group they
    // stand in.
    EXPECT_EQ(sp.process.physicsdefaults.energyspreaddefault.beamangularspread.str(), "true");
    EXPECT_EQ(sp.process.simulations.count, 1);
    // Depth 0 means that the stack of open tags is empty again: what the file opened, up to the
    // root, has also been closed.
    EXPECT_EQ(q.qex_depth, 0);
}

// Samples are counted as the validator reads the tree: attributes and comments do not count.
TEST_F(QexReader, SamplesAreCountedAsTheValidatorReadsThem) {
    // Counting takes just the file's name and leaves its result in QEX_NSAMPLES; no READ_FILE_QEX
    // has to come before it.
    GET_NSAMPLES_QEX(fixture("valid.xml"));
    ASSERT_TRUE(QEXCOM.QEX_OK);
    EXPECT_EQ(QEXCOM.QEX_NSAMPLES, 1);
    const std::string head = "<?xml version=\"1.0\"?>\n" + std::string(valid_root) + "\n";
    // The expected 2 is made up of the sample with an attribute and the one that opens and closes
    // on a single line; the one inside the comment adds nothing.
    const std::string two =
        write_file("two.xml", head + "<sample id=\"A\">\n</sample>\n<!-- <sample> -->\n<sample></sample>\n</qex>\n");
    GET_NSAMPLES_QEX(two);
    EXPECT_TRUE(QEXCOM.QEX_OK) << error();
    EXPECT_EQ(QEXCOM.QEX_NSAMPLES, 2);
    // Two opening tags nested in one another also give 2: the inner sample is counted like one
    // that follows the first.
    const std::string odd = write_file("odd.xml", head + "<sample>\n<sample attr=\"1\">\n</sample>\n</sample>\n</qex>\n");
    // As the validator counts them before it refuses the second inside the first.
    GET_NSAMPLES_QEX(odd);
    EXPECT_TRUE(QEXCOM.QEX_OK) << error();
    EXPECT_EQ(QEXCOM.QEX_NSAMPLES, 2);
    // No file of this name is written by the test, and the message must carry the same path that
    // was passed in.
    GET_NSAMPLES_QEX(dir_.string() + "/none.xml");
    EXPECT_EQ(error(), "file " + dir_.string() + "/none.xml does not exist");
}

// A sample number outside 1 .. the file's samples is refused with the number and the file.
TEST_F(QexReader, ASampleThatIsNotInTheFileIsNotRead) {
    const std::string file = fixture("valid.xml");
    // Below 1 the message states how samples are numbered; above the last sample it states how
    // many the file holds. As the file holds one sample, 0 and 2 are the nearest neighbours of the
    // single valid number.
    const struct {
        int isample;
        std::string message;
    } cases[] = {
        {0, "sample 0 is not in file " + file + ": samples are numbered from 1"},
        {-1, "sample -1 is not in file " + file + ": samples are numbered from 1"},
        {2, "sample 2 is not in file " + file + ", which holds 1 sample"},
        {999999, "sample 999999 is not in file " + file + ", which holds 1 sample"},
    };
    for (const auto& c : cases) {
        // The reads follow one another without a reset between them. The four messages differ, so
        // one left over from the case before would not compare equal.
        READ_FILE_QEX(file, c.isample);
        EXPECT_FALSE(QEXCOM.QEX_OK) << c.isample;
        EXPECT_EQ(error(), c.message) << c.isample;
    }
}

TEST_F(QexReader, TablesMustBeBuilt) {
    // Undoes the initialisation made in SetUp. The file is valid and sample 1 is in it, so the
    // refusal comes from the missing tables alone.
    reset_qex_state();
    READ_FILE_QEX(fixture("valid.xml"), 1);
    EXPECT_FALSE(QEXCOM.QEX_OK);
    EXPECT_EQ(error(), "routine define_tags_qex has not been successfully called beforehand");
}

// Files that are refused while being read: each message says what and where.
TEST_F(QexReader, RefusedEntries) {
    // One file to refuse: name becomes the file's name and labels a failure, and body goes to
    // sample_file as the children of the sample.
    struct Case {
        const char* name;
        const char* body;
        const char* message;  // the start of QEX_ERROR
    };
    const Case cases[] = {
        {"beamz_text", "<spectra><spectrum><beam>\n<beamZ>two</beamZ>\n</beam></spectrum></spectra>",
         "tag beamZ with content two is not one integer at line 7 of file "},
        {"dimension_text",
         "<spectra>\n<spectrum>\n<data>\n<complexdata>\n<datadimensions>\n<datadimensionx>2.5</datadimensionx>\n"
         "</datadimensions>\n</complexdata>\n</data>\n</spectrum>\n</spectra>",
         "tag datadimensionx with content 2.5 is not one integer at line 9 of file "},
        {"quantity_text", "<elementsandmolecules><elements><element>\n<name>Au</name>\n<density units=\"g/cm3\">heavy</density>\n"
                          "</element></elements></elementsandmolecules>",
         "tag density with content heavy is not one number at line 8 of file "},
        {"point_count",
         "<spectra><spectrum><data>\n<datamode>simple</datamode>\n<simpledata>\n<x>1 2 3 4</x>\n<y>1 2 3</y>\n"
         "</simpledata></data></spectrum></spectra>",
         "tag x of simpledata of spectrum 1 holds 4 values, but its y list holds 3: every list holds one value "
         "per point at line 9"},
        {"datafile_mode",
         "<spectra><spectrum><data>\n<datafile>\n<filename>a.dat</filename>\n</datafile></data></spectrum></spectra>",
         "datafile entry with datamode  at line 8"},
        {"too_many_axes",
         "<spectra><spectrum><data><complexdata>\n<datadimensions><datadimensionx>1</datadimensionx></datadimensions>\n"
         "<xaxes>\n<axis><axisname>E</axisname></axis>\n<axis><axisname>t</axisname></axis>\n</xaxes>\n"
         "</complexdata></data></spectrum></spectra>",
         "More xaxes entries than specified in datadimensionx in a complexdata"},
        {"simulated_mode",
         "<spectra><spectrum><process><simulations><simulation>\n<simpledata>\n<y>1</y>\n</simpledata>\n"
         "</simulation></simulations></process></spectrum></spectra>",
         "simpledata entry with datamode  at line"},
        {"unclosed_group", "<structure>\n<layeredstructure>\n<nlayers>1</nlayers>\n</structure>",
         "group tag structure closed but tag layeredstructure was open at line 7 of file "},
    };
    for (const Case& c : cases) {
        const std::string file = sample_file(std::string(c.name) + ".xml", c.body);
        READ_FILE_QEX(file, 1);
        EXPECT_FALSE(QEXCOM.QEX_OK) << c.name;
        // With position 0, rfind can match at the start alone, so this tests for a prefix. The
        // rest of the message, such as the path of the test's directory, is left open.
        EXPECT_EQ(error().rfind(c.message, 0), 0u) << c.name << ": " << error();
    }
}

TEST_F(QexReader, NestingDeeperThanTheStackIsRefused) {
    std::string body;
    for (int k = 0; k < 20; ++k) body += "<vyk:g" + std::to_string(k) + ">\n";
    body += "<vyk:leaf>1</vyk:leaf>\n";
    // Closing in reverse order keeps the nesting proper, so that depth is the one thing to refuse.
    for (int k = 19; k >= 0; --k) body += "</vyk:g" + std::to_string(k) + ">\n";
    READ_FILE_QEX(sample_file("deep.xml", body), 1);
    EXPECT_FALSE(QEXCOM.QEX_OK);
    EXPECT_NE(error().find("nested deeper than 20 levels"), std::string::npos) << error();
    // The validator's line: the reader reads only what the validator takes.
    EXPECT_NE(error().find("at line 22"), std::string::npos) << error();
}

// sample_file splits the first pair of spectrum tags over two lines, and the scanner joins them
// into one entry again. No separate closing entry follows such a group, so the spectrum counter
// has to advance on the joined entry alone.
TEST_F(QexReader, EmptyGroupsInOneEntryAdvanceTheirCounters) {
    // Two spectra, the first written as one entry: the second spectrum's beam goes to spectrum 2.
    READ_FILE_QEX(sample_file("empty.xml", "<spectra>\n<spectrum></spectrum>\n<spectrum>\n<beam>\n<beamZ>3</beamZ>\n"
                                           "</beam>\n</spectrum>\n</spectra>"),
                  1);
    ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    ASSERT_EQ(QEXCOM.SAMPLE.spectra.count, 2);
    // A spectrum without a beam keeps 0; a 3 here would mean that the empty spectrum had not
    // advanced the counter.
    EXPECT_EQ(QEXCOM.SAMPLE.spectra.spectrum(1).beam.beamZ, 0);
    EXPECT_EQ(QEXCOM.SAMPLE.spectra.spectrum(2).beam.beamZ, 3);
}

TEST_F(QexReader, HeaderHoldsAtMostOneHundredUpdateTimes) {
    // Writes a header with n update times in front of a small sample. Four lines stand before the
    // list, so the k-th time is on line k + 4.
    auto file = [&](int n) {
        std::string text = "<?xml version=\"1.0\"?>\n" + std::string(valid_root) + "\n<attributes>\n<updatetimes>\n";
        for (int k = 1; k <= n; ++k) text += "<updatetime units=\"0\">" + std::to_string(k) + "</updatetime>\n";
        text += "</updatetimes>\n</attributes>\n<sample>\n<description>d</description>\n</sample>\n</qex>\n";
        return write_file("u" + std::to_string(n) + ".xml", text);
    };
    ::testing::internal::CaptureStdout();
    READ_FILE_QEX(file(100), 1);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    EXPECT_EQ(QEXCOM.ATTRIBUTES.updatetimes.count, 100);
    // updatetime is indexed from 0, unlike accessors such as spectrum(1), so index 99 is the
    // hundredth entry and holds the last text written.
    EXPECT_EQ(QEXCOM.ATTRIBUTES.updatetimes.updatetime[99].str(), "100");
    READ_FILE_QEX(file(101), 1);
    EXPECT_FALSE(QEXCOM.QEX_OK);
    EXPECT_EQ(error().rfind("more than 100 updatetime entries at line 105 of file ", 0), 0u) << error();
}

TEST_F(QexReader, EntitiesAreDecodedInTexts) {
    // Holds the five predefined XML entities and one decimal reference, 65 for A. Decoding happens
    // after the scanner, which hands entities on as written.
    READ_FILE_QEX(sample_file("ent.xml", "<description>Au &amp; Si &lt;100&gt; &quot;x&quot; &apos;y&apos; &#65;"
                                         "</description>"),
                  1);
    ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    EXPECT_EQ(QEXCOM.SAMPLE.description.str(), "Au & Si <100> \"x\" 'y' A");
}

// Character references and CDATA sections are read as the text they stand for: references
// as UTF-8, a section literally (nothing in it is a reference or an entity).
TEST_F(QexReader, CharacterReferencesAndCdataAreReadAsTheirText) {
    // 8211 and hexadecimal 2013 are the same character and give the same three UTF-8 bytes, while
    // 1F600 needs four. The literal is split before the last A because a hexadecimal escape takes
    // in every hex digit that follows, and A is one. An unknown entity and a lone ampersand stay
    // as written, and an empty section adds nothing.
    const struct {
        const char* written;
        const char* text;
    } cases[] = {
        {"Au&#8211;Si", "Au\xE2\x80\x93Si"},
        {"Au&#x2013;Si", "Au\xE2\x80\x93Si"},
        {"&#233;&#x7F;&#xe9;&#x1F600;&#65;", "\xC3\xA9\x7F\xC3\xA9\xF0\x9F\x98\x80" "A"},
        {"<![CDATA[Au & Si]]>", "Au & Si"},
        {"<![CDATA[&#65; &amp; <b>]]>", "&#65; &amp; <b>"},
        {"x <![CDATA[]]>y<![CDATA[ z ]]>&#x21;", "x y z !"},
        {"a&#9;b&#10;c", "a\tb\nc"},
        {"Au & Si &unknown;", "Au & Si &unknown;"},
        // Blanks around a text are no part of it, however written.
        {"&#32;Au&#x20;", "Au"},
        {"<![CDATA[ Au ]]>", "Au"},
    };
    for (const auto& c : cases) {
        // Adds the text of the case to any failure reported in this pass, including the fatal one
        // that ends the whole loop.
        SCOPED_TRACE(c.written);
        // Written directly: sample_file would break the line at "><" inside a section.
        const std::string file = write_file("t.xml", "<?xml version=\"1.0\"?>\n" + std::string(valid_root) +
                                                         "\n<sample>\n<description>" + c.written +
                                                         "</description>\n</sample>\n</qex>\n");
        ::testing::internal::CaptureStdout();
        READ_FILE_QEX(file, 1);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(QEXCOM.QEX_OK) << error();
        EXPECT_EQ(QEXCOM.SAMPLE.description.str(), c.text);
    }
}

}  // namespace
}  // namespace vyk
