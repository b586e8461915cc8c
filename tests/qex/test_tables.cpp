// The tag and units tables: the built-in vocabulary's sizes and notable entries, rebuilding,
// and the refusals of small bad tables.
#include <gtest/gtest.h>

#include <map>

#include "qex/tag_table.hpp"
#include "qex/units_table.hpp"
#include "qex_test_support.hpp"

namespace vyk::testing {
namespace {

// The tests build the tag and units tables in the global QEXCOM, with INITIALISE_QEX from the
// built-in lines or initialise_qex_from from lines written here, then read the result back from
// QEXCOM. Two lookup helpers search those tables by name, so they find nothing useful until a
// build has succeeded. Success or refusal is judged by QEX_OK, the two defined flags and the text
// from error(). State carries over from one build to the next within a test, and some tests rely
// on this while others call reset_qex_state first.
class QexTables : public QexTest {};

// Counts down only on a name match, because the second operand of && is skipped otherwise.
// Occurrences therefore start at 1: asking for 2 passes over the first match and returns the
// second. With fewer matches than asked for the result is null. The pointer refers to the entry
// inside QEXCOM, so take it after the build it is meant to check.
const QexTagEntry* entry(std::string_view name, int occurrence = 1) {
    for (const QexTagEntry& e : QEXCOM.qex_tags)
        if (e.qex_tag_name == name && --occurrence == 0) return &e;
    return nullptr;
}

// Gives the first quantity of that name, or null. Names may hold a space, as in "areal density",
// and the comparison is exact.
const QexQuantity* quantity(std::string_view name) {
    for (const QexQuantity& u : QEXCOM.qex_units)
        if (u.qex_quantity_name == name) return &u;
    return nullptr;
}

TEST_F(QexTables, BuiltInTablesHaveTheFormatsSizes) {
    // These are raw lines, not entries: 321 lines yield 275 tags, and the 268 unit lines yield 26
    // quantities.
    EXPECT_EQ(qex_builtin_tag_lines().size(), 321u);
    EXPECT_EQ(qex_builtin_unit_lines().size(), 268u);
    INITIALISE_QEX();
    ASSERT_TRUE(QEXCOM.QEX_OK) << error();
    EXPECT_EQ(error(), "");
    EXPECT_TRUE(QEXCOM.qex_tags_defined);
    EXPECT_TRUE(QEXCOM.qex_units_defined);
    EXPECT_EQ(QEXCOM.qex_ntags, 275);
    int groups = 0;
    std::map<std::string, int> kinds;
    int most_children = 0, most_values = 0;
    std::string widest_group, longest_list;
    for (const QexTagEntry& e : QEXCOM.qex_tags) {
        groups += e.qex_tag_is_group;
        // Kinds are tallied for data tags only, so that their sum can be held against the number
        // of tags that are not groups.
        if (!e.qex_tag_is_group) ++kinds[e.qex_tag_kind.str()];
        // The strict comparison keeps the earliest entry when several share the maximum, so the
        // expected name depends on table order.
        if (e.qex_tag_nchildren > most_children) {
            most_children = e.qex_tag_nchildren;
            widest_group = e.qex_tag_name.str();
        }
        if (e.qex_tag_nvalues > most_values) {
            most_values = e.qex_tag_nvalues;
            longest_list = e.qex_tag_name.str();
        }
    }
    EXPECT_EQ(groups, 150);
    EXPECT_EQ(QEXCOM.qex_ntags - groups, 125);
    // The stored maximum comes from the table build, the next one from the loop above; both must
    // agree with 14.
    EXPECT_EQ(QEXCOM.qex_max_children, 14);
    EXPECT_EQ(most_children, 14);
    EXPECT_EQ(widest_group, "beam");
    EXPECT_EQ(QEXCOM.qex_max_values, 11);
    EXPECT_EQ(most_values, 11);
    EXPECT_EQ(longest_list, "detectortype");
    // The six tallies add up to 46 + 5 + 54 + 18 + 1 + 1 = 125, the number of data tags, so no
    // other kind can occur.
    EXPECT_EQ(kinds, (std::map<std::string, int>{{"q", 46}, {"s", 5}, {"0", 54}, {"l", 18}, {"n", 1}, {"u", 1}}));

    EXPECT_EQ(QEXCOM.qex_nquantities, 26);
    EXPECT_EQ(QEXCOM.qex_max_units, 43);
    int most_units = 0;
    std::string most_units_name;
    for (const QexQuantity& u : QEXCOM.qex_units)
        if (u.qex_quantity_nunits > most_units) {
            most_units = u.qex_quantity_nunits;
            most_units_name = u.qex_quantity_name.str();
        }
    EXPECT_EQ(most_units_name, "calibrationparameter");
    EXPECT_EQ(QEXCOM.qex_open_tags.size(), 23u);
    EXPECT_EQ(QEXCOM.qex_open_namespaces.size(), 20u);
    EXPECT_EQ(QEXCOM.qex_declared_namespaces.size(), 20u);
}

TEST_F(QexTables, NotableTagEntries) {
    INITIALISE_QEX();
    ASSERT_TRUE(QEXCOM.QEX_OK);
    // Three definitions of one name, each for its parent.
    const QexTagEntry* b1 = entry("beamangularspread", 1);
    const QexTagEntry* b2 = entry("beamangularspread", 2);
    const QexTagEntry* b3 = entry("beamangularspread", 3);
    ASSERT_TRUE(b1 && b2 && b3);
    // The count starts at 4 and three matches bring it down to 1, never 0, which proves that there
    // are exactly three definitions.
    EXPECT_EQ(entry("beamangularspread", 4), nullptr);
    EXPECT_TRUE(b1->qex_tag_ambiguous && b2->qex_tag_ambiguous && b3->qex_tag_ambiguous);
    EXPECT_EQ(b1->qex_tag_parent.str(), "beam");
    EXPECT_EQ(b1->qex_tag_quantity.str(), "angle");
    EXPECT_EQ(b1->qex_tag_nattributes, 8);
    // Attributes are indexed from 0, so index 7 is the last of the eight.
    EXPECT_EQ(b1->qex_tag_attributes[7].str(), "mode");
    EXPECT_EQ(b2->qex_tag_parent.str(), "energyspreaddefault");
    EXPECT_EQ(b2->qex_tag_content_type.str(), "l");
    EXPECT_EQ(b2->qex_tag_nattributes, 0);
    EXPECT_EQ(b3->qex_tag_parent.str(), "energyspreadoverride");

    EXPECT_EQ(entry("?xml")->qex_tag_nchildren, 2);
    const QexTagEntry* sample = entry("sample");
    ASSERT_EQ(sample->qex_tag_nchildren, 7);
    // The text "0" takes up a place of its own in the list and counts towards the seven children.
    const char* children[] = {"users", "notes", "0", "description", "elementsandmolecules", "structure", "spectra"};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(sample->qex_tag_children[k].str(), children[k]);
    // Every group must begin its child list with these two names, in this order, whatever follows
    // them.
    for (const QexTagEntry& e : QEXCOM.qex_tags)
        if (e.qex_tag_is_group) {
            EXPECT_EQ(e.qex_tag_children[0].str(), "users") << e.qex_tag_name.str();
            EXPECT_EQ(e.qex_tag_children[1].str(), "notes") << e.qex_tag_name.str();
        }
    for (const char* n : {"x", "xerror", "y", "yerror"}) {
        const QexTagEntry* e = entry(n);
        EXPECT_EQ(e->qex_tag_content_type.str(), "ar") << n;
        EXPECT_EQ(e->qex_tag_kind.str(), "0") << n;
        EXPECT_TRUE(e->qex_tag_quantity.blank()) << n;
        EXPECT_EQ(e->qex_tag_nattributes, 0) << n;
    }
    const QexTagEntry* value = entry("value");
    EXPECT_EQ(value->qex_tag_kind.str(), "q");
    // Kind "q" does not imply a named quantity: this entry has the kind and leaves the quantity
    // blank.
    EXPECT_TRUE(value->qex_tag_quantity.blank());
    EXPECT_EQ(value->qex_tag_nattributes, 7);
    const QexTagEntry* det = entry("detectortype");
    EXPECT_EQ(det->qex_tag_values[0].str(), "SSB");
    EXPECT_EQ(det->qex_tag_values[10].str(), "other");
    const QexTagEntry* tech = entry("technique");
    ASSERT_EQ(tech->qex_tag_nvalues, 6);
    const char* techniques[] = {"RBS", "ERDA", "NRA", "NRP", "PIXE", "other"};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(tech->qex_tag_values[k].str(), techniques[k]);
    EXPECT_EQ(entry("pulseshape")->qex_tag_values[2].str(), "trapezoidal");
    EXPECT_EQ(entry("vyk:iong")->qex_tag_content_type.str(), "i");
    // The child that the table lists but never defines, and the one it defines but lists
    // nowhere.
    EXPECT_EQ(entry("massabsorptioncoeffficientdata"), nullptr);
    EXPECT_NE(entry("massabsorptioncoeffficientndata"), nullptr);
}

TEST_F(QexTables, NotableUnits) {
    INITIALISE_QEX();
    ASSERT_TRUE(QEXCOM.QEX_OK);
    EXPECT_EQ(quantity("timeinterval")->qex_quantity_units[1].str(), "ms");
    EXPECT_NE(quantity("areal density"), nullptr);
    EXPECT_NE(quantity("pressure"), nullptr);
    const QexQuantity* cal = quantity("calibrationparameter");
    ASSERT_EQ(cal->qex_quantity_nunits, 43);
    // The unit "s" stands at both 18 and 24. Repeats in a unit list are kept, so dropping them
    // would shift the later positions and the total of 43.
    EXPECT_EQ(cal->qex_quantity_units[18].str(), "s");
    EXPECT_EQ(cal->qex_quantity_units[24].str(), "s");
    EXPECT_EQ(cal->qex_quantity_units[42].str(), "none");
    EXPECT_EQ(quantity("stoppingpower")->qex_quantity_units[17].str(), "MeV/m");
    EXPECT_EQ(quantity("atomictransition")->qex_quantity_units[0].str(), "0");
    EXPECT_EQ(QEXCOM.qex_units.back().qex_quantity_name.str(), "atomictransition");
}

TEST_F(QexTables, SecondInitialisationGivesTheSameTables) {
    INITIALISE_QEX();
    ASSERT_TRUE(QEXCOM.QEX_OK);
    std::vector<std::string> names;
    // The parent is joined to the name because a name alone does not identify an entry:
    // beamangularspread occurs three times.
    for (const QexTagEntry& e : QEXCOM.qex_tags) names.push_back(e.qex_tag_name.str() + e.qex_tag_parent.str());
    const auto units = QEXCOM.qex_units.size();
    // There is no reset in between, so the second build must replace the entries. Appending would
    // give 550 tags.
    INITIALISE_QEX();
    ASSERT_TRUE(QEXCOM.QEX_OK);
    EXPECT_EQ(QEXCOM.qex_ntags, 275);
    ASSERT_EQ(QEXCOM.qex_tags.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(QEXCOM.qex_tags[i].qex_tag_name.str() + QEXCOM.qex_tags[i].qex_tag_parent.str(), names[i]);
    EXPECT_EQ(QEXCOM.qex_units.size(), units);
}

// One refused table: a label for failure output, the tag lines, and the exact error text expected.
struct BadTable {
    const char* what;
    std::vector<std::string> lines;
    const char* message;
};

TEST_F(QexTables, BadTagTablesAreRefused) {
    // Each case opens with the header end, since lines before it are not read as tags and a bad
    // one there would go unnoticed. A sound first line such as "a y b" shows that the refusal
    // belongs to the line after it. In the last case, marking one definition ambiguous does not
    // excuse a second one that is unmarked.
    const std::vector<BadTable> cases = {
        {"second word neither y nor n", {"=====HEADER END=====", "a y b", "b x c 0"},
         "file qex_tags has following entry wrong, will abort: b x c 0"},
        {"data line of three words", {"=====HEADER END=====", "a y b", "b n c"},
         "file qex_tags has following entry wrong, will abort: b n c"},
        {"data line of six words, no list", {"=====HEADER END=====", "b n r q energy more"},
         "file qex_tags has following entry wrong, will abort: b n r q energy more"},
        {"kind none of the six", {"=====HEADER END=====", "a y b", "b n c z"}, "Undefined error reading file qex_tags"},
        {"two unambiguous definitions", {"=====HEADER END=====", "a y b", "b n c 0", "b n r 0"},
         "tag b duplicated in qex_tags"},
        {"one ambiguous, one not", {"=====HEADER END=====", "b n c 0 ambiguous a", "b n r 0"},
         "tag b duplicated in qex_tags"},
    };
    for (const BadTable& c : cases) {
        // Without the reset, flags or an error text left by the case before could satisfy the
        // checks below.
        reset_qex_state();
        initialise_qex_from(c.lines, qex_builtin_unit_lines());
        EXPECT_FALSE(QEXCOM.QEX_OK) << c.what;
        EXPECT_FALSE(QEXCOM.qex_tags_defined) << c.what;
        // The unit lines are good, yet the units table stays undefined: a refused tag table ends
        // the build before the units.
        EXPECT_FALSE(QEXCOM.qex_units_defined) << c.what;
        EXPECT_EQ(error(), c.message) << c.what;
    }
    // Lines before the header end, blank lines and marker lines are not tag lines.
    reset_qex_state();
    initialise_qex_from({"garbage x", "=====HEADER END=====", "", " indented", "=== marker", "a y b", "b n c 0"},
                        qex_builtin_unit_lines());
    EXPECT_TRUE(QEXCOM.QEX_OK) << error();
    // Of the seven lines only the last two count: "a y b" and "b n c 0".
    EXPECT_EQ(QEXCOM.qex_ntags, 2);
}

TEST_F(QexTables, FailedTagTableLeavesTheUnitsTableAsItWas) {
    INITIALISE_QEX();
    ASSERT_TRUE(QEXCOM.QEX_OK);
    // The two-word line makes the tag table fail. No reset precedes it, so the units flag and the
    // 26 quantities are those of the first build.
    initialise_qex_from({"=====HEADER END=====", "b x"}, qex_builtin_unit_lines());
    EXPECT_FALSE(QEXCOM.qex_tags_defined);
    EXPECT_TRUE(QEXCOM.qex_units_defined);
    EXPECT_EQ(QEXCOM.qex_nquantities, 26);
}

TEST_F(QexTables, SplitWords) {
    EXPECT_EQ(split_words_qex("  a\tbb   ccc "), (std::vector<std::string>{"a", "bb", "ccc"}));
    // With 3 as second argument only "abc" comes back; "def" is dropped and not returned as a
    // second word.
    EXPECT_EQ(split_words_qex("abcdef", 3), (std::vector<std::string>{"abc"}));
    EXPECT_TRUE(split_words_qex(" \t ").empty());
}

}  // namespace
}  // namespace vyk::testing
