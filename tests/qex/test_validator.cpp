// VALIDATE_FILE_QEX on the fixtures: a valid file, one tiny file per refusal with its exact
// message, files that must pass, the table test, and hostile files.
#include <gtest/gtest.h>

#include <random>

#include "qex/units_table.hpp"
#include "qex/validator.hpp"
#include "qex_test_support.hpp"

namespace vyk::testing {
namespace {

// Drives the validator over small fixture files and files built at run time, and checks what each
// run leaves in the shared state QEXCOM: the verdict, the message, the sample count and the file
// handle. The fixture builds the tag and units tables before each test, since validation is
// refused without them. The validate helper runs one file and hands back the captured report, and
// the tests then read the verdict from QEXCOM. That state lives on between calls, so checks must
// follow the call they concern, and the loops also show that an earlier refusal does not spoil the
// next file.
class QexValidator : public QexTest {
protected:
    void SetUp() override {
        QexTest::SetUp();
        INITIALISE_QEX();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against tables
        // that were not built.
        ASSERT_TRUE(QEXCOM.QEX_OK);
    }
    // Validates path; returns what the routine wrote on standard output.
    static std::string validate(const std::string& path) {
        ::testing::internal::CaptureStdout();
        VALIDATE_FILE_QEX(path);
        // This call also ends the capture, and a new capture may only start once the previous one
        // has ended. Each call of validate therefore has to reach this line.
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(QexValidator, ValidFileCountsItsSampleAndReportsOneLine) {
    // A stale count that the file cannot produce: the 1 expected below shows that the routine
    // starts its own count instead of adding to this one, which would give 8.
    QEXCOM.QEX_NSAMPLES = 7;
    EXPECT_EQ(validate(fixture("valid.xml")), "validate_file_qex:\n");
    EXPECT_TRUE(QEXCOM.QEX_OK) << error();
    // The message is a field of fixed width, so "no error" is 300 blanks and not an empty string.
    EXPECT_EQ(QEXCOM.QEX_ERROR, std::string(300, ' '));
    EXPECT_EQ(QEXCOM.QEX_NSAMPLES, 1);
    EXPECT_EQ(QEXCOM.qex_file, nullptr);
}

TEST_F(QexValidator, FilesThatPass) {
    const std::vector<std::pair<const char*, int>> cases = {
        {"writer_layout_root.xml", 2},   // the root's attributes on lines of their own
        {"comment_after_root.xml", 1},   // a closed comment after the root's closing tag
        {"foreign_in_root.xml", 0},      // a declared prefix directly inside the root
        {"time_any_units.xml", 0},       // "time" takes any units; "ns/channel" is listed
    };
    // The expected counts run 2, 1, 0, 0 on the same state, so a count carried over from the file
    // before would fail here.
    for (const auto& [name, samples] : cases) {
        validate(fixture(name));
        EXPECT_TRUE(QEXCOM.QEX_OK) << name << ": " << error();
        EXPECT_EQ(QEXCOM.QEX_NSAMPLES, samples) << name;
    }
}

TEST_F(QexValidator, EachRefusalHasItsMessage) {
    // The messages are std::string so that the loop can join them to the report's prefix with +,
    // which two character pointers do not allow.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no_declaration.xml", "first entry in file is not the xml version"},
        {"second_not_root.xml", "second entry in file is not the qex tag"},
        {"root_without_xmlns.xml", "qex_attribute xmlns not found in tag qex"},
        {"root_without_schemalocation.xml", "qex_attribute xsi:schemaLocation not found in tag qex"},
        {"quantity_without_units.xml", "tag beamenergy does not have units attribute"},
        {"quantity_empty_units.xml", "tag beamenergy has empty units attribute"},
        {"quantity_unknown_unit.xml",
         "tag beamenergy in file qex_tags has quantity energy with units kev which is not in qex_units file"},
        {"calibration_unit_ns.xml",
         "tag calibrationparameter in file qex_tags has quantity calibrationparameter with units ns which is not "
         "in qex_units file"},
        {"pressure_lower_case.xml",
         "tag pressure in file qex_tags has quantity pressure with units torr which is not in qex_units file"},
        {"value_without_units.xml", "tag value does not have units attribute"},
        {"spread_without_mode.xml", "tag beamenergyspread does not have mode attribute"},
        {"spread_empty_mode.xml", "tag beamenergyspread has empty mode attribute"},
        {"list_content_not_allowed.xml", "tag detectortype has content ssb which is not in the allowed content list"},
        {"group_with_content.xml", "group tag layers has content junk"},
        {"data_tag_not_closed.xml", "group tag beamZ does not open and close in entry"},
        {"group_not_a_child.xml", "tag beam cannot have as child tag geometry"},
        {"wrong_closing_order.xml", "group tag sample closed but tag spectra was open"},
        {"group_inside_foreign.xml", "non-qex tag cannot have as child an qex tag"},
        {"unknown_tag.xml", "no namespace in non-qex tag:samplle"},
        {"listed_but_undefined_child.xml", "no namespace in non-qex tag:massabsorptioncoeffficientdata"},
        {"defined_but_unlisted_child.xml",
         "tag massabsorptioncoeffficient cannot have as child tag massabsorptioncoeffficientndata"},
        {"undeclared_prefix.xml", "namespace in non-qex tag not declared:abc:thing"},
        {"prefix_inside_other_prefix.xml", "namespace in non-qex tag not a valid child of previous namespace:oth"},
        {"ambiguous_outside_parents.xml", "no namespace in non-qex tag:beamangularspread"},
        {"foreign_wrong_close.xml", "tag ext:a closed but tag ext:b was open"},
        {"comment_unterminated_at_end.xml",
         "beginning of comment found but no end of the comment, near entry <!-- trailing"},
        {"no_root_closing.xml", "found end of file without </qex> tag appearing"},
    };
    for (const auto& [name, message] : cases) {
        const std::string out = validate(fixture(name));
        EXPECT_FALSE(QEXCOM.QEX_OK) << name;
        EXPECT_EQ(error(), message) << name;
        // A refusal puts its message on the same report line that a valid file leaves bare after
        // the colon.
        EXPECT_EQ(out, "validate_file_qex:" + message + "\n") << name;
    }
    // This message contains the full path, which is known only at run time, so the case cannot
    // stand in the table above.
    const std::string missing = fixture("no_such_file.xml");
    validate(missing);
    EXPECT_EQ(error(), "file " + missing + " does not exist");
}

TEST_F(QexValidator, TablesMustBeBuiltFirst) {
    const std::string tags = "routine define_tags_qex has not been successfully called beforehand";
    reset_qex_state();
    // Unlike the 7 in the valid-file test, this count must survive: the refusal for missing tables
    // comes before the count is touched.
    QEXCOM.QEX_NSAMPLES = 3;
    EXPECT_EQ(validate(fixture("valid.xml")), "");  // no file opened, no report line
    EXPECT_FALSE(QEXCOM.QEX_OK);
    EXPECT_EQ(error(), tags);
    EXPECT_EQ(QEXCOM.QEX_NSAMPLES, 3);

    // Both tables are rebuilt first, because the missing tags would otherwise be reported again
    // and hide the units message.
    INITIALISE_QEX();
    QEXCOM.qex_units_defined = false;  // as after a units table that failed
    validate(fixture("valid.xml"));
    EXPECT_EQ(error(), "routine define_units_qex has not been successfully called beforehand");
}

TEST_F(QexValidator, HostileFilesEndWithAClearMessage) {
    struct Hostile {
        const char* what;
        std::string path;
        std::string message_start;
    };
    // A single line of 50 MB.
    std::string big = "<?xml version=\"1.0\"?>\n<description>";
    big.append(50u << 20, 'a');
    big += "</description>\n";
    const std::string big_path = write_file("big.xml", big);
    // The text is on disk by now. Emptying the string and asking for its storage back avoids
    // holding 50 MB through the rest of the test.
    big.clear();
    big.shrink_to_fit();
    // Nine attributes on the root; nesting of 21 levels.
    std::string nine = "<?xml version=\"1.0\"?>\n<qex";
    // Adds a1="1" to a9="9", one attribute more than the eight allowed.
    for (int k = 1; k <= 9; ++k) nine += " a" + std::to_string(k) + "=\"" + std::to_string(k) + "\"";
    nine += ">\n</qex>\n";
    std::string deep =
        "<?xml version=\"1.0\"?>\n<qex xmlns:xsi=\"x\" xmlns=\"urn:qex\" xsi:schemaLocation=\"urn:qex\" "
        "xmlns:ext=\"e\">\n";
    for (int k = 2; k <= 21; ++k) deep += "<ext:a>\n";
    // Random bytes.
    std::mt19937 gen(12345);
    std::string noise;
    for (int k = 0; k < 4096; ++k) noise.push_back(static_cast<char>(gen() & 0xff));
    // In the NUL case the length 14 is given explicitly, since a string built from the bare
    // literal would end at the NUL. It counts 8 characters for the first line and 6 for the second
    // up to its >, leaving out the final line end.
    const std::vector<Hostile> cases = {
        {"DOCTYPE with an internal subset and an external entity", fixture("doctype_external_entity.xml"),
         "multiple opening tags in entry <!DOCTYPE qex"},
        {"DOCTYPE naming an external DTD", fixture("doctype_system.xml"), "second entry in file is not the qex tag"},
        {"a single 50 MB line", big_path, "line longer than 16777216 bytes at line 2 of file "},
        {"nine attributes", write_file("nine.xml", nine), "tag qex has more than 8 attributes at line 2 of file "},
        {"depth 21", write_file("deep.xml", deep), "tag ext:a nested deeper than 20 levels at line 22 of file "},
        {"random bytes", write_file("noise.bin", noise), "binary or non-UTF-8 bytes at line 1 of file "},
        {"a file cut off inside a tag", fixture("cut_inside_tag.xml"), "only < without > present in entry <description"},
        {"a NUL byte in a line", write_file("nul.xml", std::string("<?xml?>\n<qex\0>\n", 14)),
         "binary or non-UTF-8 bytes at line 2 of file "},
    };
    for (const Hostile& c : cases) {
        validate(c.path);
        EXPECT_FALSE(QEXCOM.QEX_OK) << c.what;
        // Only the start is compared, because several of these messages go on with the path of a
        // temporary file or the text of the entry.
        EXPECT_EQ(error().substr(0, c.message_start.size()), c.message_start) << c.what << ": " << error();
        EXPECT_EQ(QEXCOM.qex_file, nullptr) << c.what;
        // The line buffer outlives the call, so its capacity shows how far it grew. The bound
        // fails if the 50 MB line was stored whole before being refused.
        EXPECT_LE(QEXCOM.qex_line.capacity(), qex_max_entry_length + 64) << c.what;
    }
}

TEST_F(QexValidator, LongMessagesAreCutAt300) {
    // The 400 letters alone exceed the 300 characters of the message field, so the cut falls
    // inside the path and "does not exist" is lost.
    const std::string name = fixture(std::string(400, 'n') + ".xml");
    validate(name);
    EXPECT_EQ(QEXCOM.QEX_ERROR.size(), 300u);
    EXPECT_EQ(QEXCOM.QEX_ERROR, ("file " + name + " does not exist").substr(0, 300));
}

}  // namespace
}  // namespace vyk::testing
