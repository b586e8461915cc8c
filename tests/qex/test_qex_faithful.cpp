// A QEX file gives the program, or a caller of the library, exactly the values it holds, or it
// is refused naming the tag, the line and the value: one table of cases, each a small change of
// the film example (or a small file), with the outcome it must have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qex/qex_state.hpp"
#include "qex/reader.hpp"
#include "qex/release.hpp"
#include "qex/units_table.hpp"
#include "qex/validator.hpp"
#include "qex/vykqex.h"
#include "qex/writer.hpp"
#include "qex_convert_support.hpp"
#include "qex_test_support.hpp"
#include "support/scratch_folder.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
// The helpers of the converter tests, the scratch folder and the program's runs.
using namespace vyk::testing;

// Root of the example that most cases are cut from. The expected line numbers and texts further
// down are tied to this fixture: a line added to film.xml shifts the numbers written out in
// MessagesNameWhatIsWrong, while those found with line_of or first_line_of follow by themselves.
const fs::path film = fs::path(VYK_FIXTURES) / "qex" / "film";

// Reads the fixture afresh at each call, so a caller edits a string of its own and the file on
// disk stays as it is.
std::string film_text() { return slurp(film / "film.xml"); }
std::string roundtrip_text() { return slurp(fs::path(VYK_FIXTURES) / "qex" / "roundtrip.xml"); }

// n en dashes (U+2013, three bytes each in UTF-8).
std::string en_dashes(int n) {
    // Used to hit byte limits in the middle of a character: 7 dashes are 21 bytes against a limit
    // of 20, 34 are 102 against a limit of 100. A count of characters instead of bytes would let
    // both through.
    std::string t;
    for (int k = 0; k < n; ++k) t += "\xE2\x80\x93";
    return t;
}

// The film example with its geometry replaced.
std::string with_geometry(const std::string& type, const std::string& alpha, const std::string& theta,
                          const std::string& beta) {
    // The new group is opened here but not closed: the splice below keeps the fixture's own
    // </geometry>, so a closing tag added to this string would stand there twice.
    std::string g = "<geometry>\n<geometrytype>" + type + "</geometrytype>\n<incidenceangle units=\"degree\">" + alpha +
                    "</incidenceangle>\n<scatteringangle units=\"degree\">" + theta + "</scatteringangle>\n";
    // An empty beta leaves the tag out altogether. That is another input than an exitangle tag
    // without a number, which the case empty_exit_angle tries and which is refused.
    if (!beta.empty()) g += "<exitangle units=\"degree\">" + beta + "</exitangle>\n";
    const std::string text = film_text();
    // The piece from a up to b is dropped, that is the old opening tag and the old angles. Should
    // the fixture lose its closing tag, b would be npos and substr(b) would throw
    // std::out_of_range instead of giving a damaged text.
    const std::size_t a = text.find("<geometry>"), b = text.find("</geometry>");
    return text.substr(0, a) + g + text.substr(b);
}

// The film example's x list replaced by first, first + 1, ...
std::string with_x_from(int first) {
    std::string x;
    // As many values as the film spectrum has channels, 256, so that the values and not the length
    // of the list decide the outcome. The blank goes before each value but the first: first = 1
    // gives "1 2 3 ... 256" with no blank at either end.
    for (int c = 0; c < 256; ++c) x += (c ? " " : "") + std::to_string(first + c);
    const std::string text = film_text();
    // The 3 is the length of "<x>", so the opening tag stays in the part before the cut and the
    // closing tag in the part after it.
    const std::size_t a = text.find("<x>") + 3, b = text.find("</x>");
    return text.substr(0, a) + x + text.substr(b);
}

// Takes out just the characters it is given. To remove a whole line the caller passes its tabs and
// its line feed too, as the </layers> cases do; without them a blank line stays and the lines
// below keep their numbers, as with the solid angle and the fluence.
std::string without(const std::string& text, const std::string& line) { return replaced(text, line, ""); }

// How a case is tried.
enum class Route {
    convert,    // QEX2VYK on the file
    read,       // READ_FILE_QEX of sample 1
    count,      // GET_NSAMPLES_QEX
    roundtrip,  // READ_FILE_QEX, WRITE_FILE_QEX, then QEX2VYK on the written file
};

// One row of the table. An empty refusal list means that the case must succeed, and check is then
// called; with a list that is not empty, check is not called, so refusal rows pass nullptr. The
// members are filled in the order they are declared in, and prepare and says have defaults, so
// that a row may end after check. A row that needs says has to give prepare as well.
struct Case {
    const char* name;
    Route route;
    // A function and not a string, so that the text is built when its case runs. The test calls it
    // once and keeps the result, because the file on disk and the line of the needle must come
    // from the same text.
    std::function<std::string()> text;
    // Refusals: the pieces the message holds (tag, value) and the text whose last occurrence
    // stands on the line the message names ("" when the message names a group's place).
    std::vector<std::string> refusal;
    // The expected line number is worked out from this piece of the changed text and not written
    // into the row. It has to be long enough to be found last on the right line:
    // "<resolutionparameter " with its blank, for one, does not match the wrapper tag
    // <resolutionparameters>.
    std::string needle;
    // Success: checks of the outcome (the converted files in dir, or the library's tree).
    std::function<void(const fs::path& dir)> check;
    // Files put in the folder before the run (nullptr: none).
    std::function<void(const fs::path& dir)> prepare = nullptr;
    // Success: pieces the converter's screen holds.
    std::vector<std::string> says = {};
};

// Every file of a folder (the folders among them as "<folder>") with its text.
std::map<std::string, std::string> folder_state(const fs::path& dir) {
    // The iterator gives the entries in no specified order. The map sorts them by relative path,
    // so two states of a folder can be compared with == whatever order they were listed in, and a
    // file that was added, removed or changed makes them differ.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        files[fs::relative(e.path(), dir).string()] = e.is_directory() ? "<folder>" : slurp(e.path());
    return files;
}

// The film example with every tag of the format written with the prefix the library's writer
// declares for the format, and the declaration.
std::string all_prefixed(const std::string& text) {
    std::string out;
    // Walks the text byte by byte and puts the prefix behind each "<" that starts a tag: "<beam>"
    // becomes "<qex:beam>" and "</beam>" becomes "</qex:beam>". The lists of numbers between the
    // tags are copied as they are.
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // The XML declaration and comments begin with "<?" and "<!" and get no prefix. The length
        // is tested before text[i + 1] is looked at, so a "<" at the very end is just copied.
        if (text[i] != '<' || i + 1 >= text.size() || text[i + 1] == '?' || text[i + 1] == '!') continue;
        if (text[i + 1] == '/') {
            // The slash belongs before the prefix. It is copied here and stepped over with ++i;
            // otherwise the next turn of the loop would copy it a second time, behind the prefix.
            out += '/';
            ++i;
        }
        out += "qex:";
    }
    // The root tag already has its prefix at this point, so it is searched for in that form. The
    // blank at the end of the pattern picks the opening tag, which has attributes, and not the
    // closing one. Without this declaration the prefix would be bound to no namespace.
    return replaced(out, "<qex:qex ", "<qex:qex xmlns:qex=\"urn:qex:v1\" ");
}

// The film example with one line replaced by another.
std::string film_with(const std::string& what, const std::string& with) { return replaced(film_text(), what, with); }

// The film example with a notes group inside the sample's notes.
std::string notes_in_notes() {
    // The inner group is the one at fault: notes may stand in the sample, but the tree keeps none
    // for a notes group. The function itself is the text of two rows, one for the library and one
    // for the converter, so both see the same file.
    return film_with("<description>", "<notes>\n<notes>\n<note>inner</note>\n</notes>\n<note>outer</note>\n</notes>\n<description>");
}


// These strings are searched for in the fixture, so they have to equal its text to the character.
// Their values come back in the expected results: offset 0 keV, detector 15 keV and beam spread 10
// keV, both as FWHM, and 2 MeV, which the converter writes as 2000.
const std::string offset_line = "<calibrationparameter units=\"keV\">0</calibrationparameter>";
const std::string resolution_line = "<resolutionparameter units=\"keV\" mode=\"FWHM\">15</resolutionparameter>";
const std::string spread_line = "<beamenergyspread units=\"keV\" mode=\"FWHM\">10</beamenergyspread>";
const std::string particle_line = "<beamparticle>4He</beamparticle>";
const std::string energy_line = "<beamenergy units=\"MeV\">2</beamenergy>";

// The numbers of a line of a written file.
std::vector<double> numbers_of(const std::string& line) {
    // Reads numbers from the front until something is no number or the line ends: "3000 0" gives
    // {3000, 0}, and a line that starts with a word gives an empty list. Words behind the numbers
    // are passed over without an error, so callers compare the whole list to notice a missing or
    // an extra number.
    std::vector<double> v;
    std::size_t p = 0;
    while (p < line.size()) {
        char* end = nullptr;
        const double x = std::strtod(line.c_str() + p, &end);
        // strtod leaves end at its starting point when it converts nothing, as on trailing blanks.
        // Without this break p would not move and the loop would run for ever.
        if (end == line.c_str() + p) break;
        v.push_back(x);
        p = static_cast<std::size_t>(end - line.c_str());
    }
    return v;
}

// The numbers of line k of the converted geometry file.
std::vector<double> geo_numbers(const fs::path& d, std::size_t k, const char* name = "films1g1.geo") {
    // k counts from 0. The rows of the table rely on these places in a .geo file: 3 the ion names,
    // 4 the energy in keV, 5 the resolution, 6 the geometry letter, 7 the angles, 9 the gain and
    // the offset. at() throws for a file that is too short, where [] would read past the end.
    return numbers_of(testing::lines_of(d / name).at(k));
}

std::vector<std::string> geo_of(const fs::path& dir) { return testing::lines_of(dir / "films1g1.geo"); }

// The geometry lines of the converted film: the type letter and the angles.
void expect_geometry(const fs::path& dir, const std::string& letter, const std::vector<double>& angles) {
    const std::vector<std::string> geo = geo_of(dir);
    // Fatal, because the lines below index geo[6] and geo[7] without a check. In a helper an
    // ASSERT leaves just the helper, so the loop over the cases goes on.
    ASSERT_EQ(geo.size(), 10u);
    EXPECT_EQ(geo[6], letter);
    const std::vector<double> got = numbers_of(geo[7]);
    // The lengths are compared before the values, which keeps got[k] inside the list. It also
    // shows that nothing more is written: an IBM or Cornell line must hold two angles, and an exit
    // angle added as a third would be noticed here.
    ASSERT_EQ(got.size(), angles.size()) << geo[7];
    for (std::size_t k = 0; k < angles.size(); ++k) EXPECT_NEAR(got[k], angles[k], 1e-5) << geo[7];
}

// The Cornell exit angle, from the geometry itself: the detector direction at theta from the
// beam, in the vertical plane, and the sample tilted by alpha about the horizontal axis.
double cornell_exit(double alpha, double theta) {
    // For alpha 10 and theta 165 the product of the cosines is -0.96593 * 0.98481 = -0.95125,
    // whose arc cosine is about 162.04 degrees, and the exit angle is about 17.96 degrees. With
    // alpha 0 the result is 180 - theta.
    const double r = M_PI / 180.0;
    return 180.0 - std::acos(std::cos(theta * r) * std::cos(alpha * r)) / r;
}

// At namespace scope because the lambda of cornell_exit_follows captures nothing and runs after
// cases() has returned. A local buffer of cases() would be gone by then.
char cornell_text[32];

// The line (from 1) on which the first occurrence of needle begins.
long first_line_of(const std::string& text, const std::string& needle) {
    // A position p is turned into a line number by counting the line feeds before it and adding 1:
    // a needle on the first line has none before it and gives 1.
    const std::size_t p = text.find(needle);
    EXPECT_NE(p, std::string::npos) << needle;
    // 0 stands for a needle that is not there, since lines count from 1. The test on npos also
    // keeps begin() + p inside the text.
    return p == std::string::npos ? 0 : 1 + static_cast<long>(std::count(text.begin(), text.begin() + p, '\n'));
}

