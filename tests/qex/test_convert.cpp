// The exchange-format batch: `vyk film.xml ...` converts the file with QEX2VYK.exe and
// simulates it as `vyk film.spc ...` simulates the equivalent hand-written input; malformed
// files are refused by the library with what and where, and the run ends with status 1 naming
// the file, writes no batch and changes no input file.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/example_sample.hpp"
#include "e2e/vyk_process.hpp"
#include "platform/output_file.hpp"
#include "qex/qex_state.hpp"
#include "qex/reader.hpp"
#include "qex/units_table.hpp"
#include "qex/validator.hpp"
#include "qex_convert_support.hpp"
#include "qex_test_support.hpp"
#include "support/scratch_folder.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::line_of;
using testing::many_samples;
using testing::replaced;
using testing::run_converter;
using testing::run_vyk;
using testing::ScratchFolder;
using testing::slurp;

const fs::path film = fs::path(VYK_FIXTURES) / "qex" / "film";

// The vyk.ord the converter writes for the n samples of a batch list.
std::string converter_run_order(const std::string& batch, int n) {
    std::string text = "1 vyk.ord of QEX2VYK for " + batch + ", " + std::to_string(n) + (n == 1 ? " sample\n" : " samples\n");
    for (int i = 2; i <= n; ++i) text += "1\n";
    return text;
}

const std::vector<std::string> simulate_args(const std::string& batch) {
    return {batch, "p", "0", "1", "0", "0", "0", "p", "1", "0"};
}

// The spectrum file's lines from its column heads on (the run's time and the input file names,
// which differ, stand before them).
std::string spectrum_columns(const std::string& text) {
    const std::size_t p = text.find(" channel");
    return p == std::string::npos ? std::string() : text.substr(p);
}

// The lines of the results report from its layer table on (the names of the input files,
// which differ, stand before it).
std::string layer_table(const std::string& report) {
    const std::size_t p = report.find("Layer");
    return p == std::string::npos ? std::string() : report.substr(p);
}

TEST(QexConvert, ConvertedFileSimulatesAsTheHandWrittenInput) {
    ScratchFolder hand{false, "vyk_qex_hand"};
    ScratchFolder conv{false, "vyk_qex_conv"};
    for (const auto& e : fs::directory_iterator(film / "vyk")) fs::copy_file(e.path(), hand.path() / e.path().filename());
    fs::copy_file(film / "film.xml", conv.path() / "film.xml");

    const testing::Outcome a = run_vyk(hand.path(), simulate_args("film.spc"));
    ASSERT_EQ(a.status, 0) << a.output;
    const testing::Outcome b = run_vyk(conv.path(), simulate_args("film.xml"));
    ASSERT_EQ(b.status, 0) << b.output;
    EXPECT_TRUE(fs::exists(conv.path() / "film.spc"));
    EXPECT_EQ(slurp(conv.path() / "film.xml"), slurp(film / "film.xml"));

    const std::string spectrum_a = spectrum_columns(slurp(hand.path() / "filf0101.dat"));
    ASSERT_FALSE(spectrum_a.empty());
    EXPECT_TRUE(spectrum_columns(slurp(conv.path() / "filf0101.dat")) == spectrum_a)
        << "the simulated spectra differ (" << (hand.path() / "filf0101.dat") << ")";
    const std::string table_a = layer_table(slurp(hand.path() / "fil01.res"));
    ASSERT_FALSE(table_a.empty());
    EXPECT_EQ(layer_table(slurp(conv.path() / "fil01.res")), table_a);
    // The gold film and the silicon substrate, as the file gives them.
    EXPECT_NE(table_a.find("   1       50.000"), std::string::npos) << table_a;
    EXPECT_NE(table_a.find("   2   100000.000"), std::string::npos) << table_a;
}

struct BadFile {
    const char* name;
    std::string text;     // empty with missing: the file does not exist
    bool missing;
    bool library_refuses;  // the library itself refuses it (else only the converter does)
    const char* message;  // a piece of QEX_ERROR, or of the converter's message
};

std::vector<BadFile> bad_files() {
    const std::string good = slurp(film / "film.xml");
    std::string deep;
    for (int k = 0; k < 20; ++k) deep += "<vyk:g" + std::to_string(k) + ">\n";
    deep += "<vyk:leaf>1</vyk:leaf>\n";
    for (int k = 19; k >= 0; --k) deep += "</vyk:g" + std::to_string(k) + ">\n";
    std::string nine = "<beammass";
    for (int k = 1; k <= 9; ++k) nine += " a" + std::to_string(k) + "=\"" + std::to_string(k) + "\"";
    nine += ">";
    return {
        {"unclosed", replaced(good, "\t\t\t\t</layers>\n", ""), false, true, "layeredstructure closed but tag layers was open"},
        {"beamz", replaced(good, "<beamZ>2</beamZ>", "<beamZ>two</beamZ>"), false, true, "beamZ"},
        {"nine_attributes", replaced(good, "<beammass units=\"amu\">", nine), false, true,
         "more than 8 attributes at line 47"},
        {"deep",
         replaced(replaced(good, "<description>Au film on Si</description>\n", deep),
                  "xmlns=\"urn:qex:v1\"", "xmlns=\"urn:qex:v1\" xmlns:vyk=\"urn:vyk:v1\""),
         false, true, "nested deeper than 20 levels"},
        {"unknown_tag", replaced(good, "<description>", "<colour>red</colour>\n<description>"), false, true,
         "colour"},
        {"external_entity",
         replaced(good, "?>\n", "?>\n<!DOCTYPE qex [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"), false, true,
         "DOCTYPE"},
        {"truncated", good.substr(0, good.find("</beam>")), false, true, "found end of file"},
        {"missing", "", true, true, "does not exist"},
        {"technique", replaced(good, "<technique>RBS</technique>", "<technique>ERDA</technique>"), false, false,
         "tag technique"},
    };
}

