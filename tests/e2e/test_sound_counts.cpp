// Sound variants of the measured counts: a spectrum with a background taken away holds negative
// counts where little was measured. They are read as written in every format, and a simulation
// and a fit over them run (status 0) as over any other spectrum; only a fit whose region of
// interest sums to 0 or less has nothing to fit (tests/e2e/test_empty_results.cpp).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "example_sample.hpp"
#include "sound_variant.hpp"

namespace vyk::testing {
namespace {

const std::vector<std::string> local_search = {"demo.spc", "x", "0", "1", "0", "0", "0", "n", "1", "0"};

// The example's counts, channel 1 first.
std::vector<long> demo_counts() {
    std::istringstream in(bytes(examples_folder / "demo.dat"));
    std::vector<long> v;
    for (long c = 0; in >> c;) v.push_back(c);
    return v;
}

// The example's counts as lines of channel and counts (format 12) or one a line (format 35).
std::string pairs_data() {
    std::string s;
    const std::vector<long> v = demo_counts();
    for (std::size_t c = 0; c < v.size(); ++c) s += std::to_string(c + 1) + " " + std::to_string(v[c]) + "\n";
    return s;
}
std::string column_data() {
    std::string s;
    for (const long c : demo_counts()) s += std::to_string(c) + "\n";
    return s;
}

// The example's geometry with another data format on its first line.
std::string geometry_of_format(const std::string& head) {
    std::string g = bytes(examples_folder / "demo.geo");
    return head + g.substr(g.find('\n'));
}

// Channels 873, 874, 911 and 912 of the example lie on either side of the gold signal, where
// the counts are 0: a background taken away leaves them at -2, -1, -1 and -2.
const std::vector<Edit> format4_negated = {{"0 0 2 7 13 20 71 111", "-2 -1 2 7 13 20 71 111"},
                                           {"121 46 20 4 3 1 0 0", "121 46 20 4 3 1 -1 -2"}};
const std::vector<Edit> format12_negated = {{"\n873 0\n874 0\n", "\n873 -2\n874 -1\n"},
                                            {"\n911 0\n912 0\n", "\n911 -1\n912 -2\n"}};
const std::vector<Edit> format35_negated = {{"\n0\n0\n2\n7\n13\n20\n", "\n-2\n-1\n2\n7\n13\n20\n"},
                                            {"\n3\n1\n0\n0\n", "\n3\n1\n-1\n-2\n"}};

const std::vector<std::pair<std::string, std::string>> format12_files = {
    {"demo.geo", geometry_of_format("12 1024")}, {"demo.dat", pairs_data()}};
const std::vector<std::pair<std::string, std::string>> format35_files = {
    {"demo.geo", geometry_of_format("35 1024")}, {"demo.dat", column_data()}};

const std::string simulated = " Simulated spectra in demf0101.dat";
// The measured counts of the written spectrum (channel, counts, simulation) at the four channels.
const std::vector<std::pair<std::string, std::string>> negated_counts = {{"demf0101.dat", "  873 -0.20000E+01 "},
                                                                         {"demf0101.dat", "  874 -0.10000E+01 "},
                                                                         {"demf0101.dat", "  911 -0.10000E+01 "},
                                                                         {"demf0101.dat", "  912 -0.20000E+01 "}};

const SoundVariant counts_variants[] = {
    {"negative counts beside the signal of a spectrum of lines of 8", "demo", "demo.dat", format4_negated,
     {simulated}, false, {}, {}, negated_counts},
    {"negative counts beside the signal of a spectrum of lines of 8, fitted", "demo", "demo.dat",
     format4_negated, {" Start local grid search"}, false, {}, local_search, negated_counts},
    {"negative counts among channel and count pairs", "demo", "demo.dat", format12_negated, {simulated}, false,
     format12_files, {}, negated_counts},
    {"negative counts among channel and count pairs, fitted", "demo", "demo.dat", format12_negated,
     {" Start local grid search"}, false, format12_files, local_search, negated_counts},
    {"negative counts in a single column", "demo", "demo.dat", format35_negated, {simulated}, false,
     format35_files, {}, negated_counts},
    {"negative counts in a single column, fitted", "demo", "demo.dat", format35_negated,
     {" Start local grid search"}, false, format35_files, local_search, negated_counts},
};

INSTANTIATE_TEST_SUITE_P(Counts, SoundVariantTest, ::testing::ValuesIn(counts_variants), sound_variant_name);

}  // namespace
}  // namespace vyk::testing
