// Sound variants of the batch list: a comma with a blank after it parts words as a blank does
// (after the charge, after a file name, alone between two words), so each variant runs the
// sample of the list it varies.
#include <gtest/gtest.h>

#include "sound_variant.hpp"

namespace vyk::testing {
namespace {

const SoundVariant batch_variants[] = {
    {"a comma after the geometry name", "demo", "demo.spc", {{"demo.dat 10.0 demo demo", "demo.dat 10.0 demo, demo"}}},
    {"a comma after every word but the last", "demo", "demo.spc",
     {{"demo.dat 10.0 demo demo", "demo.dat, 10.0, demo,\tdemo"}}},
    {"a comma alone between two words, and one at the end", "demo", "demo.spc",
     {{"demo.dat 10.0 demo demo", "demo.dat 10.0 , demo demo,"}}},
};
INSTANTIATE_TEST_SUITE_P(Batch, SoundVariantTest, ::testing::ValuesIn(batch_variants), sound_variant_name);

}  // namespace
}  // namespace vyk::testing