// The columns channel and simulated counts (or measured counts) of a spectrum file.
std::vector<std::pair<long, std::string>> spectrum_column(const fs::path& file, int column) {
    std::vector<std::pair<long, std::string>> v;
    std::istringstream in(slurp(file));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        long channel = 0;
        std::string data, fit;
        if (words >> channel >> data >> fit) v.emplace_back(channel, column == 2 ? data : fit);
    }
    return v;
}

// examples/demo.xml, the example sample as a QEX file, converts and simulates channel for
// channel as the example's own input; its counts are those of examples/demo.dat.
TEST(QexExample, ExampleFileGivesTheNativeSpectrum) {
    ScratchFolder native{false, "vyk_qex_example_native"};
    ScratchFolder conv{false, "vyk_qex_example_xml"};
    testing::copy_example(native.path());
    // The beam energy's fit step is no part of a simulation, and the format has no tag for it.
    const std::string geo = slurp(native.path() / "demo.geo");
    std::ofstream(native.path() / "demo.geo", std::ios::binary) << replaced(geo, "\n2000 20\n", "\n2000 0\n");
    fs::copy_file(testing::examples_folder / "demo.xml", conv.path() / "demo.xml");

    const testing::Outcome a = run_vyk(native.path(), {"demo.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"});
    ASSERT_EQ(a.status, 0) << a.output;
    const testing::Outcome b = run_vyk(conv.path(), simulate_args("demo.xml"));
    ASSERT_EQ(b.status, 0) << b.output;
    const auto sim_a = spectrum_column(native.path() / "demf0101.dat", 3);
    ASSERT_EQ(sim_a.size(), 1024u);
    EXPECT_TRUE(spectrum_column(conv.path() / "demf0101.dat", 3) == sim_a) << "the simulated spectra differ";
    // The measured counts from channel 3 on (channels 1 and 2 of demo.dat hold its live and
    // real time); when demo.dat changes, scripts/demo_qex writes the file anew.
    auto data_a = spectrum_column(native.path() / "demf0101.dat", 2);
    auto data_b = spectrum_column(conv.path() / "demf0101.dat", 2);
    ASSERT_EQ(data_b.size(), 1024u);
    data_a.erase(data_a.begin(), data_a.begin() + 2);
    data_b.erase(data_b.begin(), data_b.begin() + 2);
    EXPECT_TRUE(data_a == data_b) << "examples/demo.xml holds other counts than examples/demo.dat: run scripts/demo_qex";
}

class QexBadFile : public testing::QexTest {};

TEST_F(QexBadFile, LibraryRefusesWithWhatAndWhere) {
    INITIALISE_QEX();
    for (const BadFile& c : bad_files()) {
        const std::string path = (dir_ / (std::string(c.name) + ".xml")).string();
        if (!c.missing) write_file(std::string(c.name) + ".xml", c.text);
        ::testing::internal::CaptureStdout();
        VALIDATE_FILE_QEX(path);
        const bool valid = QEXCOM.QEX_OK;
        std::string message = error();
        bool read_ok = false;
        if (valid) {
            READ_FILE_QEX(path, 1);
            read_ok = QEXCOM.QEX_OK;
            message = error();
        }
        ::testing::internal::GetCapturedStdout();
        if (c.library_refuses) {
            EXPECT_FALSE(valid && read_ok) << c.name;
            EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
            // Where: the scanner's and the reader's messages name the line or the file.
            const std::string name = c.name;
            if (name == "nine_attributes" || name == "beamz" || name == "deep") {
                EXPECT_NE(message.find("at line"), std::string::npos) << c.name << ": " << message;
            }
        } else {
            EXPECT_TRUE(valid && read_ok) << c.name << ": " << message;
        }
        // The reader refuses the same files the validator refuses, whatever it is asked first.
        if (c.library_refuses && valid) {
            EXPECT_FALSE(read_ok) << c.name;
        }
    }
}

