// Sound forms of the PIXE example's inputs: the relative error of the line areas on the
// calibration line of the geometry with a note after it, in the head and in an override file's
// "calib" line. Each gives the outputs of the plain file; with the error lost (0.1 × area in
// place of 0.02 × area) the uncertainties of the result table would differ.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sound_variant.hpp"

namespace vyk::testing {
namespace {

const SoundVariant pixe_variants[] = {
    {"the relative error of the line areas with a note", "pixe", "pix.geo",
     {{"\nsibe.eff 0.02\n", "\nsibe.eff 0.02 relative error\n"}}},
    {"the relative error given by an override file's calib line with a note", "pixe", "pix.geo",
     {{"28\n", "readgeo pix.ovr\n28\n"}, {"\nsibe.eff 0.02\n", "\nsibe.eff\n"}},
     {},
     true,
     {{"pix.ovr", "calib sibe.eff 0.02 relative error\n"}}},
};
INSTANTIATE_TEST_SUITE_P(Pixe, SoundVariantTest, ::testing::ValuesIn(pixe_variants), sound_variant_name);

}  // namespace
}  // namespace vyk::testing
