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

}  // namespace
}  // namespace vyk