TEST(QexBadRun, EndsWithStatusOneNamingTheFile) {
    for (const BadFile& c : bad_files()) {
        ScratchFolder dir{false, std::string("vyk_qex_bad_") + c.name};
        const fs::path xml = dir.path() / "bad.xml";
        if (!c.missing) std::ofstream(xml, std::ios::binary) << c.text;
        // An older batch of the same name is never read in place of the failed conversion.
        const std::string old_batch = "old.dat 1.0 old old\n";
        std::ofstream(dir.path() / "bad.spc", std::ios::binary) << old_batch;
        const testing::Outcome r = run_vyk(dir.path(), simulate_args("bad.xml"));
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.output;
        EXPECT_TRUE(r.has("bad.xml")) << c.name << ": " << r.output;
        // What: the library's message or the tag; where: the line of the file.
        EXPECT_TRUE(r.has(c.message)) << c.name << ": " << r.output;
        if (c.library_refuses && !c.missing) {
            EXPECT_TRUE(r.has(" line ")) << c.name << ": " << r.output;
        }
        EXPECT_FALSE(r.has("old.dat")) << c.name << ": " << r.output;
        EXPECT_EQ(slurp(dir.path() / "bad.spc"), old_batch) << c.name;
        if (!c.missing) {
            EXPECT_EQ(slurp(xml), c.text) << c.name;
        }
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string ext = e.path().extension().string();
            EXPECT_TRUE(ext != ".geo" && ext != ".str" && ext != ".prf" && ext != ".dat")
                << c.name << ": wrote " << e.path().filename();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The converter on its own: what it refuses, what it converts, the files it names.

struct RefusedTag {
    const char* name;
    const char* after;   // a piece of film.xml after which the text is inserted
    std::string insert;  // the inserted text
    const char* tag;     // the tag named in the message
    const char* needle;  // where the refused tag stands (its last occurrence)
    const char* why;     // a piece of the reason
};

const std::string au_layer =
    "<layer>\n<layerthickness units=\"1e15at/cm2\">1000</layerthickness>\n<layerelements>\n<layerelement>\n"
    "<name>Au</name>\n<concentration units=\"fraction\">1</concentration>\n</layerelement>\n</layerelements>\n"
    "</layer>\n";
const std::string second_resolution =
    "<detectorresolution>\n<resolutionion>1H</resolutionion>\n<resolutionparameters>\n"
    "<resolutionparameter units=\"keV\" mode=\"FWHM\">20</resolutionparameter>\n</resolutionparameters>\n"
    "</detectorresolution>\n";
const std::string second_calibration =
    "<energycalibration>\n<calibrationion>1H</calibrationion>\n<calibrationparameters>\n"
    "<calibrationparameter units=\"keV/channel\">9</calibrationparameter>\n</calibrationparameters>\n"
    "</energycalibration>\n";

std::vector<RefusedTag> refused_tags() {
    const char* detector = "<solidangle units=\"msr\">3.6</solidangle>\n";
    const char* beam = "<beamfluence units=\"uC\">10</beamfluence>\n";
    const char* layer = "<layerthickness units=\"1e15at/cm2\">50</layerthickness>\n";
    return {
        {"detectorlayers", detector, "<detectorlayers>\n" + au_layer + "</detectorlayers>\n", "layerthickness",
         "<layerthickness units=\"1e15at/cm2\">1000", "detectorlayers"},
        {"tof_startfoil", detector, "<tof>\n<startfoil>\n" + au_layer + "</startfoil>\n</tof>\n", "layerthickness",
         "<layerthickness units=\"1e15at/cm2\">1000", "tof"},
        {"tof_stopfoil", detector, "<tof>\n<stopfoil>\n" + au_layer + "</stopfoil>\n</tof>\n", "layerthickness",
         "<layerthickness units=\"1e15at/cm2\">1000", "tof"},
        {"tof_length", detector, "<tof>\n<toflength units=\"mm\">500</toflength>\n</tof>\n", "toflength",
         "<toflength", "tof"},
        {"slits_before", beam,
         "<slitsbeforesample>\n<slit>\n<slitdistancetosample units=\"mm\">500</slitdistancetosample>\n</slit>\n"
         "</slitsbeforesample>\n",
         "slitdistancetosample", "<slitdistancetosample", "slitsbeforesample"},
        {"slits_after", "<detection>\n",
         "<slitsaftersample>\n<slit>\n<slitshape>\n<shape>circular</shape>\n</slitshape>\n</slit>\n"
         "</slitsaftersample>\n",
         "shape", "<shape>", "slitsaftersample"},
        {"beamfoil", beam, "<beamfoil>\n<foillayers>\n" + au_layer + "</foillayers>\n</beamfoil>\n",
         "layerthickness", "<layerthickness units=\"1e15at/cm2\">1000", "beamfoil"},
        {"stoppingfoil", "<detection>\n", "<stoppingfoil>\n<foillayers>\n" + au_layer + "</foillayers>\n</stoppingfoil>\n",
         "layerthickness", "<layerthickness units=\"1e15at/cm2\">1000", "stoppingfoil"},
        {"deadlayer", detector,
         "<deadlayer>\n<layerthickness units=\"1e15at/cm2\">1000</layerthickness>\n</deadlayer>\n", "layerthickness",
         "<layerthickness units=\"1e15at/cm2\">1000", "deadlayer"},
        {"entrancewindow", detector, "<entrancewindow>\n" + au_layer + "</entrancewindow>\n", "layerthickness",
         "<layerthickness units=\"1e15at/cm2\">1000", "entrancewindow"},
        {"layeruniformity", layer, "<layeruniformity units=\"1e15at/cm2\" mode=\"FWHM\">5</layeruniformity>\n",
         "layeruniformity", "<layeruniformity", "roughness"},
        {"layerdensity", layer, "<layerdensity units=\"g/cm3\">19.3</layerdensity>\n", "layerdensity",
         "<layerdensity", "density"},
        {"second_resolution", "</detectorresolution>\n", second_resolution, "detectorresolution",
         "<detectorresolution>", "second detector resolution"},
        {"second_resolution_parameter", "<resolutionparameter units=\"keV\" mode=\"FWHM\">15</resolutionparameter>\n",
         "<resolutionparameter units=\"keV^-1\" mode=\"FWHM\">0.01</resolutionparameter>\n", "resolutionparameter",
         "<resolutionparameter units=\"keV^-1\"", "second resolution parameter"},
        {"second_calibration", "</energycalibration>\n", second_calibration, "energycalibration",
         "<energycalibration>", "second energy calibration"},
        {"beamangularspread", beam, "<beamangularspread units=\"degree\" mode=\"FWHM\">0.1</beamangularspread>\n",
         "beamangularspread", "<beamangularspread", "angular spread"},
        {"detectorshape", detector, "<detectorshape>\n<l1 units=\"mm\">5</l1>\n</detectorshape>\n", "l1", "<l1 ",
         "detectorshape"},
        {"reactionlist", "<technique>RBS</technique>\n",
         "<reactionlist>\n<reaction>\n<incidentparticle>4He</incidentparticle>\n</reaction>\n</reactionlist>\n",
         "incidentparticle", "<incidentparticle", "reactionlist"},
        {"channelmode", "<datamode>simple</datamode>\n", "<channelmode>left</channelmode>\n", "channelmode",
         "<channelmode", "channel mode"},
        {"yerror", "<simpledata>\n", "<yerror>1 1</yerror>\n", "yerror", "<yerror", "errors"},
        {"realtime", "<spectrum>\n", "<log>\n<realtime units=\"s\">915</realtime>\n</log>\n", "realtime",
         "<realtime", "real time"},
        {"screening", "</data>\n",
         "<process>\n<physicsdefaults>\n<crosssectiondefault>\n<screening>Andersen</screening>\n"
         "</crosssectiondefault>\n</physicsdefaults>\n</process>\n",
         "screening", "<screening", "process"},
        {"foreign", "<description>Au film on Si</description>\n", "<vyk:colour>red</vyk:colour>\n", "vyk:colour",
         "<vyk:colour", "another vocabulary"},
        {"repository", "</sample>\n", "<repository>\n<beamrepository>\n<beam>\n<beamparticle>1H</beamparticle>\n"
         "</beam>\n</beamrepository>\n</repository>\n", "repository", "<repository>", "repository"},
        // Values of converted tags that the converted input cannot hold.
        {"calibrationion", "<calibrationparameters>\n", "", "calibrationion", "<calibrationion>", "not for the detected"},
        {"calibrationmode", "<calibrationparameters>\n", "", "calibrationmode", "<calibrationmode>", "calibration mode"},
        {"twice", "<beamfluence units=\"uC\">10</beamfluence>\n", "<beamenergy units=\"MeV\">3</beamenergy>\n",
         "beamenergy", "<beamenergy units=\"MeV\">3", "given twice (first at line 48)"},
        {"exitangle", "<scatteringangle units=\"degree\">165</scatteringangle>\n",
         "<exitangle units=\"degree\">40</exitangle>\n", "exitangle", "<exitangle", "does not follow"},
        // Numbers that are no finite single-precision value, read or converted.
        {"energy_1e400", "", "", "beamenergy", "<beamenergy ", "not a finite single-precision number"},
        {"counts_1e39", "", "", "y", "<y>", "value 3 (1e39) is not a finite"},
        {"energy_after_unit", "", "", "beamenergy", "<beamenergy ", "not a finite single-precision number"},
        {"fluence_after_unit", "", "", "beamfluence", "<beamfluence", "not a finite single-precision number"},
    };
}

// film.xml with the case's change.
std::string spoiled(const RefusedTag& c, const std::string& good) {
    const std::string name = c.name;
    std::string text = good;
    if (name == "foreign")
        text = replaced(text, "xmlns=\"urn:qex:v1\"", "xmlns=\"urn:qex:v1\" xmlns:vyk=\"urn:vyk:v1\"");
    if (name == "calibrationion") return replaced(text, "<calibrationion>4He<", "<calibrationion>1H<");
    if (name == "calibrationmode") return replaced(text, "<calibrationmode>energy<", "<calibrationmode>time<");
    if (name == "energy_1e400") return replaced(text, "\"MeV\">2<", "\"MeV\">1e400<");
    if (name == "energy_after_unit") return replaced(text, "\"MeV\">2<", "\"MeV\">3e38<");
    if (name == "fluence_after_unit") return replaced(text, "<beamfluence units=\"uC\">10<", "<beamfluence units=\"C\">1e35<");
    if (name == "counts_1e39") return replaced(text, "<y>1 1 1 ", "<y>1 1 1e39 ");
    const std::size_t p = text.find(c.after);
    EXPECT_NE(p, std::string::npos) << c.name;
    if (p != std::string::npos) text.insert(p + std::strlen(c.after), c.insert);
    return text;
}

// Every tag the converted input cannot express ends the converter with status 1, the file, the
// tag and its line; nothing is written, and the program's run ends with status 1 too.
TEST(QexConvertRefuses, EveryTagItCannotExpress) {
    const std::string good = slurp(film / "film.xml");
    ScratchFolder dir{false, "vyk_qex_refused"};
    for (const RefusedTag& c : refused_tags()) {
        const std::string text = spoiled(c, good);
        std::ofstream(dir.path() / "film.xml", std::ios::binary) << text;
        const testing::Outcome r = run_converter(dir.path(), "film.xml");
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.output;
        const std::string where = "QEX2VYK: film.xml: tag " + std::string(c.tag) + " at line " +
                                  std::to_string(line_of(text, c.needle)) + ": ";
        EXPECT_TRUE(r.has(where)) << c.name << ": wanted \"" << where << "\" in\n" << r.output;
        EXPECT_TRUE(r.has(c.why)) << c.name << ": " << r.output;
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename(), "film.xml") << c.name << ": wrote " << e.path().filename();
    }
    // The program names the .xml and ends with status 1.
    std::ofstream(dir.path() / "film.xml", std::ios::binary) << spoiled(refused_tags().front(), good);
    const testing::Outcome run = run_vyk(dir.path(), simulate_args("film.xml"));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(run.has("could not convert film.xml")) << run.output;
}

// The numbers of the written lines, word by word.
std::vector<double> numbers_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> v;
    for (std::string w; in >> w;) v.push_back(std::stod(w));
    return v;
}

