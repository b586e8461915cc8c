// The exchange-format batch: `vyk film.xml ...` converts the file with QEX2VYK.exe and
// simulates it as `vyk film.spc ...` simulates the equivalent hand-written input; malformed
// files are refused by the library with what and where, and the run ends with status 1 naming
// the file, writes no batch and changes no input file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/vyk_process.hpp"
#include "qex/qex_state.hpp"
#include "qex/reader.hpp"
#include "qex/units_table.hpp"
#include "qex/validator.hpp"
#include "qex_test_support.hpp"
#include "support/scratch_folder.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::run_vyk;
using testing::ScratchFolder;

const fs::path film = fs::path(VYK_FIXTURES) / "qex" / "film";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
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

// A text with one piece replaced (the piece must be there).
std::string replaced(std::string text, const std::string& what, const std::string& with) {
    const std::size_t p = text.find(what);
    EXPECT_NE(p, std::string::npos) << what;
    if (p != std::string::npos) text.replace(p, what.size(), with);
    return text;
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

}  // namespace
}  // namespace vyk
