// Statements of docs/guide.md checked against runs of the program: what a simulate run and a fit
// sum their figure of merit over, xdminx in either kind of run, the variance of a fit without
// mcmc.bi, that lld acts through the pile-up only, which output tables have a header, the c
// tables of ERDA, that NRA needs its cross-section file, the Bayesian analysis's screen
// and log lines, that the report gives no uncertainty without mcmc.bi, the beamfoil line without
// its composition, the PIXE data files and the detector efficiency file as the guide describes
// them, the PIXE example, and the SIMS head, depths and values.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "example_sample.hpp"
#include "support/scratch_folder.hpp"
#include "vyk_process.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::bytes;
using testing::Outcome;
using testing::run_vyk;
using testing::ScratchFolder;

const fs::path examples = testing::examples_folder;

// The example's command line with the run option; no normalisation of the figure of merit.
std::vector<std::string> demo_args(const std::string& option, const std::string& profile = "0") {
    return {"demo.spc", option, "0", "1", "0", "0", profile, "n", "0", "0"};
}

// The example in a fresh folder with channel `spoiled` (0: none) of demo.dat set to 1e6 counts.
std::unique_ptr<ScratchFolder> demo_folder(int spoiled = 0) {
    auto dir = std::make_unique<ScratchFolder>(false, "vyk_e2e_guide_statements");
    testing::copy_example(dir->path());
    if (spoiled > 0) {
        std::istringstream in(bytes(examples / "demo.dat"));
        std::string text;
        int ch = 0;
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string out;
            for (std::string w; words >> w;) out += (++ch == spoiled ? std::string("1000000") : w) + " ";
            text += out + "\n";
        }
        dir->write("demo.dat", text);
    }
    return dir;
}

// The report of the run in the folder, and its "Partial chisquared" value.
std::string report(const ScratchFolder& dir) { return dir.read("dem01.res"); }
double partial_chi2(const std::string& res) {
    std::smatch m;
    if (!std::regex_search(res, m, std::regex(R"(Partial chisquared +([-0-9.E+]+))"))) return -1.0;
    return std::stod(m[1]);
}

struct DemoRun {
    Outcome outcome;
    std::string report;
};

DemoRun run_demo(const std::string& option, int spoiled = 0) {
    const auto dir = demo_folder(spoiled);
    DemoRun r;
    r.outcome = run_vyk(dir->path(), demo_args(option));
    r.report = report(*dir);
    return r;
}

