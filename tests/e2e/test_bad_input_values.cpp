// Values outside their meaning, each in a copy of the example sample: a region of interest
// that ends before it starts, an incidence angle the beam cannot reach the surface at, an ERDA
// recoil angle that sends the recoil backward, a concentration range from 10 to 0 or up to
// 1e38, a depth range that ends before it starts, a negative roughness, a profile fit switch of
// -1, a minimum depth step in xdmin.txt of 0, -100, -1, nan or 1e39 and an isotope of mass
// number 0 (0Au) end the run with status 1 and one line naming the file, the line and the value
// as the file writes it. A data file holding
// more lines of counts than its format reads is read and said (screen, log and report), as one
// that ends early is. The head of a geometry file, a structure file line and the roughness
// lines are blamed on their own line.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bad_input_table.hpp"

namespace vyk {
namespace {

using testing::BadInputCase;
using testing::bytes;
using testing::examples_folder;
using testing::refused;
using testing::run_bad_input_cases;
using testing::with_lines;

// The example's structure with roughness model 1 on (its profile lines then carry a
// roughness and its fit switch), and a profile of two such lines, the first given.
const std::string rough_structure =
    bytes(examples_folder / "demo.str") + "rough\n1 0 0 0\n0 0\n0 0\n0 0\n";
BadInputCase rough_profile(const char* what, const std::string& first_layer,
                           const std::string& message) {
    BadInputCase c{what, "vyk.prf", 0, "2\n" + first_layer + "\n100000 0 1 0 0\n", message};
    c.extra = {{"demo.str", rough_structure}};
    return c;
}

BadInputCase xdmin_case(const char* what, const std::string& text, const std::string& message,
                        int status = 1) {
    BadInputCase c{what, "xdmin.txt", 0, text, message};
    c.status = status;
    return c;
}

TEST(BadInputValues, ValuesOutsideTheirMeaningEndTheRunNamingLineAndValue) {
    const std::string conc = "it must be a finite number from 0 to 1";
    const std::string xdmin_what = "minimum depth step (1e15 at/cm2)";
    const std::string xdmin_rule = "it must be a finite number above 0";
    const std::string mass_number =
        " cannot be used (the mass number before an isotope's symbol must be at least 1, as in 197Au)";
    run_bad_input_cases({
        // Regions of interest.
        {"a region ending at channel -1", "demo.geo", 3, "100 -1",
         refused("demo.geo, line 3 (100 -1)", "last channel of region 1", "-1",
                 "it must be a whole number of at least 1 and at least the first channel of the "
                 "region, 100")},
        {"a region from 900 to 100", "demo.geo", 3, "900 100",
         refused("demo.geo, line 3 (900 100)", "last channel of region 1", "100",
                 "it must be a whole number of at least 1 and at least the first channel of the "
                 "region, 900")},
        {"a region from channel -5", "demo.geo", 3, "-5 1000",
         refused("demo.geo, line 3 (-5 1000)", "first channel of region 1", "-5",
                 "it must be a finite number of 0 or more")},
        // Angles.
        {"an incidence angle of 90 degrees", "demo.geo", 9, "90 165",
         refused("demo.geo, line 9 (90 165)",
                 "incidence angle (degrees; the beam must reach the surface)", "90",
                 "it must be a finite number above -90 and below 90")},
        {"an ERDA recoil angle of -1 degrees", "demo.geo", 0,
         with_lines(examples_folder / "demo.geo", {{4, "4He 1H"}, {9, "75 -1"}}),
         refused("demo.geo, line 9 (75 -1)", "recoil angle of the ERDA spectrum (degrees)", "-1",
                 "it must be a finite number above 0 and below 90")},
        {"an ERDA recoil angle of 165 degrees", "demo.geo", 4, "4He 1H",
         refused("demo.geo, line 9 (0 165)", "recoil angle of the ERDA spectrum (degrees)", "165",
                 "it must be a finite number above 0 and below 90")},
        {"a scattering angle of 200 degrees", "demo.geo", 9, "0 200",
         refused("demo.geo, line 9 (0 200)", "scattering angle (degrees)", "200",
                 "it must be a finite number from -180 to 180")},
        // Structure file: thickness, concentration and depth ranges. A largest layer
        // thickness below the smallest fixed every layer at the smallest: the fit of the
        // example gave 10e15 at/cm2 where the truth is 110e15.
        {"a largest layer thickness below the smallest", "demo.str", 1, "10 5",
         refused("demo.str, line 1 (10 5)", "largest layer thickness", "5",
                 "it must be 0 (no largest) or at least the smallest thickness, 10")},
        {"a smallest layer thickness written 10,5", "demo.str", 1, "10,5 0",
         refused("demo.str, line 1 (10,5 0)", "largest layer thickness", "5",
                 "it must be 0 (no largest) or at least the smallest thickness, 10")},
        {"a concentration range from 10 to 0", "demo.str", 5, "10 0",
         refused("demo.str, line 5 (10 0)", "minimum concentration of molecule 1", "10", conc)},
        {"a maximum concentration of 1e38", "demo.str", 5, "0 1e38",
         refused("demo.str, line 5 (0 1e38)", "maximum concentration of molecule 1", "1e38", conc)},
        {"a maximum concentration below the minimum", "demo.str", 5, "0.5 0.2",
         refused("demo.str, line 5 (0.5 0.2)", "maximum concentration of molecule 1", "0.2",
                 "it must be at least the minimum concentration, 0.5")},
        {"a maximum depth below the minimum", "demo.str", 4, "10 5",
         refused("demo.str, line 4 (10 5)", "maximum depth of molecule 1", "5",
                 "it must be 0 (no maximum) or at least the minimum depth, 10")},
        {"a negative minimum depth", "demo.str", 4, "-10 0",
         refused("demo.str, line 4 (-10 0)", "minimum depth of molecule 1", "-10",
                 "it must be a finite number of 0 or more")},
        {"a negative density", "demo.str", 3, "Au -19.3",
         " File demo.str, line 3 (Au -19.3): molecule 1 (Au -19.3) has the density -19.3, which "
         "cannot be used (a molecule needs a density above 0)"},
        // Profile file: roughness and its fit switch.
        rough_profile("a roughness of -1", "100 1 0 -1 0",
                      refused("vyk.prf, line 2 (100 1 0 -1 0)", "layer 1 roughness", "-1",
                              "it must be a finite number of 0 or more")),
        rough_profile("a roughness fit switch of -1", "100 1 0 5 -1",
                      refused("vyk.prf, line 2 (100 1 0 5 -1)", "layer 1 fit switch of the roughness",
                              "-1", "it must be a whole number from 0 to 1")),
        // xdmin.txt.
        xdmin_case("a minimum depth step of 0", "0\n",
                   refused("xdmin.txt, line 1 (0)", xdmin_what, "0", xdmin_rule)),
        xdmin_case("a minimum depth step of -100", "-100\n",
                   refused("xdmin.txt, line 1 (-100)", xdmin_what, "-100", xdmin_rule)),
        xdmin_case("a minimum depth step of -1", "\n-1\n",
                   refused("xdmin.txt, line 2 (-1)", xdmin_what, "-1", xdmin_rule)),
        xdmin_case("a minimum depth step of nan", "nan\n",
                   " File xdmin.txt, line 1 (nan): the number nan cannot be used (it must be a finite number)"),
        xdmin_case("a minimum depth step beyond single precision", "1e39\n",
                   " File xdmin.txt, line 1 (1e39): the number 1e39 cannot be used (it must be a finite number)"),
        xdmin_case("a minimum depth step that is a word", "fine\n",
                   refused("xdmin.txt, line 1 (fine)", xdmin_what, "fine", xdmin_rule)),
        xdmin_case("a minimum depth step of 1000", "1000\n",
                   " Read xdmin= 0.1000E+04 from file xdmin.txt, in geo file demo.geo", 0),
        // An isotope of mass number 0 would be an element of no mass, with an empty spectrum.
        {"an isotope of mass number 0", "demo.str", 3, "0Au",
         " File demo.str, line 3 (0Au): element name 0Au" + mass_number},
        {"an isotope of mass number 00 in a compound", "demo.str", 6, "Si 1 00O 2",
         " File demo.str, line 6 (Si 1 00O 2): element name 00O" + mass_number},
    });
}

// A format-4 file of 128 lines of 8 counts with one line doubled: every later channel would
// move by 8 and the last line go unread; the run reads the 1024 channels and says which lines
// it did not read, as it says where a file that ends early ended.
TEST(BadInputValues, DataFileWithMoreLinesThanItsFormatIsSaid) {
    std::istringstream in(bytes(examples_folder / "demo.dat"));
    std::string doubled, short_file, l;
    for (int n = 1; std::getline(in, l); ++n) {
        doubled += l + "\n";
        if (n == 50) doubled += l + "\n";
        if (n != 50) short_file += l + "\n";
    }
    BadInputCase more{"a doubled line of counts", "demo.dat", 0, doubled,
                      " Data file demo.dat holds 1 line of counts after line 128, where the 1024 "
                      "channels of data format 4 end: line 129 was not read"};
    more.status = 0;
    BadInputCase trailer{"text after the last line of counts", "demo.dat", 0,
                         bytes(examples_folder / "demo.dat") + "end of data\n", ""};
    trailer.status = 0;
    BadInputCase fewer{"a deleted line of counts", "demo.dat", 0, short_file,
                       " Data file demo.dat ends at line 127: 1016 of the 1024 channels of data "
                       "format 4 were read, the others are 0"};
    fewer.status = 0;
    run_bad_input_cases({more, trailer, fewer});
}

// Faults are blamed on the line that holds them, quoting the word as written.
TEST(BadInputValues, RefusalsNameTheirOwnLineAndTheWordAsWritten) {
    run_bad_input_cases({
        {"a structure line that cannot be read", "demo.str", 5, "0 x",
         " File demo.str, line 5 (0 x): the values of the line cannot be read (structure file "
         "demo.str)"},
        {"a structure ending inside its molecules", "demo.str", 0, "10 0\n2\nAu\n0 0\n0 0\nSi\n",
         " File demo.str, line 2 (2): molecule count 2 cannot be used (the lines after it hold at "
         "most 1 molecules of three lines each)"},
        {"a roughness line that cannot be read", "demo.str", 0,
         bytes(examples_folder / "demo.str") + "rough\n1 0 0 0\n0 x\n",
         " File demo.str, line 11 (0 x): the rough block cannot be read (it must give the four "
         "roughness switches, then three lines of a value and its fit switch)"},
        {"a concentration of 3.5e38", "demo.str", 5, "0 3.5e38",
         " File demo.str, line 5 (0 3.5e38): the number 3.5e38 cannot be used (it must be a finite "
         "number)"},
        {"a region end of -2147483649", "demo.geo", 3, "100 -2147483649",
         " Geometry file demo.geo, line 3 (100 -2147483649): word 2 (-2147483649) is not a number "
         "this line can take (it is the region-of-interest line of the head)"},
        {"an incidence angle of -90 degrees from the override file", "demo.geo", 0,
         "readgeo over.rg\n" + bytes(examples_folder / "demo.geo"),
         refused("over.rg, line 1 (angles -90 165)",
                 "incidence angle (degrees; the beam must reach the surface)", "-90",
                 "it must be a finite number above -90 and below 90"),
         testing::simulate_args, {{"over.rg", "angles -90 165\n"}}},
    });
}

}  // namespace
}  // namespace vyk