void expect_numbers(const std::string& line, const std::vector<double>& want, const std::string& what) {
    const std::vector<double> got = numbers_of(line);
    ASSERT_EQ(got.size(), want.size()) << what << ": " << line;
    for (std::size_t k = 0; k < want.size(); ++k)
        EXPECT_NEAR(got[k], want[k], 1e-6 * std::max(1.0, std::fabs(want[k]))) << what << " value " << k + 1;
}

// Every tag the converter converts, in units other than the program's: each written value is
// compared with the QEX value converted by hand.
TEST(QexConvert, EveryConvertedTagIsWrittenFaithfully) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<qex xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns="urn:qex:v1" xsi:schemaLocation="urn:qex:v1 qexv1.xsd">
<sample>
<users>
<user>A. User</user>
</users>
<notes>
<note>every converted tag</note>
</notes>
<description>Au and Ni on Si</description>
<elementsandmolecules>
<elements>
<nelements>3</nelements>
<element>
<name>Au</name>
</element>
<element>
<name>Ni</name>
</element>
<element>
<name>Si</name>
</element>
</elements>
</elementsandmolecules>
<structure>
<layeredstructure>
<nlayers>2</nlayers>
<layers>
<layer>
<layerthickness units="1e15at/cm2">120.5</layerthickness>
<layerelements>
<layerelement>
<name>Au</name>
<concentration units="at%">25</concentration>
</layerelement>
<layerelement>
<name>Ni</name>
<concentration units="fraction">0.75</concentration>
</layerelement>
</layerelements>
</layer>
<layer>
<layerthickness units="1e15at/cm2">50000</layerthickness>
<layerelements>
<layerelement>
<name>Si</name>
<concentration units="fraction">1</concentration>
</layerelement>
</layerelements>
</layer>
</layers>
</layeredstructure>
</structure>
<spectra>
<spectrum>
<log>
<starttime units="iso8601">2026-12-16T09:00:00</starttime>
<stoptime units="iso8601">2026-12-16T09:30:00</stoptime>
</log>
<beam>
<beamparticle>4He</beamparticle>
<beamZ>2</beamZ>
<beammass units="amu">4.002603</beammass>
<beamenergy units="MeV">2.275</beamenergy>
<beamenergyspread units="eV" mode="sigma">4000</beamenergyspread>
<beamfluence units="C">1.25e-5</beamfluence>
</beam>
<geometry>
<geometrytype>general</geometrytype>
<incidenceangle units="rad">0.1</incidenceangle>
<scatteringangle units="degree">160</scatteringangle>
<exitangle units="mrad">250</exitangle>
</geometry>
<instrument>
<accelerator>tandem</accelerator>
<chamber>A</chamber>
</instrument>
<detection>
<detector>
<detectortype>SSB</detectortype>
<solidangle units="sr">0.0042</solidangle>
</detector>
</detection>
<calibrations>
<detectorresolutions>
<detectorresolution>
<resolutionion>4He</resolutionion>
<resolutionparameters>
<resolutionparameter units="eV" mode="FWHM">14000</resolutionparameter>
</resolutionparameters>
</detectorresolution>
</detectorresolutions>
<energycalibrations>
<energycalibration>
<calibrationion>4He</calibrationion>
<calibrationmode>energy</calibrationmode>
<calibrationparameters>
<calibrationparameter units="MeV">0.05</calibrationparameter>
<calibrationparameter units="keV/channel">3.9</calibrationparameter>
<calibrationparameter units="eV/channel^2">0.8</calibrationparameter>
</calibrationparameters>
</energycalibration>
</energycalibrations>
</calibrations>
<reactions>
<technique>RBS</technique>
</reactions>
<data>
<datamode>simple</datamode>
<simpledata>
<xaxis>
<axisname>channel</axisname>
<axisunit>channel</axisunit>
</xaxis>
<yaxis>
<axisname>counts</axisname>
</yaxis>
<x>1 2 3 4</x>
<y>0 17 250.5 3</y>
</simpledata>
</data>
</spectrum>
</spectra>
</sample>
</qex>
)";
    ScratchFolder dir{false, "vyk_qex_every"};
    std::ofstream(dir.path() / "every.xml", std::ios::binary) << xml;
    const testing::Outcome r = run_converter(dir.path(), "every.xml");
    ASSERT_EQ(r.status, 0) << r.output;

    const std::vector<std::string> spc = testing::lines_of(dir.path() / "every.spc");
    ASSERT_EQ(spc.size(), 1u);
    EXPECT_EQ(spc[0].substr(0, 15), "everys1g1.dat 1");
    expect_numbers(spc[0].substr(14, spc[0].find(' ', 14) - 14), {12.5}, "charge in uC");
    EXPECT_EQ(spc[0].substr(spc[0].rfind(' ', spc[0].rfind(' ') - 1)), " everys1g1 everys1");

    // Structure: the elements in the order of the element list.
    const std::vector<std::string> str = testing::lines_of(dir.path() / "everys1.str");
    ASSERT_GE(str.size(), 3u);
    EXPECT_EQ(str[1], "3");
    EXPECT_EQ(str[2], "Au");
    EXPECT_EQ(str[5], "Ni");
    EXPECT_EQ(str[8], "Si");
    // Profile: thickness, then the fraction of Au, Ni, Si.
    const std::vector<std::string> prf = testing::lines_of(dir.path() / "eve01.prf");
    ASSERT_EQ(prf.size(), 3u);
    EXPECT_EQ(prf[0], "2");
    expect_numbers(prf[1], {120.5, 0.25, 0.75, 0}, "layer 1");
    expect_numbers(prf[2], {50000, 0, 0, 1}, "layer 2");

    const std::vector<std::string> geo = testing::lines_of(dir.path() / "everys1g1.geo");
    ASSERT_EQ(geo.size(), 10u);
    expect_numbers(geo[0], {12, 4}, "format and channels");
    expect_numbers(geo[2], {1, 4}, "region of interest");
    EXPECT_EQ(geo[3], "4He 4He");
    expect_numbers(geo[4], {2275, 0}, "beam energy in keV");
    // 14 keV FWHM detector, 4 keV sigma beam spread: in quadrature.
    const double spread = 4.0 * 2.0 * std::sqrt(2.0 * std::log(2.0));
    expect_numbers(geo[5], {std::sqrt(14.0 * 14.0 + spread * spread), 0, 0}, "resolution FWHM in keV");
    EXPECT_EQ(geo[6], "G");
    expect_numbers(geo[7], {0.1 * 180.0 / M_PI, 160, 0.25 * 180.0 / M_PI}, "angles in degree");
    expect_numbers(geo[8], {4.2}, "solid angle in msr");
    expect_numbers(geo[9], {0.0008, 3.9, 50}, "calibration c b a in keV");

    const std::vector<std::string> dat = testing::lines_of(dir.path() / "everys1g1.dat");
    ASSERT_EQ(dat.size(), 4u);
    const double y[] = {0, 17, 250.5, 3};
    for (int k = 0; k < 4; ++k) expect_numbers(dat[k], {double(k + 1), y[k]}, "channel " + std::to_string(k + 1));
}

