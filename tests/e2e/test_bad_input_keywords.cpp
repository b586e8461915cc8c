// Values of the geometry keywords "pile" and "ds", of a background ("ds") file, of the measured
// counts and of a PIXE detector's absorber and efficiency file that no run can use, each in a
// copy of a sample: the run ends with status 1 and one line naming the file, the keyword or
// line and the value, before anything is computed from it; no input file changes and no
// result holds a NaN or an infinity.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bad_input_table.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::BadInputCase;
using testing::bytes;
using testing::run_bad_input_cases;

// The example's geometry file has its first keyword line at line 13.
constexpr int keyword_line = 13;

// A background file of the example's 1024 channels: "channel value" per line, with line
// `line` replaced by `text` (0: none) and cut after `lines` lines.
std::string background(int line = 0, const std::string& text = "", int lines = 1024) {
    std::string s;
    for (int c = 1; c <= lines; ++c) s += (c == line ? text : std::to_string(c) + " 5") + "\n";
    return s;
}

BadInputCase keyword_case(const char* what, const std::string& line, const std::string& message) {
    return {what, "demo.geo", keyword_line, line, message};
}

// The same in a simulation of the measured spectrum, whose pile-up is unfolded from its counts.
BadInputCase measured_case(const char* what, const std::string& line, const std::string& message) {
    BadInputCase c = keyword_case(what, line, message);
    c.args = {"demo.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"};
    return c;
}

TEST(BadInputKeywords, PileAndDsValuesEndTheRunNamingTheKeywordAndTheValue) {
    run_bad_input_cases({
        // "pile": times and factors of the pulse shapes; a shaper parameter whose 2009 pile-up
        // time is not above 0.
        keyword_case("a pulse time factor of nan", "pile wg 1.5 1 nan 3",
                     " File demo.geo, line 13 (pile wg 1.5 1 nan 3): the number nan cannot be used "
                     "(it must be a finite number)"),
        keyword_case("a shaper parameter of nan", "pile mg 1.5 0 1 nan 2 2",
                     " File demo.geo, line 13 (pile mg 1.5 0 1 nan 2 2): the number nan cannot be "
                     "used (it must be a finite number)"),
        keyword_case("a shaper parameter of 0, whose logarithm enters the pile-up time",
                     "pile mg 1e-5 0 1 0",
                     " File demo.geo, line 13 (pile mg 1e-5 0 1 0): shaper parameter (word 6 of the pile line) 0 cannot be "
                     "used (it must be a finite number above 0)"),
        keyword_case("an infinite pile-up factor", "pile dn inf 1",
                     " File demo.geo, line 13 (pile dn inf 1): the number inf cannot be used (it "
                     "must be a finite number)"),
        keyword_case("a negative pile-up factor", "pile dn -1e-5",
                     " File demo.geo, line 13 (pile dn -1e-5): pile-up factor (word 3 of the pile line) -1e-05 cannot be "
                     "used (it must be a finite number of 0 or more)"),
        // A pulse width in microseconds written for seconds: the pulses of the measured counts
        // would last longer than the real time, whichever method.
        measured_case("a pulse width of 2 s (2 microseconds meant)", "pile dn 2",
                      " File demo.geo, line 13 (pile dn 2): pile-up factor (word 3 of the pile line) 2 cannot be "
                      "used (pulses of that width for the 306806 counts of the spectrum would last 613612 s, "
                      "longer than its real time of 915 s: the pulse width is in seconds, 2e-06 for 2 "
                      "microseconds)"),
        measured_case("a pulse width of 2 s, 2009 method", "pile mg 2 0 1 500",
                      " File demo.geo, line 13 (pile mg 2 0 1 500): pile-up factor (word 3 of the pile line) 2 "
                      "cannot be used (pulses of that width for the 306806 counts of the spectrum would last "
                      "613612 s, longer than its real time of 915 s: the pulse width is in seconds, 2e-06 for 2 "
                      "microseconds)"),
        keyword_case("an overlap range of nan", "pile ga 1e-5 0 nan",
                     " File demo.geo, line 13 (pile ga 1e-5 0 nan): the number nan cannot be used "
                     "(it must be a finite number)"),
        keyword_case("a rejector factor of inf", "pile wg 1e-5 0 1.9 inf",
                     " File demo.geo, line 13 (pile wg 1e-5 0 1.9 inf): the number inf cannot be "
                     "used (it must be a finite number)"),
        keyword_case("a baseline-restorer threshold of nan", "pile mg 1e-5 0 1 1000 nan",
                     " File demo.geo, line 13 (pile mg 1e-5 0 1 1000 nan): the number nan cannot be "
                     "used (it must be a finite number)"),
        keyword_case("a shaper parameter whose pile-up time comes out below 0",
                     "pile mg 1e-5 0 2 0.1",
                     " File demo.geo, line 13 (pile mg 1e-5 0 2 0.1): shaper parameter (word 6 of the pile line) 0.1 cannot be "
                     "used (with shaper 2 it gives a pile-up time of -0.4712489 times the pile-up "
                     "factor; the time must be above 0)"),
        keyword_case("a shaper parameter beyond the band of shaper 1", "pile mg 1e-5 0 1 1e25",
                     " File demo.geo, line 13 (pile mg 1e-5 0 1 1e25): shaper parameter (word 6 of the pile line) 1e+25 cannot be "
                     "used (with shaper 1 it gives a pile-up time of -13.87817 times the pile-up "
                     "factor; the time must be above 0)"),
        // "ds": the settings of the calculation and the scaling factor of each form.
        keyword_case("a fast-mode factor of nan", "ds fast nan",
                     " File demo.geo, line 13 (ds fast nan): the number nan cannot be used (it must "
                     "be a finite number)"),
        keyword_case("a negative factor after nolow", "ds normal nolow -2",
                     " File demo.geo, line 13 (ds normal nolow -2): scaling factor (word 4 of the ds line) -2 cannot be used "
                     "(it must be a finite number of 0 or more)"),
        keyword_case("a cut-off angle of nan", "ds 500 nan 2 1",
                     " File demo.geo, line 13 (ds 500 nan 2 1): the number nan cannot be used (it "
                     "must be a finite number)"),
        keyword_case("an infinite cut-off path ratio", "ds 500 20 inf 1",
                     " File demo.geo, line 13 (ds 500 20 inf 1): the number inf cannot be used (it "
                     "must be a finite number)"),
        keyword_case("a coarseness of nan", "ds 500 20 2 nan",
                     " File demo.geo, line 13 (ds 500 20 2 nan): the number nan cannot be used (it "
                     "must be a finite number)"),
        keyword_case("a background factor of nan", "ds bg.dat nan",
                     " File demo.geo, line 13 (ds bg.dat nan): the number nan cannot be used (it must "
                     "be a finite number)"),
        keyword_case("a path-ratio weight of inf", "co inf",
                     " File demo.geo, line 13 (co inf): the number inf cannot be used (it must be a "
                     "finite number)"),
    });
}