// A simulate run scores the whole spectrum, a fit its region of interest (channels 100 to 1000
// of the example): 1e6 counts in channel 50 change the simulate run's figure of merit and not
// the fit's; in channel 500 they change both. The report says which after the ROI.
TEST(UserGuide, ASimulateRunScoresTheWholeSpectrumAndAFitItsRegion) {
    struct Case {
        const char* option;
        const char* said;
        bool channel_50_counts;
    } cases[] = {{"0", "  X2 over the whole spectrum", true}, {"x", "  X2 over the ROI", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const DemoRun plain = run_demo(c.option);
        const DemoRun outside = run_demo(c.option, 50);
        const DemoRun inside = run_demo(c.option, 500);
        for (const DemoRun* r : {&plain, &outside, &inside}) {
            ASSERT_EQ(r->outcome.status, 0) << r->outcome.output;
            EXPECT_NE(r->report.find(c.said), std::string::npos) << r->report;
        }
        const double x2 = partial_chi2(plain.report);
        ASSERT_GT(x2, 0.0);
        // (1e6 - about 1000)^2 / 1e6: about 1e6 more.
        EXPECT_GT(partial_chi2(inside.report), x2 + 9e5);
        if (c.channel_50_counts)
            EXPECT_GT(partial_chi2(outside.report), x2 + 9e5);
        else
            EXPECT_EQ(partial_chi2(outside.report), x2);
    }
}

// xdminx is 50 in a simulate run and 100 in a fit without vyk.tcn (the report's head says it).
TEST(UserGuide, XdminxIsFiftyInSimulateRunsAndAHundredInFits) {
    const struct Case {
        const char* option;
        const char* line;
    } cases[] = {{"0", " xdminx=    50.0"}, {"p", " xdminx=    50.0"}, {"x", " xdminx=   100.0"}};
    for (const Case& c : cases) {
        const DemoRun r = run_demo(c.option);
        ASSERT_EQ(r.outcome.status, 0) << c.option << "\n" << r.outcome.output;
        EXPECT_NE(r.report.find(std::string("\n") + c.line + "\n"), std::string::npos) << c.option;
    }
}

// The variance of a channel: from the counts in a fit without mcmc.bi, and as mcmc.bi's fourth
// value asks (a first value of 0 runs no analysis but sets the variance).
TEST(UserGuide, AFitWithoutMcmcBiTakesItsVarianceFromTheCounts) {
    const struct Case {
        const char* mcmc_bi;  // nullptr: none
        const char* said;
    } cases[] = {{nullptr, "Error from data."}, {"0 0 0 1\n", "Error from data."},
                 {"0 0 0 0\n", "Error from misfit."}, {"0 0 0 2\n", "No error."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mcmc_bi ? c.mcmc_bi : "no mcmc.bi");
        const auto dir = demo_folder();
        if (c.mcmc_bi) dir->write("mcmc.bi", c.mcmc_bi);
        const Outcome out = run_vyk(dir->path(), demo_args("x"));
        ASSERT_EQ(out.status, 0) << out.output;
        EXPECT_NE(report(*dir).find(std::string("\n") + c.said), std::string::npos);
    }
}

// lld is a setting of the pile-up calculation only: with pile-up it changes the simulated
// spectrum; with pile-up switched off (a pileoff file) the spectrum and the figure of merit are
// those without it.
TEST(UserGuide, LldActsThroughThePileUpOnly) {
    const auto simulate = [](bool lld, bool pileoff) {
        const auto dir = demo_folder();
        dir->write("demo.geo", bytes(examples / "demo.geo") + "pile dn 1e-6\n" + (lld ? "lld 300\n" : ""));
        if (pileoff) dir->write("pileoff", "pileoff\n");
        const Outcome out = run_vyk(dir->path(), demo_args("p"));
        EXPECT_EQ(out.status, 0) << out.output;
        std::vector<std::string> spectrum = testing::lines_of(dir->path() / "demf0101.dat");
        if (!spectrum.empty()) spectrum.erase(spectrum.begin());  // the time of the run
        return std::make_pair(spectrum, partial_chi2(report(*dir)));
    };
    const auto with_pileup = simulate(false, false);
    const auto with_pileup_lld = simulate(true, false);
    ASSERT_GT(with_pileup.first.size(), 1000u);
    EXPECT_NE(with_pileup.first, with_pileup_lld.first);
    const auto off = simulate(false, true);
    const auto off_lld = simulate(true, true);
    EXPECT_EQ(off.first, off_lld.first);
    EXPECT_EQ(off.second, off_lld.second);
}

// Which tables start with a header, and with which of its lines: a simulate run of the example
// with batch word 5 = 3 (partial, layer and sub-layer tables) and argument 7 = 1 (point profiles).
TEST(UserGuide, TheTablesWithAHeaderAreTheOnesTheGuideNames) {
    const auto dir = demo_folder();
    dir->write("demo.spc", "demo.dat 10.0 demo demo 3\n");
    const Outcome out = run_vyk(dir->path(), demo_args("0", "1"));
    ASSERT_EQ(out.status, 0) << out.output;
    const std::vector<std::string> all = {"batch demo.spc", "str demo.str", "file demo.dat", "geo demo.geo"};
    const struct Case {
        const char* file;
        int lines;  // header lines after the first: 4 all, 2 batch and str, 0 the first line alone,
                    // -1 no header at all
    } cases[] = {
        {"demf0101.dat", 4},     {"demx0101.dat", 4}, {"de010101.dat", 4}, {"demp01.dat", 2},
        {"dem01.res", 0},        {"demc01010101.dat", 0}, {"deme01010101.dat", -1},
        {"dem01.prf", -1},       {"dems01.str", -1},   {"demg0101.geo", -1}, {"dempeak01.pe", -1},
        {"dem01.log", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(fs::exists(dir->path() / c.file));
        const std::vector<std::string> lines = testing::lines_of(dir->path() / c.file);
        ASSERT_GT(lines.size(), 5u);
        const bool head = lines[0].rfind("VYK v", 0) == 0 &&
                          lines[0].find(std::string(" Filename: ") + c.file) != std::string::npos;
        EXPECT_EQ(head, c.lines >= 0) << lines[0];
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(lines[static_cast<std::size_t>(i + 1)] == all[static_cast<std::size_t>(i)], i < c.lines)
                << lines[static_cast<std::size_t>(i + 1)];
    }
}

// ERDA with batch word 5 = 3 writes the sub-layer table of its recoil (element 2, 1H, of
// examples/erda/) and the built-in cross-section table.
TEST(UserGuide, ErdaWritesTheCTableOfItsRecoil) {
    ScratchFolder dir{false, "vyk_e2e_guide_statements"};
    for (const auto& e : fs::directory_iterator(examples / "erda"))
        if (e.is_regular_file()) fs::copy_file(e.path(), dir.path() / e.path().filename());
    dir.write("erda.spc", "erda.dat 5.0 erda pol 3\n");
    const Outcome out = run_vyk(dir.path(), {"erda.spc", "0", "0", "1", "0", "0", "0", "n", "0", "0"});
    ASSERT_EQ(out.status, 0) << out.output;
    const std::vector<std::string> c = testing::lines_of(dir.path() / "erdc01010201.dat");
    ASSERT_GT(c.size(), 4u);
    EXPECT_EQ(c[1].rfind("Element: 1H ", 0), 0u) << c[1];
    EXPECT_TRUE(fs::exists(dir.path() / "xh0101.dat"));
}

// An NRA geometry without the cross-section file of its reaction's target ends the run.
TEST(UserGuide, NraNeedsItsCrossSectionFile) {
    ScratchFolder dir{false, "vyk_e2e_guide_statements"};
    const fs::path fixtures = fs::path(VYK_FIXTURES) / "e2e_techniques";
    for (const char* f : {"zero.dat", "li.str"}) fs::copy_file(fixtures / f, dir.path() / f);
    dir.write("nra.geo", "4\n\\ regions of interest\n1 1024\n7Li 1H 4He 4He 17346.82 4He\n2750\n20 0\nI\n0 160\n"
                         "10.0\n10.0 0.0\n");
    dir.write("vyk.prf", "2\n50 1 0\n100000 0 1\n");
    dir.write("nra.spc", "zero.dat 10.0 nra li\n");
    const Outcome out = run_vyk(dir.path(), {"nra.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"});
    EXPECT_EQ(out.status, 1) << out.output;
    EXPECT_TRUE(out.has("the NRA reaction's target 7Li (element 1 of STR file li.str) has no cross section"))
        << out.output;
    EXPECT_FALSE(fs::exists(dir.path() / "nraf0101.dat"));
}

// The Bayesian analysis of examples/bayes/: its lines on the screen and in the log, and the
// line per proposed state on the screen alone.
TEST(UserGuide, TheBayesianAnalysisSaysWhatTheGuideSays) {
    ScratchFolder dir{false, "vyk_e2e_guide_statements"};
    for (const auto& e : fs::directory_iterator(examples / "bayes"))
        if (e.is_regular_file()) fs::copy_file(e.path(), dir.path() / e.path().filename());
    const Outcome out = run_vyk(dir.path(), {"bay.spc", "6", "0", "1", "0", "0", "0", "o", "0", "0"});
    ASSERT_EQ(out.status, 0) << out.output;
    const std::string log = dir.read("bay01.log");
    const auto count = [](const std::string& text, const std::regex& line) {
        std::istringstream in(text);
        int n = 0;
        for (std::string l; std::getline(in, l);) n += std::regex_match(l, line);
        return n;
    };
    const struct Case {
        const char* what;
        const char* line;  // a whole line
        bool in_log;
    } cases[] = {
        {"what it runs", R"( Markov Chain raw data, error from data, read from MCMC\.BI: +4000)", true},
        {"the search", R"( layer thickness and composition search)", true},
        {"the start", R"( Start MCMC error calculation)", true},
        {"the chain lengths", R"( Minimum number of burn-in LM = .*)", true},
        {"the first figure of merit", R"( initial X2 .*)", true},
        {"a kind of move", R"( +perturbl_thickness X2 .*)", true},
        {"a burn-in cycle", R"( Burn-in +[0-9.E+-]+ +[0-9]+ +[0-9]+ +[0-9.E+-]+ +[0-9]+)", true},
        {"a main-chain cycle", R"( Done +[0-9]+ +transitions out of +4000)", true},
        {"the cycle's moves", R"( change nprop etc .*)", true},
        {"a proposed state", R"( (accept lt|accept gt|reject gt) +[0-9.]+ +[0-9.]+)", false},
    };
    for (const Case& c : cases) {
        const std::regex line(c.line);
        EXPECT_GT(count(out.output, line), 0) << c.what;
        if (c.in_log)
            EXPECT_GT(count(log, line), 0) << c.what;
        else
            EXPECT_EQ(count(log, line), 0) << c.what;
    }
}

// Without mcmc.bi a fit writes no uncertainty: no mcmc file, and each row of the report's layer
// table holds the layer, its thickness in both units, its density and one percent per molecule.
TEST(UserGuide, TheReportGivesNoUncertaintyWithoutMcmcBi) {
    const auto dir = demo_folder();
    const Outcome out = run_vyk(dir->path(), demo_args("x"));
    ASSERT_EQ(out.status, 0) << out.output;
    EXPECT_FALSE(fs::exists(dir->path() / "mcmc01.dat"));
    std::istringstream in(report(*dir));
    int rows = 0;
    bool table = false;
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("Layer  t (1e15at/cm2)", 0) == 0) {
            table = true;
            continue;
        }
        std::istringstream words(l);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        if (table && !w.empty() && std::isdigit(static_cast<unsigned char>(w[0][0]))) {
            ++rows;
            EXPECT_EQ(w.size(), 6u) << l;  // layer, t, t (nm), density, Au %, Si %
            EXPECT_EQ(l.find('('), std::string::npos) << l;
        } else {
            table = false;
        }
    }
    EXPECT_GT(rows, 0);
}

