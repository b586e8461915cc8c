// The lines on a cross-section table used outside what it holds: below its first energy (a
// ratio table runs to Rutherford, an absolute one falls to 0), above its last (the last value
// is held), an R33 file of another angle, and a table that covers the energies saying nothing;
// each line once per file, spectrum and side, on the screen and in the log.
#include <gtest/gtest.h>

#include <string>

#include "xsec_model_fixture.hpp"
#include "xsection/table_range.hpp"

namespace vyk {
namespace {

using testing::XsecModel;

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class TableRange : public XsecModel {
protected:
    // One geometry, one element (7Li) with a table of 1498 .. 2000 keV from file t.r33.
    void SetUp() override {
        make_sample(1, 1, 100);
        set_element(1, "7Li", 3, 7.016f);
        reset_table_range_lines();
        clear_table_use(1);
        const float x[] = {0.0f, 1498.0f, 1598.0f, 2000.0f};
        const float y[] = {0.0f, 2.21f, 2.49f, 3.1f};
        for (int p = 0; p <= 3; ++p) {
            model.xs.xnr(p, 1, 1) = x[p];
            model.xs.ynr(p, 1, 1) = y[p];
        }
        model.xs.nnr(1, 1) = 3;
        model.xs.flag_nonruth(1, 1) = true;
        model.kind.flag_nra(1) = true;
        note_table_source(1, 1, "t.r33 ");
    }
    void TearDown() override {
        reset_table_range_lines();
        table_use_store = TableUseStore{};
        XsecModel::TearDown();
    }
};

TEST_F(TableRange, BelowAboveAndCoveredRanges) {
    struct Case {
        const char* name;
        bool ratio;        // an RBS geometry (ratios to Rutherford) instead of NRA
        float lo, hi;      // the beam energies taken
        const char* says;  // a piece of the line; nullptr: no line
    } cases[] = {
        {"covered", false, 1500.0f, 1990.0f, nullptr},
        {"at its ends", false, 1498.0f, 2000.0f, nullptr},
        {"below, absolute", false, 950.3f, 1000.0f,
         " Cross section file t.r33 of element 7Li in spectrum 1 (geometry file sample.geo): its "
         "table runs from 1498 to 2000 keV, the run takes it at 950.3 to 1000 keV: below 1498 keV "
         "the cross section is taken as falling linearly to 0 at 0 keV"},
        {"below, ratio", true, 1000.0f, 1500.0f,
         "below 1498 keV the ratio to Rutherford is taken as running linearly to 1 at 0 keV"},
        {"above", false, 1900.0f, 2500.0f,
         "the run takes it at 1900 to 2500 keV: above 2000 keV its last value 3.1 is held"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_table_range_lines();
        clear_table_use(1);
        note_table_source(1, 1, "t.r33");
        model.kind.flag_rbs(1) = c.ratio;
        model.kind.flag_nra(1) = !c.ratio;
        screen_.str("");
        log_.str("");
        note_table_energies(1, 1, c.hi, c.lo);
        report_table_ranges(1);
        if (c.says == nullptr) {
            EXPECT_EQ(screen(), "");
        } else {
            EXPECT_EQ(count_of(screen(), c.says), 1) << screen();
            EXPECT_EQ(count_of(screen(), "\n"), 1) << screen();
        }
    }
}

// A second simulation, and a third that reaches further, say nothing more; the other side is
// said once when it is first reached; the log holds the same lines as the screen.
TEST_F(TableRange, OncePerFileSpectrumAndSide) {
    note_table_energies(1, 1, 1000.0f, 1600.0f);
    report_table_ranges(1);
    note_table_energies(1, 1, 900.0f, 1600.0f);
    report_table_ranges(1);
    report_table_ranges(1);
    EXPECT_EQ(count_of(screen(), "below 1498 keV"), 1) << screen();
    EXPECT_EQ(count_of(screen(), "above"), 0) << screen();
    note_table_energies(1, 1, 1900.0f, 2100.0f);
    report_table_ranges(1);
    report_table_ranges(1);
    EXPECT_EQ(count_of(screen(), "below 1498 keV"), 1) << screen();
    EXPECT_EQ(count_of(screen(), "above 2000 keV"), 1) << screen();
    EXPECT_EQ(count_of(screen(), "\n"), 2) << screen();
    EXPECT_EQ(log_.str(), screen());
    // What was noted for sample 1 says nothing for the spectrum 1 of another sample.
    reset_table_range_lines();
    run_state.current_sample = 2;
    report_table_ranges(1);
    run_state.current_sample = 1;
    EXPECT_EQ(count_of(screen(), "\n"), 2) << screen();
    // A table that is no file's (a built-in table) or an element without a table says nothing.
    clear_table_use(1);
    reset_table_range_lines();
    screen_.str("");
    note_table_energies(1, 1, 100.0f, 3000.0f);
    report_table_ranges(1);
    EXPECT_EQ(screen(), "");
}

TEST_F(TableRange, AngleOfAnR33File) {
    struct Case {
        float geometry, file;
        bool said;
    } cases[] = {{160.0f, 160.0f, false}, {160.5f, 160.0f, false}, {150.0f, 160.0f, true},
                 {165.0f, 163.9f, true},  {160.0f, 1e30f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.geometry);
        reset_table_range_lines();
        screen_.str("");
        model.geo.exp_par(ExpPar::theta, 1) = c.geometry * 3.14159265f / 180.0f;
        check_table_angle(1, 1, "t.r33", c.file);
        check_table_angle(1, 1, "t.r33", c.file);
        if (!c.said) {
            EXPECT_EQ(screen(), "");
            continue;
        }
        EXPECT_EQ(count_of(screen(), "\n"), 1) << screen();
        EXPECT_NE(screen().find(" Cross section file t.r33 of element 7Li in spectrum 1 (geometry file "
                                "sample.geo) is given for a scattering angle of "),
                  std::string::npos)
            << screen();
        EXPECT_NE(screen().find("it is used as it stands"), std::string::npos) << screen();
    }
}

}  // namespace
}  // namespace vyk