TEST(BadInputKeywords, BackgroundFileThatCannotBeReadEndsTheRun) {
    const auto with_background = [](const char* what, std::string text, std::string message) {
        BadInputCase c = keyword_case(what, "ds bg.dat 1", std::move(message));
        c.extra = {{"bg.dat", std::move(text)}};
        return c;
    };
    run_bad_input_cases({
        // Read one line per channel: a line of one number does not take the next line's.
        with_background("a line holding one number", background(300, "300"),
                        " File bg.dat: line 300 of the background file of geometry file demo.geo "
                        "does not hold a channel and a background value: 300"),
        with_background("a line of words", background(2, "2 x"),
                        " File bg.dat: line 2 of the background file of geometry file demo.geo "
                        "does not hold a channel and a background value: 2 x"),
        with_background("a value of nan", background(7, "7 nan"),
                        " File bg.dat, line 7 (7 nan): the number nan cannot be used (it must be a "
                        "finite number)"),
        with_background("fewer lines than channels", background(0, "", 500),
                        " File bg.dat: the background file of geometry file demo.geo ends after "
                        "500 lines (1024 channels need a line each)"),
    });
}

TEST(BadInputKeywords, NonFiniteMeasuredCountsEndTheRun) {
    // Line 2 of the example's data file holds channels 9 to 16, eight to a line.
    run_bad_input_cases({
        {"a count of nan", "demo.dat", 2, "1338 nan 1298 1346 1256 1259 1217 1149",
         " File demo.dat, line 2 (1338 nan 1298 1346 1256 1259 1217 1149): the number "
         "nan cannot be used (it must be a finite number)"},
        {"an infinite count", "demo.dat", 2, "1338 1326 1298 1346 1256 1259 1217 inf",
         " File demo.dat, line 2 (1338 1326 1298 1346 1256 1259 1217 inf): the number "
         "inf cannot be used (it must be a finite number)"},
        {"a count beyond single precision", "demo.dat", 2, "-1e39 1326 1298 1346 1256 1259 1217 1149",
         " File demo.dat, line 2 (-1e39 1326 1298 1346 1256 1259 1217 1149): the number "
         "-1e39 cannot be used (it must be a finite number)"},
    });
}

