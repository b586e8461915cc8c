/*
 * Checks what the scans before the real reading find in a geometry file. prescan_sample() goes
 * through the structure and the keyword section and counts elements and stopping molecules;
 * allocate_sample_model() follows, and prescan_geo_foils() then records foils, spectrum kinds and
 * cross-section requests in model, so the three run in that order. The tests write their files
 * into a sample folder, run the scans and read the globals dimension_counts, element_list,
 * geometry_scan and model. geometry_named_files() stands apart: it takes a geometry file's name
 * and returns the files named in it, without the batch.
 */
#include "support/sample_folder.hpp"

#include <vector>

#include "util/ftext.hpp"

namespace vyk::test {
namespace {

// keys() runs the first scan alone and foils() both, each on files written afresh; particles line,
// keyword section and format line vary from call to call.
class GeometryPrescan : public testing::SampleFolder {
protected:
    // One sample of one geometry "g1.geo" on a structure of silicon; the keyword pre-scan.
    std::string keys(const std::string& particles, const std::string& keywords,
                     const std::string& format_line = "2") {
        // Resets the state left by an earlier call, since tests loop over many cases; files stay
        // in the folder, so a data file written before the loop serves the whole table.
        fresh();
        write("st.str", structure({{"Si", "0 1"}}));
        write("g1.geo", geometry(format_line, particles, keywords));
        batch("a.dat 1 g1 st\n");
        return stop_message([] { prescan_sample(); });
    }
    // The same, then the model and the foil pre-scan.
    std::string foils(const std::string& particles, const std::string& keywords,
                      const std::string& format_line = "2") {
        const std::string k = keys(particles, keywords, format_line);
        // A stop in the keyword pre-scan is returned as it is, and the second scan does not run on
        // a sample that was refused.
        if (!k.empty()) return k;
        return stop_message([] {
            allocate_sample_model();
            prescan_geo_foils();
        });
    }
    static std::vector<std::string> names() {
        std::vector<std::string> r;
        for (int i = 1; i <= dimension_counts.nelstot_final; ++i)
            r.emplace_back(trim(element_list.element_names[i]));
        return r;
    }
};

using Names = std::vector<std::string>;

TEST_F(GeometryPrescan, KeywordsAddElements) {
    struct Case {
        const char* what;
        const char* particles;
        std::string keywords;
        Names elements;
        int nmols_stop_count;
    };
    write("dist.txt", "7\n");
    // Si heads each list because the structure holds it; the keyword elements come after. The dead
    // layer thus gives 1 + 2 * 2 = 5 names. In the xyz case the word foil is taken as the unknown
    // keyword's value, so Au 1 below it opens no foil. For active 2 3 7 the count expected is the
    // last number, 7; dist.txt holds the same 7, and a missing file leaves the count at 1.
    const Case cases[] = {
        {"dead layer: each new element brings silicon", "4He 4He", "dead 5\nAl 1 Au 1\n",
         {"Si", "Al", "Si", "Au", "Si"}, 1},
        {"detector foil", "4He 4He", "foil\nAu 10 C 5\n", {"Si", "Au", "C"}, 1},
        {"PIXE foil of two layers", "1H X", "foil 2\n100 Al 1\n50 Be 1\n", {"Si", "Al", "Be"}, 1},
        {"beam foil", "4He 4He", "beamfoil\nc 1\n", {"Si", "C"}, 1},
        {"empty line ends the keywords", "4He 4He", "\nfoil\nAu 1\n", {"Si"}, 1},
        {"comment lines are skipped", "4He 4He", "\\ a comment\nfoil\nAu 1\n", {"Si", "Au"}, 1},
        {"cobalt line is the keyword co", "4He 4He", "Co file.r33\n", {"Si"}, 1},
        {"unknown keyword skips its value line", "4He 4He", "xyz\nfoil\nAu 1\n", {"Si"}, 1},
        {"active layer count on its line", "4He 4He", "active 2 3 7\n", {"Si"}, 7},
        {"active layer count from its file", "4He 4He", "active dist.txt\nnil\n", {"Si"}, 7},
        {"active layer file missing", "4He 4He", "active none.txt\n", {"Si"}, 1},
        {"non-ionising loss", "4He 4He", "nil\n", {"Si"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(keys(c.particles, c.keywords), "");
        EXPECT_EQ(names(), c.elements);
        EXPECT_EQ(dimension_counts.nmols_stop_count, c.nmols_stop_count);
    }
    ASSERT_EQ(keys("4He 4He", "molfit x\nmolstop y\n"), "");
    EXPECT_EQ(geometry_scan.nmols_stop(1), 2);
}

TEST_F(GeometryPrescan, SpectrumKindFromTheParticlesLine) {
    struct Case {
        const char* particles;
        bool rbs, erda, pixe;
    };
    // The spelling of the outgoing particle decides: 4He is backscattering, 4HE in capitals a
    // recoil, X or x means X-rays. The six-word reaction line sets none of the three flags, and
    // flag_nra too is still false after these scans.
    const Case cases[] = {
        {"4He 4He", true, false, false},
        {"4He 4HE", false, true, false},
        {"1H x", false, false, true},
        {"2H 3He 4He 1H 18352 1H", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.particles);
        ASSERT_EQ(foils(c.particles, ""), "");
        EXPECT_EQ(model.kind.flag_rbs(1), c.rbs);
        EXPECT_EQ(model.kind.flag_erda(1), c.erda);
        EXPECT_EQ(model.kind.flag_pixe(1), c.pixe);
        EXPECT_FALSE(model.kind.flag_nra(1));
    }
    EXPECT_EQ(keys("4He 1H x", ""),
              "Something wrong with ion in/out line in the geometry file g1.geo, line 3 (4He 1H "
              "x): it must hold 2 or 6 words");
    // Once the spectrum pre-scan has marked a resonance curve, its particles line is not
    // checked (the keyword pre-scan, which runs before it, checks every geometry).
    write("a.dat", "1000 5\n1010 6\n");
    ASSERT_EQ(foils("1H 1H", "", "32"), "");
    // Put in place after the first pass, which would have stopped at three words; now the second
    // scan alone meets the line, with the geometry already marked as a resonance curve.
    write("g1.geo", geometry("32", "1H 1H 1H"));
    ASSERT_EQ(stop_message([] { prescan_geo_foils(); }), "");
    EXPECT_TRUE(model.kind.flag_nrp(1));
    EXPECT_FALSE(model.kind.flag_rbs(1));
}

TEST_F(GeometryPrescan, FoilsAndCrossSectionRequests) {
    const std::string keywords =
        "path_sigma MyXs/\n"
        "foil 10\nAu 1 C 2\n"
        "beamfoil 5\nC 1 H 2\n"
        "Si Cross/SiFile.R33\n"
        "Co file\n"
        "autol\n"
        "nores\n";
    ASSERT_EQ(foils("4He 4He", keywords), "");
    const SampleModel& sm = model;
    EXPECT_EQ(trim(sm.text.path_sigma(1)), "MyXs/");
    EXPECT_TRUE(sm.kind.flag_foil(1));
    EXPECT_EQ(sm.geo.nlayfoil(1), 1);
    EXPECT_EQ(sm.geo.nelsfoil(1, 1), 2);
    EXPECT_TRUE(sm.kind.flag_beamfoil(1));
    EXPECT_EQ(sm.geo.nlaybeamfoil(1), 1);
    EXPECT_EQ(sm.geo.nelsbeamfoil(1, 1), 2);
    // The file names its own folder, so the one of path_sigma is not put in front; upper and lower
    // case are kept.
    EXPECT_EQ(trim(sm.text.nonruth_files(1, 1, 1)), "Cross/SiFile.R33");
    EXPECT_TRUE(sm.xs.flag_allres_el(1, 1));
    EXPECT_TRUE(sm.kind.flag_autolayer(1));
    EXPECT_TRUE(sm.xs.flag_nores(1));
    EXPECT_TRUE(sm.xs.flag_nores_el(1, 1));
    // No line of the section above sets this or the next two: they are what a geometry holds
    // without such keywords.
    EXPECT_EQ(sm.strag.strag_shape(1), 1);
    EXPECT_EQ(sm.ds.ds_co(1), 1.5f);
    EXPECT_EQ(trim(sm.text.screening_option(1)), "a");

    // An odd count on the foil's element line records nothing, and that line is read as a
    // keyword line; "allres" switches autolayer off again.
    ASSERT_EQ(foils("4He 4He", "autol\nfoil 10\nAu 1 C\nallres Si\nautol off\n"), "");
    EXPECT_EQ(model.geo.nelsfoil(1, 1), 0);
    EXPECT_FALSE(model.kind.flag_autolayer(1));
    // The line names an element, so its own flag is set and the geometry-wide flag_allres stays
    // false.
    EXPECT_TRUE(model.xs.flag_allres_el(1, 1));
    EXPECT_FALSE(model.xs.flag_allres(1));
    EXPECT_TRUE(model.kind.flag_autolayer_off(1));
    EXPECT_EQ(trim(model.text.nonruth_files(1, 1, 1)), "");
}

// The pre-scans match a line by the keyword section's own table: a two-word line whose second
// word is no number is cobalt's cross-section line, not the keyword co, in the pre-scan as in
// the reader; "co 2.0" is the keyword.
TEST_F(GeometryPrescan, LinesAreMatchedByTheKeywordSectionsTable) {
    fresh();
    // With cobalt in the sample, a line taken as its cross section leaves a mark at element 1; on
    // silicon it would pass unseen.
    write("st.str", structure({{"Co", "0 1"}}));
    write("g1.geo", geometry("2", "4He 4He", "co 2.0\nco co.r33\nelfits 4He Co c.dat\n"));
    batch("a.dat 1 g1 st\n");
    ASSERT_EQ(stop_message([] {
                  prescan_sample();
                  allocate_sample_model();
                  prescan_geo_foils();
              }),
              "");
    EXPECT_EQ(trim(model.text.nonruth_files(1, 1, 1)), "co.r33");
    EXPECT_TRUE(model.xs.flag_allres_el(1, 1));
    EXPECT_EQ(geometry_scan.nmols_stop(1), 0);
    const std::vector<platform::InputFile> files = geometry_named_files("g1.geo", "");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].what, "the co cross section");
    EXPECT_EQ(files[1].what, "the stopping file of Co");
}

TEST_F(GeometryPrescan, PixeFoilLayers) {
    std::string ten = "foil 10\n";
    for (int l = 1; l <= 10; ++l) ten += "10 Al 1\n";
    // Ten layers is the most allowed; the extra newline is an empty line, which ends the keyword
    // section after the tenth.
    ASSERT_EQ(foils("1H X", ten + "\n"), "");
    EXPECT_EQ(model.geo.nlayfoil(1), 10);
    EXPECT_EQ(model.geo.nelsfoil(1, 10), 1);

    ASSERT_EQ(foils("1H X", "foil 2\n100 Al 1\n50 Be 1 C 1\n"), "");
    EXPECT_EQ(model.geo.nelsfoil(1, 1), 1);
    // The first number of a layer line is its thickness, the rest are name and amount pairs: Be 1
    // C 1 makes two elements.
    EXPECT_EQ(model.geo.nelsfoil(1, 2), 2);

    std::string eleven = "foil 11\n";
    for (int l = 1; l <= 11; ++l) eleven += "10 Al 1\n";
    EXPECT_EQ(foils("1H X", eleven), "Maximum of 10 layers in foil+dead layer allowed");
}

TEST_F(GeometryPrescan, MissingGeometryFile) {
    fresh();
    write("st.str", structure({{"Si", "0 1"}}));
    batch("a.dat 1 g1 st\n");
    EXPECT_EQ(stop_message([] { prescan_sample(); }),
              " Problem with geometry file g1.geo               number  1 of sample  1 (named on line 1 "
              "of run.spc)");
}

// The files a geometry file names, found before the run's first write: every form of line
// that names one, and the value lines of foils and unknown keywords passed over.
TEST_F(GeometryPrescan, FilesTheGeometryNames) {
    using Files = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* what;
        std::string text;
        Files files;  // name, what (" of g" added)
    };
    const std::string rbs = "4He 4He";
    // Some lines must yield nothing: the numbers after eff, ds and active, the word fast, the
    // cha_eff line with out, and Au without a file. The value line below foil or xyz is passed
    // over, but dsms has its value on its own line, so the Au line after it counts. In the PIXE
    // case the override file is opened too, and its calib line adds a file between the two named
    // by the geometry itself.
    const Case cases[] = {
        {"element lines, in the cross-section folder unless they name a folder",
         geometry("2", rbs, "16O o16.r33\npath_sigma xs/\nSi si.r33\n12C sub/c.r33\nAu\n"),
         {{"o16.r33", "the 16O cross section"}, {"xs/si.r33", "the Si cross section"},
          {"sub/c.r33", "the 12C cross section"}}},
        {"detector, depth, double-scattering and stopping files",
         geometry("2", rbs,
                  "eff det.eff\neff 0.5\ncha_eff in q.dat\ncha_eff out q2.dat\nwdep depth.inp\n"
                  "dept Si si.dep\nds back.dat 2\nds fast\nds 1 2 3 4\nfitsc curve.dat coef.dat\n"
                  "molstop 4He SiO2 st.dat\nactive thick.dat\nactive 2 3 7\n"),
         {{"det.eff", "the efficiency file"}, {"q.dat", "the charge-state file"},
          {"depth.inp", "the depth-program input file"}, {"si.dep", "the depth-resolution file of Si"},
          {"back.dat", "the double-scattering file"}, {"curve.dat", "the stopping curve file"},
          {"coef.dat", "the stopping coefficient file"}, {"st.dat", "the stopping file of SiO2"},
          {"thick.dat", "the active-layer thickness file"}}},
        {"value lines of foils and unknown keywords are no element lines",
         geometry("2", rbs, "foil\nAu a.r33\nxyz\nAu b.r33\ndsms 2\nAu c.r33\n"),
         {{"c.r33", "the Au cross section"}}},
        {"the override file, and a PIXE geometry's efficiency files",
         "readgeo over.ovr\n2\n1 512\n1H X\n2000\n15\nI\n0 170\n1\npx.eff\n",
         {{"over.ovr", "the override file"}, {"pixe.eff", "the efficiency file of override file over.ovr"},
          {"px.eff", "the efficiency file"}}},
        {"a keyword section that ends at an empty line",
         geometry("2", rbs, "\nAu late.r33\n"), {}},
    };
    write("over.ovr", "\\ comment\ncalib pixe.eff 0.1\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("g1.geo", c.text);
        Files got;
        // The second argument is appended to each description, which lets a message say where the
        // file was named; the order of the files is compared as well.
        for (const platform::InputFile& f : geometry_named_files("g1.geo", " of g")) got.emplace_back(f.name, f.what);
        Files want;
        for (const auto& [name, what] : c.files) want.emplace_back(name, what + " of g");
        EXPECT_EQ(got, want);
    }
}

}  // namespace
}  // namespace vyk::test