// A beamfoil line at the end of the file ends the run naming it; one followed by an empty line
// gives a foil of no elements (the spectrum of no foil), and the keyword lines after the empty
// line are still read (here `scre n`, which changes the spectrum).
TEST(UserGuide, ABeamfoilLineWithoutItsCompositionLine) {
    const auto simulate = [](const std::string& keywords) {
        const auto dir = demo_folder();
        dir->write("demo.geo", bytes(examples / "demo.geo") + keywords);
        DemoRun r;
        r.outcome = run_vyk(dir->path(), demo_args("p"));
        std::vector<std::string> spectrum;
        if (fs::exists(dir->path() / "demf0101.dat")) {
            spectrum = testing::lines_of(dir->path() / "demf0101.dat");
            spectrum.erase(spectrum.begin());  // the time of the run
        }
        return std::make_pair(r.outcome, spectrum);
    };
    const int beamfoil_line = static_cast<int>(testing::lines_of(examples / "demo.geo").size()) + 1;
    for (const char* end : {"beamfoil 500", "beamfoil 500\n"}) {
        const auto [out, spectrum] = simulate(end);
        EXPECT_EQ(out.status, 1) << out.output;
        EXPECT_TRUE(out.has(" File demo.geo, line " + std::to_string(beamfoil_line) +
                            " (beamfoil 500): the file ends after the beamfoil line"))
            << out.output;
    }
    const auto plain = simulate("");
    const auto empty_foil = simulate("beamfoil 500\n\n");
    const auto screened = simulate("scre n\n");
    const auto empty_foil_screened = simulate("beamfoil 500\n\nscre n\n");
    for (const auto* r : {&plain, &empty_foil, &screened, &empty_foil_screened})
        ASSERT_EQ(r->first.status, 0) << r->first.output;
    ASSERT_GT(plain.second.size(), 1000u);
    EXPECT_EQ(empty_foil.second, plain.second);
    EXPECT_NE(screened.second, plain.second);
    EXPECT_EQ(empty_foil_screened.second, screened.second);
}

