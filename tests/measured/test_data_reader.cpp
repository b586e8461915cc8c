#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/sample_folder.hpp"
#include "measured/pixe_result_files.hpp"
#include "measured/data_reader.hpp"
#include "stopping/element_table.hpp"
#include "util/fortran_io.hpp"
#include "util/ftext.hpp"

namespace vyk::test {
namespace {

const std::string spectra_fixtures = std::string(VYK_FIXTURES) + "/measured/";

// One spectrum line of the batch: data file, geometry head line, data file contents.
struct Spec {
    std::string head;
    std::string data;
};

class SpectrumReader : public testing::SampleFolder {
protected:
    void SetUp() override {
        testing::SampleFolder::SetUp();
        reset_spectrum_compression();
    }
    void TearDown() override {
        reset_spectrum_compression();
        testing::SampleFolder::TearDown();
    }

    // Writes the sample (structure of the given molecules, geometries g1, g2, ... with data
    // files d1.dat, d2.dat, ...) and dimensions and allocates it as the run does.
    std::string sample(const std::vector<Spec>& specs, int compression = 32768,
                       std::initializer_list<std::pair<std::string, std::string>> mols = {
                           {"Si", "0 1"}}) {
        fresh();
        reset_spectrum_compression();
        options.compression_setting = compression;
        write("st.str", structure(mols));
        std::string batch_text;
        for (std::size_t i = 0; i < specs.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            write("g" + n + ".geo", geometry(specs[i].head, "4He 4He"));
            write("d" + n + ".dat", specs[i].data);
            batch_text += "d" + n + ".dat 1 g" + n + (i == 0 ? " st\n" : "\n");
        }
        batch(batch_text);
        const std::string stop = stop_message([] {
            prescan_sample();
            allocate_sample_model();
            allocate_sample_arrays();
        });
        for (int g = 1; g <= int(specs.size()); ++g) model.ds.ds_corr(g) = 1.0f;
        screen_.str("");
        return stop;
    }
    // Reads geometry g; the message that stops the run, empty when it goes on.
    static std::string read(int g) {
        run_state.iong = g;
        return stop_message([] { read_spectrum(); });
    }
    static float data(int c, int g = 1) { return secondary_arrays.data(c, g); }
    bool said(const std::string& line) const {
        return screen_.str().find(line) != std::string::npos;
    }

    static std::string lines(int n, int first, int k) {
        std::string s;
        int v = first;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < k; ++j) s += (j ? " " : "") + std::to_string(v++);
            s += "\n";
        }
        return s;
    }
    // Lines of a KLEF file: the numbers of `column` ten a line, each line after a 7-character
    // label.
    static std::string klef(const std::string& column) {
        std::istringstream in(column);
        std::string s, line;
        int k = 0;
        for (std::string v; in >> v;) {
            if (k % 10 == 0) {
                if (k > 0) s += line + "\n";
                line = "      :";
            }
            line += " " + v;
            ++k;
        }
        return s + line + "\n";
    }
    // A single column of the given values.
    static std::string column(const std::vector<float>& v) {
        std::string s;
        for (float x : v) s += list_item(x) + "\n";
        return s;
    }
};

TEST_F(SpectrumReader, CompressionSumsConsecutiveChannels) {
    // 2048 channels 1, 2, 3, ... used as 512: channel i holds 4 (4i - 1.5) = 16 i - 6.
    ASSERT_EQ(sample({{"25 512", lines(512, 1, 4)}}), "");
    ASSERT_EQ(model.kind.nchannels(1), 512);
    ASSERT_EQ(read(1), "");
    for (int i : {1, 2, 100, 512}) EXPECT_EQ(data(i), float(16 * i - 6)) << i;
    EXPECT_EQ(spectrum_compression.compression_ratio, 4);

    // Uncompressed: data is the spectrum as read, the ratio stays.
    ASSERT_EQ(sample({{"6", lines(1024, 1, 1)}}), "");
    spectrum_compression.compression_ratio = 7;
    ASSERT_EQ(read(1), "");
    for (int i : {1, 2, 1024}) EXPECT_EQ(data(i), float(i));
    EXPECT_EQ(spectrum_compression.compression_ratio, 7);
}

