// Values in the input files that no run can use, each in a copy of the example sample: the run
// ends with status 1 and one line naming the file and the value, never with a signal or an
// internal error, and no input file is changed. Inputs found by fuzzing the readers are kept
// here too.
#include <gtest/gtest.h>

#include "bad_input_table.hpp"

namespace vyk {
namespace {

using testing::run_bad_input_cases;

TEST(BadInput, ValuesNoRunCanUseEndTheRunNamingTheFileAndTheValue) {
    // The wording differs by kind of value: nan, inf and 1e39 (above the single-precision limit of
    // about 3.4e38) are "the number ...", while a finite value out of range is named by its
    // quantity, such as gain or charge. Gain, beam energy and solid angle must be above 0; charge,
    // thickness and concentration may be 0. The offset 2100 beside gain -2 keeps the channel
    // energies positive (2100 - 2 * 1024 = 52 keV), so the sign of the gain itself has to be
    // tested. A row's optional last list replaces the command line, here to reach the same check
    // through a fit.
    run_bad_input_cases({
        // Structure file: the molecule count, checked before anything is sized from it.
        {"no molecules", "demo.str", 2, "0",
         " File demo.str, line 2 (0): molecule count 0 cannot be used (at least 1 molecule is "
         "needed)"},
        {"a negative molecule count", "demo.str", 2, "-3",
         " File demo.str, line 2 (-3): molecule count -3 cannot be used (at least 1 molecule is "
         "needed)"},
        {"no molecules, nothing after the count", "demo.str", 0, "10 0\n0\n",
         " File demo.str, line 2 (0): molecule count 0 cannot be used (at least 1 molecule is "
         "needed)"},
        {"a huge molecule count", "demo.str", 2, "99999999",
         " File demo.str, line 2 (99999999): molecule count 99999999 cannot be used (the lines "
         "after it hold at most 2 molecules of three lines each)"},
        // Geometry file: data formats that give no spectrum, or more channels than were sized.
        {"an unknown data format", "demo.geo", 1, "40 1024",
         " File demo.geo, line 1 (40 1024): data format 40 cannot be used (no data format has "
         "this number)"},
        {"the data format that is not read", "demo.geo", 1, "17 1024",
         " File demo.geo, line 1 (17 1024): data format 17 cannot be used (format 17, PNL binary, "
         "is not read)"},
        {"a near-empty geometry: its first line gives no data format", "demo.geo", 0,
         "\n\n4He 4He\n\n\n\n\n\n\n",
         " Geometry file demo.geo, line 1 (): the line holds no word 1, a number it must give (it "
         "is the data-format line of the head, which no comment line may stand before)"},
        // Geometry file: numbers of the head.
        {"a gain of 0", "demo.geo", 11, "0 50.0",
         " File demo.geo, line 11 (0 50.0): calibration gain 0 cannot be used (it must be a "
         "finite number above 0)"},
        {"a negative gain", "demo.geo", 11, "-2.0 2100",
         " File demo.geo, line 11 (-2.0 2100): calibration gain -2 cannot be used (it must be a "
         "finite number above 0)"},
        {"a small negative gain", "demo.geo", 11, "-0.001 50",
         " File demo.geo, line 11 (-0.001 50): calibration gain -0.001 cannot be used (it must "
         "be a finite number above 0)"},
        {"a negative gain in a quadratic calibration", "demo.geo", 11, "0.001 -2.0 2100",
         " File demo.geo, line 11 (0.001 -2.0 2100): calibration gain -2 cannot be used (it "
         "must be a finite number above 0)"},
        {"a negative gain in a fit", "demo.geo", 11, "-2.0 2100",
         " File demo.geo, line 11 (-2.0 2100): calibration gain -2 cannot be used (it must be a "
         "finite number above 0)",
         {"demo.spc", "x", "0", "1", "0", "0", "0", "n", "1", "0"}},
        {"a non-finite offset", "demo.geo", 11, "2.0 nan",
         " File demo.geo, line 11 (2.0 nan): the number nan cannot be used (it must be "
         "a finite number)"},
        {"an infinite scattering angle", "demo.geo", 9, "0 inf 0.5 1",
         " File demo.geo, line 9 (0 inf 0.5 1): the number inf cannot be used (it must "
         "be a finite number)"},
        {"a non-finite incidence angle", "demo.geo", 9, "nan 165",
         " File demo.geo, line 9 (nan 165): the number nan cannot be used (it must be a "
         "finite number)"},
        {"a beam energy of nan", "demo.geo", 5, "nan 20",
         " File demo.geo, line 5 (nan 20): the number nan cannot be used (it must be a "
         "finite number)"},
        {"a negative beam energy", "demo.geo", 5, "-2000 20",
         " File demo.geo, line 5 (-2000 20): beam energy -2000 cannot be used (it must be a "
         "finite number above 0)"},
        {"a beam energy of 0", "demo.geo", 5, "0",
         " File demo.geo, line 5 (0): beam energy 0 cannot be used (it must be a finite number "
         "above 0)"},
        {"an infinite fit step", "demo.geo", 5, "2000 inf",
         " File demo.geo, line 5 (2000 inf): the number inf cannot be used (it must be "
         "a finite number)"},
        {"a non-finite FWHM", "demo.geo", 6, "nan 0 2",
         " File demo.geo, line 6 (nan 0 2): the number nan cannot be used (it must be a "
         "finite number)"},
        {"a solid angle of 0", "demo.geo", 10, "0",
         " File demo.geo, line 10 (0): solid angle 0 cannot be used (it must be a finite number "
         "above 0)"},
        // Batch file: the charge.
        {"a charge of nan", "demo.spc", 1, "demo.dat nan demo demo",
         " File demo.spc, line 1 (demo.dat nan demo demo): the number nan cannot be "
         "used (it must be a finite number)"},
        {"a negative charge", "demo.spc", 1, "demo.dat -10 demo demo",
         " File demo.spc, line 1 (demo.dat -10 demo demo): charge -10 cannot be used (it must be "
         "a finite number of 0 or more)"},
        // Profile file: thicknesses and concentrations.
        {"a thickness of nan", "vyk.prf", 2, "nan 1 0",
         " File vyk.prf, line 2 (nan 1 0): the number nan cannot be used (it must be a "
         "finite number)"},
        {"an infinite thickness", "vyk.prf", 2, "inf 1 0",
         " File vyk.prf, line 2 (inf 1 0): the number inf cannot be used (it must be a "
         "finite number)"},
        {"a thickness beyond single precision", "vyk.prf", 3, "1e39 0 1",
         " File vyk.prf, line 3 (1e39 0 1): the number 1e39 cannot be used (it must be "
         "a finite number)"},
        {"a negative thickness", "vyk.prf", 2, "-100 1 0",
         " File vyk.prf, line 2 (-100 1 0): layer 1 thickness -100 cannot be used (it must be a "
         "finite number of 0 or more)"},
        {"a negative concentration", "vyk.prf", 2, "100 -1 0",
         " File vyk.prf, line 2 (100 -1 0): layer 1 concentration of molecule 1 -1 cannot be "
         "used (it must be a finite number of 0 or more)"},
    });
}

}  // namespace
}  // namespace vyk
