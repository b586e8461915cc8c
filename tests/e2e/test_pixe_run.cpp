// A PIXE sample run by the built program in simulate mode: a Fe/Cu film on Si measured with
// protons and helium, each with and without an aluminium absorber. Every spectrum gets its own
// line yields (the absorber lowers them by its transmission, the beams differ), the results
// of the last calculation are in "tovax.out", and the report carries the figure of merit.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::bytes;
using testing::lines_of;
using testing::run_vyk;
using testing::ScratchFolder;

const fs::path fixtures = fs::path(VYK_FIXTURES) / "e2e_pixe";

// "Fe K:" rows of a spectrum's fit table: element symbol and shell -> simulated yield.
std::map<std::string, double> fitted_lines(const fs::path& file) {
    std::map<std::string, double> out;
    for (const std::string& line : lines_of(file)) {
        std::istringstream is(line);
        std::string el, shell;
        double data = 0.0, error = 0.0, fit = 0.0;
        if (is >> el >> shell >> data >> error >> fit && shell.size() == 2 && shell[1] == ':') out[el + shell] = fit;
    }
    return out;
}

TEST(PixeRun, EverySpectrumGetsItsOwnYields) {
    ScratchFolder dir{false, "vyk_e2e_pixe"};
    for (const auto& f : fs::directory_iterator(fixtures)) fs::copy_file(f.path(), dir.path() / f.path().filename());
    fs::copy_file(fs::path(VYK_BIN) / "VYK" / "tarsel" / "si_be_model.eff", dir.path() / "si_be.eff");
    const auto out = run_vyk(dir.path(), {"pix.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"});
    ASSERT_EQ(out.status, 0) << out.output;
    EXPECT_TRUE(out.pending_step().empty()) << out.pending_step();
    EXPECT_TRUE(out.has("call tovaxmain"));
    EXPECT_TRUE(out.has("*****THIS IS code AGAIN. HERE ARE THE PIXE RESULTS*******"));

    // "tovax.out": one block per element of the sample (Fe, Cu, Si), the last calculation's.
    const std::string tovax = bytes(dir.path() / "tovax.out");
    for (const char* z : {"26", "29", "14"}) EXPECT_NE(tovax.find("TOVAX RESULTS: for Z=" + std::string(12 - std::string(z).size(), ' ') + z), std::string::npos) << z;

    struct Spectrum {
        const char* name;
        const char* file;
    };
    const Spectrum spectra[] = {{"H", "pixf0101.dat"}, {"H, absorber", "pixf0102.dat"},
                                {"He", "pixf0103.dat"}, {"He, absorber", "pixf0104.dat"}};
    std::map<std::string, std::map<std::string, double>> fit;
    for (const Spectrum& s : spectra) {
        SCOPED_TRACE(s.name);
        fit[s.name] = fitted_lines(dir.path() / s.file);
        EXPECT_GT(fit[s.name]["FeK:"], 0.0);
        EXPECT_GT(fit[s.name]["CuK:"], 0.0);
    }
    // Fe K-alpha through 1e20 Al atoms/cm2 at normal incidence: exp(-mu t) with mu = 95.9
    // cm2/g (xraylib, 6.4 keV) and t = 1e20 x 26.982 / 6.022e23 g/cm2; Fe K-beta is a little
    // less absorbed, so the K total lies near this factor.
    const double t_fe = std::exp(-95.9 * 1e20 * 26.982 / 6.02214076e23);
    for (const char* beam : {"H", "He"}) {
        SCOPED_TRACE(beam);
        const double ratio = fit[std::string(beam) + ", absorber"]["FeK:"] / fit[beam]["FeK:"];
        EXPECT_NEAR(ratio, t_fe, 0.04);
    }
    EXPECT_GT(std::fabs(fit["H"]["FeK:"] / fit["He"]["FeK:"] - 1.0), 0.1);

    // The report of the sample carries the figure of merit of the PIXE spectra.
    const std::string report = bytes(dir.path() / "pix01.res");
    EXPECT_NE(report.find("Partial chisquared"), std::string::npos);
}

// One PIXE spectrum whose geometry file is changed by a line replacement: the run ends with
// status 1 and the message that names the geometry file, before any calculation.
TEST(PixeRun, GeometriesTheCalculationCannotUseAreRefused) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> replace;  // whole lines of pxh.geo
        std::string message;
    };
    const Case cases[] = {
        {"exit angle behind the sample", {{"I", "G"}, {"0 135", "0 135 95"}},
         " Geometry pxh.geo: the incidence and exit angles of a PIXE geometry must be below 90 degrees"},
        // The geometry reader refuses a beam at rest for every technique but NRP and NDP, before
        // the PIXE set-up looks at it.
        {"no beam energy", {{"2000", "0"}},
         " File pxh.geo, line 5 (0): beam energy 0 cannot be used (it must be a finite number "
         "above 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder dir{false, "vyk_e2e_pixe_bad"};
        for (const auto& f : fs::directory_iterator(fixtures)) fs::copy_file(f.path(), dir.path() / f.path().filename());
        fs::copy_file(fs::path(VYK_BIN) / "VYK" / "tarsel" / "si_be_model.eff", dir.path() / "si_be.eff");
        std::string geo;
        for (std::string line : lines_of(dir.path() / "pxh.geo")) {
            for (const auto& [from, to] : c.replace)
                if (line == from) line = to;
            geo += line + "\n";
        }
        dir.write("pxh.geo", geo);
        dir.write("one.spc", "pxh.out 1.0 pxh pixe\n");
        const auto out = run_vyk(dir.path(), {"one.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"});
        EXPECT_EQ(out.status, 1);
        EXPECT_TRUE(out.has_line(c.message)) << out.output;
        EXPECT_FALSE(out.has("call tovaxmain"));
    }
}

