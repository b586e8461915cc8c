/*
 * Checks, line by line, the text files that the fit-spectrum and partial-spectra writers produce.
 * A shared fixture sets up one sample with four geometries of different kinds; each test then
 * fills the global model and result arrays, calls a writer and compares the lines read back with
 * literals. The arrays must be filled before the writer is called, since it takes no arguments and
 * works from that shared state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "output/output_names.hpp"
#include "output/yield_files.hpp"
#include "output_fixture.hpp"

namespace vyk {
namespace {

using testing::file_lines;
using testing::OutputTest;

const char* const header_prefix = "VYK v10.0b 16Jan21 rev 16Jan21 run 16/01/2021 10:20:30 Filename: ";

// The header group of a spectrum table of geometry g of sample 1.
std::vector<std::string> spectrum_header(const std::string& name, int g) {
    // Five lines, so in a whole file the column titles are at index 5 and what follows them starts
    // at index 6.
    return {header_prefix + name, "batch run.spc", "str str1.str",
            "file data" + std::to_string(g) + ".dat", "geo geo" + std::to_string(g) + ".geo"};
}

// The first list is taken by value, so appending to it leaves the caller's list unchanged.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class SpectrumFiles : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        // Geometry 1 RBS, 2 SIMS, 3 PIXE (also flagged NRP), 4 ERDA; 4 channel slots.
        make_sample(1, 4, 2, 1, 4);
        set_element(1, "Si");
        set_element(2, "Fe");
        SpectrumKinds& k = model.kind;
        k.flag_rbs(1) = true;
        k.flag_sims(2) = true;
        k.flag_pixe(3) = true;
        k.flag_nrp(3) = true;
        k.flag_erda(4) = true;
        // One fewer than the 4 channel slots, so that slot 4 can hold values that tell a sum over
        // the spectrum from a sum over the whole array.
        for (int g = 1; g <= 4; ++g) k.nchannels(g) = 3;
        make_results_names();
    }
};

TEST_F(SpectrumFiles, ChannelVariantWithIntegralLine) {
    SecondaryArrays& sa = secondary_arrays;
    const float data[] = {10.0f, 20.0f, 30.5f};
    const float fit[] = {11.0f, 19.0f, 30.0f};
    for (int ch = 1; ch <= 3; ++ch) {
        sa.data(ch, 1) = data[ch - 1];
        sa.totspc(ch, 1) = fit[ch - 1];
    }
    sa.data(4, 1) = 1000.0f;  // slot beyond the spectrum's channels: not summed
    write_fit_spectrum_files();
    // The geometry counter is left one past the last of the 4 geometries.
    EXPECT_EQ(run_state.iong, 5);

    // The data integral is 10 + 20 + 30.5 = 60.5 and the fit integral 11 + 19 + 30 = 60; had slot
    // 4 been counted, the data would give 1060.5.
    const std::vector<std::string> expected = join(spectrum_header("runf0101.dat", 1), {
        " channel data fit",
        "integral  0.60500E+02  0.60000E+02",
        "    1  0.10000E+02  0.11000E+02",
        "    2  0.20000E+02  0.19000E+02",
        "    3  0.30500E+02  0.30000E+02",
    });
    EXPECT_EQ(file_lines("runf0101.dat"), expected);
    // The ERDA geometry without counts still gets its integral line.
    const std::vector<std::string> erda = file_lines("runf0104.dat");
    // Five header lines, the titles, the integral and 3 channels make 10; the assertion stops the
    // test before index 6 is read from a shorter file.
    ASSERT_EQ(erda.size(), 10u);
    EXPECT_EQ(erda[6], "integral  0.00000E+00  0.00000E+00");
}

TEST_F(SpectrumFiles, SimsPointWithoutLogarithmHasTwoFields) {
    SecondaryArrays& sa = secondary_arrays;
    model.geo.exp_par(ExpPar::calib_gain, 2) = 2.0f;  // raw depth unit to nm
    model.geo.exp_par(ExpPar::calib_offset, 2) = 1.0f;
    for (int ch = 1; ch <= 3; ++ch) {
        // Written depth is gain times raw depth plus offset: channel 1 gives 2 x 10 + 1 = 21,
        // channel 2 gives 41 and channel 3 gives 61.
        sa.e0_nrp(2, ch) = 10.0f * static_cast<float>(ch);
        sa.data(ch, 2) = 0.5f;
        sa.totspc(ch, 2) = 0.25f;
    }
    // The flagged point keeps its line with depth and data, and only the fit field is dropped.
    sa.sims_log_underflow_flag(2, 2) = true;
    write_fit_spectrum_files();
    const std::vector<std::string> expected = join(spectrum_header("runf0102.dat", 2), {
        " depth data fit",
        "  0.21000000E+02  0.50000000E+00  0.25000000E+00",
        "  0.41000000E+02  0.50000000E+00",
        "  0.61000000E+02  0.50000000E+00  0.25000000E+00",
    });
    EXPECT_EQ(file_lines("runf0102.dat"), expected);
}

TEST_F(SpectrumFiles, PixeShellsWithAreaOrYieldOfOneOrMore) {
    PixeRecords& p = model.pixe;
    // Si: K area exactly 1.0; L and M below 1.0. Fe: only the simulated L yield reaches 1.
    p.PIXEDATA(3, 1).area[1] = 1.0;
    p.PIXEDATA(3, 1).sigma[1] = 0.5;
    p.PIXEFIT(3, 1).yield[1] = 0.9;
    // Just under the limit with no yield set, so Si gets no L line.
    p.PIXEDATA(3, 1).area[9] = 0.99;
    p.PIXEFIT(3, 1).yield[21] = 0.5;
    p.PIXEDATA(3, 2).area[9] = 0.5;
    p.PIXEDATA(3, 2).sigma[9] = 0.1;
    // One of the two values is enough: the area of 0.5 is still printed beside this yield.
    p.PIXEFIT(3, 2).yield[9] = 2.5;
    write_fit_spectrum_files();
    const std::vector<std::string> expected = join(spectrum_header("runf0103.dat", 3), {
        "element  data        error          fit",
        "Si K:  0.100000E+01  0.500000E+00  0.900000E+00",
        "Fe l:  0.500000E+00  0.100000E+00  0.250000E+01",
    });
    EXPECT_EQ(file_lines("runf0103.dat"), expected);
}

TEST_F(SpectrumFiles, PartialSpectraOnlyForRbsInTheFinalSimulation) {
    SecondaryArrays& sa = secondary_arrays;
    for (int ch = 1; ch <= 3; ++ch) {
        sa.partial(1, ch, 1) = static_cast<float>(ch);
        sa.partial(2, ch, 1) = 0.5f;
        sa.back(ch, 1) = 1.0f;
    }
    sa.back(4, 1) = 100.0f;  // every background slot enters the background sum

    // The arrays are already filled here, so the missing file is due to the unset final simulation
    // flag alone.
    write_partial_spectra_files();
    EXPECT_FALSE(std::filesystem::exists("runx0101.dat"));

    run_state.final_sim_flag = true;
    write_partial_spectra_files();
    EXPECT_EQ(run_state.iong, 5);
    for (const char* name : {"runx0102.dat", "runx0103.dat", "runx0104.dat"})
        EXPECT_FALSE(std::filesystem::exists(name)) << name;
    // Element sums are 1 + 2 + 3 = 6 and 3 x 0.5 = 1.5; the background sum is 3 x 1 + 100 = 103,
    // although slot 4 has no channel line.
    const std::vector<std::string> expected =
        join(join(spectrum_header("runx0101.dat", 1), {"elements  2", " Si    Fe   "}), {
                 " channel elements... background",
                 "     1  0.10000E+01  0.50000E+00  0.10000E+01",
                 "     2  0.20000E+01  0.50000E+00  0.10000E+01",
                 "     3  0.30000E+01  0.50000E+00  0.10000E+01",
                 "sum  0.60000E+01  0.15000E+01  0.10300E+03",
             });
    EXPECT_EQ(file_lines("runx0101.dat"), expected);
}

}  // namespace
}  // namespace vyk