TEST_F(SpectrumReader, EveryGeometryOfTheSample) {
    ASSERT_EQ(sample({{"25 1024", lines(512, 1, 4)}, {"6", lines(1024, 5, 1)}}), "");
    ASSERT_EQ(stop_message([] { read_spectra(); }), "");
    EXPECT_EQ(data(1, 1), 3.0f);  // channels 1 and 2
    EXPECT_EQ(data(1, 2), 5.0f);
    EXPECT_EQ(data(1024, 2), 1028.0f);
    EXPECT_EQ(spectrum_compression.compression_ratio, 2);
}

TEST_F(SpectrumReader, CurvesAreAveragedAndTheRestDropped) {
    auto curve = [](int n) {
        std::string s;
        for (int i = 1; i <= n; ++i) s += std::to_string(1000 + i) + " " + std::to_string(i) + "\n";
        return s;
    };
    // 1000 points, 512 used: r = 1, the first 512 unchanged.
    ASSERT_EQ(sample({{"32", curve(1000)}}, 512), "");
    ASSERT_EQ(read(1), "");
    EXPECT_EQ(data(1), 1.0f);
    EXPECT_EQ(data(512), 512.0f);
    EXPECT_EQ(secondary_arrays.e0_nrp(1, 512), 1512.0f);
    EXPECT_EQ(model.pile.livetime(1), 0.0f);
    EXPECT_EQ(model.pile.pilupfct(1), 0.0f);

    // 2000 points, 512 used: r = 3, each point the mean of three in energy and yield.
    ASSERT_EQ(sample({{"32", curve(2000)}}, 512), "");
    ASSERT_EQ(read(1), "");
    EXPECT_EQ(spectrum_compression.compression_ratio, 3);
    EXPECT_EQ(data(1), 2.0f);
    EXPECT_EQ(secondary_arrays.e0_nrp(1, 1), 1002.0f);
    EXPECT_EQ(data(512), 1535.0f);  // points 1534 to 1536
    EXPECT_EQ(secondary_arrays.e0_nrp(1, 512), 2535.0f);
    EXPECT_EQ(model.reac.emaxnrp(1), 3000.0f);
}

