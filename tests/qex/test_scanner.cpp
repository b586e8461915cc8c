// The entry scanner on small inputs: the entries it delivers, the malformed lines it
// refuses, the tag lookup and the attributes of a tag.
#include <gtest/gtest.h>

#include <algorithm>

#include "qex/entry_scanner.hpp"
#include "qex/units_table.hpp"
#include "qex_test_support.hpp"

namespace vyk::testing {
namespace {

// One delivered entry, copied out of QEXCOM after a read so that a whole scan can be compared with
// a literal list. The content is the scanner's own text, in which entities and CDATA marks still
// stand.
struct Entry {
    std::string tag;
    std::string content;
    std::string kind;  // "C" complete, "O" opening, "X" closing, "OC" opening merged with its closing
    // Compares all three members; comparing two vectors of entries with EXPECT_EQ needs it.
    bool operator==(const Entry&) const = default;
};

// gtest finds this operator by argument-dependent lookup, so it has to stay in the namespace of
// Entry. Without it a failed comparison would print the bytes of the structs instead of readable
// entries.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{" << e.tag << ", \"" << e.content << "\", " << e.kind << "}";
}

// One row of the table test: scanning text must deliver the entries in this order and then fail
// with error. The mark {file} in an error stands for the path of the scanned file, which is known
// at run time only.
struct ScanCase {
    const char* what;
    std::string text;
    std::vector<Entry> entries;
    std::string error;  // message of the read that fails after the entries, "" when none fails
};

// Base of the scanner tests. The scanner works on one open file and leaves each entry in the
// global QEXCOM, where the next read replaces it, so a test copies or checks an entry before it
// reads on.
class QexScanner : public QexTest {
protected:
    // INITIALISE_QEX comes after the base set-up and before any scan; if it fails, the fatal
    // assertion keeps the test body from running.
    void SetUp() override {
        QexTest::SetUp();
        INITIALISE_QEX();
        ASSERT_TRUE(QEXCOM.QEX_OK);
    }
    // Reads entries until a read fails or the end of the file; returns the entries.
    std::vector<Entry> scan(const std::string& text, std::string& failure) {
        // EXPECT_TRUE and not ASSERT_TRUE, because gtest's fatal assertions return without a value
        // and this function returns a vector. An empty file is also expected to open; its error
        // comes from the first read.
        EXPECT_TRUE(open_qex_file(write_file("scan.xml", text)));
        std::vector<Entry> out;
        failure.clear();
        // The inputs hold a few entries at most, so 100 reads are ample. The bound ends the loop
        // if the scanner stops moving forward; failure then stays empty, and a case that expects a
        // message does not pass.
        for (int guard = 0; guard < 100; ++guard) {
            read_next_entry_qex();
            // A failing read delivers no entry, so the loop ends before anything is recorded. The
            // end of the file arrives this way too, as an error and not as a separate result.
            if (!QEXCOM.QEX_OK) {
                failure = error();
                break;
            }
            // Flags are appended in the fixed order opening, closing, complete. An opening tag
            // merged with its closing tag thus reads OC: the opening and complete flags are set
            // and the closing flag is not.
            std::string kind;
            if (QEXCOM.qex_entry_opening) kind += "O";
            if (QEXCOM.qex_entry_closing) kind += "X";
            if (QEXCOM.qex_entry_complete) kind += "C";
            out.push_back({QEXCOM.qex_current_tag.str(), QEXCOM.qex_current_content, kind});
        }
        // Reached after a failed read as well as after the last pass, so the next scan can open
        // its own file.
        close_qex_file();
        return out;
    }
};

// None of the table's inputs holds the closing root tag, so a scan that takes its whole input ends
// with this message. In the table it therefore means that nothing was refused.
const std::string eof = "found end of file without </qex> tag appearing";
// Tail of the messages for a reference that is wrongly written, such as one without digits or
// without its semicolon.
const std::string malformed = "write &#N; with a decimal number N or &#xH; with a hexadecimal number H";
// Tail of the messages for a reference that is well written but whose number lies outside these
// ranges: 0, 55296 (a surrogate, U+D800) and 110000 in hexadecimal all end here.
const std::string no_character =
    "it stands for no character of XML text (tab, line feed, carriage return, U+0020 to U+D7FF, U+E000 to U+FFFD or "
    "U+10000 to U+10FFFF)";

TEST_F(QexScanner, EntriesOfSmallInputs) {
    // Lines of a content are stripped and joined by one blank, and empty lines are dropped: 1 2,
    // an empty line and 3 4 give 1 2 3 4. A comment is cut out with nothing in its place, so 1 and
    // 2 on its two sides become 12. The scanner reads ahead to see whether a closing tag or more
    // content follows, so a fault on a later line can refuse an entry whose first line is sound;
    // the list of entries is then empty.
    const std::vector<ScanCase> cases = {
        {"complete entry", "<name>Si</name>\n", {{"name", "Si", "C"}}, eof},
        {"multi-line content", "<x>\n1 2\n\n  3 4\n</x>\n", {{"x", "1 2 3 4", "OC"}}, eof},
        {"content after the opening tag and before the closing tag", "<x>1\n2\n3</x>\n", {{"x", "1 2 3", "OC"}}, eof},
        {"empty group merged from two lines", "<layers>\n</layers>\n", {{"layers", "", "OC"}}, eof},
        {"group followed by its child", "<layer>\n<layerthickness units=\"nm\">5</layerthickness>\n</layer>\n",
         {{"layer", "", "O"}, {"layerthickness", "5", "C"}, {"layer", "", "X"}}, eof},
        {"two closing tags", "</a>\n</b>\n", {{"a", "", "X"}, {"b", "", "X"}}, eof},
        {"mismatched closing tag", "<layers>\n</layer>\n", {},
         "closed a tag different from last open in entry containing </layer> at line 2 of file {file}, inside tag "
         "layers"},
        {"comment on its own lines", "<!-- one -->\n<!-- two\nlines\n-->\n<a>1</a>\n", {{"a", "1", "C"}}, eof},
        {"comment after a tag on its line", "<a>1</a> <!-- c -->\n<b>2</b>\n", {{"a", "1", "C"}, {"b", "2", "C"}}, eof},
        {"comment before a tag on its line", "<!-- c --><a>1</a>\n", {{"a", "1", "C"}}, eof},
        {"two comments inside a value", "<a>1<!-- c -->2 <!-- d --> 3</a>\n", {{"a", "12  3", "C"}}, eof},
        {"comment spanning lines between tags", "<a>1</a> <!-- c\nd --> <b>2</b>\n",
         {}, "different opening and closing tags in entry <a>1</a> <b>2</b> at line 2 of file {file}"},
        {"comment spanning lines before a tag", "<!-- c\nd --> <b>2</b>\n", {{"b", "2", "C"}}, eof},
        {"byte-order mark", "\xEF\xBB\xBF<a>1</a>\n", {{"a", "1", "C"}}, eof},
        {"prefixed tags of the format", "<qex:a x=\"1\">1</qex:a>\n<qex:b>\n</qex:b>\n", {{"a", "1", "C"}, {"b", "", "OC"}},
         eof},
        {"comment inside an entry's content", "<x>\n1\n<!-- c -->\n2\n</x>\n", {{"x", "1 2", "OC"}}, eof},
        {"unterminated comment", "<a>1</a>\n<!-- never\nclosed\n", {{"a", "1", "C"}},
         "beginning of comment found but no end of the comment, near entry <!-- never"},
        {"closed comment at the end of the file", "<a>\n</a>\n<!-- last -->\n", {{"a", "", "OC"}}, eof},
        {"xml declaration", "<?xml version=\"1.0\"?>\n", {{"?xml", "", "C"}}, eof},
        {"?xml inside text is a declaration", "<note>see ?xml</note>\n", {{"?xml", "", "C"}}, eof},
        {"empty-element tag", "<a/>\n<b>1</b>\n", {},
         "tag <a/> at line 1 of file {file} is written as an empty-element tag, which the format does not read: write "
         "<a></a>"},
        {"multi-line opening tag joined",
         "<qex\n  xmlns=\"u\"\n\tcode=\"v\">\n<sample>\n",
         {{"qex", "", "O"}, {"sample", "", "O"}}, eof},
        {"opening tag never closed by >", "<qex\na=\"1\"\n", {}, "only < without > present in entry <qex"},
        {"leading tabs and blanks", "\t \t<a>1</a>\n", {{"a", "1", "C"}}, eof},
        {"CR at line ends", "<a>\r\n1\r\n</a>\r\n", {{"a", "1", "OC"}}, eof},
        {"entities kept as written", "<a>&lt;b&gt;</a>\n", {{"a", "&lt;b&gt;", "C"}}, eof},
        // What a CDATA section holds is text: no tag, comment or reference in it counts.
        {"CDATA section kept as written", "<a>x<![CDATA[</a> <b> <!-- c --> &#xZZ; ?xml]]></a>\n",
         {{"a", "x<![CDATA[</a> <b> <!-- c --> &#xZZ; ?xml]]>", "C"}}, eof},
        {"CDATA section on a line of an entry", "<a>\n<![CDATA[1 < 2]]>\n</a>\n", {{"a", "<![CDATA[1 < 2]]>", "OC"}},
         eof},
        {"CDATA section after a comment", "<a><!-- <![CDATA[ -->1</a>\n", {{"a", "1", "C"}}, eof},
        {"CDATA section that does not end on its line", "<a><![CDATA[x\ny]]></a>\n", {},
         "CDATA section \"<![CDATA[x\" at line 1 of file {file} does not end on its line: write it whole on one line, "
         "<![CDATA[...]]>"},
        {"CDATA section where an entry begins", "<a>1</a>\n<![CDATA[x]]>\n", {{"a", "1", "C"}},
         "all entries must start with a tag or end of tag. Check:<![CDATA[x]]>"},
        {"CDATA section beside a group's tag", "<layers><![CDATA[x]]>\n<layer>\n", {},
         "text beside the opening tag <layers> at line 1 of file {file}, inside tag layers: \"<![CDATA[x]]>\"; only "
         "blanks and comments may stand beside a tag"},
        {"character references kept as written", "<a>&#8211;&#x2013;&#9;&#x10FFFF;</a>\n",
         {{"a", "&#8211;&#x2013;&#9;&#x10FFFF;", "C"}}, eof},
        // A reference that is malformed or stands for no character is refused naming its line.
        {"a malformed character reference", "<a>Au&#xZZ;Si</a>\n", {},
         "character reference \"&#xZZ;\" at line 1 of file {file}: " + malformed},
        {"a character reference without its ;", "<a>&#65 x</a>\n", {},
         "character reference \"&#65\" at line 1 of file {file}: " + malformed},
        {"a character reference with a capital X", "<a>&#X41;</a>\n", {},
         "character reference \"&#X41;\" at line 1 of file {file}: " + malformed},
        {"a character reference without digits", "<a>\n1 &#; 2\n</a>\n", {},
         "character reference \"&#;\" at line 2 of file {file}, inside tag a: " + malformed},
        {"a reference beyond U+10FFFF", "<a>\n&#x110000;\n</a>\n", {},
         "character reference \"&#x110000;\" at line 2 of file {file}, inside tag a: " + no_character},
        {"a reference of many digits", "<a>&#99999999999999999999;</a>\n", {},
         "character reference \"&#99999999999999999999;\" at line 1 of file {file}: " + no_character},
        {"a reference to a surrogate in an attribute", "<a u=\"&#55296;\">1</a>\n", {},
         "character reference \"&#55296;\" at line 1 of file {file}: " + no_character},
        {"a reference to NUL", "<a>&#0;</a>\n", {}, "character reference \"&#0;\" at line 1 of file {file}: " + no_character},
        {"a reference to U+FFFE", "<a>&#xFFFE;</a>\n", {},
         "character reference \"&#xFFFE;\" at line 1 of file {file}: " + no_character},
        {"text where an entry begins", "<a>1</a>\nloose\n", {{"a", "1", "C"}},
         "all entries must start with a tag or end of tag. Check:loose"},
        {"> without <", "<a>\n1>\n", {}, "only > without < present in entry 1> at line 2 of file {file}, inside tag a"},
        {"empty tag", "<>\n", {}, "> comes before < in entry <> at line 1 of file {file}"},
        {"two opening tags", "<a><b>\n", {}, "multiple opening tags in entry <a><b> at line 1 of file {file}"},
        {"closing with another tag", "</a><b>\n", {}, "multiple tags (at least one closing) in entry </a><b> at line 1 of file {file}"},
        {"different opening and closing", "<a>1</b>\n", {}, "different opening and closing tags in entry <a>1</b> at line 1 of file {file}"},
        {"empty file", "", {}, "file {file} is empty"},
        // Beside a tag stand blanks and comments only.
        {"text after a complete entry", "<a>1</a> 2\n", {},
         "text after the closing tag </a> at line 1 of file {file}: \"2\"; only blanks and comments may stand beside a tag"},
        {"text after a comment after a complete entry", "<a>1</a> <!-- c --> 2\n", {},
         "text after the closing tag </a> at line 1 of file {file}: \"2\"; only blanks and comments may stand beside a tag"},
        {"text after the closing tag of a content over lines", "<x>\n1\n</x> 2\n", {},
         "text after the closing tag </x> at line 3 of file {file}: \"2\"; only blanks and comments may stand beside a tag"},
        {"text after a closing tag", "<a>\n<b>1</b>\n</a> 2\n", {{"a", "", "O"}, {"b", "1", "C"}},
         "text after the closing tag </a> at line 3 of file {file}: \"2\"; only blanks and comments may stand beside a tag"},
        {"a line after a closing tag", "</a>\n2 3\n<b>1</b>\n", {},
         "text after the closing tag </a> at line 2 of file {file}: \"2 3\"; only blanks and comments may stand beside a tag"},
        {"text beside a group's opening tag", "<layers> x\n<layer>\n", {},
         "text beside the opening tag <layers> at line 1 of file {file}, inside tag layers: \"x\"; only blanks and "
         "comments may stand beside a tag"},
        {"a line beside a group's opening tag", "<layers>\n\nx y\n<layer>\n", {},
         "text beside the opening tag <layers> at line 3 of file {file}, inside tag layers: \"x y\"; only blanks and "
         "comments may stand beside a tag"},
        {"a data tag left open is delivered as opened", "<x>1 2\n<layer>\n", {{"x", "1 2", "O"}, {"layer", "", "O"}},
         eof},
        {"comments beside a group's tags", "<layers> <!-- l -->\n<layer>\n</layer> <!-- m -->\n",
         {{"layers", "", "O"}, {"layer", "", "OC"}}, eof},
        // No white space may follow "</"; blanks in front of the name of a closing tag on a
        // line of its own are read over.
        {"a tab after </ on a line of its own", "<a>\n</\ta>\n", {},
         "white space after \"</\" in the closing tag \"</\ta>\" at line 2 of file {file}, inside tag a: a closing "
         "tag is written </a>, without white space before the name"},
        {"a blank and a tab after </", "<a>\n</ \ta>\n", {},
         "white space after \"</\" in the closing tag \"</ \ta>\" at line 2 of file {file}, inside tag a: a "
         "closing tag is written </a>, without white space before the name"},
        {"a tab after </ of the first entry", "</\ta>\n", {},
         "white space after \"</\" in the closing tag \"</\ta>\" at line 1 of file {file}: a closing tag is "
         "written </a>, without white space before the name"},
        {"a tab after </ behind a content", "<energy>2</\tenergy>\n", {},
         "white space after \"</\" in the closing tag \"</\tenergy>\" at line 1 of file {file}: a closing tag is "
         "written </energy>, without white space before the name"},
        {"a blank after </ behind a content", "<energy>2</ energy>\n", {},
         "white space after \"</\" in the closing tag \"</ energy>\" at line 1 of file {file}: a closing tag is "
         "written </energy>, without white space before the name"},
        {"a tab after </ behind a content over lines", "<x>\n1\n2</\tx>\n", {},
         "white space after \"</\" in the closing tag \"</\tx>\" at line 3 of file {file}, inside tag x: a closing "
         "tag is written </x>, without white space before the name"},
        // Behind a value a blank after "</" is refused as on the opening tag's line.
        {"a blank after </ behind a value on the line after its tag", "<beamenergy units=\"keV\">\n2000</ beamenergy>\n",
         {},
         "white space after \"</\" in the closing tag \"</ beamenergy>\" at line 2 of file {file}, inside tag "
         "beamenergy: a closing tag is written </beamenergy>, without white space before the name"},
        {"a blank after </ behind the last values of a list", "<y>\n1 2 3\n13 14</ y>\n", {},
         "white space after \"</\" in the closing tag \"</ y>\" at line 3 of file {file}, inside tag y: a closing tag "
         "is written </y>, without white space before the name"},
        {"blanks after </ behind a value after a comment", "<y>\n1 <!-- c --> 2</  y>\n", {},
         "white space after \"</\" in the closing tag \"</  y>\" at line 2 of file {file}, inside tag y: a closing "
         "tag is written </y>, without white space before the name"},
        {"a blank after </ on a line of its own", "<a>\n</ a>\n", {{"a", "", "OC"}}, eof},
        {"a blank after </ on a line of its own after values", "<y>\n1 2\n</ y>\n", {{"y", "1 2", "OC"}}, eof},
        {"a blank after </ of a closing entry", "<a>\n<b>1</b>\n </ a>\n", {{"a", "", "O"}, {"b", "1", "C"}, {"a", "", "X"}},
         eof},
        {"CR-only line ends", "<a>1</a>\r<b>2</b>\r", {},
         "a carriage return inside a line at line 1 of file {file}: the file's lines end in CR only; write them with LF "
         "or CR LF line ends"},
    };
    // EXPECT is used throughout the loop, so one failing row does not hide the rows after it; what
    // names the row in the output.
    for (const ScanCase& c : cases) {
        std::string failure;
        const std::vector<Entry> got = scan(c.text, failure);
        // Entries are compared before the message: this shows how far the scan came, the message
        // shows why it stopped.
        EXPECT_EQ(got, c.entries) << c.what;
        // Works on a copy because the rows are const. The messages name the file at most once, so
        // one replacement of the six characters of the mark is enough; a message without the mark
        // is compared as it stands.
        std::string expected = c.error;
        if (const std::size_t p = expected.find("{file}"); p != std::string::npos)
            expected.replace(p, 6, (dir_ / "scan.xml").string());
        EXPECT_EQ(failure, expected) << c.what;
    }
}

// A message names the tag the faulty line stands in: the callers' stack describes the entry
// they were last given, and a line read ahead of an entry stands inside the tag the entry
// opened, or in the group around the tag it closed.
TEST_F(QexScanner, MessagesNameTheTagTheLineStandsIn) {
    // The stack in open is what the callers would hold when the last entry was given to them, so
    // it lags behind the line being read. After the closing tag of layer it still ends in layer,
    // yet the message must name layers. After the opening tag of sample it ends in qex, yet the
    // message must name sample.
    const struct {
        const char* what;
        std::vector<std::string> open;  // the callers' stack, the root first
        std::string text;
        std::string inside;  // the tag named, "" for none
    } cases[] = {
        {"the line after a group's opening tag", {"qex"}, "<sample>\n<description>\xFF</description>\n", "sample"},
        {"the line after the root's opening tag", {}, "<qex>\n<sample>\xFF\n", "qex"},
        {"the line after a closing tag", {"qex", "layers", "layer"}, "</layer>\n<layer>\xFF\n", "layers"},
        {"the line after the root's closing tag", {"qex"}, "</qex>\n\xFF\n", ""},
        {"the line after a complete entry", {"qex", "sample"}, "<d>1</d>\n<e>\xFF</e>\n", "sample"},
        {"a line of values", {"qex", "data"}, "<y>\n1 2\n3 \xFF\n</y>\n", "y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets the stack by hand, since scan reads entries without opening or closing tags on it.
        // Depth and tags are written anew in every pass, so nothing of the case before remains in
        // use. Position 1 is the root, hence k + 1.
        QEXCOM.qex_depth = static_cast<std::int32_t>(c.open.size());
        for (std::size_t k = 0; k < c.open.size(); ++k) qex_open_tag(static_cast<std::int32_t>(k + 1)) = c.open[k];
        std::string failure;
        // The returned entries are dropped on purpose; this test is about the message alone.
        scan(c.text, failure);
        const std::string line = std::to_string(1 + std::count(c.text.begin(), c.text.begin() + c.text.find('\xFF'), '\n'));
        // Once the root is closed no tag is open, and the message then ends after the file's name,
        // without the part that names a tag.
        EXPECT_EQ(failure, "binary or non-UTF-8 bytes at line " + line + " of file " + (dir_ / "scan.xml").string() +
                               (c.inside.empty() ? "" : ", inside tag " + c.inside));
    }
}

TEST_F(QexScanner, EntryTextJoinsTheLinesOfAnEntry) {
    // Two entries spread over lines: a list of values on four lines and an opening tag whose
    // attributes stand on lines of their own.
    ASSERT_TRUE(open_qex_file(write_file("t.xml", "<x>\n1 2\n3\n</x>\n<qex\n a=\"1\"\n b=\"2\">\n")));
    read_next_entry_qex();
    ASSERT_TRUE(QEXCOM.QEX_OK);
    // The entry's text keeps the tags around the content, whereas qex_current_content holds what
    // stands between them.
    EXPECT_EQ(QEXCOM.qex_entry_text, "<x> 1 2 3 </x>");
    read_next_entry_qex();
    // The indentation of the attribute lines is stripped before joining, so one blank and not two
    // stands before each attribute.
    EXPECT_EQ(QEXCOM.qex_entry_text, "<qex a=\"1\" b=\"2\">");
    // The attributes are taken from the joined text of the entry last read, so this call comes
    // after the read. It finds both attributes although neither stands on the line of the tag's
    // name.
    parse_entry_attributes_qex();
    ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    EXPECT_EQ(QEXCOM.qex_attribute_count, 2);
    close_qex_file();
}

TEST_F(QexScanner, AttributesOfATag) {
    ASSERT_TRUE(open_qex_file(write_file("a.xml",
        "<l1 units=\"nm\"  quantity = \"thickness \" uncertainty=\"\">5</l1>\n")));
    // Reading fills the tag and the text of the entry; the attribute table is filled by the
    // separate parse below.
    read_next_entry_qex();
    ASSERT_TRUE(QEXCOM.QEX_OK);
    parse_entry_attributes_qex();
    ASSERT_TRUE(QEXCOM.QEX_OK);
    // The third attribute counts although its value is empty. Counting goes by the attributes
    // written, not by those that hold something.
    ASSERT_EQ(QEXCOM.qex_attribute_count, 3);
    EXPECT_EQ(QEXCOM.qex_attribute_table[0].name.str(), "units");
    EXPECT_EQ(QEXCOM.qex_attribute_table[0].value, "nm");
    EXPECT_TRUE(qex_match(QEXCOM.qex_attribute_table[1].name.str(), "quantity"));
    // The value is written with a blank before its closing quote, and that blank is gone here.
    EXPECT_EQ(QEXCOM.qex_attribute_table[1].value, "thickness");
    // The lookup takes its argument from qex_attribute_name and leaves its result in
    // qex_attribute_value, so the name has to be set before the call.
    QEXCOM.qex_attribute_name = "quantity";
    get_qex_attribute();
    EXPECT_TRUE(QEXCOM.QEX_OK);
    EXPECT_EQ(QEXCOM.qex_attribute_value, "thickness");
    // A name the tag does not carry is an error and not an empty value, which keeps it apart from
    // an attribute written with nothing between its quotes.
    QEXCOM.qex_attribute_name = "code";
    get_qex_attribute();
    EXPECT_FALSE(QEXCOM.QEX_OK);
    EXPECT_EQ(error(), "qex_attribute code not found in tag l1");
    close_qex_file();
}

// Tabs are white space wherever blanks are: after a tag, between the name and the attributes,
// between attributes, around "=", before the ">" of a closing tag and around a content. Each
// case gives what its blank-only form gives.
TEST_F(QexScanner, TabsAreBlanksBesideAndInsideTags) {
    // Two spellings of the same input, one with tabs and one with blanks. The second serves as the
    // expected result, so no entries have to be written out here.
    const struct {
        const char* what;
        std::string with_tabs;
        std::string with_blanks;
    } cases[] = {
        {"tab after a closing tag", "<a>\n<beamenergy units=\"keV\">2</beamenergy>\t\n</a>\n",
         "<a>\n<beamenergy units=\"keV\">2</beamenergy> \n</a>\n"},
        {"tab after a group's opening tag", "<beam>\t\n<b>1</b>\n</beam>\n", "<beam> \n<b>1</b>\n</beam>\n"},
        {"tabs between the attributes",
         "<resolutionparameter\tunits=\"keV\"\tmode=\"FWHM\">15</resolutionparameter>\n",
         "<resolutionparameter units=\"keV\" mode=\"FWHM\">15</resolutionparameter>\n"},
        {"tabs around =", "<l1 units\t=\t\"nm\" \tquantity=\"t\"\t>5</l1>\n", "<l1 units = \"nm\"  quantity=\"t\" >5</l1>\n"},
        {"tabs before the > of a closing tag", "<a>1</a\t>\n<b>\n</b\t>\n", "<a>1</a >\n<b>\n</b >\n"},
        {"tabs around a content", "<a>\t1\t</a>\n<x>\t\n\t1 2\t\n</x>\n", "<a> 1 </a>\n<x> \n 1 2 \n</x>\n"},
        {"tab and blank mixed after a tag", "<a>1</a> \t \n", "<a>1</a>\n"},
    };
    // Copies the attribute table into a list of name and value pairs. A copy is needed because the
    // next parse overwrites the table in QEXCOM. Names are trimmed so that padding makes no
    // difference; the table is indexed from 0.
    auto attributes = [] {
        std::vector<std::pair<std::string, std::string>> v;
        for (std::int32_t k = 0; k < QEXCOM.qex_attribute_count; ++k)
            v.emplace_back(std::string(trim(QEXCOM.qex_attribute_table[std::size_t(k)].name.str())),
                           QEXCOM.qex_attribute_table[std::size_t(k)].value);
        return v;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both scans use the same file name, so messages that name the file can be compared as
        // they are.
        std::string tab_failure, blank_failure;
        const std::vector<Entry> with_tabs = scan(c.with_tabs, tab_failure);
        const std::vector<Entry> with_blanks = scan(c.with_blanks, blank_failure);
        // Two scans that both failed at once would compare equal; this makes sure that entries
        // were delivered at all.
        EXPECT_FALSE(with_tabs.empty());
        EXPECT_EQ(with_tabs, with_blanks);
        EXPECT_EQ(tab_failure, blank_failure);
        // The attributes of the first entry.
        ASSERT_TRUE(open_qex_file(write_file("tabs.xml", c.with_tabs)));
        // The attributes are compared for the first entry of the file. Where that entry is a bare
        // group tag, as in the first two cases, both lists are empty.
        read_next_entry_qex();
        ASSERT_TRUE(QEXCOM.QEX_OK) << error();
        parse_entry_attributes_qex();
        ASSERT_TRUE(QEXCOM.QEX_OK) << error();
        // Taken before the file with blanks is parsed, which replaces the table.
        const auto tab_attributes = attributes();
        close_qex_file();
        ASSERT_TRUE(open_qex_file(write_file("tabs.xml", c.with_blanks)));
        read_next_entry_qex();
        parse_entry_attributes_qex();
        ASSERT_TRUE(QEXCOM.QEX_OK) << error();
        EXPECT_EQ(tab_attributes, attributes());
        close_qex_file();
    }
}

// A value not in double quotes is refused, never taken from the next attribute.
TEST_F(QexScanner, AttributeValuesStandInDoubleQuotes) {
    // In the first row a search for the next double quote would pass over the quoted x and give
    // nm, the value of units, to mode. The messages name the attribute at fault and show how to
    // write it.
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"<l1 mode='x' units=\"nm\">5</l1>",
         "tag l1 attribute mode has its value in single quotes, which the format does not read: write mode=\"...\""},
        {"<l1 mode=x units=\"nm\">5</l1>", "tag l1 attribute mode has no value in double quotes: write mode=\"...\""},
        {"<l1 units=>5</l1>", "tag l1 attribute units has no value in double quotes: write units=\"...\""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(open_qex_file(write_file("q.xml", std::string(c.line) + "\n")));
        read_next_entry_qex();
        // The scanner delivers such a tag without an error: the form of the values is checked by
        // the parse that follows, not by the read.
        ASSERT_TRUE(QEXCOM.QEX_OK) << c.line;
        parse_entry_attributes_qex();
        EXPECT_FALSE(QEXCOM.QEX_OK) << c.line;
        EXPECT_EQ(error(), std::string(c.error) + " at line 1 of file " + (dir_ / "q.xml").string()) << c.line;
        close_qex_file();
    }
}

TEST_F(QexScanner, NinthAttributeIsRefused) {
    std::string tag = "<sample";
    // Builds a1 to a9, with the values 1 to 9, on a single tag: one attribute more than a tag may
    // have.
    for (int k = 1; k <= 9; ++k) tag += " a" + std::to_string(k) + "=\"" + std::to_string(k) + "\"";
    ASSERT_TRUE(open_qex_file(write_file("n.xml", "\n" + tag + ">\n</sample>\n")));
    read_next_entry_qex();
    ASSERT_TRUE(QEXCOM.QEX_OK);
    parse_entry_attributes_qex();
    EXPECT_FALSE(QEXCOM.QEX_OK);
    // The eight attributes before the refused one stay counted in the table.
    EXPECT_EQ(QEXCOM.qex_attribute_count, 8);
    EXPECT_NE(error().find("tag sample has more than 8 attributes at line 2 of file "), std::string::npos) << error();
    close_qex_file();
}

// These cases set the tag and the entry's text in QEXCOM directly, without a file, because they
// need states in which the two do not agree.
TEST_F(QexScanner, AttributeRefusals) {
    // An empty tag is refused first: with no name there is nothing to look for in the text.
    QEXCOM.qex_current_tag = "";
    QEXCOM.qex_entry_text = "<a b=\"1\">";
    parse_entry_attributes_qex();
    EXPECT_EQ(error(), "can not get atributes because no tag was supplied, in entry <a b=\"1\">");
    // The text still opens with the tag a, so a search for c finds nothing.
    QEXCOM.qex_current_tag = "c";
    parse_entry_attributes_qex();
    EXPECT_EQ(error(), "tag c not found in entry <a b=\"1\">");
    // The tag now agrees with the text, but the text has lost its closing bracket, so the end of
    // the attributes cannot be found.
    QEXCOM.qex_current_tag = "a";
    QEXCOM.qex_entry_text = "<a b=\"1\"";
    parse_entry_attributes_qex();
    EXPECT_EQ(error(), "no closing symbol > found in entry <a b=\"1\"");
}

TEST_F(QexScanner, TagLookupResolvesAmbiguousNamesByTheOpenParent) {
    // Gives the place in the tag table of the n-th tag with this name, or 0 if there are fewer.
    // The count in n goes down on a match of the name only, since the right side of && is not
    // evaluated otherwise: with n = 3 two matches are passed over and the third is returned.
    auto nth = [](int n) {
        for (std::int32_t i = 1; i <= QEXCOM.qex_ntags; ++i)
            if (qex_tag(i).qex_tag_name == "beamangularspread" && --n == 0) return i;
        return 0;
    };
    // With no tag open there is no parent to choose by, and the first tag of that name is taken.
    QEXCOM.qex_depth = 0;
    EXPECT_EQ(find_tag_qex("beamangularspread"), nth(1));
    // At depth 2 the parent is the tag at position 2 of the stack, so setting that one is enough;
    // position 1 plays no part in these lookups.
    QEXCOM.qex_depth = 2;
    qex_open_tag(2) = "energyspreadoverride";
    // The override group selects the third tag of the name. Blanks around the name are ignored in
    // the lookup.
    EXPECT_EQ(find_tag_qex(" beamangularspread "), nth(3));
    qex_open_tag(2) = "energyspreaddefault";
    // The same name under another parent leads to another place in the table, here the second.
    EXPECT_EQ(find_tag_qex("beamangularspread"), nth(2));
    // A parent that is open but has no such child gives 0, not the first tag as with an empty
    // stack.
    qex_open_tag(2) = "detector";
    EXPECT_EQ(find_tag_qex("beamangularspread"), 0);
    // The lambda returns the place less one, or -1 if the tag is missing, so adding 1 gives the
    // place or 0. The stack still has detector on top: this name is found without regard to the
    // parent.
    EXPECT_EQ(find_tag_qex("beamZ"), 1 + [] {
        for (std::int32_t i = 1; i <= QEXCOM.qex_ntags; ++i)
            if (qex_tag(i).qex_tag_name == "beamZ") return i - 1;
        return -1;
    }());
    EXPECT_EQ(find_tag_qex("beamz"), 0);  // case counts
    // Places in the table start at 1, so 0 is free to mean that no tag was found, for an empty
    // name as for an unknown one.
    EXPECT_EQ(find_tag_qex(""), 0);
    EXPECT_EQ(find_tag_qex("!DOCTYPE"), 0);
}

}  // namespace
}  // namespace vyk::testing
