// Sound variants of the keyword lines and of notes: a keyword line and the composition line after
// it read their values as the head does (blanks around one comma are one separator, so "foil
// ,96320" is the foil of "foil 96320" and "C, 10, H, 8, O, 4" its composition), a PIXE
// calibration line's efficiency file loses the comma after it ("sibe.eff, 0.02"), and a note after
// the values a line reads may hold commas of its own. Each runs as the file written with blanks
// alone.
#include "sound_variant.hpp"

namespace vyk::testing {
namespace {

const SoundVariant keyword_comma_variants[] = {
    {"a comma after a blank before the foil thickness", "erda", "erda.geo", {{"\nfoil 96320\n", "\nfoil ,96320\n"}}},
    {"the foil composition with a comma after every word", "erda", "erda.geo",
     {{"\nC 10 H 8 O 4\n", "\nC, 10, H, 8, O, 4\n"}}},
    {"a comma after a blank in a PIXE foil layer", "pixe", "pix.geo",
     {{"\n96320 C 10 H 8 O 4\n", "\n96320 C ,10 H 8 O 4\n"}}},
    {"a comma after the efficiency file", "pixe", "pix.geo", {{"\nsibe.eff 0.02\n", "\nsibe.eff, 0.02\n"}}},
    {"two commas in the note after the relative error", "pixe", "pix.geo",
     {{"\nsibe.eff 0.02\n", "\nsibe.eff 0.02 relative error (see log, , run 3)\n"}}},
    {"two commas in a note after the energy and its step", "demo", "demo.geo",
     {{"\n2000 20\n", "\n2000 20 see,,here\n"}}},
    // The resolution and angles lines probe their optional steps in the words after their values.
    {"two commas in a note after the FWHM and its second width", "demo", "demo.geo",
     {{"\n15 0\n", "\n15 0 FWHM, , keV\n"}}},
    {"two commas in a note after the angles", "demo", "demo.geo", {{"\n0 165\n", "\n0 165 deg,,deg\n"}}},
};

INSTANTIATE_TEST_SUITE_P(KeywordCommas, SoundVariantTest, ::testing::ValuesIn(keyword_comma_variants),
                         sound_variant_name);

}  // namespace
}  // namespace vyk::testing