// The film example with every ion named name (the beam, the resolution and the calibration).
std::string with_ion(const std::string& name) {
    // Each pattern ends with the "<" of the closing tag, so it matches a tag whose whole text is
    // 4He. The three replacements follow one another, each working on the result of the one
    // before.
    std::string t = replaced(film_text(), "<beamparticle>4He<", "<beamparticle>" + name + "<");
    t = replaced(t, "<resolutionion>4He<", "<resolutionion>" + name + "<");
    return replaced(t, "<calibrationion>4He<", "<calibrationion>" + name + "<");
}

// The film example's first layer with its element list replaced by elements.
std::string with_first_layer_elements(const std::string& elements) {
    const std::string t = film_text();
    // The six tabs in front belong to the pattern, so the cut starts at the beginning of the line.
    // The 17 is the length of "</layerelements>" with its line feed, 16 + 1, so it also ends at a
    // line's end. With an empty replacement no blank line is left and the layer simply has no
    // element list.
    const std::size_t a = t.find("\t\t\t\t\t\t<layerelements>"), b = t.find("</layerelements>\n") + 17;
    return t.substr(0, a) + elements + t.substr(b);
}

// The name alone also stands in the sample's list of elements. Together with the concentration on
// the next line it picks the entry in a layer. The string ends with the "<" of the closing tag, so
// that ">1<" inside it can be exchanged for another value.
const std::string au_concentration = "<name>Au</name>\n\t\t\t\t\t\t\t\t<concentration units=\"fraction\">1<";
// Worked out from the fixture once, when the program starts. It stays true for the rows that use
// it because they change text below the first <layer> tag, and so do not move that tag to another
// line.
const std::string layer_1_line = [] {
    const std::string t = testing::slurp(fs::path(VYK_FIXTURES) / "qex" / "film" / "film.xml");
    return "layer 1 of the layered structure at line " + std::to_string(first_line_of(t, "<layer>"));
}();

std::string wrapped(const std::string& body, const std::string& root_extra = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qex xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns=\"urn:qex:v1\" xsi:schemaLocation=\"urn:qex:v1 qexv1.xsd\"" +
           root_extra + ">\n" + body + "</qex>\n";
}