// ---- PIXE -------------------------------------------------------------------------------------

const fs::path pixe_example = examples / "pixe";

// The PIXE example in a fresh folder.
std::unique_ptr<ScratchFolder> pixe_folder() {
    auto dir = std::make_unique<ScratchFolder>(false, "vyk_e2e_guide_pixe");
    for (const auto& e : fs::directory_iterator(pixe_example))
        if (e.is_regular_file() && e.path().filename() != "README.md")
            fs::copy_file(e.path(), dir->path() / e.path().filename());
    return dir;
}

// The rows "Fe K:  area  uncertainty  yield" of a PIXE result table, by "Fe K:".
struct PixeRow {
    double area = -1.0, uncertainty = -1.0, yield = -1.0;
};
std::map<std::string, PixeRow> pixe_rows(const fs::path& file) {
    std::map<std::string, PixeRow> rows;
    if (!fs::exists(file)) return rows;
    for (const std::string& l : testing::lines_of(file)) {
        std::istringstream in(l);
        std::string element, shell;
        PixeRow r;
        if (in >> element >> shell >> r.area >> r.uncertainty >> r.yield && shell.back() == ':')
            rows[element + " " + shell] = r;
    }
    return rows;
}

std::vector<std::string> simulate_args(const std::string& batch) {
    return {batch, "0", "0", "1", "0", "0", "0", "n", "1", "0"};
}