// Each file the converter writes is named on the screen, with a word when it replaces one; a
// file the .xml names is never written over.
TEST(QexConvert, NamesTheFilesItWritesAndSparesTheFilesTheXmlNames) {
    ScratchFolder dir{false, "vyk_qex_names"};
    fs::copy_file(film / "film.xml", dir.path() / "film.xml");
    std::ofstream(dir.path() / "film.spc", std::ios::binary) << "older batch\n";
    const testing::Outcome r = run_converter(dir.path(), "film.xml");
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char* f : {"films1.str", "fil01.prf", "films1g1.dat", "films1g1.geo"}) {
        EXPECT_TRUE(r.has_line(std::string(" QEX2VYK: wrote ") + f)) << f << "\n" << r.output;
        EXPECT_TRUE(fs::exists(dir.path() / f)) << f;
    }
    EXPECT_TRUE(r.has_line(" QEX2VYK: wrote film.spc (replacing the file of that name)")) << r.output;

    // The file's attributes name film.spc: the converter refuses and leaves it as it was.
    const std::string named = replaced(slurp(film / "film.xml"), "\t<sample>\n",
                                       "\t<attributes>\n\t\t<filename>film.spc</filename>\n\t</attributes>\n\t<sample>\n");
    std::ofstream(dir.path() / "film.xml", std::ios::binary) << named;
    std::ofstream(dir.path() / "film.spc", std::ios::binary) << "older batch\n";
    fs::remove(dir.path() / "films1.str");
    const testing::Outcome s = run_converter(dir.path(), "film.xml");
    EXPECT_EQ(s.status, 1) << s.output;
    EXPECT_TRUE(s.has("would write over film.spc, which the exchange-format file names")) << s.output;
    EXPECT_EQ(slurp(dir.path() / "film.spc"), "older batch\n");
    EXPECT_FALSE(fs::exists(dir.path() / "films1.str"));
}