TEST_F(SpectrumReader, LiveAndRealTimeCheck) {
    struct Case {
        const char* what;
        std::string head, data;
        int pileup_method;
        float live, real, pilupfct;
        const char* message;  // nullptr: none
    };
    const std::string rest = lines(510, 10, 1);
    const std::string f4 = lines(127, 10, 8);
    // Channel and count pairs whose first two counts are 5 and 42 (or look like times).
    const auto pairs = [](const char* c1, const char* c2) {
        std::string t = std::string("1 ") + c1 + "\n2 " + c2 + "\n";
        for (int c = 3; c <= 512; ++c) t += std::to_string(c) + " 10\n";
        return t;
    };
    const Case cases[] = {
        {"format 0, no times in channels 1 and 2", "0", "0\n0\n" + rest, 0, 0.0f, 0.0f, 0.0f,
         "has a problem with real/livetime"},
        // Pile-up algorithm 1 (dn) divides the counts by the live time as the others do: its
        // times are checked alike.
        {"the same with pile-up algorithm 1", "0", "0\n0\n" + rest, 1, 0.0f, 0.0f, 0.0f,
         "has a problem with real/livetime"},
        {"algorithm 1, live time above the real time", "4", "1000 100 1 1 1 1 1 1\n" + f4, 1, 0.0f,
         0.0f, 0.0f, "has a problem with real/livetime"},
        {"algorithm 1, live time a tenth of the real time", "4", "100 1000 1 1 1 1 1 1\n" + f4, 1,
         0.0f, 0.0f, 0.0f, "has too much deadtime"},
        {"algorithm 1, 300 s of 1000 s kept", "4", "300 1000 1 1 1 1 1 1\n" + f4, 1, 300.0f, 1000.0f,
         3e-6f, nullptr},
        {"format 0, live 300 s of 1000 s", "0", "300\n1000\n" + rest, 0, 300.0f, 1000.0f, 3e-6f,
         nullptr},
        {"format 4, 300 s of 1000 s kept", "4", "300 1000 1 1 1 1 1 1\n" + f4, 0, 300.0f, 1000.0f,
         3e-6f, nullptr},
        {"format 4, 200 s of 1000 s: dead time", "4", "200 1000 1 1 1 1 1 1\n" + f4, 0, 0.0f,
         0.0f, 0.0f, "has too much deadtime"},
        {"live time above the real time", "0", "1200\n1000\n" + rest, 0, 0.0f, 0.0f, 0.0f,
         "has a problem with real/livetime"},
        // Times come only from where a format's layout keeps them: the first two channels of a
        // format that holds counts in every channel are counts, never times.
        {"format 6: channels 1 and 2 are counts", "6", "500\n4\n" + lines(1022, 10, 1), 0, 0.0f, 0.0f, 0.0f,
         "(format 6, counts in every channel) gives no live and real time: the spectrum gets no pile-up "
         "correction"},
        {"format 35: counts 900 and 915 are no times", "35", "900\n915\n" + lines(510, 10, 1), 1, 0.0f, 0.0f,
         0.0f, "(format 35, counts in every channel) gives no live and real time: the spectrum gets no pile-up "
         "correction"},
        {"format 1, Ltime 0: channels 900 and 915 are not taken", "1",
         "Ltime 0 RTime 915\n---\n" + klef(lines(512, 900, 1)), 1, 0.0f, 0.0f, 0.0f,
         "has a problem with real/livetime"},
        {"format 1, 300 s of 1000 s kept", "1", "Ltime 300 RTime 1000\n---\n" + klef(lines(512, 10, 1)), 1,
         300.0f, 1000.0f, 3e-6f, nullptr},
        {"format 27: a live time and no real time is kept", "27",
         "Ltime 1000\n---\n" + klef(lines(1024, 900, 1)), 1, 1000.0f, 0.0f, 3e-6f, nullptr},
        {"format 12: counts 5 and 42 are no times", "12", pairs("5", "42"), 0, 0.0f, 0.0f, 0.0f,
         "(format 12, channels and counts) gives no live and real time: the spectrum gets no "
         "pile-up correction"},
        {"format 12: counts 900 and 915 are no times either", "12", pairs("900", "915"), 0, 0.0f,
         0.0f, 0.0f, "(format 12, channels and counts) gives no live and real time"},
        {"format 12 with pile-up algorithm 1", "12", pairs("900", "915"), 1, 0.0f, 0.0f, 0.0f,
         "(format 12, channels and counts) gives no live and real time: the spectrum gets no "
         "pile-up correction"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(sample({{c.head, c.data}}), "");
        model.pile.pileup_method(1) = c.pileup_method;
        model.pile.pilupfct(1) = 3e-6f;
        ASSERT_EQ(read(1), "");
        EXPECT_EQ(model.pile.livetime(1), c.live);
        EXPECT_EQ(model.pile.realtime(1), c.real);
        EXPECT_EQ(model.pile.pilupfct(1), c.pilupfct);
        if (c.message) {
            EXPECT_TRUE(said(" File " + fixed("d1.dat", 30) + " " + c.message))
                << screen_.str();
        } else {
            EXPECT_EQ(screen_.str().find(" File "), std::string::npos) << screen_.str();
        }
    }
}

TEST_F(SpectrumReader, BinaryLiveTimeWithoutARealTime) {
    // Ortec binary, 512 channels: live time 150000 ticks of 20 ms; channels 1 and 2 hold 0 and 5,
    // counts, not a real time.
    std::string bytes(32 + 4 * 512, '\0');
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int b = 0; b < 4; ++b) bytes[at + std::size_t(b)] = char((v >> (8 * b)) & 0xff);
    };
    put(12, 150000);
    put(32 + 4, 5);
    for (int c = 3; c <= 512; ++c) put(28 + 4 * std::size_t(c), std::uint32_t(c));
    ASSERT_EQ(sample({{"14", bytes}}), "");
    model.pile.pilupfct(1) = 1e-6f;
    ASSERT_EQ(read(1), "");
    // The format gives no real time: the live time is kept with none.
    EXPECT_FALSE(said(" File ")) << screen_.str();
    EXPECT_EQ(model.pile.livetime(1), 3000.0f);
    EXPECT_EQ(model.pile.realtime(1), 0.0f);
    EXPECT_EQ(model.pile.pilupfct(1), 1e-6f);
    EXPECT_EQ(data(2), 5.0f);
    EXPECT_EQ(data(512), 512.0f);
}

