// Sound variants of the example inputs: a file that holds the same sample written as its format
// also allows (a record run on over lines, a note after a record's numbers, a row or a value the
// format gives a meaning), which must run as the file it varies. Each variant names a case of
// example_cases() and the edits that make the variant of one of its files; the one test of
// test_sound_variants.cpp runs the case as it is and with the variant, and every file of this
// folder that holds variants instantiates it:
//
//     const SoundVariant profile_variants[] = {{"a layer run on over two lines", "demo", "vyk.prf",
//                                               {{"100000 0 1\n", "100000 0\n1\n"}}}};
//     INSTANTIATE_TEST_SUITE_P(Profile, SoundVariantTest, ::testing::ValuesIn(profile_variants),
//                              sound_variant_name);
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace vyk::testing {

// The first `from` in the file's text becomes `to`.
struct Edit {
    std::string from, to;
};

struct SoundVariant {
    std::string name;         // what the variant is: "a layer run on over two lines"
    std::string case_name;    // a case of example_cases(): demo, erda, ebs, bayes, fitcontrol,
                              // pixe, efficiency, roughness, equation, stopping, override
    std::string file;         // the input changed: one of the case's, or of extra_files
    std::vector<Edit> edits;  // applied in order; each `from` must be found
    std::vector<std::string> says = {};  // texts the variant's screen must show
    bool same_outputs = true;            // the outputs equal the sound run's (dates, times aside)
    // Further files (name, text) written into the run's folder, for the sound run too.
    std::vector<std::pair<std::string, std::string>> extra_files = {};
    std::vector<std::string> args = {};  // the command line; empty: the case's
    // Lines (output file, text) the variant's outputs must hold: the values read where they
    // show ("  873 -0.20000E+01" in the written spectrum).
    std::vector<std::pair<std::string, std::string>> writes = {};
};

inline void PrintTo(const SoundVariant& v, std::ostream* os) { *os << v.case_name << ": " << v.name; }

class SoundVariantTest : public ::testing::TestWithParam<SoundVariant> {};

// The variant's name as a test name: its letters and digits, words joined by "_".
inline std::string sound_variant_name(const ::testing::TestParamInfo<SoundVariant>& info) {
    std::string n;
    bool gap = false;
    for (char c : info.param.case_name + " " + info.param.name) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            if (gap && !n.empty()) n += '_';
            n += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return n + "_" + std::to_string(info.index);
}

}  // namespace vyk::testing