// The .xml is the same file under any of its names: a converted file at a hard or symbolic
// link to it is refused, and the .xml stays byte for byte. The second names the converter keeps
// of the files it replaces are gone after the run, and those a killed converter left (of this
// machine, of a process gone) are removed by the next run as its temporaries are.
TEST(QexConvert, NeverWritesOverTheXmlUnderAnotherNameAndLeavesNoFileAside) {
    struct Case {
        const char* output;  // a converted file's name, placed as a link to film.xml
        bool hard;
    };
    const Case cases[] = {{"film.spc", true}, {"films1.str", true}, {"films1g1.dat", false}, {"fil01.prf", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hard ? "ln film.xml " : "ln -s film.xml ") + c.output);
        ScratchFolder dir{false, "vyk_qex_same"};
        fs::copy_file(film / "film.xml", dir.path() / "film.xml");
        if (c.hard) fs::create_hard_link(dir.path() / "film.xml", dir.path() / c.output);
        else fs::create_symlink("film.xml", dir.path() / c.output);
        const testing::Outcome r = run_converter(dir.path(), "film.xml");
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(r.has(std::string("the converted file ") + c.output + " would write over film.xml")) << r.output;
        EXPECT_EQ(slurp(dir.path() / "film.xml"), slurp(film / "film.xml"));
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
    }

    ScratchFolder dir{false, "vyk_qex_same"};
    fs::copy_file(film / "film.xml", dir.path() / "film.xml");
    ASSERT_EQ(run_converter(dir.path(), "film.xml").status, 0);
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string stale[] = {platform::kept_name("film.spc", gone), platform::temporary_name("films1.str", gone, 1)};
    const std::string alive = platform::kept_name("film.spc", 1);  // process 1 runs as long as the system
    for (const std::string& n : stale) std::ofstream(dir.path() / n) << "half\n";
    std::ofstream(dir.path() / alive) << "kept\n";
    const testing::Outcome again = run_converter(dir.path(), "film.xml");
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(again.has_line(" QEX2VYK: wrote film.spc (replacing the file of that name)")) << again.output;
    for (const std::string& n : stale) EXPECT_FALSE(fs::exists(dir.path() / n)) << n;
    EXPECT_EQ(slurp(dir.path() / alive), "kept\n");
    fs::remove(dir.path() / alive);
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
}

