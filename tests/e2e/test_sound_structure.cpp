// Sound variants of the sample files: the profile's layers (run on over lines, a note after
// their numbers, the guide's own annotated block), the equation file's parameter rows (run on,
// a note, ten rows, a row the formula does not use), xdmin.txt (a step the program would not
// compute itself) and the structure file's inclusion lines (run on, a note). Each variant runs
// to the outputs of the sound file, or, where it means another sample, says what it read.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "example_cases.hpp"
#include "sound_variant.hpp"

namespace vyk::testing {
namespace {

// The demo sample (gold on silicon) with a third entry, gold inclusions of the given kind and
// sizes, and a profile whose gold layer holds an inclusion fraction of 0.2.
std::vector<std::pair<std::string, std::string>> inclusion_files(const std::string& kind,
                                                                 const std::string& sizes) {
    return {{"demo.str", "10 0\n3\nAu\n0 0\n0 0\nSi\n0 0\ns\n" + kind + "\n1\n" + sizes + "\n0 0\n0 0\n"},
            {"vyk.prf", "2\n100 1 0 0.2 0\n100000 0 1 0 0\n"}};
}

// The formula of the equation case with all ten parameters; a2 = 0 leaves its value that of
// the case's formula.
const std::string ten_rows =
    "a0*exp(-t/a1)*(1+a2*a3*a4*a5*a6*a7*a8*a9)\n0.5 0 1 1\n100 10 1000 0\n0 0 1 0\n"
    "1 0 2 0\n1 0 2 0\n1 0 2 0\n1 0 2 0\n1 0 2 0\n1 0 2 0\n1 0 2 0\n";

const SoundVariant profile_variants[] = {
    {"a layer run on over two lines", "demo", "vyk.prf", {{"100 1 0\n", "100 1\n0\n"}}},
    {"a layer run on over three lines with a blank line between", "demo", "vyk.prf",
     {{"100000 0 1\n", "100000\n0\n\n1\n"}}},
    {"a note after the last layer's numbers", "demo", "vyk.prf", {{"100000 0 1\n", "100000 0 1 substrate\n"}}},
    {"a note on the last line of a layer run on", "demo", "vyk.prf", {{"100 1 0\n", "100 1\n0 gold, 100e15 at/cm2\n"}}},
    {"the guide's profile block with its annotations", "demo", "vyk.prf",
     {{"100 1 0\n", "100 1 0        thickness (1e15 at/cm\xc2\xb2), then the concentration of each molecule in order\n"},
      {"100000 0 1\n", "100000 0 1     (normalised to a sum of 1; all 0 gives equal parts)\n"},
      {"2\n", "2              number of layers\n"}}},
    {"a note after a layer line of roughness model 1", "roughness", "vyk.prf",
     {{"100000 0 1 0 0\n", "100000 0 1 0 0 the silicon substrate\n"}}},
    {"a note after the fit switch of a layer that names its distribution file", "roughness", "vyk.prf",
     {{"d.txt 0\n", "d.txt 0 gold, measured by AFM\n"}}},
};
INSTANTIATE_TEST_SUITE_P(Profile, SoundVariantTest, ::testing::ValuesIn(profile_variants), sound_variant_name);

// The user's own fit switches of the case "options": a note after the count; the switches of a
// layer run on over lines.
const SoundVariant options_variants[] = {
    {"a note after the layer count", "options", "vykprf.ord", {{"2\n", "2 layers, switches by hand\n"}}},
    {"a layer's switches run on over two lines", "options", "vykprf.ord", {{"1 1 0\n", "1\n1 0\n"}}},
};
INSTANTIATE_TEST_SUITE_P(Options, SoundVariantTest, ::testing::ValuesIn(options_variants), sound_variant_name);

const SoundVariant equation_variants[] = {
    {"a parameter row run on over two lines", "equation", "eq.txt", {{"100 10 1000 0\n", "100 10\n1000 0\n"}}},
    {"a note after a parameter row", "equation", "eq.txt", {{"100 10 1000 0\n", "100 10 1000 0 decay length\n"}}},
    {"a note on the last line of a row run on", "equation", "eq.txt",
     {{"0.5 0 1 1\n", "0.5 0 1\n1 amount at the surface\n"}}},
    // The report lists the parameters read: a2 is one more.
    {"a row for a parameter the formula does not use",
     "equation",
     "eq.txt",
     {{"100 10 1000 0\n", "100 10 1000 0\n5 0 10 0\n"}},
     {"this row gives the parameter a2, which the formula does not use"},
     false},
    {"ten parameter rows", "equation", "eq.txt", {{"a0*exp(-t/a1)\n0.5 0 1 1\n100 10 1000 0\n", ten_rows}},
     {" Equation for molecule Au in file eq.txt"}, false},
    // A fit holds a fitted parameter within its bounds; a parameter that is not fitted keeps its
    // value whatever its bounds say (crossed bounds of a fitted row end the run).
    {"crossed bounds of a parameter that is not fitted", "equation", "eq.txt",
     {{"100 10 1000 0\n", "100 1000 10 0\n"}}},
    {"equal bounds of a fitted parameter at its value", "equation", "eq.txt", {{"0.5 0 1 1\n", "0.5 0.5 0.5 1\n"}}},
};
INSTANTIATE_TEST_SUITE_P(Equation, SoundVariantTest, ::testing::ValuesIn(equation_variants), sound_variant_name);

const SoundVariant xdmin_variants[] = {
    {"a step of 2500, coarser than the program computes", "demo", "xdmin.txt", {{"1000\n", "2500\n"}},
     {" Read xdmin= 0.2500E+04 from file xdmin.txt, in geo file demo.geo"}, false,
     {{"xdmin.txt", "1000\n"}}},
    {"a note after the step", "demo", "xdmin.txt", {{"1000\n", "1000 the step of the sub-layers\n"}},
     {" Read xdmin= 0.1000E+04 from file xdmin.txt, in geo file demo.geo"}, true,
     {{"xdmin.txt", "1000\n"}}},
};
INSTANTIATE_TEST_SUITE_P(Xdmin, SoundVariantTest, ::testing::ValuesIn(xdmin_variants), sound_variant_name);

const SoundVariant structure_variants[] = {
    {"sphere sizes run on over two lines", "demo", "demo.str", {{"5.0 1.2\n", "5.0\n1.2\n"}}, {}, true,
     inclusion_files("sphere", "5.0 1.2")},
    {"a note after the sphere sizes", "demo", "demo.str", {{"5.0 1.2\n", "5.0 1.2 radius and height\n"}}, {},
     true, inclusion_files("sphere", "5.0 1.2")},
    {"a note after the inclusion molecule", "demo", "demo.str", {{"sphere\n1\n", "sphere\n1 gold inclusions\n"}},
     {}, true, inclusion_files("sphere", "5.0 1.2")},
    {"cylinder sizes run on over three lines with a note", "demo", "demo.str",
     {{"5.0 2.0 1.2\n", "5.0\n2.0\n1.2 radius, height and K\n"}}, {}, true, inclusion_files("cylinder", "5.0 2.0 1.2")},
    {"a note after the molecule count", "demo", "demo.str", {{"10 0\n2\n", "10 0\n2 molecules\n"}}},
    // A largest thickness above every layer's bounds none of them (only 0 is no largest).
    {"a largest layer thickness above every layer", "demo", "demo.str", {{"10 0\n2\n", "10 1e7\n2\n"}}},
    // The guide's example runs as printed, with its notes, as it does without them.
    {"the guide's annotated structure block", "demo", "demo.str",
     {{guide_structure_block(false), guide_structure_block(true)}}, {}, true,
     {{"demo.str", guide_structure_block(false)}}},
    {"roughness switches run on over two lines", "roughness", "demo.str", {{"1 0 0 0\n", "1 0\n0 0\n"}}},
    {"a note after a roughness parameter", "roughness", "demo.str",
     {{"1 0 0 0\n0 0\n", "1 0 0 0 switches\n0 0 incidence-angle spread\n"}}},
};
INSTANTIATE_TEST_SUITE_P(Structure, SoundVariantTest, ::testing::ValuesIn(structure_variants), sound_variant_name);

}  // namespace
}  // namespace vyk::testing