// ---- PIXE: the absorber in front of the detector and the efficiency file ------------------

const fs::path pixe_fixtures = fs::path(VYK_FIXTURES) / "e2e_pixe";

// The PIXE sample with the absorber (protons, one Al layer), its absorber lines replaced by
// `absorber` (the keyword line and its layer lines), and the efficiency file `efficiency`.
BadInputCase pixe_case(const char* what, const std::string& absorber, std::string message,
                       std::string efficiency = "", std::string areas = "") {
    std::string geo = bytes(pixe_fixtures / "pxhf.geo");
    geo = geo.substr(0, geo.find("Foil 1")) + absorber;
    if (efficiency.empty()) efficiency = bytes(fs::path(VYK_BIN) / "VYK" / "tarsel" / "si_be_model.eff");
    if (areas.empty()) areas = bytes(pixe_fixtures / "pxhf.out");
    BadInputCase c{what, "pxhf.geo", 0, geo, std::move(message)};
    c.args = {"pix.spc", "0", "0", "1", "0", "0", "0", "n", "1", "0"};
    c.extra = {{"pix.spc", "pxhf.out 1.0 pxhf pixe\n"},
               {"pixe.str", bytes(pixe_fixtures / "pixe.str")},
               {"vyk.prf", bytes(pixe_fixtures / "vyk.prf")},
               {"pxhf.out", std::move(areas)},
               {"si_be.eff", std::move(efficiency)}};
    return c;
}

// The model efficiency file with the efficiency of its second curve point replaced.
std::string efficiency_with_point2(const std::string& value) {
    std::string e = bytes(fs::path(VYK_BIN) / "VYK" / "tarsel" / "si_be_model.eff");
    const std::string point = "1.1 0.121985\n";
    const std::size_t at = e.find(point);
    return at == std::string::npos ? e : e.replace(at, point.size(), "1.1 " + value + "\n");
}

// The PIXE sample with the efficiency line of its head (line 11) written `line`.
BadInputCase pixe_head_case(const char* what, const std::string& line, std::string message, int status) {
    BadInputCase c = pixe_case(what, "Foil 1\n100000 Al 1\n", std::move(message));
    c.text.replace(c.text.find("si_be.eff\n"), 10, line + "\n");
    c.status = status;
    return c;
}

// The relative error r of the line areas is a fraction: below 0 it is none and ends the run;
// from 1 on (r in percent, 2 for 0.02) every uncertainty is at least the area, which may be
// meant: said, and the run goes on.
TEST(BadInputKeywords, PixeRelativeErrorIsAFraction) {
    run_bad_input_cases({
        pixe_head_case("a relative error in percent", "si_be.eff 2",
                       " File pxhf.geo, line 11 (si_be.eff 2): the relative error 2 of the PIXE line areas is a "
                       "fraction of the area: it gives every measured Ka and La area an uncertainty of at least "
                       "200 % of the area (2 % is 0.02); it is used as it stands",
                       0),
        pixe_head_case("a negative relative error", "si_be.eff -0.02",
                       " File pxhf.geo, line 11 (si_be.eff -0.02): relative error of the PIXE line areas -0.02 "
                       "cannot be used (it must be a finite number of 0 or more)",
                       1),
    });
}

// The rule an efficiency of the PIXE efficiency file keeps.
const std::string efficiency_rule =
    "(it must be a finite number from 0 to 1, the fraction of the X-rays reaching the detector that it counts: 98 % is 0.98).";