// The program reads the batch list the converter wrote: for a name with a blank or a dot, and
// for a file in another folder, whose outputs land in the working folder.
TEST(QexConvert, ProgramAndConverterAgreeOnNames) {
    ScratchFolder other{false, "vyk_qex_other"};
    fs::copy_file(film / "film.xml", other.path() / "film.xml");
    const struct {
        std::string copy_as;  // name of the copy in the working folder ("" none)
        std::string argument;
        std::string batch;
    } cases[] = {
        {"a b.xml", "a b.xml", "a_b.spc"},
        {"film.v2.xml", "film.v2.xml", "film_v2.spc"},
        {"", (other.path() / "film.xml").string(), "film.spc"},
    };
    for (const auto& c : cases) {
        ScratchFolder work{false, "vyk_qex_work"};
        if (!c.copy_as.empty()) fs::copy_file(film / "film.xml", work.path() / c.copy_as);
        const testing::Outcome r = run_vyk(work.path(), simulate_args(c.argument));
        EXPECT_EQ(r.status, 0) << c.argument << ": " << r.output;
        EXPECT_TRUE(fs::exists(work.path() / c.batch)) << c.argument;
        EXPECT_TRUE(r.has_line(" QEX2VYK: wrote " + c.batch)) << c.argument << ": " << r.output;
        // The simulated spectrum, named from the batch list's first three characters.
        EXPECT_TRUE(fs::exists(work.path() / (c.batch.substr(0, 3) + "f0101.dat"))) << c.argument;
    }
    // Nothing was written beside the .xml of the other folder.
    for (const auto& e : fs::directory_iterator(other.path()))
        EXPECT_EQ(e.path().filename(), "film.xml") << "wrote " << e.path().filename();
}

// ---------------------------------------------------------------------------------------------
// Many samples, the run order and the names of the files: what the README says of them.

// The README's command runs every sample of a file of more than 99: the converter writes the
// vyk.ord the batch needs, and the program reads it after the conversion.
TEST(QexManySamples, ReadmeCommandWritesAResultForEverySample) {
    ScratchFolder dir{false, "vyk_qex_many"};
    std::ofstream(dir.path() / "many.xml", std::ios::binary) << many_samples(120);
    const testing::Outcome r = run_vyk(dir.path(), simulate_args("many.xml"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.has_line(" QEX2VYK: wrote vyk.ord")) << r.output;
    EXPECT_TRUE(r.has(" QEX2VYK: vyk.ord selects the 120 samples of many.spc")) << r.output;
    int results = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().extension() == ".res") ++results;
    EXPECT_EQ(results, 120);
    // Samples 99, 100 and 120 by their codes 99, a0 and c0, each with its own layers.
    for (const char* f : {"man99.res", "mana0.res", "manc0.res"}) EXPECT_TRUE(fs::exists(dir.path() / f)) << f;
    // The profile the run read (and wrote back as it simulated it): sample 120's gold of 170.
    EXPECT_EQ(numbers_of(testing::lines_of(dir.path() / "manc0.prf").at(1)).at(0), 170.0);
    const std::vector<std::string> ord = testing::lines_of(dir.path() / "vyk.ord");
    ASSERT_EQ(ord.size(), 120u);
    EXPECT_EQ(ord[0], "1 vyk.ord of QEX2VYK for many.spc, 120 samples");
    EXPECT_EQ(ord[119], "1");
}

// vyk.ord: written for a batch that needs it, rewritten only when the converter wrote it and it
// is unchanged; a user's is kept, and the screen says what it selects.
TEST(QexManySamples, RunOrderFileOfTheUserIsKept) {
    ScratchFolder dir{false, "vyk_qex_order"};
    const struct {
        const char* name;
        std::string before;  // vyk.ord before the conversion ("" none)
        int samples;
        bool written;       // the converter writes vyk.ord
        const char* screen; // a piece of what it prints
    } cases[] = {
        {"few_none", "", 3, false, ""},
        {"many_none", "", 101, true, "vyk.ord selects the 101 samples of batch.spc"},
        {"own_other_batch", converter_run_order("old.spc", 2), 3, true, "vyk.ord selects the 3 samples"},
        {"own_one", converter_run_order("old.spc", 1), 1, true, "vyk.ord selects the 1 sample of batch.spc"},
        {"own_edited", replaced(converter_run_order("old.spc", 2), "\n1\n", "\n0\n"), 101, false,
         "vyk.ord is kept (the converter did not write it); with argument 8 p, f or x it selects samples 1 and 3 "
         "to 99 of the 101 samples of batch.spc"},
        {"user", "0\n0\n0\n", 3, false, "it selects none of the 3 samples of batch.spc"},
        {"user_one", "1\n0\n0\n", 3, false, "it selects sample 1 of the 3 samples of batch.spc"},
    };
    for (const auto& c : cases) {
        fs::remove(dir.path() / "vyk.ord");
        if (!c.before.empty()) std::ofstream(dir.path() / "vyk.ord", std::ios::binary) << c.before;
        std::ofstream(dir.path() / "batch.xml", std::ios::binary) << many_samples(c.samples);
        const testing::Outcome r = run_converter(dir.path(), "batch.xml");
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.output;
        EXPECT_EQ(r.has_line(" QEX2VYK: wrote vyk.ord") || r.has_line(" QEX2VYK: wrote vyk.ord (replacing the file of that name)"),
                  c.written)
            << c.name << ": " << r.output;
        if (c.written) {
            EXPECT_EQ(slurp(dir.path() / "vyk.ord"), converter_run_order("batch.spc", c.samples)) << c.name;
        } else {
            EXPECT_EQ(fs::exists(dir.path() / "vyk.ord") ? slurp(dir.path() / "vyk.ord") : "", c.before) << c.name;
        }
        EXPECT_TRUE(r.has(c.screen)) << c.name << ": " << r.output;
    }
}