// Builds the whole table, while the texts of the rows are made later, one at a time. A row that
// depends on a local of this function therefore has to copy it.
std::vector<Case> cases() {
    // Read once and captured by copy, with [=], in the rows that use it. Those lambdas run after
    // this function has returned, so a capture by reference would point at a string that no longer
    // exists.
    const std::string film_xml = film_text();
    const std::string spectrum_end = "\t\t\t</spectrum>\n";
    // Gives "17.9639" for these angles, rounded to four decimals, so the row also shows that an
    // exit angle rounded like this still counts as following from the geometry. The buffer is
    // filled before the table is handed out, and so before any row reads it.
    std::snprintf(cornell_text, sizeof cornell_text, "%.4f", cornell_exit(10.0, 165.0));
    // The expected IBM angles are 180 - theta + alpha: 180 - 170 + 7 = 17, 180 - 165 + 10 = 25,
    // and 15 for an untilted sample at 165. The refused angles 3 and 5 are what the other sign of
    // alpha would give, 180 - 170 - 7 and 180 - 165 - 10.
    return {
        // The exit angle: the program's rule decides for the converter too.
        {"ibm_tilted_exit_follows", Route::convert, [] { return with_geometry("IBM", "7", "170", "17"); }, {}, "",
         [](const fs::path& d) { expect_geometry(d, "I", {7, 170}); }},
        {"ibm_tilted_exit_does_not_follow", Route::convert, [] { return with_geometry("IBM", "7", "170", "3"); },
         {"tag exitangle", "exit angle 3 degree", "which gives 17 degree"}, "<exitangle", nullptr},
        {"ibm_10_165_exit_follows", Route::convert, [] { return with_geometry("IBM", "10", "165", "25"); }, {}, "",
         [](const fs::path& d) { expect_geometry(d, "I", {10, 165}); }},
        {"ibm_10_165_exit_does_not_follow", Route::convert, [] { return with_geometry("IBM", "10", "165", "5"); },
         {"tag exitangle", "exit angle 5 degree", "which gives 25 degree"}, "<exitangle", nullptr},
        {"ibm_exit_zero_given", Route::convert, [] { return with_geometry("IBM", "0", "165", "0"); },
         {"tag exitangle", "exit angle 0 degree", "which gives 15 degree"}, "<exitangle", nullptr},
        {"cornell_exit_follows", Route::convert, [] { return with_geometry("Cornell", "10", "165", cornell_text); },
         {}, "", [](const fs::path& d) { expect_geometry(d, "C", {10, 165}); }},
        // x: the channels of the counts.
        {"x_channels_1_up", Route::convert, [] { return with_x_from(1); }, {}, "",
         [](const fs::path& d) {
             const std::vector<std::string> dat = testing::lines_of(d / "films1g1.dat");
             // Fatal, so that dat[99] below is inside the list. Each line of a .dat file holds a
             // channel and its count; the list counts from 0, so dat[99] is channel 100.
             ASSERT_EQ(dat.size(), 256u);
             // The extra parentheses around the vector are needed: the preprocessor splits macro
             // arguments at commas, and braces do not protect them.
             EXPECT_EQ(numbers_of(dat[99]), (std::vector<double>{100, 1}));
         }},
        {"x_from_100", Route::convert, [] { return with_x_from(100); }, {"tag x", "x value 1 is 100, not channel 1"},
         "<x>", nullptr},
        {"x_from_0", Route::convert, [] { return with_x_from(0); }, {"tag x", "x value 1 is 0, not channel 1"}, "<x>",
         nullptr},
        {"x_all_zero", Route::convert,
         [] {
             // One 0 and then 255 more, the full 256 values, so the length of the list is right
             // and its first value is what is refused. A list of zeros is not taken as if no x
             // were given, which the next row shows to be accepted.
             std::string zeros = "0";
             for (int c = 1; c < 256; ++c) zeros += " 0";
             const std::string t = film_text();
             const std::size_t a = t.find("<x>") + 3, b = t.find("</x>");
             return t.substr(0, a) + zeros + t.substr(b);
         },
         {"tag x", "x value 1 is 0, not channel 1"}, "<x>", nullptr},
        {"x_absent", Route::convert,
         [] {
             const std::string t = film_text();
             // The 5 covers "</x>" and the line feed behind it, so the tag goes together with the
             // end of its line.
             const std::size_t a = t.find("<x>"), b = t.find("</x>") + 5;
             return t.substr(0, a) + t.substr(b);
         },
         {}, "",
         [](const fs::path& d) {
             // Without an x list the counts are numbered from 1. The last line, index 255, has to
             // be channel 256, which would show a numbering that starts at 0.
             EXPECT_EQ(numbers_of(testing::lines_of(d / "films1g1.dat").at(255)), (std::vector<double>{256, 1}));
         }},
        {"x_gap", Route::convert, [] { return replaced(with_x_from(1), " 7 8 ", " 7 9 "); },
         {"tag x", "x value 8 is 9, not channel 8"}, "<x>", nullptr},
        // One number a tag, a list whole.
        {"energy_comma", Route::convert, [=] { return replaced(film_xml, "\"MeV\">2<", "\"MeV\">3,5<"); },
         {"tag beamenergy", "3,5", "is not one number"}, "<beamenergy units", nullptr},
        {"energy_with_unit", Route::convert, [=] { return replaced(film_xml, "\"MeV\">2<", "\"MeV\">3 MeV<"); },
         {"tag beamenergy", "3 MeV", "is not one number"}, "<beamenergy units", nullptr},
        {"energy_d_exponent", Route::convert, [=] { return replaced(film_xml, "\"MeV\">2<", "\"MeV\">3d0<"); }, {},
         "", [](const fs::path& d) { EXPECT_EQ(numbers_of(geo_of(d).at(4)), (std::vector<double>{3000, 0})); }},
        {"nlayers_with_text", Route::convert, [=] { return replaced(film_xml, "<nlayers>2<", "<nlayers>2 layers<"); },
         {"tag nlayers", "2 layers", "is not one integer"}, "<nlayers>", nullptr},
        {"counts_joined_by_comma", Route::convert, [=] { return replaced(film_xml, "<y>1 1 1 ", "<y>1 1,5 1 "); },
         {"tag y", "is not a list of numbers"}, "<y>", nullptr},
        {"dataitem_three_numbers", Route::read,
         [] {
             // The data group is complex with dimensions 1 by 1, and both items are well placed,
             // so what is left to refuse is the first item's text. Reading just its first number
             // would take the 1 and lose 2 and 3 without a word.
             return wrapped(
                 "<sample>\n<spectra>\n<spectrum>\n<data>\n<datamode>complex</datamode>\n<complexdata>\n"
                 "<datadimensions>\n<datadimensionx>1</datadimensionx>\n<datadimensiony>1</datadimensiony>\n"
                 "</datadimensions>\n<dataentries>\n<dataentry>\n<dataitem>1 2 3</dataitem>\n<dataitem>4</dataitem>\n"
                 "</dataentry>\n</dataentries>\n</complexdata>\n</data>\n</spectrum>\n</spectra>\n</sample>\n");
         },
         {"tag dataitem", "1 2 3", "is not one number"}, "<dataitem>1 2 3", nullptr},
        // A file written by the library converts as the file it came from.
        {"written_file_converts", Route::roundtrip, [=] { return film_xml; }, {}, "",
         [](const fs::path& d) {
             // The file converted here was written by WRITE_FILE_QEX. The test removes the first
             // film.xml before the write, so these values went through the library's tree and its
             // writer: 2 MeV still arrives as 2000 keV.
             const std::vector<std::string> geo = geo_of(d);
             ASSERT_EQ(geo.size(), 10u);
             EXPECT_EQ(geo[6], "I");
             EXPECT_EQ(numbers_of(geo[4]), (std::vector<double>{2000, 0}));
             EXPECT_EQ(testing::lines_of(d / "films1g1.dat").size(), 256u);
         }},
        // One sample count.
        {"sample_with_attribute", Route::count, [=] { return replaced(film_xml, "<sample>", "<sample id=\"A1\">"); },
         {}, "", [](const fs::path&) { EXPECT_EQ(QEXCOM.QEX_NSAMPLES, 1); }},
        {"sample_in_comment", Route::count,
         [=] { return replaced(film_xml, "<sample>\n", "<sample>\n<!-- a <sample> of gold -->\n"); }, {}, "",
         [](const fs::path&) { EXPECT_EQ(QEXCOM.QEX_NSAMPLES, 1); }},
        {"sample_with_attribute_converts", Route::convert,
         [=] { return replaced(film_xml, "<sample>", "<sample id=\"A1\">"); }, {}, "",
         [](const fs::path& d) { EXPECT_TRUE(fs::exists(d / "films1g1.geo")); }},
        // A tree the validator refuses is not read.
        {"sample_inside_layer", Route::read,
         [=] { return replaced(film_xml, "<layerelements>", "<sample>\n</sample>\n<layerelements>"); },
         {"tag layer cannot have as child tag sample"}, "<sample>\n</sample>", nullptr},
        {"empty_spectra_inside_layer", Route::convert,
         [=] { return replaced(film_xml, "<layerelements>", "<spectra></spectra>\n<layerelements>"); },
         {"tag layer cannot have as child tag spectra"}, "<spectra></spectra>", nullptr},
        {"empty_layer_inside_beam_two_lines", Route::read,
         [=] { return replaced(film_xml, "<beamparticle>", "<layer>\n</layer>\n<beamparticle>"); },
         {"tag beam cannot have as child tag layer"}, "<layer>\n</layer>", nullptr},
        {"unbalanced", Route::read, [=] { return without(film_xml, "\t\t\t\t</layers>\n"); },
         {"group tag layeredstructure closed but tag layers was open"}, "</layeredstructure>", nullptr},
        // Texts whole up to their length, and refused beyond it.
        {"description_100", Route::read,
         [=] { return replaced(film_xml, "Au film on Si", std::string(100, 'd')); }, {}, "",
         [](const fs::path&) { EXPECT_EQ(QEXCOM.SAMPLE.description.str(), std::string(100, 'd')); }},
        {"description_101", Route::read,
         [=] { return replaced(film_xml, "Au film on Si", std::string(101, 'd')); },
         {"tag description", "a text of 101 bytes, longer than the 100 bytes"}, "<description>", nullptr},
        {"user_101", Route::read,
         [=] {
             // The group and its tags are put in together, because a user tag outside a users
             // group would be refused for its place and the length would not come into play.
             return replaced(film_xml, "<description>",
                             "<users>\n<user>" + std::string(101, 'u') + "</user>\n</users>\n<description>");
         },
         {"tag user", "a text of 101 bytes"}, "<user>", nullptr},
        {"element_name_101", Route::read,
         [=] { return replaced(film_xml, "<name>Si</name>\n\t\t\t\t</element>", "<name>" + std::string(101, 'S') +
                                                                                      "</name>\n\t\t\t\t</element>"); },
         {"tag name", "a text of 101 bytes"}, "<name>SSS", nullptr},
        // A word of a list is kept whole or refused, never cut (a cut could split a character).
        {"xline_word_20", Route::read,
         [] { return replaced(roundtrip_text(), "<xline>Ka Kb</xline>", "<xline>Ka " + std::string(20, 'K') + "</xline>"); },
         {}, "",
         [](const fs::path&) {
             // The tree counts from 1: the edited xline is that of the second efficiency in
             // roundtrip.xml, and line(2) is the word after Ka. 20 bytes is the longest word that
             // is kept; the rows after this one go past it with 26 and 21.
             const auto& e = QEXCOM.SAMPLE.spectra.spectrum(1).calibrations.detectorefficiencies.detectorefficiency(2);
             EXPECT_EQ(e.lineefficiency.line(2).str(), std::string(20, 'K'));
         }},
        {"xline_word_26", Route::read,
         [] { return replaced(roundtrip_text(), "<xline>Ka Kb</xline>", "<xline>Ka abcdefghijklmnopqrstuvwxyz</xline>"); },
         {"tag xline", "\"abcdefghijklmnopqrstuvwxyz\" of 26 bytes", "longer than the 20 bytes"}, "<xline>", nullptr},
        {"xline_seven_en_dashes", Route::read,
         [] { return replaced(roundtrip_text(), "<xline>Ka Kb</xline>", "<xline>Ka " + en_dashes(7) + "</xline>"); },
         {"tag xline", "of 21 bytes", "longer than the 20 bytes"}, "<xline>", nullptr},
        {"xline_seven_en_dash_references", Route::read,
         [] {
             // The limit applies to the decoded text. Seven references take 49 bytes as written in
             // the file but stand for seven en dashes of 3 bytes each, so the message has to say
             // 21 bytes and show the dashes themselves.
             return replaced(roundtrip_text(), "<xline>Ka Kb</xline>",
                             "<xline>Ka &#8211;&#8211;&#8211;&#8211;&#8211;&#8211;&#8211;</xline>");
         },
         {"tag xline", en_dashes(7) + "\" of 21 bytes"}, "<xline>", nullptr},
        // U+FFFE and U+FFFF are UTF-8 but no XML text, raw as well as referenced.
        {"raw_fffe", Route::read, [=] { return replaced(film_xml, "Au film on Si", "Au \xEF\xBF\xBE film"); },
         {"character U+FFFE", "no character of XML text"}, "<description>", nullptr},
        {"raw_ffff", Route::read, [=] { return replaced(film_xml, "Au film on Si", "Au \xEF\xBF\xBF film"); },
         {"character U+FFFF", "no character of XML text"}, "<description>", nullptr},
        {"reference_fffe", Route::read, [=] { return replaced(film_xml, "Au film on Si", "Au &#xFFFE; film"); },
         {"character reference \"&#xFFFE;\"", "no character of XML text"}, "<description>", nullptr},
        // Users and notes are kept in the group they stand in, or refused: never read and lost.
        {"note_in_spectrum_kept", Route::read,
         [=] { return replaced(film_xml, "<beam>", "<notes>\n<note>measured at night</note>\n</notes>\n<beam>"); },
         {}, "",
         [](const fs::path&) {
             const qex_usersnotes& un = QEXCOM.SAMPLE.spectra.spectrum(1).usersnotes;
             // The count is asserted first, since note(1) means nothing in an empty list. The
             // check on the sample's own notes further down shows that the note was not moved to
             // the enclosing group.
             ASSERT_EQ(un.notes.count, 1);
             EXPECT_EQ(un.notes.note(1).str(), "measured at night");
             EXPECT_EQ(QEXCOM.SAMPLE.usersnotes.notes.count, 0);
         }},
        {"note_in_beam_and_layer_element_kept", Route::read,
         [=] {
             const std::string t = replaced(film_xml, "<beamparticle>", "<notes>\n<note>beam</note>\n</notes>\n<beamparticle>");
             // The concentration in the pattern picks the Si of a layer, which is layer 2 in the
             // checks below. The Si in the sample's list of elements is followed by </element> and
             // stays as it is.
             return replaced(t, "<name>Si</name>\n\t\t\t\t\t\t\t\t<concentration",
                             "<users>\n<user>A. Second</user>\n</users>\n<name>Si</name>\n\t\t\t\t\t\t\t\t<concentration");
         },
         {}, "",
         [](const fs::path&) {
             EXPECT_EQ(QEXCOM.SAMPLE.spectra.spectrum(1).beam.usersnotes.notes.note(1).str(), "beam");
             const qex_layer& l2 = QEXCOM.SAMPLE.structure.layeredstructure.layers.layer(2);
             ASSERT_EQ(l2.layerelements.layerelement(1).usersnotes.users.count, 1);
             EXPECT_EQ(l2.layerelements.layerelement(1).usersnotes.users.user(1).str(), "A. Second");
         }},
        {"groups_that_hold_only_notes_are_written", Route::read,
         [=] {
             // Three groups that hold nothing but a note or a user: the slits, the time-of-flight
             // group and the log. A writer that left out groups without values of their own would
             // drop them and the text inside them.
             std::string t = replaced(film_xml, "<beamfluence", "<slitsbeforesample>\n<notes>\n<note>no slit</note>\n"
                                                               "</notes>\n</slitsbeforesample>\n<beamfluence");
             t = replaced(t, "<detector>", "<detector>\n<tof>\n<users>\n<user>T. Fourth</user>\n</users>\n</tof>");
             return replaced(t, "<spectrum>", "<spectrum>\n<log>\n<notes>\n<note>at night</note>\n</notes>\n</log>");
         },
         {}, "",
         [](const fs::path& d) {
             // Another name than film.xml, so the file read back below can be none but the one
             // written here.
             const std::string written = (d / "written.xml").string();
             WRITE_FILE_QEX(0, written);
             ASSERT_TRUE(QEXCOM.QEX_OK) << qex_error_text();
             ::testing::internal::CaptureStdout();
             // Reading the written file replaces the tree in QEXCOM, so the checks below see what
             // the file holds and not what was read first. The output can be captured again here
             // because the test ends its own capture before it calls check; gtest allows one
             // capture of stdout at a time.
             READ_FILE_QEX(written, 1);
             ::testing::internal::GetCapturedStdout();
             ASSERT_TRUE(QEXCOM.QEX_OK) << qex_error_text();
             const qex_spectrum& s = QEXCOM.SAMPLE.spectra.spectrum(1);
             ASSERT_EQ(s.beam.slitsbeforesample.usersnotes.notes.count, 1);
             EXPECT_EQ(s.beam.slitsbeforesample.usersnotes.notes.note(1).str(), "no slit");
             ASSERT_EQ(s.detection.detector.tof.usersnotes.users.count, 1);
             EXPECT_EQ(s.detection.detector.tof.usersnotes.users.user(1).str(), "T. Fourth");
             ASSERT_EQ(s.log.usersnotes.notes.count, 1);
             EXPECT_EQ(s.log.usersnotes.notes.note(1).str(), "at night");
         }},
        {"user_in_attributes_kept", Route::read,
         [] {
             // The attributes group belongs to the file and not to a sample, so its users are
             // looked for in QEXCOM.ATTRIBUTES, beside the sample tree.
             return replaced(roundtrip_text(), "<code>hand</code>",
                             "<users>\n<user>C. Third</user>\n</users>\n<code>hand</code>");
         },
         {}, "",
         [](const fs::path&) {
             ASSERT_EQ(QEXCOM.ATTRIBUTES.usersnotes.users.count, 1);
             EXPECT_EQ(QEXCOM.ATTRIBUTES.usersnotes.users.user(1).str(), "C. Third");
         }},
        {"note_in_a_group_the_tree_does_not_keep", Route::read,
         [] {
             // The note stands properly inside a notes group, so its place alone is not at fault.
             // It is refused because the tree has no field for notes of PIXEdefault, and reading
             // on would lose the text.
             return replaced(roundtrip_text(), "<physicsdefaults>",
                             "<physicsdefaults>\n<PIXEdefault>\n<notes>\n<note>PIXE off</note>\n</notes>\n</PIXEdefault>");
         },
         {"tag note", "stands in group PIXEdefault, which the library's tree does not keep"}, "<note>PIXE off", nullptr},
        // A user or note outside its users or notes group: refused alike by the library and the
        // converter, naming the group it stands in.
        {"note_directly_in_sample", Route::read,
         [=] { return replaced(film_xml, "<description>", "<note>loose</note>\n<description>"); },
         {"tag note", "stands directly in group sample, outside a notes group"}, "<note>loose", nullptr},
        {"note_directly_in_sample_converted", Route::convert,
         [=] { return replaced(film_xml, "<description>", "<note>loose</note>\n<description>"); },
         {"tag note", "stands directly in group sample, outside a notes group"}, "<note>loose", nullptr},
        {"user_in_notes_of_beam", Route::read,
         [=] { return replaced(film_xml, "<beamparticle>", "<notes>\n<user>A. Second</user>\n</notes>\n<beamparticle>"); },
         {"tag user", "stands directly in group notes, outside a users group"}, "<user>A. Second", nullptr},
        {"note_directly_in_the_root", Route::read,
         [=] { return replaced(film_xml, "<sample>", "<note>loose</note>\n<sample>"); },
         {"tag note", "stands directly in group qex, outside a notes group"}, "<note>loose", nullptr},
        {"note_in_spectrum_converts", Route::convert,
         [=] { return replaced(film_xml, "<beam>", "<notes>\n<note>measured at night</note>\n</notes>\n<beam>"); },
         {}, "", [](const fs::path& d) { EXPECT_TRUE(fs::exists(d / "films1g1.geo")); }},
        {"file_note_after_sample_kept", Route::read,
         [=] { return replaced(film_xml, "</qex>", "<notes>\n<note>after the sample</note>\n</notes>\n</qex>"); }, {}, "",
         [](const fs::path&) {
             // The notes of the root are kept apart from those of the sample and are found
             // wherever they stand in the root. Here they come after </sample>, so a reader that
             // stopped at the end of the sample would miss them.
             ASSERT_EQ(QEXCOM.USERSNOTES.notes.count, 1);
             EXPECT_EQ(QEXCOM.USERSNOTES.notes.note(1).str(), "after the sample");
         }},
        // One rule for the library and the converter: a user or note outside its group, or in
        // a group the tree keeps none for, is refused by both, naming that group.
        {"user_directly_in_the_root_converted", Route::convert,
         [=] { return replaced(film_xml, "<sample>", "<user>loose</user>\n<sample>"); },
         {"tag user", "stands directly in group qex, outside a users group"}, "<user>loose", nullptr},
        {"note_directly_in_attributes_converted", Route::convert,
         [=] { return replaced(film_xml, "<sample>", "<attributes>\n<note>loose</note>\n</attributes>\n<sample>"); },
         {"tag note", "stands directly in group attributes, outside a notes group"}, "<note>loose", nullptr},
        {"notes_in_the_samples_notes", Route::read, notes_in_notes,
         {"tag note", "stands in group notes, which the library's tree does not keep"}, "<note>inner", nullptr},
        {"notes_in_the_samples_notes_converted", Route::convert, notes_in_notes,
         {"tag note", "stands in group notes, which the library's tree does not keep"}, "<note>inner", nullptr},
        // A closing tag of another name is named on its own line, also behind a long text.
        {"mismatch_behind_a_long_text", Route::read,
         [=] {
             // The closing tag stands on the same line as the 270 bytes of text. The message
             // quotes just the start of the entry, so the row asks for the first few letters of
             // it.
             return replaced(film_xml, "<description>Au film on Si</description>",
                             "<description>" + std::string(270, 'd') + "</descriptio>");
         },
         {"different opening and closing tags in entry <description>ddd"}, "</descriptio>", nullptr},
        {"mismatch_after_a_long_text_line", Route::read,
         [=] {
             // Here the wrong closing tag has a line to itself, two lines below the opening one.
             // The needle is the closing tag, so a message that names the line where the entry
             // began does not pass.
             return replaced(film_xml, "<description>Au film on Si</description>",
                             "<description>\n" + std::string(270, 'd') + "\n</descriptio>");
         },
         {"closed a tag different from last open in entry containing </descriptio>"}, "</descriptio>", nullptr},
        // Quoted texts are cut at a character's edge; C1 controls are shown as other controls.
        {"element_name_of_14_en_dashes", Route::read,
         [=] { return replaced(film_xml, "<name>Si</name>\n\t\t\t\t</element>", "<name>" + en_dashes(14) + "</name>\n\t\t\t\t</element>"); },
         {"tag name", "element \"" + en_dashes(13) + "\""}, "<name>\xE2", nullptr},
        {"element_name_of_14_en_dashes_converted", Route::convert,
         [=] { return replaced(film_xml, "<name>Si</name>\n\t\t\t\t</element>", "<name>" + en_dashes(14) + "</name>\n\t\t\t\t</element>"); },
         {"tag name", "\"" + en_dashes(13) + "\""}, "<name>\xE2", nullptr},
        {"en_dashes_after_a_closing_tag", Route::read,
         [=] {
             // 40 dashes are 120 bytes, and the quoted piece holds 33 of them, 99 bytes. A 34th
             // would make 102, and a cut at 100 bytes would leave a broken character in the
             // message.
             return replaced(film_xml, "<description>Au film on Si</description>",
                             "<description>Au film on Si</description> " + en_dashes(40));
         },
         {"text after the closing tag </description>", "\"" + en_dashes(33) + "\"; only blanks"}, "</description> ", nullptr},
        {"group_content_of_en_dashes", Route::read,
         [=] {
             // The same cut as for text behind a closing tag, here for the content of a group tag:
             // of the 120 bytes the message shows 99, a whole number of characters.
             return replaced(film_xml, "<beamfluence",
                             "<slitsbeforesample>" + en_dashes(40) + "</slitsbeforesample>\n<beamfluence");
         },
         {"group tag slitsbeforesample has content " + en_dashes(33) + " at line"}, "<slitsbeforesample>", nullptr},
        {"c1_controls_in_element_name", Route::convert,
         [=] { return replaced(film_xml, "<name>Si</name>\n\t\t\t\t</element>", "<name>S&#x9B;i&#x85;</name>\n\t\t\t\t</element>"); },
         {"SM-^[iM-^E"}, "", nullptr},
        {"closing_sample_with_a_blank_after_the_bracket", Route::read,
         [=] { return replaced(film_xml, "\t\t</spectra>", "< /sample>\n\t\t</spectra>"); },
         {"white space after \"<\" in the closing tag \"< /sample>\"", "written </sample>"}, "< /sample>", nullptr},
        // The line that holds the fault is named, also right after a tag line.
        {"misspelt_closing_tag", Route::read,
         [=] { return replaced(film_xml, "<description>Au film on Si</description>", "<description>Au film on Si</descriptio>"); },
         {"descriptio"}, "</descriptio>", nullptr},
        // Decoded control characters are shown in their caret form; limits are said in bytes.
        {"line_feed_in_element_name", Route::convert,
         [=] { return replaced(film_xml, "<name>Si</name>\n\t\t\t\t</element>", "<name>S&#10;i</name>\n\t\t\t\t</element>"); },
         {"S^Ji"}, "", nullptr},
        {"description_of_34_en_dashes", Route::read, [=] { return replaced(film_xml, "Au film on Si", en_dashes(34)); },
         {"tag description", "a text of 102 bytes, longer than the 100 bytes"}, "<description>", nullptr},
        {"crystalstructure_kept", Route::read,
         [=] {
             return replaced(film_xml, "<layeredstructure>",
                             "<crystalstructure>fcc</crystalstructure>\n<layeredstructure>");
         },
         {}, "", [](const fs::path&) { EXPECT_EQ(QEXCOM.SAMPLE.structure.crystalstructure.str(), "fcc"); }},
        // Messages that say what is wrong.
        {"no_solid_angle", Route::convert,
         [=] { return without(film_xml, "<solidangle units=\"msr\">3.6</solidangle>"); },
         {"tag solidangle (missing from the spectrum at line", "gives no solidangle"}, "<spectrum>", nullptr},
        {"no_fluence", Route::convert, [=] { return without(film_xml, "<beamfluence units=\"uC\">10</beamfluence>"); },
         {"tag beamfluence (missing from the spectrum at line", "gives no beamfluence"}, "<spectrum>", nullptr},
        {"standarddeviation_mode", Route::convert,
         [=] {
             // Changes the mode and leaves the number 15, so the same figure now means a wider
             // peak. Taken as FWHM it would give sqrt(225 + 100), about 18.03 keV, where the check
             // wants about 36.71.
             return replaced(film_xml, "units=\"keV\" mode=\"FWHM\">15", "units=\"keV\" mode=\"standarddeviation\">15");
         },
         {}, "",
         [](const fs::path& d) {
             // 15 keV standard deviation, 10 keV FWHM beam spread, in quadrature.
             const double fwhm = 15.0 * 2.0 * std::sqrt(2.0 * std::log(2.0));
             // The factor between a standard deviation and the FWHM is about 2.3548, so 15 keV
             // become about 35.32, and with the beam's 10 keV in quadrature sqrt(1247.66 + 100),
             // about 36.71. The first number of the resolution line holds this sum.
             const std::vector<double> got = numbers_of(geo_of(d).at(5));
             ASSERT_EQ(got.size(), 3u);
             EXPECT_NEAR(got[0], std::sqrt(fwhm * fwhm + 100.0), 1e-4);
         }},
        {"y_shorter_than_x", Route::read, [=] { return replaced(film_xml, "<y>1 1 1 ", "<y>1 1 "); },
         {"tag x of simpledata of spectrum 1 holds 256 values, but its y list holds 255"}, "<x>", nullptr},
        {"element_named_28", Route::convert, [=] { return replaced(film_xml, "<name>Si</name>\n\t\t\t\t</element>",
                                                                   "<name>28</name>\n\t\t\t\t</element>"); },
         {"tag name", "element \"28\""}, "<name>28</name>", nullptr},
        {"isotope_name_converts", Route::convert,
         [=] {
             // The isotope has to be named in both places, the sample's list of elements and the
             // layer that uses it. The two edits are told apart by what follows the name:
             // </element> in the list, a concentration in the layer.
             const std::string listed =
                 replaced(film_xml, "<name>Si</name>\n\t\t\t\t</element>", "<name>28Si</name>\n\t\t\t\t</element>");
             return replaced(listed, "<name>Si</name>\n\t\t\t\t\t\t\t\t<concentration",
                             "<name>28Si</name>\n\t\t\t\t\t\t\t\t<concentration");
         },
         {}, "", [](const fs::path& d) { EXPECT_EQ(testing::lines_of(d / "films1.str").at(5), "28Si"); }},
        // A comment takes no value with it. The calibration line is gain then offset, the
        // resolution line the detector's FWHM and the beam's added in quadrature.
        {"comment_after_calibration_offset", Route::convert,
         [] { return film_with(offset_line, "<calibrationparameter units=\"keV\">50.0</calibrationparameter> <!-- offset -->"); },
         {}, "", [](const fs::path& d) { EXPECT_EQ(geo_numbers(d, 9), (std::vector<double>{8, 50})); }},
        {"comment_before_resolution", Route::convert,
         [] { return film_with(resolution_line, "<!-- detector -->" + resolution_line); }, {}, "",
         [](const fs::path& d) { EXPECT_NEAR(geo_numbers(d, 5).at(0), std::sqrt(15.0 * 15.0 + 10.0 * 10.0), 1e-5); }},
        {"comment_after_beam_spread", Route::convert,
         [] { return film_with(spread_line, replaced(spread_line, ">10<", ">20<") + " <!-- spread -->"); }, {}, "",
         [](const fs::path& d) { EXPECT_NEAR(geo_numbers(d, 5).at(0), std::sqrt(15.0 * 15.0 + 20.0 * 20.0), 1e-5); }},
        {"comment_inside_a_value", Route::convert,
         [] { return film_with(energy_line, "<beamenergy units=\"MeV\">2<!-- two -->.5</beamenergy>"); }, {}, "",
         [](const fs::path& d) { EXPECT_EQ(geo_numbers(d, 4), (std::vector<double>{2500, 0})); }},
        {"comment_spanning_lines_before_a_tag", Route::convert,
         [] { return film_with(energy_line, "<!-- the beam\n energy --> <beamenergy units=\"MeV\">3</beamenergy>"); }, {},
         "", [](const fs::path& d) { EXPECT_EQ(geo_numbers(d, 4), (std::vector<double>{3000, 0})); }},
        {"comment_with_a_tag_in_it", Route::convert,
         [] { return film_with(energy_line, energy_line + " <!-- <beamenergy units=\"MeV\">9</beamenergy> -->"); }, {},
         "", [](const fs::path& d) { EXPECT_EQ(geo_numbers(d, 4), (std::vector<double>{2000, 0})); }},
        // A number tag without a number, a count that is no whole number or counts wrong.
        {"empty_concentration", Route::convert,
         [] { return film_with("<concentration units=\"fraction\">1</concentration>", "<concentration units=\"fraction\"></concentration>"); },
         {"tag concentration is empty"}, "<concentration units=\"fraction\"></concentration>", nullptr},
        {"empty_layerthickness", Route::read,
         [] { return film_with(">50</layerthickness>", "></layerthickness>"); }, {"tag layerthickness is empty"},
         "></layerthickness>", nullptr},
        {"empty_fluence", Route::convert,
         [] { return film_with(">10</beamfluence>", "></beamfluence>"); }, {"tag beamfluence is empty"}, "<beamfluence",
         nullptr},
        {"empty_calibration_offset", Route::convert,
         [] { return film_with(offset_line, "<calibrationparameter units=\"keV\"></calibrationparameter>"); },
         {"tag calibrationparameter is empty"}, "<calibrationparameter units=\"keV\"><", nullptr},
        {"empty_exit_angle", Route::convert,
         [] { return film_with("165</scatteringangle>", "165</scatteringangle>\n<exitangle units=\"degree\"></exitangle>"); },
         {"tag exitangle is empty"}, "<exitangle", nullptr},
        {"empty_resolution_parameter", Route::read,
         [] { return film_with(">15</resolutionparameter>", "> </resolutionparameter>"); },
         {"tag resolutionparameter is empty"}, "<resolutionparameter", nullptr},
        {"nelements_with_text", Route::read, [] { return film_with("<nelements>2<", "<nelements>2x<"); },
         {"tag nelements", "2x", "is not one integer"}, "<nelements>", nullptr},
        {"nelements_not_whole", Route::convert, [] { return film_with("<nelements>2<", "<nelements>2.5<"); },
         {"tag nelements", "2.5", "is not one integer"}, "<nelements>", nullptr},
        {"nelements_counts_wrong", Route::convert, [] { return film_with("<nelements>2<", "<nelements>3<"); },
         {"tag nelements holds 3, but the sample holds 2 element groups"}, "<nelements>", nullptr},
        {"nlayers_counts_wrong", Route::read, [] { return film_with("<nlayers>2<", "<nlayers>1<"); },
         {"tag nlayers holds 1, but the sample holds 2 layer groups"}, "<nlayers>", nullptr},
        {"nlayers_empty", Route::read, [] { return film_with("<nlayers>2<", "<nlayers><"); }, {"tag nlayers is empty"},
         "<nlayers>", nullptr},
        // The beam particle, as the program reads it.
        {"particle_alpha", Route::convert, [] { return film_with(particle_line, "<beamparticle>alpha</beamparticle>"); },
         {"tag beamparticle", "beam particle \"alpha\" is not a particle the program reads"}, "<beamparticle>",
         nullptr},
        {"particle_alpha_read", Route::read, [] { return film_with(particle_line, "<beamparticle>alpha</beamparticle>"); },
         {"tag beamparticle", "beam particle \"alpha\"", "the alpha particle is written 4He"}, "<beamparticle>",
         nullptr},
        {"particle_Zz", Route::convert, [] { return film_with(particle_line, "<beamparticle>Zz</beamparticle>"); },
         {"tag beamparticle", "beam particle \"Zz\""}, "<beamparticle>", nullptr},
        {"particle_X", Route::convert, [] { return film_with(particle_line, "<beamparticle>X</beamparticle>"); },
         {"tag beamparticle", "beam particle \"X\""}, "<beamparticle>", nullptr},
        {"particle_with_blank", Route::convert,
         [] { return film_with(particle_line, "<beamparticle>4 He</beamparticle>"); },
         {"tag beamparticle", "beam particle \"4 He\""}, "<beamparticle>", nullptr},
        {"particle_proton", Route::convert,
         [] {
             std::string t = film_with(particle_line, "<beamparticle>1H</beamparticle>");
             t = replaced(t, "<resolutionion>4He<", "<resolutionion>1H<");
             return replaced(t, "<calibrationion>4He<", "<calibrationion>1H<");
         },
         {}, "", [](const fs::path& d) { EXPECT_EQ(testing::lines_of(d / "films1g1.geo").at(3), "1H 1H"); }},
        // An attribute twice; text after the root.
        {"units_twice", Route::convert,
         [] { return film_with("<solidangle units=\"msr\">", "<solidangle units=\"msr\" units=\"sr\">"); },
         {"tag solidangle has the attribute units twice"}, "<solidangle", nullptr},
        {"energy_units_twice", Route::read,
         [] { return film_with(energy_line, "<beamenergy units=\"keV\" units=\"MeV\">2000</beamenergy>"); },
         {"tag beamenergy has the attribute units twice"}, "<beamenergy units", nullptr},
        {"sample_after_root", Route::convert, [] { return film_text() + "<sample>\n</sample>\n"; },
         {"text after the closing tag </qex>"}, "<sample>\n</sample>\n", nullptr},
        {"text_after_root", Route::convert, [] { return film_text() + "\nmore\n"; },
         {"text after the closing tag </qex>"}, "more", nullptr},
        {"text_after_root_on_its_line", Route::read, [] { return replaced(film_text(), "</qex>", "</qex> more"); },
         {"text after the closing tag </qex>"}, "</qex>", nullptr},
        {"comments_and_blanks_after_root", Route::convert,
         [] { return film_text() + "\n<!-- end -->\n  \n<!-- two\nlines -->\n"; }, {}, "",
         [](const fs::path& d) { EXPECT_TRUE(fs::exists(d / "films1g1.geo")); }},
        // The prefix the writer declares for the format.
        {"all_tags_prefixed", Route::convert, [] { return all_prefixed(film_text()); }, {}, "",
         [](const fs::path& d) {
             // The prefixed file has to give what the plain film example gives: 2 MeV as 2000 keV,
             // a gain of 8 with offset 0, and all 256 channels.
             EXPECT_EQ(geo_numbers(d, 4), (std::vector<double>{2000, 0}));
             EXPECT_EQ(geo_numbers(d, 9), (std::vector<double>{8, 0}));
             EXPECT_EQ(testing::lines_of(d / "films1g1.dat").size(), 256u);
         }},
        {"byte_order_mark_comments_and_prefixes", Route::convert,
         [] { return slurp(fs::path(VYK_FIXTURES) / "qex" / "comments_and_prefixes.xml"); }, {}, "",
         [](const fs::path& d) {
             EXPECT_EQ(geo_numbers(d, 4), (std::vector<double>{2000, 0}));
             EXPECT_EQ(geo_numbers(d, 9), (std::vector<double>{8, 0}));
             const std::vector<std::string> dat = testing::lines_of(d / "films1g1.dat");
             // Fatal, because dat[2] is read next. That line is channel 3, with the count 1.
             ASSERT_EQ(dat.size(), 256u);
             EXPECT_EQ(numbers_of(dat[2]), (std::vector<double>{3, 1}));
         }},
        {"one_tag_prefixed", Route::read,
         [] {
             const std::string t =
                 film_with(energy_line, "<qex:beamenergy units=\"MeV\">3</qex:beamenergy>");
             // The prefix has to be declared in the root tag for the file to be well formed. The
             // blank in "<qex " keeps the pattern to the root's opening tag, as the new tag begins
             // with "<qex:".
             return replaced(t, "<qex ", "<qex xmlns:qex=\"urn:qex:v1\" ");
         },
         {}, "",
         [](const fs::path&) {
             // The library keeps a value in the units of the file: 3 with the word MeV. The change
             // to keV is the converter's work, which is why the converted files show 3000 for the
             // same energy.
             const qex_realquantity_or_spread& e = QEXCOM.SAMPLE.spectra.spectrum(1).beam.beamenergy;
             EXPECT_EQ(e.value, 3.0f);
             EXPECT_EQ(e.units.str(), "MeV");
         }},
        {"prefixed_unknown_tag", Route::read,
         [] { return replaced(film_with(energy_line, energy_line + "\n<qex:beamenergie>1</qex:beamenergie>"), "<qex ",
                              "<qex xmlns:qex=\"urn:qex:v1\" "); },
         {"beamenergie"}, "<qex:beamenergie>", nullptr},
        // The datamode text decides.
        {"datamode_complex_beside_simpledata", Route::convert,
         [] { return film_with("<datamode>simple<", "<datamode>complex<"); },
         {"tag datamode", "data mode \"complex\" (only simple data is converted)"}, "<datamode>", nullptr},
        {"datamode_line_beside_simpledata_read", Route::read,
         [] { return film_with("<datamode>simple<", "<datamode>line<"); },
         {"tag x of simpledata gives the data mode simple, but the spectrum's data mode is line"}, "<x>", nullptr},
        // Numbers beyond the tree's single-precision reals; the writer writes no infinity.
        {"energy_1e400_converted", Route::convert,
         [] { return film_with(energy_line, "<beamenergy units=\"keV\">1e400</beamenergy>"); },
         {"tag beamenergy", "1e400", "is not a finite single-precision number"}, "<beamenergy units", nullptr},
        {"energy_1e400_read", Route::read,
         [] { return film_with(energy_line, "<beamenergy units=\"keV\">1e400</beamenergy>"); },
         {"tag beamenergy holds the value 1e400, beyond the range of a single-precision real"}, "<beamenergy units", nullptr},
        {"count_1e39_read", Route::read, [] { return film_with("<y>1 1 1 ", "<y>1 1e39 1 "); },
         {"tag y holds the value 1e39, beyond the range"}, "<y>", nullptr},
        {"uncertainty_1e39_read", Route::read,
         [] { return film_with(energy_line, "<beamenergy units=\"MeV\" uncertainty=\"1e39\">2</beamenergy>"); },
         {"tag beamenergy attribute uncertainty=\"1e39\" is not one number of single precision"}, "<beamenergy units",
         nullptr},
        {"writer_refuses_infinity", Route::read, [] { return film_text(); }, {}, "",
         [](const fs::path& d) {
             // The value is put straight into the tree, as the reader refuses such numbers and no
             // file could bring one in. The writer therefore needs a check of its own.
             QEXCOM.SAMPLE.spectra.spectrum(1).beam.beamenergy.value = INFINITY;
             WRITE_FILE_QEX(0, (d / "inf.xml").string());
             EXPECT_FALSE(QEXCOM.QEX_OK);
             EXPECT_NE(qex_error_text().find("tag beamenergy holds a value that is not finite"), std::string::npos)
                 << qex_error_text();
             // The refusal must leave no file behind, not even a partly written one that a later
             // read could take for a result.
             EXPECT_FALSE(fs::exists(d / "inf.xml"));
         }},
        // A byte-order mark; a repository given as an empty group.
        {"byte_order_mark", Route::convert, [] { return "\xEF\xBB\xBF" + film_text(); }, {}, "",
         [](const fs::path& d) { EXPECT_EQ(geo_numbers(d, 4), (std::vector<double>{2000, 0})); }},
        {"empty_repository", Route::convert,
         [] { return film_with("\t<sample>", "\t<repository></repository>\n\t<sample>"); },
         {"tag repository", "a repository is not converted"}, "<repository>", nullptr},
        // Samples read one by one from one validation: the second is the second.
        {"two_samples", Route::convert,
         [] {
             const std::string t = film_text();
             // a is the start of the sample with its tab, b the closing root tag. The piece from a
             // to b is put in a second time before </qex>, with another energy, so the two samples
             // can be told apart in the output.
             const std::size_t a = t.find("\t<sample>"), b = t.find("</qex>");
             return t.substr(0, b) + replaced(t.substr(a, b - a), energy_line, "<beamenergy units=\"MeV\">3</beamenergy>") +
                    "</qex>\n";
         },
         {}, "",
         [](const fs::path& d) {
             // The number after "films" is the sample's place in the file. 2000 in the first and
             // 3000 in the second shows that sample 2 was not filled from sample 1, and the batch
             // list film.spc has one line for each of them.
             EXPECT_EQ(geo_numbers(d, 4), (std::vector<double>{2000, 0}));
             EXPECT_EQ(geo_numbers(d, 4, "films2g1.geo"), (std::vector<double>{3000, 0}));
             EXPECT_EQ(testing::lines_of(d / "film.spc").size(), 2u);
         }},
        // A converted tag out of its place is told where it belongs.
        {"resolution_without_its_wrapper", Route::convert,
         [] {
             // The pattern holds the line feeds and tabs between the three tags, so the wrapper is
             // taken away and its content stays. The tag left over is a known one in a wrong
             // place, and the message has to give both the path found and the path expected.
             return film_with("<resolutionparameters>\n\t\t\t\t\t\t\t\t" + resolution_line + "\n\t\t\t\t\t\t\t</resolutionparameters>",
                              resolution_line);
         },
         {"tag resolutionparameter", "stands at sample/spectra/spectrum/calibrations/detectorresolutions/detectorresolution/resolutionparameter",
          "converted only at sample/spectra/spectrum/calibrations/detectorresolutions/detectorresolution/"
          "resolutionparameters/resolutionparameter"},
         "<resolutionparameter ", nullptr},
        // The program runs at most 359 samples of a batch list (and names their files so).
        {"samples_beyond_a_batch", Route::convert,
         [] {
             const std::string t = film_text();
             const std::size_t a = t.find("\t<sample>"), b = t.find("</qex>");
             std::string samples;
             // 360 copies are one more than the limit of 359, the smallest number that must be
             // refused. The samples are the same, so nothing else in them can be the cause.
             for (int k = 0; k < 360; ++k) samples += t.substr(a, b - a);
             return t.substr(0, a) + samples + "</qex>\n";
         },
         {"tag sample: the file holds 360 samples, more than the 359 of one batch list"}, "", nullptr},
        // Beside a tag stand blanks and comments only: no value after it is dropped.
        {"text_after_a_value", Route::read,
         [] { return film_with(energy_line, "<beamenergy units=\"keV\">2000</beamenergy> 3000"); },
         {"text after the closing tag </beamenergy>", "\"3000\"", "only blanks and comments may stand beside a tag"},
         "<beamenergy units", nullptr},
        {"text_after_a_value_and_a_comment", Route::convert,
         [] { return film_with(energy_line, "<beamenergy units=\"keV\">2000</beamenergy> <!-- c --> 3000"); },
         {"text after the closing tag </beamenergy>", "\"3000\""}, "<beamenergy units", nullptr},
        {"count_after_the_list", Route::read, [] { return film_with("</y>", "</y> 2"); },
         {"text after the closing tag </y>", "\"2\""}, "</y> 2", nullptr},
        {"count_after_a_list_spread_over_lines", Route::read, [] { return film_with(" 1 1</y>", " 1\n1</y> 2"); },
         {"text after the closing tag </y>", "\"2\""}, "</y> 2", nullptr},
        {"word_after_a_group_opening", Route::read, [] { return film_with("<elements>", "<elements> Au"); },
         {"text beside the opening tag <elements>", "\"Au\""}, "<elements> Au", nullptr},
        {"line_after_a_group_opening", Route::convert, [] { return film_with("<elements>", "<elements>\nAu Si"); },
         {"text beside the opening tag <elements>", "\"Au Si\""}, "Au Si", nullptr},
        {"number_after_a_group_closing", Route::read, [] { return film_with("</beam>", "</beam> 3000"); },
         {"text after the closing tag </beam>", "\"3000\""}, "</beam> 3000", nullptr},
        {"line_after_a_group_closing", Route::read, [] { return film_with("</beam>", "</beam>\n3000 keV"); },
         {"text after the closing tag </beam>", "\"3000 keV\""}, "3000 keV", nullptr},
        {"tag_after_a_value", Route::read,
         [] { return film_with(energy_line, energy_line + "<beamfluence units=\"uC\">5</beamfluence>"); },
         {"different opening and closing tags in entry <beamenergy"}, "<beamfluence units=\"uC\">5", nullptr},
        {"comment_beside_tags_is_blank", Route::convert,
         [] { return film_with("</beam>", "</beam> <!-- beam -->"); }, {}, "",
         [](const fs::path& d) { EXPECT_EQ(geo_numbers(d, 4), (std::vector<double>{2000, 0})); }},
        // Particle words mean their particle; no name is taken as another element.
        {"particle_p_is_the_proton", Route::convert, [] { return with_ion("p"); }, {}, "",
         [](const fs::path& d) { EXPECT_EQ(testing::lines_of(d / "films1g1.geo").at(3), "1H 1H"); }},
        {"particle_d_is_the_deuteron", Route::convert, [] { return with_ion("d"); }, {}, "",
         [](const fs::path& d) { EXPECT_EQ(testing::lines_of(d / "films1g1.geo").at(3), "2H 2H"); }},
        {"particle_t_is_the_triton", Route::convert, [] { return with_ion("t"); }, {}, "",
         [](const fs::path& d) { EXPECT_EQ(testing::lines_of(d / "films1g1.geo").at(3), "3H 3H"); }},
        {"particle_n_is_not_nitrogen", Route::convert, [] { return with_ion("n"); },
         {"tag beamparticle", "beam particle \"n\"", "is no element symbol"}, "<beamparticle>", nullptr},
        {"particle_lower_case_symbol", Route::read, [] { return film_with(particle_line, "<beamparticle>4he</beamparticle>"); },
         {"tag beamparticle", "beam particle \"4he\"", "symbols are written as He"}, "<beamparticle>", nullptr},
        {"particle_300He", Route::convert, [] { return with_ion("300He"); },
         {"tag beamparticle", "\"300He\"", "no isotope of He has the mass number 300", "3 to 10"}, "<beamparticle>",
         nullptr},
        {"element_0Au", Route::read, [] { return film_with("<name>Au</name>", "<name>0Au</name>"); },
         {"tag name", "element \"0Au\"", "no isotope of Au has the mass number 0"}, "<name>0Au", nullptr},
        {"layer_element_300Au", Route::convert, [] { return film_with(au_concentration, replaced(au_concentration, ">Au<", ">300Au<")); },
         {"tag name", "element \"300Au\"", "no isotope of Au has the mass number 300"}, "<name>300Au", nullptr},
        {"layer_element_n", Route::read, [] { return film_with(au_concentration, replaced(au_concentration, ">Au<", ">n<")); },
         {"tag name", "element \"n\"", "is no element symbol", "symbols are written as N"}, "<name>n<", nullptr},
        {"isotope_197Au_converts", Route::convert,
         [] {
             // The first edit renames Au in the sample's list of elements, the second in the
             // layer, so the names agree again. The isotope then has to reach the .str file as
             // written, with its mass number.
             const std::string t = film_with("<name>Au</name>", "<name>197Au</name>");
             return replaced(t, au_concentration, replaced(au_concentration, ">Au<", ">197Au<"));
         },
         {}, "", [](const fs::path& d) { EXPECT_EQ(testing::lines_of(d / "films1.str").at(2), "197Au"); }},
        // A layer's composition is the file's: never made up, normalised only with a word.
        {"layer_without_elements", Route::read, [] { return with_first_layer_elements(""); },
         {layer_1_line, "holds no layerelement and no layermolecule"}, "", nullptr},
        {"layer_with_an_empty_element_list", Route::convert,
         [] { return with_first_layer_elements("\t\t\t\t\t\t<layerelements>\n\t\t\t\t\t\t</layerelements>\n"); },
         {layer_1_line, "holds no layerelement and no layermolecule"}, "", nullptr},
        {"concentrations_summing_to_0", Route::convert,
         [] { return film_with(au_concentration, replaced(au_concentration, ">1<", ">0<")); },
         {layer_1_line, "concentrations of its elements and molecules sum to 0"}, "", nullptr},
        {"concentrations_normalised_with_a_word", Route::convert,
         [] {
             // 0.3 + 0.2 gives 0.5, so the layer can be used once it is normalised, and the
             // converter has to say so on the screen. With a sum of 0 nothing could be normalised,
             // and the row before this one expects a refusal.
             return with_first_layer_elements(
                 "<layerelements>\n<layerelement>\n<name>Au</name>\n<concentration units=\"fraction\">0.3</concentration>\n"
                 "</layerelement>\n<layerelement>\n<name>Si</name>\n<concentration units=\"fraction\">0.2</concentration>\n"
                 "</layerelement>\n</layerelements>\n");
         },
         {}, "", [](const fs::path& d) { EXPECT_TRUE(fs::exists(d / "films1.str")); }, nullptr,
         {layer_1_line, "its concentrations sum to 0.5 fraction, not 1 fraction"}},
        {"concentrations_in_percent_summing_to_100", Route::convert,
         [] { return film_with(au_concentration, "<name>Au</name>\n<concentration units=\"at%\">100<"); }, {}, "",
         [](const fs::path& d) { EXPECT_TRUE(fs::exists(d / "films1.str")); }},
        // Values below single precision are refused as values beyond it are, never flushed to 0.
        {"solid_angle_1e-40", Route::read, [] { return film_with(">3.6</solidangle>", ">1e-40</solidangle>"); },
         {"tag solidangle holds the value 1e-40, below the smallest normal single-precision number"}, "<solidangle",
         nullptr},
        {"thickness_1e-46", Route::read, [] { return film_with(">50</layerthickness>", ">1e-46</layerthickness>"); },
         {"tag layerthickness holds the value 1e-46, below the smallest normal"}, ">1e-46</layerthickness>", nullptr},
        {"energy_1e-46_converted", Route::convert,
         [] { return film_with(energy_line, "<beamenergy units=\"keV\">1e-46</beamenergy>"); },
         {"tag beamenergy holds the value 1e-46, below the smallest normal"}, "<beamenergy units", nullptr},
        {"energy_1e-40_converted", Route::convert,
         [] { return film_with(energy_line, "<beamenergy units=\"keV\">1e-40</beamenergy>"); },
         {"tag beamenergy holds the value 1e-40, below the smallest normal"}, "<beamenergy units", nullptr},
        {"concentration_1e-400", Route::read, [] { return film_with(au_concentration, replaced(au_concentration, ">1<", ">1e-400<")); },
         {"tag concentration holds the value 1e-400, below the smallest normal"}, ">1e-400<", nullptr},
        {"count_1e-40", Route::read, [] { return film_with("<y>1 1 1 ", "<y>1 1e-40 1 "); },
         {"tag y holds the value 1e-40, below the smallest normal"}, "<y>", nullptr},
        {"uncertainty_1e-40", Route::read,
         [] { return film_with(energy_line, "<beamenergy units=\"MeV\" uncertainty=\"1e-40\">2</beamenergy>"); },
         {"tag beamenergy attribute uncertainty=\"1e-40\" is not one number of single precision"}, "<beamenergy units",
         nullptr},
        {"zero_written_with_an_exponent", Route::read, [] { return film_with(offset_line, replaced(offset_line, ">0<", ">0.0e-50<")); },
         {}, "",
         [](const fs::path&) {
             // The text 0.0e-50 has an exponent far below the range, but its value is exactly 0
             // and has to be accepted. 1e-400 also ends up as 0 in a plain conversion and has to
             // be refused, so the reader cannot judge by the result alone.
             const auto& p = QEXCOM.SAMPLE.spectra.spectrum(1).calibrations.energycalibrations.energycalibration(1);
             EXPECT_EQ(p.calibrationparameters.calibrationparameter(1).value, 0.0f);
         }},
        {"smallest_normal_number", Route::read, [] { return film_with(">3.6</solidangle>", ">1.17549435e-38</solidangle>"); },
         {}, "",
         [](const fs::path&) {
             // FLT_MIN is 2 to the power -126, and 1.17549435e-38 rounds to it. It is the smallest
             // positive value the reader accepts, so the comparison is exact.
             EXPECT_EQ(QEXCOM.SAMPLE.spectra.spectrum(1).detection.detector.solidangle.value, FLT_MIN);
         }},
        // A written file gives back the values single precision holds exactly.
        {"written_file_keeps_every_digit", Route::roundtrip,
         [] {
             // 2000.0625 is 2000 + 1/16 and fits in the 24 significant bits of a float. The counts
             // 12345678 and 16777215 lie below 2 to the power 24, 16777216, up to which each whole
             // number is exact. A writer with six digits would change all three.
             const std::string t = film_with(energy_line, "<beamenergy units=\"keV\">2000.0625</beamenergy>");
             return replaced(replaced(t, "\"keV/channel\">8<", "\"keV/channel\">1.9876543<"), "<y>1 1 1 ",
                             "<y>12345678 16777215 1 ");
         },
         {}, "",
         [](const fs::path& d) {
             // Compared exactly, as the value has no rounding to allow for: the written text has
             // to hold all eight digits.
             EXPECT_EQ(geo_numbers(d, 4), (std::vector<double>{2000.0625, 0}));
             // The gain as the program reads it, a single-precision real.
             const std::vector<double> gain = geo_numbers(d, 9);
             ASSERT_EQ(gain.size(), 2u);
             // 1.9876543 is not exact in binary, so the double read from the text is rounded to a
             // float first. The two have to agree as floats, not digit by digit.
             EXPECT_EQ(static_cast<float>(gain[0]), 1.9876543f);
             const std::vector<std::string> dat = testing::lines_of(d / "films1g1.dat");
             // Compared as text, so the count has to come out as a plain whole number; a form with
             // an exponent or a decimal point would not pass.
             EXPECT_EQ(dat.at(0), "1 12345678");
             EXPECT_EQ(dat.at(1), "2 16777215");
         }},
        // A conversion that fails where it writes changes no file of the folder.
        {"output_name_taken_by_a_folder", Route::convert, [] { return film_text(); },
         {"file films1g1.geo exists and is not a regular file; no file was written"}, "", nullptr,
         [](const fs::path& d) {
             // The folder takes the name of a file the conversion has to write, and the two files
             // beside it carry names it would also write. The test compares the folder before and
             // after the run, so replacing films1.str or film.spc before films1g1.geo is refused
             // would be noticed.
             fs::create_directory(d / "films1g1.geo");
             std::ofstream(d / "films1.str") << "the user's own structure\n";
             std::ofstream(d / "film.spc") << "the user's own batch\n";
         }},
    };
}