TEST_F(SpectrumReader, LogarithmicAndLinearSimsProfiles) {
    const std::string profile = "1 0\n2 1\n3 2.718281828\n4 0\n5 100\n";
    ASSERT_EQ(sample({{"33", profile}, {"34", profile}}), "");
    ASSERT_EQ(read(1), "");
    ASSERT_EQ(read(2), "");
    const FArray<bool, 2>& under = secondary_arrays.sims_log_underflow_flag;
    EXPECT_TRUE(model.kind.flag_sims_log(1));
    EXPECT_TRUE(under(1, 1));
    EXPECT_EQ(data(1, 1), 0.0f);
    EXPECT_FALSE(under(2, 1));
    EXPECT_EQ(data(2, 1), 0.0f);  // ln 1
    EXPECT_NEAR(data(3, 1), 1.0f, 1e-6f);
    EXPECT_TRUE(under(4, 1));
    EXPECT_NEAR(data(5, 1), std::log(100.0f), 1e-6f);
    // Linear: taken as read.
    EXPECT_FALSE(model.kind.flag_sims_log(2));
    EXPECT_EQ(data(5, 2), 100.0f);
    EXPECT_FALSE(under(1, 2));
    EXPECT_EQ(secondary_arrays.e0_nrp(2, 5), 5.0f);
}

TEST_F(SpectrumReader, BackgroundFile) {
    const std::string spectrum = "1000\n1000\n" + lines(510, 1, 1);
    ASSERT_EQ(sample({{"0", spectrum}}), "");
    write("bg.dat", lines(512, 1, 2));  // second numbers 2, 4, 6, ...
    model.ds.flag_ds_file(1) = true;
    model.ds.ds_file(1) = fixed("bg.dat", 132);
    model.ds.ds_corr(1) = 0.5f;
    model.ds.flag_ds_recalc(1) = true;
    ASSERT_EQ(read(1), "");
    EXPECT_EQ(secondary_arrays.back(1, 1), 1.0f);
    EXPECT_EQ(secondary_arrays.back(512, 1), 512.0f);
    EXPECT_EQ(secondary_arrays.back_ds(512, 1), 512.0f);

    // A background that cannot be read in full ends the run naming the file, the line and the
    // geometry: a file shorter than the spectrum, a line of one number (read one line per
    // channel, never across line ends), a value that is not finite.
    write("bg.dat", lines(100, 1, 2));
    EXPECT_EQ(read(1), " File bg.dat: the background file of geometry file g1.geo ends after 100 "
                       "lines (512 channels need a line each)");
    write("bg.dat", lines(299, 1, 2) + "300\n" + lines(300, 1, 2));
    EXPECT_EQ(read(1), " File bg.dat: line 300 of the background file of geometry file g1.geo "
                       "does not hold a channel and a background value: 300");
    write("bg.dat", lines(299, 1, 2) + "300 nan\n" + lines(300, 1, 2));
    EXPECT_EQ(read(1), " File bg.dat, line 300 (300 nan): the number nan cannot be used (it must "
                       "be a finite number)");

    // A background file that does not exist ends the run naming it.
    model.ds.ds_file(1) = fixed("none.dat", 132);
    EXPECT_NE(read(1).find("none.dat"), std::string::npos);
}