// The efficiency file is read word by word: notes before the version word and between it and
// DETECTORCURVE, the points on one line or one a line; each line takes the curve's value at its
// energy, 0 below the first point; an entry after LINEEFFICIENCIES replaces one line of one
// element; a file without the version word is no efficiency file. The curves are flat test
// curves: the Fe K-alpha (6.4 keV) and Au L-alpha (9.7 keV) yields follow them exactly.
TEST(UserGuide, ThePixeEfficiencyFileIsReadAsTheGuideDescribes) {
    struct Case {
        const char* what;
        const char* file;
        double fe, au;  // the yields as fractions of those of the flat curve of 1; < 0: refused
        const char* message;
    };
    const Case cases[] = {
        {"a flat curve of 1", "EFFIFILEVERSION 3\nDETECTORCURVE\n0 1 100 1\n", 1.0, 1.0, nullptr},
        {"notes, a point a line, an empty override list",
         "Test detector\nEFFIFILEVERSION 3 notes after the version\nDETECTORCURVE\n0 1\n100 1\nLINEEFFICIENCIES\n", 1.0,
         1.0, nullptr},
        {"a flat curve of 0.5", "EFFIFILEVERSION 3\nDETECTORCURVE\n0 0.5 100 0.5\n", 0.5, 0.5, nullptr},
        {"Fe K-alpha replaced, by symbol", "EFFIFILEVERSION 3\nDETECTORCURVE\n0 0.5 100 0.5\nLINEEFFICIENCIES\n0 Fe Ka12 1\n",
         1.0, 0.5, nullptr},
        {"Fe K-alpha replaced, by Z and symbol, an entry of an absent element",
         "EFFIFILEVERSION 3\nDETECTORCURVE\n0 0.5 100 0.5\nLINEEFFICIENCIES\n26 Fe Ka12 1\n0 Cu Ka12 1\n", 1.0, 0.5,
         nullptr},
        {"a curve from 7 keV", "EFFIFILEVERSION 3\nDETECTORCURVE\n7 1 100 1\n", 0.0, 1.0, nullptr},
        {"a two-column table", "0 1\n100 1\n", -1.0, -1.0, "ERROR: 'EFFIFILEVERSION' not found in 'sibe.eff'"},
        {"a note between the points", "EFFIFILEVERSION 3\nDETECTORCURVE\n0 1 from the maker 100 1\n", -1.0, -1.0,
         "ERROR: format not valid in 'sibe.eff', line 3 ('from'): a word where an energy of the detector curve "
         "stands (notes may stand before DETECTORCURVE, not among the points)."},
        {"a last energy without its efficiency", "EFFIFILEVERSION 3\nDETECTORCURVE\n0 1 100 1 120\n", -1.0, -1.0,
         "ERROR: format not valid in 'sibe.eff', line 3 ('120'): an energy without its efficiency (the detector "
         "curve holds pairs of an energy in keV and its efficiency)."},
    };
    std::map<std::string, PixeRow> flat;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto dir = pixe_folder();
        dir->write("sibe.eff", c.file);
        const Outcome out = run_vyk(dir->path(), simulate_args("pix.spc"));
        if (c.fe < 0.0) {
            EXPECT_EQ(out.status, 1) << out.output;
            EXPECT_TRUE(out.has(c.message)) << out.output;
            continue;
        }
        ASSERT_EQ(out.status, 0) << out.output;
        const auto rows = pixe_rows(dir->path() / "pixf0101.dat");
        ASSERT_EQ(rows.count("Fe K:") + rows.count("Au l:"), 2u) << dir->read("pixf0101.dat");
        if (flat.empty()) flat = rows;
        EXPECT_NEAR(rows.at("Fe K:").yield, c.fe * flat.at("Fe K:").yield, 2e-5 * flat.at("Fe K:").yield);
        EXPECT_NEAR(rows.at("Au l:").yield, c.au * flat.at("Au l:").yield, 2e-5 * flat.at("Au l:").yield);
    }
}

