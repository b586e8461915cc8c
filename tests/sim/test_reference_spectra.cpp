// The simulated spectra of the benchmark samples (bench/bench_sample.hpp: Au on Si and three
// layers, 1024 and 2048 channels, with and without straggling, mean masses and natural
// isotopes) against reference spectra stored from an earlier engine, so that a faster way of
// computing the same quantities keeps the numbers: every channel above 100 counts within 1e-5
// relative, the sum within 1e-5 relative.
//
// VYK_WRITE_REFERENCE_SPECTRA=1 in the environment writes the reference files from the
// present engine instead of comparing (once, before a change of the engine).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../../bench/bench_sample.hpp"
#include "support/bench_sample_cases.hpp"

namespace vyk::testing {
namespace {

using bench::BenchSample;

using Case = BenchSampleCase;

std::string reference_file(const Case& c) {
    return std::string(VYK_FIXTURES) + "/reference_spectra/" + c.name + ".txt";
}

// The spectrum of the reference file: one "channel counts" line per channel.
std::vector<double> read_reference(const std::string& path) {
    std::vector<double> s;
    std::ifstream in(path);
    int ch = 0;
    double v = 0.0;
    while (in >> ch >> v) {
        if (ch != static_cast<int>(s.size()) + 1) break;
        s.push_back(v);
    }
    return s;
}

void write_reference(const std::string& path, const std::vector<double>& s) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    for (std::size_t i = 0; i < s.size(); ++i) std::fprintf(f, "%zu %.9g\n", i + 1, s[i]);
    std::fclose(f);
}

class ReferenceSpectra : public ::testing::TestWithParam<Case> {};

TEST_P(ReferenceSpectra, SimulationKeepsTheReferenceNumbers) {
    const Case c = GetParam();
    std::string error;
    const std::unique_ptr<BenchSample> sample = set_up_bench_sample(c.kind, c.mode, error);
    ASSERT_TRUE(sample) << error;
    std::vector<double> now;
    try {
        simulate_all_spectra();
    } catch (const RunStop& s) {
        FAIL() << s.what();
    }
    for (int ch = 1; ch <= model.kind.nchannels(1); ++ch) now.push_back(secondary_arrays.totspc(ch, 1));

    const std::string path = reference_file(c);
    const char* write = std::getenv("VYK_WRITE_REFERENCE_SPECTRA");
    if (write != nullptr && std::string(write) == "1") {
        write_reference(path, now);
        GTEST_SKIP() << "reference written to " << path;
    }
    const std::vector<double> ref = read_reference(path);
    ASSERT_EQ(ref.size(), now.size()) << path;
    double sum_ref = 0.0, sum_now = 0.0;
    int compared = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        sum_ref += ref[i];
        sum_now += now[i];
        if (ref[i] <= 100.0) continue;
        ++compared;
        EXPECT_LE(std::abs(now[i] - ref[i]), 1e-5 * ref[i])
            << "channel " << i + 1 << ": " << now[i] << " against " << ref[i];
    }
    EXPECT_GT(compared, 100);
    EXPECT_LE(std::abs(sum_now - sum_ref), 1e-5 * sum_ref);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, ReferenceSpectra,
    ::testing::ValuesIn(bench_sample_cases),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace vyk::testing