// Initialises the library once for each test and not for each case. The rows of the table
// therefore run one after another on the same QEXCOM, and a row starts with whatever the one
// before it left there.
class QexFaithful : public testing::QexTest {
protected:
    void SetUp() override {
        testing::QexTest::SetUp();
        INITIALISE_QEX();
        // Fatal in SetUp: gtest then skips the test's body, so no case runs on a library that did
        // not start.
        ASSERT_TRUE(QEXCOM.QEX_OK);
    }
};

TEST_F(QexFaithful, EveryCaseGivesTheFileValuesOrARefusalNamingTagLineAndValue) {
    // The table is built once and lives as long as the loop. For each row the steps are: write the
    // text, prepare the folder, note its state, run the route, then judge the outcome as a success
    // or as a refusal.
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so that files converted by one row cannot satisfy the checks
        // of the next.
        ScratchFolder dir{false, "vyk_qex_faithful"};
        const std::string text = c.text();
        const fs::path xml = dir.path() / "film.xml";
        // Binary mode keeps the bytes as the row made them. The stream is a temporary, closed at
        // the end of this statement, so the text is fully on disk before anything reads the file.
        std::ofstream(xml, std::ios::binary) << text;
        if (c.prepare) c.prepare(dir.path());
        // Taken after prepare, so the files it puts there belong to the state that a refused
        // conversion has to leave unchanged.
        const std::map<std::string, std::string> before = folder_state(dir.path());
        bool ok = false;
        std::string message;
        ::testing::internal::CaptureStdout();
        // The library reports through QEXCOM and not through a return value. The flag and the
        // message are copied at once, because the next call into the library sets them anew.
        if (c.route == Route::read || c.route == Route::roundtrip) {
            READ_FILE_QEX(xml.string(), 1);
            ok = QEXCOM.QEX_OK;
            message = error();
        } else if (c.route == Route::count) {
            GET_NSAMPLES_QEX(xml.string());
            ok = QEXCOM.QEX_OK;
            message = error();
        }
        if (c.route == Route::roundtrip && ok) {
            // With the source gone, the converter below can find no other film.xml than the one
            // the library writes here.
            fs::remove(xml);
            WRITE_FILE_QEX(0, xml.string());
            ok = QEXCOM.QEX_OK;
            message = error();
        }
        ::testing::internal::GetCapturedStdout();
        // A round trip goes on to the converter if the read and the write both succeeded.
        // Otherwise ok and message keep the library's failure, which the checks below then report.
        if (c.route == Route::convert || (c.route == Route::roundtrip && ok)) {
            const testing::Outcome r = run_converter(dir.path(), "film.xml");
            ok = r.status == 0;
            // The status and the screen output of the converter take the place of the library's
            // flag and message, so the checks below need not know which route was taken.
            message = r.output;
            // The converter speaks for itself: no report lines of the library.
            EXPECT_EQ(message.find("validate_file_qex:"), std::string::npos) << message;
            EXPECT_EQ(message.find("successfully read"), std::string::npos) << message;
        }
        if (c.refusal.empty()) {
            // Fatal: the first row that should succeed and does not ends the whole test. Missing
            // pieces in the messages are not fatal, and the loop goes on after them.
            ASSERT_TRUE(ok) << message;
            c.check(dir.path());
            for (const std::string& piece : c.says)
                EXPECT_NE(message.find(piece), std::string::npos) << piece << " in\n" << message;
            // The checks below are for refusals. After a success the counts and the tree are
            // filled, and the demand that they be empty would be wrong.
            continue;
        }
        EXPECT_FALSE(ok);
        for (const std::string& piece : c.refusal)
            EXPECT_NE(message.find(piece), std::string::npos) << piece << " in\n" << message;
        // Some rows give no needle: their message names the line in a piece of its own, as those
        // with layer_1_line do, or the row does not ask for a line.
        if (!c.needle.empty()) {
            const std::string line = "line " + std::to_string(line_of(text, c.needle));
            EXPECT_NE(message.find(line), std::string::npos) << line << " in\n" << message;
        }
        // A refused file changes nothing in its folder.
        if (c.route == Route::convert) {
            // Written as a comparison inside EXPECT_TRUE, so a failure does not print the contents
            // of all the files.
            EXPECT_TRUE(folder_state(dir.path()) == before);
        }
        if (c.route == Route::read) {
            // No count of the failed read is left either.
            EXPECT_EQ(QEXCOM.QEXNSPECTRA, 0);
            // A row often follows one that was read with success, as description_101 follows
            // description_100. Counts left from that earlier read would be seen here, so a failed
            // read has to reset them as well as its own.
            EXPECT_EQ(QEXCOM.QEXNELEMENTS, 0);
            EXPECT_EQ(QEXCOM.NLAYERS_QEX, 0);
            EXPECT_FALSE(QEXCOM.NDATAPOINTS_QEX.allocated());
            // No partial tree is left, and the writer will not write one.
            EXPECT_EQ(QEXCOM.SAMPLE.spectra.spectrum.extent(), 0);
            // The flag of the failed read is remembered up to the write: the writer gives that
            // failure as its reason and creates no file.
            WRITE_FILE_QEX(0, (dir.path() / "partial.xml").string());
            EXPECT_FALSE(QEXCOM.QEX_OK);
            EXPECT_NE(error().find("the last READ_FILE_QEX failed"), std::string::npos) << error();
            EXPECT_FALSE(fs::exists(dir.path() / "partial.xml"));
        }
    }
}