// Two batch lists whose names begin alike share their profile files: the converter says so
// when it replaces one that another batch list of the folder reads.
TEST(QexConvert, SaysWhenAProfileOfAnotherBatchListIsReplaced) {
    ScratchFolder dir{false, "vyk_qex_shared"};
    std::ofstream(dir.path() / "run1.xml", std::ios::binary) << many_samples(1);
    ASSERT_EQ(run_converter(dir.path(), "run1.xml").status, 0);
    // Converting run1.xml again replaces its own profile only.
    const testing::Outcome again = run_converter(dir.path(), "run1.xml");
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_FALSE(again.has("as well")) << again.output;
    std::ofstream(dir.path() / "run2.xml", std::ios::binary) << many_samples(2);
    // A file the program cannot read as a batch list reads no profile, and stops no conversion.
    std::ofstream(dir.path() / "run3.spc", std::ios::binary) << std::string(5000, 'a') << "\n";
    const testing::Outcome r = run_converter(dir.path(), "run2.xml");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.has_line(" QEX2VYK: run01.prf, replaced, was read by batch list run1.spc as well: batch lists whose "
                           "names begin with \"run\" share their profile files, and a run of run1.spc now simulates "
                           "the layers of run2.spc"))
        << r.output;
    // run02.prf was new: no batch list read it before.
    EXPECT_FALSE(r.has("run02.prf, replaced")) << r.output;
    EXPECT_FALSE(r.has("run3.spc")) << r.output;
}

// film.xml with its structure after its spectra, its beam after its geometry and, in the
// beam, the energy after the fluence.
std::string reordered(std::string text) {
    auto move_after = [&text](const std::string& block, const std::string& after) {
        const std::size_t b = text.find(block);
        const std::size_t e = text.find(after);
        EXPECT_TRUE(b != std::string::npos && e != std::string::npos) << block;
        const std::string cut = text.substr(b, block.size());
        text.insert(e + after.size(), cut);
        text.erase(b, block.size());
    };
    auto group = [&text](const std::string& open, const std::string& close) {
        const std::size_t b = text.find(open);
        return text.substr(b, text.find(close, b) + close.size() - b);
    };
    move_after(group("\t\t<structure>\n", "\t\t</structure>\n"), "\t\t</spectra>\n");
    move_after(group("\t\t\t\t<beam>\n", "\t\t\t\t</beam>\n"), "\t\t\t\t</geometry>\n");
    move_after("\t\t\t\t\t<beamenergy units=\"MeV\">2</beamenergy>\n", "<beamfluence units=\"uC\">10</beamfluence>\n");
    return text;
}

// The defaults the README names, each against the file it fills in: film.xml with one change
// gives the same files as film.xml, but for the line the case names.
TEST(QexConvert, DefaultsTheReadmeNames) {
    const std::string good = slurp(film / "film.xml");
    const std::string list_end = "\t\t\t</elements>\n";
    ScratchFolder base{false, "vyk_qex_default_base"};
    fs::copy_file(film / "film.xml", base.path() / "film.xml");
    ASSERT_EQ(run_converter(base.path(), "film.xml").status, 0);
    const std::string geo = slurp(base.path() / "films1g1.geo");
    const struct {
        const char* name;
        std::string text;
        std::map<std::string, std::string> differs;  // the files that differ, with their text
    } cases[] = {
        {"no_geometrytype", replaced(good, "<geometrytype>IBM</geometrytype>\n", ""), {}},
        {"tags_in_another_order", reordered(good), {}},
        {"no_datamode", replaced(good, "<datamode>simple</datamode>\n", ""), {}},
        {"element_twice",
         replaced(replaced(good, "<nelements>2<", "<nelements>3<"), list_end,
                  "<element>\n<name>Au</name>\n</element>\n" + list_end),
         {}},
        // Only the beam spread of 10 keV is left (with the detector's 15 keV: 18.03 keV).
        {"resolution_without_parameter",
         replaced(good, "<resolutionparameters>\n\t\t\t\t\t\t\t\t<resolutionparameter units=\"keV\" mode=\"FWHM\">15</resolutionparameter>\n\t\t\t\t\t\t\t</resolutionparameters>\n", ""),
         {{"films1g1.geo", replaced(geo, "\n18.0277564 0 0\n", "\n10 0 0\n")}}},
        // Ni, named in layer 1 only, is added after the list's elements.
        {"element_missing_from_the_list",
         replaced(good, "<concentration units=\"fraction\">1</concentration>\n\t\t\t\t\t\t\t</layerelement>\n",
                  "<concentration units=\"fraction\">1</concentration>\n\t\t\t\t\t\t\t</layerelement>\n<layerelement>\n"
                  "<name>Ni</name>\n<concentration units=\"fraction\">0.5</concentration>\n</layerelement>\n"),
         {{"fil01.prf", "2\n50 1 0 0.5\n100000 0 1 0\n"},
          {"films1.str", "10 0\n3\nAu\n0 0\n0 0\nSi\n0 0\n0 0\nNi\n0 0\n0 0\n"}}},
    };
    for (const auto& c : cases) {
        ScratchFolder dir{false, std::string("vyk_qex_default_") + c.name};
        std::ofstream(dir.path() / "film.xml", std::ios::binary) << c.text;
        const testing::Outcome r = run_converter(dir.path(), "film.xml");
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.output;
        for (const char* f : {"film.spc", "films1.str", "fil01.prf", "films1g1.geo", "films1g1.dat"}) {
            const auto d = c.differs.find(f);
            const std::string want = d != c.differs.end() ? d->second : slurp(base.path() / f);
            EXPECT_EQ(slurp(dir.path() / f), want) << c.name << ": " << f;
        }
    }
}

}  // namespace
}  // namespace vyk
