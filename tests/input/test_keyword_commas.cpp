// Keyword lines and the lines that follow them read their values as the head reads them: blanks
// around one comma are one separator, so a line with " ," before a value (or ", " after one)
// gives the values of the line written with blanks alone, for every handler. A comma inside a
// word that a file name may hold stays in it; two commas with nothing between them leave a value
// missing, which ends the run only where the line reads that value.
#include "test_keyword_support.hpp"

#include <functional>

namespace vyk::test {
namespace {

class KeywordCommas : public KeywordTest {};

using Probe = std::function<std::vector<double>()>;

struct CommaCase {
    const char* plain;    // the keyword lines written with blanks alone
    const char* commas;   // the same lines with commas beside blanks
    const char* particles;
    std::vector<std::string> mols;
    Probe probe;  // the values the lines give
};

std::vector<double> foil_values() {
    const GeometryFoils& f = model.geo;
    std::vector<double> v{f.thfoil(1, 1), f.inhfoil(1, 1), double(f.nelsfoil(1, 1))};
    for (int k = 1; k <= f.nelsfoil(1, 1); ++k) v.push_back(f.cpfoil(k, 1, 1));
    return v;
}

TEST_F(KeywordCommas, ACommaBesideABlankSeparatesAsInTheHead) {
    const std::vector<std::string> si{"Si"};
    const CommaCase cases[] = {
        {"foil 96320\nC 10 H 8 O 4\n", "foil ,96320\nC 10 H 8 O 4\n", "4He 1H", {"Si", "H"}, foil_values},
        {"foil 96320\nC 10 H 8 O 4\n", "foil 96320\nC ,10 H 8 O 4\n", "4He 1H", {"Si", "H"}, foil_values},
        {"foil 96320\nC 10 H 8 O 4\n", "foil 96320\nC, 10, H, 8, O, 4\n", "4He 1H", {"Si", "H"}, foil_values},
        {"foil 96320 500\nC 10 H 8 O 4\n", "foil 96320 ,500\nC 10 H 8 O 4\n", "4He 1H", {"Si", "H"}, foil_values},
        {"foil 96320 500\nC 10 H 8 O 4\n", "foil 96320 , 500\nC 10 H 8 O 4\n", "4He 1H", {"Si", "H"}, foil_values},
        {"foil 96320 500\nC 10 H 8 O 4\n", "foil, 96320, 500,\nC 10, H 8, O 4,\n", "4He 1H", {"Si", "H"},
         foil_values},
        {"4He Si 1.05\n", "4He Si ,1.05\n", "4He 4He", si,
         [] { return std::vector<double>{secondary_arrays.scalese(1, 1, 1)}; }},
        {"Si 0.001 100 200\n", "Si 0.001 ,100 ,200\n", "4He 4He", si,
         [] {
             const PileupArrays& p = model.pile;
             return std::vector<double>{p.cpstf(1, 1), double(p.ch_flat_cpstf(1, 1)), double(p.ch_zero_cpstf(1, 1))};
         }},
        {"pile dn 1e-5\n", "pile dn ,1e-5\n", "4He 4He", si,
         [] { return std::vector<double>{model.pile.pilupfct(1), double(model.pile.pileup_method(1))}; }},
        {"pile wg 2 1 0.7\n", "pile wg , 2 , 1 , 0.7\n", "4He 4He", si,
         [] { return std::vector<double>{model.pile.pilupfct(1), model.pile.pur(1), model.pile.TpTw(1)}; }},
        {"lld 120\n", "lld ,120\n", "4He 4He", si, [] { return std::vector<double>{double(model.pile.ch_lld(1))}; }},
        {"dperror 4\n", "dperror ,4\n", "4He 4He", si, [] { return std::vector<double>{model.mdp.dperror(1)}; }},
        {"co 2\n", "co ,2\n", "4He 4He", si, [] { return std::vector<double>{model.ds.ds_co(1)}; }},
        {"x_as 2\n", "x_as ,2\n", "4He 4He", si, [] { return std::vector<double>{model.xs.factor_x_as(1)}; }},
        {"nil 0.5\n", "nil ,0.5\n", "4He 4He", si, [] { return std::vector<double>{model.strag.factornil(1)}; }},
        {"active 300\n", "active ,300\n", "4He 4He", si,
         [] { return std::vector<double>{model.geo.thick_active(1, 1)}; }},
        {"active 100 300 3\n", "active 100 ,300 , 3\n", "4He 4He", si,
         [] {
             const GeometryFoils& f = model.geo;
             // The pre-scan sizes the thicknesses from the count it reads.
             if (f.thick_active.extent(2) < 3) return std::vector<double>{double(f.thick_active.extent(2))};
             return std::vector<double>{f.thick_active(1, 1), f.thick_active(1, 2), f.thick_active(1, 3)};
         }},
        {"dead 50\nAu 1\n", "dead ,50\nAu ,1\n", "4He 4He", si,
         [] { return std::vector<double>{model.geo.thdead(1), double(model.geo.nelsdead(1))}; }},
        {"beamfoil 100\nC 1 O 2\n", "beamfoil ,100\nC ,1 O, 2\n", "4He 4He", si,
         [] {
             const GeometryFoils& f = model.geo;
             return std::vector<double>{f.thbeamfoil(1, 1), double(f.nelsbeamfoil(1, 1)), f.cpbeamfoil(2, 1, 1)};
         }},
        {"cros Si 1000 2000\n", "cros Si ,1000 ,2000\n", "4He 4He", si,
         [] { return std::vector<double>{geo_keys.sigma_fit_emin, geo_keys.sigma_fit_emax}; }},
    };
    for (const CommaCase& c : cases) {
        SCOPED_TRACE(c.commas);
        // The line with commas first, so that no value of the plain line is left to it.
        const std::string stop = keywords(c.commas, c.particles, c.mols);
        EXPECT_EQ(stop, "") << c.commas;
        const std::vector<double> commas = c.probe();
        ASSERT_EQ(keywords(c.plain, c.particles, c.mols), "") << c.plain;
        if (stop.empty()) {
            EXPECT_EQ(commas, c.probe());
        }
    }
}

// The straggling factor needs the straggling switched on (argument 4), which the preparation
// leaves to the test.
TEST_F(KeywordCommas, TheStragglingFactorAfterACommaIsRead) {
    for (const char* line : {"chu 2\n", "chu ,2\n", "chu, 2\n"}) {
        SCOPED_TRACE(line);
        ASSERT_EQ(prepare(line), "");
        options.fwhm_convolution_flag = 1;
        ASSERT_EQ(section(), "");
        EXPECT_EQ(model.strag.f_strag(1), 2.0f);
    }
}

// A file name keeps a comma inside it; one after it, before a blank, separates.
TEST_F(KeywordCommas, AFileNameKeepsItsCommasAndLosesOneAfterIt) {
    write("si,2.r33", "1000 1.0\n2000 1.2\n");
    ASSERT_EQ(keywords("si si,2.r33\n"), "");
    EXPECT_EQ(trim(model.text.nonruth_files(1, 1, 1)), "si,2.r33");
    write("si.r33", "1000 1.0\n2000 1.2\n");
    ASSERT_EQ(keywords("si si.r33,\n"), "");
    EXPECT_EQ(trim(model.text.nonruth_files(1, 1, 1)), "si.r33");
}

// Two commas with nothing between them leave a value missing: a line that reads it, or a value
// after it, ends the run naming the line; a number with a comma inside it that no digit
// follows is two values joined, which the read would cut.
TEST_F(KeywordCommas, AMissingValueEndsTheRunWhereTheLineReadsIt) {
    const std::string missing = "a value is missing between two commas (blanks around one comma separate two "
                                "values as one separator)";
    EXPECT_EQ(keywords("foil 96320 ,, 500\nC 10 H 8 O 4\n", "4He 1H", {"Si", "H"}),
              "STOP: File g1.geo, line 10 (foil 96320 ,, 500): " + missing);
    EXPECT_EQ(keywords("4He Si , , 1.05\n"), "STOP: File g1.geo, line 10 (4He Si , , 1.05): " + missing);
    EXPECT_EQ(keywords("foil 96320\nC 10,, H 8 O 4\n", "4He 1H", {"Si", "H"}),
              "STOP: File g1.geo, line 11 (C 10,, H 8 O 4): " + missing);
    EXPECT_EQ(keywords("x_as 1.,5\n"),
              "STOP: File g1.geo, line 10 (x_as 1.,5): the word 1.,5 holds a comma inside it, where the number "
              "would be cut (values are separated by blanks, or by a comma with a blank after it)");
    // A trailing pair of commas leaves no value the line reads missing.
    ASSERT_EQ(keywords("pile dn 1e-5 ,,\n"), "");
    EXPECT_EQ(model.pile.pilupfct(1), 1e-5f);
}

}  // namespace
}  // namespace vyk::test
