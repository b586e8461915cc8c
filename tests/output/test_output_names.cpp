/*
 * Checks the names of a run's output files in both directions, and the header lines written into
 * such files. A typical name joins a prefix taken from the batch name, letters for the kind of
 * file and two-character codes for sample, spectrum or element. OutputNameParser splits a name
 * into kind and numbers, and BatchOutputs also asks whether those numbers belong to the run before
 * it describes the file. The tests built on OutputTest set global run state first, because the
 * MCMC names and the headers are made from it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcmc/mcmc_names.hpp"
#include "output/output_names.hpp"
#include "output/table_headers.hpp"
#include "output_fixture.hpp"
#include "model/file_names.hpp"

namespace vyk {
namespace {

using testing::file_lines;
using testing::OutputTest;

// The expected names are stored without padding. Comparisons are exact, so the test either trims
// the result or pads the expected name to 12 characters; the two stems have neither padding nor
// extension.
struct NameCase {
    const char* batch;
    int sample, geometry;
    const char *res, *fit, *fitted_geo, *prf, *fitted_str, *prftable, *prftable_el, *geo_stem,
        *str_stem;
};

// Prefix of three, two, one (a "." in second place) and no characters (a leading "."), and a
// batch given with a folder.
const NameCase name_cases[] = {
    {"run.spc", 7, 12, "run07.res", "runf0712.dat", "rung0712.geo", "run07.prf", "runs07.str",
     "runp07.dat", "runpe07.dat", "rung0712", "runs07"},
    {"ab", 100, 359, "aba0.res", "abfa0z9.dat", "abga0z9.geo", "aba0.prf", "absa0.str",
     "abpa0.dat", "abpea0.dat", "abga0z9", "absa0"},
    {"x.y.spc", 1, 1, "x01.res", "xf0101.dat", "xg0101.geo", "x01.prf", "xs01.str", "xp01.dat",
     "xpe01.dat", "xg0101", "xs01"},
    {".batch.spc", 3, 2, "03.res", "f0302.dat", "g0302.geo", "03.prf", "s03.str", "p03.dat",
     "pe03.dat", "g0302", "s03"},
    {"data/long_name.spc", 359, 10, "lonz9.res", "lonfz910.dat", "longz910.geo", "lonz9.prf",
     "lonsz9.str", "lonpz9.dat", "lonpez9.dat", "longz910", "lonsz9"},
};

// A code has two characters. Up to 99 it is plain digits, so 7 is 07; above that a letter counts
// the tens, starting with a for 10. So 100 is a0, and 359 is z9, since z stands for 35.
TEST(OutputNames, DerivedNamesForSampleAndGeometryCodes) {
    for (const NameCase& c : name_cases) {
        SCOPED_TRACE(c.batch);
        const std::string fit = fit_file_name(c.batch, c.sample, c.geometry);
        const std::string prf = profile_file_name(c.batch, c.sample);
        const std::string table = profile_table_name(c.batch, c.sample);
        EXPECT_EQ(trim(results_file_name(c.batch, c.sample)), c.res);
        EXPECT_EQ(trim(fit), c.fit);
        EXPECT_EQ(trim(prf), c.prf);
        EXPECT_EQ(trim(table), c.prftable);
        // These three take a name already made and not the batch: the f of runf0712.dat turns into
        // g, run07.prf gains an s before the sample code, and runp07.dat gains an e there. The
        // extension changes for the first two only.
        EXPECT_EQ(fitted_geometry_name(fit), fixed(c.fitted_geo, 12));
        EXPECT_EQ(fitted_structure_name(prf), fixed(c.fitted_str, 12));
        EXPECT_EQ(profile_element_table_name(table), fixed(c.prftable_el, 12));
        EXPECT_EQ(fitted_geometry_stem(c.batch, c.sample, c.geometry), c.geo_stem);
        EXPECT_EQ(fitted_structure_stem(c.batch, c.sample), c.str_stem);
    }
}

TEST(OutputNames, ElementTableNeedsRoomBeforeTheSampleCode) {
    // The e goes in front of the sample code, after at least one other character. "01.dat" has
    // none there, so the result is empty.
    EXPECT_EQ(profile_element_table_name("01.dat"), "");
    EXPECT_EQ(profile_element_table_name("p01.dat"), fixed("pe01.dat", 12));
}

TEST(OutputNames, CrossSectionAndCorrectionFiles) {
    // The four numbers follow in the order given, each as a two-character code: 02, 13, 05, 01.
    // The name fills its 16 characters exactly.
    EXPECT_EQ(cross_section_file_name("run.spc", 2, 13, 5, 1), fixed("runc02130501.dat", 16));
    // Trailing blanks of the stem are dropped before the codes a0 and 03 are added.
    EXPECT_EQ(nonruth_correction_name("nrcor   ", 100, 3), fixed("nrcora003.dat", 20));
}

// The files a run writes, read back from their names: what each is, for the samples run (sample
// 2 of 3 is not) and their spectra (2, 0 and 1).
TEST(OutputNames, AnOutputsNameIsReadBackAsWhatItIs) {
    // The list gives the number of spectra of each sample, counted from sample 1. A 0 marks a
    // sample that was not run, so names with code 02 for the sample are refused.
    const BatchOutputs outputs("demo.spc", "nrcor", {2, 0, 1});
    struct Case {
        const char* name;
        const char* what;  // "" for a name the run does not write
    };
    // The prefix is "dem", but element profiles use just its first two characters: de010292.dat is
    // de, sample 01, spectrum 02, element 92. The roughness distribution of sample 1 carries 03
    // after the sample code, one more than its two spectra, which is why the same name with 02 is
    // refused. Among the refused codes, a0 is element 100, g1 is 161 and a1 is 101, each past 92.
    const Case cases[] = {
        {"dem01.log", "the log of sample 1"},
        {"dem03.prf", "the depth profile of sample 3"},
        {"demp01.dat", "the depth-profile table of sample 1"},
        {"dempe01.dat", "the element depth-profile table of sample 1"},
        {"dems03.str", "the fitted structure of sample 3"},
        {"demf0102.dat", "the fitted spectrum of sample 1, spectrum 2"},
        {"demg0301.geo", "the fitted geometry of sample 3, spectrum 1"},
        {"dempeak01.pe", "the peaks and edges of sample 1"},
        {"demx0101.dat", "the element spectra of sample 1, spectrum 1"},
        {"de010292.dat", "the profile of element 92 of sample 1, spectrum 2"},
        {"demc01029231.dat", "the cross sections used of sample 1, spectrum 2"},
        {"nrcor0301.dat", "the non-Rutherford correction of sample 3, spectrum 1"},
        {"deme01020107.dat", "the spectrum of element 1 in layer 7 of sample 1, spectrum 2"},
        {"demu0301.dat", "the pile-up cache of sample 3, spectrum 1"},
        {"demds0101.dat", "the double-scattering cache of sample 1, spectrum 1"},
        {"demds0102s.dat", "the extended double-scattering cache of sample 1, spectrum 2"},
        {"x010214.dat", "the converted cross-section table of element 14 of sample 1, spectrum 2"},
        {"xn0301.dat", "the cross-section table of sample 3, spectrum 1"},
        {"xs01020801.dat", "the cross-section table of element 8 of sample 1, spectrum 2"},
        {"xh0101.dat", "the cross-section table of sample 1, spectrum 1"},
        {"demroughdist010304.dat", "the roughness distribution of layer 4 of sample 1"},
        {"crosg03.dat", "the fitted cross section of sample 3"},
        {"crosg0102.dat", "the fitted cross section of sample 1, spectrum 2"},
        {"mcmc01.dat", "a result of the Bayesian analysis of sample 1"},
        {"mcmc0305.dat", "a result of the Bayesian analysis of sample 3"},
        {"stop01.dat", "a result of the Bayesian analysis of sample 1"},
        {"cros0114.dat", "a result of the Bayesian analysis of sample 1"},
        {"burnh03.dat", "a file of the burn-in of sample 3"},
        {"mainc0100.dat", "a file of the main chain of sample 1"},
        {"maine01100.dat", "a file of the main chain of sample 1"},
        {"b00001.dat", "a cross-section state of the burn-in"},
        {"m99999.dat", "a cross-section state of the main chain"},
        {"vykprf.ord", "the profile options"},
        {"fortspc.01", "the scratch copy of the batch companion list"},
        {"tovax.out", "the input of the PIXE calculation"},
        // Names the run does not write: a sample not run, a spectrum the sample does not have,
        // the roughness distribution at a spectrum of the sample, a part below 100 in three
        // digits, codes that are no codes, another prefix.
        {"dem02.res", ""},
        {"demf0103.dat", ""},
        {"demf0100.dat", ""},
        {"demf0401.dat", ""},
        {"demroughdist010204.dat", ""},
        {"mainc01042.dat", ""},
        {"demfA101.dat", ""},
        {"b0001.dat", ""},
        {"runf0101.dat", ""},
        {"demo.dat", ""},
        {"dem01.res~", ""},
        // An element past the 92 of an element list.
        {"de010293.dat", ""},
        {"demc0102a0z9.dat", ""},
        {"deme0102a001.dat", ""},
        {"x0102g1.dat", ""},
        {"xs0102a101.dat", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(outputs.what(c.name), c.what) << c.name;
}

// Under a run prefix of one or two characters the data files of a converted batch of 281
// samples or more ("rs101g1.dat": sample 101, spectrum 1) read as the profiles of elements
// 160 to 169 of samples 280 to 289; no sample has such an element. The profile of an element
// is that of one of the sample's structure file.
TEST(OutputNames, AnElementCodeIsOneTheSampleHas) {
    // 300 samples with one spectrum each, so that sample 281, written s1, is part of the run and
    // the sample check alone cannot refuse these names.
    const std::vector<int> one_spectrum(300, 1);
    std::vector<int> asked;
    const auto two_elements = [&asked](int sample) {
        // Notes each sample whose element count is requested, so that the end of the test can
        // compare the requests as well as the answers.
        asked.push_back(sample);
        return 2;
    };
    // "rs101g1.dat" splits into r, s1, 01 and g1: sample 281, spectrum 1, element 161, which is
    // refused without asking for the structure. Elements 2 and 3 of sample 281 do need the count
    // of 2, which accepts the first and refuses the second. Element 0 is refused without asking,
    // and the cross-section file of element 3 is accepted without asking, as the count applies to
    // element profiles.
    const struct {
        const char* batch;
        const char* name;
        const char* what;
    } cases[] = {
        {"r.spc", "rs101g1.dat", ""},
        {"ab.spc", "abs101g1.dat", ""},
        {"x.spc", "xs101g1.dat", ""},
        {"r.spc", "rs10102.dat", "the profile of element 2 of sample 281, spectrum 1"},
        {"r.spc", "rs10103.dat", ""},
        {"r.spc", "r010100.dat", ""},
        {"r.spc", "rc01010301.dat", "the cross sections used of sample 1, spectrum 1"},
    };
    for (const auto& c : cases) {
        const BatchOutputs outputs(c.batch, "", one_spectrum, two_elements);
        EXPECT_EQ(outputs.what(c.name), c.what) << c.batch << " " << c.name;
    }
    // The structure is asked of the samples whose element profiles the names could be only.
    EXPECT_EQ(asked, (std::vector<int>{281, 281}));
}

// The names the writers make are the ones the check reads back, kind and numbers.
TEST(OutputNames, EveryWritersNameIsReadBackWithItsNumbers) {
    const OutputNameParser parser("lab.spc", "nrc");
    // Each kind uses as many of the four numbers as it needs. The rows cover the highest code,
    // 359, a zero, and 150, which a two-character code writes as f0 and a chain part as three
    // digits.
    const int numbers[][4] = {{1, 1, 1, 1}, {12, 3, 45, 6}, {359, 100, 92, 99}, {100, 359, 0, 150}};
    // Stepping through the kinds as integers needs them numbered from 0 without gaps, with count
    // last. A kind added before count is then tested without further work here.
    for (int k = 0; k < int(OutputKind::count); ++k)
        for (const auto& n : numbers) {
            const OutputKind kind = OutputKind(k);
            const std::string name = output_name(kind, "lab.spc", {n[0], n[1], n[2], n[3]}, "nrc");
            bool found = false;
            // One name may fit more than one kind. Returning false passes over a match of another
            // kind and lets the search go on; returning true ends it.
            parser.each_match(name, [&](const OutputNameParts& p) {
                if (p.kind != kind) return false;
                found = true;
                for (int i = 0; i < p.count; ++i) {
                    // Five-digit states and chain parts keep their number; codes are 0..359.
                    EXPECT_EQ(p.numbers[std::size_t(i)], n[i]) << name;
                }
                return true;
            });
            // Without this check a name that the parser does not recognise would pass, since the
            // comparisons above run only inside a match.
            EXPECT_TRUE(found) << name;
        }
    // The names of the writers' own functions.
    EXPECT_EQ(trim(fit_file_name("lab.spc", 3, 4)), output_name(OutputKind::fitted_spectrum, "lab.spc", {3, 4}));
    // The first argument chooses between main and burn. Part 7 takes two digits and part 123 takes
    // three, while -1 leaves the part out, as in burnca0.dat.
    EXPECT_EQ(chain_file_name(true, 'e', 2, 7), "maine0207.dat");
    EXPECT_EQ(chain_file_name(true, 'h', 2, 123), "mainh02123.dat");
    EXPECT_EQ(chain_file_name(false, 'c', 100, -1), "burnca0.dat");
    // The state number has five digits, and a longer one keeps its last five: 123456 becomes
    // 23456.
    EXPECT_EQ(dump_file_name('b', 123456), "b23456.dat");
    EXPECT_EQ(mcmc_sample_file_name("se", 1, 26), "se0126.dat");
    EXPECT_EQ(mcmc_sample_file_name("stop", 11), "stop11.dat");
}

TEST_F(OutputTest, McmcFileNamesByKind) {
    make_sample(1, 1, 3, 8);
    // Sample 100 has the code a0, which is why the names below start with mcmca0, stopa0 and so
    // on.
    run_state.current_sample = 100;
    FArray<std::string, 1> names;
    names.allocate("names", 10);
    // A filler that no call produces, so an entry that still holds it was not written.
    names.fill(fixed("keep", 12));

    mcmc_file_name(names, 1, 12);
    EXPECT_EQ(names(1), fixed("mcmca0.dat", 12));
    EXPECT_EQ(names(2), fixed("keep", 12));
    // With no fitted layers only entry 1 gets a name, and it has no number. With one fitted layer
    // the entries are numbered, so entry 7 becomes mcmca007.dat.
    fit_settings.fit_nlayers = 1;
    mcmc_file_name(names, 1, 12);
    EXPECT_EQ(names(1), fixed("mcmca001.dat", 12));
    EXPECT_EQ(names(7), fixed("mcmca007.dat", 12));
    EXPECT_EQ(names(9), fixed("keep", 12));

    names.fill(fixed("keep", 12));
    // This slot decides which entry kind 2 writes, and the element set on the next line does the
    // same for kind 3, where it also ends the name: crosa002.dat.
    stopping_options.fit_stop_slot = 4;
    geo_keys.sigma_fit_element = 2;
    mcmc_file_name(names, 2, 12);
    EXPECT_EQ(names(1), fixed("keep", 12));  // the target's entry, not the first
    EXPECT_EQ(names(4), fixed("stopa0.dat", 12));
    mcmc_file_name(names, 3, 12);
    EXPECT_EQ(names(2), fixed("crosa002.dat", 12));
    // Kind 5 writes one name for each of the three elements. The array is not refilled first, so
    // entry 4 still holds the name from the kind 2 call.
    mcmc_file_name(names, 5, 12);
    EXPECT_EQ(names(3), fixed("sea003.dat", 12));
    EXPECT_EQ(names(4), fixed("stopa0.dat", 12));  // beyond nels: unchanged
    mcmc_file_name(names, 6, 12);
    EXPECT_EQ(names(8), fixed("sma008.dat", 12));
    names.fill(fixed("keep", 12));
    // Kind 4 has no names of its own and must leave the whole array alone.
    mcmc_file_name(names, 4, 12);
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(names(k), fixed("keep", 12));
}

TEST_F(OutputTest, HeaderLines) {
    // Sample 2 and spectrum 3 are chosen so that the numbers in str2.str, data3.dat and geo3.geo
    // show which index each line uses.
    make_sample(2, 3, 2, 2);
    set_element(1, "Si");
    set_element(2, "28Si");
    MoleculeArrays& mol = model.mol;
    mol.ngroups(1) = 1;
    mol.moldens(1, 1) = 4.996f;
    mol.molsubcomp(1, 1) = 1.0f;
    model.text.mol_text(1) = fixed("Si", 1000);
    mol.ngroups(2) = 2;
    // A molecule of several groups is listed with the weighted mean of the group densities: 0.25 *
    // 6 + 0.75 * 2 = 3.000.
    mol.moldens(2, 1) = 6.0f;
    mol.molsubcomp(2, 1) = 0.25f;
    mol.moldens(2, 2) = 2.0f;
    mol.molsubcomp(2, 2) = 0.75f;
    model.text.mol_text(2) = fixed("(Si)0.25(28Si)0.75", 1000);

    TextWriter out;
    ASSERT_TRUE(out.open("h.dat"));
    // The number is how many characters of the name go into the header. The whole name has 12
    // here; the next test passes 5 and gets "abcde" from "abcdefgh".
    write_file_header(out, 12, fixed("runf0203.dat", 12));
    write_title_line(out);
    write_sample_line(out);
    write_geometry_line(out, 3);
    write_spectrum_line(out, 3);
    write_element_header(out);
    write_molecule_header(out);
    write_element_name(out, 2);
    // The file has to be closed before it is read back, so that the buffered text has reached it.
    out.close();

    const std::vector<std::string> expected = {
        "VYK v10.0b 16Jan21 rev 16Jan21 run 16/01/2021 10:20:30 Filename: runf0203.dat",
        "batch run.spc",
        "str str2.str",
        "file data3.dat",
        "geo geo3.geo",
        "elements  2",
        " Si    28Si ",
        "molecules  2",
        "  4.996 Si",
        "  3.000 (Si)0.25(28Si)0.75",
        "element 28Si ",
    };
    EXPECT_EQ(file_lines("h.dat"), expected);
}

TEST_F(OutputTest, HeaderOfASampleWithoutMoleculesOrElements) {
    make_sample(1, 1, 0, 0);
    TextWriter out;
    ASSERT_TRUE(out.open("h.dat"));
    write_file_header(out, 5, "abcdefgh");
    write_molecule_header(out);
    write_element_header(out);
    out.close();
    // With no elements the line for their names is still written, but empty. With no molecules
    // nothing follows the count.
    const std::vector<std::string> expected = {
        "VYK v10.0b 16Jan21 rev 16Jan21 run 16/01/2021 10:20:30 Filename: abcde",
        "molecules  0",
        "elements  0",
        "",
    };
    EXPECT_EQ(file_lines("h.dat"), expected);
}

}  // namespace
}  // namespace vyk
