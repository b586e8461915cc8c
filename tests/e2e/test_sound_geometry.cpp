// Sound variants of the geometry head and the override file: a comma with blanks around it is one
// separator, as a list read takes it ("2000 ,20" is the energy and its step, "calib 2.0 , 49.0"
// the gain and the offset), and blanks before the geometry-type letter are passed over as on
// every head line. Each runs as the file written with blanks alone.
#include "sound_variant.hpp"

namespace vyk::testing {
namespace {

const std::string override_text = "\\ values that replace those of the geometry head\nroi 120 980\nenergy 1995 20\n"
                                  "fwhm 16 0\nangles 0 164\nsolid 1.02\ncalib 2.0 49.0\n";

const SoundVariant geometry_variants[] = {
    {"a comma after a blank in the energy line", "demo", "demo.geo", {{"\n2000 20\n", "\n2000 ,20\n"}}},
    {"a comma with blanks around it in the calibration", "demo", "demo.geo", {{"\n2.0 50.0\n", "\n2.0 , 50.0\n"}}},
    {"a comma after a blank in the regions of interest", "demo", "demo.geo", {{"\n100 1000\n", "\n100 ,1000\n"}}},
    {"commas after blanks in the resolution and the angles", "demo", "demo.geo",
     {{"\n15 0\n", "\n15 ,0\n"}, {"\n0 165\n", "\n0 , 165,\n"}}},
    {"a blank and a tab before the geometry type", "demo", "demo.geo", {{"\nI\n", "\n \tI\n"}}},
    {"a geometry type of no type, read as IBM", "demo", "demo.geo", {{"\nI\n", "\nK\n"}},
     {" Geometry file demo.geo, line 7 (K): the geometry type K is none of I, C and G (IBM, Cornell, general): "
      "the geometry is IBM"}},
    {"a comma after a blank in the override calibration", "override", "demo.ovr",
     {{"calib 2.0 49.0", "calib 2.0 ,49.0"}}},
    {"a comma with blanks around it in the override calibration", "override", "demo.ovr",
     {{"calib 2.0 49.0", "calib 2.0 , 49.0"}}},
    {"commas after blanks in the override regions and energy", "override", "demo.ovr",
     {{"roi 120 980", "roi 120 ,980"}, {"energy 1995 20", "energy 1995 , 20"}}},
    {"commas with blanks around them in an override mspoly line", "override", "demo.ovr",
     {{"500 1.5 0 0 0", "500 , 1.5 , 0 , 0 , 0"}},
     {},
     true,
     {{"demo.ovr", override_text + "mspoly Au\n500 1.5 0 0 0\n"}}},
};

INSTANTIATE_TEST_SUITE_P(Geometry, SoundVariantTest, ::testing::ValuesIn(geometry_variants), sound_variant_name);

}  // namespace
}  // namespace vyk::testing