// Text at given columns (counted from 1) of a line of blanks.
std::string columns(std::initializer_list<std::pair<int, std::string>> fields) {
    std::string line;
    for (const auto& [column, text] : fields) {
        if (line.size() < static_cast<std::size_t>(column - 1)) line.resize(static_cast<std::size_t>(column - 1), ' ');
        line.replace(static_cast<std::size_t>(column - 1), text.size(), text);
    }
    return line + "\n";
}

// The line areas of the three layouts the guide describes, written by its rules, are read as the
// same areas, each with the uncertainty the guide gives for its layout (the geometry's relative
// error set to 0, so that the file's uncertainties stand). Fe K-alpha 20000 and Au L-alpha 3000
// (GUPIX new: errors 0.6 % and 0.8 %; old: 1 %; AXIL: error 10, background 900), Au M-alpha 8000.
TEST(UserGuide, ThePixeLineAreasAreReadInTheLayoutsTheGuideDescribes) {
    const std::string gupix_new =
        " Windows GUPIX results\n\n Z El Ln   Area\n - ---  -  ------\n" +
        columns({{3, "26"}, {5, "Fe"}, {7, "Ka"}, {11, "   20000"}, {53, "    0.60"}, {61, "   0.80"}}) +
        columns({{3, "79"}, {5, "Au"}, {7, "LA"}, {11, "    3000"}, {53, "    0.60"}, {61, "   0.80"}}) +
        columns({{3, "79"}, {5, "Au"}, {7, "ma"}, {11, "    8000"}, {53, "    0.60"}, {61, "   0.80"}}) +
        columns({{3, "79"}, {5, "Au"}, {7, "Lb"}, {11, "    5000"}, {53, "    0.60"}, {61, "   0.80"}}) + "\n" +
        columns({{3, "26"}, {5, "Fe"}, {7, "Ka"}, {11, "   99999"}});
    const std::string gupix_old = "Results of a fit\nElement Z line energy x area x error\n"
                                  "26 Fe K 6.40 x 20000 x 1.0\n79 Au LA 9.71 x 3000 x 1.0\n"
                                  "79 Au MA 2.12 x 8000 x 1.0\n79 Au Ka 68.8 x 5000 x 1.0\n";
    const auto axil_record = [](const char* name, const char* area, const char* error, const char* background) {
        return columns({{11, name}, {38, area}, {53, error}}) + columns({{38, background}});
    };
    const std::string axil = "AXIL results\n  of a fit\n\n" + columns({{9, "*"}, {11, "Fe"}}) +
                             axil_record("KA1 ", "15000", "8", "600") + axil_record("KA2 ", "5000", "6", "300") +
                             axil_record("KB1 ", "4000", "5", "200") + columns({{9, "*"}, {11, "Au"}}) +
                             axil_record("L3M5", "3000", "10", "900") + axil_record("KA1 ", "9999", "1", "1")
                                 .replace(14, 4, "-esc") +
                             axil_record("M5N7", "8000", "10", "900");
    struct Case {
        const char* format;
        std::string file;
        double fe_u, au_l_u, au_m_u;  // the uncertainties
    };
    const double gupix_new_u = std::sqrt(0.6 * 0.6 + 0.8 * 0.8) / 100.0;
    const Case cases[] = {
        {"28", gupix_new, 20000 * gupix_new_u, 3000 * gupix_new_u, 8000 * gupix_new_u},
        {"28", gupix_old, 200.0, 30.0, 80.0},
        // sqrt(area + background + error^2), the two K-alpha records summed.
        {"26", axil, std::sqrt(20000.0 + 900.0 + 14.0 * 14.0), std::sqrt(3900.0 + 100.0), std::sqrt(8900.0 + 100.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto dir = pixe_folder();
        std::string geo = bytes(pixe_example / "pix.geo");
        geo.replace(0, geo.find('\n'), c.format);
        const std::string efficiency_line = "sibe.eff 0.02";
        ASSERT_NE(geo.find(efficiency_line), std::string::npos);
        geo.replace(geo.find(efficiency_line), efficiency_line.size(), "sibe.eff 0");
        dir->write("pix.geo", geo);
        dir->write("pix.gup", c.file);
        const Outcome out = run_vyk(dir->path(), simulate_args("pix.spc"));
        ASSERT_EQ(out.status, 0) << out.output;
        const auto rows = pixe_rows(dir->path() / "pixf0101.dat");
        ASSERT_EQ(rows.size(), 3u) << dir->read("pixf0101.dat");
        EXPECT_EQ(rows.at("Fe K:").area, 20000.0);
        EXPECT_EQ(rows.at("Au l:").area, 3000.0);
        EXPECT_EQ(rows.at("Au M:").area, 8000.0);
        EXPECT_NEAR(rows.at("Fe K:").uncertainty, c.fe_u, 1e-3 * c.fe_u);
        EXPECT_NEAR(rows.at("Au l:").uncertainty, c.au_l_u, 1e-3 * c.au_l_u);
        EXPECT_NEAR(rows.at("Au M:").uncertainty, c.au_m_u, 1e-3 * c.au_m_u);
    }
}

// The words of an efficiency file's detector curve, from DETECTORCURVE to LINEEFFICIENCIES.
std::vector<double> detector_curve(const fs::path& file) {
    std::istringstream in(bytes(file));
    std::vector<double> v;
    bool curve = false;
    for (std::string w; in >> w;) {
        if (w == "LINEEFFICIENCIES") break;
        if (curve) v.push_back(std::stod(w));
        curve = curve || w == "DETECTORCURVE";
    }
    return v;
}

// The example's efficiency file holds the model curve the build computes from xraylib, and the
// local search of the example finds the film of its synthetic measurement (250e15 at/cm² of
// Fe0.7Au0.3) within the 2 % relative error of its line areas.
TEST(UserGuide, ThePixeExampleIsTheModelDetectorAndFindsItsFilm) {
    const std::vector<double> example = detector_curve(pixe_example / "sibe.eff");
    const std::vector<double> model = detector_curve(fs::path(VYK_BIN) / "VYK" / "tarsel" / "si_be_model.eff");
    ASSERT_GT(model.size(), 20u);
    ASSERT_EQ(example.size(), model.size());
    for (std::size_t i = 0; i < model.size(); ++i) EXPECT_NEAR(example[i], model[i], 1e-4 * model[i]) << i;

    const auto dir = pixe_folder();
    const Outcome out = run_vyk(dir->path(), {"pix.spc", "x", "0", "1", "0", "0", "0", "n", "1", "0"});
    ASSERT_EQ(out.status, 0) << out.output;
    std::istringstream prf(dir->read("pix01.prf"));
    int layers = 0;
    double thickness = 0, fe = 0, au = 0, c = 0;
    ASSERT_TRUE(prf >> layers >> thickness >> fe >> au >> c) << dir->read("pix01.prf");
    EXPECT_NEAR(thickness, 250.0, 0.03 * 250.0);
    EXPECT_NEAR(fe / (fe + au + c), 0.7, 0.02);
}

// ---- SIMS -------------------------------------------------------------------------------------

// A SIMS profile (format 34) of Ta in 100e15 at/cm² of Ta0.5Si0.5 (5.251e22 at/cm³ from the
// elements' densities: 19.04 nm) on Si, 100 points at depth values 0, 2, ..., 198, charge 10:
// the first word of line 3 is not used; the value well inside the layer is fraction × charge ×
// solid angle; depths are nm, the value falling to half of it at the layer's end, 19.04 nm; the
// calibration turns the data file's depth values into depths.
TEST(UserGuide, SimsDepthsAreNanometresAndItsValueIsFractionTimesChargeTimesSolidAngle) {
    struct Case {
        const char* particles;
        const char* solid_angle;
        const char* calibration;
        double plateau;
        double depth_step;  // nm between points
    };
    const Case cases[] = {
        {"Ta Ta", "1.0", "1.0 0.0", 5.0, 2.0},
        {"Cs Ta", "1.0", "1.0 0.0", 5.0, 2.0},
        {"Ta Ta", "2.0", "1.0 0.0", 10.0, 2.0},
        {"Ta Ta", "1.0", "0.5 0.0", 5.0, 1.0},
    };
    std::vector<std::string> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.particles) + ", solid angle " + c.solid_angle + ", calibration " + c.calibration);
        ScratchFolder dir{false, "vyk_e2e_guide_sims"};
        std::string data;
        for (int i = 0; i < 100; ++i) data += std::to_string(2 * i) + " 1\n";
        dir.write("d.dat", data);
        dir.write("s.str", "1 0\n2\nTa\n0 0\n0 0\nSi\n0 0\n0 0\n");
        dir.write("vyk.prf", "2\n100 0.5 0.5\n100000 0 1\n");
        dir.write("g.geo", std::string("34\n\\ regions of interest\n1 100\n") + c.particles + "\n1\n5 0\nI\n0 0\n" +
                               c.solid_angle + "\n" + c.calibration + "\n");
        dir.write("sims.spc", "d.dat 10.0 g s\n");
        const Outcome out = run_vyk(dir.path(), {"sims.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"});
        ASSERT_EQ(out.status, 0) << out.output;
        std::vector<std::string> lines = testing::lines_of(dir.path() / "simf0101.dat");
        std::vector<std::array<double, 3>> rows;
        for (const std::string& l : lines) {
            std::istringstream in(l);
            std::array<double, 3> r{};
            if (in >> r[0] >> r[1] >> r[2]) rows.push_back(r);
        }
        ASSERT_EQ(rows.size(), 100u);
        for (std::size_t k = 0; k < rows.size(); ++k) ASSERT_NEAR(rows[k][0], c.depth_step * double(k), 1e-4) << k;
        // 10 nm deep: inside the layer, beyond the smoothing of its surface.
        EXPECT_NEAR(rows[static_cast<std::size_t>(10.0 / c.depth_step)][2], c.plateau, 1e-3 * c.plateau);
        // The depth where the value falls through half of it.
        double half = -1.0;
        for (std::size_t k = 1; k < rows.size() && half < 0.0; ++k)
            if (rows[k][2] < 0.5 * c.plateau)
                half = rows[k - 1][0] + (rows[k][0] - rows[k - 1][0]) * (rows[k - 1][2] - 0.5 * c.plateau) /
                                            (rows[k - 1][2] - rows[k][2]);
        EXPECT_NEAR(half, 100.0 / (0.5 * 5.525 + 0.5 * 4.977), 0.3);
        lines.erase(lines.begin());  // the time of the run
        if (first.empty()) {
            first = lines;
        } else if (std::string(c.solid_angle) == "1.0" && std::string(c.calibration) == "1.0 0.0") {
            EXPECT_EQ(lines, first);
        }
    }
}

}  // namespace
}  // namespace vyk
