#include "support/sample_folder.hpp"

#include "measured/data_prescan.hpp"

namespace vyk::test {
namespace {

class SpectrumPrescan : public testing::SampleFolder {
protected:
    // One geometry whose first head line(s) are `head`, data file "a.dat" holding `data`.
    std::string scan(const std::string& head, const std::string& data = "",
                     int compression = 32768) {
        fresh();
        options.compression_setting = compression;
        write("st.str", structure({{"Si", "0 1"}}));
        write("g1.geo", geometry(head, "4He 4He"));
        write("a.dat", data);
        batch("a.dat 1 g1 st\n");
        return stop_message([] {
            prescan_sample();
            allocate_sample_model();
            prescan_spectra();
            // The pre-scan of the geometry itself says how its channel count was corrected;
            // the sample-wide pre-scans after it say nothing more.
            run_state.iong = 1;
            prescan_spectrum();
        });
    }
    static std::string lines(int n, const std::string& line) {
        std::string s;
        for (int i = 0; i < n; ++i) s += line + "\n";
        return s;
    }
};

TEST_F(SpectrumPrescan, ChannelCountsAndCompression) {
    struct Case {
        const char* what;
        std::string head, data;
        int compression;
        int channels_data, nchannels, nchannels_geo;
        float factor;
        const char* message;
    };
    const Case cases[] = {
        {"readgeo line, too many channels asked", "readgeo over.geo\n2 1000", "", 32768, 512, 512,
         512, 1.0f,
         " Too many channels in geometry g1.geo               were corrected to   512"},
        {"compressed by the head", "22 512", "", 32768, 2048, 512, 512, 4.0f, nullptr},
        // A comma with a blank before it separates, as the geometry reader reads the line.
        {"compressed by the head, a comma before the channels", "22 ,512", "", 32768, 2048, 512, 512, 4.0f,
         nullptr},
        {"corrected to a power of two", "22 600", "", 32768, 2048, 512, 512, 4.0f,
         "Channels in geometry g1.geo               were corrected to smaller power of 2:  512"},
        {"compressed by the run option", "22", "", 1024, 2048, 1024, 0, 2.0f, nullptr},
        {"resonance curve is not summed", "32", lines(1000, "1000 5"), 512, 1000, 512, 0, 1.0f,
         nullptr},
        {"raw KLEF file of 103 lines", "1", "head\n---\n" + lines(103, "5"), 32768, 1024, 1024, 0,
         1.0f, nullptr},
        {"raw KLEF file of 76 lines", "1", "head\n---\n" + lines(76, "5"), 32768, 512, 512, 0,
         1.0f, nullptr},
        {"PIXE result file", "26 1024", "", 32768, 0, 0, 1024, 1.0f, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(scan(c.head, c.data, c.compression), "");
        EXPECT_EQ(model.kind.data_format(1), c.channels_data);
        EXPECT_EQ(model.kind.nchannels(1), c.nchannels);
        EXPECT_EQ(model.kind.nchannels_geo(1), c.nchannels_geo);
        EXPECT_EQ(model.cmpr.xcmprfct(1), c.factor);
        EXPECT_EQ(dimension_counts.nchcompr_max, c.nchannels);
        EXPECT_EQ(dimension_counts.nchdata_max, c.channels_data);
        if (c.message) {
            EXPECT_NE(screen_.str().find(std::string(c.message) + "\n"), std::string::npos);
        }
    }
    EXPECT_EQ(screen_.str().find("Too many"), std::string::npos);  // not for PIXE results
}

TEST_F(SpectrumPrescan, ResonanceYieldLine) {
    ASSERT_EQ(scan("32", "YIELD 2.5E4\n1000 5\n1010 6\n"), "");
    EXPECT_TRUE(model.reac.flag_nrp_yield0(1));
    EXPECT_EQ(model.reac.nrp_yield0(1), 25000.0f);
    EXPECT_EQ(model.kind.data_format(1), 2);
    ASSERT_EQ(scan("32", "1500 230\n1000 5\n"), "");
    EXPECT_FALSE(model.reac.flag_nrp_yield0(1));
    EXPECT_EQ(model.kind.data_format(1), 2);
    EXPECT_EQ(dimension_counts.nrp_npoints, 2);
}

TEST_F(SpectrumPrescan, LiveAndRealTimesOfFormat4) {
    struct Case {
        const char* data;
        float live, real;
        bool message;
    };
    const Case cases[] = {
        {"20 100\n", 0, 0, true},
        {"120 100\n", 0, 0, false},
        {"30 100\n", 30, 100, false},
        {"80 100\n", 80, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        ASSERT_EQ(scan("4", c.data), "");
        EXPECT_EQ(model.pile.livetime(1), c.live);
        EXPECT_EQ(model.pile.realtime(1), c.real);
        EXPECT_EQ(screen_.str().find("dead time larger than 75%") != std::string::npos, c.message);
        EXPECT_EQ(model.kind.data_format(1), 1024);
    }
}

TEST_F(SpectrumPrescan, CurvesAreNumberedInGeometryOrder) {
    fresh();
    write("st.str", structure({{"Si", "0 1"}}));
    write("nrp.dat", "1000 5\n1010 6\n1020 7\n");
    write("sims.dat", "1 5\n2 6\n");
    write("rbs.dat", "");
    const char* formats[] = {"2", "32", "33", "2", "32"};
    std::string list;
    for (int g = 1; g <= 5; ++g) {
        const std::string name = "g" + std::to_string(g);
        write(name + ".geo", geometry(formats[g - 1], "4He 4He"));
        const std::string data = g == 3 ? "sims.dat" : (g == 2 || g == 5) ? "nrp.dat" : "rbs.dat";
        list += data + " 1 " + name + (g == 1 ? " st\n" : "\n");
    }
    batch(list);
    prescan_sample();
    allocate_sample_model();
    prescan_spectra();
    EXPECT_EQ(dimension_counts.n_nrp, 3);
    EXPECT_EQ(model.reac.pointer_nrp_iong(2), 1);
    EXPECT_EQ(model.reac.pointer_nrp_iong(3), 2);
    EXPECT_EQ(model.reac.pointer_nrp_iong(5), 3);
    EXPECT_EQ(dimension_counts.nrp_npoints, 3);
    EXPECT_TRUE(model.kind.flag_sims(3));
    EXPECT_EQ(run_state.iong, 6);

    // The yield curves' beam energies, once the resonance arrays exist.
    dimension_counts.inlays = limits.inlays_standard;
    dimension_counts.icross = limits.icross_standard;
    dimension_counts.innstop = limits.innstop_standard;
    allocate_sample_spectra();
    read_yield_data();
    EXPECT_EQ(secondary_arrays.e0_nrp(2, 3), 1020.0f);
    EXPECT_EQ(model.reac.emaxnrp(5), 1020.0f);
}

// A yield curve of no points gives no spectrum: the pre-scan ends the run naming its file. A
// curve whose count is 0 all the same (the pre-scan never leaves one) has no largest energy.
TEST_F(SpectrumPrescan, EmptyCurveEndsThePrescanAndHasNoMaximum) {
    EXPECT_EQ(scan("32", ""), " File a.dat: no line of the file gives a channel (data format 32 reads 2 "
                              "numbers on a line, a beam energy and its yield; numbers are separated by blanks "
                              "or commas)");
    ASSERT_EQ(scan("32", "1000 5\n"), "");
    model.kind.data_format(1) = 0;
    dimension_counts.inlays = limits.inlays_standard;
    dimension_counts.icross = limits.icross_standard;
    dimension_counts.innstop = limits.innstop_standard;
    allocate_sample_spectra();
    read_yield_data();
    EXPECT_EQ(model.reac.emaxnrp(1), -3.4028235e38f);
}

}  // namespace
}  // namespace vyk::test
