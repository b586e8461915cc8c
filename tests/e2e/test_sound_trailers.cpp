// Sound variants of the tables' trailers: text after a table's last point, over several lines,
// where a later line holds numbers among its words (a note on the sources of a calibration).
#include "sound_variant.hpp"

namespace vyk::testing {
namespace {

const SoundVariant trailer_variants[] = {
    {"a trailer of two lines, numbers among the words of the second", "efficiency", "det.eff",
     {{"3000 0.80\n", "3000 0.80\ncalibration notes:\n2 sources, 241Am and 148Gd\n"}}},
    {"a trailer whose later line begins with a number", "efficiency", "det.eff",
     {{"3000 0.80\n", "3000 0.80\nEndData: 6 points\n3 sources, checked 2026-03-01\n"}}},
    {"a trailer of two lines after the stopping table", "stopping", "st.txt",
     {{"39.19\n", "39.19\nStopping of 4He in gold, eV/(1e15 at/cm2)\n2 columns: energy (keV), stopping\n"}}},
    // A trailer whose first line holds numbers among its words, a word after them.
    {"a trailer of a word, numbers and words", "efficiency", "det.eff",
     {{"3000 0.80\n", "3000 0.80\nChecked 2025 12 by hand\n"}}},
    {"a trailer naming the sources' lines", "efficiency", "det.eff",
     {{"3000 0.80\n", "3000 0.80\nSources: 241 59.5 keV lines of Am\n"}}},
    {"a trailer naming the stopping's tables", "stopping", "st.txt",
     {{"39.19\n", "39.19\nSRIM 2013 00 tables, He in Au\n"}}},
};

INSTANTIATE_TEST_SUITE_P(Trailers, SoundVariantTest, ::testing::ValuesIn(trailer_variants), sound_variant_name);

}  // namespace
}  // namespace vyk::testing
