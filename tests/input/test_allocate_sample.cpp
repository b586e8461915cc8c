/*
 * Checks how the sizes of a sample are worked out and how its arrays are allocated, filled and
 * released. Tests of the whole path write small structure, geometry and batch files, run the
 * pre-scan and the two allocation steps, and compare counts, extents and screen text with worked
 * values. The others call the size formulas or the reader of mcmc.bi directly. The results land in
 * global state (dimension_counts, secondary_arrays, model, bayes_switches), so a loop that
 * allocates or reads again calls fresh() or releases the sample between its passes.
 */
#include "support/sample_folder.hpp"

#include "input/deallocate_sample.hpp"
#include "model/defaults.hpp"
#include "measured/data_prescan.hpp"
#include "util/ftext.hpp"

namespace vyk::test {
namespace {

namespace fs = std::filesystem;

class AllocateSample : public testing::SampleFolder {
protected:
    // Everything allocate_sample does, but for the isotope table (read by the geometry set-up,
    // whose reader the allocation relies on for nothing).
    static std::string allocate() {
        // The pre-scan must come first, because the extents of the arrays follow from the counts
        // it leaves. The result is the text of the run stop; the tests take an empty string as an
        // allocation that went through.
        return stop_message([] {
            prescan_sample();
            allocate_sample_model();
            allocate_sample_arrays();
        });
    }
};

TEST_F(AllocateSample, ManySpectraCorrectionOfIcross) {
    struct Case {
        int G, icross, expect;
        const char* line;
    };
    // The expected values fit 10 x icross / G, rounded up and kept at 1000 or more, once G is
    // above 10. For G = 11 that is 20000 / 11 = 1818.2, so 1819; for G = 25 it is 800, raised to
    // 1000. The first and last cases change nothing and must therefore print nothing.
    const Case cases[] = {
        {10, 2000, 2000, nullptr},
        {11, 2000, 1819, " icross was corrected due to many spectra, to   1819"},
        {20, 4999, 2500, " icross was corrected due to many spectra, to   2500"},
        {25, 2000, 1000, " icross was corrected due to many spectra, to   1000"},
        {30, 1000, 1000, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.G);
        screen_.str("");
        EXPECT_EQ(many_spectra_icross(c.icross, c.G), c.expect);
        EXPECT_EQ(screen_.str(), c.line ? std::string(c.line) + "\n" : std::string());
    }
}

TEST_F(AllocateSample, AutolayerInternalLayers) {
    // The expected count grows with the square root of 100 over the second argument: 2000 x
    // sqrt(100 / 50) = 2828.4, cut to 2828. The next line feeds that result in again and gets
    // 3999, so a second call on a corrected count enlarges it once more.
    EXPECT_EQ(autolayer_inlays(2000, 50.0f, 0, false), 2828);
    EXPECT_EQ(autolayer_inlays(2828, 50.0f, 0, false), 3999);
    // The switch doubles the product before it is cut: 2 x 2828.4 = 5656.9 gives 5656.
    EXPECT_EQ(autolayer_inlays(2000, 50.0f, 0, true), 5656);
    // At 100 the root is 1, which shows the third argument alone: it is added twice, 2000 + 2 x
    // 1500 = 5000.
    EXPECT_EQ(autolayer_inlays(2000, 100.0f, 1500, false), 5000);
    // Above 100 the root would shrink the count to 1414, but the count is never lowered here and
    // stays at 2000.
    EXPECT_EQ(autolayer_inlays(2000, 200.0f, 0, false), 2000);
}

TEST_F(AllocateSample, BayesianSwitchFile) {
    struct Case {
        const char* file;  // nullptr: no "mcmc.bi"
        int option;
        bool flag;
        int values[4];
    };
    // The flag can come from either side: batch option 2 raises it without a file, and a file with
    // 1 2 3 4 raises it at option 0, while four zeros at option 1 leave it down. The values may
    // run over lines, a comma at the start of a line is an ordinary separator, and a fifth number
    // is passed over.
    const Case cases[] = {
        {nullptr, 1, false, {0, 7, 7, 7}},
        {nullptr, 2, true, {0, 7, 7, 7}},
        {"0 0 0 0\n", 1, false, {0, 0, 0, 0}},
        {"0\n3\n,4 5\n", 2, true, {0, 3, 4, 5}},
        {"1,2\t3 4 99\n", 0, true, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        fresh();
        batch("a.dat 1 g st " + std::to_string(c.option) + "\n");
        fs::remove("mcmc.bi");
        if (c.file) write("mcmc.bi", c.file);
        // The slots are preset to 0 7 7 7, so that a value left alone by the reader can be told
        // from one it stored as 0.
        for (int k = 1; k <= 4; ++k) bayes_switches.mcmc_bi_values(k) = k == 1 ? 0 : 7;
        read_mcmc_bi();
        EXPECT_EQ(bayes_switches.bi_flag, c.flag);
        for (int k = 1; k <= 4; ++k) EXPECT_EQ(bayes_switches.mcmc_bi_values(k), c.values[k - 1]);
    }
}

// A file that is there but cannot be read in full ends the run, and no value of it is taken:
// a value read before the fault would steer the analysis with the others left over.
TEST_F(AllocateSample, BayesianSwitchFileReadInFullOrNotAtAll) {
    const std::string rule =
        " (it must hold four integers: the states of the main chain, the search type, raw or "
        "fake data, the error source)";
    struct Case {
        const char* file;
        std::string message;
    };
    const Case cases[] = {
        {"1\n", " File mcmc.bi: it ends after 1 value" + rule},
        {"0\n3\n", " File mcmc.bi: it ends after 2 values" + rule},
        {"2 x 5 5\n", " File mcmc.bi: value 2 \"x\" on line 1 cannot be read as an integer" + rule},
        {"2 1.5 5 5\n", " File mcmc.bi: value 2 \"1.5\" on line 1 cannot be read as an integer" + rule},
        {"2147483648 0 0 1\n",
         " File mcmc.bi: value 1 \"2147483648\" on line 1 cannot be read as an integer" + rule},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fresh();
        batch("a.dat 1 g st\n");
        write("mcmc.bi", c.file);
        for (int k = 1; k <= 4; ++k) bayes_switches.mcmc_bi_values(k) = k == 1 ? 0 : 7;
        EXPECT_EQ(stop_message([] { read_mcmc_bi(); }), c.message);
        // In every case but the last, at least one good value stands before the fault. Finding the
        // presets unchanged shows that nothing is stored until all four values have been read.
        for (int k = 1; k <= 4; ++k) EXPECT_EQ(bayes_switches.mcmc_bi_values(k), k == 1 ? 0 : 7);
    }
    // The chain keeps no state in memory: any count of states the integer holds is taken.
    for (const char* text : {"10000000 0 0 1\n", "2147483647 0 0 1\n"}) {
        // 2147483647 is the largest 32-bit integer, the direct neighbour of the 2147483648 refused
        // above, so the two cases together fix the limit.
        SCOPED_TRACE(text);
        fresh();
        batch("a.dat 1 g st\n");
        write("mcmc.bi", text);
        EXPECT_EQ(stop_message([] { read_mcmc_bi(); }), "");
        EXPECT_EQ(bayes_switches.mcmc_bi_values(1), std::stoi(text));
        EXPECT_TRUE(bayes_switches.bi_flag);
    }
}

// A simulation never runs the Bayesian analysis: it neither reads nor checks "mcmc.bi", and its
// latent-variable arrays follow the batch integer alone.
TEST_F(AllocateSample, SimulationLeavesTheBayesianSwitchFileAlone) {
    // The first three texts hold too few values or words that are no integers, which would stop a
    // run that reads the file. The last one is well formed, so it would show up as changed slots
    // instead.
    for (const char* text : {"7\n", "50\n", "x y\n", "200000 2 0 1\n"}) {
        for (int option : {1, 2}) {
            SCOPED_TRACE(std::string(text) + " option " + std::to_string(option));
            fresh();
            options.run_mode = simulate_mode;
            batch("a.dat 1 g st " + std::to_string(option) + "\n");
            write("mcmc.bi", text);
            for (int k = 1; k <= 4; ++k) bayes_switches.mcmc_bi_values(k) = k == 1 ? 0 : 7;
            EXPECT_EQ(stop_message([] { read_mcmc_bi(); }), "");
            EXPECT_EQ(bayes_switches.bi_flag, option >= 2);
            for (int k = 1; k <= 4; ++k) EXPECT_EQ(bayes_switches.mcmc_bi_values(k), k == 1 ? 0 : 7);
        }
    }
}

// Two samples of different sizes, allocated and released in turn: the counts of each, the
// extents that follow them, the summary lines, and nothing left between the samples.
TEST_F(AllocateSample, BatchOfTwoSamplesAllocatesAndReleasesEach) {
    write("s1.str", structure({{"Si", "0 1"}}));
    write("s2.str", structure({{"Si 1 O 2", "0 1"}, {"( Al 2 O 3 ) 1 ( Au 1 ) 1", "0 1"}},
                              "surface\n0 1\n1 1\n1 1\n"));
    write("g1.geo", geometry("2", "4He 4He"));
    write("g2.geo", geometry("22 1024", "4He 1H", "dead 1\nAl 1 C 1\n"));
    write("g3.geo", geometry("6", "1H X", "autol\n"));
    write("g4.geo", geometry("2", "4He 4He", "autol\n"));
    // The lines of c.dat and d.dat name no structure file and so belong to the sample opened by
    // b.dat, which gives it three geometries. The 2 at the end of the b.dat line is the batch
    // option that asks for the latent-variable arrays.
    batch("a.dat 1 g1 s1\nb.dat 1 g2 s2 2\nc.dat 1 g3\nd.dat 1 g4\n");
    fit_settings.xdminx = 50.0f;

    struct Expect {
        int ngeom, nmols, nels, nelstot_final, inlays, icross, nch;
        bool latent;
    };
    // The second sample has 4 structure elements (Si, O, Al, Au) and 6 in the end, so arrays over
    // molecules and elements get 2 + 6 = 8 entries. Its 2828 internal layers are 2000 x sqrt(100 /
    // 50), from the xdminx of 50 set above; the first sample has no autolayer switch and keeps
    // 2000 in spite of it.
    const Expect expect[] = {
        {1, 1, 1, 1, 2000, 1000, 512, false},
        // Al and C of the dead layer: Al is already there, C is new and brings Si.
        {3, 2, 4, 6, 2828, 2000, 1024, true},
    };
    for (int s = 1; s <= 2; ++s) {
        SCOPED_TRACE(s);
        run_state.current_sample = s;
        screen_.str("");
        // An assertion that ends the test is needed here, since the checks below index arrays that
        // may not exist after a stop.
        ASSERT_EQ(allocate(), "");
        const Expect& e = expect[s - 1];
        const DimensionCounts& d = dimension_counts;
        EXPECT_EQ(d.ngeom(s), e.ngeom);
        EXPECT_EQ(d.nmols, e.nmols);
        EXPECT_EQ(d.nels, e.nels);
        EXPECT_EQ(d.nelstot_final, e.nelstot_final);
        EXPECT_EQ(d.inlays, e.inlays);
        EXPECT_EQ(d.icross, e.icross);
        EXPECT_EQ(d.nchcompr_max, e.nch);

        const SecondaryArrays& a = secondary_arrays;
        EXPECT_EQ(a.data.extent(1), e.nch);
        EXPECT_EQ(a.data.extent(2), e.ngeom);
        // This extent has a floor of 3: the first sample, with a single element, still gets 3
        // entries, the second gets 4.
        EXPECT_EQ(a.partial.extent(1), std::max(e.nels, 3));
        EXPECT_EQ(a.nonrutcs.ubound(2), e.icross);
        EXPECT_EQ(a.sublayer_weight.extent(1), e.inlays + 1);
        EXPECT_EQ(a.nnstop.extent(1), e.nmols + e.nelstot_final);
        EXPECT_EQ(model.elem.MIST.extent(1), e.nmols + e.nelstot_final);
        EXPECT_EQ(a.b_ijk.allocated(), e.latent);
        EXPECT_FALSE(a.e0_nrp.allocated());
        // The flag stays down even for the second sample with its option 2, because allocate()
        // does not go through read_mcmc_bi.
        EXPECT_FALSE(bayes_switches.bi_flag);
        // These three lines check the starting values as well as the sizes; the first two look at
        // the last valid indices, so a fill that stops short is noticed.
        EXPECT_EQ(a.scalese(e.ngeom, 1, 2), 1.0f);
        EXPECT_EQ(a.stop_model(1, 2, e.nmols + e.nelstot_final), 2);
        EXPECT_EQ(a.elem_stop_files(1, 1, 1), std::string(132, ' '));

        const std::string summary =
            "\n Allocated variables based on: nspec=  2 ngeom=  " + std::to_string(e.ngeom) +
            " nmols= " + std::to_string(e.nmols) + " nels= " + std::to_string(e.nels) + "\n";
        EXPECT_NE(screen_.str().find(summary), std::string::npos) << screen_.str();
        if (s == 2) {
            EXPECT_NE(screen_.str().find(" Cross section values (allo):         2000\n"),
                      std::string::npos) << screen_.str();
            EXPECT_NE(screen_.str().find(" Internal layers (allo):         2828\n"),
                      std::string::npos) << screen_.str();
        }

        // The next pass creates the same arrays with other extents, so the release has to come
        // before it and leave none of them standing.
        deallocate_sample();
        EXPECT_FALSE(a.data.allocated());
        EXPECT_FALSE(a.b_ijk.allocated());
        EXPECT_FALSE(a.aux2_nnstop.allocated());
        EXPECT_FALSE(model.elem.MIST.allocated());
        EXPECT_FALSE(model.kind.flag_pixe.allocated());
        EXPECT_FALSE(geometry_scan.nmols_stop.allocated());
        // The batch tables stay for the next sample.
        EXPECT_TRUE(batch_tables.geo_files.allocated());
    }
}

TEST_F(AllocateSample, FailedAllocationStopsBeforeTheNextArray) {
    write("s1.str", structure({{"Si", "0 1"}}));
    write("g1.geo", geometry("2", "4He 4He"));
    batch("a.dat 1 g1 s1\n");
    injected_allocation_failure() = "y_sc";
    EXPECT_EQ(allocate(), "Memory allocation problem with y_sc");
    // The order of creation matters to these checks: xa_sc is made before y_sc and x_as after it,
    // so only the first may exist.
    EXPECT_TRUE(secondary_arrays.xa_sc.allocated());
    EXPECT_FALSE(secondary_arrays.y_sc.allocated());
    EXPECT_FALSE(secondary_arrays.x_as.allocated());
    // The injected name is global and outlives the test; left set, it would make later allocations
    // of y_sc fail too.
    injected_allocation_failure().clear();
}

// An array whose size follows from a standard size that the fit-control file gave: its failed
// creation names the file, the row and the value; other arrays keep their plain message.
TEST_F(AllocateSample, FailedAllocationNamesTheRowThatSizedTheArray) {
    struct Case {
        const char* array;
        const char* message;
    };
    // Only arrays sized by one of the two counts name a row, and only when its source text is set:
    // the test above gets the plain message for y_sc without one. The counts quoted are those in
    // force for this sample, 1000 and 2000.
    const Case cases[] = {
        {"y_sc", "Memory allocation problem with y_sc (its size follows from the cross-section "
                 "value count 1000 of row 24 of vyk.tcn)"},
        {"sublayer_elem_table", "Memory allocation problem with sublayer_elem_table (its size "
                                "follows from the internal-layer count 2000 of row 23 of vyk.tcn)"},
        {"totspc", "Memory allocation problem with totspc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.array);
        fresh();
        write("s1.str", structure({{"Si", "0 1"}}));
        write("g1.geo", geometry("2", "4He 4He"));
        batch("a.dat 1 g1 s1\n");
        limits.inlays_source = "row 23 of vyk.tcn";
        limits.icross_source = "row 24 of vyk.tcn";
        injected_allocation_failure() = c.array;
        EXPECT_EQ(allocate(), c.message);
        injected_allocation_failure().clear();
    }
    limits.inlays_source.clear();
    limits.icross_source.clear();
}

TEST_F(AllocateSample, PathOfCrossSectionFilesIsLimited) {
    const std::string too_long =
        " The following path and non-Rutherford cross section file have together more than "
        "132 chars, the max.";
    // The folder has 100 characters, so the names give 133 and 132, one above the limit and
    // exactly on it. No slash is put between folder and name, or the second case would be too long
    // as well.
    for (int name_length : {33, 32}) {
        SCOPED_TRACE(name_length);
        fresh();
        write("s1.str", structure({{"Si", "0 1"}}));
        write("g1.geo", geometry("2", "4He 4He", "path_sigma " + std::string(100, 'd') +
                                                     "\nSi " + std::string(name_length, 'f') +
                                                     "\n"));
        batch("a.dat 1 g1 s1\n");
        const std::string stop = allocate();
        if (name_length == 33) {
            // The path that is too long is reported on the screen and the allocation still
            // completes. The message shows the folder cut to 78 characters, with the file name in
            // full on its own line.
            EXPECT_EQ(stop, "");
            EXPECT_NE(screen_.str().find(too_long + "\n" + std::string(78, 'd') + "\n" +
                                         std::string(33, 'f') + "\n"),
                      std::string::npos);
        } else {
            // Accepted: the reader of the file (not there) ends the run instead.
            EXPECT_NE(stop, "");
            EXPECT_EQ(screen_.str().find(too_long), std::string::npos);
        }
    }
}

TEST_F(AllocateSample, CrossSectionFilesAreCountedWithTheirFolder) {
    write("s1.str", structure({{"Si", "0 1"}}));
    fs::create_directory("xs");
    write("xs/si.txt", "1000 1.0\n1500 1.1\n2000 1.2\n");
    // The element line asks for the file: the geometry loses its autolayer switch.
    write("g1.geo", geometry("2", "4He 4He", "autol\npath_sigma xs/\nSi si.txt\n"));
    batch("a.dat 1 g1 s1\n");
    ASSERT_EQ(allocate(), "");
    EXPECT_EQ(trim(model.text.nonruth_files(1, 1, 1)), "xs/si.txt");
    // The count is the number of points in xs/si.txt, so the file was found through its folder.
    // With the autolayer switch gone, icross and the internal layers keep 1000 and 2000, and no
    // "(allo)" line is printed.
    EXPECT_EQ(model.xs.nnr(1, 1), 3);
    EXPECT_TRUE(model.xs.flag_resonance(1, 1));
    EXPECT_FALSE(model.kind.flag_autolayer(1));
    EXPECT_EQ(dimension_counts.icross, 1000);
    EXPECT_EQ(dimension_counts.inlays, 2000);
    EXPECT_EQ(screen_.str().find("(allo)"), std::string::npos);
}

TEST_F(AllocateSample, DepthProfileKeepsAutolayerAndCountsFilePoints) {
    write("s1.str", structure({{"Si", "0 1"}}));
    write("si.txt", "1000 1.0\n1500 1.1\n2000 1.2\n");
    write("a.dat", "1 5\n2 6\n");
    write("g1.geo", geometry("33", "1H 1H", "autol\nSi si.txt\n"));
    batch("a.dat 1 g1 s1\n");
    ASSERT_EQ(allocate(), "");
    EXPECT_TRUE(model.kind.flag_autolayer(1));
    EXPECT_EQ(dimension_counts.icross, 2000);
    // The three points of si.txt add two layers each: 2000 + 2 x 3 = 2006.
    EXPECT_EQ(dimension_counts.inlays, 2006);
    EXPECT_TRUE(secondary_arrays.e0_nrp.allocated());
    EXPECT_NE(screen_.str().find(" icross was increased to   2000 max is   4999\n"),
              std::string::npos);
    EXPECT_NE(screen_.str().find(" Internal layers (allo):         2006\n"), std::string::npos);
}

}  // namespace
}  // namespace vyk::test