// The validator and the reader name one line for one nesting fault.
TEST_F(QexFaithful, ValidatorAndReaderNameOneLine) {
    // Without </layers> the next closing tag, </layeredstructure>, meets a group that is still
    // open. That line is the one to be named, and not the line where the missing tag would have
    // stood.
    const std::string text = without(film_text(), "\t\t\t\t</layers>\n");
    const std::string file = write_file("unbalanced.xml", text);
    ::testing::internal::CaptureStdout();
    VALIDATE_FILE_QEX(file);
    // Saved before the read, because both calls share QEXCOM and the read may set the line number
    // again.
    const long validator_line = QEXCOM.qex_entry_line_number;
    READ_FILE_QEX(file, 1);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(validator_line, line_of(text, "</layeredstructure>"));
    EXPECT_FALSE(QEXCOM.QEX_OK);
    // The words after the number belong to the search: with " of file" behind it, the number has
    // to match whole and not just as the beginning of a longer one.
    EXPECT_NE(error().find("at line " + std::to_string(validator_line) + " of file"), std::string::npos) << error();
}

// The spread mode word is kept whole; vyk:iong and crystalstructure survive a round trip.
TEST_F(QexFaithful, WholeWordsAndProgramTagsSurviveARoundTrip) {
    // A small file with the parts at stake and little else, so that the check for tags that must
    // not appear, at the end of the test, has a meaning. The vyk prefix is declared through
    // root_extra.
    const std::string text = wrapped(
        "<sample>\n<structure>\n<crystalstructure>diamond</crystalstructure>\n<pointbypointstructure>\n"
        "<pbpelement>\n<elementname>Si</elementname>\n<pbp>\n<x>1 2</x>\n<y>0.5 0.25</y>\n<vyk:iong>3</vyk:iong>\n"
        "</pbp>\n</pbpelement>\n</pointbypointstructure>\n</structure>\n<spectra>\n<spectrum>\n<calibrations>\n"
        "<detectorresolutions>\n<detectorresolution>\n<resolutionparameters>\n"
        "<resolutionparameter units=\"keV\" mode=\"standarddeviation\">6</resolutionparameter>\n"
        "</resolutionparameters>\n</detectorresolution>\n</detectorresolutions>\n</calibrations>\n</spectrum>\n"
        "</spectra>\n</sample>\n",
        " xmlns:vyk=\"urn:vyk:v1\"");
    const std::string file = write_file("words.xml", text);
    ::testing::internal::CaptureStdout();
    READ_FILE_QEX(file, 1);
    ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    // One set of expectations used twice, on the tree read from the first file and on the tree
    // read from the written one. The counts are asserted before the elements are touched; such an
    // ASSERT leaves just the lambda.
    auto expect_tree = [] {
        const qex_sample& s = QEXCOM.SAMPLE;
        EXPECT_EQ(s.structure.crystalstructure.str(), "diamond");
        ASSERT_EQ(s.structure.pointbypointstructure.count, 1);
        ASSERT_GE(s.structure.pointbypointstructure.pbpelement(1).count, 1);
        EXPECT_EQ(s.structure.pointbypointstructure.pbpelement(1).pbp(1).vyk_iong, 3);
        ASSERT_EQ(s.spectra.count, 1);
        const auto& r = s.spectra.spectrum(1).calibrations.detectorresolutions.detectorresolution(1);
        EXPECT_EQ(r.resolutionparameters.resolutionparameter(1).mode.str(), "standarddeviation");
    };
    expect_tree();
    const std::string written = (dir_ / "written.xml").string();
    WRITE_FILE_QEX(0, written);
    ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    // The written text is kept for two uses: it is printed when the second read fails, and it is
    // searched below for tags that the first file did not have.
    const std::string out = slurp(written);
    READ_FILE_QEX(written, 1);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(QEXCOM.QEX_OK) << error() << "\n" << out;
    expect_tree();
    // Nothing the file did not hold: no error lists, no empty groups.
    for (const char* absent : {"<xerror>", "<yerror>", "<electronics>", "<process>", "<instrument>", "<log>"})
        EXPECT_EQ(out.find(absent), std::string::npos) << absent << " in\n" << out;
}

