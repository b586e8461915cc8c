// Values a physicist mistypes that the program can see, each in a small sample: a reaction's Q
// value written in MeV, an isotope written with its mass number after the symbol (both said,
// naming the line, and used as the line gives them), an NRP "yield" line after the points and a
// negative SIMS depth resolution at the surface (both refused, naming the line and the value).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bad_input_table.hpp"

namespace vyk {
namespace {

namespace fs = std::filesystem;
using testing::BadInputCase;
using testing::bytes;
using testing::run_bad_input_cases;

const fs::path techniques = fs::path(VYK_FIXTURES) / "e2e_techniques";
const fs::path erda_example = testing::examples_folder / "erda";

std::vector<std::string> args_of(const char* batch) { return {batch, "p", "0", "1", "0", "0", "0", "n", "1", "0"}; }

// 7Li(p,a)4He at 2750 keV on a thin 7Li film (the masses give a Q of 17347 keV).
BadInputCase nra_case(const char* what, const std::string& particles, std::string message) {
    BadInputCase c{what, "nra.geo", 0,
                   "4\n1 1024\n" + particles + "\n2750\n20 0\nI\n0 160\n10.0\n10.0 0.0\n7Li li7pa0n.r33\n",
                   std::move(message), args_of("nra.spc")};
    c.extra = {{"nra.spc", "zero.dat 10.0 nra li\n"},
               {"li.str", bytes(techniques / "li.str")},
               {"zero.dat", bytes(techniques / "zero.dat")},
               {"li7pa0n.r33", bytes(fs::path(VYK_REFERENCE_DATA) / "xsection" / "li7pa0n.r33")},
               {"vyk.prf", "2\n50 1 0\n100000 0 1\n"}};
    c.status = 0;
    return c;
}

// A geometry of the demo (its gold on silicon) whose data file is `data`.
BadInputCase demo_case(const char* what, const std::string& geometry, const std::string& data, std::string message) {
    return {what, "demo.geo", 0, geometry, std::move(message), testing::simulate_args, {{"demo.dat", data}}};
}

std::string points(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += std::to_string(900 + 10 * i) + " " + std::to_string(100 + i) + "\n";
    return s;
}

TEST(BadInputSaidValues, AMistypedValueIsSaidOrRefusedNamingItsLine) {
    BadInputCase cl35{"an ERDA beam written Cl35", "erda.geo", 0,
                      testing::with_line(erda_example / "erda.geo", 8, "Cl35 1H"),
                      " File erda.geo, line 8 (Cl35 1H): the particle Cl35 is read as Cl, the natural element of "
                      "mean mass 35.453 u: digits after an element's symbol are not read, an isotope is written "
                      "with its mass number first (35Cl)",
                      args_of("erda.spc")};
    for (const char* f : {"erda.spc", "erda.ovr", "pol.str", "erda.dat", "vyk.prf"})
        cl35.extra.emplace_back(f, bytes(erda_example / f));
    cl35.status = 0;
    BadInputCase cl_35 = cl35;
    cl_35.what = "an ERDA beam written Cl-35";
    cl_35.text = testing::with_line(erda_example / "erda.geo", 8, "Cl-35 1H");
    cl_35.message = " File erda.geo, line 8 (Cl-35 1H): the particle Cl-35 is read as Cl, the natural element of "
                    "mean mass 35.453 u: digits after an element's symbol are not read, an isotope is written "
                    "with its mass number first (35Cl)";
    // A SIMS width below 0 with no growth is no depth resolution, in nm.
    BadInputCase sims_no_width = demo_case("a SIMS depth resolution of -5 nm without growth",
                                           "34\n1 10\nAu Au\n1\n-5 0\nI\n0 0\n1.0\n1.0 0.0\n", points(10),
                                           " Geometry demo.geo: depth resolution FWHM -5 nm taken as 0: no depth "
                                           "resolution");
    sims_no_width.status = 0;
    run_bad_input_cases({
        // Below a hundredth of the masses' Q: an excited final state, or MeV meant where that
        // reading lies at or below the ground states' Q; the masses cannot tell which.
        nra_case("an NRA Q value in MeV", "7Li 1H 4He 4He 17.347 4He",
                 " File nra.geo, line 3 (7Li 1H 4He 4He 17.347 4He): Q 17.347 keV, the ground-state Q of the "
                 "masses of 1H + 7Li -> 4He + 4He is 17347 keV: an excited final state, or MeV meant? It is used "
                 "as it stands"),
        nra_case("a negative NRA Q value in MeV", "7Li 1H 4He 4He -2.5 4He",
                 " File nra.geo, line 3 (7Li 1H 4He 4He -2.5 4He): Q -2.5 keV, the ground-state Q of the masses "
                 "of 1H + 7Li -> 4He + 4He is 17347 keV: an excited final state, or MeV meant? It is used as it "
                 "stands"),
        nra_case("a small NRA Q value that is no MeV", "7Li 1H 4He 4He 38 4He",
                 " File nra.geo, line 3 (7Li 1H 4He 4He 38 4He): Q 38 keV, the ground-state Q of the masses of "
                 "1H + 7Li -> 4He + 4He is 17347 keV: an excited final state 17309 keV above the ground state (38 "
                 "MeV would release more than the ground states)? It is used as it stands"),
        nra_case("an NRA Q value of 0", "7Li 1H 4He 4He 0 4He",
                 " File nra.geo, line 3 (7Li 1H 4He 4He 0 4He): Q 0 keV, the ground-state Q of the masses of 1H + "
                 "7Li -> 4He + 4He is 17347 keV: an excited final state 17347 keV above the ground state? It is "
                 "used as it stands"),
        nra_case("an NRA Q value above the ground states' Q", "7Li 1H 4He 4He 18500 4He",
                 " File nra.geo, line 3 (7Li 1H 4He 4He 18500 4He): Q 18500 keV, the ground-state Q of the masses "
                 "of 1H + 7Li -> 4He + 4He is 17347 keV: no final state releases more than the ground states. It "
                 "is used as it stands"),
        cl35,
        cl_35,
        demo_case("a yield line after the NRP points", "32\n1 10\n1H Si\n1000\n1\nI\n0 170\n1\n1 0\n",
                  points(10) + "yield 1.5\n",
                  " File demo.dat, line 11 (yield 1.5): a yield line stands after the points: the initial yield "
                  "of an NRP curve is read from the file's first line only, and here it would not be read (the "
                  "initial yield would be 0)"),
        demo_case("a negative SIMS depth resolution", "34\n1 10\nAu Au\n1\n-5 0.05\nI\n0 0\n1.0\n1.0 0.0\n",
                  points(10),
                  " File demo.geo, line 5 (-5 0.05): depth resolution at the surface (FWHM, nm) -5 cannot be "
                  "used (it must be 0 nm or more: the FWHM at depth z is this width plus the growth 0.05 per "
                  "nm times z, and below 0 it smooths nothing)"),
        demo_case("a negative growth of the SIMS depth resolution", "34\n1 10\nAu Au\n1\n5 -1\nI\n0 0\n1.0\n1.0 0.0\n",
                  points(10),
                  " File demo.geo, line 5 (5 -1): growth of the depth resolution (nm per nm of depth) -1 cannot be "
                  "used (it must be 0 or more: the FWHM at depth z is 5 nm plus this growth times z, which falls to "
                  "0 at 5 nm and below 0 deeper)"),
        sims_no_width,
    });
}

// The sound forms run without a word: the Q value of the masses, an excited final state (a Q
// below the ground states'), an isotope written mass number first, the yield line first.
TEST(BadInputSaidValues, TheSoundFormsRunWithoutAWord) {
    BadInputCase erda{"the ERDA example's beam, 4He", "erda.geo", 0, bytes(erda_example / "erda.geo"), "",
                      args_of("erda.spc")};
    for (const char* f : {"erda.spc", "erda.ovr", "pol.str", "erda.dat", "vyk.prf"})
        erda.extra.emplace_back(f, bytes(erda_example / f));
    BadInputCase yield = demo_case("the yield line first", "32\n1 10\n1H Si\n1000\n1\nI\n0 170\n1\n1 0\n",
                                   "yield 1.5\n" + points(10), "");
    for (const BadInputCase& c : {nra_case("the ground-state Q", "7Li 1H 4He 4He 17346.82 4He", ""),
                                  nra_case("a Q value to an excited state", "7Li 1H 4He 4He 14000 4He", ""),
                                  nra_case("a negative Q value to an excited state", "7Li 1H 4He 4He -500 4He", ""),
                                  erda,
                                  yield}) {
        SCOPED_TRACE(c.what);
        testing::ScratchFolder run{false, "vyk_e2e_badinput"};
        testing::copy_example(run.path());
        run.write(c.file, c.text);
        for (const auto& [name, text] : c.extra) run.write(name, text);
        const testing::Outcome r = testing::run_vyk(run.path(), c.args);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_FALSE(r.has("the ground-state Q of the masses") || r.has("is read as") || r.has("yield line")) << r.output;
    }
}

}  // namespace
}  // namespace vyk