TEST(BadInputKeywords, PixeAbsorberEfficiencyAndAreasThatNoRunCanUse) {
    run_bad_input_cases({
        pixe_case("an absorber thickness of nan", "Foil 1\nnan Al 1\n",
                  " File pxhf.geo, line 14 (nan Al 1): the number nan cannot be used (it must be "
                  "a finite number)"),
        pixe_case("a negative absorber thickness", "Foil 1\n-100000 Al 1\n",
                  " File pxhf.geo: thickness of foil layer 1 -100000 cannot be used (it must be "
                  "a finite number of 0 or more)"),
        pixe_case("an absorber concentration of nan", "Foil 1\n100000 Al nan\n",
                  " File pxhf.geo, line 14 (100000 Al nan): the number nan cannot be used (it "
                  "must be a finite number)"),
        pixe_case("a negative absorber concentration", "Foil 2\n100000 Al 1\n1000 Al -100000\n",
                  " File pxhf.geo: amount of Al of foil layer 2 -100000 cannot be used (it must "
                  "be a finite number of 0 or more)"),
        pixe_case("a negative absorber layer count", "Foil -2\n100000 Al 1\n",
                  " File pxhf.geo: layer count (word 2 of the foil line) -2 cannot be used (it "
                  "must be 0 or more)"),
        pixe_case("a detector efficiency of nan", "Foil 1\n100000 Al 1\n",
                  "ERROR: detector curve efficiency of point 2 nan in 'si_be.eff', line 5 cannot be used " +
                      efficiency_rule,
                  efficiency_with_point2("nan")),
        pixe_case("a negative detector efficiency", "Foil 1\n100000 Al 1\n",
                  "ERROR: detector curve efficiency of point 2 -100000 in 'si_be.eff', line 5 cannot be "
                  "used " + efficiency_rule,
                  efficiency_with_point2("-100000")),
        // An efficiency in percent would multiply the yields by 100.
        pixe_case("a detector efficiency in percent", "Foil 1\n100000 Al 1\n",
                  "ERROR: detector curve efficiency of point 2 12.1985 in 'si_be.eff', line 5 cannot be "
                  "used " + efficiency_rule,
                  efficiency_with_point2("12.1985")),
        pixe_case("a line efficiency in percent", "Foil 1\n100000 Al 1\n",
                  "ERROR: efficiency of line Ka12 of Z=26 100 in 'si_be.eff', line 57 cannot be used " +
                      efficiency_rule,
                  bytes(fs::path(VYK_BIN) / "VYK" / "tarsel" / "si_be_model.eff") + "0 Fe Ka12 100\n"),
        pixe_case("a line area of inf", "Foil 1\n100000 Al 1\n",
                  " File pxhf.out, line 5 (26FeKa       inf x                                    "
                  " 3.0    4.0): the number inf cannot be used (it must be a finite number)",
                  "",
                  " Windows GUPIX results of a Fe/Cu film on Si\n\n Z El Ln   Area      "
                  "                                      Err1    Err2\n - ---  -  ------   ----\n"
                  "  26FeKa       inf x                                     3.0    4.0\n"
                  "  29CuKa    4000.0 x                                     3.0    4.0\n"),
    });
}

// ---- Lines that begin with no keyword -----------------------------------------------------

const fs::path erda_example = testing::examples_folder / "erda";

// The ERDA example (4He on Mylar-covered polymer, recoils behind a foil) with line `line` of
// its geometry replaced by `text`.
BadInputCase erda_case(const char* what, int line, const std::string& text, std::string message) {
    BadInputCase c{what, "erda.geo", 0, testing::with_line(erda_example / "erda.geo", line, text),
                   std::move(message)};
    c.args = {"erda.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"};
    for (const char* f : {"erda.spc", "erda.ovr", "pol.str", "erda.dat", "vyk.prf"})
        c.extra.emplace_back(f, bytes(erda_example / f));
    return c;
}

