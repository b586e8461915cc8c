// A PIXE sample run by the built program in simulate mode: a Fe/Cu film on Si measured with
// protons and helium, each with and without an aluminium absorber. Every spectrum gets its own
// line yields (the absorber lowers them by its transmission, the beams differ), the results
// of the last calculation are in "tovax.out", and the report carries the figure of merit.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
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
    testing::Outcome run(const char* mode = "0") {
        return run_vyk(dir.path(), {"one.spc", mode, "0", "1", "0", "0", "0", "n", "1", "0"});
    }
};

// A GUPIX result file from which no line area is read (its table marker or its first line
// lost) would give the spectrum nothing to compare and a fit of nothing; a number damaged
// inside the table would be read as 0, and a table line moved by one column (a blank added
// before it, which ended the table, or lost, which passed it over) would lose its area. Each
// ends the run naming the file, before any calculation.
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
        {"the last line moved one column to the right", "  29CuKa", "   29CuKa",
         " File pxh.out, line 6 (29CuKa    4000.0 x                                     3.0    4.0): the line reads "
         "as a table line of the new GUPIX layout moved one column to the right (its element symbol in columns 6 "
         "to 7, where the layout has it in columns 5 to 6, its area in columns 11 to 18): read by the layout's "
         "columns, it would end the table (its column 3 or 5 is blank), and its area would be lost"},
        {"the last line moved one column to the left", "  29CuKa", " 29CuKa",
         " File pxh.out, line 6 (29CuKa    4000.0 x                                     3.0    4.0): the line reads "
         "as a table line of the new GUPIX layout moved one column to the left (its element symbol in columns 4 "
         "to 5, where the layout has it in columns 5 to 6, its area in columns 11 to 18): read by the layout's "
         "columns, it would be passed over (its columns 5 to 6 name no element), and its area would be lost"},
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

