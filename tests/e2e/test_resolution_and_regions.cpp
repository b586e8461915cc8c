// The detector resolution, the regions of interest and the fit step of the beam energy of the
// example sample, each spoiled or stretched in a copy of it. A negative FWHM is no resolution
// when its second width is 0 or less (said on the screen and in the log) and stands before a
// positive one, in simulations and fits alike, and no fitted channel lies outside the spectrum;
// a width that falls below 0 inside the spectrum, a missing region, a surface block over layers
// the tables do not hold and a beam-energy step beyond the beam energy end the run naming the
// file, the line or the value. The step the tables allow for changes no simulation. Channels
// compressed wider than half the FWHM are said once at the set-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bad_input_table.hpp"
#include "closed_form.hpp"

namespace vyk {
namespace {

using testing::BadInputCase;
using testing::bytes;
using testing::run_bad_input_cases;

std::vector<std::string> args(const char* mode) {
    return {"demo.spc", mode, "0", "1", "0", "0", "0", "n", "1", "0"};
}

// A short annealing schedule (annealing only, chain length 0.3 N² + 10, cooling 0.6).
const std::string short_schedule =
    "0\n0 0.05\n0 25\n0 0.5\n0 0.25\n0 0.5\n0.8\n0 0.6\n0.3 10\n100000\n0.1 0.05\n1\n0.5\n0\n10\n"
    "5000\n10\n0\n1\n0\n0\n0\n600\n600\n4000\n";

// demo.geo with the given lines (1-based) replaced.
std::string geo_lines(const std::map<int, std::string>& lines) {
    std::istringstream in(bytes(testing::examples_folder / "demo.geo"));
    std::string out, l;
    for (int n = 1; std::getline(in, l); ++n) out += (lines.count(n) ? lines.at(n) : l) + "\n";
    return out;
}

// demo.geo naming the override file over.rg on its first line.
std::string geo_with_override() {
    return "readgeo over.rg\n" + bytes(testing::examples_folder / "demo.geo");
}

BadInputCase runs(const char* what, const char* file, int line, std::string text,
                  std::string message, const char* mode = "p",
                  std::vector<std::pair<std::string, std::string>> extra = {}) {
    BadInputCase c{what, file, line, std::move(text), std::move(message), args(mode), std::move(extra)};
    c.status = 0;
    return c;
}

const std::string no_resolution = " Geometry demo.geo: FWHM -15 keV taken as 0: no detector resolution";

TEST(ResolutionAndRegions, NegativeFwhmFollowsTheResolutionRule) {
    const std::vector<std::pair<std::string, std::string>> tcn = {{"vyk.tcn", short_schedule}};
    run_bad_input_cases({
        runs("a negative FWHM", "demo.geo", 6, "-15", no_resolution),
        runs("a negative FWHM in a fit", "demo.geo", 6, "-15", no_resolution, "x"),
        runs("a negative FWHM and second width from the override file", "demo.geo", 0,
             geo_with_override(),
             " Geometry demo.geo: FWHM -15 keV with second width -0.01 taken as 0: no detector "
             "resolution",
             "p", {{"over.rg", "fwhm -15 -0.01\n"}}),
        // Before a positive second width a negative FWHM stands: the width grows from 0.
        runs("FWHM -5, second width 0.01", "demo.geo", 6, "-5 0.01", ""),
        runs("FWHM -15, second width 0.01", "demo.geo", 6, "-15 0.01", ""),
        runs("FWHM -15, second width 0.01, compared with the data", "demo.geo", 6, "-15 0.01", "",
             "0"),
        runs("FWHM -5, second width 0.01, searched", "demo.geo", 6, "-5 0.01", "", "x"),
        runs("FWHM -15, second width 0.01, searched", "demo.geo", 6, "-15 0.01", "", "x"),
        runs("FWHM -15, second width 0.01, annealed", "demo.geo", 6, "-15 0.01", "", "6", tcn),
        // The fit region starts at the first channel: no margin reaches below it.
        runs("FWHM -15, second width 0.01, fitted from channel 1", "demo.geo", 0,
             geo_lines({{3, "1 1000"}, {6, "-15 0.01"}}), "", "x"),
    });
}

TEST(ResolutionAndRegions, ValuesNoSimulationCanUseEndTheRun) {
    run_bad_input_cases({
        {"a width below 0 over the spectrum", "demo.geo", 6, "15 -5",
         " File demo.geo, line 6 (15 -5): second resolution width -5 cannot be used (with the "
         "FWHM 15 keV it gives a width of -10475 keV at 2098 keV (channel 1024); the width must "
         "be 0 keV or more inside the spectrum)"},
        {"a beam-energy step of 1e10 keV", "demo.geo", 5, "2000 1e10",
         " File demo.geo, line 5 (2000 1e10): fit step of the beam energy 10000000000 cannot be "
         "used (it must be at most the beam energy, 2000 keV)"},
        {"a beam-energy step of 1e20 keV", "demo.geo", 5, "2000 1e20",
         " File demo.geo, line 5 (2000 1e20): fit step of the beam energy 1e+20 cannot be used "
         "(it must be at most the beam energy, 2000 keV)"},
        {"an empty region-of-interest line", "demo.geo", 3, "",
         " File demo.geo, line 3 (): the line gives no region of interest (it must give the "
         "first and the last channel of at least one region)"},
        {"a region-of-interest line of the override file without regions", "demo.geo", 0,
         geo_with_override(),
         " File over.rg, line 1 (roi): the line gives no region of interest (it must give the "
         "first and the last channel of at least one region)",
         testing::simulate_args, {{"over.rg", "roi\n"}}},
        {"a surface block over layers 1 to 3000", "demo.str", 0,
         bytes(testing::examples_folder / "demo.str") + "surface\n1 0\n1 0\n1 3000\n",
         " File demo.str, line 12 (1 3000): the surface roughness cannot cover layers 1 to 3000 "
         "(the layer tables hold layers 1 to 100)"},
    });
}

// The tables reach the beam energy plus its step; a step as large as the beam energy leaves
// the simulation as it is without a step, to a part in 10^4 in every channel of the region
// (the spectrum file writes two decimals).
TEST(ResolutionAndRegions, BeamEnergyStepChangesNoSimulation) {
    std::vector<closed_form::Spectrum> spectra;
    for (const char* energy : {"2000", "2000 2000"}) {
        SCOPED_TRACE(energy);
        testing::ScratchFolder run{false, "vyk_e2e_step"};
        testing::copy_example(run.path());
        run.write("demo.geo", testing::with_line(testing::examples_folder / "demo.geo", 5, energy));
        const testing::Outcome r = testing::run_vyk(run.path(), testing::simulate_args);
        ASSERT_EQ(r.status, 0) << r.output;
        spectra.push_back(closed_form::read_spectrum(run.file("demf0101.dat")));
    }
    ASSERT_EQ(spectra[0].rows.size(), spectra[1].rows.size());
    for (const auto& [ch, v] : spectra[0].rows) {
        if (ch < 100 || ch > 1000) continue;
        EXPECT_NEAR(spectra[1].rows.at(ch).second, v.second, 1e-4 * v.second + 0.011) << "channel " << ch;
    }
}

// Channels compressed by argument 3 are summed before the resolution convolution. The set-up
// says so once per spectrum, on the screen and in the log, where a compressed channel is wider
// than half the FWHM (the example: 2 keV data channels, FWHM 15 keV), and nowhere else: not
// without compression, not where the compressed channels stay within half the FWHM.
TEST(ResolutionAndRegions, CompressionWiderThanHalfTheFwhmIsSaid) {
    const auto said = [](int summed, const char* width, const char* fwhm) {
        return std::string(" Spectrum 1 (geometry file demo.geo): its compressed channels (") +
               std::to_string(summed) + " data channels in each) are up to " + width +
               " keV wide, more than half its FWHM of " + fwhm +
               " keV; the simulation sums the channels before the resolution convolution, so its "
               "peaks come out wider than that FWHM";
    };
    struct Row {
        const char* what;
        const char* line1;        // line 1 of demo.geo: the format and the channels wanted
        const char* compression;  // argument 3
        const char* fwhm;         // line 6
        std::string line;         // the line said, empty: none
        const char* mode = "p";   // argument 2
    };
    const Row rows[] = {
        {"no compression", "4", "0", "15", ""},
        {"the head's 1024 channels over argument 3", "4 1024", "2", "15", ""},
        {"512 channels: 4 keV, within half of 15 keV", "4", "3", "15", ""},
        {"256 channels: 8 keV, wider than half of 15 keV", "4", "2", "15", said(4, "8", "15")},
        {"256 channels: 8 keV, within half of 16 keV", "4", "2", "16", ""},
        {"128 channels: 16 keV, wider than half of 20 keV", "4", "1", "20", said(8, "16", "20")},
        {"256 channels asked by the head", "4 256", "0", "15", said(4, "8", "15")},
        // A fit simulates the spectrum many times; its set-up says it once.
        {"256 channels in a fit", "4", "2", "15", said(4, "8", "15"), "x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        testing::ScratchFolder run{false, "vyk_e2e_compress"};
        testing::copy_example(run.path());
        run.write("demo.geo", geo_lines({{1, row.line1}, {6, row.fwhm}}));
        std::vector<std::string> a = args(row.mode);
        a[2] = row.compression;
        const testing::Outcome r = testing::run_vyk(run.path(), a);
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string log = bytes(run.path() / "dem01.log");
        const std::string words = "compressed channels";
        if (row.line.empty()) {
            EXPECT_FALSE(r.has(words)) << r.output;
            EXPECT_EQ(log.find(words), std::string::npos) << log;
            continue;
        }
        EXPECT_TRUE(r.has_line(row.line)) << r.output;
        EXPECT_EQ(r.output.find(words), r.output.rfind(words)) << "said more than once\n" << r.output;
        EXPECT_NE(log.find(row.line + "\n"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace vyk