// The library's messages name what is wrong, and nothing of an earlier file.
TEST_F(QexFaithful, MessagesNameWhatIsWrong) {
    const fs::path film_xml = film / "film.xml";
    // Each row gives a function that makes the faulty file, the pieces its message must hold, and
    // the pieces it must not hold. The last list catches a refusal for a wrong reason, such as
    // "does not exist" for a folder that is there.
    const struct {
        const char* name;
        // Makes the file to read in dir (after the film example was read) and returns it.
        std::function<fs::path(const fs::path& dir)> file;
        std::vector<std::string> says;
        std::vector<std::string> never;
    } cases[] = {
        {"a folder named like a file",
         [](const fs::path& d) {
             fs::create_directory(d / "d.xml");
             return d / "d.xml";
         },
         {"d.xml is a folder, not a file"}, {"does not exist"}},
        {"an empty file",
         [](const fs::path& d) {
             // The file exists with no byte in it. There is no line to name, so the message must
             // not speak of one.
             std::ofstream(d / "empty.xml") << "";
             return d / "empty.xml";
         },
         {"empty.xml is empty"}, {" at line "}},
        {"an empty-element tag",
         [](const fs::path& d) {
             std::ofstream(d / "f.xml") << film_with("<description>", "<notes/>\n<description>");
             return d / "f.xml";
         },
         {"tag <notes/> at line 5 of file", "is written as an empty-element tag", "write <notes></notes>"},
         {"non-qex tag"}},
        {"an attribute in single quotes",
         [](const fs::path& d) {
             std::ofstream(d / "f.xml") << film_with("<solidangle units=\"msr\">", "<solidangle units='msr'>");
             return d / "f.xml";
         },
         {"tag solidangle attribute units has its value in single quotes", "write units=\"...\"", "at line 60 of file"},
         {"empty units attribute"}},
        {"an empty complexdata beside the simpledata",
         [](const fs::path& d) {
             // The simple data group is complete; the fault is that a second data group stands
             // beside it, even an empty one. The message gives both lines, 88 for the first group
             // and 92 for the second.
             std::ofstream(d / "f.xml") << film_with("</simpledata>", "</simpledata>\n<complexdata></complexdata>");
             return d / "f.xml";
         },
         {"tag complexdata stands in the same data as the simple data group at line 88",
          "hold one data group", "at line 92 of file"},
         {"y list holds 0"}},
        // The tag named is the one the faulty line stands in.
        {"a byte 0xFF on the line after <sample>",
         [](const fs::path& d) {
             // The blank behind \xFF ends the escape; an "f" directly after it would be taken as
             // another hexadecimal digit. The description is opened on the faulty line itself and
             // does not count yet, so the tag named is sample.
             std::ofstream(d / "f.xml") << film_with("<description>Au film", "<description>Au\xFF film");
             return d / "f.xml";
         },
         {"binary or non-UTF-8 bytes at line 5 of file", "f.xml, inside tag sample"}, {"inside tag qex"}},
        {"a byte 0xFF on the line after </layer>",
         [](const fs::path& d) {
             // The byte stands on the line that opens the second layer. The first layer is closed
             // and the second not yet counted, so the tag named is layers, and not layer.
             std::ofstream(d / "f.xml") << film_with("</layer>\n\t\t\t\t\t<layer>", "</layer>\n\t\t\t\t\t<layer>\xFF");
             return d / "f.xml";
         },
         {"binary or non-UTF-8 bytes at line 30 of file", "f.xml, inside tag layers"}, {}},
        {"a character reference to no character",
         [](const fs::path& d) {
             // U+D800 is one half of a surrogate pair and stands for no character, neither in XML
             // nor in UTF-8. The reference itself is well formed, so its value has to be checked.
             std::ofstream(d / "f.xml") << film_with("<name>Au</name>", "<name>Au&#xD800;</name>");
             return d / "f.xml";
         },
         {"character reference \"&#xD800;\" at line 10 of file", "f.xml, inside tag element: it stands for no character"},
         {}},
        {"lines ended by CR only",
         [](const fs::path& d) {
             std::string t = film_text();
             std::replace(t.begin(), t.end(), '\n', '\r');
             std::ofstream(d / "f.xml", std::ios::binary) << t;
             return d / "f.xml";
         },
         {"a carriage return inside a line at line 1 of file", "end in CR only"}, {"binary or non-UTF-8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStdout();
        // A good read comes first in each round, so that the library holds the names, lines and
        // tree of another file when the faulty one is read. The faulty file is made after it.
        READ_FILE_QEX(film_xml.string(), 1);
        ASSERT_TRUE(QEXCOM.QEX_OK) << error();
        READ_FILE_QEX(c.file(dir_).string(), 1);
        ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(QEXCOM.QEX_OK);
        for (const std::string& piece : c.says) EXPECT_NE(error().find(piece), std::string::npos) << piece << " in " << error();
        for (const std::string& piece : c.never) EXPECT_EQ(error().find(piece), std::string::npos) << piece << " in " << error();
        std::error_code ec;
        // Empties the folder for the next row: several rows write f.xml, and one makes a folder.
        // With an error code the removal does not throw; the folder itself is then made again.
        fs::remove_all(dir_, ec);
        fs::create_directories(dir_);
    }
    // A write after the tree was released says so, and writes nothing.
    ::testing::internal::CaptureStdout();
    READ_FILE_QEX(film_xml.string(), 1);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    // Releases a tree that was read with success, so the write below has no failed read to blame.
    // It has to say that the tree was released, which is another message than the one after a
    // failed read.
    DEALLOCATE_QEX_ALL();
    WRITE_FILE_QEX(0, (dir_ / "w.xml").string());
    EXPECT_FALSE(QEXCOM.QEX_OK);
    EXPECT_NE(error().find("the sample tree was released by DEALLOCATE_QEX_ALL"), std::string::npos) << error();
    EXPECT_EQ(error().find("sample%"), std::string::npos) << error();
    EXPECT_FALSE(fs::exists(dir_ / "w.xml"));
}

// The C face names a null file-name argument; the read it refuses leaves no tree.
// The file's head, kept between reads of one file, is read again when the file has changed:
// another text of the same length, under the same name, with another modification time, or
// with the same time when that is not before the read (a time to come).
TEST_F(QexFaithful, FileHeadIsReadAgainWhenTheFileChanges) {
    const fs::path file = dir_ / "head.xml";
    // The notes "first", "other" and "third" have five letters each, so the file keeps its size
    // from one write to the next, and the size cannot give the change away. seconds moves the
    // modification time away from the present.
    auto write = [&](const std::string& note, int seconds) {
        std::ofstream(file, std::ios::binary)
            << replaced(film_text(), "<sample>", "<notes>\n<note>" + note + "</note>\n</notes>\n<sample>");
        fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
    };
    ::testing::internal::CaptureStdout();
    write("first", 0);
    READ_FILE_QEX(file.string(), 1);
    ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    // A second read of the unchanged file, which may use the head kept from the first. It has to
    // give the same note.
    READ_FILE_QEX(file.string(), 1);
    ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    EXPECT_EQ(QEXCOM.USERSNOTES.notes.note(1).str(), "first");
    // The same name and the same length with a modification time 5 seconds ahead: here the time is
    // what tells the two files apart.
    write("other", 5);
    READ_FILE_QEX(file.string(), 1);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    ASSERT_EQ(QEXCOM.USERSNOTES.notes.count, 1);
    EXPECT_EQ(QEXCOM.USERSNOTES.notes.note(1).str(), "other");
    const fs::file_time_type later = fs::last_write_time(file);
    std::ofstream(file, std::ios::binary)
        << replaced(film_text(), "<sample>", "<notes>\n<note>third</note>\n</notes>\n<sample>");
    // Puts the time of the second version back on the third, so name, size and time are all the
    // same. What calls for a new read is that this time lies after the last read, so a change
    // since then cannot be ruled out.
    fs::last_write_time(file, later);
    ::testing::internal::CaptureStdout();
    READ_FILE_QEX(file.string(), 1);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    ASSERT_EQ(QEXCOM.USERSNOTES.notes.count, 1);
    EXPECT_EQ(QEXCOM.USERSNOTES.notes.note(1).str(), "third");
}

// A file is validated once for its identity (device, inode, size, modification time), so that
// reading sample k costs the same in a file of any number of samples: a change that keeps all
// four is not looked for. A file modified at or after the validation's start (here: a time to
// come) is validated again at every read, and a file that changed after its validation is
// refused, not read unvalidated.
TEST_F(QexFaithful, AFileIsValidatedOnceForItsIdentity) {
    const fs::path file = dir_ / "two.xml";
    const std::string text = film_text();
    // The 10 is the length of "</sample>" with its line feed, so the cut falls at the end of a
    // line. In the doubled text the second sample starts at b as well.
    const std::size_t a = text.find("\t<sample>"), b = text.find("</sample>") + 10;
    const std::string two = text.substr(0, b) + text.substr(a, b - a) + text.substr(b);
    // Sample 2's description under a tag the format does not have: the validator refuses it.
    const std::string misspelt = replaced(two.substr(b), "description>", "descriptiom>");
    // Two replacements, one for the opening and one for the closing tag, so the tags still match
    // and the unknown name is the single fault. "descriptiom" is as long as "description", which
    // keeps the size of the file.
    const std::string faulty = two.substr(0, b) + replaced(misspelt, "description>", "descriptiom>");
    ASSERT_EQ(faulty.size(), two.size());
    auto write = [&](const std::string& t, fs::file_time_type when) {
        std::ofstream(file, std::ios::binary) << t;
        fs::last_write_time(file, when);
    };
    // Taken once, so that the good and the faulty text of a round get exactly the same
    // modification time.
    const fs::file_time_type now = fs::file_time_type::clock::now();
    // The first round dates the file 10 seconds back, and its validation is kept: the faulty
    // sample 2 is then read without a new validation. The second round dates it 10 seconds ahead,
    // so it is validated again and refused. Each round starts by writing the good text.
    for (const auto& [when, cached] : {std::pair{now - std::chrono::seconds(10), true},
                                       std::pair{now + std::chrono::seconds(10), false}}) {
        SCOPED_TRACE(cached ? "modified before" : "modified later");
        write(two, when);
        ::testing::internal::CaptureStdout();
        READ_FILE_QEX(file.string(), 1);
        ASSERT_TRUE(QEXCOM.QEX_OK) << error();
        write(faulty, when);
        READ_FILE_QEX(file.string(), 2);
        ::testing::internal::GetCapturedStdout();
        // cached serves as the expected flag: true where the validation is kept, false where the
        // misspelt tag has to be found. In the second case the message must name that tag.
        EXPECT_EQ(QEXCOM.QEX_OK, cached) << error();
        if (!cached) {
            EXPECT_NE(error().find("descriptiom"), std::string::npos) << error();
        }
    }
    write(two, now - std::chrono::seconds(10));
    ASSERT_TRUE(qex_file_is_valid(file.string())) << error();
    // One line feed more changes the size and with it the identity of the file, although the
    // modification time is set to the same value. The validation done just before no longer holds
    // for it.
    write(two + "\n", now - std::chrono::seconds(10));
    // This call reads without validating, so it has to notice by itself that the file is not the
    // one that was validated. Sample 2 is in good order here, and the refusal is for the change
    // alone.
    read_sample_of_valid_file_qex(file.string(), 2);
    EXPECT_FALSE(QEXCOM.QEX_OK);
    EXPECT_NE(error().find("changed while it was read"), std::string::npos) << error();
}

// A message longer than QEX_ERROR is cut at a character's edge, never inside one.
TEST_F(QexFaithful, LongMessagesAreCutAtACharactersEdge) {
    // The field holds 300 bytes. After 298 letters two are free, too few for a dash of 3 bytes, so
    // both dashes are dropped and the rest is filled with blanks.
    set_qex_error(std::string(298, 'a') + en_dashes(2));
    EXPECT_EQ(QEXCOM.QEX_ERROR.size(), qex_error_length);
    EXPECT_EQ(QEXCOM.QEX_ERROR.substr(298), "  ");
    // One letter less leaves 3 bytes: the first dash fits exactly and the second is dropped.
    // Together the two cases show that the cut is neither too late nor too early.
    set_qex_error(std::string(297, 'a') + en_dashes(2));
    EXPECT_EQ(QEXCOM.QEX_ERROR.substr(297), en_dashes(1));
}

TEST_F(QexFaithful, NullFileNameIsNamed) {
    // The C functions take their whole numbers by address, so the 1 needs a variable.
    const std::int32_t one = 1;
    const std::string film_xml = (film / "film.xml").string();
    ::testing::internal::CaptureStdout();
    ::READ_FILE_QEX(film_xml.c_str(), &one);
    ::testing::internal::GetCapturedStdout();
    // A good read first, so there are counts and a tree that the refused call has to clear.
    // Without it the zeros below would prove nothing.
    ASSERT_EQ(QEXCOM_mp_QEX_OK, 1);
    ASSERT_EQ(QEXCOM_mp_QEXNSPECTRA, 1);
    ::READ_FILE_QEX(nullptr, nullptr);
    EXPECT_EQ(QEXCOM_mp_QEX_OK, 0);
    // The text is built with its length of 300, so it does not depend on a terminating zero in the
    // buffer, which is filled with blanks.
    EXPECT_NE(std::string(QEXCOM_mp_QEX_ERROR, 300).find("READ_FILE_QEX: the file-name argument is a null pointer"),
              std::string::npos);
    EXPECT_EQ(QEXCOM_mp_QEXNSPECTRA, 0);
    EXPECT_EQ(QEXCOM_mp_QEXNELEMENTS, 0);
    EXPECT_EQ(QEXCOM_mp_NLAYERS_QEX, 0);
    // The same state seen from the C++ side: the refusal through the C function has emptied the
    // tree in QEXCOM too, and the write below is refused for that reason.
    EXPECT_EQ(QEXCOM.SAMPLE.spectra.spectrum.extent(), 0);
    const std::string out = (dir_ / "old.xml").string();
    ::WRITE_FILE_QEX(&one, out.c_str());
    EXPECT_EQ(QEXCOM_mp_QEX_OK, 0);
    EXPECT_NE(std::string(QEXCOM_mp_QEX_ERROR, 300).find("the last READ_FILE_QEX failed"), std::string::npos);
    EXPECT_FALSE(fs::exists(out));
    ::GET_NSAMPLES_QEX(nullptr);
    EXPECT_NE(std::string(QEXCOM_mp_QEX_ERROR, 300).find("GET_NSAMPLES_QEX: the file-name argument"),
              std::string::npos);
}

// The program simulates a converted tilted IBM geometry at the file's exit angle: the same
// spectrum as the general geometry at that angle, and not the one at 180 - theta - alpha.
TEST(QexFaithfulRun, TiltedIbmGeometryRunsAtTheFileExitAngle) {
    const std::vector<std::string> args = {"film.xml", "p", "0", "1", "0", "0", "0", "p", "1", "0"};
    // Runs the program on a text in a folder of its own and returns the spectrum it writes, so the
    // runs share no files.
    auto spectrum = [&](const std::string& text) {
        ScratchFolder dir{false, "vyk_qex_tilted"};
        std::ofstream(dir.path() / "film.xml", std::ios::binary) << text;
        const testing::Outcome r = run_vyk(dir.path(), args);
        EXPECT_EQ(r.status, 0) << r.output;
        const std::string out = slurp(dir.path() / "filf0101.dat");
        // Compares from the column heading on. What stands before it is left out, since the two
        // runs are given different geometry types. An output without the heading gives an empty
        // string.
        const std::size_t p = out.find(" channel");
        return p == std::string::npos ? std::string() : out.substr(p);
    };
    // The exit angle follows from the IBM geometry, 180 - 170 + 7 = 17, so the converter accepts
    // the file.
    const std::string ibm = spectrum(with_geometry("IBM", "7", "170", "17"));
    // Without this, two runs that both gave nothing would compare as equal below.
    ASSERT_FALSE(ibm.empty());
    EXPECT_TRUE(ibm == spectrum(with_geometry("general", "7", "170", "17")));
    // 3 is 180 - 170 - 7, the angle with the other sign of the tilt. A different spectrum there
    // shows that the exit angle has an effect on the result, without which the equality above
    // would say little.
    EXPECT_FALSE(ibm == spectrum(with_geometry("general", "7", "170", "3")));
}

}  // namespace
}  // namespace vyk