// A measured line that the calculation can give no yield whatever the layers (a beam energy in
// MeV written as keV, below every ionisation threshold; a line beyond the detector curve; an
// entry that gives it efficiency 0) is simulated as 0 against its area: the screen and the log
// say so once, naming the line and why, in a fit that calculates the spectrum many times too. A
// line whose element the layers do not hold, and the sample as given, say nothing.
TEST(PixeRun, MeasuredLinesWithoutAYieldAreSaid) {
    const std::string file = " File pxh.out (geometry file pxh.geo): measured lines get no yield, so each is simulated "
                             "as 0 against its area: ";
    struct Case {
        const char* what;
        std::string beam = "2000";  // line 5 of pxh.geo
        std::string efficiency;     // si_be.eff; empty: the model curve
        std::string profile;        // vyk.prf; empty: the fixture's
        std::string said;           // the line said; empty: none
        std::vector<const char*> zero;  // the lines of onef0101.dat whose yield is 0
        const char* mode = "0";         // the run: "0" a simulation, "x" a fit
    };
    const Case cases[] = {
        {"as given", "2000", "", "", "", {}},
        {"a beam energy in MeV written as keV", "2.5", "", "",
         file + "Fe Ka (K shell), Cu Ka (K shell): the beam energy, 2.5 keV, lies below the ionisation threshold "
                "of the line's shell (is it written in keV?)",
         {"FeK:", "CuK:"}},
        {"a detector curve that ends below the Cu line", "2000", "EFFIFILEVERSION 3\nDETECTORCURVE\n1 0.5\n7 0.9\n", "",
         file + "Cu Ka: it lies above the last point of the detector curve of efficiency file si_be.eff, which runs "
                "from 1 to 7 keV, so its efficiency is 0",
         {"CuK:"}},
        {"the same in a fit", "2000", "EFFIFILEVERSION 3\nDETECTORCURVE\n1 0.5\n7 0.9\n", "",
         file + "Cu Ka: it lies above the last point of the detector curve of efficiency file si_be.eff, which runs "
                "from 1 to 7 keV, so its efficiency is 0",
         {"CuK:"}, "x"},
        {"an entry that gives the Cu line efficiency 0", "2000",
         "EFFIFILEVERSION 3\nDETECTORCURVE\n1 0.5\n100 0.9\nLINEEFFICIENCIES\n0 Cu Ka12 0\n", "",
         file + "Cu Ka: efficiency file si_be.eff gives it efficiency 0", {"CuK:"}},
        {"no copper in the layers", "2000", "", "2\n50 1 0 0\n100000 0 0 1\n", "", {"CuK:"}},
        // Above the threshold of the shell but so far below the energies that ionise it that the
        // yield is 0 (1e-49 counts): the yield is tested, not the cross section at the beam.
        {"a beam of 10 keV", "10", "", "",
         file + "Fe Ka (K shell), Cu Ka (K shell): the beam energy, 10 keV, ionises the line's shell too rarely to "
                "give the line a yield above 0 (is it written in keV?)",
         {"FeK:", "CuK:"}},
        // Only the layers keep copper off the surface, where the beam meets it at its full
        // energy: nothing is said of it.
        {"a beam of 10 keV, no copper at the surface", "10", "", "2\n50 1 0 0\n100000 0 1 0\n",
         file + "Fe Ka (K shell): the beam energy, 10 keV, ionises the line's shell too rarely to give the line a "
                "yield above 0 (is it written in keV?)",
         {"FeK:", "CuK:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OneSpectrum one;
        std::string geo;
        for (std::string line : lines_of(one.dir.path() / "pxh.geo")) geo += (line == "2000" ? c.beam : line) + "\n";
        one.dir.write("pxh.geo", geo);
        if (!c.efficiency.empty()) one.dir.write("si_be.eff", c.efficiency);
        if (!c.profile.empty()) one.dir.write("vyk.prf", c.profile);
        const auto out = one.run(c.mode);
        ASSERT_EQ(out.status, 0) << out.output;
        if (std::string(c.mode) == "x") {
            EXPECT_TRUE(out.has(" Fit of sample 1 ended")) << out.output;
        }
        const std::string log = bytes(one.dir.path() / "one01.log");
        for (const std::string& where : {out.output, log}) {
            const std::size_t first = where.find(" measured lines get no yield");
            if (c.said.empty()) {
                EXPECT_EQ(first, std::string::npos) << where;
                continue;
            }
            const std::size_t at = where.find(c.said + "\n");
            EXPECT_NE(at, std::string::npos) << where;
            EXPECT_EQ(where.find(" measured lines get no yield", first + 1), std::string::npos) << where;
        }
        const auto fit = fitted_lines(one.dir.path() / "onef0101.dat");
        for (const char* line : {"FeK:", "CuK:"}) {
            ASSERT_EQ(fit.count(line), 1u) << line;
            const bool zero = std::find(c.zero.begin(), c.zero.end(), std::string(line)) != c.zero.end();
            if (zero) EXPECT_EQ(fit.at(line), 0.0) << line;
            else EXPECT_GT(fit.at(line), 0.0) << line;
        }
    }
}

// The watch loop of a PIXE sample ("r" in talk.w) follows a change of its geometry file: a solid
// angle of 11 msr for 10 raises every yield by 10 %, and a beam of 2500 keV for 2000 gives the
// yields of a run started at 2500 keV (the calculation is set up again for its beam, angles and
// efficiency file). The regions of interest, which the loop does not read again, are not checked
// again: their last channel, made 0 by the set-up for a spectrum of no channels, ended the loop.
// Nor is the beam energy's step, which the loop does not read either: a beam of 800 keV was
// refused against the set-up's step of 1000 keV (half the first beam, where the file gives none);
// the loop goes on, the beam held at the bound of the watched values (1000 to 3000 keV), as said.
TEST(PixeRun, WatchLoopFollowsAChangedGeometry) {
    using namespace std::chrono_literals;
    const auto with = [](const fs::path& geo, const std::string& from, const std::string& to) {
        std::string text;
        for (const std::string& line : lines_of(geo)) text += (line == from ? to : line) + "\n";
        return text;
    };
    OneSpectrum started;
    started.dir.write("pxh.geo", with(started.dir.path() / "pxh.geo", "2000", "2500"));
    ASSERT_EQ(started.run().status, 0);
    const auto at_2500 = fitted_lines(started.dir.path() / "onef0101.dat");

    OneSpectrum one;
    const fs::path geo = one.dir.path() / "pxh.geo";
    // The front end's rewrite: beside the file, renamed over it, its time a second on.
    const auto rewrite = [&](const std::string& text) {
        const fs::path next = one.dir.path() / "pxh.geo.next";
        const auto before = fs::last_write_time(geo);
        std::ofstream(next, std::ios::binary) << text;
        fs::last_write_time(next, before + 1s);
        fs::rename(next, geo);
    };
    const fs::path screen = one.dir.path() / ".stdout";
    const std::string waiting = "...waiting for PRF, GEO or SPC file to change";
    one.dir.write("talk.w", "r\n");
    testing::RunningVyk run(one.dir.path(), {"one.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"});
    // The loop waiting for the times-th time; false once the program has ended before.
    const auto await = [&](int times) {
        for (int i = 0; i < 1200; ++i) {
            const std::string out = bytes(screen);
            int n = 0;
            for (auto at = out.find(waiting); at != std::string::npos; at = out.find(waiting, at + 1)) ++n;
            if (n >= times) return true;
            if (run.ended()) return false;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    };
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(await(1)) << bytes(screen);
    const auto first = fitted_lines(one.dir.path() / "onef0101.dat");

    rewrite(with(geo, "10", "11"));
    ASSERT_TRUE(await(2)) << bytes(screen);
    const auto wider = fitted_lines(one.dir.path() / "onef0101.dat");
    for (const char* line : {"FeK:", "CuK:"}) {
        EXPECT_GT(first.at(line), 0.0) << line;
        EXPECT_NEAR(wider.at(line) / first.at(line), 1.1, 1e-5) << line;
    }

    std::string text;
    for (const std::string& line : lines_of(geo)) text += (line == "2000" ? "2500" : line == "11" ? "10" : line) + "\n";
    rewrite(text);
    ASSERT_TRUE(await(3)) << bytes(screen);
    const auto faster = fitted_lines(one.dir.path() / "onef0101.dat");
    for (const char* line : {"FeK:", "CuK:"}) {
        EXPECT_NE(faster.at(line), first.at(line)) << line;
        EXPECT_NEAR(faster.at(line), at_2500.at(line), 1e-6 * at_2500.at(line)) << line;
    }

    text.clear();
    for (const std::string& line : lines_of(geo)) text += (line == "2500" ? "800" : line) + "\n";
    rewrite(text);
    ASSERT_TRUE(await(4)) << bytes(screen);
    EXPECT_NE(bytes(screen).find(" Geometry file pxh.geo: the beam energy read, 800, is held at its bound 1000 (the "
                                 "bounds set when the sample was read hold while the files are watched)"),
              std::string::npos)
        << bytes(screen);

    one.dir.write("talk.w", "t\n");
    const testing::Outcome r = run.wait();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(r.has("cannot be used")) << r.output;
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