TEST_F(SpectrumReader, CountedFormatAndTheFileThatShrank) {
    // Format 12 of 1000 lines: counted by the pre-scan, read unchanged.
    ASSERT_EQ(sample({{"12", lines(1000, 1, 2)}}), "");
    EXPECT_EQ(model.kind.nchannels(1), 1000);
    ASSERT_EQ(read(1), "");
    EXPECT_EQ(data(1), 2.0f);
    EXPECT_EQ(data(1000), 2000.0f);
    // With 512 channels asked: the first 512 lines.
    ASSERT_EQ(sample({{"12 512", lines(1000, 1, 2)}}), "");
    ASSERT_EQ(read(1), "");
    EXPECT_EQ(data(512), 1024.0f);
    // A file that holds fewer channels than the geometry uses when it is read ends the run.
    write("d1.dat", lines(100, 1, 2));
    const std::string stop = read(1);
    EXPECT_NE(stop.find("d1.dat"), std::string::npos) << stop;
    EXPECT_NE(stop.find("g1.geo"), std::string::npos) << stop;
}

TEST_F(SpectrumReader, MissingDataFileEndsTheRun) {
    ASSERT_EQ(sample({{"6", lines(1024, 1, 1)}}), "");
    std::filesystem::remove("d1.dat");
    EXPECT_NE(read(1).find("d1.dat"), std::string::npos);
}

TEST_F(SpectrumReader, AutomaticRegionOfInterest) {
    std::vector<float> v(1024, 1.0f);
    for (int c = 40; c <= 900; ++c) v[std::size_t(c - 1)] = 50.0f;
    v[0] = v[1] = 1000.0f;  // channels 1 and 2 are not searched
    struct Case {
        std::vector<float> values;
        int run_mode, low, high;
        bool message;
    };
    const Case cases[] = {
        {v, 1, 40, 900, true},
        {v, 0, 40, 900, false},
        {std::vector<float>(1024, 2.0f), 1, 3, 1024, true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(sample({{"6", column(c.values)}}), "");
        options.run_mode = c.run_mode;
        model.pile.flag_auto_roi(1) = true;
        ASSERT_EQ(read(1), "");
        EXPECT_EQ(model.kind.n_roi(1), 1);
        EXPECT_EQ(model.kind.roi_start(1, 1), c.low);
        EXPECT_EQ(model.kind.roi_end(1, 1), c.high);
        const std::string line =
            " g1.geo ROI defined by VYK: " + fmt_i(c.low, 5) + " " + fmt_i(c.high, 5) + "\n";
        EXPECT_EQ(said(line), c.message) << screen_.str();
    }
}

TEST_F(SpectrumReader, PixeResultFileFillsTheModelRecords) {
    ASSERT_EQ(sample({{"6", lines(1024, 1, 1)}, {"26", ""}}, 32768,
                     {{"Fe", "0 1"}, {"Cu", "0 1"}, {"Pb", "0 1"}}),
              "");
    ASSERT_EQ(dimension_counts.nels, 3);
    const int z[3] = {26, 29, 82};
    for (int i = 1; i <= 3; ++i) {
        model.elem.z2(i) = z[i - 1];
        model.elem.m(i) = element_table[std::size_t(z[i - 1])].weight;
    }
    model.text.data_files(2) = fixed(spectra_fixtures + "axil_result.out", 132);
    model.pixe.PIXEDATA(1, 1).area[slot_ka] = 77.0;  // another geometry: untouched
    ASSERT_EQ(read(2), "");
    const PixeLineData& fe = model.pixe.PIXEDATA(2, 1);
    EXPECT_EQ(fe.atomic_number, 26);
    EXPECT_DOUBLE_EQ(fe.area[slot_ka], 1500.0);
    EXPECT_EQ(model.pixe.PIXEDATA(2, 3).atomic_number, 82);
    EXPECT_EQ(model.pixe.PIXEDATA(1, 1).area[slot_ka], 77.0);
    EXPECT_EQ(model.kind.nchannels(2), 0);
}

}  // namespace
}  // namespace vyk::test