TEST(BadInputKeywords, LineOfNoKeywordNorElementEndsTheRunNamingTheWord) {
    // A mistyped keyword was taken as an element's cross-section line and dropped with a
    // message (the ERDA run went on without its foil, the example's fit with its charge
    // fitted). An element that the sample does not hold is passed over, as in a geometry
    // shared by samples.
    BadInputCase other_element = keyword_case(
        "an element the sample does not hold", "O o16.r33",
        " Element o     is not in STR file demo.str     but is in GEO file demo.geo     "
        "(the structure holds Au and Si)");
    other_element.status = 0;
    run_bad_input_cases({
        erda_case("the foil keyword mistyped", 24, "fiol 96320",
                  " File erda.geo, line 24 (fiol 96320): the word fiol is not a keyword, nor an "
                  "element"),
        keyword_case("the charge switch mistyped", "flagvr_ch off",
                     " File demo.geo, line 13 (flagvr_ch off): the word flagvr_ch is not a "
                     "keyword, nor an element"),
        keyword_case("the screening keyword mistyped", "scrn n",
                     " File demo.geo, line 13 (scrn n): the word scrn is not a keyword, nor an "
                     "element"),
        keyword_case("an element name too long for one", "Silicon si.r33",
                     " File demo.geo, line 13 (Silicon si.r33): the word Silicon is not a "
                     "keyword, nor an element"),
        other_element,
    });
}

// ---- Cross-section files and the screening cache ------------------------------------------

const fs::path ebs_example = testing::examples_folder / "ebs";

TEST(BadInputKeywords, CrossSectionFileOfNoFormEndsTheRunNamingTheLine) {
    // The EBS example's oxygen cross section replaced by text of no form: it was read as a
    // table of no point, and the report named it as the 16O cross section.
    BadInputCase c{"a cross-section file of no form", "o16aa.r33", 0,
                   "K3v9 #q!x\nzz8 01\nw\n",
                   " File o16aa.r33, line 1 (K3v9 #q!x): the word K3v9 is not a number: the file "
                   "is neither an R33 file nor a function file, and as a table of the energy and "
                   "the value it holds no point"};
    c.args = {"ebs.spc", "p", "0", "1", "0", "0", "0", "n", "1", "0"};
    for (const char* f : {"ebs.spc", "ebs.geo", "sio.str", "ebs.dat", "vyk.prf"})
        c.extra.emplace_back(f, bytes(ebs_example / f));
    run_bad_input_cases({c});
}

TEST(BadInputKeywords, ScreeningCacheOfBadValuesIsComputedAgain) {
    // The example with the universal-potential screening: the first run computes the cache
    // tables (in scr/ of the working folder, no data folder being named), later runs read them.
    // A value that no screening ratio can be makes the table be computed again, said on the
    // screen and in the log, and the simulation is the one of a sound cache.
    testing::ScratchFolder run{false, "vyk_e2e_screening"};
    testing::copy_example(run.path());
    run.write("demo.geo", testing::with_line(testing::examples_folder / "demo.geo", keyword_line,
                                             "scre u"));
    const testing::Outcome first = testing::run_vyk(run.path(), testing::simulate_args);
    ASSERT_EQ(first.status, 0) << first.output;
    // The simulated spectrum without its first line, which holds the time of the run.
    const auto simulated = [&] {
        const std::string s = bytes(run.path() / "demf0101.dat");
        return s.substr(s.find('\n'));
    };
    const std::string spectrum = simulated();
    std::vector<fs::path> caches;
    for (const auto& e : fs::directory_iterator(run.path() / "scr")) caches.push_back(e.path());
    ASSERT_FALSE(caches.empty());
    std::sort(caches.begin(), caches.end());
    const fs::path cache = caches.front();
    const std::string sound = bytes(cache);
    const std::string name = "scr/" + cache.filename().string();
    for (const char* value : {"-5", "1e30", "NaN"}) {
        SCOPED_TRACE(value);
        run.write(name, testing::with_line(cache, 61, value));
        const testing::Outcome r = testing::run_vyk(run.path(), testing::simulate_args);
        EXPECT_EQ(r.status, 0) << r.output;
        const std::string shown = std::string(value) == "NaN" ? "nan" : std::string(value) == "1e30" ? "1e+30" : value;
        const std::string message = " File " + name + ", line 61 (" + value + "): screening ratio " +
                                    shown + " cannot be used (it must be a finite number from 0 to "
                                    "2); the screening table is computed again";
        EXPECT_TRUE(r.has_line(message)) << r.output;
        EXPECT_NE(bytes(run.path() / "dem01.log").find(message), std::string::npos);
        EXPECT_EQ(simulated(), spectrum);
        EXPECT_EQ(bytes(cache), sound);
    }
}

}  // namespace
}  // namespace vyk