// The folder of the PIXE sample with a batch list of its own: by default one spectrum (pxh:
// 2 MeV protons, no absorber).
struct OneSpectrum {
    ScratchFolder dir{false, "vyk_e2e_pixe_one"};
    explicit OneSpectrum(const std::string& batch = "pxh.out 1.0 pxh pixe\n") {
        for (const auto& f : fs::directory_iterator(fixtures)) fs::copy_file(f.path(), dir.path() / f.path().filename());
        fs::copy_file(fs::path(VYK_BIN) / "VYK" / "tarsel" / "si_be_model.eff", dir.path() / "si_be.eff");
        dir.write("one.spc", batch);
    }
    testing::Outcome run() { return run_vyk(dir.path(), {"one.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"}); }
};

// A GUPIX result file from which no line area is read (its table marker or its first line
// lost) would give the spectrum nothing to compare and a fit of nothing; a number damaged
// inside the table would be read as 0. Each ends the run naming the file, before any
// calculation.
TEST(PixeRun, ResultFilesWithoutTheirAreasEndTheRun) {
    struct Case {
        const char* what;
        std::string from, to;  // the first `from` in pxh.out becomes `to`
        std::string message;
    };
    const Case cases[] = {
        {"the table marker lost", " - ---  -  ------   ----\n", "",
         " File pxh.out: no line area was read from this GUPIX result file: the file holds the text \"Windows "
         "GUPIX\" of the new GUPIX layout, but no line \"- ---  -  ------\", after which the table of line areas "
         "begins"},
        {"the first line lost", " Windows GUPIX results of a Fe/Cu film on Si\n", "",
         " File pxh.out: no line area was read from this GUPIX result file: the file holds neither the text "
         "\"Windows GUPIX\" of a result file of the new GUPIX layout nor, as a file of the old layout does, a line "
         "whose first word is \"element\", after which the table of line areas begins"},
        {"a NUL byte inside an area", "5000.0", std::string("50") + '\0' + "0.0",
         " File pxh.out, line 5 (26FeKa    50^@0.0 x                                     3.0    4.0): 50^@0.0 is "
         "not a number (columns 11 to 18 of a table line of the new GUPIX layout hold the area of the Fe Ka line)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OneSpectrum one;
        std::string text = bytes(one.dir.path() / "pxh.out");
        const std::size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, c.from.size(), c.to);
        one.dir.write("pxh.out", text);
        const auto out = one.run();
        EXPECT_EQ(out.status, 1);
        EXPECT_TRUE(out.has_line(c.message)) << out.output;
        EXPECT_FALSE(out.has("call tovaxmain"));
    }
}

// An efficiency curve written in eV lies wholly above the lines it serves: every line has
// efficiency 0 and every yield is 0 (the numbers as the curve gives them), and the screen and
// the log say so, naming the file and the lines, once, though a proton and a helium spectrum
// set the calculation up again for each calculation. The model curve in keV says nothing.
TEST(PixeRun, EfficiencyCurveThatMissesEveryLineIsSaid) {
    const std::string batch = "pxh.out 1.0 pxh pixe\npxa.out 1.0 pxa\n";
    const std::string said = " Warning: the detector curve of efficiency file si_be.eff runs from 1000 to 100000 keV "
                             "and misses every line it serves (they all lie below its first point; is it written in "
                             "keV?): each of them has efficiency 0, and so has its yield. The lines: Si Ka12 ";
    {
        OneSpectrum one(batch);
        one.dir.write("si_be.eff", "a curve written in eV\nEFFIFILEVERSION 3\nDETECTORCURVE\n1000 0.2\n100000 0.9\n");
        const auto out = one.run();
        ASSERT_EQ(out.status, 0) << out.output;
        const std::size_t first = out.output.find(said);
        ASSERT_NE(first, std::string::npos) << out.output;
        EXPECT_EQ(out.output.find(said, first + 1), std::string::npos) << out.output;
        EXPECT_TRUE(out.has("; Fe Ka12 ") && out.has("; Cu Ka12 ")) << out.output;
        EXPECT_NE(bytes(one.dir.path() / "one01.log").find(said), std::string::npos);
        for (const char* f : {"onef0101.dat", "onef0102.dat"}) {
            const auto fit = fitted_lines(one.dir.path() / f);
            ASSERT_EQ(fit.count("FeK:"), 1u) << f;
            EXPECT_EQ(fit.at("FeK:"), 0.0) << f;
            EXPECT_EQ(fit.at("CuK:"), 0.0) << f;
        }
    }
    {
        OneSpectrum one(batch);
        const auto out = one.run();
        ASSERT_EQ(out.status, 0) << out.output;
        EXPECT_FALSE(out.has("Warning: the detector curve")) << out.output;
    }
}

}  // namespace
}  // namespace vyk
